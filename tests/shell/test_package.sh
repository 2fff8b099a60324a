#!/usr/bin/env bash
# The Debian package: cpack builds it from a finished build, dpkg unpacks it
# into a scratch root, and the programs from there answer a show request
# against a store that the packaged te_control fills, and te_capture
# captures them. Checks that the package holds the programs, the client
# library, the manual pages and the completions under the configured prefix;
# with the prefix /usr (the Debian layout) and lintian installed, lintian
# checks it too, and any error or warning fails.
#
#   tests/shell/test_package.sh BUILD_DIR SOURCE_DIR LIBRARY_DIR
#
# LIBRARY_DIR: the client library's folder under the prefix.
set -euo pipefail
build=$1
source_dir=$2
library_dir=$3
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:[A-Z]*=//p' "$build/CMakeCache.txt")
library=$(sed -n 's/^ORVO_CLIENT_LIBRARY:[A-Z]*=//p' "$build/CMakeCache.txt")

scratch=$(mktemp -d)
te_pid=
placed_library=0
cleanup() {
  if [ -n "$te_pid" ]; then kill -TERM "$te_pid" 2>/dev/null || true; wait "$te_pid" 2>/dev/null || true; fi
  if [ "$placed_library" = 1 ]; then rm -f "$library"; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "test_package: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$scratch"/out/*.deb)
echo "built $(basename "$deb")"

dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's:^\./:/:' >"$scratch/contents"
for f in bin/ocni_te_show bin/ocni_rsvp_show bin/te_selfping_show bin/orvoctl bin/te_control bin/te_capture \
         "$library_dir/liborvo.so" share/man/man1/ocni_te_show.1.gz share/man/man1/ocni_rsvp_show.1.gz \
         share/man/man1/te_selfping_show.1.gz share/man/man1/orvoctl.1.gz share/man/man1/te_control.1.gz \
         share/man/man1/te_capture.1.gz share/bash-completion/completions/orvoctl \
         share/bash-completion/completions/te_control share/bash-completion/completions/te_capture; do
  grep -qx "$prefix/$f" "$scratch/contents" || fail "the package lacks $prefix/$f"
done

if [ "$prefix" != /usr ]; then
  echo "test_package: the prefix is $prefix, not /usr: lintian does not check this layout"
elif ! command -v lintian >/dev/null; then
  echo "test_package: lintian is not installed: the package is not checked by it"
else
  # Overrides count as accepted only with their reason beside them
  # (packaging/lintian-overrides).
  lintian --fail-on error,warning "$deb" >"$scratch/lintian.txt" 2>&1 ||
    { cat "$scratch/lintian.txt" >&2; fail "lintian does not accept the package"; }
  cat "$scratch/lintian.txt"
  echo "lintian accepts $(basename "$deb")"
fi

root=$scratch/root
dpkg -x "$deb" "$root"
bin=$root$prefix/bin
page=$root$prefix/share/man/man1/ocni_te_show.1.gz
zcat "$page" | grep -q '^\.TH "OCNI_TE_SHOW" 1 ' || fail "ocni_te_show.1.gz is no manual page"
# man finds a page beside a bin folder on the PATH.
if command -v man >/dev/null; then
  found=$(unset MANPATH; PATH=$bin:$PATH man -w ocni_te_show) || fail "man does not find ocni_te_show"
  [ "$found" = "$page" ] || fail "man ocni_te_show finds $found, not the packaged page"
else
  echo "test_package: man is not installed: how man finds the page is not tested"
fi
"$bin/orvoctl" --version | grep -qx "orvoctl [0-9.]*" || fail "the packaged orvoctl has no version"

# The programs test the library file compiled into this build: the packaged
# library for this run, under the tests' lock on it when its path is
# absolute, in the scratch folder where the programs run when it is relative.
cd "$scratch"
if [ ! -e "$library" ]; then
  mkdir -p "$(dirname "$library")"
  cp "$root$prefix/$library_dir/liborvo.so" "$library"
  placed_library=1
fi
export ORVO_STORE=$scratch/orvo.db MPLS_RUN_DIR=$scratch/run
mkdir -p "$MPLS_RUN_DIR"
"$bin/te_control" "$source_dir"/examples/*.json >"$scratch/te.out" 2>"$scratch/te.err" &
te_pid=$!
for _ in $(seq 600); do
  [ "$(cat "$MPLS_RUN_DIR/te_control.pid" 2>/dev/null)" = "$te_pid" ] && break
  kill -0 "$te_pid" 2>/dev/null || { cat "$scratch/te.err" >&2; fail "the packaged te_control did not start"; }
  sleep 0.05
done
out=$("$bin/ocni_te_show" 1)
grep -q "Null-label: IMPLICIT_NULL" <<<"$out" || { echo "$out" >&2; fail "the packaged ocni_te_show 1 did not show the global state"; }
"$bin/te_selfping_show" 1 | grep -q "Self-Ping Statistics:" || fail "the packaged te_selfping_show 1 failed"
"$bin/te_capture" --commands ocni_te_show:1,te_selfping_show >"$scratch/capture.txt" || fail "the packaged te_capture failed"
grep -q "^\$ ocni_te_show 1$" "$scratch/capture.txt" && grep -q "Null-label: IMPLICIT_NULL" "$scratch/capture.txt" &&
  grep -q "Self-Ping Statistics:" "$scratch/capture.txt" || { cat "$scratch/capture.txt" >&2; fail "the packaged te_capture did not capture"; }
echo "the packaged programs answered from $root$prefix/bin"

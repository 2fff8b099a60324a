#!/usr/bin/env bash
# The live demo: installs what is missing, builds the six programs, the
# client library and the manual pages into build/ (a second run reuses it),
# starts te_control with the example router of examples/ on a fresh store
# under build/demo, and runs every show command of the three programs, each
# under a heading with its command line. Exits non-zero when a show command
# fails: a non-zero exit, anything on standard error, or an error message on
# standard output. Ends by printing the commands that explore the store by
# hand.
#
#   scripts/demo.sh [--build-dir DIR] [--no-build] [--tick SECONDS] [--keep]
#
# --no-build runs against an existing build (CTest does this).
# --keep leaves te_control running on the store, and says how to stop it.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

build=build
do_build=1
tick=1
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build=$2; shift 2 ;;
    --no-build) do_build=0; shift ;;
    --tick) tick=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "usage: $0 [--build-dir DIR] [--no-build] [--tick SECONDS] [--keep]" >&2; exit 2 ;;
  esac
done
build=$(cd "$(dirname "$build")" && pwd)/$(basename "$build")

if [ "$do_build" = 1 ]; then
  scripts/install-deps.sh
  # The session guard tests the client library that this build makes, so
  # the programs work by hand from build/bin after the demo too. The build
  # is what an install holds: the three show programs, orvoctl, te_control,
  # te_capture, the client library and the manual pages; no tests, no
  # benchmarks. Ninja when it is there; a build folder keeps its generator.
  generator=()
  if command -v ninja >/dev/null && [ ! -e "$build/CMakeCache.txt" ]; then generator=(-G Ninja); fi
  mkdir -p "$build"
  built=$SECONDS
  echo "demo: building the programs, the client library and the manual pages in $build/"
  # Debug information as line tables only (-g1): the same code as with -g,
  # backtraces still name file and line, and it compiles in about two
  # thirds of the time.
  if ! { cmake -S . -B "$build" "${generator[@]}" -DORVO_CLIENT_LIBRARY="$build/lib/liborvo.so" \
               -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
               -DORVO_BUILD_TESTS=OFF -DORVO_BUILD_BENCH=OFF &&
         cmake --build "$build" -j"$(nproc)"; } >"$build/build.log" 2>&1; then
    cat "$build/build.log" >&2
    echo "demo: the build failed (its output above, and in $build/build.log)" >&2
    exit 1
  fi
  echo "demo: built in $((SECONDS - built)) s (output in $build/build.log)"
fi

bin=$build/bin
library=$(sed -n 's/^ORVO_CLIENT_LIBRARY:[A-Z]*=//p' "$build/CMakeCache.txt")
demo=$build/demo
# A te_control that an earlier run left behind with --keep stops first.
old_pid=$(cat "$demo/run/te_control.pid" 2>/dev/null || true)
if [ -n "$old_pid" ] && [ "$(cat "/proc/$old_pid/comm" 2>/dev/null)" = te_control ]; then
  kill -TERM "$old_pid"
  while kill -0 "$old_pid" 2>/dev/null; do sleep 0.05; done
fi
rm -rf "$demo"
mkdir -p "$demo/run"
export ORVO_STORE=$demo/orvo.db
export MPLS_RUN_DIR=$demo/run
export PATH=$bin:$PATH

# The programs test the client library file for read permission before they
# bind. A test build looks elsewhere than build/lib: put the file in place
# for the run and take it away afterwards, as the tests decide themselves
# whether it exists. A file that was there before is someone else's and stays.
# The programs run in the demo's folder, where a test build's relative path
# names a file of the demo's own.
cd "$demo"
placed_library=0
te_pid=
cleanup() {
  if [ -n "$te_pid" ] && kill -0 "$te_pid" 2>/dev/null; then
    kill -TERM "$te_pid"
    wait "$te_pid" || true
  fi
  if [ "$placed_library" = 1 ]; then rm -f "$library"; fi
}
trap cleanup EXIT
if [ ! -e "$library" ]; then
  mkdir -p "$(dirname "$library")"
  cp "$build/lib/liborvo.so" "$library"
  placed_library=1
fi

te_control --tick "$tick" "$source_dir"/examples/*.json >"$demo/te_control.log" 2>"$demo/te_control.err" &
te_pid=$!
for _ in $(seq 200); do
  if [ "$(cat "$MPLS_RUN_DIR/te_control.pid" 2>/dev/null)" = "$te_pid" ]; then break; fi
  if ! kill -0 "$te_pid" 2>/dev/null; then
    cat "$demo/te_control.err" >&2
    echo "demo: te_control did not start" >&2
    te_pid=
    exit 1
  fi
  sleep 0.05
done
cat "$demo/te_control.log"

# Texts that the programs print on standard output when something failed.
errors='Item Not found|Error|Unable to connect|please enable|not supported|could not allocate|Invalid (option|arguments)|not provided|not running|Unrecognized|Unknown|:[0-9]+, \('

ran=0
failed=0
show() {
  ran=$((ran + 1))
  printf '\n======================================================================\n'
  printf '$ %s\n' "$*"
  printf '======================================================================\n'
  local status=0
  "$@" >"$demo/out" 2>"$demo/err" || status=$?
  cat "$demo/out"
  cat "$demo/err" >&2
  local why=()
  [ "$status" -eq 0 ] || why+=("exit status $status")
  [ ! -s "$demo/err" ] || why+=("standard error not empty")
  ! grep -Eq "$errors" "$demo/out" || why+=("error message on standard output")
  if [ ${#why[@]} -gt 0 ]; then
    failed=$((failed + 1))
    printf 'demo: FAILED: %s: %s\n' "$*" "$(IFS=,; echo "${why[*]}")" >&2
  fi
}

# Every show command over every key of the store, as te_capture lists them
# from the programs' descriptions: one shell-quoted command line a line.
listed=$(te_capture --list)
mapfile -t commands <<<"$listed"
for line in "${commands[@]}"; do eval "show $line"; done

# The state is live: two ticks later the counters have moved on.
sleep "$tick"
sleep "$tick"
printf '\n(two ticks of te_control later)\n'
listed=$(te_capture --list --commands te_selfping_show)
mapfile -t commands <<<"$listed"
for line in "${commands[@]}"; do eval "show $line"; done

if [ "$keep" = 0 ]; then
  kill -TERM "$te_pid"
  te_status=0
  wait "$te_pid" || te_status=$?
  kept_pid=
  te_pid=
  tail -n1 "$demo/te_control.log"
  cat "$demo/te_control.err" >&2
  if [ "$te_status" -ne 0 ] || [ -s "$demo/te_control.err" ]; then
    echo "demo: FAILED: te_control: exit status $te_status, or messages on standard error" >&2
    failed=$((failed + 1))
  fi
else
  kept_pid=$te_pid
  te_pid=
fi
printf '\n'
if [ "$failed" -gt 0 ]; then
  echo "demo: $failed of $ran show commands (and te_control) failed" >&2
  exit 1
fi
echo "demo: $ran show commands answered from the live store $ORVO_STORE"

cat <<EXPLORE

Explore the store by hand (README.md, "Running a show program by hand"):

  export ORVO_STORE=$ORVO_STORE MPLS_RUN_DIR=$MPLS_RUN_DIR PATH=$bin:\$PATH
EXPLORE
if [ -n "$kept_pid" ]; then
  cat <<EXPLORE
  # te_control runs on it as pid $kept_pid; stop it with:  kill -TERM $kept_pid
EXPLORE
else
  cat <<EXPLORE
  te_control --tick 1 $source_dir/examples/*.json > $demo/te_control.log &
EXPLORE
fi
cat <<EXPLORE
  orvoctl check
  ocni_te_show 1
  ocni_te_show 5 -i Ethernet0/0/0/1
  ocni_te_show 6 -n PE1→PE4-VOICE
  ocni_rsvp_show 3
  ocni_rsvp_show 4
  te_selfping_show 1
  te_capture --list
  orvoctl ls /oper/
EXPLORE
if [ -z "$kept_pid" ]; then
  echo "  kill -TERM %1      # stops te_control"
fi

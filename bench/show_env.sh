# Sourced by the show benchmarks: what a show program needs to answer, set
# up for one run of a benchmark and taken down at its end. The client
# library file is placed when missing (and removed again), and a process
# named te_control is registered in a run folder of its own.
#
# In: build (the build folder). Out: bin, library, MPLS_RUN_DIR, TZ, LC_ALL.
bin=$build/bin
library=$(sed -n 's/^ORVO_CLIENT_LIBRARY:[A-Z]*=//p' "$build/CMakeCache.txt")
show_env_dir=$(mktemp -d)
te_pid=
placed_library=0
show_env_cleanup() {
  if [ -n "$te_pid" ]; then
    kill "$te_pid" 2>/dev/null || true
    wait "$te_pid" 2>/dev/null || true
  fi
  if [ "$placed_library" = 1 ]; then rm -f "$library"; fi
  rm -rf "$show_env_dir"
}
trap show_env_cleanup EXIT
if [ ! -e "$library" ]; then
  mkdir -p "$(dirname "$library")"
  : > "$library"
  placed_library=1
fi
export MPLS_RUN_DIR=$show_env_dir/run TZ=UTC LC_ALL=C
mkdir -p "$MPLS_RUN_DIR"
cp /bin/sleep "$show_env_dir/te_control"
"$show_env_dir/te_control" 3600 &
te_pid=$!
echo "$te_pid" > "$MPLS_RUN_DIR/te_control.pid"

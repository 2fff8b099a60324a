#!/usr/bin/env bash
# te_capture diff of two JSON captures of the 10k router of
# bench/capture_scale.sh, side by side in one run (pair_timer takes the two
# in turn) with jq reading the same two files: the diff's cost against that
# of reading them. te_control serves the store without ticking: the diff
# compares every member of every entry and finds none changed (pair_timer
# takes a command's exit status 0 alone as success).
#
#   bench/capture_diff.sh [BUILD_DIR] [RUNS]     (defaults: build, 3)
#
# Needs python3 and jq; builds what it runs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
runs=${2:-3}
cmake --build "$build" --target te_capture pair_timer orvoctl te_control >/dev/null
timer=$build/bench/pair_timer
. bench/show_env.sh

echo "== making the store in $data (once)"
r10k=$(store r10k 10000 0 10000 16)
serve_store "$r10k"
export ORVO_STORE=$r10k
"$bin/te_capture" --format json -o "$show_env_dir/old.json"
"$bin/te_capture" --format json -o "$show_env_dir/new.json"
echo "   (two captures of $(($(stat -c %s "$show_env_dir/old.json") / 1000000)) MB)"

echo "== te_capture diff against jq reading the two captures"
"$timer" -n "$runs" -w 0 -l "te_capture diff OLD NEW / jq empty OLD NEW" \
  "$bin/te_capture" diff "$show_env_dir/old.json" "$show_env_dir/new.json" \
  --vs "$(command -v jq)" empty "$show_env_dir/old.json" "$show_env_dir/new.json"

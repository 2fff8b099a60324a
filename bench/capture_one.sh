#!/usr/bin/env bash
# One request through te_capture, side by side with the program itself in
# one run (pair_timer takes the two in turn): te_capture --format json --
# ocni_te_show 6 -n TUNNEL against ocni_te_show 6 -n TUNNEL on the 10k router
# of bench/capture_scale.sh, te_control serving the store. The request's
# document costs a bind under the programs' common root and the command run
# twice (text, then JSON); the target is at most 1.3 times the program.
#
#   bench/capture_one.sh [BUILD_DIR] [RUNS]     (defaults: build, 40)
#
# Needs python3; builds what it runs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
runs=${2:-40}
cmake --build "$build" --target te_capture pair_timer ocni_te_show orvoctl te_control >/dev/null
timer=$build/bench/pair_timer
. bench/show_env.sh

echo "== making the store in $data (once)"
r10k=$(store r10k 10000 0 10000 16)
serve_store "$r10k"
export ORVO_STORE=$r10k

# The router's tunnels have no primary path list: both tell the program's
# "TE:process not running" for it on standard error, once a run.
tunnel=bench-tunnel-5000
echo "== one tunnel of the 10k router: the request's JSON document against the program alone"
"$timer" -n "$runs" -w 2 -l "te_capture --format json -- ocni_te_show 6 -n $tunnel / ocni_te_show 6 -n $tunnel" \
  "$bin/te_capture" --format json -- ocni_te_show 6 -n "$tunnel" --vs "$bin/ocni_te_show" 6 -n "$tunnel"

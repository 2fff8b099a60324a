#!/usr/bin/env bash
# What keys that hold "/" cost the rest of the store: the example router
# with 100,000 such keys of distinct prefixes in one list of its own
# ("Eth{i}/0/0/1", each holding one item), against the example router
# alone, side by side in one run:
#
#   - an unrelated show, ocni_rsvp_show 4: time and peak memory;
#   - te_control ticking every 10 ms (100 ticks a second asked) for
#     SECONDS: the growth of a counter that every tick adds to, which is
#     proportional to the ticks done.
#
#   bench/joined_keys.sh [BUILD_DIR] [RUNS] [SECONDS]     (defaults: build, 20, 5)
#
# Needs python3.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
runs=${2:-20}
seconds=${3:-5}
timer=$build/bench/pair_timer
[ -x "$timer" ] || cmake --build "$build" --target pair_timer >/dev/null
. bench/show_env.sh

work=$show_env_dir/joined
mkdir -p "$work"
plain=$work/plain.db
joined=$work/joined.db
python3 -c '
import json, sys
items = [{"path": ["", "x", "if__list_S", "Eth%d/0/0/1" % i, "state"], "type": 3, "hex": "01"} for i in range(100000)]
json.dump({"items": items}, sys.stdout)' > "$work/keys.json"
ORVO_STORE=$plain "$bin/orvoctl" load examples/*.json >/dev/null
ORVO_STORE=$joined "$bin/orvoctl" load examples/*.json "$work/keys.json" >/dev/null
echo "== stores: $(stat -c %s "$plain") bytes without the keys, $(stat -c %s "$joined") with them"

echo "== ocni_rsvp_show 4 with 100,000 keys of distinct prefixes holding \"/\" / without"
"$timer" -n "$runs" -w 2 -l "rsvp_show 4 with / without" /usr/bin/env ORVO_STORE="$joined" "$bin/ocni_rsvp_show" 4 \
  --vs /usr/bin/env ORVO_STORE="$plain" "$bin/ocni_rsvp_show" 4

rsvp_global=/oper/overlays/gl/ocni_mpls_rsvp/openconfig-network-instance/network-instances/network-instance__list_S/default/mpls/signaling-protocols/rsvp-te/global__bag_overlay_ocni_mpls_rsvp_global
hellos() { # STORE: the RSVP global record's hello messages received, which every tick adds to
  ORVO_STORE=$1 "$bin/orvoctl" get "$rsvp_global" |
    python3 -c 'import json, sys; print(json.load(sys.stdin)["State"]["Counters"]["InHelloMessages"])'
}
tick_growth() { # STORE: the counter's growth over SECONDS of te_control ticking every 10 ms
  local run=$work/run-$(basename "$1" .db)
  mkdir -p "$run"
  MPLS_RUN_DIR=$run "$bin/te_control" --store "$1" --tick 0.01 examples/*.json >/dev/null &
  te_pid=$!
  until [ -s "$run/te_control.pid" ]; do
    kill -0 "$te_pid" 2>/dev/null || { echo "joined_keys.sh: te_control failed on $1" >&2; exit 1; }
    sleep 0.05
  done
  local before after
  before=$(hellos "$1")
  sleep "$seconds"
  after=$(hellos "$1")
  stop_te_control
  echo $((after - before))
}
echo "== te_control ticking every 10 ms for $seconds s: growth of a counter that each tick adds to"
without=$(tick_growth "$plain")
with=$(tick_growth "$joined")
echo "   without the keys: $without"
echo "   with the keys:    $with"
python3 -c "print('   with / without: %.2fx' % ($with / $without))"

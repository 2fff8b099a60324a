#!/usr/bin/env bash
# Show requests at router scale, each figure side by side with its
# reference in one run (pair_timer takes the two in turn):
#
#   - ocni_rsvp_show 3 over 10,000 sessions of 16 record-route objects,
#     against the sqlite3 shell printing the same rows as hex;
#   - ocni_te_show 1 (one item), against /bin/true, and against one_row,
#     which only opens the store and reads the same row;
#   - the peak memory of ocni_rsvp_show 3 at 1,000 and at 10,000 sessions;
#   - ocni_te_show 4 walking a numeric list of 10,000 and of 100,000 hops
#     in chunks: a linear walk takes about ten times as long for the
#     longer one.
#
# The 10,000-session store is served by te_control, as on the router: it
# holds the store open, so a request finds the store's shared WAL index
# built. The two numeric-list stores are not held, so both pay alike.
#
#   bench/show_scale.sh [BUILD_DIR] [RUNS]     (defaults: build, 10)
#
# Needs sqlite3 and python3; builds pair_timer and one_row when missing. The
# stores are generated into BUILD_DIR/bench-data (show_env.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
runs=${2:-10}
timer=$build/bench/pair_timer
[ -x "$timer" ] && [ -x "$build/bench/one_row" ] || cmake --build "$build" --target pair_timer one_row >/dev/null
command -v sqlite3 >/dev/null || { echo "show_scale.sh: needs the sqlite3 shell" >&2; exit 1; }
. bench/show_env.sh

echo "== making the stores in $data (once)"
r1k=$(store r1k 1000 0 1000 16)
r10k=$(store r10k 10000 0 10000 16)
hops10k=$(store hops10k 0 0 0 0 10000)
hops100k=$(store hops100k 0 0 0 0 100000)

serve_store "$r10k"

echo "== ocni_rsvp_show 3, 10,000 sessions, against the sqlite3 shell printing its rows as hex"
rows=$(sqlite3 -readonly "$r10k" ".parameter init" ".parameter set @low '$session_list'" \
         ".parameter set @high '${session_list%/}0'" \
         "SELECT count(*) FROM items WHERE path >= @low AND path < @high")
echo "   ($rows rows)"
bulk_show_vs_shell "$r10k" "$runs" "ocni_rsvp_show 3 / sqlite3 shell"

echo "== ocni_te_show 1 (one item), against /bin/true"
ORVO_STORE=$r10k "$timer" -n $((runs * 30)) -w 10 -l "ocni_te_show 1 / true" "$bin/ocni_te_show" 1 --vs /bin/true
echo "== ocni_te_show 1, against its floor: a program linked alike that opens the store and reads the same row"
global=/oper/overlays/gl/ocni_mpls_te/openconfig-network-instance/network-instances/network-instance__list_S/default/mpls/global__bag_overlay_ocni_mpls_te_global
ORVO_STORE=$r10k "$timer" -n $((runs * 30)) -w 10 -l "one_row / true" "$build/bench/one_row" "$global" --vs /bin/true
ORVO_STORE=$r10k "$timer" -n $((runs * 30)) -w 10 -l "ocni_te_show 1 / one_row" "$bin/ocni_te_show" 1 \
  --vs "$build/bench/one_row" "$global"

echo "== peak memory of ocni_rsvp_show 3"
for db in "$r1k" "$r10k"; do
  printf '%-6s' "$(basename "$db" .db)"
  ORVO_STORE=$db "$timer" -n 3 -w 0 "$bin/ocni_rsvp_show" 3 --vs /bin/true | sed -n 1p
done

echo "== ocni_te_show 4: a numeric list walked in chunks, 100,000 hops against 10,000"
ORVO_STORE=$hops100k "$timer" -n "$runs" -w 1 -l "100k hops / 10k hops (10.00x is linear)" \
  "$bin/ocni_te_show" 4 --vs /usr/bin/env ORVO_STORE="$hops10k" "$bin/ocni_te_show" 4

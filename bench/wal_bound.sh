#!/usr/bin/env bash
# The store's WAL under a writer that never pauses and readers that never
# leave a gap: te_control ticking once a second on the 10k router of
# bench/capture_scale.sh (10,000 tunnels, 10,000 RSVP sessions of 16
# record-route objects; each tick rewrites every counter, some 15-19 MB of
# log), te_capture --format json run back to back, and eight more readers
# looping over a mix of shows, for SECONDS. Samples the -wal file's size
# every 0.1 s and says the largest, how many requests of each reader were
# answered (the exit status that the same command gave on the idle store),
# and te_control's ticks written against asked, with what it said about
# ticks that fell behind.
#
#   bench/wal_bound.sh [BUILD_DIR] [SECONDS] [BIN_DIR]
#        (defaults: build, 300, BUILD_DIR/bin; BIN_DIR runs other programs,
#         such as an older build's, on the same load)
#
# Needs python3. The target: the largest WAL at most 64 MB, every request
# answered, and the ticks written near the ticks asked.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
seconds=${2:-300}
cmake --build "$build" --target te_capture ocni_te_show ocni_rsvp_show te_selfping_show orvoctl te_control >/dev/null
timer=
. bench/show_env.sh
[ -z "${3:-}" ] || bin=$(cd "$3" && pwd)
dir=$show_env_dir
store=$dir/store.db

echo "== the 10k router, loaded by te_control --tick 1 ($bin)"
bench/make_router.py 10000 0 10000 16 > "$dir/router.json"
"$bin/te_control" --store "$store" --tick 1 "$dir/router.json" > "$dir/te.out" 2> "$dir/te.err" &
te_pid=$!
until [ -s "$MPLS_RUN_DIR/te_control.pid" ]; do
  kill -0 "$te_pid" 2>/dev/null || { cat "$dir/te.err" >&2; echo "wal_bound.sh: te_control did not start" >&2; exit 1; }
  sleep 0.1
done
rm -f "$dir/router.json"
export ORVO_STORE=$store
printf '   store %.1f MB\n' "$(($(stat -c %s "$store")))e-6"

# The readers: the capture, and eight shows (the bulk one twice), each
# with the exit status it gives now, before the load starts.
readers=(
  "te_capture --format json -o $dir/capture.json"
  "ocni_rsvp_show 3"
  "ocni_rsvp_show 3"
  "ocni_te_show 1"
  "ocni_te_show 6 -n bench-tunnel-4242"
  "ocni_te_show 2"
  "ocni_rsvp_show 2"
  "ocni_rsvp_show 1"
  "te_selfping_show 1"
)
# The packet counter of one tunnel: each tick adds the same to it, so its
# growth counts the ticks that reached the store, whatever te_control says.
tunnel=/oper/overlays/gl/ocni_mpls_te/openconfig-network-instance/network-instances/network-instance__list_S/default/mpls/lsps/constrained-path/tunnels/tunnel__list_S/bench-tunnel-0/state__bag_overlay_ocni_mpls_te_tunnel_state
packets() { "$bin/orvoctl" get "$tunnel" | python3 -c 'import json, sys; print(json.load(sys.stdin)["Counters"]["Packets"])'; }
packets_before=$(packets)
expected=()
for command in "${readers[@]}"; do
  set +e
  # shellcheck disable=SC2086
  "$bin"/$command >/dev/null 2>&1
  expected+=($?)
  set -e
done

echo "== $seconds s: te_control ticking, the capture back to back and eight shows in loops"
start=$(date +%s.%N)
deadline=$(python3 -c "print($start + $seconds)")
reader_loop() { # INDEX COMMAND EXPECTED: counts in $dir/reader-INDEX
  local asked=0 answered=0 rc
  local stop_at=${deadline%.*}
  while [ "$(date +%s)" -lt "$stop_at" ]; do
    set +e
    # shellcheck disable=SC2086
    "$bin"/$2 >/dev/null 2>"$dir/reader-$1.err"
    rc=$?
    set -e
    asked=$((asked + 1))
    if [ "$rc" = "$3" ]; then answered=$((answered + 1)); else echo "exit $rc" >> "$dir/reader-$1.failures"; fi
  done
  echo "$asked $answered" > "$dir/reader-$1"
}
pids=()
for i in "${!readers[@]}"; do
  reader_loop "$i" "${readers[$i]}" "${expected[$i]}" &
  pids+=($!)
done
python3 - "$store-wal" "$deadline" "$dir/wal-largest" <<'PY' &
import os, sys, time
wal, deadline, out = sys.argv[1], float(sys.argv[2]), sys.argv[3]
largest = 0
start = time.time()
next_line = start + 10
while time.time() < deadline:
    try:
        size = os.stat(wal).st_size
    except FileNotFoundError:
        size = 0
    largest = max(largest, size)
    if time.time() >= next_line:
        print(f"   {time.time() - start:5.0f} s: WAL {size / 1e6:8.1f} MB, largest {largest / 1e6:8.1f} MB", flush=True)
        next_line += 10
    time.sleep(0.1)
with open(out, "w") as f:
    f.write(f"{largest}\n")
PY
sampler=$!
wait "$sampler"
for pid in "${pids[@]}"; do wait "$pid"; done
stop_te_control
packets_after=$(packets)
wall=$(python3 -c "import time; print(f'{time.time() - $start:.0f}')")

echo "== after ${wall} s"
largest=$(cat "$dir/wal-largest")
printf '   largest WAL: %.1f MB (target: at most 64 MB): %s\n' "${largest}e-6" \
  "$([ "$largest" -le 64000000 ] && echo met || echo MISSED)"
all_answered=1
for i in "${!readers[@]}"; do
  read -r asked answered < "$dir/reader-$i"
  [ "$asked" = "$answered" ] || all_answered=0
  printf '   %-45s %5d asked, %5d answered\n' "${readers[$i]/$dir\//}" "$asked" "$answered"
  if [ -e "$dir/reader-$i.failures" ]; then
    sort "$dir/reader-$i.failures" | uniq -c | sed 's/^/      /'
    sed 's/^/      last: /' "$dir/reader-$i.err"
  fi
done
echo "   every request answered: $([ "$all_answered" = 1 ] && echo yes || echo NO)"
ticks=$(sed -n 's/.*; \([0-9]* ticks written of [0-9]* asked\)$/\1/p' "$dir/te.out")
echo "   te_control: ${ticks:-ticks written not reported by this te_control}"
echo "   packets of bench-tunnel-0: grew by $((packets_after - packets_before))"
if [ -s "$dir/te.err" ]; then sed 's/^/   /' "$dir/te.err"; else echo "   te_control said nothing on standard error"; fi

#!/usr/bin/env bash
# How the bulk show grows with the router: ocni_rsvp_show 3 over 1,000,
# 10,000 and 100,000 sessions of 16 record-route objects, each size timed
# side by side with the sqlite3 shell printing the same rows as hex
# (pair_timer), then the show's private memory at each size: the most
# anonymous memory (RssAnon) it held, sampled every half millisecond while
# it ran, beside its peak resident set, which counts the program's own
# pages as well. Linear time is 10x per step; flat memory is the same
# RssAnon at every size. The load's growth is build/bench/bench_load's
# (give it the sizes: bench_load 1000 10000 100000).
#
#   bench/show_growth.sh [BUILD_DIR] [RUNS]     (defaults: build, 3)
#
# Needs sqlite3 and python3. The stores are kept in BUILD_DIR/bench-data
# (show_env.sh); the 100,000-session one takes about 1.2 GB of disk and a
# minute to make.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
runs=${2:-3}
timer=$build/bench/pair_timer
[ -x "$timer" ] || cmake --build "$build" --target pair_timer >/dev/null
command -v sqlite3 >/dev/null || { echo "show_growth.sh: needs the sqlite3 shell" >&2; exit 1; }
. bench/show_env.sh

echo "== making the stores in $data (once)"
declare -A stores=([1000]=$(store r1k 1000 0 1000 16) [10000]=$(store r10k 10000 0 10000 16)
                   [100000]=$(store r100k 100000 0 100000 16))

private_peak() { # STORE: "RssAnon KiB, VmHWM KiB" of ocni_rsvp_show 3 on it
  ORVO_STORE=$1 python3 - "$bin/ocni_rsvp_show" <<'PY'
import subprocess, sys, time
show = subprocess.Popen([sys.argv[1], "3"], stdout=subprocess.DEVNULL)
anon = hwm = 0
status = f"/proc/{show.pid}/status"
while show.poll() is None:
    try:
        with open(status) as f:
            for line in f:
                if line.startswith("RssAnon:"):
                    anon = max(anon, int(line.split()[1]))
                elif line.startswith("VmHWM:"):
                    hwm = max(hwm, int(line.split()[1]))
    except (FileNotFoundError, ProcessLookupError, ValueError):
        break
    time.sleep(0.0005)
sys.exit(f"show failed: {show.returncode}") if show.wait() != 0 else print(f"{anon} {hwm}")
PY
}

for sessions in 1000 10000 100000; do
  db=${stores[$sessions]}
  serve_store "$db"
  echo "== $sessions sessions: ocni_rsvp_show 3 against the sqlite3 shell printing its rows as hex"
  bulk_show_vs_shell "$db" "$runs" "$sessions sessions: ocni_rsvp_show 3 / sqlite3 shell"
  read -r anon hwm < <(private_peak "$db")
  printf '%d sessions: private memory (RssAnon) at most %d KiB, peak resident set %d KiB\n' \
    "$sessions" "$anon" "$hwm"
done

#!/usr/bin/env bash
# Whole-process cost of show requests: each request starts a process, so the
# measure is the wall time of one run, next to the cost of starting a process
# that does nothing. Also the peak memory of a data-list walk at two list
# lengths: it must not grow with the length of the list.
#
#   bench/show_timing.sh [BUILD_DIR]     (default: build)
#
# Uses hyperfine when installed, else a plain loop.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
. bench/show_env.sh
tmp=$show_env_dir

# A store with the example router and a large one beside it.
load() { # STORE DOC...
  local store=$1; shift
  ORVO_STORE=$store "$bin/orvoctl" load "$@"
}
bench/make_router.py 100 1000 1000 > "$tmp/large.json"
bench/make_router.py 1 10000 0 > "$tmp/paths10k.json"
# Two loads: the large router gives again a path of the example's
# (the TE global item), and one load takes each path once.
load "$tmp/router.db" examples/*.json
load "$tmp/router.db" "$tmp/large.json"
load "$tmp/paths10k.db" "$tmp/paths10k.json"
serve_store "$tmp/router.db"

time_runs() { # LABEL COMMAND...
  local label=$1; shift
  if command -v hyperfine >/dev/null; then
    hyperfine -N --warmup 10 --runs 100 --style basic --command-name "$label" \
      "$(printf '%q ' "$@")" 2>/dev/null | grep -E 'Time|Range'
  else
    local start end
    start=$(date +%s%N)
    for _ in $(seq 100); do "$@" >/dev/null 2>&1; done
    end=$(date +%s%N)
    printf '%-40s %8.3f ms per run\n' "$label" "$(echo "($end - $start) / 100000000" | bc -l)"
  fi
}

export ORVO_STORE=$tmp/router.db
echo "== process start alone"
time_runs "true" /bin/true
echo "== one item: MPLS global state"
time_runs "ocni_te_show 1" "$bin/ocni_te_show" 1
echo "== a tunnel with 1000 primary paths"
time_runs "ocni_te_show 6 -n bench-tunnel-0" "$bin/ocni_te_show" 6 -n bench-tunnel-0
echo "== 1000 RSVP sessions with 3000 route objects"
time_runs "ocni_rsvp_show 3" "$bin/ocni_rsvp_show" 3
echo "== self-ping statistics"
time_runs "te_selfping_show 1" "$bin/te_selfping_show" 1

echo "== peak memory of a data-list walk (KiB)"
for store in router paths10k; do
  paths=$([ $store = router ] && echo 1000 || echo 10000)
  rss=$(ORVO_STORE=$tmp/$store.db /usr/bin/time -f %M "$bin/ocni_te_show" 6 -n bench-tunnel-0 2>&1 >/dev/null | tail -1)
  printf '%6d primary paths: %s KiB\n' "$paths" "$rss"
done

#!/usr/bin/env bash
# te_control's memory while it serves a router of 10,000 tunnels (180,000
# items), beside the same program serving an empty document: what the
# loaded state costs once the load is over. The peak during the load is
# printed too.
#
#   bench/serve_memory.sh [BUILD_DIR] [TUNNELS]     (defaults: build, 10000)
#
# Needs python3 for the router document.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
tunnels=${2:-10000}
work=$(mktemp -d)
te_pid=
cleanup() {
  if [ -n "$te_pid" ]; then kill "$te_pid" 2>/dev/null || true; wait "$te_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

echo '{"items": []}' > "$work/empty.json"
bench/make_router.py "$tunnels" 0 "$tunnels" 16 > "$work/router.json"

serve() { # LABEL DOCUMENT: memory of te_control serving it, one second after it registered
  local run=$work/run-$1
  mkdir -p "$run"
  MPLS_RUN_DIR=$run "$build/bin/te_control" --store "$work/$1.db" --tick 1 "$2" >/dev/null &
  te_pid=$!
  until [ -s "$run/te_control.pid" ]; do
    kill -0 "$te_pid" 2>/dev/null || { echo "serve_memory.sh: te_control failed on $2" >&2; exit 1; }
    sleep 0.1
  done
  sleep 1
  printf '%-8s serving %6d KiB   peak while loading %6d KiB\n' "$1" \
    "$(awk '/^VmRSS/ {print $2}' "/proc/$te_pid/status")" "$(awk '/^VmHWM/ {print $2}' "/proc/$te_pid/status")"
  kill "$te_pid"
  wait "$te_pid" 2>/dev/null || true
  te_pid=
}
echo "== te_control resident memory: $tunnels tunnels against an empty document"
serve empty "$work/empty.json"
serve router "$work/router.json"

# Sourced by the show benchmarks: what a show program needs to answer, set
# up for one run of a benchmark and taken down at its end. The client
# library file is placed when missing (and removed again), and
# serve_store STORE runs te_control on a store, as on the router: registered
# in a run folder of its own and holding the store open. store NAME ARGS
# gives the store of the router that bench/make_router.py ARGS writes, kept
# in BUILD/bench-data and made again when orvoctl or the generator is newer.
#
# In: build (the build folder). Out: bin, library, data, MPLS_RUN_DIR, TZ,
# LC_ALL, serve_store, store.
bin=$build/bin
library=$(sed -n 's/^ORVO_CLIENT_LIBRARY:[A-Z]*=//p' "$build/CMakeCache.txt")
show_env_dir=$(mktemp -d)
te_pid=
placed_library=0
stop_te_control() {
  if [ -n "$te_pid" ]; then
    kill "$te_pid" 2>/dev/null || true
    wait "$te_pid" 2>/dev/null || true
    te_pid=
  fi
}
show_env_cleanup() {
  stop_te_control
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

serve_store() { # STORE: te_control serving it (and no other) from now on
  stop_te_control
  "$bin/te_control" --store "$1" >/dev/null &
  te_pid=$!
  local waited=0
  until [ -s "$MPLS_RUN_DIR/te_control.pid" ]; do
    kill -0 "$te_pid" 2>/dev/null || { echo "show_env.sh: te_control did not start on $1" >&2; exit 1; }
    [ $((waited += 1)) -lt 500 ] || { echo "show_env.sh: te_control did not register" >&2; exit 1; }
    sleep 0.01
  done
}

data=$build/bench-data
mkdir -p "$data"
store() { # NAME MAKE_ROUTER_ARGS...: the store of that router, made when stale
  local name=$1; shift
  local db=$data/$name.db
  if [ ! "$db" -nt "$bin/orvoctl" ] || [ ! "$db" -nt bench/make_router.py ]; then
    rm -f "$db" "$db-wal" "$db-shm"
    bench/make_router.py "$@" > "$data/$name.json"
    ORVO_STORE=$db "$bin/orvoctl" load "$data/$name.json" >/dev/null
    rm -f "$data/$name.json"
  fi
  echo "$db"
}

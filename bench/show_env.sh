# Sourced by the show benchmarks: what a show program needs to answer, set
# up for one run of a benchmark and taken down at its end. The client
# library file is placed when missing (and removed again), and
# serve_store STORE runs te_control on a store, as on the router: registered
# in a run folder of its own and holding the store open. store NAME ARGS
# gives the store of the router that bench/make_router.py ARGS writes, kept
# in BUILD/bench-data and made again when orvoctl or the generator is newer.
#
# bulk_show_vs_shell STORE RUNS LABEL times ocni_rsvp_show 3 on a store
# against the sqlite3 shell printing the same rows, the sessions' subtree,
# as hex.
#
# In: build (the build folder), timer (pair_timer). Out: bin, library,
# data, MPLS_RUN_DIR, TZ, LC_ALL, serve_store, store, bulk_show_vs_shell.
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

session_list=/oper/overlays/gl/ocni_mpls_rsvp/openconfig-network-instance/network-instances/network-instance__list_S/default/mpls/signaling-protocols/rsvp-te/sessions/session__list_s/
bulk_show_vs_shell() { # STORE RUNS LABEL
  ORVO_STORE=$1 "$timer" -n "$2" -w 1 -l "$3" "$bin/ocni_rsvp_show" 3 \
    --vs "$(command -v sqlite3)" -readonly "$1" ".parameter init" ".parameter set @low '$session_list'" \
    ".parameter set @high '${session_list%/}0'" \
    "SELECT path, hex(data) FROM items WHERE path >= @low AND path < @high"
}

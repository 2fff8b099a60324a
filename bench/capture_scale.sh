#!/usr/bin/env bash
# te_capture at router scale, side by side with its reference in one run
# (pair_timer takes the two in turn): the whole 10k router of
# bench/show_scale.sh (10,000 tunnels, 10,000 RSVP sessions of 16
# record-route objects) captured in one process, against the same commands
# run each as a process of its own (run_each), as a collector without the
# capture would run them; then the capture's peak memory at 1,000 and at
# 10,000 beside that of the one bulk show, ocni_rsvp_show 3. te_control serves the store, as on the router, so ocni_te_show
# answers.
#
#   bench/capture_scale.sh [BUILD_DIR] [RUNS]     (defaults: build, 3; a run of the
#                                                  reference takes minutes)
#
# Needs python3; builds what it runs. The commands of the reference are
# those of the capture's own JSON document, argv for argv.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
runs=${2:-3}
cmake --build "$build" --target te_capture pair_timer run_each ocni_te_show ocni_rsvp_show te_selfping_show \
  orvoctl te_control >/dev/null
timer=$build/bench/pair_timer
. bench/show_env.sh

echo "== making the stores in $data (once)"
r1k=$(store r1k 1000 0 1000 16)
r10k=$(store r10k 10000 0 10000 16)

serve_store "$r10k"
export ORVO_STORE=$r10k
commands=$show_env_dir/commands
"$bin/te_capture" --format json -o "$show_env_dir/capture.json"
python3 - "$show_env_dir/capture.json" "$commands" <<'PY'
import json, sys
with open(sys.argv[1], encoding="utf-8") as f:
    document = json.load(f)
with open(sys.argv[2], "wb") as out:
    for command in document["commands"]:
        out.write(b"%d\0" % len(command["argv"]))
        out.write(b"".join(word.encode() + b"\0" for word in command["argv"]))
print(f"   ({len(document['commands'])} commands, {sum(len(c['stdout']) for c in document['commands']) / 1e6:.1f} MB of text)")
PY

echo "== the whole 10k router: te_capture against one process per command"
"$timer" -n "$runs" -w 0 -l "te_capture / one process per command" \
  "$bin/te_capture" --vs "$build/bench/run_each" "$bin" "$commands"
"$timer" -n "$runs" -w 0 -l "te_capture --format json / one process per command" \
  "$bin/te_capture" --format json --vs "$build/bench/run_each" "$bin" "$commands"

echo "== peak memory of te_capture --format json at 1,000 and 10,000, beside ocni_rsvp_show 3"
for db in "$r1k" "$r10k"; do
  serve_store "$db"
  echo "$(basename "$db" .db)"
  ORVO_STORE=$db "$timer" -n 1 -w 0 "$bin/te_capture" --format json --vs "$bin/ocni_rsvp_show" 3 | sed -n 1,2p
done

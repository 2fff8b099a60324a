#!/usr/bin/env bash
# The bash completions: orvoctl completes its commands, the values of -o, and
# store paths level by level from the store that --store names; te_control
# completes its options; te_capture its options, formats and the parts of
# --commands, which hold the ":" where bash breaks words, as te_capture
# --codes lists them.
#
#   tests/shell/test_completion.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Outside a completion, compopt refuses to run; what it would do is not checked here.
compopt() { :; }
source "$source_dir/completions/orvoctl"
source "$source_dir/completions/te_control"
source "$source_dir/completions/te_capture"

echo '{"items": [{"path": "/oper/a/x", "type": 3, "hex": "01"}, {"path": "/oper/a/y/z", "type": 3, "hex": "02"},
                 {"path": "/oper/b", "type": 3, "hex": "03"}]}' >"$scratch/doc.json"
"$build/bin/orvoctl" --store "$scratch/orvo.db" load "$scratch/doc.json"
# Keys that hold "/", written as the store keeps them: the raw path, and
# the offsets of the "/" that lie inside a key (18 and 20), four bytes each.
sqlite3 "$scratch/orvo.db" "INSERT INTO items VALUES('/oper/if/Ethernet0/0/1/state', 3, x'04', x'1200000014000000');
  INSERT INTO items VALUES('/oper/if/Ethernet0/1/state', 3, x'05', x'12000000');"
unset ORVO_STORE

failed=0
expect() { # FUNCTION "EXPECTED REPLIES" WORD...
  local function=$1 expected=$2; shift 2
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function" || true
  if [ "${COMPREPLY[*]}" != "$expected" ]; then
    echo "test_completion: [$*] gives [${COMPREPLY[*]}], expected [$expected]" >&2
    failed=1
  fi
}
orvoctl=$build/bin/orvoctl
expect _orvoctl "load get ls dump rm upgrade strerror bags check" "$orvoctl" ""
expect _orvoctl "load ls" "$orvoctl" l
expect _orvoctl "--store --show-secrets" "$orvoctl" --s
expect _orvoctl "text json" "$orvoctl" -o ""
expect _orvoctl "/oper/" "$orvoctl" --store "$scratch/orvo.db" get ""
expect _orvoctl "/oper/a/ /oper/b /oper/if/" "$orvoctl" --store "$scratch/orvo.db" ls /oper/
ORVO_STORE=$scratch/orvo.db expect _orvoctl "/oper/a/x /oper/a/y/" "$orvoctl" -o json get /oper/a/
expect _orvoctl "/oper/a/y/z" "$orvoctl" --store "$scratch/orvo.db" rm /oper/a/y/
expect _orvoctl "/oper/if/Ethernet0/0/1/ /oper/if/Ethernet0/1/" "$orvoctl" --store "$scratch/orvo.db" get /oper/if/
expect _orvoctl "/oper/if/Ethernet0/0/1/" "$orvoctl" --store "$scratch/orvo.db" get /oper/if/Ethernet0/0
expect _orvoctl "/oper/if/Ethernet0/0/1/state" "$orvoctl" --store "$scratch/orvo.db" get /oper/if/Ethernet0/0/1/
expect _orvoctl "" "$orvoctl" --store "$scratch/absent.db" get /oper/
expect _orvoctl "" "$orvoctl" strerror ""
expect _te_control "--store" te_control --s
expect _te_control "--store --tick --help --version" te_control --tick 1 -
# te_capture reads its words from the line, as bash gives it, and asks the
# te_capture it completes for the programs' codes.
export PATH=$build/bin:$PATH
expect_line() { # "EXPECTED REPLIES" LINE
  COMP_LINE=$2
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _te_capture || true
  if [ "${COMPREPLY[*]}" != "$1" ]; then
    echo "test_completion: [$2] gives [${COMPREPLY[*]}], expected [$1]" >&2
    failed=1
  fi
}
expect_line "--format -o --store --commands --keys --list --codes --help --version" "te_capture "
expect_line "json" "te_capture -o x --format j"
expect_line "te_selfping_show te_selfping_show:1" "te_capture --commands te_"
expect_line "1 2 3 4" "te_capture --commands ocni_te_show:6,ocni_rsvp_show:"
expect_line "6,ocni_rsvp_show 6,ocni_rsvp_show:1 6,ocni_rsvp_show:2 6,ocni_rsvp_show:3 6,ocni_rsvp_show:4" \
  "te_capture --commands ocni_te_show:6,ocni_r"
exit "$failed"

#!/usr/bin/env python3
"""The published shape of te_capture's JSON document, docs/capture.schema.json,
checked with a real validator (python3-jsonschema) against captures of the
example router: a whole capture and one request of each program, with
te_control running and without. Each capture read back through jq gives the
same numbers: no 64-bit value is a JSON number that jq would round. The
text form of the same captures shows what the JSON form's entries hold.

    tests/shell/test_capture_schema.py BUILD_DIR SOURCE_DIR

Run in a folder that holds the client library file the programs look for.
Skipped (exit 77) when python3-jsonschema or jq is not installed.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

try:
    import jsonschema
except ImportError:
    print("test_capture_schema: SKIPPED: python3-jsonschema is not installed "
          "(scripts/install-deps.sh python3-jsonschema jq)")
    sys.exit(77)
if shutil.which("jq") is None:
    print("test_capture_schema: SKIPPED: jq is not installed (scripts/install-deps.sh python3-jsonschema jq)")
    sys.exit(77)

build, source = sys.argv[1], sys.argv[2]
bin_dir = os.path.join(build, "bin")
failures = []


def fail(message):
    failures.append(message)
    print("test_capture_schema: " + message, file=sys.stderr)


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, check=False, **kwargs)


def capture(args, form):
    """The document of te_capture ARGS in FORM, as bytes."""
    done = run([os.path.join(bin_dir, "te_capture"), "--format", form] + args)
    if done.returncode != 0:
        fail("te_capture %s gave %d: %s" % (" ".join(args), done.returncode, done.stderr.decode()))
    return done.stdout


def exact(text):
    """A JSON text parsed with every number exact: Python's integers keep
    every digit, and a number with a fraction stays its text."""
    return json.loads(text, parse_float=lambda s: ("float", s))


def scalars(value, keep, found):
    """The scalars of value, at any depth, that keep takes."""
    if isinstance(value, dict):
        for member in value.values():
            scalars(member, keep, found)
    elif isinstance(value, list):
        for member in value:
            scalars(member, keep, found)
    elif keep(value):
        found.append(value)


def number_past_2_53(value):
    """An integer that a double cannot hold, as a JSON number."""
    return isinstance(value, int) and not isinstance(value, bool) and abs(value) > 2**53


def wide_string(value):
    """A string of digits that stands for a number past 2^53."""
    return isinstance(value, str) and value.lstrip("-").isdigit() and abs(int(value)) > 2**53


with open(os.path.join(source, "docs", "capture.schema.json"), encoding="utf-8") as f:
    schema = json.load(f)
jsonschema.Draft7Validator.check_schema(schema)
validator = jsonschema.Draft7Validator(schema)

scratch = tempfile.mkdtemp()
te_control = None
try:
    os.makedirs(os.path.join(scratch, "run"))
    os.environ.update(ORVO_STORE=os.path.join(scratch, "orvo.db"), MPLS_RUN_DIR=os.path.join(scratch, "run"),
                      TZ="UTC")
    examples = sorted(os.path.join(source, "examples", name) for name in os.listdir(os.path.join(source, "examples"))
                      if name.endswith(".json"))
    loaded = run([os.path.join(bin_dir, "orvoctl"), "load"] + examples)
    if loaded.returncode != 0:
        fail("orvoctl load: " + loaded.stderr.decode())
        sys.exit(1)

    requests = [[], ["--", "ocni_te_show", "6", "-n", "PE1-PE2-GOLD"], ["--", "ocni_rsvp_show", "2"],
                ["--", "te_selfping_show", "1"]]
    wide_seen = []
    for running in (True, False):
        if running:
            te_control = subprocess.Popen([os.path.join(bin_dir, "te_control")], stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL)
            pid_file = os.path.join(scratch, "run", "te_control.pid")
            for _ in range(1000):
                if os.path.exists(pid_file) and open(pid_file).read() == "%d\n" % te_control.pid:
                    break
                time.sleep(0.01)
        for args in requests:
            name = "te_capture %s (te_control %s)" % (" ".join(args) or "(whole)", "running" if running else "stopped")
            document = capture(args, "json")
            doc = exact(document)
            if running and not args:
                whole = doc
            errors = sorted(validator.iter_errors(doc), key=lambda e: list(e.absolute_path))
            for error in errors[:5]:
                fail("%s: /%s: %s" % (name, "/".join(str(p) for p in error.absolute_path), error.message[:300]))
            if not doc["commands"]:
                fail(name + ": no command")

            # Through jq and back: the same values, every number as it was.
            through = run(["jq", "-S", "."], input=document)
            if through.returncode != 0:
                fail(name + ": jq: " + through.stderr.decode())
            elif exact(through.stdout) != doc:
                fail(name + ": jq -S . reads back other values")
            past = []
            scalars(doc, number_past_2_53, past)
            if past:
                fail("%s: numbers past 2^53 as JSON numbers: %s" % (name, past[:5]))
            scalars([c["data"] for c in doc["commands"]], wide_string, wide_seen)

            # The text form holds each entry's text as the JSON form does.
            text = capture(args, "text").decode("utf-8", "surrogateescape")
            for entry in doc["commands"]:
                if entry["argv"][0] != "te_selfping_show" and entry["stdout"] not in text:
                    fail("%s: the text form lacks the output of %s" % (name, " ".join(entry["argv"])))
        if running:
            te_control.send_signal(signal.SIGTERM)
            te_control.wait()
            te_control = None

    # The schema refuses what the data must not be: one fault each.
    def entry_of(doc, *argv):
        return next(c for c in doc["commands"] if c["argv"][:len(argv)] == list(argv))

    def tunnel(doc):
        return entry_of(doc, "ocni_te_show", "6")["data"]["lsps"]["constrained-path"]["tunnels"]

    def one_entry_as_object(doc):
        tunnel(doc)["tunnel"] = tunnel(doc)["tunnel"][0]

    faults = {
        "a 64-bit counter as a JSON number":
            lambda doc: tunnel(doc)["tunnel"][0]["state"]["counters"].update(bytes=5120775009118),
        "a list of one entry as an object": one_entry_as_object,
        "a list entry without its key": lambda doc: tunnel(doc)["tunnel"][0].pop("name"),
        "a list of keys beside the entries":
            lambda doc: entry_of(doc, "ocni_te_show", "5")["data"]["te-interface-attributes"].update(
                {"interface-ids": ["Ethernet0/0/0/1"]}),
        "a time as a text": lambda doc: entry_of(doc, "te_selfping_show")["data"]["self-ping-statistics"].update(
            {"cleared-since": "Tue Dec  1 08:00:00 2026"}),
        "a member not set as null": lambda doc: tunnel(doc)["tunnel"][0]["state"].update(metric=None),
        "a status in decimal": lambda doc: doc["commands"][0]["failures"].append(
            {"path": "", "status": 22, "text": "x"}),
        "a failure inside the data": lambda doc: entry_of(doc, "ocni_te_show", "1")["data"].update(
            errors=[{"message": "x", "status": 1}]),
    }
    for fault, make in faults.items():
        doc = json.loads(json.dumps(whole))
        make(doc)
        if validator.is_valid(doc):
            fail("the schema takes " + fault)

    # The check above can fail: the captures hold 64-bit times past 2^53,
    # which jq keeps only because they are strings.
    if not wide_seen:
        fail("no 64-bit value past 2^53 in the captures: the jq check proves nothing")
    else:
        # The next nanosecond, which no double holds.
        wide = str(int(wide_seen[0]) + 1)
        probe = run(["jq", "-c", ".n"], input=('{"n": %s}' % wide).encode()).stdout.decode().strip()
        if probe == wide:
            print("test_capture_schema: note: this jq keeps %s as a number too" % wide)
        else:
            print("test_capture_schema: as a JSON number, jq reads %s as %s" % (wide, probe))
finally:
    if te_control is not None:
        te_control.kill()
        te_control.wait()
    shutil.rmtree(scratch, ignore_errors=True)

if failures:
    sys.exit(1)
print("test_capture_schema: %d captures valid against docs/capture.schema.json and unchanged through jq" %
      (2 * len(requests)))

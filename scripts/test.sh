#!/usr/bin/env bash
# Builds the project with warnings as errors into build-test/ and runs every
# test: unit tests, golden tests against the real programs, the conformance
# kit (when it sits beside the checkout), the demo and the Debian package.
# Then the same suite again in build-asan/ with AddressSanitizer,
# LeakSanitizer and UndefinedBehaviorSanitizer, where any leak, over-read or
# undefined behaviour of a program fails its case. The demo's build/ is left
# alone.
#
#   scripts/test.sh [--no-sanitizers]
set -euo pipefail
cd "$(dirname "$0")/.."

sanitizers=1
case "${1:-}" in
  "") ;;
  --no-sanitizers) sanitizers=0 ;;
  *) echo "usage: $0 [--no-sanitizers]" >&2; exit 2 ;;
esac

jobs=$(nproc)
started=$SECONDS
summary=()
# A heading for each stage, and its duration in the summary at the end.
stage() {
  printf '\n==== %s ====\n' "$1"
  stage_name=$1
  stage_started=$SECONDS
}
stage_done() {
  summary+=("$(printf '%5d s  %s' $((SECONDS - stage_started)) "$stage_name")")
}

stage "dependencies"
# The package test needs dpkg-shlibdeps (dpkg-dev) and checks the package
# with lintian; the capture schema test validates with python3-jsonschema
# and reads the captures back through jq; the sanitizer pass builds with
# clang; procps stops its build if the suite fails.
scripts/install-deps.sh dpkg-dev lintian python3-jsonschema jq clang procps
stage_done

kit=$(cd .. && pwd)/shared/conformance
if [ -e "$kit/run" ]; then
  echo "test: the conformance kit at $kit runs with the suite"
else
  echo "test: NOTE: no conformance kit at $kit: the conformance tests are NOT run"
fi

# Ninja when it is there (install-deps.sh installs it): it starts no
# recursive makes and keeps both cores busy to the end.
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

# Debug information as line tables only (-g1): the code is the same as with
# -g, sanitizer reports still name file and line, and the optimised
# production code compiles in about two thirds of the time.
debug_info=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")

# Runs a step with its output in LOG; prints the output only when it fails.
quietly() { # LOG COMMAND...
  local log=$1; shift
  if ! "$@" >"$log" 2>&1; then
    cat "$log"
    echo "test: FAILED: $* (its output above, and in $log)" >&2
    return 1
  fi
}

# Configures and builds BUILD_DIR, quietly; a warning fails it as an error
# does.
build_tree() { # BUILD_DIR [cmake options...]
  local build=$1; shift
  local gen=("${generator[@]}")
  # A build folder keeps the generator it was made with.
  [ -e "$build/CMakeCache.txt" ] && gen=()
  mkdir -p "$build"
  # The session guard's client library path is relative: each test runs the
  # programs in a folder of its own, with the file or without it, and the
  # tests run side by side (tests/CMakeLists.txt).
  quietly "$build/configure.log" \
    cmake -S . -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${debug_info[@]}" -DORVO_WERROR=ON \
          -DORVO_CLIENT_LIBRARY:STRING=./liborvo.so "$@" || return 1
  quietly "$build/build.log" cmake --build "$build" -j"$jobs" || return 1
  # The compiler's warnings are errors already (ORVO_WERROR); this catches
  # the linker's and the tools'.
  if grep -i 'warning' "$build/build.log"; then
    echo "test: FAILED: the build of $build/ warned (above; the whole output in $build/build.log)" >&2
    return 1
  fi
  echo "built $build/ without a warning (output in $build/build.log)"
}

run_tests() { # NAME BUILD_DIR
  local name=$1 build=$2
  stage "$name: tests in $build/"
  local status=0
  # One test more than cores: about a third of a test's time is spent
  # waiting for its programs and te_control's ticks.
  ctest --test-dir "$build" --output-on-failure -j$((jobs + 1)) >"$build/ctest.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$build/ctest.log"
  else
    # The passing tests' lines stay in the log; the summary is what matters.
    sed -n '/tests passed/,$p' "$build/ctest.log"
    echo "(each test's line in $build/ctest.log)"
  fi
  stage_done
  summary+=("$(printf '         %s' "$(grep -E 'tests passed' "$build/ctest.log")")")
  return "$status"
}

# The suite's build has the Debian layout (prefix /usr), so that the package
# it makes is the one that lintian checks.
stage "suite: configure and build build-test/ (-j$jobs)"
build_tree build-test -DCMAKE_INSTALL_PREFIX=/usr
stage_done

sanitizer_build=
if [ "$sanitizers" = 1 ]; then
  # The sanitizer pass is built by the other compiler, clang, at -O1: its
  # sanitizers catch what GCC's do, it compiles this code in half the time,
  # and its warnings are a second opinion. Without clang, GCC builds it.
  compiler=()
  if command -v clang >/dev/null && command -v clang++ >/dev/null; then
    compiler=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
              -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG")
  fi
  # Its build begins beside the suite's tests, which leave the cores idle
  # while they wait; what it prints is shown once they are done.
  mkdir -p build-asan
  sanitizer_build=build-asan/build-tree.out
  build_tree build-asan -DORVO_SANITIZE=address,undefined -DORVO_BUILD_BENCH=OFF "${compiler[@]}" \
    >"$sanitizer_build" 2>&1 &
  sanitizer_pid=$!
  # A suite that fails ends the script, and that build with it.
  kill_tree() { # PID: the process and all below it
    local child
    for child in $(pgrep -P "$1"); do kill_tree "$child"; done
    kill "$1" 2>/dev/null || true
  }
  trap 'kill_tree "$sanitizer_pid"' EXIT
fi

run_tests "suite" build-test

if [ "$sanitizers" = 1 ]; then
  stage "sanitizers: configure and build build-asan/ (-j$jobs), what remained after the suite's tests"
  status=0
  wait "$sanitizer_pid" || status=$?
  trap - EXIT
  cat "$sanitizer_build"
  [ "$status" -eq 0 ] || exit "$status"
  stage_done
  run_tests "sanitizers" build-asan
else
  echo "test: the sanitizer pass is skipped (--no-sanitizers)"
fi

printf '\n==== done in %d s ====\n' $((SECONDS - started))
printf '%s\n' "${summary[@]}"

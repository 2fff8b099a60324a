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
# clang and links with lld.
scripts/install-deps.sh dpkg-dev lintian python3-jsonschema jq clang lld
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

# Tests that a pass leaves out (a ctest -E pattern); none by default.
skip_tests=""

run_suite() { # NAME BUILD_DIR [cmake options...]
  local name=$1 build=$2; shift 2
  local gen=("${generator[@]}")
  # A build folder keeps the generator it was made with.
  [ -e "$build/CMakeCache.txt" ] && gen=()
  mkdir -p "$build"
  stage "$name: configure $build/"
  # The session guard's client library path is relative: each test runs the
  # programs in a folder of its own, with the file or without it, and the
  # tests run side by side (tests/CMakeLists.txt).
  quietly "$build/configure.log" \
    cmake -S . -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${debug_info[@]}" -DORVO_WERROR=ON \
          -DORVO_CLIENT_LIBRARY:STRING=./liborvo.so "$@"
  stage_done
  stage "$name: build $build/ (-j$jobs)"
  quietly "$build/build.log" cmake --build "$build" -j"$jobs"
  # Warnings fail the suite as errors do: the compiler's are errors already
  # (ORVO_WERROR), this catches the linker's and the tools'.
  if grep -i 'warning' "$build/build.log"; then
    echo "test: FAILED: the build of $build/ warned (above; the whole output in $build/build.log)" >&2
    return 1
  fi
  echo "built $build/ without a warning (output in $build/build.log)"
  stage_done
  stage "$name: tests in $build/"
  local status=0
  # One test more than cores: about a third of a test's time is spent
  # waiting for its programs and te_control's ticks.
  ctest --test-dir "$build" --output-on-failure -j$((jobs + 1)) ${skip_tests:+-E "$skip_tests"} \
    >"$build/ctest.log" 2>&1 || status=$?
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
run_suite "suite" build-test -DCMAKE_INSTALL_PREFIX=/usr
if [ "$sanitizers" = 1 ]; then
  # The sanitizer pass is built by the other compiler, clang, at -O1: its
  # sanitizers catch what GCC's do, it compiles this code in half the time,
  # and its warnings are a second opinion. Without clang, GCC builds it.
  compiler=()
  if command -v clang >/dev/null && command -v clang++ >/dev/null; then
    compiler=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
              -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG")
  fi
  # Nothing of this build ships: it links with lld, in a third of the
  # time, where the suite's build links as the package does.
  if command -v ld.lld >/dev/null; then
    compiler+=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld)
  fi
  # The demo script and the package are the same in both builds and their
  # programs run in the golden cases here: the suite's pass tests them.
  skip_tests='^(demo|package)$'
  run_suite "sanitizers" build-asan -DORVO_SANITIZE=address,undefined -DORVO_BUILD_BENCH=OFF "${compiler[@]}"
else
  echo "test: the sanitizer pass is skipped (--no-sanitizers)"
fi

printf '\n==== done in %d s ====\n' $((SECONDS - started))
printf '%s\n' "${summary[@]}"

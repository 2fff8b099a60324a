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
scripts/install-deps.sh
stage_done

kit=$(cd .. && pwd)/shared/conformance
if [ -e "$kit/run" ]; then
  echo "test: the conformance kit at $kit runs with the suite"
else
  echo "test: NOTE: no conformance kit at $kit: the conformance tests are NOT run"
fi

run_suite() { # NAME BUILD_DIR [cmake options...]
  local name=$1 build=$2; shift 2
  stage "$name: configure $build/"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVO_WERROR=ON \
        -DORVO_CLIENT_LIBRARY="$PWD/$build/test-pkg/lib/liborvo.so" "$@"
  stage_done
  stage "$name: build $build/ (-j$jobs)"
  cmake --build "$build" -j"$jobs"
  stage_done
  stage "$name: tests in $build/"
  ctest --test-dir "$build" --output-on-failure -j"$jobs"
  stage_done
}

run_suite "suite" build-test
if [ "$sanitizers" = 1 ]; then
  run_suite "sanitizers" build-asan -DORVO_SANITIZE=address,undefined -DORVO_BUILD_BENCH=OFF
else
  echo "test: the sanitizer pass is skipped (--no-sanitizers)"
fi

printf '\n==== done in %d s ====\n' $((SECONDS - started))
printf '%s\n' "${summary[@]}"

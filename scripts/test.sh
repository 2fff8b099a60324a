#!/usr/bin/env bash
# Builds the project with warnings as errors and runs every test: unit tests,
# golden tests against the real programs, the conformance kit (when it sits
# beside the checkout) and the demo. Then the same suite again in a build with
# AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer, where any
# leak, over-read or undefined behaviour of a program fails its case.
#
#   scripts/test.sh [--no-sanitizers]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

sanitizers=1
[ "${1:-}" = "--no-sanitizers" ] && sanitizers=0

run_suite() { # BUILD_DIR [cmake options...]
  local build=$1; shift
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVO_WERROR=ON \
        -DORVO_CLIENT_LIBRARY="$PWD/$build/test-pkg/lib/liborvo.so" "$@" >/dev/null
  cmake --build "$build" -j"$(nproc)"
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
}

run_suite build
if [ "$sanitizers" = 1 ]; then
  run_suite build-asan -DORVO_SANITIZE=address,undefined -DORVO_BUILD_BENCH=OFF
fi

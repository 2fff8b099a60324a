#!/usr/bin/env bash
# Builds the project with warnings as errors and runs every test: unit tests,
# golden tests against the real programs, the conformance kit (when it sits
# beside the checkout) and the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVO_WERROR=ON \
      -DORVO_CLIENT_LIBRARY="$PWD/$build/test-pkg/lib/liborvo.so" >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

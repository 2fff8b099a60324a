#!/usr/bin/env bash
# Builds every fuzz target (fuzz/) with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, the whole code instrumented for coverage, and
# runs each for SECONDS (default 600) on a copy of its seed corpus. Inputs
# that crash land in build-fuzz/fuzz/artifacts/NAME/; the grown corpora stay
# in build-fuzz/fuzz/work/NAME/ (add the interesting ones to fuzz/corpus/).
# What the targets print on standard error is dropped; libFuzzer's own lines
# and the sanitizers' reports go to build-fuzz/fuzz/NAME.log.
#
#   scripts/fuzz.sh [SECONDS] [NAME...]
set -euo pipefail
cd "$(dirname "$0")/.."
# libFuzzer and the sanitizer runtimes come with libclang-rt, which clang
# only recommends.
scripts/install-deps.sh clang-14 libclang-rt-14-dev

seconds=${1:-600}
shift || true
build=build-fuzz

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for dir in fuzz/corpus/*/; do names+=("$(basename "$dir")"); done
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
      -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
      -DORVO_SANITIZE=address,undefined -DORVO_FUZZ=ON \
      -DORVO_BUILD_TESTS=OFF -DORVO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${names[@]/#/fuzz_}"

status=0
for name in "${names[@]}"; do
  work=$build/fuzz/work/$name
  artifacts=$build/fuzz/artifacts/$name/
  mkdir -p "$work" "$artifacts"
  cp -n fuzz/corpus/"$name"/* "$work"/
  echo "== $name: $seconds s"
  if ! "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 -close_fd_mask=2 \
        -artifact_prefix="$artifacts" "$work" 2>"$build/fuzz/$name.log"; then
    echo "$name FAILED: see $build/fuzz/$name.log and $artifacts"
    status=1
  fi
  grep -E 'DONE|stat::number_of_executed_units|stat::peak_rss_mb' "$build/fuzz/$name.log" || true
done
exit $status

#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for a bounded time from
# its seed corpus (FUZZ_SECONDS each, default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
jobs=$(nproc)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVANTO_FUZZ=ON -DORVANTO_ASAN=ON -DORVANTO_BENCH=OFF \
    -DORVANTO_FUZZ_SECONDS="${FUZZ_SECONDS:-20}" -DORVANTO_WERROR="${ORVANTO_WERROR:-OFF}" >/dev/null
# Only the fuzz targets (and what they link): the rest is covered by the other stages.
targets=$(ctest --test-dir build-fuzz -N -L fuzz | awk '/Test +#[0-9]+:/ {print $3}')
[ -n "$targets" ] || { echo "no fuzz targets" >&2; exit 1; }
cmake --build build-fuzz -j"$jobs" --target $targets
ASAN_OPTIONS="detect_leaks=1:halt_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir build-fuzz --no-tests=error --output-on-failure -j"$jobs" -L fuzz

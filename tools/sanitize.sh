#!/usr/bin/env bash
# Builds the test suites with AddressSanitizer + UndefinedBehaviorSanitizer and runs them all,
# then with ThreadSanitizer and runs the suites that use threads. Any sanitizer report fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
jobs=$(nproc)
stage=${1:-all}
supp="$PWD/tools/sanitizers"

if [ "$stage" = all ] || [ "$stage" = asan ]; then
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANTO_ASAN=ON \
        -DORVANTO_BENCH=OFF -DORVANTO_WERROR="${ORVANTO_WERROR:-OFF}" >/dev/null
    cmake --build build-asan -j"$jobs"
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0" \
    LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        ctest --test-dir build-asan --no-tests=error --output-on-failure -j"$jobs" --timeout 900 -LE fuzz
fi

if [ "$stage" = all ] || [ "$stage" = tsan ]; then
    # A library pattern matches every stack that passes through that library, and libQt6Core
    # calls every QThread's run() and every slot: it would silence every race of ours.
    if grep -Eq '^[a-z_]+:.*\.so' "$supp/tsan.supp"; then
        echo "tools/sanitizers/tsan.supp: name functions, not libraries" >&2
        exit 1
    fi
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANTO_TSAN=ON \
        -DORVANTO_BENCH=OFF -DORVANTO_WERROR="${ORVANTO_WERROR:-OFF}" >/dev/null
    cmake --build build-tsan -j"$jobs"
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp" \
        ctest --test-dir build-tsan --no-tests=error --output-on-failure -j"$jobs" --timeout 900 -L threads
fi

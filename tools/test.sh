#!/usr/bin/env bash
# Builds everything and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh
ctest --test-dir build --no-tests=error --output-on-failure -j"$(nproc)" --timeout 600 -LE fuzz

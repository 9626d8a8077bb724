#!/usr/bin/env bash
# Configures and builds the project into build/ (extra CMake arguments are passed on;
# ORVANTO_WERROR=ON makes every warning an error).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVANTO_WERROR="${ORVANTO_WERROR:-OFF}" "$@" >/dev/null
cmake --build build -j"$jobs"

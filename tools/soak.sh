#!/usr/bin/env bash
# Fault-injection soak of whole extractions against generated systems (SOAK_SECONDS, default
# 90; SOAK_SEED to repeat a run). Needs the build of tools/build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
{ [ -x build/bin/orvanto-run ] && [ -x build/bin/sapsim/sapsim ]; } || bash tools/build.sh
python3 tests/soak/soak.py --bin build/bin "$@"

#!/usr/bin/env bash
# Builds the project and downloads a table of the simulated demo SAP system into a CSV file.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh
graph=${1:-examples/customers.xml}
out=${2:-demo-output/$(basename "${graph%.xml}").csv}
mkdir -p "$(dirname "$out")"
[ -f build/bin/sapsim/demo.sqlite ] || build/bin/sapsim/sapsim create demo build/bin/sapsim/demo.sqlite
# From the environment: a password on the command line is in every user's process list.
export SAP_PASSWORD="${SAP_PASSWORD:-demo}"
build/bin/orvanto-run --var SAP_PASSWORD -o "$out" "$graph"
echo "wrote $(($(wc -l <"$out") - 1)) rows to $out" >&2

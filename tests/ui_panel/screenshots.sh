#!/bin/sh
# Pictures of the property panel's three tabs and of orvanto-studio after a run on the demo
# system, taken under a virtual X server (package xvfb).
# Usage: tests/ui_panel/screenshots.sh [BUILD_DIR]   (default: build)
# The PNG files land in BUILD_DIR/screenshots/.
set -eu
build=${1:-build}
program="$build/bin/orvanto-screenshots"
if [ ! -x "$program" ]; then
    echo "screenshots.sh: $program is missing; build the project first" >&2
    exit 2
fi
out="$build/screenshots"
mkdir -p "$out"
example="$(dirname "$0")/../../examples/customers.xml"
xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb "$program" "$out" "$example"
ls -l "$out"

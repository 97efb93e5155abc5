#!/usr/bin/env bash
# Runs the application headless against the loopback service.
#   scripts/run.sh [BUILD]            with a display: opens the application in a window, in a fresh
#                                     app home under BUILD/demo-home; without one: plays the demo
#                                     (Main/demo.vantle) there and writes its screenshots to ./vantle-shots
#   scripts/run.sh BUILD FLAGS...     runs BUILD/Main/vantle with your own flags (see --help)
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${1:-build}
[ $# -gt 0 ] && shift
VANTLE="$BUILD/Main/vantle"
if [ ! -x "$VANTLE" ]; then
    echo "run.sh: $VANTLE is not built yet (make build)" >&2
    exit 1
fi
if [ $# -gt 0 ]; then
    exec "$VANTLE" "$@"
fi
# The demo starts as a first launch every time: its home is made anew.
DEMO_HOME="$BUILD/demo-home"
rm -rf -- "$DEMO_HOME"
# With a display the application opens in a window for a person to use (until it is closed);
# without one, or when no window can open there, the demo script plays headless.
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    code=0
    "$VANTLE" --window --home "$DEMO_HOME" --shots vantle-shots || code=$?
    [ "$code" -ne 2 ] && exit "$code"
    echo "run.sh: no window could open here; playing the demo headless instead" >&2
    rm -rf -- "$DEMO_HOME"
fi
exec "$VANTLE" --home "$DEMO_HOME" --shots vantle-shots --script "$ROOT/Main/demo.vantle"

#!/usr/bin/env bash
# Runs the application against the loopback service.
#   scripts/run.sh [BUILD]            with a display: opens the application in a window, in the app
#                                     home BUILD/window-home, kept from one run to the next; without
#                                     one (or when no window opens there): plays the demo
#                                     (Main/demo.vantle) in a fresh home, BUILD/demo-home, and writes
#                                     its screenshots to ./vantle-shots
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
# With a display the application opens in a window for a person to use (until it is closed), in a
# home that stays, so a second run finds the account, downloads and word book of the first;
# without one, or when no window can open there, the demo script plays headless.
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    WINDOW_HOME="$BUILD/window-home"
    echo "run.sh: the window's app home is $WINDOW_HOME (kept between runs; remove it to start afresh)"
    code=0
    "$VANTLE" --window --home "$WINDOW_HOME" --shots vantle-shots || code=$?
    [ "$code" -ne 2 ] && exit "$code"
    echo "run.sh: no window could open here; playing the demo headless instead" >&2
fi
# The demo starts as a first launch every time: its home is made anew.
DEMO_HOME="$BUILD/demo-home"
rm -rf -- "$DEMO_HOME"
exec "$VANTLE" --home "$DEMO_HOME" --shots vantle-shots --script "$ROOT/Main/demo.vantle"

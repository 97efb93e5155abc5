#!/usr/bin/env bash
# Runs the application. Until the application shell lands this prints the version and the app home.
set -euo pipefail
BUILD=${1:-build}
exec "$BUILD/Main/vantle" "${@:2}"

#!/bin/sh
# Configures and builds one preset: scripts/build.sh [linux32|linux32-sanitize|mingw32|linux32-fuzz]
# Runs set-up first, unless the caller has (VERGISCOPE_SETUP_DONE=1).
set -e
cd "$(dirname "$0")/.."
preset="${1:-linux32}"
[ "${VERGISCOPE_SETUP_DONE:-}" = 1 ] || sh scripts/setup.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"

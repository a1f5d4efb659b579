#!/bin/sh
# Builds Vergiscope for 32-bit Linux and runs the demo on built-in data:
# scripts/demo.sh [OUTPUT-FOLDER]   (default: out/demo)
set -e
cd "$(dirname "$0")/.."
sh scripts/build.sh linux32 >/dev/null
exec build/linux32/bin/vergiscope demo "${1:-out/demo}"

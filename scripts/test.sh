#!/bin/sh
# Builds the module, the host stand-in, the tool and the tests for 32-bit Linux,
# for 32-bit Linux under AddressSanitizer and UndefinedBehaviorSanitizer, and for
# 32-bit Windows (run under wine), and runs every test on each. Fails when any
# test fails.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
status=0
for preset in linux32 linux32-sanitize mingw32; do
    echo "=== $preset ==="
    sh scripts/build.sh "$preset"
    ctest --preset "$preset" -j "$(nproc)" || status=1
done
exit $status

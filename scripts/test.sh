#!/bin/sh
# Builds the module, the host stand-in, the tool and the tests for 32-bit Linux,
# for 32-bit Linux under AddressSanitizer and UndefinedBehaviorSanitizer, and for
# 32-bit Windows (run under wine), and runs every test on each; runs the linux32
# tests again under valgrind's memcheck; builds the fuzz targets (clang) and runs
# each for a bounded time from its seeds, then replays every input that ever
# found a fault. Fails when any of it fails.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
status=0
for preset in linux32 linux32-sanitize mingw32 linux32-fuzz; do
    echo "=== $preset ==="
    sh scripts/build.sh "$preset"
    ctest --preset "$preset" -j 8 || status=1
done
echo "=== fuzz figures ==="
cat build/linux32-fuzz/fuzz/*.stats || status=1
echo "=== linux32 under valgrind memcheck ==="
sh scripts/memcheck.sh || status=1
exit $status

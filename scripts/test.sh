#!/bin/sh
# Builds the module, the host stand-in, the tool and the tests for 32-bit Linux,
# for 32-bit Linux under AddressSanitizer and UndefinedBehaviorSanitizer, and for
# 32-bit Windows (run under wine), and runs every test on each; runs the linux32
# tests again under valgrind's memcheck; builds the fuzz targets (clang) and runs
# each for a bounded time from its seeds, then replays every input that ever
# found a fault. Fails when any of it fails.
#
# Set-up runs once. The linux32 build comes first; then four independent
# stages run side by side, each in a build folder of its own: the linux32 tests
# followed by memcheck, the sanitizer build and its tests, the Windows build and
# its tests, the fuzz build and its runs. Each stage's output goes to
# build/test-logs/STAGE.log and is printed whole when the stage ends, with its
# time; a summary of the stages closes the run.
set -e
cd "$(dirname "$0")/.."
logs="$(pwd)/build/test-logs"
rm -rf "$logs"
mkdir -p "$logs"
start=$(date +%s)

sh scripts/setup.sh
VERGISCOPE_SETUP_DONE=1
export VERGISCOPE_SETUP_DONE

# A stage: its name, then the command it runs. Its exit status and time are
# written beside its log.
stage() {
    name="$1"
    shift
    begun=$(date +%s)
    status=0
    "$@" >"$logs/$name.log" 2>&1 || status=$?
    echo "$status $(($(date +%s) - begun))" >"$logs/$name.result"
    {
        echo "=== $name (exit $status, $(($(date +%s) - begun)) s) ==="
        cat "$logs/$name.log"
    } >"$logs/$name.done"
    cat "$logs/$name.done"
}

preset_tests() {
    sh scripts/build.sh "$1" && ctest --preset "$1" -j 8
}

linux32_tests() {
    failed=0
    ctest --preset linux32 -j 8 || failed=1
    echo "=== linux32 under valgrind memcheck ==="
    sh scripts/memcheck.sh || failed=1
    return $failed
}

fuzz_tests() {
    failed=0
    preset_tests linux32-fuzz || failed=1
    echo "=== fuzz figures ==="
    cat build/linux32-fuzz/fuzz/*.stats || failed=1
    return $failed
}

stage linux32-build sh scripts/build.sh linux32
overall=0
if [ "$(cut -d' ' -f1 "$logs/linux32-build.result")" != 0 ]; then
    overall=1
else
    stage linux32 linux32_tests &
    p1=$!
    stage linux32-sanitize preset_tests linux32-sanitize &
    p2=$!
    stage mingw32 preset_tests mingw32 &
    p3=$!
    stage linux32-fuzz fuzz_tests &
    p4=$!
    wait $p1 || true
    wait $p2 || true
    wait $p3 || true
    wait $p4 || true
fi

echo "=== stages ==="
for name in linux32-build linux32 linux32-sanitize mingw32 linux32-fuzz; do
    if [ -f "$logs/$name.result" ]; then
        read -r status seconds <"$logs/$name.result"
        echo "$name: exit $status, $seconds s"
        [ "$status" = 0 ] || overall=1
    else
        echo "$name: not run"
        overall=1
    fi
done
echo "all stages: $(($(date +%s) - start)) s"
exit $overall

#!/bin/sh
# Runs every test of the linux32 build under valgrind's memcheck, the programs
# the tests start included, and fails on any report: an invalid read or write,
# a use of uninitialised memory, a definite leak. scripts/memcheck.sh (after
# scripts/build.sh linux32). valgrind's 32-bit x86 has no AVX, which the
# 32-bit builds never use (SSE2 at most).
set -e
cd "$(dirname "$0")/.."
logs="$(pwd)/build/linux32/memcheck"
rm -rf "$logs"
mkdir -p "$logs"
options="--error-exitcode=99 --trace-children=yes --leak-check=full --errors-for-leak-kinds=definite"
options="$options --show-leak-kinds=definite --log-file=$logs/%p.log"
# The host protects the pages of layer images the module may only read, and
# its fault handler lets a write there go on: valgrind must keep every
# register exact at each memory access for the instruction to resume rightly.
options="$options --px-default=allregs-at-mem-access"
status=0
# The browser test and the farm tests drive programs of others (node and
# Chromium, the Slurm daemons, the shell tools around the farm script); the
# tool they start is under memcheck in tool_tests and studio_tests.
ctest --test-dir build/linux32 -T memcheck -j 12 --output-on-failure -E "^(studio_browser_test|slurm_farm|slurm_farm_script)$" \
    --overwrite MemoryCheckCommand="$(command -v valgrind)" \
    --overwrite MemoryCheckCommandOptions="$options" || status=1
# One log per process; each ends with its count of errors.
reports=$(grep -L "ERROR SUMMARY: 0 errors" "$logs"/*.log || true)
count=$(ls "$logs" | wc -l)
if [ -n "$reports" ]; then
    for f in $reports; do cat "$f"; done
    status=1
fi
echo "memcheck: $count processes, $(echo "$reports" | grep -c . || true) with reports"
exit $status

#!/bin/sh
# One bounded run of a fuzz target from its seed corpus:
#   fuzz/run.sh TARGET SECONDS CORPUS SEEDS STATS
# New inputs go into CORPUS; a crashing input is saved beside STATS; the run's
# last status line and its executions are written to STATS and printed.
set -e
target="$1" seconds="$2" corpus="$3" seeds="$4" stats="$5"
mkdir -p "$corpus" "$seeds"
log="$stats.log"
status=0
"$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=25 -rss_limit_mb=1536 \
    -artifact_prefix="$(dirname "$stats")/$(basename "$target")-" "$corpus" "$seeds" >"$log" 2>&1 || status=$?
{
    echo "$(basename "$target"): $(grep -E '^#[0-9]+' "$log" | tail -1)"
    grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$log" || true
} >"$stats"
cat "$stats"
if [ "$status" != 0 ]; then
    tail -60 "$log"
    exit "$status"
fi

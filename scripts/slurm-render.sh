#!/bin/sh
# Renders a long sequence on a Slurm cluster as a job array: one array task
# per chunk of the frame range, each running
#     vergiscope render --frames A-B --jobs C RENDER-OPTIONS...
# on its chunk.
#
#   scripts/slurm-render.sh --frames 1-2400 [--chunk 100] [--cpus 8] [--wait] \
#       -- --left 'L_%04d.png' --right 'R_%04d.png' --mode red-blue -o 'out/f_%04d.png'
#
# Run from a folder that every node sees (the file names are taken from there).
# Resubmitting the same command with --skip-existing among the render options
# renders only the frames that are not yet written whole; a frame whose file
# is truncated or does not decode is rendered again.
#
# Options of this script (before "--"):
#   --frames A-B  the whole frame range
#   --chunk N     frames per array task (default 50)
#   --cpus C      processors per task, for --cpus-per-task and --jobs (default 1)
#   --wait        wait until every task has ended; fail when one failed
# Slurm's own settings come from sbatch's environment, as SBATCH_PARTITION,
# SBATCH_ACCOUNT, SBATCH_TIMELIMIT. VERGISCOPE names the program (default: the
# build beside this script, else vergiscope on the PATH); the log of task T of
# job J is vergiscope-J_T.log unless VERGISCOPE_LOG says otherwise (sbatch's
# %A and %a stand for J and T).
set -e

fail() {
    echo "slurm-render.sh: $*" >&2
    exit 2
}

# Renders this array task's chunk: called as the batch script itself.
if [ "${1:-}" = "--task" ]; then
    shift
    first="$1" last="$2" chunk="$3" cpus="$4"
    shift 4
    task="${SLURM_ARRAY_TASK_ID:?not running as a Slurm array task}"
    a=$((first + task * chunk))
    b=$((a + chunk - 1))
    [ "$b" -le "$last" ] || b="$last"
    echo "task $task: frames $a-$b on $(hostname)"
    exec "$VERGISCOPE" render --quiet --frames "$a-$b" --jobs "$cpus" "$@"
fi

frames="" chunk=50 cpus=1 wait=""
while [ $# -gt 0 ]; do
    case "$1" in
        --frames) frames="${2:?--frames needs A-B}"; shift 2 ;;
        --chunk) chunk="${2:?--chunk needs N}"; shift 2 ;;
        --cpus) cpus="${2:?--cpus needs C}"; shift 2 ;;
        --wait) wait="--wait"; shift ;;
        --) shift; break ;;
        *) fail "unknown option $1 (the render options follow \"--\")" ;;
    esac
done
case "$frames" in
    *[!0-9-]* | "" | -* | *- | *-*-*) fail "give the frame range as --frames A-B, as 1-2400" ;;
esac
first="${frames%-*}" last="${frames#*-}"
case "$frames" in *-*) ;; *) first="$frames" last="$frames" ;; esac
[ "$first" -le "$last" ] || fail "--frames $frames: the last comes before the first"
case "$chunk$cpus" in *[!0-9]*) fail "--chunk and --cpus are whole numbers" ;; esac
[ "$chunk" -ge 1 ] && [ "$cpus" -ge 1 ] || fail "--chunk and --cpus are at least 1"

if [ -z "${VERGISCOPE:-}" ]; then
    here="$(cd "$(dirname "$0")/.." && pwd)"
    if [ -x "$here/build/linux32/bin/vergiscope" ]; then
        VERGISCOPE="$here/build/linux32/bin/vergiscope"
    else
        VERGISCOPE="$(command -v vergiscope)" || fail "no vergiscope program: set VERGISCOPE"
    fi
fi
case "$VERGISCOPE" in /*) ;; *) VERGISCOPE="$(pwd)/$VERGISCOPE" ;; esac
export VERGISCOPE

tasks=$(((last - first) / chunk + 1))
# sbatch keeps a copy of the script, so the task finds the program by the
# exported path, not beside the copy.
exec sbatch --parsable $wait --job-name=vergiscope --array="0-$((tasks - 1))" \
    --cpus-per-task="$cpus" --output="${VERGISCOPE_LOG:-vergiscope-%A_%a.log}" --export=ALL \
    "$0" --task "$first" "$last" "$chunk" "$cpus" "$@"

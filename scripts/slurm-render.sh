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
# Before anything is submitted the program checks the render options, the
# input files and the first outputs (render --dry-run, with the options every
# task adds); when it refuses them, so does this script, with the program's
# own message and exit code. Resubmitting the same command with
# --skip-existing among the render options renders only the frames that are
# not yet written whole; a frame whose file is truncated or does not decode is
# rendered again.
#
# Options of this script (before "--"), all numbers decimal (0100 is a hundred):
#   --frames A-B  the whole frame range, A <= B (or one frame, A)
#   --chunk N     frames per array task (default 50), at least 1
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

# A whole number in decimal without its leading zeros ($((...)) would read
# 0100 as octal 64, and 08 not at all); at most ten digits, so that the sums
# below stay far inside the shell's arithmetic.
decimal() {
    case "$2" in "" | *[!0-9]*) fail "$1: \"$2\" is not a whole number" ;; esac
    n="${2#"${2%%[!0]*}"}"
    [ ${#n} -le 10 ] || fail "$1: $2 is too large"
    echo "${n:-0}"
}

# Renders this array task's chunk: called as the batch script itself.
if [ "${1:-}" = "--task" ]; then
    shift
    first=$(decimal first "$1") && last=$(decimal last "$2") && chunk=$(decimal chunk "$3") &&
        cpus=$(decimal cpus "$4") || exit 2
    shift 4
    task=$(decimal SLURM_ARRAY_TASK_ID "${SLURM_ARRAY_TASK_ID:?not running as a Slurm array task}") || exit 2
    a=$((first + task * chunk))
    b=$((a + chunk - 1))
    [ "$b" -le "$last" ] || b="$last"
    [ "$a" -le "$b" ] || fail "task $task: beyond the last frame, $last"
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
    "") fail "give the frame range as --frames A-B, as 1-2400" ;;
    *-*-*) fail "--frames $frames: give the frame range as A-B, as 1-2400" ;;
    *-*) first="${frames%-*}" last="${frames#*-}" ;;
    *) first="$frames" last="$frames" ;;
esac
first=$(decimal "--frames $frames: the first frame" "$first") &&
    last=$(decimal "--frames $frames: the last frame" "$last") &&
    chunk=$(decimal --chunk "$chunk") && cpus=$(decimal --cpus "$cpus") || exit 2
[ "$first" -le "$last" ] || fail "--frames $frames: the last comes before the first"
[ "$chunk" -ge 1 ] || fail "--chunk $chunk: at least 1 frame per task"
[ "$cpus" -ge 1 ] || fail "--cpus $cpus: at least 1 processor per task"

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

# Every task would refuse what the program refuses here: the same options as
# a task's, over the whole range.
status=0
"$VERGISCOPE" render --dry-run --quiet --frames "$first-$last" --jobs "$cpus" "$@" || status=$?
[ "$status" = 0 ] || exit "$status"

tasks=$(((last - first) / chunk + 1))
# sbatch keeps a copy of the script, so the task finds the program by the
# exported path, not beside the copy.
exec sbatch --parsable $wait --job-name=vergiscope --array="0-$((tasks - 1))" \
    --cpus-per-task="$cpus" --output="${VERGISCOPE_LOG:-vergiscope-%A_%a.log}" --export=ALL \
    "$0" --task "$first" "$last" "$chunk" "$cpus" "$@"

#!/bin/sh
# scripts/slurm-render.sh without a cluster: a fake sbatch on the PATH
# records what it is given (its arguments one a line, and the environment
# the tasks would get) and runs every array task as Slurm would, with
# SLURM_ARRAY_TASK_ID set; the tasks run a recorder instead of the program.
# Checks that the frame numbers are decimal, that bad ranges and render
# options the program refuses are refused before sbatch is called, and that
# file names with spaces, quotes, $(...) and ; reach the program as one
# argument each. Needs no root and no daemon.
#
#   farm_script_test.sh VERGISCOPE SLURM-RENDER-SCRIPT
set -u
tool="$1"
farm="$2"
case "$farm" in /*) ;; *) farm="$(pwd)/$farm" ;; esac
case "$tool" in /*) ;; *) tool="$(pwd)/$tool" ;; esac
work="$(mktemp -d /tmp/vergiscope-farm-script.XXXXXX)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

mkdir -p "$work/bin" "$work/seq"
cat >"$work/bin/sbatch" <<'FAKE'
#!/bin/sh
# The fake sbatch: records, then runs each task of --array=0-N in turn.
printf '%s\n' "$@" >"$FAKE/sbatch.args"
env | grep -E '^(SBATCH_|VERGISCOPE)' | sort >"$FAKE/sbatch.env"
array=""
while [ $# -gt 0 ]; do
    case "$1" in
        --array=*) array="${1#--array=}"; shift ;;
        --*) shift ;;
        *) break ;;
    esac
done
script="$1"
shift
# Slurm's default MaxArraySize: a larger array is refused.
[ "${array#0-}" -lt 1001 ] || { echo "sbatch: error: the job array is larger than MaxArraySize" >&2; exit 1; }
i=0
while [ "$i" -le "${array#0-}" ]; do
    SLURM_ARRAY_TASK_ID=$i VERGISCOPE="$FAKE/bin/recorder" sh "$script" "$@" >"$FAKE/task-$i.log" 2>&1 ||
        echo "task $i failed" >>"$FAKE/tasks.failed"
    i=$((i + 1))
done
echo 4242
FAKE
cat >"$work/bin/recorder" <<'FAKE'
#!/bin/sh
# Stands for the program in a task: one line "call", then its arguments one a line.
{ echo call; printf '%s\n' "$@"; } >>"$FAKE/tool.calls"
FAKE
chmod +x "$work/bin/sbatch" "$work/bin/recorder"
export FAKE="$work"
export PATH="$work/bin:$PATH"

cd "$work/seq" || exit 1
"$tool" preview --quiet --size 8x4 -o L.png >/dev/null || { echo "FAIL: cannot make an image"; exit 1; }
cp L.png R.png
# Names a shell would split, quote or run.
odd='a b;$(touch PWNED)'"'"'q"_%d.png'
for f in 1 2 3; do
    cp L.png "$(printf '%s' "$odd" | sed "s/%d/$f/")"
done
oddout='o it'"'"'s "$(touch PWNED)"; x_%d.png'

# run EXPECTED-EXIT FARM-OPTIONS... -- RENDER-OPTIONS...: submits through the
# fake sbatch, with the real program checking the options; the frames each
# task renders in $work/frames ("A-B" a line), its stderr in $work/err.
run() {
    expected="$1"
    shift
    rm -f "$work"/sbatch.* "$work"/task-* "$work/tool.calls" "$work/tasks.failed"
    VERGISCOPE="$tool" VERGISCOPE_LOG="log-%A_%a.txt" SBATCH_PARTITION=farm sh "$farm" "$@" \
        >"$work/out" 2>"$work/err"
    code=$?
    [ "$code" = "$expected" ] || fail "$*: exit $code, not $expected: $(cat "$work/err")"
    : >"$work/frames"
    [ -f "$work/tool.calls" ] && awk 'prev == "--frames" { print } { prev = $0 }' "$work/tool.calls" >"$work/frames"
    [ ! -f "$work/tasks.failed" ] || fail "$*: $(cat "$work/tasks.failed")"
}
expect_frames() {
    got=$(tr '\n' ' ' <"$work/frames")
    [ "$got" = "$1" ] || fail "$2: the tasks rendered [$got], not [$1]"
}
expect_refused() {
    [ ! -f "$work/sbatch.args" ] || fail "$2: sbatch was called"
    grep -qF -- "$1" "$work/err" || fail "$2: no \"$1\" in: $(cat "$work/err")"
}

pair="--left L.png --right R.png --mode balanced-red-blue"
# Zero-padded numbers are decimal; every frame is rendered once, no other.
for case in "0100-0200 50|100-149 150-199 200-200 " "0001-0100 10|1-10 11-20 21-30 31-40 41-50 51-60 61-70 71-80 81-90 91-100 " \
    "08-09 50|8-9 " "7 3|7-7 " "0-4 2|0-1 2-3 4-4 " "1-2400 0100|1-100 101-200 201-300 301-400 401-500 501-600 601-700 701-800 801-900 901-1000 1001-1100 1101-1200 1201-1300 1301-1400 1401-1500 1501-1600 1601-1700 1701-1800 1801-1900 1901-2000 2001-2100 2101-2200 2201-2300 2301-2400 "; do
    range="${case%% *}" rest="${case#* }"
    chunk="${rest%%|*}" want="${rest#*|}"
    # shellcheck disable=SC2086
    run 0 --frames "$range" --chunk "$chunk" -- $pair -o 'f_%04d.png'
    expect_frames "$want" "--frames $range --chunk $chunk"
    [ "$(cat "$work/out")" = 4242 ] || fail "--frames $range: printed $(cat "$work/out"), not the job id"
done

# What sbatch is given, and the environment the tasks get.
run 0 --frames 1-7 --chunk 3 --cpus 2 --wait -- $pair -o 'f_%d.png'
expect_frames "1-3 4-6 7-7 " "--frames 1-7 --chunk 3"
want="--parsable
--wait
--job-name=vergiscope
--array=0-2
--cpus-per-task=2
--output=log-%A_%a.txt
--export=ALL
$farm
--task
1
7
3
2
--left
L.png
--right
R.png
--mode
balanced-red-blue
-o
f_%d.png"
[ "$(cat "$work/sbatch.args")" = "$want" ] || fail "sbatch was given: $(cat "$work/sbatch.args")"
grep -qx "SBATCH_PARTITION=farm" "$work/sbatch.env" || fail "SBATCH_PARTITION did not reach sbatch"
grep -qx "VERGISCOPE=$tool" "$work/sbatch.env" || fail "the tasks do not get VERGISCOPE=$tool: $(cat "$work/sbatch.env")"
grep -qx -- "--jobs" "$work/tool.calls" && grep -qx 2 "$work/tool.calls" || fail "the tasks do not run --jobs 2"

# Refused before anything is submitted.
while IFS='|' read -r options message; do
    # shellcheck disable=SC2086
    run 2 $options -- $pair -o 'f_%d.png'
    expect_refused "$message" "$options"
done <<'CASES'
--frames 10-5|slurm-render.sh: --frames 10-5: the last comes before the first
--frames 0010-09|slurm-render.sh: --frames 0010-09: the last comes before the first
--frames 5-|slurm-render.sh: --frames 5-: the last frame: "" is not a whole number
--frames -5|slurm-render.sh: --frames -5: the first frame: "" is not a whole number
--frames 1-2-3|slurm-render.sh: --frames 1-2-3: give the frame range as A-B
--frames 1-x|slurm-render.sh: --frames 1-x: the last frame: "x" is not a whole number
--frames 1-3 --chunk 0|slurm-render.sh: --chunk 0: at least 1 frame per task
--frames 1-3 --chunk 000|slurm-render.sh: --chunk 0: at least 1 frame per task
--frames 1-3 --chunk -1|slurm-render.sh: --chunk: "-1" is not a whole number
--frames 1-3 --cpus 0|slurm-render.sh: --cpus 0: at least 1 processor per task
--frames 1-99999999999|slurm-render.sh: --frames 1-99999999999: the last frame: 99999999999 is too large
--chunk 5|slurm-render.sh: give the frame range as --frames A-B
CASES

# The program's own refusals of the render options, with its exit code.
run 2 --frames 1-10 -- $pair --frames 3-4 -o 'f_%d.png'
expect_refused "vergiscope: render: --frames: given twice; give it once" "--frames among the render options"
run 2 --frames 1-10 -- --left L.png --right R.png --mode sideways -o 'f_%d.png'
expect_refused "vergiscope: render: --mode sideways: " "an unknown mode"
run 1 --frames 1-4 -- --left "$odd" --right R.png -o 'f_%d.png'
expect_refused "vergiscope: missing frame file: --left a b;\$(touch PWNED)'q\"_4.png: frame 4 of --frames 1-4 is missing" \
    "a missing frame"

# File names reach the program whole, in the check and in every task.
run 0 --frames 1-3 --chunk 2 -- --left "$odd" --right R.png -o "$oddout"
expect_frames "1-2 3-3 " "odd names"
n=$(grep -cxF -- "$odd" "$work/tool.calls")
m=$(grep -cxF -- "$oddout" "$work/tool.calls")
[ "$n" = 2 ] && [ "$m" = 2 ] || fail "the odd names did not reach both tasks whole: $(cat "$work/tool.calls")"
[ ! -e PWNED ] && [ ! -e "$work/PWNED" ] || fail "a file name was run as a command"
ls f_* o\ * >/dev/null 2>&1 && fail "the check wrote files: $(ls)"

[ $failures = 0 ] || exit 1
echo "PASS"

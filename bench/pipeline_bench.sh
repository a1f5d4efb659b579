#!/bin/sh
# The whole pipeline against its peers, in one run on the same inputs:
# `vergiscope render`, ffmpeg's stereo3d filter doing the nearest conversion
# and ImageMagick's `composite -stereo`, on a 3840x2160 pair in PNG and in
# JPEG (in and out), and on a 48-frame 1920x1080 PNG sequence. Each time is
# the median of REPS runs (the three programs take turns), and is shown as a
# ratio to ffmpeg's; the output files' sizes are beside. Then the peak memory
# of a 4K render and of the sequence, and where a 4K render's time goes
# (`vergiscope render --timings`). Not a test: nothing here fails a build.
#
#   sh bench/pipeline_bench.sh                 # the linux32 build's tool
#   REPS=5 WORK=/tmp/vb sh bench/pipeline_bench.sh
#
# VERGISCOPE names the tool (default build/linux32/bin/vergiscope). WORK keeps
# the generated inputs between runs (default: a new temporary folder, removed
# at the end). It needs Debian's ffmpeg, imagemagick and time packages, which
# it installs with apt-get when they are missing and it runs as root
# (otherwise: apt-get install ffmpeg imagemagick time).
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
tool="${VERGISCOPE:-$root/build/linux32/bin/vergiscope}"
reps="${REPS:-3}"
frames=48

# --- What it needs --------------------------------------------------------------------
missing=""
command -v ffmpeg >/dev/null 2>&1 || missing="$missing ffmpeg"
command -v composite >/dev/null 2>&1 || missing="$missing imagemagick"
[ -x /usr/bin/time ] || missing="$missing time"
if [ -n "$missing" ]; then
    if [ "$(id -u)" = 0 ]; then
        # shellcheck disable=SC2086  # one word a package
        apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing
    else
        echo "pipeline_bench: needs$missing: apt-get install$missing (as root)" >&2
        exit 1
    fi
fi
if [ ! -x "$tool" ]; then
    echo "pipeline_bench: no tool at $tool; build it first (sh scripts/build.sh linux32)" >&2
    exit 1
fi

if [ -n "${WORK:-}" ]; then
    work="$WORK"
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
in="$work/in"
out="$work/out"
mkdir -p "$in" "$out"
results="$work/results.txt"
: >"$results"

# --- Inputs ------------------------------------------------------------------------------
# Photo-like: a fractal plasma, softened, with grain of its own in each eye;
# the right eye sees the scene 24 pixels further left.
if [ ! -f "$in/R.jpg" ]; then
    echo "making the inputs in $in ..." >&2
    convert -size 3888x2160 -seed 7 plasma:fractal -blur 0x1.5 -depth 8 "$in/base.png"
    convert "$in/base.png" -crop 3840x2160+24+0 +repage -seed 11 -attenuate 0.4 +noise Gaussian -depth 8 "$in/L.png"
    convert "$in/base.png" -crop 3840x2160+0+0 +repage -seed 12 -attenuate 0.4 +noise Gaussian -depth 8 "$in/R.png"
    convert "$in/L.png" -quality 92 -sampling-factor 1x1 "$in/L.jpg"
    convert "$in/R.png" -quality 92 -sampling-factor 1x1 "$in/R.jpg"
fi
if [ ! -f "$in/R_$(printf %04d $frames).png" ]; then
    # The camera pans 4 pixels a frame; the grain changes from frame to frame.
    for eye in L:24:1 R:0:2; do
        name=${eye%%:*}
        rest=${eye#*:}
        shift_x=${rest%%:*}
        seed=${rest#*:}
        ffmpeg -v error -y -loop 1 -i "$in/base.png" -vf \
            "scale=2160:1200,crop=1920:1080:x='n*4+$shift_x':y=60,noise=alls=14:allf=t+u:all_seed=$seed" \
            -frames:v $frames -start_number 1 "$in/${name}_%04d.png"
    done
fi

# --- Measuring ---------------------------------------------------------------------------
now() { date +%s.%N; }

# measure KEY OUTPUT COMMAND...: runs the command once, adds "KEY seconds
# max-rss-kB output-bytes" to the results.
measure() {
    m_key=$1
    m_output=$2
    shift 2
    rm -f "$out/rss"
    m_start=$(now)
    /usr/bin/time -f %M -o "$out/rss" "$@" </dev/null >/dev/null 2>"$out/stderr" || {
        echo "pipeline_bench: $m_key failed: $*" >&2
        cat "$out/stderr" >&2
        exit 1
    }
    m_end=$(now)
    m_bytes=0
    for m_file in $m_output; do
        [ -f "$m_file" ] && m_bytes=$((m_bytes + $(stat -c %s "$m_file")))
    done
    echo "$m_key $(echo "$m_start $m_end" | awk '{printf "%.4f", $2 - $1}') $(tail -n 1 "$out/rss") $m_bytes" >>"$results"
}

# The median of a key's seconds, its largest RSS, its last size.
median() { awk -v k="$1" '$1 == k { print $2 }' "$results" | sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
rss() { awk -v k="$1" '$1 == k && $3 > m { m = $3 } END { print m + 0 }' "$results"; }
size() { awk -v k="$1" '$1 == k { s = $4 } END { print s + 0 }' "$results"; }
ratio() { echo "$1 $2" | awk '{ if ($2 == "-" || $2 == 0 || $1 == "-") print "-"; else printf "%.2f", $1 / $2 }'; }
mb() { echo "$1" | awk '{ printf "%.1f", $1 / 1048576 }'; }

# "Stereo Pair" squeezes the two views side by side into the input's size.
modes="red-blue|Red Blue LR|hstack,stereo3d=sbsl:arbg
red-green|Red Green LR|hstack,stereo3d=sbsl:argg
colored|Balanced Colored Red Blue|hstack,stereo3d=sbsl:arcc
interlace|Interlace Upper L Lower R|hstack,stereo3d=sbsl:irl
pair|Stereo Pair|hstack,scale=3840:2160"

echo "timing 4K frames ($reps runs of each) ..." >&2
for fmt in png jpg; do
    if [ $fmt = jpg ]; then
        ffout="-q:v 2 -pix_fmt yuvj444p"
        imout="-quality 92 -sampling-factor 1x1"
    else
        ffout=""
        imout=""
    fi
    echo "$modes" | while IFS='|' read -r key mode filter; do
        r=1
        while [ $r -le "$reps" ]; do
            o="$out/ff-$key.$fmt"
            # shellcheck disable=SC2086
            measure "ff-$fmt-$key" "$o" ffmpeg -v error -y -i "$in/L.$fmt" -i "$in/R.$fmt" \
                -filter_complex "[0][1]$filter" -frames:v 1 $ffout "$o"
            o="$out/vs-$key.$fmt"
            measure "vs-$fmt-$key" "$o" "$tool" render --left "$in/L.$fmt" --right "$in/R.$fmt" \
                --mode "$mode" -o "$o" -q
            if [ "$key" = colored ]; then
                # ImageMagick's one stereo composite: a red-cyan anaglyph.
                o="$out/im.$fmt"
                # shellcheck disable=SC2086
                measure "im-$fmt" "$o" composite -stereo +0+0 "$in/R.$fmt" "$in/L.$fmt" $imout "$o"
            fi
            r=$((r + 1))
        done
    done
done

echo "timing the $frames-frame 1080p sequence ($reps runs; ImageMagick once) ..." >&2
r=1
while [ $r -le "$reps" ]; do
    rm -rf "$out/seq-ff" "$out/seq-vs"
    mkdir -p "$out/seq-ff" "$out/seq-vs"
    measure "ff-seq" "$out/seq-ff/*.png" ffmpeg -v error -y -framerate 30 -i "$in/L_%04d.png" \
        -framerate 30 -i "$in/R_%04d.png" -filter_complex "[0][1]hstack,stereo3d=sbsl:arbg" \
        -start_number 1 "$out/seq-ff/f_%04d.png"
    measure "vs-seq" "$out/seq-vs/*.png" "$tool" render --left "$in/L_%04d.png" --right "$in/R_%04d.png" \
        --frames 1-$frames --mode "Red Blue LR" -o "$out/seq-vs/f_%04d.png" -q
    r=$((r + 1))
done
rm -rf "$out/seq-im"
mkdir -p "$out/seq-im"
cat >"$out/im-seq.sh" <<EOF
i=1
while [ \$i -le $frames ]; do
    n=\$(printf %04d \$i)
    composite -stereo +0+0 "$in/R_\$n.png" "$in/L_\$n.png" "$out/seq-im/f_\$n.png"
    i=\$((i + 1))
done
EOF
measure "im-seq" "$out/seq-im/*.png" sh "$out/im-seq.sh"

# --- Memory ---------------------------------------------------------------------------------
# The sequence's processes together, sampled every 20 ms: the tool and its workers.
echo "measuring the sequence's memory ..." >&2
rm -rf "$out/seq-vs"
mkdir -p "$out/seq-vs"
"$tool" render --left "$in/L_%04d.png" --right "$in/R_%04d.png" --frames 1-$frames --mode "Red Blue LR" \
    -o "$out/seq-vs/f_%04d.png" -q </dev/null &
pid=$!
peak=0
workers=0
while kill -0 $pid 2>/dev/null; do
    sum=0
    n=0
    for p in $pid $(pgrep -P $pid 2>/dev/null || true); do
        kb=$(awk '/^VmRSS:/ { print $2 }' "/proc/$p/status" 2>/dev/null || echo 0)
        sum=$((sum + ${kb:-0}))
        n=$((n + 1))
    done
    [ $sum -gt $peak ] && peak=$sum
    [ $n -gt $workers ] && workers=$n
    sleep 0.02
done
wait $pid
seq_sum_kb=$peak

# --- Where a 4K render's time goes --------------------------------------------------------------
echo "timing the steps of a 4K PNG render ..." >&2
: >"$out/timings"
r=1
while [ $r -le "$reps" ]; do
    "$tool" render --left "$in/L.png" --right "$in/R.png" --mode "Red Blue LR" -o "$out/steps.png" -q --timings \
        </dev/null 2>>"$out/timings"
    r=$((r + 1))
done
# The median of a step's seconds in the timings.
step() {
    awk -v p="vergiscope: timing: $1: " 'substr($0, 1, length(p)) == p && substr($0, length(p) + 1) ~ /^[0-9.]+ s$/ {
        print substr($0, length(p) + 1) + 0 }' "$out/timings" | sort -n |
        awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

# --- The report ----------------------------------------------------------------------------------
echo
echo "vergiscope pipeline benchmark: $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) processors, median of $reps runs"
echo "tool: $tool"
echo "ffmpeg: $(ffmpeg -version | head -n 1 | cut -d' ' -f1-3); ImageMagick: $(composite -version | head -n 1 | cut -d' ' -f2-3)"
echo
echo "One 3840x2160 frame (seconds; ratio = time / ffmpeg's time; sizes in MB)"
echo
echo "| in/out | mode | ffmpeg filter | ffmpeg s | vergiscope s | ratio | ImageMagick s | ratio | ffmpeg MB | vergiscope MB | ImageMagick MB |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
for fmt in png jpg; do
    echo "$modes" | while IFS='|' read -r key mode filter; do
        ff=$(median "ff-$fmt-$key")
        vs=$(median "vs-$fmt-$key")
        im="-"
        imr="-"
        imsize="-"
        case $key in red-blue | red-green | colored)
            im=$(median "im-$fmt")
            imr=$(ratio "$im" "$ff")
            imsize=$(mb "$(size "im-$fmt")")
            ;;
        esac
        echo "| $fmt | $mode | \`${filter#hstack,}\` | $ff | $vs | $(ratio "$vs" "$ff") | $im | $imr | $(mb "$(size "ff-$fmt-$key")") | $(mb "$(size "vs-$fmt-$key")") | $imsize |"
    done
done
echo
echo "ImageMagick: \`composite -stereo\` (a red-cyan anaglyph), the same command beside each anaglyph mode."
echo "ffmpeg's JPEG: -q:v 2 -pix_fmt yuvj444p; vergiscope's and ImageMagick's: quality 92, 4:4:4."
echo "ffmpeg's irl keeps every row of both views: its interlaced frame is 3840x4320, the others' 3840x2160."
echo
ff=$(median ff-seq)
vs=$(median vs-seq)
im=$(median im-seq)
fps() { echo "$1" | awk -v n=$frames '{ printf "%.1f", n / $1 }'; }
echo "The $frames-frame 1920x1080 sequence, PNG to PNG, \"Red Blue LR\" (ffmpeg \`stereo3d=sbsl:arbg\`, default threads;"
echo "vergiscope's default --jobs; ImageMagick one frame after another, one run)"
echo
echo "| | seconds | frames/s | frames/s vs ffmpeg | MB written |"
echo "|---|---|---|---|---|"
echo "| ffmpeg | $ff | $(fps "$ff") | 1.00 | $(mb "$(size ff-seq)") |"
echo "| vergiscope | $vs | $(fps "$vs") | $(ratio "$ff" "$vs") | $(mb "$(size vs-seq)") |"
echo "| ImageMagick | $im | $(fps "$im") | $(ratio "$ff" "$im") | $(mb "$(size im-seq)") |"
echo
echo "Peak memory (max RSS):"
echo "- one 4K PNG render (\"Red Blue LR\"): $(( $(rss vs-png-red-blue) / 1024 )) MB; JPEG: $(( $(rss vs-jpg-red-blue) / 1024 )) MB; ffmpeg: $(( $(rss ff-png-red-blue) / 1024 )) MB / $(( $(rss ff-jpg-red-blue) / 1024 )) MB"
echo "- the sequence: $(( $(rss vs-seq) / 1024 )) MB in its largest single process (a worker or the parent);"
echo "  $((seq_sum_kb / 1024)) MB all $((workers)) processes together (sampled every 20 ms); ffmpeg: $(( $(rss ff-seq) / 1024 )) MB"
echo
own=$(step "render: the module's own work (main less the host's callbacks)")
checks=$(step "render: the host's checks of image memory")
made=$(step "the output image")
render=$(step "render")
echo "Where a 4K PNG render's time goes (vergiscope render --timings, median of $reps, seconds):"
for s in "read --left $in/L.png" "read --right $in/R.png" "decode --left $in/L.png" "decode --right $in/R.png" \
    "the output image" "render" "render: the module's main" \
    "render: the module's own work (main less the host's callbacks)" "render: the host's callbacks" \
    "render: the host's checks of image memory" "encode -o $out/steps.png" "write -o $out/steps.png" \
    "the whole frame"; do
    echo "- ${s#"$in"/}: $(step "$s")"
done
# The host's part: all of the render but the module's own work (its checks, its
# callbacks, its records), and making the output image.
echo "$checks $made $own $render" | awk '{
    host = $4 - $3 + $2;
    printf "host: checks %.4f s, all of it with the output image %.4f s, against the module'"'"'s own work %.4f s: %s\n",
           $1, host, $3, (host < $3 ? "less" : "NOT less") }'

#!/bin/sh
# The comparison a user would make: ffmpeg's stereo3d filter, single-threaded,
# on the conversions nearest to ours, beside our kernels in the same run.
#
#   sh bench/ffmpeg_stereo3d.sh [build/linux32]
#
# For each size, random side-by-side frames (left half, right half) go through
# ffmpeg from a raw file; the filter's time is the run's time less that of the
# same run without the filter (reading and the null output), per output pixel.
# Our time per output pixel comes from kernel_bench (best instruction set,
# camera-like content). "ffmpeg/ours" is how many times longer ffmpeg takes.
set -e
build="${1:-build/linux32}"
bench="$build/bin/kernel_bench"
[ -x "$bench" ] || { echo "no $bench: build the linux32 preset first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
frames=4   # in the file
loops=24   # the file is read 25 times over: 100 frames, from the page cache

# Seconds of user time ffmpeg reports for a run (-benchmark prints utime=...s,
# to the millisecond).
run_ffmpeg() {  # pix_fmt size filter
    ffmpeg -hide_banner -nostdin -benchmark -threads 1 -filter_threads 1 \
        -f rawvideo -pix_fmt "$1" -s "$2" -stream_loop "$loops" -i "$work/in_$1.raw" -vf "$3" -f null - 2>&1 |
        sed -n 's/.*utime=\([0-9.]*\)s.*/\1/p'
}

best() {  # the least of three runs
    a=$(run_ffmpeg "$@"); b=$(run_ffmpeg "$@"); c=$(run_ffmpeg "$@")
    printf '%s\n%s\n%s\n' "$a" "$b" "$c" | sort -g | head -1
}

ours="$work/ours.txt"
# The plain kernels only: CSV needs every row to have the same counters, and
# an offset kernel's row has one more.
"$bench" --benchmark_filter='^Composite(Interlace|RedGreen|RedBlue|BalancedColored|BalancedRedBlue)/[a-z0-9]+/footage/(1920x1080|3840x2160)' \
    --benchmark_format=csv 2>/dev/null > "$ours"

printf '%-10s %-6s %-30s %12s %12s %12s\n' size ffmpeg ours "ffmpeg ns/px" "ours ns/px" "ffmpeg/ours"
for size in 1920x1080 3840x2160; do
    w=${size%x*}; h=${size#*x}
    pair="$((2 * w))x$h"
    for fmt in rgba rgb24; do
        bytes=4; [ "$fmt" = rgb24 ] && bytes=3
        head -c $((2 * w * h * bytes * frames)) /dev/urandom > "$work/in_$fmt.raw"
    done
    for conversion in "irl rgba Interlace" "argg rgb24 RedGreen" "arbg rgb24 RedBlue" \
                      "arcc rgb24 BalancedColored" "arcd rgb24 BalancedColored" "arcd rgb24 BalancedRedBlue"; do
        set -- $conversion
        base=$(best "$2" "$pair" null)
        with=$(best "$2" "$pair" "stereo3d=sbsl:$1")
        theirs=$(echo "($with - $base) * 1000000000 / ($frames * ($loops + 1) * $w * $h)" | bc -l)
        # The last line for the kernel is the best instruction set's; field 3
        # is its real time per frame in milliseconds.
        mine=$(grep "^\"Composite$3/[a-z0-9]*/footage/$size/" "$ours" | tail -1 | awk -F, '{print $3}')
        set -- "$1" "$3"
        mine_ns=$(echo "$mine * 1000000 / ($w * $h)" | bc -l)
        printf '%-10s %-6s %-30s %12.3f %12.3f %12.2f\n' "$size" "$1" "Composite$2" "$theirs" "$mine_ns" \
            "$(echo "$theirs / $mine_ns" | bc -l)"
    done
done

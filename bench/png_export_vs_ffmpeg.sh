#!/bin/sh
# PNG export against ffmpeg's, paired: FRAMES frames of a grainy 1080p
# ProRes HQ clip (made by ffmpeg) written as 16-bit RGB PNGs, once whole and
# once as a 400x300 rectangle, by our "frame" job (to_png) and by ffmpeg
# (-vf select,crop -pix_fmt rgb48be), both pinned to the same CPUs with as
# many threads as those CPUs (ours takes them from its affinity, ffmpeg is
# given -threads for its decoder and its encoder), the order flipping every
# pair. PNG settings matched: the Sub filter on every row and zlib level 1
# on both (ffmpeg: -pred sub -compression_level 1); ours deflates with the
# run-length strategy, ffmpeg with zlib's default one, which no ffmpeg
# option changes: the PNGs' mean size is printed beside the times. Prints
# each run's seconds, then the medians and the ratio ffmpeg time / our time
# (above 1: ours is faster), with the load average.
#
# usage: bench/png_export_vs_ffmpeg.sh [BUILD_DIR] [FRAMES] [PAIRS]
# Environment: CPUS, the taskset list both run on (default 6,7).
set -eu

BUILD=$(cd "${1:-build}" && pwd)
FRAMES=${2:-100}
PAIRS=${3:-5}
CPUS=${CPUS:-6,7}
BIN="$BUILD/app/clipmend"
[ -x "$BIN" ] || { echo "missing $BIN" >&2; exit 1; }
# The threads both sides get: the CPUs of the list.
THREADS=$(taskset -c "$CPUS" nproc)

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT INT TERM
cd "$TMP"
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -vf "noise=alls=20:allf=t" \
    -frames:v "$FRAMES" -pix_fmt yuv422p10le -c:v prores_ks -profile:v 3 -f mov clip.mov
echo "clip: $(stat -c %s clip.mov) bytes, $FRAMES frames"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds() { # command...: wall seconds
    s=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    e=$(date +%s.%N)
    echo "$s $e" | awk '{ printf "%.3f\n", $2 - $1 }'
}
mean_size() { # folder
    find "$1" -name '*.png' -printf '%s\n' | awk '{ t += $1; n++ } END { printf "%d files, %.0f bytes each\n", n, n ? t / n : 0 }'
}

ours() { # x y w h
    rm -rf ours && mkdir ours
    cat >job.json <<EOF
{"processor": "frame", "params": {"video_file": "clip.mov", "png_path": "ours", "in_point": 0,
 "duration": $FRAMES, "mode": "to_png", "rect": {"x": $1, "y": $2, "width": $3, "height": $4}}}
EOF
    seconds taskset -c "$CPUS" "$BIN" job.json
}
theirs() { # x y w h
    rm -rf theirs && mkdir theirs
    seconds taskset -c "$CPUS" ffmpeg -nostdin -v error -y -threads "$THREADS" -i clip.mov \
        -vf "select='lt(n\,$FRAMES)',crop=$3:$4:$1:$2" -fps_mode passthrough -pix_fmt rgb48be \
        -pred sub -compression_level 1 -threads "$THREADS" theirs/%d.png
}

for CASE in "whole 0 0 1920 1080" "rect_400x300 760 390 400 300"; do
    # shellcheck disable=SC2086
    set -- $CASE
    NAME=$1
    shift
    echo "== $NAME, $THREADS threads on CPUs $CPUS, load $(cut -d' ' -f1-3 /proc/loadavg)"
    : >ours.t
    : >theirs.t
    i=0
    while [ "$i" -lt "$PAIRS" ]; do
        if [ $((i % 2)) -eq 0 ]; then
            a=$(ours "$@"); b=$(theirs "$@")
        else
            b=$(theirs "$@"); a=$(ours "$@")
        fi
        echo "pair $i: ours $a s, ffmpeg $b s"
        echo "$a" >>ours.t
        echo "$b" >>theirs.t
        i=$((i + 1))
    done
    mo=$(median <ours.t)
    mt=$(median <theirs.t)
    echo "ours:   median $mo s, $(mean_size ours)"
    echo "ffmpeg: median $mt s, $(mean_size theirs)"
    echo "ratio ffmpeg/ours: $(echo "$mt $mo" | awk '{ printf "%.2f", $1 / $2 }'), load $(cut -d' ' -f1-3 /proc/loadavg)"
done

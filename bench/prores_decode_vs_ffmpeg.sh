#!/bin/sh
# Decoding speed of our ProRes decoder against ffmpeg's, on the same 1080p
# HQ and 4444 clips: stored frames in memory (ffmpeg reads its file from the
# page cache), every frame decoded and its pixels read out into planes, at
# one thread and at all hardware threads (ffmpeg with slice threading).
#
# usage: bench/prores_decode_vs_ffmpeg.sh [BUILD_DIR] [FRAMES]
# BUILD_DIR defaults to ./build (it must hold bench/prores_decode).
set -eu

BUILD=${1:-build}
FRAMES=${2:-60}
BIN="$BUILD/bench/prores_decode"
[ -x "$BIN" ] || { echo "missing $BIN (build with -DCLIPMEND_BENCH=ON)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 1; }

THREADS=$(nproc)
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT INT TERM
SIZE=1920x1080

ROUNDS=${ROUNDS:-3}

# Frames per second of one run of ours: $1 = 0 (one thread) or 1 (all).
ours_fps() {
    PRORES_BENCH_STREAM="$TMP/clip.prores" "$BIN" --benchmark_filter="all_threads:$1/" --benchmark_min_time=1 \
        --benchmark_format=json 2>/dev/null |
        python3 -c "import json,sys; print('%.2f' % json.load(sys.stdin)['benchmarks'][0]['fps'])"
}

# Frames per second of one run of ffmpeg's decoder with $1 slice threads.
ffmpeg_fps() {
    RTIME=$(ffmpeg -nostdin -benchmark -v info -threads "$1" -thread_type slice -i "$TMP/clip.mov" \
        -map 0:v -f null - 2>&1 | sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p')
    awk -v n="$FRAMES" -v t="$RTIME" 'BEGIN { printf "%.2f", n / t }'
}

best() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (a > b ? a : b) }'; }

printf '%-6s %-8s %8s %10s\n' case decoder threads fps
for CASE in "HQ 3 yuv422p10le" "4444 4 yuv444p10le"; do
    # shellcheck disable=SC2086
    set -- $CASE
    NAME=$1 PROFILE=$2 PIX=$3
    # A moving test pattern with a little grain, as a camera would give it.
    ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=$SIZE:rate=25 -vf "noise=alls=4:allf=t" \
        -frames:v "$FRAMES" -pix_fmt "$PIX" -c:v prores_ks -profile:v "$PROFILE" "$TMP/clip.mov"
    ffmpeg -nostdin -v error -y -i "$TMP/clip.mov" -map 0:v -c:v copy -f rawvideo "$TMP/clip.prores"

    # The machine may be shared: the runs alternate between the two
    # decoders and the best of each is kept.
    O1=0 ON=0 F1=0 FN=0
    R=0
    while [ "$R" -lt "$ROUNDS" ]; do
        O1=$(best "$O1" "$(ours_fps 0)")
        F1=$(best "$F1" "$(ffmpeg_fps 1)")
        ON=$(best "$ON" "$(ours_fps 1)")
        FN=$(best "$FN" "$(ffmpeg_fps "$THREADS")")
        R=$((R + 1))
    done
    printf '%-6s %-8s %8s %10s\n' "$NAME" ours 1 "$O1"
    printf '%-6s %-8s %8s %10s\n' "$NAME" ours "$THREADS" "$ON"
    printf '%-6s %-8s %8s %10s\n' "$NAME" ffmpeg 1 "$F1"
    printf '%-6s %-8s %8s %10s\n' "$NAME" ffmpeg "$THREADS" "$FN"
    awk -v o1="$O1" -v on="$ON" -v f1="$F1" -v fn="$FN" -v name="$NAME" \
        'BEGIN { printf "%-6s speed ratio ours/ffmpeg: %.2f (1 thread) %.2f (all threads)\n", name, o1 / f1, on / fn }'
done

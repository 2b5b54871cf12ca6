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

fps_of() {  # json, all_threads value
    python3 -c "import json,sys; b=json.load(open(sys.argv[1]))['benchmarks']; print('%.2f' % [x for x in b if 'all_threads:' + sys.argv[2] in x['name']][0]['fps'])" "$1" "$2"
}

printf '%-6s %-8s %8s %10s\n' case decoder threads fps
for CASE in "HQ 3 yuv422p10le" "4444 4 yuv444p10le"; do
    # shellcheck disable=SC2086
    set -- $CASE
    NAME=$1 PROFILE=$2 PIX=$3
    # A moving test pattern with a little grain, as a camera would give it.
    ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=$SIZE:rate=25 -vf "noise=alls=4:allf=t" \
        -frames:v "$FRAMES" -pix_fmt "$PIX" -c:v prores_ks -profile:v "$PROFILE" "$TMP/clip.mov"
    ffmpeg -nostdin -v error -y -i "$TMP/clip.mov" -map 0:v -c:v copy -f rawvideo "$TMP/clip.prores"

    PRORES_BENCH_STREAM="$TMP/clip.prores" "$BIN" --benchmark_min_time=3 --benchmark_format=json \
        >"$TMP/ours.json" 2>/dev/null
    OURS1=$(fps_of "$TMP/ours.json" 0)
    OURSN=$(fps_of "$TMP/ours.json" 1)
    printf '%-6s %-8s %8s %10s\n' "$NAME" ours 1 "$OURS1"
    printf '%-6s %-8s %8s %10s\n' "$NAME" ours "$THREADS" "$OURSN"

    for T in 1 "$THREADS"; do
        # Two runs, the better one: the first may still be warming caches.
        BEST=0
        for RUN in 1 2; do
            RTIME=$(ffmpeg -nostdin -benchmark -v info -threads "$T" -thread_type slice -i "$TMP/clip.mov" \
                -map 0:v -f null - 2>&1 | sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p')
            BEST=$(awk -v n="$FRAMES" -v t="$RTIME" -v b="$BEST" 'BEGIN { f = n / t; printf "%.2f", (f > b ? f : b) }')
        done
        printf '%-6s %-8s %8s %10s\n' "$NAME" ffmpeg "$T" "$BEST"
        eval "FF_$T=$BEST"
    done
    awk -v o1="$OURS1" -v on="$OURSN" -v f1="$(eval echo \$FF_1)" -v fn="$(eval echo \$FF_$THREADS)" -v name="$NAME" \
        'BEGIN { printf "%-6s speed ratio ours/ffmpeg: %.2f (1 thread) %.2f (all threads)\n", name, o1 / f1, on / fn }'
done

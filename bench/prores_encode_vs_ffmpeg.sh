#!/bin/sh
# Encoding speed, size and quality of our ProRes encoder against ffmpeg's
# prores_ks and prores_aw, on the same 1080p HQ and 4444 pictures held in
# memory (ffmpeg reads a raw file from the page cache), at one thread and
# at all hardware threads. ffmpeg is timed as a whole process (start-up,
# reading and demuxing the raw file, muxing to the null output) from its
# -benchmark line; ours in memory through bench/prores_encode.
#
# usage: bench/prores_encode_vs_ffmpeg.sh [BUILD_DIR] [FRAMES] [RUNS]
# BUILD_DIR defaults to ./build (it must hold bench/prores_encode). Each
# speed is the best of RUNS runs (default 3), which keeps other work on the
# machine from deciding the comparison.
set -eu

BUILD=${1:-build}
FRAMES=${2:-60}
RUNS=${3:-3}
BIN="$BUILD/bench/prores_encode"
[ -x "$BIN" ] || { echo "missing $BIN (build with -DCLIPMEND_BENCH=ON)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 1; }

THREADS=$(nproc)
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT INT TERM
SIZE=1920x1080

# Mean luma PSNR of the frames in $1 (ffmpeg input options) against the
# 12-bit source.
psnr() {
    # shellcheck disable=SC2086
    ffmpeg -nostdin -v info $1 -f rawvideo -pix_fmt "$PIX12" -s $SIZE -i "$TMP/src.yuv" \
        -lavfi "[0:v][1:v]psnr" -f null - 2>&1 | sed -n 's/.*PSNR y:\([0-9.inf]*\).*/\1/p' | tail -1
}

# Best frames per second of one benchmark case (all_threads:$2) in $1.
best_fps() {
    python3 -c "
import json, sys
runs = [b for b in json.load(open(sys.argv[1]))['benchmarks']
        if b.get('run_type') == 'iteration' and 'all_threads:' + sys.argv[2] in b['name']]
print('%.2f' % max(b['fps'] for b in runs))" "$1" "$2"
}

# Bytes per frame of the files in $1.
frame_bytes() {
    cat "$1"/*.prores | wc -c | awk -v n="$FRAMES" '{ printf "%.0f", $1 / n }'
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null)"
printf '%-6s %-10s %8s %12s %12s %8s\n' case encoder threads fps bytes/frame psnr_y
for CASE in "HQ 2 422 3" "4444 1 444 4"; do
    # shellcheck disable=SC2086
    set -- $CASE
    NAME=$1 PROFILE=$2 CHROMA=$3 FF_PROFILE=$4
    PIX12=yuv${CHROMA}p12le
    PIX10=yuv${CHROMA}p10le
    # A moving test pattern with a little grain, as a camera would give it.
    ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=$SIZE:rate=25 \
        -vf "noise=alls=4:allf=t,format=$PIX12" -frames:v "$FRAMES" -f rawvideo "$TMP/src.yuv"
    # ffmpeg's encoders take 10-bit input; converting it is not timed.
    ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt "$PIX12" -s $SIZE -i "$TMP/src.yuv" \
        -pix_fmt "$PIX10" -f rawvideo "$TMP/src10.yuv"

    rm -rf "$TMP/ours" && mkdir "$TMP/ours"
    PRORES_BENCH_INPUT="$TMP/src.yuv" PRORES_BENCH_SIZE=$SIZE PRORES_BENCH_FORMAT=$CHROMA \
        PRORES_BENCH_PROFILE=$PROFILE PRORES_BENCH_FRAMES=$FRAMES PRORES_BENCH_OUTDIR="$TMP/ours" \
        "$BIN" --benchmark_min_time=2 --benchmark_repetitions="$RUNS" --benchmark_format=json >"$TMP/ours.json" 2>/dev/null
    OURS_BYTES=$(frame_bytes "$TMP/ours")
    OURS_PSNR=$(psnr "-f image2 -c:v prores -i $TMP/ours/f%04d.prores")
    OURS_FPS1=$(best_fps "$TMP/ours.json" 0)
    OURS_FPSN=$(best_fps "$TMP/ours.json" 1)
    printf '%-6s %-10s %8s %12s %12s %8s\n' "$NAME" ours 1 "$OURS_FPS1" "$OURS_BYTES" "$OURS_PSNR"
    printf '%-6s %-10s %8s %12s %12s %8s\n' "$NAME" ours "$THREADS" "$OURS_FPSN" "$OURS_BYTES" "$OURS_PSNR"
    # The same frames through the plain (non-AVX2) coding path.
    PRORES_BENCH_NO_AVX2=1 PRORES_BENCH_INPUT="$TMP/src.yuv" PRORES_BENCH_SIZE=$SIZE PRORES_BENCH_FORMAT=$CHROMA \
        PRORES_BENCH_PROFILE=$PROFILE PRORES_BENCH_FRAMES=$FRAMES \
        "$BIN" --benchmark_min_time=2 --benchmark_repetitions="$RUNS" --benchmark_format=json >"$TMP/plain.json" 2>/dev/null
    for T in 0 1; do
        FPS=$(best_fps "$TMP/plain.json" $T)
        printf '%-6s %-10s %8s %12s %12s %8s\n' "$NAME" ours-plain "$([ $T = 0 ] && echo 1 || echo "$THREADS")" "$FPS" "$OURS_BYTES" "$OURS_PSNR"
    done

    for ENC in prores_ks prores_aw; do
        for T in 1 "$THREADS"; do
            FPS=0
            RUN=0
            while [ "$RUN" -lt "$RUNS" ]; do
                rm -rf "$TMP/$ENC" && mkdir "$TMP/$ENC"
                RTIME=$(ffmpeg -nostdin -benchmark -v info -y -threads "$T" -f rawvideo -pix_fmt "$PIX10" -s $SIZE \
                    -i "$TMP/src10.yuv" -c:v "$ENC" -profile:v "$FF_PROFILE" -threads "$T" \
                    -f image2 "$TMP/$ENC/f%04d.prores" 2>&1 | sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p')
                FPS=$(awk -v n="$FRAMES" -v t="$RTIME" -v best="$FPS" 'BEGIN { f = n / t; printf "%.2f", (f > best ? f : best) }')
                RUN=$((RUN + 1))
            done
            BYTES=$(frame_bytes "$TMP/$ENC")
            PSNR=$(psnr "-f image2 -c:v prores -i $TMP/$ENC/f%04d.prores")
            printf '%-6s %-10s %8s %12s %12s %8s\n' "$NAME" "$ENC" "$T" "$FPS" "$BYTES" "$PSNR"
            eval "FPS_${ENC}_${T}=$FPS"
        done
    done
    awk -v o1="$OURS_FPS1" -v on="$OURS_FPSN" \
        -v k1="$(eval echo \$FPS_prores_ks_1)" -v kn="$(eval echo \$FPS_prores_ks_$THREADS)" \
        -v a1="$(eval echo \$FPS_prores_aw_1)" -v an="$(eval echo \$FPS_prores_aw_$THREADS)" -v name="$NAME" \
        'BEGIN { printf "%-6s speed ratio ours/ks: %.2f (1 thread) %.2f (all); ours/aw: %.2f (1 thread) %.2f (all)\n",
                 name, o1 / k1, on / kn, o1 / a1, on / an }'
done

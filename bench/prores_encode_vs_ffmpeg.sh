#!/bin/sh
# Encoding speed of our ProRes encoder against ffmpeg's prores_ks and
# prores_aw (libavcodec), like with like: bench/prores_encode_vs_libavcodec
# encodes the same 1080p pictures (grainy testsrc2, HQ and 4444) in memory
# with both, at the same thread count, pinned to the same CPUs, into whole
# coded frames written nowhere, in alternating pairs (the order flipping
# every pair), and prints each pair's ratio (ffmpeg time / our time, above
# 1: ours is faster) and their median. Each side makes its encoder in each
# timed run. The two rate controls do not spend the same bytes: the mean
# bytes per frame and the luma PSNR against the 12-bit source of both are
# printed beside the figure. The load average is printed with each case:
# the machine may be shared.
#
# usage: bench/prores_encode_vs_ffmpeg.sh [BUILD_DIR] [FRAMES] [PAIRS]
# Environment: CPUS, the taskset list both sides run on (default 6,7);
# THREADS, the thread counts to compare (default "1 2").
# BUILD_DIR defaults to ./build; it must hold bench/prores_encode_vs_libavcodec
# (built when pkg-config finds libavcodec, Debian's libavcodec-dev).
set -eu

BUILD=${1:-build}
FRAMES=${2:-30}
PAIRS=${3:-7}
CPUS=${CPUS:-6,7}
THREADS=${THREADS:-1 2}
BIN="$BUILD/bench/prores_encode_vs_libavcodec"
[ -x "$BIN" ] || { echo "missing $BIN (needs libavcodec-dev and -DCLIPMEND_BENCH=ON)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed to make the pictures" >&2; exit 1; }

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT INT TERM
SIZE=1920x1080

# Mean luma PSNR of the frames $1 (a pattern) against the 12-bit source.
psnr() {
    ffmpeg -nostdin -v info -f image2 -c:v prores -i "$1" -f rawvideo -pix_fmt "$PIX12" -s $SIZE -i "$TMP/src.yuv" \
        -lavfi "[0:v][1:v]psnr" -f null - 2>&1 | sed -n 's/.*PSNR y:\([0-9.inf]*\).*/\1/p' | tail -1
}

for CASE in "HQ 2 422 3" "4444 1 444 4"; do
    # shellcheck disable=SC2086
    set -- $CASE
    NAME=$1 PROFILE=$2 CHROMA=$3 FF_PROFILE=$4
    PIX12=yuv${CHROMA}p12le
    ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=$SIZE:rate=25 \
        -vf "noise=alls=4:allf=t,format=$PIX12" -frames:v "$FRAMES" -f rawvideo "$TMP/src.yuv"
    # ffmpeg's encoders take 10-bit input; the conversion is made before timing.
    ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt "$PIX12" -s $SIZE -i "$TMP/src.yuv" \
        -pix_fmt "yuv${CHROMA}p10le" -f rawvideo "$TMP/src10.yuv"
    for ENC in prores_ks prores_aw; do
        for T in $THREADS; do
            echo "== $NAME $ENC, $T thread(s) on CPUs $CPUS, load $(cut -d' ' -f1-3 /proc/loadavg)"
            rm -rf "$TMP/out" && mkdir "$TMP/out"
            taskset -c "$CPUS" "$BIN" "$TMP/src.yuv" "$TMP/src10.yuv" $SIZE "$CHROMA" "$PROFILE" "$ENC" "$FF_PROFILE" \
                "$T" "$PAIRS" "$TMP/out"
            echo "psnr_y ours $(psnr "$TMP/out/ours_%04d.prores") ffmpeg $(psnr "$TMP/out/theirs_%04d.prores")"
        done
    done
done

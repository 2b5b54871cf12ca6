#!/bin/sh
# Decoding speed of our ProRes decoder against ffmpeg's (libavcodec), fairly:
# bench/prores_decode_vs_libavcodec decodes the same stored frames in memory
# with both, at the same thread count, writing and converting nothing, in
# alternating pairs, and prints each pair's ratio (ffmpeg time / our time)
# and their median. Clips: grainy testsrc2 made with prores_ks, 1080p HQ,
# 2160p HQ, 1080p 4444, Proxy and LT, and 1080p HQ in slices of 1, 2, 4
# and 8 macroblocks (HQ_1080 is the 8-macroblock case, prores_ks's
# default); one thread and all the cores the script may run on, so
#   taskset -c 4,5 bench/prores_decode_vs_ffmpeg.sh
# compares both on those two cores. The load average is printed beside
# each figure: the machine may be shared.
#
# usage: bench/prores_decode_vs_ffmpeg.sh [BUILD_DIR] [FRAMES] [PAIRS]
# Environment: CASES, names of the clips to run (default all), e.g.
# CASES="Proxy_1080 LT_1080".
# BUILD_DIR defaults to ./build; it must hold bench/prores_decode_vs_libavcodec
# (built when pkg-config finds libavcodec, Debian's libavcodec-dev).
set -eu

BUILD=${1:-build}
FRAMES=${2:-30}
PAIRS=${3:-9}
BIN="$BUILD/bench/prores_decode_vs_libavcodec"
[ -x "$BIN" ] || { echo "missing $BIN (needs libavcodec-dev and -DCLIPMEND_BENCH=ON)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed to make the clips" >&2; exit 1; }

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT INT TERM

for CASE in "HQ_1080 1920x1080 3 yuv422p10le 8" "HQ_2160 3840x2160 3 yuv422p10le 8" \
    "4444_1080 1920x1080 4 yuv444p10le 8" "Proxy_1080 1920x1080 0 yuv422p10le 8" "LT_1080 1920x1080 1 yuv422p10le 8" \
    "HQ_1080_slices1 1920x1080 3 yuv422p10le 1" "HQ_1080_slices2 1920x1080 3 yuv422p10le 2" \
    "HQ_1080_slices4 1920x1080 3 yuv422p10le 4"; do
    # shellcheck disable=SC2086
    set -- $CASE
    NAME=$1 SIZE=$2 PROFILE=$3 PIX=$4 MBS=$5
    if [ -n "${CASES:-}" ]; then
        case " $CASES " in *" $NAME "*) ;; *) continue ;; esac
    fi
    N=$FRAMES
    [ "$NAME" = HQ_2160 ] && N=$(( (FRAMES + 2) / 3 ))
    ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=$SIZE:rate=25 -vf "noise=alls=12:allf=t" \
        -frames:v "$N" -pix_fmt "$PIX" -c:v prores_ks -profile:v "$PROFILE" -mbs_per_slice "$MBS" -map 0:v -f rawvideo "$TMP/clip.prores"
    for THREADS in 1 0; do
        echo "== $NAME, $( [ "$THREADS" = 1 ] && echo "1 thread" || echo "all threads" ), load $(cut -d' ' -f1-3 /proc/loadavg)"
        "$BIN" "$TMP/clip.prores" "$THREADS" "$PAIRS"
    done
done

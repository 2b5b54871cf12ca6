#!/bin/sh
# The player's picture rate against ffmpeg's decode-only rate on the same
# ten-second ProRes HQ clips (1080p and 2160p at 60 fps, as
# bench/player_bench makes them), both on the same CPUs, in alternating
# pairs: player_bench's pictures_per_second (a seek to the start and all 600
# pictures per iteration) against ffmpeg decoding the same 600 frames once
# to the null muxer (process start included, as the player's seek and first
# fill are). Both get as many threads as the CPUs of the list (the player
# from its affinity, ffmpeg by -threads). Not the same work: the player
# also releases each picture on its sound clock; the median line says so.
# Prints each pair and the medians, with the load average.
#
# usage: bench/player_vs_ffmpeg.sh [BUILD_DIR] [PAIRS]
# Environment: CPUS, the taskset list both run on (default 2-7).
set -eu

BUILD=${1:-build}
PAIRS=${2:-5}
CPUS=${CPUS:-2-7}
BIN="$BUILD/bench/player_bench"
[ -x "$BIN" ] || { echo "missing $BIN" >&2; exit 1; }
THREADS=$(taskset -c "$CPUS" nproc)
DIR=${PLAYER_BENCH_DIR:-/tmp/clipmend_player_bench}
export PLAYER_BENCH_DIR="$DIR"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ours() { # benchmark name
    taskset -c "$CPUS" "$BIN" --benchmark_filter="$1" --benchmark_format=csv 2>/dev/null |
        awk -F, '{ gsub(/"/, "") }
                 /^name,/ { for (i = 1; i <= NF; ++i) if ($i == "pictures_per_second") c = i; next }
                 c && NF >= c { printf "%.1f\n", $c }'
}
theirs() { # clip
    s=$(date +%s.%N)
    taskset -c "$CPUS" ffmpeg -nostdin -v error -threads "$THREADS" -i "$1" -an -f null -
    e=$(date +%s.%N)
    echo "$s $e" | awk '{ printf "%.1f\n", 600 / ($2 - $1) }'
}

for CASE in "BM_Play1080pHQ hq_1920x1080_10s.mov" "BM_Play2160pHQ hq_3840x2160_10s.mov"; do
    # shellcheck disable=SC2086
    set -- $CASE
    # player_bench makes the clip on first use.
    [ -f "$DIR/$2" ] || "$BIN" --benchmark_filter="$1" --benchmark_min_time=0.1 >/dev/null 2>&1
    echo "== $1, $THREADS threads on CPUs $CPUS, load $(cut -d' ' -f1-3 /proc/loadavg)"
    : >"$DIR/ours.t"
    : >"$DIR/theirs.t"
    i=0
    while [ "$i" -lt "$PAIRS" ]; do
        if [ $((i % 2)) -eq 0 ]; then
            a=$(ours "$1"); b=$(theirs "$DIR/$2")
        else
            b=$(theirs "$DIR/$2"); a=$(ours "$1")
        fi
        echo "pair $i: player $a pictures/s, ffmpeg decode $b frames/s"
        echo "$a" >>"$DIR/ours.t"
        echo "$b" >>"$DIR/theirs.t"
        i=$((i + 1))
    done
    mo=$(median <"$DIR/ours.t")
    mt=$(median <"$DIR/theirs.t")
    echo "median: player $mo, ffmpeg $mt (decode only, no release clock), ratio $(echo "$mo $mt" | awk '{ printf "%.2f", $1 / $2 }'), load $(cut -d' ' -f1-3 /proc/loadavg)"
done

#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (ASan + UBSan) and
# runs each for the given number of seconds, seeded from the fixtures.
#   scripts/fuzz.sh [SECONDS] [BUILD_DIR] [TARGET...]
# A crash leaves its input as crash-* in BUILD_DIR/fuzz-runs/TARGET and
# fails the script. The corpus grows in BUILD_DIR/corpus/TARGET between runs.
# CLIPMEND_UNITY=ON compiles the sources in batches (a unity build), as CI does.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
build=$(realpath -m "${2:-$root/build-fuzz}")
shift $(( $# < 2 ? $# : 2 ))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_mov_read fuzz_mov_edit fuzz_mxf fuzz_prores_decode fuzz_png fuzz_job)

bash "$root/scripts/install_deps.sh" fuzz

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCLIPMEND_FUZZ=ON \
  -DCLIPMEND_TESTS=OFF -DCLIPMEND_BENCH=OFF -DCMAKE_UNITY_BUILD="${CLIPMEND_UNITY:-OFF}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

media=$root/tests/fixtures/media
seed() {  # target -> the seed files
  case "$1" in
    fuzz_mov_read) ls "$media"/*.mov "$media"/*.mp4 ;;
    fuzz_mov_edit | fuzz_mxf) ;;  # prefixed below
    fuzz_prores_decode) ls "$media"/*.prores ;;
    fuzz_png) ls "$build"/png-seeds/*.png ;;
    fuzz_job) ls "$root"/tests/fuzz/jobs/*.json ;;
  esac
}
mkdir -p "$build/png-seeds"
for shape in "16x16 rgb24" "12x8 rgba" "20x10 rgb48be" "8x8 rgba64be"; do
  set -- $shape
  out="$build/png-seeds/$1-$2.png"
  [ -f "$out" ] || ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$1" -frames:v 1 -pix_fmt "$2" "$out"
done

for t in "${targets[@]}"; do
  corpus=$build/corpus/$t
  mkdir -p "$corpus" "$build/fuzz-runs/$t"
  if [ -z "$(ls -A "$corpus")" ]; then
    case "$t" in
      fuzz_mov_edit)  # four edit bytes, then the file
        for f in "$media"/prores_*.mov; do
          for ops in '\x01\x07\x08\x09' '\x07\x01\x03\x00' '\x05\x02\x0a\x0b'; do
            { printf "$ops"; cat "$f"; } >"$corpus/$(basename "$f")-$RANDOM"
          done
        done ;;
      fuzz_mxf)  # one choice byte, then the file
        for f in "$media"/*.mxf; do { printf '\xc5'; cat "$f"; } >"$corpus/$(basename "$f")"; done ;;
      *) for f in $(seed "$t"); do cp "$f" "$corpus/"; done ;;
    esac
  fi
done

fuzz() {  # target; its run's status lands in fuzz-runs/TARGET/status
  local runs=$build/fuzz-runs/$1 rc=0
  (cd "$runs" && ASAN_OPTIONS=detect_leaks=0 "$build/tests/fuzz/$1" -max_total_time="$seconds" -timeout=25 \
     -rss_limit_mb=3072 -max_len=1048576 -close_fd_mask=1 -print_final_stats=1 "$build/corpus/$1" \
     2>"$runs/log.txt") || rc=$?
  echo $rc >"$runs/status"
}

# Each libFuzzer run is one process on one core: as many run side by side
# as there are cores, each still for its full time.
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
  echo "== $t: $seconds s"
  fuzz "$t" &
done
wait

status=0
for t in "${targets[@]}"; do
  runs=$build/fuzz-runs/$t
  if [ "$(cat "$runs/status")" != 0 ]; then
    echo "$t failed; see $runs/log.txt and the crash-* input there" >&2
    tail -40 "$runs/log.txt" >&2
    status=1
  else
    echo "== $t"
    grep -E "stat::number_of_executed_units|cov:" "$runs/log.txt" | tail -2
  fi
done
exit $status

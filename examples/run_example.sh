#!/usr/bin/env bash
# Installs what is needed, builds Clipmend and runs the example metadata job
# on a copy of the bundled sample, showing the metadata before and after.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
echo "== Installing the dependencies (when missing)"
bash "$root/scripts/install_deps.sh"
echo "== Configuring build/"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
echo "== Building build/app/clipmend (a few minutes on a fresh machine)"
cmake --build "$root/build" -j"$(nproc)" --target clipmend

work="$root/examples"
mkdir -p "$work/out"
cp "$work/sample.mov" "$work/out/sample.mov"
# mediainfo prints nothing for a value the file does not hold.
show() {
  mediainfo --Inform='Video;%colour_primaries%|%transfer_characteristics%|%matrix_coefficients%|%Gamma%|%ScanType%' "$1" |
    awk -F'|' '{ for (i = 1; i <= 5; i++) if ($i == "") $i = "not set"
                 printf "  colour primaries: %s, transfer: %s, matrix: %s\n  gamma: %s, scan: %s\n", $1, $2, $3, $4, $5 }'
  local tc
  tc=$(mediainfo --Inform='Other;%TimeCode_FirstFrame%' "$1")
  echo "  timecode track: ${tc:-not set}"
}
echo "== Running examples/mov_meta_hdr.json on examples/out/sample.mov"
echo "Before:"
show "$work/out/sample.mov"
(cd "$work" && "$root/build/app/clipmend" mov_meta_hdr.json)
echo "After:"
show "$work/out/sample.mov"

#!/usr/bin/env bash
# Installs what is needed, builds Clipmend and runs the example metadata job
# on a copy of the bundled sample, showing the metadata before and after.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install_deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target clipmend >/dev/null

work="$root/examples"
mkdir -p "$work/out"
cp "$work/sample.mov" "$work/out/sample.mov"
show() {
  mediainfo --Inform='Video;colour primaries: %colour_primaries%, transfer: %transfer_characteristics%, matrix: %matrix_coefficients%, scan: %ScanType%\n' "$1"
  mediainfo --Inform='Other;timecode track: %TimeCode_FirstFrame%\n' "$1"
}
echo "Before:"
show "$work/out/sample.mov"
(cd "$work" && "$root/build/app/clipmend" mov_meta_hdr.json)
echo "After:"
show "$work/out/sample.mov"

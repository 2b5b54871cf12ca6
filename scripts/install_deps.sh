#!/usr/bin/env bash
# Debian packages the build, the tests and the example need (attr and the
# exFAT/FAT tools for the undo journal's tests on camera-card file systems); with "fuzz",
# also clang and its libFuzzer runtime for scripts/fuzz.sh.
#   scripts/install_deps.sh [fuzz]
set -euo pipefail
packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libpng-dev zlib1g-dev
          picojson-dev libasound2-dev ffmpeg mediainfo
          qtbase5-dev qtdeclarative5-dev qml-module-qtquick2 qml-module-qtquick-controls
          qml-module-qtquick-controls2 qml-module-qtquick-dialogs qml-module-qtquick-window2
          qml-module-qtquick-layouts qml-module-qt-labs-platform qml-module-qttest
          xvfb xauth fonts-liberation fonts-inconsolata libgl1-mesa-dri
          attr exfatprogs exfat-fuse dosfstools fusefat)
[ "${1:-}" != fuzz ] || packages+=(clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]} (run as root or install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

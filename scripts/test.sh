#!/usr/bin/env bash
# Installs what the build and tests need (on Debian, as root), builds and
# runs the whole test suite.
#   scripts/test.sh [BUILD_DIR] [extra cmake arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true

bash "$root/scripts/install_deps.sh"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "$@"
start=$SECONDS
cmake --build "$build" -j"$(nproc)"
echo "build: $((SECONDS - start)) s"
start=$SECONDS
cd "$build"
ctest --output-on-failure -j"$(nproc)"
echo "tests: $((SECONDS - start)) s"

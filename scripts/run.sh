#!/usr/bin/env bash
# Installs what is needed, builds the optimised library and the lucernova tool, and runs
# the tool's main job.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LV_BUILD_DIR:-$root/build/release}

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLV_BUILD_TESTS=OFF
cmake --build "$build" --parallel "$(nproc)" --target lucernova
"$build/tools/lucernova/lucernova" version

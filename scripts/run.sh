#!/usr/bin/env bash
# Installs what is needed, builds the optimised library and the lucernova tool, and runs
# the tool's main job on the sample photo: it is turned a quarter (EXIF orientation 6),
# taken through NV21 and scaled to 256x256.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LV_BUILD_DIR:-$root/build/release}

bash "$root/scripts/setup.sh"
bash "$root/scripts/sample.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLV_BUILD_TESTS=OFF
cmake --build "$build" --parallel "$(nproc)" --target lucernova
"$build/tools/lucernova/lucernova" version
"$build/tools/lucernova/lucernova" convert "$root/build/sample/astronaut.png" \
  "$root/build/sample/astronaut-nv21.png" --format NV21 --orientation 6 --size 256x256
echo "wrote $root/build/sample/astronaut-nv21.png"

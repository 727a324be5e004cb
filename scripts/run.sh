#!/usr/bin/env bash
# Installs what is needed, builds the optimised library and the lucernova tool, and runs
# the tool's main job on the sample photo: one still capture through the capture renderer
# with the shipped resources (lucernova beautify). It also shows the format road: the photo
# turned a quarter (EXIF orientation 6), taken through NV21 and scaled to 256x256.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LV_BUILD_DIR:-$root/build/release}
sample=$root/build/sample

bash "$root/scripts/setup.sh"
bash "$root/scripts/sample.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLV_BUILD_TESTS=OFF
cmake --build "$build" --parallel "$(nproc)" --target lucernova
"$build/tools/lucernova/lucernova" version
"$build/tools/lucernova/lucernova" beautify "$sample/astronaut.png" \
  "$sample/astronaut-beautified.png" --resources "$root/resources"
echo "wrote $sample/astronaut-beautified.png"
"$build/tools/lucernova/lucernova" convert "$sample/astronaut.png" \
  "$sample/astronaut-nv21.png" --format NV21 --orientation 6 --size 256x256
echo "wrote $sample/astronaut-nv21.png"

#!/usr/bin/env bash
# Installs what is needed, fills the model cache in the build tree, builds the optimised
# library and the lucernova tool, and runs the tool's main job on the sample photos
# (astronaut.png, grace_hopper_512x512.jpg): one still capture each through the capture
# renderer with the shipped resources (lucernova beautify), and a side-by-side before/after
# picture of each. It also shows the format road: the astronaut turned a quarter (EXIF
# orientation 6), taken through NV21 and scaled to 256x256.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LV_BUILD_DIR:-$root/build/release}
sample=$root/build/sample
tool=$build/tools/lucernova/lucernova
# Debian's python3, where python3-pil is installed.
python=/usr/bin/python3
[ -x "$python" ] || python=python3

bash "$root/scripts/setup.sh"
bash "$root/scripts/sample.sh"
# The models of the face analysis, fetched once and checked against tools/models/models.lock.json.
bash "$root/tools/models/setup_models.sh" --cache "$build/model-cache"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLV_BUILD_TESTS=OFF \
  -DLV_MODEL_CACHE="$build/model-cache"
cmake --build "$build" --parallel "$(nproc)" --target lucernova
"$tool" version
for photo in astronaut.png grace_hopper_512x512.jpg; do
  stem=${photo%.*}
  "$tool" beautify "$sample/$photo" "$sample/$stem-beautified.png"
  echo "wrote $sample/$stem-beautified.png"
  "$python" "$root/scripts/side_by_side.py" "$sample/$photo" "$sample/$stem-beautified.png" \
    "$sample/$stem-before-after.png"
  echo "wrote $sample/$stem-before-after.png"
done
"$tool" convert "$sample/astronaut.png" "$sample/astronaut-nv21.png" --format NV21 \
  --orientation 6 --size 256x256
echo "wrote $sample/astronaut-nv21.png"

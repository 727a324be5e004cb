#!/usr/bin/env bash
# Installs what is needed, fills the model cache in the build tree, builds the optimised
# library with the cache's models compiled in and the lucernova tool, and runs the tool's
# main job on the sample photos (astronaut.png, grace_hopper_512x512.jpg): one still capture
# each through the capture renderer with the shipped resources (lucernova beautify, which
# finds the faces first and prints how many), and the README's before/after pictures of them
# (scripts/readme_pictures.sh). It also shows the format road: the astronaut turned a quarter
# (EXIF orientation 6), taken through NV21 and scaled to 256x256.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LV_BUILD_DIR:-$root/build/release}
sample=$root/build/sample
tool=$build/tools/lucernova/lucernova

bash "$root/scripts/setup.sh"
bash "$root/scripts/sample.sh"
# The models of the face analysis, fetched once and checked against tools/models/models.lock.json.
bash "$root/tools/models/setup_models.sh" --cache "$build/model-cache"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLV_BUILD_TESTS=OFF \
  -DLV_MODEL_CACHE="$build/model-cache" -DLV_EMBED_MODELS=ON
cmake --build "$build" --parallel "$(nproc)" --target lucernova
"$tool" version
bash "$root/scripts/readme_pictures.sh" "$tool" "$sample/pictures" "$sample"
"$tool" convert "$sample/astronaut.png" "$sample/astronaut-nv21.png" --format NV21 \
  --orientation 6 --size 256x256
echo "wrote $sample/astronaut-nv21.png"

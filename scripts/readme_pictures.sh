#!/usr/bin/env bash
# Makes the pictures of the README's "Before and after" from the sample photos with the tool
# TOOL (lucernova): each photo beautified with the shipped resources and put beside the
# original, and the astronaut's face region before and after, enlarged. scripts/run.sh runs
# it into docs/images/; the tests run it into a scratch folder and compare.
#
#   scripts/readme_pictures.sh TOOL OUT_DIR [SAMPLE_DIR [MODELS_DIR]]
#
# MODELS_DIR (a model cache's resources/model) is for a library built without its face models
# compiled in.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool=$1
out=$2
sample=${3:-$root/build/sample}
models=()
[ -n "${4:-}" ] && models=(--models "$4")
# Debian's python3, where python3-pil is installed.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

for photo in grace_hopper_512x512.jpg astronaut.png; do
  stem=${photo%.*}
  "$tool" beautify "$sample/$photo" "$work/$stem-beautified.png" "${models[@]}"
  name=${stem%_512x512}
  "$python" "$root/scripts/side_by_side.py" "$sample/$photo" "$work/$stem-beautified.png" \
    "$out/${name}_before_after.jpg" --height 320 --quality 85
done
# The astronaut's face (the box the detector finds, with a margin), twice its size.
"$python" - "$sample/astronaut.png" "$work/astronaut-beautified.png" "$work" <<'PY'
import sys
from PIL import Image
for path, name in ((sys.argv[1], "before"), (sys.argv[2], "after")):
    face = Image.open(path).convert("RGB").crop((150, 55, 300, 205))
    face.resize((300, 300), Image.LANCZOS).save(f"{sys.argv[3]}/face-{name}.png")
PY
"$python" "$root/scripts/side_by_side.py" "$work/face-before.png" "$work/face-after.png" \
  "$out/astronaut_face_before_after.jpg" --quality 85
ls -l "$out"/*_before_after.jpg | awk '{print "wrote " $NF " (" $5 " bytes)"}'

#!/usr/bin/env bash
# Installs what is needed, fills the model cache in the build tree, builds the test
# configuration (AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LV_TEST_BUILD_DIR:-$root/build/test}
jobs=${LV_JOBS:-$(nproc)}

bash "$root/scripts/setup.sh"
# The sample photos the tool and install tests beautify.
bash "$root/scripts/sample.sh"
# The models the face tests run, fetched once and checked against tools/models/models.lock.json.
bash "$root/tools/models/setup_models.sh" --cache "$build/model-cache"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLV_SANITIZE=ON \
  -DLV_MODEL_CACHE="$build/model-cache"
cmake --build "$build" --parallel "$jobs"
ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 600

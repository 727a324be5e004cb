#!/usr/bin/env bash
# Installs what is needed, builds the test configuration (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LV_TEST_BUILD_DIR:-$root/build/test}
jobs=${LV_JOBS:-$(nproc)}

bash "$root/scripts/setup.sh"
# The sample photos the tool and install tests beautify.
bash "$root/scripts/sample.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLV_SANITIZE=ON
cmake --build "$build" --parallel "$jobs"
ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 600

#!/bin/sh
# The repository holds no model weights, converted models, packed assets or tarballs: they
# are fetched and made in the model cache.
# usage: no_model_files_test.sh SOURCE_ROOT
set -eu
root=$1
if ! files=$(git -C "$root" ls-files); then
  echo "FAIL: git ls-files cannot list $root" >&2
  exit 1
fi
[ -n "$files" ] || { echo "FAIL: git ls-files lists nothing in $root" >&2; exit 1; }
found=$(printf '%s\n' "$files" | grep -iE '\.(onnx|tflite|bin|data|dat|tgz)$' || true)
if [ -n "$found" ]; then
  echo "FAIL: the repository holds model files:" >&2
  printf '%s\n' "$found" >&2
  exit 1
fi
echo "no model files among $(printf '%s\n' "$files" | wc -l) tracked files"

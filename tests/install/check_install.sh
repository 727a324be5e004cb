#!/usr/bin/env bash
# Installs the built library into a scratch prefix, builds a caller outside the tree
# with CMake and with pkg-config, runs both, and checks the exported symbol set.
set -euo pipefail
build_dir=$1
source_dir=$2
extra_flags=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
lib=$(ls "$prefix"/lib*/libLucernova.so | head -n 1)
libdir=$(dirname "$lib")

# 1. CMake package.
cmake -S "$source_dir/tests/install/consumer" -B "$work/cmake-build" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="$extra_flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$extra_flags" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
LD_LIBRARY_PATH=$libdir "$work/cmake-build/consumer"

# 2. pkg-config and -lLucernova.
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046
g++ -std=c++17 $extra_flags "$source_dir/tests/install/consumer/main.cpp" \
  $(pkg-config --cflags --libs lucernova) -o "$work/pc-consumer"
LD_LIBRARY_PATH=$libdir "$work/pc-consumer"

# 3. Only the Lucernova interface is exported.
# Checked on mangled names: members and functions of the namespace (_ZN9Lucernova,
# _ZNK9Lucernova) and its type information and vtables.
bad=$(nm -D --defined-only "$lib" | awk '$2 != "A" {print $3}' |
  grep -Ev '^_Z(N|NK|TIN|TSN|TVN)9Lucernova' | c++filt || true)
if [ -n "$bad" ]; then
  echo "symbols outside Lucernova:: are exported:"
  echo "$bad" | head -n 40
  exit 1
fi
count=$(nm -D --defined-only "$lib" | awk '$2 != "A"' | wc -l)
[ "$count" -gt 0 ] || { echo "no symbol exported"; exit 1; }
echo "exports: $count symbols, all in Lucernova::"

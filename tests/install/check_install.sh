#!/usr/bin/env bash
# Installs the built library into a scratch prefix, checks that every installed header
# compiles on its own and is covered by the outside caller, builds that caller with CMake
# and with pkg-config (also as the README shows it, with an rpath), runs each build, and
# checks the exported symbol set.
set -euo pipefail
build_dir=$1
source_dir=$2
extra_flags=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
consumer=$source_dir/tests/install/consumer/main.cpp

# Runs a step quietly; on failure shows what it printed.
step() {
  local name=$1
  shift
  if ! "$@" >"$work/step.log" 2>&1; then
    echo "$name failed:"
    tail -n 60 "$work/step.log"
    exit 1
  fi
}

step "install" cmake --install "$build_dir" --prefix "$prefix"
lib=$(ls "$prefix"/lib*/libLucernova.so | head -n 1)
libdir=$(dirname "$lib")
includedir=$prefix/include

# 0. Each header stands alone, the umbrella header includes it and the caller covers it.
headers=$(cd "$includedir" && ls Lucernova/*.h)
[ -n "$headers" ] || { echo "no header installed"; exit 1; }
for h in $headers; do
  step "header $h alone" g++ -std=c++17 -Wall -Wextra -Werror -fsyntax-only -x c++ \
    -I"$includedir" - <<<"#include <$h>"
  if [ "$h" != Lucernova/Lucernova.h ] &&
    ! grep -q "#include \"$h\"" "$includedir/Lucernova/Lucernova.h"; then
    echo "Lucernova/Lucernova.h does not include $h"
    exit 1
  fi
  if ! grep -q "#include <$h>" "$consumer"; then
    echo "the outside caller ($consumer) has no section for $h"
    exit 1
  fi
done

# 0b. The umbrella header alone names the renderer enumerations.
step "renderer enumerations through Lucernova.h" g++ -std=c++17 -Wall -Wextra -Werror \
  -fsyntax-only -x c++ -I"$includedir" - <<<'#include <Lucernova/Lucernova.h>
static_assert(Lucernova::kParameterFlag_FaceRetouch == 1 && Lucernova::kEffectIndex_Rule == 65 &&
              Lucernova::kTextureType_RGB10A2 == 4 && Lucernova::kAIEffectType_E2EacneLight == 100 &&
              sizeof(Lucernova::HardwareAccelerationType) == 4, "renderer enumerations");'

# 1. CMake package, find_package(Lucernova) alone.
step "CMake configure of the caller" cmake -S "$source_dir/tests/install/consumer" \
  -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="$extra_flags" -DCMAKE_EXE_LINKER_FLAGS="$extra_flags"
step "CMake build of the caller" cmake --build "$work/cmake-build"
# CMake records the library's directory in the programs it builds.
env -u LD_LIBRARY_PATH "$work/cmake-build/consumer"

# 2. pkg-config alone; the program finds the library through LD_LIBRARY_PATH.
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046
step "pkg-config build of the caller" g++ -std=c++17 -Wall -Wextra $extra_flags "$consumer" \
  $(pkg-config --cflags --libs lucernova) -o "$work/pc-consumer"
LD_LIBRARY_PATH=$libdir "$work/pc-consumer"

# 2b. The README's recipe: pkg-config with the library's directory recorded as rpath runs
# without LD_LIBRARY_PATH.
pc_libdir=$(pkg-config --variable=libdir lucernova)
# shellcheck disable=SC2046
step "pkg-config build of the caller with rpath" g++ -std=c++17 -Wall -Wextra $extra_flags \
  "$consumer" $(pkg-config --cflags --libs lucernova) -Wl,-rpath,"$pc_libdir" \
  -o "$work/pc-rpath-consumer"
env -u LD_LIBRARY_PATH "$work/pc-rpath-consumer"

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
# The same on demangled names: each is a member of Lucernova::, or its type information or
# vtable. (The mangled check above is the one that catches a std:: member template whose
# demangled name begins with a Lucernova return type.)
bad=$(nm -DC --defined-only "$lib" | awk '$2 != "A"' | sed -E 's/^[0-9a-fA-F]+ [A-Za-z] //' |
  grep -Ev '^((typeinfo|typeinfo name|vtable) for )?Lucernova::' || true)
if [ -n "$bad" ]; then
  echo "demangled symbols outside Lucernova:: are exported:"
  echo "$bad" | head -n 40
  exit 1
fi
count=$(nm -D --defined-only "$lib" | awk '$2 != "A"' | wc -l)
[ "$count" -gt 0 ] || { echo "no symbol exported"; exit 1; }
echo "exports: $count symbols, all in Lucernova::"

#!/usr/bin/env bash
# Installs the built library into a scratch prefix, checks that every installed header
# compiles on its own and is covered by the outside caller, builds that caller with CMake
# and with pkg-config (also as the README shows it, with an rpath), runs each build, and
# checks the exported symbol set. Then it checks that the installed tool beautifies the
# sample photo with the installed resources alone, with the prefix moved and the source and
# build trees out of reach.
set -euo pipefail
build_dir=$1
source_dir=$2
extra_flags=${3:-}
sample=${4:-$source_dir/build/sample/astronaut.png}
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

# 4. The installed tool and its resources. Nothing installed names the source tree's
# resources folder, and the build tree's pointer file stays in the build tree.
tool=$prefix/bin/lucernova
resources_rel=share/lucernova/resources
[ -s "$prefix/$resources_rel/lucernova_param.json" ] ||
  { echo "no resources installed under $prefix/$resources_rel"; exit 1; }
# (grep reads to the end: with pipefail, an early exit of grep -q would fail the pipe.)
for f in "$tool" "$lib"; do
  if strings -a "$f" | grep -F "$source_dir/resources" >/dev/null; then
    echo "$f names the source tree's resources folder ($source_dir/resources)"
    exit 1
  fi
  if readelf -d "$f" | grep -E 'R(UN)?PATH' | grep -F "$build_dir" >/dev/null; then
    echo "$f looks for libraries in the build tree: $(readelf -d "$f" | grep -E 'R(UN)?PATH')"
    exit 1
  fi
done
others=$(find "$prefix/bin" -mindepth 1 ! -name lucernova)
[ -z "$others" ] || { echo "bin/ holds more than the tool: $others"; exit 1; }
[ -s "$sample" ] || { echo "no sample photo at $sample (scripts/sample.sh provides it)"; exit 1; }
# A PNG's signature and its header's width and height, in hex.
png_size() { od -An -tx1 -N24 "$1" | tr -d ' \n' | sed -E 's/^(.{16}).{16}(.{16})$/\1 \2/'; }
[ "$(png_size "$sample" | cut -d' ' -f1)" = 89504e470d0a1a0a ] ||
  { echo "the sample photo $sample is not a PNG"; exit 1; }
cp "$sample" "$work/sample.png"
# The leak checker's suppressions go along, for the run with the source tree hidden.
if [ -f "$source_dir/tests/lsan.supp" ] && [ -n "${LSAN_OPTIONS:-}" ]; then
  cp "$source_dir/tests/lsan.supp" "$work/lsan.supp"
  export LSAN_OPTIONS=${LSAN_OPTIONS//"$source_dir/tests/lsan.supp"/"$work/lsan.supp"}
fi

# The prefix moves; the tool, started from elsewhere with no --resources, finds the resources
# beside it and writes a photo of the sample's size.
moved=$work/moved
mv "$prefix" "$moved"
tool=$moved/bin/lucernova
# Prints the tool's output and fails unless it beautified the sample into $1.
beautify_sample() {
  local out=$1
  shift
  if ! (cd / && env -u LD_LIBRARY_PATH "$@" "$tool" beautify "$work/sample.png" "$out") \
    >"$work/tool.log" 2>&1; then
    echo "the installed tool did not beautify the sample:"
    cat "$work/tool.log"
    exit 1
  fi
  grep -qx "capture result 0" "$work/tool.log" || { cat "$work/tool.log"; exit 1; }
  if [ "$(png_size "$out")" != "$(png_size "$work/sample.png")" ]; then
    echo "$out is not a PNG of the sample's size: $(png_size "$out")"
    exit 1
  fi
}
beautify_sample "$work/moved.png"

# Without the installed resources it fails and names where it looked: it does not fall back
# to the source tree's, which is still there.
mv "$moved/$resources_rel" "$work/resources-away"
if (cd / && env -u LD_LIBRARY_PATH "$tool" beautify "$work/sample.png" "$work/none.png") \
  >"$work/tool.log" 2>&1; then
  echo "the installed tool beautified without its resources:"
  cat "$work/tool.log"
  exit 1
fi
grep -qF "'$moved/$resources_rel' not found" "$work/tool.log" ||
  { echo "the tool did not name the installed resources folder:"; cat "$work/tool.log"; exit 1; }
[ ! -e "$work/none.png" ] || { echo "a failed run wrote its output"; exit 1; }
mv "$work/resources-away" "$moved/$resources_rel"

# The source and build trees hidden under an empty folder, in a private mount namespace.
if unshare -m --propagation private true 2>/dev/null; then
  hidden=$(cd "$source_dir" && pwd -P)
  case "$work" in "$hidden"/*) hidden="" ;; esac
  if [ -n "$hidden" ]; then
    # shellcheck disable=SC2016 # the inner shell expands its own arguments
    beautify_sample "$work/hidden.png" unshare -m --propagation private \
      sh -c 'mount -t tmpfs none "$1" && shift && exec "$@"' sh "$hidden"
    echo "tool: beautified the sample with $source_dir hidden"
  fi
else
  echo "tool: no private mount namespace here, so the run with the source tree hidden is left out"
fi
echo "tool: beautified the sample from a moved prefix with its installed resources"

#!/usr/bin/env bash
# Provides build/sample/astronaut.png, a sample photo for the lucernova tool, taken from
# Debian's python3-skimage package: the package is downloaded and unpacked in a temporary
# directory, never installed. Safe to run again: a present sample is kept.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dest="$root/build/sample/astronaut.png"
member="usr/lib/python3/dist-packages/skimage/data/astronaut.png"

if [ -s "$dest" ]; then
  echo "sample: $dest present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# apt-get download needs the package lists; read them once if they are missing.
if ! apt-get download -qq python3-skimage 2>/dev/null; then
  $SUDO apt-get update -qq
  apt-get download -qq python3-skimage
fi
deb=$(ls python3-skimage_*.deb)
dpkg-deb -x "$deb" unpacked
if [ ! -s "unpacked/$member" ]; then
  echo "sample: $deb has no $member" >&2
  exit 1
fi
mkdir -p "$(dirname "$dest")"
cp "unpacked/$member" "$dest.tmp"
mv "$dest.tmp" "$dest"
echo "sample: wrote $dest"

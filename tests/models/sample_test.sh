#!/usr/bin/env bash
# Checks scripts/sample.sh against packages built here and an apt-get stand-in that hands
# them out (no network): photos unpacked once per package and checked, a present photo kept,
# a changed one unpacked again, and a package whose photo has other bytes, or none, fails
# naming the photo.
# usage: sample_test.sh SOURCE_ROOT
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A source tree of its own: the script and a list of two photos of one package.
tree=$work/tree
mkdir -p "$tree/scripts" "$work/bin" "$work/debs"
cp "$root/scripts/sample.sh" "$tree/scripts/"
member_a=usr/share/lvtest/a.png
member_b=usr/share/lvtest/b.jpg
printf 'first photo bytes\n' >"$work/a.png"
printf 'second photo bytes\n' >"$work/b.jpg"
sha_a=$(sha256sum "$work/a.png" | cut -d' ' -f1)
sha_b=$(sha256sum "$work/b.jpg" | cut -d' ' -f1)
cat >"$tree/scripts/photos.json" <<JSON
[
  {"name": "a.png", "package": "lvtest-photos", "member": "$member_a", "sha256": "$sha_a"},
  {"name": "b.jpg", "package": "lvtest-photos", "member": "$member_b", "sha256": "$sha_b"}
]
JSON

# make_deb A_FILE B_FILE: the package, holding the files given ("-" leaves one out).
make_deb() {
  local pkg=$work/pkg
  rm -rf "$pkg"
  mkdir -p "$pkg/DEBIAN" "$pkg/usr/share/lvtest"
  printf 'Package: lvtest-photos\nVersion: 1.0\nArchitecture: all\nMaintainer: test <t@example.org>\nDescription: test photos\n' \
    >"$pkg/DEBIAN/control"
  [ "$1" = - ] || cp "$1" "$pkg/$member_a"
  [ "$2" = - ] || cp "$2" "$pkg/$member_b"
  dpkg-deb --root-owner-group -b "$pkg" "$work/debs/lvtest-photos_1.0_all.deb" >/dev/null
}

# The apt-get stand-in: "download NAME" copies the package here, every call is logged.
cat >"$work/bin/apt-get" <<STUB
#!/bin/sh
echo "\$*" >>"$work/apt.log"
[ "\$1" = update ] && exit 0
for a in "\$@"; do name=\$a; done
cp "$work/debs/\${name}_1.0_all.deb" . 2>/dev/null || { echo "E: no package \$name" >&2; exit 100; }
STUB
chmod +x "$work/bin/apt-get"
run_sample() { PATH="$work/bin:$PATH" bash "$tree/scripts/sample.sh" >"$work/out" 2>"$work/err"; }
downloads() { grep -c '^download' "$work/apt.log" 2>/dev/null || true; }
dest=$tree/build/sample

# Both photos from one download, each checked.
make_deb "$work/a.png" "$work/b.jpg"
if run_sample; then
  cmp -s "$dest/a.png" "$work/a.png" || fail "a.png was not unpacked as packaged"
  cmp -s "$dest/b.jpg" "$work/b.jpg" || fail "b.jpg was not unpacked as packaged"
  [ "$(downloads)" = 1 ] || fail "two photos of one package took $(downloads) downloads"
else
  fail "a first run fails: $(cat "$work/err")"
fi

# A second run keeps both and downloads nothing.
before=$(stat -c %Y.%i "$dest/a.png" "$dest/b.jpg")
run_sample || fail "a second run fails: $(cat "$work/err")"
[ "$(grep -c ' present$' "$work/out")" = 2 ] || fail "a second run does not keep both: $(cat "$work/out")"
[ "$(stat -c %Y.%i "$dest/a.png" "$dest/b.jpg")" = "$before" ] || fail "a second run rewrote the photos"
[ "$(downloads)" = 1 ] || fail "a second run downloaded again"

# A changed byte in an unpacked photo: said, and the photo unpacked again.
printf 'first photo bytez\n' >"$dest/a.png"
if run_sample; then
  grep -q "a.png has SHA-256 .*unpacking it again" "$work/out" || fail "a changed a.png is not named: $(cat "$work/out")"
  cmp -s "$dest/a.png" "$work/a.png" || fail "a changed a.png was not unpacked again"
else
  fail "a changed unpacked photo fails: $(cat "$work/err")"
fi

# A package whose photo has other bytes, or lacks it: fails naming the photo, keeps nothing.
printf 'first photo bytez\n' >"$work/a-changed.png"
cases=("$work/a-changed.png|a.png ($member_a of lvtest-photos_1.0_all.deb) has SHA-256"
       "-|has no $member_a (for a.png)")
[ "${#cases[@]}" -gt 0 ]
for entry in "${cases[@]}"; do
  IFS='|' read -r photo expected <<<"$entry"
  make_deb "$photo" "$work/b.jpg"
  rm -f "$dest/a.png"
  if run_sample; then
    fail "a package with '$photo' for a.png passes"
  else
    grep -qF -- "$expected" "$work/err" || fail "a package with '$photo' fails without '$expected': $(cat "$work/err")"
    [ ! -e "$dest/a.png" ] || fail "a package with '$photo' left an a.png"
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "sample: every case passed"

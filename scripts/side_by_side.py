#!/usr/bin/env python3
"""Puts a photo and its beautified result side by side, "before" on the left, in one picture.

usage: side_by_side.py BEFORE AFTER OUT [--height H] [--quality Q]

Both photos must have the same size. --height scales the pair to H rows (default: the
photos' own height); OUT is written as PNG or JPEG by its extension, JPEG at quality Q
(default 90). Needs Debian's python3-pil.
"""

import argparse
import sys

from PIL import Image, ImageDraw

GAP = 4  # white columns between the two halves


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("out")
    parser.add_argument("--height", type=int, default=0)
    parser.add_argument("--quality", type=int, default=90)
    args = parser.parse_args()
    if not args.out.lower().endswith((".png", ".jpg", ".jpeg")):
        sys.exit(f"side_by_side: cannot tell the type of '{args.out}' (use .png, .jpg or .jpeg)")
    if not 1 <= args.quality <= 100:
        sys.exit("side_by_side: --quality takes 1..100")
    try:
        before = Image.open(args.before).convert("RGB")
        after = Image.open(args.after).convert("RGB")
    except OSError as error:
        sys.exit(f"side_by_side: {error}")
    if before.size != after.size:
        sys.exit(f"side_by_side: '{args.before}' is {before.size[0]}x{before.size[1]} but "
                 f"'{args.after}' is {after.size[0]}x{after.size[1]}")
    if args.height < 0 or args.height > 8192:
        sys.exit("side_by_side: --height takes 1..8192 (0: the photos' own)")
    if args.height:
        width = max(1, round(before.size[0] * args.height / before.size[1]))
        before = before.resize((width, args.height), Image.LANCZOS)
        after = after.resize((width, args.height), Image.LANCZOS)
    width, height = before.size
    pair = Image.new("RGB", (2 * width + GAP, height), "white")
    pair.paste(before, (0, 0))
    pair.paste(after, (width + GAP, 0))
    draw = ImageDraw.Draw(pair)
    for x, label in ((0, "before"), (width + GAP, "after")):
        box = draw.textbbox((x + 6, 6), label)
        draw.rectangle((box[0] - 3, box[1] - 3, box[2] + 3, box[3] + 3), fill="black")
        draw.text((x + 6, 6), label, fill="white")
    if args.out.lower().endswith(".png"):
        pair.save(args.out, optimize=True)
    else:
        pair.save(args.out, quality=args.quality, optimize=True)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Authors the built-in materials of the engine's own cells into resources/render/BuildIn/Material/.

  1166466556_252005700  the glyph strip of the text cell: 128 cells of CELL x CELL pixels side
                        by side (byte c in cell c), white ink on transparent ground, drawn from
                        the bitmap font below (each font pixel X_SCALE wide, Y_SCALE high);
                        cells 0..32 and 127 are blank;
  1166466556_252005701  the engine's anchored mark, the same image as
                        tools/filter_materials/image_layers.py writes as mark_01.png.

and writes effect/filters/AlphabetMetrics.inc, the two metrics per byte value 0..255 whose
halves, each truncated, add up to the pen advance; every glyph's ink lies within its advance.
Both files are written byte for byte the same on every run.

Usage:
  tools/gen_glyph_strip.py [--output resources/render/BuildIn/Material]
                           [--metrics effect/filters/AlphabetMetrics.inc]
"""

import argparse
import os
import sys

CELL = 28
CELLS = 128
X_SCALE, Y_SCALE = 2, 3
TOP = 3  # first ink row of a cell
STRIP_NAME = "1166466556_252005700"
MARK_NAME = "1166466556_252005701"

# The font: 7 rows per glyph, '#' ink, rows of one glyph of equal width.
FONT = {
    "!": "#/#/#/#/#/./#",
    '"': "#.#/#.#/.../.../.../.../...",
    "#": ".#.#./#####/.#.#./.#.#./#####/.#.#./.....",
    "$": ".###./#.#../.###./..#.#/..#.#/####./..#..",
    "%": "##..#/##.#./..#../.#.../#..##/...##/.....",
    "&": ".##../#..#./.##../.#..#/#.##./#..#./.##.#",
    "'": "#/#/././././.",
    "(": ".#/#./#./#./#./#./.#",
    ")": "#./.#/.#/.#/.#/.#/#.",
    "*": "...../#.#.#/.###./#####/.###./#.#.#/.....",
    "+": "...../..#../..#../#####/..#../..#../.....",
    ",": "../../../../.#/.#/#.",
    "-": "..../..../..../####/..../..../....",
    ".": "./././././#/#",
    "/": "....#/...#./...#./..#../.#.../.#.../#....",
    "0": ".###./#...#/#..##/#.#.#/##..#/#...#/.###.",
    "1": ".#./##./.#./.#./.#./.#./###",
    "2": ".###./#...#/....#/..##./.#.../#..../#####",
    "3": "####./....#/....#/.###./....#/....#/####.",
    "4": "...#./..##./.#.#./#..#./#####/...#./...#.",
    "5": "#####/#..../####./....#/....#/#...#/.###.",
    "6": ".###./#..../#..../####./#...#/#...#/.###.",
    "7": "#####/....#/...#./..#../.#.../.#.../.#...",
    "8": ".###./#...#/#...#/.###./#...#/#...#/.###.",
    "9": ".###./#...#/#...#/.####/....#/....#/.###.",
    ":": "./#/#/./#/#/.",
    ";": "../.#/.#/../.#/.#/#.",
    "<": "...#/..#./.#../#.../.#../..#./...#",
    "=": "..../..../####/..../####/..../....",
    ">": "#.../.#../..#./...#/..#./.#../#...",
    "?": ".###./#...#/....#/...#./..#../...../..#..",
    "@": ".###./#...#/#.###/#.#.#/#.###/#..../.####",
    "A": ".###./#...#/#...#/#####/#...#/#...#/#...#",
    "B": "####./#...#/#...#/####./#...#/#...#/####.",
    "C": ".###./#...#/#..../#..../#..../#...#/.###.",
    "D": "####./#...#/#...#/#...#/#...#/#...#/####.",
    "E": "#####/#..../#..../####./#..../#..../#####",
    "F": "#####/#..../#..../####./#..../#..../#....",
    "G": ".###./#...#/#..../#.###/#...#/#...#/.####",
    "H": "#...#/#...#/#...#/#####/#...#/#...#/#...#",
    "I": "###/.#./.#./.#./.#./.#./###",
    "J": "..###/...#./...#./...#./#..#./#..#./.##..",
    "K": "#...#/#..#./#.#../##.../#.#../#..#./#...#",
    "L": "#..../#..../#..../#..../#..../#..../#####",
    "M": "#.....#/##...##/#.#.#.#/#..#..#/#.....#/#.....#/#.....#",
    "N": "#...#/##..#/#.#.#/#..##/#...#/#...#/#...#",
    "O": ".###./#...#/#...#/#...#/#...#/#...#/.###.",
    "P": "####./#...#/#...#/####./#..../#..../#....",
    "Q": ".###./#...#/#...#/#...#/#.#.#/#..#./.##.#",
    "R": "####./#...#/#...#/####./#.#../#..#./#...#",
    "S": ".####/#..../#..../.###./....#/....#/####.",
    "T": "#####/..#../..#../..#../..#../..#../..#..",
    "U": "#...#/#...#/#...#/#...#/#...#/#...#/.###.",
    "V": "#...#/#...#/#...#/#...#/#...#/.#.#./..#..",
    "W": "#.......#/#.......#/#...#...#/#...#...#/#..#.#..#/#.#...#.#/.#.....#.",
    "X": "#...#/#...#/.#.#./..#../.#.#./#...#/#...#",
    "Y": "#...#/#...#/.#.#./..#../..#../..#../..#..",
    "Z": "#####/....#/...#./..#../.#.../#..../#####",
    "[": "##/#./#./#./#./#./##",
    "\\": "#..../.#.../.#.../..#../...#./...#./....#",
    "]": "##/.#/.#/.#/.#/.#/##",
    "^": "..#../.#.#./#...#/...../...../...../.....",
    "_": "...../...../...../...../...../...../#####",
    "`": "#./.#/../../../../..",
    "a": "..../..../.##./...#/.###/#..#/.###",
    "b": "#.../#.../###./#..#/#..#/#..#/###.",
    "c": "..../..../.###/#.../#.../#.../.###",
    "d": "...#/...#/.###/#..#/#..#/#..#/.###",
    "e": "..../..../.##./#..#/####/#.../.###",
    "f": "..##/.#../.#../####/.#../.#../.#..",
    "g": "..../.###/#..#/#..#/.###/...#/.##.",
    "h": "#.../#.../###./#..#/#..#/#..#/#..#",
    "i": "#/./#/#/#/#/#",
    "j": ".#/../.#/.#/.#/.#/#.",
    "k": "#.../#.../#..#/#.#./##../#.#./#..#",
    "l": "#/#/#/#/#/#/#",
    "m": "...../...../####./#.#.#/#.#.#/#.#.#/#.#.#",
    "n": "..../..../###./#..#/#..#/#..#/#..#",
    "o": "..../..../.##./#..#/#..#/#..#/.##.",
    "p": "..../###./#..#/#..#/###./#.../#...",
    "q": "..../.###/#..#/#..#/.###/...#/...#",
    "r": "..../..../#.##/##../#.../#.../#...",
    "s": "..../..../.###/#.../.##./...#/###.",
    "t": ".#../.#../####/.#../.#../.#../..##",
    "u": "..../..../#..#/#..#/#..#/#..#/.###",
    "v": "...../...../#...#/#...#/#...#/.#.#./..#..",
    "w": "...../...../#...#/#...#/#.#.#/#.#.#/.#.#.",
    "x": "..../..../#..#/#..#/.##./#..#/#..#",
    "y": "..../#..#/#..#/#..#/.###/...#/.##.",
    "z": "..../..../####/...#/..#./.#../####",
    "{": "..#/.#./.#./#../.#./.#./..#",
    "|": "#/#/#/#/#/#/#",
    "}": "#../.#./.#./..#/.#./.#./#..",
    "~": "...../...../.#..#/#.#.#/#..#./...../.....",
}

# (first, second) metrics that the font does not give by its widths.
FIXED = {ord(" "): (0, 35), ord("!"): (6, 5), ord("0"): (3, 25), ord("A"): (-1, 39),
         ord("W"): (-1, 55), ord("a"): (2, 27), ord("i"): (4, 5), 127: (7, 28), 160: (0, 0)}
CONTROL = (7, 28)   # bytes 0..31
HIGH = (35, 35)     # bytes 128..159
BLANK = (0, 0)      # bytes 161..255


def trunc_half(v):
    return int(v / 2)  # toward zero


def advance(metric):
    return trunc_half(metric[0]) + trunc_half(metric[1])


def glyph_rows(char):
    rows = FONT[char].split("/")
    if len(rows) != 7 or len({len(r) for r in rows}) != 1:
        raise SystemExit(f"glyph {char!r}: 7 rows of one width needed")
    return rows


def metrics_table():
    table = []
    for c in range(256):
        if c in FIXED:
            table.append(FIXED[c])
        elif c < 32:
            table.append(CONTROL)
        elif 128 <= c < 160:
            table.append(HIGH)
        elif c > 160:
            table.append(BLANK)
        else:
            width = len(glyph_rows(chr(c))[0]) * X_SCALE
            table.append((2, 2 * (width + 2)))  # one pixel before the ink, two after
    return table


def ink_offset(c, table):
    """The first ink column of glyph c inside its cell: its ink ends within its advance."""
    width = len(glyph_rows(chr(c))[0]) * X_SCALE
    room = advance(table[c]) - width
    if room < 0:
        raise SystemExit(f"glyph {chr(c)!r} of {width} pixels is wider than its advance")
    return min(room, max(0, trunc_half(table[c][0])))


def strip_rows(table):
    rows = [bytearray(4 * CELL * CELLS) for _ in range(CELL)]
    for c in range(33, 127):
        glyph = glyph_rows(chr(c))
        x0 = c * CELL + ink_offset(c, table)
        for j, line in enumerate(glyph):
            for i, bit in enumerate(line):
                if bit != "#":
                    continue
                for dy in range(Y_SCALE):
                    row = rows[TOP + j * Y_SCALE + dy]
                    for dx in range(X_SCALE):
                        x = x0 + i * X_SCALE + dx
                        row[4 * x:4 * x + 4] = b"\xff\xff\xff\xff"
    return [bytes(r) for r in rows]


def metrics_text(table):
    lines = ["// The two pen metrics of each byte value: the advance is first / 2 + second / 2, each",
             "// half truncated toward zero. Written by tools/gen_glyph_strip.py with the glyph strip;",
             "// do not edit.",
             "{"]
    for c, (first, second) in enumerate(table):
        name = repr(chr(c)) if 32 <= c < 127 else str(c)
        lines.append(f"    {{{first}, {second}}},  // {name}")
    lines.append("}")
    return "\n".join(lines) + "\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.normpath(os.path.join(here, ".."))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", default=os.path.join(root, "resources/render/BuildIn/Material"))
    parser.add_argument("--metrics", default=os.path.join(root, "effect/filters/AlphabetMetrics.inc"))
    args = parser.parse_args()

    sys.path.insert(0, here)
    sys.dont_write_bytecode = True
    from makeup_materials.common import write_png
    from filter_materials.image_layers import MARK_H, MARK_W, mark_rows

    missing = [chr(c) for c in range(33, 127) if chr(c) not in FONT]
    if missing:
        raise SystemExit(f"no glyph for {missing}")
    table = metrics_table()
    os.makedirs(args.output, exist_ok=True)
    write_png(args.output, STRIP_NAME, CELL * CELLS, CELL, strip_rows(table))
    write_png(args.output, MARK_NAME, MARK_W, MARK_H, mark_rows())
    with open(args.metrics, "w", encoding="utf-8", newline="\n") as f:
        f.write(metrics_text(table))


if __name__ == "__main__":
    main()

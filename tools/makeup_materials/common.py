"""What the makeup material families share: the face canvas, the template readers, PNG
writing and the look-up image and band rasterisers."""

import os
import re
import struct
import zlib

# Every material is drawn on the standard face canvas over the mode-1 face template.
CANVAS_W, CANVAS_H = 1000, 1500
LANDMARKS = 194


def read_mode1_landmarks(path):
    """The 194 mode-1 template landmarks in canvas pixels."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    start = text.find("kTemplateLandmarks")
    end = text.find("kTemplateMeshPoints")
    if start < 0 or end < start:
        raise SystemExit(f"{path}: no kTemplateLandmarks table")
    pairs = re.findall(r"\{\s*(-?[0-9.eE+-]+)f\s*,\s*(-?[0-9.eE+-]+)f\s*\}", text[start:end])
    if len(pairs) < LANDMARKS:
        raise SystemExit(f"{path}: {len(pairs)} landmark rows, expected {LANDMARKS}")
    points = [(float(x) * CANVAS_W, float(y) * CANVAS_H) for x, y in pairs[:LANDMARKS]]
    if all(p == (0.0, 0.0) for p in points):
        raise SystemExit(f"{path}: the landmark table is empty")
    return points


def read_material_eyes(path, required):
    """The material eye contours {landmark: (x, y)} of the first template mode; every
    landmark of `required` must be present."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    start = text.find("kMaterialEyePoints1")
    end = text.find("kMaterialEyePoints2")
    if start < 0 or end < start:
        raise SystemExit(f"{path}: no kMaterialEyePoints1 table")
    rows = re.findall(r"\{\s*(\d+)\s*,\s*(-?[0-9.]+)f\s*,\s*(-?[0-9.]+)f\s*\}", text[start:end])
    points = {int(i): (float(x), float(y)) for i, x, y in rows}
    for i in required:
        if i not in points:
            raise SystemExit(f"{path}: no material point {i}")
    return points


def smoothstep(t):
    t = max(0.0, min(1.0, t))
    return t * t * (3.0 - 2.0 * t)


def rgba_png(width, height, pixel_rows):
    """PNG bytes of RGBA rows (bytes objects of 4 * width)."""
    raw = b"".join(b"\x00" + row for row in pixel_rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def write_png(output, name, width, height, rows):
    with open(os.path.join(output, name), "wb") as f:
        f.write(rgba_png(width, height, rows))


def lut_rows(tiles, tile_size, colour, pull):
    """Rows of a look-up image of tiles x tiles tiles of tile_size x tile_size (blue by tile,
    red across and green down a tile) moving every colour `pull` of the way to `colour`."""
    size = tiles * tile_size
    top = tile_size - 1
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            source = (x % tile_size, y % tile_size, (y // tile_size) * tiles + x // tile_size)
            for k in range(3):
                c = source[k] * 255.0 / top
                row.append(int(c + (colour[k] - c) * pull + 0.5))
            row.append(255)
        rows.append(bytes(row))
    return rows


def band_rows(bands, colour):
    """Rows of the canvas for bands of (x0, y0, x1, y1, weight(x, y)): `colour(w)` gives the
    RGBA bytes of a pixel of weight level w > 0; other pixels are `colour(0)`."""
    blank = colour(0)
    empty = blank * CANVAS_W
    rows = []
    for j in range(CANVAS_H):
        inside = [b for b in bands if b[1] <= j <= b[3]]
        if not inside:
            rows.append(empty)
            continue
        row = bytearray(empty)
        for x0, _, x1, _, weight in inside:
            for i in range(max(0, x0), min(CANVAS_W, x1 + 1)):
                level = int(weight(i + 0.5, j + 0.5) * 255.0 + 0.5)
                if level > 0:
                    row[4 * i:4 * i + 4] = colour(level)
        rows.append(bytes(row))
    return rows

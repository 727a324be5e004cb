"""Colour look-up images of the colour-lookup cells, 512 x 512 (8 x 8 tiles of 64 x 64, blue
by tile, red across and green down a tile, as tools/makeup_materials/common.py lays them out).
  lut_warm_01.png  a warm grade: red lifted and blue lowered by gamma curves (WARM_GAMMA),
                   green by a milder one, so grey turns amber and black and white stay put;
  lut_skin_01.png  every colour moved SKIN_PULL of the way to SKIN_ROSE, a rosy, brighter
                   skin tone for the cells that act on the skin mask only.
"""

from makeup_materials.common import lut_rows, write_png

TILES, TILE_SIZE = 8, 64
# Gamma per channel (red, green, blue) of the warm grade: below 1 lifts, above 1 lowers.
WARM_GAMMA = (0.8, 0.95, 1.25)
SKIN_ROSE = (250, 196, 190)
SKIN_PULL = 0.45


def curve_rows(tiles, tile_size, gamma):
    """Rows of a look-up image mapping each channel c to 255 * (c / 255) ** gamma."""
    size = tiles * tile_size
    top = tile_size - 1
    tables = [[int(255.0 * (level / top) ** g + 0.5) for level in range(tile_size)] for g in gamma]
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            source = (x % tile_size, y % tile_size, (y // tile_size) * tiles + x // tile_size)
            row.extend(tables[k][source[k]] for k in range(3))
            row.append(255)
        rows.append(bytes(row))
    return rows


def write(args):
    size = TILES * TILE_SIZE
    write_png(args.output, "lut_warm_01.png", size, size, curve_rows(TILES, TILE_SIZE, WARM_GAMMA))
    write_png(args.output, "lut_skin_01.png", size, size,
              lut_rows(TILES, TILE_SIZE, SKIN_ROSE, SKIN_PULL))

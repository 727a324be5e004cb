"""Lipstick: materials on the template's mouth rectangle (region 1 of ModelFace2D.cpp,
[350, 800, 300, 120], the texture frame of the lip mesh), so their "RoiRect" is that
rectangle and the cells load them whole. The weight is 1 inside the outer lip contour
(landmarks 73-94) more than LIP_SOFT_EDGE pixels from it and falls to 0 at the contour by a
smoothstep.
  lipstick_mask_01.png   the weight in red, green and blue (alpha 255): the mask the LUT
                         lipstick cell recolours through;
  lipstick_lut_01.png    a 512 x 512 look-up image (8 x 8 tiles of 64 x 64, blue by tile,
                         red across and green down a tile) moving every colour LIP_LUT_PULL
                         of the way to LIP_RED;
  lipstick_image_01.png  LIP_RED with the weight in alpha: the layer the image lipstick cell
                         blends.
"""

from .common import lut_rows, read_mode1_landmarks, write_png

# The lipstick's frame on the canvas (x, y, width, height), its outer lip contour, colour,
# soft edge in pixels and the look-up image's pull towards the colour.
LIP_RECT = (350, 800, 300, 120)
LIP_OUTER = tuple(range(73, 95))
LIP_RED = (196, 30, 58)
LIP_SOFT_EDGE = 6.0
LIP_LUT_PULL = 0.65


def lip_weights(points):
    """Rows of weights (0 .. 255) over LIP_RECT inside the outer lip contour."""
    x0, y0, width, height = LIP_RECT
    contour = [points[i] for i in LIP_OUTER]
    edges = list(zip(contour, contour[1:] + contour[:1]))
    rows = []
    for j in range(height):
        y = y0 + j + 0.5
        row = []
        for i in range(width):
            x = x0 + i + 0.5
            inside = False
            nearest = float("inf")
            for (ax, ay), (bx, by) in edges:
                if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                    inside = not inside
                dx, dy = bx - ax, by - ay
                length = dx * dx + dy * dy
                t = 0.0 if length == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length))
                nearest = min(nearest, ((x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2) ** 0.5)
            if not inside:
                row.append(0)
                continue
            t = min(1.0, nearest / LIP_SOFT_EDGE)
            row.append(int(t * t * (3.0 - 2.0 * t) * 255.0 + 0.5))
        rows.append(row)
    return rows


def write(args):
    weights = lip_weights(read_mode1_landmarks(args.template))
    width, height = LIP_RECT[2], LIP_RECT[3]
    write_png(args.output, "lipstick_mask_01.png", width, height,
              [bytes(b for w in row for b in (w, w, w, 255)) for row in weights])
    write_png(args.output, "lipstick_image_01.png", width, height,
              [bytes(b for w in row for b in LIP_RED + (w,)) for row in weights])
    write_png(args.output, "lipstick_lut_01.png", 512, 512, lut_rows(8, 64, LIP_RED, LIP_LUT_PULL))

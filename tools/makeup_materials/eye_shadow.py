"""Eye shadow: materials on the whole canvas over the material eye contours the eye meshes
are fitted to (kMaterialEyePoints1 of service/face/ModelFace2D.cpp: per eye the outer corner,
the upper lid, the inner corner, then the lower lid), so their "RoiRect" is
[0, 0, 1000, 1500] and the cells cut them to each eye mesh's frame. Over each upper lid lies a
soft band: its weight rises from 0 at EYE_BAND_BELOW pixels below the lid line to 1 at
EYE_BAND_BELOW above it, stays 1 up to 0.45 of EYE_BAND_HEIGHT above the lid and falls to 0
at EYE_BAND_HEIGHT; across the eye it rises from 0 at each corner to 1 at EYE_BAND_TAPER
pixels inside it, so nothing is drawn beyond the corners.
  eye_shadow_mask_left_01.png   the image-left lid's band, the weight in red, green and blue
  eye_shadow_mask_right_01.png  (alpha 255): the masks the LUT eye-shadow cells recolour
                                through;
  eye_shadow_image_01.png       EYE_SHADOW with the weight of both bands in alpha: the layer
                                the image eye-shadow cells blend;
  eye_shadow_lut_01.png         a 64 x 64 look-up image (4 x 4 tiles of 16 x 16, blue by tile,
                                red across and green down a tile) moving every colour
                                EYE_LUT_PULL of the way to EYE_PLUM, darkening it.
"""

from .common import CANVAS_H, CANVAS_W, band_rows, lut_rows, read_material_eyes, smoothstep, write_png

# The eye-shadow band over each upper lid (canvas pixels), its colour and the look-up image's
# plum and pull.
EYE_BAND_HEIGHT = 55.0
EYE_BAND_BELOW = 3.0
EYE_BAND_TAPER = 24.0
EYE_SHADOW = (120, 62, 112)
EYE_PLUM = (92, 40, 84)
EYE_LUT_PULL = 0.5
# The material eye contour points of each eye, in the order outer corner, upper lid (3), inner
# corner, lower lid (3).
LEFT_MATERIAL_EYE = tuple(range(18, 26))
RIGHT_MATERIAL_EYE = tuple(range(36, 44))


def lid_band(eyes, contour):
    """(x0, y0, x1, y1, weight(x, y)) of the band over one eye's upper lid."""
    lid = [eyes[i] for i in contour[:5]]
    lid.sort(key=lambda p: p[0])
    left, right = lid[0][0], lid[-1][0]

    def lid_y(x):
        for (ax, ay), (bx, by) in zip(lid, lid[1:]):
            if ax <= x <= bx and bx > ax:
                return ay + (x - ax) * (by - ay) / (bx - ax)
        return lid[0][1] if x < left else lid[-1][1]

    def weight(x, y):
        if x <= left or x >= right:
            return 0.0
        above = lid_y(x) - y
        if above <= -EYE_BAND_BELOW or above >= EYE_BAND_HEIGHT:
            return 0.0
        if above < EYE_BAND_BELOW:
            v = smoothstep((above + EYE_BAND_BELOW) / (2.0 * EYE_BAND_BELOW))
        elif above <= 0.45 * EYE_BAND_HEIGHT:
            v = 1.0
        else:
            v = smoothstep((EYE_BAND_HEIGHT - above) / (0.55 * EYE_BAND_HEIGHT))
        h = smoothstep(min(x - left, right - x) / EYE_BAND_TAPER)
        return v * h

    top = min(p[1] for p in lid) - EYE_BAND_HEIGHT
    bottom = max(p[1] for p in lid) + EYE_BAND_BELOW
    return int(left), int(top) - 1, int(right) + 1, int(bottom) + 1, weight


def write(args):
    eyes = read_material_eyes(args.model_face, LEFT_MATERIAL_EYE + RIGHT_MATERIAL_EYE)
    left_band = lid_band(eyes, LEFT_MATERIAL_EYE)
    right_band = lid_band(eyes, RIGHT_MATERIAL_EYE)
    grey = lambda w: bytes((w, w, w, 255))
    write_png(args.output, "eye_shadow_mask_left_01.png", CANVAS_W, CANVAS_H,
              band_rows([left_band], grey))
    write_png(args.output, "eye_shadow_mask_right_01.png", CANVAS_W, CANVAS_H,
              band_rows([right_band], grey))
    write_png(args.output, "eye_shadow_image_01.png", CANVAS_W, CANVAS_H,
              band_rows([left_band, right_band], lambda w: bytes(EYE_SHADOW + (w,))))
    write_png(args.output, "eye_shadow_lut_01.png", 64, 64, lut_rows(4, 16, EYE_PLUM, EYE_LUT_PULL))

"""Under-eye highlight (silkworm): one mask per eye on the template's under-eye rectangle
(left 260, 535, 180 x 90; right 575, 535, 180 x 90, mode-1 canvas pixels), so its "RoiRect"
is that rectangle and the cell uses it whole. Below the lower lid line of the mode-1
landmarks (per eye the outer corner and the lower lid to the inner corner: 18, 25, 24, 23, 22
and 36, 43, 42, 41, 40) lie two bands, each tapered to 0 at the eye corners over SILK_TAPER
pixels: green, the brighten weight, rising from SILK_GREEN[0] to SILK_GREEN[1] pixels below the
lid, 1 down to SILK_GREEN[2] and 0 again at SILK_GREEN[3]; blue, the gamma weight, at most
SILK_BLUE_PEAK, rising from SILK_BLUE[0] to SILK_BLUE[1], falling from SILK_BLUE[2] to 0 at
SILK_BLUE[3]. Red is 0, alpha 255; nothing is drawn above the lid.
  silkworm_left_01.png   the image-left eye's mask, 180 x 90;
  silkworm_right_01.png  the image-right eye's mask, 180 x 90.
"""

from .common import read_mode1_landmarks, smoothstep, write_png

SILK_RECTS = {"left": (260, 535, 180, 90), "right": (575, 535, 180, 90)}
SILK_LIDS = {"left": (18, 25, 24, 23, 22), "right": (36, 43, 42, 41, 40)}
# Canvas pixels below the lid line.
SILK_GREEN = (1.0, 5.0, 34.0, 44.0)
SILK_BLUE = (40.0, 46.0, 50.0, 58.0)
SILK_BLUE_PEAK = 0.6
SILK_TAPER = 18.0


def ramp(below, rise0, rise1, fall0, fall1):
    """0 outside rise0 .. fall1, 1 between rise1 and fall0, smooth in between."""
    if below <= rise0 or below >= fall1:
        return 0.0
    if below < rise1:
        return smoothstep((below - rise0) / (rise1 - rise0))
    if below <= fall0:
        return 1.0
    return smoothstep((fall1 - below) / (fall1 - fall0))


def under_eye_rows(points, side):
    x0, y0, w, h = SILK_RECTS[side]
    lid = sorted((points[i] for i in SILK_LIDS[side]), key=lambda p: p[0])
    left, right = lid[0][0], lid[-1][0]

    def lid_y(x):
        for (ax, ay), (bx, by) in zip(lid, lid[1:]):
            if ax <= x <= bx and bx > ax:
                return ay + (x - ax) * (by - ay) / (bx - ax)
        return lid[0][1] if x < left else lid[-1][1]

    rows = []
    for j in range(h):
        row = bytearray()
        y = y0 + j + 0.5
        for i in range(w):
            x = x0 + i + 0.5
            taper = smoothstep(min(x - left, right - x) / SILK_TAPER) if left < x < right else 0.0
            below = y - lid_y(x)
            green = ramp(below, *SILK_GREEN) * taper
            blue = ramp(below, *SILK_BLUE) * SILK_BLUE_PEAK * taper
            row += bytes((0, int(green * 255.0 + 0.5), int(blue * 255.0 + 0.5), 255))
        rows.append(bytes(row))
    return rows


def write(args):
    points = read_mode1_landmarks(args.template)
    for side in ("left", "right"):
        _, _, w, h = SILK_RECTS[side]
        write_png(args.output, f"silkworm_{side}_01.png", w, h, under_eye_rows(points, side))

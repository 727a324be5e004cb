"""Face masks of the distortion correction and dispersion packets, written beside the filter
folder into resources/render/Effect/finishing/ (the sibling "finishing" of --output). Both are
drawn over the standard face canvas (1000 x 1500, the materials' default rectangle) at a
quarter of its size, around the ellipse through the box of the mode-1 template landmarks:
  distortion_correction_mask.png  250 x 375, green 1 over the cheeks, jaw and middle of the
                                  face (inside INNER of the ellipse), falling smoothly to 0 at
                                  the outline; red and blue 0, alpha 255;
  dispersion_face_mask.png        250 x 375, the same shape in red, green and blue (white over
                                  the face), alpha 255.
"""

import math
import os

from makeup_materials.common import CANVAS_H, CANVAS_W, read_mode1_landmarks, smoothstep, write_png

WIDTH, HEIGHT = 250, 375
INNER = 0.7


def face_weights(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    cx, cy = (min(xs) + max(xs)) / 2.0, (min(ys) + max(ys)) / 2.0
    a, b = (max(xs) - min(xs)) / 2.0, (max(ys) - min(ys)) / 2.0
    rows = []
    for y in range(HEIGHT):
        dy = ((y + 0.5) * CANVAS_H / HEIGHT - cy) / b
        row = []
        for x in range(WIDTH):
            dx = ((x + 0.5) * CANVAS_W / WIDTH - cx) / a
            r = math.sqrt(dx * dx + dy * dy)
            row.append(smoothstep((1.0 - r) / (1.0 - INNER)))
        rows.append(row)
    return rows


def level(w):
    return int(w * 255.0 + 0.5)


def write(args):
    output = os.path.join(os.path.dirname(os.path.normpath(args.output)), "finishing")
    os.makedirs(output, exist_ok=True)
    weights = face_weights(read_mode1_landmarks(args.template))
    green = [b"".join(bytes((0, level(w), 0, 255)) for w in row) for row in weights]
    white = [b"".join(bytes((level(w), level(w), level(w), 255)) for w in row) for row in weights]
    write_png(output, "distortion_correction_mask.png", WIDTH, HEIGHT, green)
    write_png(output, "dispersion_face_mask.png", WIDTH, HEIGHT, white)

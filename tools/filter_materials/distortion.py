"""Face masks of the distortion correction and dispersion packets, written beside the filter
folder into resources/render/Effect/finishing/ (the sibling "finishing" of --output). Both are
drawn over the standard face canvas (1000 x 1500, the materials' default rectangle) at a
quarter of its size, inside the mode-1 template's face outline (the jaw outline up to the
brows' top, the shape of the image-layer face mask), so the forehead, the hair and anything
worn on the head stay outside:
  distortion_correction_mask.png  250 x 375, green 1 over the cheeks, the jaw and the middle
                                  of the face (deeper than FADE model-image pixels inside the
                                  outline), falling smoothly to 0 at the outline; red and
                                  blue 0, alpha 255;
  dispersion_face_mask.png        250 x 375, the same shape in red, green and blue (white over
                                  the face), alpha 255.
"""

import os

from filter_materials.image_layers import face_outline, inside_depth
from makeup_materials.common import CANVAS_H, CANVAS_W, smoothstep, write_png

WIDTH, HEIGHT = 250, 375
FADE = 60.0


def face_weights(template):
    outline = face_outline(template)
    left = min(p[0] for p in outline)
    right = max(p[0] for p in outline)
    top = min(p[1] for p in outline)
    bottom = max(p[1] for p in outline)
    rows = []
    for j in range(HEIGHT):
        y = (j + 0.5) * CANVAS_H / HEIGHT
        row = []
        for i in range(WIDTH):
            x = (i + 0.5) * CANVAS_W / WIDTH
            inside = left <= x <= right and top <= y <= bottom
            row.append(smoothstep(inside_depth(x, y, outline) / FADE) if inside else 0.0)
        rows.append(row)
    return rows


def level(w):
    return int(w * 255.0 + 0.5)


def write(args):
    output = os.path.join(os.path.dirname(os.path.normpath(args.output)), "finishing")
    os.makedirs(output, exist_ok=True)
    weights = face_weights(args.template)
    green = [b"".join(bytes((0, level(w), 0, 255)) for w in row) for row in weights]
    white = [b"".join(bytes((level(w), level(w), level(w), 255)) for w in row) for row in weights]
    write_png(output, "distortion_correction_mask.png", WIDTH, HEIGHT, green)
    write_png(output, "dispersion_face_mask.png", WIDTH, HEIGHT, white)

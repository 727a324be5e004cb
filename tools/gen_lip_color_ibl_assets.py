#!/usr/bin/env python3
"""Authors the assets of the lip-colour packet into resources/render/Effect/makeup/.

Files (all byte for byte the same on every run):
  lip_color_ibl_model.obj   the 3D lip model: each lip a band of 13 x 5 vertices from its
                            outer to its inner contour, both contours through the cell's 24
                            default model points (model units, y down), puffed towards the
                            camera in the middle rows; u along the mouth, v 0..0.5 upper lip,
                            0.5..1 lower lip
  lip_color_ibl_dfg.png     32 x 32 split-sum table of the specular BRDF: red the scale and
                            green the bias of f0, over (n.v, roughness)
  lip_color_ibl_env_0.png   64 x 32 equirectangular studio panorama (bright above, dim below,
  .._1, .._2, .._3          a soft window ahead), and its levels 1 to 3, each half the size
                            and blurrier, as prefiltered for rising roughness
  lip_color_ibl_bump.png    4 x 4 flat tangent-space normal map
  lip_color_ibl_mask.png    the lip mask over the lips' rectangle ROI_RECT of the lip
                            templates' pixel space: the upper lip in red, the lower in green,
                            each the band between its two template contours with a 2-pixel
                            soft edge

Usage:
  /usr/bin/python3 tools/gen_lip_color_ibl_assets.py [--output resources/render/Effect/makeup]
"""

import argparse
import math
import os
import struct
import zlib

PREFIX = "lip_color_ibl_"
# The lips' rectangle in the templates' pixel space (x, y, width, height): the packet's
# "RoiRect".
ROI_RECT = (370, 800, 270, 130)

# The lip-colour cell's default model points (x, y, z).
MODEL_POINTS = [
    (27.1204, 34.6595, 9.7386), (17.2901, 28.2712, -3.8631), (7.8835, 25.7568, -10.9898),
    (0.00010001, 26.636, -12.2316), (-7.8834, 25.7569, -10.9897), (-17.2893, 28.2765, -3.8618),
    (-27.1046, 34.2043, 9.4711), (-19.21, 41.5904, 5.0616), (-10.1574, 45.9394, 1.2514),
    (1e-9, 47.0207, -0.2558), (10.1574, 45.9382, 1.2517), (19.2095, 41.5893, 5.061),
    (25.5656, 34.5939, 9.5755), (18.3674, 35.1019, 4.5702), (8.2833, 35.154, -1.3891),
    (0.00010001, 35.3958, -2.505), (-8.278, 35.1474, -1.3914), (-18.3671, 35.1021, 4.5706),
    (-25.5844, 34.3743, 9.4489), (-16.5788, 31.4783, -2.3107), (-8.6798, 31.5015, -5.0695),
    (0.00010001, 30.5118, -9.855), (8.6799, 31.5015, -5.0694), (16.5791, 31.4756, -2.3109),
]
# Each lip's contours from the right mouth corner to the left one.
UPPER_OUTER = [0, 1, 2, 3, 4, 5, 6]
UPPER_INNER = [12, 23, 22, 21, 20, 19, 18]
LOWER_OUTER = [0, 11, 10, 9, 8, 7, 6]
LOWER_INNER = [12, 13, 14, 15, 16, 17, 18]
ROWS = 5          # outer contour, three puffed rows, inner contour
SUBDIVISION = 2   # columns per contour span
PUFF = 2.5        # model units towards the camera in the middle row

# The lip templates' contours in the mask image's pixel space: vertices 0..18 (first
# contour) and 19..37 (second contour) of each template.
LOWER_TEMPLATE = [
    (405.57, 845.28), (411.44, 852.39), (419.98, 862.41), (429.45, 871.50), (439.32, 878.57),
    (450.13, 884.71), (461.81, 889.42), (474.59, 892.39), (488.24, 893.93), (502.04, 894.44),
    (516.14, 894.20), (530.39, 892.94), (543.70, 890.14), (555.66, 885.44), (566.67, 879.21),
    (576.79, 872.09), (586.66, 863.05), (595.63, 853.12), (601.82, 846.09), (588.85, 848.41),
    (581.51, 849.25), (571.01, 850.42), (560.38, 851.36), (550.59, 851.77), (540.67, 851.95),
    (530.82, 852.24), (521.07, 852.95), (511.39, 853.78), (501.83, 854.07), (492.47, 853.41),
    (483.22, 852.22), (473.92, 851.18), (464.43, 850.59), (454.88, 850.15), (445.48, 849.66),
    (435.36, 848.97), (425.39, 848.23), (418.42, 847.71),
]
UPPER_TEMPLATE = [
    (405.57, 845.28), (414.61, 842.76), (427.54, 839.14), (440.58, 835.41), (452.88, 831.20),
    (465.28, 826.88), (476.52, 824.51), (485.80, 825.92), (493.91, 829.29), (502.06, 831.24),
    (510.21, 829.52), (518.39, 826.38), (527.91, 825.12), (539.74, 827.50), (552.92, 831.77),
    (565.87, 835.96), (579.33, 839.76), (592.58, 843.49), (601.82, 846.09), (588.85, 848.41),
    (581.37, 849.53), (570.64, 851.08), (559.65, 852.26), (549.11, 852.60), (538.31, 852.58),
    (528.10, 852.77), (518.95, 853.66), (510.39, 854.76), (501.82, 855.23), (493.11, 854.49),
    (484.39, 853.13), (475.44, 851.99), (466.14, 851.50), (456.62, 851.23), (447.07, 850.76),
    (436.48, 849.77), (425.86, 848.57), (418.42, 847.71),
]


def png_bytes(width, height, rows):
    """An 8-bit RGBA PNG of `rows` (each a bytes-like of width * 4)."""
    def chunk(kind, data):
        body = kind + data
        crc = zlib.crc32(body) & 0xFFFFFFFF
        return struct.pack(">I", len(data)) + body + struct.pack(">I", crc)
    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def level(value):
    return max(0, min(255, int(math.floor(value * 255.0 + 0.5))))


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)


def number(value):
    text = "%.6f" % value
    return "0.000000" if text == "-0.000000" else text


def lip_model():
    """The OBJ text of both lips."""
    vertices = []
    texcoords = []
    faces = []
    columns = (len(UPPER_OUTER) - 1) * SUBDIVISION + 1
    for lip, (outer, inner) in enumerate(((UPPER_OUTER, UPPER_INNER), (LOWER_OUTER, LOWER_INNER))):
        first = len(vertices)
        for r in range(ROWS):
            t = r / (ROWS - 1)
            for c in range(columns):
                span = min(c // SUBDIVISION, len(outer) - 2)
                s = (c - span * SUBDIVISION) / SUBDIVISION
                a0, a1 = MODEL_POINTS[outer[span]], MODEL_POINTS[outer[span + 1]]
                b0, b1 = MODEL_POINTS[inner[span]], MODEL_POINTS[inner[span + 1]]
                o = [a0[k] + (a1[k] - a0[k]) * s for k in range(3)]
                i = [b0[k] + (b1[k] - b0[k]) * s for k in range(3)]
                p = [o[k] + (i[k] - o[k]) * t for k in range(3)]
                # Lips are fullest in the middle of the mouth and flat at the corners.
                across = math.sin(math.pi * c / (columns - 1))
                p[2] -= PUFF * math.sin(math.pi * t) * across
                vertices.append(p)
                texcoords.append((c / (columns - 1), 0.5 * lip + 0.5 * t))
        for r in range(ROWS - 1):
            for c in range(columns - 1):
                v00 = first + r * columns + c
                v01 = v00 + 1
                v10 = v00 + columns
                v11 = v10 + 1
                faces.append((v00, v10, v11))
                faces.append((v00, v11, v01))
    lines = ["# Lucernova lip model: upper and lower lip bands through the 24 contour points",
             "o lips"]
    lines += ["v %s %s %s" % tuple(number(x) for x in v) for v in vertices]
    lines += ["vt %s %s" % (number(u), number(v)) for u, v in texcoords]
    lines += ["f %d/%d %d/%d %d/%d" % (a + 1, a + 1, b + 1, b + 1, c + 1, c + 1)
              for a, b, c in faces]
    return ("\n".join(lines) + "\n").encode("ascii")


def dfg_table(size=32, samples=64):
    """Scale and bias of f0 in the split-sum specular integral (GGX, Smith height-correlated),
    integrated over a fixed Hammersley set for each (n.v, roughness) texel centre."""
    def radical_inverse(i):
        bits = i
        result = 0.0
        scale = 0.5
        while bits:
            if bits & 1:
                result += scale
            bits >>= 1
            scale *= 0.5
        return result
    rows = []
    for j in range(size):
        roughness = max((j + 0.5) / size, 0.089)
        alpha = roughness * roughness
        row = bytearray()
        for i in range(size):
            nov = (i + 0.5) / size
            view = (math.sqrt(1.0 - nov * nov), 0.0, nov)
            scale = 0.0
            bias = 0.0
            for k in range(samples):
                u1 = k / samples
                u2 = radical_inverse(k)
                phi = 2.0 * math.pi * u2
                cos_theta = math.sqrt((1.0 - u1) / (1.0 + (alpha * alpha - 1.0) * u1))
                sin_theta = math.sqrt(1.0 - cos_theta * cos_theta)
                half = (sin_theta * math.cos(phi), sin_theta * math.sin(phi), cos_theta)
                voh = sum(view[n] * half[n] for n in range(3))
                light_z = 2.0 * voh * half[2] - view[2]
                if light_z <= 0.0:
                    continue
                nol = light_z
                noh = max(half[2], 1e-6)
                voh = max(voh, 0.0)
                a2 = alpha * alpha
                vis_v = nol * math.sqrt(nov * nov * (1.0 - a2) + a2)
                vis_l = nov * math.sqrt(nol * nol * (1.0 - a2) + a2)
                visibility = 0.5 / (vis_v + vis_l)
                weight = visibility * 4.0 * voh * nol / noh
                fresnel = (1.0 - voh) ** 5
                scale += (1.0 - fresnel) * weight
                bias += fresnel * weight
            row += bytes((level(scale / samples), level(bias / samples), 0, 255))
        rows.append(row)
    # Row 0 is roughness 0: the shader reads (n.v, roughness) with v up the image rows, and the
    # textures are loaded flipped.
    rows.reverse()
    return png_bytes(size, size, rows)


def environment(width, height, blur):
    """The studio panorama at `blur` (0 sharp .. 1 flat)."""
    rows = []
    for y in range(height):
        elevation = math.pi * (0.5 - (y + 0.5) / height)  # +pi/2 at the top row
        row = bytearray()
        for x in range(width):
            azimuth = 2.0 * math.pi * ((x + 0.5) / width - 0.5)
            sky = 0.30 + 0.25 * math.sin(elevation)
            window = math.exp(-((azimuth / 0.6) ** 2 + ((elevation - 0.35) / 0.35) ** 2))
            value = sky + 0.55 * window
            mean = 0.36
            value = mean + (value - mean) * (1.0 - blur)
            row += bytes((level(value), level(value * 0.97), level(value * 0.94), 255))
        rows.append(row)
    return png_bytes(width, height, rows)


def distance_to_segment(px, py, a, b):
    dx, dy = b[0] - a[0], b[1] - a[1]
    length2 = dx * dx + dy * dy
    if length2 == 0.0:
        t = 0.0
    else:
        t = max(0.0, min(1.0, ((px - a[0]) * dx + (py - a[1]) * dy) / length2))
    ex, ey = a[0] + t * dx - px, a[1] + t * dy - py
    return math.sqrt(ex * ex + ey * ey)


def band_weight(polygon, px, py):
    """Coverage of the closed polygon at (px, py) with a 2-pixel ramp across its edge."""
    inside = False
    nearest = float("inf")
    count = len(polygon)
    for k in range(count):
        a = polygon[k]
        b = polygon[(k + 1) % count]
        if (a[1] > py) != (b[1] > py) and px < (b[0] - a[0]) * (py - a[1]) / (b[1] - a[1]) + a[0]:
            inside = not inside
        nearest = min(nearest, distance_to_segment(px, py, a, b))
    signed = nearest if inside else -nearest
    return max(0.0, min(1.0, 0.5 + 0.5 * signed))


def lip_mask():
    x0, y0, width, height = ROI_RECT
    upper = UPPER_TEMPLATE
    lower = LOWER_TEMPLATE
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            px = x0 + x + 0.5
            py = y0 + y + 0.5
            red = band_weight(upper, px, py)
            green = band_weight(lower, px, py)
            row += bytes((level(red), level(green), 0, 255))
        rows.append(row)
    return png_bytes(width, height, rows)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.normpath(os.path.join(here, ".."))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", default=os.path.join(root, "resources/render/Effect/makeup"))
    args = parser.parse_args()
    os.makedirs(args.output, exist_ok=True)

    def out(name):
        return os.path.join(args.output, PREFIX + name)

    write(out("model.obj"), lip_model())
    write(out("dfg.png"), dfg_table())
    for n in range(4):
        write(out("env_%d.png" % n), environment(64 >> n, 32 >> n, n / 3.0))
    write(out("bump.png"), png_bytes(4, 4, [bytes((128, 128, 255, 255)) * 4] * 4))
    write(out("mask.png"), lip_mask())


if __name__ == "__main__":
    main()

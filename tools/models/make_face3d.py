#!/usr/bin/python3
"""The linear 3D face model (model 75) and the arrays of the 3D face network's composite.

  make_face3d.py --cache DIR [--photo JPG] [--out-model F] [--out-arrays F]

Runs the 468-point mesh (DIR/onnx/face_landmark.onnx) on the frontal Grace Hopper crop
through the small OpenCV tool face3d_mesh.cpp (built here with g++), and writes

  DIR/face3d/face3d_model.bin    the model archive: six arrays, each rows (i32), cols (i32)
                                 and the column-major elements, little-endian: identity
                                 basis R x 6 and expression basis R x 4 (f32), mean R x 1
                                 (f32), the triangles 3 x T (i16, one column a triangle),
                                 the nose vertices and the nose triangles (u16, n x 1)
  DIR/face3d/face3d_arrays.onnx  a graph whose outputs "mean" [1, R], "identity" [1, 6R] and
                                 "expression" [1, 4R] are the same floats (bases column by
                                 column), for the mesh-fit glue of the composite

R = 3 x 468. Model units: one unit is one crop pixel at the face's depth, x to the image's
right, y up, z toward the camera; the mean is the mesh back-projected through the network's
crop camera (60 degree field of view, the 0.01 model scale), centred on its centroid and
turned so that its mirror plane is x = 0. The bases are smooth displacement fields over the
mean (widths, depth, jaw, nose; mouth opening, smile, brows, eyes). Deterministic: the same
cache and photo give the same bytes.
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import numpy as np
import onnx

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import lvonnx  # noqa: E402
import make_reference_shape  # noqa: E402

POINTS = 468
SIDE = make_reference_shape.SIDE
MODEL_SCALE = 0.01
FOV_DEGREES = 60.0

# Mesh vertices the fields are placed by.
NOSE_TIP, NOSE_BRIDGE, NOSE_BASE = 4, 168, 2
MOUTH_CORNERS = (61, 291)
LIP_INNER = (13, 14)
EYES = ((33, 133), (263, 362))
BROWS = ((70, 63, 105, 66, 107), (300, 293, 334, 296, 336))
CHIN = 152


class MakeError(Exception):
    pass


def focal():
    """1 / tan of half the field of view: the tangent in single precision, as the camera has it."""
    half = np.float32(np.float32(FOV_DEGREES) * np.float32(0.008726646))
    return 2.0 / (2.0 * float(np.tan(half, dtype=np.float32)))


def opencv_flags():
    if shutil.which("pkg-config") and subprocess.run(
            ["pkg-config", "--exists", "opencv4"], stdin=subprocess.DEVNULL).returncode == 0:
        out = subprocess.run(["pkg-config", "--cflags", "--libs", "opencv4"],
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE).stdout
        return out.decode().split()
    for inc in ("/usr/include/opencv4", "/usr/local/include/opencv4"):
        if os.path.isfile(os.path.join(inc, "opencv2", "dnn.hpp")):
            return ["-isystem", inc, "-lopencv_dnn", "-lopencv_imgproc", "-lopencv_core"]
    raise MakeError("OpenCV 4 with its DNN module is missing (Debian package libopencv-dnn-dev)")


def run_mesh(model, x, work):
    """(468 x 3 mesh in crop pixels, T x 3 triangles) of the crop x (1 x 3 x SIDE x SIDE)."""
    tool = os.path.join(work, "face3d_mesh")
    source = os.path.join(HERE, "face3d_mesh.cpp")
    run = subprocess.run(["g++", "-O1", "-std=c++17", source, "-o", tool] + opencv_flags(),
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if run.returncode != 0:
        tail = run.stderr.decode(errors="replace").strip().splitlines()[-1:] or [""]
        raise MakeError("g++ %s failed: %s" % (source, tail[0]))
    inp, mesh, tri = (os.path.join(work, n) for n in ("in.f32", "mesh.f32", "tri.i32"))
    np.ascontiguousarray(x, np.float32).tofile(inp)
    run = subprocess.run([tool, model, inp, str(SIDE), mesh, tri], stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if run.returncode != 0:
        tail = run.stderr.decode(errors="replace").strip().splitlines()[-1:] or [""]
        raise MakeError(tail[0] or "face3d_mesh failed")
    return (np.fromfile(mesh, np.float32).astype(np.float64).reshape(POINTS, 3),
            np.fromfile(tri, np.int32).reshape(-1, 3))


def back_project(mesh):
    """Model vertices that the crop camera at the frontal pose puts on the mesh's (x, y)."""
    g = SIDE / 2.0 * focal()
    depth0 = g * MODEL_SCALE  # one model unit laterally is one crop pixel at this depth
    z = -(mesh[:, 2] - mesh[:, 2].mean())  # the mesh's z grows away from the camera
    d = depth0 - MODEL_SCALE * z
    x = (mesh[:, 0] - SIDE / 2.0) / g * d / MODEL_SCALE
    y = -(mesh[:, 1] - SIDE / 2.0) / g * d / MODEL_SCALE
    p = np.stack([x, y, z], axis=1)
    return p - p.mean(axis=0)


def kabsch(a, b):
    """The rotation R with R a_k closest to b_k (both centred)."""
    u, _, vt = np.linalg.svd(b.T @ a)
    s = np.diag([1.0, 1.0, np.sign(np.linalg.det(u @ vt))])
    return u @ s @ vt


def rotation_between(a, b):
    """The least rotation taking unit vector a to unit vector b."""
    v, c = np.cross(a, b), float(np.dot(a, b))
    k = np.array([[0, -v[2], v[1]], [v[2], 0, -v[0]], [-v[1], v[0], 0]])
    return np.eye(3) + k + k @ k / (1.0 + c)


def symmetrise(p):
    """p turned about its centroid so that its mirror plane is x = 0."""
    mirror = np.diag([-1.0, 1.0, 1.0])
    for _ in range(8):
        reflected = p @ mirror
        pair = np.argmin(((reflected[:, None, :] - p[None, :, :]) ** 2).sum(axis=2), axis=1)
        r = kabsch(reflected, p[pair])
        h = r @ mirror
        w, v = np.linalg.eigh((h + h.T) / 2.0)
        normal = v[:, int(np.argmin(w))]
        if normal[0] < 0:
            normal = -normal
        turn = rotation_between(normal, np.array([1.0, 0.0, 0.0]))
        p = p @ turn.T
        if float(np.linalg.norm(turn - np.eye(3))) < 1e-12:
            break
    return p - p.mean(axis=0)


def bump(p, centre, sigma):
    d2 = ((p[:, :2] - centre[:2]) ** 2).sum(axis=1)
    return np.exp(-d2 / (2.0 * sigma * sigma))


def sigmoid(v):
    return 1.0 / (1.0 + np.exp(-v))


def fields(p):
    """(identity R x 6, expression R x 4): smooth fields, each at most 0.1 x the eye distance."""
    iod = float(np.linalg.norm(p[EYES[0][0]] - p[EYES[1][0]]))
    x, y, z = p[:, 0], p[:, 1], p[:, 2]
    zero = np.zeros_like(x)
    nose = p[NOSE_TIP]
    mouth = (p[LIP_INNER[0]] + p[LIP_INNER[1]]) / 2.0
    eyes = [(p[a] + p[b]) / 2.0 for a, b in EYES]
    eye_y = (eyes[0][1] + eyes[1][1]) / 2.0
    brow_y = float(np.mean([p[i][1] for side in BROWS for i in side]))
    lower = sigmoid((nose[1] - y) / (0.15 * iod))
    identity = [
        (x, zero, zero),                                              # face width
        (zero, y, zero),                                              # face height
        (zero, zero, z),                                              # depth
        (x * lower, zero, zero),                                      # jaw width
        (zero, zero, bump(p, nose, 0.25 * iod)),                      # nose length
        (np.tanh(x / (0.3 * iod)) * np.exp(-((y - eye_y) ** 2) / (2 * (0.25 * iod) ** 2)),
         zero, zero),                                                 # eye spacing
    ]
    below_mouth = sigmoid((mouth[1] - y) / (0.04 * iod))
    corners = sum(bump(p, p[c], 0.2 * iod) for c in MOUTH_CORNERS)
    near_eyes = sum(bump(p, e, 0.22 * iod) for e in eyes)
    expression = [
        (zero, -below_mouth * np.exp(-(x ** 2) / (2 * (0.9 * iod) ** 2)), zero),  # jaw drop
        (np.sign(x) * 0.5 * corners, 0.8 * corners, zero),                      # smile
        (zero, sigmoid((y - (eye_y + brow_y) / 2.0) / (0.05 * iod))
         * np.exp(-(x ** 2) / (2 * (0.8 * iod) ** 2)), zero),                   # brows up
        (zero, -(y - eye_y) * near_eyes, zero),                                 # eyes close
    ]

    def basis(columns):
        out = []
        for dx, dy, dz in columns:
            d = np.stack([dx, dy, dz], axis=1)
            peak = float(np.sqrt((d ** 2).sum(axis=1)).max())
            if not peak > 0:
                raise MakeError("a field of the face model is zero everywhere")
            out.append((d * (0.1 * iod / peak)).reshape(-1))
        return np.stack(out, axis=1)
    return basis(identity), basis(expression)


def nose_lists(p, triangles):
    """Vertices near the nose's midline from the bridge to the base, and the triangles of them."""
    iod = float(np.linalg.norm(p[EYES[0][0]] - p[EYES[1][0]]))
    a, b = p[NOSE_BRIDGE][:2], p[NOSE_BASE][:2]
    ab = b - a
    t = np.clip(((p[:, :2] - a) @ ab) / float(ab @ ab), 0.0, 1.0)
    dist = np.linalg.norm(p[:, :2] - (a + t[:, None] * ab), axis=1)
    vertices = np.flatnonzero(dist < 0.15 * iod)
    inside = np.zeros(len(p), bool)
    inside[vertices] = True
    tris = np.flatnonzero(inside[triangles].all(axis=1))
    return vertices.astype(np.uint16), tris.astype(np.uint16)


def array_bytes(a, dtype, rows, cols):
    a = np.asarray(a)
    if a.size != rows * cols:
        raise MakeError("an array of %d elements is not %d x %d" % (a.size, rows, cols))
    return struct.pack("<ii", rows, cols) + np.asarray(a, dtype).tobytes()


def archive(identity, expression, mean, triangles, nose_v, nose_t):
    r = mean.size
    # Column-major: a basis column after the other, a triangle after the other.
    return b"".join([
        array_bytes(identity.T.reshape(-1), "<f4", r, identity.shape[1]),
        array_bytes(expression.T.reshape(-1), "<f4", r, expression.shape[1]),
        array_bytes(mean, "<f4", r, 1),
        array_bytes(triangles.reshape(-1), "<i2", 3, len(triangles)),
        array_bytes(nose_v, "<u2", len(nose_v), 1),
        array_bytes(nose_t, "<u2", len(nose_t), 1),
    ])


def arrays_graph(identity, expression, mean):
    """Constant outputs computed from the crop input (0 x input + values) so OpenCV runs them."""
    name = lvonnx.tensor_name(3597708705)
    shape_in = [1, 3, SIDE, SIDE]
    g = lvonnx.Graph("lv_face3d_arrays")
    outs = [("mean", np.asarray(mean, np.float32)),
            ("identity", identity.T.reshape(-1).astype(np.float32)),
            ("expression", expression.T.reshape(-1).astype(np.float32))]
    for k, (_, values) in enumerate(outs):
        g.outputs[k] = lvonnx.const_output(g, name, 3, [1, values.size], values, "face3d arrays")
    g.inputs = [name]
    for k, (out_name, _) in enumerate(outs):
        g.rename(g.outputs[k], out_name)
    io_in = [(name, shape_in)]
    io_out = [(n, [1, v.size]) for n, v in outs]
    m = g.model(io_in, io_out)
    lvonnx.verify_model(m, io_in, io_out, "face3d arrays")
    return lvonnx.graph_bytes(m)


def make(cache, photo):
    model = os.path.join(cache, "onnx", "face_landmark.onnx")
    for path in (model, photo):
        if not os.path.isfile(path):
            raise MakeError("%s is missing" % path)
    work = tempfile.mkdtemp(prefix="make_face3d.")
    try:
        mesh, triangles = run_mesh(model, make_reference_shape.crop(photo), work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    p = symmetrise(back_project(mesh))
    identity, expression = fields(p)
    mean = p.reshape(-1)
    nose_v, nose_t = nose_lists(p, triangles)
    if not len(nose_v) or not len(nose_t):
        raise MakeError("the nose region of the mesh holds no vertex or no triangle")
    return (archive(identity, expression, mean, triangles, nose_v, nose_t),
            arrays_graph(identity, expression, mean))


def main(argv):
    ap = argparse.ArgumentParser(prog="make_face3d.py", description=__doc__.split("\n")[1])
    ap.add_argument("--cache", required=True)
    ap.add_argument("--photo", default=os.path.join(ROOT, "build", "sample",
                                                    "grace_hopper_512x512.jpg"))
    ap.add_argument("--out-model", default=None)
    ap.add_argument("--out-arrays", default=None)
    a = ap.parse_args(argv)
    out_model = a.out_model or os.path.join(a.cache, "face3d", "face3d_model.bin")
    out_arrays = a.out_arrays or os.path.join(a.cache, "face3d", "face3d_arrays.onnx")
    try:
        data, graph = make(a.cache, a.photo)
        onnx.checker.check_model(onnx.load_from_string(graph))
        lvonnx.write_atomic(out_model, data)
        lvonnx.write_atomic(out_arrays, graph)
    except (MakeError, lvonnx.ToolError, OSError, ValueError) as e:
        sys.stderr.write("make_face3d.py: %s\n" % e)
        return 1
    print("make_face3d: %s (%d bytes), %s (%d bytes)" % (out_model, len(data), out_arrays,
                                                          len(graph)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

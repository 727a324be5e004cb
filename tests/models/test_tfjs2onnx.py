#!/usr/bin/python3
"""Tests of tools/models/tfjs2onnx.py.

The converted graphs run in OpenCV DNN (through the tfjs_onnx_run program) and are
compared with a NumPy interpreter of the TFJS graph that works in NHWC, as TFJS does,
and reads the weight files itself.

    test_tfjs2onnx.py --runner RUN synthetic
    test_tfjs2onnx.py --runner RUN faceres MODEL_DIR PHOTO_DIR   (exit 77 when absent)
"""

import argparse
import base64
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
CONVERTER = os.path.join(HERE, "..", "..", "tools", "models", "tfjs2onnx.py")
PYTHON = "/usr/bin/python3"
SKIP = 77

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message)


# -- reference interpreter -----------------------------------------------------------

def read_weights(json_path):
    model = json.load(open(json_path))
    folder = os.path.dirname(json_path)
    out = {}
    for group in model["weightsManifest"]:
        data = b"".join(open(os.path.join(folder, p), "rb").read() for p in group["paths"])
        pos = 0
        for w in group["weights"]:
            n = int(np.prod(w["shape"])) if w["shape"] else 1
            q = w.get("quantization")
            if q is None:
                dt = np.dtype("<f4") if w["dtype"] == "float32" else np.dtype("<i4")
                arr = np.frombuffer(data, dt, n, pos)
            elif q["dtype"] == "float16":
                dt = np.dtype("<f2")
                arr = np.frombuffer(data, dt, n, pos).astype(np.float32)
            else:
                dt = np.dtype("u1" if q["dtype"] == "uint8" else "<u2")
                arr = np.frombuffer(data, dt, n, pos) * q["scale"] + q["min"]
            pos += n * dt.itemsize
            out[w["name"]] = np.asarray(arr, np.float64).reshape(w["shape"])
    return model, out


def _s(attr, key):
    return base64.b64decode(attr[key]["s"]).decode() if key in attr else None


def _conv_nhwc(x, w, attr, depthwise):
    strides = [int(v) for v in attr["strides"]["list"]["i"]][1:3]
    dil = [int(v) for v in attr.get("dilations", {"list": {"i": [1, 1, 1, 1]}})["list"]["i"]][1:3]
    kh, kw = w.shape[:2]
    n, h, wd, c = x.shape
    if _s(attr, "padding") == "SAME":
        oh, ow = -(-h // strides[0]), -(-wd // strides[1])
        ph = max((oh - 1) * strides[0] + (kh - 1) * dil[0] + 1 - h, 0)
        pw = max((ow - 1) * strides[1] + (kw - 1) * dil[1] + 1 - wd, 0)
        x = np.pad(x, ((0, 0), (ph // 2, ph - ph // 2), (pw // 2, pw - pw // 2), (0, 0)))
    else:
        oh = (h - (kh - 1) * dil[0] - 1) // strides[0] + 1
        ow = (wd - (kw - 1) * dil[1] - 1) // strides[1] + 1
    out = None
    for i in range(kh):
        for j in range(kw):
            tap = x[:, i * dil[0]:i * dil[0] + strides[0] * (oh - 1) + 1:strides[0],
                    j * dil[1]:j * dil[1] + strides[1] * (ow - 1) + 1:strides[1], :]
            if depthwise:
                part = (tap[..., :, None] * w[i, j]).reshape(n, oh, ow, -1)
            else:
                part = tap @ w[i, j]
            out = part if out is None else out + part
    return out


def _max_pool_nhwc(x, attr):
    k = [int(v) for v in attr["ksize"]["list"]["i"]][1:3]
    st = [int(v) for v in attr["strides"]["list"]["i"]][1:3]
    n, h, wd, c = x.shape
    if _s(attr, "padding") == "SAME":
        oh, ow = -(-h // st[0]), -(-wd // st[1])
        ph = max((oh - 1) * st[0] + k[0] - h, 0)
        pw = max((ow - 1) * st[1] + k[1] - wd, 0)
        x = np.pad(x, ((0, 0), (ph // 2, ph - ph // 2), (pw // 2, pw - pw // 2), (0, 0)),
                   constant_values=-np.inf)
    else:
        oh, ow = (h - k[0]) // st[0] + 1, (wd - k[1]) // st[1] + 1
    out = np.full((n, oh, ow, c), -np.inf)
    for i in range(k[0]):
        for j in range(k[1]):
            out = np.maximum(out, x[:, i:i + st[0] * (oh - 1) + 1:st[0], j:j + st[1] * (ow - 1) + 1:st[1], :])
    return out


def interpret(json_path, x_nhwc):
    """Runs the TFJS graph on an NHWC float64 input; returns every node's value."""
    model, weights = read_weights(json_path)
    v = {}

    def get(name):
        return v[name.split(":")[0]]

    for node in model["modelTopology"]["node"]:
        op, name, attr, ins = node["op"], node["name"], node.get("attr", {}), node.get("input", [])
        if op == "Placeholder":
            v[name] = x_nhwc
        elif op == "Const":
            v[name] = weights[name]
        elif op == "Identity":
            v[name] = get(ins[0])
        elif op in ("Conv2D", "DepthwiseConv2dNative"):
            v[name] = _conv_nhwc(get(ins[0]), get(ins[1]), attr, op != "Conv2D")
        elif op == "_FusedConv2D":
            fused = [base64.b64decode(s).decode() for s in attr["fused_ops"]["list"]["s"]]
            y = _conv_nhwc(get(ins[0]), get(ins[1]), attr, False) + get(ins[2])
            if "Relu" in fused:
                y = np.maximum(y, 0)
            if "Prelu" in fused:
                y = np.where(y > 0, y, y * get(ins[3]))
            v[name] = y
        elif op in ("Add", "AddV2", "BiasAdd"):
            v[name] = get(ins[0]) + get(ins[1])
        elif op == "Mul":
            v[name] = get(ins[0]) * get(ins[1])
        elif op == "Minimum":
            v[name] = np.minimum(get(ins[0]), get(ins[1]))
        elif op == "Maximum":
            v[name] = np.maximum(get(ins[0]), get(ins[1]))
        elif op == "Relu":
            v[name] = np.maximum(get(ins[0]), 0)
        elif op == "Sigmoid":
            v[name] = 1 / (1 + np.exp(-get(ins[0])))
        elif op == "Softmax":
            z = get(ins[0])
            e = np.exp(z - z.max(axis=-1, keepdims=True))
            v[name] = e / e.sum(axis=-1, keepdims=True)
        elif op == "Mean":
            axes = tuple(int(a) for a in get(ins[1]).reshape(-1))
            v[name] = get(ins[0]).mean(axis=axes, keepdims=attr.get("keep_dims", {}).get("b", False))
        elif op == "Prelu":
            x = get(ins[0])
            v[name] = np.where(x > 0, x, x * get(ins[1]))
        elif op == "MaxPool":
            v[name] = _max_pool_nhwc(get(ins[0]), attr)
        elif op == "Pad":
            v[name] = np.pad(get(ins[0]), [tuple(int(a) for a in r) for r in get(ins[1])])
        elif op == "ConcatV2":
            v[name] = np.concatenate([get(i) for i in ins[:-1]], axis=int(get(ins[-1]).reshape(-1)[0]))
        elif op in ("MatMul", "_FusedMatMul"):
            w = get(ins[1])
            if attr.get("transpose_b", {}).get("b", False):
                w = w.T
            y = get(ins[0]) @ w
            if op == "_FusedMatMul":
                fused = [base64.b64decode(s).decode() for s in attr["fused_ops"]["list"]["s"]]
                y = y + get(ins[2])
                if "Relu" in fused:
                    y = np.maximum(y, 0)
            v[name] = y
        else:
            raise AssertionError(f"the reference has no {op}")
    return v


# -- running the converter and OpenCV ------------------------------------------------

def convert(json_path, out_path):
    r = subprocess.run([PYTHON, CONVERTER, json_path, out_path], capture_output=True, text=True)
    return r.returncode, r.stderr


def run_opencv(runner, onnx_path, x_nchw, names, work):
    in_path = os.path.join(work, "in.f32")
    out_path = os.path.join(work, "out.f32")
    np.ascontiguousarray(x_nchw, "<f4").tofile(in_path)
    r = subprocess.run([runner, onnx_path, in_path, *[str(d) for d in x_nchw.shape], out_path, *names],
                       capture_output=True, text=True)
    if r.returncode != 0:
        raise AssertionError(f"OpenCV run failed: {r.stderr.strip()}")
    flat = np.fromfile(out_path, "<f4")
    outs, pos = {}, 0
    for line in r.stdout.strip().splitlines():
        parts = line.split()
        shape = [int(d) for d in parts[1:]]
        n = int(np.prod(shape))
        outs[parts[0]] = flat[pos:pos + n].reshape(shape)
        pos += n
    return outs


def to_nchw(t):
    return t.transpose(0, 3, 1, 2) if t.ndim == 4 else t


# -- a small graph with every supported operator -------------------------------------

def _attr_s(text):
    return {"s": base64.b64encode(text.encode()).decode()}


def _conv_attr(stride, padding):
    return {"strides": {"list": {"i": ["1", str(stride), str(stride), "1"]}},
            "dilations": {"list": {"i": ["1", "1", "1", "1"]}},
            "padding": _attr_s(padding), "data_format": _attr_s("NHWC")}


def _pool_attr(size, stride, padding):
    return {"ksize": {"list": {"i": ["1", str(size), str(size), "1"]}},
            "strides": {"list": {"i": ["1", str(stride), str(stride), "1"]}},
            "padding": _attr_s(padding), "data_format": _attr_s("NHWC")}


def _fused(*ops):
    return {"fused_ops": {"list": {"s": [base64.b64encode(o.encode()).decode() for o in ops]}},
            "num_args": {"i": str(len(ops) - 1)}}


def write_synthetic(folder, quantised_bin=True):
    """A 13 x 11 x 3 network touching every operator, its weights in float32, float16,
    uint8 and uint16; returns the json's path."""
    rng = np.random.default_rng(7)
    consts = {
        "k1": rng.normal(0, 0.3, (3, 3, 3, 6)),       # Conv2D SAME stride 2 (odd sizes)
        "dw": rng.normal(0, 0.3, (3, 3, 6, 2)),       # depthwise, multiplier 2 -> 12 channels
        "scale": rng.uniform(0.5, 1.5, (12,)),
        "shift": rng.normal(0, 0.2, (12,)),
        "six": np.array(6.0), "zero": np.array(0.0),
        "k2": rng.normal(0, 0.3, (1, 1, 12, 8)),      # _FusedConv2D BiasAdd Relu, VALID
        "b2": rng.normal(0, 0.1, (8,)),
        "k3": rng.normal(0, 0.3, (3, 3, 8, 8)),       # _FusedConv2D BiasAdd Prelu
        "b3": rng.normal(0, 0.1, (8,)),
        "alpha": rng.uniform(0.05, 0.3, (8,)),
        "axes": np.array([1, 2], np.int32),
        "fc": rng.normal(0, 0.3, (8, 5)),
        "fcb": rng.normal(0, 0.1, (5,)),
        "fc2": rng.normal(0, 0.3, (4, 5)),            # MatMul with transpose_b
        "fc3": rng.normal(0, 0.3, (5, 1)),
        "fc3b": rng.normal(0, 0.1, (1,)),
        "chpad": np.array([[0, 0], [0, 0], [0, 0], [0, 4]], np.int32),
        "alpha2": rng.uniform(-0.5, 0.5, (1, 1, 16)),
        "cat_axis": np.array(3, np.int32),
    }
    storage = {"k1": "uint8", "dw": "float16", "scale": "uint16", "k3": "uint8", "fc": "float16"}
    manifest, blob = [], b""
    for name in sorted(consts):
        value = consts[name]
        entry = {"name": name, "shape": list(value.shape),
                 "dtype": "int32" if value.dtype == np.int32 else "float32"}
        kind = storage.get(name) if quantised_bin else None
        if value.dtype == np.int32:
            data = value.astype("<i4").tobytes()
        elif kind is None:
            data = value.astype("<f4").tobytes()
        elif kind == "float16":
            entry["quantization"] = {"dtype": "float16", "original_dtype": "float32"}
            data = value.astype("<f2").tobytes()
        else:
            levels = 255 if kind == "uint8" else 65535
            lo, hi = float(value.min()), float(value.max())
            scale = (hi - lo) / levels
            q = np.round((value - lo) / scale).astype("u1" if kind == "uint8" else "<u2")
            entry["quantization"] = {"dtype": kind, "min": lo, "scale": scale,
                                     "original_dtype": "float32"}
            data = q.tobytes()
        manifest.append(entry)
        blob += data
    nodes = [{"name": "image", "op": "Placeholder",
              "attr": {"shape": {"shape": {"dim": [{"size": "-1"}, {"size": "13"}, {"size": "11"},
                                                   {"size": "3"}]}}}}]
    nodes += [{"name": n, "op": "Const", "attr": {}} for n in sorted(consts)]
    nodes += [
        {"name": "c1", "op": "Conv2D", "input": ["image", "k1"], "attr": _conv_attr(2, "SAME")},
        {"name": "c1id", "op": "Identity", "input": ["c1"]},
        {"name": "d1", "op": "DepthwiseConv2dNative", "input": ["c1id", "dw"], "attr": _conv_attr(1, "SAME")},
        {"name": "m1", "op": "Mul", "input": ["d1", "scale"]},
        {"name": "a1", "op": "AddV2", "input": ["shift", "m1"]},
        {"name": "r1", "op": "Relu", "input": ["a1"]},
        {"name": "lo", "op": "Minimum", "input": ["r1", "six"]},
        {"name": "hi", "op": "Maximum", "input": ["zero", "lo"]},
        {"name": "f2", "op": "_FusedConv2D", "input": ["hi", "k2", "b2"],
         "attr": {**_conv_attr(1, "VALID"), **_fused("BiasAdd", "Relu")}},
        {"name": "f3", "op": "_FusedConv2D", "input": ["f2", "k3", "b3", "alpha"],
         "attr": {**_conv_attr(1, "SAME"), **_fused("BiasAdd", "Prelu")}},
        {"name": "sum", "op": "Add", "input": ["f3", "f2"]},
        {"name": "pool", "op": "Mean", "input": ["sum", "axes"], "attr": {"keep_dims": {"b": False}}},
        {"name": "fc/Relu", "op": "_FusedMatMul", "input": ["pool", "fc", "fcb"],
         "attr": {**_fused("BiasAdd", "Relu"), "transpose_a": {"b": False}, "transpose_b": {"b": False}}},
        {"name": "emb", "op": "MatMul", "input": ["fc/Relu", "fc2"], "attr": {"transpose_b": {"b": True}}},
        {"name": "soft", "op": "Softmax", "input": ["emb"]},
        {"name": "logit", "op": "_FusedMatMul", "input": ["fc/Relu", "fc3", "fc3b"],
         "attr": {**_fused("BiasAdd"), "transpose_a": {"b": False}, "transpose_b": {"b": False}}},
        {"name": "prob", "op": "Sigmoid", "input": ["logit"]},
        {"name": "prob_out", "op": "Identity", "input": ["prob"]},
        # A pooled branch: odd sizes under SAME, channels padded with zeros, a standalone
        # Prelu and a join on the channel axis.
        {"name": "mp", "op": "MaxPool", "input": ["a1"], "attr": _pool_attr(3, 2, "SAME")},
        {"name": "mp1", "op": "MaxPool", "input": ["mp"], "attr": _pool_attr(1, 1, "VALID")},
        {"name": "padded", "op": "Pad", "input": ["mp", "chpad"]},
        {"name": "pr", "op": "Prelu", "input": ["padded", "alpha2"]},
        {"name": "joined", "op": "ConcatV2", "input": ["pr", "mp1", "cat_axis"]},
    ]
    model = {"format": "graph-model", "generatedBy": "test", "convertedBy": "test",
             "signature": {"outputs": {"prob_out:0": {"name": "prob_out:0"}, "soft:0": {"name": "soft:0"},
                                       "pool": {"name": "pool"}, "sum": {"name": "sum"},
                                       "joined": {"name": "joined"}}},
             "modelTopology": {"node": nodes},
             "weightsManifest": [{"paths": ["w.bin"], "weights": manifest}]}
    path = os.path.join(folder, "model.json")
    with open(path, "w") as fh:
        json.dump(model, fh)
    with open(os.path.join(folder, "w.bin"), "wb") as fh:
        fh.write(blob)
    return path


def test_synthetic(runner, work):
    folder = os.path.join(work, "synthetic")
    os.makedirs(folder)
    path = write_synthetic(folder)
    out = os.path.join(work, "synthetic.onnx")
    rc, err = convert(path, out)
    check(rc == 0 and err == "", f"synthetic conversion failed: {err}")
    if rc != 0:
        return
    again = os.path.join(work, "synthetic2.onnx")
    convert(path, again)
    check(open(out, "rb").read() == open(again, "rb").read(), "two conversions differ")

    rng = np.random.default_rng(3)
    x = rng.uniform(0, 255, (1, 13, 11, 3))
    ref = interpret(path, x / 255.0)
    names = ["sum", "pool", "soft", "prob_out", "joined"]
    check(ref["joined"].shape == (1, 4, 3, 28), f"synthetic joined: shape {ref['joined'].shape}")
    got = run_opencv(runner, out, to_nchw(x / 255.0), names, work)
    for n in names:
        want = to_nchw(ref[n])
        check(got[n].shape == want.shape, f"synthetic {n}: shape {got[n].shape} != {want.shape}")
        if got[n].shape == want.shape:
            err = float(np.max(np.abs(got[n] - want)))
            # float32 against float64 over a few layers.
            check(err < 1e-4, f"synthetic {n}: max error {err}")
    # The quantised weights are really dequantised: a wrong min or scale moves the output.
    plain_folder = os.path.join(work, "plain")
    os.makedirs(plain_folder)
    plain = interpret(write_synthetic(plain_folder, quantised_bin=False), x / 255.0)
    check(np.max(np.abs(plain["sum"] - ref["sum"])) < 0.05,
          "quantised weights are far from their float values")


def test_errors(work):
    """Each bad model file fails with one line naming the file and leaves no output."""
    cases = []

    def case(label, edit_json=None, edit_bin=None, named="model.json"):
        cases.append((label, edit_json, edit_bin, named))

    case("truncated weights", edit_bin=lambda b: b[:-1], named="w.bin")
    case("extra bytes after the weights", edit_bin=lambda b: b + b"\0\0\0\0", named="w.bin")
    case("missing weight file", edit_bin=lambda b: None, named="w.bin")
    case("weight path leaving the folder",
         edit_json=lambda m: m["weightsManifest"][0].update(paths=["../w.bin"]))
    case("absolute weight path",
         edit_json=lambda m: m["weightsManifest"][0].update(paths=["/etc/passwd"]))
    case("unsupported operator",
         edit_json=lambda m: m["modelTopology"]["node"][-1].update(op="Tanh"))
    case("constant without a weight",
         edit_json=lambda m: m["modelTopology"]["node"].insert(1, {"name": "ghost", "op": "Const"}))
    case("huge stated shape",
         edit_json=lambda m: m["weightsManifest"][0]["weights"][0].update(shape=[1 << 20, 1 << 20]),
         named="w.bin")
    case("negative dimension",
         edit_json=lambda m: m["weightsManifest"][0]["weights"][0].update(shape=[-4]))
    case("unknown quantisation",
         edit_json=lambda m: m["weightsManifest"][0]["weights"][0].update(
             quantization={"dtype": "int4"}))
    case("not a graph model", edit_json=lambda m: m.update(format="layers-model"))
    case("kernel channels differ from the input",
         edit_json=lambda m: m["modelTopology"]["node"][0]["attr"]["shape"]["shape"]["dim"][3].update(size="4"))
    check(len(cases) > 0, "the error table is empty")
    for i, (label, edit_json, edit_bin, named) in enumerate(cases):
        folder = os.path.join(work, f"bad{i}")
        os.makedirs(folder)
        path = write_synthetic(folder)
        if edit_json:
            m = json.load(open(path))
            edit_json(m)
            json.dump(m, open(path, "w"))
        if edit_bin:
            b = edit_bin(open(os.path.join(folder, "w.bin"), "rb").read())
            os.unlink(os.path.join(folder, "w.bin"))
            if b is not None:
                open(os.path.join(folder, "w.bin"), "wb").write(b)
        out = os.path.join(folder, "out.onnx")
        rc, err = convert(path, out)
        lines = err.strip().splitlines()
        check(rc == 1, f"{label}: exit {rc}")
        check(len(lines) == 1 and os.path.join(folder, named) in lines[0] if lines else False,
              f"{label}: stderr {err!r} does not name {named} in one line")
        check(not any(f.endswith((".onnx", ".tmp")) for f in os.listdir(folder)),
              f"{label}: an output file was left behind")


# -- the real FaceRes model ----------------------------------------------------------

# Square face boxes (x, y, side) on the sample photos, a little wider than the face, and
# the sex the network must find (None: not checked; it calls Grace Hopper in uniform male).
FACE_CROPS = [
    ("grace_hopper_512x512.jpg", (140, 90, 240), None),
    ("messi5.jpg", (192, 52, 86), "male"),
    ("astronaut.png", (150, 50, 160), "female"),
]


def crop_input(runner, photo, box, work):
    out = os.path.join(work, "crop.f32")
    r = subprocess.run([runner, "--crop", photo, *[str(v) for v in box], "224", out],
                       capture_output=True, text=True)
    if r.returncode != 0:
        raise AssertionError(f"crop of {photo} failed: {r.stderr.strip()}")
    return np.fromfile(out, "<f4").reshape(1, 3, 224, 224)


def test_faceres(runner, model_dir, photo_dir, work, require):
    json_path = os.path.join(model_dir, "faceres.json")
    photos = [os.path.join(photo_dir, p) for p, _, _ in FACE_CROPS]
    missing = [p for p in [json_path, os.path.join(model_dir, "faceres.bin")] + photos
               if not os.path.exists(p)]
    if missing:
        print("missing " + ", ".join(missing))
        return False if require else None
    out = os.path.join(work, "faceres.onnx")
    rc, err = convert(json_path, out)
    check(rc == 0, f"faceres conversion failed: {err}")
    if rc != 0:
        return True
    names = ["gender_pred/Sigmoid", "global_pooling/Mean", "age_pred/Softmax"]
    shapes = {"gender_pred/Sigmoid": (1, 1), "global_pooling/Mean": (1, 1024),
              "age_pred/Softmax": (1, 100)}
    rng = np.random.default_rng(11)
    inputs = [("random", rng.uniform(0, 255, (1, 3, 224, 224)).astype(np.float32), None)]
    for (photo, box, sex), path in zip(FACE_CROPS, photos):
        inputs.append((photo, crop_input(runner, path, box, work), sex))
    for label, x, sex in inputs:
        got = run_opencv(runner, out, x, names, work)
        ref = interpret(json_path, x.astype(np.float64).transpose(0, 2, 3, 1))
        for n in names:
            check(got[n].shape == shapes[n], f"{label} {n}: shape {got[n].shape}")
            err = float(np.max(np.abs(got[n] - ref[n])))
            scale = float(np.max(np.abs(ref[n]))) + 1e-6
            # float32 through 28 layers against float64: 1e-4 of the output's range.
            check(err <= 1e-4 * max(scale, 1.0), f"{label} {n}: max error {err} (scale {scale})")
            print(f"{label} {n}: max |OpenCV - reference| {err:.2e}, largest value {scale:.3g}")
        p_male = float(got["gender_pred/Sigmoid"][0, 0])
        bins = got["age_pred/Softmax"][0]
        age = float(np.dot(bins, np.arange(100)))
        print(f"{label}: P(male) {p_male:.3f}, expected age {age:.1f}, "
              f"age bins sum {bins.sum():.5f}")
        check(abs(float(bins.sum()) - 1) < 1e-4, f"{label}: age bins sum to {bins.sum()}")
        if label != "random":
            check(18 <= age <= 99, f"{label}: expected age {age} is not an adult's")
        if sex is not None:
            check((p_male > 0.5) == (sex == "male"), f"{label}: P(male) {p_male} for a {sex} face")
    digest = hashlib.sha256(open(out, "rb").read()).hexdigest()
    print(f"faceres.onnx {os.path.getsize(out)} B sha256 {digest}")
    return True


def test_iris(runner, model_dir, work, require):
    """The iris network (standalone Prelu, MaxPool, channel Pad, ConcatV2): OpenCV against
    the reference on two inputs, the 71 contour and 5 iris points in one [1, 228] output."""
    json_path = os.path.join(model_dir, "iris.json")
    missing = [p for p in (json_path, os.path.join(model_dir, "iris.bin")) if not os.path.exists(p)]
    if missing:
        print("missing " + ", ".join(missing))
        return False if require else None
    out = os.path.join(work, "iris.onnx")
    rc, err = convert(json_path, out)
    check(rc == 0, f"iris conversion failed: {err}")
    if rc != 0:
        return True
    rng = np.random.default_rng(5)
    yy, xx = np.mgrid[0:64, 0:64]
    # A dark disc on a light patch, roughly what an eye crop holds, and noise.
    disc = np.where((yy - 32) ** 2 + (xx - 32) ** 2 < 100, 0.15, 0.8)
    inputs = [("eye-like", np.repeat(disc[None, None], 3, axis=1).astype(np.float32)),
              ("random", rng.uniform(0, 1, (1, 3, 64, 64)).astype(np.float32))]
    for label, x in inputs:
        got = run_opencv(runner, out, x, ["Identity"], work)["Identity"]
        ref = to_nchw(interpret(json_path, x.astype(np.float64).transpose(0, 2, 3, 1))["Identity"])
        check(got.shape == (1, 228, 1, 1), f"iris {label}: shape {got.shape}")
        if got.shape == ref.shape:
            e = float(np.max(np.abs(got - ref)))
            # Pixel coordinates of a 64 x 64 input, through about 80 layers in float32.
            check(e < 2e-3, f"iris {label}: max error {e}")
            print(f"iris {label}: max |OpenCV - reference| {e:.2e}")
    digest = hashlib.sha256(open(out, "rb").read()).hexdigest()
    print(f"iris.onnx {os.path.getsize(out)} B sha256 {digest}")
    return True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runner", required=True)
    ap.add_argument("what", choices=["synthetic", "faceres", "iris"])
    ap.add_argument("model_dir", nargs="?")
    ap.add_argument("photo_dir", nargs="?")
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="lv-tfjs-")
    try:
        if args.what == "synthetic":
            test_synthetic(args.runner, work)
            test_errors(work)
        else:
            require = os.environ.get("LV_REQUIRE_REAL_MODELS", "") in ("1", "ON", "on", "true")
            ran = (test_iris(args.runner, args.model_dir, work, require) if args.what == "iris"
                   else test_faceres(args.runner, args.model_dir, args.photo_dir, work, require))
            if ran is None:
                return SKIP
            if ran is False:
                failures.append("the real model or photos are missing")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print(f"{len(failures)} failure(s)")
        return 1
    print("all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""A plain NumPy interpreter of the TFLite graphs the converter handles.

It runs the graph in its own NHWC layout, in float64, straight from the
operator list, so it shares nothing with the ONNX emission but the file
reader, and serves as the reference the converted graphs are checked against.
"""

import numpy as np

import tflite_schema as tfl


def _act(x, act):
    if act == tfl.ACT_NONE:
        return x
    if act == tfl.ACT_RELU:
        return np.maximum(x, 0)
    if act == tfl.ACT_RELU6:
        return np.clip(x, 0, 6)
    if act == tfl.ACT_RELU_N1_TO_1:
        return np.clip(x, -1, 1)
    raise ValueError("activation %d" % act)


def _pads(size, k, s, d, same):
    if not same:
        return 0, 0
    out = -(-size // s)
    total = max((out - 1) * s + (k - 1) * d + 1 - size, 0)
    return total // 2, total - total // 2


def _windows(x, kh, kw, sh, sw, dh, dw, same, fill):
    """Yields (ky, kx, window) with window[n, oy, ox, c] =
    x_padded[n, oy*sh + ky*dh, ox*sw + kx*dw, c]."""
    n, h, w, c = x.shape
    pt, pb = _pads(h, kh, sh, dh, same)
    pl, pr = _pads(w, kw, sw, dw, same)
    xp = np.pad(x, ((0, 0), (pt, pb), (pl, pr), (0, 0)),
                constant_values=fill)
    oh = (h + pt + pb - (kh - 1) * dh - 1) // sh + 1
    ow = (w + pl + pr - (kw - 1) * dw - 1) // sw + 1
    for ky in range(kh):
        for kx in range(kw):
            y0, x0 = ky * dh, kx * dw
            yield ky, kx, xp[:, y0:y0 + (oh - 1) * sh + 1:sh,
                             x0:x0 + (ow - 1) * sw + 1:sw, :]


def conv2d(x, w, b, o):
    same = o["padding"] == tfl.PADDING_SAME
    out = 0
    for ky, kx, win in _windows(x, w.shape[1], w.shape[2], o["stride_h"],
                                o["stride_w"], o["dilation_h"],
                                o["dilation_w"], same, 0.0):
        out = out + win @ w[:, ky, kx, :].T
    return _act(out + (0 if b is None else b), o["activation"])


def depthwise(x, w, b, o):
    mult = w.shape[3] // x.shape[3]
    x = np.repeat(x, mult, axis=3)
    same = o["padding"] == tfl.PADDING_SAME
    out = 0
    for ky, kx, win in _windows(x, w.shape[1], w.shape[2], o["stride_h"],
                                o["stride_w"], o["dilation_h"],
                                o["dilation_w"], same, 0.0):
        out = out + win * w[0, ky, kx, :]
    return _act(out + (0 if b is None else b), o["activation"])


def pool(x, o, kind):
    same = o["padding"] == tfl.PADDING_SAME
    args = (x, o["filter_h"], o["filter_w"], o["stride_h"], o["stride_w"],
            1, 1, same)
    if kind == "max":
        out = None
        for _, _, win in _windows(*args, -np.inf):
            out = win if out is None else np.maximum(out, win)
    else:
        total, count = 0, 0
        ones = np.ones(x.shape[:3] + (1,))
        for (_, _, win), (_, _, one) in zip(
                _windows(*args, 0.0),
                _windows(ones, *args[1:], 0.0)):
            total, count = total + win, count + one
        out = total / count
    return _act(out, o["activation"])


def resize_bilinear(x, size, o):
    n, h, w, c = x.shape
    oh, ow = size

    def axis(in_size, out_size):
        if o["align_corners"] and out_size > 1:
            scale = (in_size - 1) / (out_size - 1)
        else:
            scale = in_size / out_size
        pos = np.arange(out_size, dtype=np.float64)
        if o["half_pixel_centers"]:
            src = (pos + 0.5) * scale - 0.5
        else:
            src = pos * scale
        base = np.floor(src)
        lo = np.clip(base, 0, in_size - 1).astype(int)
        hi = np.clip(np.ceil(src), 0, in_size - 1).astype(int)
        return lo, hi, src - base

    ylo, yhi, fy = axis(h, oh)
    xlo, xhi, fx = axis(w, ow)
    top = x[:, ylo] * (1 - fy)[None, :, None, None] + \
        x[:, yhi] * fy[None, :, None, None]
    return top[:, :, xlo] * (1 - fx)[None, None, :, None] + \
        top[:, :, xhi] * fx[None, None, :, None]


def transpose_conv_bias(x, w, b, opts, out_shape):
    padding, sw, sh = opts.view("<i4").tolist()
    n, h, wd, c = x.shape
    _, kh, kw, _ = w.shape
    full_h, full_w = (h - 1) * sh + kh, (wd - 1) * sw + kw
    pt = (full_h - out_shape[1]) // 2 if padding == 1 else 0
    pl = (full_w - out_shape[2]) // 2 if padding == 1 else 0
    full = np.zeros((n, full_h, full_w, w.shape[0]))
    for ky in range(kh):
        for kx in range(kw):
            full[:, ky:ky + (h - 1) * sh + 1:sh,
                 kx:kx + (wd - 1) * sw + 1:sw, :] += x @ w[:, ky, kx, :].T
    return full[:, pt:pt + out_shape[1], pl:pl + out_shape[2], :] + b


def run(model, inputs):
    """Runs the graph on {tensor index: NHWC array}; returns {index: array}
    of the graph outputs."""
    values = {}
    for t in model.tensors:
        if t.data is not None:
            values[t.index] = t.data.astype(np.float64) \
                if t.data.dtype.kind == "f" else t.data
    for k, v in inputs.items():
        values[k] = np.asarray(v, dtype=np.float64)
    for op in model.operators:
        a = [values.get(i) for i in op.inputs]
        o = op.options
        c = op.code
        if c == tfl.DEQUANTIZE:
            r = a[0].astype(np.float64)
        elif c == tfl.CONV_2D:
            r = conv2d(a[0], a[1], a[2] if len(a) > 2 else None, o)
        elif c == tfl.DEPTHWISE_CONV_2D:
            r = depthwise(a[0], a[1], a[2] if len(a) > 2 else None, o)
        elif c == tfl.PRELU:
            r = np.where(a[0] >= 0, a[0], a[0] * a[1])
        elif c == tfl.ADD:
            r = _act(a[0] + a[1], o["activation"])
        elif c == tfl.MUL:
            r = _act(a[0] * a[1], o["activation"])
        elif c == tfl.MAX_POOL_2D:
            r = pool(a[0], o, "max")
        elif c == tfl.AVERAGE_POOL_2D:
            r = pool(a[0], o, "avg")
        elif c == tfl.PAD:
            r = np.pad(a[0], [tuple(p) for p in a[1].tolist()])
        elif c == tfl.HARD_SWISH:
            r = a[0] * np.clip(a[0] + 3, 0, 6) / 6
        elif c == tfl.LOGISTIC:
            r = np.exp(-np.logaddexp(0, -a[0]))
        elif c == tfl.RELU:
            r = np.maximum(a[0], 0)
        elif c == tfl.RELU6:
            r = np.clip(a[0], 0, 6)
        elif c == tfl.RESIZE_BILINEAR:
            r = resize_bilinear(a[0], a[1].tolist(), o)
        elif c == tfl.CUSTOM and op.custom == "Convolution2DTransposeBias":
            r = transpose_conv_bias(a[0], a[1], a[2], op.custom_options,
                                    model.tensors[op.outputs[0]].shape)
        else:
            raise ValueError("operator %s" % op.name)
        shape = model.tensors[op.outputs[0]].shape
        if list(r.shape) != list(shape):
            raise ValueError("operator %d (%s) made %s, tensor says %s"
                             % (op.index, op.name, r.shape, shape))
        values[op.outputs[0]] = r
    return {i: values[i] for i in model.outputs}

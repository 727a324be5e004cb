"""What every vendor family of pack_vendor.py shares.

Everything here is deterministic: the same arguments give the same bytes on every run and
every host (fixed zip times, fixed ONNX producer fields, sorted JSON keys, seeded numbers).

  PackError                     a failure; pack_vendor.py prints it as one line and exits 1
  container_key(family)         the family's 32-bit scrambling key from lvnet_container_keys.json
  scramble_words(data, key)     the word-and-tail XOR of the model loaders (its own inverse)
  container_header(fields)      SIGNATURE then little-endian fields
  stored_zip(members)           a zip of uncompressed members, in the order given
  read_stored_zip(data)         its members back, every length checked
  canonical_json(value)         UTF-8 JSON with sorted keys, no spaces
  load_onnx / onnx_bytes        ONNX in and out, producer fields fixed, checked
  nhwc_wrap(model)              an NCHW graph with channel-last inputs and outputs
  echo_graph, seeded_conv_graph synthetic graphs the families' test fixtures use
  write_atomic(path, data)      a file written under a temporary name and renamed into place
"""

import copy
import json
import os
import struct
import tempfile
import zlib

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KEYS_PATH = os.path.join(TOOLS, "lvnet_container_keys.json")

# The first bytes of the library's own model containers.
SIGNATURE = bytes([0xFF, 0xFA, 0xFF, 0xFB, 0xFF, 0xFC, 0xFF, 0xFD])

PRODUCER = "pack_vendor"
PRODUCER_VERSION = "1"
OPSET = 9
IR_VERSION = 4


class PackError(Exception):
    pass


# ---------------------------------------------------------------- scrambling

def container_key(family, path=KEYS_PATH):
    """The 32-bit key of a family ("snpe", "qnn") from the committed key file."""
    try:
        with open(path, encoding="utf-8") as f:
            text = json.load(f)["keys"][family]
    except (OSError, ValueError, KeyError, TypeError) as e:
        raise PackError("%s: no key for %s (%s)" % (path, family, e))
    if not isinstance(text, str) or not text.lower().startswith("0x"):
        raise PackError("%s: keys.%s is not a hexadecimal text" % (path, family))
    try:
        key = int(text, 16)
    except ValueError:
        raise PackError("%s: keys.%s is not a hexadecimal text" % (path, family))
    if not 0 <= key <= 0xFFFFFFFF:
        raise PackError("%s: keys.%s is wider than 32 bits" % (path, family))
    return key


def scramble_words(data, key):
    """Counting from data's first byte, each whole 4-byte little-endian word is XORed with the
    key; a 1- to 3-byte tail byte by byte with the key's bytes k3; k0 k3; k0 k3 k1 (k0 the
    least significant). Scrambling and unscrambling are the same operation."""
    data = bytes(data)
    k = struct.pack("<I", key & 0xFFFFFFFF)
    whole = len(data) & ~3
    words = np.frombuffer(data, dtype="<u4", count=whole // 4) ^ np.uint32(key & 0xFFFFFFFF)
    tail_keys = {0: b"", 1: k[3:4], 2: k[0:1] + k[3:4], 3: k[0:1] + k[3:4] + k[1:2]}
    tail = bytes(a ^ b for a, b in zip(data[whole:], tail_keys[len(data) - whole]))
    return words.astype("<u4").tobytes() + tail


# ---------------------------------------------------------------- container header

def container_header(fields):
    """SIGNATURE followed by fields, a list of (struct code, value) packed little-endian,
    e.g. [("I", 0), ("I", 10301), ("Q", size), ("Q", 0)]."""
    out = bytearray(SIGNATURE)
    for code, value in fields:
        if code not in "BHIQbhiq":
            raise PackError("header field code %r is not an integer code" % code)
        try:
            out += struct.pack("<" + code, value)
        except struct.error as e:
            raise PackError("header field %r = %r: %s" % (code, value, e))
    return bytes(out)


# ---------------------------------------------------------------- stored zip
#
# Local header (30 bytes + name): "PK\3\4", u16 version needed 10, u16 flags 0, u16 method 0
# (stored), u16 time 0, u16 date 0x21 (1980-01-01), u32 CRC-32, u32 compressed size, u32 size,
# u16 name length, u16 extra length 0, the name, then the member's bytes.
# Central entry (46 bytes + name): "PK\1\2", u16 made by 20, u16 needed 10, flags, method,
# time, date, CRC, sizes, u16 name length, u16 extra 0, u16 comment 0, u16 disk 0,
# u16 internal attributes 0, u32 external attributes 0, u32 local header offset, the name.
# End record (22 bytes): "PK\5\6", u16 disk 0, u16 disk 0, u16 entries, u16 entries,
# u32 central size, u32 central offset, u16 comment length 0.

LOCAL_HEADER = 30
CENTRAL_HEADER = 46
END_RECORD = 22
_DOS_TIME, _DOS_DATE = 0, 0x21


def stored_zip(members, comment=b""):
    """members: [(name, bytes), ...]; the zip holds them uncompressed in that order, and the
    archive comment after its end record."""
    local, central, names = bytearray(), bytearray(), set()
    for name, data in members:
        raw = name.encode("utf-8")
        if not raw or name in names or len(raw) > 0xFFFF:
            raise PackError("zip member name %r is empty, repeated or too long" % name)
        names.add(name)
        data = bytes(data)
        if len(data) > 0xFFFFFFFF or len(local) > 0xFFFFFFFF:
            raise PackError("zip member %s does not fit a zip without 64-bit fields" % name)
        crc = zlib.crc32(data) & 0xFFFFFFFF
        offset = len(local)
        local += struct.pack("<4sHHHHHIIIHH", b"PK\x03\x04", 10, 0, 0, _DOS_TIME, _DOS_DATE,
                             crc, len(data), len(data), len(raw), 0) + raw + data
        central += struct.pack("<4sHHHHHHIIIHHHHHII", b"PK\x01\x02", 20, 10, 0, 0, _DOS_TIME,
                               _DOS_DATE, crc, len(data), len(data), len(raw), 0, 0, 0, 0, 0,
                               offset) + raw
    if len(local) + len(central) > 0xFFFFFFFF or len(members) > 0xFFFF or len(comment) > 0xFFFF:
        raise PackError("the zip does not fit without 64-bit fields")
    end = struct.pack("<4sHHHHIIH", b"PK\x05\x06", 0, 0, len(members), len(members),
                      len(central), len(local), len(comment))
    return bytes(local + central + end) + bytes(comment)


def read_stored_zip(data, what="zip"):
    """[(name, bytes), ...] in central-directory order; every length checked."""
    data = bytes(data)
    if len(data) < END_RECORD:
        raise PackError("%s: %d bytes, shorter than a zip's end record" % (what, len(data)))
    end = data.rfind(b"PK\x05\x06", 0, len(data) - END_RECORD + 4)
    if end < 0:
        raise PackError("%s: no zip end record" % what)
    _, _, _, _, count, csize, coffset, comment_len = struct.unpack_from("<4sHHHHIIH", data, end)
    if end + END_RECORD + comment_len != len(data):
        raise PackError("%s: the archive comment does not reach the end" % what)
    if coffset + csize > end:
        raise PackError("%s: the central directory lies past the end record" % what)
    members, pos = [], coffset
    for i in range(count):
        if pos + CENTRAL_HEADER > coffset + csize:
            raise PackError("%s: central entry %d is cut" % (what, i))
        (sig, _, _, _, method, _, _, crc, csz, size, nlen, xlen, clen, _, _, _,
         offset) = struct.unpack_from("<4sHHHHHHIIIHHHHHII", data, pos)
        if sig != b"PK\x01\x02":
            raise PackError("%s: central entry %d has no signature" % (what, i))
        name = data[pos + CENTRAL_HEADER:pos + CENTRAL_HEADER + nlen]
        pos += CENTRAL_HEADER + nlen + xlen + clen
        if pos > coffset + csize:
            raise PackError("%s: central entry %d is cut" % (what, i))
        if method != 0 or csz != size:
            raise PackError("%s: member %r is not stored" % (what, name))
        if offset + LOCAL_HEADER > coffset:
            raise PackError("%s: member %r starts past the data" % (what, name))
        lsig, _, _, lmethod, _, _, _, _, lsize, lnlen, lxlen = struct.unpack_from(
            "<4sHHHHHIIIHH", data, offset)
        start = offset + LOCAL_HEADER + lnlen + lxlen
        if lsig != b"PK\x03\x04" or lmethod != 0 or lsize != size or start + size > coffset:
            raise PackError("%s: member %r has a bad local header or runs past the data"
                            % (what, name))
        body = data[start:start + size]
        if zlib.crc32(body) & 0xFFFFFFFF != crc:
            raise PackError("%s: member %r fails its CRC-32" % (what, name))
        members.append((name.decode("utf-8"), body))
    return members


# ---------------------------------------------------------------- JSON and files

def canonical_json(value):
    return json.dumps(value, sort_keys=True, separators=(",", ":")).encode("utf-8")


def write_atomic(path, data):
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    fd, tmp = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", suffix=".tmp",
                               dir=folder)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        mask = os.umask(0)
        os.umask(mask)
        os.chmod(tmp, 0o666 & ~mask)
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise


# ---------------------------------------------------------------- ONNX

def load_onnx(source):
    """A ModelProto from a path or bytes, checked."""
    try:
        if isinstance(source, (bytes, bytearray)):
            model = onnx.load_from_string(bytes(source))
        else:
            model = onnx.load(source)
        onnx.checker.check_model(model)
    except Exception as e:  # onnx raises several unrelated types
        raise PackError("%s: not a valid ONNX graph: %s"
                        % ("ONNX bytes" if isinstance(source, (bytes, bytearray)) else source,
                           str(e).strip().splitlines()[0] if str(e).strip() else type(e).__name__))
    return model


def onnx_bytes(model, keep_producer=False):
    """The serialised graph, checked; producer fields fixed unless keep_producer."""
    model = copy.deepcopy(model)
    if not keep_producer:
        model.producer_name = PRODUCER
        model.producer_version = PRODUCER_VERSION
    try:
        onnx.checker.check_model(model)
    except Exception as e:
        raise PackError("graph check failed: %s" % str(e).strip().splitlines()[0])
    return model.SerializeToString()


def dims_of(value_info):
    return [d.dim_value if d.HasField("dim_value") else None
            for d in value_info.type.tensor_type.shape.dim]


def interface(model):
    """([(name, dims)], [(name, dims)]) of the graph inputs (initialisers left out) and outputs."""
    inits = {t.name for t in model.graph.initializer}
    ins = [(v.name, dims_of(v)) for v in model.graph.input if v.name not in inits]
    outs = [(v.name, dims_of(v)) for v in model.graph.output]
    return ins, outs


def finish(graph, opset=OPSET):
    model = helper.make_model(graph, producer_name=PRODUCER, producer_version=PRODUCER_VERSION,
                              opset_imports=[helper.make_opsetid("", opset)])
    model.ir_version = IR_VERSION
    return model


def check_dims(dims, what):
    if (not isinstance(dims, list) or not dims
            or any(isinstance(d, bool) or not isinstance(d, int) or d <= 0 for d in dims)):
        raise PackError("%s: dims %r are not a list of positive integers" % (what, dims))
    return dims


def nhwc_wrap(model):
    """The graph with every 4-D input and output channel-last: an input [N, C, H, W] becomes
    [N, H, W, C] under the same name and feeds the graph through Transpose(0, 3, 1, 2); an
    output [N, C, H, W] is given as [N, H, W, C] through Transpose(0, 2, 3, 1). Tensors of
    other ranks are kept as they are."""
    model = copy.deepcopy(model)
    g = model.graph
    inits = {t.name for t in g.initializer}
    used = {t for n in g.node for t in list(n.input) + list(n.output)} | inits
    used |= {v.name for v in g.input} | {v.name for v in g.output}

    def fresh(stem):
        k = 0
        while True:
            name = "%s_nchw%s" % (stem, "" if k == 0 else "_%d" % k)
            if name not in used:
                used.add(name)
                return name
            k += 1

    head, tail = [], []
    for v in g.input:
        dims = dims_of(v)
        if v.name in inits or len(dims) != 4:
            continue
        inner = fresh(v.name)
        for n in g.node:
            for i, t in enumerate(n.input):
                if t == v.name:
                    n.input[i] = inner
        for o in g.output:
            if o.name == v.name:
                raise PackError("input %s is also an output: wrap it by hand" % v.name)
        head.append(helper.make_node("Transpose", [v.name], [inner], name=inner,
                                     perm=[0, 3, 1, 2]))
        n_, c, h, w = dims
        v.CopyFrom(helper.make_tensor_value_info(v.name, v.type.tensor_type.elem_type,
                                                 [n_, h, w, c]))
    for v in g.output:
        dims = dims_of(v)
        if len(dims) != 4:
            continue
        inner = fresh(v.name)
        for n in g.node:
            for i, t in enumerate(n.output):
                if t == v.name:
                    n.output[i] = inner
            for i, t in enumerate(n.input):
                if t == v.name:
                    n.input[i] = inner
        for vi in g.value_info:
            if vi.name == v.name:
                vi.name = inner
        tail.append(helper.make_node("Transpose", [inner], [v.name], name=v.name + "_nhwc",
                                     perm=[0, 2, 3, 1]))
        n_, c, h, w = dims
        v.CopyFrom(helper.make_tensor_value_info(v.name, v.type.tensor_type.elem_type,
                                                 [n_, h, w, c]))
    nodes = head + list(g.node) + tail
    del g.node[:]
    g.node.extend(nodes)
    return model


# ---------------------------------------------------------------- synthetic graphs

def echo_graph(tensors, name="echo"):
    """One Identity per (input name, output name, dims): each output repeats its input, so a
    runtime's quantisation of inputs and outputs is seen in what comes back."""
    if not tensors:
        raise PackError("an echo graph needs at least one tensor")
    nodes, ins, outs = [], [], []
    for in_name, out_name, dims in tensors:
        check_dims(dims, "echo tensor %s" % in_name)
        nodes.append(helper.make_node("Identity", [in_name], [out_name], name=out_name))
        ins.append(helper.make_tensor_value_info(in_name, TensorProto.FLOAT, dims))
        outs.append(helper.make_tensor_value_info(out_name, TensorProto.FLOAT, dims))
    return finish(helper.make_graph(nodes, name, ins, outs))


def seeded_conv_graph(in_name, out_name, nhwc, out_channels, kernel=3, seed=0, pool=False,
                      name="conv"):
    """A channel-last Conv (kernel x kernel, stride 1, same padding) with seeded weights in
    [-0.5, 0.5) over the input's channels and a seeded bias in [-0.25, 0.25); with pool, a
    GlobalAveragePool first and a 1 x 1 Conv, so the output is [N, 1, 1, out_channels].
    Returns (model, weight [out, in, k, k], bias)."""
    check_dims(nhwc, "conv input")
    if pool:
        kernel = 1
    if len(nhwc) != 4 or kernel < 1 or kernel % 2 == 0 or out_channels < 1:
        raise PackError("a conv graph needs NHWC dims, an odd kernel and output channels")
    n, h, w, c = nhwc
    rng = np.random.default_rng(seed)
    weight = (rng.random((out_channels, c, kernel, kernel)) - 0.5).astype(np.float32)
    bias = ((rng.random(out_channels) - 0.5) * 0.5).astype(np.float32)
    pad = kernel // 2
    nodes, conv_in = [], in_name
    if pool:
        conv_in = "pooled"
        nodes.append(helper.make_node("GlobalAveragePool", [in_name], [conv_in], name="pool"))
    nodes.append(helper.make_node("Conv", [conv_in, "weight", "bias"], [out_name], name="conv",
                                  kernel_shape=[kernel, kernel], pads=[pad] * 4, strides=[1, 1]))
    oh, ow = (1, 1) if pool else (h, w)
    graph = helper.make_graph(
        nodes, name,
        [helper.make_tensor_value_info(in_name, TensorProto.FLOAT, [n, c, h, w])],
        [helper.make_tensor_value_info(out_name, TensorProto.FLOAT, [n, out_channels, oh, ow])],
        initializer=[numpy_helper.from_array(weight, "weight"),
                     numpy_helper.from_array(bias, "bias")])
    return nhwc_wrap(finish(graph)), weight, bias


def conv_bounds(weight, bias, lo, hi):
    """Bounds of what a Conv of these weights gives for inputs in [lo, hi], padding zeros
    included (so each term may also be 0); they hold for a 1 x 1 Conv after an average too."""
    w = weight.astype(np.float64).reshape(weight.shape[0], -1)
    low = np.minimum(np.minimum(w * lo, w * hi), 0.0).sum(axis=1)
    high = np.maximum(np.maximum(w * lo, w * hi), 0.0).sum(axis=1)
    return float((low + bias).min()), float((high + bias).max())

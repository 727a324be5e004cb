"""MediaTek Neuron: compiled networks for the Neuron stand-in runtime and packed models.

Compiled network (all little-endian; the stand-in reads it, every length checked):

  0   u32  0x314AFD1A
  4   u32  12
  8   u32  8
  12  u32  target tag: 0x33F42D1A (built for runtime 5), 0x36398D1A (6), or 0 (7)
  16  u32  input count, 20 u32 output count (1 to 32 each)
  24  u64  graph size: exactly the bytes after the tensor records
  32  one 32-byte record per tensor, inputs then outputs in graph order:
        u32 n, h, w, c (padded dims), u32 bytes per pixel, u32 element type (0 u8, 1 i16,
        2 f32), f32 scale, i32 zero point; a code q means (q - zero point) x scale
  ..  the graph, channel-last (an ONNX model or an LVCM composite): each tensor's channels (its last dim) at the start of
      every pixel, element after element, the rest of the pixel padding

Packed model:

  0   8 bytes   FF FA FF FB FF FC FF FD
  8   u32       100400
  12  u32       layout: 10100, or 10101 with 32 reserved bytes after the block
  16  u64       network size
  24  8 bytes   zero
  32  272 bytes description block: u32 first option flag at 0, u32 second at 4, zero to 80,
                32 f32 output scales at 80, 16 f32 output zero points at 208 (the network's
                records; float outputs 1 and 0)
  304 32 zero bytes (10101 only), then the network

A tensor FORM is "TYPE[,scale=S][,zero=Z][,channels=C][,pixel=P]": TYPE u8, i16 or f32; C the
padded channel count (default the graph's), P the bytes per pixel (default C x element size).
"""

import json
import math
import struct

from . import common
from .common import PackError

DESCRIPTION = "MediaTek Neuron compiled networks and packed models (10100, 10101)"

MAGIC = 0x314AFD1A
TARGETS = {"5": 0x33F42D1A, "6": 0x36398D1A, "7": 0}
FORMAT_VERSION = 100400
LAYOUTS = (10100, 10101)
HEADER = 32
RECORD = 32
BLOCK = 272
SKIP_10101 = 32
MAX_TENSORS = 32
TYPES = {"u8": (0, 1), "i16": (1, 2), "f32": (2, 4)}


# ---------------------------------------------------------------- tensor forms

def parse_form(text):
    parts = [p.strip() for p in str(text).split(",") if p.strip()]
    if not parts or parts[0] not in TYPES:
        raise PackError("tensor form %r does not start with u8, i16 or f32" % text)
    form = {"type": parts[0]}
    for part in parts[1:]:
        key, _, value = part.partition("=")
        if key not in ("scale", "zero", "channels", "pixel") or not value:
            raise PackError("tensor form %r: %r is not scale=, zero=, channels= or pixel="
                            % (text, part))
        try:
            form[key] = float(value) if key == "scale" else int(value)
        except ValueError:
            raise PackError("tensor form %r: %r is not a number" % (text, part))
    return form


def form_from_row(entry, what):
    if not isinstance(entry, dict) or entry.get("type") not in TYPES:
        raise PackError("%s: a tensor needs a type u8, i16 or f32" % what)
    form = {"type": entry["type"]}
    for key in ("scale", "zero", "channels", "pixel"):
        if key in entry:
            form[key] = entry[key]
    return form


def tensor_record(dims, form, what):
    """The 32-byte record of a graph tensor of channel-last dims under form."""
    dims = common.check_dims(list(dims), what)
    if len(dims) > 4:
        raise PackError("%s: rank %d is above 4" % (what, len(dims)))
    channels = dims[-1]
    # Leading dims fill n, h, w from the right: [K] is 1 x 1 x 1 x K, [N, K] is N at w.
    n, h, w = ([1] * (4 - len(dims)) + dims[:-1])[-3:]
    code, size = TYPES[form["type"]]
    padded = int(form.get("channels", channels))
    pixel = int(form.get("pixel", padded * size))
    if padded < channels or pixel < channels * size or pixel <= 0:
        raise PackError("%s: %d channels do not fit %d padded channels of %d bytes"
                        % (what, channels, padded, pixel))
    if form["type"] == "f32":
        scale, zero = 1.0, 0
    else:
        scale, zero = float(form.get("scale", 1.0)), int(form.get("zero", 0))
        if not (math.isfinite(scale) and scale > 0):
            raise PackError("%s: scale %r is not a positive number" % (what, scale))
        lo, hi = (0, 255) if form["type"] == "u8" else (-32768, 32767)
        if not lo <= zero <= hi:
            raise PackError("%s: zero point %d is outside %d..%d" % (what, zero, lo, hi))
    record = struct.pack("<IIIIIIfi", n, h, w, padded, pixel, code, scale, zero)
    return record, {"dims": [n, h, w, padded], "pixel": pixel, "type": form["type"],
                    "scale": scale, "zero": zero, "channels": channels}


# ---------------------------------------------------------------- networks and packages

def compile_network(model, input_forms, output_forms, target="7"):
    """(bytes, description) of the compiled network of a channel-last ModelProto."""
    ins, outs = common.interface(model)
    return compile_graph(common.onnx_bytes(model), ins, outs, input_forms, output_forms, target)


def compile_graph(graph, ins, outs, input_forms, output_forms, target="7"):
    """(bytes, description) of the compiled network of channel-last graph bytes (an ONNX
    model or an LVCM composite) whose inputs and outputs are ins and outs, [(name, dims)]."""
    if target not in TARGETS:
        raise PackError("target %r is not 5, 6 or 7" % target)
    if not 1 <= len(ins) <= MAX_TENSORS or not 1 <= len(outs) <= MAX_TENSORS:
        raise PackError("the graph has %d inputs and %d outputs, 1 to %d each"
                        % (len(ins), len(outs), MAX_TENSORS))
    if len(input_forms) == 1 and len(ins) > 1:
        input_forms = input_forms * len(ins)
    if len(output_forms) == 1 and len(outs) > 1:
        output_forms = output_forms * len(outs)
    if len(input_forms) != len(ins) or len(output_forms) != len(outs):
        raise PackError("%d input and %d output forms for %d inputs and %d outputs"
                        % (len(input_forms), len(output_forms), len(ins), len(outs)))
    records, desc = bytearray(), {"inputs": [], "outputs": []}
    for kind, tensors, forms in (("inputs", ins, input_forms), ("outputs", outs, output_forms)):
        for (name, dims), form in zip(tensors, forms):
            if any(d is None for d in dims):
                raise PackError("%s has a dimension without a value" % name)
            record, info = tensor_record(dims, form, name)
            info["name"] = name
            records += record
            desc[kind].append(info)
    head = struct.pack("<IIIIIIQ", MAGIC, 12, 8, TARGETS[target], len(ins), len(outs),
                       len(graph))
    desc["target"] = target
    return head + bytes(records) + graph, desc


def read_network(data, what="network"):
    """The description of a compiled network's header and records; every length checked."""
    data = bytes(data)
    if len(data) < HEADER:
        raise PackError("%s: %d bytes, shorter than the 32-byte header" % (what, len(data)))
    magic, w1, w2, tag, nin, nout, gsize = struct.unpack_from("<IIIIIIQ", data, 0)
    if (magic, w1, w2) != (MAGIC, 12, 8):
        raise PackError("%s: not a compiled network" % what)
    if not 1 <= nin <= MAX_TENSORS or not 1 <= nout <= MAX_TENSORS:
        raise PackError("%s: %d inputs and %d outputs" % (what, nin, nout))
    end = HEADER + (nin + nout) * RECORD
    if end > len(data) or gsize != len(data) - end:
        raise PackError("%s: graph size %d does not fill the %d bytes after the records"
                        % (what, gsize, max(len(data) - end, 0)))
    desc = {"target": tag, "inputs": [], "outputs": [], "graph_size": gsize}
    for i in range(nin + nout):
        n, h, w, c, pixel, code, scale, zero = struct.unpack_from("<IIIIIIfi", data,
                                                                  HEADER + i * RECORD)
        types = {v[0]: k for k, v in TYPES.items()}
        if code not in types:
            raise PackError("%s: tensor %d has element type %d" % (what, i, code))
        info = {"dims": [n, h, w, c], "pixel": pixel, "type": types[code], "scale": scale,
                "zero": zero}
        desc["inputs" if i < nin else "outputs"].append(info)
    check_graph(data[end:], what)
    return desc


def description_block(network_desc, flags):
    outs = network_desc["outputs"]
    if len(outs) > 16:
        raise PackError("a packed model describes at most 16 outputs, the network has %d"
                        % len(outs))
    scales = [o["scale"] if o["type"] != "f32" else 1.0 for o in outs]
    zeros = [float(o["zero"]) if o["type"] != "f32" else 0.0 for o in outs]
    block = struct.pack("<II", int(flags[0]), int(flags[1])) + bytes(72)
    block += struct.pack("<32f", *(scales + [0.0] * (32 - len(scales))))
    block += struct.pack("<16f", *(zeros + [0.0] * (16 - len(zeros))))
    assert len(block) == BLOCK
    return block


def pack_model(network, layout=10100, flags=(1, 1)):
    """The packed model around compiled network bytes."""
    if layout not in LAYOUTS:
        raise PackError("layout %r is not 10100 or 10101" % layout)
    desc = read_network(network)
    head = common.container_header([("I", FORMAT_VERSION), ("I", layout),
                                    ("Q", len(network)), ("Q", 0)])
    extra = bytes(SKIP_10101) if layout == 10101 else b""
    return head + description_block(desc, flags) + extra + bytes(network)


def read_package(data, what="package"):
    """(layout, flags, scales, zero points, network bytes) of a packed model, checked."""
    data = bytes(data)
    if len(data) < HEADER + BLOCK or data[:8] != common.SIGNATURE:
        raise PackError("%s: not a packed model" % what)
    version, layout, size, _ = struct.unpack_from("<IIQQ", data, 8)
    if layout // 2 != 5050:
        raise PackError("%s: layout %d is not packed" % (what, layout))
    start = HEADER + BLOCK + (SKIP_10101 if layout == 10101 else 0)
    if start + size != len(data):
        raise PackError("%s: network size %d does not fill the %d bytes after the header"
                        % (what, size, max(len(data) - start, 0)))
    flags = struct.unpack_from("<II", data, HEADER)
    scales = list(struct.unpack_from("<32f", data, HEADER + 80))
    zeros = list(struct.unpack_from("<16f", data, HEADER + 208))
    return {"version": version, "layout": layout, "flags": list(flags), "scales": scales,
            "zeros": zeros, "network": data[start:]}


# ---------------------------------------------------------------- graph sources
#
# A row's source is an ONNX graph (NCHW graphs made channel-last) or a TFL3 envelope of the
# cache's adapted models, whose ONNX or LVCM payload is channel-last already and goes into the
# network as it is:
#
#   0   u32  0x18, 4 "TFL3", 8 "LVDNN\0\0\0", 16 u32 version 1, 20 u32 payload kind (1 ONNX,
#       2 LVCM), 24 u32 payload size, 28 the payload
#
# An LVCM composite starts with "LVCM", u32 version 1 and u32 header length, then the JSON
# header naming the composite's inputs and outputs ({"name", "shape"}) and its sub-graphs.

TFL3_HEADER = 28
TFL3_LEAD = b"\x18\x00\x00\x00TFL3LVDNN\x00\x00\x00"
LVCM_MAGIC = b"LVCM"
LVCM_VERSION = 1


def lvcm_interface(data, what):
    """([(name, dims)], [(name, dims)]) of an LVCM composite's header, its lengths checked."""
    data = bytes(data)
    if len(data) < 12 or data[:4] != LVCM_MAGIC:
        raise PackError("%s: not an LVCM composite" % what)
    version, hlen = struct.unpack_from("<II", data, 4)
    if version != LVCM_VERSION or hlen > len(data) - 12:
        raise PackError("%s: LVCM version %d with a %d-byte header in %d bytes"
                        % (what, version, hlen, len(data)))
    try:
        header = json.loads(data[12:12 + hlen].decode("utf-8"))
        io = [[(str(e["name"]), list(e["shape"])) for e in header[key]]
              for key in ("inputs", "outputs")]
        for g in header["graphs"]:
            if not (12 + hlen <= g["offset"] and g["offset"] + g["size"] <= len(data)):
                raise PackError("%s: sub-graph %s lies outside the composite"
                                % (what, g.get("name")))
    except (ValueError, KeyError, TypeError) as e:
        raise PackError("%s: bad LVCM header: %s" % (what, e))
    return io[0], io[1]


def check_graph(data, what):
    if bytes(data[:4]) == LVCM_MAGIC:
        lvcm_interface(data, what)
    else:
        common.load_onnx(bytes(data))


def graph_source(data, what):
    """(graph bytes, ins, outs) of a row's source: a TFL3 envelope's payload as it is, or an
    ONNX graph made channel-last."""
    data = bytes(data)
    if data[:16] != TFL3_LEAD:
        model = load_channel_last(data)
        ins, outs = common.interface(model)
        return common.onnx_bytes(model), ins, outs
    if len(data) < TFL3_HEADER:
        raise PackError("%s: a TFL3 envelope of %d bytes" % (what, len(data)))
    version, kind, size = struct.unpack_from("<III", data, 16)
    if version != 1 or kind not in (1, 2) or size != len(data) - TFL3_HEADER:
        raise PackError("%s: TFL3 envelope version %d, payload kind %d of %d bytes in %d"
                        % (what, version, kind, size, len(data) - TFL3_HEADER))
    payload = data[TFL3_HEADER:]
    if kind == 2:
        ins, outs = lvcm_interface(payload, what)
        return payload, ins, outs
    ins, outs = common.interface(common.load_onnx(payload))
    return payload, ins, outs


# ---------------------------------------------------------------- synthetic networks

def output_form_for(form, lo, hi):
    """The form with a scale and zero point that cover [lo, hi] (0 included)."""
    form = dict(form)
    if form["type"] == "f32" or "scale" in form:
        return form
    lo, hi = min(lo, 0.0), max(hi, 0.0)
    if hi - lo < 1e-6:
        hi = lo + 1e-6
    if form["type"] == "u8":
        scale = (hi - lo) / 255.0
        form.update(scale=scale, zero=int(min(max(round(-lo / scale), 0), 255)))
    else:
        scale = (hi - lo) / 65535.0
        form.update(scale=scale, zero=int(min(max(round(-32768 - lo / scale), -32768), 32767)))
    return form


def input_range(form):
    if form["type"] == "f32":
        return 0.0, 1.0
    scale, zero = float(form.get("scale", 1.0)), int(form.get("zero", 0))
    lo, hi = (0, 255) if form["type"] == "u8" else (-32768, 32767)
    return (lo - zero) * scale, (hi - zero) * scale


def synthetic(args):
    try:
        all_dims = [[int(d) for d in text.split(",")] for text in args.dims]
    except ValueError:
        raise PackError("dims %r are not integers" % args.dims)
    dims = all_dims[0]
    iform = parse_form(args.input)
    oforms = [parse_form(s) for s in (args.output or ["u8"])]
    if args.graph == "echo":
        # One tensor per --dims, or --count tensors of the one given.
        if len(all_dims) == 1:
            all_dims = all_dims * args.count
        model = common.echo_graph([("in%d" % i, "out%d" % i, d) for i, d in enumerate(all_dims)])
        lo, hi = input_range(iform)
        oforms = [output_form_for(s, lo, hi) for s in oforms]
    else:
        if len(all_dims) != 1:
            raise PackError("a %s graph has one input" % args.graph)
        model, weight, bias = common.seeded_conv_graph(
            "in", "out", dims, args.out_channels, kernel=3, seed=args.seed,
            pool=args.graph == "pool")
        lo, hi = common.conv_bounds(weight, bias, *input_range(iform))
        oforms = [output_form_for(s, lo, hi) for s in oforms]
    network, _ = compile_network(model, [iform], oforms, args.target)
    data = pack_model(network, args.layout, parse_flags(args.flags)) if args.layout else network
    common.write_atomic(args.out, data)
    common.write_atomic(args.out + ".onnx", common.onnx_bytes(model))


def parse_flags(text):
    parts = str(text).split(",")
    if len(parts) != 2 or any(p.strip() not in ("0", "1") for p in parts):
        raise PackError("flags %r are not two of 0 and 1" % text)
    return int(parts[0]), int(parts[1])


def load_channel_last(path_or_bytes):
    return common.nhwc_wrap(common.load_onnx(path_or_bytes))


def compile_command(args):
    model = load_channel_last(args.onnx)
    network, _ = compile_network(model, [parse_form(s) for s in args.input],
                                 [parse_form(s) for s in args.output], args.target)
    data = pack_model(network, args.layout, parse_flags(args.flags)) if args.layout else network
    common.write_atomic(args.out, data)


def describe_command(args):
    with open(args.file, "rb") as f:
        data = f.read()
    if data[:8] == common.SIGNATURE:
        pkg = read_package(data, args.file)
        net = pkg.pop("network")
        pkg["network"] = read_network(net, args.file + " network")
        out = pkg
    else:
        out = read_network(data, args.file)
    print(json.dumps(out, sort_keys=True))


def add_commands(sub):
    def common_options(p):
        p.add_argument("--target", choices=sorted(TARGETS), default="7",
                       help="runtime the network is tagged for")
        p.add_argument("--layout", type=int, choices=LAYOUTS,
                       help="write a packed model of this layout (default: the bare network)")
        p.add_argument("--flags", default="1,1", help="the block's two option flags")
        p.add_argument("--out", required=True)

    p = sub.add_parser("compile", help="an ONNX graph (NCHW graphs made channel-last) as a "
                                       "compiled network or packed model")
    p.add_argument("--onnx", required=True)
    p.add_argument("--input", action="append", required=True, help="FORM, one per input "
                   "(one for all)")
    p.add_argument("--output", action="append", required=True, help="FORM, one per output")
    common_options(p)
    p.set_defaults(func=compile_command)

    p = sub.add_parser("synthetic", help="a seeded network and its graph (OUT.onnx)")
    p.add_argument("--graph", choices=("conv", "pool", "echo"), default="conv")
    p.add_argument("--dims", action="append", required=True,
                   help="channel-last input dims N,H,W,C (echo: one per tensor)")
    p.add_argument("--out-channels", type=int, default=2)
    p.add_argument("--count", type=int, default=1, help="echo: tensors of each kind")
    p.add_argument("--seed", type=int, default=0)
    p.add_argument("--input", default="u8,scale=0.00392156862745098,zero=0")
    p.add_argument("--output", action="append", help="FORM (scale and zero point chosen "
                   "from the graph's range unless given)")
    common_options(p)
    p.set_defaults(func=synthetic)

    p = sub.add_parser("describe", help="a compiled network or packed model read back as JSON")
    p.add_argument("file")
    p.set_defaults(func=describe_command)
    add_muxer_commands(sub)


def pack_row(row, ctx):
    """The source is an ONNX graph or a TFL3 envelope (see graph sources). Row options:
    "inputs" and "outputs" (lists of {"type", "scale", "zero", "channels",
    "pixel"}, one per graph tensor or one for all), "target" ("5", "6", "7"), "layout"
    (10100 or 10101; absent: the bare network), "flags" ([f0, f1], default [1, 1]); or
    "muxer", a list of networks {"name", "source" (default the row's), "inputs", "outputs",
    "target"} packed in that order into a DLA-muxer package."""
    what = "neuron row %s" % row["file"]
    if "muxer" in row:
        return muxer_row(row, ctx, what)
    graph, gins, gouts = graph_source(ctx.read(row["source"]), what)
    ins = [form_from_row(e, what) for e in row["inputs"]]
    outs = [form_from_row(e, what) for e in row["outputs"]]
    network, desc = compile_graph(graph, gins, gouts, ins, outs, str(row.get("target", "7")))
    fields = {"network_size": len(network), "target": desc["target"]}
    layout = row.get("layout")
    if layout is None:
        return network, fields
    flags = row.get("flags", [1, 1])
    fields["layout"] = layout
    return pack_model(network, int(layout), (int(flags[0]), int(flags[1]))), fields


# ---------------------------------------------------------------- DLA-muxer packages
#
# A muxer package is a stored zip of compiled networks, one member per network, the member's
# name being the network's. Its local and central headers give 0 as the version needed to
# extract, so the file starts with the eight bytes 50 4B 03 04 00 00 00 00 by which a Neuron
# engine tells a package from a single network.

MUXER_VERSION_NEEDED = 0


def muxer_package(networks, version_needed=MUXER_VERSION_NEEDED):
    """The package of [(name, compiled network bytes), ...] in that order."""
    if not networks:
        raise PackError("a muxer package needs at least one network")
    for name, net in networks:
        read_network(net, "muxer network %s" % name)
    if not 0 <= version_needed <= 0xFFFF:
        raise PackError("version needed %r is not 0 to 65535" % version_needed)
    data = bytearray(common.stored_zip(networks))
    pos = 0
    for _ in networks:
        struct.pack_into("<H", data, pos + 4, version_needed)
        size, nlen, xlen = struct.unpack_from("<IHH", data, pos + 22)
        pos += 30 + nlen + xlen + size
    for _ in networks:
        struct.pack_into("<H", data, pos + 6, version_needed)
        nlen, xlen, clen = struct.unpack_from("<HHH", data, pos + 28)
        pos += 46 + nlen + xlen + clen
    if data[pos:pos + 4] != b"PK\x05\x06":
        raise PackError("the muxer package's end record is not where its entries end")
    return bytes(data)


def read_muxer_package(data, what="muxer package"):
    """[(name, network description), ...] of a package; every length checked."""
    return [(name, read_network(net, "%s member %s" % (what, name)))
            for name, net in common.read_stored_zip(data, what)]


def muxer_command(args):
    networks = []
    for member in args.member:
        name, sep, path = member.partition("=")
        if not sep or not name or not path:
            raise PackError("member %r is not NAME=FILE" % member)
        with open(path, "rb") as f:
            networks.append((name, f.read()))
    common.write_atomic(args.out, muxer_package(networks, args.version_needed))


def sum_command(args):
    """Two inputs of the same dims added into one output."""
    from onnx import TensorProto, helper
    try:
        dims = [int(d) for d in args.dims.split(",")]
    except ValueError:
        raise PackError("dims %r are not integers" % args.dims)
    common.check_dims(dims, "sum input")
    ins = [helper.make_tensor_value_info(n, TensorProto.FLOAT, dims) for n in ("a", "b")]
    out = helper.make_tensor_value_info("sum", TensorProto.FLOAT, dims)
    node = helper.make_node("Add", ["a", "b"], ["sum"], name="sum")
    model = common.finish(helper.make_graph([node], "sum", ins, [out]))
    iform = parse_form(args.input)
    lo, hi = input_range(iform)
    oform = output_form_for(parse_form(args.output), 2 * lo, 2 * hi)
    network, _ = compile_network(model, [iform], [oform], args.target)
    common.write_atomic(args.out, network)
    common.write_atomic(args.out + ".onnx", common.onnx_bytes(model))


def add_muxer_commands(sub):
    p = sub.add_parser("muxer", help="a DLA-muxer package of compiled networks")
    p.add_argument("--member", action="append", required=True,
                   help="NAME=FILE, one per network in package order")
    p.add_argument("--version-needed", type=int, default=MUXER_VERSION_NEEDED,
                   help="the zip headers' version needed (the muxer's packages give 0)")
    p.add_argument("--out", required=True)
    p.set_defaults(func=muxer_command)

    p = sub.add_parser("sum", help="a network adding two inputs into one output, and its "
                                   "graph (OUT.onnx)")
    p.add_argument("--dims", required=True, help="channel-last dims N,H,W,C of each input")
    p.add_argument("--input", default="u8,scale=0.00392156862745098,zero=0")
    p.add_argument("--output", default="u8")
    p.add_argument("--target", choices=sorted(TARGETS), default="7")
    p.add_argument("--out", required=True)
    p.set_defaults(func=sum_command)


def muxer_row(row, ctx, what):
    networks, names = [], []
    for k, member in enumerate(row["muxer"]):
        mwhat = "%s network %d" % (what, k)
        if not isinstance(member, dict) or not isinstance(member.get("name"), str):
            raise PackError("%s has no name" % mwhat)
        model = load_channel_last(ctx.read(member.get("source", row["source"])))
        ins = [form_from_row(e, mwhat) for e in member["inputs"]]
        outs = [form_from_row(e, mwhat) for e in member["outputs"]]
        network, _ = compile_network(model, ins, outs, str(member.get("target", "7")))
        networks.append((member["name"], network))
        names.append(member["name"])
    return muxer_package(networks), {"networks": names}

"""SNPE model containers: the plain container and the scrambled one.

Plain container: a stored (uncompressed) zip, members in this order (see common.stored_zip
for the zip records):
  model.version  "converter-version=<major>.<minor>.<patch>\\n"; with the 30-byte local
                 header and the 13-byte name, the text "converter-versio" starts at file byte
                 43 and the major digit lies at byte 61 (the text's position 18). Left out of a
                 container made without a marker.
  model.onnx     the ONNX graph, inputs and outputs channel-last (NHWC) with fixed dims
  model.json     {"inputs": [...], "outputs": [...]}, each entry {"dims": [1 to 4 ints, channel
                 last], "max": float, "min": float, "name": text} in the graph's order; min and
                 max are the calibrated float range of the tensor (for an input the range the
                 input encoding starts with); UTF-8, keys sorted, no spaces
  an archive comment of 0 to 3 bytes only where a size modulo 4 is asked for.

Scrambled container, little-endian:
  0   8  bytes FF FA FF FB FF FC FF FD
  8   4  0
  12  4  format version, 10301
  16  8  model size: the length of the plain container that follows
  24  8  0
  32  the plain container put through common.scramble_words with the "snpe" key; the
      phase counts from its first byte, which is in phase with the file start as the header
      is 32 bytes.

Commands (each writes --out; the variant options --scrambled, --converter-version,
--no-marker, --size-mod4 and --header-model-size change only what they name):
  pack    --onnx GRAPH --ranges RANGES.json [--nhwc]  a graph and its ranges ({"inputs":
          [{"name", "min", "max"}], "outputs": [...]}); --nhwc wraps an NCHW graph first
  echo    --dims 1,8,8,3 [--dims ...] [--range -1,1]  Identity per tensor, names "input" and
          "output", then "input_1", "output_1", ...
  conv    --dims 1,16,16,3 --channels 4 [--kernel 3] [--seed 0] [--pool] [--range -1,1]
          [--out-range LO,HI] [--onnx-out PATH]  a seeded channel-last conv; its output range
          the conv's bounds over the input range unless given; --onnx-out writes the graph
  unpack  FILE [--out-dir DIR]  prints the container's layout and ranges as JSON; with
          --out-dir writes its members there

Rows of vendor_models.json ("family": "snpe"): "source", "file", "scrambled" (false),
"nhwc" (false: wrap an NCHW source), "converter_version" ("2.10.0"), and the ranges:
"inputs" [{"name", "min", "max"}] and either "outputs" the same or "calibrate" {"images":
[sample photos], "mean", "scale", "rgb", "margin" (fraction of the span added on each side),
"grid" (the bounds rounded outwards to multiples of it)}, whose ranges come from running the
packed graph over the photos.
"""

import argparse
import json
import math
import os
import struct
import tempfile

from vendor_pack import common
from vendor_pack.common import PackError

DESCRIPTION = "SNPE model containers, plain and scrambled"

FORMAT_VERSION = 10301
HEADER_SIZE = 32
VERSION_MEMBER, GRAPH_MEMBER, TENSORS_MEMBER = "model.version", "model.onnx", "model.json"
DEFAULT_CONVERTER = "2.10.0"
MARKER = b"converter-versio"
MARKER_OFFSET = 43
DIGIT_POSITION = 18


def version_text(version):
    parts = version.split(".") if isinstance(version, str) else []
    if len(parts) != 3 or not all(p.isdigit() for p in parts) or len(parts[0]) != 1:
        raise PackError("converter version %r is not <digit>.<minor>.<patch>" % (version,))
    return ("converter-version=%s\n" % version).encode("ascii")


def tensor_entries(declared, graph_tensors, what):
    """The model.json entries of one side: the graph's names and dims in its order, each with
    the declared range."""
    if not isinstance(declared, list):
        raise PackError("%s: the ranges are not a list" % what)
    by_name = {}
    for d in declared:
        if not isinstance(d, dict) or not isinstance(d.get("name"), str):
            raise PackError("%s: range entry %r has no name" % (what, d))
        by_name[d["name"]] = d
    names = [n for n, _ in graph_tensors]
    extra = sorted(set(by_name) - set(names))
    if extra:
        raise PackError("%s: %s not in the graph (it has %s)" % (what, extra, names))
    entries = []
    for name, dims in graph_tensors:
        d = by_name.get(name)
        if d is None:
            raise PackError("%s: no range for %s" % (what, name))
        if not dims or len(dims) > 4 or any(not isinstance(x, int) or x <= 0 for x in dims):
            raise PackError("%s: %s has dims %s, not 1 to 4 fixed sizes" % (what, name, dims))
        if "dims" in d and d["dims"] != dims:
            raise PackError("%s: %s has dims %s in the graph, %s declared"
                            % (what, name, dims, d["dims"]))
        lo, hi = d.get("min"), d.get("max")
        if (not isinstance(lo, (int, float)) or not isinstance(hi, (int, float))
                or isinstance(lo, bool) or isinstance(hi, bool)
                or not math.isfinite(lo) or not math.isfinite(hi) or not lo < hi):
            raise PackError("%s: %s has the range [%r, %r], not finite with min < max"
                            % (what, name, lo, hi))
        entries.append({"dims": list(dims), "max": float(hi), "min": float(lo), "name": name})
    return entries


def plain_container(graph, inputs, outputs, version=DEFAULT_CONVERTER, size_mod4=None):
    """graph: ONNX bytes; inputs, outputs: model.json entries; version None leaves the
    version member out; size_mod4 pads with an archive comment to that size modulo 4."""
    members = []
    if version is not None:
        members.append((VERSION_MEMBER, version_text(version)))
    members.append((GRAPH_MEMBER, graph))
    members.append((TENSORS_MEMBER, common.canonical_json({"inputs": inputs,
                                                           "outputs": outputs})))
    data = common.stored_zip(members)
    if size_mod4 is not None:
        if size_mod4 not in (0, 1, 2, 3):
            raise PackError("--size-mod4 takes 0 to 3")
        data = common.stored_zip(members, comment=b" " * ((size_mod4 - len(data)) % 4))
    return data


def scrambled_container(plain, model_size=None):
    """The 32-byte header, then the plain container scrambled; model_size replaces the
    header's size field (the payload is unchanged)."""
    size = len(plain) if model_size is None else model_size
    header = common.container_header([("I", 0), ("I", FORMAT_VERSION), ("Q", size), ("Q", 0)])
    return header + common.scramble_words(plain, common.container_key("snpe"))


def container(model, ranges, options):
    """The container of a checked ONNX model with ranges {"inputs", "outputs"} and options
    (scrambled, converter_version, no_marker, size_mod4, header_model_size)."""
    graph = common.onnx_bytes(model)
    ins, outs = common.interface(model)
    inputs = tensor_entries(ranges.get("inputs"), ins, "inputs")
    outputs = tensor_entries(ranges.get("outputs"), outs, "outputs")
    version = None if options.get("no_marker") else \
        options.get("converter_version") or DEFAULT_CONVERTER
    plain = plain_container(graph, inputs, outputs, version, options.get("size_mod4"))
    if options.get("header_model_size") is not None and not options.get("scrambled"):
        raise PackError("a header model size needs a scrambled container")
    if options.get("scrambled"):
        return scrambled_container(plain, options.get("header_model_size"))
    return plain


def unpack(data):
    """The parts of a plain or scrambled container, every length checked: {"scrambled",
    "header_model_size", "plain" (bytes), "members" (names), "version" (text or None),
    "major" (int or None), "graph" (bytes), "inputs", "outputs"}."""
    data = bytes(data)
    out = {"scrambled": False, "header_model_size": None}
    if len(data) >= HEADER_SIZE and data[:8] == common.SIGNATURE and \
            struct.unpack_from("<I", data, 12)[0] == FORMAT_VERSION:
        size = struct.unpack_from("<Q", data, 16)[0]
        if size > len(data) - HEADER_SIZE:
            raise PackError("the header's model size %d exceeds the %d bytes after it"
                            % (size, len(data) - HEADER_SIZE))
        out.update(scrambled=True, header_model_size=size)
        data = common.scramble_words(data[HEADER_SIZE:HEADER_SIZE + size],
                                     common.container_key("snpe"))
    out["plain"] = data
    members = common.read_stored_zip(data, "SNPE container")
    names = [n for n, _ in members]
    out["members"] = names
    body = dict(members)
    allowed = [[VERSION_MEMBER, GRAPH_MEMBER, TENSORS_MEMBER], [GRAPH_MEMBER, TENSORS_MEMBER]]
    if names not in allowed:
        raise PackError("SNPE container members %s, expected %s" % (names, allowed[0]))
    out["version"], out["major"] = None, None
    if VERSION_MEMBER in body:
        text = body[VERSION_MEMBER].decode("ascii", errors="replace")
        if not text.startswith("converter-version=") or not text.endswith("\n"):
            raise PackError("SNPE container version member %r" % text)
        out["version"] = text[len("converter-version="):-1]
        out["major"] = ord(text[DIGIT_POSITION]) - ord("0")
    out["graph"] = body[GRAPH_MEMBER]
    try:
        tensors = json.loads(body[TENSORS_MEMBER].decode("utf-8"))
        out["inputs"], out["outputs"] = tensors["inputs"], tensors["outputs"]
    except (ValueError, KeyError, TypeError) as e:
        raise PackError("SNPE container tensor list: %s" % e)
    return out


# ---------------------------------------------------------------- cache rows

def calibrated_ranges(raw, margin, grid):
    ranges = {}
    for name, (lo, hi) in raw.items():
        pad = (hi - lo) * margin
        lo2 = math.floor((lo - pad) / grid) * grid
        hi2 = math.ceil((hi + pad) / grid) * grid
        if not lo2 < hi2:
            hi2 = lo2 + grid
        ranges[name] = (lo2, hi2)
    return ranges


def pack_row(row, ctx):
    model = common.load_onnx(ctx.path(row["source"]))
    if row.get("nhwc"):
        model = common.nhwc_wrap(model)
    ranges = {"inputs": row["inputs"]}
    fields = {"format": "scrambled" if row.get("scrambled") else "plain",
              "nhwc": bool(row.get("nhwc")),
              "converter_version": row.get("converter_version", DEFAULT_CONVERTER)}
    if "calibrate" in row:
        cal = row["calibrate"]
        margin, grid = float(cal.get("margin", 0.0)), float(cal.get("grid", 1.0 / 16))
        if margin < 0 or grid <= 0:
            raise PackError("%s: calibration margin and grid must be >= 0 and > 0" % ctx.what)
        ins, outs = common.interface(model)
        if len(ins) != 1 or len(ins[0][1]) != 4:
            raise PackError("%s: calibration runs graphs of one NHWC input" % ctx.what)
        folder = os.path.join(ctx.cache, "vendor")
        os.makedirs(folder, exist_ok=True)
        fd, tmp = tempfile.mkstemp(prefix=".calibrate.", suffix=".onnx.tmp", dir=folder)
        try:
            with os.fdopen(fd, "wb") as f:
                f.write(common.onnx_bytes(model))
            raw = ctx.calibrate(tmp, ins[0][1], cal["images"], cal["mean"], cal["scale"],
                                bool(cal.get("rgb", True)))
        finally:
            os.unlink(tmp)
        missing = [n for n, _ in outs if n not in raw]
        if missing:
            raise PackError("%s: the calibrator gave no range for %s" % (ctx.what, missing))
        cooked = calibrated_ranges({n: raw[n] for n, _ in outs}, margin, grid)
        ranges["outputs"] = [{"name": n, "min": cooked[n][0], "max": cooked[n][1]}
                             for n, _ in outs]
        fields["calibration"] = {"images": list(cal["images"]), "mean": cal["mean"],
                                 "scale": cal["scale"], "rgb": bool(cal.get("rgb", True)),
                                 "margin": margin, "grid": grid}
    else:
        ranges["outputs"] = row["outputs"]
    data = container(model, ranges, {"scrambled": row.get("scrambled", False),
                                     "converter_version": fields["converter_version"]})
    parts = unpack(data)
    fields["inputs"], fields["outputs"] = parts["inputs"], parts["outputs"]
    return data, fields


# ---------------------------------------------------------------- commands

def int_list(text):
    try:
        values = [int(v) for v in text.split(",")]
    except ValueError:
        raise argparse.ArgumentTypeError("%r is not a list of integers" % text)
    if not values or any(v <= 0 for v in values):
        raise argparse.ArgumentTypeError("%r is not a list of positive integers" % text)
    return values


def float_pair(text):
    try:
        lo, hi = (float(v) for v in text.split(","))
    except ValueError:
        raise argparse.ArgumentTypeError("%r is not LO,HI" % text)
    return lo, hi


def options_of(args):
    return {"scrambled": args.scrambled, "converter_version": args.converter_version,
            "no_marker": args.no_marker, "size_mod4": args.size_mod4,
            "header_model_size": args.header_model_size}


def write(path, data):
    common.write_atomic(path, data)


def run_pack(args):
    model = common.load_onnx(args.onnx)
    if args.nhwc:
        model = common.nhwc_wrap(model)
    try:
        with open(args.ranges, encoding="utf-8") as f:
            ranges = json.load(f)
    except (OSError, ValueError) as e:
        raise PackError("%s cannot be read: %s" % (args.ranges, e))
    if not isinstance(ranges, dict):
        raise PackError("%s is not an object" % args.ranges)
    write(args.out, container(model, ranges, options_of(args)))


def echo_names(k):
    return ("input", "output") if k == 0 else ("input_%d" % k, "output_%d" % k)


def run_echo(args):
    lo, hi = args.range
    tensors = [echo_names(k) + (dims,) for k, dims in enumerate(args.dims)]
    model = common.echo_graph(tensors)
    ranges = {"inputs": [{"name": i, "min": lo, "max": hi} for i, _, _ in tensors],
              "outputs": [{"name": o, "min": lo, "max": hi} for _, o, _ in tensors]}
    write(args.out, container(model, ranges, options_of(args)))


def run_conv(args):
    if len(args.dims) != 1 or len(args.dims[0]) != 4:
        raise PackError("conv takes one --dims N,H,W,C")
    lo, hi = args.range
    model, weight, bias = common.seeded_conv_graph("input", "output", args.dims[0],
                                                   args.channels, args.kernel, args.seed,
                                                   args.pool)
    out_lo, out_hi = args.out_range or common.conv_bounds(weight, bias, lo, hi)
    ranges = {"inputs": [{"name": "input", "min": lo, "max": hi}],
              "outputs": [{"name": "output", "min": out_lo, "max": out_hi}]}
    write(args.out, container(model, ranges, options_of(args)))
    if args.onnx_out:
        write(args.onnx_out, common.onnx_bytes(model))


def run_unpack(args):
    try:
        with open(args.file, "rb") as f:
            data = f.read()
    except OSError as e:
        raise PackError("%s cannot be read: %s" % (args.file, e.strerror))
    parts = unpack(data)
    if args.out_dir:
        for name, body in common.read_stored_zip(parts["plain"]):
            write(os.path.join(args.out_dir, name), body)
    summary = {k: parts[k] for k in ("scrambled", "header_model_size", "members", "version",
                                      "major", "inputs", "outputs")}
    summary["graph_size"] = len(parts["graph"])
    print(json.dumps(summary, sort_keys=True, indent=1))


def add_commands(sub):
    def variant(p):
        p.add_argument("--out", required=True, help="the container to write")
        p.add_argument("--scrambled", action="store_true", help="the scrambled container")
        p.add_argument("--converter-version", default=DEFAULT_CONVERTER,
                       help="the marker's version text (default %(default)s)")
        p.add_argument("--no-marker", action="store_true",
                       help="leave the version member out")
        p.add_argument("--size-mod4", type=int, choices=range(4),
                       help="pad the plain container to this size modulo 4")
        p.add_argument("--header-model-size", type=int,
                       help="the scrambled header's model size field, payload unchanged")

    p = sub.add_parser("pack", help="a graph and its ranges")
    p.add_argument("--onnx", required=True)
    p.add_argument("--ranges", required=True)
    p.add_argument("--nhwc", action="store_true", help="wrap an NCHW graph channel-last")
    variant(p)
    p.set_defaults(func=run_pack)

    p = sub.add_parser("echo", help="Identity graphs of given NHWC dims")
    p.add_argument("--dims", type=int_list, action="append", required=True)
    p.add_argument("--range", type=float_pair, default=(-1.0, 1.0))
    variant(p)
    p.set_defaults(func=run_echo)

    p = sub.add_parser("conv", help="a seeded channel-last conv")
    p.add_argument("--dims", type=int_list, action="append", required=True)
    p.add_argument("--channels", type=int, required=True)
    p.add_argument("--kernel", type=int, default=3)
    p.add_argument("--seed", type=int, default=0)
    p.add_argument("--pool", action="store_true", help="a global average, then a 1 x 1 conv")
    p.add_argument("--range", type=float_pair, default=(-1.0, 1.0))
    p.add_argument("--out-range", type=float_pair)
    p.add_argument("--onnx-out")
    variant(p)
    p.set_defaults(func=run_conv)

    p = sub.add_parser("unpack", help="the layout of a container")
    p.add_argument("file")
    p.add_argument("--out-dir")
    p.set_defaults(func=run_unpack)

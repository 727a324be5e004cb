#!/usr/bin/python3
"""Writes the model bundle in both of its forms from one content list.

    pack_mbundle.py --cache DIR               the cache's bundle (the three groups below)
    pack_mbundle.py --content FILE --out DIR  any content, for tests

Outputs, each written under a temporary name and renamed into place:
  <cache>/bundle/models.mbundle   the packed container (header, FlatBuffers index, the model
                                  files behind it)
  <cache>/bundle/models.json      the JSON form, its keys matched by seeded hash
  <cache>/bundle/<file>           the model files the JSON form names
With --out the same files go into DIR.

Packed container: bytes FF CA FF CB FF CC FF CD, uint64 version 2, uint64 index size, the
index, then the model files back to back. Index tables, by field slot:
  root:   0 int32 version, 1 [group]
  group:  0 string name, 1 [entry]
  entry:  0 int32 device, 1 string backend, 2 string performance mode, 3 [float] mean,
          4 [float] scale, 5 [option], 6 string file, 7 string extra,
          8 int32 offset (file offset minus the index size), 9 int32 size
  option: 0 string name, 1 string value
The key texts of the JSON form and their (hash, seed) pairs are tools/models/lvnet_bundle_keys.json.

Content (a JSON list): {"name", "device", "backend", "performance", "mean", "scale",
"file", "extra", "options", "payload"}; "payload" is a file path, or {"model_id": N} for a
model of the cache's manifest, or {"synthetic": "parsing" | "box" | ...}.
On failure one line on standard error names what is wrong, and the exit status is 1.
"""

import json
import os
import struct
import sys
import tempfile

import flatbuffers

TOOLS = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, TOOLS)
import lvonnx  # noqa: E402  (the TFL3 envelope)

MAGIC = bytes([0xFF, 0xCA, 0xFF, 0xCB, 0xFF, 0xCC, 0xFF, 0xCD])
VERSION = 2
HEADER_SIZE = 24
KEYS_PATH = os.path.join(TOOLS, "lvnet_bundle_keys.json")

# Accelerator entries: backend "4" (NeuroPilot TFLite), performance "1", inputs in 0..1.
ACCEL = {"device": 5, "backend": "4", "performance": "1", "mean": [0.0], "scale": [1 / 255]}
CACHE_CONTENT = [
    dict(ACCEL, name="faceparsing", file="faceparsing.tfl", payload={"synthetic": "parsing"}),
    dict(ACCEL, name="facebox", file="facebox.tfl",
         payload={"model_id": 10, "synthetic": "box"}),
    dict(ACCEL, name="landmark130", file="landmark130.tfl",
         payload={"model_id": 38, "synthetic": "landmark"}),
]
# Synthetic stand-ins (NHWC float input, one output) until the real networks are provisioned.
SYNTHETIC_SHAPES = {"parsing": [1, 256, 256, 3], "box": [1, 128, 128, 3],
                    "landmark": [1, 192, 192, 3]}


class PackError(Exception):
    pass


def key_hash(text, seed, addend):
    h = seed & 0xFFFFFFFF
    for b in text.encode("utf-8"):
        h = ((b + ((h << 6) & 0xFFFFFFFF) + (h >> 2) + addend) & 0xFFFFFFFF) ^ h
    return str(h)


def load_keys():
    with open(KEYS_PATH, encoding="utf-8") as f:
        doc = json.load(f)
    keys = {}
    for row in doc["keys"]:
        if key_hash(row["key"], row["seed"], doc["addend"]) != row["hash"]:
            raise PackError("%s: the key %r does not hash to %s with seed %d"
                            % (KEYS_PATH, row["key"], row["hash"], row["seed"]))
        keys[row["field"]] = row["key"]
    return keys


def synthetic_payload(kind):
    """A TFL3 envelope around a one-node ONNX graph of the kind's input shape."""
    import onnx
    from onnx import TensorProto, helper
    shape = SYNTHETIC_SHAPES.get(kind)
    if shape is None:
        raise PackError("no synthetic model %r" % kind)
    graph = helper.make_graph(
        [helper.make_node("Identity", ["input"], ["0"])], "bundle_" + kind,
        [helper.make_tensor_value_info("input", TensorProto.FLOAT, shape)],
        [helper.make_tensor_value_info("0", TensorProto.FLOAT, shape)])
    model = helper.make_model(graph, producer_name="pack_mbundle", producer_version="1",
                              opset_imports=[helper.make_opsetid("", 9)])
    model.ir_version = 4
    onnx.checker.check_model(model)
    return lvonnx.tfl3_pack(lvonnx.PAYLOAD_KINDS["onnx"], model.SerializeToString())


def manifest_file(cache, model_id):
    path = os.path.join(cache or "", "manifest.json")
    if not cache or not os.path.isfile(path):
        return None
    with open(path, encoding="utf-8") as f:
        for row in json.load(f).get("models", []):
            if row.get("model_id") == model_id:
                return os.path.join(cache, row["file"])
    return None


def payload_bytes(row, base, cache):
    payload = row.get("payload")
    if isinstance(payload, str):
        path = payload if os.path.isabs(payload) else os.path.join(base, payload)
        with open(path, "rb") as f:
            return f.read()
    if isinstance(payload, dict):
        if "model_id" in payload:
            path = manifest_file(cache, payload["model_id"])
            if path:
                with open(path, "rb") as f:
                    return f.read()
        if "synthetic" in payload:
            return synthetic_payload(payload["synthetic"])
        raise PackError("model %d is not in the cache's manifest" % payload["model_id"])
    raise PackError("entry %r has no payload" % row.get("name"))


def check_row(row):
    for field in ("name", "device", "file"):
        if field not in row:
            raise PackError("content entry %r has no %s" % (row.get("name"), field))
    if os.path.basename(row["file"]) != row["file"] or row["file"] in ("", ".", ".."):
        raise PackError("content entry %r: file %r is not a plain file name"
                        % (row["name"], row["file"]))


def build_index(groups, offsets):
    """The FlatBuffers index; offsets[(name, device)] = (offset field, size)."""
    b = flatbuffers.Builder(1024)

    def string(text):
        return b.CreateString(text)

    def vector_of_offsets(items):
        b.StartVector(4, len(items), 4)
        for item in reversed(items):
            b.PrependUOffsetTRelative(item)
        return b.EndVector()

    def float_vector(values):
        b.StartVector(4, len(values), 4)
        for v in reversed(values):
            b.PrependFloat32(v)
        return b.EndVector()

    group_tables = []
    for name, rows in groups:
        entry_tables = []
        for row in rows:
            strings = {f: string(str(row[f])) for f in ("backend", "performance", "extra")
                       if f in row}
            file_name = string(row["file"])
            mean = float_vector(row["mean"]) if "mean" in row else None
            scale = float_vector(row["scale"]) if "scale" in row else None
            options = None
            if row.get("options"):
                option_tables = []
                for k, v in row["options"].items():
                    kn, vn = string(k), string(v)
                    b.StartObject(2)
                    b.PrependUOffsetTRelativeSlot(0, kn, 0)
                    b.PrependUOffsetTRelativeSlot(1, vn, 0)
                    option_tables.append(b.EndObject())
                options = vector_of_offsets(option_tables)
            offset, size = offsets[(name, row["device"])]
            b.StartObject(10)
            b.PrependInt32Slot(0, row["device"], 0)
            if "backend" in strings:
                b.PrependUOffsetTRelativeSlot(1, strings["backend"], 0)
            if "performance" in strings:
                b.PrependUOffsetTRelativeSlot(2, strings["performance"], 0)
            if mean is not None:
                b.PrependUOffsetTRelativeSlot(3, mean, 0)
            if scale is not None:
                b.PrependUOffsetTRelativeSlot(4, scale, 0)
            if options is not None:
                b.PrependUOffsetTRelativeSlot(5, options, 0)
            b.PrependUOffsetTRelativeSlot(6, file_name, 0)
            if "extra" in strings:
                b.PrependUOffsetTRelativeSlot(7, strings["extra"], 0)
            b.PrependInt32Slot(8, offset, 0)
            b.PrependInt32Slot(9, size, 0)
            entry_tables.append(b.EndObject())
        name_off = string(name)
        entries = vector_of_offsets(entry_tables)
        b.StartObject(2)
        b.PrependUOffsetTRelativeSlot(0, name_off, 0)
        b.PrependUOffsetTRelativeSlot(1, entries, 0)
        group_tables.append(b.EndObject())
    groups_vec = vector_of_offsets(group_tables)
    b.StartObject(2)
    b.PrependInt32Slot(0, VERSION, 1)
    b.PrependUOffsetTRelativeSlot(1, groups_vec, 0)
    b.Finish(b.EndObject())
    return bytes(b.Output())


def pack(content, base, cache):
    keys = load_keys()
    groups = []  # (name, rows) in content order, one row per device
    for row in content:
        check_row(row)
        for name, rows in groups:
            if name == row["name"]:
                rows.append(row)
                break
        else:
            groups.append((row["name"], [row]))
    payloads = {}
    for name, rows in groups:
        for row in rows:
            payloads[(name, row["device"])] = payload_bytes(row, base, cache)
    # The model files follow the index, so their offsets depend on its size, which the
    # offsets' own widths do not change: two passes give the final index.
    order = [(name, row["device"]) for name, rows in groups for row in rows]
    offsets = {k: (0, len(payloads[k])) for k in order}
    index = build_index(groups, offsets)
    for _ in range(4):
        at = HEADER_SIZE + len(index)
        for k in order:
            # The stored value plus the index size is the file offset.
            offsets[k] = (at - len(index), len(payloads[k]))
            at += len(payloads[k])
        again = build_index(groups, offsets)
        if len(again) == len(index):
            index = again
            break
        index = again
    else:
        raise PackError("the index size does not settle")
    packed = MAGIC + struct.pack("<QQ", VERSION, len(index)) + index
    packed += b"".join(payloads[k] for k in order)

    models = {}
    for name, rows in groups:
        devices = {}
        for row in rows:
            entry = {keys["file"]: row["file"]}
            for field in ("backend", "performance", "extra"):
                if field in row:
                    entry[keys[field]] = str(row[field])
            for field in ("mean", "scale"):
                if field in row:
                    entry[keys[field]] = row[field]
            if row.get("options"):
                entry[keys["options"]] = row["options"]
            devices[str(row["device"])] = entry
        models[name] = devices
    text = json.dumps({"version": VERSION, keys["models"]: models}, indent=1, sort_keys=True)
    files = {row["file"]: payloads[(name, row["device"])] for name, rows in groups
             for row in rows}
    return packed, (text + "\n").encode("utf-8"), files


def write_atomic(path, data):
    folder = os.path.dirname(path) or "."
    os.makedirs(folder, exist_ok=True)
    fd, tmp = tempfile.mkstemp(prefix=os.path.basename(path) + ".", suffix=".tmp", dir=folder)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.chmod(tmp, 0o644)
        os.replace(tmp, path)
    finally:
        if os.path.exists(tmp):
            os.unlink(tmp)


def main(argv):
    args = {}
    i = 0
    while i < len(argv):
        if argv[i] in ("--cache", "--content", "--out") and i + 1 < len(argv):
            args[argv[i]] = argv[i + 1]
            i += 2
        else:
            raise PackError("usage: pack_mbundle.py --cache DIR | --content FILE --out DIR")
    cache = args.get("--cache")
    if "--content" in args:
        if "--out" not in args:
            raise PackError("--content needs --out")
        with open(args["--content"], encoding="utf-8") as f:
            content = json.load(f)
        base = os.path.dirname(os.path.abspath(args["--content"]))
        out = args["--out"]
    elif cache:
        content, base, out = CACHE_CONTENT, cache, os.path.join(cache, "bundle")
    else:
        raise PackError("usage: pack_mbundle.py --cache DIR | --content FILE --out DIR")
    packed, text, files = pack(content, base, cache)
    for name in files:
        if name in ("models.mbundle", "models.json"):
            raise PackError("a model file may not be named %s" % name)
    write_atomic(os.path.join(out, "models.mbundle"), packed)
    write_atomic(os.path.join(out, "models.json"), text)
    for name, data in files.items():
        write_atomic(os.path.join(out, name), data)


if __name__ == "__main__":
    try:
        main(sys.argv[1:])
    except (PackError, OSError, ValueError, KeyError) as e:
        print("pack_mbundle: %s" % e, file=sys.stderr)
        sys.exit(1)

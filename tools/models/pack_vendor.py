#!/usr/bin/python3
"""Packs ONNX graphs into the accelerator runtimes' model files, one module per family.

    pack_vendor.py <family> <command> [options]   a family's own command (e.g. snpe pack,
                                                  snpe unpack, snpe echo); <family> --help
                                                  lists them
    pack_vendor.py cache --cache DIR [--rows FILE] [--calibrator PROGRAM]
                                                  packs every row of FILE (default
                                                  tools/models/vendor_models.json) into the
                                                  cache and writes DIR/vendor/manifest.json
    pack_vendor.py families                       the families found

A family is the module tools/models/vendor_pack/<family>.py; adding one touches no other file.
Runs on Debian's python3 (python3-onnx, python3-numpy). Output is deterministic: the same
arguments give the same bytes. Every file is written under a temporary name and renamed into
place. On failure one line on standard error names what is wrong, and the exit status is 1.

Module interface (vendor_pack/<family>.py):
  DESCRIPTION             one line, shown by `families` and --help
  add_commands(sub)       adds the family's commands to sub, an argparse subparsers object;
                          each command parser sets func=callable(args) (set_defaults); the
                          callable writes its outputs and returns nothing
  pack_row(row, ctx)      the bytes of one row of vendor_models.json and the family's part of
                          its manifest entry: returns (bytes, dict); ctx is a RowContext
  Failures are raised as common.PackError (message without the program's name).
  Shared pieces (stored zip, container header, scrambling, ONNX helpers, synthetic graphs)
  are in vendor_pack/common.py.

Rows (vendor_models.json, {"models": [row, ...]}): every row has
  family      the module's name
  file        the output, a plain relative path under the cache's vendor/ folder
  source      the ONNX graph it packs, relative to the cache (e.g. "src/x.onnx")
  and the family's own options (see each module). A row's "calibrate" block is the family's;
  ctx.calibrate runs the calibration program over the sample photos for it.

Manifest (DIR/vendor/manifest.json, keys sorted): {"version": 1, "tool": "pack_vendor 1",
"models": [{"family", "file", "sha256", "size", "source": {"file", "sha256", "size"}, and
the family's fields}, ...]} in row order.
"""

import argparse
import hashlib
import importlib
import json
import os
import re
import subprocess
import sys

TOOLS = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, TOOLS)
from vendor_pack import common  # noqa: E402
from vendor_pack.common import PackError  # noqa: E402

ROWS_PATH = os.path.join(TOOLS, "vendor_models.json")
ROOT = os.path.dirname(os.path.dirname(TOOLS))
SAMPLE_DIR = os.path.join(ROOT, "build", "sample")
PLAIN_PATH = re.compile(r"[A-Za-z0-9._-]+(/[A-Za-z0-9._-]+)*")


def families():
    folder = os.path.join(TOOLS, "vendor_pack")
    found = []
    for name in sorted(os.listdir(folder)):
        stem, ext = os.path.splitext(name)
        if ext == ".py" and stem != "common" and not stem.startswith("_") and \
           re.fullmatch(r"[a-z][a-z0-9_]*", stem):
            found.append(stem)
    return found


def family_module(family):
    if family not in families():
        raise PackError("no family %r (families: %s)" % (family, ", ".join(families())))
    return importlib.import_module("vendor_pack." + family)


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def plain_path(rel, what):
    if not isinstance(rel, str) or not PLAIN_PATH.fullmatch(rel) or ".." in rel.split("/"):
        raise PackError("%s %r is not a plain relative path" % (what, rel))
    return rel


class RowContext:
    """What a family's pack_row may use: the cache, the row's source and the calibrator."""

    def __init__(self, cache, calibrator, what):
        self.cache, self.calibrator, self.what = cache, calibrator, what

    def path(self, rel):
        return os.path.join(self.cache, plain_path(rel, self.what + ": cache file"))

    def read(self, rel):
        try:
            with open(self.path(rel), "rb") as f:
                return f.read()
        except OSError as e:
            raise PackError("%s: %s cannot be read: %s" % (self.what, self.path(rel),
                                                           e.strerror))

    def calibrate(self, onnx_path, dims, images, mean, scale, rgb):
        """{output name: (min, max)} of the graph at onnx_path, whose one input has the NHWC
        dims, over the sample photos, each resized to the input, (pixel - mean) * scale,
        channel-last, RGB when rgb."""
        if not self.calibrator:
            raise PackError("%s: the row asks for calibration and no --calibrator is given"
                            % self.what)
        paths = []
        for name in images:
            p = os.path.join(SAMPLE_DIR, plain_path(name, self.what + ": calibration photo"))
            if not os.path.isfile(p):
                raise PackError("%s is missing (scripts/sample.sh unpacks the photos)" % p)
            paths.append(p)
        cmd = [self.calibrator, onnx_path, ",".join(str(d) for d in dims), repr(float(mean)), repr(float(scale)),
               "rgb" if rgb else "bgr"] + paths
        run = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        if run.returncode != 0:
            err = run.stderr.decode(errors="replace").strip().splitlines()
            raise PackError("%s: the calibrator failed: %s"
                            % (self.what, err[-1] if err else "status %d" % run.returncode))
        ranges = {}
        for line in run.stdout.decode().splitlines():
            parts = line.split("\t")
            if len(parts) != 3:
                raise PackError("%s: the calibrator wrote %r" % (self.what, line))
            ranges[parts[0]] = (float(parts[1]), float(parts[2]))
        return ranges


def load_rows(path):
    try:
        with open(path, encoding="utf-8") as f:
            doc = json.load(f)
    except (OSError, ValueError) as e:
        raise PackError("%s cannot be read: %s" % (path, e))
    rows = doc.get("models") if isinstance(doc, dict) else None
    if not isinstance(rows, list):
        raise PackError("%s has no \"models\" list" % path)
    return rows


def pack_cache(cache, rows_path, calibrator):
    entries, seen = [], set()
    for k, row in enumerate(load_rows(rows_path)):
        what = "%s row %d" % (rows_path, k)
        if not isinstance(row, dict):
            raise PackError("%s is not an object" % what)
        for field in ("family", "file", "source"):
            if not isinstance(row.get(field), str):
                raise PackError("%s has no %s" % (what, field))
        rel = "vendor/" + plain_path(row["file"], what + ": file")
        if rel in seen:
            raise PackError("%s: %s appears twice" % (what, rel))
        seen.add(rel)
        ctx = RowContext(cache, calibrator, what)
        source = ctx.read(row["source"])
        try:
            data, fields = family_module(row["family"]).pack_row(row, ctx)
        except (KeyError, IndexError, TypeError, ValueError) as e:
            raise PackError("%s: malformed row (%s: %s)" % (what, type(e).__name__, e))
        common.write_atomic(os.path.join(cache, rel), data)
        entry = dict(fields)
        entry.update({"family": row["family"], "file": rel, "sha256": sha256(data),
                      "size": len(data), "source": {"file": row["source"],
                                                    "sha256": sha256(source),
                                                    "size": len(source)}})
        entries.append(entry)
    manifest = {"version": 1, "tool": "pack_vendor 1", "models": entries}
    text = json.dumps(manifest, sort_keys=True, indent=1).encode("utf-8") + b"\n"
    common.write_atomic(os.path.join(cache, "vendor", "manifest.json"), text)
    return entries


def main(argv):
    if len(argv) >= 1 and argv[0] == "families":
        for name in families():
            print("%s\t%s" % (name, family_module(name).DESCRIPTION))
        return
    if len(argv) >= 1 and argv[0] == "cache":
        p = argparse.ArgumentParser(prog="pack_vendor.py cache")
        p.add_argument("--cache", required=True)
        p.add_argument("--rows", default=ROWS_PATH)
        p.add_argument("--calibrator")
        a = p.parse_args(argv[1:])
        for e in pack_cache(os.path.abspath(a.cache), a.rows, a.calibrator):
            print("pack_vendor: wrote %s (%s, %d bytes)" % (e["file"], e["family"], e["size"]))
        return
    if not argv or argv[0] in ("-h", "--help"):
        print("\n\n".join(__doc__.strip().split("\n\n")[:2]))
        print("families: " + ", ".join(families()))
        return
    module = family_module(argv[0])
    p = argparse.ArgumentParser(prog="pack_vendor.py " + argv[0], description=module.DESCRIPTION)
    sub = p.add_subparsers(dest="command", metavar="command")
    sub.required = True
    module.add_commands(sub)
    a = p.parse_args(argv[1:])
    a.func(a)


if __name__ == "__main__":
    try:
        main(sys.argv[1:])
    except PackError as e:
        print("pack_vendor: %s" % e, file=sys.stderr, flush=True)
        sys.exit(1)

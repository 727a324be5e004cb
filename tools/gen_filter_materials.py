#!/usr/bin/env python3
"""Authors the filter materials into resources/render/Effect/filter/.

Each family of materials is one module of tools/filter_materials/ with a `write(args)`; its
docstring lists its files and how they are drawn. The finishing families write into the
sibling folder "finishing" of the output folder (resources/render/Effect/finishing/). This script runs every family in name
order. Families share the PNG writer and the look-up image rows of
tools/makeup_materials/common.py. The files are RGBA PNGs, written byte for byte the same on
every run.

Usage:
  tools/gen_filter_materials.py [--template service/face/ModelFace2DTables.inc]
                                [--model-face service/face/ModelFace2D.cpp]
                                [--output resources/render/Effect/filter]
"""

import argparse
import importlib
import os
import pkgutil
import sys


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.normpath(os.path.join(here, ".."))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--template", default=os.path.join(root, "service/face/ModelFace2DTables.inc"))
    parser.add_argument("--model-face", default=os.path.join(root, "service/face/ModelFace2D.cpp"))
    parser.add_argument("--output", default=os.path.join(root, "resources/render/Effect/filter"))
    args = parser.parse_args()

    sys.path.insert(0, here)
    sys.dont_write_bytecode = True
    package = os.path.join(here, "filter_materials")
    families = sorted(m.name for m in pkgutil.iter_modules([package]))
    if not families:
        raise SystemExit(f"{package}: no material families")
    os.makedirs(args.output, exist_ok=True)
    for name in families:
        importlib.import_module("filter_materials." + name).write(args)


if __name__ == "__main__":
    main()

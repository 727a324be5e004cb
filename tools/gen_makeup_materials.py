#!/usr/bin/env python3
"""Authors the makeup materials into resources/render/Effect/makeup/.

Every material is drawn on the standard face canvas of 1000 x 1500 pixels over the mode-1
face template (service/face/ModelFace2DTables.inc), or on one of the template's part
rectangles. Each family of materials is one module of tools/makeup_materials/ with a
`write(args)`; its docstring lists its files and how they are drawn. This script runs every
family in name order. The files are RGBA PNGs, written byte for byte the same on every run.

Usage:
  tools/gen_makeup_materials.py [--template service/face/ModelFace2DTables.inc]
                                [--model-face service/face/ModelFace2D.cpp]
                                [--output resources/render/Effect/makeup]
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
    parser.add_argument("--output", default=os.path.join(root, "resources/render/Effect/makeup"))
    args = parser.parse_args()

    sys.path.insert(0, here)
    sys.dont_write_bytecode = True
    package = os.path.join(here, "makeup_materials")
    families = sorted(m.name for m in pkgutil.iter_modules([package]) if m.name != "common")
    if not families:
        raise SystemExit(f"{package}: no material families")
    os.makedirs(args.output, exist_ok=True)
    for name in families:
        importlib.import_module("makeup_materials." + name).write(args)


if __name__ == "__main__":
    main()

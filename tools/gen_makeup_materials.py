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

import sys

sys.dont_write_bytecode = True

import materials_driver  # noqa: E402


def main():
    materials_driver.run("makeup_materials", __doc__.splitlines()[0], "resources/render/Effect/makeup", shared=("common",))


if __name__ == "__main__":
    main()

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

import sys

sys.dont_write_bytecode = True

import materials_driver  # noqa: E402


def main():
    materials_driver.run("filter_materials", __doc__.splitlines()[0], "resources/render/Effect/filter")


if __name__ == "__main__":
    main()

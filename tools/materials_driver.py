"""Runs the material families of one package under tools/.

Each family is a module of the package with a `write(args)`; the driver parses the common
command line (face template, model face source and output folder), creates the output
folder and runs every family in name order. Modules named in `shared` are helpers of the
package, not families.
"""

import argparse
import importlib
import os
import pkgutil
import sys


def run(package, description, output, shared=()):
    """Parses the command line and runs every family of tools/<package>/ in name order.

    `output` is the default output folder relative to the repository's root."""
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.normpath(os.path.join(here, ".."))
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--template", default=os.path.join(root, "service/face/ModelFace2DTables.inc"))
    parser.add_argument("--model-face", default=os.path.join(root, "service/face/ModelFace2D.cpp"))
    parser.add_argument("--output", default=os.path.join(root, output))
    args = parser.parse_args()

    sys.path.insert(0, here)
    sys.dont_write_bytecode = True
    folder = os.path.join(here, package)
    families = sorted(m.name for m in pkgutil.iter_modules([folder]) if m.name not in shared)
    if not families:
        raise SystemExit(f"{folder}: no material families")
    os.makedirs(args.output, exist_ok=True)
    for name in families:
        importlib.import_module(package + "." + name).write(args)

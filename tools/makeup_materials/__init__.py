"""The makeup material families: one module each, every module with a `write(args)` that
authors its files into `args.output` (see tools/gen_makeup_materials.py)."""

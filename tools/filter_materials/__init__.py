"""Material families of the filter cells, one module each (see tools/gen_filter_materials.py)."""

"""Warp grid families whose fixed triangle tables tools/gen_trans_grid_tables.py writes."""

// Mask-weighted 9-tap line kernel with its own mask coordinates, vertex stage: a quad in
// canvas pixels; source taps (xy) from the texture coordinate and its step, mask taps (zw)
// from the mask coordinate and its step. Compacted names: P a_position, z a_texcoord,
// aj a_mask_texcoord, _ u_mvpMatrix, bf u_coord_offset, bg u_mask_coord_offset.
attribute vec2 P;
attribute vec2 z;
attribute vec2 aj;
uniform mat4 _;
uniform vec2 bf;
uniform vec2 bg;
varying vec4 v_taps[9];
void main() {
  gl_Position = _ * vec4(P, 0.0, 1.0);
  for (int k = 0; k < 9; ++k) {
    float offset = float(k - 4);
    v_taps[k] = vec4(z + offset * bf, aj + offset * bg);
  }
}

// Mask-weighted 9-tap line kernel, vertex stage: a clip-space quad; tap k + 4 at k steps for
// the source (xy) and, at the same place, for the mask (zw). Compacted names: P a_position,
// bf u_coord_offset.
attribute vec2 P;
uniform vec2 bf;
varying vec4 v_taps[9];
void main() {
  gl_Position = vec4(P, 0.0, 1.0);
  vec2 t = (P + 1.0) * 0.5;
  for (int k = 0; k < 9; ++k) {
    vec2 tap = t + float(k - 4) * bf;
    v_taps[k] = vec4(tap, tap);
  }
}

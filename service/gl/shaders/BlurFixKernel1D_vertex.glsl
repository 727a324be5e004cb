// 9-tap line kernel, vertex stage: a clip-space quad and the nine tap coordinates along the
// step, tap k + 4 at k steps (k = -4 .. 4). Compacted names: P a_position, bf u_coord_offset.
attribute vec2 P;
uniform vec2 bf;
varying vec2 v_taps[9];
void main() {
  gl_Position = vec4(P, 0.0, 1.0);
  vec2 t = (P + 1.0) * 0.5;
  for (int k = 0; k < 9; ++k) {
    v_taps[k] = t + float(k - 4) * bf;
  }
}

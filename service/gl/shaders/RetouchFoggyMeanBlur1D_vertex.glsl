// Vertex stage of the foggy mean blur: the clip-space quad, its texture coordinate and the
// eight taps at -4 to 4 steps of the offset, so the fragment stage does no coordinate
// arithmetic. Compacted names: P a_position, bf u_coord_offset.
attribute vec2 P;
uniform vec2 bf;
varying vec2 v_texcoord;
varying vec2 v_tap_m1;
varying vec2 v_tap_m2;
varying vec2 v_tap_m3;
varying vec2 v_tap_m4;
varying vec2 v_tap_p1;
varying vec2 v_tap_p2;
varying vec2 v_tap_p3;
varying vec2 v_tap_p4;
void main() {
  gl_Position = vec4(P, 0.0, 1.0);
  v_texcoord = (P + 1.0) * 0.5;
  v_tap_m1 = v_texcoord - bf;
  v_tap_m2 = v_texcoord - 2.0 * bf;
  v_tap_m3 = v_texcoord - 3.0 * bf;
  v_tap_m4 = v_texcoord - 4.0 * bf;
  v_tap_p1 = v_texcoord + bf;
  v_tap_p2 = v_texcoord + 2.0 * bf;
  v_tap_p3 = v_texcoord + 3.0 * bf;
  v_tap_p4 = v_texcoord + 4.0 * bf;
}

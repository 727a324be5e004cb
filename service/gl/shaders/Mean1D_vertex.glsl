// Vertex stage of the nine-tap line mean: the centre and the taps at +-1..4 steps.
// Compacted names: P a_position, bf u_coord_offset.
attribute vec2 P;
uniform vec2 bf;
varying vec2 v_texcoord;
varying vec4 v_tap12;
varying vec4 v_tap34;
varying vec4 v_tapm12;
varying vec4 v_tapm34;
void main() {
  gl_Position = vec4(P, 0.0, 1.0);
  vec2 t = (P + 1.0) * 0.5;
  v_texcoord = t;
  v_tap12 = vec4(t + bf, t + 2.0 * bf);
  v_tap34 = vec4(t + 3.0 * bf, t + 4.0 * bf);
  v_tapm12 = vec4(t - bf, t - 2.0 * bf);
  v_tapm34 = vec4(t - 3.0 * bf, t - 4.0 * bf);
}

// Vertex stage of the 2 x 2 box mean: the four diagonal taps at +-offset around the texel.
// Compacted names: P a_position, bf u_coord_offset.
attribute vec2 P;
uniform vec2 bf;
varying vec2 v_tap0;
varying vec2 v_tap1;
varying vec2 v_tap2;
varying vec2 v_tap3;
void main() {
  gl_Position = vec4(P, 0.0, 1.0);
  vec2 t = (P + 1.0) * 0.5;
  v_tap0 = t + vec2(-bf.x, -bf.y);
  v_tap1 = t + vec2(bf.x, -bf.y);
  v_tap2 = t + vec2(-bf.x, bf.y);
  v_tap3 = t + vec2(bf.x, bf.y);
}

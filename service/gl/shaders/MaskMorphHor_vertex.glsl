// Morphology, horizontal pass, vertex stage: a quad in canvas pixels; the centre and the
// taps at +-1 .. +-4 horizontal steps (entry k - 1 of each side at k steps).
// Compacted names: P a_position, z a_texcoord, _ u_mvpMatrix, cq u_hor_offset.
attribute vec3 P;
attribute vec2 z;
uniform mat4 _;
uniform float cq;
varying vec2 v_texcoord;
varying vec2 v_minus[4];
varying vec2 v_plus[4];
void main() {
  gl_Position = _ * vec4(P.xy, 0.0, 1.0);
  v_texcoord = z;
  for (int k = 0; k < 4; ++k) {
    vec2 offset = vec2(float(k + 1) * cq, 0.0);
    v_minus[k] = z - offset;
    v_plus[k] = z + offset;
  }
}

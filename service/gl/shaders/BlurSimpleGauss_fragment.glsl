// 3x3 Gaussian, fragment stage: centre, the four edge and the four corner neighbours, each
// group with its own weight; alpha is 1. Compacted names: j s_texture, bf u_coord_offset,
// ba u_cur_weight, bi u_4con_weight, bj u_8con_weight.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
// Float sources are read at full precision, not at the default low sampler precision.
precision highp sampler2D;
#else
precision mediump float;
#endif
varying vec2 v_texcoord;
uniform sampler2D j;
uniform vec2 bf;
uniform float ba;
uniform float bi;
uniform float bj;
vec3 Tap(float dx, float dy) { return texture2D(j, v_texcoord + vec2(dx, dy)).rgb; }
void main() {
  float dx = bf.x;
  float dy = bf.y;
  vec3 edges = Tap(-dx, 0.0) + Tap(dx, 0.0) + Tap(0.0, -dy) + Tap(0.0, dy);
  vec3 corners = Tap(dx, dy) + Tap(-dx, -dy) + Tap(-dx, dy) + Tap(dx, -dy);
  gl_FragColor = vec4(ba * Tap(0.0, 0.0) + bi * edges + bj * corners, 1.0);
}

// Affine warp: each target pixel samples the reference where the inverse mapping sends it,
// or takes the default colour when that point lies outside the reference (bounds included).
// Compacted names: wA u_inv_trans, wB u_default_color, wC s_ref_texture.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
precision highp sampler2D;
#else
precision mediump float;
precision mediump sampler2D;
#endif
varying vec2 v_texcoord;
uniform mat3 wA;
uniform vec4 wB;
uniform sampler2D wC;
void main() {
  vec3 b = wA * vec3(v_texcoord, 1.0);
  vec2 m = b.xy / b.z;
  bool inside = m.x >= 0.0 && m.x <= 1.0 && m.y >= 0.0 && m.y <= 1.0;
  gl_FragColor = inside ? texture2D(wC, m) : wB;
}

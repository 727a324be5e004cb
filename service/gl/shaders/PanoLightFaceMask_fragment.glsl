// Fragment stage of the relighting face-mask pass: the depth ramp 1 - (z - 0.5) / 0.4 times
// the vertex weight, kept where the copy of the target already holds more, so that
// overlapping faces keep the larger value. Compacted names: f s_src_texture.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
precision highp sampler2D;
#else
precision mediump float;
precision mediump sampler2D;
#endif
varying vec2 v_texcoord;
varying float v_weight;
uniform sampler2D f;
void main() {
  float z = 2.0 * gl_FragCoord.z - 1.0;
  float m = (1.0 - (z - 0.5) / 0.4) * v_weight;
  gl_FragColor = vec4(max(vec3(m), texture2D(f, v_texcoord).rgb), 1.0);
}

// Mask threshold: 1 where the red channel reaches the threshold, 0 elsewhere.
// Compacted names: j s_texture, bD u_threshold.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
// Float sources are read at full precision, not at the default low sampler precision.
precision highp sampler2D;
#else
precision mediump float;
#endif
varying vec2 v_texcoord;
uniform sampler2D j;
uniform float bD;
void main() {
  gl_FragColor = texture2D(j, v_texcoord).r >= bD ? vec4(1.0) : vec4(0.0);
}

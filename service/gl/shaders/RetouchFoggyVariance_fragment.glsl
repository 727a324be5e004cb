// Foggy squared difference: the frame against its local mean, scaled by the difference
// factor, squared and capped at 1 per channel; alpha 1. Compacted names: j s_texture, fgA
// s_meanblur_texture, fsL u_diff_factor.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
precision highp sampler2D;
#else
precision mediump float;
precision mediump sampler2D;
#endif
varying vec2 v_texcoord;
uniform sampler2D j;
uniform sampler2D fgA;
uniform float fsL;
void main() {
  vec3 m = (texture2D(j, v_texcoord).rgb - texture2D(fgA, v_texcoord).rgb) *
           fsL;
  gl_FragColor = vec4(min(m * m, vec3(1.0)), 1.0);
}

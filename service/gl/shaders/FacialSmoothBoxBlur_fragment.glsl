// 3 x 3 box mean: the nine taps at (i, j) steps, i, j in -1 .. 1, averaged per RGB channel;
// alpha is 1. Compacted names: j s_texture.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
precision highp sampler2D;
#else
precision mediump float;
precision mediump sampler2D;
#endif
varying vec2 v_texcoord;
uniform sampler2D j;
uniform float u_stepSize1;
uniform float u_stepSize2;
void main() {
  vec3 sum = vec3(0.0);
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      vec2 offset = vec2(float(dx) * u_stepSize1, float(dy) * u_stepSize2);
      sum += texture2D(j, v_texcoord + offset).rgb;
    }
  }
  gl_FragColor = vec4(sum / 9.0, 1.0);
}

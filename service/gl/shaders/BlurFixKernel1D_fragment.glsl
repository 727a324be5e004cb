// 9-tap line kernel, fragment stage: the centre times its weight plus each neighbour times
// its own (taps -4 .. -1 are entries 0 .. 3, +1 .. +4 entries 4 .. 7); alpha is blurred too.
// Compacted names: j s_texture, ba u_cur_weight, be u_neighbor_weight.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
// Float sources are read at full precision, not at the default low sampler precision.
precision highp sampler2D;
#else
precision mediump float;
#endif
varying vec2 v_taps[9];
uniform sampler2D j;
uniform float ba;
uniform float be[8];
void main() {
  vec4 sum = texture2D(j, v_taps[4]) * ba;
  for (int k = 0; k < 4; ++k) {
    sum += texture2D(j, v_taps[k]) * be[k];
    sum += texture2D(j, v_taps[k + 5]) * be[k + 4];
  }
  gl_FragColor = sum;
}

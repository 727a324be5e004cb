// 2 x 2 box mean: the average of the four diagonal taps, all four channels.
// Compacted names: j s_texture.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
precision highp sampler2D;
#else
precision mediump float;
precision mediump sampler2D;
#endif
varying vec2 v_tap0;
varying vec2 v_tap1;
varying vec2 v_tap2;
varying vec2 v_tap3;
uniform sampler2D j;
void main() {
  gl_FragColor = 0.25 * (texture2D(j, v_tap0) + texture2D(j, v_tap1) + texture2D(j, v_tap2) +
                         texture2D(j, v_tap3));
}

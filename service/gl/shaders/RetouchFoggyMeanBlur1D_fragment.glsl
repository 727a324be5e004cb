// Foggy mean blur along one axis, nine taps. Plain: 0.1111 times the sum of the taps (the
// weight is that constant, not one ninth). With USE_ALPHA_WEIGHT: the mean weighted by each
// tap's alpha, mixed with the unchanged centre colour by the centre's alpha. Alpha 1 either
// way. Compacted names: j s_texture.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
precision highp sampler2D;
#else
precision mediump float;
precision mediump sampler2D;
#endif
varying vec2 v_texcoord;
varying vec2 v_tap_m1;
varying vec2 v_tap_m2;
varying vec2 v_tap_m3;
varying vec2 v_tap_m4;
varying vec2 v_tap_p1;
varying vec2 v_tap_p2;
varying vec2 v_tap_p3;
varying vec2 v_tap_p4;
uniform sampler2D j;
void main() {
  vec4 c = texture2D(j, v_texcoord);
  vec4 t1 = texture2D(j, v_tap_m1);
  vec4 t2 = texture2D(j, v_tap_m2);
  vec4 t3 = texture2D(j, v_tap_m3);
  vec4 t4 = texture2D(j, v_tap_m4);
  vec4 t5 = texture2D(j, v_tap_p1);
  vec4 t6 = texture2D(j, v_tap_p2);
  vec4 t7 = texture2D(j, v_tap_p3);
  vec4 t8 = texture2D(j, v_tap_p4);
#ifdef USE_ALPHA_WEIGHT
  vec3 s = c.rgb * c.a + t1.rgb * t1.a + t2.rgb * t2.a + t3.rgb * t3.a + t4.rgb * t4.a +
           t5.rgb * t5.a + t6.rgb * t6.a + t7.rgb * t7.a + t8.rgb * t8.a;
  float d = c.a + t1.a + t2.a + t3.a + t4.a + t5.a + t6.a + t7.a + t8.a + 0.00001;
  gl_FragColor = vec4(mix(c.rgb, s / d, c.a), 1.0);
#else
  vec3 s = c.rgb + t1.rgb + t2.rgb + t3.rgb + t4.rgb + t5.rgb + t6.rgb + t7.rgb + t8.rgb;
  gl_FragColor = vec4(0.1111 * s, 1.0);
#endif
}

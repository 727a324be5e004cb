// Nine-tap line mean of the colour (weight 0.1111 each), opaque. Compacted names: j s_texture.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
precision highp sampler2D;
#else
precision mediump float;
precision mediump sampler2D;
#endif
varying vec2 v_texcoord;
varying vec4 v_tap12;
varying vec4 v_tap34;
varying vec4 v_tapm12;
varying vec4 v_tapm34;
uniform sampler2D j;
void main() {
  vec3 s = texture2D(j, v_texcoord).rgb;
  s += texture2D(j, v_tap12.xy).rgb + texture2D(j, v_tap12.zw).rgb;
  s += texture2D(j, v_tap34.xy).rgb + texture2D(j, v_tap34.zw).rgb;
  s += texture2D(j, v_tapm12.xy).rgb + texture2D(j, v_tapm12.zw).rgb;
  s += texture2D(j, v_tapm34.xy).rgb + texture2D(j, v_tapm34.zw).rgb;
  gl_FragColor = vec4(s * 0.1111, 1.0);
}

// The image invert filter's fragment stage: each colour channel of the source inverted, alpha
// set to 1. Compacted names: j s_texture.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
precision highp sampler2D;
#else
precision mediump float;
#endif
varying vec2 v_texcoord;
uniform sampler2D j;
void main() {
  gl_FragColor = vec4(vec3(1.0) - texture2D(j, v_texcoord).rgb, 1.0);
}

// The label filter's fragment stage: one fill colour. Compacted names: Z u_color.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
uniform vec4 Z;
void main() {
  gl_FragColor = Z;
}

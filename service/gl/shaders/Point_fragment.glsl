// The point filter's fragment stage: one opaque draw colour. Compacted names: cm u_drawColor.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
uniform vec3 cm;
void main() {
  gl_FragColor = vec4(cm, 1.0);
}

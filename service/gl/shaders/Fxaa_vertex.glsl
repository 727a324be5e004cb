// The FXAA pass's vertex stage: a clip-space quad. Compacted names: P a_position,
// A a_texCoord.
attribute vec2 P;
attribute vec2 A;
varying vec2 v_texCoord;
void main() {
  gl_Position = vec4(P.xy, 0.0, 1.0);
  v_texCoord = A;
}

// The skin filter's vertex stage: a clip-space quad whose texture coordinate follows from the
// position. Compacted names: P a_position.
attribute vec4 P;
varying vec2 v_texcoord;
void main() {
  gl_Position = P;
  v_texcoord = (P.xy + 1.0) * 0.5;
}

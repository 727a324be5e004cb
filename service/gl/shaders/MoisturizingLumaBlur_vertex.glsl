#version 320 es
// The moisturising luma blur on four pixels a texel, vertex stage: the clip-space quad.
// Compacted names: P a_position.
in vec2 P;
void main() {
  gl_Position = vec4(P, 0.0, 1.0);
}

#version 320 es
// The moisturising weights beside the last luma blur pass, vertex stage: the clip-space quad,
// its texture coordinate and the same moved a quarter texel across the line, so every gather's
// footprint starts on the pixel's own column. Compacted names: P a_position.
in vec2 P;
uniform vec2 u_across_shift;
out vec2 v_texcoord;
out vec2 v_gather;
void main() {
  gl_Position = vec4(P, 0.0, 1.0);
  v_texcoord = (P + 1.0) * 0.5;
  v_gather = (P + 1.0) * 0.5 + u_across_shift;
}

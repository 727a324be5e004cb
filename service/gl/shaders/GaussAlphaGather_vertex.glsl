#version 310 es
// Alpha-only 9-tap line kernel by gathers, vertex stage: the clip-space quad and its texture
// coordinate moved a quarter texel across the line, so every gather's footprint starts on
// the pixel's own row (or column). Compacted names: P a_position.
in vec2 P;
uniform vec2 u_across_shift;
out vec2 v_texcoord;
void main() {
  gl_Position = vec4(P, 0.0, 1.0);
  v_texcoord = (P + 1.0) * 0.5 + u_across_shift;
}

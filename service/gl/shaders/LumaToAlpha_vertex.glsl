// Vertex stage of the luma-to-alpha pass: the clip-space quad; the texture coordinate is
// needed only when the frame is sampled, not fetched. Compacted names: P a_position.
attribute vec2 P;
#if !defined(FRAMEBUFFER_FETCH_ADRENO) && !defined(FRAMEBUFFER_FETCH_MALI)
varying vec2 v_texcoord;
#endif
void main() {
  gl_Position = vec4(P, 0.0, 1.0);
#if !defined(FRAMEBUFFER_FETCH_ADRENO) && !defined(FRAMEBUFFER_FETCH_MALI)
  v_texcoord = (P + 1.0) * 0.5;
#endif
}

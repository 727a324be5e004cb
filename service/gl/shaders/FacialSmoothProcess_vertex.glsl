// Vertex stage of the facial smoothing process: positions in frame pixels through the
// projection, the ROI coordinate passed on, and without framebuffer fetch the frame
// coordinate of the clip position. Compacted names: P a_position, fsC a_roi_texcoord,
// _ u_mvpMatrix.
#if defined(FRAMEBUFFER_FETCH_ADRENO) || defined(FRAMEBUFFER_FETCH_MALI)
#define FRAMEBUFFER_FETCH
#endif
attribute vec2 P;
attribute vec2 fsC;
uniform mat4 _;
varying vec2 v_roi_texcoord;
#ifndef FRAMEBUFFER_FETCH
varying vec2 v_texcoord;
#endif
void main() {
  gl_Position = _ * vec4(P, 0.0, 1.0);
  v_roi_texcoord = fsC;
#ifndef FRAMEBUFFER_FETCH
  v_texcoord = (gl_Position.xy + 1.0) * 0.5;
#endif
}

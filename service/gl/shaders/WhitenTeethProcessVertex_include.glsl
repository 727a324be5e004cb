// Vertex stage of the teeth whitening quad: positions in frame pixels through the projection,
// the teeth-mask coordinate passed on, and the quad's own screen point (0..1), where the frame
// and a whole-frame extra mask are read. With WHITEN_TEETH_ROI_EXTRA_MASK the screen point is
// mapped through the mask matrix into the coordinate of a per-face extra mask.
// Compacted names: P a_position, aj a_mask_texcoord, _ u_mvpMatrix, dC u_mvpMaskMatrix.
attribute vec2 P;
attribute vec2 aj;
uniform mat4 _;
varying vec2 v_mask_texcoord;
varying vec2 v_screen_coord;
#ifdef WHITEN_TEETH_ROI_EXTRA_MASK
uniform mat3 dC;
varying vec2 v_extra_mask_texcoord;
#endif
void main() {
  gl_Position = _ * vec4(P, 0.0, 1.0);
  v_mask_texcoord = aj;
  v_screen_coord = (gl_Position.xy + 1.0) * 0.5;
#ifdef WHITEN_TEETH_ROI_EXTRA_MASK
  vec3 e = dC * vec3(v_screen_coord, 1.0);
  v_extra_mask_texcoord = e.xy / e.z;
#endif
}

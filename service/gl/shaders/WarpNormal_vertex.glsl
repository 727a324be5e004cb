// Mesh warp, vertex stage: positions through the projection, or first mapped from image
// pixels into a region canvas. Compacted names: P a_position, dA a_material_texcoord,
// _ u_mvpMatrix, wD u_position_tl_point, wE u_position_norm_vec, wF u_roi_size.
attribute vec2 P;
attribute vec2 dA;
uniform mat4 _;
#ifdef WARP_TO_ROI
uniform vec2 wD;
uniform vec2 wE;
uniform vec2 wF;
#endif
varying vec2 v_material_texcoord;
void main() {
#ifdef WARP_TO_ROI
  vec2 p = (P - wD) * wE * wF;
#else
  vec2 p = P;
#endif
  gl_Position = _ * vec4(p, 0.0, 1.0);
  v_material_texcoord = dA;
}

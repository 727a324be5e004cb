// Face distortion correction, direct form: the frame read at the radially mapped point, the
// move scaled by the face mask. Compacted names: j s_texture, aa s_mask_texture, dcA u_torsion,
// dcB u_center_x, dcC u_center_y, dcD u_scale, dcE u_radius.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
precision highp sampler2D;
#else
precision mediump float;
#endif
#include "DistortionCorrection_include.glsl"
void main() {
  vec2 p = v_texcoord;
  gl_FragColor = texture2D(j, p + DistortionDisplacement(p, v_roi_texcoord));
}

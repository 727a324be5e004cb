// Face distortion correction, offset form: the move of the direct form added to the packed
// offset the source holds at the moved point, packed again with the UV map's expand factor 8.
// Compacted names: j s_texture, aa s_mask_texture, dcA u_torsion, dcB u_center_x,
// dcC u_center_y, dcD u_scale, dcE u_radius.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
precision highp sampler2D;
#else
precision mediump float;
#endif
#include "ReshapeOffset_include.glsl"
#include "DistortionCorrection_include.glsl"
void main() {
  vec2 p = v_texcoord;
  vec2 e = DistortionDisplacement(p, v_roi_texcoord);
  gl_FragColor = EncodeReshapeOffset(DecodeReshapeOffset(texture2D(j, p + e), 0.125) + e, 8.0);
}

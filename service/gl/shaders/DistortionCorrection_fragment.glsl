// Face distortion correction, direct form: the frame read at the radially mapped point, the
// move scaled by the face mask. Compacted names: j s_texture, aa s_mask_texture, dcA u_torsion,
// dcB u_center_x, dcC u_center_y, dcD u_scale, dcE u_radius.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
precision highp sampler2D;
#else
precision mediump float;
#endif
varying vec2 v_texcoord;
varying vec2 v_roi_texcoord;
uniform sampler2D j;
uniform sampler2D aa;
uniform float dcA;
uniform float dcB;
uniform float dcC;
uniform float dcD;
uniform float dcE;
#include "DistortionCorrection_include.glsl"
void main() {
  vec2 p = v_texcoord;
  gl_FragColor = texture2D(j, p + DistortionDisplacement(p, v_roi_texcoord));
}

// The radial correction map shared by the direct and the offset programs. With the centre c,
// the torsion m, R = u_radius and S = u_scale, a frame point p at d = p - c from the centre moves
// to c + d (1 + m |d|^2 / R^2) S, which is c + r (cos a, sin a) for the mapped radius
// r = rho (1 + m rho^2) R S, rho = |d| / R, written without the angle so that the centre itself
// is no special case. The mask's green scales the move. Declares the inputs of both programs:
// j s_texture, aa s_mask_texture, dcA u_torsion, dcB u_center_x, dcC u_center_y, dcD u_scale,
// dcE u_radius and the two coordinates of the quad.

varying vec2 v_texcoord;
varying vec2 v_roi_texcoord;
uniform sampler2D j;
uniform sampler2D aa;
uniform float dcA;
uniform float dcB;
uniform float dcC;
uniform float dcD;
uniform float dcE;

vec2 DistortionDisplacement(vec2 p, vec2 q) {
  vec2 c = vec2(dcB, dcC);
  vec2 d = p - c;
  // A centre on the origin has no radius; the map is then the identity.
  float rho2 = dcE > 0.0 ? dot(d, d) / (dcE * dcE) : 0.0;
  vec2 mapped = c + d * ((1.0 + dcA * rho2) * dcD);
  float g = texture2D(aa, q).g;
  return g * (mapped - p);
}

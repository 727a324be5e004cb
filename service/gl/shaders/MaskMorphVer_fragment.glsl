// Morphology, vertical pass over the packed horizontal extremes: half-width 4 on the centre
// row (a), 3 on rows +-1 and +-2 (b), 1 on rows +-3 (g) and 0 on rows +-4 (r), a nearly
// circular element of radius four steps. Minimum (erosion) by default, maximum (dilation)
// with ENABLE_DILATE.
#include "MaskMorph_include.glsl"
void main() {
  float d = texture2D(j, v_texcoord).a;
  if (d == EXTREME) {
    gl_FragColor = vec4(EXTREME);
    return;
  }
  d = PICK(d, PICK(texture2D(j, v_minus[0]).b, texture2D(j, v_plus[0]).b));
  d = PICK(d, PICK(texture2D(j, v_minus[1]).b, texture2D(j, v_plus[1]).b));
  d = PICK(d, PICK(texture2D(j, v_minus[2]).g, texture2D(j, v_plus[2]).g));
  d = PICK(d, PICK(texture2D(j, v_minus[3]).r, texture2D(j, v_plus[3]).r));
  gl_FragColor = vec4(d);
}

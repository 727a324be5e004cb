// Morphology, horizontal pass: the extremes of the red channel over the half-widths 0, 1, 3
// and 4 steps, packed into (r, g, b, a) for the vertical pass. A centre that already holds
// the extreme value ends the texel after one read. Minimum (erosion) by default, maximum
// (dilation) with ENABLE_DILATE.
#include "MaskMorph_include.glsl"
float Pair(int k) { return PICK(texture2D(j, v_minus[k]).r, texture2D(j, v_plus[k]).r); }
void main() {
  float e0 = texture2D(j, v_texcoord).r;
  if (e0 == EXTREME) {
    gl_FragColor = vec4(EXTREME);
    return;
  }
  float e1 = PICK(e0, Pair(0));
  float e3 = PICK(e1, PICK(Pair(1), Pair(2)));
  float e4 = PICK(e3, Pair(3));
  gl_FragColor = vec4(e0, e1, e3, e4);
}

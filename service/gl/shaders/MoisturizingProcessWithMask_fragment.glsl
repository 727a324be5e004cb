// Moisturising weighted also by the mask's selected channel and the protection mask's red.
// MOISTURIZING_MASK_VALUE(t) is defined before this text by the channel-type define.
// Compacted names: aa s_mask_texture, fgC s_indianmolemask_texture.
#include "MoisturizingProcess_include.glsl"
#ifndef MOISTURIZING_MASK_VALUE
#define MOISTURIZING_MASK_VALUE(t) ((t).r)
#endif
uniform sampler2D aa;
uniform sampler2D fgC;
void main() {
  vec3 c = MoisturizingFrameColor().rgb;
  vec4 w = texture2D(s_weight_texture, v_texcoord);
  float m = MOISTURIZING_MASK_VALUE(texture2D(aa, v_texcoord)) * texture2D(fgC, v_texcoord).r;
  gl_FragColor = vec4(Moisturize(c, w.g, w.r * wG * m), 1.0);
}

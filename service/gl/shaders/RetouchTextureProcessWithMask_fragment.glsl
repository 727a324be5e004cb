// Texture retouch weighted by the mask's selected channel times the protection mask's red;
// pixels of weight 0 stay as they are. TEXTURE_MASK_VALUE(t) is defined before this text by
// the channel-type define. Compacted names: aa s_mask_texture,
// fgC s_indianmolemask_texture.
#include "RetouchTextureProcess_include.glsl"
#ifndef TEXTURE_MASK_VALUE
#define TEXTURE_MASK_VALUE(t) ((t).r)
#endif
uniform sampler2D aa;
uniform sampler2D fgC;
void main() {
  vec3 c = TextureFrameColor().rgb;
  float m = TEXTURE_MASK_VALUE(texture2D(aa, v_texcoord)) *
            texture2D(fgC, v_texcoord).r;
  if (m <= 0.0) {
    gl_FragColor = vec4(c, 1.0);
    return;
  }
  gl_FragColor = TextureRetouch(c, m);
}

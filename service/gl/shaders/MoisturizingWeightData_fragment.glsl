// Moisturising weights of the reduced frame (colour with its luma in alpha): red the skin
// likelihood looked up at (blue, red), green one minus the hard-light curve of the local
// contrast, about 0.5 where the pixel equals its blurred luma, towards 1 where it is darker.
// Compacted names: tB s_blur_texture.
#include "MoisturizingFrame_include.glsl"
uniform sampler2D tB;
uniform sampler2D s_skin_map_texture;
uniform sampler2D s_hardlight_map_texture;
void main() {
  vec4 c = MoisturizingFrameColor();
  float skin = texture2D(s_skin_map_texture, vec2(c.b, c.r)).r;
  vec4 weight = vec4(skin, 0.0, 0.0, 1.0);
  if (skin > 0.0) {
    float luma = c.a;
    float blurred = texture2D(tB, v_texcoord).a;
    float t = clamp(luma + 2.0 * (1.0 - blurred) - 1.0, 0.0, 1.0);
    t = (t + luma) * 0.5;
    weight.g = 1.0 - texture2D(s_hardlight_map_texture, vec2(t, 0.5)).r;
  }
  gl_FragColor = weight;
}

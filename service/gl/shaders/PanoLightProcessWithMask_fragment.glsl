// Relighting from the whole-frame normal image, the strength lowered by the face mask's red
// channel. Compacted names: d s_normal_texture, h s_mask_texture.
#include "PanoLightProcess_include.glsl"
uniform sampler2D d;
uniform sampler2D h;
void main() {
  vec4 frame = PanoLightFrameColor();
  vec3 value = texture2D(d, v_texcoord).rgb;
  float strength = l * (1.0 - texture2D(h, v_texcoord).r);
  gl_FragColor = vec4(PanoLightResult(frame.rgb, 2.0 * value - 1.0, strength), 1.0);
}

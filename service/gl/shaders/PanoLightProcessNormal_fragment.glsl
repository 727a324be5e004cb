// Relighting from the mix of the whole-frame normal image and the face normal image by the
// mix weight, at full strength. Compacted names: d s_normal_texture, g s_init_normal_texture,
// p u_normal_mix_weight.
#include "PanoLightProcess_include.glsl"
uniform sampler2D d;
uniform sampler2D g;
uniform float p;
void main() {
  vec4 frame = PanoLightFrameColor();
  vec3 value = mix(texture2D(g, v_texcoord).rgb, texture2D(d, v_texcoord).rgb, p);
  gl_FragColor = vec4(PanoLightResult(frame.rgb, 2.0 * value - 1.0, l), 1.0);
}

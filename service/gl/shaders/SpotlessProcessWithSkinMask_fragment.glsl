// Spotless process limited to the skin by a skin-mask texture (red channel).
// Compacted names: fgF s_skinmask_texture.
#include "SpotlessProcess_include.glsl"
uniform sampler2D fgF;

void main() {
  vec3 m = SpotlessCurrentPixel();
  vec3 out_color = m;
  float f = texture2D(fgG, v_texcoord).r;
  if (f > 0.0) {
    float w = clamp(f * texture2D(fgF, v_texcoord).r * wG, 0.0, 1.0);
    if (w > 0.0) out_color = SpotlessProcess(m, texture2D(tB, v_texcoord).rgb, w);
  }
  gl_FragColor = vec4(out_color, 1.0);
}

// Moisturising of the whole frame by the weights (red: skin, green: detail) and u_degree.
#include "MoisturizingProcess_include.glsl"
void main() {
  vec3 c = MoisturizingFrameColor().rgb;
  vec4 w = texture2D(s_weight_texture, v_texcoord);
  gl_FragColor = vec4(Moisturize(c, w.g, w.r * wG), 1.0);
}

// The second pass of the foggy box mean with the squared difference beside it: the mean into
// the first target, and into the second the frame against that mean as its 8-bit target holds
// it, scaled by the difference factor, squared and capped at 1
// per channel, alpha 1: what the squared-difference pass gives from the stored mean.
// Compacted names: dF s_src_texture, fsL u_diff_factor.
in vec2 v_texcoord;
uniform sampler2D dF;
uniform float fsL;
layout(location = 0) out vec4 o;
layout(location = 1) out vec4 o1;
void main() {
  vec3 m = 0.1111 * FoggyTapSum();
  o = vec4(m, 1.0);
  // As an 8-bit target stores it: scaled by 255/256, then rounded to a 256th by adding 2^15
  // (where the float's step is 1/256), the way llvmpipe and others convert; kept unfused.
  precise vec3 scaled = clamp(m, 0.0, 1.0) * (255.0 / 256.0);
  precise vec3 biased = scaled + 32768.0;
  vec3 stored = (biased - 32768.0) * 256.0 / 255.0;
  vec3 e = (texture(dF, v_texcoord).rgb - stored) * fsL;
  o1 = vec4(min(e * e, vec3(1.0)), 1.0);
}

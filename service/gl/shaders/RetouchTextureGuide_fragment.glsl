// Self-guided filter coefficients on luma, over n x n taps one offset apart centred on the
// texel. The source holds the colour with its luma I in alpha; with S the mean of the taps
// and P the mean of I times the taps, var = P.a - S.a^2, a = var / (var + eps^2) and
// b = S.rgb - a S.rgb. Output (b, a). Compacted names: j s_texture, bf u_coord_offset,
// ftA u_smoothing, ftB u_small_kernel_size, ftC u_kernel_size_rcp.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
precision highp sampler2D;
#else
precision mediump float;
precision mediump sampler2D;
#endif
// The filter clamps the tap count to this bound.
#define GUIDE_MAX_TAPS 64
varying vec2 v_texcoord;
uniform sampler2D j;
uniform vec2 bf;
uniform float ftA;
uniform int ftB;
uniform float ftC;
void main() {
  float n = float(ftB);
  vec2 start = v_texcoord - bf * 0.5 * (n - 1.0);
  vec4 s = vec4(0.0);
  vec4 p = vec4(0.0);
  for (int row = 0; row < GUIDE_MAX_TAPS; ++row) {
    if (row >= ftB) break;
    for (int column = 0; column < GUIDE_MAX_TAPS; ++column) {
      if (column >= ftB) break;
      vec4 g = texture2D(j, start + bf * vec2(float(column), float(row)));
      s += g;
      p += g.a * g;
    }
  }
  s *= ftC;
  p *= ftC;
  float variance = p.a - s.a * s.a;
  float a = max(0.0, variance / (variance + ftA * ftA));
  vec3 b = s.rgb - a * s.rgb;
  gl_FragColor = vec4(b, a);
}

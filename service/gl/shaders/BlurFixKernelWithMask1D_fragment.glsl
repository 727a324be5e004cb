// Mask-weighted 9-tap line kernel, fragment stage: each tap counts with its weight times the
// mask at the tap, the weighted mean is mixed into the centre by the centre's mask. Texels
// where the mask is 0 neither contribute nor change. Compacted names: j s_texture,
// aa s_mask_texture, aJ u_weight_list.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
// Float sources are read at full precision, not at the default low sampler precision.
precision highp sampler2D;
#define WEIGHT_PRECISION highp
#else
precision mediump float;
#define WEIGHT_PRECISION mediump
#endif
varying vec4 v_taps[9];
uniform sampler2D j;
uniform sampler2D aa;
uniform float aJ[9];
void main() {
  WEIGHT_PRECISION float weightSum = 0.0;
  WEIGHT_PRECISION vec3 colorSum = vec3(0.0);
  for (int k = 0; k < 9; ++k) {
    WEIGHT_PRECISION float c = texture2D(aa, v_taps[k].zw).r * aJ[k];
    weightSum += c;
    colorSum += texture2D(j, v_taps[k].xy).rgb * c;
  }
  vec3 blurred = clamp(colorSum / (weightSum + 0.00001), 0.0, 1.0);
  vec3 centre = texture2D(j, v_taps[4].xy).rgb;
  float centreMask = texture2D(aa, v_taps[4].zw).r;
  gl_FragColor = vec4(mix(centre, blurred, centreMask), 1.0);
}

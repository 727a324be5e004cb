// The steps both teeth whitening programs share, around the colour step WhitenTeethRecolour
// that the including text defines first: the weight from the strength, the teeth mask
// (min of its green and blue) and the optional extra mask, the square-root lift, the gray
// fuse and the final mix. A weight of 0.05 or less keeps the frame colour as it is.
// WHITEN_TEETH_EXTRA_MASK adds the extra mask, whose value WHITEN_TEETH_EXTRA_MASK_VALUE(t)
// picks from its texel (the channel selectors put before the text);
// WHITEN_TEETH_ROI_EXTRA_MASK reads it at the per-face coordinate.
// Compacted names: j s_texture, aa s_mask_texture, dH s_extra_mask_texture, wG u_degree,
// wtA u_softlight_alpha, wtB u_extra_mask_base_factor, wtC u_extra_mask_factor.
varying vec2 v_mask_texcoord;
varying vec2 v_screen_coord;
#ifndef FRAMEBUFFER_FETCH
uniform sampler2D j;
#endif
uniform sampler2D aa;
uniform float wG;
uniform float wtA;
#ifdef WHITEN_TEETH_EXTRA_MASK
#ifdef WHITEN_TEETH_ROI_EXTRA_MASK
varying vec2 v_extra_mask_texcoord;
#endif
uniform sampler2D dH;
uniform float wtB;
uniform float wtC;
#endif
void main() {
#ifdef FRAMEBUFFER_FETCH
  vec3 c = LAST_FRAG_COLOR.rgb;
#else
  vec3 c = texture2D(j, v_screen_coord).rgb;
#endif
  vec3 m = texture2D(aa, v_mask_texcoord).rgb;
  float w = wG * min(m.g, m.b);
#ifdef WHITEN_TEETH_EXTRA_MASK
#ifdef WHITEN_TEETH_ROI_EXTRA_MASK
  vec4 t = texture2D(dH, v_extra_mask_texcoord);
#else
  vec4 t = texture2D(dH, v_screen_coord);
#endif
  w *= wtB + wtC * WHITEN_TEETH_EXTRA_MASK_VALUE(t);
#endif
  if (w <= 0.05) {
    gl_FragColor = vec4(c, 1.0);
    return;
  }
  vec3 r = WhitenTeethRecolour(c);
  if (wtA > 0.0) r = mix(r, sqrt(r), wtA);
#ifdef USE_GRAY_FUSE
  float y = dot(c, vec3(0.298912, 0.586611, 0.114478));
  r = mix(c, r, y);
#endif
  gl_FragColor = vec4(mix(c, r, w), 1.0);
}

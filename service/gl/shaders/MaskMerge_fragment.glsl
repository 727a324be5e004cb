// Mask merge: every channel of the output is one value chosen from the texel by the
// channel-type define: one channel as it is, or the clamped sum, minimum or maximum of
// several. CHANNEL_TYPE_R and no define give the red channel. Compacted names: j s_texture.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
// Float sources are read at full precision, not at the default low sampler precision.
precision highp sampler2D;
#else
precision mediump float;
#endif
varying vec2 v_texcoord;
uniform sampler2D j;
float SelectChannel(vec4 t) {
#if defined(CHANNEL_TYPE_G)
  return t.g;
#elif defined(CHANNEL_TYPE_B)
  return t.b;
#elif defined(CHANNEL_TYPE_A)
  return t.a;
#elif defined(CHANNEL_TYPE_SUM_RG)
  return clamp(t.r + t.g, 0.0, 1.0);
#elif defined(CHANNEL_TYPE_SUM_RB)
  return clamp(t.r + t.b, 0.0, 1.0);
#elif defined(CHANNEL_TYPE_SUM_RA)
  return clamp(t.r + t.a, 0.0, 1.0);
#elif defined(CHANNEL_TYPE_SUM_GB)
  return clamp(t.g + t.b, 0.0, 1.0);
#elif defined(CHANNEL_TYPE_SUM_GA)
  return clamp(t.g + t.a, 0.0, 1.0);
#elif defined(CHANNEL_TYPE_SUM_BA)
  return clamp(t.b + t.a, 0.0, 1.0);
#elif defined(CHANNEL_TYPE_SUM_RGB)
  return clamp(t.r + t.g + t.b, 0.0, 1.0);
#elif defined(CHANNEL_TYPE_SUM_RGA)
  return clamp(t.r + t.g + t.a, 0.0, 1.0);
#elif defined(CHANNEL_TYPE_SUM_RBA)
  return clamp(t.r + t.b + t.a, 0.0, 1.0);
#elif defined(CHANNEL_TYPE_SUM_GBA)
  return clamp(t.g + t.b + t.a, 0.0, 1.0);
#elif defined(CHANNEL_TYPE_SUM_RGBA)
  return clamp(t.r + t.g + t.b + t.a, 0.0, 1.0);
#elif defined(CHANNEL_TYPE_MIN_RG)
  return clamp(min(t.r, t.g), 0.0, 1.0);
#elif defined(CHANNEL_TYPE_MIN_RB)
  return clamp(min(t.r, t.b), 0.0, 1.0);
#elif defined(CHANNEL_TYPE_MIN_RA)
  return clamp(min(t.r, t.a), 0.0, 1.0);
#elif defined(CHANNEL_TYPE_MIN_GB)
  return clamp(min(t.g, t.b), 0.0, 1.0);
#elif defined(CHANNEL_TYPE_MIN_GA)
  return clamp(min(t.g, t.a), 0.0, 1.0);
#elif defined(CHANNEL_TYPE_MIN_BA)
  return clamp(min(t.b, t.a), 0.0, 1.0);
#elif defined(CHANNEL_TYPE_MAX_RG)
  return clamp(max(t.r, t.g), 0.0, 1.0);
#elif defined(CHANNEL_TYPE_MAX_RB)
  return clamp(max(t.r, t.b), 0.0, 1.0);
#elif defined(CHANNEL_TYPE_MAX_RA)
  return clamp(max(t.r, t.a), 0.0, 1.0);
#elif defined(CHANNEL_TYPE_MAX_GB)
  return clamp(max(t.g, t.b), 0.0, 1.0);
#elif defined(CHANNEL_TYPE_MAX_GA)
  return clamp(max(t.g, t.a), 0.0, 1.0);
#elif defined(CHANNEL_TYPE_MAX_BA)
  return clamp(max(t.b, t.a), 0.0, 1.0);
#elif defined(CHANNEL_TYPE_MIN_RGB)
  return clamp(min(min(t.r, t.g), t.b), 0.0, 1.0);
#elif defined(CHANNEL_TYPE_MIN_RGA)
  return clamp(min(min(t.r, t.g), t.a), 0.0, 1.0);
#elif defined(CHANNEL_TYPE_MIN_RBA)
  return clamp(min(min(t.r, t.b), t.a), 0.0, 1.0);
#elif defined(CHANNEL_TYPE_MIN_GBA)
  return clamp(min(min(t.g, t.b), t.a), 0.0, 1.0);
#elif defined(CHANNEL_TYPE_MAX_RGB)
  return clamp(max(max(t.r, t.g), t.b), 0.0, 1.0);
#elif defined(CHANNEL_TYPE_MAX_RGA)
  return clamp(max(max(t.r, t.g), t.a), 0.0, 1.0);
#elif defined(CHANNEL_TYPE_MAX_RBA)
  return clamp(max(max(t.r, t.b), t.a), 0.0, 1.0);
#elif defined(CHANNEL_TYPE_MAX_GBA)
  return clamp(max(max(t.g, t.b), t.a), 0.0, 1.0);
#elif defined(CHANNEL_TYPE_MIN_RGBA)
  return clamp(min(min(min(t.r, t.g), t.b), t.a), 0.0, 1.0);
#elif defined(CHANNEL_TYPE_MAX_RGBA)
  return clamp(max(max(max(t.r, t.g), t.b), t.a), 0.0, 1.0);
#else
  return t.r;
#endif
}
void main() {
  gl_FragColor = vec4(SelectChannel(texture2D(j, v_texcoord)));
}

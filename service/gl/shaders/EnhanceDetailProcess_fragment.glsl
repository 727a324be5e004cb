// Detail enhancement: sharpening by the luminance detail against the blurred reduced copy,
// then local contrast ("structure") by the tone curves of the four nearest tiles, whose 64
// entries lie side by side in each row of the curve texture; alpha 1.
// Compacted names: j s_texture, tB s_blur_texture, tD s_hist_texture, tE u_structure_degree,
// tF u_sharpen_degree, tG u_tile_size.
#include "FragmentFetch_include.glsl"
varying vec2 v_texcoord;
uniform sampler2D tB;
uniform sampler2D tD;
uniform float tE;
uniform float tF;
uniform vec2 tG;
#ifndef FRAMEBUFFER_FETCH
uniform sampler2D j;
#endif
const vec3 kLuma = vec3(0.3333, 0.5, 0.1667);

float CurveAt(vec2 tile, float m) {
  vec2 pos = vec2((tile.x + m) / tG.x, tile.y / tG.y + 0.02);
  return texture2D(tD, pos).r;
}

// The curve value at intensity m, bilinear over the four tiles around the pixel.
float LocalCurve(float m) {
  vec2 p = v_texcoord * tG;
  vec2 s = floor(p - 0.5);
  vec2 f = p - (s + 0.5);
  vec2 u = min(s + 1.0, tG - 1.0);
  s = max(s, 0.0);
  float top = mix(CurveAt(s, m), CurveAt(vec2(u.x, s.y), m), f.x);
  float bottom = mix(CurveAt(vec2(s.x, u.y), m), CurveAt(u, m), f.x);
  return mix(top, bottom, f.y);
}

void main() {
#ifdef FRAMEBUFFER_FETCH
  vec4 c = LAST_FRAG_COLOR;
#else
  vec4 c = texture2D(j, v_texcoord);
#endif
  vec3 t = c.rgb;
  float L = dot(c.rgb, kLuma);
  float h = L - dot(texture2D(tB, v_texcoord).rgb, kLuma);
  if (tF > 0.0) {
    t = clamp(t + h * tF, 0.0, 1.0);
  }
  if (tE != 0.0) {
    float m = clamp(L + clamp(-h, -0.1, 0.1), 0.0, 1.0);
    float n = LocalCurve(m);
    float I = L - 0.5;
    float O = L + tE * (1.4 * L - 1.484 * n + 0.042) - 0.5;
    float gain = min((0.275 - O * O) / (0.275 - I * I) * (1.0 + tE / 5.0), 5.0);
    t = O + (t - L) * gain + 0.5;
  }
  gl_FragColor = vec4(t, 1.0);
}

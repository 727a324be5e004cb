// Eye liquify, fragment stage: inside the circle the pixel samples the source nearer to the
// centre (zoom sign 1) or farther from it (-1), in both axes, in y only (WARP_VERTICAL) or in x
// only and on one side of the centre (WARP_HORIZONTAL with WARP_WITHEYEPUPIL). In UV-map mode
// the source is an offset map, and the pixel writes the map's offset at its sample point plus
// its own displacement. Compacted names: j s_texture, L u_fAspectRatio, D u_fScale, t u_center,
// d u_fRadius, A u_fInvRadius, C u_fZoomFactor, f u_isLeft, fgJ u_expand_factor,
// uA u_inv_expand_factor.
precision highp float;
precision highp sampler2D;
varying vec2 v_texcoord;
uniform sampler2D j;
uniform float L;
uniform float D;
uniform vec2 t;
uniform float d;
uniform float A;
uniform float C;
#ifdef WARP_WITHEYEPUPIL
uniform float f;
#endif
#ifdef ENABLE_UVMAP
uniform float fgJ;
uniform float uA;
#include "ReshapeOffset_include.glsl"
#endif
#include "CatmullRomSample_include.glsl"
void main() {
  vec2 p = v_texcoord;
#ifdef WARP_WITHEYEPUPIL
  bool takesPart = f > 0.5 ? p.x >= t.x : p.x <= t.x;
#else
  bool takesPart = true;
#endif
  // The distance in units of the canvas's shorter side.
  vec2 s = L < 1.0 ? vec2((p.x - t.x) / L + t.x, p.y) : vec2(p.x, (p.y - t.y) * L + t.y);
  float dist = distance(t, s);
  vec2 q = p;
  if (takesPart && dist < d) {
    float k = 1.0 - (d - dist) * C * A * D * D;
    vec2 o = (p - t) * (k * k);
#if defined(WARP_HORIZONTAL)
    q.x = t.x + o.x;
#elif defined(WARP_VERTICAL)
    q.y = t.y + o.y;
#else
    q = t + o;
#endif
  }
#if defined(ENABLE_UVMAP)
  gl_FragColor = EncodeReshapeOffset(DecodeReshapeOffset(texture2D(j, q), uA) + (q - p), fgJ);
#elif defined(DEF_CATMULL_ROM)
  gl_FragColor = SampleCatmullRom(j, q);
#else
  gl_FragColor = texture2D(j, q);
#endif
}

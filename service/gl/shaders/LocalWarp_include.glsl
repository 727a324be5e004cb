// The local warp: each pixel samples the source at its position moved by up to 12 nodes, in
// order, each inside its circle (an ellipse with the node's y factor). A node is 7 floats:
// direction x and y times the radius, amount, squared radius, centre x and y in pixels, y
// factor. LOCAL_WARP_KIND fixes one kind (0 scale, 1 rotate, 2 translate) for the whole
// list; without it each node's kind comes from ci. The ellipse is worked in the space where
// it is a circle and the moved y mapped back, so the move fades to nothing at its edge.
// Compacted names: j s_texture, aa s_mask_texture, ce u_node_num, cg u_tex_cols,
// bW u_tex_rows, ci u_warp_type, bJ u_warp_param, bB u_edge_suppression_factor,
// fgJ u_expand_factor, uA u_inv_expand_factor.
precision highp float;
precision highp int;
precision highp sampler2D;
varying vec2 v_texcoord;
uniform sampler2D j;
#ifdef USE_MASK
uniform sampler2D aa;
#endif
uniform int ce;
uniform float cg;
uniform float bW;
#ifndef LOCAL_WARP_KIND
uniform int ci[12];
#endif
uniform float bJ[84];
#ifdef ENABLE_EG_SUPPRESSION
uniform float bB;
#endif
#ifdef ENABLE_UVMAP
uniform float fgJ;
uniform float uA;
#endif
#include "CatmullRomSample_include.glsl"
#include "ReshapeOffset_include.glsl"
#include "ReshapeWarpSample_include.glsl"

vec2 WarpScale(vec2 c, vec2 a, float e, float amount, float s, float r2) {
  float v = sqrt(s / r2) - 1.0;
  vec2 q = (1.0 - amount * v * v) * a;
  return c + vec2(q.x, q.y / e);
}

vec2 WarpRotate(vec2 c, vec2 a, float e, float amount, float s, float r2) {
  float v = 1.0 - s / r2;
  float q = v * v * amount;
  float cosQ = cos(q);
  float sinQ = sin(q);
  return c + vec2(a.x * cosQ + a.y * sinQ, (a.y * cosQ - a.x * sinQ) / e);
}

vec2 WarpTranslate(vec2 b, vec2 a, vec2 dir, float amount, float s, float r2) {
  vec2 f = a - dir;
  float gap = r2 - s;
  float r = gap / (dot(f, f) + gap);
  return b - r * r * dir * amount;
}

void main() {
  vec2 d = vec2(cg, bW);
  vec2 u = v_texcoord;
  vec2 b = u * d;
  for (int n = 0; n < 12; ++n) {
    if (n >= ce) break;
    int o = n * 7;
    float r2 = bJ[o + 3];
    if (r2 < 0.0001) continue;
    vec2 c = vec2(bJ[o + 4], bJ[o + 5]);
    float e = bJ[o + 6];
    vec2 a = b - c;
    a.y *= e;
    float s = a.x * a.x + a.y * a.y;
    if (!(s < r2)) continue;
#ifdef LOCAL_WARP_KIND
    int kind = LOCAL_WARP_KIND;
#else
    int kind = ci[n];
#endif
    if (kind == 0) {
      b = WarpScale(c, a, e, bJ[o + 2], s, r2);
    } else if (kind == 1) {
      b = WarpRotate(c, a, e, bJ[o + 2], s, r2);
    } else if (kind == 2) {
      b = WarpTranslate(b, a, vec2(bJ[o], bJ[o + 1]), bJ[o + 2], s, r2);
    }
  }
#ifdef USE_MASK
  float k = texture2D(aa, u).r;
  b = b * (1.0 - k) + u * d * k;
#endif
  vec2 m = b / d - u;
#ifdef ENABLE_EG_SUPPRESSION
  m *= EdgeSuppressionFade(u, bB);
#endif
  vec2 t = u + m;
  gl_FragColor = WarpedPixel(j, t, m);
}

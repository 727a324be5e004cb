// The packed form of a reshaping displacement, shared by every reshape program. A displacement
// is in canvas-normalised units (0..1 across the canvas); each component is split into its
// positive and negative parts, scaled by the expand factor F so that 8-bit targets keep some
// precision: (max(0, dx), max(0, -dx), max(0, dy), max(0, -dy)) * F. The all-zero texel is no
// displacement, so a cleared texture is the identity warp; an 8-bit texel holds at most 1/F.

vec4 EncodeReshapeOffset(vec2 offset, float expandFactor) {
  return vec4(max(offset.x, 0.0), max(-offset.x, 0.0), max(offset.y, 0.0), max(-offset.y, 0.0)) *
         expandFactor;
}

vec2 DecodeReshapeOffset(vec4 texel, float invExpandFactor) {
  return vec2(texel.r - texel.g, texel.b - texel.a) * invExpandFactor;
}

// The share of a displacement kept at canvas point `point` under edge suppression: all of it
// from 1/factor of the canvas inside the border, falling to none on the border.
float EdgeSuppressionFade(vec2 point, float factor) {
  return clamp(min(factor * 0.5 - abs(factor * (point.x - 0.5)),
                   factor * 0.5 - abs(factor * (point.y - 0.5))),
               0.0, 1.0);
}

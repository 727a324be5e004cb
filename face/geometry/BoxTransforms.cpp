#include "face/geometry/BoxTransforms.h"

#include <algorithm>
#include <cmath>

namespace LVAI {

namespace {

// o = canvas centre + s * (size * (near - far margin) / 2) + s * t, along one axis.
float CropOffset(float canvas, float s, float size, float nearMargin, float farMargin, float t) {
  return canvas / 2.0f + s * size * (nearMargin - farMargin) / 2.0f + s * t;
}

}  // namespace

Corners4f rectCorners(const Box4f& box) {
  return {box[0], box[1], box[0] + box[2], box[1] + box[3]};
}

Box4f cornersToRect(const Corners4f& c) { return {c[0], c[1], c[2] - c[0], c[3] - c[1]}; }

Corners4f ellipseBounds(const Corners4f& c, const Affine6f& m) {
  const float hx = (c[2] - c[0]) / 2.0f;
  const float hy = (c[3] - c[1]) / 2.0f;
  const float cx = (c[0] + c[2]) / 2.0f;
  const float cy = (c[1] + c[3]) / 2.0f;
  const float mx = m[0] * cx + m[2] * cy + m[4];
  const float my = m[1] * cx + m[3] * cy + m[5];
  const float ex = std::sqrt((m[0] * hx) * (m[0] * hx) + (m[2] * hy) * (m[2] * hy));
  const float ey = std::sqrt((m[1] * hx) * (m[1] * hx) + (m[3] * hy) * (m[3] * hy));
  return {mx - ex, my - ey, mx + ex, my + ey};
}

Box4f transformedBoxBounds(const Affine6f& m, float x, float y, float w, float h) {
  return cornersToRect(ellipseBounds({x, y, x + w, y + h}, m));
}

Affine6f boxCropTransform(int32_t width, int32_t height, float x, float y, float w, float h,
                          float angle, float left, float top, float right, float bottom) {
  const float cx = x + w / 2.0f;
  const float cy = y + h / 2.0f;
  const float co = std::cos(angle);
  const float si = std::sin(angle);
  const float tx = -(co * cx + si * cy);
  const float ty = -(-si * cx + co * cy);
  const Box4f turned = cornersToRect(ellipseBounds({x, y, x + w, y + h}, {co, -si, si, co, tx, ty}));
  const float W = static_cast<float>(width);
  const float H = static_cast<float>(height);
  const float s = std::fmin(W / (turned[2] * ((1.0f + left) + right)),
                            H / (turned[3] * ((1.0f + top) + bottom)));
  return {s * co,  s * si, CropOffset(W, s, turned[2], left, right, tx),
          -s * si, s * co, CropOffset(H, s, turned[3], top, bottom, ty)};
}

Affine6f cropAffineFromBox(int32_t width, int32_t height, float x, float y, float w, float h,
                           float angle, float left, float top, float right, float bottom) {
  const float cx = x + w / 2.0f;
  const float cy = y + h / 2.0f;
  const float co = std::cos(angle);
  const float si = std::sin(angle);
  const float turnedW = std::fabs(co) * w + std::fabs(si) * h;
  const float turnedH = std::fabs(si) * w + std::fabs(co) * h;
  const float W = static_cast<float>(width);
  const float H = static_cast<float>(height);
  const float k = std::fmin(W / (turnedW * ((1.0f + left) + right)),
                            H / (turnedH * ((1.0f + top) + bottom)));
  // The box centre goes to the canvas centre moved by half the margin difference.
  const float px = W / 2.0f + k * 0.5f * turnedW * (left - right);
  const float py = H / 2.0f + k * 0.5f * turnedH * (top - bottom);
  return {k * co,  k * si, px - (k * co * cx + k * si * cy),
          -k * si, k * co, py - (-k * si * cx + k * co * cy)};
}

Affine6f invertAffine(const Affine6f& m) {
  const float d = 1.0f / (m[0] * m[4] - m[1] * m[3]);
  const float r00 = m[4] * d;
  const float r01 = -m[1] * d;
  const float r10 = -m[3] * d;
  const float r11 = m[0] * d;
  return {r00, r01, -(r00 * m[2] + r01 * m[5]), r10, r11, -(r10 * m[2] + r11 * m[5])};
}

SimilarityMatrix invertAffine(const SimilarityMatrix& m) {
  const Affine6f inverse = invertAffine(Affine6f{m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2)});
  return Eigen::Map<const SimilarityMatrix>(inverse.data());
}

Box4f RectToPoints(const SimilarityMatrix& t, float x, float y, float w, float h) {
  const float xs[4] = {x, x, x + w, x + w};
  const float ys[4] = {y, y + h, y + h, y};
  float lo[2] = {0, 0}, hi[2] = {0, 0};
  for (int i = 0; i < 4; ++i) {
    const float px = t(0, 0) * xs[i] + t(0, 1) * ys[i] + t(0, 2);
    const float py = t(1, 0) * xs[i] + t(1, 1) * ys[i] + t(1, 2);
    lo[0] = i == 0 ? px : std::min(lo[0], px);
    lo[1] = i == 0 ? py : std::min(lo[1], py);
    hi[0] = i == 0 ? px : std::max(hi[0], px);
    hi[1] = i == 0 ? py : std::max(hi[1], py);
  }
  return {lo[0], lo[1], hi[0] - lo[0], hi[1] - lo[1]};
}

}  // namespace LVAI

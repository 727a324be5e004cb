#include "face/detectors/box/BoxDecode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace LVAI {

const AnchorSet kHeadAnchors = {{{{{4, 4}, {7, 7}, {11, 12}}},
                                 {{{16, 18}, {22, 27}, {31, 38}}},
                                 {{{48, 58}, {102, 117}, {263, 256}}}}};
const AnchorSet kSmallFaceAnchors = {{{{{4, 4}, {5, 7}, {8, 10}}},
                                      {{{11, 14}, {16, 20}, {23, 32}}},
                                      {{{40, 53}, {76, 93}, {123, 170}}}}};
const AnchorSet kLargeFaceAnchors = {{{{{4, 4}, {6, 7}, {9, 11}}},
                                      {{{14, 18}, {24, 33}, {45, 62}}},
                                      {{{75, 97}, {100, 138}, {177, 189}}}}};

namespace {

constexpr float kFaceThreshold = 0.5f;
constexpr float kClassThreshold = 0.3f;
// k * pi/2 for the four orientation classes, as single-precision values.
constexpr float kClassAngles[4] = {0.f, 1.5707964f, 3.1415927f, 4.712389f};

float area(const BoxCandidate& b) { return b.width * b.height; }

}  // namespace

int headChannels(HeadLayout layout) { return layout == HeadLayout::OrientedInterleaved ? 9 : 6; }

float boxSigmoid(float v) {
  const float e = std::exp(-v);
  return static_cast<float>(1.0 / (1.0 + static_cast<double>(e)));
}

bool headGrid(const std::vector<int>& shape, std::size_t count, HeadLayout layout, int& rows,
              int& columns) {
  rows = 0;
  columns = 0;
  const bool planar = layout == HeadLayout::FacePlanar;
  const std::size_t rank = shape.size();
  if (rank < (planar ? 2u : 3u)) return false;
  const int r = planar ? shape[rank - 2] : shape[rank - 3];
  const int c = planar ? shape[rank - 1] : shape[rank - 2];
  if (r <= 0 || c <= 0) return false;
  const uint64_t expected = uint64_t{3} * static_cast<uint64_t>(r) * static_cast<uint64_t>(c) *
                            static_cast<uint64_t>(headChannels(layout));
  if (expected != count) return false;
  rows = r;
  columns = c;
  return true;
}

bool decodeHead(const Tensor& head, HeadLayout layout, int stride, const HeadAnchors& anchors,
                float sx, float sy, std::vector<BoxCandidate>& out) {
  if (head.data == nullptr || head.count <= 0) return false;
  const std::size_t stored = static_cast<std::size_t>(head.end - head.data);
  const std::size_t count = static_cast<std::size_t>(head.count);
  if (stored < count) return false;
  return decodeHead(head.data, count, head.shape, layout, stride, anchors, sx, sy, out);
}

bool decodeHead(const float* data, std::size_t count, const std::vector<int>& shape,
                HeadLayout layout, int stride, const HeadAnchors& anchors, float sx, float sy,
                std::vector<BoxCandidate>& out) {
  int rows = 0;
  int columns = 0;
  if (data == nullptr || !headGrid(shape, count, layout, rows, columns)) return false;
  const int channels = headChannels(layout);
  const bool planar = layout == HeadLayout::FacePlanar;
  const std::size_t plane = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
  const float invSx = 1.f / sx;
  const float invSy = 1.f / sy;
  const float s = static_cast<float>(stride);

  // Appends the candidate of anchor a in cell (r, c); value(ch) reads its channel ch.
  auto visit = [&](int a, int r, int c, auto value) {
    float score = 0.f;
    float angle = 0.f;
    if (layout == HeadLayout::OrientedInterleaved) {
      int best = 0;
      for (int k = 1; k < 4; ++k) {
        if (value(5 + k) > value(5 + best)) best = k;
      }
      score = boxSigmoid(value(5 + best)) * boxSigmoid(value(4));
      if (!(score > kClassThreshold)) return;
      angle = kClassAngles[best];
    } else {
      score = boxSigmoid(value(4));
      if (!(score > kFaceThreshold)) return;
    }
    const float tw = 2.f * boxSigmoid(value(2));
    const float th = 2.f * boxSigmoid(value(3));
    const float bw = tw * tw * anchors[a].width;
    const float bh = th * th * anchors[a].height;
    BoxCandidate box;
    box.score = score;
    box.angle = angle;
    box.x = ((static_cast<float>(c) - 0.5f + 2.f * boxSigmoid(value(0))) * s - bw / 2.f) * invSx;
    box.y = ((static_cast<float>(r) - 0.5f + 2.f * boxSigmoid(value(1))) * s - bh / 2.f) * invSy;
    box.width = bw * invSx;
    box.height = bh * invSy;
    out.push_back(box);
  };

  if (planar) {
    for (int a = 0; a < 3; ++a) {
      const float* group = data + static_cast<std::size_t>(a) * channels * plane;
      for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
          const std::size_t cell = static_cast<std::size_t>(r) * columns + c;
          visit(a, r, c, [&](int ch) { return group[ch * plane + cell]; });
        }
      }
    }
  } else {
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        for (int a = 0; a < 3; ++a) {
          const float* group =
              data + ((static_cast<std::size_t>(a) * rows + r) * columns + c) * channels;
          visit(a, r, c, [&](int ch) { return group[ch]; });
        }
      }
    }
  }
  return true;
}

double boxOverlap(const BoxCandidate& a, const BoxCandidate& b) {
  float inter = 0.f;
  if (a.width > 0.f && a.height > 0.f && b.width > 0.f && b.height > 0.f) {
    const float x1 = std::max(a.x, b.x);
    const float y1 = std::max(a.y, b.y);
    const float w = std::min(a.x + a.width, b.x + b.width) - x1;
    const float h = std::min(a.y + a.height, b.y + b.height) - y1;
    if (w > 0.f && h > 0.f) inter = w * h;
  }
  const float smaller = std::min(area(a), area(b));
  return static_cast<double>(inter) / (static_cast<double>(smaller) + 1e-6);
}

void suppressOverlaps(std::vector<BoxCandidate>& boxes, float threshold) {
  std::size_t kept = 0;
  const double t = threshold;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (kept == 0) {
      if (i != 0) boxes[0] = boxes[i];
      kept = 1;
      continue;
    }
    const BoxCandidate candidate = boxes[i];
    if (!(area(candidate) > 0.f)) continue;
    bool clustered = false;
    for (std::size_t k = 0; k < kept; ++k) {
      if (boxOverlap(candidate, boxes[k]) > t) {
        if (candidate.score > boxes[k].score) boxes[k] = candidate;
        clustered = true;
        break;
      }
    }
    if (!clustered) boxes[kept++] = candidate;
  }
  boxes.resize(kept);
}

void sortByArea(std::vector<BoxCandidate>& boxes) {
  auto key = [](const BoxCandidate& b) {
    const float a = area(b);
    return std::isnan(a) ? -std::numeric_limits<float>::infinity() : a;
  };
  std::stable_sort(boxes.begin(), boxes.end(),
                   [&](const BoxCandidate& l, const BoxCandidate& r) { return key(l) > key(r); });
}

}  // namespace LVAI

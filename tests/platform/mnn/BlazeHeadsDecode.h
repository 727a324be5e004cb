#pragma once
// The three anchor heads read back the way the box detectors read them: score, then
// (2 sigma(t))^2 times the anchor for the sides and the cell plus 2 sigma(t) - 0.5 for the centre.

#include "Blaze2Heads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace lv_blaze_test {

using lv_mnn::blaze::AnchorSet;
using lv_mnn::blaze::Box;
using lv_mnn::blaze::HeadLayout;

inline double Sigma(float v) { return 1.0 / (1.0 + double(std::exp(-v))); }

struct Decoded {
  Box box;
  int stride, anchor, row, col;
};

// Every anchor of every cell whose objectness gives a score above 0.5, as the detectors
// decode the heads.
inline std::vector<Decoded> DecodeHeads(const std::array<cv::Mat, 3>& heads, const AnchorSet& anchors, HeadLayout layout) {
  std::vector<Decoded> found;
  for (int si = 0; si < 3; ++si) {
    const cv::Mat& head = heads[si];
    const int n = head.dims;
    const bool planar = layout == HeadLayout::Planar;
    const int channels = layout == HeadLayout::Oriented ? 9 : 6;
    const int rows = planar ? head.size[n - 2] : head.size[n - 3];
    const int cols = planar ? head.size[n - 1] : head.size[n - 2];
    const float* d = head.ptr<float>();
    const int s = 8 << si;
    for (int a = 0; a < 3; ++a)
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
          auto v = [&](int ch) {
            return planar ? d[((size_t(a) * channels + ch) * rows + r) * cols + c]
                          : d[((size_t(a) * rows + r) * cols + c) * channels + ch];
          };
          float score = float(Sigma(v(4)));
          if (layout == HeadLayout::Oriented) {
            int k = 0;
            for (int j = 1; j < 4; ++j)
              if (v(5 + j) > v(5 + k)) k = j;
            score = float(Sigma(v(5 + k))) * score;
            if (!(score > 0.3f)) continue;
            EXPECT_EQ(k, 0);
          } else {
            if (!(score > 0.5f)) continue;
            EXPECT_EQ(v(5), 0.f);
          }
          const float bw = float(std::pow(2 * Sigma(v(2)), 2)) * anchors.sizes[si * 3 + a][0];
          const float bh = float(std::pow(2 * Sigma(v(3)), 2)) * anchors.sizes[si * 3 + a][1];
          const float x = float((c - 0.5 + 2 * Sigma(v(0))) * s - bw / 2);
          const float y = float((r - 0.5 + 2 * Sigma(v(1))) * s - bh / 2);
          found.push_back({{score, x, y, bw, bh}, s, a, r, c});
        }
  }
  return found;
}

}  // namespace lv_blaze_test

// What the face parsing tests share: parsing networks written at test time, frames, and
// the crop geometry a face's box and roll should give.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/FaceFeaturesInternal.h"
#include "face/detectors/alignment/AlignmentTestSupport.h"
#include "face/net/OnnxModels.h"

namespace lvtest {

inline const std::string kParsingIn = "3597708705";
inline const std::string kParsingOut = "2294125226";

// Input 1 x 3 x side x side; output `classes` planes of outSide x outSide values holding
// `planes` (class after class, zero-filled), whatever the crop.
inline std::string ConstParsingModel(int side, const std::vector<float>& planes, int classes = 7,
                                     int outSide = -1) {
  if (outSide < 0) outSide = side;
  return AlignModel(side, {{2294125226u, classes * outSide * outSide, planes, {}}});
}

// Input 1 x 3 x side x side; output plane i is input channel i mod 3, so the maps show the
// crop: planes 0, 3, 6 its blue, 1, 4 its green, 2, 5 its red.
inline std::string EchoParsingModel(int side) {
  OnnxGraph g;
  g.inputs.push_back({kParsingIn, {1, 3, side, side}});
  OnnxInitializer w{"w", {7, 3, 1, 1}, std::vector<float>(21, 0.0f)};
  for (int i = 0; i < 7; ++i) w.values[static_cast<std::size_t>(i * 3 + i % 3)] = 1.0f;
  g.initializers = {w};
  g.nodes.push_back({"Conv", {kParsingIn, "w"}, {kParsingOut}, {{"kernel_shape", {1, 1}}}});
  g.outputs.push_back({kParsingOut, {1, 7, side, side}});
  return OnnxModelBytes(g);
}

inline LVAI::Image FilledBgr(int width, int height, uint8_t b, uint8_t g, uint8_t r) {
  return SolidBgr(b, g, r, width, height);
}

// Sets the pixels of a (w x h) rectangle at (x, y) to one grey level.
inline void FillRect(LVAI::Image& image, int x0, int y0, int w, int h, uint8_t level) {
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x)
      for (int ch = 0; ch < 3; ++ch)
        image.plane0[static_cast<int64_t>(y) * image.stride0 + 3 * x + ch] = level;
}

inline uint8_t MapAt(const LVAI::Image& map, int x, int y) {
  return map.plane0[static_cast<int64_t>(y) * map.stride0 + x];
}

// The crop-to-frame affine of a box put upright by `roll` at the centre of a side x side
// crop with its larger side over 80 % of it, written from the geometry: crop units are 1/k
// frame units, the crop's axes are the frame's turned by roll, the crop centre is the box
// centre.
inline LVAI::Affine6f ExpectedParsingAffine(const LVAI::Box4f& box, float roll, int side) {
  const double k = 0.8 * side / std::max(box[2], box[3]);
  const double c = side / 2;
  const double cx = box[0] + box[2] / 2.0, cy = box[1] + box[3] / 2.0;
  const double cs = std::cos(roll) / k, sn = std::sin(roll) / k;
  return {static_cast<float>(cs), static_cast<float>(-sn), static_cast<float>(cx - cs * c + sn * c),
          static_cast<float>(sn), static_cast<float>(cs), static_cast<float>(cy - sn * c - cs * c)};
}

}  // namespace lvtest

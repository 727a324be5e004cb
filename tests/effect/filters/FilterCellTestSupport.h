#pragma once
// What the filter cell tests share: the synthetic face fixture (one or two faces on a 256 x 256
// frame, cells read against a test folder, one frame rendered through a cell), a frame of
// many colours, segmentation masks set for the frame, face-parsing planes, a degree block, and
// per-pixel comparisons with a CPU reference.
//
//   class MyTest : public lvtest::FilterCellTest {};
//   auto cell = ReadCell<EffectFilterBlendColorDLMaskCell>("FilterBlendColorDLMask", entry);
//   SetSegmentMask(17, [](int x, int) { return x < 128 ? 255 : 0; });
//   FloatImage out;  RenderCell(*cell, Frame(), Frame(), &out);
//   EXPECT_EQ(CountBeyond(out, expected, 2.0f / 255), 0);

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/Json.h"
#include "service/core/SegmentMaskService.h"
#include "support/LogCapture.h"
#include "tests/effect/makeup/MakeupFaceTestSupport.h"

namespace lvtest {

// A mask value 0..255 at frame pixel (x, y).
using MaskValue = std::function<uint8_t(int x, int y)>;

class FilterCellTest : public MakeupFaceTest {
 protected:
  static constexpr int kSide = kSyntheticFrameSide;

  // "DegreeParam" on the colour-tone flag with a fixed degree.
  static LVCore::lv_json DegreeBlock(double degree = 1.0) {
    return {{"ParamFlag", 300}, {"Default", degree}};
  }

  // A frame of exact 8-bit levels with every channel changing over it, alpha 1.
  static FloatImage Frame() {
    FloatImage image(kSide, kSide);
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        image.At(x, y, 0) = static_cast<float>(x) / 255.0f;
        image.At(x, y, 1) = static_cast<float>(y) / 255.0f;
        image.At(x, y, 2) = static_cast<float>((x * 3 + y * 5) % 256) / 255.0f;
        image.At(x, y, 3) = 1.0f;
      }
    }
    return image;
  }

  // The whole-frame one-channel mask `kind` of the segmentation service for this frame, of
  // side x side texels over the frame (texel (i, j) takes `value` at the frame pixel of its
  // centre); the bytes are kept for the CPU reference.
  void SetSegmentMask(int kind, const MaskValue& value, int side = kSide) {
    std::vector<uint8_t>& bytes = m_segmentMasks[kind];
    bytes.assign(static_cast<std::size_t>(side) * side, 0);
    const float step = static_cast<float>(kSide) / side;
    for (int j = 0; j < side; ++j) {
      for (int i = 0; i < side; ++i) {
        bytes[static_cast<std::size_t>(j) * side + i] = value(
            static_cast<int>((i + 0.5f) * step), static_cast<int>((j + 0.5f) * step));
      }
    }
    ASSERT_TRUE(m_context->GetSegmentMaskService()->SetTextureData(kind, bytes.data(), side, side));
  }
  // Drops every segmentation mask of the frame, as a new frame does.
  void ClearSegmentMasks() { m_context->GetSegmentMaskService()->ResetFrameData(); }

  // The number of pixels at which some channel of two frames differs by more than
  // `tolerance`.
  static int CountBeyond(const FloatImage& a, const FloatImage& b, float tolerance) {
    int count = 0;
    for (int y = 0; y < a.height; ++y) {
      for (int x = 0; x < a.width; ++x) {
        bool beyond = false;
        for (int c = 0; c < 4; ++c) {
          beyond = beyond || std::abs(a.At(x, y, c) - b.At(x, y, c)) > tolerance;
        }
        count += beyond ? 1 : 0;
      }
    }
    return count;
  }
  // Pixels at which `after` differs from `before` by more than `tolerance`, and their box.
  struct ChangedArea {
    int count = 0;
    PixelRect box{kSide, kSide, 0, 0};
  };
  static ChangedArea Changed(const FloatImage& before, const FloatImage& after,
                             float tolerance = 0.5f / 255) {
    ChangedArea area;
    for (int y = 0; y < before.height; ++y) {
      for (int x = 0; x < before.width; ++x) {
        bool changed = false;
        for (int c = 0; c < 4; ++c) {
          changed = changed || std::abs(before.At(x, y, c) - after.At(x, y, c)) > tolerance;
        }
        if (!changed) continue;
        ++area.count;
        area.box.x0 = std::min(area.box.x0, x);
        area.box.y0 = std::min(area.box.y0, y);
        area.box.x1 = std::max(area.box.x1, x + 1);
        area.box.y1 = std::max(area.box.y1, y + 1);
      }
    }
    return area;
  }
  // Whether any channel of any pixel is not a number.
  static bool HasNaN(const FloatImage& image) {
    for (float v : image.pixels) {
      if (std::isnan(v)) return true;
    }
    return false;
  }

  std::map<int, std::vector<uint8_t>> m_segmentMasks;
};

}  // namespace lvtest

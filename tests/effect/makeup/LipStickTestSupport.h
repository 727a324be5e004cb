#pragma once
// What the lipstick cell tests share: the effect-file entry of a lipstick cell, a look-up
// image that moves every colour a fixed part of the way to a lipstick red (an affine map per
// channel, so its interpolation is the map itself), a network mouth mask with its CPU read,
// and a fixture on the synthetic face that reads a cell of either variant against the test
// folder, where it also puts the lip materials the face service's lip masks need.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/makeup/EffectMakeupLipStickNormalBaseCell.h"
#include "effect/makeup/EffectMakeupLipStickNormalLutCell.h"
#include "effect/makeup/EffectMakeupLipStickNormalMixImageCell.h"
#include "service/core/Face2DService.h"
#include "service/core/FaceDataObj.h"
#include "service/face/Face2DInfo.h"
#include "service/face/ModelFace2D.h"
#include "tests/effect/brighten/SyntheticFaceFixture.h"
#include "tests/effect/makeup/MakeupFaceTestSupport.h"

namespace lvtest {

constexpr float kLipRed[3] = {200.0f / 255, 30.0f / 255, 60.0f / 255};
// How far the look-up image moves a colour towards kLipRed.
constexpr float kLutPull = 0.6f;

// The look-up colour of `c` (0..1).
inline float LipLutColour(float c, int channel) { return c + (kLipRed[channel] - c) * kLutPull; }

// A network mouth mask as a face item carries it: one 8-bit channel and the mapping from mask
// pixels to detection pixels, here a scale and a shift per axis.
struct MouthMask {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  float scaleX = 1.0f, scaleY = 1.0f, shiftX = 0.0f, shiftY = 0.0f;

  std::array<float, 6> Mapping() const { return {scaleX, 0.0f, shiftX, 0.0f, scaleY, shiftY}; }
  // The mask (0..1) at detection position (x, y), read bilinearly between texel centres with
  // the edge texels held.
  float At(float x, float y) const {
    const float s = (x - shiftX) / scaleX - 0.5f;
    const float t = (y - shiftY) / scaleY - 0.5f;
    const int i0 = static_cast<int>(std::floor(s));
    const int j0 = static_cast<int>(std::floor(t));
    const float fx = s - static_cast<float>(i0);
    const float fy = t - static_cast<float>(j0);
    auto texel = [&](int i, int j) {
      i = std::clamp(i, 0, width - 1);
      j = std::clamp(j, 0, height - 1);
      return static_cast<float>(pixels[static_cast<std::size_t>(j) * width + i]) / 255.0f;
    };
    return (texel(i0, j0) * (1 - fx) + texel(i0 + 1, j0) * fx) * (1 - fy) +
           (texel(i0, j0 + 1) * (1 - fx) + texel(i0 + 1, j0 + 1) * fx) * fy;
  }
};

class LipStickCellTest : public MakeupFaceTest {
 protected:
  // The lip mesh's frame on the model face, as "RoiRect" numbers.
  LVCore::lv_json TemplateRect() const {
    const auto& r = m_context->GetFace2DService()->m_pModelFace2D->m_aRegionRects[1];
    return {r.x, r.y, r.width, r.height};
  }

  // A lipstick entry of `type` ("Lut" or "Image") on the lip template with `paths`, degree
  // `degree` on the lip flag, fetch off.
  LVCore::lv_json Entry(const char* type, std::vector<std::string> paths, double opacity = 100,
                        double degree = 1.0) const {
    LVCore::lv_json entry = {
        {"EffectName", "MakeupLipStickNormal"},
        {"Type", type},
        {"Paths", paths},
        {"RoiRect", TemplateRect()},
        {"Opacity", opacity},
        {"ForceDisableFBOFetch", true},
        {"DegreeParam", {{"ParamFlag", 107}, {"Default", degree}}},
    };
    if (std::string(type) == "Image") entry["BlendType"] = 0;
    return entry;
  }
  // The LUT cell's usual entry: a white mask and the 512 x 512 look-up image.
  LVCore::lv_json LutEntry(double opacity = 100, double degree = 1.0) {
    WriteMaterial("lipmask.png", 64, 32, kWhiteMaterial);
    WriteLut("lut.png", 512);
    return Entry("Lut", {"lipmask.png", "lut.png"}, opacity, degree);
  }
  LVCore::lv_json ImageEntry(double opacity = 100, double degree = 1.0) {
    const uint8_t red[4] = {200, 30, 60, 255};
    WriteMaterial("lipstick.png", 64, 32, red);
    return Entry("Image", {"lipstick.png"}, opacity, degree);
  }

  // A look-up image of `side` (64: 4 x 4 tiles of 16 levels; 512: 8 x 8 tiles of 64) of
  // LipLutColour in the test folder.
  std::string WriteLut(const std::string& name, int side) {
    return WriteLookUp(name, side, LipLutColour);
  }

  // A cell of the variant named by `entry`'s "Type", read and registered.
  std::unique_ptr<EffectEngine::EffectMakeupLipStickNormalBaseCell> Read(
      const LVCore::lv_json& entry, bool controls = false) {
    if (entry.value("Type", std::string()) == "Image") {
      return ReadCell<EffectEngine::EffectMakeupLipStickNormalMixImageCell>(
          "MakeupLipStickNormal", entry, controls);
    }
    return ReadCell<EffectEngine::EffectMakeupLipStickNormalLutCell>("MakeupLipStickNormal",
                                                                     entry, controls);
  }

  // m_points as the one face (id 1) of the frame, carrying `mask` when given; detection and
  // image size are the frame's.
  ServiceEngine::Face2DInfo* UpdateFaceWithMouthMask(const MouthMask* mask) {
    ServiceEngine::FaceDataItem item;
    item.m_bHasLandmarks = 1;
    item.m_bHasForeheadLandmarks = 1;
    item.m_nLandmarkCount = 194;
    item.m_pLandmarks = m_points.data();
    item.m_bHasFaceId = 1;
    item.m_nFaceId = 1;
    if (mask != nullptr) {
      item.m_bHasLipMask = 1;
      item.m_pLipMaskData = mask->pixels.data();
      item.m_nLipMaskWidth = mask->width;
      item.m_nLipMaskHeight = mask->height;
      const std::array<float, 6> mapping = mask->Mapping();
      std::copy(mapping.begin(), mapping.end(), item.m_arrLipMaskTransform);
    }
    ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
    faces->Reset();
    EXPECT_TRUE(faces->Update({item}, 1, kSyntheticFrameSide, kSyntheticFrameSide,
                              kSyntheticFrameSide, kSyntheticFrameSide));
    return faces->m_nFaceCount > 0 ? faces->GetFace2DInfo(0) : nullptr;
  }
  // The two lip materials the face service's lip masks are drawn from for a face without a
  // mouth mask (mouth closed, mouth open), flat grey `level`, in the test folder, where the
  // built-in path finds them.
  void WriteLipMaskMaterials(uint8_t level) {
    const uint8_t grey[4] = {level, level, level, 255};
    for (const char* name : {"1166466556_-269821819", "1166466556_-1723710003"}) {
      WriteMaterial(name, 32, 16, grey);
    }
  }

  // The synthetic face's mouth is open (teeth between the lips). The inner lower lip laid
  // onto the inner upper lip closes it.
  void CloseMouth() {
    for (int j = 1; j <= 5; ++j) {
      m_points[101 + j] = m_points[101 - j];
      m_points[101 + j].y += 0.2f;
    }
  }
  // The lower lip (outer 84-94, inner 102-106) moved down by `d` frame pixels.
  void OpenMouth(float d) {
    for (int i = 84; i <= 94; ++i) m_points[i].y += d;
    for (int i = 102; i <= 106; ++i) m_points[i].y += d;
  }
};

}  // namespace lvtest

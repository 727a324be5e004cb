#pragma once
// What the eye-shadow group cell tests share: the effect-file entry of a group cell, a
// look-up image of any of the four layouts that moves every colour a fixed part of the way
// to a plum colour (an affine map per channel, so its interpolation is the map itself), and a
// fixture on the synthetic face that reads a cell of any of the four group classes against
// the test folder.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/makeup/EffectMakeupEyeGroupBaseCell.h"
#include "effect/makeup/EffectMakeupEyeNormalGroupLutCell.h"
#include "effect/makeup/EffectMakeupEyeNormalGroupMixImageCell.h"
#include "effect/makeup/EffectMakeupEyeSymmetryGroupLutCell.h"
#include "effect/makeup/EffectMakeupEyeSymmetryGroupMixImageCell.h"
#include "service/image/Image.h"
#include "tests/effect/makeup/LipStickTestSupport.h"
#include "tests/service/filter/LutFilterTestSupport.h"

namespace lvtest {

constexpr float kPlum[3] = {110.0f / 255, 40.0f / 255, 100.0f / 255};
// How far the look-up image moves a colour towards kPlum.
constexpr float kPlumPull = 0.5f;
inline float PlumLutColour(float c, int channel) { return c + (kPlum[channel] - c) * kPlumPull; }
// The image cells' material: plum, opaque.
constexpr uint8_t kPlumMaterial[4] = {110, 40, 100, 255};

// One of the four group classes: mesh "Normal" or "Symmetry", type "Lut" or "Image".
struct EyeGroupClass {
  const char* mesh;
  const char* type;
  std::string EffectName() const { return std::string("MakeupEye") + mesh + "Group"; }
  bool IsLut() const { return std::string(type) == "Lut"; }
  bool IsSymmetric() const { return std::string(mesh) == "Symmetry"; }
};

inline std::string ToString(const EyeGroupClass& c) { return std::string(c.mesh) + c.type; }

// Every both-eye cell: each mesh with each type.
inline const std::vector<EyeGroupClass> kEyeGroupClasses = {
    {"Normal", "Lut"}, {"Symmetry", "Lut"}, {"Normal", "Image"}, {"Symmetry", "Image"}};

class EyeShadowGroupTest : public LipStickCellTest {
 protected:
  // A look-up image of `layout` (LutLayouts() index 0 to 3) of PlumLutColour, 8 bits.
  std::string WritePlumLut(const std::string& name, int layout) {
    const LutLayout& l = LutLayouts()[static_cast<std::size_t>(layout)];
    return WriteLutImage(name, MakeLutImage(l, [](float r, float g, float b) {
                           return LutRgb{PlumLutColour(r, 0), PlumLutColour(g, 1),
                                         PlumLutColour(b, 2)};
                         }));
  }
  std::string WriteLutImage(const std::string& name, const FloatImage& lut) {
    ServiceEngine::Image image(lut.width, lut.height, ServiceEngine::ImageFormat::RGBA, 1);
    for (int y = 0; y < lut.height; ++y) {
      for (int x = 0; x < lut.width; ++x) {
        uint8_t* p = image.m_pPlane[0] + y * image.m_nStride[0] + 4 * x;
        for (int k = 0; k < 4; ++k) {
          p[k] = static_cast<uint8_t>(lut.At(x, y, k) * 255.0f + 0.5f);
        }
      }
    }
    EXPECT_TRUE(image.Save((m_dir.Path() + "/" + name).c_str()));
    return name;
  }

  // A group entry of `kind` with a material per eye (white masks for the look-up cell, plum
  // layers for the image cell, written here), degree `degree` on the eye-shadow flag, fetch
  // off; the look-up cell also gets the 512 x 512 look-up image.
  LVCore::lv_json GroupEntry(const EyeGroupClass& kind, double opacity = 100,
                             double degree = 1.0) {
    const uint8_t* colour = kind.IsLut() ? kWhiteMaterial : kPlumMaterial;
    WriteMaterial("left.png", 10, 15, colour);
    WriteMaterial("right.png", 10, 15, colour);
    LVCore::lv_json entry = {
        {"EffectName", kind.EffectName()},
        {"Type", kind.type},
        {"Left", {{"Path", "left.png"}}},
        {"Right", {{"Path", "right.png"}}},
        {"Opacity", opacity},
        {"ForceDisableFBOFetch", true},
        {"DegreeParam", {{"ParamFlag", 104}, {"Default", degree}}},
    };
    if (kind.IsLut()) {
      WritePlumLut("lut.png", 1);
      entry["Path"] = "lut.png";
    } else {
      entry["BlendType"] = 0;
    }
    return entry;
  }

  // A cell of `kind`, read from `entry` and registered.
  std::unique_ptr<EffectEngine::EffectMakeupEyeGroupBaseCell> ReadGroup(
      const EyeGroupClass& kind, const LVCore::lv_json& entry, bool controls = false) {
    const std::string name = kind.EffectName();
    if (kind.IsSymmetric()) {
      if (kind.IsLut()) {
        return ReadCell<EffectEngine::EffectMakeupEyeSymmetryGroupLutCell>(name.c_str(), entry,
                                                                           controls);
      }
      return ReadCell<EffectEngine::EffectMakeupEyeSymmetryGroupMixImageCell>(name.c_str(), entry,
                                                                              controls);
    }
    if (kind.IsLut()) {
      return ReadCell<EffectEngine::EffectMakeupEyeNormalGroupLutCell>(name.c_str(), entry,
                                                                       controls);
    }
    return ReadCell<EffectEngine::EffectMakeupEyeNormalGroupMixImageCell>(name.c_str(), entry,
                                                                          controls);
  }
};

}  // namespace lvtest

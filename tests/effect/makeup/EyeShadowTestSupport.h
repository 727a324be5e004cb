#pragma once
// What the eye-shadow cell tests share: the effect-file entry of a one-eye cell, a look-up
// image that moves every colour a fixed part of the way to a plum colour (an affine map per
// channel, so its interpolation is the map itself), the four one-eye classes by name and a
// fixture on the synthetic face that reads a cell of any of them against the test folder.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/makeup/EffectMakeupEyeNormalBaseCell.h"
#include "effect/makeup/EffectMakeupEyeNormalLutCell.h"
#include "effect/makeup/EffectMakeupEyeNormalMixImageCell.h"
#include "effect/makeup/EffectMakeupEyeSymmetryLutCell.h"
#include "effect/makeup/EffectMakeupEyeSymmetryMixImageCell.h"
#include "service/face/EyeMeshInfo.h"
#include "service/face/ModelFace2D.h"
#include "service/image/Image.h"
#include "tests/effect/brighten/SyntheticFaceFixture.h"
#include "tests/effect/makeup/MakeupFaceTestSupport.h"

namespace lvtest {

constexpr float kEyePlum[3] = {110.0f / 255, 50.0f / 255, 100.0f / 255};
// How far the look-up image moves a colour towards kEyePlum.
constexpr float kEyeLutPull = 0.6f;
// The image cells' flat shadow colour.
constexpr uint8_t kEyeShadowRgba[4] = {150, 60, 140, 255};
// The degree flag of eye shadow.
constexpr int kEyeShadowParamFlag = 104;

// The look-up colour of `c` (0..1).
inline float EyeLutColour(float c, int channel) {
  return c + (kEyePlum[channel] - c) * kEyeLutPull;
}

// One of the four one-eye classes: its effect name and type.
struct EyeSingleClass {
  const char* effectName;  // "MakeupEyeNormal" or "MakeupEyeSymmetry"
  const char* type;        // "Lut" or "Image"
  bool Symmetric() const { return std::string(effectName) == "MakeupEyeSymmetry"; }
  bool Lut() const { return std::string(type) == "Lut"; }
  std::string Name() const { return std::string(effectName) + "_" + type; }
};

inline const std::vector<EyeSingleClass>& EyeSingleClasses() {
  static const std::vector<EyeSingleClass> classes = {
      {"MakeupEyeNormal", "Lut"},
      {"MakeupEyeSymmetry", "Lut"},
      {"MakeupEyeNormal", "Image"},
      {"MakeupEyeSymmetry", "Image"},
  };
  return classes;
}

class EyeShadowCellTest : public MakeupFaceTest {
 protected:
  // The texture frame of one eye's mesh on the model face (normal and symmetric alike here),
  // as "RoiRect" numbers.
  LVCore::lv_json TemplateRect(bool symmetric, bool isLeft) const {
    const int index = (symmetric ? 7 : 5) + (isLeft ? 0 : 1);
    const auto& r = m_context->GetFace2DService()->m_pModelFace2D->m_aRegionRects[index];
    return {r.x, r.y, r.width, r.height};
  }

  // A one-eye entry of `kind` on the template rectangle of its eye with `paths`, degree
  // `degree` on the eye-shadow flag, fetch off.
  LVCore::lv_json Entry(const EyeSingleClass& kind, std::vector<std::string> paths,
                        double opacity = 100, double degree = 1.0, bool isLeft = true) const {
    LVCore::lv_json entry = {
        {"EffectName", kind.effectName},
        {"Type", kind.type},
        {"IsLeftEye", isLeft},
        {"Paths", paths},
        {"RoiRect", TemplateRect(kind.Symmetric(), isLeft)},
        {"Opacity", opacity},
        {"ForceDisableFBOFetch", true},
        {"DegreeParam", {{"ParamFlag", kEyeShadowParamFlag}, {"Default", degree}}},
    };
    if (!kind.Lut()) entry["BlendType"] = 0;
    return entry;
  }
  // The usual entry of `kind`: a white mask and the 512 x 512 look-up image, or the flat
  // shadow colour.
  LVCore::lv_json UsualEntry(const EyeSingleClass& kind, double opacity = 100,
                             double degree = 1.0, bool isLeft = true) {
    if (kind.Lut()) {
      WriteMaterial("eyemask.png", 64, 64, kWhiteMaterial);
      WriteEyeLut("lut.png", 512);
      return Entry(kind, {"eyemask.png", "lut.png"}, opacity, degree, isLeft);
    }
    WriteMaterial("shadow.png", 64, 64, kEyeShadowRgba);
    return Entry(kind, {"shadow.png"}, opacity, degree, isLeft);
  }

  // A look-up image of `side` (64: 4 x 4 tiles of 16 levels; 512: 8 x 8 tiles of 64) of
  // EyeLutColour in the test folder.
  std::string WriteEyeLut(const std::string& name, int side) {
    return WriteLookUp(name, side, EyeLutColour);
  }

  // A cell of the class `entry` names, read and registered.
  std::unique_ptr<EffectEngine::EffectMakeupEyeBaseCell> Read(const LVCore::lv_json& entry,
                                                              bool controls = false) {
    const std::string name = entry.value("EffectName", std::string());
    const bool lut = entry.value("Type", std::string()) == "Lut";
    if (name == "MakeupEyeSymmetry") {
      if (lut) return ReadCell<EffectEngine::EffectMakeupEyeSymmetryLutCell>(name.c_str(), entry, controls);
      return ReadCell<EffectEngine::EffectMakeupEyeSymmetryMixImageCell>(name.c_str(), entry,
                                                                         controls);
    }
    if (lut) return ReadCell<EffectEngine::EffectMakeupEyeNormalLutCell>(name.c_str(), entry, controls);
    return ReadCell<EffectEngine::EffectMakeupEyeNormalMixImageCell>(name.c_str(), entry,
                                                                     controls);
  }

  // The eye points the cell of `kind` draws `face`'s eye with (null when not made).
  static ServiceEngine::EyePointInfo* EyePoints(const ServiceEngine::Face2DInfo& face,
                                                bool symmetric, bool isLeft, bool fitUpper) {
    return symmetric ? face.GetSymEyePointInfo(isLeft, fitUpper)
                     : face.GetNormalEyePointInfo(isLeft, fitUpper);
  }
};

}  // namespace lvtest

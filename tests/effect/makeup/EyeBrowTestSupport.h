#pragma once
// What the eyebrow and 2D eyelash cell tests share: the one-side classes by name (brow colour,
// brow image, lash image), the effect-file entry of a one-side cell on its template frame, the
// point info a cell draws a face's side with, a CPU mix check of a rendered frame, and a
// fixture on the synthetic face that reads a cell of any of the classes against the test
// folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/makeup/EffectMakeupEyeBrowNormalBaseCell.h"
#include "effect/makeup/EffectMakeupEyeBrowNormalMixColorCell.h"
#include "effect/makeup/EffectMakeupEyeBrowNormalMixImageCell.h"
#include "effect/makeup/EffectMakeupEyeLashNormalMixImageCell.h"
#include "service/face/EyeBrowMeshInfo.h"
#include "service/face/EyeMeshInfo.h"
#include "service/face/Face2DInfo.h"
#include "service/face/ModelFace2D.h"
#include "tests/effect/brighten/SyntheticFaceFixture.h"

namespace lvtest {

// The degree flags of brow and lash makeup.
constexpr int kEyeBrowParamFlag = 100;
constexpr int kEyeLashParamFlag = 105;
// The colour cells' brow colour (0..255) and the image cells' flat material.
constexpr int kBrowMixColor[3] = {92, 58, 40};
constexpr uint8_t kBrowMaterialRgba[4] = {70, 45, 30, 255};

// One of the one-side classes: its effect name and type.
struct BrowSingleClass {
  const char* effectName;  // "MakeupEyeBrowNormal" or "MakeupEyeLashNormal"
  const char* type;        // "Color" or "Image"
  bool Lash() const { return std::string(effectName) == "MakeupEyeLashNormal"; }
  bool Color() const { return std::string(type) == "Color"; }
  std::string Name() const { return std::string(effectName) + "_" + type; }
  const char* SideKey() const { return Lash() ? "IsLeftEyeLash" : "IsLeftEyeBrow"; }
  const char* BaseName() const {
    return Lash() ? "EffectMakeupEyeLashNormalBaseCell" : "EffectMakeupEyeBrowNormalBaseCell";
  }
  int ParamFlag() const { return Lash() ? kEyeLashParamFlag : kEyeBrowParamFlag; }
};

inline const std::vector<BrowSingleClass>& BrowSingleClasses() {
  static const std::vector<BrowSingleClass> classes = {
      {"MakeupEyeBrowNormal", "Color"},
      {"MakeupEyeBrowNormal", "Image"},
      {"MakeupEyeLashNormal", "Image"},
  };
  return classes;
}

// A box of frame pixels; a pixel is inside when its centre is.
struct BrowPixelBox {
  float x0, y0, x1, y1;
  bool Holds(int x, int y) const {
    return x + 0.5f >= x0 && x + 0.5f <= x1 && y + 0.5f >= y0 && y + 0.5f <= y1;
  }
};

inline BrowPixelBox BoxOf(const ServiceEngine::FacePartPointInfo& points) {
  return {points.m_aRoi[0], points.m_aRoi[1], points.m_aRoi[0] + points.m_aRoi[2],
          points.m_aRoi[1] + points.m_aRoi[3]};
}

struct BrowComparison {
  int mixed = 0;           // changed pixels that match the mix
  int wrong = 0;           // pixels that are neither unchanged nor the mix
  int outsideChanged = 0;  // changed pixels outside the allowed boxes
};

// `out` against `in`: each pixel unchanged (within a level) or in + (target[c] - in) * s
// (within two levels), the changes only inside one of `allowed`.
inline BrowComparison CompareBrowMix(const FloatImage& in, const FloatImage& out,
                                     const float target[3], float s,
                                     const std::vector<BrowPixelBox>& allowed) {
  constexpr float kLevel = 1.0f / 255.0f;
  BrowComparison result;
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      float unchanged = 0.0f, mix = 0.0f;
      for (int c = 0; c < 3; ++c) {
        const float src = in.At(x, y, c);
        const float expected = src + (target[c] - src) * s;
        unchanged = std::max(unchanged, std::abs(out.At(x, y, c) - src));
        mix = std::max(mix, std::abs(out.At(x, y, c) - expected));
      }
      if (unchanged <= kLevel + 1e-4f) continue;
      bool inside = false;
      for (const BrowPixelBox& box : allowed) inside = inside || box.Holds(x, y);
      if (!inside) ++result.outsideChanged;
      if (mix <= 2 * kLevel + 1e-4f) {
        ++result.mixed;
      } else {
        ++result.wrong;
      }
    }
  }
  return result;
}

class EyeBrowCellTest : public SyntheticFaceTest {
 protected:
  // The material frame of one side on the model face, as "RoiRect" numbers.
  LVCore::lv_json TemplateRect(bool lash, bool isLeft) const {
    const int index = (lash ? 9 : 3) + (isLeft ? 0 : 1);
    const auto& r = m_context->GetFace2DService()->m_pModelFace2D->m_aRegionRects[index];
    return {r.x, r.y, r.width, r.height};
  }

  // A one-side entry of `kind` on the template frame of its side with `paths`, degree
  // `degree` on the class's flag, blend type 0, fetch off.
  LVCore::lv_json Entry(const BrowSingleClass& kind, std::vector<std::string> paths,
                        double opacity = 100, double degree = 1.0, bool isLeft = true) const {
    LVCore::lv_json entry = {
        {"EffectName", kind.effectName},
        {"Type", kind.type},
        {kind.SideKey(), isLeft},
        {"Paths", paths},
        {"RoiRect", TemplateRect(kind.Lash(), isLeft)},
        {"Opacity", opacity},
        {"BlendType", 0},
        {"ForceDisableFBOFetch", true},
        {"DegreeParam", {{"ParamFlag", kind.ParamFlag()}, {"Default", degree}}},
    };
    if (kind.Color()) entry["MixColor"] = {kBrowMixColor[0], kBrowMixColor[1], kBrowMixColor[2]};
    return entry;
  }
  // The usual entry of `kind`: a white mask (colour cells) or the flat brow material.
  LVCore::lv_json UsualEntry(const BrowSingleClass& kind, double opacity = 100,
                             double degree = 1.0, bool isLeft = true) {
    if (kind.Color()) {
      WriteMaterial("browmask.png", 52, 22, kWhiteMaterial);
      return Entry(kind, {"browmask.png"}, opacity, degree, isLeft);
    }
    WriteMaterial("brow.png", 52, 22, kBrowMaterialRgba);
    return Entry(kind, {"brow.png"}, opacity, degree, isLeft);
  }
  // The colour a covered pixel is mixed towards (0..1).
  static void TargetOf(const BrowSingleClass& kind, float target[3]) {
    for (int c = 0; c < 3; ++c) {
      target[c] = (kind.Color() ? kBrowMixColor[c] : kBrowMaterialRgba[c]) / 255.0f;
    }
  }

  // A cell of the class `entry` names, read and registered.
  std::unique_ptr<EffectEngine::EffectMakeupBrowPartBaseCell> Read(const LVCore::lv_json& entry,
                                                                   bool controls = false) {
    const std::string name = entry.value("EffectName", std::string());
    if (name == "MakeupEyeLashNormal") {
      return ReadCell<EffectEngine::EffectMakeupEyeLashNormalMixImageCell>(name.c_str(), entry,
                                                                           controls);
    }
    if (entry.value("Type", std::string()) == "Color") {
      return ReadCell<EffectEngine::EffectMakeupEyeBrowNormalMixColorCell>(name.c_str(), entry,
                                                                           controls);
    }
    return ReadCell<EffectEngine::EffectMakeupEyeBrowNormalMixImageCell>(name.c_str(), entry,
                                                                         controls);
  }

  // The points a cell of `kind` draws `face`'s side with (null when not made).
  static const ServiceEngine::FacePartPointInfo* PartPoints(const ServiceEngine::Face2DInfo& face,
                                                            bool lash, bool isLeft) {
    if (lash) return face.GetNormalEyeLashPointInfo(isLeft);
    return face.GetNormalEyeBrowPointInfo(isLeft);
  }
};

}  // namespace lvtest

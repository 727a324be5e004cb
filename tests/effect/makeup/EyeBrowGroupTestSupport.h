#pragma once
// What the eyebrow and 2D eyelash pair cell tests share: the three pair classes by name (brow
// colour, brow image, lash image), the effect-file entry of a pair cell with one material per
// side on that side's template frame, the filters and point infos a cell draws a side with,
// and a fixture on the synthetic face that reads a cell of any of the classes against the test
// folder.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/makeup/EffectMakeupEyeBrowNormalGroupBaseCell.h"
#include "effect/makeup/EffectMakeupEyeBrowNormalGroupMixColorCell.h"
#include "effect/makeup/EffectMakeupEyeBrowNormalGroupMixImageCell.h"
#include "effect/makeup/EffectMakeupEyeLashNormalGroupMixImageCell.h"
#include "service/face/EyeBrowMeshInfo.h"
#include "service/face/EyeMeshInfo.h"
#include "service/face/Face2DInfo.h"
#include "service/face/ModelFace2D.h"
#include "tests/effect/makeup/LipStickTestSupport.h"

namespace lvtest {

// The colour cell's brow colour (0..255) and the image cells' flat material.
constexpr int kPairMixColor[3] = {92, 58, 40};
constexpr uint8_t kPairMaterialRgba[4] = {70, 45, 30, 255};

// One of the pair classes: its effect name and type.
struct BrowPairClass {
  const char* effectName;  // "MakeupEyeBrowNormalGroup" or "MakeupEyeLashNormalGroup"
  const char* type;        // "Color" or "Image"
  bool Lash() const { return std::string(effectName) == "MakeupEyeLashNormalGroup"; }
  bool Color() const { return std::string(type) == "Color"; }
  std::string Name() const { return std::string(Lash() ? "Lash" : "Brow") + type; }
  std::string BaseName() const {
    return Lash() ? "EffectMakeupEyeLashNormalGroupBaseCell"
                  : "EffectMakeupEyeBrowNormalGroupBaseCell";
  }
  int ParamFlag() const { return Lash() ? 105 : 100; }
};

inline const std::vector<BrowPairClass>& BrowPairClasses() {
  static const std::vector<BrowPairClass> classes = {
      {"MakeupEyeBrowNormalGroup", "Color"},
      {"MakeupEyeBrowNormalGroup", "Image"},
      {"MakeupEyeLashNormalGroup", "Image"},
  };
  return classes;
}

class BrowPairCellTest : public LipStickCellTest {
 protected:
  // The frame of one side on the model face, as "RoiRect" numbers.
  LVCore::lv_json SideRect(bool lash, bool isLeft) const {
    const int index = (lash ? 9 : 3) + (isLeft ? 0 : 1);
    const auto& r = m_context->GetFace2DService()->m_pModelFace2D->m_aRegionRects[index];
    return {r.x, r.y, r.width, r.height};
  }

  // A pair entry of `kind` with "left.png" and "right.png" (white masks for the colour cell,
  // the flat material for the image cells, written here) on their sides' frames, degree
  // `degree` on the class's flag, blend type 0, fetch off.
  LVCore::lv_json PairEntry(const BrowPairClass& kind, double opacity = 100,
                            double degree = 1.0) {
    const uint8_t* colour = kind.Color() ? kWhiteMaterial : kPairMaterialRgba;
    const int w = kind.Lash() ? 30 : 52;
    const int h = kind.Lash() ? 30 : 22;
    WriteMaterial("left.png", w, h, colour);
    WriteMaterial("right.png", w, h, colour);
    LVCore::lv_json entry = {
        {"EffectName", kind.effectName},
        {"Type", kind.type},
        {"Left", {{"Path", "left.png"}, {"RoiRect", SideRect(kind.Lash(), true)}}},
        {"Right", {{"Path", "right.png"}, {"RoiRect", SideRect(kind.Lash(), false)}}},
        {"Opacity", opacity},
        {"BlendType", 0},
        {"ForceDisableFBOFetch", true},
        {"DegreeParam", {{"ParamFlag", kind.ParamFlag()}, {"Default", degree}}},
    };
    if (kind.Color()) entry["MixColor"] = {kPairMixColor[0], kPairMixColor[1], kPairMixColor[2]};
    return entry;
  }
  // The colour a covered pixel is mixed towards (0..1).
  static void TargetOf(const BrowPairClass& kind, float target[3]) {
    for (int c = 0; c < 3; ++c) {
      target[c] = (kind.Color() ? kPairMixColor[c] : kPairMaterialRgba[c]) / 255.0f;
    }
  }

  // A cell of the class `entry` names, read and registered.
  std::unique_ptr<EffectEngine::EffectMakeupBrowPartGroupBaseCell> ReadPair(
      const LVCore::lv_json& entry, bool controls = false) {
    const std::string name = entry.value("EffectName", std::string());
    if (name == "MakeupEyeLashNormalGroup") {
      return ReadCell<EffectEngine::EffectMakeupEyeLashNormalGroupMixImageCell>(name.c_str(),
                                                                                entry, controls);
    }
    if (entry.value("Type", std::string()) == "Color") {
      return ReadCell<EffectEngine::EffectMakeupEyeBrowNormalGroupMixColorCell>(name.c_str(),
                                                                                entry, controls);
    }
    return ReadCell<EffectEngine::EffectMakeupEyeBrowNormalGroupMixImageCell>(name.c_str(), entry,
                                                                              controls);
  }

  // The filter a pair cell draws a side with, as its base class.
  static ServiceEngine::GLBaseFilter* SideFilter(
      EffectEngine::EffectMakeupBrowPartGroupBaseCell& cell, bool isLeft) {
    using namespace EffectEngine;
    if (auto* c = dynamic_cast<EffectMakeupEyeBrowNormalGroupMixColorCell*>(&cell)) {
      return isLeft ? static_cast<ServiceEngine::GLBaseFilter*>(c->m_pLeftProcessFilter.get())
                    : c->m_pRightProcessFilter.get();
    }
    if (auto* c = dynamic_cast<EffectMakeupBrowPartGroupMixImageCellOf<
            EffectMakeupEyeBrowNormalGroupBaseCell>*>(&cell)) {
      return isLeft ? static_cast<ServiceEngine::GLBaseFilter*>(c->m_pLeftProcessFilter.get())
                    : c->m_pRightProcessFilter.get();
    }
    if (auto* c = dynamic_cast<EffectMakeupBrowPartGroupMixImageCellOf<
            EffectMakeupEyeLashNormalGroupBaseCell>*>(&cell)) {
      return isLeft ? static_cast<ServiceEngine::GLBaseFilter*>(c->m_pLeftProcessFilter.get())
                    : c->m_pRightProcessFilter.get();
    }
    return nullptr;
  }

  // The points a cell of `kind` draws `face`'s side with (null when not made).
  static const ServiceEngine::FacePartPointInfo* SidePoints(const ServiceEngine::Face2DInfo& face,
                                                            bool lash, bool isLeft) {
    if (lash) return face.GetNormalEyeLashPointInfo(isLeft);
    return face.GetNormalEyeBrowPointInfo(isLeft);
  }
};

}  // namespace lvtest

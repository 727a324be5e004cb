#pragma once
// What the blush cell tests share: the effect-file entry of a blush cell and a fixture on the
// synthetic face that reads a cell of either variant against the test folder.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/Json.h"
#include "effect/makeup/EffectMakeupBlusherNormalBaseCell.h"
#include "effect/makeup/EffectMakeupBlusherNormalMixColorCell.h"
#include "effect/makeup/EffectMakeupBlusherNormalMixImageCell.h"
#include "tests/effect/brighten/SyntheticFaceFixture.h"

namespace lvtest {

constexpr uint8_t kBlushWhite[4] = {255, 255, 255, 255};

// A blush entry of `type` ("Color" or "Image") over the whole canvas with one material,
// degree `degree` on the blush flag.
inline LVCore::lv_json BlushEntry(const char* type, const std::string& material = "blush.png",
                                  double degree = 1.0) {
  LVCore::lv_json entry = {
      {"EffectName", "MakeupBlusherNormal"},
      {"Type", type},
      {"Paths", LVCore::lv_json::array({material})},
      {"RoiRect", {0, 0, 1000, 1500}},
      {"ModelVersion", 1},
      {"BlendType", 0},
      {"Opacity", 100},
      {"DegreeParam", {{"ParamFlag", 106}, {"Default", degree}}},
  };
  if (std::string(type) == "Color") entry["MixColor"] = {232, 112, 136};
  return entry;
}

class BlusherCellTest : public SyntheticFaceTest {
 protected:
  // A cell of the variant named by `entry`'s "Type", read and registered.
  std::unique_ptr<EffectEngine::EffectMakeupBlusherNormalBaseCell> Read(
      const LVCore::lv_json& entry, bool controls = false) {
    if (entry.value("Type", std::string()) == "Image") {
      return ReadCell<EffectEngine::EffectMakeupBlusherNormalMixImageCell>("MakeupBlusherNormal",
                                                                          entry, controls);
    }
    return ReadCell<EffectEngine::EffectMakeupBlusherNormalMixColorCell>("MakeupBlusherNormal",
                                                                        entry, controls);
  }
};

}  // namespace lvtest

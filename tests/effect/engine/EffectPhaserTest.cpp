// The effect-file parser: the cell factory's table and family messages, and the file walk
// with its failures, directories and ownership.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/Json.h"
#include "effect/brighten/EffectBrightEyeCell.h"
#include "effect/brighten/EffectBrightEyeV2Cell.h"
#include "effect/brighten/EffectWhitenTeethHslCell.h"
#include "effect/brighten/EffectWhitenTeethLutCell.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/engine/EffectDebugCell.h"
#include "effect/engine/EffectPhaser.h"
#include "effect/filters/EffectDrawAlphabetCell.h"
#include "effect/filters/EffectFilterBlendColorDLMaskCell.h"
#include "effect/filters/EffectFilterBlendColorMaterialMaskCell.h"
#include "effect/filters/EffectFilterBlendColorNormalCell.h"
#include "effect/filters/EffectFilterBlendImageAnchorCell.h"
#include "effect/filters/EffectFilterBlendImageDLMaskCell.h"
#include "effect/filters/EffectFilterBlendImageMaterialMaskCell.h"
#include "effect/filters/EffectFilterBlendImageNormalCell.h"
#include "effect/filters/EffectFilterLutDLMaskCell.h"
#include "effect/filters/EffectFilterLutMaterialMaskCell.h"
#include "effect/filters/EffectFilterLutNormalCell.h"
#include "effect/filters/EffectFilterLutRefMaskCell.h"
#include "effect/finishing/EffectDispersionCell.h"
#include "effect/finishing/EffectDispersionV2Cell.h"
#include "effect/finishing/EffectDistortionCorrectionCell.h"
#include "effect/finishing/EffectFaceStickerCell.h"
#include "effect/finishing/EffectPanoLightPseudo3DFaceMaskCell.h"
#include "effect/finishing/EffectPanoLightPseudo3DNormalCell.h"
#include "effect/makeup/EffectEyeBrowSymmetryDeformCell.h"
#include "effect/makeup/EffectLipColorIBLCell.h"
#include "effect/makeup/EffectMakeupBlusherNormalMixColorCell.h"
#include "effect/makeup/EffectMakeupBlusherNormalMixImageCell.h"
#include "effect/makeup/EffectMakeupEyeBrowNormalGroupMixColorCell.h"
#include "effect/makeup/EffectMakeupEyeBrowNormalGroupMixImageCell.h"
#include "effect/makeup/EffectMakeupEyeBrowNormalMixColorCell.h"
#include "effect/makeup/EffectMakeupEyeBrowNormalMixImageCell.h"
#include "effect/makeup/EffectMakeupEyeBrowSymmetryMixColorCell.h"
#include "effect/makeup/EffectMakeupEyeBrowSymmetryMixImageCell.h"
#include "effect/makeup/EffectMakeupEyeLash3DCell.h"
#include "effect/makeup/EffectMakeupEyeLashNormalGroupMixImageCell.h"
#include "effect/makeup/EffectMakeupEyeLashNormalMixImageCell.h"
#include "effect/makeup/EffectMakeupEyeNormalGroupLutCell.h"
#include "effect/makeup/EffectMakeupEyeNormalGroupMixImageCell.h"
#include "effect/makeup/EffectMakeupEyeNormalLutCell.h"
#include "effect/makeup/EffectMakeupEyeNormalMixImageCell.h"
#include "effect/makeup/EffectMakeupEyePupilCell.h"
#include "effect/makeup/EffectMakeupEyePupilGroupCell.h"
#include "effect/makeup/EffectMakeupEyeSymmetryGroupLutCell.h"
#include "effect/makeup/EffectMakeupEyeSymmetryGroupMixImageCell.h"
#include "effect/makeup/EffectMakeupEyeSymmetryLutCell.h"
#include "effect/makeup/EffectMakeupEyeSymmetryMixImageCell.h"
#include "effect/makeup/EffectMakeupLipStickNormalLutCell.h"
#include "effect/makeup/EffectMakeupLipStickNormalMixImageCell.h"
#include "effect/makeup/EffectMakeupSilkWormCell.h"
#include "effect/reshape/EffectEyeRefineCell.h"
#include "effect/reshape/EffectFacialRefine3DCell.h"
#include "effect/reshape/EffectFacialRefineCell.h"
#include "effect/reshape/EffectFacialRefineV2Cell.h"
#include "effect/reshape/EffectHeadNarrowGroupCell.h"
#include "effect/reshape/EffectLocalWarpCell.h"
#include "effect/retouch/EffectRetouchFoggyAdvanceCell.h"
#include "effect/retouch/EffectRetouchFoggyFaceMaskCell.h"
#include "effect/retouch/EffectRetouchFoggySimpleCell.h"
#include "effect/retouch/EffectRetouchHessianCell.h"
#include "effect/retouch/EffectRetouchMoisturizingSimpleCell.h"
#include "effect/retouch/EffectRetouchMoisturizingSkinMaskCell.h"
#include "effect/retouch/EffectRetouchTextureFaceMaskCell.h"
#include "effect/retouch/EffectRetouchTextureFaceMaterialCell.h"
#include "effect/retouch/EffectRetouchTextureNonFaceSkinCell.h"
#include "effect/retouch/EffectRetouchTextureSimpleCell.h"
#include "effect/retouch/EffectRetouchTextureSkinMaskCell.h"
#include "effect/retouch/EffectSpotlessCell.h"
#include "effect/smoothing/EffectEnhanceDetailCell.h"
#include "effect/smoothing/EffectFacialSmoothCell.h"
#include "effect/smoothing/EffectFacialSmoothSimpleCell.h"
#include "effect/smoothing/EffectFacialSmoothV2Cell.h"
#include "effect/smoothing/EffectRandomNoiseCell.h"
#include "effect/smoothing/EffectRetouchGaussBilateralSimpleCell.h"
#include "effect/smoothing/EffectRetouchHLFreqSimpleCell.h"
#include "effect/smoothing/EffectRetouchHLFreqWithFaceCell.h"
#include "effect/smoothing/EffectRetouchSurfaceSimpleCell.h"
#include "effect/smoothing/EffectSharpnessCell.h"
#include "service/core/PathService.h"
#include "service/core/ServiceContext.h"
#include "support/LogCapture.h"

namespace {

using EffectEngine::EffectBaseCell;
using EffectEngine::EffectPhaser;
using LVCore::lv_json;

constexpr int kError = 6;  // Android priority of an error

// Compares the dynamic type of the cell, not its place in the hierarchy. A dynamic_cast would also
// accept a derived class, so a row expecting EffectBaseCell would pass for any cell; with typeid
// it passes for the base class alone.
template <class Cell>
bool IsExactly(const EffectBaseCell& cell) {
  // typeid looks at the real object behind the reference because the class is polymorphic. On a
  // class without virtual functions it would give the static type, and the check would fail for
  // each derived cell.
  return typeid(cell) == typeid(Cell);
}

// One expected outcome of the factory. The strings point at literals, and isExpected holds an
// instance of IsExactly, so a plain array can carry a different class check in each row without
// storing types.
struct FactoryRow {
  const char* pName;
  const char* pType;  // empty for a name that is not a family
  // Takes a reference, so the caller has to rule out a null cell before calling it.
  bool (*isExpected)(const EffectBaseCell&);
};

// Each configuration name (and family type) with the class it must build.
const FactoryRow kFactoryRows[] = {
    {"NONE", "", &IsExactly<EffectEngine::EffectBaseCell>},
    {"None", "", &IsExactly<EffectEngine::EffectBaseCell>},
    {"Debug", "", &IsExactly<EffectEngine::EffectDebugCell>},
    {"FilterBlendImageAnchor", "", &IsExactly<EffectEngine::EffectFilterBlendImageAnchorCell>},
    {"DrawAlphabet", "", &IsExactly<EffectEngine::EffectDrawAlphabetCell>},
    {"Spotless", "", &IsExactly<EffectEngine::EffectSpotlessCell>},
    {"RetouchFoggy", "Simple", &IsExactly<EffectEngine::EffectRetouchFoggySimpleCell>},
    {"RetouchFoggy", "FaceMask", &IsExactly<EffectEngine::EffectRetouchFoggyFaceMaskCell>},
    {"RetouchFoggy", "Advance", &IsExactly<EffectEngine::EffectRetouchFoggyAdvanceCell>},
    {"RetouchTexture", "Simple", &IsExactly<EffectEngine::EffectRetouchTextureSimpleCell>},
    {"RetouchTexture", "FaceMaterial",
     &IsExactly<EffectEngine::EffectRetouchTextureFaceMaterialCell>},
    {"RetouchTexture", "SkinMask", &IsExactly<EffectEngine::EffectRetouchTextureSkinMaskCell>},
    {"RetouchTexture", "FaceMask", &IsExactly<EffectEngine::EffectRetouchTextureFaceMaskCell>},
    {"RetouchTexture", "NonFaceSkin",
     &IsExactly<EffectEngine::EffectRetouchTextureNonFaceSkinCell>},
    {"RetouchHessian", "", &IsExactly<EffectEngine::EffectRetouchHessianCell>},
    {"RetouchMoisturizing", "Simple",
     &IsExactly<EffectEngine::EffectRetouchMoisturizingSimpleCell>},
    {"RetouchMoisturizing", "SkinMask",
     &IsExactly<EffectEngine::EffectRetouchMoisturizingSkinMaskCell>},
    {"RetouchSurface", "Simple", &IsExactly<EffectEngine::EffectRetouchSurfaceSimpleCell>},
    {"RetouchGaussBilateral", "Simple",
     &IsExactly<EffectEngine::EffectRetouchGaussBilateralSimpleCell>},
    {"FacialSmoothSimple", "", &IsExactly<EffectEngine::EffectFacialSmoothSimpleCell>},
    {"FacialSmooth", "", &IsExactly<EffectEngine::EffectFacialSmoothCell>},
    {"FacialSmoothV2", "", &IsExactly<EffectEngine::EffectFacialSmoothV2Cell>},
    {"RetouchHLFreq", "Simple", &IsExactly<EffectEngine::EffectRetouchHLFreqSimpleCell>},
    {"RetouchHLFreq", "WithFace", &IsExactly<EffectEngine::EffectRetouchHLFreqWithFaceCell>},
    {"BrightEye", "", &IsExactly<EffectEngine::EffectBrightEyeCell>},
    {"BrightEyeV2", "", &IsExactly<EffectEngine::EffectBrightEyeV2Cell>},
    {"WhitenTeeth", "Lut", &IsExactly<EffectEngine::EffectWhitenTeethLutCell>},
    {"WhitenTeeth", "Hsl", &IsExactly<EffectEngine::EffectWhitenTeethHslCell>},
    {"MakeupBlusherNormal", "Color",
     &IsExactly<EffectEngine::EffectMakeupBlusherNormalMixColorCell>},
    {"MakeupBlusherNormal", "Image",
     &IsExactly<EffectEngine::EffectMakeupBlusherNormalMixImageCell>},
    {"MakeupLipStickNormal", "Image",
     &IsExactly<EffectEngine::EffectMakeupLipStickNormalMixImageCell>},
    {"MakeupLipStickNormal", "Lut", &IsExactly<EffectEngine::EffectMakeupLipStickNormalLutCell>},
    {"LipStickIBL", "", &IsExactly<EffectEngine::EffectLipColorIBLCell>},
    {"MakeupEyeNormal", "Image", &IsExactly<EffectEngine::EffectMakeupEyeNormalMixImageCell>},
    {"MakeupEyeNormal", "Lut", &IsExactly<EffectEngine::EffectMakeupEyeNormalLutCell>},
    {"MakeupEyeNormalGroup", "Image",
     &IsExactly<EffectEngine::EffectMakeupEyeNormalGroupMixImageCell>},
    {"MakeupEyeNormalGroup", "Lut", &IsExactly<EffectEngine::EffectMakeupEyeNormalGroupLutCell>},
    {"MakeupEyeSymmetry", "Image", &IsExactly<EffectEngine::EffectMakeupEyeSymmetryMixImageCell>},
    {"MakeupEyeSymmetry", "Lut", &IsExactly<EffectEngine::EffectMakeupEyeSymmetryLutCell>},
    {"MakeupEyeSymmetryGroup", "Image",
     &IsExactly<EffectEngine::EffectMakeupEyeSymmetryGroupMixImageCell>},
    {"MakeupEyeSymmetryGroup", "Lut",
     &IsExactly<EffectEngine::EffectMakeupEyeSymmetryGroupLutCell>},
    {"MakeupEyeLashNormal", "Image",
     &IsExactly<EffectEngine::EffectMakeupEyeLashNormalMixImageCell>},
    {"MakeupEyeLashNormalGroup", "Image",
     &IsExactly<EffectEngine::EffectMakeupEyeLashNormalGroupMixImageCell>},
    {"MakeupEyeLash3D", "", &IsExactly<EffectEngine::EffectMakeupEyeLash3DCell>},
    {"MakeupEyeBrowNormal", "Color",
     &IsExactly<EffectEngine::EffectMakeupEyeBrowNormalMixColorCell>},
    {"MakeupEyeBrowNormal", "Image",
     &IsExactly<EffectEngine::EffectMakeupEyeBrowNormalMixImageCell>},
    {"MakeupEyeBrowNormalGroup", "Color",
     &IsExactly<EffectEngine::EffectMakeupEyeBrowNormalGroupMixColorCell>},
    {"MakeupEyeBrowNormalGroup", "Image",
     &IsExactly<EffectEngine::EffectMakeupEyeBrowNormalGroupMixImageCell>},
    {"MakeupEyeBrowSymmetry", "Color",
     &IsExactly<EffectEngine::EffectMakeupEyeBrowSymmetryMixColorCell>},
    {"MakeupEyeBrowSymmetry", "Image",
     &IsExactly<EffectEngine::EffectMakeupEyeBrowSymmetryMixImageCell>},
    {"EyeBrowSymmetryDeform", "", &IsExactly<EffectEngine::EffectEyeBrowSymmetryDeformCell>},
    {"MakeupSilkWorm", "", &IsExactly<EffectEngine::EffectMakeupSilkWormCell>},
    {"MakeupEyePupil", "", &IsExactly<EffectEngine::EffectMakeupEyePupilCell>},
    {"MakeupEyePupilGroup", "", &IsExactly<EffectEngine::EffectMakeupEyePupilGroupCell>},
    {"EyeRefine", "", &IsExactly<EffectEngine::EffectEyeRefineCell>},
    {"LocalWarp", "", &IsExactly<EffectEngine::EffectLocalWarpCell>},
    {"FacialRefine", "", &IsExactly<EffectEngine::EffectFacialRefineCell>},
    {"FacialRefineV2", "", &IsExactly<EffectEngine::EffectFacialRefineV2Cell>},
    {"FacialRefine3D", "", &IsExactly<EffectEngine::EffectFacialRefine3DCell>},
    {"HeadNarrowGroup", "", &IsExactly<EffectEngine::EffectHeadNarrowGroupCell>},
    {"FilterLutNormal", "", &IsExactly<EffectEngine::EffectFilterLutNormalCell>},
    {"FilterLutDLMask", "", &IsExactly<EffectEngine::EffectFilterLutDLMaskCell>},
    {"FilterLutRefMask", "", &IsExactly<EffectEngine::EffectFilterLutRefMaskCell>},
    {"FilterLutMTMask", "", &IsExactly<EffectEngine::EffectFilterLutMaterialMaskCell>},
    {"FilterBlendImageNormal", "", &IsExactly<EffectEngine::EffectFilterBlendImageNormalCell>},
    {"FilterBlendImageDLMask", "", &IsExactly<EffectEngine::EffectFilterBlendImageDLMaskCell>},
    {"FilterBlendImageMTMask", "",
     &IsExactly<EffectEngine::EffectFilterBlendImageMaterialMaskCell>},
    {"FilterBlendColorNormal", "", &IsExactly<EffectEngine::EffectFilterBlendColorNormalCell>},
    {"FilterBlendColorDLMask", "", &IsExactly<EffectEngine::EffectFilterBlendColorDLMaskCell>},
    {"FilterBlendColorMTMask", "",
     &IsExactly<EffectEngine::EffectFilterBlendColorMaterialMaskCell>},
    {"Sharpness", "", &IsExactly<EffectEngine::EffectSharpnessCell>},
    {"EnhanceDetail", "", &IsExactly<EffectEngine::EffectEnhanceDetailCell>},
    {"RandomNoise", "", &IsExactly<EffectEngine::EffectRandomNoiseCell>},
    {"DistortionCorrection", "", &IsExactly<EffectEngine::EffectDistortionCorrectionCell>},
    {"PanoLightPseudo3D", "FaceMask",
     &IsExactly<EffectEngine::EffectPanoLightPseudo3DFaceMaskCell>},
    {"PanoLightPseudo3D", "Normal", &IsExactly<EffectEngine::EffectPanoLightPseudo3DNormalCell>},
    {"Dispersion", "", &IsExactly<EffectEngine::EffectDispersionCell>},
    {"DispersionV2", "", &IsExactly<EffectEngine::EffectDispersionV2Cell>},
    {"FaceSticker", "", &IsExactly<EffectEngine::EffectFaceStickerCell>},
};

// Runs the whole table through one parser. It covers the class built, the name the cell reports,
// its starting flags and the absence of log lines on success.
TEST(EffectPhaserFactoryTest, EveryRowBuildsItsClassNamedAfterTheEntry) {
  // Pins the table size, so a row dropped or added by accident shows up here. A new configuration
  // name or type means changing this number, and for a new name also the count of distinct names
  // below.
  ASSERT_EQ(std::size(kFactoryRows), 79u);
  // The set collapses the rows of a family into one name. The table has 41 names without a type,
  // one row each, and 38 typed rows spread over 19 families: 41 + 38 = 79 rows and 41 + 19 = 60
  // names. "NONE" and "None" count as two, since the spelling differs.
  std::set<std::string> names;
  for (const FactoryRow& row : kFactoryRows) names.insert(row.pName);
  EXPECT_EQ(names.size(), 60u);

  EffectPhaser phaser;
  // Declared outside the loop, so it gathers what all the rows log and the single check after the
  // loop covers them together.
  lvtest::LogCapture log;
  for (const FactoryRow& row : kFactoryRows) {
    // Adds the name and type to any failure message inside this iteration; without it a failing
    // row could not be told from its neighbours.
    SCOPED_TRACE(std::string(row.pName) + " / " + row.pType);
    lv_json entry = {{"EffectName", row.pName}};
    // "Type" is read only for families: a number here would raise the type error otherwise.
    if (row.pType[0] != '\0') {
      entry["Type"] = row.pType;
    } else {
      entry["Type"] = 7;
    }
    // The result is held by a unique_ptr, so the cell of one row is freed before the next row is
    // built.
    std::unique_ptr<EffectBaseCell> cell = phaser.GenerateEffect(row.pName, entry);
    // Fatal on purpose: the lines below dereference the cell, and a null one would crash the run
    // instead of reporting the row.
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(row.isExpected(*cell)) << typeid(*cell).name();
    // The cell takes the name from the configuration, not from its class. Both "NONE" and "None"
    // build the base class, yet each cell must report its own spelling.
    EXPECT_EQ(cell->GetEffectName(), row.pName);
    // A fresh cell is enabled but not yet initialised; building it does no set-up that would raise
    // the second flag.
    EXPECT_TRUE(cell->m_bEnable);
    EXPECT_FALSE(cell->m_bIsInit);
  }
  // Building a known cell must be silent. This also shows that the number placed in "Type" for the
  // untyped names goes unnoticed.
  EXPECT_TRUE(log.Entries().empty());
}

// Covers the ways a lookup can fail: a known family with an unknown type, a family without a type,
// a name in the wrong case, an unknown name and an empty name. All of them return null rather than
// throw.
TEST(EffectPhaserFactoryTest, UnknownTypesAndNamesGiveNullAndTheirErrorLines) {
  struct Case {
    const char* pName;
    const char* pEntry;
    // The complete expected log in order, not a subset: the count is compared as well as each
    // text.
    std::vector<std::string> lines;
  };
  // A family with an unknown type logs two lines, first its own with the type and then the general
  // one with the name. A name that matches nothing logs the general line alone. Matching respects
  // case: "simple" is not "Simple", and "retouchFoggy" misses the family altogether, so its valid
  // type is not mentioned.
  const std::vector<Case> cases = {
      {"RetouchFoggy",
       R"({"EffectName": "RetouchFoggy", "Type": "simple"})",
       {"EffectPhaser::GenerateEffect:: Undefined Retouch Foggy type:simple ",
        "EffectPhaser::GenerateEffect:: Undefined Effect Class: RetouchFoggy"}},
      {"MakeupEyeLashNormal",
       R"({"EffectName": "MakeupEyeLashNormal", "Type": "Lut"})",
       {"EffectPhaser::GenerateEffect:: Undefined MakeupEyeLashNormal type:Lut ",
        "EffectPhaser::GenerateEffect:: Undefined Effect Class: MakeupEyeLashNormal"}},
      {"MakeupEyeLashNormalGroup",
       R"({"EffectName": "MakeupEyeLashNormalGroup", "Type": "Lut"})",
       {"EffectPhaser::GenerateEffect:: Undefined MakeupEyeLashNormalGroup type:Lut ",
        "EffectPhaser::GenerateEffect:: Undefined Effect Class: MakeupEyeLashNormalGroup"}},
      // An absent "Type" is the empty type.
      {"WhitenTeeth",
       R"({"EffectName": "WhitenTeeth"})",
       {"EffectPhaser::GenerateEffect:: Undefined WhitenTeeth type: ",
        "EffectPhaser::GenerateEffect:: Undefined Effect Class: WhitenTeeth"}},
      {"retouchFoggy",
       R"({"EffectName": "retouchFoggy", "Type": "Simple"})",
       {"EffectPhaser::GenerateEffect:: Undefined Effect Class: retouchFoggy"}},
      {"Unknown",
       R"({"EffectName": "Unknown"})",
       {"EffectPhaser::GenerateEffect:: Undefined Effect Class: Unknown"}},
      {"", R"({"EffectName": ""})", {"EffectPhaser::GenerateEffect:: Undefined Effect Class: "}},
  };
  // Stops an emptied list from passing without having checked anything.
  ASSERT_FALSE(cases.empty());
  EffectPhaser phaser;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pEntry);
    // Created anew for each case, so the entries counted below belong to this call and not to an
    // earlier one.
    lvtest::LogCapture log;
    EXPECT_EQ(phaser.GenerateEffect(c.pName, lv_json::parse(c.pEntry)), nullptr);
    const std::vector<lvtest::LogEntry> entries = log.Entries();
    // Must be fatal, because the loop indexes c.lines with positions taken from entries; a longer
    // log would otherwise read past its end.
    ASSERT_EQ(entries.size(), c.lines.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].priority, kError);
      EXPECT_EQ(entries[i].tag, "ServiceEngine");
      EXPECT_EQ(entries[i].text, c.lines[i]);
    }
  }
}

// Checks the wording of the type message for all families and ties this list to the factory table,
// so that neither can gain a family without the other.
TEST(EffectPhaserFactoryTest, EachFamilyNamesItselfInTheUnknownTypeLine) {
  // Pairs the configuration name with the words used in the message. The two differ for the six
  // Retouch families, where a space follows "Retouch"; for the others the message repeats the name
  // unchanged.
  const std::vector<std::pair<std::string, std::string>> families = {
      {"RetouchFoggy", "Retouch Foggy"},
      {"RetouchTexture", "Retouch Texture"},
      {"RetouchMoisturizing", "Retouch Moisturizing"},
      {"RetouchSurface", "Retouch Surface"},
      {"RetouchGaussBilateral", "Retouch GaussBilateral"},
      {"RetouchHLFreq", "Retouch HLFreq"},
      {"WhitenTeeth", "WhitenTeeth"},
      {"MakeupBlusherNormal", "MakeupBlusherNormal"},
      {"MakeupLipStickNormal", "MakeupLipStickNormal"},
      {"MakeupEyeNormal", "MakeupEyeNormal"},
      {"MakeupEyeNormalGroup", "MakeupEyeNormalGroup"},
      {"MakeupEyeSymmetry", "MakeupEyeSymmetry"},
      {"MakeupEyeSymmetryGroup", "MakeupEyeSymmetryGroup"},
      {"MakeupEyeLashNormal", "MakeupEyeLashNormal"},
      {"MakeupEyeLashNormalGroup", "MakeupEyeLashNormalGroup"},
      {"MakeupEyeBrowNormal", "MakeupEyeBrowNormal"},
      {"MakeupEyeBrowNormalGroup", "MakeupEyeBrowNormalGroup"},
      {"MakeupEyeBrowSymmetry", "MakeupEyeBrowSymmetry"},
      {"PanoLightPseudo3D", "PanoLightPseudo3D"},
  };
  // The families are exactly the names of the table that carry types.
  std::set<std::string> typed;
  // A row with a non-empty type marks its name as a family; the set removes the repeats, so the
  // five RetouchTexture rows add one name.
  for (const FactoryRow& row : kFactoryRows) {
    if (row.pType[0] != '\0') typed.insert(row.pName);
  }
  std::set<std::string> listed;
  for (const auto& family : families) listed.insert(family.first);
  // Equality of the sets works in both directions: a family missing from the list fails, and so
  // does a listed name that has no typed row.
  EXPECT_EQ(typed, listed);

  EffectPhaser phaser;
  for (const auto& family : families) {
    SCOPED_TRACE(family.first);
    lvtest::LogCapture log;
    // "Other" is a type that no row of the table uses, so each family must reach its error branch.
    const lv_json entry = {{"EffectName", family.first}, {"Type", "Other"}};
    EXPECT_EQ(phaser.GenerateEffect(family.first, entry), nullptr);
    const std::vector<std::string> texts = log.Texts();
    // Fatal because texts[0] is read next. The second line is the general one about the class; its
    // text is checked in the test above, so here it is enough that it exists.
    ASSERT_EQ(texts.size(), 2u);
    // The space after the type is part of the message, so the comparison fails if it is trimmed.
    EXPECT_EQ(texts[0],
              "EffectPhaser::GenerateEffect:: Undefined " + family.second + " type:Other ");
  }
}

// A "Type" that is present but not a string is treated differently from an absent one: absent
// means the empty type and a null result, while a number lets the JSON library's exception leave
// GenerateEffect.
TEST(EffectPhaserFactoryTest, AFamilyTypeOfTheWrongJsonTypeRaisesTheTypeError) {
  EffectPhaser phaser;
  const lv_json entry = {{"EffectName", "RetouchFoggy"}, {"Type", 1}};
  EXPECT_THROW(phaser.GenerateEffect("RetouchFoggy", entry), lv_json::type_error);
}

TEST(EffectPhaserFactoryTest, TheAlphabetCellKeepsItsTextLines) {
  EffectEngine::EffectDrawAlphabetCell cell;
  EXPECT_TRUE(cell.m_vecTexts.empty());
  cell.AppendTexts({"ISO 100", "Lux 230"});
  // Appending an empty list must leave the two earlier lines in place, which tells appending apart
  // from replacing.
  cell.AppendTexts({});
  EXPECT_EQ(cell.m_vecTexts, (std::vector<std::string>{"ISO 100", "Lux 230"}));
}

// A directory of effect files that the parser finds through the built-in resource root.
class EffectPhaserFileTest : public ::testing::Test {
 protected:
  // Builds a private directory and a context whose built-in root points at it, then gives the
  // context to the parser. The order matters: the path is needed before SetPath, and the context
  // before SetServiceContext.
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "lv_phaser_XXXXXX").string();
    // mkdtemp overwrites the six X characters in place and creates the directory, which is why it
    // gets the string's own writable buffer. The assertion is fatal, so a test body does not run
    // without its directory.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // The trailing slash matters: file names are joined to the root by plain concatenation, here
    // and in the expected paths and directories of the tests.
    m_strRoot = pattern + "/";
    m_pContext = std::make_unique<ServiceEngine::ServiceContext>();
    m_pContext->GetPathService()->SetPath(m_strRoot, ServiceEngine::kPathTypeBuiltIn);
    // Passes a raw pointer; the fixture keeps ownership through m_pContext, so the context has to
    // outlive the parser's use of it.
    m_phaser.SetServiceContext(m_pContext.get());
  }
  // Frees in order of dependence. The cells hold a pointer to the context, so they go first; then
  // the parser lets go of its own pointer, and after that the context can be destroyed.
  void TearDown() override {
    // FilePhaser hands the cells over as raw pointers, so the receiver of the list deletes them.
    // Null slots left by failed entries need no check, since deleting a null pointer does nothing.
    for (EffectBaseCell* cell : m_cells) delete cell;
    m_cells.clear();
    // m_phaser is a member and lives on until the fixture itself is destroyed, so its pointer is
    // cleared before the context it refers to goes away.
    m_phaser.m_pServiceContextRef = nullptr;
    m_pContext.reset();
    std::filesystem::remove_all(m_strRoot);
  }

  // Writes `text` to `name` below the root, creating its directories.
  void WriteFile(const std::string& name, const std::string& text) {
    const std::filesystem::path path = m_strRoot + name;
    // An output stream does not create directories; without this step a name such as
    // "render/Effect/effects.json" could not be opened for writing.
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // parser reads a complete file afterwards.
    std::ofstream(path) << text;
  }

  // Absolute path of the temporary directory, ending in a slash.
  std::string m_strRoot;
  std::unique_ptr<ServiceEngine::ServiceContext> m_pContext;
  // Declared after the context, so it is destroyed before it, members being destroyed in reverse
  // order.
  EffectPhaser m_phaser;
  // Output list of FilePhaser. The fixture owns the cells in it and deletes them in TearDown, so a
  // test that fails halfway does not leak them.
  std::vector<EffectBaseCell*> m_cells;
};

// Shows that one bad entry does not fail the file, and that the good cells receive the context,
// their directory and the values of their own entry.
TEST_F(EffectPhaserFileTest, BuildsTheNamedCellsInOrderWithContextAndDirectory) {
  WriteFile("render/Effect/effects.json", R"({"Effects": [
      {"EffectName": "Spotless", "ForceDisableFBOFetch": true},
      {"EffectName": "Unknown"},
      {"EffectName": "RetouchFoggy", "Type": "FaceMask"}]})");
  lvtest::LogCapture log;
  // True even though the second entry builds nothing: the result speaks for the file and its
  // array, not for each entry.
  ASSERT_TRUE(m_phaser.FilePhaser("render/Effect/effects.json", m_cells));
  // An entry with an unknown name keeps its slot as a null, so the index of a cell still matches
  // its position in the file. Code that walks the list has to allow for nulls.
  ASSERT_EQ(m_cells.size(), 3u);
  ASSERT_NE(m_cells[0], nullptr);
  EXPECT_TRUE(IsExactly<EffectEngine::EffectSpotlessCell>(*m_cells[0]));
  EXPECT_TRUE(m_cells[0]->m_bForceDisableFBOFetch);  // read from its entry
  EXPECT_EQ(m_cells[1], nullptr);
  ASSERT_NE(m_cells[2], nullptr);
  EXPECT_TRUE(IsExactly<EffectEngine::EffectRetouchFoggyFaceMaskCell>(*m_cells[2]));
  // This entry does not carry the key, so the flag stays false; the true value of the first entry
  // does not spill over to later cells.
  EXPECT_FALSE(m_cells[2]->m_bForceDisableFBOFetch);
  // Index 1 is the null slot of the unknown name, so it is left out here.
  for (std::size_t i : {0u, 2u}) {
    EXPECT_EQ(m_cells[i]->m_pServiceContextRef, m_pContext.get());
    // The resolved path cut after its last "/", the slash kept.
    EXPECT_EQ(m_cells[i]->m_strDirectory, m_strRoot + "render/Effect/");
  }
  EXPECT_TRUE(log.Contains("EffectPhaser::GenerateEffect:: Undefined Effect Class: Unknown"));
}

// A missing name behaves differently from an unknown one. The entry is passed over without using
// up a slot, so the later cells move forward: entries 0, 2 and 3 land in slots 0, 1 and 2. The
// list still has one slot per entry, which leaves slot 3 null.
TEST_F(EffectPhaserFileTest, AnEntryWithoutANameIsSkippedLeavingANullAtTheEnd) {
  WriteFile("effects.json", R"({"Effects": [
      {"EffectName": "BrightEye"},
      {"Type": "Simple"},
      {"EffectName": "Sharpness"},
      {"EffectName": "NONE"}]})");
  lvtest::LogCapture log;
  ASSERT_TRUE(m_phaser.FilePhaser("effects.json", m_cells));
  // Four slots for four entries, although three cells are built.
  ASSERT_EQ(m_cells.size(), 4u);
  const std::vector<std::string> names = {"BrightEye", "Sharpness", "NONE"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_NE(m_cells[i], nullptr) << i;
    EXPECT_EQ(m_cells[i]->GetEffectName(), names[i]);
    // The file lies directly in the root, so cutting the resolved path after its last slash gives
    // back the root itself.
    EXPECT_EQ(m_cells[i]->m_strDirectory, m_strRoot);
  }
  EXPECT_TRUE(IsExactly<EffectEngine::EffectBrightEyeCell>(*m_cells[0]));
  EXPECT_TRUE(IsExactly<EffectEngine::EffectSharpnessCell>(*m_cells[1]));
  EXPECT_TRUE(IsExactly<EffectBaseCell>(*m_cells[2]));
  EXPECT_EQ(m_cells[3], nullptr);
  const std::vector<lvtest::LogEntry> entries = log.Entries();
  // One line for the single nameless entry; the cells built around it add nothing to the log.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].priority, kError);
  EXPECT_EQ(entries[0].tag, "ServiceEngine");
  EXPECT_EQ(entries[0].text, "EffectPhaser::FilePhaser failed, could not find Effect Name.");
}

// Tries three documents that are valid JSON but lack the array: the key is misspelt, the value is
// an object, and the top level is an array instead of an object. All must fail in the same way,
// without an exception.
TEST_F(EffectPhaserFileTest, AFileWithoutAnEffectsArrayFailsNamingTheResolvedPath) {
  const std::vector<std::string> texts = {
      R"({"Effect": []})", R"({"Effects": {"EffectName": "NONE"}})", R"([{"EffectName": "NONE"}])"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    WriteFile("none.json", text);
    // Puts a stale slot into the list, so the emptiness checked below proves that the failing call
    // cleared it. The slot is null, so clearing it leaks no cell.
    m_cells.assign(1, nullptr);
    lvtest::LogCapture log;
    EXPECT_FALSE(m_phaser.FilePhaser("none.json", m_cells));
    EXPECT_TRUE(m_cells.empty());
    // By this point the path has been resolved, so the message carries the root in front of the
    // name. The final full stop belongs to the message, not to the file name.
    EXPECT_EQ(log.Texts(),
              (std::vector<std::string>{
                  "EffectPhaser::FilePhaser failed, could not find Effects, filePath: " +
                  m_strRoot + "none.json."}));
  }
}

// An empty array is a valid file and succeeds. Together with the test above this separates "no
// effects listed" from "no list at all", which both end with no cells but differ in the result.
TEST_F(EffectPhaserFileTest, AnEmptyEffectsArrayGivesNoCells) {
  WriteFile("empty.json", R"({"Effects": []})");
  EXPECT_TRUE(m_phaser.FilePhaser("empty.json", m_cells));
  EXPECT_TRUE(m_cells.empty());
}

// Covers failures before the document can be examined: no such file, JSON that stops too early,
// text that is no JSON, and an empty path. They share one message, which quotes the argument and
// not the resolved path.
TEST_F(EffectPhaserFileTest, AMissingOrMalformedFileFailsNamingThePathAsGiven) {
  // The array and the outer object are left unclosed, so parsing fails at the end of the input
  // even though the first entry is complete.
  WriteFile("broken.json", R"({"Effects": [{"EffectName": "NONE"})");
  WriteFile("text.json", "not json");
  const std::vector<std::string> paths = {"missing.json", "broken.json", "text.json", ""};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    // Two stale null slots, so that an empty list afterwards shows the call reset it.
    m_cells.assign(2, nullptr);
    lvtest::LogCapture log;
    EXPECT_FALSE(m_phaser.FilePhaser(path, m_cells));
    EXPECT_TRUE(m_cells.empty());
    const std::string line =
        "EffectPhaser::FilePhaser ParseWithJsonFile failed, filePath: " + path + ".";
    // Looks for the line among all entries instead of comparing the whole log, so further lines
    // logged on the way to the failure do not matter. It has to appear at least once, with the
    // right priority and tag.
    bool found = false;
    for (const lvtest::LogEntry& entry : log.Entries()) {
      if (entry.text != line) continue;
      found = true;
      EXPECT_EQ(entry.priority, kError);
      EXPECT_EQ(entry.tag, "ServiceEngine");
    }
    EXPECT_TRUE(found);
  }
}

TEST_F(EffectPhaserFileTest, WithoutAContextNothingResolvesAndTheFileFails) {
  WriteFile("effects.json", R"({"Effects": [{"EffectName": "NONE"}]})");
  // A second parser that is given no context, unlike the one prepared in SetUp.
  EffectPhaser alone;
  lvtest::LogCapture log;
  // The path is absolute and the file exists and is well formed, so the missing context is what
  // makes this fail: the parser does not fall back to opening the path directly.
  EXPECT_FALSE(alone.FilePhaser(m_strRoot + "effects.json", m_cells));
  EXPECT_TRUE(m_cells.empty());
  EXPECT_TRUE(log.Contains("EffectPhaser::FilePhaser ParseWithJsonFile failed"));
}

// A global, because the hook is a plain function pointer and cannot capture a local counter. Tests
// share it, so each one resets it before installing the hook.
int g_nDestroyed = 0;
void CountDestroyed(ServiceEngine::ServiceContextProtocol* /*object*/) { ++g_nDestroyed; }

// Checks ownership when an exception leaves FilePhaser halfway. It first measures how many objects
// are destroyed when the same cells are built and freed by hand, then requires the same number
// from the failing walk.
TEST_F(EffectPhaserFileTest, ATypeErrorOutOfAReadFreesTheCellsBuiltSoFar) {
  // The third entry gives a number where a boolean is wanted, so its read throws. Two finished
  // cells precede it, and the entry after it must not be reached.
  WriteFile("typed.json", R"({"Effects": [
      {"EffectName": "Spotless"},
      {"EffectName": "EyeRefine"},
      {"EffectName": "Sharpness", "ForceDisableFBOFetch": 1},
      {"EffectName": "BrightEye"}]})");
  // What freeing the two cells before the bad entry and the failing one destroys, each built
  // and read as the walk does it: cells may own further context-aware objects of their own.
  g_nDestroyed = 0;
  // Installed for both the measurement and the real walk, so the two counts are taken under the
  // same rule.
  ServiceEngine::ProtocolTestHooks::SetDestroyHook(&CountDestroyed);
  // Each cell is destroyed at the end of its iteration, which adds it and whatever it owns to the
  // count.
  for (const char* name : {"Spotless", "EyeRefine"}) {
    std::unique_ptr<EffectBaseCell> cell = m_phaser.GenerateEffect(name, lv_json::object());
    ASSERT_NE(cell, nullptr);
    // The context is set before the read, in the same order as in the walk. Objects created during
    // these steps are counted too, so leaving one out could make the reference number too low.
    cell->SetServiceContext(m_pContext.get());
    cell->Read(lv_json{{"EffectName", name}}, m_strRoot);
  }
  {
    // The block ends the life of the failing cell before the counter is read; without it that cell
    // would still be alive and missing from the expected number.
    const lv_json sharpness = {{"EffectName", "Sharpness"}, {"ForceDisableFBOFetch", 1}};
    std::unique_ptr<EffectBaseCell> cell = m_phaser.GenerateEffect("Sharpness", sharpness);
    ASSERT_NE(cell, nullptr);
    cell->SetServiceContext(m_pContext.get());
    EXPECT_THROW(cell->Read(sharpness, m_strRoot), lv_json::type_error);
  }
  const int expected = g_nDestroyed;
  // At least one destruction for each of the three cells. This keeps the later comparison from
  // passing as 0 against 0 if the hook were not called.
  ASSERT_GE(expected, 3);
  // Starts the real walk from zero, after the reference number has been saved.
  g_nDestroyed = 0;
  // Written as try and catch rather than EXPECT_THROW because the message is examined too, which
  // shows that the error comes from the boolean read and not from some other conversion.
  try {
    m_phaser.FilePhaser("typed.json", m_cells);
    ADD_FAILURE() << "no type error";
  } catch (const lv_json::type_error& error) {
    EXPECT_NE(std::string(error.what()).find("type must be boolean, but is number"),
              std::string::npos);
  }
  // Removed before the comparison and before TearDown, so the destruction of the fixture's own
  // objects is not counted.
  ServiceEngine::ProtocolTestHooks::SetDestroyHook(nullptr);
  // A smaller number would mean a leaked cell; a larger one would mean more was built than
  // expected, such as the cell of the fourth entry.
  EXPECT_EQ(g_nDestroyed, expected);  // the two cells before it and the failing one
  // The list keeps one slot per entry, all null. No pointer to a freed cell remains, so TearDown
  // can walk the list without deleting anything twice.
  EXPECT_EQ(m_cells, std::vector<EffectBaseCell*>(4, nullptr));
}

// Here the name itself has the wrong type, so the walk throws before a cell exists for that entry.
// Unlike a missing name, which is logged and passed over, this ends the whole call.
TEST_F(EffectPhaserFileTest, ANameOfTheWrongJsonTypeRaisesTheTypeError) {
  WriteFile("named.json", R"({"Effects": [{"EffectName": "NONE"}, {"EffectName": 3}]})");
  g_nDestroyed = 0;
  ServiceEngine::ProtocolTestHooks::SetDestroyHook(&CountDestroyed);
  EXPECT_THROW(m_phaser.FilePhaser("named.json", m_cells), lv_json::type_error);
  ServiceEngine::ProtocolTestHooks::SetDestroyHook(nullptr);
  // The single destruction is the "NONE" cell of the first entry, freed as the exception leaves;
  // the second entry has no cell to free.
  EXPECT_EQ(g_nDestroyed, 1);
  // Two entries give two slots, and the one that held the first cell has been set back to null.
  EXPECT_EQ(m_cells, std::vector<EffectBaseCell*>(2, nullptr));
}

}  // namespace

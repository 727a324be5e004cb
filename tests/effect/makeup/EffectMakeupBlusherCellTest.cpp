// The blush cells without their pixels: the keys read and written back, the material
// rectangle against the model face, the face data each mask option declares, the filter each
// variant makes per mask choice and form, the per-frame data check and its messages, the
// export of the entry and its materials, the tuning controls and the dump.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "config/log/Log.h"
#include "effect/engine/ParamControl.h"
#include "service/core/RequireDataService.h"
#include "service/face/WholeFaceRoiMeshBufferInfo.h"
#include "service/filter/GLBlendColorLayerFilter.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "service/gl/GLTexture.h"
#include "support/LogCapture.h"
#include "tests/effect/makeup/BlusherTestSupport.h"

namespace {

using EffectEngine::EffectMakeupBlusherNormalBaseCell;
using EffectEngine::EffectMakeupBlusherNormalMixColorCell;
using EffectEngine::EffectMakeupBlusherNormalMixImageCell;
using LVCore::lv_json;

// Android's log numbers its error level 6. The CheckData test compares this with the priority of
// each captured message.
constexpr int kAndroidLogError = 6;

// Flattens a rectangle to x, y, width, height, so two rectangles compare in one EXPECT_EQ and a
// failure prints all four numbers.
std::vector<int> RectValues(const LVCore::Rect_<int>& r) { return {r.x, r.y, r.width, r.height}; }

// Returns the keys in the object's own iteration order and does not sort them. The export test
// depends on this, because it checks the order in which Write puts the keys out.
std::vector<std::string> Keys(const lv_json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// Reads in binary mode so that no line-ending translation can hide a difference between a copy and
// its source. A file that cannot be opened gives an empty string, not an error.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class BlusherKeysTest : public lvtest::BlusherCellTest {};

// Read alone settles these members, so no cell is initialised here. "ShelterList" wins over
// "Shelter", and a lone "Shelter" becomes a list of one. Mask 1 turns on the skin mask, 5 the face
// parsing mask, and 17 neither.
TEST_F(BlusherKeysTest, TypeOptionsGiveTheListTheMasksAndTheOcclusionSwitch) {
  struct Case {
    const char* name;
    lv_json typeOpt;  // null: no "TypeOpt"
    std::vector<int32_t> shelter;
    bool skin;
    bool parsing;
    // Expected m_bUseShelter. A filled list turns it on, except that a face parsing mask turns it
    // off again unless "ForceUseShelter" is set. So Mask 5 with the list {4} gives false, and the
    // same entry with the force key gives true.
    bool smoothing;
    int32_t mesh;
  };
  const std::vector<Case> cases = {
      {"no TypeOpt", nullptr, {}, false, false, false, 0},
      {"Shelter then ShelterList", {{"Shelter", 3}, {"ShelterList", {1, 2}}}, {1, 2}, false, false,
       true, 0},
      {"Shelter alone", {{"Shelter", 3}}, {3}, false, false, true, 0},
      {"skin mask smooths", {{"Mask", 1}, {"ShelterList", {4}}, {"Mesh", 1}}, {4}, true, false,
       true, 1},
      {"face parsing does not", {{"Mask", 5}, {"ShelterList", {4}}}, {4}, false, true, false, 0},
      {"unless forced",
       {{"Mask", 5}, {"ShelterList", {4}}, {"ForceUseShelter", true}, {"Mesh", 2}},
       {4},
       false,
       true,
       true,
       2},
      {"a mask choice past 16 is none", {{"Mask", 17}, {"ShelterList", {4}}}, {4}, false, false,
       true, 0},
  };
  // An empty table would let the loop run zero times and the test pass without checking anything.
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lv_json entry = lvtest::BlushEntry("Color");
    // Assigning a null would still create the key, so the case without options must skip the
    // assignment.
    if (!c.typeOpt.is_null()) entry["TypeOpt"] = c.typeOpt;
    auto cell = Read(entry);
    EXPECT_EQ(cell->m_vecShelterList, c.shelter);
    EXPECT_EQ(cell->m_bUseSkinMask, c.skin);
    EXPECT_EQ(cell->m_bUseFaceParsingMask, c.parsing);
    EXPECT_EQ(cell->m_bUseShelter, c.smoothing);
    EXPECT_EQ(cell->m_nMeshType, c.mesh);
  }
}

// Opacity is a percentage in the entry and a fraction in the cell, so 50 reads as 0.5. Colour
// channels are divided by 255, so 128 reads as 0.50196. Write must scale both back to the same
// whole numbers.
TEST_F(BlusherKeysTest, OpacityAndColourReadScaledAndWriteBack) {
  lv_json entry = lvtest::BlushEntry("Color");
  entry["Opacity"] = 50;
  entry["MixColor"] = {255, 128, 0};
  auto cell = Read(entry);
  auto* colour = dynamic_cast<EffectMakeupBlusherNormalMixColorCell*>(cell.get());
  ASSERT_NE(colour, nullptr);
  EXPECT_FLOAT_EQ(cell->m_fOpacity, 0.5f);
  EXPECT_FLOAT_EQ(colour->m_fMixColor[0], 1.0f);
  EXPECT_NEAR(colour->m_fMixColor[1], 0.50196f, 1e-5);
  EXPECT_FLOAT_EQ(colour->m_fMixColor[2], 0.0f);
  lv_json written;
  cell->Write(written);
  EXPECT_EQ(written["Opacity"], 50);
  EXPECT_EQ(written["MixColor"], lv_json({255, 128, 0}));

  // 0.333 is 33.3 percent, and the entry takes the whole number 33.
  cell->m_fOpacity = 0.333f;
  // Starts from a fresh object so that the value checked next cannot be left over from the first
  // Write.
  written = lv_json::object();
  cell->Write(written);
  EXPECT_EQ(written["Opacity"], 33);

  // Without "Opacity" the cell draws at full opacity.
  lv_json bare = lvtest::BlushEntry("Image");
  bare.erase("Opacity");
  EXPECT_FLOAT_EQ(Read(bare)->m_fOpacity, 1.0f);
}

// "RoiRect" needs four numbers and "MixColor" three. A shorter array is reported as an error and
// skipped as a whole, so the members keep their zeros and no leading values are taken over. A
// value of the wrong type is handled differently: the JSON exception leaves Read.
TEST_F(BlusherKeysTest, ShortArraysKeepTheMembersAndWrongTypesThrow) {
  // Has to exist before Read, which is where the two errors are logged.
  lvtest::LogCapture log(LVCore::kLogError);
  lv_json entry = lvtest::BlushEntry("Color");
  entry["RoiRect"] = {1, 2, 3};
  entry["MixColor"] = {10, 20};
  auto cell = Read(entry);
  auto* colour = dynamic_cast<EffectMakeupBlusherNormalMixColorCell*>(cell.get());
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(RectValues(cell->m_orgRoiRect), std::vector<int>({0, 0, 0, 0}));
  EXPECT_FLOAT_EQ(colour->m_fMixColor[0], 0.0f);
  EXPECT_TRUE(log.Contains("EffectMakeupBlusherNormalBaseCell::Read::RoiRect"));
  EXPECT_TRUE(log.Contains("EffectMakeupBlusherNormalMixColorCell::Read::MixColor"));

  lv_json wrong = lvtest::BlushEntry("Color");
  // Text where Read expects a number, so the JSON library's own type error is what gets thrown.
  wrong["TypeOpt"] = {{"Mask", "skin"}};
  EXPECT_THROW(Read(wrong), lv_json::exception);
}

// The model face starts at 70, 50 and spans 851 by 1121. With both edges counted, that is columns
// 70 to 920 and rows 50 to 1170. A rectangle that sticks out is cut to this area. One equal to it
// counts as uncut, so cutting twice changes nothing, and one wholly outside is left as it is.
TEST_F(BlusherKeysTest, TheRectangleIsCutToTheModelFaceWithItsEdgesIncluded) {
  struct Case {
    std::vector<int> org;
    std::vector<int> refined;
    bool cut;
  };
  const std::vector<Case> cases = {
      {{100, 100, 200, 200}, {100, 100, 200, 200}, false},
      {{0, 0, 1000, 1300}, {70, 50, 851, 1121}, true},
      {{70, 50, 851, 1121}, {70, 50, 851, 1121}, false},
      {{2000, 2000, 10, 10}, {2000, 2000, 10, 10}, false},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    lv_json entry = lvtest::BlushEntry("Color");
    entry["RoiRect"] = c.org;
    auto cell = Read(entry);
    // The cell is not initialised in this test, so the cut is asked for directly.
    cell->GetRefineRoiRect();
    EXPECT_EQ(RectValues(cell->m_refineRoiRect), c.refined) << c.org[0] << "," << c.org[2];
    EXPECT_EQ(cell->m_bNeedRefineRoi, c.cut) << c.org[0] << "," << c.org[2];
  }
}

// Kinds 0, 1 and 2 are declared in every case, and the mask adds at most one more at the end. With
// face parsing the form picks it: form 0 adds 9, form 2 adds 11, form 3 adds nothing. The skin
// mask adds 19 whatever the form says. The vectors are compared whole, so the order counts too.
TEST_F(BlusherKeysTest, EachMaskOptionDeclaresItsFaceData) {
  struct Case {
    lv_json typeOpt;
    std::vector<int32_t> kinds;
  };
  const std::vector<Case> cases = {
      {{{"Mask", 3}, {"FaceParsingMaskType", 2}}, {0, 1, 2, 11}},
      {{{"Mask", 3}, {"FaceParsingMaskType", 0}}, {0, 1, 2, 9}},
      {{{"Mask", 3}, {"FaceParsingMaskType", 3}}, {0, 1, 2}},
      {{{"Mask", 1}, {"FaceParsingMaskType", 1}}, {0, 1, 2, 19}},
      {{{"Mask", 0}}, {0, 1, 2}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    lv_json entry = lvtest::BlushEntry("Image");
    entry["TypeOpt"] = c.typeOpt;
    EXPECT_EQ(Read(entry)->m_vecRequireDataIndex, c.kinds) << c.typeOpt.dump();
  }
}

// Follows one change of mask through the cell: the option, the flag, the list of declared data,
// the count in the data service and the filter all have to move together. The count for kind 19
// goes from 0 to 1 and back to 0, so each change has to withdraw what the previous choice
// registered.
TEST_F(BlusherKeysTest, AMaskControlChangeWithdrawsAndRegistersTheNewData) {
  WriteMaterial("blush.png", 8, 8, lvtest::kBlushWhite);
  auto cell = Read(lvtest::BlushEntry("Color"), true);
  ASSERT_TRUE(cell->Initialize());
  ServiceEngine::RequireDataService* data = m_context->GetRequireDataService();
  ASSERT_EQ(data->GetRequireCount(19), 0);
  // Kept across both dispatches, so the change of mask must not destroy and recreate the controls.
  EffectEngine::ParamComboBoxControl* mask = nullptr;
  for (EffectEngine::ParamControlBase* control : cell->m_vecExposedParamControls) {
    if (control->GetKeyName() == "MaskType") {
      mask = dynamic_cast<EffectEngine::ParamComboBoxControl*>(control);
    }
  }
  ASSERT_NE(mask, nullptr);
  mask->SelectValue(1);
  // The cell is checked only after Dispatch, which carries the selected value over to it.
  mask->Dispatch();
  EXPECT_EQ(cell->m_nMaskOption, 1);
  EXPECT_TRUE(cell->m_bUseSkinMask);
  EXPECT_EQ(cell->m_vecRequireDataIndex, std::vector<int32_t>({0, 1, 2, 19}));
  // Exactly 1: registering the new list without first withdrawing the old one could leave counts
  // that never return to 0.
  EXPECT_EQ(data->GetRequireCount(19), 1);
  EXPECT_TRUE(cell->m_bIsInit);
  // The filter is already the two-mask kind when Dispatch returns, without a draw or another
  // Initialize call from the test.
  EXPECT_NE(dynamic_cast<ServiceEngine::GLBlendColorLayerWithTwoMaskFilter*>(
                dynamic_cast<EffectMakeupBlusherNormalMixColorCell*>(cell.get())->m_pFilter.get()),
            nullptr);

  mask->SelectValue(0);
  mask->Dispatch();
  EXPECT_EQ(data->GetRequireCount(19), 0);
  EXPECT_EQ(cell->m_vecRequireDataIndex, std::vector<int32_t>({0, 1, 2}));
}

class BlusherFilterTest : public lvtest::BlusherCellTest {};

// For face parsing masks the channel is the mask choice less 2: choice 7 gives 5 and choice 16
// gives 14. The colour variant keeps channel 0 for the material and puts this number in the extra
// channel, while the image variant puts it in its only mask channel. Form 2 selects the region
// filter, but only for face parsing masks: mask 1 with form 2 still gets the ordinary two-mask
// filter.
TEST_F(BlusherFilterTest, EachMaskChoiceAndFormMakesItsFilter) {
  struct Case {
    const char* type;
    int32_t mask;
    int32_t form;
    // A reference, because type_info cannot be copied. The objects typeid returns live until the
    // program ends, so the table can refer to them.
    const std::type_info& filter;
    // Holds -1 in rows whose filter has no mask channel to compare.
    int32_t maskChannel;
    int32_t extraChannel;  // colour variant only
  };
  using namespace ServiceEngine;
  const std::vector<Case> cases = {
      {"Color", 0, 0, typeid(GLBlendColorLayerWithMaskFilter), 0, -1},
      {"Color", 1, 2, typeid(GLBlendColorLayerWithTwoMaskFilter), 0, 0},
      {"Color", 7, 1, typeid(GLBlendColorLayerWithTwoMaskFilter), 0, 5},
      {"Color", 16, 0, typeid(GLBlendColorLayerWithTwoMaskFilter), 0, 14},
      {"Color", 3, 2, typeid(GLBlendColorLayerWithTwoMaskFilterWithRoiFaceParsing), 0, 1},
      {"Color", 20, 5, typeid(GLBlendColorLayerWithMaskFilter), 0, -1},
      {"Image", 0, 0, typeid(GLBlendImageLayerFilter), -1, -1},
      {"Image", 1, 1, typeid(GLBlendImageLayerWithMaskFilter), 0, -1},
      {"Image", 7, 1, typeid(GLBlendImageLayerWithMaskFilter), 5, -1},
      {"Image", 4, 2, typeid(GLBlendImageLayerWithFaceParsingRoiMaskFilter), 2, -1},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " mask " + std::to_string(c.mask) + " form " +
                 std::to_string(c.form));
    lv_json entry = lvtest::BlushEntry(c.type);
    // Set so that the checks below can see the value arrive in the filter's m_nBlendMode.
    entry["BlendType"] = 4;
    entry["TypeOpt"] = {{"Mask", c.mask}, {"FaceParsingMaskType", c.form}};
    auto cell = Read(entry);
    // Called without Initialize, so the choice of filter is tested without any material file being
    // written.
    ASSERT_TRUE(cell->InitFilter());
    if (auto* colour = dynamic_cast<EffectMakeupBlusherNormalMixColorCell*>(cell.get())) {
      ASSERT_NE(colour->m_pFilter, nullptr);
      // typeid on the dereferenced pointer compares the exact class. The casts that follow would
      // also accept a derived class, so they only serve to reach the channel members.
      EXPECT_EQ(typeid(*colour->m_pFilter), c.filter);
      EXPECT_EQ(colour->m_pFilter->m_nBlendMode, 4);
      if (auto* one = dynamic_cast<GLBlendColorLayerWithMaskFilter*>(colour->m_pFilter.get())) {
        EXPECT_EQ(one->m_nMaskChannelType, c.maskChannel);
      }
      if (auto* two = dynamic_cast<GLBlendColorLayerWithTwoMaskFilter*>(colour->m_pFilter.get())) {
        EXPECT_EQ(two->m_nMaskChannelType, c.maskChannel);
        EXPECT_EQ(two->m_nExtraMaskChannelType, c.extraChannel);
      }
    } else {
      auto* image = dynamic_cast<EffectMakeupBlusherNormalMixImageCell*>(cell.get());
      ASSERT_NE(image, nullptr);
      ASSERT_NE(image->m_pFilter, nullptr);
      EXPECT_EQ(typeid(*image->m_pFilter), c.filter);
      EXPECT_EQ(image->m_pFilter->m_nBlendMode, 4);
      if (auto* one = dynamic_cast<GLBlendImageLayerWithMaskFilter*>(image->m_pFilter.get())) {
        EXPECT_EQ(one->m_nMaskChannelType, c.maskChannel);
      }
    }
  }
}

// InitFilter makes nothing for form 3. A fresh cell then has no filter and reports failure, while
// a cell that already made one for form 1 reports success. True therefore means that a filter is
// held, not that a new one was made.
TEST_F(BlusherFilterTest, AnUnknownFormKeepsTheFilterHeldAndAFreshCellFails) {
  for (const char* type : {"Color", "Image"}) {
    SCOPED_TRACE(type);
    lv_json entry = lvtest::BlushEntry(type);
    entry["TypeOpt"] = {{"Mask", 4}, {"FaceParsingMaskType", 3}};
    auto fresh = Read(entry);
    EXPECT_FALSE(fresh->InitFilter());

    entry["TypeOpt"] = {{"Mask", 4}, {"FaceParsingMaskType", 1}};
    auto held = Read(entry);
    ASSERT_TRUE(held->InitFilter());
    // Written straight into the member, past the control, so that only the InitFilter call below
    // reacts to the change.
    held->m_nFaceParsingMaskType = 3;
    EXPECT_TRUE(held->InitFilter());
  }
  // A blend type without a name still makes a program, as the blend filters take it.
  lv_json entry = lvtest::BlushEntry("Color");
  entry.erase("BlendType");
  auto cell = Read(entry);
  // The member holds -1 when the entry has no "BlendType".
  EXPECT_EQ(dynamic_cast<EffectMakeupBlusherNormalMixColorCell*>(cell.get())->m_nBlendType, -1);
  EXPECT_TRUE(cell->InitFilter());
}

// Each refusal case removes or spoils one thing in an entry that otherwise initialises, so the
// failure can only come from that change.
TEST_F(BlusherFilterTest, InitializeNeedsTheDegreeTheMeshesAndAMaterialPath) {
  WriteMaterial("blush.png", 8, 8, lvtest::kBlushWhite);
  EXPECT_TRUE(Read(lvtest::BlushEntry("Color"))->Initialize());
  EXPECT_TRUE(Read(lvtest::BlushEntry("Image"))->Initialize());

  lv_json noDegree = lvtest::BlushEntry("Color");
  noDegree.erase("DegreeParam");
  EXPECT_FALSE(Read(noDegree)->Initialize());
  lv_json badMesh = lvtest::BlushEntry("Color");
  // Read accepts this mesh kind, and the refusal comes only when Initialize has to build the
  // meshes.
  badMesh["TypeOpt"] = {{"Mesh", 3}};
  EXPECT_FALSE(Read(badMesh)->Initialize());
  lv_json noPaths = lvtest::BlushEntry("Image");
  noPaths.erase("Paths");
  EXPECT_FALSE(Read(noPaths)->Initialize());

  // A missing file keeps an empty entry: the cell initialises and each draw is refused.
  lv_json missing = lvtest::BlushEntry("Color", "absent.png");
  auto cell = Read(missing);
  EXPECT_TRUE(cell->Initialize());
  ASSERT_EQ(cell->m_vecMaterialTextures.size(), 1u);
  // The null keeps the path's place in the list, so textures and paths stay matched by index.
  EXPECT_EQ(cell->m_vecMaterialTextures[0], nullptr);

  // Mesh kind 1 builds both side meshes at the cell's model version.
  lv_json sides = lvtest::BlushEntry("Image");
  sides["ModelVersion"] = 2;
  sides["TypeOpt"] = {{"Mesh", 1}};
  auto sided = Read(sides);
  ASSERT_TRUE(sided->Initialize());
  EXPECT_NE(sided->m_pLeftMeshBuf, nullptr);
  EXPECT_NE(sided->m_pRightMeshBuf, nullptr);
  // The mode is held by the context's face service, not by the cell, so building the meshes
  // changes state outside the cell.
  EXPECT_EQ(m_context->GetFace2DService()->m_pModelFace2D->m_nMode, 2);
}

TEST_F(BlusherFilterTest, MaterialsComeFromThePoolAndGoBackWithTheCell) {
  WriteMaterial("blush.png", 8, 8, lvtest::kBlushWhite);
  auto first = Read(lvtest::BlushEntry("Color"));
  auto second = Read(lvtest::BlushEntry("Image"));
  ASSERT_TRUE(first->Initialize());
  ASSERT_TRUE(second->Initialize());
  // Must come before the comparison below, since two materials that failed to load would both be
  // null and compare equal.
  ASSERT_NE(first->m_vecMaterialTextures[0], nullptr);
  // Both cut the same file to the same rectangles: one texture.
  EXPECT_EQ(first->m_vecMaterialTextures[0].get(), second->m_vecMaterialTextures[0].get());
  // Copied out now because the texture object may not be touched once the cells that hold it are
  // gone.
  const GLuint name = first->m_vecMaterialTextures[0]->m_nTextureId;
  first.reset();
  // The second cell still holds the texture, so destroying the first must not delete it.
  EXPECT_EQ(glIsTexture(name), GL_TRUE);
  second.reset();
  // With the last holder gone the texture is deleted at once. The pool does not keep it for later
  // use.
  EXPECT_EQ(glIsTexture(name), GL_FALSE);
}

class BlusherCheckDataTest : public lvtest::BlusherCellTest {};

// Without a face CheckData refuses the frame silently. With a face but without the chosen mask it
// refuses and logs one error that names the missing data. No mask is supplied anywhere in this
// test, so the mask option alone decides which message appears.
TEST_F(BlusherCheckDataTest, MissingMasksAreLoggedAndTheFrameIsNotDrawn) {
  lvtest::LogCapture log(LVCore::kLogError);
  auto plain = Read(lvtest::BlushEntry("Color"));
  EXPECT_FALSE(plain->CheckData());
  EXPECT_TRUE(log.Entries().empty());

  UpdateFace();
  EXPECT_TRUE(plain->CheckData());
  struct Case {
    lv_json typeOpt;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{{"Mask", 1}}, "EffectMakeupBlusherNormalBaseCell::CheckData::SkinMask Texture is invalid!"},
      {{{"Mask", 2}, {"FaceParsingMaskType", 0}},
       "EffectMakeupBlusherNormalBaseCell::CheckData::FaceParsing AllInOneNormalData is invalid!"},
      {{{"Mask", 2}, {"FaceParsingMaskType", 1}},
       "EffectMakeupBlusherNormalBaseCell::CheckData::FaceParsing IsolateNormalData is invalid!"},
      {{{"Mask", 2}, {"FaceParsingMaskType", 2}},
       "EffectMakeupBlusherNormalBaseCell::CheckData::FaceParsing IsolateNormalDataNoWarp is "
       "invalid!"},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    // Empties the capture so that the count of one below belongs to this case alone.
    log.Clear();
    lv_json entry = lvtest::BlushEntry("Image");
    entry["TypeOpt"] = c.typeOpt;
    EXPECT_FALSE(Read(entry)->CheckData());
    const std::vector<lvtest::LogEntry> entries = log.Entries();
    // An ASSERT, because the lines below index the first entry.
    ASSERT_EQ(entries.size(), 1u) << c.message;
    EXPECT_EQ(entries[0].text, c.message);
    EXPECT_EQ(entries[0].priority, kAndroidLogError);
    EXPECT_EQ(entries[0].tag, "EffectEngine");
  }
  lv_json otherForm = lvtest::BlushEntry("Image");
  otherForm["TypeOpt"] = {{"Mask", 2}, {"FaceParsingMaskType", 4}};
  // Form 4 matches none of the checks for mask data, so the frame passes although the mask is
  // still absent.
  EXPECT_TRUE(Read(otherForm)->CheckData());
}

// The drawing side of the failed check: there is a face but no skin mask, so the output has to
// match the frame that went in.
TEST_F(BlusherCheckDataTest, WithoutTheSkinMaskTheFrameStays) {
  WriteMaterial("blush.png", 8, 8, lvtest::kBlushWhite);
  UpdateFace();
  lv_json entry = lvtest::BlushEntry("Color");
  entry["TypeOpt"] = {{"Mask", 1}};
  auto cell = Read(entry);
  ASSERT_TRUE(cell->Initialize());
  const lvtest::FloatImage frame = PaintFrame();
  lvtest::FloatImage out;
  RenderCell(*cell, frame, frame, &out);
  // Keeps the largest difference over all channels, so a bad frame gives one failure instead of
  // one for every value.
  float worst = 0.0f;
  for (std::size_t i = 0; i < out.pixels.size(); ++i) {
    worst = std::max(worst, std::abs(out.pixels[i] - frame.pixels[i]));
  }
  // The bound is one step of an 8-bit channel, about 0.0039, not exact equality.
  EXPECT_LE(worst, 1.0f / 255.0f);
}

class BlusherWriteTest : public lvtest::BlusherCellTest {};

// The order matters here as well as the values, so the key lists are compared as sequences. The
// entry is read with the single "Shelter" key but written with "ShelterList", as the list {3}.
TEST_F(BlusherWriteTest, TheEntryGoesOutInItsKeyOrder) {
  WriteMaterial("blush.png", 8, 8, lvtest::kBlushWhite);
  lv_json entry = lvtest::BlushEntry("Color");
  entry["TypeOpt"] = {{"Shelter", 3}, {"Mask", 2}, {"Mesh", 1}, {"FaceParsingMaskType", 1}};
  auto cell = Read(entry);
  // "Paths" is written only once the materials are loaded. The image cell further down is not
  // initialised and so has no such key.
  ASSERT_TRUE(cell->Initialize());
  lv_json written;
  cell->Write(written);
  EXPECT_EQ(Keys(written),
            std::vector<std::string>({"EffectName", "Type", "BlendType", "MixColor", "Paths",
                                      "RoiRect", "ModelVersion", "Opacity", "TypeOpt",
                                      "ForceDisableFBOFetch", "DegreeParam"}));
  EXPECT_EQ(Keys(written["TypeOpt"]),
            std::vector<std::string>(
                {"ShelterList", "Mask", "Mesh", "FaceParsingMaskType", "ForceUseShelter"}));
  EXPECT_EQ(written["TypeOpt"]["ShelterList"], lv_json({3}));
  EXPECT_EQ(written["EffectName"], "MakeupBlusherNormal");
  EXPECT_EQ(written["Type"], "Color");
  EXPECT_EQ(written["Paths"], lv_json({"blush.png"}));
  EXPECT_EQ(written["RoiRect"], lv_json({70, 50, 851, 1121}));

  auto image = Read(lvtest::BlushEntry("Image"));
  lv_json imageWritten;
  image->Write(imageWritten);
  EXPECT_EQ(imageWritten.count("MixColor"), 0u);
  EXPECT_EQ(imageWritten.count("Paths"), 0u);  // no textures yet
  EXPECT_EQ(imageWritten["TypeOpt"].count("ShelterList"), 0u);

  // A disabled cell adds nothing to the output, not even its name.
  image->m_bEnable = false;
  lv_json none;
  image->Write(none);
  EXPECT_TRUE(none.is_null() || none.empty());
}

// Given a folder, Write exports the material files along with the entry. By default it saves the
// cut material with the cut rectangle, and with m_bSaveOrgData it copies the source file with the
// source rectangle. File and rectangle have to stay paired, or the material would be placed
// wrongly when read back.
TEST_F(BlusherWriteTest, MaterialsAreSavedOrCopiedAndReadBackAlike) {
  const uint8_t rose[4] = {232, 112, 136, 200};
  std::filesystem::create_directories(m_dir.Path() + "/a");
  std::filesystem::create_directories(m_dir.Path() + "/b");
  WriteMaterial("a/blush_01.png", 1000, 1500, rose);
  WriteMaterial("b/blush_02.png", 8, 8, lvtest::kBlushWhite);
  lv_json entry = lvtest::BlushEntry("Image");
  // The sources lie in two folders, but the written paths keep only the file names, since both
  // files end up side by side in the output folder.
  entry["Paths"] = {"a/blush_01.png", "b/blush_02.png"};
  auto cell = Read(entry);
  ASSERT_TRUE(cell->Initialize());
  // Without a cut the size check on the saved file would not show which version was written.
  ASSERT_TRUE(cell->m_bNeedRefineRoi);

  const std::string saved = m_dir.Path() + "/saved/";
  std::filesystem::create_directories(saved);
  lv_json written;
  cell->Write(written, saved);
  EXPECT_EQ(written["Paths"], lv_json({"blush_01.png", "blush_02.png"}));
  ServiceEngine::Image first(saved + "blush_01.png", false);
  EXPECT_EQ(first.m_nWidth, 851);  // the cut material
  EXPECT_EQ(first.m_nHeight, 1121);
  EXPECT_TRUE(std::filesystem::exists(saved + "blush_02.png"));

  // Read back from the output folder: the saved material is not cut again.
  auto again = ReadCell<EffectMakeupBlusherNormalMixImageCell>("MakeupBlusherNormal", written);
  // Emptied so that the second Read, now given the output folder, starts without paths from the
  // first.
  again->m_vecPaths.clear();
  again->Read(written, saved);
  again->GetRefineRoiRect();
  EXPECT_FALSE(again->m_bNeedRefineRoi);
  EXPECT_EQ(RectValues(again->m_refineRoiRect), RectValues(cell->m_refineRoiRect));

  // With "SaveOrgData" the sources are copied byte for byte with the source rectangle.
  cell->m_bSaveOrgData = true;
  // This folder is not created here, so Write has to make it before copying.
  const std::string copied = m_dir.Path() + "/copied/";
  lv_json original;
  cell->Write(original, copied);
  EXPECT_EQ(FileBytes(copied + "blush_01.png"), FileBytes(m_dir.Path() + "/a/blush_01.png"));
  EXPECT_EQ(FileBytes(copied + "blush_02.png"), FileBytes(m_dir.Path() + "/b/blush_02.png"));
  EXPECT_EQ(original["RoiRect"], lv_json({0, 0, 1000, 1500}));
}

class BlusherControlsTest : public lvtest::BlusherCellTest {};

// Checks the controls as one ordered list, since the order is what the user of the panel sees. The
// colour variant adds its colour control between the blend type and the shared ones.
TEST_F(BlusherControlsTest, TheVariantsControlsComeBeforeTheNineShared) {
  struct Expected {
    int32_t type;
    const char* label;
    const char* key;
  };
  const std::vector<Expected> shared = {
      {EffectEngine::kParamControlPathList, "素材列表", "PathList"},
      {EffectEngine::kParamControlRoiRect, "素材Roi", "RoiRect"},
      {EffectEngine::kParamControlBool, "保存原始数据", "SaveOrgData"},
      {EffectEngine::kParamControlComboBox, "模特图版本", ""},
      {EffectEngine::kParamControlSlider, "透明度", "Opacity"},
      {EffectEngine::kParamControlComboBox, "网格类型", "MeshType"},
      {EffectEngine::kParamControlSelectItem, "遮挡平滑", "ShelterType"},
      {EffectEngine::kParamControlComboBox, "蒙版选项", "MaskType"},
      {EffectEngine::kParamControlComboBox, "蒙版处理类型", "Maskdealtype"},
      {EffectEngine::kParamControlCheck, "强制关闭FBOFetch", "ForceDisableFBOFetch"},
  };
  for (const char* type : {"Color", "Image"}) {
    SCOPED_TRACE(type);
    std::vector<Expected> expected = {
        {EffectEngine::kParamControlComboBox, "妆容部位", "MakeUpPart"},
        {EffectEngine::kParamControlComboBox, "处理类型", "ProcessType"},
        {EffectEngine::kParamControlComboBox, "叠加类型", "BlendType"},
    };
    if (std::string(type) == "Color") {
      expected.push_back({EffectEngine::kParamControlColor, "纯色图层", ""});
    }
    expected.insert(expected.end(), shared.begin(), shared.end());
    lv_json entry = lvtest::BlushEntry(type, "dir/blush_01.png");
    // These files are never written: the controls need only the paths, not loaded textures.
    entry["Paths"] = {"dir/blush_01.png", "dir/blush_02.png"};
    auto cell = Read(entry, true);
    std::vector<EffectEngine::ParamControlBase*> controls;
    for (EffectEngine::ParamControlBase* control : cell->m_vecExposedParamControls) {
      // The degree's own controls are exposed first.
      if (control->GetKeyName() == "MakeUpPart") controls.clear();
      controls.push_back(control);
    }
    // An ASSERT, because the loop below indexes both lists by the same number.
    ASSERT_EQ(controls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(controls[i]->GetControlType(), expected[i].type) << i;
      EXPECT_EQ(controls[i]->GetLabel(), expected[i].label) << i;
      EXPECT_EQ(controls[i]->GetKeyName(), expected[i].key) << i;
      EXPECT_EQ(controls[i]->GetParamFlag(), -1) << i;
    }
    // The part and the process type are shown but cannot be changed.
    EXPECT_FALSE(controls[0]->IsEnabled());
    EXPECT_FALSE(controls[1]->IsEnabled());
    // Index of the first shared control, the path list: 4 for "Color" and 3 for "Image".
    const std::size_t base = expected.size() - shared.size();
    auto* paths = dynamic_cast<EffectEngine::ParamPathListControl*>(controls[base]);
    ASSERT_NE(paths, nullptr);
    ASSERT_EQ(paths->GetItems().size(), 2u);
    // A label is the item's index, a dot and the file name without its folder.
    EXPECT_EQ(paths->GetItems()[0].strLabel, "0.blush_01.png");
    EXPECT_EQ(paths->GetItems()[1].strLabel, "1.blush_02.png");
    // Selecting the second material hides the first one's controls; an index outside the
    // list changes nothing.
    paths->SelectIndex(1);
    paths->Dispatch();
    EXPECT_FALSE(controls[base + 1]->IsVisible());
    EXPECT_FALSE(controls[base + 2]->IsVisible());
    EXPECT_FALSE(controls[base + 3]->IsVisible());
    paths->SelectIndex(5);
    paths->Dispatch();
    EXPECT_EQ(cell->m_vecPaths.size(), 2u);
  }
}

TEST_F(BlusherControlsTest, TheControlsChangeWhatTheyName) {
  WriteMaterial("blush.png", 8, 8, lvtest::kBlushWhite);
  lv_json entry = lvtest::BlushEntry("Color");
  entry["MixColor"] = {255, 128, 0};
  auto cell = Read(entry, true);
  ASSERT_TRUE(cell->Initialize());
  auto* colourCell = dynamic_cast<EffectMakeupBlusherNormalMixColorCell*>(cell.get());
  ASSERT_NE(colourCell, nullptr);
  // Looks for key and type together, because several controls share an empty key and the key alone
  // would not single out the colour control. Gives null when nothing matches, so each result is
  // asserted before use.
  auto find = [&](const char* key, int32_t type) -> EffectEngine::ParamControlBase* {
    for (EffectEngine::ParamControlBase* control : cell->m_vecExposedParamControls) {
      if (control->GetKeyName() == key && control->GetControlType() == type) return control;
    }
    return nullptr;
  };
  auto* colour = dynamic_cast<EffectEngine::ParamColorControl*>(
      find("", EffectEngine::kParamControlColor));
  ASSERT_NE(colour, nullptr);
  EXPECT_TRUE(colour->GetFirstOption());
  EXPECT_FALSE(colour->GetSecondOption());
  // The control works in whole numbers from 0 to 255, so the stored 0.50196 has to come back as
  // 128. The fourth value, alpha, is 255.
  EXPECT_EQ(std::vector<int>(colour->GetColorValue(), colour->GetColorValue() + 4),
            std::vector<int>({255, 128, 0, 255}));
  const int next[4] = {0, 51, 255, 255};
  ASSERT_TRUE(colour->SetColorValue(next, 4));
  colour->Dispatch();
  // 51 / 255 is 0.2, so the control's value is scaled the same way as the entry's.
  EXPECT_FLOAT_EQ(colourCell->m_fMixColor[1], 0.2f);

  auto* roi = dynamic_cast<EffectEngine::ParamRoiRectControl*>(
      find("RoiRect", EffectEngine::kParamControlRoiRect));
  ASSERT_NE(roi, nullptr);
  const auto front = cell->m_pFrontMeshBuf;
  // 100.9 tells cutting off from rounding: the cell must end up with 100, not 101. The rectangle
  // lies inside the model face, so no cut is needed either.
  const float rect[4] = {100.9f, 100.0f, 200.0f, 200.0f};
  ASSERT_TRUE(roi->SetValue(rect, 4));
  roi->Dispatch();
  EXPECT_EQ(RectValues(cell->m_orgRoiRect), std::vector<int>({100, 100, 200, 200}));
  EXPECT_FALSE(cell->m_bNeedRefineRoi);
  EXPECT_EQ(cell->m_pFrontMeshBuf, front);  // the meshes are not rebuilt
  EXPECT_TRUE(cell->m_bIsInit);

  auto* shelter = dynamic_cast<EffectEngine::ParamSelectItemControl*>(
      find("ShelterType", EffectEngine::kParamControlSelectItem));
  ASSERT_NE(shelter, nullptr);
  shelter->m_vecSelectedItems = {3, 1};
  // The items were put straight into the member, so the change has to be marked by hand before
  // Dispatch.
  shelter->SetChanged(true);
  shelter->Dispatch();
  // The order of selection is kept, not sorted.
  EXPECT_EQ(cell->m_vecShelterList, std::vector<int32_t>({3, 1}));
  EXPECT_TRUE(cell->m_bUseShelter);
  shelter->m_vecSelectedItems.clear();
  shelter->SetChanged(true);
  shelter->Dispatch();
  // An empty list turns the smoothing off again, the same rule as when reading an entry.
  EXPECT_FALSE(cell->m_bUseShelter);

  auto* mesh = dynamic_cast<EffectEngine::ParamComboBoxControl*>(
      find("MeshType", EffectEngine::kParamControlComboBox));
  ASSERT_NE(mesh, nullptr);
  mesh->SelectValue(1);
  mesh->Dispatch();
  EXPECT_EQ(cell->m_nMeshType, 1);
  // Unlike the rectangle, a new mesh kind does rebuild: the side mesh is there and the cell is
  // still initialised when Dispatch returns.
  EXPECT_NE(cell->m_pLeftMeshBuf, nullptr);
  EXPECT_TRUE(cell->m_bIsInit);

  auto* blend = dynamic_cast<EffectEngine::ParamComboBoxControl*>(
      find("BlendType", EffectEngine::kParamControlComboBox));
  ASSERT_NE(blend, nullptr);
  EXPECT_EQ(blend->GetItems().size(), 14u);
  blend->SelectValue(2);
  blend->Dispatch();
  EXPECT_EQ(colourCell->m_nBlendType, 2);
  ASSERT_NE(colourCell->m_pFilter, nullptr);
  // Read through the cell again, since the dispatch may have replaced the filter. The new blend
  // type has to reach the filter as well as the cell's own member.
  EXPECT_EQ(colourCell->m_pFilter->m_nBlendMode, 2);
}

TEST_F(BlusherControlsTest, DumpSaysTheNameTypeAndStateAtTheVerboseLevelOnly) {
  WriteMaterial("blush.png", 8, 8, lvtest::kBlushWhite);
  auto cell = Read(lvtest::BlushEntry("Color"));
  ASSERT_TRUE(cell->Initialize());
  {
    // The inner block ends this capture before the quieter one starts, so the two levels do not
    // overlap.
    lvtest::LogCapture log(LVCore::kLogVerbose);
    cell->Dump();
    EXPECT_TRUE(log.Contains("Effect:MakeupBlusherNormal(Color) isInit: 1."));
    bool tagged = false;
    for (const lvtest::LogEntry& e : log.Entries()) {
      if (e.text.find("isInit") != std::string::npos) tagged = e.tag == "EffectEngine";
    }
    EXPECT_TRUE(tagged);
  }
  // Debug is one level above verbose, so the line from Dump must no longer appear.
  lvtest::LogCapture quiet(LVCore::kLogDebug);
  cell->Dump();
  EXPECT_FALSE(quiet.Contains("isInit"));
}

}  // namespace

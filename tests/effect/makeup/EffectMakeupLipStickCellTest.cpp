// The lipstick cells without their pixels: the keys read and written back, the face data and
// region code of each mask choice, the material rectangle against the lip mesh's frame, the
// filter each variant makes, the per-frame data check and its messages, the export of the
// entry, the tuning controls and the dump.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "config/log/Log.h"
#include "effect/engine/ParamControl.h"
#include "service/core/Face2DService.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "service/filter/GLNormalLutWithMaskFilter.h"
#include "service/filter/GLNormalLutWithTwoMaskFilter.h"
#include "service/filter/GLNormalLutWithTwoMaskWithFaceParsingFilter.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLVertexBufferObject.h"
#include "support/LogCapture.h"
#include "tests/effect/makeup/LipStickTestSupport.h"
#include "support/JsonKeys.h"

namespace {

using EffectEngine::EffectMakeupLipStickNormalLutCell;
using EffectEngine::EffectMakeupLipStickNormalMixImageCell;
using LVCore::lv_json;

using lvtest::JsonKeys;

// Checks what reading an entry sets up in a cell. Two of the tests never initialise it; the
// rectangle test does, because the rectangle is judged on the way to loading the materials.
class LipStickKeysTest : public lvtest::LipStickCellTest {};

TEST_F(LipStickKeysTest, EachMaskChoiceGivesItsFlagsDataAndRegionCode) {
  struct Case {
    int32_t mask;
    int32_t form;
    bool lipMask;
    bool parsing;
    // The plane of the mask to use, or -1 for no extra mask region. Choices 4 to 18 give the
    // choice minus 4, so 10 gives 6 and 18 gives 14. Choices 1 to 3 give 0, while 0 and values
    // outside 0 to 18 give -1.
    int32_t code;
    // The face data the cell asks for, compared in order. 0, 1, 2 and 16 are in every row; the
    // mask choice and form together add at most one more before the 16.
    std::vector<int32_t> kinds;
  };
  // The form picks the added data kind. For choice 3, forms 0 and 1 add 5 and form 2 adds 6; for
  // face parsing, forms 0, 1 and 2 add 9, 10 and 11. A form outside that range adds nothing, yet
  // the flags and the region code stay as the choice set them, as the rows {3, 3} and {18, -1}
  // show.
  const std::vector<Case> cases = {
      {0, 0, false, false, -1, {0, 1, 2, 16}},
      {1, 0, false, false, 0, {0, 1, 2, 16}},
      {2, 0, false, false, 0, {0, 1, 2, 16}},
      {3, 0, true, false, 0, {0, 1, 2, 5, 16}},
      {3, 1, true, false, 0, {0, 1, 2, 5, 16}},
      {3, 2, true, false, 0, {0, 1, 2, 6, 16}},
      {3, 3, true, false, 0, {0, 1, 2, 16}},
      {4, 0, false, true, 0, {0, 1, 2, 9, 16}},
      {5, 0, false, true, 1, {0, 1, 2, 9, 16}},
      {10, 1, false, true, 6, {0, 1, 2, 10, 16}},
      {18, 2, false, true, 14, {0, 1, 2, 11, 16}},
      {18, -1, false, true, 14, {0, 1, 2, 16}},
      {19, 0, false, false, -1, {0, 1, 2, 16}},
      {-3, 0, false, false, -1, {0, 1, 2, 16}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE("Mask " + std::to_string(c.mask) + " form " + std::to_string(c.form));
    // No paths are needed, since the flags and data kinds must be there straight after reading,
    // with no Initialize() call.
    lv_json entry = Entry("Lut", {});
    entry["TypeOpt"] = {{"Mask", c.mask}, {"FaceParsingMaskType", c.form}};
    auto cell = Read(entry);
    EXPECT_EQ(cell->m_bUseLipMask, c.lipMask);
    EXPECT_EQ(cell->m_bUseFaceParsingMask, c.parsing);
    EXPECT_EQ(cell->GetMaskRegionCode(), c.code);
    EXPECT_EQ(cell->m_vecRequireDataIndex, c.kinds);
  }
}

TEST_F(LipStickKeysTest, KeysReadScaledAndSwitchesWithoutTypeOptions) {
  lv_json entry = Entry("Image", {"a.png", "b.png"}, 55.5);
  entry["SwitchOpt"] = {{"SideFace", true}};
  entry["BlendType"] = 4;
  auto cell = Read(entry);
  // The entry holds a percentage and the cell a fraction: 55.5 becomes 0.555.
  EXPECT_FLOAT_EQ(cell->m_fOpacity, 0.555f);
  EXPECT_TRUE(cell->m_bSideFace);
  EXPECT_EQ(cell->m_strType, "Image");
  EXPECT_EQ(dynamic_cast<EffectMakeupLipStickNormalMixImageCell&>(*cell).m_nBlendType, 4);
  // File names from the entry are joined to the entry's directory on reading, and their order is
  // kept.
  EXPECT_EQ(cell->m_vecPaths,
            std::vector<std::string>({m_dir.Path() + "/a.png", m_dir.Path() + "/b.png"}));
  lv_json written;
  cell->Write(written);
  // Writing goes back to a whole percentage by rounding: 0.555 is 55.5 percent and goes out as 56,
  // where cutting off the fraction would give 55. A read and write round trip therefore doesn't
  // keep fractions of a percent.
  EXPECT_EQ(written["Opacity"], 56);

  lv_json shelter = Entry("Lut", {});
  // With both keys present the list wins and the single value 3 is not added to it. A single value
  // on its own becomes a list of one.
  shelter["TypeOpt"] = {{"Shelter", 3}, {"ShelterList", {10, 4}}};
  EXPECT_EQ(Read(shelter)->m_vecShelterList, std::vector<int32_t>({10, 4}));
  shelter["TypeOpt"] = {{"Shelter", 3}};
  EXPECT_EQ(Read(shelter)->m_vecShelterList, std::vector<int32_t>({3}));

  lv_json wrong = Entry("Lut", {});
  // A switch of the wrong JSON type must make the read throw rather than fall back to a default.
  wrong["SwitchOpt"] = {{"SideFace", "yes"}};
  EXPECT_ANY_THROW(Read(wrong));
}

TEST_F(LipStickKeysTest, TheMaterialRectangleMustHoldTheLipFrame) {
  // The expected frame is taken from the fixture rather than written as numbers, so the cases
  // below are offsets from it and follow it if it changes.
  const lv_json lips = TemplateRect();
  const int x = lips[0], y = lips[1], w = lips[2], h = lips[3];
  struct Case {
    const char* name;
    std::vector<int> rect;
    bool valid;
    bool cut;
  };
  // A rectangle is valid when it covers the lip frame on its sides, and it needs cutting only when
  // it is larger. In "larger x" the width is ample (the right edge ends at x + w + 5), but the
  // left edge starts one pixel inside the frame, which is enough to refuse it.
  const std::vector<Case> cases = {
      {"equal", {x, y, w, h}, true, false},
      {"larger on every side", {x - 10, y - 8, w + 20, h + 16}, true, true},
      {"larger x", {x + 1, y, w + 4, h}, false, false},
      {"too narrow", {x, y, w - 1, h}, false, false},
  };
  ASSERT_FALSE(cases.empty());
  WriteMaterial("lipmask.png", 64, 32, lvtest::kWhiteMaterial);
  WriteLut("lut.png", 64);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so that an error logged by an earlier rectangle can't satisfy the
    // check on the message below.
    lvtest::LogCapture log(LVCore::kLogError);
    lv_json entry = Entry("Lut", {"lipmask.png", "lut.png"});
    entry["RoiRect"] = c.rect;
    auto cell = Read(entry);
    const bool initialised = cell->Initialize();
    EXPECT_EQ(cell->m_bIsRoiValid, c.valid);
    EXPECT_EQ(cell->m_bNeedRefineRoi, c.cut);
    // A bad rectangle must stop the whole initialisation, not just skip the cut.
    EXPECT_EQ(initialised, c.valid);
    // The refined rectangle keeps the lip frame's width even when the entry's rectangle is
    // refused.
    EXPECT_EQ(cell->m_refineRoiRect.width, w);
    char message[160];
    std::snprintf(message, sizeof(message),
                  "EffectMakeupLipStickNormalBaseCell::GetRefineRoiRect:: OrgRoi = [%d, %d, %d, "
                  "%d] is invalid!",
                  c.rect[0], c.rect[1], c.rect[2], c.rect[3]);
    EXPECT_EQ(log.Contains(message), !c.valid);
    if (c.valid) {
      ASSERT_EQ(cell->m_vecMaterialTextures.size(), 2u);
      ASSERT_NE(cell->m_vecMaterialTextures[0], nullptr);
      // The mask is loaded whole, or scaled to the material rectangle and cut to the frame.
      EXPECT_EQ(cell->m_vecMaterialTextures[0]->m_nWidth, c.cut ? w : 64);
      // For the rectangle of w + 20 by h + 16 the texture comes out as w by h; for the equal one
      // it keeps the file's own 64 by 32, with no scaling to the frame.
      EXPECT_EQ(cell->m_vecMaterialTextures[0]->m_nHeight, c.cut ? h : 32);
    }
  }
}

// Initialises cells with real materials and looks at the filter objects they end up with; no frame
// is rendered here.
class LipStickFilterTest : public lvtest::LipStickCellTest {};

TEST_F(LipStickFilterTest, EachMaskChoiceAndFormMakesItsFilter) {
  struct Case {
    int32_t mask;
    int32_t form;
    // Exact filter classes expected for the look-up cell and the image cell under the same mask
    // options.
    const std::type_info* lut;
    const std::type_info* image;
    int32_t extraChannel;  // -1: the filter has no extra mask
  };
  using namespace ServiceEngine;
  // Choices 0 to 2 use the filter without an extra mask whatever the form, as {2, 2} shows. Form 2
  // picks the face-parsing class even for choice 3, which takes the carried mouth mask. The extra
  // channel is the region code: choice 18 gives 14.
  const std::vector<Case> cases = {
      {0, 0, &typeid(GLNormalLutWithMaskFilter), &typeid(GLBlendImageLayerFilter), -1},
      {1, 0, &typeid(GLNormalLutWithMaskFilter), &typeid(GLBlendImageLayerFilter), -1},
      {2, 2, &typeid(GLNormalLutWithMaskFilter), &typeid(GLBlendImageLayerFilter), -1},
      {3, 0, &typeid(GLNormalLutWithTwoMaskFilter), &typeid(GLBlendImageLayerWithMaskFilter), 0},
      {3, 2, &typeid(GLNormalLutWithTwoMaskWithFaceParsingFilter),
       &typeid(GLBlendImageLayerWithFaceParsingRoiMaskFilter), 0},
      {10, 1, &typeid(GLNormalLutWithTwoMaskFilter), &typeid(GLBlendImageLayerWithMaskFilter), 6},
      {18, 0, &typeid(GLNormalLutWithTwoMaskFilter), &typeid(GLBlendImageLayerWithMaskFilter), 14},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE("Mask " + std::to_string(c.mask) + " form " + std::to_string(c.form));
    lv_json lutEntry = LutEntry();
    lutEntry["TypeOpt"] = {{"Mask", c.mask}, {"FaceParsingMaskType", c.form}};
    auto lut = Read(lutEntry);
    ASSERT_TRUE(lut->Initialize());
    // A cast to a reference throws if Read() made another class, so a wrong variant ends the test
    // here instead of giving a null pointer.
    auto& lutCell = dynamic_cast<EffectMakeupLipStickNormalLutCell&>(*lut);
    ASSERT_NE(lutCell.m_pFilter, nullptr);
    // typeid compares the exact class, so a filter derived from the expected one would not pass.
    EXPECT_EQ(typeid(*lutCell.m_pFilter), *c.lut);
    EXPECT_EQ(lutCell.m_pFilter->m_nLutType, kNormalLut512x512);
    EXPECT_NE(lutCell.m_pVbo, nullptr);
    // Unlike typeid, this cast accepts derived classes. It has to succeed for the face-parsing
    // filter too, because {3, 2} lists channel 0 and the else branch accepts nothing but -1.
    if (auto* two = dynamic_cast<GLNormalLutWithTwoMaskFilter*>(lutCell.m_pFilter.get())) {
      EXPECT_EQ(two->m_nMaskChannelType, 0);
      EXPECT_EQ(two->m_nExtraMaskChannelType, c.extraChannel);
    } else {
      EXPECT_EQ(c.extraChannel, -1);
    }

    lv_json imageEntry = ImageEntry();
    // Both variants get the same mask options, so one table row covers the two.
    imageEntry["TypeOpt"] = lutEntry["TypeOpt"];
    auto image = Read(imageEntry);
    ASSERT_TRUE(image->Initialize());
    auto& imageCell = dynamic_cast<EffectMakeupLipStickNormalMixImageCell&>(*image);
    ASSERT_NE(imageCell.m_pFilter, nullptr);
    EXPECT_EQ(typeid(*imageCell.m_pFilter), *c.image);
    EXPECT_NE(imageCell.m_pVbo, nullptr);
  }
}

TEST_F(LipStickFilterTest, TheLookUpSizePicksTheLayoutAndAnUnknownFormMakesNoFilter) {
  WriteMaterial("lipmask.png", 64, 32, lvtest::kWhiteMaterial);
  WriteMaterial("odd.png", 100, 100, lvtest::kWhiteMaterial);
  // A look-up image of 100 x 100 fits neither layout. It is accepted and handled as the 64 x 64
  // one, so an odd size is no reason for Initialize() to fail.
  auto odd = Read(Entry("Lut", {"lipmask.png", "odd.png"}));
  ASSERT_TRUE(odd->Initialize());
  EXPECT_EQ(dynamic_cast<EffectMakeupLipStickNormalLutCell&>(*odd).m_pFilter->m_nLutType,
            ServiceEngine::kNormalLut64x64);

  for (const char* type : {"Lut", "Image"}) {
    SCOPED_TRACE(type);
    lv_json entry = std::string(type) == "Lut" ? LutEntry() : ImageEntry();
    // Choice 10 needs an extra mask and form 3 names no filter, so initialisation must fail and
    // leave the cell marked as not initialised.
    entry["TypeOpt"] = {{"Mask", 10}, {"FaceParsingMaskType", 3}};
    auto cell = Read(entry);
    EXPECT_FALSE(cell->Initialize());
    EXPECT_FALSE(cell->m_bIsInit);
  }
  // Without a degree nothing initialises.
  lv_json noDegree = LutEntry();
  noDegree.erase("DegreeParam");
  EXPECT_FALSE(Read(noDegree)->Initialize());
}

// The vertex buffer is taken at the first initialisation and held through every later one;
// a filter whose own initialisation fails is dropped, not kept from before.
TEST_F(LipStickFilterTest, TheVertexBufferIsHeldAndAFailedFilterIsDropped) {
  for (const char* type : {"Lut", "Image"}) {
    SCOPED_TRACE(type);
    auto cell = Read(std::string(type) == "Lut" ? LutEntry() : ImageEntry());
    ASSERT_TRUE(cell->Initialize());
    auto* lut = dynamic_cast<EffectMakeupLipStickNormalLutCell*>(cell.get());
    auto* image = dynamic_cast<EffectMakeupLipStickNormalMixImageCell*>(cell.get());
    ASSERT_TRUE(lut != nullptr || image != nullptr);
    // Both lambdas read the member again at each call, since InitFilter() replaces the filter and
    // a pointer saved earlier would be stale.
    auto vbo = [&] { return lut != nullptr ? lut->m_pVbo.get() : image->m_pVbo.get(); };
    // The two variants hold filters of different classes, so the address is returned as a plain
    // pointer, good for comparing with null.
    auto filter = [&]() -> const void* {
      return lut != nullptr ? static_cast<const void*>(lut->m_pFilter.get())
                            : static_cast<const void*>(image->m_pFilter.get());
    };
    ServiceEngine::GLVertexBufferObject* first = vbo();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(filter(), nullptr);
    // Clearing the flag makes the next Initialize() start from an uninitialised cell that still
    // owns its vertex buffer.
    cell->m_bIsInit = false;
    ASSERT_TRUE(cell->Initialize());
    EXPECT_EQ(vbo(), first);

    // Without a service context the new filter cannot make its program.
    ServiceEngine::ServiceContext* context = cell->m_pServiceContextRef;
    cell->m_pServiceContextRef = nullptr;
    EXPECT_FALSE(cell->InitFilter());
    // Null here means the old, working filter went too, so a failed rebuild can't go on drawing
    // with outdated settings.
    EXPECT_EQ(filter(), nullptr);
    cell->m_pServiceContextRef = context;
    EXPECT_TRUE(cell->InitFilter());
    EXPECT_NE(filter(), nullptr);
    EXPECT_EQ(vbo(), first);
  }
}

// Covers the conditions under which a cell must refuse to draw, and the strength it takes from the
// occlusion list.
class LipStickCheckDataTest : public lvtest::LipStickCellTest {};

TEST_F(LipStickCheckDataTest, MissingDataIsLoggedAndNothingIsDrawn) {
  {
    lvtest::LogCapture log(LVCore::kLogError);
    WriteMaterial("lipmask.png", 64, 32, lvtest::kWhiteMaterial);
    // A look-up cell needs two materials, the mask and the look-up image. With the first alone,
    // loading fails and Initialize() passes the failure on.
    auto one = Read(Entry("Lut", {"lipmask.png"}));
    EXPECT_FALSE(one->Initialize());
    bool tagged = false;
    for (const auto& e : log.Entries()) {
      // Text and tag must sit on the same log entry; the running "or" keeps a match once it is
      // found.
      tagged = tagged || (e.text.find("EffectMakeupLipStickNormalLutCell::Initialize:: "
                                      "LoadMaterial return false!") != std::string::npos &&
                          e.tag == "ServiceEngine");
    }
    EXPECT_TRUE(tagged);
  }
  struct Case {
    lv_json typeOpt;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{{"Mask", 3}, {"FaceParsingMaskType", 0}},
       "EffectLipStickNormalMixImageCell::CheckData::LipMaskTextureInfo is invalid!"},
      {{{"Mask", 5}, {"FaceParsingMaskType", 1}},
       "EffectMakeupLipStickNormalBaseCell::CheckData::FaceParsing IsolateNormalData is invalid!"},
  };
  ASSERT_FALSE(cases.empty());
  const lvtest::FloatImage frame = PaintFrame();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    lv_json entry = LutEntry();
    entry["TypeOpt"] = c.typeOpt;
    auto cell = Read(entry);
    // Initialisation succeeds although the face will carry no mask, because that data belongs to a
    // frame and is checked when rendering.
    ASSERT_TRUE(cell->Initialize());
    ASSERT_NE(UpdateFace(), nullptr);
    // Opened after the set-up, so the message can only come from the render call.
    lvtest::LogCapture log(LVCore::kLogError);
    lvtest::FloatImage out;
    RenderCell(*cell, frame, frame, &out);
    EXPECT_TRUE(log.Contains(c.message));
    // Half of one 8-bit level, about 0.002: a change of a single level in any pixel fails the
    // check.
    EXPECT_LT(lvtest::MaxDifference(out, frame), 0.5f / 255);
  }

  // Without a model face the lip mesh cannot be built.
  auto cell = Read(LutEntry());
  ASSERT_TRUE(cell->Initialize());
  ASSERT_NE(UpdateFace(), nullptr);
  ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
  // The mesh buffer is dropped together with the model face. With the buffer left in place, the
  // check could still find a mesh and never need the model.
  faces->m_pLipStickMeshBufferInfo.reset();
  faces->m_pModelFace2D.reset();
  lvtest::LogCapture log(LVCore::kLogError);
  EXPECT_FALSE(cell->CheckData());
  EXPECT_TRUE(log.Contains("EffectMakeupLipStickNormalBaseCell::CheckData::LipStickMeshBufInfo "
                           "is invalid!"));
}

TEST_F(LipStickCheckDataTest, TheOcclusionListIsIgnoredUnderACarriedMouthMaskOrFaceParsing) {
  auto registered = Read(Entry("Lut", {}));
  ServiceEngine::Face2DInfo* face = UpdateFace();
  ASSERT_NE(face, nullptr);
  SetShelterWeight(1, 10, 0.25f);
  SetShelterWeight(1, 3, 0.5f);
  struct Case {
    int32_t mask;
    bool carried;
    float factor;
  };
  // The weights multiply: 0.25 times 0.5 is 0.125. The list is set aside, giving 1, for choice 3
  // when the face carries a mouth mask, and for a face-parsing choice such as 7 even without one.
  // A carried mask changes nothing under choice 0, which doesn't use it.
  const std::vector<Case> cases = {
      {0, false, 0.125f}, {0, true, 0.125f}, {3, false, 0.125f}, {3, true, 1.0f}, {7, false, 1.0f},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    lv_json entry = Entry("Lut", {});
    entry["TypeOpt"] = {{"ShelterList", {10, 3}}, {"Mask", c.mask}};
    auto cell = Read(entry);
    // The face record is shared by all cases, so the flag is set every time, before the factor is
    // asked for.
    face->m_bHasLipMask = c.carried;
    EXPECT_FLOAT_EQ(cell->GetShelterFactor(*face), c.factor);
  }
}

class LipStickWriteTest : public lvtest::LipStickCellTest {};

TEST_F(LipStickWriteTest, TheEntryGoesOutInItsKeyOrder) {
  lv_json entry = ImageEntry();
  // The single "Shelter" value is read here but goes out as "ShelterList", the one form that is
  // written.
  entry["TypeOpt"] = {{"Shelter", 10}, {"Mask", 3}, {"FaceParsingMaskType", 2}};
  auto cell = Read(entry);
  ASSERT_TRUE(cell->Initialize());
  lv_json written;
  cell->Write(written);
  EXPECT_EQ(JsonKeys(written),
            std::vector<std::string>({"EffectName", "Type", "BlendType", "Paths", "Opacity",
                                      "RoiRect", "TypeOpt", "SwitchOpt", "ForceDisableFBOFetch",
                                      "DegreeParam"}));
  EXPECT_EQ(JsonKeys(written["TypeOpt"]),
            std::vector<std::string>({"ShelterList", "Mask", "FaceParsingMaskType"}));
  EXPECT_EQ(written["SwitchOpt"], lv_json({{"SideFace", false}}));
  // The bare file name is written, not the full path the cell holds after reading, so the entry
  // stays valid if its directory moves.
  EXPECT_EQ(written["Paths"], lv_json({"lipstick.png"}));
  EXPECT_EQ(written["RoiRect"], TemplateRect());

  auto lut = Read(LutEntry());
  ASSERT_TRUE(lut->Initialize());
  lv_json lutWritten;
  lut->Write(lutWritten);
  // The look-up variant has no "BlendType", so "Paths" moves up to the third place.
  EXPECT_EQ(JsonKeys(lutWritten)[2], "Paths");
  EXPECT_EQ(lutWritten["Type"], "Lut");
  // With no occlusion set, the key is left out instead of being written as an empty list.
  EXPECT_EQ(lutWritten["TypeOpt"].count("ShelterList"), 0u);

  // A disabled cell adds nothing to the output, even though it is initialised.
  lut->m_bEnable = false;
  lv_json none;
  lut->Write(none);
  EXPECT_TRUE(none.is_null() || none.empty());
}

class LipStickControlsTest : public lvtest::LipStickCellTest {};

TEST_F(LipStickControlsTest, TheVariantsControlsComeBeforeTheEightShared) {
  // Collects the labels in display order. The expected texts are the labels as shown to the user,
  // so renaming or moving a control must be matched here.
  auto keys = [](EffectEngine::EffectBaseCell& cell) {
    std::vector<std::string> names;
    for (EffectEngine::ParamControlBase* control : cell.m_vecExposedParamControls) {
      names.push_back(control->GetLabel());
    }
    return names;
  };
  auto lut = Read(LutEntry(), true);
  // The degree's slider first, the base's fetch switch last.
  EXPECT_EQ(keys(*lut), std::vector<std::string>({"", "妆容部位", "处理类型", "素材列表", "素材Roi",
                                                  "保存原始数据", "透明度", "支持侧脸",
                                                  "遮挡平滑", "蒙版选项", "蒙版处理类型",
                                                  "强制关闭FBOFetch"}));
  auto image = Read(ImageEntry(), true);
  EXPECT_EQ(keys(*image)[3], "叠加类型");
  // One more than the look-up cell's twelve: the blend type, placed right after the two controls
  // that name the part and the type.
  EXPECT_EQ(keys(*image).size(), 13u);
  // Those two are shown for information and can't be edited.
  EXPECT_FALSE(image->m_vecExposedParamControls[1]->IsEnabled());
  EXPECT_FALSE(image->m_vecExposedParamControls[2]->IsEnabled());

  // Without paths there are no material controls.
  auto bare = Read(Entry("Lut", {}), true);
  // Twelve less the three material controls.
  EXPECT_EQ(keys(*bare).size(), 9u);
  EXPECT_FALSE(bare->LoadMaterial());
}

TEST_F(LipStickControlsTest, TheControlsChangeWhatTheyName) {
  WriteLut("small.png", 64);
  auto cell = Read(LutEntry(), true);
  ASSERT_TRUE(cell->Initialize());
  auto& lut = dynamic_cast<EffectMakeupLipStickNormalLutCell&>(*cell);
  ASSERT_EQ(lut.m_pFilter->m_nLutType, ServiceEngine::kNormalLut512x512);

  // The second path changed to a 64 x 64 look-up image rebuilds the filter for its layout.
  auto* paths = dynamic_cast<EffectEngine::ParamPathListControl*>(Control(*cell, "素材列表"));
  ASSERT_NE(paths, nullptr);
  EXPECT_EQ(paths->GetItems()[0].strLabel, "0.lipmask.png");
  paths->SelectIndex(1);
  paths->SetCurrentPath(m_dir.Path() + "/small.png");
  paths->Dispatch();
  EXPECT_TRUE(cell->m_bIsInit);
  EXPECT_EQ(lut.m_pFilter->m_nLutType, ServiceEngine::kNormalLut64x64);
  EXPECT_FALSE(Control(*cell, "素材Roi")->IsVisible());

  // The mask type shows the mask form only for the face-parsing choices.
  auto* mask = dynamic_cast<EffectEngine::ParamComboBoxControl*>(Control(*cell, "蒙版选项"));
  ASSERT_NE(mask, nullptr);
  // One item for each choice from 0 to 18.
  ASSERT_EQ(mask->GetItems().size(), 19u);
  EffectEngine::ParamControlBase* form = Control(*cell, "蒙版处理类型");
  EXPECT_FALSE(form->IsVisible());
  // 4 and 18 are the two ends of the face-parsing range and 3 is the choice just below it. 0 comes
  // last on purpose: the check after the loop expects the filter without an extra mask.
  for (int32_t value : {4, 18, 3, 0}) {
    SCOPED_TRACE(value);
    mask->SelectValue(value);
    mask->Dispatch();
    EXPECT_EQ(form->IsVisible(), value >= 4);
    EXPECT_EQ(cell->m_nMaskOption, value);
    EXPECT_EQ(cell->m_bUseLipMask, value == 3);
    // Every change of choice must leave the cell initialised, with its filter rebuilt, and not
    // wait for a later Initialize().
    EXPECT_TRUE(cell->m_bIsInit);
  }
  EXPECT_EQ(typeid(*lut.m_pFilter), typeid(ServiceEngine::GLNormalLutWithMaskFilter));

  auto* side = dynamic_cast<EffectEngine::ParamBoolControl*>(Control(*cell, "支持侧脸"));
  ASSERT_NE(side, nullptr);
  side->SetValue(true);
  Dispatch(side);
  EXPECT_TRUE(cell->m_bSideFace);
}

TEST_F(LipStickControlsTest, DumpSaysTheNameTypeAndStateAtTheVerboseLevelOnly) {
  auto cell = Read(LutEntry());
  ASSERT_TRUE(cell->Initialize());
  {
    // The inner block ends this capture before the second one starts, so the line logged here
    // can't be found in the quieter capture.
    lvtest::LogCapture log(LVCore::kLogVerbose);
    cell->Dump();
    EXPECT_TRUE(log.Contains("Effect:MakeupLipStickNormal(Lut) isInit: 1."));
  }
  lvtest::LogCapture quiet(LVCore::kLogDebug);
  cell->Dump();
  EXPECT_FALSE(quiet.Contains("isInit"));
}

}  // namespace

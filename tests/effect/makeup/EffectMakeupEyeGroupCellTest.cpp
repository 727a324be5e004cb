// The eye-shadow group cells without their pixels: the keys and the switches and face data
// they give, a material record per eye made anew by each read and cut to its eye, the
// initialisation of the materials and its messages, the per-frame data check, the export of
// the entry and its files, the filters of each mask choice, the tuning controls and the dump.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "config/log/Log.h"
#include "effect/engine/ParamControl.h"
#include "service/core/Face2DService.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "service/filter/GLNormalLutWithMaskFilter.h"
#include "service/filter/GLNormalLutWithTwoMaskFilter.h"
#include "service/filter/GLNormalLutWithTwoMaskWithFaceParsingFilter.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLUtils.h"
#include "service/image/Image.h"
#include "support/LogCapture.h"
#include "support/JsonKeys.h"
#include "tests/effect/makeup/EyeShadowGroupTestSupport.h"

namespace {

using EffectEngine::EffectMakeupEyeGroupBaseCell;
using EffectEngine::EffectMakeupEyeGroupLutCell;
using EffectEngine::EffectMakeupEyeGroupMixImageCell;
using EffectEngine::EffectMakeupEyeNormalGroupBaseCell;
using EffectEngine::EffectMakeupEyeSymmetryGroupBaseCell;
using LVCore::lv_json;
using lvtest::EyeGroupClass;
using FaceMaterialPtr = std::shared_ptr<EffectEngine::FaceMaterialInfo>;

using lvtest::JsonKeys;

// Parameterised fixture: every TEST_P runs once for each entry of lvtest::kEyeGroupClasses. An
// entry pairs a mesh, normal or symmetric, with a look-up or an image variant, so the tests branch
// on Kind().IsSymmetric() and Kind().IsLut() where the expected results differ. A new class added
// to that list is picked up by all of these tests without further work.
class EyeGroupTest : public lvtest::EyeShadowGroupTest,
                     public ::testing::WithParamInterface<EyeGroupClass> {
 protected:
  const EyeGroupClass& Kind() const { return GetParam(); }
  // Builds the prefix that the cells put before their log messages. It depends on the mesh and not
  // on the variant: the look-up and the image cell of the "Normal" mesh both log as
  // "EffectMakeupEyeNormalGroupBaseCell".
  std::string ClassName() const {
    return std::string("EffectMakeupEye") + Kind().mesh + "GroupBaseCell";
  }
  // Tests that look at m_vecParamControls pass true for controls; the default leaves the argument
  // false for those that need the cell alone.
  std::unique_ptr<EffectMakeupEyeGroupBaseCell> ReadEntry(const lv_json& entry,
                                                          bool controls = false) {
    return ReadGroup(Kind(), entry, controls);
  }
  // The look-up cell's filters, or the image cell's, as base filters.
  static ServiceEngine::GLBaseFilter* Filter(EffectMakeupEyeGroupBaseCell& cell, bool left) {
    // The filter members belong to the two cell templates and not to the shared base, so each of
    // the four instantiations is tried in turn. The result is null when the cell is none of them
    // or its filter has not been made. The cell keeps ownership, so the pointer must not be held
    // across an action that remakes the filters.
    if (auto* lut = dynamic_cast<EffectMakeupEyeGroupLutCell<EffectMakeupEyeNormalGroupBaseCell>*>(&cell)) {
      return (left ? lut->m_pLeftProcessFilter : lut->m_pRightProcessFilter).get();
    }
    if (auto* lut = dynamic_cast<EffectMakeupEyeGroupLutCell<EffectMakeupEyeSymmetryGroupBaseCell>*>(&cell)) {
      return (left ? lut->m_pLeftProcessFilter : lut->m_pRightProcessFilter).get();
    }
    if (auto* image = dynamic_cast<EffectMakeupEyeGroupMixImageCell<EffectMakeupEyeNormalGroupBaseCell>*>(&cell)) {
      return (left ? image->m_pLeftProcessFilter : image->m_pRightProcessFilter).get();
    }
    auto* image = dynamic_cast<EffectMakeupEyeGroupMixImageCell<EffectMakeupEyeSymmetryGroupBaseCell>*>(&cell);
    if (image == nullptr) return nullptr;
    return (left ? image->m_pLeftProcessFilter : image->m_pRightProcessFilter).get();
  }
  std::string LutPath(EffectMakeupEyeGroupBaseCell& cell) const {
    if (auto* n = dynamic_cast<EffectMakeupEyeGroupLutCell<EffectMakeupEyeNormalGroupBaseCell>*>(&cell)) {
      return n->m_strLutPath;
    }
    auto* s = dynamic_cast<EffectMakeupEyeGroupLutCell<EffectMakeupEyeSymmetryGroupBaseCell>*>(&cell);
    return s == nullptr ? std::string() : s->m_strLutPath;
  }
};

TEST_P(EyeGroupTest, TheClassesCarryTheirBaseTypeAndMesh) {
  auto cell = ReadEntry(GroupEntry(Kind()));
  EXPECT_EQ(cell->m_strType, Kind().type);
  if (Kind().IsSymmetric()) {
    EXPECT_NE(dynamic_cast<EffectMakeupEyeSymmetryGroupBaseCell*>(cell.get()), nullptr);
    // Addresses are compared, so Kind() has to return a reference to the shared mesh constant;
    // returning a copy with equal contents would fail here.
    EXPECT_EQ(&cell->Kind(), &EffectEngine::kSymmetryEyeShadowMesh);
  } else {
    EXPECT_NE(dynamic_cast<EffectMakeupEyeNormalGroupBaseCell*>(cell.get()), nullptr);
    EXPECT_EQ(&cell->Kind(), &EffectEngine::kNormalEyeShadowMesh);
  }
  // The parser makes the same class from the entry.
  const lv_json entry = GroupEntry(Kind());
  ASSERT_TRUE(LoadEffects(lv_json({{"Effects", {entry}}}).dump()));
}

// Two rules are covered. Occlusion is on for an eye when its list is not empty and there is either
// no mask (-1) or the force switch. The face data is {0, 1, 2}, and a mask adds one more kind by
// its form: 0 adds 9, 1 adds 10, 2 adds 11, and the other forms tried add nothing.
TEST_P(EyeGroupTest, KeysGiveTheSwitchesAndFaceData) {
  struct Case {
    int32_t mask;
    int32_t form;
    bool force;
    bool leftShelter;
    bool rightShelter;
    std::vector<int32_t> kinds;
  };
  // For example, {-1, 0} gets no 9 although its form is 0, because there is no mask, and its left
  // occlusion stays on. {0, 0} gets the 9 and loses the occlusion, and the same pair with the
  // force switch gets both.
  const std::vector<Case> cases = {
      {-1, 0, false, true, false, {0, 1, 2}},   {0, 0, false, false, false, {0, 1, 2, 9}},
      {0, 0, true, true, false, {0, 1, 2, 9}},  {1, 1, false, false, false, {0, 1, 2, 10}},
      {1, 2, false, false, false, {0, 1, 2, 11}}, {2, 5, false, false, false, {0, 1, 2}},
      {2, -1, true, true, false, {0, 1, 2}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE("Mask " + std::to_string(c.mask) + " form " + std::to_string(c.form));
    lv_json entry = GroupEntry(Kind());
    // The left eye alone is given a list, so the right flag stays false in every case: forcing
    // does not switch on an eye that has nothing to test against.
    entry["Left"]["ShelterList"] = {3};
    entry["TypeOpt"] = {{"Mask", c.mask}, {"FaceParsingMaskType", c.form}};
    entry["SwitchOpt"] = {{"ForceUseShelter", c.force}};
    auto cell = ReadEntry(entry);
    EXPECT_EQ(cell->m_bUseMask, c.mask != -1);
    EXPECT_EQ(cell->m_bUseLeftShelter, c.leftShelter);
    EXPECT_EQ(cell->m_bUseRightShelter, c.rightShelter);
    EXPECT_EQ(cell->m_vecRequireDataIndex, c.kinds);
  }

  lv_json entry = GroupEntry(Kind(), 37);
  entry["IsOnlyFitUpper"] = true;
  entry["Right"]["ShelterList"] = {4, 10};
  auto cell = ReadEntry(entry);
  EXPECT_FLOAT_EQ(cell->m_fOpacity, 0.37f);
  EXPECT_TRUE(cell->m_bIsOnlyFitUpper);
  EXPECT_EQ(cell->m_vecRightShelterList, std::vector<int32_t>({4, 10}));
  EXPECT_TRUE(cell->m_bUseRightShelter);
  EXPECT_EQ(cell->m_pLeftMaterialInfo->m_strPath, m_dir.Path() + "/left.png");
  lv_json written;
  cell->Write(written);
  EXPECT_EQ(written["Opacity"], 37);
  // The stored fraction is turned back into a whole percentage by rounding: 0.376 is 37.6 percent
  // and comes out as 38, where cutting off the decimals would give 37.
  cell->m_fOpacity = 0.376f;
  cell->Write(written);
  EXPECT_EQ(written["Opacity"], 38);

  // Without "Opacity" the cell draws at full strength.
  lv_json plain = GroupEntry(Kind());
  plain.erase("Opacity");
  EXPECT_FLOAT_EQ(ReadEntry(plain)->m_fOpacity, 1.0f);

  // A short rectangle keeps the default, with a line; a wrong type raises the reader's error.
  lv_json shortRect = GroupEntry(Kind());
  // The width given here equals the default one, so the height of 1500 is what shows that the
  // default rectangle is still in place.
  shortRect["Left"]["RoiRect"] = {0, 0, 1000};
  {
    lvtest::LogCapture log(LVCore::kLogError);
    auto shortCell = ReadEntry(shortRect);
    EXPECT_EQ(shortCell->m_pLeftMaterialInfo->m_orgRoiRect.width, 1000);
    EXPECT_EQ(shortCell->m_pLeftMaterialInfo->m_orgRoiRect.height, 1500);
    EXPECT_TRUE(log.Contains(ClassName() + "::ReadMaterial::RoiRect holds 3 numbers"));
  }
  lv_json wrong = GroupEntry(Kind());
  wrong["Left"]["ShelterList"] = "3";
  // The error has to reach the caller of the read; swallowing it would leave a cell that looks
  // complete but has lost its occlusion list.
  EXPECT_ANY_THROW(ReadEntry(wrong));
}

TEST_P(EyeGroupTest, EachReadMakesNewMaterialsCutToTheirEyes) {
  lv_json entry = GroupEntry(Kind());
  // Fractions are cut off and not rounded: 0.9 becomes 0, where rounding would give 1, and 1000.5
  // becomes 1000.
  entry["Left"]["RoiRect"] = {0.9, 0, 1000.5, 1500};
  auto cell = ReadEntry(entry);
  // The material type tells both the mesh and the eye: 4 and 5 are left and right on the normal
  // mesh, 6 and 7 on the symmetric one.
  const int32_t leftType = Kind().IsSymmetric() ? 6 : 4;
  EXPECT_EQ(cell->m_pLeftMaterialInfo->m_nType, leftType);
  EXPECT_EQ(cell->m_pRightMaterialInfo->m_nType, leftType + 1);
  EXPECT_EQ(cell->m_pLeftMaterialInfo->m_orgRoiRect.x, 0);
  EXPECT_EQ(cell->m_pLeftMaterialInfo->m_orgRoiRect.width, 1000);
  ASSERT_TRUE(cell->Initialize());
  // The two cuts lie side by side in the 1000 by 1500 rectangle: the left eye takes x from 200 up
  // to 500, the right from 500 up to 800, and both take y from 400 up to 700. The texture size
  // must equal the cut, which is why 300 is checked on the record and on the texture.
  const int expectedX[2] = {200, 500};
  const FaceMaterialPtr materials[2] = {cell->m_pLeftMaterialInfo, cell->m_pRightMaterialInfo};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const LVCore::Rect_<int>& r = materials[i]->m_refineRoiRect;
    EXPECT_EQ(r.x, expectedX[i]);
    EXPECT_EQ(r.y, 400);
    EXPECT_EQ(r.width, 300);
    EXPECT_EQ(r.height, 300);
    ASSERT_NE(materials[i]->m_pMaterialTexture, nullptr);
    EXPECT_EQ(materials[i]->m_pMaterialTexture->m_nWidth, 300);
    EXPECT_EQ(materials[i]->m_pMaterialTexture->m_nHeight, 300);
  }
  // A second initialisation reloads nothing.
  const ServiceEngine::GLTexture* left = cell->m_pLeftMaterialInfo->m_pMaterialTexture.get();
  EXPECT_TRUE(cell->InitMaterial());
  EXPECT_EQ(cell->m_pLeftMaterialInfo->m_pMaterialTexture.get(), left);

  // Read again without "Left": new records, the left one without a path.
  const FaceMaterialPtr before = cell->m_pLeftMaterialInfo;
  lv_json again = GroupEntry(Kind());
  again.erase("Left");
  cell->Read(again, m_dir.Path() + "/");
  // The copy in before keeps the old record alive. Without it the new record could be allocated at
  // the same address and the comparison would prove nothing.
  EXPECT_NE(cell->m_pLeftMaterialInfo, before);
  EXPECT_TRUE(cell->m_pLeftMaterialInfo->m_strPath.empty());
  EXPECT_FALSE(cell->m_pLeftMaterialInfo->m_bIsInit);
}

// InitMaterial loads the left material first and stops at the first failure. The cell's own flag
// needs both, so one eye can be ready while the cell is not.
TEST_P(EyeGroupTest, AMaterialThatCannotLoadKeepsTheCellUninitialised) {
  // Only "Left": the right material has no path.
  {
    lv_json entry = GroupEntry(Kind());
    entry.erase("Right");
    auto cell = ReadEntry(entry);
    lvtest::LogCapture log(LVCore::kLogError);
    EXPECT_FALSE(cell->Initialize());
    EXPECT_FALSE(cell->m_bIsInit);
    // The left material was loaded before the right one failed, and it is not rolled back.
    EXPECT_TRUE(cell->m_pLeftMaterialInfo->m_bIsInit);
    EXPECT_FALSE(cell->m_pRightMaterialInfo->m_bIsInit);
    const std::vector<std::string> texts = log.Texts();
    const auto empty = std::find(texts.begin(), texts.end(),
                                 "FaceMaterialInfo::Initialize:: Material path is empty");
    const auto failed =
        std::find(texts.begin(), texts.end(), ClassName() + "::InitMaterial::return false");
    // Both searches are checked before the iterators are compared, since end() would make the
    // order meaningless. The order itself matters to whoever reads the log: the material's reason
    // comes first, then the cell's summary line.
    ASSERT_NE(empty, texts.end());
    ASSERT_NE(failed, texts.end());
    EXPECT_LT(empty, failed);
    for (const lvtest::LogEntry& e : log.Entries()) EXPECT_EQ(e.tag, "EffectEngine") << e.text;
  }
  // Only "Right": the left fails and the right is not even tried.
  {
    lv_json entry = GroupEntry(Kind());
    entry.erase("Left");
    auto cell = ReadEntry(entry);
    EXPECT_FALSE(cell->Initialize());
    EXPECT_FALSE(cell->m_pRightMaterialInfo->m_bIsInit);
    // A null texture together with a cleared flag shows that no load was attempted, although the
    // right entry is complete and would have loaded.
    EXPECT_EQ(cell->m_pRightMaterialInfo->m_pMaterialTexture, nullptr);
    // Written back with an empty "Path".
    lv_json written;
    cell->Write(written);
    EXPECT_EQ(written["Left"]["Path"], "");
  }
  // A right material file that does not load.
  {
    lv_json entry = GroupEntry(Kind());
    entry["Right"]["Path"] = "missing.png";
    auto cell = ReadEntry(entry);
    lvtest::LogCapture log(LVCore::kLogError);
    EXPECT_FALSE(cell->Initialize());
    EXPECT_TRUE(log.Contains(ClassName() + "::InitMaterial::return false"));
  }
  // A cell that never read its entry has no records.
  {
    lv_json entry = GroupEntry(Kind());
    auto cell = ReadEntry(entry);
    // Resetting one record is enough to imitate this state. InitMaterial then logs the missing
    // record and returns false instead of dereferencing the null pointer.
    cell->m_pRightMaterialInfo.reset();
    lvtest::LogCapture log(LVCore::kLogError);
    EXPECT_FALSE(cell->InitMaterial());
    EXPECT_TRUE(log.Contains(ClassName() + "::InitMaterial::Left Material Info Obj "));
  }
}

// Number of eye mesh builds refused by FailEyeMeshes. The hook is a plain function that cannot
// capture, so the count lives at file scope and must be set to zero before use, as the test runs
// once per class in the same process.
int g_meshBuilds = 0;
// Build hook for the face service: returning true lets a build go ahead and false makes it fail.
// The text "EyeMeshBuf" occurs in both the normal and the symmetric buffer's name, so one hook
// serves both meshes while other buffers are built as usual.
bool FailEyeMeshes(const char* operation) {
  const std::string name = operation;
  if (name.find("EyeMeshBuf") == std::string::npos) return true;
  ++g_meshBuilds;
  return false;
}

// Having no face is an ordinary state and gives false without a message. Missing mask data or a
// missing mesh is an error and is logged under the cell's class name.
TEST_P(EyeGroupTest, CheckDataNeedsFacesTheMasksDataAndBothEyeMeshes) {
  {
    auto cell = ReadEntry(GroupEntry(Kind()));
    lvtest::LogCapture log(LVCore::kLogError);
    EXPECT_FALSE(cell->CheckData());  // no faces yet
    EXPECT_TRUE(log.Entries().empty());
    UpdateFace();
    EXPECT_TRUE(cell->CheckData());
  }

  struct Case {
    int32_t form;
    const char* missing;
  };
  // A null name means that the form asks for no mask data, so CheckData passes. Otherwise the name
  // is part of the message: form 1 ends in "FaceParsing IsolateNormalData is invalid!". Faces were
  // supplied above and no mask data was, so the mask data is the one thing lacking.
  const std::vector<Case> cases = {{0, "AllInOneNormalData"},
                                   {1, "IsolateNormalData"},
                                   {2, "IsolateNormalDataNoWarp"},
                                   {5, nullptr}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    lv_json entry = GroupEntry(Kind());
    entry["TypeOpt"] = {{"Mask", 1}, {"FaceParsingMaskType", c.form}};
    auto masked = ReadEntry(entry);
    lvtest::LogCapture log(LVCore::kLogError);
    EXPECT_EQ(masked->CheckData(), c.missing == nullptr);
    if (c.missing != nullptr) {
      EXPECT_TRUE(log.Contains(ClassName() + "::CheckData::FaceParsing " + c.missing +
                               " is invalid!"));
    }
  }

  // A fresh service whose eye meshes cannot be built: the left fails once, the right is not
  // tried.
  m_context = std::make_unique<ServiceEngine::ServiceContext>();
  // The earlier context has already passed CheckData with its eye meshes, so the failure needs a
  // service that has none yet. The new context must repeat this set-up before a cell is read. The
  // cells made above have gone out of scope by now, so none of them outlives the context it used.
  m_context->GetFace2DService()->Initialize();
  m_context->GetPathService()->SetPath(m_dir.Path() + "/", ServiceEngine::kPathTypeBuiltIn);
  auto fresh = ReadEntry(GroupEntry(Kind()));
  UpdateFace();
  g_meshBuilds = 0;
  // The hook is global to the service class. The result is kept in a local so that the hook can be
  // removed at once, before the checks and before another test could run into it.
  ServiceEngine::Face2DServiceTestHooks::SetBuildHook(&FailEyeMeshes);
  lvtest::LogCapture log(LVCore::kLogError);
  const bool ok = fresh->CheckData();
  ServiceEngine::Face2DServiceTestHooks::SetBuildHook(nullptr);
  EXPECT_FALSE(ok);
  // One refused build means that the check stopped at the left eye; trying the right one as well
  // would give 2.
  EXPECT_EQ(g_meshBuilds, 1);
  const std::string line =
      ClassName() + "::CheckData::" + (Kind().IsSymmetric() ? "SymEyeMeshBuf" : "NormalEyeMeshBuf") +
      " is invalid!";
  // Whole lines are compared and counted, because Contains would also accept the same message
  // logged once per eye.
  int count = 0;
  for (const std::string& text : log.Texts()) count += text == line ? 1 : 0;
  EXPECT_EQ(count, 1);
  ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
  // The hook is already off, so a null result shows that this call does not build the missing mesh
  // now.
  EXPECT_EQ(Kind().IsSymmetric() ? faces->GetSymEyeMeshBuf(false) : faces->GetNormalEyeMeshBuf(false),
            nullptr);
}

TEST_P(EyeGroupTest, TheOcclusionFactorOfEachEyeIsTheProductOverItsList) {
  lv_json entry = GroupEntry(Kind());
  entry["Left"]["ShelterList"] = {3, 4};
  entry["Right"]["ShelterList"] = {20};
  auto cell = ReadEntry(entry);
  UpdateFace(1);
  // Left factor: 0.5 times 0.8 is 0.4. No weight is set for kind 20, so it leaves the right factor
  // at 1, and an unknown face gives 1 as well, which means no dimming.
  SetShelterWeight(1, 3, 0.5f);
  SetShelterWeight(1, 4, 0.8f);
  EXPECT_FLOAT_EQ(cell->GetLeftShelterFactor(1), 0.4f);
  EXPECT_FLOAT_EQ(cell->GetRightShelterFactor(1), 1.0f);
  EXPECT_FLOAT_EQ(cell->GetLeftShelterFactor(7), 1.0f);  // no such face
}

TEST_P(EyeGroupTest, TheEntryGoesOutInItsKeyOrderWithItsFiles) {
  std::filesystem::create_directories(m_dir.Path() + "/sub");
  const uint8_t* colour = Kind().IsLut() ? lvtest::kWhiteMaterial : lvtest::kPlumMaterial;
  lv_json entry = GroupEntry(Kind());
  WriteMaterial("sub/leftsub.png", 10, 15, colour);
  // The whole "Left" object is replaced, so it has no "RoiRect" and the default rectangle applies.
  // The subfolder is there to show that the export keeps the file name alone: "sub/leftsub.png" is
  // written as "leftsub.png".
  entry["Left"] = {{"Path", "sub/leftsub.png"}, {"ShelterList", {3}}};
  auto cell = ReadEntry(entry);
  ASSERT_TRUE(cell->Initialize());
  const std::string out = m_dir.Path() + "/out/";
  std::filesystem::create_directories(out);
  lv_json written;
  cell->Write(written, out);
  std::vector<std::string> expected = {"EffectName", "Type"};
  // The third key is the one place where the variants differ: the look-up cell names its image,
  // the image cell its blend type. The keys after it are common to both.
  expected.push_back(Kind().IsLut() ? "Path" : "BlendType");
  for (const char* key : {"IsOnlyFitUpper", "Left", "Right", "Opacity", "TypeOpt", "SwitchOpt",
                          "ForceDisableFBOFetch", "DegreeParam"}) {
    expected.push_back(key);
  }
  EXPECT_EQ(JsonKeys(written), expected);
  EXPECT_EQ(JsonKeys(written["Left"]), std::vector<std::string>({"Path", "RoiRect", "ShelterList"}));
  // An empty occlusion list is left out altogether, so the right eye has two keys where the left
  // has three.
  EXPECT_EQ(JsonKeys(written["Right"]), std::vector<std::string>({"Path", "RoiRect"}));
  EXPECT_EQ(JsonKeys(written["TypeOpt"]), std::vector<std::string>({"Mask", "FaceParsingMaskType"}));
  EXPECT_EQ(written["Left"]["Path"], "leftsub.png");
  // The refined rectangle is written and not the configured one, because the saved picture has
  // already been cut to it. The two must stay paired: a cut picture stored with the full rectangle
  // would be placed wrongly when the entry is read again.
  EXPECT_EQ(written["Left"]["RoiRect"], lv_json({200, 400, 300, 300}));
  EXPECT_EQ(written["Right"]["RoiRect"], lv_json({500, 400, 300, 300}));
  EXPECT_EQ(written["Type"], Kind().type);
  // The saved materials are the cut textures.
  ServiceEngine::Image saved(out + "leftsub.png", false);
  ASSERT_TRUE(saved.IsValid());
  EXPECT_EQ(saved.m_nWidth, 300);
  EXPECT_EQ(saved.m_nHeight, 300);
  EXPECT_TRUE(std::filesystem::exists(out + "right.png"));

  // Keeping the source: the configured rectangle and a byte copy.
  cell->m_bSaveOrgData = true;
  // Unlike the first output folder, this one is not created by the test. file_size throws when a
  // file is missing, so the write has to make the folder itself.
  const std::string org = m_dir.Path() + "/org/";
  lv_json kept;
  cell->Write(kept, org);
  EXPECT_EQ(kept["Left"]["RoiRect"], lv_json({0, 0, 1000, 1500}));
  EXPECT_EQ(std::filesystem::file_size(org + "leftsub.png"),
            std::filesystem::file_size(m_dir.Path() + "/sub/leftsub.png"));

  cell->m_bEnable = false;
  // A disabled cell does not touch the value it is given, which therefore stays null and counts as
  // empty.
  lv_json none;
  cell->Write(none, out);
  EXPECT_TRUE(none.empty());
}

TEST_P(EyeGroupTest, EachMaskChoiceAndFormMakesItsFilter) {
  struct Case {
    int32_t mask;
    int32_t form;
    // type_info cannot be copied, so the cases hold references; the objects live as long as the
    // program.
    const std::type_info& lut;
    const std::type_info& image;
  };
  const std::vector<Case> cases = {
      {-1, 0, typeid(ServiceEngine::GLNormalLutWithMaskFilter),
       typeid(ServiceEngine::GLBlendImageLayerFilter)},
      {2, 1, typeid(ServiceEngine::GLNormalLutWithTwoMaskFilter),
       typeid(ServiceEngine::GLBlendImageLayerWithMaskFilter)},
      {3, 2, typeid(ServiceEngine::GLNormalLutWithTwoMaskWithFaceParsingFilter),
       typeid(ServiceEngine::GLBlendImageLayerWithFaceParsingRoiMaskFilter)},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE("Mask " + std::to_string(c.mask) + " form " + std::to_string(c.form));
    lv_json entry = GroupEntry(Kind());
    entry["TypeOpt"] = {{"Mask", c.mask}, {"FaceParsingMaskType", c.form}};
    auto cell = ReadEntry(entry);
    ASSERT_TRUE(cell->Initialize());
    for (const bool left : {true, false}) {
      ServiceEngine::GLBaseFilter* filter = Filter(*cell, left);
      ASSERT_NE(filter, nullptr);
      // typeid on the dereferenced pointer gives the exact class. A dynamic_cast would also accept
      // a derived filter and could hide a wrong choice.
      EXPECT_EQ(typeid(*filter), Kind().IsLut() ? c.lut : c.image);
      // The look-up filters keep channel 0 for the material's own mask, and the entry's mask goes
      // into a second, extra channel. The image filters have one mask channel, so there the
      // entry's value goes straight into it.
      if (auto* two = dynamic_cast<ServiceEngine::GLNormalLutWithTwoMaskFilter*>(filter)) {
        EXPECT_EQ(two->m_nMaskChannelType, 0);
        EXPECT_EQ(two->m_nExtraMaskChannelType, c.mask);
      } else if (auto* one = dynamic_cast<ServiceEngine::GLNormalLutWithMaskFilter*>(filter)) {
        EXPECT_EQ(one->m_nMaskChannelType, 0);
      }
      if (auto* masked = dynamic_cast<ServiceEngine::GLBlendImageLayerWithMaskFilter*>(filter)) {
        EXPECT_EQ(masked->m_nMaskChannelType, c.mask);
      }
    }
  }
  // A form the filters do not know makes none: a fresh cell never initialises.
  lv_json entry = GroupEntry(Kind());
  // Mask 3 was accepted with form 2 in the cases above, so the form alone is what stops the filter
  // from being made here.
  entry["TypeOpt"] = {{"Mask", 3}, {"FaceParsingMaskType", 3}};
  auto cell = ReadEntry(entry);
  EXPECT_FALSE(cell->Initialize());
  EXPECT_EQ(Filter(*cell, true), nullptr);
  EXPECT_EQ(Filter(*cell, false), nullptr);
  EXPECT_FALSE(cell->Initialize());
}

// The order of the list is part of what is tested, as controls are compared by index: two common
// ones, one of the variant, then the thirteen shared, sixteen in all.
TEST_P(EyeGroupTest, TheVariantsControlsComeBeforeTheThirteenShared) {
  auto cell = ReadEntry(GroupEntry(Kind()), true);
  struct Expected {
    const char* label;
    const char* key;
    bool changed;
    bool visible;
  };
  std::vector<Expected> expected = {{"妆容部位", "MakeUpPart", false, true},
                                    {"处理类型", "ProcessType", false, true}};
  if (Kind().IsLut()) {
    expected.push_back({"基准图路径", "", false, true});
  } else {
    expected.push_back({"叠加类型", "BlendType", false, true});
  }
  // The labels of the path, rectangle and occlusion controls occur twice, first for the left eye
  // and then for the right, so Control takes a position to tell them apart. The right trio starts
  // hidden. The rectangles start as changed while the paths do not, which decides what the first
  // dispatch does.
  const std::vector<Expected> shared = {
      {"只拟合上轮廓", "OnlyFitUpper", true, true},
      {"部位选项", "", false, true},
      {"素材路径", "", false, true},
      {"素材Roi框", "", true, true},
      {"遮挡平滑", "LeftShelterType", false, true},
      {"素材路径", "", false, false},
      {"素材Roi框", "", true, false},
      {"遮挡平滑", "RightShelterType", false, false},
      {"保存原始数据", "SaveOrgData", true, true},
      {"透明度", "Opacity", true, true},
      {"强制使用遮挡", "", true, true},
      {"蒙版选项", "MaskType", false, true},
      {"蒙版处理类型", "Maskdealtype", false, true},
  };
  expected.insert(expected.end(), shared.begin(), shared.end());
  // The comparison is strict because more controls follow the sixteen checked here. It also keeps
  // the indexing below within the list, so it has to be an ASSERT.
  ASSERT_GT(cell->m_vecParamControls.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].label);
    const EffectEngine::ParamControlBase& control = *cell->m_vecParamControls[i];
    EXPECT_EQ(control.GetLabel(), expected[i].label);
    EXPECT_EQ(control.GetKeyName(), expected[i].key);
    EXPECT_EQ(control.IsChanged(), expected[i].changed);
    EXPECT_EQ(control.IsVisible(), expected[i].visible);
    EXPECT_EQ(control.GetParamFlag(), -1);
    // The part and the process type follow from the class of the cell, so these first two controls
    // are shown but cannot be edited.
    EXPECT_EQ(control.IsEnabled(), i >= 2);
  }
  auto* part = dynamic_cast<EffectEngine::ParamComboBoxControl*>(cell->m_vecParamControls[0].get());
  ASSERT_NE(part, nullptr);
  ASSERT_EQ(part->GetItems().size(), 1u);
  EXPECT_EQ(part->GetItems()[0].strLabel,
            std::string(Kind().IsSymmetric() ? "对称-" : "通用-") + "左&右眼睛妆容");
  auto* mask = dynamic_cast<EffectEngine::ParamComboBoxControl*>(Control(*cell, "蒙版选项"));
  ASSERT_NE(mask, nullptr);
  // The items run from -1, no mask, up to 14, so the value is the index less one: item 15 holds
  // 14.
  ASSERT_EQ(mask->GetItems().size(), 16u);
  EXPECT_EQ(mask->GetItems()[0].nValue, -1);
  EXPECT_EQ(mask->GetItems()[15].nValue, 14);
  EXPECT_EQ(mask->GetCurrentValue(), -1);

  // The part option shows one trio at a time.
  EffectEngine::ParamControlBase* option = Control(*cell, "部位选项");
  auto* combo = dynamic_cast<EffectEngine::ParamComboBoxControl*>(option);
  ASSERT_NE(combo, nullptr);
  // Returns six flags, the left trio and then the right, each in the order path, rectangle,
  // occlusion. Reading both trios together shows that one is hidden when the other appears.
  const auto visibleTrios = [&]() {
    std::vector<bool> v;
    for (int nth : {0, 1}) {
      v.push_back(Control(*cell, "素材路径", nth)->IsVisible());
      v.push_back(Control(*cell, "素材Roi框", nth)->IsVisible());
      v.push_back(Control(*cell, "遮挡平滑", nth)->IsVisible());
    }
    return v;
  };
  combo->SelectValue(1);
  combo->Dispatch();
  EXPECT_EQ(visibleTrios(), std::vector<bool>({false, false, false, true, true, true}));
  combo->SelectValue(0);
  combo->Dispatch();
  EXPECT_EQ(visibleTrios(), std::vector<bool>({true, true, true, false, false, false}));
}

// The rectangle controls start as changed, so the first dispatch runs their action and loads both
// materials again. Later rounds find nothing changed and must leave the textures alone.
TEST_P(EyeGroupTest, TheFirstDispatchReloadsBothMaterialsOnce) {
  auto cell = ReadEntry(GroupEntry(Kind()), true);
  ASSERT_TRUE(cell->Initialize());
  const uint8_t other[4] = {10, 200, 30, 255};
  // Reads the green byte at the middle of the 300 by 300 cut: row 150, then 150 pixels of four
  // bytes, then one more. Green tells the colours used here apart, 200 against 255 for white. A
  // failed read gives -1, far outside the tolerance of 3.
  const auto centreOf = [](const ServiceEngine::GLTexture* texture) {
    std::unique_ptr<ServiceEngine::Image> pixels(ServiceEngine::GLUtils::ReadPixelFull(
        texture->m_nTextureId, GL_RGBA, texture->m_nWidth, texture->m_nHeight));
    return pixels == nullptr ? -1 : pixels->m_pPlane[0][150 * pixels->m_nStride[0] + 4 * 150 + 1];
  };
  // The files change after the textures were loaded, so the new colour can appear only through a
  // reload.
  WriteMaterial("left.png", 10, 15, other);
  WriteMaterial("right.png", 10, 15, other);
  for (const auto& control : cell->m_vecParamControls) control->Dispatch();
  EXPECT_TRUE(cell->m_bIsInit);
  ASSERT_NE(cell->m_pLeftMaterialInfo->m_pMaterialTexture, nullptr);
  ASSERT_NE(cell->m_pRightMaterialInfo->m_pMaterialTexture, nullptr);
  EXPECT_NEAR(centreOf(cell->m_pLeftMaterialInfo->m_pMaterialTexture.get()), 200, 3);
  EXPECT_NEAR(centreOf(cell->m_pRightMaterialInfo->m_pMaterialTexture.get()), 200, 3);

  // Once: a second round changes nothing.
  WriteMaterial("left.png", 10, 15, lvtest::kWhiteMaterial);
  // The file on disk is white by now; a second reload would show 255 instead of 200.
  for (const auto& control : cell->m_vecParamControls) control->Dispatch();
  EXPECT_NEAR(centreOf(cell->m_pLeftMaterialInfo->m_pMaterialTexture.get()), 200, 3);

  // The rectangle action sets the cell's state from the material it changed.
  auto* rightRoi = dynamic_cast<EffectEngine::ParamRoiRectControl*>(Control(*cell, "素材Roi框", 1));
  ASSERT_NE(rightRoi, nullptr);
  // This rectangle ends at x 200, short of the right eye's cut, which starts at 500 in the default
  // rectangle. The material therefore fails to load, and the cell's flag has to follow it.
  const float narrow[4] = {0, 0, 200, 1500};
  rightRoi->SetValue(narrow, 4);
  rightRoi->Dispatch();
  EXPECT_FALSE(cell->m_pRightMaterialInfo->m_bIsInit);
  EXPECT_FALSE(cell->m_bIsInit);
  // The left path control reloads the left and takes its state.
  auto* leftPath = dynamic_cast<EffectEngine::ParamPathControl*>(Control(*cell, "素材路径", 0));
  ASSERT_NE(leftPath, nullptr);
  // The path is the one already in use. The white file written above is picked up now, which
  // proves that the action reloads even when the name stays the same.
  leftPath->SetPath(m_dir.Path() + "/left.png");
  Dispatch(leftPath);
  EXPECT_TRUE(cell->m_bIsInit);
  EXPECT_NEAR(centreOf(cell->m_pLeftMaterialInfo->m_pMaterialTexture.get()), 255, 3);

  // The occlusion, force and mask controls change what they name.
  auto* shelter =
      dynamic_cast<EffectEngine::ParamSelectItemControl*>(Control(*cell, "遮挡平滑", 1));
  ASSERT_NE(shelter, nullptr);
  shelter->m_vecSelectedItems = {4};
  Dispatch(shelter);
  EXPECT_EQ(cell->m_vecRightShelterList, std::vector<int32_t>({4}));
  EXPECT_TRUE(cell->m_bUseRightShelter);
  auto* mask = dynamic_cast<EffectEngine::ParamComboBoxControl*>(Control(*cell, "蒙版选项"));
  ASSERT_NE(mask, nullptr);
  // Choosing a mask has the same effect as reading one: with no force switch the occlusion turned
  // on just above goes off, and form 0 adds data kind 9. The filters are remade too, now with a
  // mask channel.
  mask->SelectValue(2);
  mask->Dispatch();
  EXPECT_EQ(cell->m_nMask, 2);
  EXPECT_FALSE(cell->m_bUseRightShelter);
  EXPECT_EQ(cell->m_vecRequireDataIndex, std::vector<int32_t>({0, 1, 2, 9}));
  ASSERT_NE(Filter(*cell, true), nullptr);
  EXPECT_TRUE(
      dynamic_cast<ServiceEngine::GLBlendImageLayerWithMaskFilter*>(Filter(*cell, true)) !=
          nullptr ||
      dynamic_cast<ServiceEngine::GLNormalLutWithTwoMaskFilter*>(Filter(*cell, true)) != nullptr);
}

TEST_P(EyeGroupTest, DumpSaysTheNameTypeAndStateAtTheVerboseLevelOnly) {
  auto cell = ReadEntry(GroupEntry(Kind()));
  ASSERT_TRUE(cell->Initialize());
  {
    lvtest::LogCapture log(LVCore::kLogVerbose);
    cell->Dump();
    EXPECT_TRUE(log.Contains("Effect:" + Kind().EffectName() + "(" + Kind().type + ") isInit: 1."));
  }
  // The verbose capture ended with its block, so this one sets the level by itself, and the dump
  // line has to stay out at the debug level.
  lvtest::LogCapture quiet(LVCore::kLogDebug);
  cell->Dump();
  EXPECT_FALSE(quiet.Contains("isInit"));
}

// The name function gives each run a readable suffix. GoogleTest requires these names to be unique
// and made of letters, digits and underscores, so ToString has to keep to that for any class added
// to the list.
INSTANTIATE_TEST_SUITE_P(Classes, EyeGroupTest, ::testing::ValuesIn(lvtest::kEyeGroupClasses),
                         [](const ::testing::TestParamInfo<EyeGroupClass>& info) {
                           return lvtest::ToString(info.param);
                         });

// Fixture for tests that reach into members of one concrete cell class and therefore cannot run
// over the whole list. Its reader returns the concrete type, so no casts are needed.
class EyeGroupLutTest : public lvtest::EyeShadowGroupTest {
 protected:
  std::unique_ptr<EffectEngine::EffectMakeupEyeNormalGroupLutCell> ReadLut(const lv_json& entry,
                                                                          bool controls = false) {
    return ReadCell<EffectEngine::EffectMakeupEyeNormalGroupLutCell>("MakeupEyeNormalGroup", entry,
                                                                     controls);
  }
};

TEST_F(EyeGroupLutTest, TheLookUpPathControlLoadsAndRemakesTheFilters) {
  auto cell = ReadLut(GroupEntry({"Normal", "Lut"}), true);
  ASSERT_TRUE(cell->Initialize());
  // The layout number follows the look-up image: 1 for the file used by the entry, 2 for the one
  // written below. A wrong number would make the filter read the colours from the wrong places.
  EXPECT_EQ(cell->m_pLeftProcessFilter->m_nLutType, 1);
  auto* path = dynamic_cast<EffectEngine::ParamPathControl*>(Control(*cell, "基准图路径"));
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->GetPath(), m_dir.Path() + "/lut.png");
  // Kept for the identity check after the empty path. It may dangle once the filters are remade,
  // so it must not be used beyond that step.
  ServiceEngine::GLNormalLutBaseFilter* before = cell->m_pLeftProcessFilter.get();

  // Empty: nothing changes.
  path->SetPath("");
  Dispatch(path);
  EXPECT_TRUE(cell->m_bIsInit);
  EXPECT_EQ(cell->m_strLutPath, m_dir.Path() + "/lut.png");
  EXPECT_EQ(cell->m_pLeftProcessFilter.get(), before);

  // A readable one: its layout.
  WritePlumLut("row.png", 2);
  path->SetPath(m_dir.Path() + "/row.png");
  Dispatch(path);
  EXPECT_TRUE(cell->m_bIsInit);
  EXPECT_EQ(cell->m_strLutPath, m_dir.Path() + "/row.png");
  EXPECT_EQ(cell->m_pLeftProcessFilter->m_nLutType, 2);
  EXPECT_EQ(cell->m_pRightProcessFilter->m_nLutType, 2);

  // Unreadable: the flag is cleared, the path kept.
  path->SetPath(m_dir.Path() + "/nothing.png");
  Dispatch(path);
  EXPECT_FALSE(cell->m_bIsInit);
  // The old texture is gone as well, so m_strLutPath by itself does not tell whether a look-up
  // image is loaded.
  EXPECT_EQ(cell->m_pLutTexture, nullptr);
  EXPECT_EQ(cell->m_strLutPath, m_dir.Path() + "/row.png");
}

TEST_F(EyeGroupLutTest, WriteSavesTheLookUpImageUnderItsFileName) {
  auto cell = ReadLut(GroupEntry({"Normal", "Lut"}));
  ASSERT_TRUE(cell->Initialize());
  const std::string out = m_dir.Path() + "/out/";
  std::filesystem::create_directories(out);
  lv_json written;
  cell->Write(written, out);
  EXPECT_EQ(written["Path"], "lut.png");
  ServiceEngine::Image saved(out + "lut.png", false);
  ASSERT_TRUE(saved.IsValid());
  EXPECT_EQ(saved.m_nWidth, 512);
  // Without the trailing '/' the name is joined directly.
  lv_json joined;
  // The file name is simply appended to the given text, so "out/pre" yields "out/prelut.png". A
  // caller who means a folder has to end it with '/'.
  cell->Write(joined, m_dir.Path() + "/out/pre");
  EXPECT_TRUE(std::filesystem::exists(m_dir.Path() + "/out/prelut.png"));

  // No look-up image: "Path" still written, nothing saved.
  lv_json entry = GroupEntry({"Normal", "Lut"});
  entry.erase("Path");
  auto bare = ReadLut(entry);
  EXPECT_FALSE(bare->Initialize());
  lv_json none;
  bare->Write(none, m_dir.Path() + "/bare/");
  EXPECT_EQ(none["Path"], "");
  // The absence of the folder covers the materials too: nothing at all was saved for this cell.
  EXPECT_FALSE(std::filesystem::exists(m_dir.Path() + "/bare"));
}

TEST_F(EyeGroupLutTest, TheBlendControlRemakesBothImageFilters) {
  auto cell = ReadCell<EffectEngine::EffectMakeupEyeSymmetryGroupMixImageCell>(
      "MakeupEyeSymmetryGroup", GroupEntry({"Symmetry", "Image"}), true);
  ASSERT_TRUE(cell->Initialize());
  auto* blend = dynamic_cast<EffectEngine::ParamComboBoxControl*>(Control(*cell, "叠加类型"));
  ASSERT_NE(blend, nullptr);
  EXPECT_EQ(blend->GetItems().size(), 14u);
  EXPECT_EQ(blend->GetCurrentValue(), 0);
  blend->SelectValue(1);
  blend->Dispatch();
  // The choice has to reach three places: the cell's own value, which is what gets written, and
  // the blend mode of both filters. Updating one filter alone would blend the two eyes
  // differently.
  EXPECT_EQ(cell->m_nBlendType, 1);
  EXPECT_TRUE(cell->m_bIsInit);
  EXPECT_EQ(cell->m_pLeftProcessFilter->m_nBlendMode, 1);
  EXPECT_EQ(cell->m_pRightProcessFilter->m_nBlendMode, 1);

  // Without "BlendType": -1, no item selected, written back as -1.
  lv_json entry = GroupEntry({"Symmetry", "Image"});
  entry.erase("BlendType");
  auto plain = ReadCell<EffectEngine::EffectMakeupEyeSymmetryGroupMixImageCell>(
      "MakeupEyeSymmetryGroup", entry, true);
  EXPECT_EQ(plain->m_nBlendType, -1);
  auto* none = dynamic_cast<EffectEngine::ParamComboBoxControl*>(Control(*plain, "叠加类型"));
  ASSERT_NE(none, nullptr);
  // No item stands for -1, so the box shows no selection. It must not fall back to its first item,
  // since a plain read and write would then turn a missing type into a real one.
  EXPECT_EQ(none->GetCurrentIndex(), -1);
  lv_json written;
  plain->Write(written);
  EXPECT_EQ(written["BlendType"], -1);
}

}  // namespace

// The one-side eyebrow and 2D eyelash cells without their pixels, for the three classes (brow
// colour, brow image, lash image): the keys and their defaults, the side key of each part, the
// switches and face data of each mask choice, the material rectangle against the side's frame
// and the cut it gives, the per-frame data check and its messages, the occlusion factor, the
// export of the entry and its files, the filter each variant makes, the failures of
// initialisation, the tuning controls and the dump.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "config/log/Log.h"
#include "effect/engine/ParamControl.h"
#include "service/core/Face2DService.h"
#include "service/core/RequireDataService.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLBlendColorLayerFilter.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLUtils.h"
#include "support/LogCapture.h"
#include "support/JsonKeys.h"
#include "tests/effect/makeup/EyeBrowTestSupport.h"

namespace {

using EffectEngine::EffectMakeupBrowPartBaseCell;
using LVCore::lv_json;
using lvtest::BrowSingleClass;

using lvtest::JsonKeys;

// Opened in binary so that no newline translation alters the bytes being compared. A file that
// cannot be opened gives an empty string instead of an error, so a missing copy shows up as a
// mismatch against a source that has content.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The order x, y, width, height is that of the "RoiRect" arrays in the entries, so a cell's
// rectangle compares directly with the vector a test configured, and a mismatch prints as four
// numbers.
std::vector<int> RectValues(const LVCore::Rect_<int>& r) { return {r.x, r.y, r.width, r.height}; }

// The filter a one-side cell holds, as its base class.
ServiceEngine::GLBaseFilter* FilterOf(EffectMakeupBrowPartBaseCell& cell) {
  // The returned pointer is borrowed from the cell's m_pFilter. A control that makes the filter
  // anew replaces it, so callers ask again after a dispatch and use an older pointer for an
  // address comparison at most.
  if (auto* c = dynamic_cast<EffectEngine::EffectMakeupEyeBrowNormalMixColorCell*>(&cell)) {
    return c->m_pFilter.get();
  }
  // The image cell is a template over the part's base, so its brow and lash forms are two separate
  // types and one cast cannot find both.
  if (auto* c = dynamic_cast<EffectEngine::EffectMakeupBrowPartMixImageCellOf<
          EffectEngine::EffectMakeupEyeBrowNormalBaseCell>*>(&cell)) {
    return c->m_pFilter.get();
  }
  if (auto* c = dynamic_cast<EffectEngine::EffectMakeupBrowPartMixImageCellOf<
          EffectEngine::EffectMakeupEyeLashNormalBaseCell>*>(&cell)) {
    return c->m_pFilter.get();
  }
  // Null has two meanings here: the cell is none of the three classes, or, from the returns above,
  // it is one of them but holds no filter. The test of an unknown mask form relies on the second.
  return nullptr;
}

// Each TEST_P on this fixture runs once for each entry of BrowSingleClasses(). Expectations that
// differ between colour and image, or between brow and lash, branch on Kind() inside the test.
class BrowSingleTest : public lvtest::EyeBrowCellTest,
                       public ::testing::WithParamInterface<BrowSingleClass> {
 protected:
  const BrowSingleClass& Kind() const { return GetParam(); }
};

// Not parameterised: it serves an entry that belongs to none of the tested classes, so running it
// once per class would only repeat it.
class BrowEntryTest : public lvtest::EyeBrowCellTest {};

// Besides the stored type, this pins the place in the class hierarchy: a cell must cast to the
// base of its own part and must not cast to the other part's.
TEST_P(BrowSingleTest, TheClassesAreTheirOwnAndCarryTheirBaseAndType) {
  auto cell = Read(UsualEntry(Kind()));
  EXPECT_EQ(cell->m_strType, Kind().type);
  // The name reported is that of the part's base, not of the concrete cell. The log messages
  // checked in the later tests begin with the same name, so changing it changes those messages
  // too.
  EXPECT_STREQ(cell->GetClassName(), Kind().BaseName());
  const bool lashBase =
      dynamic_cast<EffectEngine::EffectMakeupEyeLashNormalBaseCell*>(cell.get()) != nullptr;
  const bool browBase =
      dynamic_cast<EffectEngine::EffectMakeupEyeBrowNormalBaseCell*>(cell.get()) != nullptr;
  EXPECT_EQ(lashBase, Kind().Lash());
  EXPECT_EQ(browBase, !Kind().Lash());
  // The effect parser makes and initialises the same class from the entry.
  ASSERT_TRUE(LoadEffects(lv_json({{"Effects", lv_json::array({UsualEntry(Kind())})}}).dump()));
}

// The lashes have an image variant only, so the pair of a lash name and the type "Color" has to be
// refused by the parser. The load as a whole then fails, with an error that names both the effect
// and the type.
TEST_F(BrowEntryTest, AColourLashEntryMakesNoCell) {
  lv_json entry = {{"EffectName", "MakeupEyeLashNormal"},
                   {"Type", "Color"},
                   {"Paths", {"lash.png"}},
                   {"DegreeParam", {{"ParamFlag", 105}, {"Default", 1.0}}}};
  // The capture has to exist before the load, since it is the load that logs the error.
  lvtest::LogCapture log(LVCore::kLogError);
  EXPECT_FALSE(LoadEffects(lv_json({{"Effects", lv_json::array({entry})}}).dump()));
  EXPECT_TRUE(log.Contains("Undefined MakeupEyeLashNormal type:Color"));
}

TEST_P(BrowSingleTest, KeysAndTheirDefaults) {
  // The opacity 33.3 is a percentage: it is held as 0.333 and goes out again as the whole number
  // 33, so the fraction is lost on export.
  lv_json entry = Entry(Kind(), {"a.png", "b.png"}, 33.3, 1.0, false);
  // Both occlusion keys are given on purpose. The list wins: the cell holds 3 and 4, and the
  // single "Shelter" value 1 is not added to them. A single value without a list becomes a list of
  // one, as the export test shows with 10.
  entry["TypeOpt"] = {{"Shelter", 1}, {"ShelterList", {3, 4}}, {"Mask", 2},
                      {"FaceParsingMaskType", 1}};
  entry["SwitchOpt"] = {{"ForceUseShelter", true}};
  if (Kind().Color()) entry["MixColor"] = {255, 128, 0};
  auto cell = Read(entry);
  EXPECT_EQ(cell->m_vecShelterList, std::vector<int32_t>({3, 4}));
  EXPECT_FLOAT_EQ(cell->m_fOpacity, 0.333f);
  EXPECT_FALSE(cell->m_bIsLeft);
  EXPECT_TRUE(cell->m_bForceUseShelter);
  EXPECT_EQ(cell->m_nMask, 2);
  EXPECT_EQ(cell->m_nFaceParsingMaskType, 1);
  EXPECT_EQ(cell->m_vecPaths,
            std::vector<std::string>({m_dir.Path() + "/a.png", m_dir.Path() + "/b.png"}));
  lv_json written;
  cell->Write(written);
  EXPECT_EQ(written["Opacity"], 33);
  EXPECT_EQ(written[Kind().SideKey()], false);
  EXPECT_EQ(written["TypeOpt"]["ShelterList"], lv_json({3, 4}));
  // The single-value key is read but not written; an exported entry carries the list form alone.
  EXPECT_EQ(written["TypeOpt"].count("Shelter"), 0u);
  if (Kind().Color()) {
    auto* colour = dynamic_cast<EffectEngine::EffectMakeupEyeBrowNormalMixColorCell*>(cell.get());
    ASSERT_NE(colour, nullptr);
    // Colour levels are divided by 255 on reading, so 128 becomes 0.50196, and they are scaled
    // back on writing. The round trip has to return exactly 255, 128, 0.
    EXPECT_FLOAT_EQ(colour->m_fMixColor[0], 1.0f);
    EXPECT_NEAR(colour->m_fMixColor[1], 0.50196f, 1e-5f);
    EXPECT_FLOAT_EQ(colour->m_fMixColor[2], 0.0f);
    EXPECT_EQ(written["MixColor"], lv_json({255, 128, 0}));
  } else {
    EXPECT_EQ(written.count("MixColor"), 0u);
  }

  // Without the side key and "Opacity": the left side, full opacity; no "RoiRect" is the
  // empty rectangle, no "BlendType" -1.
  lv_json bare = {{"EffectName", Kind().effectName}, {"Type", Kind().type}};
  auto defaults = Read(bare);
  EXPECT_TRUE(defaults->m_bIsLeft);
  EXPECT_FLOAT_EQ(defaults->m_fOpacity, 1.0f);
  EXPECT_EQ(RectValues(defaults->m_orgRoiRect), std::vector<int>({0, 0, 0, 0}));
  EXPECT_EQ(defaults->m_nMask, -1);
  EXPECT_EQ(defaults->m_nFaceParsingMaskType, 0);
  lv_json bareWritten;
  defaults->Write(bareWritten);
  EXPECT_EQ(bareWritten["BlendType"], -1);

  // Only the part's own side key counts.
  lv_json other = Entry(Kind(), {});
  // With its own side key gone, the cell must ignore the other part's key, which says false here,
  // and fall back to the left side. The second half sets the two keys against each other, and the
  // cell's own false has to win over the other's true.
  other.erase(Kind().SideKey());
  other[Kind().Lash() ? "IsLeftEyeBrow" : "IsLeftEyeLash"] = false;
  EXPECT_TRUE(Read(other)->m_bIsLeft);
  other[Kind().SideKey()] = false;
  other[Kind().Lash() ? "IsLeftEyeBrow" : "IsLeftEyeLash"] = true;
  EXPECT_FALSE(Read(other)->m_bIsLeft);

  lv_json wrong = Entry(Kind(), {});
  // A side key of the wrong JSON type is an error, not a reason to use the default. Only the fact
  // of the throw is checked, not the exception's type.
  wrong[Kind().SideKey()] = "yes";
  EXPECT_ANY_THROW(Read(wrong));

  // A short rectangle or colour keeps what is there, with a log line.
  lvtest::LogCapture log(LVCore::kLogError);
  // Three numbers for a rectangle and two for a colour are each one short. Such a value is ignored
  // as a whole, not filled in part, so a freshly read cell still holds its zeros afterwards.
  lv_json shortValues = Entry(Kind(), {});
  shortValues["RoiRect"] = {1, 2, 3};
  if (Kind().Color()) shortValues["MixColor"] = {10, 20};
  auto kept = Read(shortValues);
  EXPECT_EQ(RectValues(kept->m_orgRoiRect), std::vector<int>({0, 0, 0, 0}));
  EXPECT_TRUE(log.Contains(std::string(Kind().BaseName()) + "::Read::RoiRect holds 3 numbers"));
  if (Kind().Color()) {
    auto* colour = dynamic_cast<EffectEngine::EffectMakeupEyeBrowNormalMixColorCell*>(kept.get());
    ASSERT_NE(colour, nullptr);
    EXPECT_FLOAT_EQ(colour->m_fMixColor[0], 0.0f);
    EXPECT_TRUE(log.Contains("EffectMakeupEyeBrowNormalMixColorCell::Read::MixColor"));
  }
}

// The switches and the face data list are both settled while the entry is read: nothing here is
// initialised or drawn.
TEST_P(BrowSingleTest, EachMaskChoiceGivesItsSwitchesAndFaceData) {
  struct Case {
    std::vector<int32_t> shelter;
    int32_t mask;
    int32_t form;
    bool force;
    bool useMask;
    bool useShelter;
    // Compared as an ordered list, so the position of each kind counts as well as its presence.
    std::vector<int32_t> kinds;  // without the lashes' 15
  };
  // Occlusion is used when the list is not empty and either no mask is chosen or the force switch
  // is on: list {1} with mask 0 is off, the same with force is on, and force with an empty list
  // stays off. Any mask other than -1 sets the mask switch. The form, not the mask number, picks
  // the extra kind: 0 gives 9, 1 gives 10, 2 gives 11, and forms 3 and -1 add none although the
  // switch is still on.
  const std::vector<Case> cases = {
      {{1}, -1, 0, false, false, true, {0, 1, 2}},
      {{1}, 0, 0, false, true, false, {0, 1, 2, 9}},
      {{1}, 0, 0, true, true, true, {0, 1, 2, 9}},
      {{}, -1, 0, true, false, false, {0, 1, 2}},
      {{}, 2, 1, false, true, false, {0, 1, 2, 10}},
      {{}, 1, 0, false, true, false, {0, 1, 2, 9}},
      {{}, 14, 2, false, true, false, {0, 1, 2, 11}},
      {{}, 2, 3, false, true, false, {0, 1, 2}},
      {{}, 2, -1, false, true, false, {0, 1, 2}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE("Mask " + std::to_string(c.mask) + " form " + std::to_string(c.form));
    lv_json entry = Entry(Kind(), {});
    entry["TypeOpt"] = {{"ShelterList", c.shelter}, {"Mask", c.mask},
                        {"FaceParsingMaskType", c.form}};
    entry["SwitchOpt"] = {{"ForceUseShelter", c.force}};
    auto cell = Read(entry);
    EXPECT_EQ(cell->m_bUseMask, c.useMask);
    EXPECT_EQ(cell->m_bUseShelter, c.useShelter);
    std::vector<int32_t> kinds = c.kinds;
    // The lashes need the robust eye points, right after the age.
    if (Kind().Lash()) kinds.insert(kinds.begin() + 3, 15);
    // For a lash cell with mask 0 in form 0 the full list is 0, 1, 2, 15, 9: the eye points go in
    // before the face-parsing kind, not at the end.
    EXPECT_EQ(cell->m_vecRequireDataIndex, kinds);
  }
}

// Each case checks three separate outcomes: whether the rectangle is accepted, whether the
// material has to be cut down to the side's frame, and whether a texture results.
TEST_P(BrowSingleTest, TheMaterialRectangleMustHoldTheSidesFrameWhole) {
  // A 1000 x 1000 canvas material: red left of x = 500, blue right of it, so a cut shows
  // which side it came from.
  ServiceEngine::Image canvas(100, 100, ServiceEngine::ImageFormat::RGBA, 1);
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) {
      // Rows are stepped by the image's stride and not by 4 times the width, because a row may
      // carry padding at its end.
      uint8_t* p = canvas.m_pPlane[0] + y * canvas.m_nStride[0] + 4 * x;
      p[0] = x < 50 ? 255 : 0;
      p[1] = 0;
      p[2] = x < 50 ? 0 : 255;
      p[3] = 255;
    }
  }
  ASSERT_TRUE(canvas.Save((m_dir.Path() + "/canvas.png").c_str()));
  WriteMaterial("small.png", 40, 20, lvtest::kWhiteMaterial);

  const bool lash = Kind().Lash();
  // The frames are in canvas units. The lash frames span x from 200 to 500 and from 500 to 800,
  // meeting exactly at the colour border. The brow frames span 210 to 470 and 540 to 800. So a
  // left cut lies wholly in the red half and a right cut wholly in the blue half.
  const std::vector<int> leftFrame =
      lash ? std::vector<int>({200, 400, 300, 300}) : std::vector<int>({210, 410, 260, 110});
  const std::vector<int> rightFrame =
      lash ? std::vector<int>({500, 400, 300, 300}) : std::vector<int>({540, 410, 260, 110});
  // In these cases a rectangle can be valid without a cut (it equals the frame) and valid with a
  // cut but without a texture (the pool refuses it). An invalid one has neither a cut nor a
  // texture.
  struct Case {
    const char* name;
    bool isLeft;
    std::vector<int> rect;
    const char* material;
    bool valid;
    bool cut;
    bool loaded;
    int red;  // expected red level at the texture's centre when loaded and cut
  };
  // The failing cases miss by one unit where possible. For the left lash frame, 200, 400, 300,
  // 300, a rectangle starting at x 201 begins too late, and one that is 499 wide from 0 is wider
  // than the frame's 300 yet ends before its right edge at 500. For the right lash frame a height
  // of 299 is too small, and 699 ends one unit above the bottom edge at 700.
  const std::vector<Case> cases = {
      {"equal, left", true, leftFrame, "small.png", true, false, true, 0},
      {"equal, right", false, rightFrame, "small.png", true, false, true, 0},
      {"whole canvas, left", true, {0, 0, 1000, 1000}, "canvas.png", true, true, true, 255},
      {"whole canvas, right", false, {0, 0, 1000, 1000}, "canvas.png", true, true, true, 0},
      {"too narrow", true, lash ? std::vector<int>({0, 0, 250, 800}) : std::vector<int>({0, 0, 200, 600}),
       "canvas.png", false, false, false, 0},
      {"larger x", true, {leftFrame[0] + 1, 0, 1000, 1000}, "canvas.png", false, false, false, 0},
      {"too short", false, {0, 0, 1000, rightFrame[3] - 1}, "canvas.png", false, false, false, 0},
      // Wide and high enough, but the frame's right or bottom edge lies past the material.
      {"right edge past", true, {0, 0, leftFrame[0] + leftFrame[2] - 1, 1000}, "canvas.png", false,
       false, false, 0},
      {"bottom edge past", false, {0, 0, 1000, rightFrame[1] + rightFrame[3] - 1}, "canvas.png",
       false, false, false, 0},
      // Holds the frame, but the pool cannot cut a material away from the origin: an empty
      // entry.
      {"away from the origin", true, {100, 100, 1000, 1000}, "canvas.png", true, true, false, 0},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so that the message of an earlier invalid rectangle cannot satisfy
    // the check of a later one.
    lvtest::LogCapture log(LVCore::kLogError);
    lv_json entry = Entry(Kind(), {c.material}, 100, 1.0, c.isLeft);
    entry["RoiRect"] = c.rect;
    auto cell = Read(entry);
    // The result is kept and judged later because the expected value depends on the case: an
    // invalid rectangle makes initialisation fail, a valid one does not, even if its texture is
    // empty.
    const bool initialised = cell->Initialize();
    EXPECT_EQ(cell->m_bIsRoiValid, c.valid);
    EXPECT_EQ(cell->m_bNeedRefineRoi, c.cut);
    // The side's frame is filled in for rejected rectangles too, which is why this check comes
    // before the invalid cases leave the loop.
    EXPECT_EQ(RectValues(cell->m_refineRoiRect), c.isLeft ? leftFrame : rightFrame);
    char message[160];
    // The message reports the rectangle as it was configured, not the refined one, so its four
    // numbers come from the case.
    std::snprintf(message, sizeof(message),
                  "%s::GetRefineRoiRect():: OrgRoi = [%d, %d, %d, %d] is invalid!",
                  Kind().BaseName(), c.rect[0], c.rect[1], c.rect[2], c.rect[3]);
    EXPECT_EQ(log.Contains(message), !c.valid);
    if (!c.valid) {
      // The makeup cells log under the effect tag.
      bool tagged = false;
      // Contains looks at the text alone, so the entries are walked to find one that has both the
      // message and the tag.
      for (const auto& e : log.Entries()) {
        tagged = tagged || (e.text.find(message) != std::string::npos && e.tag == "EffectEngine");
      }
      EXPECT_TRUE(tagged);
      EXPECT_TRUE(cell->m_vecMaterialTextures.empty());
      EXPECT_FALSE(initialised);
      continue;
    }
    // A valid rectangle initialises even when its entry holds no texture.
    EXPECT_TRUE(initialised);
    // The list keeps one entry per path even where the texture is null, so an index into the
    // textures still matches the same index in the paths.
    ASSERT_EQ(cell->m_vecMaterialTextures.size(), 1u);
    const ServiceEngine::GLTexture* first = cell->m_vecMaterialTextures[0].get();
    EXPECT_EQ(first != nullptr, c.loaded);
    if (first == nullptr) continue;
    // A cut texture takes the frame's size in canvas units, 300 x 300 for a lash, although the
    // file is just 100 x 100 pixels. An uncut material keeps its own 40 x 20.
    EXPECT_EQ(first->m_nWidth, c.cut ? (c.isLeft ? leftFrame : rightFrame)[2] : 40);
    EXPECT_EQ(first->m_nHeight, c.cut ? (c.isLeft ? leftFrame : rightFrame)[3] : 20);
    if (c.cut) {
      // The image returned by the read-back is owned by the test, hence the unique_ptr.
      std::unique_ptr<ServiceEngine::Image> pixels(ServiceEngine::GLUtils::ReadPixelFull(
          first->m_nTextureId, GL_RGBA, first->m_nWidth, first->m_nHeight));
      ASSERT_NE(pixels, nullptr);
      // The sample lies in the middle row, a quarter of the way across; the factor 4 is the bytes
      // of an RGBA pixel. In a 300 x 300 cut that is column 75 of row 150, which on the canvas is
      // x = 275 for the left side (red) and x = 575 for the right (blue).
      const uint8_t* centre = pixels->m_pPlane[0] + (first->m_nHeight / 2) * pixels->m_nStride[0] +
                              4 * (first->m_nWidth / 4);
      EXPECT_NEAR(centre[0], c.red, 3);
      EXPECT_NEAR(centre[2], 255 - c.red, 3);
    }
  }
}

// The checks are taken in stages: faces first, then the face-parsing data the chosen form needs,
// then the mesh. The order of the steps matters, as the mesh checks below depend on which cells
// have run CheckData before them.
TEST_P(BrowSingleTest, CheckDataNeedsFacesTheMasksDataAndTheSidesMesh) {
  lvtest::LogCapture log(LVCore::kLogError);
  auto plain = Read(Entry(Kind(), {}));
  // A frame without faces is an ordinary state, so the check fails without logging an error. The
  // failures further down each log one.
  EXPECT_FALSE(plain->CheckData());  // no faces yet
  EXPECT_TRUE(log.Entries().empty());
  ASSERT_NE(UpdateFace(), nullptr);
  EXPECT_TRUE(plain->CheckData());

  struct Case {
    int32_t form;
    const char* missing;  // null: no face-parsing check
  };
  // Each of the three known forms looks for data of its own, and the faces here were updated
  // without any. Form 5 selects none of them, so the check passes although a mask is switched on.
  const std::vector<Case> cases = {
      {0, "AllInOneNormalData"},
      {1, "IsolateNormalData"},
      {2, "IsolateNormalDataNoWarp"},
      {5, nullptr},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    lvtest::LogCapture caseLog(LVCore::kLogError);
    lv_json entry = Entry(Kind(), {});
    entry["TypeOpt"] = {{"Mask", 2}, {"FaceParsingMaskType", c.form}};
    auto cell = Read(entry);
    EXPECT_EQ(cell->CheckData(), c.missing == nullptr);
    if (c.missing != nullptr) {
      EXPECT_TRUE(caseLog.Contains(std::string(Kind().BaseName()) + "::CheckData::FaceParsing " +
                                   c.missing + " is invalid!"));
    } else {
      EXPECT_TRUE(caseLog.Entries().empty());
    }
  }

  // The cell's own side's mesh of its own part is what is built.
  ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
  // The void casts below give both branches of each conditional one type, since the lash and brow
  // getters return different mesh types.
  const bool lash = Kind().Lash();
  EXPECT_NE(lash ? static_cast<void*>(faces->GetNormalEyeLashMeshBuf(true))
                 : static_cast<void*>(faces->GetNormalEyeBrowMeshBuf(true)),
            nullptr);
  // So far every cell read in this test was a left one, so the right mesh must still be absent.
  // These checks have to stay ahead of the right-hand cell made below.
  EXPECT_EQ(lash ? static_cast<void*>(faces->GetNormalEyeLashMeshBuf(false))
                 : static_cast<void*>(faces->GetNormalEyeBrowMeshBuf(false)),
            nullptr);
  EXPECT_EQ(lash ? static_cast<void*>(faces->GetNormalEyeBrowMeshBuf(true))
                 : static_cast<void*>(faces->GetNormalEyeLashMeshBuf(true)),
            nullptr);

  // Without a model face the right side's mesh cannot be built.
  auto cell = Read(Entry(Kind(), {}, 100, 1.0, false));
  // The left mesh was built earlier and would hide the loss of the model face. The right one has
  // not been asked for yet, so it has to be built now, and that is what fails.
  faces->m_pModelFace2D.reset();
  lvtest::LogCapture meshLog(LVCore::kLogError);
  EXPECT_FALSE(cell->CheckData());
  EXPECT_TRUE(meshLog.Contains(std::string(Kind().BaseName()) + "::CheckData::" +
                               (lash ? "NormalEyeLashMeshBuf" : "NormalEyeBrowMeshBuf") +
                               " is invalid!"));
}

TEST_P(BrowSingleTest, TheOcclusionFactorIsTheProductOverTheList) {
  auto registered = Read(Entry(Kind(), {}));
  ASSERT_NE(UpdateFace(), nullptr);
  SetShelterWeight(1, 1, 0.5f);
  SetShelterWeight(1, 3, 0.8f);
  struct Case {
    std::vector<int32_t> parts;
    int32_t faceId;
    float factor;
  };
  // Weights multiply: 0.5 for part 1 and 0.8 for part 3 give 0.4. A part with no weight set (13),
  // an empty list and a face id that is not present (99) each leave the factor at 1, which means
  // no fading.
  const std::vector<Case> cases = {
      {{1, 3}, 1, 0.4f}, {{13}, 1, 1.0f}, {{}, 1, 1.0f}, {{1, 3}, 99, 1.0f},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faceId);
    lv_json entry = Entry(Kind(), {});
    entry["TypeOpt"] = {{"ShelterList", c.parts}};
    EXPECT_FLOAT_EQ(Read(entry)->GetShelterFactor(c.faceId), c.factor);
  }
}

// Follows one cell through three exports: with the cut material, with the source files, and
// disabled. The cut has to exist before the first Write, so the cell is initialised first.
TEST_P(BrowSingleTest, TheEntryGoesOutInItsKeyOrderWithItsFiles) {
  ServiceEngine::Image canvas(100, 100, ServiceEngine::ImageFormat::RGBA, 1);
  // Fills whole rows including any padding, hence stride times height. The picture is flat because
  // only sizes and file bytes are compared here.
  std::memset(canvas.m_pPlane[0], 200, static_cast<std::size_t>(canvas.m_nStride[0]) * 100);
  ASSERT_TRUE(canvas.Save((m_dir.Path() + "/canvas.png").c_str()));
  WriteMaterial("second.png", 16, 8, lvtest::kWhiteMaterial);
  lv_json entry = Entry(Kind(), {"canvas.png", "second.png"});
  entry["RoiRect"] = {0, 0, 1000, 1000};
  // The single occlusion value 10 has to come back as the list {10}, under the list key.
  entry["TypeOpt"] = {{"Shelter", 10}, {"Mask", 3}, {"FaceParsingMaskType", 2}};
  auto cell = Read(entry);
  ASSERT_TRUE(cell->Initialize());

  const std::string saved = m_dir.Path() + "/saved/";
  std::filesystem::create_directories(saved);
  lv_json written;
  cell->Write(written, saved);
  // The keys are compared in order, not as a set. "MixColor" belongs to the colour cell alone and
  // sits between the blend type and the side key.
  std::vector<std::string> expected = {"EffectName", "Type", "BlendType"};
  if (Kind().Color()) expected.push_back("MixColor");
  for (const char* key : {Kind().SideKey(), "Paths", "RoiRect", "Opacity", "TypeOpt", "SwitchOpt",
                          "ForceDisableFBOFetch", "DegreeParam"}) {
    expected.push_back(key);
  }
  EXPECT_EQ(JsonKeys(written), expected);
  EXPECT_EQ(written["EffectName"], Kind().effectName);
  EXPECT_EQ(written["Type"], Kind().type);
  EXPECT_EQ(written["BlendType"], 0);
  EXPECT_EQ(JsonKeys(written["TypeOpt"]),
            std::vector<std::string>({"ShelterList", "Mask", "FaceParsingMaskType"}));
  EXPECT_EQ(written["TypeOpt"]["ShelterList"], lv_json({10}));
  EXPECT_EQ(written["SwitchOpt"], lv_json({{"ForceUseShelter", false}}));
  // Both materials go out; the first is the cut one, and the rectangle says so.
  EXPECT_EQ(written["Paths"], lv_json({"canvas.png", "second.png"}));
  const std::vector<int> frame =
      Kind().Lash() ? std::vector<int>({200, 400, 300, 300}) : std::vector<int>({210, 410, 260, 110});
  // The rectangle written is the frame, not the configured 0, 0, 1000, 1000, because it has to
  // describe the file saved beside it. With the old rectangle the already cut picture would be cut
  // a second time when read back.
  EXPECT_EQ(written["RoiRect"], lv_json(frame));
  ServiceEngine::Image first(saved + "canvas.png", false);
  EXPECT_EQ(first.m_nWidth, frame[2]);
  EXPECT_EQ(first.m_nHeight, frame[3]);
  ServiceEngine::Image second(saved + "second.png", false);
  // Only the first material is cut; the second goes out at its own width of 16.
  EXPECT_EQ(second.m_nWidth, 16);

  // Read back, the cut material loads whole.
  lv_json again = written;
  again["ForceDisableFBOFetch"] = true;
  std::unique_ptr<EffectMakeupBrowPartBaseCell> reread;
  {
    m_context->GetGlobalStateService()->m_bParamControl = false;
    reread = Read(again);
  }
  // The written paths are relative to the saved folder.
  reread->m_vecPaths = {saved + "canvas.png"};
  ASSERT_TRUE(reread->Initialize());
  // The rectangle read back equals the side's frame, so no further cut is needed and the texture
  // keeps the saved size. Saving and loading again therefore does not shrink the material any
  // further.
  EXPECT_FALSE(reread->m_bNeedRefineRoi);
  ASSERT_NE(reread->m_vecMaterialTextures[0], nullptr);
  EXPECT_EQ(reread->m_vecMaterialTextures[0]->m_nWidth, frame[2]);

  // With the sources saved: the configured rectangle and byte copies.
  cell->m_bSaveOrgData = true;
  const std::string copied = m_dir.Path() + "/copied/";
  lv_json original;
  cell->Write(original, copied);
  // Sources and rectangle have to go together: the uncut file is only right with the rectangle
  // that was configured for it, just as the cut file is with the frame.
  EXPECT_EQ(original["RoiRect"], lv_json({0, 0, 1000, 1000}));
  // Unlike the first export's folder, this one was not created beforehand. Equal bytes therefore
  // also show that the export made the folder, since a missing file would read as empty.
  EXPECT_EQ(FileBytes(copied + "canvas.png"), FileBytes(m_dir.Path() + "/canvas.png"));
  EXPECT_EQ(FileBytes(copied + "second.png"), FileBytes(m_dir.Path() + "/second.png"));

  // No paths: no "Paths" and no files, the rest still written.
  auto bare = Read(Entry(Kind(), {}));
  lv_json none;
  bare->Write(none, m_dir.Path() + "/bare/");
  EXPECT_EQ(none.count("Paths"), 0u);
  EXPECT_EQ(none.count("RoiRect"), 1u);
  // With no material to save, the export must not leave an empty folder behind either.
  EXPECT_FALSE(std::filesystem::exists(m_dir.Path() + "/bare/"));

  // A disabled cell writes nothing.
  cell->m_bEnable = false;
  lv_json nothing;
  cell->Write(nothing);
  // The value starts as JSON null, and the check accepts either that or an empty object; what
  // matters is that no key was added.
  EXPECT_TRUE(nothing.is_null() || nothing.empty());
}

TEST_P(BrowSingleTest, EachMaskChoiceAndFormMakesItsFilter) {
  // Two expected types per case, because the colour and image cells draw through different filter
  // families for the same mask choice.
  struct Case {
    int32_t mask;
    int32_t form;
    const std::type_info* colour;
    const std::type_info* image;
  };
  using namespace ServiceEngine;
  // With mask -1 the form has no say, so even the unknown form 7 gives the plain filter. With a
  // mask, forms 0 and 1 share one filter, and form 2 takes the one that works on a face-parsing
  // region. The colour cell's plain filter already has one mask, the material itself, so a chosen
  // mask is its second.
  const std::vector<Case> cases = {
      {-1, 0, &typeid(GLBlendColorLayerWithMaskFilter), &typeid(GLBlendImageLayerFilter)},
      {-1, 7, &typeid(GLBlendColorLayerWithMaskFilter), &typeid(GLBlendImageLayerFilter)},
      {0, 0, &typeid(GLBlendColorLayerWithTwoMaskFilter), &typeid(GLBlendImageLayerWithMaskFilter)},
      {2, 1, &typeid(GLBlendColorLayerWithTwoMaskFilter), &typeid(GLBlendImageLayerWithMaskFilter)},
      {3, 2, &typeid(GLBlendColorLayerWithTwoMaskFilterWithRoiFaceParsing),
       &typeid(GLBlendImageLayerWithFaceParsingRoiMaskFilter)},
      {14, 0, &typeid(GLBlendColorLayerWithTwoMaskFilter), &typeid(GLBlendImageLayerWithMaskFilter)},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE("Mask " + std::to_string(c.mask) + " form " + std::to_string(c.form));
    lv_json entry = UsualEntry(Kind());
    // Differs from the 0 of the usual entry and from the -1 of an entry without the key, so the
    // blend mode checks below cannot pass on a default.
    entry["BlendType"] = 5;
    entry["TypeOpt"] = {{"Mask", c.mask}, {"FaceParsingMaskType", c.form}};
    auto cell = Read(entry);
    ASSERT_TRUE(cell->Initialize());
    ServiceEngine::GLBaseFilter* filter = FilterOf(*cell);
    ASSERT_NE(filter, nullptr);
    // typeid compares the exact class. A dynamic_cast would also accept a filter derived from the
    // expected one and so could miss a wrong variant.
    EXPECT_EQ(typeid(*filter), Kind().Color() ? *c.colour : *c.image);
    EXPECT_TRUE(filter->m_bForceDisableFBOFetch);
    // The mask number is handed to the filter as a channel type. In the colour filters channel 0
    // is for the material and the chosen mask goes to the extra channel, so mask 14 gives the pair
    // 0 and 14. The image filter has a single mask, which takes the number directly.
    if (auto* two = dynamic_cast<GLBlendColorLayerWithTwoMaskFilter*>(filter)) {
      EXPECT_EQ(two->m_nMaskChannelType, 0);
      EXPECT_EQ(two->m_nExtraMaskChannelType, c.mask);
    } else if (auto* one = dynamic_cast<GLBlendColorLayerWithMaskFilter*>(filter)) {
      EXPECT_EQ(one->m_nMaskChannelType, 0);
    } else if (auto* masked = dynamic_cast<GLBlendImageLayerWithMaskFilter*>(filter)) {
      EXPECT_EQ(masked->m_nMaskChannelType, c.mask);
    }
    if (auto* colour = dynamic_cast<GLBlendColorLayerBaseFilter*>(filter)) {
      EXPECT_EQ(colour->m_nBlendMode, 5);
    }
    if (auto* image = dynamic_cast<GLBlendImageLayerBaseFilter*>(filter)) {
      EXPECT_EQ(image->m_nBlendMode, 5);
    }
  }

  // "Mask" 2 with a mask form the filters do not know: no filter, never initialised.
  lv_json unknown = UsualEntry(Kind());
  unknown["TypeOpt"] = {{"Mask", 2}, {"FaceParsingMaskType", 3}};
  auto fresh = Read(unknown);
  // Called twice because a failed attempt must leave no trace that would let the next one succeed.
  EXPECT_FALSE(fresh->Initialize());
  EXPECT_FALSE(fresh->Initialize());
  EXPECT_EQ(FilterOf(*fresh), nullptr);
  // Without a degree or without paths nothing initialises.
  lv_json noDegree = UsualEntry(Kind());
  noDegree.erase("DegreeParam");
  EXPECT_FALSE(Read(noDegree)->Initialize());
  EXPECT_FALSE(Read(Entry(Kind(), {}))->Initialize());
  // A material file that does not load is still an entry: the cell initialises.
  auto missing = Read(Entry(Kind(), {"nothing.png"}));
  EXPECT_TRUE(missing->Initialize());
  // The path keeps its place with a null texture, so a missing file is told apart from an entry
  // without paths, which does not initialise at all.
  ASSERT_EQ(missing->m_vecMaterialTextures.size(), 1u);
  EXPECT_EQ(missing->m_vecMaterialTextures[0], nullptr);
}

// Pins the order, labels and keys of the controls. The positions matter to this test itself, which
// picks several controls by index.
TEST_P(BrowSingleTest, TheVariantsControlsComeBeforeTheEightShared) {
  struct Expected {
    int32_t type;
    const char* label;
    const char* key;
  };
  std::vector<Expected> expected = {
      {EffectEngine::kParamControlComboBox, "妆容部位", "MakeUpPart"},
      {EffectEngine::kParamControlComboBox, "处理类型", "ProcessType"},
      {EffectEngine::kParamControlComboBox, "叠加类型", "BlendType"},
  };
  // The extra control shifts the shared ones by one place in the colour cell, which is why the
  // shared controls are looked up by label further down and not by position.
  if (Kind().Color()) expected.push_back({EffectEngine::kParamControlColor, "纯色图层", ""});
  const std::vector<Expected> shared = {
      {EffectEngine::kParamControlPathList, "素材列表", "PathList"},
      {EffectEngine::kParamControlRoiRect, "素材Roi", "RoiRect"},
      {EffectEngine::kParamControlBool, "保存原始数据", "SaveOrgData"},
      {EffectEngine::kParamControlSlider, "透明度", "Opacity"},
      {EffectEngine::kParamControlBool, "强制使用遮挡", ""},
      {EffectEngine::kParamControlSelectItem, "遮挡平滑", "ShelterType"},
      {EffectEngine::kParamControlComboBox, "蒙版选项", "MaskType"},
      {EffectEngine::kParamControlComboBox, "蒙版处理类型", "Maskdealtype"},
      {EffectEngine::kParamControlCheck, "强制关闭FBOFetch", "ForceDisableFBOFetch"},
  };
  expected.insert(expected.end(), shared.begin(), shared.end());
  ASSERT_FALSE(expected.empty());
  // Both sides are read because the label of the makeup part names the side.
  for (bool isLeft : {true, false}) {
    SCOPED_TRACE(isLeft ? "left" : "right");
    auto cell = Read(UsualEntry(Kind(), 100, 1.0, isLeft), true);
    // The degree's own control comes first.
    const auto& controls = cell->m_vecExposedParamControls;
    // The exposed list holds one control more than the cell's own list: the degree's, which stands
    // at index 0. The loop below therefore compares expected entry i with control i + 1.
    ASSERT_EQ(controls.size(), expected.size() + 1);
    ASSERT_EQ(cell->m_vecParamControls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(expected[i].label);
      EffectEngine::ParamControlBase* control = controls[i + 1];
      EXPECT_EQ(control->GetControlType(), expected[i].type);
      EXPECT_EQ(control->GetLabel(), expected[i].label);
      EXPECT_EQ(control->GetKeyName(), expected[i].key);
      EXPECT_EQ(control->GetParamFlag(), -1);
      // The makeup part and processing type are shown greyed.
      EXPECT_EQ(control->IsEnabled(), i != 0 && i != 1);
    }
    auto* part = dynamic_cast<EffectEngine::ParamComboBoxControl*>(controls[1]);
    ASSERT_NE(part, nullptr);
    ASSERT_EQ(part->GetItems().size(), 1u);
    const std::string side = isLeft ? "左" : "右";
    EXPECT_EQ(part->GetItems()[0].strLabel,
              "通用-" + side + (Kind().Lash() ? "睫毛妆容" : "眉毛妆容"));
    EXPECT_EQ(part->GetCurrentValue(), 0);
    auto* process = dynamic_cast<EffectEngine::ParamComboBoxControl*>(controls[2]);
    ASSERT_NE(process, nullptr);
    ASSERT_EQ(process->GetItems().size(), 1u);
    EXPECT_EQ(process->GetItems()[0].strLabel,
              Kind().Color() ? "纯色图层叠加(素材作为蒙版)" : "素材图层叠加");
    auto* blend = dynamic_cast<EffectEngine::ParamComboBoxControl*>(controls[3]);
    ASSERT_NE(blend, nullptr);
    ASSERT_EQ(blend->GetItems().size(), 14u);
    EXPECT_EQ(blend->GetItems().front().nValue, 0);
    EXPECT_EQ(blend->GetItems().back().nValue, 13);
    EXPECT_EQ(blend->GetCurrentValue(), 0);
    // Index 4 follows from the degree at 0 and the three combo boxes at 1 to 3. In an image cell
    // that place belongs to a shared control, so the check is for the colour cell alone.
    if (Kind().Color()) {
      auto* colour = dynamic_cast<EffectEngine::ParamColorControl*>(controls[4]);
      ASSERT_NE(colour, nullptr);
      const int* rgba = colour->GetColorValue();
      // The control works with four values although "MixColor" has three; the alpha shown is 255.
      EXPECT_EQ(std::vector<int>(rgba, rgba + 4),
                std::vector<int>({lvtest::kBrowMixColor[0], lvtest::kBrowMixColor[1],
                                  lvtest::kBrowMixColor[2], 255}));
    }
    auto* mask = dynamic_cast<EffectEngine::ParamComboBoxControl*>(Control(*cell, "蒙版选项"));
    ASSERT_NE(mask, nullptr);
    ASSERT_EQ(mask->GetItems().size(), 16u);
    EXPECT_EQ(mask->GetItems().front().nValue, -1);
    EXPECT_EQ(mask->GetItems().front().strLabel, "不需要");
    EXPECT_EQ(mask->GetItems()[3].strLabel, "五官分割:眉毛区域");
    EXPECT_EQ(mask->GetItems().back().strLabel, "五官分割:面部+眼睛+眉毛+嘴巴");
    EXPECT_EQ(mask->GetCurrentValue(), -1);
    auto* form = dynamic_cast<EffectEngine::ParamComboBoxControl*>(Control(*cell, "蒙版处理类型"));
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->GetItems().size(), 3u);
    EXPECT_EQ(form->GetItems()[2].strLabel, "独立Mask不Warp");
    auto* opacity = dynamic_cast<EffectEngine::ParamSliderControl*>(Control(*cell, "透明度"));
    ASSERT_NE(opacity, nullptr);
    EXPECT_FLOAT_EQ(opacity->GetLowerBound(), 0.0f);
    EXPECT_FLOAT_EQ(opacity->GetUpperBound(), 1.0f);
    auto* shelter = dynamic_cast<EffectEngine::ParamSelectItemControl*>(Control(*cell, "遮挡平滑"));
    ASSERT_NE(shelter, nullptr);
    EXPECT_EQ(shelter->m_vecItems.size(), 13u);
  }

  // Without paths there are no material controls.
  auto bare = Read(Entry(Kind(), {}), true);
  // The 1 is the degree's control and the 3 are the material controls left out. For a colour cell
  // that is 13 + 1 - 3 = 11, for an image cell 12 + 1 - 3 = 10.
  EXPECT_EQ(bare->m_vecExposedParamControls.size(), expected.size() + 1 - 3);
}

// The steps build on one another on a single cell: each control is changed with the earlier
// changes still in place, so moving a step can change what the later ones expect.
TEST_P(BrowSingleTest, TheControlsChangeWhatTheyName) {
  auto cell = Read(UsualEntry(Kind()), true);
  ASSERT_TRUE(cell->Initialize());
  // Kept to compare addresses only. Once a control has made a new filter, the object behind this
  // pointer must not be used.
  ServiceEngine::GLBaseFilter* before = FilterOf(*cell);
  // Registered as the effect manager holds it.
  cell->RegisterRequireData();

  auto* opacity = dynamic_cast<EffectEngine::ParamSliderControl*>(Control(*cell, "透明度"));
  ASSERT_NE(opacity, nullptr);
  // 0.376 is 37.6 percent and goes out as 38, so the export rounds to the nearest whole number;
  // cutting the fraction off would give 37.
  opacity->SetValue(0.376f);
  Dispatch(opacity);
  lv_json written;
  cell->Write(written);
  EXPECT_EQ(written["Opacity"], 38);

  // The mask choice re-declares the face data and makes the filter anew.
  const std::vector<int32_t> base =
      Kind().Lash() ? std::vector<int32_t>({0, 1, 2, 15}) : std::vector<int32_t>({0, 1, 2});
  auto* mask = dynamic_cast<EffectEngine::ParamComboBoxControl*>(Control(*cell, "蒙版选项"));
  ASSERT_NE(mask, nullptr);
  // Selecting only sets the control's value; the cell takes it over on the dispatch.
  mask->SelectValue(2);
  mask->Dispatch();
  EXPECT_EQ(cell->m_nMask, 2);
  EXPECT_TRUE(cell->m_bUseMask);
  std::vector<int32_t> kinds = base;
  kinds.push_back(9);
  EXPECT_EQ(cell->m_vecRequireDataIndex, kinds);
  // Registered again: the frame now asks for the all-in-one face parsing.
  ServiceEngine::RequireDataService* require = m_context->GetRequireDataService();
  ASSERT_NE(require, nullptr);
  // The new kind is counted in the service, not just listed in the cell. Without registering
  // again, the frame would not ask for the data that the new filter reads.
  EXPECT_EQ(require->GetRequireCount(9), 1);
  // Still 1 and not 2: the old list has to be released before the new one is registered, or the
  // kinds common to both would be counted twice.
  EXPECT_EQ(require->GetRequireCount(0), 1);
  EXPECT_TRUE(cell->m_bIsInit);
  EXPECT_NE(FilterOf(*cell), before);
  EXPECT_TRUE(dynamic_cast<ServiceEngine::GLBlendColorLayerWithTwoMaskFilter*>(FilterOf(*cell)) !=
                  nullptr ||
              dynamic_cast<ServiceEngine::GLBlendImageLayerWithMaskFilter*>(FilterOf(*cell)) !=
                  nullptr);
  auto* form = dynamic_cast<EffectEngine::ParamComboBoxControl*>(Control(*cell, "蒙版处理类型"));
  ASSERT_NE(form, nullptr);
  form->SelectValue(2);
  form->Dispatch();
  // The form changes only the last kind, from 9 to 11. The counts that follow show the old one
  // released to 0 and the new one taken up.
  kinds.back() = 11;
  EXPECT_EQ(cell->m_vecRequireDataIndex, kinds);
  EXPECT_EQ(require->GetRequireCount(9), 0);
  EXPECT_EQ(require->GetRequireCount(11), 1);
  EXPECT_TRUE(cell->m_bIsInit);
  EXPECT_TRUE(dynamic_cast<ServiceEngine::GLBlendColorLayerWithTwoMaskFilterWithRoiFaceParsing*>(
                  FilterOf(*cell)) != nullptr ||
              dynamic_cast<ServiceEngine::GLBlendImageLayerWithFaceParsingRoiMaskFilter*>(
                  FilterOf(*cell)) != nullptr);
  // Back to no mask: the one-mask filter again.
  mask->SelectValue(-1);
  mask->Dispatch();
  EXPECT_EQ(cell->m_vecRequireDataIndex, base);
  EXPECT_FALSE(cell->m_bUseMask);

  // The occlusion switch and list.
  auto* force = dynamic_cast<EffectEngine::ParamBoolControl*>(Control(*cell, "强制使用遮挡"));
  ASSERT_NE(force, nullptr);
  auto* shelter = dynamic_cast<EffectEngine::ParamSelectItemControl*>(Control(*cell, "遮挡平滑"));
  ASSERT_NE(shelter, nullptr);
  // The parts are chosen out of numeric order, and the cell keeps them in the order given.
  shelter->m_vecSelectedItems = {2, 1};
  Dispatch(shelter);
  EXPECT_EQ(cell->m_vecShelterList, std::vector<int32_t>({2, 1}));
  // Occlusion comes on here because the mask was set back to -1 above. Choosing mask 0 next turns
  // it off although the list is unchanged, and the force switch brings it back with the mask still
  // chosen.
  EXPECT_TRUE(cell->m_bUseShelter);
  mask->SelectValue(0);
  mask->Dispatch();
  EXPECT_FALSE(cell->m_bUseShelter);
  force->SetValue(true);
  Dispatch(force);
  EXPECT_TRUE(cell->m_bUseShelter);

  // The blend type makes the filter anew with its mode.
  auto* blend = dynamic_cast<EffectEngine::ParamComboBoxControl*>(Control(*cell, "叠加类型"));
  ASSERT_NE(blend, nullptr);
  blend->SelectValue(1);
  blend->Dispatch();
  // Fetched again after the dispatch, because the blend type is given to a new filter and not
  // changed in the existing one.
  ServiceEngine::GLBaseFilter* filter = FilterOf(*cell);
  ASSERT_NE(filter, nullptr);
  if (auto* colour = dynamic_cast<ServiceEngine::GLBlendColorLayerBaseFilter*>(filter)) {
    EXPECT_EQ(colour->m_nBlendMode, 1);
  } else {
    auto* image = dynamic_cast<ServiceEngine::GLBlendImageLayerBaseFilter*>(filter);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->m_nBlendMode, 1);
  }
  EXPECT_TRUE(cell->m_bIsInit);

  if (Kind().Color()) {
    auto* colour = dynamic_cast<EffectEngine::ParamColorControl*>(Control(*cell, "纯色图层"));
    ASSERT_NE(colour, nullptr);
    // Four values go in and three come out: the alpha is not part of the exported "MixColor".
    const int rgba[4] = {10, 20, 255, 255};
    colour->SetValue(rgba, 4);
    Dispatch(colour);
    lv_json coloured;
    cell->Write(coloured);
    EXPECT_EQ(coloured["MixColor"], lv_json({10, 20, 255}));
  }

  // The path list replaces the chosen material and reloads; the rectangle controls show only
  // while the first material is chosen.
  auto* paths = dynamic_cast<EffectEngine::ParamPathListControl*>(Control(*cell, "素材列表"));
  ASSERT_NE(paths, nullptr);
  // The label of an item is its index, a dot and the bare file name, without the folder.
  EXPECT_EQ(paths->GetItems()[0].strLabel, Kind().Color() ? "0.browmask.png" : "0.brow.png");
  WriteMaterial("other.png", 32, 16, lvtest::kWhiteMaterial);
  // The index has to be selected first, as the new path goes to the current item.
  paths->SelectIndex(0);
  paths->SetCurrentPath(m_dir.Path() + "/other.png");
  paths->Dispatch();
  EXPECT_EQ(cell->m_vecPaths[0], m_dir.Path() + "/other.png");
  ASSERT_EQ(cell->m_vecMaterialTextures.size(), 1u);
  ASSERT_NE(cell->m_vecMaterialTextures[0], nullptr);
  // The width of 32 is that of the new file, which shows that the dispatch reloaded the material
  // and did not merely swap the path.
  EXPECT_EQ(cell->m_vecMaterialTextures[0]->m_nWidth, 32);
  EXPECT_TRUE(Control(*cell, "素材Roi")->IsVisible());

  // A rectangle that does not hold the frame reloads to nothing; the flag stays.
  auto* roi = dynamic_cast<EffectEngine::ParamRoiRectControl*>(Control(*cell, "素材Roi"));
  ASSERT_NE(roi, nullptr);
  // The fractions are there to show truncation: 10.9 becomes 10, where rounding would give 11. A
  // 10 x 10 rectangle is far too small for any side's frame.
  const float small[4] = {0.0f, 0.0f, 10.9f, 10.9f};
  roi->SetValue(small, 4);
  Dispatch(roi);
  EXPECT_EQ(RectValues(cell->m_orgRoiRect), std::vector<int>({0, 0, 10, 10}));
  EXPECT_FALSE(cell->m_bIsRoiValid);
  EXPECT_TRUE(cell->m_vecMaterialTextures.empty());
  // Differs from a first Initialize, which returns false for such a rectangle. A cell that was
  // already initialised stays so after the failed reload and merely has no textures left.
  EXPECT_TRUE(cell->m_bIsInit);
}

// Initialised first, so that the state printed is 1. The first capture ends with its block before
// the second one starts at the higher level.
TEST_P(BrowSingleTest, DumpSaysTheNameTypeAndStateAtTheVerboseLevelOnly) {
  auto cell = Read(UsualEntry(Kind()));
  ASSERT_TRUE(cell->Initialize());
  {
    lvtest::LogCapture log(LVCore::kLogVerbose);
    cell->Dump();
    EXPECT_TRUE(log.Contains(std::string("Effect:") + Kind().effectName + "(" + Kind().type +
                             ") isInit: 1."));
  }
  // Same call, but the capture now stands at the debug level, which leaves out verbose messages,
  // so the state line must not appear.
  lvtest::LogCapture quiet(LVCore::kLogDebug);
  cell->Dump();
  EXPECT_FALSE(quiet.Contains("isInit"));
}

INSTANTIATE_TEST_SUITE_P(Classes, BrowSingleTest, ::testing::ValuesIn(lvtest::BrowSingleClasses()),
                         [](const ::testing::TestParamInfo<BrowSingleClass>& info) {
                           // The name becomes part of the test's name, so it has to be unique
                           // among the classes and made of letters, digits and underscores, as
                           // GoogleTest requires.
                           return info.param.Name();
                         });

}  // namespace

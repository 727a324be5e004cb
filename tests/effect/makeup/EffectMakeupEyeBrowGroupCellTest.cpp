// The eyebrow and 2D eyelash pair cells without their pixels, for the three classes (brow
// colour, brow image, lash image): the classes the effect parser makes, the keys and their
// defaults with a material record per side, the switches and face data of each mask choice,
// the failures of initialisation and their messages, the per-frame data check, the occlusion
// factor of each side, the export of the entry and its files, the filters of each mask choice,
// the tuning controls and the dump.

#include <android/log.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "config/log/Log.h"
#include "effect/engine/EffectPhaser.h"
#include "effect/engine/ParamControl.h"
#include "service/core/Face2DService.h"
#include "service/filter/GLBlendColorLayerFilter.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "service/gl/GLTexture.h"
#include "service/image/Image.h"
#include "support/LogCapture.h"
#include "support/JsonKeys.h"
#include "tests/effect/makeup/EyeBrowGroupTestSupport.h"

namespace {

using EffectEngine::EffectMakeupBrowPartGroupBaseCell;
using LVCore::lv_json;
using lvtest::BrowPairClass;

using lvtest::JsonKeys;

// Reads the whole file in binary mode, so two files compare equal only when they hold the same
// bytes. A path that cannot be opened gives an empty string and no error.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives x, y, width, height, the same order as the four numbers of a "RoiRect" key, so a rectangle
// can be compared with a literal list and a mismatch prints its numbers.
std::vector<int> RectValues(const LVCore::Rect_<int>& r) { return {r.x, r.y, r.width, r.height}; }

// Fixture for the tests that pick their own entries instead of running for each class. GoogleTest
// does not let TEST_F and TEST_P share one fixture class, hence the two types.
class BrowPairFixture : public lvtest::BrowPairCellTest {};

// Fixture for the tests that run once for each record that BrowPairClasses() returns. A test
// reaches its record through Kind() and branches on Lash() and Color() where the classes differ.
class BrowPairTest : public lvtest::BrowPairCellTest,
                     public ::testing::WithParamInterface<BrowPairClass> {
 protected:
  const BrowPairClass& Kind() const { return GetParam(); }
  // The rectangle expected for one side of the class under test. It depends on brow or lash and on
  // the side: the left brow has {210, 410, 260, 110}, the right brow {540, 410, 260, 110}.
  std::vector<int> Frame(bool isLeft) const {
    return SideRect(Kind().Lash(), isLeft).get<std::vector<int>>();
  }
};

// Runs the real parser on a small effects file instead of constructing the cells, so the mapping
// from "EffectName" and "Type" to a class is what is tested.
TEST_F(BrowPairFixture, TheParserMakesEachPairClassAndNoColourLashes) {
  struct Case {
    const char* name;
    const char* type;
    // False for the one pairing that must give no cell: lashes exist as an image pair only.
    bool made;
  };
  const std::vector<Case> cases = {{"MakeupEyeBrowNormalGroup", "Color", true},
                                   {"MakeupEyeBrowNormalGroup", "Image", true},
                                   {"MakeupEyeLashNormalGroup", "Image", true},
                                   {"MakeupEyeLashNormalGroup", "Color", false}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.type);
    // The entry holds nothing but its name and type, so the choice of class cannot depend on any
    // other key.
    const std::string text = std::string(R"({"Effects": [{"EffectName": ")") + c.name +
                             R"(", "Type": ")" + c.type + R"("}]})";
    EffectEngine::EffectPhaser phaser;
    phaser.SetServiceContext(m_context.get());
    std::vector<EffectEngine::EffectBaseCell*> cells;
    phaser.FilePhaser(m_dir.File("effects.json", text), cells);
    // Takes ownership of the raw pointers before the first assertion that can leave the test. Null
    // pointers are dropped, so a refused entry counts as zero cells whether the parser adds a null
    // or nothing.
    std::vector<std::unique_ptr<EffectEngine::EffectBaseCell>> owned;
    for (auto* cell : cells) {
      if (cell != nullptr) owned.emplace_back(cell);
    }
    ASSERT_EQ(owned.size(), c.made ? 1u : 0u);
    // With no cell made there is no owned[0] to look at.
    if (!c.made) continue;
    auto* pair = dynamic_cast<EffectMakeupBrowPartGroupBaseCell*>(owned[0].get());
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->m_strType, c.type);
    const bool lash = std::string(c.name) == "MakeupEyeLashNormalGroup";
    // Checked in both directions: the lash entry must give the lash image cell, and neither brow
    // entry may.
    EXPECT_EQ(lash, dynamic_cast<EffectEngine::EffectMakeupEyeLashNormalGroupMixImageCell*>(
                        pair) != nullptr);
    // The reported name is that of the shared base cell, so the brow colour and brow image cells
    // give the same text. Only the cast and m_strType tell those two apart.
    EXPECT_EQ(std::string(pair->GetClassName()),
              lash ? "EffectMakeupEyeLashNormalGroupBaseCell"
                   : "EffectMakeupEyeBrowNormalGroupBaseCell");
  }
}

// Follows one cell through a full read, a write, an initialisation and a second read, then reads
// entries with absent, short and wrongly typed keys.
TEST_P(BrowPairTest, KeysFillBothMaterialRecordsAndEachReadMakesNewOnes) {
  // Opacity is a percentage in the entry and a fraction in the cell: 33.3 is read as 0.333.
  lv_json entry = PairEntry(Kind(), 33.3);
  entry["Left"]["ShelterList"] = {3, 4};
  // Fractions chosen so that rounding and truncation differ: 0.9 and 0.7 become 0, and 1000.5
  // becomes 1000.
  entry["Right"]["RoiRect"] = {0.9, 0.7, 1000.5, 1000.2};
  entry["TypeOpt"] = {{"Mask", 2}, {"FaceParsingMaskType", 1}};
  entry["SwitchOpt"] = {{"ForceUseShelter", true}};
  if (Kind().Color()) entry["MixColor"] = {255, 128, 0};
  auto cell = ReadPair(entry);
  ASSERT_NE(cell->m_pLeftMaterialInfo, nullptr);
  ASSERT_NE(cell->m_pRightMaterialInfo, nullptr);
  // The record's type number differs by class and side: 2 and 3 for the left and right brow, 8 and
  // 9 for the left and right lash.
  EXPECT_EQ(cell->m_pLeftMaterialInfo->m_nType, Kind().Lash() ? 8 : 2);
  EXPECT_EQ(cell->m_pRightMaterialInfo->m_nType, Kind().Lash() ? 9 : 3);
  // The record keeps the joined path, the folder given to Read followed by the name from the
  // entry.
  EXPECT_EQ(cell->m_pLeftMaterialInfo->m_strPath, m_dir.Path() + "/left.png");
  EXPECT_EQ(cell->m_pRightMaterialInfo->m_strPath, m_dir.Path() + "/right.png");
  EXPECT_EQ(RectValues(cell->m_pLeftMaterialInfo->m_orgRoiRect), Frame(true));
  // Each number truncated toward zero.
  EXPECT_EQ(RectValues(cell->m_pRightMaterialInfo->m_orgRoiRect),
            std::vector<int>({0, 0, 1000, 1000}));
  EXPECT_EQ(cell->m_vecLeftShelterList, std::vector<int32_t>({3, 4}));
  // The right side was given no "ShelterList", so the left side's {3, 4} must not leak into it.
  EXPECT_TRUE(cell->m_vecRightShelterList.empty());
  EXPECT_FLOAT_EQ(cell->m_fOpacity, 0.333f);
  EXPECT_EQ(cell->m_nMask, 2);
  EXPECT_EQ(cell->m_nFaceParsingMaskType, 1);
  EXPECT_TRUE(cell->m_bForceUseShelter);
  EXPECT_FALSE(cell->m_bSaveOrgData);
  if (auto* colour = dynamic_cast<EffectEngine::EffectMakeupEyeBrowNormalGroupMixColorCell*>(
          cell.get())) {
    EXPECT_FLOAT_EQ(colour->m_fMixColor[0], 1.0f);
    // Colour channels are divided by 255 on reading: 128 / 255 = 0.50196.
    EXPECT_NEAR(colour->m_fMixColor[1], 0.50196f, 1e-5f);
    EXPECT_FLOAT_EQ(colour->m_fMixColor[2], 0.0f);
    EXPECT_EQ(colour->m_nBlendType, 0);
  }

  // Written back: the integer part of opacity x 100 + 0.5, the colour as it was given.
  lv_json written;
  // For opacity the cell holds 0.333, so 0.333 x 100 + 0.5 = 33.8, of which 33 is written. The
  // fraction of the original 33.3 is not kept.
  cell->Write(written, "");
  EXPECT_EQ(written["Opacity"], 33);
  if (Kind().Color()) {
    // The channel that was stored as 0.50196 must come back as exactly 128, so the conversion to
    // floats and back may not lose a step.
    EXPECT_EQ(written["MixColor"], lv_json({255, 128, 0}));
  }

  // A second read replaces both records with new, uninitialised ones.
  ASSERT_TRUE(cell->Initialize());
  // Kept from before the second read, so that a replaced record can be told from one that was
  // filled again in place.
  const auto first = cell->m_pLeftMaterialInfo;
  EXPECT_TRUE(first->m_bIsInit);
  cell->Read(PairEntry(Kind()), m_dir.Path() + "/");
  // The replacement matters because an initialised record ignores a new path and rectangle;
  // filling the old one would leave the first material in use.
  EXPECT_NE(cell->m_pLeftMaterialInfo, first);
  EXPECT_FALSE(cell->m_pLeftMaterialInfo->m_bIsInit);
  EXPECT_FALSE(cell->m_pRightMaterialInfo->m_bIsInit);

  // Absent keys: full opacity, no mask, the material's whole canvas, no shelters; the blend
  // type and colour of the variants keep their defaults.
  lv_json bare = {{"EffectName", Kind().effectName}, {"Type", Kind().type}};
  // The entry has neither "Left" nor "Right", yet both records must exist afterwards, since the
  // checks below read through them.
  auto plain = ReadPair(bare);
  EXPECT_FLOAT_EQ(plain->m_fOpacity, 1.0f);
  EXPECT_EQ(plain->m_nMask, -1);
  EXPECT_EQ(plain->m_nFaceParsingMaskType, 0);
  EXPECT_EQ(RectValues(plain->m_pLeftMaterialInfo->m_orgRoiRect),
            std::vector<int>({0, 0, 1000, 1500}));
  EXPECT_TRUE(plain->m_pLeftMaterialInfo->m_strPath.empty());

  // Short arrays keep what they would set, with a line.
  lv_json shortEntry = PairEntry(Kind());
  // Three numbers instead of four: the rectangle is left at its default as a whole, not filled
  // with the three values that are there.
  shortEntry["Left"]["RoiRect"] = {1, 2, 3};
  if (Kind().Color()) shortEntry["MixColor"] = {10, 20};
  // Created before the read, because the lines to look for are logged while the entry is being
  // read.
  lvtest::LogCapture log;
  auto kept = ReadPair(shortEntry);
  EXPECT_EQ(RectValues(kept->m_pLeftMaterialInfo->m_orgRoiRect),
            std::vector<int>({0, 0, 1000, 1500}));
  EXPECT_TRUE(log.Contains(Kind().BaseName() + "::ReadMaterialInfo::RoiRect holds 3 numbers"));
  if (auto* colour = dynamic_cast<EffectEngine::EffectMakeupEyeBrowNormalGroupMixColorCell*>(
          kept.get())) {
    EXPECT_TRUE(log.Contains("MixColor holds 2 numbers"));
    // The two given channels are not taken either: red stays at its default 0 and does not become
    // 10 / 255.
    EXPECT_FLOAT_EQ(colour->m_fMixColor[0], 0.0f);
  }

  // A value of the wrong JSON type leaves Read to the caller.
  lv_json wrong = PairEntry(Kind());
  // Unlike a short array, which is logged and skipped, a string in place of the list throws, so
  // whoever calls Read has to be ready for an exception.
  wrong["Left"]["ShelterList"] = "3";
  EXPECT_ANY_THROW(ReadPair(wrong));
}

// Covers what reading alone settles: the mask switch, the two shelter switches and the list of
// face data the cell asks for. No cell is initialised here.
TEST_P(BrowPairTest, EachMaskChoiceGivesItsSwitchesAndFaceData) {
  struct Case {
    int32_t mask;
    int32_t form;
    bool force;
    bool useMask;
    bool useShelters;
    std::vector<int32_t> data;
  };
  // A mask is in use from 0 upwards; -1 means none. Shelters are used without a mask, or with one
  // if forced. The data list starts as 0, 1, 2, and a mask adds 9 + form for forms 0 to 2, so Mask
  // 2 with form 1 adds 10. Form 3 adds nothing, and without a mask the form has no effect.
  const std::vector<Case> cases = {
      {-1, 0, false, false, true, {0, 1, 2}},
      {0, 0, false, true, false, {0, 1, 2, 9}},
      {0, 0, true, true, true, {0, 1, 2, 9}},
      {2, 1, false, true, false, {0, 1, 2, 10}},
      {3, 2, false, true, false, {0, 1, 2, 11}},
      {3, 3, false, true, false, {0, 1, 2}},
      {-1, 2, false, false, true, {0, 1, 2}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE("Mask " + std::to_string(c.mask) + " form " + std::to_string(c.form));
    lv_json entry = PairEntry(Kind());
    // Both sides need an entry in their list, because an empty list keeps that side's shelter off
    // whatever the mask and the force switch say.
    entry["Left"]["ShelterList"] = {1};
    entry["Right"]["ShelterList"] = {2};
    entry["TypeOpt"] = {{"Mask", c.mask}, {"FaceParsingMaskType", c.form}};
    entry["SwitchOpt"] = {{"ForceUseShelter", c.force}};
    auto cell = ReadPair(entry);
    EXPECT_EQ(cell->m_bUseMask, c.useMask);
    EXPECT_EQ(cell->m_bUseLeftShelter, c.useShelters);
    EXPECT_EQ(cell->m_bUseRightShelter, c.useShelters);
    EXPECT_EQ(cell->m_vecRequireDataIndex, c.data);
  }
  // A side whose list is empty never uses its shelter.
  auto one = ReadPair(PairEntry(Kind()));
  // This entry has no mask, which would allow shelters, so it is the empty lists that keep both
  // switches off.
  EXPECT_FALSE(one->m_bUseLeftShelter);
  EXPECT_FALSE(one->m_bUseRightShelter);
}

// Each case breaks one thing in a usable entry and expects Initialize to return false. Reading the
// broken entry still succeeds, as the problem only shows when the cell is initialised.
TEST_P(BrowPairTest, InitialisationFailsWithItsMessagesAndTheRightWaitsForTheLeft) {
  struct Case {
    const char* what;
    // Edits a fresh copy of the usual entry, so the cases do not affect one another.
    std::function<void(lv_json&)> change;
    // Expected log lines, in the order they must appear. An empty list means that the case checks
    // no line.
    std::vector<std::string> lines;
    // Whether the right record ends up initialised. It is false in each case: the right material
    // is itself refused, or initialisation ends before reaching it.
    bool rightInit;
  };
  const std::string base = Kind().BaseName();
  const std::vector<Case> cases = {
      {"empty left path", [](lv_json& e) { e["Left"]["Path"] = ""; },
       {"FaceMaterialInfo::Initialize:: Material path is empty",
        base + "::InitMaterial::return false"},
       false},
      {"missing right file", [](lv_json& e) { e["Right"]["Path"] = "none.png"; },
       {base + "::InitMaterial::return false"}, false},
      // Narrower than the side's frame: the record refuses it and loads nothing.
      {"narrow right rectangle", [](lv_json& e) { e["Right"]["RoiRect"] = {0, 0, 200, 1500}; },
       {"OrgRoi = [0, 0, 200, 1500] is invalid!", base + "::InitMaterial::return false"}, false},
      {"no degree", [](lv_json& e) { e.erase("DegreeParam"); }, {}, false},
      {"unknown mask form",
       [](lv_json& e) { e["TypeOpt"] = {{"Mask", 2}, {"FaceParsingMaskType", 3}}; }, {}, false},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lv_json entry = PairEntry(Kind());
    c.change(entry);
    auto cell = ReadPair(entry);
    lvtest::LogCapture log;
    EXPECT_FALSE(cell->Initialize());
    // Called twice so that a failure repeats: the first attempt must not leave the cell in a state
    // that makes the second one succeed.
    EXPECT_FALSE(cell->Initialize());
    EXPECT_FALSE(cell->m_bIsInit);
    for (const std::string& line : c.lines) EXPECT_TRUE(log.Contains(line)) << line;
    // The record's line comes before the cell's, both errors of the effect layer.
    std::vector<std::string> seen;
    // Collects the expected lines in the order they were logged. The two attempts give A, B, A, B,
    // so the first hit is still the record's line and the last hit the cell's.
    for (const lvtest::LogEntry& e : log.Entries()) {
      for (const std::string& line : c.lines) {
        if (e.text.find(line) == std::string::npos) continue;
        seen.push_back(line);
        EXPECT_EQ(e.tag, "EffectEngine") << e.text;
        EXPECT_EQ(e.priority, ANDROID_LOG_ERROR) << e.text;
      }
    }
    // The cases without lines have nothing in seen, and front() and back() need at least one
    // element.
    if (!c.lines.empty()) {
      ASSERT_FALSE(seen.empty());
      EXPECT_EQ(seen.front(), c.lines.front());
      EXPECT_EQ(seen.back(), c.lines.back());
    }
    EXPECT_EQ(cell->m_pRightMaterialInfo->m_bIsInit, c.rightInit);
  }
  // The unknown form makes no filters at all.
  lv_json unknown = PairEntry(Kind());
  // Form 3 together with a mask is refused, whereas without a mask the form is not looked at.
  unknown["TypeOpt"] = {{"Mask", 2}, {"FaceParsingMaskType", 3}};
  auto noFilters = ReadPair(unknown);
  EXPECT_FALSE(noFilters->Initialize());
  EXPECT_EQ(SideFilter(*noFilters, true), nullptr);
  EXPECT_EQ(SideFilter(*noFilters, false), nullptr);

  // Without a read there are no records: the line names both.
  std::unique_ptr<EffectMakeupBrowPartGroupBaseCell> unread;
  // Constructed directly, because ReadPair would already have run Read and created the two
  // records.
  if (Kind().Lash()) {
    unread = std::make_unique<EffectEngine::EffectMakeupEyeLashNormalGroupMixImageCell>();
  } else if (Kind().Color()) {
    unread = std::make_unique<EffectEngine::EffectMakeupEyeBrowNormalGroupMixColorCell>();
  } else {
    unread = std::make_unique<EffectEngine::EffectMakeupEyeBrowNormalGroupMixImageCell>();
  }
  lvtest::LogCapture log;
  // Calls the material step by itself. It has to notice the absent records and return false
  // instead of reading through them.
  EXPECT_FALSE(unread->InitMaterial());
  EXPECT_TRUE(log.Contains(base + "::InitMaterial::Left Material Info Obj "));

  // The usual entry initialises: both records hold their side's frame.
  auto good = ReadPair(PairEntry(Kind()));
  ASSERT_TRUE(good->Initialize());
  // After initialisation m_refineRoiRect is the side's frame. The entry's rectangle is that frame
  // already, so nothing has to be cut and m_bNeedRefineRoi stays false.
  EXPECT_EQ(RectValues(good->m_pLeftMaterialInfo->m_refineRoiRect), Frame(true));
  EXPECT_EQ(RectValues(good->m_pRightMaterialInfo->m_refineRoiRect), Frame(false));
  EXPECT_FALSE(good->m_pLeftMaterialInfo->m_bNeedRefineRoi);
}

// Goes through the per-frame check in the order of its needs: first no face, then a face without
// the mask's data, then a face with all that the cell needs.
TEST_P(BrowPairTest, CheckDataNeedsFacesTheMasksDataAndBothMeshes) {
  const std::string base = Kind().BaseName();
  {
    auto cell = ReadPair(PairEntry(Kind()));
    lvtest::LogCapture log;
    EXPECT_FALSE(cell->CheckData());
    // Having no face fails quietly. The check runs for each frame, so a line here would be
    // repeated for as long as nobody is in view.
    EXPECT_TRUE(log.Entries().empty());
  }
  struct Case {
    int32_t form;
    const char* line;
  };
  const std::vector<Case> cases = {
      {0, "::CheckData::FaceParsing AllInOneNormalData is invalid!"},
      {1, "::CheckData::FaceParsing IsolateNormalData is invalid!"},
      {2, "::CheckData::FaceParsing IsolateNormalDataNoWarp is invalid!"}};
  ASSERT_FALSE(cases.empty());
  // From here on the context holds a face, so a failure in the loop comes from the face parsing
  // data and not from a missing face.
  ASSERT_NE(UpdateFace(), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    lv_json entry = PairEntry(Kind());
    entry["TypeOpt"] = {{"Mask", 2}, {"FaceParsingMaskType", c.form}};
    auto cell = ReadPair(entry);
    lvtest::LogCapture log;
    EXPECT_FALSE(cell->CheckData());
    // The message depends on the form, so the log tells which of the three kinds of face parsing
    // data was absent.
    EXPECT_TRUE(log.Contains(base + c.line));
  }
  // A form the cells do not know checks no face parsing.
  lv_json other = PairEntry(Kind());
  // An unknown form passes both reading and this check; it is Initialize that refuses it.
  other["TypeOpt"] = {{"Mask", 2}, {"FaceParsingMaskType", 5}};
  EXPECT_TRUE(ReadPair(other)->CheckData());
  // With a face both meshes are built.
  auto cell = ReadPair(PairEntry(Kind()));
  EXPECT_TRUE(cell->CheckData());
  ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
  // Looks in the face service, not in the cell, for what CheckData left there. Brows and lashes
  // have separate mesh buffers, and the cast to const void* gives both branches of the choice one
  // type.
  for (const bool left : {true, false}) {
    EXPECT_NE(Kind().Lash() ? static_cast<const void*>(faces->GetNormalEyeLashMeshBuf(left))
                            : static_cast<const void*>(faces->GetNormalEyeBrowMeshBuf(left)),
              nullptr);
  }
}

// Gives each shelter index its own weight, so a factor worked out from the other side's list would
// show as a wrong number.
TEST_P(BrowPairTest, EachSidesOcclusionFactorIsTheProductOverItsList) {
  lv_json entry = PairEntry(Kind());
  entry["Left"]["ShelterList"] = {1, 3};
  entry["Right"]["ShelterList"] = {2};
  auto cell = ReadPair(entry);
  ASSERT_NE(UpdateFace(7), nullptr);
  SetShelterWeight(7, 1, 0.5f);
  SetShelterWeight(7, 3, 0.4f);
  SetShelterWeight(7, 2, 0.25f);
  // The left list {1, 3} gives 0.5 x 0.4 = 0.2; the right list {2} gives its single weight, 0.25.
  EXPECT_NEAR(cell->GetLeftShelterFactor(7), 0.2f, 1e-6f);
  EXPECT_NEAR(cell->GetRightShelterFactor(7), 0.25f, 1e-6f);
  cell->m_vecRightShelterList.clear();
  // With an empty list the product has no terms and is 1, so the side is not dimmed.
  EXPECT_FLOAT_EQ(cell->GetRightShelterFactor(7), 1.0f);
}

// Writes one cell in several states: with the cut material, with the sources saved, and disabled.
// A second cell that was never initialised shows what is written without a texture.
TEST_P(BrowPairTest, TheEntryGoesOutInItsKeyOrderWithItsRecordsAndFiles) {
  // The left material covers the whole 1000 x 1000 canvas and is cut to the side's frame.
  ServiceEngine::Image canvas(100, 100, ServiceEngine::ImageFormat::RGBA, 1);
  // The stride is the length of one row in bytes, so stride x 100 rows covers the whole plane,
  // including any padding at the row ends.
  std::fill(canvas.m_pPlane[0], canvas.m_pPlane[0] + canvas.m_nStride[0] * 100, 200);
  ASSERT_TRUE(canvas.Save((m_dir.Path() + "/canvas.png").c_str()));
  lv_json entry = PairEntry(Kind(), 80);
  // Replaces the whole left object, while the right side keeps the usual entry. One material
  // therefore needs cutting and the other does not.
  entry["Left"] = {{"Path", "canvas.png"}, {"RoiRect", {0, 0, 1000, 1000}}, {"ShelterList", {3}}};
  entry["TypeOpt"] = {{"Mask", 3}, {"FaceParsingMaskType", 2}};
  auto cell = ReadPair(entry);
  ASSERT_TRUE(cell->Initialize());

  const std::string saved = m_dir.Path() + "/saved/";
  std::filesystem::create_directories(saved);
  lv_json written;
  cell->Write(written, saved);
  // The order is part of the check. "MixColor" belongs to the colour class alone and has to stand
  // between "BlendType" and "Left".
  std::vector<std::string> expected = {"EffectName", "Type", "BlendType"};
  if (Kind().Color()) expected.push_back("MixColor");
  for (const char* key : {"Left", "Right", "Opacity", "TypeOpt", "SwitchOpt",
                          "ForceDisableFBOFetch", "DegreeParam"}) {
    expected.push_back(key);
  }
  EXPECT_EQ(JsonKeys(written), expected);
  EXPECT_EQ(written["EffectName"], Kind().effectName);
  EXPECT_EQ(written["Type"], Kind().type);
  EXPECT_EQ(written["Opacity"], 80);
  if (Kind().Color()) {
    EXPECT_EQ(written["MixColor"], lv_json({92, 58, 40}));
  }
  EXPECT_EQ(written["TypeOpt"], lv_json({{"Mask", 3}, {"FaceParsingMaskType", 2}}));
  EXPECT_EQ(written["SwitchOpt"], lv_json({{"ForceUseShelter", false}}));
  // "ShelterList" only for a side that has one; "Shelter" never.
  EXPECT_EQ(JsonKeys(written["Left"]), std::vector<std::string>({"Path", "RoiRect", "ShelterList"}));
  EXPECT_EQ(JsonKeys(written["Right"]), std::vector<std::string>({"Path", "RoiRect"}));
  EXPECT_EQ(written["Left"]["ShelterList"], lv_json({3}));
  // Without the sources saved: the cut image and the rectangle it was cut to.
  EXPECT_EQ(written["Left"]["Path"], "canvas.png");
  // The rectangle written must match the pixels written. Keeping {0, 0, 1000, 1000} next to a cut
  // image would stretch the cut part over the whole canvas.
  EXPECT_EQ(written["Left"]["RoiRect"], lv_json(Frame(true)));
  ServiceEngine::Image cut(saved + "canvas.png", false);
  // The cut is measured in canvas units, not in pixels of the source: the 100 x 100 image gives a
  // file of 260 x 110 for the left brow.
  EXPECT_EQ(cut.m_nWidth, Frame(true)[2]);
  EXPECT_EQ(cut.m_nHeight, Frame(true)[3]);
  EXPECT_EQ(written["Right"]["Path"], "right.png");
  EXPECT_TRUE(std::filesystem::exists(saved + "right.png"));

  // Read back from the saved folder, the cut material loads whole.
  auto back = ReadPair(written);
  // ReadPair joins the names to the test folder, where the uncut canvas.png still lies. The paths
  // are set to the saved copies before Initialize loads anything.
  back->m_pLeftMaterialInfo->SetPath(saved + "canvas.png");
  back->m_pRightMaterialInfo->SetPath(saved + "right.png");
  ASSERT_TRUE(back->Initialize());
  EXPECT_FALSE(back->m_pLeftMaterialInfo->m_bNeedRefineRoi);
  EXPECT_EQ(back->m_pLeftMaterialInfo->m_pMaterialTexture->m_nWidth, Frame(true)[2]);

  // With the sources saved: byte copies and the configured rectangles.
  cell->m_bSaveOrgData = true;
  // This folder is not created here. The byte comparison below can only hold if the write makes
  // the folder before it copies.
  const std::string copied = m_dir.Path() + "/copied/";
  lv_json original;
  cell->Write(original, copied);
  EXPECT_EQ(original["Left"]["RoiRect"], lv_json({0, 0, 1000, 1000}));
  EXPECT_EQ(original["Right"]["RoiRect"], lv_json(Frame(false)));
  EXPECT_EQ(FileBytes(copied + "canvas.png"), FileBytes(m_dir.Path() + "/canvas.png"));
  EXPECT_EQ(FileBytes(copied + "right.png"), FileBytes(m_dir.Path() + "/right.png"));

  // A material without a texture writes its name and rectangle but no file.
  auto unloaded = ReadPair(PairEntry(Kind()));
  lv_json none;
  const std::string bare = m_dir.Path() + "/bare/";
  unloaded->Write(none, bare);
  EXPECT_EQ(none["Left"]["Path"], "left.png");
  EXPECT_EQ(none["Left"].count("RoiRect"), 1u);
  EXPECT_FALSE(std::filesystem::exists(bare + "left.png"));

  // A disabled cell writes nothing.
  cell->m_bEnable = false;
  lv_json nothing;
  cell->Write(nothing, saved);
  EXPECT_TRUE(nothing.is_null() || nothing.empty());
}

// Checks the exact filter class on each side and the values handed to it, for each pairing of mask
// and form that initialises.
TEST_P(BrowPairTest, EachMaskChoiceAndFormMakesOneFilterPerSide) {
  struct Case {
    int32_t mask;
    int32_t form;
    // Pointers, because type_info objects cannot be copied into the table.
    const std::type_info* colour;
    const std::type_info* image;
  };
  using namespace ServiceEngine;
  // A colour pair uses its material as a mask, so it starts with one mask and gets a second from
  // face parsing. An image pair starts with none and gets one. Form 9 without a mask shows that
  // the form is then ignored.
  const std::vector<Case> cases = {
      {-1, 0, &typeid(GLBlendColorLayerWithMaskFilter), &typeid(GLBlendImageLayerFilter)},
      {-1, 9, &typeid(GLBlendColorLayerWithMaskFilter), &typeid(GLBlendImageLayerFilter)},
      {0, 0, &typeid(GLBlendColorLayerWithTwoMaskFilter), &typeid(GLBlendImageLayerWithMaskFilter)},
      {2, 1, &typeid(GLBlendColorLayerWithTwoMaskFilter), &typeid(GLBlendImageLayerWithMaskFilter)},
      {3, 2, &typeid(GLBlendColorLayerWithTwoMaskFilterWithRoiFaceParsing),
       &typeid(GLBlendImageLayerWithFaceParsingRoiMaskFilter)},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE("Mask " + std::to_string(c.mask) + " form " + std::to_string(c.form));
    lv_json entry = PairEntry(Kind());
    entry["BlendType"] = 5;
    entry["TypeOpt"] = {{"Mask", c.mask}, {"FaceParsingMaskType", c.form}};
    auto cell = ReadPair(entry);
    ASSERT_TRUE(cell->Initialize());
    GLBaseFilter* left = SideFilter(*cell, true);
    GLBaseFilter* right = SideFilter(*cell, false);
    // Has to come before typeid(*filter), which throws on a null pointer.
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_NE(left, right);
    for (GLBaseFilter* filter : {left, right}) {
      // typeid compares the exact class, whereas a dynamic_cast would also accept a filter derived
      // from the expected one.
      EXPECT_EQ(typeid(*filter), Kind().Color() ? *c.colour : *c.image);
      EXPECT_TRUE(filter->m_bForceDisableFBOFetch);
      if (auto* two = dynamic_cast<GLBlendColorLayerWithTwoMaskFilter*>(filter)) {
        // In the filter with two masks the material's channel stays 0 and the chosen mask goes to
        // the extra channel. The image filter has a single mask, so there the same number goes to
        // m_nMaskChannelType.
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
  }
  // A blend type of -1 is handed on as it stands and still makes filters.
  lv_json nameless = PairEntry(Kind());
  // The blend type is not checked when the entry is read or the cell initialised; only the mask
  // form can leave the cell without filters.
  nameless["BlendType"] = -1;
  auto cell = ReadPair(nameless);
  EXPECT_TRUE(cell->Initialize());
}

// Controls are compared by position, so one that is added or moved in the cell shifts the table
// below. The class's own controls come first: four for the colour class, three for the others.
TEST_P(BrowPairTest, TheVariantsControlsComeBeforeTheTwelveShared) {
  // The tests that look at the controls pass true as the second argument; the others leave it out.
  auto cell = ReadPair(PairEntry(Kind()), true);
  struct Expected {
    const char* label;
    const char* key;
    bool visible;
  };
  std::vector<Expected> expected = {{"妆容部位", "MakeUpPart", true},
                                    {"处理类型", "ProcessType", true},
                                    {"叠加类型", "BlendType", true}};
  if (Kind().Color()) expected.push_back({"纯色图层", "", true});
  // Two controls with no key carry the same label on each side, so a label alone does not identify
  // them. The first three after the part option are the left side's and visible, the next three
  // the right side's and hidden.
  const std::vector<Expected> shared = {
      {"部位选项", "", true},
      {"素材路径", "", true},
      {"素材Roi框", "", true},
      {"遮挡平滑", "LeftShelterType", true},
      {"素材路径", "", false},
      {"素材Roi框", "", false},
      {"遮挡平滑", "RightShelterType", false},
      {"保存原始数据", "SaveOrgData", true},
      {"透明度", "Opacity", true},
      {"强制使用遮挡", "", true},
      {"蒙版选项", "MaskType", true},
      {"蒙版处理类型", "Maskdealtype", true},
  };
  expected.insert(expected.end(), shared.begin(), shared.end());
  // The degree controls follow.
  ASSERT_GT(cell->m_vecParamControls.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].label);
    const EffectEngine::ParamControlBase& control = *cell->m_vecParamControls[i];
    EXPECT_EQ(control.GetLabel(), expected[i].label);
    EXPECT_EQ(control.GetKeyName(), expected[i].key);
    EXPECT_EQ(control.IsVisible(), expected[i].visible);
    EXPECT_EQ(control.GetParamFlag(), -1);
    // The first two controls, the part and the process type, are shown but cannot be changed,
    // since both are fixed by the cell's class.
    EXPECT_EQ(control.IsEnabled(), i >= 2);
  }
  // Turns a combo box into "value:label" strings. A null pointer or a control of another kind
  // gives an empty list, so the comparison fails with a readable message instead of a crash.
  const auto items = [](EffectEngine::ParamControlBase* control) {
    std::vector<std::string> labels;
    auto* combo = dynamic_cast<EffectEngine::ParamComboBoxControl*>(control);
    if (combo == nullptr) return labels;
    for (const auto& item : combo->GetItems()) {
      labels.push_back(std::to_string(item.nValue) + ":" + item.strLabel);
    }
    return labels;
  };
  const bool lash = Kind().Lash();
  EXPECT_EQ(items(cell->m_vecParamControls[0].get()),
            std::vector<std::string>({lash ? "0:通用-左&右睫毛妆容" : "0:通用-左&右眉毛妆容"}));
  EXPECT_EQ(items(cell->m_vecParamControls[1].get()),
            std::vector<std::string>(
                {Kind().Color() ? "0:纯色图层叠加(素材作为蒙版)" : "0:素材图层叠加"}));
  EXPECT_EQ(items(Control(*cell, "部位选项")),
            lash ? std::vector<std::string>({"0:左睫毛", "1:右睫毛"})
                 : std::vector<std::string>({"0:左眉毛", "1:右眉毛"}));
  // The first item is -1, no mask, which leaves 15 items for the masks themselves.
  EXPECT_EQ(items(Control(*cell, "蒙版选项")).size(), 16u);
  EXPECT_EQ(items(Control(*cell, "蒙版选项")).front(), "-1:不需要");
  EXPECT_EQ(items(Control(*cell, "蒙版处理类型")),
            std::vector<std::string>({"0:AllInOneMask", "1:独立MaskWarp", "2:独立Mask不Warp"}));
  EXPECT_EQ(items(Control(*cell, "叠加类型")).size(), 14u);
  auto* opacity = dynamic_cast<EffectEngine::ParamSliderControl*>(Control(*cell, "透明度"));
  ASSERT_NE(opacity, nullptr);
  // The slider works on the fraction the cell holds, 0 to 1, not on the percentage in the file.
  EXPECT_FLOAT_EQ(opacity->GetLowerBound(), 0.0f);
  EXPECT_FLOAT_EQ(opacity->GetUpperBound(), 1.0f);
  // The last argument picks among controls with equal labels: 0 is the left side's, 1 the right
  // side's.
  auto* leftPath = dynamic_cast<EffectEngine::ParamPathControl*>(Control(*cell, "素材路径", 0));
  auto* rightPath = dynamic_cast<EffectEngine::ParamPathControl*>(Control(*cell, "素材路径", 1));
  ASSERT_NE(leftPath, nullptr);
  ASSERT_NE(rightPath, nullptr);
  EXPECT_EQ(leftPath->GetPath(), m_dir.Path() + "/left.png");
  EXPECT_EQ(rightPath->GetPath(), m_dir.Path() + "/right.png");

  // The part option shows one trio at a time.
  auto* option = dynamic_cast<EffectEngine::ParamComboBoxControl*>(Control(*cell, "部位选项"));
  ASSERT_NE(option, nullptr);
  // Six flags, the left side's path, rectangle and shelter controls first and then the right
  // side's.
  const auto visibleTrios = [&]() {
    std::vector<bool> v;
    for (int nth : {0, 1}) {
      v.push_back(Control(*cell, "素材路径", nth)->IsVisible());
      v.push_back(Control(*cell, "素材Roi框", nth)->IsVisible());
      v.push_back(Control(*cell, "遮挡平滑", nth)->IsVisible());
    }
    return v;
  };
  // Starts with the right side because the left one is shown at first; selecting 0 afterwards then
  // proves that the switch works in both directions.
  option->SelectValue(1);
  option->Dispatch();
  EXPECT_EQ(visibleTrios(), std::vector<bool>({false, false, false, true, true, true}));
  option->SelectValue(0);
  option->Dispatch();
  EXPECT_EQ(visibleTrios(), std::vector<bool>({true, true, true, false, false, false}));
}

// The steps build on one another in a single cell. The mask chosen at the start is still set when
// the shelter switches are checked near the end.
TEST_P(BrowPairTest, TheControlsChangeWhatTheyNameAndRebuildWhatDependsOnIt) {
  auto cell = ReadPair(PairEntry(Kind()), true);
  ASSERT_TRUE(cell->Initialize());

  // A mask change declares the face data again and makes new filters of the mask's kind.
  ServiceEngine::GLBaseFilter* before = SideFilter(*cell, true);
  auto* mask = dynamic_cast<EffectEngine::ParamComboBoxControl*>(Control(*cell, "蒙版选项"));
  ASSERT_NE(mask, nullptr);
  mask->SelectValue(2);
  Dispatch(mask);
  EXPECT_EQ(cell->m_nMask, 2);
  EXPECT_TRUE(cell->m_bUseMask);
  // Index 9 and not 11, because the form is still 0 at this point and the added index is 9 + form.
  EXPECT_EQ(cell->m_vecRequireDataIndex, std::vector<int32_t>({0, 1, 2, 9}));
  EXPECT_TRUE(cell->m_bIsInit);
  EXPECT_NE(SideFilter(*cell, true), before);
  // A colour pair satisfies the first cast and an image pair the second, so one expectation serves
  // the three classes.
  EXPECT_TRUE(dynamic_cast<ServiceEngine::GLBlendColorLayerWithTwoMaskFilter*>(
                  SideFilter(*cell, true)) != nullptr ||
              dynamic_cast<ServiceEngine::GLBlendImageLayerWithMaskFilter*>(
                  SideFilter(*cell, false)) != nullptr);
  auto* form = dynamic_cast<EffectEngine::ParamComboBoxControl*>(Control(*cell, "蒙版处理类型"));
  ASSERT_NE(form, nullptr);
  form->SelectValue(2);
  Dispatch(form);
  // With form 2 the added index is 9 + 2 = 11, and it replaces the earlier 9 instead of joining
  // it.
  EXPECT_EQ(cell->m_vecRequireDataIndex, std::vector<int32_t>({0, 1, 2, 11}));
  EXPECT_TRUE(dynamic_cast<ServiceEngine::GLBlendColorLayerWithTwoMaskFilterWithRoiFaceParsing*>(
                  SideFilter(*cell, true)) != nullptr ||
              dynamic_cast<ServiceEngine::GLBlendImageLayerWithFaceParsingRoiMaskFilter*>(
                  SideFilter(*cell, true)) != nullptr);

  // The blend type goes to both new filters.
  auto* blend = dynamic_cast<EffectEngine::ParamComboBoxControl*>(Control(*cell, "叠加类型"));
  ASSERT_NE(blend, nullptr);
  blend->SelectValue(8);
  Dispatch(blend);
  for (const bool left : {true, false}) {
    ServiceEngine::GLBaseFilter* filter = SideFilter(*cell, left);
    ASSERT_NE(filter, nullptr);
    if (auto* colour = dynamic_cast<ServiceEngine::GLBlendColorLayerBaseFilter*>(filter)) {
      EXPECT_EQ(colour->m_nBlendMode, 8);
    } else if (auto* image = dynamic_cast<ServiceEngine::GLBlendImageLayerBaseFilter*>(filter)) {
      EXPECT_EQ(image->m_nBlendMode, 8);
    }
  }

  // The right rectangle acts on the right record and sets the cell's state from it; the left
  // path from the left record.
  auto* rightRoi = dynamic_cast<EffectEngine::ParamRoiRectControl*>(Control(*cell, "素材Roi框", 1));
  ASSERT_NE(rightRoi, nullptr);
  // The rectangle that also fails at initialisation: 200 wide cannot hold a frame of 260.
  const float narrow[4] = {0, 0, 200, 1500};
  rightRoi->SetValue(narrow, 4);
  Dispatch(rightRoi);
  EXPECT_FALSE(cell->m_pRightMaterialInfo->m_bIsInit);
  EXPECT_TRUE(cell->m_pLeftMaterialInfo->m_bIsInit);
  EXPECT_FALSE(cell->m_bIsInit);
  auto* leftPath = dynamic_cast<EffectEngine::ParamPathControl*>(Control(*cell, "素材路径", 0));
  ASSERT_NE(leftPath, nullptr);
  WriteMaterial("other.png", 8, 8, lvtest::kWhiteMaterial);
  leftPath->SetPath(m_dir.Path() + "/other.png");
  Dispatch(leftPath);
  EXPECT_EQ(cell->m_pLeftMaterialInfo->m_strPath, m_dir.Path() + "/other.png");
  ASSERT_NE(cell->m_pLeftMaterialInfo->m_pMaterialTexture, nullptr);
  // The left rectangle is the frame already, so the new file is not cut and its texture keeps the
  // file's own width of 8.
  EXPECT_EQ(cell->m_pLeftMaterialInfo->m_pMaterialTexture->m_nWidth, 8);
  EXPECT_TRUE(cell->m_bIsInit);
  // A file that does not exist takes the cell out of its initialised state again.
  leftPath->SetPath(m_dir.Path() + "/none.png");
  Dispatch(leftPath);
  EXPECT_FALSE(cell->m_bIsInit);

  // Occlusion lists, the force switch, save-source and opacity.
  auto* shelter = dynamic_cast<EffectEngine::ParamSelectItemControl*>(Control(*cell, "遮挡平滑", 1));
  ASSERT_NE(shelter, nullptr);
  shelter->m_vecSelectedItems = {4, 2};
  Dispatch(shelter);
  // The list keeps the order of selection and is not sorted.
  EXPECT_EQ(cell->m_vecRightShelterList, std::vector<int32_t>({4, 2}));
  EXPECT_FALSE(cell->m_bUseRightShelter);  // a mask is chosen
  auto* force = dynamic_cast<EffectEngine::ParamBoolControl*>(Control(*cell, "强制使用遮挡"));
  ASSERT_NE(force, nullptr);
  force->SetValue(true);
  Dispatch(force);
  EXPECT_TRUE(cell->m_bForceUseShelter);
  // Forcing turns shelters on despite the mask, but only where the list has entries: the right
  // side has {4, 2}, while the left side's list is empty.
  EXPECT_TRUE(cell->m_bUseRightShelter);
  EXPECT_FALSE(cell->m_bUseLeftShelter);
  auto* save = dynamic_cast<EffectEngine::ParamBoolControl*>(Control(*cell, "保存原始数据"));
  ASSERT_NE(save, nullptr);
  save->SetValue(true);
  Dispatch(save);
  EXPECT_TRUE(cell->m_bSaveOrgData);
  auto* opacity = dynamic_cast<EffectEngine::ParamSliderControl*>(Control(*cell, "透明度"));
  ASSERT_NE(opacity, nullptr);
  // Taken as it stands, without the division by 100 that reading the entry does.
  opacity->SetValue(0.25f);
  Dispatch(opacity);
  EXPECT_FLOAT_EQ(cell->m_fOpacity, 0.25f);

  if (auto* colour = dynamic_cast<EffectEngine::EffectMakeupEyeBrowNormalGroupMixColorCell*>(
          cell.get())) {
    auto* picker = dynamic_cast<EffectEngine::ParamColorControl*>(Control(*cell, "纯色图层"));
    ASSERT_NE(picker, nullptr);
    // The picker holds four integers from 0 to 255. The stored floats come back as the entry's 92,
    // 58, 40, and the alpha is 255.
    EXPECT_EQ(std::vector<int>(picker->GetColorValue(), picker->GetColorValue() + 4),
              std::vector<int>({92, 58, 40, 255}));
    // 51 / 255 = 0.2, so the picked colour goes through the same division as "MixColor" when it is
    // read.
    const int rgba[4] = {255, 0, 51, 255};
    picker->SetColorValue(rgba, 4);
    Dispatch(picker);
    EXPECT_FLOAT_EQ(colour->m_fMixColor[0], 1.0f);
    EXPECT_FLOAT_EQ(colour->m_fMixColor[1], 0.0f);
    EXPECT_FLOAT_EQ(colour->m_fMixColor[2], 0.2f);
  }
}

// Initialises the cell first, so that the state in the line is 1. The inner block ends the verbose
// capture before the one at the debug level starts.
TEST_P(BrowPairTest, DumpSaysTheNameTypeAndStateAtTheVerboseLevelOnly) {
  auto cell = ReadPair(PairEntry(Kind()));
  ASSERT_TRUE(cell->Initialize());
  {
    lvtest::LogCapture log(LVCore::kLogVerbose);
    cell->Dump();
    EXPECT_TRUE(log.Contains(std::string("Effect:") + Kind().effectName + "(" + Kind().type +
                             ") isInit: 1."));
  }
  lvtest::LogCapture quiet(LVCore::kLogDebug);
  cell->Dump();
  EXPECT_FALSE(quiet.Contains("isInit"));
}

// Without this the parameterised tests above would have no classes to run for. GoogleTest needs
// each name to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Classes, BrowPairTest, ::testing::ValuesIn(lvtest::BrowPairClasses()),
                         [](const ::testing::TestParamInfo<BrowPairClass>& info) {
                           return info.param.Name();
                         });

// The material record on its own, as the pair cells and the eye-shadow group cells share it.
TEST_F(BrowPairFixture, TheSideRecordKeepsWhatAnInitialisedMaterialHolds) {
  auto cell = ReadPair(PairEntry({"MakeupEyeBrowNormalGroup", "Image"}));
  ASSERT_TRUE(cell->Initialize());
  // An initialised record ignores a new path and rectangle; the list is replaced.
  cell->ReadMaterialInfo({{"Path", "other.png"}, {"RoiRect", {0, 0, 1, 1}}, {"ShelterList", {5}}},
                         true);
  // A texture is already loaded, so taking the new name or the {0, 0, 1, 1} rectangle would leave
  // the record describing a material it does not hold.
  EXPECT_EQ(cell->m_pLeftMaterialInfo->m_strPath, m_dir.Path() + "/left.png");
  EXPECT_EQ(RectValues(cell->m_pLeftMaterialInfo->m_orgRoiRect),
            std::vector<int>({210, 410, 260, 110}));
  EXPECT_EQ(cell->m_vecLeftShelterList, std::vector<int32_t>({5}));
  // An empty array that is present clears the list; the {5} from the call before does not stay.
  cell->ReadMaterialInfo({{"ShelterList", lv_json::array()}}, true);
  EXPECT_TRUE(cell->m_vecLeftShelterList.empty());
  lv_json record;
  cell->WriteMaterialInfo(record, "", false);
  // The whole object is compared, so the absence of "ShelterList" is checked too: the right side
  // has no list, and the calls on the left did not give it one.
  EXPECT_EQ(record, lv_json({{"Path", "right.png"}, {"RoiRect", {540, 410, 260, 110}}}));
}

}  // namespace

// The one-eye eye-shadow cells without their pixels, for the four classes (normal and
// symmetric, look-up and image): the keys and their defaults, the switches and face data of
// each mask choice, the material rectangle against the eye mesh's frame and the cut it gives,
// the per-frame data check and its messages, the occlusion factor, the export of the entry and
// its files, the filter each variant makes, the failures of initialisation, the tuning
// controls and the dump.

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
#include "service/filter/GLBlendImageLayerFilter.h"
#include "service/filter/GLNormalLutWithMaskFilter.h"
#include "service/filter/GLNormalLutWithTwoMaskFilter.h"
#include "service/filter/GLNormalLutWithTwoMaskWithFaceParsingFilter.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLUtils.h"
#include "support/LogCapture.h"
#include "tests/effect/makeup/EyeShadowTestSupport.h"
#include "support/JsonKeys.h"

namespace {

using EffectEngine::EffectMakeupEyeBaseCell;
using EffectEngine::EffectMakeupEyeNormalLutCell;
using EffectEngine::EffectMakeupEyeNormalMixImageCell;
using EffectEngine::EffectMakeupEyeSymmetryLutCell;
using EffectEngine::EffectMakeupEyeSymmetryMixImageCell;
using LVCore::lv_json;
using lvtest::EyeSingleClass;

using lvtest::JsonKeys;

// Read in binary mode so the comparison is byte for byte, with no newline translation. A file that
// cannot be opened gives an empty string, so a comparison proves something only when one side is
// known to hold data, as the canvas saved by the export test does.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Flattens the rectangle to x, y, width, height, so one comparison covers all four numbers and a
// failure prints them.
std::vector<int> RectValues(const LVCore::Rect_<int>& r) { return {r.x, r.y, r.width, r.height}; }

// The filter a one-eye cell holds, as its base class.
ServiceEngine::GLBaseFilter* FilterOf(EffectMakeupEyeBaseCell& cell) {
  // The filter member belongs to two class templates, each instantiated over the normal and the
  // symmetric base, so there is no single type to ask and the four instantiations are tried in
  // turn. The pointer handed back is borrowed: the cell goes on owning the filter and may replace
  // it when it sets itself up again.
  if (auto* c = dynamic_cast<EffectEngine::EffectMakeupEyeLutCellOf<
          EffectEngine::EffectMakeupEyeNormalBaseCell>*>(&cell)) {
    return c->m_pProcessFilter.get();
  }
  if (auto* c = dynamic_cast<EffectEngine::EffectMakeupEyeLutCellOf<
          EffectEngine::EffectMakeupEyeSymmetryBaseCell>*>(&cell)) {
    return c->m_pProcessFilter.get();
  }
  if (auto* c = dynamic_cast<EffectEngine::EffectMakeupEyeMixImageCellOf<
          EffectEngine::EffectMakeupEyeNormalBaseCell>*>(&cell)) {
    return c->m_pProcessFilter.get();
  }
  if (auto* c = dynamic_cast<EffectEngine::EffectMakeupEyeMixImageCellOf<
          EffectEngine::EffectMakeupEyeSymmetryBaseCell>*>(&cell)) {
    return c->m_pProcessFilter.get();
  }
  // Null therefore has two meanings: the cell is none of the four instantiations, or it is one of
  // them and has made no filter yet. The mask-form test relies on the second.
  return nullptr;
}

// Each TEST_P below runs once per entry of EyeSingleClasses(). Expectations that differ between
// the classes are chosen through Kind(): Symmetric() decides the mesh and the base class, Lut()
// decides the paths, the filters and the controls.
class EyeSingleTest : public lvtest::EyeShadowCellTest,
                      public ::testing::WithParamInterface<EyeSingleClass> {
 protected:
  const EyeSingleClass& Kind() const { return GetParam(); }
  // The expected GetClassName() and the prefix of the messages from reading, rectangle fitting and
  // data checking. It depends on the mesh alone, so the look-up and image cells of one mesh share
  // it; the look-up cells' load message carries the concrete class name instead.
  const char* BaseName() const {
    return Kind().Symmetric() ? "EffectMakeupEyeSymmetryBaseCell" : "EffectMakeupEyeNormalBaseCell";
  }
};

TEST_P(EyeSingleTest, TheClassesAreTheirOwnAndCarryTheirBaseAndType) {
  auto cell = Read(UsualEntry(Kind()));
  EXPECT_EQ(cell->m_strType, Kind().type);
  EXPECT_STREQ(cell->GetClassName(), BaseName());
  // Both casts are made and compared, so a cell deriving from the wrong base, from both or from
  // neither fails.
  const bool symmetricBase =
      dynamic_cast<EffectEngine::EffectMakeupEyeSymmetryBaseCell*>(cell.get()) != nullptr;
  const bool normalBase =
      dynamic_cast<EffectEngine::EffectMakeupEyeNormalBaseCell*>(cell.get()) != nullptr;
  EXPECT_EQ(symmetricBase, Kind().Symmetric());
  EXPECT_EQ(normalBase, !Kind().Symmetric());
  // The effect parser makes the same class from the entry.
  const lv_json entry = UsualEntry(Kind());
  ASSERT_TRUE(LoadEffects(lv_json({{"Effects", lv_json::array({entry})}}).dump()));
}

TEST_P(EyeSingleTest, KeysAndTheirDefaults) {
  lv_json entry = Entry(Kind(), {"a.png", "b.png"}, 37);
  entry["IsOnlyFitUpper"] = true;
  // Both the single "Shelter" and the "ShelterList" are given, and the list wins: the cell ends
  // with 4 and 5, and the 3 is dropped. "Shelter" alone becomes a list of one, as the export test
  // shows with 10.
  entry["TypeOpt"] = {{"Shelter", 3}, {"ShelterList", {4, 5}}, {"Mask", 2},
                      {"FaceParsingMaskType", 1}};
  entry["SwitchOpt"] = {{"ForceUseShelter", true}};
  auto cell = Read(entry);
  EXPECT_EQ(cell->m_vecShelterList, std::vector<int32_t>({4, 5}));
  EXPECT_FLOAT_EQ(cell->m_fOpacity, 0.37f);
  EXPECT_TRUE(cell->m_bIsLeftEye);
  EXPECT_TRUE(cell->m_bIsOnlyFitUpper);
  EXPECT_TRUE(cell->m_bForceUseShelter);
  EXPECT_EQ(cell->m_nMask, 2);
  EXPECT_EQ(cell->m_nFaceParsingMaskType, 1);
  EXPECT_EQ(cell->m_vecPaths,
            std::vector<std::string>({m_dir.Path() + "/a.png", m_dir.Path() + "/b.png"}));
  lv_json written;
  // The entry holds a percentage and the cell a fraction, so 37 is read as 0.37 and has to come
  // back as the whole number 37.
  cell->Write(written);
  EXPECT_EQ(written["Opacity"], 37);

  // Without "IsLeftEye" and "Opacity": the left eye, full opacity; without "RoiRect" the
  // empty rectangle, which holds no eye frame.
  lv_json bare = {{"EffectName", Kind().effectName}, {"Type", Kind().type}};
  auto defaults = Read(bare);
  EXPECT_TRUE(defaults->m_bIsLeftEye);
  EXPECT_FLOAT_EQ(defaults->m_fOpacity, 1.0f);
  EXPECT_EQ(RectValues(defaults->m_orgRoiRect), std::vector<int>({0, 0, 0, 0}));
  // -1 stands for no mask. Zero would be wrong as a default, since 0 is a real choice that
  // switches the mask on.
  EXPECT_EQ(defaults->m_nMask, -1);

  lv_json wrong = Entry(Kind(), {});
  // A value of the wrong type is an error that throws. It does not fall back to the default as an
  // absent key does.
  wrong["IsLeftEye"] = "yes";
  EXPECT_ANY_THROW(Read(wrong));

  // A short rectangle keeps the one there, with a log line.
  lvtest::LogCapture log(LVCore::kLogError);
  lv_json shortRect = Entry(Kind(), {});
  shortRect["RoiRect"] = {1, 2, 3};
  auto kept = Read(shortRect);
  EXPECT_EQ(RectValues(kept->m_orgRoiRect), std::vector<int>({0, 0, 0, 0}));
  EXPECT_TRUE(log.Contains(std::string(BaseName()) + "::Read::RoiRect holds 3 numbers"));
}

TEST_P(EyeSingleTest, EachMaskChoiceGivesItsSwitchesAndFaceData) {
  struct Case {
    std::vector<int32_t> shelter;
    int32_t mask;
    int32_t form;
    bool force;
    bool useMask;
    bool useShelter;
    std::vector<int32_t> kinds;
  };
  // The first four indices are common to every row. A mask of 0 or more adds 9 plus the form for
  // forms 0 to 2, so form 1 adds 10; forms 5 and -1 add nothing although the mask stays on.
  // Occlusion needs a non-empty list and either no mask or the force switch: list {3} with mask 0
  // gives false, the same with force gives true, and an empty list with force still gives false.
  const std::vector<Case> cases = {
      {{3}, -1, 0, false, false, true, {0, 1, 2, 15}},
      {{3}, 0, 0, false, true, false, {0, 1, 2, 15, 9}},
      {{3}, 0, 0, true, true, true, {0, 1, 2, 15, 9}},
      {{}, -1, 0, true, false, false, {0, 1, 2, 15}},
      {{}, 2, 1, false, true, false, {0, 1, 2, 15, 10}},
      {{}, 14, 2, false, true, false, {0, 1, 2, 15, 11}},
      {{}, 2, 5, false, true, false, {0, 1, 2, 15}},
      {{}, 2, -1, false, true, false, {0, 1, 2, 15}},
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
    EXPECT_EQ(cell->m_vecRequireDataIndex, c.kinds);
  }
}

TEST_P(EyeSingleTest, TheMaterialRectangleMustHoldTheEyeFrame) {
  // A canvas-sized material: red over the image-left half, blue over the right, so a cut shows
  // which side it came from.
  ServiceEngine::Image canvas(100, 150, ServiceEngine::ImageFormat::RGBA, 1);
  for (int y = 0; y < 150; ++y) {
    for (int x = 0; x < 100; ++x) {
      // Rows are stepped by the stride and not by 4 * width, because an image may pad its rows.
      uint8_t* p = canvas.m_pPlane[0] + y * canvas.m_nStride[0] + 4 * x;
      p[0] = x < 50 ? 255 : 0;
      p[1] = 0;
      p[2] = x < 50 ? 0 : 255;
      p[3] = 255;
    }
  }
  ASSERT_TRUE(canvas.Save((m_dir.Path() + "/canvas.png").c_str()));
  WriteMaterial("small.png", 64, 48, lvtest::kWhiteMaterial);
  WriteEyeLut("lut.png", 64);

  // The three flags are separate stages. "valid" means the rectangle passed the comparisons with
  // the eye frame, "cut" that it differs from the frame and so needs cutting, "loaded" that a
  // first texture came out of it.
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
  // The left eye's frame is x 200 to 500 and the right eye's x 500 to 800, both y 400 to 700. The
  // canvas maps 1000 units to 100 pixels, so the left cut takes columns 20 to 50, all red, and the
  // right cut columns 50 to 80, all blue. x 201 starts after the left frame's 200, and height 299
  // is below 300. Width 600 is not below 300 and passes, yet the right frame ends at 800.
  const std::vector<Case> cases = {
      {"equal, left", true, {200, 400, 300, 300}, "small.png", true, false, true, 0},
      {"whole canvas, left", true, {0, 0, 1000, 1500}, "canvas.png", true, true, true, 255},
      {"whole canvas, right", false, {0, 0, 1000, 1500}, "canvas.png", true, true, true, 0},
      {"larger x", true, {201, 400, 400, 400}, "canvas.png", false, false, false, 0},
      {"too short", false, {500, 400, 300, 299}, "canvas.png", false, false, false, 0},
      // Passes the four comparisons, but the right eye's frame reaches past the material:
      // the pool refuses the cut.
      {"frame past the right edge", false, {0, 0, 600, 1500}, "canvas.png", true, true, false, 0},
      // A material rectangle away from the origin cannot be cut by the pool.
      {"away from the origin", true, {100, 0, 900, 1500}, "canvas.png", true, true, false, 0},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lvtest::LogCapture log(LVCore::kLogError);
    lv_json entry = Entry(Kind(), {c.material, "lut.png"}, 100, 1.0, c.isLeft);
    // An image cell takes just the material, so the look-up path is dropped for it.
    if (!Kind().Lut()) entry["Paths"] = {c.material};
    entry["RoiRect"] = c.rect;
    auto cell = Read(entry);
    const bool initialised = cell->Initialize();
    EXPECT_EQ(cell->m_bIsRoiValid, c.valid);
    EXPECT_EQ(cell->m_bNeedRefineRoi, c.cut);
    // The eye's own frame is filled in for each case, the rejected ones included, so
    // m_refineRoiRect alone does not tell whether the material fits; m_bIsRoiValid does.
    EXPECT_EQ(RectValues(cell->m_refineRoiRect),
              c.isLeft ? std::vector<int>({200, 400, 300, 300})
                       : std::vector<int>({500, 400, 300, 300}));
    // The text is built for the accepted rectangles too, so that its absence can be checked. The
    // longest of them is around 95 characters, well inside the buffer.
    char message[160];
    std::snprintf(message, sizeof(message),
                  "%s::GetRefineRoiRect():: OrgRoi = [%d, %d, %d, %d] is invalid!", BaseName(),
                  c.rect[0], c.rect[1], c.rect[2], c.rect[3]);
    EXPECT_EQ(log.Contains(message), !c.valid);
    // A rejected rectangle stops the loading before any slot is made, so the texture list is
    // empty. A refused cut is different: the list has its slot, but the slot holds null.
    if (!c.valid) {
      EXPECT_TRUE(cell->m_vecMaterialTextures.empty());
      EXPECT_FALSE(initialised);
      continue;
    }
    ASSERT_FALSE(cell->m_vecMaterialTextures.empty());
    const ServiceEngine::GLTexture* first = cell->m_vecMaterialTextures[0].get();
    EXPECT_EQ(first != nullptr, c.loaded);
    EXPECT_EQ(initialised, c.loaded);
    if (first == nullptr) continue;
    // A cut texture takes the size of the eye frame and not of the source pixels: the 30 by 30
    // pixels cut from the canvas become 300 by 300. A material whose rectangle equals the frame is
    // loaded whole and keeps its own 64 by 48.
    EXPECT_EQ(first->m_nWidth, c.cut ? 300 : 64);
    EXPECT_EQ(first->m_nHeight, c.cut ? 300 : 48);
    if (c.cut) {
      std::unique_ptr<ServiceEngine::Image> pixels(ServiceEngine::GLUtils::ReadPixelFull(
          first->m_nTextureId, GL_RGBA, first->m_nWidth, first->m_nHeight));
      ASSERT_NE(pixels, nullptr);
      // Row 150 and column 150 are the middle of the 300 by 300 cut, at four bytes a pixel. The
      // middle stays clear of the cut's edges, where the red and blue halves of the canvas meet.
      const uint8_t* centre = pixels->m_pPlane[0] + 150 * pixels->m_nStride[0] + 4 * 150;
      // The pool's scaling keeps a flat area within a few levels.
      EXPECT_NEAR(centre[0], c.red, 3);
      // The canvas is pure red or pure blue, so the blue level is the complement of the red one: 0
      // beside 255, or 255 beside 0.
      EXPECT_NEAR(centre[2], 255 - c.red, 3);
    }
  }
}

TEST_P(EyeSingleTest, CheckDataNeedsFacesTheMasksDataAndTheEyeMesh) {
  lvtest::LogCapture log(LVCore::kLogError);
  auto plain = Read(Entry(Kind(), {}));
  // Having no faces is an ordinary state and fails silently. The later failures, where a face is
  // there but its data is not, each leave an error line.
  EXPECT_FALSE(plain->CheckData());  // no faces yet
  EXPECT_TRUE(log.Entries().empty());
  ASSERT_NE(UpdateFace(), nullptr);
  EXPECT_TRUE(plain->CheckData());

  struct Case {
    int32_t form;
    const char* missing;  // null: no face-parsing check
  };
  // The form decides which face-parsing data is looked for. The face set up here brings none of
  // the three, so forms 0 to 2 fail and each names its own data, while form 5 asks for nothing and
  // passes even though mask 2 is on.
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
      EXPECT_TRUE(caseLog.Contains(std::string(BaseName()) + "::CheckData::FaceParsing " +
                                   c.missing + " is invalid!"));
    } else {
      EXPECT_TRUE(caseLog.Entries().empty());
    }
  }

  // The cell's own eye mesh is what is built: the other eye's and the other kind's are not.
  ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
  // The cells checked so far were all left-eye ones, and true asks for the left eye. Exactly one
  // of the four meshes may therefore exist at this point.
  EXPECT_NE(Kind().Symmetric() ? faces->GetSymEyeMeshBuf(true) : faces->GetNormalEyeMeshBuf(true),
            nullptr);
  EXPECT_EQ(Kind().Symmetric() ? faces->GetSymEyeMeshBuf(false)
                               : faces->GetNormalEyeMeshBuf(false),
            nullptr);
  EXPECT_EQ(Kind().Symmetric() ? faces->GetNormalEyeMeshBuf(true) : faces->GetSymEyeMeshBuf(true),
            nullptr);

  // Without a model face the right eye's mesh cannot be built.
  lv_json right = Entry(Kind(), {}, 100, 1.0, false);
  // The right eye is used because its mesh has not been built yet, as the check above shows. The
  // left one already exists and would not show what happens when building fails.
  auto cell = Read(right);
  // The faces stay in place and only the model face goes, so CheckData gets past its silent
  // no-faces exit and fails at the mesh, with a message.
  faces->m_pModelFace2D.reset();
  lvtest::LogCapture meshLog(LVCore::kLogError);
  EXPECT_FALSE(cell->CheckData());
  EXPECT_TRUE(meshLog.Contains(std::string(BaseName()) + "::CheckData::" +
                               (Kind().Symmetric() ? "SymEyeMeshBuf" : "NormalEyeMeshBuf") +
                               " is invalid!"));
}

TEST_P(EyeSingleTest, TheOcclusionFactorIsTheProductOverTheList) {
  // This cell is not used again, but it is held in a variable so that it is alive while UpdateFace
  // runs.
  auto registered = Read(Entry(Kind(), {}));
  ASSERT_NE(UpdateFace(), nullptr);
  SetShelterWeight(1, 3, 0.5f);
  SetShelterWeight(1, 4, 0.8f);
  struct Case {
    std::vector<int32_t> parts;
    int32_t faceId;
    float factor;
  };
  // With weights 0.5 for part 3 and 0.8 for part 4, the list {3, 4} gives 0.5 * 0.8 = 0.4.
  // Whatever has no weight counts as 1 and leaves the product alone: part 20, the empty list, the
  // unknown face 99, and the -1 in {-1, 3}, which leaves 0.5.
  const std::vector<Case> cases = {
      {{3, 4}, 1, 0.4f}, {{20}, 1, 1.0f}, {{}, 1, 1.0f}, {{3, 4}, 99, 1.0f}, {{-1, 3}, 1, 0.5f},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faceId);
    lv_json entry = Entry(Kind(), {});
    entry["TypeOpt"] = {{"ShelterList", c.parts}};
    EXPECT_FLOAT_EQ(Read(entry)->GetShelterFactor(c.faceId), c.factor);
  }
}

TEST_P(EyeSingleTest, TheEntryGoesOutInItsKeyOrderWithItsFiles) {
  ServiceEngine::Image canvas(100, 150, ServiceEngine::ImageFormat::RGBA, 1);
  // Multiplying the stride by the height fills any row padding as well. The content does not
  // matter here, since the checks look at sizes and at whole-file equality.
  std::memset(canvas.m_pPlane[0], 200, static_cast<std::size_t>(canvas.m_nStride[0]) * 150);
  ASSERT_TRUE(canvas.Save((m_dir.Path() + "/canvas.png").c_str()));
  WriteEyeLut("lut.png", 64);
  lv_json entry = Entry(Kind(), {"canvas.png", "lut.png"});
  if (!Kind().Lut()) entry["Paths"] = {"canvas.png"};
  // The rectangle is larger than the eye frame, so the material is cut when loaded. That is what
  // makes the two ways of saving below give different results.
  entry["RoiRect"] = {0, 0, 1000, 1500};
  entry["TypeOpt"] = {{"Shelter", 10}, {"Mask", 3}, {"FaceParsingMaskType", 2}};
  auto cell = Read(entry);
  // The cell has to be initialised before it is written, because the cut texture saved below is
  // made here.
  ASSERT_TRUE(cell->Initialize());

  const std::string saved = m_dir.Path() + "/saved/";
  std::filesystem::create_directories(saved);
  lv_json written;
  cell->Write(written, saved);
  // The keys are compared as a sequence, so a key that moves fails as much as one that is lost.
  // "BlendType" belongs to the image cells and comes directly after "Type"; the rest is common to
  // the four classes.
  std::vector<std::string> expected = {"EffectName", "Type"};
  if (!Kind().Lut()) expected.push_back("BlendType");
  for (const char* key : {"IsLeftEye", "IsOnlyFitUpper", "Paths", "RoiRect", "Opacity", "TypeOpt",
                          "SwitchOpt", "ForceDisableFBOFetch", "DegreeParam"}) {
    expected.push_back(key);
  }
  EXPECT_EQ(JsonKeys(written), expected);
  EXPECT_EQ(written["EffectName"], Kind().effectName);
  EXPECT_EQ(written["Type"], Kind().type);
  // "Shelter" is read but not written back: the single 10 goes out as a "ShelterList" of one, so
  // an entry written once is in the list form from then on.
  EXPECT_EQ(JsonKeys(written["TypeOpt"]),
            std::vector<std::string>({"ShelterList", "Mask", "FaceParsingMaskType"}));
  EXPECT_EQ(written["TypeOpt"]["ShelterList"], lv_json({10}));
  EXPECT_EQ(written["SwitchOpt"], lv_json({{"ForceUseShelter", false}}));
  // The saved first material is the cut one, and the rectangle says so.
  EXPECT_EQ(written["RoiRect"], lv_json({200, 400, 300, 300}));
  // The saved file and the written rectangle must agree. A 300 by 300 cut written with the old
  // 1000 by 1500 rectangle would be cut a second time when read again.
  ServiceEngine::Image first(saved + "canvas.png", false);
  EXPECT_EQ(first.m_nWidth, 300);
  EXPECT_EQ(first.m_nHeight, 300);
  if (Kind().Lut()) {
    EXPECT_EQ(written["Paths"], lv_json({"canvas.png", "lut.png"}));
    ServiceEngine::Image lut(saved + "lut.png", false);
    // The look-up image keeps its own size; the rectangle applies to the first material only.
    EXPECT_EQ(lut.m_nWidth, 64);
  } else {
    EXPECT_EQ(written["Paths"], lv_json({"canvas.png"}));
    EXPECT_EQ(written["BlendType"], 0);
  }

  // With the sources saved: the configured rectangle and byte copies.
  cell->m_bSaveOrgData = true;
  // Unlike "saved", this directory is not created by the test. The comparison with the non-empty
  // source can hold only if Write has made the directory itself.
  const std::string copied = m_dir.Path() + "/copied/";
  lv_json original;
  cell->Write(original, copied);
  EXPECT_EQ(original["RoiRect"], lv_json({0, 0, 1000, 1500}));
  EXPECT_EQ(FileBytes(copied + "canvas.png"), FileBytes(m_dir.Path() + "/canvas.png"));

  // No paths: no "Paths" and no files, the rest still written.
  auto bare = Read(Entry(Kind(), {}));
  lv_json none;
  bare->Write(none, m_dir.Path() + "/bare/");
  EXPECT_EQ(none.count("Paths"), 0u);
  EXPECT_EQ(none.count("RoiRect"), 1u);
  EXPECT_EQ(none.count("Opacity"), 1u);
  // With nothing to save, the directory is not created either.
  EXPECT_FALSE(std::filesystem::exists(m_dir.Path() + "/bare/"));

  // A disabled cell writes nothing.
  cell->m_bEnable = false;
  lv_json nothing;
  cell->Write(nothing);
  // Both a value left untouched and an empty object count as nothing written.
  EXPECT_TRUE(nothing.is_null() || nothing.empty());
}

TEST_P(EyeSingleTest, EachMaskChoiceAndFormMakesItsFilter) {
  struct Case {
    int32_t mask;
    int32_t form;
    const std::type_info* lut;
    const std::type_info* image;
  };
  using namespace ServiceEngine;
  // Without a mask the form has no effect, as 0 and 7 give the same filter. With one, forms 0 and
  // 1 share the masked filter and form 2 takes the face-parsing one. Each row names the expected
  // type for a look-up cell first and for an image cell second.
  const std::vector<Case> cases = {
      {-1, 0, &typeid(GLNormalLutWithMaskFilter), &typeid(GLBlendImageLayerFilter)},
      {-1, 7, &typeid(GLNormalLutWithMaskFilter), &typeid(GLBlendImageLayerFilter)},
      {0, 0, &typeid(GLNormalLutWithTwoMaskFilter), &typeid(GLBlendImageLayerWithMaskFilter)},
      {2, 1, &typeid(GLNormalLutWithTwoMaskFilter), &typeid(GLBlendImageLayerWithMaskFilter)},
      {3, 2, &typeid(GLNormalLutWithTwoMaskWithFaceParsingFilter),
       &typeid(GLBlendImageLayerWithFaceParsingRoiMaskFilter)},
      {14, 0, &typeid(GLNormalLutWithTwoMaskFilter), &typeid(GLBlendImageLayerWithMaskFilter)},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE("Mask " + std::to_string(c.mask) + " form " + std::to_string(c.form));
    lv_json entry = UsualEntry(Kind());
    entry["TypeOpt"] = {{"Mask", c.mask}, {"FaceParsingMaskType", c.form}};
    auto cell = Read(entry);
    ASSERT_TRUE(cell->Initialize());
    ServiceEngine::GLBaseFilter* filter = FilterOf(*cell);
    ASSERT_NE(filter, nullptr);
    // typeid compares the exact dynamic type, so a filter derived from the expected one fails
    // here, where a dynamic_cast would accept it.
    EXPECT_EQ(typeid(*filter), Kind().Lut() ? *c.lut : *c.image);
    if (auto* two = dynamic_cast<GLNormalLutWithTwoMaskFilter*>(filter)) {
      // A two-mask filter has two channel settings. The material's own mask stays at 0, and the
      // entry's "Mask" goes to the extra one, so mask 14 gives 0 and 14.
      EXPECT_EQ(two->m_nMaskChannelType, 0);
      EXPECT_EQ(two->m_nExtraMaskChannelType, c.mask);
    } else if (auto* one = dynamic_cast<GLNormalLutWithMaskFilter*>(filter)) {
      EXPECT_EQ(one->m_nMaskChannelType, 0);
    } else if (auto* masked = dynamic_cast<GLBlendImageLayerWithMaskFilter*>(filter)) {
      // An image cell's material is colour and not a mask, so its filter has one channel setting
      // and "Mask" goes straight into it.
      EXPECT_EQ(masked->m_nMaskChannelType, c.mask);
    }
    if (auto* lut = dynamic_cast<GLNormalLutBaseFilter*>(filter)) {
      EXPECT_EQ(lut->m_nLutType, kNormalLut512x512);
    }
    if (auto* image = dynamic_cast<GLBlendImageLayerBaseFilter*>(filter)) {
      EXPECT_EQ(image->m_nBlendMode, 0);
      EXPECT_FALSE(image->m_bBlendAlpha);
      EXPECT_FALSE(image->m_bRefineMaterialColor);
    }
  }

  // A mask form the filters do not know makes no filter: a fresh cell never initialises.
  lv_json unknown = UsualEntry(Kind());
  unknown["TypeOpt"] = {{"Mask", 4}, {"FaceParsingMaskType", 3}};
  auto fresh = Read(unknown);
  EXPECT_FALSE(fresh->Initialize());
  // The second call shows that the first failure did not leave the cell marked as initialised.
  EXPECT_FALSE(fresh->Initialize());
  EXPECT_EQ(FilterOf(*fresh), nullptr);
  // Without a degree nothing initialises.
  lv_json noDegree = UsualEntry(Kind());
  // The materials and the mask are the usual ones that work, so the absent degree is the only
  // reason left for the failure.
  noDegree.erase("DegreeParam");
  EXPECT_FALSE(Read(noDegree)->Initialize());
}

TEST_P(EyeSingleTest, FailuresOfInitialisationAreReportedAsTheCellsSay) {
  if (Kind().Lut()) {
    const std::string message = std::string(Kind().Symmetric() ? "EffectMakeupEyeSymmetryLutCell"
                                                               : "EffectMakeupEyeNormalLutCell") +
                                "::Initialize:: LoadMaterial return false!";
    WriteMaterial("eyemask.png", 64, 64, lvtest::kWhiteMaterial);
    {
      // The block ends this capture before the next one begins, so the message expected here
      // cannot turn up in the later check that it is absent.
      lvtest::LogCapture log(LVCore::kLogError);
      // A look-up cell needs both the mask material and the look-up image, so a single path is
      // refused although its file loads.
      auto one = Read(Entry(Kind(), {"eyemask.png"}));
      EXPECT_FALSE(one->Initialize());
      bool tagged = false;
      for (const auto& e : log.Entries()) {
        // The text and the tag must sit on the same line of the log; finding them on two different
        // lines would prove nothing.
        tagged = tagged || (e.text.find(message) != std::string::npos && e.tag == "ServiceEngine");
      }
      EXPECT_TRUE(tagged);
    }
    // Two paths whose look-up image does not load: no filter, and no such line.
    lvtest::LogCapture log(LVCore::kLogError);
    auto missing = Read(Entry(Kind(), {"eyemask.png", "nothing.png"}));
    EXPECT_FALSE(missing->Initialize());
    // Loading went through both paths, so there are two slots although the second file does not
    // exist. The failure comes one step later, when InitFilter finds no look-up image to work
    // with.
    EXPECT_EQ(missing->m_vecMaterialTextures.size(), 2u);
    EXPECT_FALSE(missing->InitFilter());
    EXPECT_FALSE(log.Contains(message));
  } else {
    // No paths: never initialised, and nothing of the cell's own logged.
    lvtest::LogCapture log(LVCore::kLogError);
    auto none = Read(Entry(Kind(), {}));
    EXPECT_FALSE(none->Initialize());
    // Checked before the next cell is made, because this capture goes on collecting and the failed
    // load that follows may log lines of its own.
    EXPECT_TRUE(log.Entries().empty());
    // A material that does not load is no material.
    auto missing = Read(Entry(Kind(), {"nothing.png"}));
    EXPECT_FALSE(missing->Initialize());
  }
}

// The look-up cells of both meshes.
class EyeSingleLutTest : public lvtest::EyeShadowCellTest {
 protected:
  // This fixture is not parameterised. Its tests loop over the list filtered here, so the image
  // classes do not appear as skipped runs.
  static std::vector<EyeSingleClass> LutClasses() {
    std::vector<EyeSingleClass> classes;
    for (const EyeSingleClass& kind : lvtest::EyeSingleClasses()) {
      if (kind.Lut()) classes.push_back(kind);
    }
    return classes;
  }
};

TEST_F(EyeSingleLutTest, TheLookUpSizePicksTheLayout) {
  struct Case {
    int width;
    int height;
    int32_t layout;
  };
  // The width and height of the look-up image decide the layout. 128 by 128 has no layout of its
  // own in this table and ends up with the 64 by 64 one.
  const std::vector<Case> cases = {
      {512, 512, ServiceEngine::kNormalLut512x512},
      {256, 16, ServiceEngine::kNormalLut256x16},
      {1024, 32, ServiceEngine::kNormalLut1024x32},
      {64, 64, ServiceEngine::kNormalLut64x64},
      {128, 128, ServiceEngine::kNormalLut64x64},
  };
  ASSERT_FALSE(cases.empty());
  // Without this check an empty list would let the loops below pass without testing anything.
  ASSERT_EQ(LutClasses().size(), 2u);
  WriteMaterial("eyemask.png", 64, 64, lvtest::kWhiteMaterial);
  for (const EyeSingleClass& kind : LutClasses()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(kind.Name() + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
      const std::string name =
          "lut" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".png";
      // A plain white image is enough, as the size alone picks the layout. The size is part of the
      // file name, so each case reads its own file.
      WriteMaterial(name, c.width, c.height, lvtest::kWhiteMaterial);
      auto cell = Read(Entry(kind, {"eyemask.png", name}));
      ASSERT_TRUE(cell->Initialize());
      auto* lut = dynamic_cast<ServiceEngine::GLNormalLutBaseFilter*>(FilterOf(*cell));
      ASSERT_NE(lut, nullptr);
      EXPECT_EQ(lut->m_nLutType, c.layout);
    }
  }
}

TEST_P(EyeSingleTest, TheVariantsControlsComeBeforeTheEightShared) {
  struct Expected {
    int32_t type;
    const char* label;
    const char* key;
  };
  std::vector<Expected> expected = {
      {EffectEngine::kParamControlComboBox, "妆容部位", "MakeUpPart"},
      {EffectEngine::kParamControlCheck, "只拟合上轮廓", "OnlyFitUpper"},
      {EffectEngine::kParamControlComboBox, "处理类型", "ProcessType"},
  };
  if (!Kind().Lut()) expected.push_back({EffectEngine::kParamControlComboBox, "叠加类型", "BlendType"});
  // Taken before the shared controls are appended: 3 for a look-up cell, 4 for an image cell,
  // which also has the blend type. The loop uses it to tell the two groups apart.
  const size_t variantCount = expected.size();
  // The eight shared controls, followed by the base's fetch switch, which is added last.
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
  auto cell = Read(UsualEntry(Kind(), 100, 1.0, false), true);
  // The degree's own control comes first.
  const auto& controls = cell->m_vecExposedParamControls;
  // One more than expected because of the degree's control at index 0. A look-up cell has 3 + 9 +
  // 1 = 13 controls and an image cell 4 + 9 + 1 = 14.
  ASSERT_EQ(controls.size(), expected.size() + 1);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].label);
    EffectEngine::ParamControlBase* control = controls[i + 1];
    EXPECT_EQ(control->GetControlType(), expected[i].type);
    EXPECT_EQ(control->GetLabel(), expected[i].label);
    EXPECT_EQ(control->GetKeyName(), expected[i].key);
    EXPECT_EQ(control->GetParamFlag(), -1);
    // The makeup part and processing type are shown greyed.
    const bool greyed = i == 0 || i == 2;
    EXPECT_EQ(control->IsEnabled(), !greyed);
    // The fit switch, rectangle, save, opacity and force switches start changed, and so
    // does the base's fetch switch.
    const std::string label = expected[i].label;
    const bool changed = label == "只拟合上轮廓" || label == "素材Roi" || label == "保存原始数据" ||
                         label == "透明度" || label == "强制使用遮挡" || label == "强制关闭FBOFetch";
    // Of the variant's own controls only the fit switch has its changed state checked here; the
    // combo boxes among them are left out.
    if (i >= variantCount || label == "只拟合上轮廓") {
      EXPECT_EQ(control->IsChanged(), changed);
    }
  }
  auto* part = dynamic_cast<EffectEngine::ParamComboBoxControl*>(controls[1]);
  ASSERT_NE(part, nullptr);
  ASSERT_EQ(part->GetItems().size(), 1u);
  // The part box has a single greyed item that reports what the entry fixed: the prefix tells the
  // mesh kind, and the rest names the right eye, because this entry was read with the left-eye
  // flag off.
  EXPECT_EQ(part->GetItems()[0].strLabel,
            std::string(Kind().Symmetric() ? "对称-" : "通用-") + "右眼妆容");
  auto* process = dynamic_cast<EffectEngine::ParamComboBoxControl*>(controls[3]);
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(process->GetItems()[0].strLabel,
            Kind().Lut() ? "基准图映射(素材作为蒙版)" : "素材图层叠加");
  auto* mask = dynamic_cast<EffectEngine::ParamComboBoxControl*>(Control(*cell, "蒙版选项"));
  ASSERT_NE(mask, nullptr);
  ASSERT_EQ(mask->GetItems().size(), 16u);
  EXPECT_EQ(mask->GetItems().front().nValue, -1);
  EXPECT_EQ(mask->GetItems().back().strLabel, "五官分割:面部+眼睛+眉毛+嘴巴");
  // The first item, -1 for no mask, is also the selected one, since the entry sets no mask.
  EXPECT_EQ(mask->GetCurrentValue(), -1);

  // Without paths there are no material controls.
  auto bare = Read(Entry(Kind(), {}), true);
  // Three of the shared controls depend on having paths, so a look-up cell goes from 13 controls
  // to 10 and an image cell from 14 to 11.
  EXPECT_EQ(bare->m_vecExposedParamControls.size(), expected.size() + 1 - 3);
}

TEST_P(EyeSingleTest, TheFirstDispatchHandsTheStartingValuesOverAndLoadsTheMaterials) {
  auto cell = Read(UsualEntry(Kind()), true);
  // Reading an entry loads nothing, so the textures found after the loop were loaded by the
  // dispatches.
  ASSERT_TRUE(cell->m_vecMaterialTextures.empty());
  // The base's fetch switch answers its re-initialisation hook; the cell's own controls are
  // dispatched here.
  for (const auto& control : cell->m_vecParamControls) {
    if (control->GetLabel() != "强制关闭FBOFetch") control->Dispatch();
  }
  // The rectangle control fitted and loaded the materials; the cell is not initialised by it.
  EXPECT_TRUE(cell->m_bIsRoiValid);
  EXPECT_EQ(cell->m_vecMaterialTextures.size(), Kind().Lut() ? 2u : 1u);
  EXPECT_FALSE(cell->m_bIsInit);
}

TEST_P(EyeSingleTest, TheControlsChangeWhatTheyName) {
  auto cell = Read(UsualEntry(Kind()), true);
  ASSERT_TRUE(cell->Initialize());
  // Kept as an address to compare with later. The cell owns the filter and may have destroyed it
  // by then, so it must not be dereferenced.
  ServiceEngine::GLBaseFilter* before = FilterOf(*cell);

  // The opacity slider's value goes out rounded to a percent.
  auto* opacity = dynamic_cast<EffectEngine::ParamSliderControl*>(Control(*cell, "透明度"));
  ASSERT_NE(opacity, nullptr);
  // 0.376 is 37.6 percent, which rounds to 38; cutting off the fraction would give 37.
  opacity->SetValue(0.376f);
  Dispatch(opacity);
  lv_json written;
  cell->Write(written);
  EXPECT_EQ(written["Opacity"], 38);

  // The mask choice re-declares the face data and makes the filter anew.
  auto* mask = dynamic_cast<EffectEngine::ParamComboBoxControl*>(Control(*cell, "蒙版选项"));
  ASSERT_NE(mask, nullptr);
  // The form is still its default, so the face data gains index 9. The cell must also be
  // initialised again by the time Dispatch returns, without a further call.
  mask->SelectValue(2);
  mask->Dispatch();
  EXPECT_EQ(cell->m_nMask, 2);
  EXPECT_TRUE(cell->m_bUseMask);
  EXPECT_EQ(cell->m_vecRequireDataIndex, std::vector<int32_t>({0, 1, 2, 15, 9}));
  EXPECT_TRUE(cell->m_bIsInit);
  EXPECT_NE(FilterOf(*cell), before);
  auto* form = dynamic_cast<EffectEngine::ParamComboBoxControl*>(Control(*cell, "蒙版处理类型"));
  ASSERT_NE(form, nullptr);
  form->SelectValue(2);
  form->Dispatch();
  // Index 11 takes the place of 9 and is not added beside it: the list is built afresh from the
  // current mask and form, so no face data is asked for that the filter no longer uses.
  EXPECT_EQ(cell->m_vecRequireDataIndex, std::vector<int32_t>({0, 1, 2, 15, 11}));
  EXPECT_TRUE(cell->m_bIsInit);
  // Either type is accepted because the same line serves the look-up and the image classes.
  EXPECT_TRUE(dynamic_cast<ServiceEngine::GLBlendImageLayerWithFaceParsingRoiMaskFilter*>(
                  FilterOf(*cell)) != nullptr ||
              dynamic_cast<ServiceEngine::GLNormalLutWithTwoMaskWithFaceParsingFilter*>(
                  FilterOf(*cell)) != nullptr);

  // The occlusion switch and list.
  auto* force = dynamic_cast<EffectEngine::ParamBoolControl*>(Control(*cell, "强制使用遮挡"));
  ASSERT_NE(force, nullptr);
  auto* shelter = dynamic_cast<EffectEngine::ParamSelectItemControl*>(Control(*cell, "遮挡平滑"));
  ASSERT_NE(shelter, nullptr);
  // The items are stored in the order of the selection, 4 before 3. Occlusion stays off after this
  // because mask 2 is still active; the force switch is what turns it on beside a mask.
  shelter->m_vecSelectedItems = {4, 3};
  Dispatch(shelter);
  EXPECT_EQ(cell->m_vecShelterList, std::vector<int32_t>({4, 3}));
  EXPECT_FALSE(cell->m_bUseShelter);
  force->SetValue(true);
  Dispatch(force);
  EXPECT_TRUE(cell->m_bUseShelter);

  // The fit switch.
  auto* fit = dynamic_cast<EffectEngine::ParamCheckControl*>(Control(*cell, "只拟合上轮廓"));
  ASSERT_NE(fit, nullptr);
  fit->SetValue(true);
  fit->Dispatch();
  EXPECT_TRUE(cell->m_bIsOnlyFitUpper);

  // A mask form the filters do not know leaves the filter made before, set up again.
  form->SelectValue(2);
  // The field is set directly, past the control, so that InitFilter meets the unknown form with a
  // filter already in place. That is the difference from the fresh cell in the mask-form test,
  // which had none and failed.
  cell->m_nFaceParsingMaskType = 3;
  EXPECT_TRUE(cell->InitFilter());
  EXPECT_NE(FilterOf(*cell), nullptr);

  // The rectangle control shows only while the first material is chosen.
  auto* paths = dynamic_cast<EffectEngine::ParamPathListControl*>(Control(*cell, "素材列表"));
  ASSERT_NE(paths, nullptr);
  // Each label is the index, a dot and the file name without its directory. The first path is the
  // mask of a look-up cell and the picture of an image cell.
  EXPECT_EQ(paths->GetItems()[0].strLabel, Kind().Lut() ? "0.eyemask.png" : "0.shadow.png");
  if (!Kind().Lut()) {
    // 32 pixels wide, so the texture's width below shows that the new file was loaded and was not
    // cut to the 300 of the eye frame.
    WriteMaterial("other.png", 32, 32, lvtest::kWhiteMaterial);
    paths->SelectIndex(0);
    paths->SetCurrentPath(m_dir.Path() + "/other.png");
    paths->Dispatch();
    EXPECT_EQ(cell->m_vecPaths[0], m_dir.Path() + "/other.png");
    // The new texture replaces the old one in its slot; the list must not grow.
    ASSERT_EQ(cell->m_vecMaterialTextures.size(), 1u);
    EXPECT_EQ(cell->m_vecMaterialTextures[0]->m_nWidth, 32);
    EXPECT_TRUE(Control(*cell, "素材Roi")->IsVisible());

    // The blend type makes the filter anew with its key.
    auto* blend = dynamic_cast<EffectEngine::ParamComboBoxControl*>(Control(*cell, "叠加类型"));
    ASSERT_NE(blend, nullptr);
    ASSERT_EQ(blend->GetItems().size(), 14u);
    blend->SelectValue(1);
    blend->Dispatch();
    auto* image = dynamic_cast<ServiceEngine::GLBlendImageLayerBaseFilter*>(FilterOf(*cell));
    ASSERT_NE(image, nullptr);
    // The chosen value goes into the filter unchanged as its blend mode, where the entry had given
    // 0.
    EXPECT_EQ(image->m_nBlendMode, 1);
    EXPECT_TRUE(cell->m_bIsInit);
  }
}

TEST_F(EyeSingleLutTest, TheLookUpPathMakesTheFilterAnewForItsLayout) {
  WriteEyeLut("small.png", 64);
  ASSERT_EQ(LutClasses().size(), 2u);
  for (const EyeSingleClass& kind : LutClasses()) {
  SCOPED_TRACE(kind.Name());
  auto cell = Read(UsualEntry(kind), true);
  ASSERT_TRUE(cell->Initialize());
  auto* paths = dynamic_cast<EffectEngine::ParamPathListControl*>(Control(*cell, "素材列表"));
  ASSERT_NE(paths, nullptr);
  ASSERT_EQ(paths->GetItems().size(), 2u);
  EXPECT_EQ(paths->GetItems()[1].strLabel, "1.lut.png");
  // Index 1 is the look-up image. Changing it has to rebuild the filter, since the layout is
  // settled when the filter is made: the usual image has the 512 by 512 layout and the new one is
  // 64 by 64.
  paths->SelectIndex(1);
  paths->SetCurrentPath(m_dir.Path() + "/small.png");
  paths->Dispatch();
  EXPECT_TRUE(cell->m_bIsInit);
  auto* lut = dynamic_cast<ServiceEngine::GLNormalLutBaseFilter*>(FilterOf(*cell));
  ASSERT_NE(lut, nullptr);
  EXPECT_EQ(lut->m_nLutType, ServiceEngine::kNormalLut64x64);
  // The rectangle and the save switch concern the first material, so both are hidden while the
  // look-up image is the chosen path.
  EXPECT_FALSE(Control(*cell, "素材Roi")->IsVisible());
  EXPECT_FALSE(Control(*cell, "保存原始数据")->IsVisible());

  // An unreadable look-up image leaves the cell uninitialised.
  paths->SelectIndex(1);
  paths->SetCurrentPath(m_dir.Path() + "/nothing.png");
  paths->Dispatch();
  // The earlier success does not carry over. An unknown mask form keeps the filter made before,
  // but a look-up image that fails to load takes the initialised state away.
  EXPECT_FALSE(cell->m_bIsInit);
  }
}

TEST_P(EyeSingleTest, DumpSaysTheNameTypeAndStateAtTheVerboseLevelOnly) {
  auto cell = Read(UsualEntry(Kind()));
  ASSERT_TRUE(cell->Initialize());
  {
    // This capture ends with its block, so the verbose line is not still being collected when the
    // debug-level capture checks for its absence.
    lvtest::LogCapture log(LVCore::kLogVerbose);
    cell->Dump();
    EXPECT_TRUE(log.Contains(std::string("Effect:") + Kind().effectName + "(" + Kind().type +
                             ") isInit: 1."));
    // The one-eye cells' dump stops at the name, type and state and gives no face count.
    EXPECT_FALSE(log.Contains("FaceCount"));
  }
  // At the debug level the verbose line is filtered out, so the same call leaves no trace of the
  // state.
  lvtest::LogCapture quiet(LVCore::kLogDebug);
  cell->Dump();
  EXPECT_FALSE(quiet.Contains("isInit"));
}

// The name function puts the class's name at the end of each test name in place of a running
// number. GoogleTest needs these names to be unique, not empty and made of letters, digits and
// underscores, which binds what Name() may return for a new class.
INSTANTIATE_TEST_SUITE_P(Classes, EyeSingleTest, ::testing::ValuesIn(lvtest::EyeSingleClasses()),
                         [](const ::testing::TestParamInfo<EyeSingleClass>& info) {
                           return info.param.Name();
                         });

}  // namespace

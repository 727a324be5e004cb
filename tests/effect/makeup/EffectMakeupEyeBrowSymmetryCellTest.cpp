// The symmetric eyebrow cells, colour and image: the keys and their defaults, the per-brow
// occlusion lists and switches, the face data of each mask choice, the material rectangle
// against the wide brow frame (far edges included) and the cut it gives, the data check and
// its messages, the export of the entry and its files, the filter of each mask choice, the
// tuning controls and the dump; then the pixels on the synthetic face: both brows take the mix
// at opacity times degree and nothing outside their boxes changes, each brow's own occlusion
// list, no least strength, the face-parsing mask of each form, and framebuffer fetch against
// the region copy.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "config/log/Log.h"
#include "core/Json.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/makeup/EffectMakeupEyeBrowSymmetryBaseCell.h"
#include "effect/makeup/EffectMakeupEyeBrowSymmetryMixColorCell.h"
#include "effect/makeup/EffectMakeupEyeBrowSymmetryMixImageCell.h"
#include "service/core/Face2DService.h"
#include "service/face/EyeBrowMeshInfo.h"
#include "service/face/Face2DInfo.h"
#include "service/face/ModelFace2D.h"
#include "service/filter/GLBlendColorLayerFilter.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLUtils.h"
#include "service/image/Image.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"
#include "tests/effect/brighten/SyntheticFaceFixture.h"

namespace {

using EffectEngine::EffectMakeupEyeBrowSymmetryBaseCell;
using LVCore::lv_json;
using lvtest::FloatImage;

// One step of an 8-bit channel on the 0 to 1 scale the float images use. The pixel tests state
// their tolerances in multiples of it, because a rendered value can be off by a rounding step
// without being a different colour.
constexpr float kLevel = 1.0f / 255.0f;
constexpr const char* kBaseName = "EffectMakeupEyeBrowSymmetryBaseCell";
// The wide brow frame both brows' material covers.
const std::vector<int> kFrame = {210, 410, 290, 110};
// Kept as integers because they go into the entry's "MixColor" as they are; Target() divides them
// by 255 where a test needs the colour the shader works with.
constexpr int kMixColor[3] = {92, 58, 40};
// Fully opaque, so the image cell's draw heads for these three colour values themselves and
// Target() can leave alpha out of the sum.
constexpr uint8_t kBrowRgba[4] = {70, 45, 30, 255};

// Returns the keys in iteration order, not sorted. Callers compare against the order in which
// Write puts them ("EffectName", "Type", "BlendType", ...), so the comparison relies on lv_json
// keeping insertion order.
std::vector<std::string> Keys(const lv_json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// Binary mode keeps newline bytes as they are on every platform, which a byte-for-byte comparison
// needs. A path that cannot be opened gives an empty string rather than a failure.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Same order as the entry's "RoiRect" (x, y, width, height), so a cell's rectangle can be compared
// directly with kFrame or a case's numbers.
std::vector<int> RectValues(const LVCore::Rect_<int>& r) { return {r.x, r.y, r.width, r.height}; }

// The filter is a member of the two concrete cells, not reachable through the base type, hence the
// casts. The pointer is borrowed from the cell: once a control makes the cell build a new filter
// the old pointer is stale, so tests call this again after such a change. Null means the cell has
// not made a filter.
ServiceEngine::GLBaseFilter* FilterOf(EffectMakeupEyeBrowSymmetryBaseCell& cell) {
  if (auto* c = dynamic_cast<EffectEngine::EffectMakeupEyeBrowSymmetryMixColorCell*>(&cell)) {
    return c->m_pFilter.get();
  }
  if (auto* c = dynamic_cast<EffectEngine::EffectMakeupEyeBrowSymmetryMixImageCell*>(&cell)) {
    return c->m_pFilter.get();
  }
  return nullptr;
}

// A box of frame pixels; a pixel is inside when its centre is.
struct Box {
  // Corners, not position and size: (x0, y0) is the top left and (x1, y1) the bottom right.
  float x0, y0, x1, y1;
  // All four edges count as inside, so a pixel whose centre lies exactly on an edge shared by two
  // boxes is held by both. For example, x0 = 10.5 takes in pixel 10, and x0 = 10.6 starts at pixel
  // 11.
  bool Holds(int x, int y) const {
    return x + 0.5f >= x0 && x + 0.5f <= x1 && y + 0.5f >= y0 && y + 0.5f <= y1;
  }
};

// The brow's region is stored as x, y, width, height and is turned into corners here. Brow 0 is
// the image-left one, brow 1 the image-right one.
Box BrowBox(const ServiceEngine::SymEyeBrowPointInfo& points, int brow) {
  const float* r = points.m_aBrowRoi[brow];
  return {r[0], r[1], r[0] + r[2], r[1] + r[3]};
}

// What CompareMix counts. Unchanged pixels appear in no field, so zero wrong pixels alone also
// describes a draw that did nothing; tests therefore ask for a minimum of mixed pixels as well. A
// pixel counted in outsideChanged is counted in wrong too.
struct Comparison {
  int mixed[2] = {0, 0};   // changed pixels matching the mix in one box only, left and right
  int wrong = 0;           // changed pixels that are not the mix
  int outsideChanged = 0;  // changed pixels outside both boxes
};

// `out` against `in`: each pixel unchanged (within a level) or in + (target - in) * s[brow]
// (within two levels) for a brow whose box holds it. The two boxes meet between the brows,
// where a material that is not zero there (the all-white mask) is mixed by both.
Comparison CompareMix(const FloatImage& in, const FloatImage& out, const float target[3],
                      const float s[2], const Box boxes[2]) {
  Comparison result;
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      float unchanged = 0.0f;
      for (int c = 0; c < 3; ++c) {
        // The largest channel difference decides, so a change in a single channel is enough to
        // make the pixel a changed one.
        unchanged = std::max(unchanged, std::abs(out.At(x, y, c) - in.At(x, y, c)));
      }
      // The small extra term absorbs float rounding when the difference is exactly one level.
      // Pixels whose mix moves them by a level or less, because they were already close to the
      // target, drop out here and count nowhere.
      if (unchanged <= kLevel + 1e-4f) continue;
      const bool inBox[2] = {boxes[0].Holds(x, y), boxes[1].Holds(x, y)};
      if (!inBox[0] && !inBox[1]) {
        ++result.outsideChanged;
        ++result.wrong;
        continue;
      }
      // The strengths a pixel can have been mixed with: one brow's, or both in turn.
      std::vector<std::pair<float, int>> strengths;
      // With one box there is one candidate strength; where the boxes overlap, either brow alone
      // is accepted as well, since a material that is zero at that spot leaves the pixel to the
      // other brow.
      for (int b = 0; b < 2; ++b) {
        if (inBox[b]) strengths.push_back({s[b], b});
      }
      // Two mixes in turn leave (1 - s0) * (1 - s1) of the source. At 0.4 and 0.4 that is 0.6 *
      // 0.6 = 0.36, so the pair acts as one mix of strength 0.64, whichever brow is drawn first.
      // Index -1 marks that the match belongs to no single brow.
      if (inBox[0] && inBox[1]) strengths.push_back({1.0f - (1.0f - s[0]) * (1.0f - s[1]), -1});
      bool matched = false;
      for (const auto& [strength, brow] : strengths) {
        float mix = 0.0f;
        for (int c = 0; c < 3; ++c) {
          const float src = in.At(x, y, c);
          // The worst channel again, so one wrong channel rejects the candidate strength.
          mix = std::max(mix, std::abs(out.At(x, y, c) - (src + (target[c] - src) * strength)));
        }
        // Twice the unchanged tolerance: the source value and the mixed result can each be off by
        // a rounding step.
        if (mix > 2 * kLevel + 1e-4f) continue;
        matched = true;
        // Pixels in the overlap are checked but not credited to a brow, so mixed[0] and mixed[1]
        // are evidence for one brow apiece.
        if (brow >= 0 && !inBox[1 - brow]) ++result.mixed[brow];
        // One matching strength settles the pixel; going on could count it for a second candidate.
        break;
      }
      // Reached with a changed pixel inside a box that fits none of the candidate strengths.
      if (!matched) ++result.wrong;
    }
  }
  return result;
}

// Each test body runs once for "Color" and once for "Image". The parameter doubles as the entry's
// "Type", so the same string picks the cell class and the expectations that differ between the
// two. Tests hold the cell through the shared base class and branch on Color() where the variants
// part.
class BrowSymmetryTest : public lvtest::SyntheticFaceTest,
                         public ::testing::WithParamInterface<const char*> {
 protected:
  // The parameter is a C string, so it is wrapped in std::string to compare the text instead of
  // the pointers.
  bool Color() const { return std::string(GetParam()) == "Color"; }

  // An entry of the class on the wide brow frame with `paths`, degree `degree` on the brow
  // flag, blend type 0, fetch off.
  lv_json Entry(std::vector<std::string> paths, double opacity = 100, double degree = 1.0) const {
    // Opacity is in percent here (100 is full) while the degree runs from 0 to 1. The paths are
    // put in as given without creating a file, so Entry({}) serves the tests that need no
    // material, and a name with no file behind it tests a failed load.
    lv_json entry = {
        {"EffectName", "MakeupEyeBrowSymmetry"},
        {"Type", GetParam()},
        {"Paths", paths},
        {"RoiRect", kFrame},
        {"Opacity", opacity},
        {"BlendType", 0},
        {"ForceDisableFBOFetch", true},
        {"DegreeParam", {{"ParamFlag", 100}, {"Default", degree}}},
    };
    // The image cell has no mix colour of its own, so the key goes in for the colour variant only.
    if (Color()) entry["MixColor"] = {kMixColor[0], kMixColor[1], kMixColor[2]};
    return entry;
  }
  // A white mask (colour cell) or the flat brow material.
  lv_json UsualEntry(double opacity = 100, double degree = 1.0) {
    // Writes the file before naming it, so the entry can be initialised at once. 58 x 22 is the
    // 290 x 110 brow frame at a fifth of its size, which keeps the material's proportions, and the
    // entry's rectangle equals the frame, so no cut takes place.
    if (Color()) {
      WriteMaterial("browmask.png", 58, 22, lvtest::kWhiteMaterial);
      return Entry({"browmask.png"}, opacity, degree);
    }
    WriteMaterial("brow.png", 58, 22, kBrowRgba);
    return Entry({"brow.png"}, opacity, degree);
  }
  // The colour a brow would have at strength 1 with blend type 0, on the 0 to 1 scale: the
  // configured colour for the colour cell, the flat material's own colour for the image cell.
  void Target(float target[3]) const {
    for (int c = 0; c < 3; ++c) target[c] = (Color() ? kMixColor[c] : kBrowRgba[c]) / 255.0f;
  }
  std::unique_ptr<EffectMakeupEyeBrowSymmetryBaseCell> Read(const lv_json& entry,
                                                            bool controls = false) {
    // The class follows the entry's own "Type" rather than the test parameter, and an entry
    // without one is read as the image cell. `controls` is handed on to the fixture and asks for
    // the tuning controls.
    if (entry.value("Type", std::string()) == "Color") {
      return ReadCell<EffectEngine::EffectMakeupEyeBrowSymmetryMixColorCell>(
          "MakeupEyeBrowSymmetry", entry, controls);
    }
    return ReadCell<EffectEngine::EffectMakeupEyeBrowSymmetryMixImageCell>(
        "MakeupEyeBrowSymmetry", entry, controls);
  }
  // Brow data of the first face in the current context, or null when there is no such face. The
  // pointer belongs to the face service; fetch it after UpdateFace, not before.
  const ServiceEngine::SymEyeBrowPointInfo* Points() const {
    ServiceEngine::Face2DInfo* face = m_context->GetFace2DService()->GetFace2DInfo(0);
    return face == nullptr ? nullptr : face->GetSymEyeBrowPointInfo();
  }
  // Order matters. The old context goes first, and the GPU identity has to be in place while the
  // new one is built, since it lasts only until this function returns. The new context starts
  // without the fixture's setup, so the face service is initialised and the built-in path set
  // again. Callers drop cells of the old context beforehand and call UpdateFace afterwards.
  void UseFetchContext() {
    m_context.reset();
    lvtest::ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
    m_context->GetFace2DService()->Initialize();
    m_context->GetPathService()->SetPath(m_dir.Path() + "/", ServiceEngine::kPathTypeBuiltIn);
  }
};

// The entry goes through the full effect loader first, then through the reader for the single
// cell, so both ways of getting from "Type" to a cell are exercised with the same entry.
TEST_P(BrowSymmetryTest, TheEffectParserMakesTheClassOfTheType) {
  ASSERT_TRUE(LoadEffects(lv_json({{"Effects", lv_json::array({UsualEntry()})}}).dump()));
  auto cell = Read(UsualEntry());
  EXPECT_EQ(cell->m_strType, GetParam());
}

TEST_P(BrowSymmetryTest, KeysAndTheirDefaults) {
  // 33.3 is deliberately not a whole percent: the cell keeps 0.333, while the written entry rounds
  // it to 33.
  lv_json entry = Entry({"a.png", "b.png"}, 33.3);
  entry["TypeOpt"] = {{"Shelters", {3, 4}}, {"LeftShelterList", {1}}, {"Mask", 2},
                      {"FaceParsingMaskType", 1}};
  entry["SwitchOpt"] = {{"ForceUseShelter", true}};
  if (Color()) entry["MixColor"] = {255, 128, 0};
  // "Shelters" {3, 4} alone would give left {3} and right {4}. "LeftShelterList" {1} then replaces
  // the left part, and the right keeps 4.
  auto cell = Read(entry);
  // The lists replace what "Shelters" set, each on its own.
  EXPECT_EQ(cell->m_vecLeftShelterList, std::vector<int32_t>({1}));
  EXPECT_EQ(cell->m_vecRightShelterList, std::vector<int32_t>({4}));
  EXPECT_FLOAT_EQ(cell->m_fOpacity, 0.333f);
  EXPECT_TRUE(cell->m_bForceUseShelter);
  EXPECT_EQ(cell->m_nMask, 2);
  EXPECT_EQ(cell->m_nFaceParsingMaskType, 1);
  EXPECT_EQ(cell->m_vecPaths,
            std::vector<std::string>({m_dir.Path() + "/a.png", m_dir.Path() + "/b.png"}));
  lv_json written;
  cell->Write(written);
  EXPECT_EQ(written["Opacity"], 33);
  // The pair key "Shelters" does not come back; the cell writes its two lists instead, whichever
  // key they were read from.
  EXPECT_EQ(Keys(written["TypeOpt"]), std::vector<std::string>({"LeftShelterList",
                                                                 "RightShelterList", "Mask",
                                                                 "FaceParsingMaskType"}));
  EXPECT_EQ(written["TypeOpt"]["LeftShelterList"], lv_json({1}));
  EXPECT_EQ(written["TypeOpt"]["RightShelterList"], lv_json({4}));
  if (Color()) {
    auto* colour = dynamic_cast<EffectEngine::EffectMakeupEyeBrowSymmetryMixColorCell*>(cell.get());
    ASSERT_NE(colour, nullptr);
    EXPECT_FLOAT_EQ(colour->m_fMixColor[0], 1.0f);
    // 128 / 255 = 0.50196: the three numbers are scaled from 0..255 to 0..1 on reading and must
    // return to the same integers on writing.
    EXPECT_NEAR(colour->m_fMixColor[1], 0.50196f, 1e-5f);
    EXPECT_FLOAT_EQ(colour->m_fMixColor[2], 0.0f);
    EXPECT_EQ(written["MixColor"], lv_json({255, 128, 0}));
  } else {
    EXPECT_EQ(written.count("MixColor"), 0u);
  }

  // Only "RightShelterList": the left list stays empty and is not written.
  lv_json right = Entry({});
  right["TypeOpt"] = {{"RightShelterList", {2, 7}}};
  auto rightOnly = Read(right);
  EXPECT_TRUE(rightOnly->m_vecLeftShelterList.empty());
  EXPECT_EQ(rightOnly->m_vecRightShelterList, std::vector<int32_t>({2, 7}));
  lv_json rightWritten;
  rightOnly->Write(rightWritten);
  // An empty list leaves its key out, whereas "Mask" and "FaceParsingMaskType" are written even
  // though this entry did not set them.
  EXPECT_EQ(Keys(rightWritten["TypeOpt"]),
            std::vector<std::string>({"RightShelterList", "Mask", "FaceParsingMaskType"}));

  // Without "Opacity" full opacity; no "RoiRect" is the empty rectangle, no "BlendType" -1.
  auto defaults = Read(lv_json({{"EffectName", "MakeupEyeBrowSymmetry"}, {"Type", GetParam()}}));
  EXPECT_FLOAT_EQ(defaults->m_fOpacity, 1.0f);
  EXPECT_EQ(RectValues(defaults->m_orgRoiRect), std::vector<int>({0, 0, 0, 0}));
  EXPECT_EQ(defaults->m_nMask, -1);
  EXPECT_EQ(defaults->m_nFaceParsingMaskType, 0);
  lv_json bareWritten;
  defaults->Write(bareWritten);
  EXPECT_EQ(bareWritten["BlendType"], -1);

  lv_json wrong = Entry({});
  wrong["TypeOpt"] = {{"LeftShelterList", "1"}};
  // A value of the wrong kind throws, unlike a list that is merely too short, which is logged and
  // ignored as checked below.
  EXPECT_ANY_THROW(Read(wrong));

  // Short "Shelters", "RoiRect" and "MixColor" keep what is there, with a log line each.
  lvtest::LogCapture log(LVCore::kLogError);
  lv_json shortValues = Entry({});
  shortValues["RoiRect"] = {1, 2, 3};
  shortValues["TypeOpt"] = {{"Shelters", {5}}};
  if (Color()) shortValues["MixColor"] = {10, 20};
  auto kept = Read(shortValues);
  // The three numbers given are not taken over in part: the rectangle stays at its default of four
  // zeros instead of becoming {1, 2, 3, 0}.
  EXPECT_EQ(RectValues(kept->m_orgRoiRect), std::vector<int>({0, 0, 0, 0}));
  EXPECT_TRUE(kept->m_vecLeftShelterList.empty());
  EXPECT_TRUE(kept->m_vecRightShelterList.empty());
  EXPECT_TRUE(log.Contains(std::string(kBaseName) + "::Read::RoiRect holds 3 numbers"));
  EXPECT_TRUE(log.Contains(std::string(kBaseName) + "::Read::Shelters holds 1 numbers"));
  if (Color()) {
    auto* colour = dynamic_cast<EffectEngine::EffectMakeupEyeBrowSymmetryMixColorCell*>(kept.get());
    ASSERT_NE(colour, nullptr);
    // The same for the colour: had the 10 been taken, the first channel would be 10 / 255 = 0.039.
    EXPECT_FLOAT_EQ(colour->m_fMixColor[0], 0.0f);
    EXPECT_TRUE(log.Contains("EffectMakeupEyeBrowSymmetryMixColorCell::Read::MixColor"));
  }
}

// These switches and the face data list are settled while the entry is read, so neither Initialize
// nor a face is needed here.
TEST_P(BrowSymmetryTest, EachMaskChoiceGivesItsSwitchesAndFaceData) {
  struct Case {
    // The last field lists the face data the cell has to declare; the three flags say which of the
    // mask and the two occlusion lists take effect.
    std::vector<int32_t> left, right;
    int32_t mask;
    int32_t form;
    bool force;
    bool useMask, useLeft, useRight;
    std::vector<int32_t> kinds;
  };
  // The rows follow three rules. A mask of 0 or more is in use. A brow's list is in use when it is
  // not empty and either no mask is chosen or the switch forces it, so {1}, {2} with mask 0 count
  // only in the forced row. The data list is 0, 1, 2 plus 9 + form for forms 0 to 2 while a mask
  // is in use: form 1 adds 10, and forms 3 and -1 add nothing.
  const std::vector<Case> cases = {
      {{1}, {}, -1, 0, false, false, true, false, {0, 1, 2}},
      {{}, {2}, -1, 0, false, false, false, true, {0, 1, 2}},
      {{1}, {2}, 0, 0, false, true, false, false, {0, 1, 2, 9}},
      {{1}, {2}, 0, 0, true, true, true, true, {0, 1, 2, 9}},
      {{}, {}, -1, 0, true, false, false, false, {0, 1, 2}},
      {{}, {}, 2, 1, false, true, false, false, {0, 1, 2, 10}},
      {{}, {}, 14, 2, false, true, false, false, {0, 1, 2, 11}},
      {{}, {}, 2, 3, false, true, false, false, {0, 1, 2}},
      {{}, {}, 2, -1, false, true, false, false, {0, 1, 2}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE("Mask " + std::to_string(c.mask) + " form " + std::to_string(c.form));
    lv_json entry = Entry({});
    entry["TypeOpt"] = {{"LeftShelterList", c.left}, {"RightShelterList", c.right},
                        {"Mask", c.mask}, {"FaceParsingMaskType", c.form}};
    entry["SwitchOpt"] = {{"ForceUseShelter", c.force}};
    auto cell = Read(entry);
    EXPECT_EQ(cell->m_bUseMask, c.useMask);
    EXPECT_EQ(cell->m_bUseLeftShelter, c.useLeft);
    EXPECT_EQ(cell->m_bUseRightShelter, c.useRight);
    EXPECT_EQ(cell->m_vecRequireDataIndex, c.kinds);
  }
}

// Validity, cutting and loading are checked separately because they can differ: a rectangle can be
// accepted and marked for cutting while the material still fails to load.
TEST_P(BrowSymmetryTest, TheMaterialRectangleMustHoldTheBrowFrameWhole) {
  // A 1000 x 1000 canvas material: red left of x = 360, blue right of it, so a cut shows
  // where it came from (the frame spans 210 .. 500).
  ServiceEngine::Image canvas(100, 100, ServiceEngine::ImageFormat::RGBA, 1);
  // The image has 100 pixels for 1000 units, so one pixel stands for 10 units and the colour
  // change at x = 360 is at pixel 36.
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) {
      // Rows are stepped by the stride, since a row in memory may be longer than 4 * width bytes.
      uint8_t* p = canvas.m_pPlane[0] + y * canvas.m_nStride[0] + 4 * x;
      p[0] = x < 36 ? 255 : 0;
      p[1] = 0;
      p[2] = x < 36 ? 0 : 255;
      p[3] = 255;
    }
  }
  ASSERT_TRUE(canvas.Save((m_dir.Path() + "/canvas.png").c_str()));
  WriteMaterial("small.png", 40, 20, lvtest::kWhiteMaterial);

  struct Case {
    // `valid` means the rectangle holds the brow frame, `cut` that it is larger and has to be cut
    // down, `loaded` that a texture came out of it.
    const char* name;
    std::vector<int> rect;  // empty: no "RoiRect"
    const char* material;
    bool valid;
    bool cut;
    bool loaded;
  };
  // The frame ends at x = 210 + 290 = 500 and y = 410 + 110 = 520. So a width of 499 or a height
  // of 519 from the origin is one unit short, and a top edge at 411 starts one unit below the
  // frame's 410. {0, 0, 300, 120} is larger than the frame in both sizes and still fails, which a
  // comparison of sizes alone would miss.
  const std::vector<Case> cases = {
      {"equal", kFrame, "small.png", true, false, true},
      {"whole canvas", {0, 0, 1000, 1000}, "canvas.png", true, true, true},
      {"too small", {0, 0, 200, 200}, "canvas.png", false, false, false},
      {"missing", {}, "canvas.png", false, false, false},
      // As wide and high as the frame, but the frame's far edges lie past it.
      {"far edges past", {0, 0, 300, 120}, "canvas.png", false, false, false},
      {"right edge past", {0, 0, 499, 1000}, "canvas.png", false, false, false},
      {"bottom edge past", {0, 0, 1000, 519}, "canvas.png", false, false, false},
      {"larger y", {0, 411, 1000, 1000}, "canvas.png", false, false, false},
      // Holds the frame, but the pool cannot cut a material away from the origin.
      {"away from the origin", {100, 100, 1000, 1000}, "canvas.png", true, true, false},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lvtest::LogCapture log(LVCore::kLogError);
    lv_json entry = Entry({c.material});
    // An absent key and a rectangle of zeros are meant to end the same way, so the case removes
    // the key instead of writing zeros.
    if (c.rect.empty()) {
      entry.erase("RoiRect");
    } else {
      entry["RoiRect"] = c.rect;
    }
    auto cell = Read(entry);
    const bool initialised = cell->Initialize();
    EXPECT_EQ(cell->m_bIsRoiValid, c.valid);
    EXPECT_EQ(cell->m_bNeedRefineRoi, c.cut);
    // The target rectangle is the brow frame in every case, the rejected ones included; what
    // varies is whether it can be used.
    EXPECT_EQ(RectValues(cell->m_refineRoiRect), kFrame);
    // A missing rectangle shows up in the message as [0, 0, 0, 0], the cell's default.
    const std::vector<int> r = c.rect.empty() ? std::vector<int>({0, 0, 0, 0}) : c.rect;
    char message[160];
    std::snprintf(message, sizeof(message),
                  "%s::GetRefineRoiRect():: OrgRoi = [%d, %d, %d, %d] is invalid!", kBaseName,
                  r[0], r[1], r[2], r[3]);
    // Checks both directions: the message must be there for a rejected rectangle and must be
    // absent for an accepted one.
    EXPECT_EQ(log.Contains(message), !c.valid);
    if (!c.valid) {
      // A rejected rectangle leaves the texture list empty and fails Initialize. That differs from
      // a material that does not load, where the list has an entry holding null and Initialize
      // succeeds.
      EXPECT_TRUE(cell->m_vecMaterialTextures.empty());
      EXPECT_FALSE(initialised);
      continue;
    }
    EXPECT_TRUE(initialised);
    ASSERT_EQ(cell->m_vecMaterialTextures.size(), 1u);
    const ServiceEngine::GLTexture* first = cell->m_vecMaterialTextures[0].get();
    EXPECT_EQ(first != nullptr, c.loaded);
    if (first == nullptr) continue;
    // The cut texture has the frame's own size of 290 x 110, although that part of the 100-pixel
    // canvas is only 29 x 11 pixels. A material that is not cut keeps its file's size.
    EXPECT_EQ(first->m_nWidth, c.cut ? kFrame[2] : 40);
    EXPECT_EQ(first->m_nHeight, c.cut ? kFrame[3] : 20);
    if (!c.cut) continue;
    // A quarter in (canvas x 282) is red, three quarters in (canvas x 427) blue.
    std::unique_ptr<ServiceEngine::Image> pixels(ServiceEngine::GLUtils::ReadPixelFull(
        first->m_nTextureId, GL_RGBA, first->m_nWidth, first->m_nHeight));
    ASSERT_NE(pixels, nullptr);
    // The middle row, well away from the top and bottom edges where resampling could mix in other
    // values.
    const uint8_t* row = pixels->m_pPlane[0] + (first->m_nHeight / 2) * pixels->m_nStride[0];
    // Column 290 / 4 = 72 is canvas x 210 + 72 = 282, left of 360, so the red byte is full. Column
    // 3 * 290 / 4 = 217 is canvas x 427, so the blue byte (offset 2) is full. The tolerance of 3
    // allows for resampling. A cut taken from the wrong place would move the colour change past
    // one of these columns.
    EXPECT_NEAR(row[4 * (first->m_nWidth / 4)], 255, 3);
    EXPECT_NEAR(row[4 * (3 * first->m_nWidth / 4) + 2], 255, 3);
  }
}

TEST_P(BrowSymmetryTest, CheckDataNeedsFacesTheMasksDataAndTheSymmetricMesh) {
  lvtest::LogCapture log(LVCore::kLogError);
  auto plain = Read(Entry({}));
  // Having no face is an ordinary state, so the check fails without a log line, in contrast to the
  // missing data below.
  EXPECT_FALSE(plain->CheckData());  // no faces yet
  EXPECT_TRUE(log.Entries().empty());
  // The face is brought in without face-parsing planes, so the same face passes the plain check
  // and fails the ones that need a mask.
  ASSERT_NE(UpdateFace(), nullptr);
  EXPECT_TRUE(plain->CheckData());
  // The symmetric brow mesh is built on that first check, both index lists.
  ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
  ASSERT_NE(faces->m_pSymEyeBrowMeshBufferInfo, nullptr);
  EXPECT_EQ(faces->m_pSymEyeBrowMeshBufferInfo->GetIndexCount(0), 48);
  EXPECT_EQ(faces->m_pSymEyeBrowMeshBufferInfo->GetIndexCount(1), 48);
  EXPECT_EQ(faces->m_pModelFace2D->m_nMode, 2);

  struct Case {
    int32_t form;
    const char* missing;  // null: no face-parsing check
  };
  // Each known form looks for its own data and names it in the message. Form 5 is not one of them,
  // so it asks for nothing and the check passes even though a mask is chosen.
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
    lv_json entry = Entry({});
    entry["TypeOpt"] = {{"Mask", 2}, {"FaceParsingMaskType", c.form}};
    auto cell = Read(entry);
    // The expected result follows from the message: a case that names missing data must fail, the
    // one without must pass.
    EXPECT_EQ(cell->CheckData(), c.missing == nullptr);
    if (c.missing != nullptr) {
      EXPECT_TRUE(caseLog.Contains(std::string(kBaseName) + "::CheckData::FaceParsing " +
                                   c.missing + " is invalid!"));
    } else {
      EXPECT_TRUE(caseLog.Entries().empty());
    }
  }

  // Without a model face the mesh cannot be built.
  faces->m_pSymEyeBrowMeshBufferInfo.reset();
  faces->m_pModelFace2D.reset();
  lvtest::LogCapture meshLog(LVCore::kLogError);
  EXPECT_FALSE(plain->CheckData());
  EXPECT_TRUE(meshLog.Contains(std::string(kBaseName) + "::CheckData::SymEyeBrowMeshBuf is invalid!"));
}

TEST_P(BrowSymmetryTest, EachBrowsOcclusionFactorIsTheProductOverItsList) {
  auto registered = Read(Entry({}));
  ASSERT_NE(UpdateFace(), nullptr);
  // Arguments are the face id, the facial part and the weight. The weights are set after
  // UpdateFace, on the face it has just brought in.
  SetShelterWeight(1, 1, 0.5f);
  SetShelterWeight(1, 2, 0.25f);
  SetShelterWeight(1, 3, 0.8f);
  struct Case {
    std::vector<int32_t> left, right;
    int32_t faceId;
    float leftFactor, rightFactor;
  };
  // Face 1 with {1, 3} gives 0.5 * 0.8 = 0.4 and with {2} gives 0.25; the second row swaps the
  // lists to show that the sides are not mixed up. A part with no weight set here (13), an empty
  // list and an id that no face has (99) all leave the factor at 1, so a brow is drawn in full
  // when nothing is known about its occlusion.
  const std::vector<Case> cases = {
      {{1, 3}, {2}, 1, 0.4f, 0.25f},
      {{2}, {1, 3}, 1, 0.25f, 0.4f},
      {{13}, {}, 1, 1.0f, 1.0f},
      {{1, 3}, {2}, 99, 1.0f, 1.0f},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faceId);
    lv_json entry = Entry({});
    entry["TypeOpt"] = {{"LeftShelterList", c.left}, {"RightShelterList", c.right}};
    auto cell = Read(entry);
    EXPECT_FLOAT_EQ(cell->GetLeftShelterFactor(c.faceId), c.leftFactor);
    EXPECT_FLOAT_EQ(cell->GetRightShelterFactor(c.faceId), c.rightFactor);
  }
}

TEST_P(BrowSymmetryTest, TheEntryGoesOutInItsKeyOrderWithItsFiles) {
  ServiceEngine::Image canvas(100, 100, ServiceEngine::ImageFormat::RGBA, 1);
  // Fills whole rows by the stride, padding included; a flat material is enough because this test
  // looks at sizes, keys and files, not at where the cut came from.
  std::fill(canvas.m_pPlane[0], canvas.m_pPlane[0] + canvas.m_nStride[0] * 100, uint8_t{200});
  ASSERT_TRUE(canvas.Save((m_dir.Path() + "/canvas.png").c_str()));
  WriteMaterial("second.png", 16, 8, lvtest::kWhiteMaterial);
  lv_json entry = Entry({"canvas.png", "second.png"});
  // Larger than the brow frame, so the first material is cut. That makes the exported file and
  // rectangle differ from the configured ones, which the rest of the test depends on.
  entry["RoiRect"] = {0, 0, 1000, 1000};
  entry["TypeOpt"] = {{"Shelters", {1, 2}}, {"Mask", 3}, {"FaceParsingMaskType", 2}};
  auto cell = Read(entry);
  // The export below includes the cut material, and the cut exists only once the cell has loaded
  // its materials.
  ASSERT_TRUE(cell->Initialize());

  const std::string saved = m_dir.Path() + "/saved/";
  std::filesystem::create_directories(saved);
  lv_json written;
  cell->Write(written, saved);
  // The colour cell puts its own key between the shared head and the shared rest, so the expected
  // order is built in three steps.
  std::vector<std::string> expected = {"EffectName", "Type", "BlendType"};
  if (Color()) expected.push_back("MixColor");
  for (const char* key : {"Paths", "RoiRect", "Opacity", "TypeOpt", "SwitchOpt",
                          "ForceDisableFBOFetch", "DegreeParam"}) {
    expected.push_back(key);
  }
  EXPECT_EQ(Keys(written), expected);
  EXPECT_EQ(written["EffectName"], "MakeupEyeBrowSymmetry");
  EXPECT_EQ(written["Type"], GetParam());
  EXPECT_EQ(written["TypeOpt"].count("Shelters"), 0u);
  EXPECT_EQ(written["TypeOpt"]["LeftShelterList"], lv_json({1}));
  EXPECT_EQ(written["TypeOpt"]["RightShelterList"], lv_json({2}));
  EXPECT_EQ(written["SwitchOpt"], lv_json({{"ForceUseShelter", false}}));
  // Both materials go out; the first is the cut one, and the rectangle says so.
  EXPECT_EQ(written["Paths"], lv_json({"canvas.png", "second.png"}));
  // File and rectangle have to change together: the cut file paired with the old {0, 0, 1000,
  // 1000} would be cut a second time when read back.
  EXPECT_EQ(written["RoiRect"], lv_json(kFrame));
  ServiceEngine::Image first(saved + "canvas.png", false);
  EXPECT_EQ(first.m_nWidth, kFrame[2]);
  EXPECT_EQ(first.m_nHeight, kFrame[3]);
  ServiceEngine::Image second(saved + "second.png", false);
  EXPECT_EQ(second.m_nWidth, 16);

  // Read back, the cut material loads whole.
  auto reread = Read(written);
  // The written paths are bare file names, which reading resolves against the test directory,
  // where canvas.png is still the uncut source. The path is therefore pointed at the exported file
  // before loading.
  reread->m_vecPaths = {saved + "canvas.png"};
  ASSERT_TRUE(reread->Initialize());
  // The written rectangle equals the frame, so the exported material is used at its full 290 x 110
  // size.
  EXPECT_FALSE(reread->m_bNeedRefineRoi);
  ASSERT_NE(reread->m_vecMaterialTextures[0], nullptr);
  EXPECT_EQ(reread->m_vecMaterialTextures[0]->m_nWidth, kFrame[2]);

  // With the sources saved: the configured rectangle and byte copies.
  cell->m_bSaveOrgData = true;
  const std::string copied = m_dir.Path() + "/copied/";
  lv_json original;
  cell->Write(original, copied);
  // The flag affects rectangle and files alike: the entry keeps {0, 0, 1000, 1000} and the files
  // are the unchanged sources, so the pair still belongs together.
  EXPECT_EQ(original["RoiRect"], lv_json({0, 0, 1000, 1000}));
  EXPECT_EQ(FileBytes(copied + "canvas.png"), FileBytes(m_dir.Path() + "/canvas.png"));
  EXPECT_EQ(FileBytes(copied + "second.png"), FileBytes(m_dir.Path() + "/second.png"));

  // A disabled cell writes nothing.
  cell->m_bEnable = false;
  lv_json nothing;
  cell->Write(nothing);
  // Either form is accepted: a value that was never touched is null, one that was made an object
  // without keys is empty.
  EXPECT_TRUE(nothing.is_null() || nothing.empty());
}

TEST_P(BrowSymmetryTest, EachMaskChoiceAndFormMakesItsFilter) {
  struct Case {
    int32_t mask;
    int32_t form;
    const std::type_info* colour;
    const std::type_info* image;
  };
  using namespace ServiceEngine;
  // A colour cell's material is itself a mask, so its filter takes one mask without a mask choice
  // and two with one; the image cell goes from none to one. Without a mask the form has no say,
  // which the row with form 7 shows. Forms 0 and 1 share a filter class, and form 2 has a class of
  // its own.
  const std::vector<Case> cases = {
      {-1, 0, &typeid(GLBlendColorLayerWithMaskFilter), &typeid(GLBlendImageLayerFilter)},
      {-1, 7, &typeid(GLBlendColorLayerWithMaskFilter), &typeid(GLBlendImageLayerFilter)},
      {0, 0, &typeid(GLBlendColorLayerWithTwoMaskFilter), &typeid(GLBlendImageLayerWithMaskFilter)},
      {2, 1, &typeid(GLBlendColorLayerWithTwoMaskFilter), &typeid(GLBlendImageLayerWithMaskFilter)},
      {3, 2, &typeid(GLBlendColorLayerWithTwoMaskFilterWithRoiFaceParsing),
       &typeid(GLBlendImageLayerWithFaceParsingRoiMaskFilter)},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE("Mask " + std::to_string(c.mask) + " form " + std::to_string(c.form));
    lv_json entry = UsualEntry();
    // Any value other than the usual entry's 0 would do: it shows that the filter received the
    // entry's blend type and not a default.
    entry["BlendType"] = 5;
    entry["TypeOpt"] = {{"Mask", c.mask}, {"FaceParsingMaskType", c.form}};
    auto cell = Read(entry);
    ASSERT_TRUE(cell->Initialize());
    GLBaseFilter* filter = FilterOf(*cell);
    ASSERT_NE(filter, nullptr);
    // typeid on the dereferenced pointer compares the exact dynamic class; a dynamic_cast would
    // also accept a derived filter.
    EXPECT_EQ(typeid(*filter), Color() ? *c.colour : *c.image);
    EXPECT_TRUE(filter->m_bForceDisableFBOFetch);
    // Which of these fields a filter has depends on its class, so each check applies where the
    // cast succeeds.
    if (auto* two = dynamic_cast<GLBlendColorLayerWithTwoMaskFilter*>(filter)) {
      // The first mask is the material, read from channel 0; the second is the face-parsing mask,
      // read from the channel that "Mask" names.
      EXPECT_EQ(two->m_nMaskChannelType, 0);
      EXPECT_EQ(two->m_nExtraMaskChannelType, c.mask);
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

  // A mask form the filters do not know: no filter, never initialised.
  lv_json unknown = UsualEntry();
  unknown["TypeOpt"] = {{"Mask", 2}, {"FaceParsingMaskType", 3}};
  auto fresh = Read(unknown);
  // Called twice on purpose: a failed first attempt must not leave the cell marked as initialised
  // and let the second one succeed.
  EXPECT_FALSE(fresh->Initialize());
  EXPECT_FALSE(fresh->Initialize());
  EXPECT_EQ(FilterOf(*fresh), nullptr);
  // Without a degree or without paths nothing initialises.
  lv_json noDegree = UsualEntry();
  noDegree.erase("DegreeParam");
  EXPECT_FALSE(Read(noDegree)->Initialize());
  EXPECT_FALSE(Read(Entry({}))->Initialize());
  // A material file that does not load is still an entry: the cell initialises.
  auto missing = Read(Entry({"nothing.png"}));
  EXPECT_TRUE(missing->Initialize());
  ASSERT_EQ(missing->m_vecMaterialTextures.size(), 1u);
  // The slot stays in the list as null, so texture indices keep matching path indices.
  EXPECT_EQ(missing->m_vecMaterialTextures[0], nullptr);
}

TEST_P(BrowSymmetryTest, TheVariantsControlsComeBeforeTheSharedOnes) {
  // `key` is what GetKeyName returns, and it is empty for the controls that have no key name.
  struct Expected {
    int32_t type;
    const char* label;
    const char* key;
  };
  // The variant's own controls. The colour picker comes last among them, before the shared ones
  // start.
  std::vector<Expected> expected = {
      {EffectEngine::kParamControlComboBox, "妆容部位", "MakeUpPart"},
      {EffectEngine::kParamControlComboBox, "处理类型", "ProcessType"},
      {EffectEngine::kParamControlComboBox, "叠加类型", "BlendType"},
  };
  if (Color()) expected.push_back({EffectEngine::kParamControlColor, "纯色图层", ""});
  const std::vector<Expected> shared = {
      {EffectEngine::kParamControlPathList, "素材列表", "PathList"},
      {EffectEngine::kParamControlRoiRect, "素材Roi", "RoiRect"},
      {EffectEngine::kParamControlBool, "保存原始数据", "SaveOrgData"},
      {EffectEngine::kParamControlSlider, "透明度", "Opacity"},
      {EffectEngine::kParamControlBool, "强制使用遮挡", ""},
      {EffectEngine::kParamControlSelectItem, "遮挡平滑-左", "LeftShelterType"},
      {EffectEngine::kParamControlSelectItem, "遮挡平滑-右", "RightShelterType"},
      {EffectEngine::kParamControlComboBox, "蒙版选项", "MaskType"},
      {EffectEngine::kParamControlComboBox, "蒙版处理类型", "Maskdealtype"},
      {EffectEngine::kParamControlCheck, "强制关闭FBOFetch", "ForceDisableFBOFetch"},
  };
  expected.insert(expected.end(), shared.begin(), shared.end());
  ASSERT_FALSE(expected.empty());
  lv_json entry = UsualEntry();
  entry["TypeOpt"] = {{"LeftShelterList", {1}}, {"RightShelterList", {2, 4}}};
  auto cell = Read(entry, true);
  // The degree's own control comes first.
  const auto& controls = cell->m_vecExposedParamControls;
  // The exposed list has one control more than the cell's own list, the degree's at the front.
  // That is why the loop below compares expected[i] with controls[i + 1].
  ASSERT_EQ(controls.size(), expected.size() + 1);
  ASSERT_EQ(cell->m_vecParamControls.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].label);
    EffectEngine::ParamControlBase* control = controls[i + 1];
    EXPECT_EQ(control->GetControlType(), expected[i].type);
    EXPECT_EQ(control->GetLabel(), expected[i].label);
    EXPECT_EQ(control->GetKeyName(), expected[i].key);
    EXPECT_EQ(control->GetParamFlag(), -1);
    // The first two, the part and the processing type, are shown but cannot be changed; each
    // offers a single item, as checked below.
    EXPECT_EQ(control->IsEnabled(), i != 0 && i != 1);
  }
  auto* part = dynamic_cast<EffectEngine::ParamComboBoxControl*>(controls[1]);
  ASSERT_NE(part, nullptr);
  ASSERT_EQ(part->GetItems().size(), 1u);
  EXPECT_EQ(part->GetItems()[0].strLabel, "对称-眉毛妆容");
  auto* process = dynamic_cast<EffectEngine::ParamComboBoxControl*>(controls[2]);
  ASSERT_NE(process, nullptr);
  ASSERT_EQ(process->GetItems().size(), 1u);
  EXPECT_EQ(process->GetItems()[0].strLabel, Color() ? "纯色图层叠加(素材作为蒙版)" : "素材图层叠加");
  auto* blend = dynamic_cast<EffectEngine::ParamComboBoxControl*>(controls[3]);
  ASSERT_NE(blend, nullptr);
  EXPECT_EQ(blend->GetItems().size(), 14u);
  if (Color()) {
    auto* colour = dynamic_cast<EffectEngine::ParamColorControl*>(controls[4]);
    ASSERT_NE(colour, nullptr);
    const int* rgba = colour->GetColorValue();
    // The picker works with four values, so the entry's three are filled up with a full alpha of
    // 255.
    EXPECT_EQ(std::vector<int>(rgba, rgba + 4),
              std::vector<int>({kMixColor[0], kMixColor[1], kMixColor[2], 255}));
  }
  auto* left = dynamic_cast<EffectEngine::ParamSelectItemControl*>(Control(*cell, "遮挡平滑-左"));
  auto* right = dynamic_cast<EffectEngine::ParamSelectItemControl*>(Control(*cell, "遮挡平滑-右"));
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(left->m_vecItems.size(), 13u);
  // The selection holds the part numbers from the entry's lists, with the left and right lists
  // kept apart.
  EXPECT_EQ(left->m_vecSelectedItems, std::vector<int32_t>({1}));
  EXPECT_EQ(right->m_vecSelectedItems, std::vector<int32_t>({2, 4}));
  auto* mask = dynamic_cast<EffectEngine::ParamComboBoxControl*>(Control(*cell, "蒙版选项"));
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->GetItems().size(), 16u);

  // Without paths there are no material controls.
  auto bare = Read(Entry({}), true);
  // Three controls fewer. The colour cell goes from 4 + 10 + 1 = 15 to 12, the image cell from 3 +
  // 10 + 1 = 14 to 11.
  EXPECT_EQ(bare->m_vecExposedParamControls.size(), expected.size() + 1 - 3);
}

TEST_P(BrowSymmetryTest, TheControlsChangeWhatTheyName) {
  auto cell = Read(UsualEntry(), true);
  ASSERT_TRUE(cell->Initialize());
  ServiceEngine::GLBaseFilter* before = FilterOf(*cell);
  // Declares the face data for the starting state, so that the changes below replace an existing
  // declaration.
  cell->RegisterRequireData();

  // The mask choice re-declares the face data and makes the filter anew.
  auto* mask = dynamic_cast<EffectEngine::ParamComboBoxControl*>(Control(*cell, "蒙版选项"));
  ASSERT_NE(mask, nullptr);
  // Selecting sets the control's value; dispatching is what carries it to the cell, so every
  // change in this test takes both steps.
  mask->SelectValue(2);
  mask->Dispatch();
  EXPECT_TRUE(cell->m_bUseMask);
  // Choosing a mask adds 9, the data of form 0, since the entry never set a form.
  EXPECT_EQ(cell->m_vecRequireDataIndex, std::vector<int32_t>({0, 1, 2, 9}));
  EXPECT_TRUE(cell->m_bIsInit);
  EXPECT_NE(FilterOf(*cell), before);
  auto* form = dynamic_cast<EffectEngine::ParamComboBoxControl*>(Control(*cell, "蒙版处理类型"));
  ASSERT_NE(form, nullptr);
  form->SelectValue(1);
  form->Dispatch();
  // The 10 takes the place of the 9: the list is built anew for the chosen form and does not pile
  // up old needs.
  EXPECT_EQ(cell->m_vecRequireDataIndex, std::vector<int32_t>({0, 1, 2, 10}));
  EXPECT_TRUE(cell->m_bIsInit);

  // Each brow's list and the switch.
  auto* right = dynamic_cast<EffectEngine::ParamSelectItemControl*>(Control(*cell, "遮挡平滑-右"));
  ASSERT_NE(right, nullptr);
  right->m_vecSelectedItems = {2, 1};
  Dispatch(right);
  // The order of selection is kept, not sorted.
  EXPECT_EQ(cell->m_vecRightShelterList, std::vector<int32_t>({2, 1}));
  EXPECT_TRUE(cell->m_vecLeftShelterList.empty());
  EXPECT_FALSE(cell->m_bUseRightShelter);  // a mask is chosen
  auto* force = dynamic_cast<EffectEngine::ParamBoolControl*>(Control(*cell, "强制使用遮挡"));
  ASSERT_NE(force, nullptr);
  force->SetValue(true);
  Dispatch(force);
  // The switch overrides the mask for the right brow, whose list has entries. The left list is
  // empty, so its flag stays off even when forced.
  EXPECT_TRUE(cell->m_bUseRightShelter);
  EXPECT_FALSE(cell->m_bUseLeftShelter);

  // The blend type makes the filter anew with its mode.
  auto* blend = dynamic_cast<EffectEngine::ParamComboBoxControl*>(Control(*cell, "叠加类型"));
  ASSERT_NE(blend, nullptr);
  blend->SelectValue(1);
  blend->Dispatch();
  // Fetched again because the dispatch replaced the filter and an earlier pointer may be stale.
  ServiceEngine::GLBaseFilter* filter = FilterOf(*cell);
  ASSERT_NE(filter, nullptr);
  if (auto* colour = dynamic_cast<ServiceEngine::GLBlendColorLayerBaseFilter*>(filter)) {
    EXPECT_EQ(colour->m_nBlendMode, 1);
  } else {
    auto* image = dynamic_cast<ServiceEngine::GLBlendImageLayerBaseFilter*>(filter);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->m_nBlendMode, 1);
  }
  // The unwarped form makes its own filter kind.
  form->SelectValue(2);
  form->Dispatch();
  EXPECT_TRUE(cell->m_bIsInit);
  // 9 + 2: the unwarped form needs its own data, and the cell has to stay initialised after
  // swapping to the other filter class.
  EXPECT_EQ(cell->m_vecRequireDataIndex, std::vector<int32_t>({0, 1, 2, 11}));

  auto* opacity = dynamic_cast<EffectEngine::ParamSliderControl*>(Control(*cell, "透明度"));
  ASSERT_NE(opacity, nullptr);
  // The slider works from 0 to 1 while the entry is in percent: 0.376 becomes 37.6 and is written
  // as 38, so the value is rounded and not cut off.
  opacity->SetValue(0.376f);
  Dispatch(opacity);
  lv_json written;
  cell->Write(written);
  EXPECT_EQ(written["Opacity"], 38);

  if (Color()) {
    auto* colour = dynamic_cast<EffectEngine::ParamColorControl*>(Control(*cell, "纯色图层"));
    ASSERT_NE(colour, nullptr);
    // Four values go in and three come out; alpha has no place in "MixColor".
    const int rgba[4] = {10, 20, 255, 255};
    colour->SetValue(rgba, 4);
    Dispatch(colour);
    lv_json coloured;
    cell->Write(coloured);
    EXPECT_EQ(coloured["MixColor"], lv_json({10, 20, 255}));
  }

  // The path list replaces the chosen material and reloads.
  auto* paths = dynamic_cast<EffectEngine::ParamPathListControl*>(Control(*cell, "素材列表"));
  ASSERT_NE(paths, nullptr);
  // The label is the list index, a dot and the file name without its folder.
  EXPECT_EQ(paths->GetItems()[0].strLabel, Color() ? "0.browmask.png" : "0.brow.png");
  // The file must exist before the dispatch, because that is when the material is loaded again.
  WriteMaterial("other.png", 32, 16, lvtest::kWhiteMaterial);
  // SelectIndex says which entry SetCurrentPath replaces, so it has to come first.
  paths->SelectIndex(0);
  paths->SetCurrentPath(m_dir.Path() + "/other.png");
  paths->Dispatch();
  EXPECT_EQ(cell->m_vecPaths[0], m_dir.Path() + "/other.png");
  ASSERT_EQ(cell->m_vecMaterialTextures.size(), 1u);
  ASSERT_NE(cell->m_vecMaterialTextures[0], nullptr);
  // The new file's width of 32 in place of the old 58 shows that the texture was reloaded and not
  // just the path changed.
  EXPECT_EQ(cell->m_vecMaterialTextures[0]->m_nWidth, 32);

  // A rectangle that does not hold the frame reloads to nothing; the flag stays.
  auto* roi = dynamic_cast<EffectEngine::ParamRoiRectControl*>(Control(*cell, "素材Roi"));
  ASSERT_NE(roi, nullptr);
  // The fractions are dropped, giving 300 x 120. From the origin that ends at (300, 120), far
  // short of the frame's (500, 520), so the rectangle is rejected.
  const float shortOfFrame[4] = {0.0f, 0.0f, 300.9f, 120.9f};
  roi->SetValue(shortOfFrame, 4);
  Dispatch(roi);
  EXPECT_EQ(RectValues(cell->m_orgRoiRect), std::vector<int>({0, 0, 300, 120}));
  EXPECT_FALSE(cell->m_bIsRoiValid);
  EXPECT_TRUE(cell->m_vecMaterialTextures.empty());
  // A cell can therefore be initialised and have no textures at once. Drawing has to cope with
  // that state, which the last test of this suite renders.
  EXPECT_TRUE(cell->m_bIsInit);
}

TEST_P(BrowSymmetryTest, DumpSaysTheNameTypeAndStateAtTheVerboseLevelOnly) {
  auto cell = Read(UsualEntry());
  ASSERT_TRUE(cell->Initialize());
  {
    // The inner scope ends this capture before the next one starts at a different level, so the
    // two do not overlap.
    lvtest::LogCapture log(LVCore::kLogVerbose);
    cell->Dump();
    EXPECT_TRUE(log.Contains(std::string("Effect:MakeupEyeBrowSymmetry(") + GetParam() +
                             ") isInit: 1."));
  }
  // One level less detailed than verbose, at which the line has to stay out.
  lvtest::LogCapture quiet(LVCore::kLogDebug);
  cell->Dump();
  EXPECT_FALSE(quiet.Contains("isInit"));
}

// --- Pixels.

TEST_P(BrowSymmetryTest, BothBrowsTakeTheMixAndNothingElseChanges) {
  float target[3];
  Target(target);
  // 80 percent opacity times degree 0.5 gives the strength of 0.4 expected for both brows below.
  auto cell = Read(UsualEntry(80, 0.5));
  ASSERT_TRUE(cell->Initialize());
  ASSERT_NE(UpdateFace(), nullptr);
  const FloatImage frame = PaintFrame();
  FloatImage out;
  // The same picture goes in as front and back, so pixels the cell does not draw can be compared
  // directly with the painted frame.
  RenderCell(*cell, frame, frame, &out);
  const ServiceEngine::SymEyeBrowPointInfo* points = Points();
  ASSERT_NE(points, nullptr);
  ASSERT_TRUE(points->m_bValid);
  const Box boxes[2] = {BrowBox(*points, 0), BrowBox(*points, 1)};
  // The first box is the image-left brow's, above the eyes.
  EXPECT_LT(boxes[0].x0 + boxes[0].x1, boxes[1].x0 + boxes[1].x1);
  // y grows downwards, so a smaller value is higher up in the image.
  EXPECT_LT(boxes[0].y1, m_points[22].y);
  const float s[2] = {0.4f, 0.4f};
  const Comparison result = CompareMix(frame, out, target, s, boxes);
  // Without these minimums a cell that draws nothing would pass, since unchanged pixels are never
  // wrong.
  EXPECT_GT(result.mixed[0], 100);
  EXPECT_GT(result.mixed[1], 100);
  EXPECT_EQ(result.wrong, 0);
  EXPECT_EQ(result.outsideChanged, 0);
}

TEST_P(BrowSymmetryTest, EachBrowHasItsOwnOcclusionAndAnyStrengthAbove0Draws) {
  struct Case {
    const char* name;
    double opacity, degree;
    std::vector<int32_t> left, right;
    // One weight is given to part 1 and one to part 2. A brow whose list is empty ignores them.
    float leftWeight, rightWeight;  // of parts 1 and 2
    bool leftDrawn, rightDrawn;
  };
  // The strength is opacity times degree times the brow's occlusion factor, and a brow is skipped
  // at 0. "tiny strength" is 0.01 * 0.001 = 0.00001, far below one colour level: the picture
  // cannot show it, so the test looks at whether the brow's region was copied. "both listed, half"
  // gives 1 * 1 * 0.5 and is checked by colour as well.
  const std::vector<Case> cases = {
      {"right occluded", 100, 1.0, {}, {2}, 1.0f, 0.0f, true, false},
      {"left occluded", 100, 1.0, {1}, {}, 0.0f, 1.0f, false, true},
      {"both listed, half", 100, 1.0, {1}, {2}, 0.5f, 0.5f, true, true},
      {"tiny strength", 1, 0.001, {}, {}, 1.0f, 1.0f, true, true},
      {"degree 0", 100, 0.0, {}, {}, 1.0f, 1.0f, false, false},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lv_json entry = UsualEntry(c.opacity, c.degree);
    entry["TypeOpt"] = {{"LeftShelterList", c.left}, {"RightShelterList", c.right}};
    auto cell = Read(entry);
    ASSERT_TRUE(cell->Initialize());
    ASSERT_NE(UpdateFace(), nullptr);
    // Set after UpdateFace, because the weights belong to the face that call brings in.
    SetShelterWeight(1, 1, c.leftWeight);
    SetShelterWeight(1, 2, c.rightWeight);
    // Each drawn brow's box is copied to the (black) back.
    FloatImage front;
    const FloatImage back = BackAfterRender(*cell, &front);
    // Where only one brow's box reaches (the boxes meet between the brows).
    int copied[2] = {0, 0};
    ASSERT_NE(Points(), nullptr);
    const Box boxes[2] = {BrowBox(*Points(), 0), BrowBox(*Points(), 1)};
    for (int y = 0; y < back.height; ++y) {
      for (int x = 0; x < back.width; ++x) {
        // The back starts black, so any red above zero was put there by a copy.
        if (back.At(x, y, 0) <= 0.0f) continue;
        // The copy takes a few pixels more than the box. Keeping 4 pixels away from the other
        // brow's box makes sure that brow's margin is not counted as this one's copy.
        if (x + 0.5f < boxes[1].x0 - 4.0f) ++copied[0];
        if (x + 0.5f > boxes[0].x1 + 4.0f) ++copied[1];
      }
    }
    EXPECT_EQ(copied[0] > 0, c.leftDrawn);
    EXPECT_EQ(copied[1] > 0, c.rightDrawn);
    if (!c.leftDrawn && !c.rightDrawn) {
      // With both brows skipped the front has to be the painted frame itself, within half a level.
      EXPECT_LT(lvtest::MaxDifference(front, PaintFrame()), 0.5f * kLevel);
    }
    if (std::string(c.name) == "both listed, half") {
      float target[3];
      Target(target);
      const float s[2] = {0.5f, 0.5f};
      const Comparison result = CompareMix(PaintFrame(), front, target, s, boxes);
      EXPECT_GT(result.mixed[0], 100);
      EXPECT_GT(result.mixed[1], 100);
      EXPECT_EQ(result.wrong, 0);
    }
  }
}

TEST_P(BrowSymmetryTest, EachFaceHasItsOwnStrengthsAndOcclusion) {
  lvtest::FacePlacement left;
  // Small enough for two faces to fit side by side in the 256-pixel frame, centred at x = 66 and x
  // = 190.
  left.scale = 0.12f;
  left.centreX = 66.0f;
  lvtest::FacePlacement right = left;
  right.centreX = 190.0f;
  float target[3];
  Target(target);
  lv_json entry = UsualEntry();
  entry["TypeOpt"] = {{"RightShelterList", {2}}};
  auto cell = Read(entry);
  ASSERT_TRUE(cell->Initialize());
  // Two faces, ids 1 and 2.
  Place(right);
  // Place writes into m_points, so the first face's landmarks are copied out before the second
  // call overwrites them.
  const lvtest::FaceLandmarks two = m_points;
  Place(left);
  const lvtest::FaceLandmarks one = m_points;
  std::vector<ServiceEngine::FaceDataItem> items(2);
  const lvtest::FaceLandmarks* points[2] = {&one, &two};
  for (int i = 0; i < 2; ++i) {
    items[i].m_bHasLandmarks = 1;
    items[i].m_bHasForeheadLandmarks = 1;
    items[i].m_nLandmarkCount = 194;
    // The item borrows the landmarks by pointer, so `one` and `two` have to outlive the Update
    // call.
    items[i].m_pLandmarks = points[i]->data();
    items[i].m_bHasFaceId = 1;
    // Ids start at 1, and the degrees and weights below are looked up by id and not by index:
    // index 0 is face 1.
    items[i].m_nFaceId = i + 1;
  }
  ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
  faces->Reset();
  ASSERT_TRUE(faces->Update(items, 2, 256, 256, 256, 256));
  ASSERT_EQ(faces->m_nFaceCount, 2);
  ASSERT_NE(cell->m_pDegreeParam, nullptr);
  // A degree stored for a face id takes the place of the entry's default of 1.0 for that face.
  cell->m_pDegreeParam->m_mapFaceDegree[1] = 1.0f;
  cell->m_pDegreeParam->m_mapFaceDegree[2] = 0.5f;
  // The second face's right brow is covered.
  SetShelterWeight(2, 2, 0.0f);
  const FloatImage frame = PaintFrame();
  FloatImage out;
  RenderCell(*cell, frame, frame, &out);
  // Indexed by face, then brow. Face 2 has degree 0.5, and its right brow's factor of 0 brings the
  // product to 0. Face 1 has no covered part, so the same list leaves it at full strength.
  const float strengths[2][2] = {{1.0f, 1.0f}, {0.5f, 0.0f}};
  std::vector<Box> all;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const ServiceEngine::SymEyeBrowPointInfo* brows = faces->GetFace2DInfo(i)->GetSymEyeBrowPointInfo();
    ASSERT_NE(brows, nullptr);
    const Box boxes[2] = {BrowBox(*brows, 0), BrowBox(*brows, 1)};
    all.insert(all.end(), boxes, boxes + 2);
    // This face's boxes only, at this face's strengths.
    FloatImage drawn = frame;
    for (int y = 0; y < 256; ++y) {
      for (int x = 0; x < 256; ++x) {
        if (!boxes[0].Holds(x, y) && !boxes[1].Holds(x, y)) continue;
        // Four floats per pixel, rows of 256: pixel (3, 2) starts at 4 * (2 * 256 + 3) = 2060.
        const std::size_t at = 4 * static_cast<std::size_t>(y * 256 + x);
        std::copy(out.pixels.begin() + at, out.pixels.begin() + at + 4, drawn.pixels.begin() + at);
      }
    }
    const Comparison result = CompareMix(frame, drawn, target, strengths[i], boxes);
    // A lower minimum than in the single-face tests, because these faces and their brows are
    // smaller.
    EXPECT_GT(result.mixed[0], 30);
    // Ties drawing to strength in both directions: the covered brow must not be mixed, the other
    // three must be.
    EXPECT_EQ(result.mixed[1] > 30, strengths[i][1] > 0.0f);
    EXPECT_EQ(result.wrong, 0);
  }
  int outside = 0;
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      bool inside = false;
      // The copy into `drawn` hid everything outside a face's boxes, so this pass looks at the
      // full output against all four boxes.
      for (const Box& b : all) inside = inside || b.Holds(x, y);
      if (inside) continue;
      for (int c = 0; c < 3; ++c) {
        if (std::abs(out.At(x, y, c) - frame.At(x, y, c)) > kLevel + 1e-4f) {
          ++outside;
          // Counts the pixel once, however many of its channels changed.
          break;
        }
      }
    }
  }
  EXPECT_EQ(outside, 0);
}

TEST_P(BrowSymmetryTest, TheFaceParsingMaskOfEachFormLimitsTheDraw) {
  float target[3];
  Target(target);
  // The brow region (blue, parsing plane 2) covers the left half of the frame only.
  const lvtest::ParsingPlanes planes =
      MakeParsingPlanes(2, [](int x, int) { return x < 128 ? 255 : 0; });
  struct Case {
    int32_t form;
    const std::type_info* colour;
    const std::type_info* image;
  };
  using namespace ServiceEngine;
  // The same classes as for any mask choice: forms 0 and 1 share one, form 2 has its own. All
  // three must cut the draw at the same place in the picture.
  const std::vector<Case> cases = {
      {0, &typeid(GLBlendColorLayerWithTwoMaskFilter), &typeid(GLBlendImageLayerWithMaskFilter)},
      {1, &typeid(GLBlendColorLayerWithTwoMaskFilter), &typeid(GLBlendImageLayerWithMaskFilter)},
      {2, &typeid(GLBlendColorLayerWithTwoMaskFilterWithRoiFaceParsing),
       &typeid(GLBlendImageLayerWithFaceParsingRoiMaskFilter)},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    lv_json entry = UsualEntry(100, 0.6);
    entry["TypeOpt"] = {{"Mask", 2}, {"FaceParsingMaskType", c.form}};
    auto cell = Read(entry);
    EXPECT_EQ(cell->m_vecRequireDataIndex, std::vector<int32_t>({0, 1, 2, 9 + c.form}));
    ASSERT_TRUE(cell->Initialize());
    GLBaseFilter* filter = FilterOf(*cell);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(typeid(*filter), Color() ? *c.colour : *c.image);
    // This time the face comes with its parsing planes, which is what lets CheckData pass for each
    // form.
    ASSERT_NE(UpdateFace(1, &planes), nullptr);
    ASSERT_TRUE(cell->CheckData());
    const FloatImage frame = PaintFrame();
    FloatImage out;
    RenderCell(*cell, frame, frame, &out);
    // The image-left brow takes the mix at full mask; the image-right brow nothing.
    int mixed = 0, wrong = 0, changedRight = 0;
    for (int y = 0; y < 256; ++y) {
      for (int x = 0; x < 256; ++x) {
        float unchanged = 0.0f, mix = 0.0f;
        for (int k = 0; k < 3; ++k) {
          const float src = frame.At(x, y, k);
          unchanged = std::max(unchanged, std::abs(out.At(x, y, k) - src));
          // 0.6 is full opacity times the degree of 0.6, with the mask at 255.
          mix = std::max(mix, std::abs(out.At(x, y, k) - (src + (target[k] - src) * 0.6f)));
        }
        if (unchanged <= kLevel + 1e-4f) continue;
        // The mask changes at x = 128. The pixels from 122 to 134 are left out of both counts,
        // since sampling can blur the edge there into strengths between none and full.
        if (x + 0.5f > 134.0f) ++changedRight;
        if (x + 0.5f < 122.0f) (mix <= 2 * kLevel + 1e-4f ? mixed : wrong)++;
      }
    }
    EXPECT_GT(mixed, 100);
    EXPECT_EQ(wrong, 0);
    // The right brow lies where the mask is 0, so not even one of its pixels may change.
    EXPECT_EQ(changedRight, 0);
  }
}

TEST_P(BrowSymmetryTest, OnlyTheFirstMaterialIsDrawn) {
  float target[3];
  Target(target);
  lv_json entry = UsualEntry();
  // Were the second used, a black mask would draw nothing and a green layer the wrong colour.
  const uint8_t black[4] = {0, 0, 0, 255};
  const uint8_t green[4] = {10, 200, 10, 255};
  // A size and colour unlike the first material's, so that drawing from this one would show in the
  // result.
  WriteMaterial("other.png", 8, 8, Color() ? black : green);
  entry["Paths"].push_back("other.png");
  auto cell = Read(entry);
  ASSERT_TRUE(cell->Initialize());
  ASSERT_EQ(cell->m_vecMaterialTextures.size(), 2u);
  // Makes sure the second texture did load; otherwise its absence from the picture would say
  // nothing about which one is chosen.
  ASSERT_NE(cell->m_vecMaterialTextures[1], nullptr);
  ASSERT_NE(UpdateFace(), nullptr);
  const FloatImage frame = PaintFrame();
  FloatImage out;
  RenderCell(*cell, frame, frame, &out);
  const Box boxes[2] = {BrowBox(*Points(), 0), BrowBox(*Points(), 1)};
  // Full strength brings the pixels all the way to the target, where a wrong material stands out
  // most.
  const float s[2] = {1.0f, 1.0f};
  const Comparison result = CompareMix(frame, out, target, s, boxes);
  EXPECT_GT(result.mixed[0], 100);
  EXPECT_GT(result.mixed[1], 100);
  EXPECT_EQ(result.wrong, 0);
}

TEST_P(BrowSymmetryTest, FetchAndTheRegionCopyAgree) {
  auto copied = Read(UsualEntry(70, 1.0));
  ASSERT_TRUE(copied->Initialize());
  ASSERT_NE(UpdateFace(), nullptr);
  // Confirms that this half of the comparison really goes through the region copy.
  ASSERT_FALSE(FilterOf(*copied)->m_bUseFBOFetch);
  const FloatImage frame = PaintFrame();
  FloatImage viaCopy, back;
  // A black back makes the copied region visible as the pixels that are no longer black.
  RenderCell(*copied, frame, FloatImage(256, 256, 0.0f), &viaCopy, &back);
  // Only the brows' boxes (with the copy's few pixels of margin) are copied.
  const Box boxes[2] = {BrowBox(*Points(), 0), BrowBox(*Points(), 1)};
  int copiedPixels = 0, outside = 0;
  for (int y = 0; y < back.height; ++y) {
    for (int x = 0; x < back.width; ++x) {
      if (back.At(x, y, 0) <= 0.0f) continue;
      ++copiedPixels;
      bool inside = false;
      for (const Box& b : boxes) {
        // The box is widened by 4 pixels on each side to admit the copy's margin; anything copied
        // beyond that counts as outside.
        inside = inside || Box{b.x0 - 4, b.y0 - 4, b.x1 + 4, b.y1 + 4}.Holds(x, y);
      }
      if (!inside) ++outside;
    }
  }
  EXPECT_GT(copiedPixels, 0);
  EXPECT_EQ(outside, 0);

  // The cell was made with the old context and has to be gone before UseFetchContext drops it.
  copied.reset();
  UseFetchContext();
  lv_json entry = UsualEntry(70, 1.0);
  // The usual entry forbids fetch. Lifting that is not enough by itself: the context also has to
  // see a GPU that offers it, which UseFetchContext provides.
  entry["ForceDisableFBOFetch"] = false;
  auto fetched = Read(entry);
  ASSERT_TRUE(fetched->Initialize());
  ASSERT_NE(UpdateFace(), nullptr);
  ASSERT_TRUE(FilterOf(*fetched)->m_bUseFBOFetch);
  FloatImage viaFetch, untouched;
  RenderCell(*fetched, frame, FloatImage(256, 256, 0.0f), &viaFetch, &untouched);
  // Guards the next comparison: two renders that both drew nothing would agree as well.
  EXPECT_GT(lvtest::MaxDifference(viaFetch, frame), 10 * kLevel);
  EXPECT_LT(lvtest::MaxDifference(viaFetch, viaCopy), kLevel + 1e-4f);
  // With fetch the shader reads the frame in place, so nothing is copied and the back stays black.
  EXPECT_LT(lvtest::MaxDifference(untouched, FloatImage(256, 256, 0.0f)), 0.5f * kLevel);
}

TEST_P(BrowSymmetryTest, NothingIsDrawnWithoutFacesOrATexture) {
  const FloatImage frame = PaintFrame();
  FloatImage out;
  auto cell = Read(UsualEntry());
  ASSERT_TRUE(cell->Initialize());
  {
    // No faces: nothing drawn, nothing logged.
    lvtest::LogCapture log(LVCore::kLogError);
    RenderCell(*cell, frame, frame, &out);
    // Missing faces make the render a no-op that leaves the input picture as it was.
    EXPECT_LT(lvtest::MaxDifference(out, frame), 0.5f * kLevel);
    EXPECT_TRUE(log.Entries().empty());
  }
  // The materials reloaded to nothing while the cell stays initialised.
  ASSERT_NE(UpdateFace(), nullptr);
  // A 10 x 10 rectangle cannot hold the brow frame. The rectangle has to be judged before the
  // reload, since that verdict is what empties the texture list.
  cell->m_orgRoiRect = LVCore::Rect_<int>(0, 0, 10, 10);
  cell->GetRefineRoiRect();
  cell->LoadMaterialTextures();
  ASSERT_TRUE(cell->m_bIsInit);
  ASSERT_TRUE(cell->m_vecMaterialTextures.empty());
  RenderCell(*cell, frame, frame, &out);
  EXPECT_LT(lvtest::MaxDifference(out, frame), 0.5f * kLevel);
  // A null argument has to be survived too; reaching the end of the test is the check.
  cell->Render(nullptr);
}

// The two strings are also the "Type" values the entries carry, so changing one changes what is
// read. The last argument uses them as test name suffixes, for which googletest accepts letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Types, BrowSymmetryTest, ::testing::Values("Color", "Image"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace

// The coloured-lens cell of one eye on the synthetic face: its keys and export, the template
// rectangle check, what initialises for each mask and path count, the face data, the lens
// mixed into the iris and cut by the warped eye opening, the eye chosen, fetch against the
// region copy, the least strength, the face-parsing path, an eye box too thin to warp into,
// the square buffer's return to its pool, and the tuning controls.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/ParamControl.h"
#include "effect/makeup/EffectMakeupEyePupilCell.h"
#include "effect/makeup/EffectMakeupEyePupilSupport.h"
#include "service/face/EyeMeshInfo.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "service/filter/GLNormalWarpFilter.h"
#include "support/LogCapture.h"
#include "tests/effect/makeup/PupilTestSupport.h"

namespace {

using EffectEngine::EffectMakeupEyePupilCell;
using LVCore::lv_json;
using lvtest::FloatImage;

// Checks the single-eye lens cell by painting a synthetic face, letting the cell draw on it and
// comparing the pixels with the strength worked out from the entry. Most tests follow one path:
// Entry builds the JSON, Read makes the cell from it, UpdateFace puts the face into the shared
// context, Initialize makes textures and filters, and Render gives the image that CheckEye
// measures. Others call one step directly and look at the cell's own fields. The context and the
// fetch switch belong to the fixture, so a test that turns fetch on turns it off again at its end.
class EyePupilCellTest : public lvtest::PupilTest {
 protected:
  // The defaults describe a case that draws: mask 0 with its two paths, a rectangle equal to the
  // eye's template, and strength 80 / 100 * 1.0 = 0.8, the figure the pixel tests expect. Tests
  // change single keys of the result, so a new default here shifts their expected values too.
  lv_json Entry(bool left = true, int mask = 0, double opacity = 80, double degree = 1.0) {
    lv_json entry = {{"EffectName", "MakeupEyePupil"},
                     {"IsLeftEye", left},
                     {"BlendType", 0},
                     {"Paths", {"lens.png", left ? "opening_left.png" : "opening_right.png"}},
                     {"RoiRect", left ? lv_json{200, 400, 300, 300} : lv_json{500, 400, 300, 300}},
                     {"TypeOpt", {{"Mask", mask}, {"FaceParsingMaskType", 0}}},
                     {"ForceDisableFBOFetch", true},
                     {"DegreeParam", {{"ParamFlag", 111}, {"Default", degree}}}};
    // A negative opacity leaves the key out, so the cell falls back to its own default, which
    // KeysDefaultsAndExport pins at 1.0.
    if (opacity >= 0) entry["Opacity"] = opacity;
    return entry;
  }
  // Gives a fresh cell that has been read but not initialised. The flag asks for the tuning
  // controls as well, which only the controls test needs.
  std::unique_ptr<EffectMakeupEyePupilCell> Read(const lv_json& entry, bool controls = false) {
    return ReadCell<EffectMakeupEyePupilCell>("MakeupEyePupil", entry, controls);
  }
  // The same frame goes in as both images, so a pixel that differs between frame and result was
  // changed by the cell.
  FloatImage Render(EffectMakeupEyePupilCell& cell, const FloatImage& frame) {
    FloatImage out;
    RenderCell(cell, frame, frame, &out);
    return out;
  }
};

TEST_F(EyePupilCellTest, KeysDefaultsAndExport) {
  // With no other keys the entry shows what the cell holds by itself. The blend type of -1 stands
  // apart from the 0 that Entry writes, so an absent key can be told from a chosen type.
  auto cell = Read({{"EffectName", "MakeupEyePupil"}, {"DegreeParam", {{"Default", 1.0}}}});
  EXPECT_TRUE(cell->m_bIsLeftEye);
  EXPECT_FLOAT_EQ(cell->m_fOpacity, 1.0f);
  EXPECT_EQ(cell->m_nModelVersion, 1);
  EXPECT_EQ(cell->m_nMask, 0);
  EXPECT_EQ(cell->m_nBlendType, -1);
  EXPECT_EQ(cell->m_nRoiSize, 200);

  lv_json entry = Entry(false);
  // The fraction is there for the export check: 33.4 is read as a percentage and written back as
  // the whole number 33.
  entry["Opacity"] = 33.4;
  // The buffer size is read but not exported. That is why the cell read from the written JSON at
  // the end of this test is back at 200 instead of 64.
  entry["RoiSize"] = 64;
  entry["TypeOpt"]["ShelterList"] = {4};
  auto read = Read(entry);
  EXPECT_FALSE(read->m_bIsLeftEye);
  EXPECT_EQ(read->m_nRoiSize, 64);
  // Reading joins the material directory to the file name, and the export below takes it off
  // again, so a written entry doesn't depend on where the material lies.
  EXPECT_EQ(read->m_vecPaths[0], m_dir.Path() + "/lens.png");
  EXPECT_TRUE(read->m_bUseShelter);  // mask 0 applies a list without the switch
  UpdateFace();
  ASSERT_TRUE(read->Initialize());
  lv_json written = lv_json::object();
  read->Write(written, "");
  std::vector<std::string> keys;
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  const std::vector<std::string> order = {"EffectName", "IsLeftEye", "BlendType", "Paths",
                                          "Opacity", "RoiRect", "ModelVersion", "TypeOpt",
                                          "SwitchOpt"};
  // Guards the range below, which would run past the end of a shorter list. The first nine keys
  // are pinned in this order, which isn't alphabetical, so lv_json has to keep insertion order;
  // further keys may follow.
  ASSERT_GE(keys.size(), order.size());
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + order.size()), order);
  EXPECT_EQ(written["Opacity"], 33);
  EXPECT_EQ(written["Paths"], lv_json({"lens.png", "opening_right.png"}));
  EXPECT_EQ(written["RoiRect"], lv_json({500, 400, 300, 300}));
  EXPECT_EQ(written["TypeOpt"]["ShelterList"], lv_json({4}));
  EXPECT_EQ(written.count("RoiSize"), 0u);
  EXPECT_EQ(Read(written)->m_nRoiSize, 200);
}

TEST_F(EyePupilCellTest, TheMaterialRectangleMustHoldTheEyesTemplateRectangle) {
  // The log line has its own column because a rectangle can stay unmarked as valid without a
  // complaint: with mask 2 both flags remain false and nothing is logged.
  struct Row {
    std::vector<int> rect;
    int mask;
    bool valid, crop, logged;
  };
  // The left eye's template runs from x = 200 to 500. A rectangle starting at 250 loses the first
  // 50 columns, and one of width 299 ends at 499, a single column short; both are refused. The
  // large rectangle holds the template and asks for a crop, while the equal one is taken whole.
  const Row rows[] = {
      {{0, 0, 1000, 1500}, 0, true, true, false},
      {{200, 400, 300, 300}, 0, true, false, false},
      {{250, 400, 300, 300}, 0, false, false, true},
      {{200, 400, 299, 300}, 0, false, false, true},
      {{250, 400, 300, 300}, 2, false, false, false},  // only the eye opening is checked
  };
  ASSERT_GT(std::size(rows), 0u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rect[0]);
    lv_json entry = Entry(true, row.mask);
    entry["RoiRect"] = row.rect;
    auto cell = Read(entry);
    lvtest::LogCapture log;
    // Called by itself, without Initialize, so that the flags and the log come from the rectangle
    // check and not from loading materials.
    cell->GetRefineRoiRect();
    EXPECT_EQ(cell->m_bIsRoiValid, row.valid);
    EXPECT_EQ(cell->m_bNeedRefineRoi, row.crop);
    EXPECT_EQ(log.Contains("EffectMakeupEyePupilCell::GetRefineRoiRect():: OrgRoi = [" +
                           std::to_string(row.rect[0]) + ", " + std::to_string(row.rect[1]) +
                           ", " + std::to_string(row.rect[2]) + ", 300] is invalid!"),
              row.logged);
    // The template rectangle is filled in even for the refused rows, so its values are no sign
    // that the material was accepted; m_bIsRoiValid is.
    if (row.mask == 0) {
      EXPECT_EQ(cell->m_refineRoiRect.x, 200);
      EXPECT_EQ(cell->m_refineRoiRect.width, 300);
    }
    for (const auto& e : log.Entries()) EXPECT_EQ(e.tag, "ServiceEngine");
  }
}

TEST_F(EyePupilCellTest, WhatInitialisesAndTheFaceDataDeclared) {
  struct Row {
    const char* name;
    int mask, form, version, paths;
    std::vector<int> rect;
    bool init;
    std::vector<int32_t> data;
  };
  // Mask 0 needs both paths, a rectangle that holds the template and a known model version. The
  // face-parsing masks manage with the lens alone and ignore the rectangle, hence the zeros. Forms
  // 0, 1 and 2 add 9, 10 and 11 to the data list; form 3 adds nothing and fails to initialise.
  const Row rows[] = {
      {"opening", 0, 0, 1, 2, {200, 400, 300, 300}, true, {0, 1, 2, 15}},
      {"opening, one path", 0, 0, 1, 1, {200, 400, 300, 300}, false, {0, 1, 2, 15}},
      {"opening, invalid rect", 0, 0, 1, 2, {250, 400, 300, 300}, false, {0, 1, 2, 15}},
      {"opening, version 3", 0, 0, 3, 2, {200, 400, 300, 300}, false, {0, 1, 2, 15}},
      {"parsing, one path", 2, 0, 1, 1, {0, 0, 0, 0}, true, {0, 1, 2, 15, 9}},
      {"parsing per face", 2, 1, 1, 1, {0, 0, 0, 0}, true, {0, 1, 2, 15, 10}},
      {"parsing unwarped", 2, 2, 1, 1, {0, 0, 0, 0}, true, {0, 1, 2, 15, 11}},
      {"parsing, form 3", 2, 3, 1, 1, {0, 0, 0, 0}, false, {0, 1, 2, 15}},
      {"mask 13", 13, 0, 1, 1, {0, 0, 0, 0}, true, {0, 1, 2, 15, 9}},
  };
  ASSERT_GT(std::size(rows), 0u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    lv_json entry = Entry(true, row.mask);
    entry["TypeOpt"]["FaceParsingMaskType"] = row.form;
    entry["ModelVersion"] = row.version;
    entry["RoiRect"] = row.rect;
    if (row.paths == 1) entry["Paths"] = {"lens.png"};
    auto cell = Read(entry);
    // Looked at before Initialize, because the list is already declared when the entry has been
    // read. It is there for the rows that fail to initialise as well.
    EXPECT_EQ(cell->m_vecRequireDataIndex, row.data);
    // No face has been put into the context, so this also shows that initialising succeeds without
    // one.
    EXPECT_EQ(cell->Initialize(), row.init);
    // Success alone doesn't tell which filter was made. The cast pins the class that takes the
    // warped opening as its mask, and the flag pins the warp filter to writing into the region's
    // own square.
    if (row.init && row.mask == 0) {
      EXPECT_NE(dynamic_cast<ServiceEngine::GLBlendImageLayerWithRoiMaskFilter*>(
                    cell->m_pBlendFilter.get()),
                nullptr);
      EXPECT_TRUE(cell->m_pWarpFilter->m_bWarpToRoi);
    }
    if (row.init && row.form == 2) {
      EXPECT_NE(dynamic_cast<ServiceEngine::GLBlendImageLayerWithFaceParsingRoiMaskFilter*>(
                    cell->m_pBlendFilter.get()),
                nullptr);
    }
  }
}

TEST_F(EyePupilCellTest, TheLensIsMixedIntoTheIrisAndCutByTheEyeOpening) {
  for (const bool left : {true, false}) {
    for (const bool fetch : {false, true}) {
      SCOPED_TRACE(std::string(left ? "left" : "right") + (fetch ? " fetch" : " copy"));
      // Fetch needs two things: this switch and the entry's key, which Entry sets to disable it.
      // Both are changed before the cell is initialised, and the check on m_bUseFBOFetch proves
      // which path the round really took.
      UseFetch(fetch);
      lv_json entry = Entry(left);
      entry["ForceDisableFBOFetch"] = !fetch;
      auto cell = Read(entry);
      UpdateFace();
      ASSERT_TRUE(cell->Initialize());
      EXPECT_EQ(cell->m_pBlendFilter->m_bUseFBOFetch, fetch);
      const FloatImage frame = PaintFrame();
      const FloatImage out = Render(*cell, frame);
      const EyeCheck drawn = CheckEye(frame, out, left, 0.8f);
      // Makes sure enough iris pixels were compared; over a handful of pixels the worst difference
      // would prove little.
      EXPECT_GT(drawn.irisPixels, 80);
      EXPECT_LE(drawn.worstIris, lvtest::kPupilTolerance);
      EXPECT_EQ(drawn.changedOutside, 0);
      EXPECT_EQ(drawn.changedBeyondBox, 0);
      // The other eye is left alone.
      const EyeCheck other = CheckEye(frame, out, !left, 0.8f);
      EXPECT_EQ(other.changedBeyondBox + other.changedOutside, 0);
      // CheckEye measures an iris against the mixed lens, which is no use for an eye that must
      // stay bare. Here the other iris is compared with the frame itself, and the slightest
      // difference counts.
      int otherIris = 0;
      for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
          otherIris += InIris(!left, x, y, 1.5f) && Apart(frame, out, x, y) > 0.0f ? 1 : 0;
      EXPECT_EQ(otherIris, 0);
    }
  }
  UseFetch(false);
}

TEST_F(EyePupilCellTest, TwoFacesTakeTheLensCutByTheirOwnOpeningAtTheirOwnStrength) {
  // Two faces of different sizes, one above the other; the lower one's eye is half covered.
  lvtest::FacePlacement upper;
  upper.scale = 0.5f;
  upper.centreY = 110.0f;
  lvtest::FacePlacement lower;
  lower.scale = 0.4f;
  // The turn and the shifted centre keep the lower face from being a mere scaled copy of the upper
  // one, so an opening or box carried over from the first face would land in the wrong place.
  lower.turnDegrees = -3.0f;
  lower.centreX = 124.0f;
  lower.centreY = 232.0f;
  // Both faces share the opacity of 0.8. The lower one's covering weight of 0.5 halves it to 0.4,
  // so a weight applied to the wrong face shows up in both comparisons.
  const float strength[2] = {0.8f, 0.4f};
  for (const bool left : {true, false}) {
    for (const bool fetch : {false, true}) {
      SCOPED_TRACE(std::string(left ? "left" : "right") + (fetch ? " fetch" : " copy"));
      UseFetch(fetch);
      lv_json entry = Entry(left);
      entry["ForceDisableFBOFetch"] = !fetch;
      entry["TypeOpt"]["ShelterList"] = {left ? 3 : 4};
      auto cell = Read(entry);
      UpdateFaces({upper, lower});
      // The occlusion list holds for the cell, but the weight belongs to one face. Faces are
      // numbered from 1 here, so 2 is the lower one, while UseFace below counts from 0.
      SetShelterWeight(2, left ? 3 : 4, 0.5f);
      ASSERT_TRUE(cell->Initialize());
      const FloatImage frame = PaintFaces();
      const FloatImage out = Render(*cell, frame);
      for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE("face " + std::to_string(k + 1));
        // Chooses the face that CheckEye measures against. Without it both rounds would look at
        // the same face.
        UseFace(k);
        const EyeCheck drawn = CheckEye(frame, out, left, strength[k]);
        // Lower than the 80 used for the single face, because these faces are drawn at 0.5 and 0.4
        // scale and their irises cover fewer pixels.
        EXPECT_GT(drawn.irisPixels, 40);
        EXPECT_LE(drawn.worstIris, lvtest::kPupilTolerance);
        EXPECT_EQ(drawn.changedOutside, 0);
        EXPECT_EQ(drawn.changedBeyondBox, 0);
      }
      // Nothing changes outside the two dressed eyes' boxes.
      int beyond = 0;
      // CheckEye looks at one face at a time, so this pass covers the whole frame. A pixel may
      // change if it lies in the box of either face, and elsewhere a difference of up to one 8-bit
      // step is let through.
      for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
          bool inBox = false;
          for (std::size_t k = 0; k < 2; ++k) {
            UseFace(k);
            inBox = inBox || InEyeBox(left, x, y, 1.0f);
          }
          beyond += !inBox && Apart(frame, out, x, y) > 1.0f / 255.0f ? 1 : 0;
        }
      }
      EXPECT_EQ(beyond, 0);
    }
  }
  UseFetch(false);
}

TEST_F(EyePupilCellTest, StrengthOcclusionAndTheLeastStrength) {
  struct Row {
    const char* name;
    double opacity, degree;
    bool shelter;
    float weight;
    float strength;  // 0: nothing drawn
  };
  // The strength is opacity / 100 * degree * weight: 50 percent gives 0.5, 100 percent at degree
  // 0.3 gives 0.3, and a weight of 0.5 halves a full lens. In the third row 0.9 * 0.01 = 0.009
  // falls under the least strength, so the expected result is the bare frame.
  const Row rows[] = {
      {"half", 50, 1.0, false, 1.0f, 0.5f},
      {"degree", 100, 0.3, false, 1.0f, 0.3f},
      {"0.009 is skipped", 90, 0.01, false, 1.0f, 0.0f},
      {"half-covered eye", 100, 1.0, true, 0.5f, 0.5f},
      {"covered eye", 100, 1.0, true, 0.0f, 0.0f},
  };
  ASSERT_GT(std::size(rows), 0u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    lv_json entry = Entry(true, 0, row.opacity, row.degree);
    if (row.shelter) entry["TypeOpt"]["ShelterList"] = {3};
    auto cell = Read(entry);
    UpdateFace(1);
    // Set after UpdateFace, since the weight is stored for a face that must already be in the
    // context. The first three rows have no list, and their weight column goes unused.
    if (row.shelter) SetShelterWeight(1, 3, row.weight);
    ASSERT_TRUE(cell->Initialize());
    const FloatImage frame = PaintFrame();
    const FloatImage out = Render(*cell, frame);
    const EyeCheck check = CheckEye(frame, out, true, row.strength);
    ASSERT_GT(check.irisPixels, 80);
    EXPECT_LE(check.worstIris, lvtest::kPupilTolerance);
    EXPECT_EQ(check.changedBeyondBox, 0);
  }
}

TEST_F(EyePupilCellTest, TheFaceParsingPathCutsTheLensByTheEyeRegion) {
  // The eye region (green, parsing plane 3) covers the image-left half of the frame only.
  const lvtest::ParsingPlanes planes =
      MakeParsingPlanes(3, [](int x, int) { return static_cast<uint8_t>(x < 128 ? 255 : 0); });
  // The left eye's iris lies in the covered half and takes the full 0.8. The right eye's lies in
  // the empty half, so its cell initialises and renders like the other and must still leave the
  // iris bare.
  for (const bool left : {true, false}) {
    SCOPED_TRACE(left ? "left" : "right");
    auto cell = Read(Entry(left, 2));
    UpdateFace(1, &planes);
    ASSERT_TRUE(cell->Initialize());
    const FloatImage frame = PaintFrame();
    const FloatImage out = Render(*cell, frame);
    const EyeCheck check = CheckEye(frame, out, left, left ? 0.8f : 0.0f);
    EXPECT_GT(check.irisPixels, 80);
    EXPECT_LE(check.worstIris, lvtest::kPupilTolerance);
  }
  // Mask 13 initialises but draws nothing; so does a mask above 15.
  for (const int mask : {13, 16}) {
    SCOPED_TRACE(mask);
    auto cell = Read(Entry(true, mask));
    UpdateFace(1, &planes);
    // The result isn't asserted, because the point is the picture: nothing may be drawn whatever
    // Initialize returns for these masks.
    cell->Initialize();
    const FloatImage frame = PaintFrame();
    const FloatImage out = Render(*cell, frame);
    const EyeCheck check = CheckEye(frame, out, true, 0.0f);
    // Stricter than the usual tolerance: the iris has to match the frame exactly.
    EXPECT_LE(check.worstIris, 0.0f);
  }
}

// Calls WarpPupilOpening directly and writes the eye's box by hand, which allows sizes that the
// synthetic face wouldn't produce.
TEST_F(EyePupilCellTest, AnEyeBoxThinnerThanAPixelIsNotWarpedAndTheMaskMatrixIsColumnMajor) {
  auto cell = Read(Entry(true));
  ServiceEngine::Face2DInfo* face = UpdateFace();
  ASSERT_NE(face, nullptr);
  ASSERT_TRUE(cell->Initialize());
  ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
  // Nothing is rendered in this test, so the eye mesh and the eye's points are prepared here; the
  // getters below then hand out the objects to edit.
  ASSERT_TRUE(faces->CheckNormalEyeMeshBuf(true));
  ASSERT_TRUE(face->UpdateNormalEyeInfoObj(true, false));
  ServiceEngine::EyePointInfo* eye = face->GetNormalEyePointInfo(true, false);
  const ServiceEngine::EyeMeshBufferInfo* mesh = faces->GetNormalEyeMeshBuf(true);
  ASSERT_NE(eye, nullptr);
  ASSERT_NE(mesh, nullptr);
  auto* filter =
      dynamic_cast<ServiceEngine::GLBlendImageLayerWithRoiMaskFilter*>(cell->m_pBlendFilter.get());
  ASSERT_NE(filter, nullptr);
  ServiceEngine::GLResourceService* pool = m_context->GetGLResourceService();
  // Borrowed from the pool and handed back at the end of the test. Its side matches the 200 passed
  // to the warp.
  ServiceEngine::GLFrameBufferObject* roi = pool->AllocFbo(200, 200, GL_RGBA);
  ASSERT_NE(roi, nullptr);

  struct Row {
    float w, h;
    bool warped;
  };
  const float nan = std::nanf("");
  // Both sides must be at least one pixel, and exactly 1 is enough. NaN has a row because a
  // comparison with it is false: a guard written as w < 1 would let it through, so the check has
  // to ask whether the side is large enough.
  const Row rows[] = {{0.0f, 20.0f, false}, {0.5f, 20.0f, false}, {20.0f, 0.9f, false},
                      {nan, 20.0f, false},  {1.0f, 1.0f, true},   {40.0f, 20.0f, true}};
  ASSERT_GT(std::size(rows), 0u);
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.w) + " x " + std::to_string(row.h));
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Reset for every row. A refused box must leave the matrix as it was, and without the reset
    // values from an earlier row could pass for a result.
    std::copy(identity, identity + 9, filter->m_fMaskMatrix);
    eye->m_aRoi[0] = 30.0f;
    eye->m_aRoi[1] = 50.0f;
    eye->m_aRoi[2] = row.w;
    eye->m_aRoi[3] = row.h;
    // The frame is given as 256 by 128, not square, so that exchanged sides show in the matrix.
    EXPECT_EQ(EffectEngine::WarpPupilOpening(*cell->m_pWarpFilter, *filter,
                                             cell->m_vecMaterialTextures[1].get(), *eye, *mesh,
                                             200, roi, 256, 128),
              row.warped);
    if (!row.warped) {
      for (int i = 0; i < 9; ++i) EXPECT_EQ(filter->m_fMaskMatrix[i], identity[i]) << i;
      continue;
    }
    // Columns (W/w, 0, 0), (0, H/h, 0), (-x/w, -y/h, 0).
    const float expected[9] = {256.0f / row.w, 0, 0, 0, 128.0f / row.h, 0,
                               -30.0f / row.w, -50.0f / row.h, 0};
    // The matrix takes a frame position (x/W, y/H, 1) to a place in the box running from 0 to 1.
    // For the 40 by 20 box at x = 30, pixel 50 gives 50/256 * 6.4 - 0.75 = 0.5, the middle. The
    // offsets sit at indices 6 and 7, the third column; in a row-major layout they would be at 2
    // and 5.
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(filter->m_fMaskMatrix[i], expected[i]) << i;
  }
  pool->RecycleFbo(roi);
}

TEST_F(EyePupilCellTest, TheSquareBufferGoesBackEveryFrameAndNoFaceLogsNothing) {
  auto cell = Read(Entry(true));
  UpdateFace();
  ASSERT_TRUE(cell->Initialize());
  const FloatImage frame = PaintFrame();
  // The entry sets no RoiSize, so the buffer to look for has the default side of 200. The null
  // pointer checked next shows that the cell keeps no hold on it between frames.
  EXPECT_TRUE(PlainBufferComesBack(200, [&]() { Render(*cell, frame); }));
  EXPECT_EQ(cell->m_pRoiFbo, nullptr);

  // Empties the face service while the cell stays initialised. The log capture starts afterwards,
  // so it hears the rendering alone.
  m_context->GetFace2DService()->Reset();
  lvtest::LogCapture log;
  const FloatImage out = Render(*cell, frame);
  EXPECT_TRUE(log.Entries().empty());
  // ASSERT stops at the first changed pixel instead of reporting up to 65536 of them.
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) ASSERT_EQ(Apart(frame, out, x, y), 0.0f);
}

TEST_F(EyePupilCellTest, ControlsFollowTheirTable) {
  using namespace EffectEngine;
  auto cell = Read(Entry(false), true);
  struct Row {
    const char* label;
    const char* key;
    int32_t type;
    bool visible;
  };
  // The order is part of the contract, since the code below picks controls by position: 0 the
  // part, 2 the paths, 9 the mask and 10 its form. Rows 3 to 5 start hidden because they belong to
  // the eye opening, which isn't selected yet.
  const Row rows[] = {
      {"妆容部位", "MakeUpPart", kParamControlComboBox, true},
      {"叠加类型", "BlendType", kParamControlComboBox, true},
      {"素材列表", "PathList", kParamControlPathList, true},
      {"素材Roi", "RoiRect", kParamControlRoiRect, false},
      {"模特图版本", "", kParamControlComboBox, false},
      {"保存原始数据", "SaveOrgData", kParamControlBool, false},
      {"透明度", "Opacity", kParamControlSlider, true},
      {"强制使用遮挡", "", kParamControlBool, true},
      {"遮挡平滑", "ShelterType", kParamControlSelectItem, true},
      {"蒙版选项", "MaskType", kParamControlComboBox, true},
      {"蒙版处理类型", "Maskdealtype", kParamControlComboBox, true},
  };
  ASSERT_GT(std::size(rows), 0u);
  // More controls than rows are expected, so those after the table go unchecked; the check also
  // keeps the indexing below in range.
  ASSERT_GT(cell->m_vecParamControls.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].label);
    const ParamControlBase& control = *cell->m_vecParamControls[i];
    EXPECT_EQ(control.GetLabel(), rows[i].label);
    EXPECT_EQ(control.GetKeyName(), rows[i].key);
    EXPECT_EQ(control.GetControlType(), rows[i].type);
    EXPECT_EQ(control.IsVisible(), rows[i].visible);
    EXPECT_EQ(control.GetParamFlag(), -1);
  }
  auto* part = dynamic_cast<ParamComboBoxControl*>(cell->m_vecParamControls[0].get());
  ASSERT_NE(part, nullptr);
  EXPECT_FALSE(part->IsEnabled());
  ASSERT_EQ(part->GetItems().size(), 1u);
  EXPECT_EQ(part->GetItems()[0].strLabel, "通用-右眼瞳妆容");
  auto* mask = dynamic_cast<ParamComboBoxControl*>(cell->m_vecParamControls[9].get());
  ASSERT_NE(mask, nullptr);
  ASSERT_EQ(mask->GetItems().size(), 16u);
  EXPECT_EQ(mask->GetItems()[0].strLabel, "素材蒙版");
  EXPECT_EQ(mask->GetItems()[15].strLabel, "五官分割:面部+眼睛+眉毛+嘴巴");

  // Selecting the eye opening in the path list shows its three controls.
  auto* paths = dynamic_cast<ParamPathListControl*>(cell->m_vecParamControls[2].get());
  ASSERT_NE(paths, nullptr);
  ASSERT_EQ(paths->GetItems().size(), 2u);
  // The label joins the position in the list and the bare file name, without the directory that
  // reading put in front.
  EXPECT_EQ(paths->GetItems()[1].strLabel, "1.opening_right.png");
  paths->SelectIndex(1);
  Dispatch(paths);
  for (int i = 3; i <= 5; ++i) EXPECT_TRUE(cell->m_vecParamControls[i]->IsVisible()) << i;

  // The mask choice declares its face data again and makes its filter.
  UpdateFace();
  // The cell has only been read so far. It is initialised with mask 0 first, so the choice that
  // follows has to replace an existing filter.
  ASSERT_TRUE(cell->Initialize());
  mask->SelectValue(2);
  Dispatch(mask);
  EXPECT_EQ(cell->m_vecRequireDataIndex, std::vector<int32_t>({0, 1, 2, 15, 9}));
  EXPECT_TRUE(cell->m_bIsInit);
  EXPECT_NE(dynamic_cast<ServiceEngine::GLBlendImageLayerWithMaskFilter*>(cell->m_pBlendFilter.get()),
            nullptr);
  // Rules out the filter of mask 0 still being in place after the change.
  EXPECT_EQ(dynamic_cast<ServiceEngine::GLBlendImageLayerWithRoiMaskFilter*>(
                cell->m_pBlendFilter.get()),
            nullptr);
  auto* form = dynamic_cast<ParamComboBoxControl*>(cell->m_vecParamControls[10].get());
  form->SelectValue(2);
  Dispatch(form);
  // The form's number replaces the earlier 9 instead of joining it, and the filter class changes
  // with it, without another call to Initialize from here.
  EXPECT_EQ(cell->m_vecRequireDataIndex, std::vector<int32_t>({0, 1, 2, 15, 11}));
  EXPECT_TRUE(cell->m_bIsInit);
  EXPECT_NE(dynamic_cast<ServiceEngine::GLBlendImageLayerWithFaceParsingRoiMaskFilter*>(
                cell->m_pBlendFilter.get()),
            nullptr);
}

}  // namespace

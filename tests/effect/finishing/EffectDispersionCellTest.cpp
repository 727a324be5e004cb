// The glitch-band dispersion cell: degree and glitch that leave the frame, the mask size rule,
// the plain pass without faces, the face mask that holds the smear off the face (blurred or
// not), its controls with their active rule and the band count they can reach, and Write.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/finishing/EffectDispersionCell.h"
#include "effect/finishing/GLDispersionNormalFilter.h"
#include "effect/finishing/GLDispersionWithMaskFilter.h"
#include "service/core/Face2DService.h"
#include "service/core/RequireDataService.h"
#include "service/gl/GLResourceService.h"
#include "support/LogCapture.h"
#include "tests/effect/reshape/ReshapeCellTestSupport.h"

namespace {

using EffectEngine::EffectDispersionCell;
using LVCore::lv_json;
using lvtest::FloatFrame;
using lvtest::FloatImage;

constexpr int kSide = lvtest::kSyntheticFrameSide;
constexpr uint8_t kWhite[4] = {255, 255, 255, 255};

// Red rising along x only, so that only a horizontal move changes a pixel.
FloatImage Columns() {
  // Neighbouring columns differ by 1/256 in red, about 0.0039, so a tolerance of 1e-5 catches a
  // shift of a small fraction of a pixel, while 0.02 is roughly five columns of movement.
  FloatImage image(kSide, kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      image.At(x, y, 0) = (x + 0.5f) / kSide;
      image.At(x, y, 2) = 0.5f;
      image.At(x, y, 3) = 1.0f;
    }
  return image;
}

// A test builds its settings with Entry, turns them into an initialized cell with MakeCell, and
// draws with Render. No face is in view until the test calls UpdateFace, so the order of Render
// and UpdateFace decides whether a cell with the face mask takes the plain or the masked pass.
class DispersionCellTest : public lvtest::SyntheticFaceTest {
 protected:
  void SetUp() override {
    lvtest::SyntheticFaceTest::SetUp();
    // Index 0 is the one a cell with the face mask lists in m_vecRequireDataIndex; registering it
    // here covers every test, including those whose cell declares nothing.
    m_context->GetRequireDataService()->AddRequire(0);
  }
  // Writes face.png as a side effect, so the file is there before the cell is initialized.
  // missing.png is never written: the list mixes one path that loads with one that cannot, and a
  // cell with the face mask ends up with a single texture.
  lv_json Entry(float degree, bool faceMask) {
    WriteMaterial("face.png", 20, 30, kWhite);
    return {{"EffectName", "Dispersion"},
            {"Glitch", 0.8},
            {"HorOffsetFactor", 0.3},
            {"NeedFaceMask", faceMask},
            {"Paths", {"missing.png", "face.png"}},
            {"DegreeParam", {{"ParamFlag", 3017}, {"Default", degree}}}};
  }
  // Uses EXPECT because gtest's ASSERT macros need a void function, so a failed Initialize is
  // reported and the cell still returned. Tests that want Initialize to fail call ReadCell
  // themselves.
  std::unique_ptr<EffectDispersionCell> MakeCell(const lv_json& entry, bool controls = false) {
    auto cell = ReadCell<EffectDispersionCell>("Dispersion", entry, controls);
    EXPECT_TRUE(cell->Initialize());
    return cell;
  }
  // Each call wraps the input in a new FloatFrame, so one render never feeds the next; only the
  // cell's own state carries over. The swap flag tells a pass that drew from one that left the
  // front image alone, which equal pixels cannot prove.
  FloatImage Render(EffectDispersionCell& cell, const FloatImage& input, bool* swapped = nullptr) {
    FloatFrame frame(m_context.get(), input);
    cell.Render(&frame.Pair());
    if (swapped != nullptr) *swapped = frame.Swapped();
    return frame.ReadFront();
  }
  // Pixels well inside the face (around the nose) and well away from it.
  bool InsideFace(int x, int y) const {
    // A disc of radius 12 covers about 452 pixels, which is why the face mask test can demand more
    // than 300 hits.
    return std::hypot(x - m_points[77].x, y - m_points[77].y) < 12.0f;
  }
  // On a 256 wide frame this takes columns 0 to 39 and 217 to 255: 79 columns of 256 pixels, 20224
  // in all, well over the 10000 the face mask test asks for.
  static bool FarFromFace(int x) { return x < 40 || x > kSide - 40; }
};

TEST_F(DispersionCellTest, GlitchZeroOrASmallDegreeLeaveTheFrame) {
  const FloatImage input = Columns();
  {
    lv_json entry = Entry(1.0f, false);
    entry["Glitch"] = 0.0;
    auto cell = MakeCell(entry);
    EXPECT_LE(lvtest::MaxDifference(Render(*cell, input), input), 1e-5f);
  }
  {
    auto cell = MakeCell(Entry(0.009f, false));
    // Starts at the opposite of the expected result, so the check passes only if Render wrote the
    // flag.
    bool swapped = true;
    EXPECT_EQ(Render(*cell, input, &swapped).pixels, input.pixels);
    EXPECT_FALSE(swapped);
  }
  {
    auto cell = MakeCell(Entry(1.0f, false));
    bool swapped = false;
    EXPECT_GT(lvtest::MaxDifference(Render(*cell, input, &swapped), input), 0.02f);
    EXPECT_TRUE(swapped);
  }
}

TEST_F(DispersionCellTest, MaskSizeIsTheScaledFrameRoundedUpToEvenSides) {
  struct Row {
    int w, h;
    float scale;
    int mw, mh;
  };
  // Below scale 1 a side is scaled, then raised to an even whole number: 1001 at 0.5 is 500.5 and
  // becomes 502, and 50 at 0.01 is 0.5 and becomes 2, so a side never reaches 0. At scale 1 or
  // above the frame size is kept, odd sides included: 255 x 99 stays as it is.
  const Row rows[] = {{1001, 601, 0.5f, 502, 302}, {20, 20, 0.5f, 10, 10},
                      {256, 256, 0.5f, 128, 128},  {255, 99, 1.0f, 255, 99},
                      {100, 50, 0.01f, 2, 2},      {7, 9, 3.0f, 7, 9}};
  ASSERT_GT(std::size(rows), 0u);
  for (const Row& row : rows) {
    EffectDispersionCell cell;
    cell.m_fScaleFactor = row.scale;
    cell.UpdateMaskSize(row.w, row.h);
    EXPECT_EQ(cell.m_nMaskSize[0], row.mw) << row.w;
    EXPECT_EQ(cell.m_nMaskSize[1], row.mh) << row.h;
    EXPECT_EQ(cell.m_nFrameSize[0], row.w);
  }
  // A 20 x 20 frame with a face: a 10 x 10 mask, nothing drawn.
  auto cell = MakeCell(Entry(1.0f, true));
  // With a face in view the cell cannot fall back to the plain pass, which would draw.
  UpdateFace();
  FloatImage small(20, 20, 0.5f);
  FloatFrame frame(m_context.get(), small);
  cell->Render(&frame.Pair());
  EXPECT_EQ(cell->m_nMaskSize[0], 10);
  EXPECT_EQ(frame.ReadFront().pixels, small.pixels);
  EXPECT_FALSE(frame.Swapped());
}

TEST_F(DispersionCellTest, FaceMaskHoldsTheSmearOffTheFaceAndWithoutFacesThePlainPassRuns) {
  const FloatImage input = Columns();
  FloatImage plain;
  {
    auto cell = MakeCell(Entry(1.0f, false));
    plain = Render(*cell, input);
  }
  auto cell = MakeCell(Entry(1.0f, true));
  // Stops here if the material did not load, since the comparisons below would then say nothing
  // about the mask.
  ASSERT_EQ(cell->m_vecMaterialTextures.size(), 1u);
  // No face in view: the plain pass.
  EXPECT_LE(lvtest::MaxDifference(Render(*cell, input), plain), 1e-6f);
  UpdateFace();
  ASSERT_EQ(m_context->GetFace2DService()->m_nFaceCount, 1);
  for (float interval : {1.0f, 0.0f}) {
    SCOPED_TRACE(interval);
    cell->m_fGaussInterval = interval;
    const FloatImage out = Render(*cell, input);
    int inside = 0, far = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        if (InsideFace(x, y)) {
          // All ten samples on the jittered point of the same column.
          EXPECT_NEAR(out.At(x, y, 0), input.At(x, y, 0), 1e-5f) << x << "," << y;
          ++inside;
        } else if (FarFromFace(x)) {
          for (int c = 0; c < 3; ++c) EXPECT_NEAR(out.At(x, y, c), plain.At(x, y, c), 1e-5f);
          ++far;
        }
      }
    // The two counts keep the loop from passing without having compared anything.
    EXPECT_GT(inside, 300);
    EXPECT_GT(far, 10000);
    EXPECT_TRUE(lvtest::AllFinite(out));
  }
  // The blur softens the mask at the outline: the two intervals differ only there.
  cell->m_fGaussInterval = 0.0f;
  const FloatImage hard = Render(*cell, input);
  cell->m_fGaussInterval = 3.0f;
  const FloatImage soft = Render(*cell, input);
  EXPECT_GT(lvtest::MaxDifference(hard, soft), 1e-3f);
  // Both mask buffers go back.
  ServiceEngine::GLResourceService* pool = m_context->GetGLResourceService();
  // 128 x 128 is the mask size for this frame at the default scale of 0.5. Both buffers are taken
  // before either is returned, so the pool holds two distinct ones for the render to use. If the
  // render kept one, the pool could not hand out the same pair afterwards. The old pointers are
  // only compared, never used.
  ServiceEngine::GLFrameBufferObject* a = pool->AllocFbo(128, 128, GL_RGBA);
  ServiceEngine::GLFrameBufferObject* b = pool->AllocFbo(128, 128, GL_RGBA);
  ServiceEngine::GLFrameBufferObject* held[2] = {a, b};
  pool->RecycleFbo(a);
  pool->RecycleFbo(b);
  Render(*cell, input);
  ServiceEngine::GLFrameBufferObject* c = pool->AllocFbo(128, 128, GL_RGBA);
  ServiceEngine::GLFrameBufferObject* d = pool->AllocFbo(128, 128, GL_RGBA);
  EXPECT_TRUE((c == held[0] || c == held[1]) && (d == held[0] || d == held[1]) && c != d);
  pool->RecycleFbo(c);
  pool->RecycleFbo(d);
  EXPECT_TRUE(cell->m_vecMaskFBOs.empty());
}

TEST_F(DispersionCellTest, InitializeNeedsADegreeAndTheFaceMaskItsMaterial) {
  {
    lv_json entry = Entry(1.0f, true);
    entry.erase("DegreeParam");
    auto cell = ReadCell<EffectDispersionCell>("Dispersion", entry);
    EXPECT_FALSE(cell->Initialize());
  }
  {
    lv_json entry = Entry(1.0f, true);
    entry["Paths"] = {"missing.png"};
    auto cell = ReadCell<EffectDispersionCell>("Dispersion", entry);
    // Must exist before Initialize runs, or the message would be missed.
    lvtest::LogCapture log;
    EXPECT_FALSE(cell->Initialize());
    EXPECT_TRUE(log.Contains("EffectDispersionCell::LoadMaterial:: return false."));
    // A failed material load leaves the mesh buffer info in place.
    EXPECT_NE(cell->m_pMeshBufferInfo, nullptr);
  }
  {
    // Without the face mask no material is needed, and the landmarks are not declared.
    lv_json entry = Entry(1.0f, false);
    entry["Paths"] = lv_json::array();
    auto cell = MakeCell(entry);
    EXPECT_TRUE(cell->m_bIsInit);
    EXPECT_TRUE(cell->m_vecRequireDataIndex.empty());
  }
  auto cell = MakeCell(Entry(1.0f, true));
  EXPECT_EQ(cell->m_vecRequireDataIndex, std::vector<int32_t>{0});
  EXPECT_EQ(cell->m_pNormalFilter->m_fGlitch, 0.8f);
  EXPECT_EQ(cell->m_pMaskFilter->m_fHorOffsetFactor, 0.3f);
  // Entry gives no band count, so this is the default.
  EXPECT_EQ(cell->m_pMaskFilter->m_fNumLevels, 10.0f);
}

TEST_F(DispersionCellTest, ControlsUpdateTheCellAndBothFiltersAndTheSwitchSetsWhatIsActive) {
  auto cell = MakeCell(Entry(1.0f, false), true);
  std::vector<std::string> labels;
  for (const auto& control : cell->m_vecParamControls) labels.push_back(control->GetLabel());
  // Guards the range of seven and the index 7 used below.
  ASSERT_GE(labels.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + 7),
            (std::vector<std::string>{"力度", "水平偏移系数", "Time", "数值等级", "羽化采样间隔",
                                      "缩略图比例", "使用素材Mask"}));
  EXPECT_EQ(labels[7], "强制关闭FBOFetch");
  const auto slide = [&](const char* label, float value) {
    auto* slider = static_cast<EffectEngine::ParamSliderControl*>(Control(*cell, label));
    slider->SetValue(value);
    Dispatch(slider);
  };
  // The slider holds a hundredth of the band count: 10 bands show as 0.1, and 0.25 set below
  // becomes 25.
  EXPECT_FLOAT_EQ(
      static_cast<EffectEngine::ParamSliderControl*>(Control(*cell, "数值等级"))->GetValue(), 0.1f);
  slide("力度", -0.5f);
  slide("水平偏移系数", 0.2f);
  slide("Time", 3.0f);
  slide("数值等级", 0.25f);
  // Both filters must follow the sliders even though the face mask is off, so that either pass
  // draws with the current values once the switch or a face changes which one runs.
  for (const EffectEngine::GLDispersionBaseFilter* filter :
       {static_cast<EffectEngine::GLDispersionBaseFilter*>(cell->m_pNormalFilter.get()),
        static_cast<EffectEngine::GLDispersionBaseFilter*>(cell->m_pMaskFilter.get())}) {
    EXPECT_FLOAT_EQ(filter->m_fGlitch, -0.5f);
    EXPECT_FLOAT_EQ(filter->m_fHorOffsetFactor, 0.2f);
    EXPECT_FLOAT_EQ(filter->m_fTime, 3.0f);
    EXPECT_FLOAT_EQ(filter->m_fNumLevels, 25.0f);
  }
  EXPECT_FLOAT_EQ(cell->m_fNumLevel, 25.0f);
  slide("缩略图比例", 0.25f);
  EXPECT_FLOAT_EQ(cell->m_fScaleFactor, 0.25f);
  // Moving the slider only stores the scale; the mask size stays 0 because nothing has been
  // rendered yet.
  EXPECT_EQ(cell->m_nMaskSize[0], 0);
  // The band count the slider reaches at its low end gives finite colours.
  slide("数值等级", 0.0f);
  EXPECT_EQ(cell->m_pNormalFilter->m_fNumLevels, 0.0f);
  EXPECT_TRUE(lvtest::AllFinite(Render(*cell, Columns())));

  // These pointers are read again after the switch is dispatched, so the dispatch has to keep the
  // same control objects and only change whether they are enabled.
  EffectEngine::ParamControlBase* blur = Control(*cell, "羽化采样间隔");
  EffectEngine::ParamControlBase* scale = Control(*cell, "缩略图比例");
  EXPECT_FALSE(blur->IsEnabled());
  EXPECT_FALSE(scale->IsEnabled());
  auto* mask = static_cast<EffectEngine::ParamBoolControl*>(Control(*cell, "使用素材Mask"));
  mask->SetValue(true);
  Dispatch(mask);
  EXPECT_TRUE(cell->m_bNeedFaceMask);
  EXPECT_TRUE(cell->m_bIsInit);
  // The cell was initialized without the mask, so the switch itself has to load the material from
  // the paths read earlier.
  EXPECT_EQ(cell->m_vecMaterialTextures.size(), 1u);
  EXPECT_TRUE(blur->IsEnabled());
  EXPECT_TRUE(scale->IsEnabled());
}

TEST_F(DispersionCellTest, WriteNamesTheKeysInOrderAndCopiesTheMaterials) {
  for (bool faceMask : {false, true}) {
    SCOPED_TRACE(faceMask);
    auto cell = MakeCell(Entry(1.0f, faceMask));
    // Separate folders, so that a face.png copied in one round cannot be found in the other.
    const std::string out = m_dir.Path() + (faceMask ? "/out_mask" : "/out_plain");
    lv_json json = lv_json::object();
    cell->Write(json, out);
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    // The list is not alphabetical, so the comparison also fixes the order in which Write adds the
    // keys. The three mask keys go between NeedFaceMask and ForceDisableFBOFetch, and only when
    // the mask is on.
    std::vector<std::string> expected = {"EffectName", "Glitch",   "HorOffsetFactor",
                                         "Time",       "NumLevel", "NeedFaceMask"};
    if (faceMask) expected.insert(expected.end(), {"Paths", "GaussInterval", "ScaleFactor"});
    expected.insert(expected.end(), {"ForceDisableFBOFetch", "DegreeParam"});
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(std::filesystem::exists(out + "/face.png"), faceMask);
    if (faceMask) {
      // The path that could not be loaded is still written, in its original place.
      EXPECT_EQ(json.at("Paths"), (lv_json{"missing.png", "face.png"}));
    }
  }
}

}  // namespace

// The material-mask image cell: the first image stretched over the frame and blended inside
// each face's rectangle through the face-aligned mask, faces skipped by their degree, a
// rectangle reaching past the frame, the keys with the mask record made anew at each Read,
// Write with and without the kept source, and the eight controls.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/filters/EffectFilterBlendImageMaterialMaskCell.h"
#include "effect/retouch/WholeFaceMaterialInfo.h"
#include "service/core/Face2DService.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "tests/effect/filters/FilterCellTestSupport.h"

namespace {

using EffectEngine::EffectFilterBlendImageMaterialMaskCell;
using LVCore::lv_json;
using lvtest::FloatImage;

// Texel values are index times 8, so the largest is 31 x 8 = 248 and no channel wraps in a byte.
constexpr int kLayerSide = 32;

// Whole content as raw bytes, so comparisons below are of the files themselves and not of decoded
// pixels. A file that can't be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class EffectFilterBlendImageMaterialMaskCellTest : public lvtest::FilterCellTest {
 protected:
  // Both files named by Entry have to exist before a cell is read and initialised.
  void SetUp() override {
    FilterCellTest::SetUp();
    WriteMaterial("mask.png", 64, 96, lvtest::kWhiteMaterial);
    WriteLayer();
  }
  // An opaque layer whose colour says where in it a pixel read: red across, green down.
  void WriteLayer() {
    ServiceEngine::Image image(kLayerSide, kLayerSide, ServiceEngine::ImageFormat::RGBA, 1);
    for (int y = 0; y < kLayerSide; ++y) {
      for (int x = 0; x < kLayerSide; ++x) {
        // Rows are addressed by the image's stride, which need not equal 4 x width.
        uint8_t* p = image.m_pPlane[0] + y * image.m_nStride[0] + 4 * x;
        p[0] = static_cast<uint8_t>(x * 8);
        p[1] = static_cast<uint8_t>(y * 8);
        p[2] = 200;
        p[3] = 255;
      }
    }
    ASSERT_TRUE(image.Save((m_dir.Path() + "/layer.png").c_str()));
  }
  // The stretched layer's colour at frame pixel (x, y), bilinear between texel centres.
  static float LayerChannel(int x, int y, int c) {
    // The texels rise linearly with their index, so bilinear sampling reduces to scaling the texel
    // coordinate, with no neighbours to read. On a 256-pixel frame, p = 128 gives 128.5 / 256 x 32
    // - 0.5 = 15.5625, or level 124.5.
    const auto axis = [](int p) {
      const double u = (p + 0.5) / kSide * kLayerSide - 0.5;
      // The clamp mirrors edge sampling: p = 0 lands at -0.4375 and reads texel 0, and the last
      // pixel of a 256-pixel frame lands at 31.4375 and reads texel 31.
      return std::min(std::max(u, 0.0), kLayerSide - 1.0) * 8.0 / 255.0;
    };
    return c == 0   ? static_cast<float>(axis(x))
           : c == 1 ? static_cast<float>(axis(y))
                    : 200.0f / 255;
  }
  // With mode 0, opacity 100 and an opaque layer the blend weight is just the mask, so a white
  // mask must show the pure layer colour. The flag is inverted: fetch = false sets
  // ForceDisableFBOFetch.
  lv_json Entry(bool fetch) const {
    return {{"EffectName", "FilterBlendImageMTMask"},
            {"DegreeParam", DegreeBlock()},
            {"ForceDisableFBOFetch", !fetch},
            {"Paths", {"layer.png"}},
            {"BlendType", 0},
            {"Opacity", 100},
            {"MaskPath", "mask.png"}};
  }
  // A failed Initialize is recorded but the cell is still returned, so callers that depend on it
  // assert m_bIsInit themselves.
  std::unique_ptr<EffectFilterBlendImageMaterialMaskCell> MakeCell(const lv_json& entry,
                                                                   bool controls = false) {
    auto cell =
        ReadCell<EffectFilterBlendImageMaterialMaskCell>("FilterBlendImageMTMask", entry, controls);
    EXPECT_TRUE(cell->Initialize());
    return cell;
  }
  // Rounds the face's rectangle outwards to whole pixels, with x1 and y1 exclusive: x = 20.4 and
  // width 30.2 give 20 to 51. The result isn't clipped and may start below 0. The index is the
  // position in the face service, not the face id.
  lvtest::PixelRect FaceBox(EffectFilterBlendImageMaterialMaskCell& cell, int index) {
    ServiceEngine::Face2DInfo* face = m_context->GetFace2DService()->GetFace2DInfo(index);
    const LVCore::Rect_<float> r = cell.m_pMaterialInfo->GetFaceRoiRect(face);
    return {static_cast<int>(std::floor(r.x)), static_cast<int>(std::floor(r.y)),
            static_cast<int>(std::ceil(r.x + r.width)),
            static_cast<int>(std::ceil(r.y + r.height))};
  }
};

TEST_F(EffectFilterBlendImageMaterialMaskCellTest, OnlyTheFaceWithADegreeShowsTheStretchedImage) {
  const FloatImage frame = Frame();
  lvtest::FacePlacement second;
  second.scale = 0.1f;
  second.centreX = 200.0f;
  second.centreY = 190.0f;
  std::vector<FloatImage> fronts;
  // The copy pass goes first because nothing in the loop switches back from the fetch context.
  for (bool fetch : {false, true}) {
    if (fetch) UseFetchContext();
    SCOPED_TRACE(fetch ? "fetch" : "copy");
    WriteMaterial("mask.png", 64, 96, lvtest::kWhiteMaterial);
    WriteLayer();
    auto cell = MakeCell(Entry(fetch));
    ASSERT_TRUE(cell->m_bIsInit);
    ASSERT_TRUE(cell->m_pMaterialInfo->m_bIsInit);
    EXPECT_EQ(cell->m_nMaskCanvasSize, 400);
    EXPECT_EQ(cell->m_pBlendFilter->m_bUseFBOFetch, fetch);
    EXPECT_EQ(cell->m_pBlendFilter->m_nMaskChannelType, 0);
    // Faces are supplied after the cell is made, since the face service keeps them only while some
    // cell needs face data.
    UpdateTwoFaces(second);
    // The degrees are keyed by face id, 1 and 2, while FaceBox below takes positions 0 and 1 for
    // the same two faces.
    cell->m_pDegreeParam->m_mapFaceDegree[1] = 1.0f;
    cell->m_pDegreeParam->m_mapFaceDegree[2] = 0.0f;
    const lvtest::PixelRect drawn = FaceBox(*cell, 0);
    const lvtest::PixelRect skipped = FaceBox(*cell, 1);
    // Guards the bounds checks below against a degenerate rectangle.
    ASSERT_GT(drawn.x1 - drawn.x0, 10);
    FloatImage front;
    // The back buffer starts at zero, so pixels taken from it without being filled first would
    // show up as changes. The 400 is the mask canvas size checked above.
    const bool poolKept = SharedBuffersComeBack(
        400, 1, [&]() { RenderCell(*cell, frame, FloatImage(kSide, kSide, 0.0f), &front); });
    EXPECT_TRUE(poolKept);
    const ChangedArea changed = Changed(frame, front);
    EXPECT_GT(changed.count, 500);
    EXPECT_GE(changed.box.x0, drawn.x0);
    EXPECT_GE(changed.box.y0, drawn.y0);
    EXPECT_LE(changed.box.x1, drawn.x1);
    EXPECT_LE(changed.box.y1, drawn.y1);
    int skippedChanged = 0;
    for (int y = skipped.y0; y < skipped.y1; ++y) {
      for (int x = skipped.x0; x < skipped.x1; ++x) {
        // Pixels shared with the drawn face's rectangle may change, so they are left out.
        // Elsewhere a green difference of up to half an 8-bit level counts as unchanged.
        if (!drawn.Contains(x, y))
          skippedChanged += std::abs(front.At(x, y, 1) - frame.At(x, y, 1)) > 0.5f / 255;
      }
    }
    EXPECT_EQ(skippedChanged, 0);
    // Under the white mask at full strength the pixel is the layer where the frame puts it.
    for (const auto& p : {std::pair<int, int>{128, 124}, {110, 100}, {145, 150}}) {
      for (int c = 0; c < 3; ++c) {
        // For (128, 124) on a 256-pixel frame the expected levels are 124.5 red, 120.5 green and
        // 200 blue. A layer stretched over the face's rectangle instead of the frame would give
        // other values.
        EXPECT_NEAR(front.At(p.first, p.second, c), LayerChannel(p.first, p.second, c), 2.0f / 255)
            << p.first << "," << p.second << " channel " << c;
      }
    }
    fronts.push_back(front);
  }
  ASSERT_EQ(fronts.size(), 2u);
  // Both paths must agree to within one 8-bit level.
  EXPECT_EQ(CountBeyond(fronts[0], fronts[1], 1.0f / 255), 0);
}

TEST_F(EffectFilterBlendImageMaterialMaskCellTest,
       ARectanglePartlyOutsideTheFrameIsDrawnUnclipped) {
  lvtest::FacePlacement edge;
  // Moves the face close to the left edge so that its rectangle starts outside the frame; the
  // assertion on box.x0 keeps that premise true.
  edge.centreX = 20.0f;
  Place(edge);
  auto cell = MakeCell(Entry(false));
  ASSERT_NE(UpdateFace(), nullptr);
  const lvtest::PixelRect box = FaceBox(*cell, 0);
  ASSERT_LT(box.x0, 0);
  const FloatImage frame = Frame();
  FloatImage front;
  RenderCell(*cell, frame, FloatImage(kSide, kSide, 0.0f), &front);
  const ChangedArea changed = Changed(frame, front);
  EXPECT_EQ(changed.box.x0, 0);
  // The mask canvas covers the whole rectangle, so the part inside the frame has its full mask.
  const int y = 124;
  // On a 256-pixel frame the expected red levels are 0, 6.5 and 26.5; column 1 falls before the
  // first texel centre and is clamped.
  for (int x : {1, 10, 30}) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(front.At(x, y, c), LayerChannel(x, y, c), 2.0f / 255) << x << " channel " << c;
    }
  }
}

TEST_F(EffectFilterBlendImageMaterialMaskCellTest, KeysWriteAndTheRecordMadeAgainAtEveryRead) {
  lv_json entry = Entry(false);
  // The order is x, y, width, height.
  entry["RoiRect"] = {100, 200, 700, 900};
  entry["Opacity"] = 55;
  entry["ModelVersion"] = 2;
  auto cell = MakeCell(entry);
  EXPECT_NEAR(cell->m_fOpacity, 0.55f, 1e-6f);
  EXPECT_EQ(cell->m_vecRequireDataIndex, (std::vector<int32_t>{0, 2, 1}));
  lvtest::TempDir kept;
  // Set directly on the record, without the control, so that Write copies the mask and keeps the
  // configured rectangle.
  cell->m_pMaterialInfo->m_bSaveOrgData = true;
  lv_json out;
  cell->Write(out, kept.Path() + "/");
  EXPECT_EQ(out["EffectName"], "FilterBlendImageMTMask");
  EXPECT_EQ(out["Paths"], lv_json({"layer.png"}));
  EXPECT_EQ(out["MaskPath"], "mask.png");
  EXPECT_EQ(out["RoiRect"], lv_json({100, 200, 700, 900}));
  EXPECT_EQ(out["ModelVersion"], 2);
  EXPECT_EQ(out["Opacity"], 55);
  EXPECT_EQ(out["BlendType"], 0);
  EXPECT_EQ(ReadFile(kept.Path() + "/mask.png"), ReadFile(m_dir.Path() + "/mask.png"));
  EXPECT_EQ(ReadFile(kept.Path() + "/layer.png"), ReadFile(m_dir.Path() + "/layer.png"));

  // The neck mesh without the kept source: no clipped ROI, written as it stands.
  lv_json neckEntry = Entry(false);
  neckEntry["ContainNeck"] = true;
  neckEntry["RoiRect"] = {100, 200, 700, 900};
  auto neck = MakeCell(neckEntry);
  lv_json neckOut;
  // No output folder is passed, so only the keys are looked at.
  neck->Write(neckOut);
  EXPECT_EQ(neckOut["RoiRect"], lv_json({0, 0, 0, 0}));
  EXPECT_EQ(neckOut["ContainNeck"], true);

  // A second Read without the mask keys: the defaults; "Paths" and "Opacity" stay.
  cell->Read({{"EffectName", "FilterBlendImageMTMask"}, {"DegreeParam", DegreeBlock()}},
             m_dir.Path() + "/");
  // Fetched through the cell after the second Read, because that Read replaces the record and a
  // reference taken earlier would belong to the old one.
  const LVCore::Rect_<int>& roi = cell->m_pMaterialInfo->m_OrgRoiRect;
  EXPECT_EQ((std::vector<int>{roi.x, roi.y, roi.width, roi.height}),
            (std::vector<int>{0, 0, 1000, 1500}));
  EXPECT_EQ(cell->m_pMaterialInfo->m_nModelVersion, 1);
  EXPECT_TRUE(cell->m_pMaterialInfo->m_strMaterialPath.empty());
  EXPECT_EQ(cell->m_vecMaterialPaths.size(), 1u);
  EXPECT_NEAR(cell->m_fOpacity, 0.55f, 1e-6f);
}

TEST_F(EffectFilterBlendImageMaterialMaskCellTest,
       ControlsInOrderAndAMaskPathBeforeTheRecordInitialised) {
  lv_json entry = Entry(false);
  entry.erase("MaskPath");
  lvtest::LogCapture log(LVCore::kLogError);
  // ReadCell is used instead of MakeCell because the cell must still be uninitialised when the
  // path control is dispatched.
  auto cell =
      ReadCell<EffectFilterBlendImageMaterialMaskCell>("FilterBlendImageMTMask", entry, true);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"素材列表", "PathList"},
      {"素材路径", ""},
      {"素材Roi框", ""},
      {"带脖子网格", "ContainNeck"},
      {"保存原始数据", "SaveOrgData"},
      {"模特图版本", ""},
      {"叠加类型", "BlendType"},
      {"透明度", "Opacity"}};
  const auto& controls = cell->m_vecParamControls;
  // The extra control is the base's fetch switch, which follows the eight listed ones.
  ASSERT_EQ(controls.size(), expected.size() + 1);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(controls[i]->GetLabel(), expected[i].first) << i;
    EXPECT_EQ(controls[i]->GetKeyName(), expected[i].second) << i;
  }
  auto* path = static_cast<EffectEngine::ParamPathControl*>(Control(*cell, "素材路径"));
  ASSERT_NE(path, nullptr);
  path->SetPath(m_dir.Path() + "/mask.png");
  Dispatch(path);
  // Before the record is initialised the control's new path isn't taken over, and dispatching it
  // initialises nothing.
  EXPECT_TRUE(cell->m_pMaterialInfo->m_strMaterialPath.empty());
  EXPECT_FALSE(cell->m_pMaterialInfo->m_bIsInit);
  EXPECT_FALSE(cell->m_bIsInit);
  // The filters and the material make the cell initialised; the record without a path is not,
  // so the frame stays as it was.
  EXPECT_TRUE(cell->Initialize());
  EXPECT_FALSE(cell->m_pMaterialInfo->m_bIsInit);
  EXPECT_TRUE(log.Contains("WholeFaceMaterialInfo::Initialize:: Material path is empty"));
  // A face must be present, otherwise the unchanged frame would prove nothing about the
  // uninitialised record.
  ASSERT_NE(UpdateFace(), nullptr);
  const FloatImage frame = Frame();
  FloatImage out;
  RenderCell(*cell, frame, frame, &out);
  EXPECT_EQ(CountBeyond(out, frame, 0.5f / 255), 0);
}

}  // namespace

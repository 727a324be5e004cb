// The filter cells on one 1920 x 1080 RGBA frame: the whole-frame and the skin-mask colour
// look-up cells (a 512 x 512 look-up image) and the skin-mask colour-layer cell (hard light),
// each at strength 1 with framebuffer fetch (the cell draws in place) and without it (it draws
// into the back buffer, then the pair swaps). The skin mask is a frame-sized HSV skin mask set
// once, as the segmentation service holds it for a frame. The GPU is reported as an Adreno so
// that fetch is offered; "ForceDisableFBOFetch" turns it off. Every timed frame ends in
// glFinish. Times are reported, nothing is asserted.

#include <GLES3/gl32.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BenchGLContext.h"
#include "CellBenchSupport.h"
#include "core/Json.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/filters/EffectFilterBlendColorDLMaskCell.h"
#include "effect/filters/EffectFilterBlendImageDLMaskCell.h"
#include "effect/filters/EffectFilterBlendImageNormalCell.h"
#include "effect/filters/EffectFilterLutDLMaskCell.h"
#include "effect/filters/EffectFilterLutNormalCell.h"
#include "service/filter/GLBlendColorLayerFilter.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "service/filter/GLNormalLutFilter.h"
#include "service/filter/GLNormalLutWithMaskFilter.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/image/Image.h"

namespace {

using LvBench::kFrameHeight;
using LvBench::kFrameWidth;
constexpr int kHsvSkinMask = 17;

// A mask that is 1 over an ellipse in the middle of the frame, 0 around it.
std::vector<uint8_t> MaskPixels() {
  std::vector<uint8_t> mask(static_cast<std::size_t>(kFrameWidth) * kFrameHeight);
  for (int y = 0; y < kFrameHeight; ++y)
    for (int x = 0; x < kFrameWidth; ++x) {
      const float dx = (x - kFrameWidth / 2.0f) / (kFrameWidth / 4.0f);
      const float dy = (y - kFrameHeight / 2.0f) / (kFrameHeight / 3.0f);
      mask[static_cast<std::size_t>(y) * kFrameWidth + x] = dx * dx + dy * dy <= 1.0f ? 255 : 0;
    }
  return mask;
}

// Writes a 512 x 512 look-up image (a mild warm grade) to `path`.
bool WriteLut(const std::string& path) {
  ServiceEngine::Image lut(512, 512, ServiceEngine::ImageFormat::RGBA, 1);
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) {
      const int r = x % 64, g = y % 64, b = (y / 64) * 8 + x / 64;
      uint8_t* p = lut.m_pPlane[0] + y * lut.m_nStride[0] + 4 * x;
      p[0] = static_cast<uint8_t>(std::min(255, r * 255 / 63 + 12));
      p[1] = static_cast<uint8_t>(g * 255 / 63);
      p[2] = static_cast<uint8_t>(std::max(0, b * 255 / 63 - 12));
      p[3] = 255;
    }
  return lut.Save(path.c_str());
}

enum class Cell { kLutNormal, kLutSkinMask, kColorSkinMask, kImageNormal, kImageSkinMask };

LVCore::lv_json CellEntry(Cell cell, bool fetch) {
  LVCore::lv_json entry = LVCore::lv_json::object();
  switch (cell) {
    case Cell::kLutNormal:
      entry["EffectName"] = "FilterLutNormal";
      entry["Path"] = "lut.png";
      break;
    case Cell::kLutSkinMask:
      entry["EffectName"] = "FilterLutDLMask";
      entry["Path"] = "lut.png";
      entry["MaskType"] = 1;
      break;
    case Cell::kColorSkinMask:
      entry["EffectName"] = "FilterBlendColorDLMask";
      entry["MaskType"] = 1;
      entry["BlendType"] = 9;
      entry["MixColor"] = {236, 120, 150};
      break;
    case Cell::kImageNormal:
      // The look-up image serves as the layer, stretched over the frame.
      entry["EffectName"] = "FilterBlendImageNormal";
      entry["Paths"] = {"lut.png"};
      entry["BlendType"] = 5;
      break;
    case Cell::kImageSkinMask:
      entry["EffectName"] = "FilterBlendImageDLMask";
      entry["Paths"] = {"lut.png"};
      entry["MaskType"] = 1;
      entry["BlendType"] = 5;
      break;
  }
  entry["Opacity"] = 100;
  entry["ForceDisableFBOFetch"] = !fetch;
  entry["DegreeParam"] = {{"ParamFlag", 300}, {"Default", 1.0}};
  return entry;
}

// Whether the cell's drawing filter reads the destination through framebuffer fetch.
bool DrawsInPlace(EffectEngine::EffectBaseCell& cell) {
  if (auto* normal = dynamic_cast<EffectEngine::EffectFilterLutNormalCell*>(&cell)) {
    return normal->m_pLutFilter && normal->m_pLutFilter->m_bUseFBOFetch;
  }
  if (auto* masked = dynamic_cast<EffectEngine::EffectFilterLutDLMaskCell*>(&cell)) {
    return masked->m_pLutFilter && masked->m_pLutFilter->m_bUseFBOFetch;
  }
  if (auto* colour = dynamic_cast<EffectEngine::EffectFilterBlendColorDLMaskCell*>(&cell)) {
    return colour->m_pBlendFilter && colour->m_pBlendFilter->m_bUseFBOFetch;
  }
  if (auto* image = dynamic_cast<EffectEngine::EffectFilterBlendImageNormalCell*>(&cell)) {
    return image->m_pBlendFilter && image->m_pBlendFilter->m_bUseFBOFetch;
  }
  if (auto* image = dynamic_cast<EffectEngine::EffectFilterBlendImageDLMaskCell*>(&cell)) {
    return image->m_pBlendFilter && image->m_pBlendFilter->m_bUseFBOFetch;
  }
  return false;
}

void BM_FilterCell(benchmark::State& state, Cell kind, bool fetch) {
  if (!LvBench::MakeContextCurrent()) {
    state.SkipWithError("no ES 3 context");
    return;
  }
  const LvBench::ScratchFolder folder("lv_filter_bench");
  if (folder.Path().empty() || !WriteLut(folder.Path() + "lut.png")) {
    state.SkipWithError("no look-up image");
    return;
  }
  LvBench::ReportedAdreno gpu;
  ServiceEngine::ServiceContext context;
  const LVCore::lv_json entry = CellEntry(kind, fetch);
  std::unique_ptr<EffectEngine::EffectBaseCell> cell =
      LvBench::ReadCell(state, context, entry, folder.Path());
  if (!cell || !LvBench::InitializeCell(state, *cell)) return;
  if (DrawsInPlace(*cell) != fetch) {
    state.SkipWithError("the cell does not take the requested path");
    return;
  }
  const std::vector<uint8_t> mask = MaskPixels();
  if (kind != Cell::kLutNormal && kind != Cell::kImageNormal &&
      !context.GetSegmentMaskService()->SetTextureData(kHsvSkinMask, mask.data(), kFrameWidth,
                                                       kFrameHeight)) {
    state.SkipWithError("no skin mask");
    return;
  }
  LvBench::CellFrame target(state, context, LvBench::NoisyFrame(LvBench::kFairSkin));
  if (!target.Ready()) return;
  ServiceEngine::GLDoubleBuffer& frame = target.Buffer();
  // A cell that does not draw is reported, not timed.
  if (!LvBench::DrawFirstFrame(state, *cell, frame, !fetch)) return;
  LvBench::TimeRender(state, *cell, frame);
  cell.reset();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace

BENCHMARK_CAPTURE(BM_FilterCell, LutNormalFetch, Cell::kLutNormal, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_FilterCell, LutNormalNoFetch, Cell::kLutNormal, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_FilterCell, LutSkinMaskFetch, Cell::kLutSkinMask, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_FilterCell, LutSkinMaskNoFetch, Cell::kLutSkinMask, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_FilterCell, ColorSkinMaskFetch, Cell::kColorSkinMask, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_FilterCell, ColorSkinMaskNoFetch, Cell::kColorSkinMask, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_FilterCell, ImageNormalFetch, Cell::kImageNormal, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_FilterCell, ImageNormalNoFetch, Cell::kImageNormal, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_FilterCell, ImageSkinMaskFetch, Cell::kImageSkinMask, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_FilterCell, ImageSkinMaskNoFetch, Cell::kImageSkinMask, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

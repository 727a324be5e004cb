// The filter cells on one 1920 x 1080 RGBA frame: the whole-frame and the skin-mask colour
// look-up cells (a 512 x 512 look-up image) and the skin-mask colour-layer cell (hard light),
// each at strength 1 with framebuffer fetch (the cell draws in place) and without it (it draws
// into the back buffer, then the pair swaps). The skin mask is a frame-sized HSV skin mask set
// once, as the segmentation service holds it for a frame. The GPU is reported as an Adreno so
// that fetch is offered; "ForceDisableFBOFetch" turns it off. Every timed frame ends in
// glFinish. Times are reported, nothing is asserted.

#include <GLES3/gl32.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchGLContext.h"
#include "core/Json.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/engine/EffectPhaser.h"
#include "effect/filters/EffectFilterBlendColorDLMaskCell.h"
#include "effect/filters/EffectFilterBlendImageDLMaskCell.h"
#include "effect/filters/EffectFilterBlendImageNormalCell.h"
#include "effect/filters/EffectFilterLutDLMaskCell.h"
#include "effect/filters/EffectFilterLutNormalCell.h"
#include "service/filter/GLBlendColorLayerFilter.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "service/filter/GLNormalLutFilter.h"
#include "service/filter/GLNormalLutWithMaskFilter.h"
#include "lv_platform/GLIdentity.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLTexture.h"
#include "service/image/Image.h"

namespace {

constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 1080;
constexpr int kHsvSkinMask = 17;

// A skin-toned frame with fine noise.
std::vector<uint8_t> FramePixels() {
  std::vector<uint8_t> pixels(static_cast<std::size_t>(kFrameWidth) * kFrameHeight * 4);
  uint32_t state = 12345u;
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    state = state * 1664525u + 1013904223u;
    const int noise = static_cast<int>(state >> 28) - 8;
    pixels[i] = static_cast<uint8_t>(200 + noise);
    pixels[i + 1] = static_cast<uint8_t>(150 + noise);
    pixels[i + 2] = static_cast<uint8_t>(130 + noise);
    pixels[i + 3] = 255;
  }
  return pixels;
}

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

// A folder holding a 512 x 512 look-up image "lut.png" (a mild warm grade), for the run.
class LutFolder {
 public:
  LutFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lv_filter_bench_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    m_path = pattern + "/";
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
    if (!lut.Save((m_path + "lut.png").c_str())) m_path.clear();
  }
  ~LutFolder() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  LutFolder(const LutFolder&) = delete;
  LutFolder& operator=(const LutFolder&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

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

// The reported GPU for the lifetime of a run.
class AdrenoIdentity {
 public:
  AdrenoIdentity() {
    lv_platform::SetGLStringOverride(GL_VENDOR, "Qualcomm");
    lv_platform::SetGLStringOverride(GL_RENDERER, "Adreno (TM) 740");
  }
  ~AdrenoIdentity() { lv_platform::ClearGLStringOverrides(); }
  AdrenoIdentity(const AdrenoIdentity&) = delete;
  AdrenoIdentity& operator=(const AdrenoIdentity&) = delete;
};

void BM_FilterCell(benchmark::State& state, Cell kind, bool fetch) {
  if (!LvBench::MakeContextCurrent()) {
    state.SkipWithError("no ES 3 context");
    return;
  }
  const LutFolder folder;
  if (folder.Path().empty()) {
    state.SkipWithError("no look-up image");
    return;
  }
  AdrenoIdentity gpu;
  ServiceEngine::ServiceContext context;
  const LVCore::lv_json entry = CellEntry(kind, fetch);
  EffectEngine::EffectPhaser phaser;
  std::unique_ptr<EffectEngine::EffectBaseCell> cell =
      phaser.GenerateEffect(entry["EffectName"].get<std::string>(), entry);
  if (!cell) {
    state.SkipWithError("the factory made no cell");
    return;
  }
  cell->SetServiceContext(&context);
  cell->Read(entry, folder.Path());
  if (!cell->Initialize()) {
    state.SkipWithError("the cell did not initialise");
    return;
  }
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
  const std::vector<uint8_t> pixels = FramePixels();
  ServiceEngine::GLTexture front(kFrameWidth, kFrameHeight, pixels.data(), GL_RGBA);
  ServiceEngine::GLTexture back(kFrameWidth, kFrameHeight, pixels.data(), GL_RGBA);
  ServiceEngine::GLDoubleBuffer frame;
  frame.m_pServiceContextRef = &context;
  if (!frame.SetData(front.m_nTextureId, back.m_nTextureId, kFrameWidth, kFrameHeight, 0, 0,
                     GL_RGBA)) {
    state.SkipWithError("no frame buffers");
    return;
  }
  // Programs link on the first frame; a cell that does not draw is reported, not timed.
  ServiceEngine::GLFrameBufferObject* first = frame.m_pFrontFBO;
  cell->Render(&frame);
  glFinish();
  if (!fetch && frame.m_pFrontFBO == first) {
    state.SkipWithError("the cell did not draw into the back buffer");
    return;
  }
  for (auto _ : state) {
    cell->Render(&frame);
    glFinish();
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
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

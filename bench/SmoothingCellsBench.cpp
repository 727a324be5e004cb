// The whole-frame smoothing cells on one 1920 x 1080 RGBA frame: each cell's Render at
// strength 1 and the default half processing size, with framebuffer fetch (the mix draws in
// place) and without it (the mix draws into the back buffer, then the pair swaps). The GPU is
// reported as an Adreno so that fetch is offered; "ForceDisableFBOFetch" turns it off. Every
// timed frame ends in glFinish.

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl32.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BenchGLContext.h"
#include "core/Json.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/engine/EffectPhaser.h"
#include "effect/smoothing/EffectRetouchGaussBilateralSimpleCell.h"
#include "effect/smoothing/EffectRetouchSurfaceSimpleCell.h"
#include "effect/smoothing/GLMixNormalFilter.h"
#include "lv_platform/GLIdentity.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLTexture.h"

namespace {

constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 1080;

// A skin-toned frame with fine noise, so the edge-preserving weights vary as on a face.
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

enum class Cell { kSurfaceBasic, kSurfaceFull, kGaussBilateral };

LVCore::lv_json CellEntry(Cell cell, bool fetch) {
  LVCore::lv_json entry = LVCore::lv_json::object();
  if (cell == Cell::kGaussBilateral) {
    entry["EffectName"] = "RetouchGaussBilateral";
  } else {
    entry["EffectName"] = "RetouchSurface";
    entry["AlgoOpt"] = {{"AlgoType", cell == Cell::kSurfaceBasic ? 0 : 1}};
  }
  entry["Type"] = "Simple";
  entry["ForceDisableFBOFetch"] = !fetch;
  entry["DegreeParam"] = {{"ParamFlag", 4}, {"Default", 1.0}};
  return entry;
}

// Whether the cell's mix draws in place; false also for a cell of another kind.
bool MixUsesFetch(EffectEngine::EffectBaseCell& cell) {
  if (auto* bilateral = dynamic_cast<EffectEngine::EffectRetouchGaussBilateralSimpleCell*>(&cell)) {
    return bilateral->m_pProcessFilter && bilateral->m_pProcessFilter->m_bUseFBOFetch;
  }
  if (auto* surface = dynamic_cast<EffectEngine::EffectRetouchSurfaceSimpleCell*>(&cell)) {
    return surface->m_pProcessFilter && surface->m_pProcessFilter->m_bUseFBOFetch;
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

void BM_SmoothingCell(benchmark::State& state, Cell kind, bool fetch) {
  if (!LvBench::MakeContextCurrent()) {
    state.SkipWithError("no ES 3 context");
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
  cell->Read(entry, "");
  if (!cell->Initialize()) {
    state.SkipWithError("the cell did not initialise");
    return;
  }
  if (MixUsesFetch(*cell) != fetch) {
    state.SkipWithError("the mix does not take the requested path");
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
  // Programs link and pool buffers are made on the first frame.
  cell->Render(&frame);
  glFinish();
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

BENCHMARK_CAPTURE(BM_SmoothingCell, SurfaceBasicFetch, Cell::kSurfaceBasic, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SmoothingCell, SurfaceBasicNoFetch, Cell::kSurfaceBasic, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SmoothingCell, SurfaceFullFetch, Cell::kSurfaceFull, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SmoothingCell, SurfaceFullNoFetch, Cell::kSurfaceFull, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SmoothingCell, GaussBilateralFetch, Cell::kGaussBilateral, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SmoothingCell, GaussBilateralNoFetch, Cell::kGaussBilateral, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

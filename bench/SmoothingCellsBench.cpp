// The whole-frame smoothing cells on one 1920 x 1080 RGBA frame: each cell's Render at
// strength 1 and the default half processing size, with framebuffer fetch (the mix draws in
// place) and without it (the mix draws into the back buffer, then the pair swaps). The GPU is
// reported as an Adreno so that fetch is offered; "ForceDisableFBOFetch" turns it off. Every
// timed frame ends in glFinish.

#include <GLES3/gl32.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "BenchGLContext.h"
#include "CellBenchSupport.h"
#include "core/Json.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/smoothing/EffectRetouchGaussBilateralSimpleCell.h"
#include "effect/smoothing/EffectRetouchSurfaceSimpleCell.h"
#include "effect/smoothing/GLMixNormalFilter.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLDoubleBuffer.h"

namespace {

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

void BM_SmoothingCell(benchmark::State& state, Cell kind, bool fetch) {
  if (!LvBench::MakeContextCurrent()) {
    state.SkipWithError("no ES 3 context");
    return;
  }
  LvBench::ReportedAdreno gpu;
  ServiceEngine::ServiceContext context;
  const LVCore::lv_json entry = CellEntry(kind, fetch);
  std::unique_ptr<EffectEngine::EffectBaseCell> cell = LvBench::ReadCell(state, context, entry, "");
  if (!cell || !LvBench::InitializeCell(state, *cell)) return;
  if (MixUsesFetch(*cell) != fetch) {
    state.SkipWithError("the mix does not take the requested path");
    return;
  }
  LvBench::CellFrame target(state, context, LvBench::NoisyFrame(LvBench::kFairSkin));
  if (!target.Ready()) return;
  ServiceEngine::GLDoubleBuffer& frame = target.Buffer();
  LvBench::DrawFirstFrame(state, *cell, frame, false);
  LvBench::TimeRender(state, *cell, frame);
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

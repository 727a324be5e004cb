// The finishing cells on one 1920 x 1080 RGBA frame with one face: the distortion correction
// cell warping the frame directly and composing its offsets into the UV map (the map cleared
// before each frame, as the effect manager does), the glitch-band dispersion cell without and
// with its face mask, and the radial dispersion cell, each at degree 1. The face masks are
// flat white materials written for the run. Every timed frame ends in glFinish. Times are
// reported, nothing is asserted.

#include <GLES3/gl32.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchGLContext.h"
#include "CellBenchSupport.h"
#include "core/Json.h"
#include "effect/engine/EffectBaseCell.h"
#include "service/core/Face2DService.h"
#include "service/core/ServiceContext.h"
#include "service/core/UVMapService.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/image/Image.h"
#include "tests/service/face/SyntheticFace.h"

namespace {

using LvBench::kFrameHeight;
using LvBench::kFrameWidth;

// Writes a white 250 x 375 face material to `path`.
bool WriteWhiteMask(const std::string& path) {
  ServiceEngine::Image mask(250, 375, ServiceEngine::ImageFormat::RGBA, 1);
  for (int y = 0; y < 375; ++y)
    for (int x = 0; x < 250 * 4; ++x) mask.m_pPlane[0][y * mask.m_nStride[0] + x] = 255;
  return mask.Save(path.c_str());
}

enum class Case {
  kCorrectionDirect,
  kCorrectionUVMap,
  kDispersion,
  kDispersionMask,
  kDispersionV2
};

LVCore::lv_json CellEntry(Case kind) {
  LVCore::lv_json entry = LVCore::lv_json::object();
  switch (kind) {
    case Case::kCorrectionDirect:
    case Case::kCorrectionUVMap:
      entry["EffectName"] = "DistortionCorrection";
      entry["Path"] = "mask.png";
      break;
    case Case::kDispersion:
    case Case::kDispersionMask:
      entry["EffectName"] = "Dispersion";
      entry["Glitch"] = 0.6;
      entry["NeedFaceMask"] = kind == Case::kDispersionMask;
      entry["Paths"] = {"mask.png"};
      break;
    case Case::kDispersionV2:
      entry["EffectName"] = "DispersionV2";
      entry["DistFactor"] = 20;
      break;
  }
  entry["DegreeParam"] = {{"ParamFlag", -1}, {"Default", 1.0}};
  return entry;
}

void BM_FinishingCell(benchmark::State& state, Case kind) {
  if (!LvBench::MakeContextCurrent()) {
    state.SkipWithError("no ES 3 context");
    return;
  }
  const LvBench::ScratchFolder folder("lv_finishing_bench");
  if (folder.Path().empty() || !WriteWhiteMask(folder.Path() + "mask.png")) {
    state.SkipWithError("no material");
    return;
  }
  ServiceEngine::ServiceContext context;
  context.GetFace2DService()->Initialize();
  const LVCore::lv_json entry = CellEntry(kind);
  std::unique_ptr<EffectEngine::EffectBaseCell> cell =
      LvBench::ReadCell(state, context, entry, folder.Path());
  if (!cell) return;
  cell->RegisterRequireData();
  if (!LvBench::InitializeCell(state, *cell)) return;

  // One face over most of the frame's height, landmarks in frame pixels. The plain dispersion
  // passes need no face data, so the service keeps none for them.
  const std::vector<lvtest::FaceLandmarks> faces = {LvBench::PlacedFace(0.7f, 960.0f, 560.0f)};
  const bool needsFace = kind != Case::kDispersion && kind != Case::kDispersionV2;
  if (!LvBench::GiveFaces(state, context, LvBench::FaceItems(faces), needsFace)) return;

  ServiceEngine::UVMapService* uvMap = context.GetUVMapService();
  const bool mapped = kind == Case::kCorrectionUVMap;
  if (mapped) {
    uvMap->SetEnable(true);
    uvMap->SetProcImageSize(kFrameWidth, kFrameHeight);
    uvMap->ClearMap();
    if (uvMap->m_nDataStage != 1) {
      state.SkipWithError("no UV map");
      return;
    }
  }

  const std::vector<uint8_t> pixels = LvBench::NoisyFrame(LvBench::kFairSkin, 4242u);
  LvBench::CellFrame target(state, context, pixels);
  if (!target.Ready()) return;
  ServiceEngine::GLDoubleBuffer& frame = target.Buffer();
  // A cell that draws nothing is reported instead of timed.
  LvBench::DrawFirstFrame(state, *cell, frame, false);
  if (mapped && uvMap->m_nDataStage != 2) {
    state.SkipWithError("the cell wrote no offsets into the UV map");
    return;
  }
  if (!mapped) {
    std::vector<uint8_t> drawn(pixels.size());
    frame.m_pFrontFBO->Bind();
    glReadPixels(0, 0, kFrameWidth, kFrameHeight, GL_RGBA, GL_UNSIGNED_BYTE, drawn.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (drawn == pixels) {
      state.SkipWithError("the cell left the frame as it was");
      return;
    }
  }
  LvBench::TimeFrames(state, [&] {
    if (mapped) {
      uvMap->SetProcImageSize(kFrameWidth, kFrameHeight);
      uvMap->ClearMap();
    }
    frame.ResetRegion();
    cell->Render(&frame);
  });
  cell.reset();
  if (mapped) uvMap->SetEnable(false);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace

BENCHMARK_CAPTURE(BM_FinishingCell, CorrectionDirect, Case::kCorrectionDirect)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_FinishingCell, CorrectionUVMap, Case::kCorrectionUVMap)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_FinishingCell, Dispersion, Case::kDispersion)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_FinishingCell, DispersionFaceMask, Case::kDispersionMask)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_FinishingCell, DispersionV2, Case::kDispersionV2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

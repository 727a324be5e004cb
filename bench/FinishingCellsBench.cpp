// The finishing cells on one 1920 x 1080 RGBA frame with one face: the distortion correction
// cell warping the frame directly and composing its offsets into the UV map (the map cleared
// before each frame, as the effect manager does), the glitch-band dispersion cell without and
// with its face mask, and the radial dispersion cell, each at degree 1. The face masks are
// flat white materials written for the run. Every timed frame ends in glFinish. Times are
// reported, nothing is asserted.

#include <GLES3/gl32.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchGLContext.h"
#include "core/Json.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/engine/EffectPhaser.h"
#include "service/core/Face2DService.h"
#include "service/core/FaceDataObj.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/core/UVMapService.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLTexture.h"
#include "service/image/Image.h"
#include "tests/service/face/SyntheticFace.h"

namespace {

constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 1080;

// A skin-toned frame with fine noise.
std::vector<uint8_t> FramePixels() {
  std::vector<uint8_t> pixels(static_cast<std::size_t>(kFrameWidth) * kFrameHeight * 4);
  uint32_t state = 4242u;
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

// A folder holding a white 250 x 375 face material "mask.png", for the run.
class MaterialFolder {
 public:
  MaterialFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "lv_finishing_bench_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    m_path = pattern + "/";
    ServiceEngine::Image mask(250, 375, ServiceEngine::ImageFormat::RGBA, 1);
    for (int y = 0; y < 375; ++y)
      for (int x = 0; x < 250 * 4; ++x) mask.m_pPlane[0][y * mask.m_nStride[0] + x] = 255;
    if (!mask.Save((m_path + "mask.png").c_str())) m_path.clear();
  }
  ~MaterialFolder() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  MaterialFolder(const MaterialFolder&) = delete;
  MaterialFolder& operator=(const MaterialFolder&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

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
  const MaterialFolder folder;
  if (folder.Path().empty()) {
    state.SkipWithError("no material");
    return;
  }
  ServiceEngine::ServiceContext context;
  context.GetFace2DService()->Initialize();
  const LVCore::lv_json entry = CellEntry(kind);
  EffectEngine::EffectPhaser phaser;
  std::unique_ptr<EffectEngine::EffectBaseCell> cell =
      phaser.GenerateEffect(entry["EffectName"].get<std::string>(), entry);
  if (!cell) {
    state.SkipWithError("the factory made no cell");
    return;
  }
  cell->SetServiceContext(&context);
  cell->Read(entry, folder.Path());
  cell->RegisterRequireData();
  if (!cell->Initialize()) {
    state.SkipWithError("the cell did not initialise");
    return;
  }

  // One face over most of the frame's height, landmarks in frame pixels.
  lvtest::FaceLandmarks face = lvtest::SyntheticFrontalFace();
  for (LVCore::Vector2& p : face)
    p = {960.0f + 0.7f * (p.x - 500.0f), 560.0f + 0.7f * (p.y - 650.0f)};
  ServiceEngine::FaceDataItem item;
  item.m_bHasLandmarks = 1;
  item.m_bHasForeheadLandmarks = 1;
  item.m_nLandmarkCount = static_cast<int32_t>(face.size());
  item.m_pLandmarks = face.data();
  item.m_bHasFaceId = 1;
  item.m_nFaceId = 1;
  ServiceEngine::Face2DService* faces = context.GetFace2DService();
  // The plain dispersion passes need no face data, so the service keeps none for them.
  const bool needsFace = kind != Case::kDispersion && kind != Case::kDispersionV2;
  if (!faces->Update({item}, 1, kFrameWidth, kFrameHeight, kFrameWidth, kFrameHeight) ||
      (needsFace && faces->m_nFaceCount != 1)) {
    state.SkipWithError("the face service did not take the face");
    return;
  }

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
  // Programs link on the first frame, which is not timed; a cell that draws nothing is
  // reported instead.
  cell->Render(&frame);
  glFinish();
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
  for (auto _ : state) {
    if (mapped) {
      uvMap->SetProcImageSize(kFrameWidth, kFrameHeight);
      uvMap->ClearMap();
    }
    frame.ResetRegion();
    cell->Render(&frame);
    glFinish();
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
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

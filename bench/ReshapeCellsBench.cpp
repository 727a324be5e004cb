// The face reshaping cells on one 1920 x 1080 RGBA frame with 1 and 3 synthetic faces at
// strength 1: each cell's Render, every timed frame ending in glFinish. A cell kind is one
// small routine that makes its cell; the frame, the faces and the timing are shared.
// FacialRefine runs the shipped effect file's entry on the offset path and on the
// common-mesh path.

#include <GLES3/gl32.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchGLContext.h"
#include "core/Json.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/engine/EffectPhaser.h"
#include "service/core/Face2DService.h"
#include "service/core/FaceDataObj.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLTexture.h"
#include "tests/service/face/SyntheticFace.h"

namespace {

constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 1080;
constexpr int kJawLandmark = 119;
constexpr int kCheekLandmark = 112;
constexpr int kEyeLandmark = 35;  // the image-left pupil

// A skin-toned frame with fine noise, so that any moved pixel changes the frame.
std::vector<uint8_t> FramePixels() {
  std::vector<uint8_t> pixels(static_cast<std::size_t>(kFrameWidth) * kFrameHeight * 4);
  uint32_t state = 12345u;
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    state = state * 1664525u + 1013904223u;
    const int noise = static_cast<int>(state >> 26) - 32;
    pixels[i] = static_cast<uint8_t>(180 + noise);
    pixels[i + 1] = static_cast<uint8_t>(140 + noise);
    pixels[i + 2] = static_cast<uint8_t>(120 + noise);
    pixels[i + 3] = 255;
  }
  return pixels;
}

// The synthetic face scaled about its centre and placed at (x, y).
lvtest::FaceLandmarks PlacedFace(float scale, float x, float y) {
  lvtest::FaceLandmarks face = lvtest::SyntheticFrontalFace();
  for (LVCore::Vector2& p : face) {
    p = {x + scale * (p.x - 500.0f), y + scale * (p.y - 650.0f)};
  }
  return face;
}

// One face filling most of the frame's height, or three side by side.
std::vector<lvtest::FaceLandmarks> Faces(int count) {
  if (count == 1) return {PlacedFace(0.7f, 960.0f, 540.0f)};
  return {PlacedFace(0.5f, 420.0f, 540.0f), PlacedFace(0.5f, 960.0f, 540.0f),
          PlacedFace(0.5f, 1500.0f, 540.0f)};
}

LVCore::lv_json ShippedEntry(const char* effectName) {
  std::ifstream in(std::string(LV_RESOURCES_DIR) + "/render/Effect/face_reshape_effects.json");
  std::stringstream text;
  text << in.rdbuf();
  const LVCore::lv_json effects = LVCore::lv_json::parse(text.str(), nullptr, false);
  if (effects.is_discarded() || !effects.contains("Effects")) return LVCore::lv_json();
  for (const LVCore::lv_json& entry : effects.at("Effects")) {
    if (entry.value("EffectName", std::string()) == effectName) return entry;
  }
  return LVCore::lv_json();
}

// The bytes of a small square round `centre` of the front frame buffer.
std::vector<uint8_t> ReadSquare(ServiceEngine::GLDoubleBuffer& frame, const LVCore::Vector2& centre) {
  constexpr int kSide = 24;
  std::vector<uint8_t> bytes(static_cast<std::size_t>(kSide) * kSide * 4);
  frame.m_pFrontFBO->Bind();
  glReadPixels(static_cast<int>(centre.x) - kSide / 2, static_cast<int>(centre.y) - kSide / 2, kSide,
               kSide, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return bytes;
}

// Times `cell` (already read, not yet initialised) on the frame with `faceCount` faces. The
// first frame, which links programs and fills the pools, is untimed and must move the first
// face's pixels round landmark `probe` (the jaw unless a cell moves another part).
void RunCell(benchmark::State& state, ServiceEngine::ServiceContext& context,
             EffectEngine::EffectBaseCell& cell, int faceCount, int probe = kJawLandmark) {
  for (const auto& degree : cell.m_vecDegreeParams) degree->SetGlobalDegree(1.0f);
  cell.RegisterRequireData();
  if (!cell.Initialize()) {
    state.SkipWithError("the cell did not initialise");
    return;
  }
  const std::vector<lvtest::FaceLandmarks> faces = Faces(faceCount);
  std::vector<ServiceEngine::FaceDataItem> items(faces.size());
  for (std::size_t i = 0; i < faces.size(); ++i) {
    items[i].m_bHasLandmarks = 1;
    items[i].m_bHasForeheadLandmarks = 1;
    items[i].m_nLandmarkCount = static_cast<int32_t>(faces[i].size());
    items[i].m_pLandmarks = faces[i].data();
    items[i].m_bHasFaceId = 1;
    items[i].m_nFaceId = static_cast<int32_t>(i + 1);
  }
  ServiceEngine::Face2DService* faceService = context.GetFace2DService();
  if (!faceService->Update(items, static_cast<int32_t>(items.size()), kFrameWidth, kFrameHeight,
                           kFrameWidth, kFrameHeight) ||
      faceService->m_nFaceCount != faceCount) {
    state.SkipWithError("the face service did not take the faces");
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
  const LVCore::Vector2 jaw = faces[0][probe];
  const std::vector<uint8_t> before = ReadSquare(frame, jaw);
  cell.Render(&frame);
  glFinish();
  if (ReadSquare(frame, jaw) == before) {
    state.SkipWithError("the cell moved nothing at the jaw");
    return;
  }
  for (auto _ : state) {
    cell.Render(&frame);
    glFinish();
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The facial refine cell from the shipped entry, on the offset or the common-mesh path.
void BM_ReshapeFacialRefine(benchmark::State& state, bool commonMesh) {
  if (!LvBench::MakeContextCurrent()) {
    state.SkipWithError("no ES 3 context");
    return;
  }
  LVCore::lv_json entry = ShippedEntry("FacialRefine");
  if (entry.is_null()) {
    state.SkipWithError("no FacialRefine entry in the shipped effect file");
    return;
  }
  entry["SwitchOpt"]["CommonMesh"] = commonMesh;
  ServiceEngine::ServiceContext context;
  context.GetFace2DService()->Initialize();
  EffectEngine::EffectPhaser phaser;
  std::unique_ptr<EffectEngine::EffectBaseCell> cell = phaser.GenerateEffect("FacialRefine", entry);
  if (!cell) {
    state.SkipWithError("the factory made no cell");
    return;
  }
  cell->SetServiceContext(&context);
  cell->Read(entry, "");
  RunCell(state, context, *cell, static_cast<int>(state.range(0)));
  cell.reset();
}

// The local warp cell from the shipped entry: both cheekbones and both temples.
void BM_ReshapeLocalWarp(benchmark::State& state) {
  if (!LvBench::MakeContextCurrent()) {
    state.SkipWithError("no ES 3 context");
    return;
  }
  const LVCore::lv_json entry = ShippedEntry("LocalWarp");
  if (entry.is_null()) {
    state.SkipWithError("no LocalWarp entry in the shipped effect file");
    return;
  }
  ServiceEngine::ServiceContext context;
  context.GetFace2DService()->Initialize();
  EffectEngine::EffectPhaser phaser;
  std::unique_ptr<EffectEngine::EffectBaseCell> cell = phaser.GenerateEffect("LocalWarp", entry);
  if (!cell) {
    state.SkipWithError("the factory made no cell");
    return;
  }
  cell->SetServiceContext(&context);
  cell->Read(entry, "");
  RunCell(state, context, *cell, static_cast<int>(state.range(0)), kCheekLandmark);
  cell.reset();
}

// The eye refine cell from the shipped entry: every control at 1 (move, angle, size, height
// and width passes).
void BM_ReshapeEyeRefine(benchmark::State& state) {
  if (!LvBench::MakeContextCurrent()) {
    state.SkipWithError("no ES 3 context");
    return;
  }
  const LVCore::lv_json entry = ShippedEntry("EyeRefine");
  if (entry.is_null()) {
    state.SkipWithError("no EyeRefine entry in the shipped effect file");
    return;
  }
  ServiceEngine::ServiceContext context;
  context.GetFace2DService()->Initialize();
  EffectEngine::EffectPhaser phaser;
  std::unique_ptr<EffectEngine::EffectBaseCell> cell = phaser.GenerateEffect("EyeRefine", entry);
  if (!cell) {
    state.SkipWithError("the factory made no cell");
    return;
  }
  cell->SetServiceContext(&context);
  cell->Read(entry, "");
  RunCell(state, context, *cell, static_cast<int>(state.range(0)), kEyeLandmark);
  cell.reset();
}

// The offset-map reshape cell from the shipped entry: the face-shape and eye maps.
void BM_ReshapeFacialRefineV2(benchmark::State& state) {
  if (!LvBench::MakeContextCurrent()) {
    state.SkipWithError("no ES 3 context");
    return;
  }
  const LVCore::lv_json entry = ShippedEntry("FacialRefineV2");
  if (entry.is_null()) {
    state.SkipWithError("no FacialRefineV2 entry in the shipped effect file");
    return;
  }
  ServiceEngine::ServiceContext context;
  context.GetFace2DService()->Initialize();
  EffectEngine::EffectPhaser phaser;
  std::unique_ptr<EffectEngine::EffectBaseCell> cell = phaser.GenerateEffect("FacialRefineV2", entry);
  if (!cell) {
    state.SkipWithError("the factory made no cell");
    return;
  }
  cell->SetServiceContext(&context);
  // The parts name their images beside the effect file.
  cell->Read(entry, std::string(LV_RESOURCES_DIR) + "/render/Effect/");
  RunCell(state, context, *cell, static_cast<int>(state.range(0)));
  cell.reset();
}

}  // namespace

BENCHMARK(BM_ReshapeLocalWarp)
    ->ArgName("faces")
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ReshapeFacialRefine, Offset, false)
    ->ArgName("faces")
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ReshapeFacialRefine, CommonMesh, true)
    ->ArgName("faces")
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ReshapeEyeRefine)
    ->ArgName("faces")
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ReshapeFacialRefineV2)
    ->ArgName("faces")
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

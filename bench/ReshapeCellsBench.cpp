// The face reshaping cells on one 1920 x 1080 RGBA frame with 1 and 3 synthetic faces at
// strength 1: each cell's Render, every timed frame ending in glFinish. A cell kind is one
// small routine that makes its cell; the frame, the faces and the timing are shared.
// FacialRefine runs the shipped effect file's entry on the offset path and on the
// common-mesh path.

#include <GLES3/gl32.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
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
#include "service/core/Face3DService.h"
#include "service/core/FaceDataObj.h"
#include "service/core/ServiceContext.h"
#include "service/face/DL3DFaceInfo.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLVertexBufferObject.h"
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
constexpr int kOutlineLandmark = 109;  // the image-left end of the face contour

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

// The head-narrow cell from the shipped entry: the outline drawn toward the anchor.
void BM_ReshapeHeadNarrow(benchmark::State& state) {
  if (!LvBench::MakeContextCurrent()) {
    state.SkipWithError("no ES 3 context");
    return;
  }
  const LVCore::lv_json entry = ShippedEntry("HeadNarrowGroup");
  if (entry.is_null()) {
    state.SkipWithError("no HeadNarrowGroup entry in the shipped effect file");
    return;
  }
  ServiceEngine::ServiceContext context;
  context.GetFace2DService()->Initialize();
  EffectEngine::EffectPhaser phaser;
  std::unique_ptr<EffectEngine::EffectBaseCell> cell = phaser.GenerateEffect("HeadNarrowGroup", entry);
  if (!cell) {
    state.SkipWithError("the factory made no cell");
    return;
  }
  cell->SetServiceContext(&context);
  cell->Read(entry, "");
  RunCell(state, context, *cell, static_cast<int>(state.range(0)), kOutlineLandmark);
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

// A flat grid of n x n vertices over [-1, 1]^2 as OBJ text; with `pull`, the inner vertices
// pulled towards the middle in x (the border stays).
std::string Refine3DGridObj(int n, float pull) {
  std::ostringstream text;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const float x = -1.0f + 2.0f * i / (n - 1);
      const float y = -1.0f + 2.0f * j / (n - 1);
      text << "v " << x - pull * x * (1 - x * x) * (1 - y * y) << " " << y << " 0\n";
    }
  return text.str();
}

// The 3D facial refine cell with test records: per face a 33 x 33 grid mesh projected over
// the face's landmark box, the grid's triangles as mesh type 0, models written to a scratch
// folder. Nothing in the engine fills these records.
void BM_ReshapeFacialRefine3D(benchmark::State& state) {
  if (!LvBench::MakeContextCurrent()) {
    state.SkipWithError("no ES 3 context");
    return;
  }
  constexpr int kGrid = 33;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / "lv_bench_facial_refine_3d";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "mean.obj") << Refine3DGridObj(kGrid, 0.0f);
  std::ofstream(folder / "reshape.obj") << Refine3DGridObj(kGrid, 4.0f);

  ServiceEngine::ServiceContext context;
  context.GetFace2DService()->Initialize();
  ServiceEngine::GLResourceService* resources = context.GetGLResourceService();
  std::vector<float> mesh;
  std::vector<uint16_t> indices;
  for (int j = 0; j < kGrid; ++j)
    for (int i = 0; i < kGrid; ++i) {
      mesh.insert(mesh.end(), {-1.0f + 2.0f * i / (kGrid - 1), -1.0f + 2.0f * j / (kGrid - 1), 0});
      if (i + 1 == kGrid || j + 1 == kGrid) continue;
      const auto a = static_cast<uint16_t>(j * kGrid + i);
      const auto c = static_cast<uint16_t>(a + kGrid);
      indices.insert(indices.end(), {a, static_cast<uint16_t>(a + 1), c,
                                     static_cast<uint16_t>(a + 1), static_cast<uint16_t>(c + 1), c});
    }
  auto elements = resources->GenIsolateEboAsSharedPtr(-1);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elements->m_nEboId);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 2), indices.data(),
               GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  elements->m_nCount = static_cast<int32_t>(indices.size());
  elements->m_nSize = static_cast<int64_t>(indices.size() * 2);
  elements->m_nUsage = GL_STATIC_DRAW;
  ServiceEngine::Face3DService* face3D = context.GetFace3DService();
  face3D->SetFace3DModelElementBufferForTesting(0, elements);
  const std::vector<lvtest::FaceLandmarks> faces = Faces(static_cast<int>(state.range(0)));
  for (std::size_t f = 0; f < faces.size(); ++f) {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (const LVCore::Vector2& p : faces[f]) {
      x0 = std::min(x0, p.x);
      y0 = std::min(y0, p.y);
      x1 = std::max(x1, p.x);
      y1 = std::max(y1, p.y);
    }
    auto info = std::make_shared<ServiceEngine::DL3DFaceInfo>();
    info->m_bIsFilled = true;
    // Model [-1, 1]^2 onto the landmark box, in clip space.
    const float sx = (x1 - x0) / kFrameWidth, sy = (y1 - y0) / kFrameHeight;
    const float tx = (x0 + x1) / kFrameWidth - 1.0f, ty = (y0 + y1) / kFrameHeight - 1.0f;
    const float mvp[16] = {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, -0.5f, 0, tx, ty, 0, 1};
    std::copy(mvp, mvp + 16, info->m_fMatrices);
    info->m_fFaceRect[0] = x0;
    info->m_fFaceRect[1] = y0;
    info->m_fFaceRect[2] = x1 - x0;
    info->m_fFaceRect[3] = y1 - y0;
    info->m_pMeshVbo = resources->GenIsolateVboAsSharedPtr(-1);
    info->m_pMeshVbo->FillData(static_cast<int64_t>(mesh.size() * sizeof(float)), mesh.data(), 12,
                               kGrid * kGrid, 1, GL_DYNAMIC_DRAW);
    face3D->SetFace3DInfoForTesting(static_cast<int32_t>(f + 1), info);
  }
  const LVCore::lv_json entry = {{"EffectName", "FacialRefine3D"},
                                 {"Paths", {"reshape.obj", "mean.obj"}},
                                 {"MeshType", 0},
                                 {"DegreeParam", {{"ParamFlag", 200}, {"Default", 1.0}}}};
  EffectEngine::EffectPhaser phaser;
  std::unique_ptr<EffectEngine::EffectBaseCell> cell = phaser.GenerateEffect("FacialRefine3D", entry);
  if (!cell) {
    state.SkipWithError("the factory made no cell");
    return;
  }
  cell->SetServiceContext(&context);
  cell->Read(entry, folder.string() + "/");
  RunCell(state, context, *cell, static_cast<int>(state.range(0)));
  cell.reset();
  face3D->SetFace3DModelElementBufferForTesting(0, nullptr);
  for (std::size_t f = 0; f < faces.size(); ++f) {
    face3D->SetFace3DInfoForTesting(static_cast<int32_t>(f + 1), nullptr);
  }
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
BENCHMARK(BM_ReshapeHeadNarrow)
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
BENCHMARK(BM_ReshapeFacialRefine3D)
    ->ArgName("faces")
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

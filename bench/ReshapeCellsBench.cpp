// The face reshaping cells on one 1920 x 1080 RGBA frame with 1 and 3 synthetic faces at
// strength 1: each cell's Render, every timed frame ending in glFinish. A cell kind is one
// small routine that makes its cell; the frame, the faces and the timing are shared.
// FacialRefine runs the shipped effect file's entry on the offset path and on the
// common-mesh path.

#include <GLES3/gl32.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchGLContext.h"
#include "CellBenchSupport.h"
#include "core/Json.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/EffectBaseCell.h"
#include "service/core/Face2DService.h"
#include "service/core/Face3DService.h"
#include "service/core/ServiceContext.h"
#include "service/face/DL3DFaceInfo.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLVertexBufferObject.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "tests/service/face/SyntheticFace.h"

namespace {

using LvBench::kFrameHeight;
using LvBench::kFrameWidth;
constexpr int kJawLandmark = 119;
constexpr int kCheekLandmark = 112;
constexpr int kEyeLandmark = 35;  // the image-left pupil
constexpr int kOutlineLandmark = 109;  // the image-left end of the face contour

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
  if (!LvBench::InitializeCell(state, cell)) return;
  const std::vector<lvtest::FaceLandmarks> faces = LvBench::Faces(faceCount);
  if (!LvBench::GiveFaces(state, context, LvBench::FaceItems(faces))) return;

  // Six bits of noise, so that any moved pixel changes the frame.
  LvBench::CellFrame target(state, context, LvBench::NoisyFrame(LvBench::kWarmSkin, 12345u, 6));
  if (!target.Ready()) return;
  ServiceEngine::GLDoubleBuffer& frame = target.Buffer();
  const LVCore::Vector2 jaw = faces[0][probe];
  const std::vector<uint8_t> before = ReadSquare(frame, jaw);
  LvBench::DrawFirstFrame(state, cell, frame, false);
  if (ReadSquare(frame, jaw) == before) {
    state.SkipWithError("the cell moved nothing at the jaw");
    return;
  }
  LvBench::TimeRender(state, cell, frame);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Times the shipped entry `name`, changed by `edit` when given, with its images read from
// `folder`, on the frame with state.range(0) faces; `probe` as for RunCell.
void RunShippedCell(benchmark::State& state, const char* name, int probe,
                    const std::string& folder = "",
                    const std::function<void(LVCore::lv_json&)>& edit = nullptr) {
  if (!LvBench::MakeContextCurrent()) {
    state.SkipWithError("no ES 3 context");
    return;
  }
  LVCore::lv_json entry = ShippedEntry(name);
  if (entry.is_null()) {
    state.SkipWithError(("no " + std::string(name) + " entry in the shipped effect file").c_str());
    return;
  }
  if (edit) edit(entry);
  ServiceEngine::ServiceContext context;
  context.GetFace2DService()->Initialize();
  std::unique_ptr<EffectEngine::EffectBaseCell> cell =
      LvBench::ReadCell(state, context, entry, folder);
  if (!cell) return;
  RunCell(state, context, *cell, static_cast<int>(state.range(0)), probe);
  cell.reset();
}

// The facial refine cell from the shipped entry, on the offset or the common-mesh path.
void BM_ReshapeFacialRefine(benchmark::State& state, bool commonMesh) {
  RunShippedCell(state, "FacialRefine", kJawLandmark, "", [commonMesh](LVCore::lv_json& entry) {
    entry["SwitchOpt"]["CommonMesh"] = commonMesh;
  });
}

// The local warp cell from the shipped entry: both cheekbones and both temples.
void BM_ReshapeLocalWarp(benchmark::State& state) {
  RunShippedCell(state, "LocalWarp", kCheekLandmark);
}

// The head-narrow cell from the shipped entry: the outline drawn toward the anchor.
void BM_ReshapeHeadNarrow(benchmark::State& state) {
  RunShippedCell(state, "HeadNarrowGroup", kOutlineLandmark);
}

// The eye refine cell from the shipped entry: every control at 1 (move, angle, size, height
// and width passes).
void BM_ReshapeEyeRefine(benchmark::State& state) {
  RunShippedCell(state, "EyeRefine", kEyeLandmark);
}

// The offset-map reshape cell from the shipped entry: the face-shape and eye maps. The parts
// name their images beside the effect file.
void BM_ReshapeFacialRefineV2(benchmark::State& state) {
  RunShippedCell(state, "FacialRefineV2", kJawLandmark,
                 std::string(LV_RESOURCES_DIR) + "/render/Effect/");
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
  const LvBench::ScratchFolder folder("lv_bench_facial_refine_3d");
  if (folder.Path().empty()) {
    state.SkipWithError("no scratch folder");
    return;
  }
  std::ofstream(folder.Path() + "mean.obj") << Refine3DGridObj(kGrid, 0.0f);
  std::ofstream(folder.Path() + "reshape.obj") << Refine3DGridObj(kGrid, 4.0f);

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
  const std::vector<lvtest::FaceLandmarks> faces = LvBench::Faces(static_cast<int>(state.range(0)));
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
  std::unique_ptr<EffectEngine::EffectBaseCell> cell =
      LvBench::ReadCell(state, context, entry, folder.Path());
  if (cell) RunCell(state, context, *cell, static_cast<int>(state.range(0)));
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

// The pseudo-3D relighting cells on one 1920 x 1080 RGBA frame: the face-mask and the
// normal-image variants with one face or three, at processing scale 0.5 and 1, with
// framebuffer fetch (the lighting pass draws in place) and without it (it draws into the back
// buffer, then the pair swaps). The faces are the synthetic face through the 2D and 3D face
// services, their pseudo-3D meshes made once, as the services hold them for a frame. The GPU
// is reported as an Adreno so that fetch is offered; "ForceDisableFBOFetch" turns it off.
// Every timed frame ends in glFinish. Times are reported, nothing is asserted.

#include <GLES3/gl32.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BenchGLContext.h"
#include "CellBenchSupport.h"
#include "core/Json.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/finishing/EffectPanoLightPseudo3DBaseCell.h"
#include "effect/finishing/GLPanoLightBaseProcessFilter.h"
#include "service/core/Face2DService.h"
#include "service/core/Face3DService.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/image/Image.h"
#include "tests/service/face/SyntheticFace.h"

namespace {

using LvBench::kFrameHeight;
using LvBench::kFrameWidth;

// Writes a 256 x 256 normal image to `path`: inside `radius` (of the unit square, about its
// middle) the normal leans by `lean` times the offset, outside it is flat.
bool WriteNormalImage(const std::string& path, float lean, float radius) {
  ServiceEngine::Image image(256, 256, ServiceEngine::ImageFormat::RGBA, 1);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const float u = (x + 0.5f) / 256 - 0.5f, v = (y + 0.5f) / 256 - 0.5f;
      const bool inside = u * u + v * v < radius * radius;
      float n[3] = {inside ? lean * u / std::min(radius, 0.5f) : 0.0f,
                    inside ? lean * v / std::min(radius, 0.5f) : 0.0f, 1.0f};
      const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      uint8_t* p = image.m_pPlane[0] + y * image.m_nStride[0] + 4 * x;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((n[c] / length * 0.5f + 0.5f) * 255 + 0.5f);
      p[3] = 255;
    }
  return image.Save(path.c_str());
}

LVCore::lv_json CellEntry(bool normal, float scale, bool fetch) {
  LVCore::lv_json entry = {
      {"EffectName", "PanoLightPseudo3D"},
      {"Type", normal ? "Normal" : "FaceMask"},
      {"BlendType", 9},
      {"BlurInterval", 2.0},
      {"ScaleFactor", scale},
      {"BaseColor", {60, 60, 60, 1.0}},
      {"DirLightPos", {-60.0, -40.0, 100.0, 80.0, 20.0, 100.0}},
      {"DirLightColor", {255, 240, 220, 0.6, 170, 190, 255, 0.3}},
      {"ShadowOpt", {{"MinVal", 0.2}, {"MaxVal", 0.8}, {"Threshold", 0.7}}},
      {"NormalMixWeight", 0.6},
      {"ForceDisableFBOFetch", !fetch},
      {"DegreeParam", {{"ParamFlag", 305}, {"Default", 1.0}}}};
  entry["Paths"] = normal ? LVCore::lv_json{"whole.png", "face.png"} : LVCore::lv_json{"whole.png"};
  return entry;
}

// Arguments: variant (0 face mask, 1 normal image), faces (1 or 3), scale in percent, fetch.
void BM_RelightCell(benchmark::State& state) {
  const bool normal = state.range(0) == 1;
  const int faceCount = static_cast<int>(state.range(1));
  const float scale = static_cast<float>(state.range(2)) / 100.0f;
  const bool fetch = state.range(3) == 1;
  if (!LvBench::MakeContextCurrent()) {
    state.SkipWithError("no ES 3 context");
    return;
  }
  // The two normal images of the run: "whole.png" with a gentle dome over the frame,
  // "face.png" a half sphere over the middle of the face mesh's texture space.
  const LvBench::ScratchFolder folder("lv_relight_bench");
  if (folder.Path().empty() || !WriteNormalImage(folder.Path() + "whole.png", 0.15f, 10.0f) ||
      !WriteNormalImage(folder.Path() + "face.png", 0.8f, 0.25f)) {
    state.SkipWithError("no normal images");
    return;
  }
  LvBench::ReportedAdreno gpu;
  ServiceEngine::ServiceContext context;
  context.GetFace2DService()->Initialize();
  const LVCore::lv_json entry = CellEntry(normal, scale, fetch);
  std::unique_ptr<EffectEngine::EffectBaseCell> made =
      LvBench::ReadCell(state, context, entry, folder.Path());
  if (!made) return;
  auto* cell = dynamic_cast<EffectEngine::EffectPanoLightPseudo3DBaseCell*>(made.get());
  if (cell == nullptr) {
    state.SkipWithError("the factory made no relighting cell");
    return;
  }
  for (const auto& degree : cell->m_vecDegreeParams) degree->SetGlobalDegree(1.0f);
  cell->RegisterRequireData();
  if (!LvBench::InitializeCell(state, *cell)) return;
  if (cell->m_pProcessFilter->m_bUseFBOFetch != fetch) {
    state.SkipWithError("the cell does not take the requested path");
    return;
  }

  // The faces and their pseudo-3D meshes, as the services hold them for the frame.
  const std::vector<lvtest::FaceLandmarks> faces = LvBench::Faces(faceCount);
  const std::vector<ServiceEngine::FaceDataItem> items = LvBench::FaceItems(faces);
  if (!LvBench::GiveFaces(state, context, items)) return;
  context.GetGlobalStateService()->m_nProcWidth = kFrameWidth;
  context.GetGlobalStateService()->m_nProcHeight = kFrameHeight;
  ServiceEngine::Face3DService* faces3d = context.GetFace3DService();
  faces3d->ResetFrameData();
  faces3d->Update(items, faceCount);
  for (int i = 1; i <= faceCount; ++i) {
    if (faces3d->GetPanoLightPseudo3DInfo(i) == nullptr) {
      state.SkipWithError("a face has no pseudo-3D mesh");
      return;
    }
  }

  LvBench::CellFrame target(state, context, LvBench::NoisyFrame(LvBench::kWarmSkin));
  if (!target.Ready()) return;
  ServiceEngine::GLDoubleBuffer& frame = target.Buffer();
  // A cell that does not draw is reported, not timed.
  if (!LvBench::DrawFirstFrame(state, *cell, frame, !fetch)) return;
  LvBench::TimeRender(state, *cell, frame);
  made.reset();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace

BENCHMARK(BM_RelightCell)
    ->ArgNames({"normal", "faces", "scale", "fetch"})
    ->ArgsProduct({{0, 1}, {1, 3}, {50, 100}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

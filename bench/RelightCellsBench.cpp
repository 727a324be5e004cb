// The pseudo-3D relighting cells on one 1920 x 1080 RGBA frame: the face-mask and the
// normal-image variants with one face or three, at processing scale 0.5 and 1, with
// framebuffer fetch (the lighting pass draws in place) and without it (it draws into the back
// buffer, then the pair swaps). The faces are the synthetic face through the 2D and 3D face
// services, their pseudo-3D meshes made once, as the services hold them for a frame. The GPU
// is reported as an Adreno so that fetch is offered; "ForceDisableFBOFetch" turns it off.
// Every timed frame ends in glFinish. Times are reported, nothing is asserted.

#include <GLES3/gl32.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchGLContext.h"
#include "core/Json.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/engine/EffectPhaser.h"
#include "effect/finishing/EffectPanoLightPseudo3DBaseCell.h"
#include "effect/finishing/GLPanoLightBaseProcessFilter.h"
#include "lv_platform/GLIdentity.h"
#include "service/core/Face2DService.h"
#include "service/core/Face3DService.h"
#include "service/core/FaceDataObj.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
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
  uint32_t state = 12345u;
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    state = state * 1664525u + 1013904223u;
    const int noise = static_cast<int>(state >> 28) - 8;
    pixels[i] = static_cast<uint8_t>(180 + noise);
    pixels[i + 1] = static_cast<uint8_t>(140 + noise);
    pixels[i + 2] = static_cast<uint8_t>(120 + noise);
    pixels[i + 3] = 255;
  }
  return pixels;
}

// A folder holding the two normal images of the run: "whole.png" with a gentle dome over the
// frame, "face.png" a half sphere over the middle of the face mesh's texture space.
class NormalFolder {
 public:
  NormalFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lv_relight_bench_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    m_path = pattern + "/";
    if (!Write("whole.png", 0.15f, 10.0f) || !Write("face.png", 0.8f, 0.25f)) m_path.clear();
  }
  ~NormalFolder() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  NormalFolder(const NormalFolder&) = delete;
  NormalFolder& operator=(const NormalFolder&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  // 256 x 256: inside `radius` (of the unit square, about its middle) the normal leans by
  // `lean` times the offset, outside it is flat.
  bool Write(const char* name, float lean, float radius) {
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
    return image.Save((m_path + name).c_str());
  }

  std::string m_path;
};

// The synthetic face scaled about its centre and placed at (x, y).
lvtest::FaceLandmarks PlacedFace(float scale, float x, float y) {
  lvtest::FaceLandmarks face = lvtest::SyntheticFrontalFace();
  for (LVCore::Vector2& p : face) p = {x + scale * (p.x - 500.0f), y + scale * (p.y - 650.0f)};
  return face;
}

// One face filling most of the frame's height, or three side by side.
std::vector<lvtest::FaceLandmarks> Faces(int count) {
  if (count == 1) return {PlacedFace(0.7f, 960.0f, 540.0f)};
  return {PlacedFace(0.5f, 420.0f, 540.0f), PlacedFace(0.5f, 960.0f, 540.0f),
          PlacedFace(0.5f, 1500.0f, 540.0f)};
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
  const NormalFolder folder;
  if (folder.Path().empty()) {
    state.SkipWithError("no normal images");
    return;
  }
  AdrenoIdentity gpu;
  ServiceEngine::ServiceContext context;
  context.GetFace2DService()->Initialize();
  const LVCore::lv_json entry = CellEntry(normal, scale, fetch);
  EffectEngine::EffectPhaser phaser;
  std::unique_ptr<EffectEngine::EffectBaseCell> made =
      phaser.GenerateEffect("PanoLightPseudo3D", entry);
  auto* cell = dynamic_cast<EffectEngine::EffectPanoLightPseudo3DBaseCell*>(made.get());
  if (cell == nullptr) {
    state.SkipWithError("the factory made no relighting cell");
    return;
  }
  cell->SetServiceContext(&context);
  cell->Read(entry, folder.Path());
  for (const auto& degree : cell->m_vecDegreeParams) degree->SetGlobalDegree(1.0f);
  cell->RegisterRequireData();
  if (!cell->Initialize()) {
    state.SkipWithError("the cell did not initialise");
    return;
  }
  if (cell->m_pProcessFilter->m_bUseFBOFetch != fetch) {
    state.SkipWithError("the cell does not take the requested path");
    return;
  }

  // The faces and their pseudo-3D meshes, as the services hold them for the frame.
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
  ServiceEngine::Face2DService* faces2d = context.GetFace2DService();
  if (!faces2d->Update(items, faceCount, kFrameWidth, kFrameHeight, kFrameWidth, kFrameHeight) ||
      faces2d->m_nFaceCount != faceCount) {
    state.SkipWithError("the face service did not take the faces");
    return;
  }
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
  // Programs link and the pools fill on the first frame; a cell that does not draw is
  // reported, not timed.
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
  made.reset();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace

BENCHMARK(BM_RelightCell)
    ->ArgNames({"normal", "faces", "scale", "fetch"})
    ->ArgsProduct({{0, 1}, {1, 3}, {50, 100}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

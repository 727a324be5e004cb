#pragma once
// What the GL cell benchmarks set up alike: the 1920 x 1080 frame of a noisy skin tone they
// draw on, the synthetic faces as the face service takes them, the Adreno the GPU is reported
// as so that framebuffer fetch is offered, a scratch folder for the materials a run writes, a
// cell made and read from one JSON entry, the double buffer over the frame, and the timed
// loop whose every frame ends in glFinish. A step that fails marks the run skipped with its
// reason and returns false (or null), so that a cell that cannot run is reported, not timed.

#include <GLES3/gl32.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "core/Json.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/engine/EffectPhaser.h"
#include "lv_platform/GLIdentity.h"
#include "service/core/Face2DService.h"
#include "service/core/FaceDataObj.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLTexture.h"
#include "tests/service/face/SyntheticFace.h"

namespace LvBench {

constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 1080;

// The base colour of a frame, before the noise.
struct SkinTone {
  int r;
  int g;
  int b;
};
constexpr SkinTone kFairSkin = {200, 150, 130};
constexpr SkinTone kWarmSkin = {180, 140, 120};

// A frame-sized RGBA frame of `tone` with fine noise, so that edge-preserving weights vary as
// on a face and a moved pixel changes the frame: each pixel's colour channels move together
// by the top `noiseBits` bits of the next value of a linear congruential sequence started at
// `seed`, centred on 0. Alpha is 255.
inline std::vector<uint8_t> NoisyFrame(SkinTone tone, uint32_t seed = 12345u, int noiseBits = 4) {
  std::vector<uint8_t> pixels(static_cast<std::size_t>(kFrameWidth) * kFrameHeight * 4);
  const int centre = 1 << (noiseBits - 1);
  uint32_t state = seed;
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    state = state * 1664525u + 1013904223u;
    const int noise = static_cast<int>(state >> (32 - noiseBits)) - centre;
    pixels[i] = static_cast<uint8_t>(tone.r + noise);
    pixels[i + 1] = static_cast<uint8_t>(tone.g + noise);
    pixels[i + 2] = static_cast<uint8_t>(tone.b + noise);
    pixels[i + 3] = 255;
  }
  return pixels;
}

// The synthetic face scaled about its centre and placed at (x, y), in frame pixels.
inline lvtest::FaceLandmarks PlacedFace(float scale, float x, float y) {
  lvtest::FaceLandmarks face = lvtest::SyntheticFrontalFace();
  for (LVCore::Vector2& p : face) p = {x + scale * (p.x - 500.0f), y + scale * (p.y - 650.0f)};
  return face;
}

// One face filling most of the frame's height, or three side by side.
inline std::vector<lvtest::FaceLandmarks> Faces(int count) {
  if (count == 1) return {PlacedFace(0.7f, 960.0f, 540.0f)};
  return {PlacedFace(0.5f, 420.0f, 540.0f), PlacedFace(0.5f, 960.0f, 540.0f),
          PlacedFace(0.5f, 1500.0f, 540.0f)};
}

// The face service's items for `faces`, with landmarks and forehead landmarks and ids from 1;
// they point into `faces`, which must outlive them.
inline std::vector<ServiceEngine::FaceDataItem> FaceItems(
    const std::vector<lvtest::FaceLandmarks>& faces) {
  std::vector<ServiceEngine::FaceDataItem> items(faces.size());
  for (std::size_t i = 0; i < faces.size(); ++i) {
    items[i].m_bHasLandmarks = 1;
    items[i].m_bHasForeheadLandmarks = 1;
    items[i].m_nLandmarkCount = static_cast<int32_t>(faces[i].size());
    items[i].m_pLandmarks = faces[i].data();
    items[i].m_bHasFaceId = 1;
    items[i].m_nFaceId = static_cast<int32_t>(i + 1);
  }
  return items;
}

// Gives `items` to the context's face service as the faces of a frame-sized frame. With
// `mustKeep`, the service must also hold every one of them afterwards (it keeps none when
// no cell asked for face data).
inline bool GiveFaces(benchmark::State& state, ServiceEngine::ServiceContext& context,
                      const std::vector<ServiceEngine::FaceDataItem>& items, bool mustKeep = true) {
  ServiceEngine::Face2DService* faces = context.GetFace2DService();
  const auto count = static_cast<int32_t>(items.size());
  if (!faces->Update(items, count, kFrameWidth, kFrameHeight, kFrameWidth, kFrameHeight) ||
      (mustKeep && faces->m_nFaceCount != count)) {
    state.SkipWithError("the face service did not take the faces");
    return false;
  }
  return true;
}

// The GPU reported as an Adreno for the lifetime of the object, so that the cells offer
// framebuffer fetch; an entry's "ForceDisableFBOFetch" still turns it off.
class ReportedAdreno {
 public:
  ReportedAdreno() {
    lv_platform::SetGLStringOverride(GL_VENDOR, "Qualcomm");
    lv_platform::SetGLStringOverride(GL_RENDERER, "Adreno (TM) 740");
  }
  ~ReportedAdreno() { lv_platform::ClearGLStringOverrides(); }
  ReportedAdreno(const ReportedAdreno&) = delete;
  ReportedAdreno& operator=(const ReportedAdreno&) = delete;
};

// A new folder below the temporary directory, its name `prefix` and a unique tail, removed
// with all it holds at the end of the run. Path() ends in '/' and is empty when no folder
// could be made.
class ScratchFolder {
 public:
  explicit ScratchFolder(const char* prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "_XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr) m_path = pattern + "/";
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// The cell that `entry`'s "EffectName" (and "Type") name, given `context` and read from
// `entry` with its materials in `folder`; not yet initialised. Null when the factory knows no
// such cell.
inline std::unique_ptr<EffectEngine::EffectBaseCell> ReadCell(
    benchmark::State& state, ServiceEngine::ServiceContext& context, const LVCore::lv_json& entry,
    const std::string& folder) {
  EffectEngine::EffectPhaser phaser;
  std::unique_ptr<EffectEngine::EffectBaseCell> cell =
      phaser.GenerateEffect(entry["EffectName"].get<std::string>(), entry);
  if (!cell) {
    state.SkipWithError("the factory made no cell");
    return nullptr;
  }
  cell->SetServiceContext(&context);
  cell->Read(entry, folder);
  return cell;
}

// Initialises the cell: its programs and filters are made here.
inline bool InitializeCell(benchmark::State& state, EffectEngine::EffectBaseCell& cell) {
  if (!cell.Initialize()) {
    state.SkipWithError("the cell did not initialise");
    return false;
  }
  return true;
}

// The double buffer a cell draws on: two frame-sized textures, both holding `pixels` at the
// start, bound to `context`. Check Ready() before drawing.
class CellFrame {
 public:
  CellFrame(benchmark::State& state, ServiceEngine::ServiceContext& context,
            const std::vector<uint8_t>& pixels)
      : m_front(kFrameWidth, kFrameHeight, pixels.data(), GL_RGBA),
        m_back(kFrameWidth, kFrameHeight, pixels.data(), GL_RGBA) {
    m_buffer.m_pServiceContextRef = &context;
    m_ready = m_buffer.SetData(m_front.m_nTextureId, m_back.m_nTextureId, kFrameWidth,
                               kFrameHeight, 0, 0, GL_RGBA);
    if (!m_ready) state.SkipWithError("no frame buffers");
  }
  CellFrame(const CellFrame&) = delete;
  CellFrame& operator=(const CellFrame&) = delete;
  bool Ready() const { return m_ready; }
  ServiceEngine::GLDoubleBuffer& Buffer() { return m_buffer; }

 private:
  ServiceEngine::GLTexture m_front;
  ServiceEngine::GLTexture m_back;
  ServiceEngine::GLDoubleBuffer m_buffer;  // made after, and so gone before, its textures
  bool m_ready = false;
};

// Draws the first frame, untimed: programs link and the pools fill on it. With `mustSwap`,
// the cell must have drawn into the back buffer and swapped the pair.
inline bool DrawFirstFrame(benchmark::State& state, EffectEngine::EffectBaseCell& cell,
                           ServiceEngine::GLDoubleBuffer& frame, bool mustSwap) {
  ServiceEngine::GLFrameBufferObject* first = frame.m_pFrontFBO;
  cell.Render(&frame);
  glFinish();
  if (mustSwap && frame.m_pFrontFBO == first) {
    state.SkipWithError("the cell did not draw into the back buffer");
    return false;
  }
  return true;
}

// Times `step` once an iteration, each ending in glFinish, and reports the frames a second.
template <typename Step>
void TimeFrames(benchmark::State& state, Step&& step) {
  for (auto _ : state) {
    step();
    glFinish();
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Times the cell's Render on `frame`.
inline void TimeRender(benchmark::State& state, EffectEngine::EffectBaseCell& cell,
                       ServiceEngine::GLDoubleBuffer& frame) {
  TimeFrames(state, [&] { cell.Render(&frame); });
}

}  // namespace LvBench

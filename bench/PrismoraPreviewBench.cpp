// One 1920 x 1080 preview frame through the exported PrismoraPreview with the shipped
// resources and an empty faces record, built as a caller builds it: the umbrella header and
// the shared library only. Two forms: RGBA texture in and out at orientation 1 on a context
// the benchmark opens with the exported EGLEnv, and the NV21 CPU image form drawing in the
// renderer's own context. Every timed texture frame ends in glFinish; nothing is asserted.

#include <GLES3/gl32.h>
#include <Lucernova/Lucernova.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 1080;

// The caller's context: opened once for the whole run and left current.
bool CallerContext() {
  static Lucernova::EGLEnv* const env = [] {
    auto* made = new Lucernova::EGLEnv();
    if (!made->BeginRender(16, 16, 0, nullptr)) {
      delete made;
      return static_cast<Lucernova::EGLEnv*>(nullptr);
    }
    return made;
  }();
  return env != nullptr;
}

GLuint MakeTexture(const void* pixels) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kFrameWidth, kFrameHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               pixels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

void BM_PrismoraPreviewTextureRGBA(benchmark::State& state) {
  if (!CallerContext()) {
    state.SkipWithError("no EGL context");
    return;
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(kFrameWidth) * kFrameHeight * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(40 + i % 170);
  const GLuint input = MakeTexture(pixels.data());
  const GLuint output = MakeTexture(nullptr);
  Lucernova::PrismoraPreview preview;
  preview.SetResourcesPath(LV_RESOURCES_DIR);
  if (preview.Initialize() != 0) {
    state.SkipWithError("Initialize failed");
    return;
  }
  Lucernova::FaceFeatures faces;
  int result = 0;
  for (auto _ : state) {
    result |= preview.DrawTexture(static_cast<int>(input), Lucernova::kTextureType_RGBA,
                                  static_cast<int>(output), Lucernova::kTextureType_RGBA,
                                  kFrameWidth, kFrameHeight, 1, &faces, nullptr);
    glFinish();
  }
  if (result != 0) state.SkipWithError("a frame failed");
  preview.Release();
  glDeleteTextures(1, &input);
  glDeleteTextures(1, &output);
}
BENCHMARK(BM_PrismoraPreviewTextureRGBA)
    ->Name("PrismoraPreview/TextureRGBA/1920x1080")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PrismoraPreviewImageNV21(benchmark::State& state) {
  Lucernova::Image input(kFrameWidth, kFrameHeight, Lucernova::Image::kImageFormat_NV21, 1);
  Lucernova::Image output(kFrameWidth, kFrameHeight, Lucernova::Image::kImageFormat_NV21, 1);
  for (int y = 0; y < kFrameHeight; ++y) {
    std::memset(input.plane0 + y * input.stride0, 60 + (y % 128), kFrameWidth);
  }
  for (int y = 0; y < kFrameHeight / 2; ++y) {
    std::memset(input.plane1 + y * input.stride1, 120 + (y % 16), kFrameWidth);
  }
  Lucernova::PrismoraPreview preview;
  preview.SetResourcesPath(LV_RESOURCES_DIR).SetUseInnerEGLEnv(true);
  if (preview.Initialize() != 0) {
    state.SkipWithError("Initialize failed");
    return;
  }
  Lucernova::FaceFeatures faces;
  int result = 0;
  for (auto _ : state) result |= preview.DrawTexture(&input, &output, &faces);
  if (result != 0) state.SkipWithError("a frame failed");
  preview.Release();
}
BENCHMARK(BM_PrismoraPreviewImageNV21)
    ->Name("PrismoraPreview/ImageNV21/1920x1080")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

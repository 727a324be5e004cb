// One 12 MP still capture (4000 x 3000 NV21 CPU images) through the exported PrismoraImage
// with the shipped resources, an empty faces record and the renderer's own EGL context,
// built as a caller builds it: the umbrella header and the shared library only. Nothing is
// asserted.

#include <Lucernova/Lucernova.h>
#include <benchmark/benchmark.h>

#include <cstring>

namespace {

constexpr int kCaptureWidth = 4000;
constexpr int kCaptureHeight = 3000;

void BM_PrismoraImageNV21(benchmark::State& state) {
  Lucernova::Image source(kCaptureWidth, kCaptureHeight, Lucernova::Image::kImageFormat_NV21, 1);
  Lucernova::Image destination(kCaptureWidth, kCaptureHeight, Lucernova::Image::kImageFormat_NV21,
                               1);
  if (source.empty() || destination.empty()) {
    state.SkipWithError("no memory for the images");
    return;
  }
  for (int y = 0; y < kCaptureHeight; ++y) {
    std::memset(source.plane0 + y * source.stride0, 60 + (y % 128), kCaptureWidth);
  }
  for (int y = 0; y < kCaptureHeight / 2; ++y) {
    std::memset(source.plane1 + y * source.stride1, 120 + (y % 16), kCaptureWidth);
  }
  Lucernova::PrismoraImage capture;
  capture.SetResourcesPath(LV_RESOURCES_DIR).SetUseInnerEGLEnv(true);
  if (capture.Initialize() != 0) {
    state.SkipWithError("Initialize failed");
    return;
  }
  Lucernova::FaceFeatures faces;
  int result = 0;
  for (auto _ : state) result |= capture.RunCaptureImage(&source, &destination, &faces, nullptr);
  if (result != 0) state.SkipWithError("a capture failed");
  capture.Release();
}
BENCHMARK(BM_PrismoraImageNV21)
    ->Name("PrismoraImage/ImageNV21/4000x3000")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

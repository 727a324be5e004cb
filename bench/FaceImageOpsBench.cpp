// The face-analysis image operations on camera-sized frames: a 192 x 192 face crop from a
// 1280 x 720 NV21 frame (fused warp to BGR, then the float warp), NV21 to BGR at 720p beside
// the bare libyuv call it makes, and the cost of a parallel loop of 8 empty tasks.
// Run pinned, e.g. taskset -c 0-7 build/<dir>/bench/lv_face_bench.

#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "face/image/ImageOps.h"
#include "face/thread/ThreadPool.h"

namespace {

constexpr int kFrameWidth = 1280;
constexpr int kFrameHeight = 720;
constexpr int kCrop = 192;

LVAI::Image Frame() {
  LVAI::Image frame(kFrameWidth, kFrameHeight, LVAI::NV21, 1);
  std::mt19937 rng(7);
  for (int64_t i = 0; i < frame.total(); ++i) frame.plane0[i] = static_cast<uint8_t>(rng());
  return frame;
}

// A face of about 300 pixels near the frame's centre, turned by 10 degrees, onto the crop.
void FaceMatrix(float* m) {
  const float scale = kCrop / 300.0f, angle = 0.1745329f;
  const float a = scale * std::cos(angle), b = scale * std::sin(angle);
  const float cx = 640.0f, cy = 360.0f;
  m[0] = a;
  m[1] = -b;
  m[2] = kCrop / 2.0f - (a * cx - b * cy);
  m[3] = b;
  m[4] = a;
  m[5] = kCrop / 2.0f - (b * cx + a * cy);
}

void BM_FaceCropFromNV21Frame(benchmark::State& state) {
  const LVAI::Image frame = Frame();
  float m[6];
  FaceMatrix(m);
  const float identity[6] = {1, 0, 0, 0, 1, 0};
  LVAI::Image crop;
  LVAI::Tensor input;
  for (auto _ : state) {
    LVAI::warpAffineToFormat(frame, crop, LVAI::BGR, kCrop, kCrop, m);
    LVAI::warpToFPFixed(crop, input, LVAI::BGR, kCrop, kCrop, identity, true);
    benchmark::DoNotOptimize(input.data);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FaceCropFromNV21Frame)->Unit(benchmark::kMicrosecond);

void BM_CvtColorNV21ToBGR720p(benchmark::State& state) {
  const LVAI::Image frame = Frame();
  LVAI::Image bgr;
  for (auto _ : state) {
    LVAI::cvtColor(frame, bgr, LVAI::BGR);
    benchmark::DoNotOptimize(bgr.plane0);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CvtColorNV21ToBGR720p)->Unit(benchmark::kMicrosecond);

void BM_LibyuvNV21ToRGB24Matrix720p(benchmark::State& state) {
  const LVAI::Image frame = Frame();
  LVAI::Image bgr(kFrameWidth, kFrameHeight, LVAI::BGR, 1);
  for (auto _ : state) {
    libyuv::NV21ToRGB24Matrix(frame.plane0, frame.stride0, frame.plane1, frame.stride1, bgr.plane0,
                              bgr.stride0, &libyuv::kYuvJPEGConstants, kFrameWidth, kFrameHeight);
    benchmark::DoNotOptimize(bgr.plane0);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_LibyuvNV21ToRGB24Matrix720p)->Unit(benchmark::kMicrosecond);

void BM_ParallelForEightEmptyTasks(benchmark::State& state) {
  LVAI::WorkerOnlyThreadPool pool;
  pool.resize(8, "bench");
  for (auto _ : state) {
    LVAI::parallelFor(&pool, [](int32_t i) { benchmark::DoNotOptimize(i); }, 8);
  }
}
BENCHMARK(BM_ParallelForEightEmptyTasks)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
// The two halves of the crop apart.
namespace {

void BM_FusedWarpNV21ToBGRCrop(benchmark::State& state) {
  const LVAI::Image frame = Frame();
  float m[6];
  FaceMatrix(m);
  LVAI::Image crop;
  for (auto _ : state) {
    LVAI::warpAffineToFormat(frame, crop, LVAI::BGR, kCrop, kCrop, m);
    benchmark::DoNotOptimize(crop.plane0);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FusedWarpNV21ToBGRCrop)->Unit(benchmark::kMicrosecond);

void BM_WarpToFPFixedOfTheCrop(benchmark::State& state) {
  const LVAI::Image frame = Frame();
  float m[6];
  FaceMatrix(m);
  const LVAI::Image crop = LVAI::warpAffineToFormat(frame, kCrop, kCrop, LVAI::BGR, m);
  const float identity[6] = {1, 0, 0, 0, 1, 0};
  LVAI::Tensor input;
  for (auto _ : state) {
    LVAI::warpToFPFixed(crop, input, LVAI::BGR, kCrop, kCrop, identity, true);
    benchmark::DoNotOptimize(input.data);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WarpToFPFixedOfTheCrop)->Unit(benchmark::kMicrosecond);

}  // namespace

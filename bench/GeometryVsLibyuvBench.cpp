// ImageUtils::rotate (a quarter turn clockwise) and ImageUtils::resize (to half size) for
// every format they take, next to the bare libyuv call(s) doing the same job, both into a
// reused destination; and the library's call into a destination it makes itself. Sources
// come from a ring larger than the last-level cache, so each frame is read from memory as
// a camera frame is.
//
//   build/<dir>/bench/lv_bench --benchmark_filter=GeometryVsLibyuv
//
// Where libyuv has no single call for a format, the bare side chains the libyuv calls that
// do the job through temporaries it keeps (RGB turns through ARGB, interleaved chroma is
// split, turned and merged). RGB resize runs OpenCV's bilinear filter in the library; the
// bare side widens to ARGB, scales and packs back through kept temporaries (libyuv's
// RGBScale does the same steps but allocates both temporaries on every call): the same
// job, not the same arithmetic.

#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Lucernova/Image.h"
#include "Lucernova/ImageUtils.h"
#include "PairBench.h"
#include "core/Orientation.h"

namespace {

// Interleaved repetitions per pair: enough for the medians to settle on a shared machine.
constexpr int kRepetitions = 151;

using Lucernova::Image;
using Lucernova::ImageUtils;
using Format = Image::ImageFormat;

// Larger than the last-level cache of the bench machine (300 MiB).
constexpr size_t kRingBytes = size_t{320} << 20;

int Half(int n) { return (n + 1) / 2; }

uint16_t* Samples(unsigned char* plane) { return reinterpret_cast<uint16_t*>(plane); }

void FillRandom(Image& image, uint64_t seed) {
  unsigned char* p = image.plane0;
  const size_t bytes = static_cast<size_t>(image.total());
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(p + i, &x, 8);
  }
  for (; i < bytes; ++i) p[i] = static_cast<unsigned char>(x >> (8 * (i % 8)));
  if (image.format == Image::kImageFormat_P010) {
    // Keep the samples 10-bit, in the high bits as P010 stores them.
    for (int plane = 0; plane < 2; ++plane) {
      unsigned char* base = plane == 0 ? image.plane0 : image.plane1;
      const int stride = plane == 0 ? image.stride0 : image.stride1;
      const int rows = plane == 0 ? image.height : Half(image.height);
      const int samples = plane == 0 ? image.width : 2 * Half(image.width);
      for (int y = 0; y < rows; ++y) {
        uint16_t* row = Samples(base + static_cast<ptrdiff_t>(y) * stride);
        for (int s = 0; s < samples; ++s) row[s] = static_cast<uint16_t>(row[s] & 0xFFC0);
      }
    }
  }
}

struct Ring {
  std::vector<Image> frames;
  size_t next = 0;
  Ring(int width, int height, Format format) {
    const Image probe(width, height, format, 1);
    const size_t bytes = static_cast<size_t>(probe.total());
    size_t count = bytes == 0 ? 1 : (kRingBytes + bytes - 1) / bytes;
    if (count < 3) count = 3;
    frames.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      frames.emplace_back(width, height, format, 1);
      FillRandom(frames.back(), i + 1);
    }
  }
  const Image& Take() {
    const Image& frame = frames[next];
    next = (next + 1) % frames.size();
    return frame;
  }
};

// The bare side's temporaries, made once per benchmark.
struct Scratch {
  Image a;
  Image b;
  std::vector<uint8_t> u;
  std::vector<uint8_t> v;
};

using BareFn = std::function<void(const Image& s, Image& d, Scratch& t)>;

enum class Op { kRotate90, kResizeHalf };

struct Case {
  const char* name;
  Op op;
  Format format;
  Format result;  // the format the library gives back
  BareFn bare;
};

// The orientation that a quarter turn clockwise without a flip takes orientation 1 to.
int QuarterTurnTarget() {
  for (int to = 1; to <= 8; ++to) {
    LVCore::OrientationTransform t{};
    if (LVCore::GetOrientationTransform(LVCore::OrientationTransition(1, to), t) &&
        t.nRotation == 90 && !t.bFlipFirst) {
      return to;
    }
  }
  return 0;
}

// Interleaved chroma of `width` x `height` pairs turned clockwise through split planes.
void BareRotateUV(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                  int height, Scratch& t) {
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (t.u.size() < bytes) {
    t.u.assign(bytes, 0);
    t.v.assign(bytes, 0);
  }
  libyuv::SplitRotateUV(src, srcStride, t.u.data(), height, t.v.data(), height, width, height,
                        libyuv::kRotate90);
  libyuv::MergeUVPlane(t.u.data(), height, t.v.data(), height, dst, dstStride, height, width);
}

void BareRotateRgb(const Image& s, Image& d, Scratch& t) {
  if (t.a.empty()) {
    t.a.create(s.width, s.height, Image::kImageFormat_RGBA, 1);
    t.b.create(s.height, s.width, Image::kImageFormat_RGBA, 1);
  }
  libyuv::RGB24ToARGB(s.plane0, s.stride0, t.a.plane0, t.a.stride0, s.width, s.height);
  libyuv::ARGBRotate(t.a.plane0, t.a.stride0, t.b.plane0, t.b.stride0, s.width, s.height,
                     libyuv::kRotate90);
  libyuv::ARGBToRGB24(t.b.plane0, t.b.stride0, d.plane0, d.stride0, s.height, s.width);
}

constexpr Format kGRAY = Image::kImageFormat_GRAY;
constexpr Format kRGBA = Image::kImageFormat_RGBA;
constexpr Format kBGRA = Image::kImageFormat_BGRA;
constexpr Format kRGB = Image::kImageFormat_RGB;
constexpr Format kBGR = Image::kImageFormat_BGR;
constexpr Format kNV12 = Image::kImageFormat_NV12;
constexpr Format kNV21 = Image::kImageFormat_NV21;
constexpr Format kI420 = Image::kImageFormat_I420;
constexpr Format kYV12 = Image::kImageFormat_YV12;
constexpr Format kI422 = Image::kImageFormat_I422;
constexpr Format kYUY2 = Image::kImageFormat_YUY2;
constexpr Format kP010 = Image::kImageFormat_P010;

const std::vector<Case>& Cases() {
  static const BareFn rotateGray = [](const Image& s, Image& d, Scratch&) {
    libyuv::RotatePlane(s.plane0, s.stride0, d.plane0, d.stride0, s.width, s.height,
                        libyuv::kRotate90);
  };
  static const BareFn rotateArgb = [](const Image& s, Image& d, Scratch&) {
    libyuv::ARGBRotate(s.plane0, s.stride0, d.plane0, d.stride0, s.width, s.height,
                       libyuv::kRotate90);
  };
  static const BareFn rotateNv = [](const Image& s, Image& d, Scratch& t) {
    libyuv::RotatePlane(s.plane0, s.stride0, d.plane0, d.stride0, s.width, s.height,
                        libyuv::kRotate90);
    BareRotateUV(s.plane1, s.stride1, d.plane1, d.stride1, Half(s.width), Half(s.height), t);
  };
  static const BareFn rotateI420 = [](const Image& s, Image& d, Scratch&) {
    libyuv::I420Rotate(s.plane0, s.stride0, s.plane1, s.stride1, s.plane2, s.stride2, d.plane0,
                       d.stride0, d.plane1, d.stride1, d.plane2, d.stride2, s.width, s.height,
                       libyuv::kRotate90);
  };
  static const BareFn scaleArgb = [](const Image& s, Image& d, Scratch&) {
    libyuv::ARGBScale(s.plane0, s.stride0, s.width, s.height, d.plane0, d.stride0, d.width,
                      d.height, libyuv::kFilterBilinear);
  };
  static const BareFn scaleRgb = [](const Image& s, Image& d, Scratch& t) {
    if (t.a.empty()) {
      t.a.create(s.width, s.height, Image::kImageFormat_RGBA, 1);
      t.b.create(d.width, d.height, Image::kImageFormat_RGBA, 1);
    }
    // The byte order does not matter to the scaler, so one path serves RGB and BGR.
    libyuv::RGB24ToARGB(s.plane0, s.stride0, t.a.plane0, t.a.stride0, s.width, s.height);
    libyuv::ARGBScale(t.a.plane0, t.a.stride0, s.width, s.height, t.b.plane0, t.b.stride0, d.width,
                      d.height, libyuv::kFilterBilinear);
    libyuv::ARGBToRGB24(t.b.plane0, t.b.stride0, d.plane0, d.stride0, d.width, d.height);
  };
  static const BareFn scaleNv = [](const Image& s, Image& d, Scratch&) {
    libyuv::NV12Scale(s.plane0, s.stride0, s.plane1, s.stride1, s.width, s.height, d.plane0,
                      d.stride0, d.plane1, d.stride1, d.width, d.height, libyuv::kFilterBilinear);
  };
  static const BareFn scaleI420 = [](const Image& s, Image& d, Scratch&) {
    libyuv::I420Scale(s.plane0, s.stride0, s.plane1, s.stride1, s.plane2, s.stride2, s.width,
                      s.height, d.plane0, d.stride0, d.plane1, d.stride1, d.plane2, d.stride2,
                      d.width, d.height, libyuv::kFilterBilinear);
  };
  static const std::vector<Case> cases = {
      {"Rotate90/GRAY", Op::kRotate90, kGRAY, kGRAY, rotateGray},
      {"Rotate90/RGBA", Op::kRotate90, kRGBA, kRGBA, rotateArgb},
      {"Rotate90/BGRA", Op::kRotate90, kBGRA, kBGRA, rotateArgb},
      {"Rotate90/RGB", Op::kRotate90, kRGB, kRGB, BareRotateRgb},
      {"Rotate90/BGR", Op::kRotate90, kBGR, kBGR, BareRotateRgb},
      {"Rotate90/NV12", Op::kRotate90, kNV12, kNV12, rotateNv},
      {"Rotate90/NV21", Op::kRotate90, kNV21, kNV21, rotateNv},
      {"Rotate90/I420", Op::kRotate90, kI420, kI420, rotateI420},
      {"Rotate90/YV12", Op::kRotate90, kYV12, kYV12, rotateI420},
      {"Rotate90/I422", Op::kRotate90, kI422, kI422,
       [](const Image& s, Image& d, Scratch&) {
         libyuv::I422Rotate(s.plane0, s.stride0, s.plane1, s.stride1, s.plane2, s.stride2, d.plane0,
                            d.stride0, d.plane1, d.stride1, d.plane2, d.stride2, s.width, s.height,
                            libyuv::kRotate90);
       }},
      {"Rotate90/YUY2", Op::kRotate90, kYUY2, kI422,
       [](const Image& s, Image& d, Scratch& t) {
         if (t.a.empty()) t.a.create(s.width, s.height, kI422, 1);
         libyuv::YUY2ToI422(s.plane0, s.stride0, t.a.plane0, t.a.stride0, t.a.plane1, t.a.stride1,
                            t.a.plane2, t.a.stride2, s.width, s.height);
         libyuv::I422Rotate(t.a.plane0, t.a.stride0, t.a.plane1, t.a.stride1, t.a.plane2,
                            t.a.stride2, d.plane0, d.stride0, d.plane1, d.stride1, d.plane2,
                            d.stride2, s.width, s.height, libyuv::kRotate90);
       }},
      {"Rotate90/P010", Op::kRotate90, kP010, kP010,
       [](const Image& s, Image& d, Scratch&) {
         libyuv::RotatePlane_16(Samples(s.plane0), s.stride0 / 2, Samples(d.plane0), d.stride0 / 2,
                                s.width, s.height, libyuv::kRotate90);
         // A chroma pair of two 16-bit samples turns as one 4-byte pixel.
         libyuv::ARGBRotate(s.plane1, s.stride1, d.plane1, d.stride1, Half(s.width), Half(s.height),
                            libyuv::kRotate90);
       }},
      {"ResizeHalf/GRAY", Op::kResizeHalf, kGRAY, kGRAY,
       [](const Image& s, Image& d, Scratch&) {
         libyuv::ScalePlane(s.plane0, s.stride0, s.width, s.height, d.plane0, d.stride0, d.width,
                            d.height, libyuv::kFilterBilinear);
       }},
      {"ResizeHalf/RGBA", Op::kResizeHalf, kRGBA, kRGBA, scaleArgb},
      {"ResizeHalf/BGRA", Op::kResizeHalf, kBGRA, kBGRA, scaleArgb},
      {"ResizeHalf/RGB", Op::kResizeHalf, kRGB, kRGB, scaleRgb},
      {"ResizeHalf/BGR", Op::kResizeHalf, kBGR, kBGR, scaleRgb},
      {"ResizeHalf/NV12", Op::kResizeHalf, kNV12, kNV12, scaleNv},
      {"ResizeHalf/NV21", Op::kResizeHalf, kNV21, kNV21, scaleNv},
      {"ResizeHalf/I420", Op::kResizeHalf, kI420, kI420, scaleI420},
      {"ResizeHalf/YV12", Op::kResizeHalf, kYV12, kYV12, scaleI420},
      {"ResizeHalf/I422", Op::kResizeHalf, kI422, kI422,
       [](const Image& s, Image& d, Scratch&) {
         libyuv::I422Scale(s.plane0, s.stride0, s.plane1, s.stride1, s.plane2, s.stride2, s.width,
                           s.height, d.plane0, d.stride0, d.plane1, d.stride1, d.plane2, d.stride2,
                           d.width, d.height, libyuv::kFilterBilinear);
       }},
      {"ResizeHalf/YUY2", Op::kResizeHalf, kYUY2, kI422,
       [](const Image& s, Image& d, Scratch& t) {
         if (t.a.empty()) t.a.create(s.width, s.height, kI422, 1);
         libyuv::YUY2ToI422(s.plane0, s.stride0, t.a.plane0, t.a.stride0, t.a.plane1, t.a.stride1,
                            t.a.plane2, t.a.stride2, s.width, s.height);
         libyuv::I422Scale(t.a.plane0, t.a.stride0, t.a.plane1, t.a.stride1, t.a.plane2,
                           t.a.stride2, s.width, s.height, d.plane0, d.stride0, d.plane1, d.stride1,
                           d.plane2, d.stride2, d.width, d.height, libyuv::kFilterBilinear);
       }},
      {"ResizeHalf/P010", Op::kResizeHalf, kP010, kP010,
       [](const Image& s, Image& d, Scratch& t) {
         // libyuv scales 16-bit chroma pairs only 1:1 or up, so they go through planes.
         const int sw = Half(s.width), sh = Half(s.height);
         const int dw = Half(d.width), dh = Half(d.height);
         const size_t bytes = static_cast<size_t>(sw) * static_cast<size_t>(sh) * 2;
         if (t.u.size() < 2 * bytes) {
           t.u.assign(2 * bytes, 0);
           t.v.assign(2 * bytes, 0);
         }
         uint16_t* su = Samples(t.u.data());
         uint16_t* sv = Samples(t.v.data());
         uint16_t* du = su + static_cast<size_t>(sw) * sh;
         uint16_t* dv = sv + static_cast<size_t>(sw) * sh;
         libyuv::ScalePlane_16(Samples(s.plane0), s.stride0 / 2, s.width, s.height,
                               Samples(d.plane0), d.stride0 / 2, d.width, d.height,
                               libyuv::kFilterBilinear);
         libyuv::SplitUVPlane_16(Samples(s.plane1), s.stride1 / 2, su, sw, sv, sw, sw, sh, 16);
         libyuv::ScalePlane_16(su, sw, sw, sh, du, dw, dw, dh, libyuv::kFilterBilinear);
         libyuv::ScalePlane_16(sv, sw, sw, sh, dv, dw, dw, dh, libyuv::kFilterBilinear);
         libyuv::MergeUVPlane_16(du, dw, dv, dw, Samples(d.plane1), d.stride1 / 2, dw, dh, 16);
       }},
  };
  return cases;
}

void BM_GeometryPair(benchmark::State& state, const Case& c, bool madeDestination) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const int to = QuarterTurnTarget();
  const bool rotate = c.op == Op::kRotate90;
  const int outW = rotate ? height : width / 2;
  const int outH = rotate ? width : height / 2;
  if (rotate && to == 0) {
    state.SkipWithError("no orientation is a plain quarter turn");
    return;
  }
  Ring ring(width, height, c.format);
  auto run = [&](const Image& src, Image& dst) {
    return rotate ? ImageUtils::rotate(src, dst, to) : ImageUtils::resize(src, dst, outW, outH);
  };
  Image ours;
  Image bareDst(outW, outH, c.result, 1);
  Scratch scratch;
  // Warm both destinations and temporaries so that neither side pays first page faults.
  bool failed = run(ring.Take(), ours) != 0;
  c.bare(ring.Take(), bareDst, scratch);
  LvBench::RunPair(
      state,
      [&] {
        if (madeDestination) {
          Image made;
          failed |= run(ring.Take(), made) != 0;
          benchmark::DoNotOptimize(made.plane0);
        } else {
          failed |= run(ring.Take(), ours) != 0;
          benchmark::DoNotOptimize(ours.plane0);
        }
      },
      [&] {
        c.bare(ring.Take(), bareDst, scratch);
        benchmark::DoNotOptimize(bareDst.plane0);
      });
  if (failed) state.SkipWithError("the library's call failed");
}

// Reused destination first, then the destination the library makes, for each case.
int RegisterAll() {
  for (const Case& c : Cases()) {
    for (int made = 0; made < 2; ++made) {
      const std::string name =
          std::string("BM_GeometryVsLibyuv/") + c.name + (made ? "/made" : "/reused");
      benchmark::RegisterBenchmark(name.c_str(), BM_GeometryPair, std::cref(c), made != 0)
          ->Args({1920, 1080})
          ->Args({4000, 3000})
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(kRepetitions);
    }
  }
  return 0;
}

const int kRegistered = RegisterAll();

}  // namespace

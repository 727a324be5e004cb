// Every ImageUtils conversion the camera path uses, next to the bare libyuv call(s) doing the
// same job, both into a reused destination; and the library's call into a destination it
// makes itself. Sources come from a ring larger than the last-level cache, so each frame is
// read from memory as a camera frame is.
//
//   build/<dir>/bench/lv_bench --benchmark_filter=ConvertVsLibyuv
//
// Where the library runs its own rows because libyuv's rounding differs, the bare side is
// the closest libyuv call(s) doing the job.

#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Lucernova/Image.h"
#include "Lucernova/ImageUtils.h"
#include "PairBench.h"

namespace {

// Interleaved repetitions per pair: enough for the medians to settle on a shared machine.
constexpr int kRepetitions = 151;

using Lucernova::Image;
using Lucernova::ImageUtils;
using Format = Image::ImageFormat;

// Larger than the 300 MiB last-level cache of the bench machine.
constexpr size_t kRingBytes = size_t{480} << 20;

// Views a byte plane as 16-bit samples. Image strides are in bytes while libyuv's 16-bit calls
// count samples, so callers pass stride / 2 along with this pointer.
const uint16_t* Samples(const unsigned char* plane) {
  return reinterpret_cast<const uint16_t*>(plane);
}

// Chroma size of a 4:2:0 side, rounded up so that an odd last row or column keeps its chroma: 1080
// gives 540 and 5 gives 3.
int Half(int n) { return (n + 1) / 2; }

using BareFn = std::function<void(const Image& s, Image& d, Image& tmp)>;

// One conversion and the libyuv code it is measured against. The benchmarks hold references to
// these entries, so an entry must not move or die once it is registered.
struct Pair {
  const char* name;
  Format from;
  Format to;
  Format tmpFormat;  // kImageFormat_None when the bare side needs no temporary
  BareFn bare;
};

// Fills the image with xorshift noise, eight bytes a step. It writes total() bytes from plane0 on,
// so the planes must lie in one block. The same seed gives the same bytes.
void FillRandom(Image& image, uint64_t seed) {
  auto* p = image.plane0;
  const size_t bytes = static_cast<size_t>(image.total());
  // Xorshift never leaves a state of zero; the + 1 makes even seed 0 start from 1.
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(p + i, &x, 8);
  }
  // The last one to seven bytes come from the latest state, lowest byte first, since i is a
  // multiple of 8 when this loop starts.
  for (; i < bytes; ++i) p[i] = static_cast<unsigned char>(x >> (8 * (i % 8)));
}

// Source frames of one geometry, handed out in turn. By the time a frame comes round again, the
// rest of the ring has pushed it out of the cache.
struct Ring {
  int width;
  int height;
  Format format;
  std::vector<Image> frames;
  size_t next = 0;
  Ring(int w, int h, Format f) : width(w), height(h), format(f) {
    // Made only to learn how many bytes a frame of this format takes.
    const Image probe(width, height, format, 1);
    const size_t bytes = static_cast<size_t>(probe.total());
    // Rounds up, so the ring is never smaller than kRingBytes. A tightly packed 1920 x 1080 RGBA
    // frame has 8294400 bytes, which gives 61 frames; at 4000 x 3000 it is 11. An empty image
    // would divide by zero, hence the test.
    size_t count = bytes == 0 ? 1 : (kRingBytes + bytes - 1) / bytes;
    // Takes effect for frames of 240 MiB and more, where the division gives two or fewer.
    if (count < 3) count = 3;
    frames.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      frames.emplace_back(width, height, format, 1);
      // Each frame gets its own seed, so no two are filled from the same starting state.
      FillRandom(frames.back(), i + 1);
    }
  }
  // Both sides of a pair, and the warm-up calls, draw from this one sequence, so no two calls in a
  // row read the same frame. The reference holds until RingFor builds another ring.
  const Image& Take() {
    const Image& frame = frames[next];
    next = (next + 1) % frames.size();
    return frame;
  }
};

// The ring of the last benchmark, kept while the next one reads the same source geometry
// (the reused and the made variant of a pair run one after the other).
Ring& RingFor(int width, int height, Format format) {
  static std::unique_ptr<Ring> ring;
  if (!ring || ring->width != width || ring->height != height || ring->format != format) {
    // Frees the old ring before the new one is filled; otherwise two rings of at least 480 MiB
    // each would be alive at once.
    ring.reset();
    ring = std::make_unique<Ring>(width, height, format);
  }
  return *ring;
}

// Runs one pair at the size given by the two range arguments, width then height. The library's
// side goes to RunPair first and the bare libyuv side second.
void BM_ConvertPair(benchmark::State& state, const Pair& pair, bool madeDestination) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  Ring& ring = RingFor(width, height, pair.from);
  // Starts empty and gets its buffer from the warm-up conversion; the timed calls then reuse it.
  // The bare side needs its destination made up front, because libyuv writes through plain
  // pointers.
  Image ours;
  Image bareDst(width, height, pair.to, 1);
  Image tmp;
  if (pair.tmpFormat != Image::kImageFormat_None) tmp.create(width, height, pair.tmpFormat, 1);
  // Warm both destinations so that neither side pays its first page faults in the timing.
  ImageUtils::convert(ring.Take(), ours, pair.to);
  pair.bare(ring.Take(), bareDst, tmp);
  // Gathers failures over all timed library calls and is read once after the run, which keeps
  // error reporting out of the timed code.
  bool failed = false;
  LvBench::RunPair(
      state,
      [&] {
        if (madeDestination) {
          // Lives inside the timed body, so making and releasing its buffer is part of the
          // measured time.
          Image made;
          failed |= ImageUtils::convert(ring.Take(), made, pair.to) != 0;
          benchmark::DoNotOptimize(made.plane0);
        } else {
          failed |= ImageUtils::convert(ring.Take(), ours, pair.to) != 0;
          benchmark::DoNotOptimize(ours.plane0);
        }
      },
      [&] {
        pair.bare(ring.Take(), bareDst, tmp);
        benchmark::DoNotOptimize(bareDst.plane0);
      });
  if (failed) state.SkipWithError("conversion failed");
}

// Short names for the table below. The last two follow libyuv's names for the ten-bit formats,
// AR30 and AB30.
constexpr Format kNone = Image::kImageFormat_None;
constexpr Format kGRAY = Image::kImageFormat_GRAY;
constexpr Format kRGBA = Image::kImageFormat_RGBA;
constexpr Format kBGRA = Image::kImageFormat_BGRA;
constexpr Format kRGB = Image::kImageFormat_RGB;
constexpr Format kBGR = Image::kImageFormat_BGR;
constexpr Format kNV12 = Image::kImageFormat_NV12;
constexpr Format kNV21 = Image::kImageFormat_NV21;
constexpr Format kI420 = Image::kImageFormat_I420;
constexpr Format kI422 = Image::kImageFormat_I422;
constexpr Format kYUY2 = Image::kImageFormat_YUY2;
constexpr Format kP010 = Image::kImageFormat_P010;
constexpr Format kAR30 = Image::kImageFormat_BGR10A2;
constexpr Format kAB30 = Image::kImageFormat_RGB10A2;

const libyuv::YuvConstants* const kYuvJ = &libyuv::kYuvJPEGConstants;
// The JPEG matrix with the U and V roles exchanged. Together with chroma handed over in swapped
// order, it makes libyuv's ARGB writers put red first, which is the RGBA byte order.
const libyuv::YuvConstants* const kYvuJ = &libyuv::kYvuJPEGConstants;
const libyuv::YuvConstants* const kH709 = &libyuv::kYuvH709Constants;

// Made on first use, so it is ready when registration runs during static initialisation, and then
// kept for the life of the program. libyuv names packed formats from the high byte of a
// little-endian word: its ABGR is R, G, B, A in memory and its ARGB is B, G, R, A.
const std::vector<Pair>& Pairs() {
  static const std::vector<Pair> pairs = {
      {"RgbaToNv21", kRGBA, kNV21, kNone,
       [](const Image& s, Image& d, Image&) {
         libyuv::ABGRToNV21(s.plane0, s.stride0, d.plane0, d.stride0, d.plane1, d.stride1, s.width,
                            s.height);
       }},
      {"RgbaToNv12", kRGBA, kNV12, kNone,
       [](const Image& s, Image& d, Image&) {
         libyuv::ABGRToNV12(s.plane0, s.stride0, d.plane0, d.stride0, d.plane1, d.stride1, s.width,
                            s.height);
       }},
      {"BgraToNv21", kBGRA, kNV21, kNone,
       [](const Image& s, Image& d, Image&) {
         libyuv::ARGBToNV21(s.plane0, s.stride0, d.plane0, d.stride0, d.plane1, d.stride1, s.width,
                            s.height);
       }},
      {"RgbaToI420", kRGBA, kI420, kNone,
       [](const Image& s, Image& d, Image&) {
         // The J in libyuv's names marks full-range (JPEG) YUV.
         libyuv::ABGRToJ420(s.plane0, s.stride0, d.plane0, d.stride0, d.plane1, d.stride1, d.plane2,
                            d.stride2, s.width, s.height);
       }},
      {"BgraToI420", kBGRA, kI420, kNone,
       [](const Image& s, Image& d, Image&) {
         libyuv::ARGBToJ420(s.plane0, s.stride0, d.plane0, d.stride0, d.plane1, d.stride1, d.plane2,
                            d.stride2, s.width, s.height);
       }},
      {"RgbToI420", kRGB, kI420, kNone,
       [](const Image& s, Image& d, Image&) {
         // RAW is libyuv's name for R, G, B byte order; its RGB24 is B, G, R.
         libyuv::RAWToJ420(s.plane0, s.stride0, d.plane0, d.stride0, d.plane1, d.stride1, d.plane2,
                           d.stride2, s.width, s.height);
       }},
      {"BgrToNv21", kBGR, kNV21, kNone,
       [](const Image& s, Image& d, Image&) {
         // libyuv has full-range NV21 only from the other byte order (RAW): the same work,
         // interleaved chroma included.
         libyuv::RAWToJNV21(s.plane0, s.stride0, d.plane0, d.stride0, d.plane1, d.stride1, s.width,
                            s.height);
       }},
      {"BgraToI422", kBGRA, kI422, kNone,
       [](const Image& s, Image& d, Image&) {
         // 4:2:2 halves chroma across only, so the U and V planes have as many rows as the luma.
         libyuv::ARGBToJ422(s.plane0, s.stride0, d.plane0, d.stride0, d.plane1, d.stride1, d.plane2,
                            d.stride2, s.width, s.height);
       }},
      {"RgbaToYuy2", kRGBA, kYUY2, kNone,
       [](const Image& s, Image& d, Image&) {
         libyuv::ARGBToYUY2(s.plane0, s.stride0, d.plane0, d.stride0, s.width, s.height);
       }},
      {"RgbaToP010", kRGBA, kP010, kNV12,
       [](const Image& s, Image& d, Image& t) {
         // Goes through 8-bit NV12 in the temporary and then widens each plane, so the bare time
         // includes a second walk over the pixels.
         libyuv::ABGRToNV12(s.plane0, s.stride0, t.plane0, t.stride0, t.plane1, t.stride1, s.width,
                            s.height);
         libyuv::Convert8To16Plane(t.plane0, t.stride0, reinterpret_cast<uint16_t*>(d.plane0),
                                   d.stride0 / 2, 1024, s.width, s.height);
         // U and V alternate in this plane, so a row has 2 * Half(width) samples: 1920 for a width
         // of 1920, and 6 for a width of 5.
         libyuv::Convert8To16Plane(t.plane1, t.stride1, reinterpret_cast<uint16_t*>(d.plane1),
                                   d.stride1 / 2, 1024, 2 * Half(s.width), Half(s.height));
       }},
      {"Nv12ToRgba", kNV12, kRGBA, kNone,
       [](const Image& s, Image& d, Image&) {
         // NV12 is read as NV21 on purpose: the swapped chroma and the swapped matrix cancel out
         // in the colours and leave red and blue exchanged in memory, which gives RGBA.
         libyuv::NV21ToARGBMatrix(s.plane0, s.stride0, s.plane1, s.stride1, d.plane0, d.stride0,
                                  kYvuJ, s.width, s.height);
       }},
      {"Nv21ToRgba", kNV21, kRGBA, kNone,
       [](const Image& s, Image& d, Image&) {
         // The same exchange from the other side: NV21 is read as NV12.
         libyuv::NV12ToARGBMatrix(s.plane0, s.stride0, s.plane1, s.stride1, d.plane0, d.stride0,
                                  kYvuJ, s.width, s.height);
       }},
      {"I420ToRgba", kI420, kRGBA, kNone,
       [](const Image& s, Image& d, Image&) {
         // Plane 2 goes in before plane 1, which is the same U and V exchange for planar chroma.
         libyuv::I420ToARGBMatrix(s.plane0, s.stride0, s.plane2, s.stride2, s.plane1, s.stride1,
                                  d.plane0, d.stride0, kYvuJ, s.width, s.height);
       }},
      {"Nv21ToRgb", kNV21, kRGB, kNone,
       [](const Image& s, Image& d, Image&) {
         // RGB24 would be B, G, R in memory; the exchanged chroma and matrix turn it into R, G, B.
         libyuv::NV12ToRGB24Matrix(s.plane0, s.stride0, s.plane1, s.stride1, d.plane0, d.stride0,
                                   kYvuJ, s.width, s.height);
       }},
      {"RgbaToRgb", kRGBA, kRGB, kNone,
       [](const Image& s, Image& d, Image&) {
         // Drops the fourth byte and keeps the order of the other three, so it serves RGBA to RGB
         // as well as BGRA to BGR.
         libyuv::ARGBToRGB24(s.plane0, s.stride0, d.plane0, d.stride0, s.width, s.height);
       }},
      {"RgbaToBgra", kRGBA, kBGRA, kNone,
       [](const Image& s, Image& d, Image&) {
         // Exchanges bytes 0 and 2 of each pixel, which is the same operation in both directions.
         libyuv::ARGBToABGR(s.plane0, s.stride0, d.plane0, d.stride0, s.width, s.height);
       }},
      {"GrayToRgba", kGRAY, kRGBA, kNone,
       [](const Image& s, Image& d, Image&) {
         // Grey goes into all three colour bytes, so the ARGB or ABGR order makes no difference
         // here.
         libyuv::J400ToARGB(s.plane0, s.stride0, d.plane0, d.stride0, s.width, s.height);
       }},
      {"RgbaToGray", kRGBA, kGRAY, kNone,
       [](const Image& s, Image& d, Image&) {
         libyuv::ABGRToJ400(s.plane0, s.stride0, d.plane0, d.stride0, s.width, s.height);
       }},
      {"Nv21ToNv12", kNV21, kNV12, kNone,
       [](const Image& s, Image& d, Image&) {
         // Copies the luma and swaps the two bytes of each chroma pair.
         libyuv::NV21ToNV12(s.plane0, s.stride0, s.plane1, s.stride1, d.plane0, d.stride0, d.plane1,
                            d.stride1, s.width, s.height);
       }},
      {"Nv21ToI420", kNV21, kI420, kNone,
       [](const Image& s, Image& d, Image&) {
         libyuv::NV21ToI420(s.plane0, s.stride0, s.plane1, s.stride1, d.plane0, d.stride0, d.plane1,
                            d.stride1, d.plane2, d.stride2, s.width, s.height);
       }},
      {"I420ToNv21", kI420, kNV21, kNone,
       [](const Image& s, Image& d, Image&) {
         libyuv::I420ToNV21(s.plane0, s.stride0, s.plane1, s.stride1, s.plane2, s.stride2, d.plane0,
                            d.stride0, d.plane1, d.stride1, s.width, s.height);
       }},
      {"P010ToRgba", kP010, kRGBA, kNone,
       [](const Image& s, Image& d, Image&) {
         // This entry and the next use the BT.709 limited-range matrix, unlike the 8-bit sources
         // above, which use the full-range JPEG one.
         libyuv::P010ToARGBMatrix(Samples(s.plane0), s.stride0 / 2, Samples(s.plane1),
                                  s.stride1 / 2, d.plane0, d.stride0, kH709, s.width, s.height);
       }},
      {"P010ToBgra", kP010, kBGRA, kNone,
       [](const Image& s, Image& d, Image&) {
         libyuv::P010ToARGBMatrix(Samples(s.plane0), s.stride0 / 2, Samples(s.plane1),
                                  s.stride1 / 2, d.plane0, d.stride0, kH709, s.width, s.height);
       }},
      {"P010ToBgr10a2", kP010, kAR30, kNone,
       [](const Image& s, Image& d, Image&) {
         libyuv::P010ToAR30Matrix(Samples(s.plane0), s.stride0 / 2, Samples(s.plane1),
                                  s.stride1 / 2, d.plane0, d.stride0, kYuvJ, s.width, s.height);
       }},
      {"P010ToRgb10a2", kP010, kAB30, kNone,
       [](const Image& s, Image& d, Image&) {
         // libyuv has no P010 to AB30: its AR30 result with R and B exchanged in place.
         libyuv::P010ToAR30Matrix(Samples(s.plane0), s.stride0 / 2, Samples(s.plane1),
                                  s.stride1 / 2, d.plane0, d.stride0, kYuvJ, s.width, s.height);
         libyuv::AR30ToAB30(d.plane0, d.stride0, d.plane0, d.stride0, s.width, s.height);
       }},
      {"P010ToNv12", kP010, kNV12, kNone,
       [](const Image& s, Image& d, Image&) {
         // A scale of 256 keeps the high byte of each 16-bit sample: 0x8000 becomes 0x80.
         libyuv::Convert16To8Plane(Samples(s.plane0), s.stride0 / 2, d.plane0, d.stride0, 256,
                                   s.width, s.height);
         libyuv::Convert16To8Plane(Samples(s.plane1), s.stride1 / 2, d.plane1, d.stride1, 256,
                                   2 * Half(s.width), Half(s.height));
       }},
      {"Yuy2ToRgba", kYUY2, kRGBA, kNone,
       [](const Image& s, Image& d, Image&) {
         libyuv::YUY2ToARGB(s.plane0, s.stride0, d.plane0, d.stride0, s.width, s.height);
       }},
      {"Yuy2ToBgra", kYUY2, kBGRA, kNone,
       [](const Image& s, Image& d, Image&) {
         libyuv::YUY2ToARGB(s.plane0, s.stride0, d.plane0, d.stride0, s.width, s.height);
       }},
      {"Yuy2ToNv21", kYUY2, kNV21, kNV12,
       [](const Image& s, Image& d, Image& t) {
         // Two steps through the temporary: unpack to NV12, then swap the chroma bytes.
         libyuv::YUY2ToNV12(s.plane0, s.stride0, t.plane0, t.stride0, t.plane1, t.stride1, s.width,
                            s.height);
         // Swapping chroma bytes is its own inverse, so the NV21 to NV12 call also turns NV12 into
         // NV21.
         libyuv::NV21ToNV12(t.plane0, t.stride0, t.plane1, t.stride1, d.plane0, d.stride0, d.plane1,
                            d.stride1, s.width, s.height);
       }},
      {"Bgr10a2ToRgb10a2", kAR30, kAB30, kNone,
       [](const Image& s, Image& d, Image&) {
         libyuv::AR30ToAB30(s.plane0, s.stride0, d.plane0, d.stride0, s.width, s.height);
       }},
      {"Rgb10a2ToRgba", kAB30, kRGBA, kNone,
       [](const Image& s, Image& d, Image&) {
         // Reading AB30 as AR30 exchanges red and blue, and so does taking the ARGB output as
         // RGBA; the two cancel out.
         libyuv::AR30ToARGB(s.plane0, s.stride0, d.plane0, d.stride0, s.width, s.height);
       }},
  };
  return pairs;
}

// Reused destination first, then the destination the library makes, for each pair.
int RegisterAll() {
  const int sizes[2][2] = {{1920, 1080}, {4000, 3000}};
  for (const Pair& pair : Pairs()) {
    for (const auto& size : sizes) {
      // The innermost loop, so both variants of one size run back to back and share a ring. With
      // the size loop inside this one, the ring would be rebuilt for every benchmark.
      for (int made = 0; made < 2; ++made) {
        const std::string name =
            std::string("BM_ConvertVsLibyuv/") + pair.name + (made ? "/made" : "/reused");
        // std::cref passes the table entry itself instead of a copy, which is sound because the
        // table is static and const. With manual time the library reports the durations set during
        // the run, and the fixed iteration count replaces its own search for one.
        benchmark::RegisterBenchmark(name.c_str(), BM_ConvertPair, std::cref(pair), made != 0)
            ->Args({size[0], size[1]})
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(kRepetitions);
      }
    }
  }
  return 0;
}

// The initialiser is what registers the benchmarks, before main runs; the value itself carries
// nothing.
const int kRegistered = RegisterAll();

}  // namespace

// Mat resize and deep copy: layouts of packed and semi-planar batches, refusals, reuse of
// the destination's storage, and in-place calls.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lvnet/core/Mat.h"
#include "lvnet/imgproc/ResizeBilinear.h"
#include "support/LogCapture.h"

namespace {

using namespace LVNet;

// Checks Mat::resize against the bilinear kernels called directly on each plane, and
// Mat::combineBatch against the bytes of its source. Sources are filled from fixed seeds. A second
// handle to the old destination is kept in the refusal tests, which shows whether a failing call
// left it, replaced it or wrote to it. Cases that involve other memory kinds run through
// RunInChild, which returns a text report that the parent compares as a whole.
constexpr int32_t kFailed = -500000;

// The byte count is passed in because byteSize() leaves out the chroma; callers add ChromaBytes()
// where they want both planes filled.
void FillRandom(const Mat& mat, int64_t bytes, uint32_t seed) {
  std::mt19937 rng(seed);
  uint8_t* p = mat.data();
  for (int64_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(rng());
}

std::vector<uint8_t> Bytes(const uint8_t* p, int64_t n) { return std::vector<uint8_t>(p, p + n); }

// Chroma of the whole batch at two bytes a pair. An NV21 image of 6 x 10 has 3 x 5 pairs, which
// makes 30 bytes.
int64_t ChromaBytes(const Mat& mat) {
  const ChromaPlane c = mat.chromaPlane();
  return static_cast<int64_t>(mat.batch()) * c.rows * c.cols * 2;
}

// Counts exact matches and ignores other messages, so a call may log further details without
// failing the test.
int Count(const lvtest::LogCapture& log, const std::string& text) {
  int n = 0;
  for (const std::string& t : log.Texts()) n += t == text;
  return n;
}

// Runs `body` in a forked process and returns its text through a pipe. Libraries loaded and state
// changed by the body stay out of the process that runs the other tests. A crash or non-zero exit
// comes back as "child failed: " plus whatever text had arrived, so it also fails the comparison.
std::string RunInChild(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string report = body();
    const ssize_t written = write(fds[1], report.data(), report.size());
    // _exit skips the exit handlers and stream flushing inherited from the test process. Code 3
    // reports an incomplete write.
    _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 3);
  }
  // The parent has to close its copy of the write end, or read() would never see the end of the
  // data and the loop below would hang.
  close(fds[1]);
  std::string report;
  char buffer[512];
  ssize_t got;
  while ((got = read(fds[0], buffer, sizeof(buffer))) > 0) report.append(buffer, got);
  close(fds[0]);
  int status = 0;
  // Waiting comes after the pipe is drained: a child whose report exceeds the pipe's capacity
  // blocks in write() until someone reads.
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: " + report;
  return report;
}

// ---- resize ----

TEST(LVNetMatResizeTest, PackedBatchResizesEachImageIntoConsecutiveImages) {
  struct Case {
    MatFormat format;
    int cn;
  };
  const std::vector<Case> cases = {{MAT_GRAY, 1}, {MAT_8UC2, 2}, {MAT_RGB, 3},
                                   {MAT_BGR, 3},  {MAT_RGBA, 4}, {MAT_BGRA, 4}};
  ASSERT_FALSE(cases.empty());
  using Kernel =
      void (*)(const uint8_t*, int32_t, int32_t, int32_t, uint8_t*, int32_t, int32_t, int32_t);
  // Indexed by channel count, so entry 0 is a placeholder that no case uses.
  const Kernel kernels[5] = {nullptr, resizeBilinearC1, resizeBilinearC2, resizeBilinearC3,
                             resizeBilinearC4};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    Mat src(3, 5, 7, c.format, MEM_CPU);
    ASSERT_FALSE(src.empty());
    FillRandom(src, src.byteSize(), 11);
    Mat dst;
    ASSERT_EQ(src.resize(dst, 8, 3), 0);
    EXPECT_EQ(dst.format(), c.format);
    EXPECT_EQ(dst.batch(), 3);
    EXPECT_EQ(dst.rows().count, 8);
    EXPECT_EQ(dst.cols().count, 3);
    for (int m = 0; m < 3; ++m) {
      std::vector<uint8_t> want(8 * 3 * c.cn);
      // The kernels take columns before rows, the reverse of resize(dst, rows, cols). For RGB,
      // image 1 starts at byte 5 * 7 * 3 = 105 in the source and at 8 * 3 * 3 = 72 in the result.
      kernels[c.cn](src.data() + m * 5 * 7 * c.cn, 7, 5, 7 * c.cn, want.data(), 3, 8, 3 * c.cn);
      EXPECT_EQ(Bytes(dst.data() + m * 8 * 3 * c.cn, 8 * 3 * c.cn), want) << "image " << m;
    }
  }
}

TEST(LVNetMatResizeTest, SameSizeLeavesEveryPixel) {
  Mat src(2, 6, 4, MAT_RGBA, MEM_CPU);
  FillRandom(src, src.byteSize(), 3);
  Mat dst;
  ASSERT_EQ(src.resize(dst, 6, 4), 0);
  // Even with nothing to scale, the result must have storage of its own.
  EXPECT_NE(dst.data(), src.data());
  EXPECT_EQ(Bytes(dst.data(), dst.byteSize()), Bytes(src.data(), src.byteSize()));
}

TEST(LVNetMatResizeTest, SemiPlanarResizesLumaAndChromaApartKeepingPairOrder) {
  for (MatFormat format : {MAT_NV12, MAT_NV21}) {
    SCOPED_TRACE(format);
    Mat src(2, 6, 8, format, MEM_CPU);
    ASSERT_FALSE(src.empty());
    FillRandom(src, src.byteSize(), 5);
    // Image 0: pairs (10, 200) everywhere; image 1: random pairs.
    const ChromaPlane sc = src.chromaPlane();
    for (int i = 0; i < sc.rows * sc.cols; ++i) {
      sc.data[2 * i] = 10;
      sc.data[2 * i + 1] = 200;
    }
    std::mt19937 rng(9);
    for (int i = 0; i < sc.rows * sc.cols * 2; ++i) {
      // Image 1's chroma starts right after image 0's, at 3 * 4 * 2 = 24 bytes. The different
      // contents reveal a result that reads the wrong image's plane.
      sc.data[sc.rows * sc.cols * 2 + i] = static_cast<uint8_t>(rng());
    }
    Mat dst;
    ASSERT_EQ(src.resize(dst, 10, 4), 0);
    const ChromaPlane dc = dst.chromaPlane();
    // The chroma plane of a 10 x 4 result is half its size each way, 5 rows of 2 pairs.
    ASSERT_EQ(dc.rows, 5);
    ASSERT_EQ(dc.cols, 2);
    for (int i = 0; i < dc.rows * dc.cols; ++i) {
      // Interpolating a constant gives the same constant, so any other value means that the two
      // bytes of a pair were mixed or swapped.
      EXPECT_EQ(dc.data[2 * i], 10);
      EXPECT_EQ(dc.data[2 * i + 1], 200);
    }
    for (int m = 0; m < 2; ++m) {
      std::vector<uint8_t> luma(10 * 4);
      // Luma planes are 6 * 8 = 48 bytes in the source and 10 * 4 = 40 in the result, and follow
      // one another by image.
      resizeBilinearC1(src.data() + m * 48, 8, 6, 8, luma.data(), 4, 10, 4);
      EXPECT_EQ(Bytes(dst.data() + m * 40, 40), luma) << "luma " << m;
      std::vector<uint8_t> chroma(5 * 2 * 2);
      // Chroma is resized as a two-channel image: 4 pairs by 3 rows with a stride of 8 bytes, to 2
      // pairs by 5 rows with a stride of 4. That keeps the pair order without knowing which byte
      // is U.
      resizeBilinearC2(sc.data + m * 24, 4, 3, 8, chroma.data(), 2, 5, 4);
      EXPECT_EQ(Bytes(dc.data + m * 20, 20), chroma) << "chroma " << m;
    }
  }
}

TEST(LVNetMatResizeTest, InPlaceGivesTheSameResult) {
  Mat src(1, 6, 10, MAT_NV21, MEM_CPU);
  FillRandom(src, src.byteSize() + ChromaBytes(src), 21);
  Mat separate;
  ASSERT_EQ(src.resize(separate, 4, 6), 0);
  Mat inPlace = src;
  // Source and destination are one object, so the result has to be built apart from the old
  // storage before it takes its place.
  ASSERT_EQ(inPlace.resize(inPlace, 4, 6), 0);
  EXPECT_EQ(Bytes(inPlace.data(), inPlace.byteSize() + ChromaBytes(inPlace)),
            Bytes(separate.data(), separate.byteSize() + ChromaBytes(separate)));
  EXPECT_EQ(src.rows().count, 6);  // the other copy keeps the old storage
}

TEST(LVNetMatResizeTest, RefusalsAndWhatTheDestinationHoldsAfterwards) {
  struct Case {
    const char* name;
    std::function<Mat()> source;
    int32_t rows, cols;
    bool replaced;  // destination replaced by the new, unfilled result
    MatFormat replacedFormat;
  };
  // The cases fall into two groups. A source without a usable format, or a size for which no
  // result can be made, leaves the destination alone. An unsupported element type or an odd
  // semi-planar size is refused after the new Mat has been put in place, so the caller loses the
  // old contents. In the last case 40000 * 40000 * 4 is 6.4 billion bytes, beyond a signed 32-bit
  // size.
  const std::vector<Case> cases = {
      {"any-channel source", [] { return Mat(1, 4, 4, 3, 3, MEM_CPU); }, 2, 2, false, MAT_NONE},
      {"empty source", [] { return Mat(); }, 2, 2, false, MAT_NONE},
      {"16-bit format", [] { return Mat(1, 4, 4, MAT_16SC1, MEM_CPU); }, 2, 2, true, MAT_16SC1},
      {"odd semi-planar rows", [] { return Mat(1, 4, 4, MAT_NV12, MEM_CPU); }, 3, 4, true,
       MAT_NV12},
      {"odd semi-planar cols", [] { return Mat(1, 4, 4, MAT_NV21, MEM_CPU); }, 4, 5, true,
       MAT_NV21},
      {"odd semi-planar source", [] { return Mat(1, 4, 5, MAT_NV12, MEM_CPU); }, 4, 4, true,
       MAT_NV12},
      // No result can be created: nothing is written, the destination stays.
      {"zero rows", [] { return Mat(1, 4, 4, MAT_RGB, MEM_CPU); }, 0, 4, false, MAT_NONE},
      {"too many bytes", [] { return Mat(1, 4, 4, MAT_RGBA, MEM_CPU); }, 40000, 40000, false,
       MAT_NONE},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mat src = c.source();
    Mat dst(1, 2, 2, MAT_GRAY, MEM_CPU);
    // The marker byte shows that a kept destination was also not written to, which comparing the
    // handles would not tell.
    dst.data()[0] = 77;
    const Mat before = dst;
    lvtest::LogCapture log;
    testing::internal::CaptureStderr();
    EXPECT_EQ(src.resize(dst, c.rows, c.cols), kFailed);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(log, "Failed to resize Mat"), 1);
    if (c.replaced) {
      EXPECT_TRUE(dst != before);
      EXPECT_EQ(dst.format(), c.replacedFormat);
      EXPECT_EQ(dst.rows().count, c.rows);
    } else {
      EXPECT_TRUE(dst == before);
      EXPECT_EQ(dst.data()[0], 77);
    }
  }
}

// ---- combineBatch ----

TEST(LVNetMatCombineBatchTest, SemiPlanarBatchCopiesEveryLumaAndChromaPlane) {
  Mat src(3, 4, 5, MAT_NV21, MEM_CPU);
  const int64_t all = src.byteSize() + ChromaBytes(src);
  FillRandom(src, all, 1);
  Mat dst;
  ASSERT_EQ(src.combineBatch(dst, MEM_CPU), 0);
  // Format, batch and bytes all agree below, so this comparison is not one of contents; it tells
  // the copy from a second handle to the source.
  EXPECT_TRUE(dst != src);
  EXPECT_EQ(dst.format(), MAT_NV21);
  EXPECT_EQ(dst.batch(), 3);
  EXPECT_EQ(Bytes(dst.data(), all), Bytes(src.data(), all));
}

TEST(LVNetMatCombineBatchTest, ReusesAMatchingDestinationAndReplacesAnyOther) {
  struct Case {
    const char* name;
    std::function<Mat()> destination;
    bool reused;
  };
  // Reuse needs the same format, batch, rows and columns as the 2 x 3 x 4 RGB source. Reuse writes
  // into the existing storage, so another Mat sharing that storage sees the new pixels.
  const std::vector<Case> cases = {
      {"same shape", [] { return Mat(2, 3, 4, MAT_RGB, MEM_CPU); }, true},
      {"other format", [] { return Mat(2, 3, 4, MAT_BGR, MEM_CPU); }, false},
      {"other batch", [] { return Mat(1, 3, 4, MAT_RGB, MEM_CPU); }, false},
      {"other rows", [] { return Mat(2, 4, 4, MAT_RGB, MEM_CPU); }, false},
      {"other cols", [] { return Mat(2, 3, 3, MAT_RGB, MEM_CPU); }, false},
      {"other channels", [] { return Mat(2, 3, 4, 2, 3, MEM_CPU); }, false},
      {"empty", [] { return Mat(); }, false},
  };
  ASSERT_FALSE(cases.empty());
  Mat src(2, 3, 4, MAT_RGB, MEM_CPU);
  FillRandom(src, src.byteSize(), 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mat dst = c.destination();
    const uint8_t* before = dst.data();
    ASSERT_EQ(src.combineBatch(dst, MEM_CPU), 0);
    EXPECT_EQ(dst.data() == before, c.reused);
    EXPECT_EQ(dst.format(), MAT_RGB);
    EXPECT_EQ(dst.batch(), 2);
    // The bytes must agree on both paths, whether the old storage was filled or a new one made.
    EXPECT_EQ(Bytes(dst.data(), dst.byteSize()), Bytes(src.data(), src.byteSize()));
  }
}

TEST(LVNetMatCombineBatchTest, AnyChannelCopiesKeepTheirAllocatedChannels) {
  struct Case {
    ElemType elem;
    int channels, allocated;
  };
  // The second and third numbers are the channels in use and those allocated. Pairs such as 3 of 4
  // show whether a copy keeps the spare channels instead of closing the gap.
  const std::vector<Case> cases = {
      {ELEM_8U, 3, 3}, {ELEM_8U, 3, 4}, {ELEM_16S, 2, 2}, {ELEM_32F, 1, 4}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.elem << " " << c.channels << "/" << c.allocated);
    Mat src(2, 3, 5, c.channels, c.allocated, c.elem, MEM_CPU);
    ASSERT_FALSE(src.empty());
    FillRandom(src, src.byteSize(), 8);
    Mat dst;
    ASSERT_EQ(src.combineBatch(dst, MEM_CPU), 0);
    EXPECT_EQ(dst.format(), src.format());
    EXPECT_EQ(dst.channels(), c.channels);
    EXPECT_EQ(dst.byteSize(), src.byteSize());
    // Comparing bytes also suits the float case, where random bits may form NaN, which is unequal
    // to itself as a number.
    EXPECT_EQ(Bytes(dst.data(), dst.byteSize()), Bytes(src.data(), src.byteSize()));
  }
}

TEST(LVNetMatCombineBatchTest, SourceAsDestinationKeepsItsData) {
  Mat src(1, 4, 6, MAT_NV12, MEM_CPU);
  const int64_t all = src.byteSize() + ChromaBytes(src);
  FillRandom(src, all, 2);
  const std::vector<uint8_t> before = Bytes(src.data(), all);
  const uint8_t* data = src.data();
  ASSERT_EQ(src.combineBatch(src, MEM_CPU), 0);
  // The pointer must be unchanged: copying a Mat onto itself within the same memory kind makes no
  // new storage.
  EXPECT_EQ(src.data(), data);
  EXPECT_EQ(Bytes(src.data(), all), before);
}

TEST(LVNetMatCombineBatchTest, RefusalsLeaveTheDestination) {
  struct Case {
    const char* name;
    std::function<Mat()> source;
    int32_t memType;
  };
  // The first three cases have a valid source and fail on the requested memory kind alone; the
  // last has a valid kind and fails on the source.
  const std::vector<Case> cases = {
      {"GL texture kind", [] { return Mat(1, 2, 2, MAT_RGB, MEM_CPU); }, MEM_GL_TEXTURE},
      {"hardware-buffer kind", [] { return Mat(1, 2, 2, MAT_RGB, MEM_CPU); },
       MEM_GL_HARDWARE_BUFFER},
      {"backend kind", [] { return Mat(1, 2, 2, MAT_RGB, MEM_CPU); }, 1},
      {"empty source", [] { return Mat(); }, MEM_CPU},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mat src = c.source();
    Mat dst(1, 1, 1, MAT_GRAY, MEM_CPU);
    const Mat before = dst;
    lvtest::LogCapture log;
    testing::internal::CaptureStderr();
    EXPECT_EQ(src.combineBatch(dst, c.memType), kFailed);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(log, "Failed to use combineBatch"), 1);
    EXPECT_TRUE(dst == before);
  }
}

TEST(LVNetMatCombineBatchTest, InPlaceCopyIntoAnUnavailableKindKeepsTheSource) {
  // No ION library here: the replacement cannot be created, and the source must survive.
  const std::string report = RunInChild([] {
    Mat src(1, 2, 3, MAT_RGB, MEM_CPU);
    // The bytes are 0 to 17, so the last one, byte 17, holds 17 if the whole image is still there.
    for (int i = 0; i < 18; ++i) src.data()[i] = static_cast<uint8_t>(i);
    lvtest::LogCapture log;
    testing::internal::CaptureStderr();
    const int32_t status = src.combineBatch(src, MEM_ION);
    testing::internal::GetCapturedStderr();
    std::ostringstream out;
    out << status << " kind=" << src.memType() << " byte17=" << int(src.data()[17]);
    return out.str();
  });
  EXPECT_EQ(report, "-500000 kind=0 byte17=17");
}

// ---- Device memory, which offers no chroma plane ----

TEST(LVNetMatImageOpsDeviceTest, SemiPlanarWithoutChromaPlaneFailsAndWritesNothing) {
  const std::string report = RunInChild([] {
    const std::string path = std::string(LV_TESTLIB_DIR) + "/libdmabufheap.so";
    // The library is opened before the first device Mat is made. If that fails, the child returns
    // this text, and the comparison at the end shows it as the reason.
    if (dlopen(path.c_str(), RTLD_NOW) == nullptr) return std::string("no test library");
    std::ostringstream out;
    lvtest::LogCapture log;
    testing::internal::CaptureStderr();
    Mat nv12(1, 4, 4, MAT_NV12, MEM_DMABUF);
    out << "kind=" << nv12.memType() << " chroma=" << (nv12.chromaPlane().data != nullptr);
    Mat dst(1, 1, 1, MAT_GRAY, MEM_CPU);
    const Mat before = dst;
    // This refusal keeps the destination, unlike the odd-size refusals of resize, which replace
    // it.
    out << " resize=" << nv12.resize(dst, 2, 2) << " kept=" << (dst == before);
    // The luma alone is a copy of what the device Mat holds.
    std::memset(nv12.data(), 33, 16);
    Mat copy;
    // combineBatch still returns 0 without a chroma plane. The copy's luma is filled, and its
    // chroma is not looked at here.
    out << " combine=" << nv12.combineBatch(copy, MEM_CPU) << " copyKind=" << copy.memType()
        << " luma=" << int(copy.data()[15]);
    Mat rgb(1, 4, 4, MAT_RGB, MEM_DMABUF);
    out << " toNV=" << rgb.cvtColor(dst, MAT_NV12) << " kept=" << (dst == before);
    out << " fromNV=" << nv12.cvtColor(dst, MAT_RGB) << " kept=" << (dst == before);
    Mat grey;
    // The grey result stays in the source's memory kind, 6, whereas the copy above went to the
    // requested kind, 0.
    out << " grey=" << nv12.cvtColor(grey, MAT_GRAY) << " greyKind=" << grey.memType()
        << " value=" << int(grey.data()[15]);
    testing::internal::GetCapturedStderr();
    // Addition binds tighter than <<, so the two colour counts are summed before printing. Message
    // 5 comes from the RGB source and 7 from the NV12 one, one each, which gives 2.
    out << " resizeErrors=" << Count(log, "Failed to resize Mat") << " colourErrors="
        << Count(log, "Failed to cvtcolor Mat 5") + Count(log, "Failed to cvtcolor Mat 7");
    return out.str();
  });
  EXPECT_EQ(report,
            "kind=6 chroma=0 resize=-500000 kept=1 combine=0 copyKind=0 luma=33 toNV=-500000 "
            "kept=1 fromNV=-500000 kept=1 grey=0 greyKind=6 value=33 resizeErrors=1 "
            "colourErrors=2");
}

}  // namespace

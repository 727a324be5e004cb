// Mat and Tensor on CPU memory: layouts, refusals, sharing and release.

#include "lvnet/core/Mat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/LogCapture.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

using namespace LVNet;

// Freed heap memory is poisoned by the address sanitizer the tests run under.
bool LooksFreed(const void* p) {
#if defined(__SANITIZE_ADDRESS__)
  // The poison flag reads as set only while the sanitizer still keeps the freed block out of
  // reuse, so callers check the pointer straight after the last owner goes, before they allocate
  // anything else.
  return __asan_address_is_poisoned(p) != 0;
#else
  (void)p;
  return true;
#endif
}

TEST(LVNetMatTest, Nv12LumaThenChromaInOneBlock) {
  Mat mat(1, 480, 640, MAT_NV12, MEM_CPU);
  ASSERT_FALSE(mat.empty());
  EXPECT_EQ(mat.format(), MAT_NV12);
  EXPECT_EQ(mat.memType(), MEM_CPU);
  EXPECT_EQ(mat.channels(), 1);
  EXPECT_EQ(mat.rows().count, 480);
  // The step of a dimension is the byte distance to its next outer unit: 640 bytes make one luma
  // row, and 480 such rows make 307200 bytes for the luma plane.
  EXPECT_EQ(mat.rows().step, 640 * 480);
  EXPECT_EQ(mat.cols().count, 640);
  EXPECT_EQ(mat.cols().step, 640);
  EXPECT_EQ(mat.cols().allocated, 640);
  // The size reported for NV12 is luma alone, 307200 bytes. The chroma plane adds 240 x 320 x 2 =
  // 153600 bytes behind it in the same block, so code that copies byteSize() bytes leaves the
  // chroma out.
  EXPECT_EQ(mat.byteSize(), 640 * 480);
  const ChromaPlane chroma = mat.chromaPlane();
  EXPECT_EQ(chroma.rows, 240);
  EXPECT_EQ(chroma.cols, 320);
  EXPECT_EQ(chroma.channels, 2);
  EXPECT_EQ(chroma.data, mat.data() + 640 * 480);
  // The whole chroma plane (320 x 480 bytes) is in the block: writing it is clean.
  std::memset(chroma.data, 0x80, 320 * 480);
}

TEST(LVNetMatTest, OddSemiPlanarWidthIsPadded) {
  struct Case {
    MatFormat format;
    int rows, cols, allocCols, chromaRows, chromaCols;
  };
  // Chroma pairs cover two columns and two rows, so odd sizes round up. Width 5 allocates 6 luma
  // columns and 3 chroma columns; height 3 gives 2 chroma rows. RGB has no chroma plane and keeps
  // its 5 columns unpadded.
  const std::vector<Case> cases = {
      {MAT_NV21, 4, 5, 6, 2, 3}, {MAT_NV12, 3, 5, 6, 2, 3}, {MAT_NV21, 4, 4, 4, 2, 2},
      {MAT_RGB, 2, 5, 5, 0, 0}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    Mat mat(1, c.rows, c.cols, c.format, MEM_CPU);
    ASSERT_FALSE(mat.empty()) << c.format;
    EXPECT_EQ(mat.cols().allocated, c.allocCols) << c.format << " " << c.cols;
    EXPECT_EQ(mat.cols().step, c.allocCols * MatChannelCount(c.format)) << c.format;
    EXPECT_EQ(mat.chromaPlane().rows, c.chromaRows);
    EXPECT_EQ(mat.chromaPlane().cols, c.chromaCols);
    // RGB reports zero chroma rows, so there is no plane to write to. For the 3 x 5 NV12 case the
    // offset is 2 x 3 x 2 - 1 = 11, the last byte of the second chroma row, which a block sized
    // with height / 2 rounded down would not hold.
    if (c.chromaRows > 0) {
      // The last chroma byte of an odd-height plane lies in the block.
      uint8_t* last = mat.chromaPlane().data + c.chromaRows * c.chromaCols * 2 - 1;
      *last = 1;
    }
  }
}

TEST(LVNetMatTest, RefusedShapesAreEmpty) {
  // The capture has to exist before the cases are built, because the refusals log from inside the
  // Mat constructors.
  lvtest::LogCapture log;
  struct Case {
    const char* what;
    Mat mat;
    const char* message;  // null: silent
  };
  std::vector<Case> cases;
  cases.push_back({"8UCX", Mat(1, 10, 10, MAT_8UCX, MEM_CPU), "This API not supported 8UCX"});
  cases.push_back({"mem 1", Mat(1, 2, 2, MAT_RGB, static_cast<MemType>(1)), nullptr});
  cases.push_back({"mem 9", Mat(1, 2, 2, MAT_RGB, static_cast<MemType>(9)), nullptr});
  cases.push_back({"mem 14", Mat(1, 2, 2, MAT_RGB, static_cast<MemType>(14)), nullptr});
  cases.push_back({"mem 18", Mat(1, 2, 2, MAT_RGB, static_cast<MemType>(18)), nullptr});
  cases.push_back({"reserved format", Mat(1, 2, 2, static_cast<MatFormat>(4), MEM_CPU), nullptr});
  cases.push_back({"format 40", Mat(1, 2, 2, static_cast<MatFormat>(40), MEM_CPU), nullptr});
  cases.push_back({"none", Mat(1, 2, 2, MAT_NONE, MEM_CPU), nullptr});
  cases.push_back({"32FCX fixed", Mat(1, 2, 2, MAT_32FCX, MEM_CPU), nullptr});
  cases.push_back({"zero rows", Mat(1, 0, 2, MAT_RGB, MEM_CPU), nullptr});
  cases.push_back({"negative batch", Mat(-1, 2, 2, MAT_RGB, MEM_CPU), nullptr});
  // 65536 x 65536 x 4 bytes is 2^34, which becomes 0 when cut to 32 bits. The shape must be
  // refused rather than allocated with a wrapped size.
  cases.push_back({"past 32-bit sizes", Mat(1, 65536, 65536, MAT_RGBA, MEM_CPU), nullptr});
  // The fourth argument is the channels in use and the fifth the channels allocated per pixel, so
  // 4 in 3 would make pixels overlap.
  cases.push_back({"any-channel more than allocated", Mat(1, 2, 2, 4, 3, ELEM_8U, MEM_CPU),
                   nullptr});
  // A single integer builds an empty Mat from a status code. Status 0 logs the general message,
  // while this negative code stays silent.
  cases.push_back({"status 0", Mat(0), "Failed to create Mat"});
  cases.push_back({"status -120005", Mat(-120005), nullptr});
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    EXPECT_TRUE(c.mat.empty()) << c.what;
    EXPECT_EQ(c.mat.format(), MAT_NONE) << c.what;
    EXPECT_EQ(c.mat.data(), nullptr) << c.what;
  }
  int expectedMessages = 0;
  // Two cases carry a message, so exactly two entries are expected. Comparing the total is what
  // catches a case marked silent that logs after all; the Contains checks further down would not
  // notice it.
  for (const Case& c : cases) expectedMessages += c.message != nullptr;
  const auto entries = log.Entries();
  EXPECT_EQ(static_cast<int>(entries.size()), expectedMessages);
  for (const Case& c : cases) {
    if (c.message != nullptr) {
      EXPECT_TRUE(log.Contains(c.message)) << c.what;
    }
  }
  for (const auto& e : entries) {
    EXPECT_EQ(e.tag, "[LVNet]");
    EXPECT_EQ(e.priority, 6);
  }
}

TEST(LVNetMatTest, AnyChannelMatHasItsOwnChannelCount) {
  // 10 x 10 pixels of 3 floats take 10 x 10 x 3 x 4 = 1200 bytes, and one pixel spans 3 x 4 = 12
  // bytes.
  Mat mat(1, 10, 10, 3, 3, ELEM_32F, MEM_CPU);
  ASSERT_FALSE(mat.empty());
  EXPECT_EQ(mat.format(), MAT_32FCX);
  EXPECT_EQ(mat.byteSize(), 1200);
  EXPECT_EQ(mat.channels(), 3);
  EXPECT_EQ(mat.channelDim().step, 12);
  // Three channels are used but four are allocated, and the steps follow the allocated count: a
  // row is 5 x 4 x 2 = 40 bytes and the whole batch of two 320.
  Mat padded(2, 4, 5, 3, 4, ELEM_16S, MEM_CPU);
  ASSERT_FALSE(padded.empty());
  EXPECT_EQ(padded.format(), MAT_16SCX);
  EXPECT_EQ(padded.batch(), 2);
  EXPECT_EQ(padded.cols().step, 5 * 4 * 2);
  EXPECT_EQ(padded.byteSize(), 2 * 4 * 5 * 4 * 2);
  // An element type outside the known ones is not refused here: the Mat falls back to the 8-bit
  // any-channel format.
  EXPECT_EQ(Mat(1, 2, 2, 3, 3, static_cast<ElemType>(7), MEM_CPU).format(), MAT_8UCX);
}

TEST(LVNetMatTest, DefaultMatIsEmptyCpu) {
  Mat mat;
  EXPECT_TRUE(mat.empty());
  EXPECT_EQ(mat.format(), MAT_NONE);
  EXPECT_EQ(mat.fd(), -1);
  EXPECT_EQ(mat.memType(), MEM_CPU);
  EXPECT_EQ(mat.batch(), 0);
  EXPECT_EQ(mat.byteSize(), 0);
}

TEST(LVNetMatTest, CopiesShareTheBufferAndTheLastOneFreesIt) {
  // The raw address outlives the Mats on purpose; after the block it serves only to ask whether
  // the memory was freed and is not read through.
  uint8_t* data = nullptr;
  {
    // This Mat lives on the heap so that the test can destroy the original owner while its copies
    // are still in scope.
    Mat* first = new Mat(1, 4, 4, MAT_RGBA, MEM_CPU);
    data = first->data();
    ASSERT_NE(data, nullptr);
    data[0] = 42;
    Mat copy(*first);
    Mat assigned;
    assigned = copy;
    EXPECT_FALSE(copy != *first);
    EXPECT_EQ(assigned.data(), data);
    // The original, the copy and the assigned Mat share one counter, so construction by copy and
    // assignment must each have added one.
    EXPECT_EQ(first->storage().counter->count.load(), 3);
    delete first;
    EXPECT_EQ(copy.data()[0], 42);  // still alive
    EXPECT_FALSE(LooksFreed(data));
    // Moving hands over the reference without changing the count. After the delete two owners
    // remain, and they are still two here: the moved-to Mat and the assigned one.
    Mat moved(std::move(copy));
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(moved.data(), data);
    // An assignment that releases its old buffer before taking the new one could free the block
    // when both sides are the same Mat. The count staying at 2 shows nothing was dropped or added.
    assigned = assigned;  // self-assignment keeps it
    EXPECT_EQ(assigned.storage().counter->count.load(), 2);
    Mat other(1, 2, 2, MAT_GRAY, MEM_CPU);
    EXPECT_TRUE(other != moved);
  }
  EXPECT_TRUE(LooksFreed(data));
}

TEST(LVNetMatTest, WrappedMemoryIsNeverFreed) {
  lvtest::LogCapture log;
  std::vector<uint8_t> pixels(3 * 4 * 5, 7);
  {
    Mat wrapped(4, 5, MAT_RGB, pixels.data());
    ASSERT_FALSE(wrapped.empty());
    EXPECT_EQ(wrapped.data(), pixels.data());
    // Wrapped memory still gets a counter, so copies are counted as usual; the callerMemory mark
    // in it is what keeps the last owner from freeing the pixels.
    EXPECT_EQ(wrapped.storage().counter->callerMemory, 1);
    EXPECT_EQ(wrapped.storage().untracked, 1);
    Mat copy = wrapped;
    // An integer in third place is a channel count instead of a format, which gives the 8-bit
    // any-channel format. This Mat wraps the same pixels independently of the first one.
    Mat any(4, 5, 3, pixels.data());
    EXPECT_EQ(any.format(), MAT_8UCX);
    EXPECT_EQ(any.data(), pixels.data());
  }
  EXPECT_FALSE(LooksFreed(pixels.data()));
  pixels[0] = 1;  // the vector frees it itself: a second free would be reported
}

TEST(LVNetMatTest, WrapRefusalsLogTheirMessage) {
  lvtest::LogCapture log;
  std::vector<uint8_t> pixels(64);
  struct Case {
    const char* what;
    MatFormat format;
    int rows;
    void* data;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"NV12", MAT_NV12, 4, pixels.data(), "This API not suppoted NV12/NV21"},
      {"NV21", MAT_NV21, 4, pixels.data(), "This API not suppoted NV12/NV21"},
      {"8UCX", MAT_8UCX, 4, pixels.data(), "This API not suppoted 8UCX"},
      {"null", MAT_RGB, 4, nullptr, "Failed to create Mat"},
      {"zero rows", MAT_RGB, 0, pixels.data(), "Failed to create Mat"},
      {"format 5", static_cast<MatFormat>(5), 4, pixels.data(), "Failed to create Mat"}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    // Clearing before each construction leaves only this case's message in the log, so the count
    // of one below holds per case.
    log.Clear();
    Mat mat(c.rows, 4, c.format, c.data);
    EXPECT_TRUE(mat.empty()) << c.what;
    const auto texts = log.Texts();
    // This has to stop the test on failure, since the next check indexes the first text.
    ASSERT_EQ(texts.size(), 1u) << c.what;
    EXPECT_EQ(texts[0], c.message) << c.what;
  }
}

TEST(LVNetMatTest, MemTypeCompatibility) {
  struct Case {
    int held, wanted;
    bool compatible;
  };
  // The relation has a direction: memory held as 13 serves a request for 12, but memory held as 12
  // does not serve 13. Swapping the two arguments therefore changes the answer.
  const std::vector<Case> cases = {
      {13, 12, true}, {12, 0, false}, {15, 0, true}, {0, 0, true},  {9, 1, true},
      {14, 1, true},  {0, 1, false},  {11, 10, true}, {9, 10, false}, {3, 2, true},
      {13, 2, false}, {17, 12, true}, {0, 12, false}, {2, 3, false}, {18, 0, true},
      {12, 13, false}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    EXPECT_EQ(IsMemTypeCompatible(c.held, c.wanted), c.compatible) << c.held << " " << c.wanted;
  }
  Mat mat(1, 2, 2, MAT_RGB, MEM_CPU);
  EXPECT_TRUE(mat.isMemType(MEM_CPU));
  EXPECT_FALSE(mat.isMemType(MEM_DEVICE));
}

TEST(LVNetTensorTest, ConstructionTable) {
  lvtest::LogCapture log;
  // A lone integer is taken as a memory type. Type 1 is refused with a message, while type 5
  // further down is refused silently.
  Tensor unsupported(1);
  EXPECT_TRUE(unsupported.empty());
  EXPECT_TRUE(log.Contains("Unsupported Mem Type"));
  // From here on the cases must not log, which the empty log at the end of the test confirms.
  log.Clear();
  Tensor zero(0, 1, 1, 1, MEM_CPU);
  EXPECT_TRUE(zero.empty());
  EXPECT_EQ(zero.count(), 0);
  Tensor host(1, 3, 4, 5, MEM_CPU);
  ASSERT_FALSE(host.empty());
  // 1 x 3 x 4 x 5 = 60 values, so index 59 written below is the last one. Dimensions are numbered
  // 0 to 3, and asking for one beyond them gives 0.
  EXPECT_EQ(host.count(), 60);
  EXPECT_EQ(host.dim(1), 3);
  EXPECT_EQ(host.dim(3), 5);
  EXPECT_EQ(host.dim(4), 0);
  host.data()[59] = 1.0f;
  // Shorter constructors fill the trailing dimensions, so the single length 7 ends up in dimension
  // 3.
  EXPECT_EQ(Tensor(7, MEM_CPU).dim(3), 7);
  EXPECT_EQ(Tensor(2, 3, 4, MEM_CPU).count(), 24);
  // With only a memory type given, the tensor owns a buffer object that has no storage yet. Code
  // must therefore test empty() or data(), not just whether a buffer exists.
  Tensor emptyHost(MEM_CPU);
  EXPECT_TRUE(emptyHost.empty());
  ASSERT_NE(emptyHost.hostBuffer(), nullptr);
  EXPECT_EQ(emptyHost.data(), nullptr);
  Tensor emptyDevice(MEM_DEVICE);
  EXPECT_TRUE(emptyDevice.empty());
  EXPECT_NE(emptyDevice.deviceBuffer(), nullptr);
  EXPECT_TRUE(Tensor(5).empty());
  EXPECT_TRUE(Tensor(1, 1, 1, 1, static_cast<MemType>(12)).empty());
  // The two negative sizes multiply to a positive 1, so a check on the product alone would accept
  // this shape; each dimension has to be checked.
  EXPECT_TRUE(Tensor(-1, -1, 1, 1, MEM_CPU).empty());
  EXPECT_TRUE(log.Entries().empty());
}

TEST(LVNetTensorTest, SharingAndWrappedMemory) {
  lvtest::LogCapture log;
  float* data = nullptr;
  {
    Tensor a(1, 1, 2, 2, MEM_CPU);
    data = a.data();
    Tensor b(a);
    Tensor c;
    c = b;
    // The first owner drops the shared block by taking another one, while the two copies keep it
    // alive until the scope ends.
    a = Tensor(1, MEM_CPU);
    EXPECT_EQ(b.data(), data);
    EXPECT_FALSE(LooksFreed(data));
  }
  EXPECT_TRUE(LooksFreed(data));
  std::vector<float> values(6, 1.0f);
  {
    Tensor wrapped(1, 1, 2, 3, values.data());
    ASSERT_FALSE(wrapped.empty());
    EXPECT_EQ(wrapped.data(), values.data());
    Tensor copy = wrapped;
  }
  EXPECT_FALSE(LooksFreed(values.data()));
  EXPECT_TRUE(Tensor(0, 1, 1, 1, values.data()).empty());
  EXPECT_TRUE(Tensor(1, 1, 1, 1, static_cast<float*>(nullptr)).empty());
  // The zero dimension and the null pointer are refused with one message each. The text speaks of
  // Mat although these are Tensors.
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"Failed to create Mat", "Failed to create Mat"}));
}

}  // namespace

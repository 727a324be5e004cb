#include <android/hardware_buffer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "lv_platform/HardwareBufferBacking.h"
#include "lv_platform/HardwareBufferTest.h"

namespace {

constexpr uint64_t kRead = AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN;
constexpr uint64_t kWrite = AHARDWAREBUFFER_USAGE_CPU_WRITE_OFTEN;

AHardwareBuffer_Desc Desc(uint32_t width, uint32_t height, uint32_t format) {
  AHardwareBuffer_Desc desc{};
  desc.width = width;
  desc.height = height;
  desc.layers = 1;
  desc.format = format;
  desc.usage = kRead | kWrite | AHARDWAREBUFFER_USAGE_GPU_SAMPLED_IMAGE;
  return desc;
}

class HardwareBufferTest : public testing::Test {
 protected:
  void SetUp() override { lv_platform::ResetHardwareBufferTestState(); }
  void TearDown() override {
    lv_platform::ResetHardwareBufferTestState();
    lv_platform::SetHardwareBufferSyncHooks({});
    for (AHardwareBuffer* buffer : m_buffers) AHardwareBuffer_release(buffer);
  }

  AHardwareBuffer* Allocate(const AHardwareBuffer_Desc& desc) {
    AHardwareBuffer* buffer = nullptr;
    EXPECT_EQ(AHardwareBuffer_allocate(&desc, &buffer), 0);
    if (buffer != nullptr) m_buffers.push_back(buffer);
    return buffer;
  }

  std::vector<AHardwareBuffer*> m_buffers;
};

struct LayoutCase {
  uint32_t format;
  uint32_t bytesPerPixel;
  uint32_t planeCount;
  // Offsets of Cb and Cr from the chroma start, 0 for packed formats.
  int cbOffset;
  int crOffset;
  uint32_t chromaPixelStride;
};

// 101 x 51: stride 128 pixels; chroma after 64 luma rows, 26 chroma rows.
TEST_F(HardwareBufferTest, PlanesFollowTheGrallocLayoutOfEachFormat) {
  const LayoutCase cases[] = {
      {AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM, 4, 1, 0, 0, 0},
      {AHARDWAREBUFFER_FORMAT_R8G8B8_UNORM, 3, 1, 0, 0, 0},
      {AHARDWAREBUFFER_FORMAT_R16G16B16A16_FLOAT, 8, 1, 0, 0, 0},
      {AHARDWAREBUFFER_FORMAT_R10G10B10A2_UNORM, 4, 1, 0, 0, 0},
      {AHARDWAREBUFFER_FORMAT_S8_UINT, 1, 1, 0, 0, 0},
      {AHARDWAREBUFFER_FORMAT_YCrCb_420_SP, 1, 3, 1, 0, 2},
      {AHARDWAREBUFFER_FORMAT_IMPLEMENTATION_DEFINED, 1, 3, 1, 0, 2},
      {AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420, 1, 3, 1, 0, 2},
      {AHARDWAREBUFFER_FORMAT_YCbCr_P010, 2, 3, 0, 2, 4},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format);
    AHardwareBuffer* buffer = Allocate(Desc(101, 51, c.format));
    ASSERT_NE(buffer, nullptr);
    AHardwareBuffer_Desc desc{};
    AHardwareBuffer_describe(buffer, &desc);
    EXPECT_EQ(desc.width, 101u);
    EXPECT_EQ(desc.height, 51u);
    EXPECT_EQ(desc.format, c.format);
    EXPECT_EQ(desc.stride, 128u);
    EXPECT_EQ(desc.usage, Desc(1, 1, 1).usage);

    const uint32_t rowBytes = 128 * c.bytesPerPixel;
    AHardwareBuffer_Planes planes;
    ASSERT_EQ(AHardwareBuffer_lockPlanes(buffer, kRead, -1, nullptr, &planes), 0);
    ASSERT_EQ(planes.planeCount, c.planeCount);
    auto* base = static_cast<uint8_t*>(planes.planes[0].data);
    EXPECT_EQ(planes.planes[0].pixelStride, c.bytesPerPixel);
    EXPECT_EQ(planes.planes[0].rowStride, rowBytes);
    size_t size = size_t{rowBytes} * 51;
    if (c.planeCount == 3) {
      uint8_t* chroma = base + size_t{rowBytes} * 64;
      EXPECT_EQ(planes.planes[1].data, chroma + c.cbOffset);
      EXPECT_EQ(planes.planes[2].data, chroma + c.crOffset);
      for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(planes.planes[i].pixelStride, c.chromaPixelStride);
        EXPECT_EQ(planes.planes[i].rowStride, rowBytes);
      }
      size = size_t{rowBytes} * (64 + 26);
    }
    lv_platform::HardwareBufferLayout layout;
    ASSERT_TRUE(lv_platform::GetHardwareBufferLayout(buffer, &layout));
    EXPECT_EQ(layout.data, base);
    EXPECT_EQ(layout.size, size);
    // New memory is zero and every byte of it is ours to write.
    EXPECT_EQ(std::count(layout.data, layout.data + layout.size, 0),
              static_cast<std::ptrdiff_t>(layout.size));
    std::memset(layout.data, 0x5a, layout.size);
    EXPECT_EQ(AHardwareBuffer_unlock(buffer, nullptr), 0);
  }
}

TEST_F(HardwareBufferTest, AllocateRefusesBadDescriptionsAndRecordsTheRequest) {
  struct Case {
    const char* name;
    AHardwareBuffer_Desc desc;
    int result;
  };
  AHardwareBuffer_Desc twoLayers = Desc(64, 64, AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM);
  twoLayers.layers = 2;
  const Case cases[] = {
      {"format 0", Desc(64, 64, 0), -EINVAL},
      {"unknown format", Desc(64, 64, 0x99), -EINVAL},
      {"zero width", Desc(0, 64, AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420), -EINVAL},
      {"zero height", Desc(64, 0, AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM), -EINVAL},
      {"two layers", twoLayers, -EINVAL},
      {"too large", Desc(100000, 100000, AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM), -ENOMEM},
      {"negative size", Desc(static_cast<uint32_t>(-1), 16, AHARDWAREBUFFER_FORMAT_YCbCr_P010),
       -ENOMEM},
  };
  const int live = lv_platform::LiveHardwareBufferCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AHardwareBuffer* buffer = nullptr;
    EXPECT_EQ(AHardwareBuffer_allocate(&c.desc, &buffer), c.result);
    EXPECT_EQ(buffer, nullptr);
    AHardwareBuffer_Desc request{};
    ASSERT_TRUE(lv_platform::LastHardwareBufferAllocateRequest(&request));
    EXPECT_EQ(std::memcmp(&request, &c.desc, sizeof(request)), 0);
  }
  const AHardwareBuffer_Desc good = Desc(8, 8, AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(AHardwareBuffer_allocate(&good, nullptr), -EINVAL);
  EXPECT_EQ(AHardwareBuffer_allocate(nullptr, nullptr), -EINVAL);
  EXPECT_EQ(lv_platform::LiveHardwareBufferCount(), live);

  lv_platform::ResetHardwareBufferTestState();
  EXPECT_FALSE(lv_platform::LastHardwareBufferAllocateRequest(nullptr));
}

TEST_F(HardwareBufferTest, LocksNestAndUnlockMatchesThemOneByOne) {
  AHardwareBuffer* buffer = Allocate(Desc(16, 16, AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM));
  ASSERT_NE(buffer, nullptr);
  void* address = nullptr;
  AHardwareBuffer_Planes planes;
  ASSERT_EQ(AHardwareBuffer_lock(buffer, kRead, -1, nullptr, &address), 0);
  ASSERT_EQ(AHardwareBuffer_lockPlanes(buffer, kRead | kWrite, -1, nullptr, &planes), 0);
  EXPECT_EQ(planes.planes[0].data, address);
  int32_t fence = 7;
  EXPECT_EQ(AHardwareBuffer_unlock(buffer, &fence), 0);
  EXPECT_EQ(fence, -1);
  EXPECT_EQ(AHardwareBuffer_unlock(buffer, nullptr), 0);
  EXPECT_EQ(AHardwareBuffer_unlock(buffer, nullptr), -EINVAL);
  const lv_platform::HardwareBufferLockCounts counts =
      lv_platform::GetHardwareBufferLockCounts(buffer);
  EXPECT_EQ(counts.locks, 2);
  EXPECT_EQ(counts.unlocks, 2);
}

TEST_F(HardwareBufferTest, LockRefusesNonCpuUsageBadRectanglesAndMissingArguments) {
  AHardwareBuffer* buffer = Allocate(Desc(16, 8, AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420));
  ASSERT_NE(buffer, nullptr);
  void* address = nullptr;
  AHardwareBuffer_Planes planes;
  const ARect inside{0, 0, 16, 8};
  const ARect outside{0, 0, 17, 8};
  const ARect inverted{4, 0, 2, 8};
  EXPECT_EQ(AHardwareBuffer_lock(buffer, 0, -1, nullptr, &address), -EINVAL);
  EXPECT_EQ(AHardwareBuffer_lock(buffer, kRead | AHARDWAREBUFFER_USAGE_GPU_SAMPLED_IMAGE, -1,
                                 nullptr, &address),
            -EINVAL);
  EXPECT_EQ(AHardwareBuffer_lockPlanes(buffer, kRead, -1, &outside, &planes), -EINVAL);
  EXPECT_EQ(AHardwareBuffer_lockPlanes(buffer, kRead, -1, &inverted, &planes), -EINVAL);
  EXPECT_EQ(AHardwareBuffer_lockPlanes(buffer, kRead, -1, nullptr, nullptr), -EINVAL);
  EXPECT_EQ(AHardwareBuffer_lockPlanes(nullptr, kRead, -1, nullptr, &planes), -EINVAL);
  EXPECT_EQ(AHardwareBuffer_unlock(nullptr, nullptr), -EINVAL);
  EXPECT_EQ(lv_platform::GetHardwareBufferLockCounts(buffer).locks, 0);

  lv_platform::SetHardwareBufferLockResult(-EBUSY);
  EXPECT_EQ(AHardwareBuffer_lockPlanes(buffer, kRead, -1, nullptr, &planes), -EBUSY);
  lv_platform::SetHardwareBufferLockResult(0);
  EXPECT_EQ(AHardwareBuffer_lockPlanes(buffer, kWrite, -1, &inside, &planes), 0);
  EXPECT_EQ(AHardwareBuffer_unlock(buffer, nullptr), 0);
  EXPECT_EQ(lv_platform::GetHardwareBufferLockCounts(buffer).locks, 1);

  AHardwareBuffer_Desc desc{};
  AHardwareBuffer_describe(nullptr, &desc);  // no effect, no crash
  AHardwareBuffer_describe(buffer, nullptr);
  EXPECT_EQ(desc.width, 0u);
}

TEST_F(HardwareBufferTest, PlaneReportCanHideChromaPlanesAndRowStrides) {
  AHardwareBuffer* buffer = Allocate(Desc(1920, 1080, AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420));
  ASSERT_NE(buffer, nullptr);
  AHardwareBuffer_Planes planes;

  lv_platform::SetHardwareBufferPlaneReport(true, false);
  ASSERT_EQ(AHardwareBuffer_lockPlanes(buffer, kRead, -1, nullptr, &planes), 0);
  EXPECT_EQ(planes.planeCount, 1u);
  EXPECT_EQ(planes.planes[0].rowStride, 1920u);
  EXPECT_EQ(planes.planes[1].data, nullptr);
  EXPECT_EQ(planes.planes[2].data, nullptr);
  EXPECT_EQ(AHardwareBuffer_unlock(buffer, nullptr), 0);

  lv_platform::SetHardwareBufferPlaneReport(false, true);
  ASSERT_EQ(AHardwareBuffer_lockPlanes(buffer, kRead, -1, nullptr, &planes), 0);
  ASSERT_EQ(planes.planeCount, 3u);
  // The memory does not move: the hidden chroma lies 1088 rows after plane 0.
  EXPECT_EQ(planes.planes[2].data, static_cast<uint8_t*>(planes.planes[0].data) + 1088 * 1920);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(planes.planes[i].rowStride, 0u);
  EXPECT_EQ(planes.planes[1].pixelStride, 2u);
  EXPECT_EQ(AHardwareBuffer_unlock(buffer, nullptr), 0);

  lv_platform::HardwareBufferLayout layout;
  ASSERT_TRUE(lv_platform::GetHardwareBufferLayout(buffer, &layout));
  EXPECT_EQ(layout.planeCount, 3u);
  EXPECT_EQ(layout.planes[0].rowStride, 1920u);
}

TEST_F(HardwareBufferTest, ReferencesKeepTheBufferUntilTheLastRelease) {
  std::vector<AHardwareBuffer*> released;
  lv_platform::HardwareBufferSyncHooks hooks;
  hooks.released = [&](AHardwareBuffer* b, lv_platform::HardwareBufferBacking&) {
    released.push_back(b);
  };
  lv_platform::SetHardwareBufferSyncHooks(hooks);

  const int live = lv_platform::LiveHardwareBufferCount();
  const AHardwareBuffer_Desc desc = Desc(32, 32, AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM);
  AHardwareBuffer* buffer = nullptr;
  ASSERT_EQ(AHardwareBuffer_allocate(&desc, &buffer), 0);
  EXPECT_EQ(lv_platform::LiveHardwareBufferCount(), live + 1);
  AHardwareBuffer_acquire(buffer);
  AHardwareBuffer_release(buffer);
  EXPECT_TRUE(released.empty());
  EXPECT_EQ(lv_platform::LiveHardwareBufferCount(), live + 1);
  AHardwareBuffer_release(buffer);
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0], buffer);
  EXPECT_EQ(lv_platform::LiveHardwareBufferCount(), live);
  AHardwareBuffer_release(nullptr);
  AHardwareBuffer_acquire(nullptr);
}

TEST_F(HardwareBufferTest, SyncHooksRunAtCpuLocksAfterGpuWritesAndAfterCpuWrites) {
  AHardwareBuffer* buffer = Allocate(Desc(8, 8, AHARDWAREBUFFER_FORMAT_YCbCr_P010));
  ASSERT_NE(buffer, nullptr);
  int readBacks = 0;
  int cpuWrites = 0;
  lv_platform::HardwareBufferSyncHooks hooks;
  hooks.readBack = [&](AHardwareBuffer* b, lv_platform::HardwareBufferBacking& backing) {
    EXPECT_EQ(b, buffer);
    EXPECT_TRUE(backing.gpuWrote);
    // The backing's content is packed into the CPU memory here.
    lv_platform::HardwareBufferLayout layout;
    ASSERT_TRUE(lv_platform::GetHardwareBufferLayout(b, &layout));
    layout.data[0] = 0x40;
    ++readBacks;
  };
  hooks.cpuWritten = [&](AHardwareBuffer*, lv_platform::HardwareBufferBacking& backing) {
    EXPECT_TRUE(backing.cpuWrote);
    backing.cpuWrote = false;  // as the GL side does once it has refilled the backing
    ++cpuWrites;
  };
  lv_platform::SetHardwareBufferSyncHooks(hooks);

  AHardwareBuffer_Planes planes;
  ASSERT_EQ(AHardwareBuffer_lockPlanes(buffer, kRead, -1, nullptr, &planes), 0);
  ASSERT_EQ(AHardwareBuffer_unlock(buffer, nullptr), 0);
  EXPECT_EQ(readBacks, 0);
  EXPECT_EQ(cpuWrites, 0);

  lv_platform::WithHardwareBufferBacking(buffer, [](lv_platform::HardwareBufferBacking& b) {
    b.texture = 5;
    b.gpuWrote = true;
  });
  ASSERT_EQ(AHardwareBuffer_lockPlanes(buffer, kRead, -1, nullptr, &planes), 0);
  EXPECT_EQ(static_cast<uint8_t*>(planes.planes[0].data)[0], 0x40);
  ASSERT_EQ(AHardwareBuffer_lockPlanes(buffer, kWrite, -1, nullptr, &planes), 0);
  EXPECT_EQ(readBacks, 1);  // packed once, the second lock finds it current
  ASSERT_EQ(AHardwareBuffer_unlock(buffer, nullptr), 0);
  EXPECT_EQ(cpuWrites, 1);
  ASSERT_EQ(AHardwareBuffer_unlock(buffer, nullptr), 0);
  EXPECT_EQ(cpuWrites, 1);

  lv_platform::HardwareBufferBacking seen;
  lv_platform::WithHardwareBufferBacking(
      buffer, [&](lv_platform::HardwareBufferBacking& b) { seen = b; });
  EXPECT_EQ(seen.texture, 5u);
  EXPECT_FALSE(seen.gpuWrote);
  EXPECT_FALSE(seen.cpuWrote);
}

}  // namespace

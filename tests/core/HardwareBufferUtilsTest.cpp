/*
 * Exercises creating, viewing, reading, writing and copying Android hardware buffers on a test
 * platform that counts locks and can fake lock results and plane reports. Typical tests allocate a
 * buffer by texture type, write a patterned CPU image into it, then read or view it and compare
 * the pixels with the same conversions done on the CPU. Lock and unlock counts are checked along
 * the way, since a view holds its lock until its last copy is gone. The faked state is shared by
 * the process, so the fixture resets it around each test; the SoC model cases need a fresh process
 * and run a probe program.
 */
#include "core/HardwareBufferUtils.h"

#include <android/hardware_buffer.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Lucernova/ImageUtils.h"
#include "lv_platform/HardwareBufferBacking.h"
#include "lv_platform/HardwareBufferTest.h"
#include "lv_platform/SystemProperties.h"
#include "support/LogCapture.h"

extern char** environ;

namespace {

using Lucernova::Image;
using Lucernova::ImageUtils;
using LVCore::HardwareBufferInfo;

constexpr int kWarn = 5;   // Android priority of a warning
constexpr int kError = 6;  // and of an error

// A buffer released at the end of the scope.
struct Buffer {
  AHardwareBuffer* buffer = nullptr;
  AHardwareBuffer_Desc desc{};

  // Takes over the reference held in `info`, which the destructor releases, so one
  // HardwareBufferInfo must not be given to two Buffers.
  explicit Buffer(const HardwareBufferInfo& info) : buffer(info.buffer), desc(info.desc) {}
  // Allocates without createAHardwareBuffer, for formats that no texture type asks for.
  Buffer(uint32_t format, uint32_t width, uint32_t height) {
    AHardwareBuffer_Desc request{};
    request.width = width;
    request.height = height;
    request.layers = 1;
    request.format = format;
    request.usage = AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN | AHARDWAREBUFFER_USAGE_CPU_WRITE_OFTEN;
    EXPECT_EQ(AHardwareBuffer_allocate(&request, &buffer), 0);
    // The allocator picks the stride, so the description is read back rather than taken from the
    // request.
    if (buffer != nullptr) AHardwareBuffer_describe(buffer, &desc);
  }
  ~Buffer() { AHardwareBuffer_release(buffer); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // Does not count as a lock, so tests can call it before they compare lock counts.
  lv_platform::HardwareBufferLayout Layout() const {
    lv_platform::HardwareBufferLayout layout;
    EXPECT_TRUE(lv_platform::GetHardwareBufferLayout(buffer, &layout));
    return layout;
  }
  lv_platform::HardwareBufferLockCounts Counts() const {
    return lv_platform::GetHardwareBufferLockCounts(buffer);
  }
  // Copies the flag out inside the callback. It is meaningful once the lock has ended: the adapt
  // test expects it after the unlock of a view taken for writing.
  bool CpuWrote() const {
    bool wrote = false;
    lv_platform::WithHardwareBufferBacking(
        buffer, [&](lv_platform::HardwareBufferBacking& b) { wrote = b.cpuWrote; });
    return wrote;
  }
};

// True when `text` is `head`, a decimal line number and `tail`.
bool WithLine(const std::string& text, const std::string& head, const std::string& tail) {
  // Equal sizes are refused too, because they leave no digits and all_of is true for an empty
  // range. The check also keeps head and tail from overlapping, so the length given to substr
  // can't wrap. With head "[f][" and tail "]x", "[f][12]x" passes and "[f][]x" does not.
  if (text.size() <= head.size() + tail.size()) return false;
  if (text.compare(0, head.size(), head) != 0) return false;
  if (text.compare(text.size() - tail.size(), tail.size(), tail) != 0) return false;
  const std::string digits = text.substr(head.size(), text.size() - head.size() - tail.size());
  // isdigit is undefined for negative values other than EOF, which a plain char can hold, hence
  // the cast.
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// Whether the capture holds an SDK message of that priority: "[fn][line]tail" when
// `function` is given, else exactly `tail`.
bool Logged(const lvtest::LogCapture& cap, int priority, const std::string& function,
            const std::string& tail) {
  for (const lvtest::LogEntry& e : cap.Entries()) {
    // Other entries are passed over, so true means the message is present, not that it is the only
    // one. Tests that need silence or an exact count look at Entries() as well.
    if (e.priority != priority || e.tag != "LucernovaSDK") continue;
    // For "readAHardwareBuffer" and ", convert Fail\n" the text must be "[readAHardwareBuffer][",
    // digits, then "], convert Fail\n". The digits are free, so moving code in the tested source
    // breaks no test.
    if (function.empty() ? e.text == tail : WithLine(e.text, "[" + function + "][", "]" + tail))
      return true;
  }
  return false;
}

// Bytes per row of each plane that carry pixels, and the plane's row count.
struct PlaneSpan {
  // May be smaller than the stride; the padding after it is neither filled nor compared.
  int rowBytes;
  int rows;
};

// Chroma sizes round up, as one chroma pair covers two columns and two rows. An NV21 image of
// 37x23 gives {37, 23} and {38, 12}; the same size in P010 gives {74, 23} and {76, 12}.
std::vector<PlaneSpan> Spans(const Image& image) {
  const int w = image.width;
  const int h = image.height;
  const int chromaRows = (h + 1) / 2;
  const int evenWidth = (w + 1) & ~1;
  switch (image.format) {
    case Image::kImageFormat_RGBA:
    case Image::kImageFormat_RGB10A2:
      return {{4 * w, h}};
    case Image::kImageFormat_NV12:
    case Image::kImageFormat_NV21:
      return {{w, h}, {evenWidth, chromaRows}};
    case Image::kImageFormat_P010:
      return {{2 * w, h}, {2 * evenWidth, chromaRows}};
    default:
      // The test fails here, and the empty result makes the callers' plane loops do nothing.
      ADD_FAILURE() << "no spans for format " << image.format;
      return {};
  }
}

// Any index but 0 means the second plane, which is enough because Spans gives two planes at most.
unsigned char* PlaneOf(const Image& image, int i) { return i == 0 ? image.plane0 : image.plane1; }
int StrideOf(const Image& image, int i) { return i == 0 ? image.stride0 : image.stride1; }

// An owned image of deterministic content; P010 samples keep their low 6 bits zero.
Image Pattern(Image::ImageFormat format, int width, int height, int seed) {
  Image image;
  image.create(width, height, format);
  const std::vector<PlaneSpan> spans = Spans(image);
  for (size_t p = 0; p < spans.size(); ++p) {
    for (int y = 0; y < spans[p].rows; ++y) {
      unsigned char* row = PlaneOf(image, static_cast<int>(p)) + y * StrideOf(image, static_cast<int>(p));
      for (int x = 0; x < spans[p].rowBytes; ++x) {
        // Column, row, seed and plane each shift the value, so a wrong stride, a swapped plane or
        // exchanged chroma bytes change the comparison. For x=1, y=2, seed=3, p=1 it is 7 + 26 +
        // 93 + 101 = 227.
        const int v = (x * 7 + y * 13 + seed * 31 + static_cast<int>(p) * 101) & 0xff;
        // A P010 sample is 16 bits, low byte first, with its ten bits at the top. Even x is
        // therefore the low byte, and just its upper two bits may be set: 0xea becomes 0xc0.
        row[x] = format == Image::kImageFormat_P010 && (x % 2 == 0) ? (v & 0xc0) : v;
      }
    }
  }
  return image;
}

// Format and size are compared first, because the spans of `expected` are then used to walk
// `actual`. A failed ASSERT returns from this helper only; the calling test goes on.
void ExpectSamePixels(const Image& actual, const Image& expected) {
  ASSERT_EQ(actual.format, expected.format);
  ASSERT_EQ(actual.width, expected.width);
  ASSERT_EQ(actual.height, expected.height);
  const std::vector<PlaneSpan> spans = Spans(expected);
  for (size_t p = 0; p < spans.size(); ++p) {
    const int plane = static_cast<int>(p);
    for (int y = 0; y < spans[p].rows; ++y) {
      // Each image is stepped by its own stride, so a view with padded rows can be compared with
      // an image laid out differently.
      const unsigned char* a = PlaneOf(actual, plane) + y * StrideOf(actual, plane);
      const unsigned char* b = PlaneOf(expected, plane) + y * StrideOf(expected, plane);
      ASSERT_EQ(std::memcmp(a, b, spans[p].rowBytes), 0) << "plane " << p << " row " << y;
    }
  }
}

// A CPU image converted through `via` into `format`, as the buffer helpers should give it.
Image Through(const Image& src, Image::ImageFormat via, Image::ImageFormat format) {
  // The middle step carries the loss that the buffer's own format causes. RGBA pixels that pass
  // through an NV21 buffer come back with shared chroma, so comparing with the source itself would
  // fail.
  Image middle;
  Image out;
  EXPECT_EQ(ImageUtils::convert(src, middle, via), 0);
  EXPECT_EQ(ImageUtils::convert(middle, out, format), 0);
  return out;
}

class HardwareBufferUtilsTest : public testing::Test {
 protected:
  // The SoC model is read at the first allocation of the process: make it a plain one.
  static void SetUpTestSuite() { lv_platform::ClearSystemProperty("ro.soc.model"); }
  void SetUp() override { lv_platform::ResetHardwareBufferTestState(); }
  void TearDown() override {
    lv_platform::ResetHardwareBufferTestState();
    // Hooks can capture a test's locals by reference, as in the copy test, and a failed ASSERT
    // there returns before the test's own reset.
    lv_platform::SetHardwareBufferSyncHooks({});
  }
};

TEST_F(HardwareBufferUtilsTest, CreateAllocatesEachTextureTypeWithItsFormat) {
  // Indexed by texture type. Types 1 and 2 ask for the same 4:2:0 format; NV21 and NV12 differ in
  // the view made later, not in the allocation.
  const uint32_t formats[] = {AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM,
                              AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420,
                              AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420, AHARDWAREBUFFER_FORMAT_YCbCr_P010,
                              AHARDWAREBUFFER_FORMAT_R10G10B10A2_UNORM};
  for (int type = 0; type <= 4; ++type) {
    SCOPED_TRACE(testing::Message() << "texture type " << type);
    const Buffer b(LVCore::createAHardwareBuffer(type, 100, 30));
    ASSERT_NE(b.buffer, nullptr);
    AHardwareBuffer_Desc request{};
    ASSERT_TRUE(lv_platform::LastHardwareBufferAllocateRequest(&request));
    EXPECT_EQ(request.format, formats[type]);
    EXPECT_EQ(request.usage, 0x333u);
    EXPECT_EQ(request.layers, 1u);
    EXPECT_EQ(request.width, 100u);
    EXPECT_EQ(request.height, 30u);
    // The result carries the description of the new buffer, its stride included.
    EXPECT_EQ(b.desc.format, formats[type]);
    EXPECT_EQ(b.desc.usage, 0x333u);
    EXPECT_EQ(b.desc.width, 100u);
    // The stride is in pixels, not bytes, and is padded: 100 becomes 128.
    EXPECT_EQ(b.desc.stride, 128u);
  }
}

TEST_F(HardwareBufferUtilsTest, CreateWithUnsupportedTypeLogsAndReturnsNullAndZeroedDescription) {
  const AHardwareBuffer_Desc zero{};
  // One value just above the range 0 to 4 and one just below it.
  for (const int type : {5, -1}) {
    SCOPED_TRACE(testing::Message() << "texture type " << type);
    lvtest::LogCapture cap;
    const HardwareBufferInfo info = LVCore::createAHardwareBuffer(type, 64, 64);
    EXPECT_EQ(info.buffer, nullptr);
    EXPECT_EQ(std::memcmp(&info.desc, &zero, sizeof(zero)), 0);
    AHardwareBuffer_Desc request{};
    // An unknown type does not stop the call: the allocation is still requested, with format 0,
    // and fails. That is why two errors are expected, first the one about the type, then the one
    // with the allocator's result.
    ASSERT_TRUE(lv_platform::LastHardwareBufferAllocateRequest(&request));
    EXPECT_EQ(request.format, 0u);
    const std::vector<lvtest::LogEntry> entries = cap.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].priority, kError);
    EXPECT_EQ(entries[0].tag, "LucernovaSDK");
    EXPECT_TRUE(WithLine(entries[0].text, "createAHardwareBuffer-",
                         ": Only Supported NV21/NV12/RGBA/P010 Format"))
        << entries[0].text;
    EXPECT_EQ(entries[1].priority, kError);
    EXPECT_TRUE(WithLine(entries[1].text, "createAHardwareBuffer-",
                         ": AHardwareBuffer_allocate -22, (nil)"))
        << entries[1].text;
  }
}

TEST_F(HardwareBufferUtilsTest, CreateReportsAFailedAllocation) {
  lvtest::LogCapture cap;
  // The type is valid and the width is 0, so the allocator's failure is the single message.
  const HardwareBufferInfo info = LVCore::createAHardwareBuffer(0, 0, 64);
  EXPECT_EQ(info.buffer, nullptr);
  EXPECT_EQ(info.desc.format, 0u);
  EXPECT_EQ(info.desc.height, 0u);
  ASSERT_EQ(cap.Entries().size(), 1u);
  EXPECT_TRUE(WithLine(cap.Entries()[0].text, "createAHardwareBuffer-",
                       ": AHardwareBuffer_allocate -22, (nil)"));
}

// ---- The SoC model, read once per process: each case runs hwbuffer_probe. ----

std::vector<std::string> RunProbe(const char* socModel, const std::vector<std::string>& calls) {
  // Starts from this process's environment but drops its LV_SYSTEM_PROPERTIES, so a value set for
  // the test run can't reach the probe. With a null `socModel` the probe gets no such variable at
  // all.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    // 21 is the length of the name with its equals sign; including the sign spares longer names
    // that begin alike.
    if (std::strncmp(*e, "LV_SYSTEM_PROPERTIES=", 21) != 0) env.emplace_back(*e);
  }
  if (socModel != nullptr) env.push_back(std::string("LV_SYSTEM_PROPERTIES=ro.soc.model=") + socModel);
  std::vector<char*> envp;
  // The pointers lead into the strings of `env`, so `env` must not change from here until the
  // spawn. The same holds for `args` and `argv` below.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {LV_HWBUFFER_PROBE_PATH};
  args.insert(args.end(), calls.begin(), calls.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe's write end; it has no use for the read end,
  // which is closed there.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // Must come before the read loop: while this process holds a write end, read never reports end
  // of file and the loop would hang after the probe exits.
  close(fds[1]);
  std::string out;
  if (rc == 0) {
    char chunk[256];
    ssize_t n = 0;
    while ((n = read(fds[0], chunk, sizeof(chunk))) > 0) out.append(chunk, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (rc != 0) {
    ADD_FAILURE() << "posix_spawn: " << std::strerror(rc);
    return {};
  }
  int status = 0;
  // Waiting comes after the output is drained. The other way round, a probe that fills the pipe
  // would block on its write while this process waits for its exit.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "probe status " << status;
  std::vector<std::string> lines;
  size_t start = 0;
  // Keeps text that ends in a newline: "a\nb\n" gives "a" and "b", and a last piece without a
  // newline is dropped.
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(out.substr(start, end - start));
  }
  return lines;
}

TEST(HardwareBufferSocModel, TwoMediaTekSocsAllocate420AsNV21WithoutGpuDrawing) {
  struct Case {
    const char* socModel;  // null: no property
    std::vector<std::string> calls;
    std::vector<std::string> lines;
  };
  // On the two special models, types 1 and 2 get format 0x11 in place of 0x23, and usage drops
  // from 0x333 to 0x133, which lacks the 0x200 bit. The usage change also reaches types 0, 3 and
  // 4. "mt-MT6855-v2" shows that the model number may stand anywhere in the property.
  const Case cases[] = {
      {"MT6765",
       {"create:2", "create:1", "create:0", "create:3"},
       {"create:2 -> buffer=1 format=0x11 usage=0x133",
        "create:1 -> buffer=1 format=0x11 usage=0x133",
        "create:0 -> buffer=1 format=0x1 usage=0x133",
        "create:3 -> buffer=1 format=0x36 usage=0x133"}},
      {"mt-MT6855-v2",
       {"create:2", "create:4"},
       {"create:2 -> buffer=1 format=0x11 usage=0x133",
        "create:4 -> buffer=1 format=0x2b usage=0x133"}},
      {"SM8550", {"create:2"}, {"create:2 -> buffer=1 format=0x23 usage=0x333"}},
      {nullptr, {"create:1"}, {"create:1 -> buffer=1 format=0x23 usage=0x333"}},
      // Read at the first allocation, then never again.
      {"MT6765",
       {"soc:SM8550", "create:2", "soc:MT6765", "create:2"},
       {"create:2 -> buffer=1 format=0x23 usage=0x333",
        "create:2 -> buffer=1 format=0x23 usage=0x333"}},
      {"SM8550",
       {"create:0", "soc:MT6765", "create:2"},
       {"create:0 -> buffer=1 format=0x1 usage=0x333",
        "create:2 -> buffer=1 format=0x23 usage=0x333"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.socModel != nullptr ? c.socModel : "(none)");
    // A "soc:" call changes the property inside the probe and prints nothing, so `lines` has one
    // entry for each "create:" call. In the fifth case the change to SM8550 comes before the first
    // allocation and counts; the change back to MT6765 comes after it and does not.
    EXPECT_EQ(RunProbe(c.socModel, c.calls), c.lines);
  }
}

// ---- adaptAHardwareBuffer ----

TEST_F(HardwareBufferUtilsTest, AdaptViewsEachTextureTypeOverTheLockedPlanes) {
  struct Case {
    int type;
    Image::ImageFormat format;
    int rowBytes;    // of the 100-pixel-wide buffer's rows (stride 128 pixels)
    int chromaPlane; // layout plane whose address the chroma pointer takes, -1 for none
  };
  // Row bytes are the 128-pixel stride times the bytes per pixel of the first plane: 4 for both
  // RGB types gives 512, 1 for NV21 and NV12 gives 128, 2 for P010 gives 256.
  const Case cases[] = {
      {0, Image::kImageFormat_RGBA, 512, -1},
      {1, Image::kImageFormat_NV21, 128, 2},  // Cr, the lower address
      {2, Image::kImageFormat_NV12, 128, 2},  // Cr as well: the memory order decides
      {3, Image::kImageFormat_P010, 256, 1},  // Cb comes first in P010
      {4, Image::kImageFormat_RGB10A2, 512, -1},
  };
  for (const Case& c : cases) {
    for (const bool forRead : {true, false}) {
      SCOPED_TRACE(testing::Message() << "texture type " << c.type << " read " << forRead);
      const Buffer b(LVCore::createAHardwareBuffer(c.type, 100, 30));
      ASSERT_NE(b.buffer, nullptr);
      const lv_platform::HardwareBufferLayout layout = b.Layout();
      {
        // The inner scope destroys the view, and so ends the lock, before the unlock count is
        // checked below.
        const Image view = LVCore::adaptAHardwareBuffer(b.buffer, c.type, 6, forRead);
        ASSERT_FALSE(view.empty());
        EXPECT_EQ(view.format, c.format);
        EXPECT_EQ(view.width, 100);
        EXPECT_EQ(view.height, 30);
        EXPECT_EQ(view.orientation, 6);
        EXPECT_EQ(view.plane0, layout.data);
        EXPECT_EQ(view.stride0, c.rowBytes);
        if (c.chromaPlane < 0) {
          EXPECT_EQ(view.plane1, nullptr);
        } else {
          EXPECT_EQ(view.plane1, layout.data + layout.planes[c.chromaPlane].offset);
          EXPECT_EQ(view.stride1, c.rowBytes);
        }
        EXPECT_EQ(b.Counts().locks, 1);
        EXPECT_EQ(b.Counts().unlocks, 0);
      }
      EXPECT_EQ(b.Counts().unlocks, 1);
      // Nothing is stored through the view in this test, so the flag follows the kind of lock that
      // was asked for, not an actual write.
      EXPECT_EQ(b.CpuWrote(), !forRead);
    }
  }
}

TEST_F(HardwareBufferUtilsTest, DestroyingTheViewAndItsCopiesUnlocksExactlyOnce) {
  const Buffer b(LVCore::createAHardwareBuffer(1, 64, 48));
  ASSERT_NE(b.buffer, nullptr);
  {
    Image kept;
    std::vector<Image> copies;
    {
      Image view = LVCore::adaptAHardwareBuffer(b.buffer, 1, 1, true);
      ASSERT_FALSE(view.empty());
      // Copies share the one lock and do not take their own, so the lock count stays at 1.
      copies.assign(3, view);
      kept = std::move(view);
    }
    // `view` is gone, but `kept` and the three copies still hold the lock.
    EXPECT_EQ(b.Counts().unlocks, 0);
    const Image deep = kept.clone();  // owns its pixels, holds no lock
    copies.clear();
    EXPECT_EQ(b.Counts().unlocks, 0);
    // Drops the last holder. The unlock happens here although `deep` is still alive, which shows
    // that a clone has no part in the lock.
    kept = Image();
    EXPECT_EQ(b.Counts().unlocks, 1);
    EXPECT_FALSE(deep.empty());
  }
  // Leaving the scope destroys `kept` and `deep` and must not unlock a second time.
  EXPECT_EQ(b.Counts().locks, 1);
  EXPECT_EQ(b.Counts().unlocks, 1);
}

TEST_F(HardwareBufferUtilsTest, AFailedUnlockOfADroppedViewIsLoggedFromItsReleaseCallback) {
  const Buffer b(LVCore::createAHardwareBuffer(2, 32, 16));
  ASSERT_NE(b.buffer, nullptr);
  lvtest::LogCapture cap;
  {
    const Image view = LVCore::adaptAHardwareBuffer(b.buffer, 2, 1, true);
    ASSERT_FALSE(view.empty());
    // Someone else ends the lock first, so the view's own unlock finds none to end.
    int32_t fence = -1;
    ASSERT_EQ(AHardwareBuffer_unlock(b.buffer, &fence), 0);
    EXPECT_TRUE(cap.Entries().empty());
  }
  // Dropping a view returns no result, so the log is where a failed unlock shows. The function
  // name is "operator()" because the message comes from a lambda.
  EXPECT_TRUE(Logged(cap, kError, "operator()", ", AHardwareBuffer_unlock Fail\n"));
  EXPECT_EQ(cap.Entries().size(), 1u);
}

TEST_F(HardwareBufferUtilsTest, AdaptRefusesWhatItCannotViewAndUnlocksWhatItLocked) {
  lvtest::LogCapture cap;
  EXPECT_TRUE(LVCore::adaptAHardwareBuffer(nullptr, 0, 1, true).empty());
  EXPECT_TRUE(Logged(cap, kError, "", "error params : AHB nullptr"));

  struct Case {
    const char* name;
    uint32_t format;
    int type;
    bool singlePlane;
  };
  // Every mismatch here would read or write past the locked memory.
  const Case cases[] = {
      {"type 5", AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420, 5, false},
      {"type -1", AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM, -1, false},
      {"RGBA view of 4:2:0", AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420, 0, false},
      {"NV21 view of RGBA", AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM, 1, false},
      {"P010 view of 4:2:0", AHARDWAREBUFFER_FORMAT_YCrCb_420_SP, 3, false},
      {"NV12 view of P010", AHARDWAREBUFFER_FORMAT_YCbCr_P010, 2, false},
      {"RGB10A2 view of RGBA16F", AHARDWAREBUFFER_FORMAT_R16G16B16A16_FLOAT, 4, false},
      {"RGBA view of RGB", AHARDWAREBUFFER_FORMAT_R8G8B8_UNORM, 0, false},
      {"NV21 view of one-plane S8", AHARDWAREBUFFER_FORMAT_S8_UINT, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A single reported plane is something an NV21 view can cope with, as the fallback test below
    // shows. The S8 case therefore proves that the buffer's format is checked too, not just the
    // number of planes.
    lv_platform::SetHardwareBufferPlaneReport(c.singlePlane, false);
    const Buffer b(c.format, 64, 32);
    ASSERT_NE(b.buffer, nullptr);
    cap.Clear();
    EXPECT_TRUE(LVCore::adaptAHardwareBuffer(b.buffer, c.type, 1, false).empty());
    EXPECT_TRUE(Logged(cap, kError, "", "unsupport format!"));
    // The mismatch is found after locking, so the refusal has to end the lock itself; otherwise
    // the buffer would stay locked with no view to release it.
    EXPECT_EQ(b.Counts().locks, 1);
    EXPECT_EQ(b.Counts().unlocks, 1);
  }
  lv_platform::SetHardwareBufferPlaneReport(false, false);

  // A failed lock is reported with its result and never unlocked.
  const Buffer b(LVCore::createAHardwareBuffer(2, 64, 32));
  // EBUSY is 16 on Linux and Android, which gives the -16 in the expected message.
  lv_platform::SetHardwareBufferLockResult(-EBUSY);
  cap.Clear();
  EXPECT_TRUE(LVCore::adaptAHardwareBuffer(b.buffer, 2, 1, true).empty());
  EXPECT_TRUE(Logged(cap, kError, "adaptAHardwareBuffer", ", AHardwareBuffer_lockPlanes Fail -16\n"));
  EXPECT_EQ(b.Counts().unlocks, 0);
}

TEST_F(HardwareBufferUtilsTest, HiddenPlanesAndStridesFallBackToTheDescriptionInBytes) {
  struct Case {
    int type;
    uint32_t width;
    uint32_t height;
    bool singlePlane;
    bool zeroRowStride;
    int byteStride;
    int64_t chromaOffset;
  };
  // A hidden row stride becomes the description's stride times the bytes per pixel: 1920 * 2 =
  // 3840 for P010, 128 * 4 = 512 for the RGB types. A hidden chroma plane is placed after the
  // padded rows, not after the image height: 1080 rows count as 1088, so NV21 chroma starts at
  // 1088 * 1920 = 2088960. Using 1080 would land inside the padding.
  const Case cases[] = {
      {1, 1920, 1080, true, false, 1920, 1088 * 1920},
      {1, 1920, 1080, true, true, 1920, 1088 * 1920},
      {2, 100, 30, false, true, 128, 32 * 128},    // chroma still from the planes
      {3, 1920, 1080, true, true, 3840, 1088 * 3840},  // two bytes a pixel
      {0, 100, 30, false, true, 512, -1},
      {4, 100, 30, true, true, 512, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "texture type " << c.type << " " << c.width << "x"
                                    << c.height << " single " << c.singlePlane << " zero "
                                    << c.zeroRowStride);
    const Buffer b(LVCore::createAHardwareBuffer(c.type, static_cast<int>(c.width),
                                                 static_cast<int>(c.height)));
    ASSERT_NE(b.buffer, nullptr);
    lv_platform::SetHardwareBufferPlaneReport(c.singlePlane, c.zeroRowStride);
    const Image view = LVCore::adaptAHardwareBuffer(b.buffer, c.type, 1, true);
    // The view already has its pointers and strides, so the faked report can end before the
    // checks, and a failed ASSERT leaves nothing switched on.
    lv_platform::SetHardwareBufferPlaneReport(false, false);
    ASSERT_FALSE(view.empty());
    EXPECT_EQ(view.stride0, c.byteStride);
    if (c.chromaOffset >= 0) {
      EXPECT_EQ(view.plane1 - view.plane0, c.chromaOffset);
      EXPECT_EQ(view.stride1, c.byteStride);
    }
  }
}

TEST_F(HardwareBufferUtilsTest, ContentWrittenWithAllPlanesReadsBackThroughTheFallbacks) {
  for (const int type : {1, 2, 3}) {
    SCOPED_TRACE(testing::Message() << "texture type " << type);
    const Image::ImageFormat format = type == 1   ? Image::kImageFormat_NV21
                                      : type == 2 ? Image::kImageFormat_NV12
                                                  : Image::kImageFormat_P010;
    const Image src = Pattern(format, 130, 37, type);
    const Buffer b(LVCore::createAHardwareBuffer(type, 130, 37));
    ASSERT_EQ(LVCore::writeAHardwareBuffer(src, b.buffer, b.desc, 1, type), 0);
    // Switched on after the write, so the write uses the real planes and the read the computed
    // ones. A wrong offset or stride in the fallback would then show as different pixels.
    lv_platform::SetHardwareBufferPlaneReport(true, true);
    Image back;
    back.create(130, 37, format);
    EXPECT_EQ(LVCore::readAHardwareBuffer(b.buffer, b.desc, 1, type, back), 0);
    lv_platform::SetHardwareBufferPlaneReport(false, false);
    ExpectSamePixels(back, src);
  }
}

// ---- read, write and copy ----

struct RoundTrip {
  int type;
  // Both halves of the trip pass through this format: `source` is converted into it by the write,
  // and from it into `readAs` by the read.
  Image::ImageFormat viewFormat;  // the texture type's format
  Image::ImageFormat source;
  Image::ImageFormat readAs;
};

TEST_F(HardwareBufferUtilsTest, WriteThenReadRoundTripsEachTextureType) {
  const RoundTrip cases[] = {
      {0, Image::kImageFormat_RGBA, Image::kImageFormat_RGBA, Image::kImageFormat_RGBA},
      {0, Image::kImageFormat_RGBA, Image::kImageFormat_NV21, Image::kImageFormat_NV12},
      {1, Image::kImageFormat_NV21, Image::kImageFormat_NV21, Image::kImageFormat_NV21},
      {1, Image::kImageFormat_NV21, Image::kImageFormat_RGBA, Image::kImageFormat_RGBA},
      {2, Image::kImageFormat_NV12, Image::kImageFormat_NV12, Image::kImageFormat_NV12},
      {2, Image::kImageFormat_NV12, Image::kImageFormat_NV21, Image::kImageFormat_NV21},
      {3, Image::kImageFormat_P010, Image::kImageFormat_P010, Image::kImageFormat_P010},
      {3, Image::kImageFormat_P010, Image::kImageFormat_NV12, Image::kImageFormat_RGBA},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(testing::Message() << "texture type " << c.type << " source " << c.source
                                    << " read as " << c.readAs);
    lvtest::LogCapture cap;
    // Odd sizes: the buffer rows (stride 64) differ from the image rows.
    const Image src = Pattern(c.source, 37, 23, c.type);
    const Buffer b(LVCore::createAHardwareBuffer(c.type, 37, 23));
    ASSERT_NE(b.buffer, nullptr);
    ASSERT_EQ(LVCore::writeAHardwareBuffer(src, b.buffer, b.desc, 1, c.type), 0);
    Image back;
    back.create(37, 23, c.readAs);
    ASSERT_EQ(LVCore::readAHardwareBuffer(b.buffer, b.desc, 1, c.type, back), 0);
    // In the second case, for instance, the expected image is NV21 converted to RGBA and then to
    // NV12, not the NV21 source converted directly.
    ExpectSamePixels(back, Through(src, c.viewFormat, c.readAs));
    // One lock for the write and one for the read, each ended before its call returned.
    EXPECT_EQ(b.Counts().locks, 2);
    EXPECT_EQ(b.Counts().unlocks, 2);
    // The streamed text is evaluated on failure only, when there is at least one entry, so index 0
    // exists.
    EXPECT_TRUE(cap.Entries().empty()) << cap.Texts()[0];
  }
}

TEST_F(HardwareBufferUtilsTest, NV21WritesLandInTheBufferPlanesInMemoryOrder) {
  const Image src = Pattern(Image::kImageFormat_NV21, 37, 23, 9);
  const Buffer b(LVCore::createAHardwareBuffer(1, 37, 23));
  ASSERT_EQ(LVCore::writeAHardwareBuffer(src, b.buffer, b.desc, 1, 1), 0);
  const lv_platform::HardwareBufferLayout layout = b.Layout();
  // Plane 2 is Cr and plane 1 is Cb. Both lie interleaved in the same rows, so each is read in
  // steps of two bytes, while the source holds Cr at even and Cb at odd positions.
  const unsigned char* cr = layout.data + layout.planes[2].offset;
  const unsigned char* cb = layout.data + layout.planes[1].offset;
  // Buffer rows are 64 bytes apart (width 37, padded), source rows `stride0` apart; just the 37
  // pixel bytes are compared.
  for (int y = 0; y < 23; ++y) {
    ASSERT_EQ(std::memcmp(layout.data + y * 64, src.plane0 + y * src.stride0, 37), 0);
  }
  // 37x23 pixels have (23 + 1) / 2 = 12 chroma rows of (37 + 1) / 2 = 19 pairs, so the last column
  // and row are covered.
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 19; ++x) {
      ASSERT_EQ(cr[y * 64 + 2 * x], src.plane1[y * src.stride1 + 2 * x]);
      ASSERT_EQ(cb[y * 64 + 2 * x], src.plane1[y * src.stride1 + 2 * x + 1]);
    }
  }
}

TEST_F(HardwareBufferUtilsTest, ReadRefusesTheTenBitRgbTypeAndWarnsOnlyAboutOddFormats) {
  lvtest::LogCapture cap;
  const Buffer tenBit(LVCore::createAHardwareBuffer(4, 16, 16));
  const Buffer valid(LVCore::createAHardwareBuffer(0, 16, 16));
  Image dst;
  dst.create(16, 16, Image::kImageFormat_RGBA);
  // The buffer itself is a good RGBA one; the type number 4 alone causes the refusal, and it comes
  // before any lock.
  EXPECT_EQ(LVCore::readAHardwareBuffer(valid.buffer, valid.desc, 1, 4, dst), -1);
  EXPECT_TRUE(Logged(cap, kWarn, "readAHardwareBuffer",
                     ", copy hardware buffer texture type error. src=4\n"));
  EXPECT_EQ(valid.Counts().locks, 0);
  EXPECT_FALSE(Logged(cap, kWarn, "readAHardwareBuffer",
                      ", AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420 Format err src=1\n"));
  cap.Clear();
  // Here the type is accepted and the buffer's format is not the expected one. 43 is 0x2b, the
  // format that the probe cases show for texture type 4.
  EXPECT_EQ(LVCore::readAHardwareBuffer(tenBit.buffer, tenBit.desc, 1, 3, dst), -1);
  EXPECT_TRUE(Logged(cap, kWarn, "readAHardwareBuffer",
                     ", AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420 Format err src=43\n"));

  // An implementation-defined camera buffer holding NV12: a warning, then the conversion.
  const Buffer odd(AHARDWAREBUFFER_FORMAT_IMPLEMENTATION_DEFINED, 20, 10);
  const Image src = Pattern(Image::kImageFormat_NV12, 20, 10, 3);
  cap.Clear();
  ASSERT_EQ(LVCore::writeAHardwareBuffer(src, odd.buffer, odd.desc, 1, 2), 0);
  EXPECT_TRUE(Logged(cap, kWarn, "writeAHardwareBuffer",
                     ", AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420 Format err dst=34\n"));
  cap.Clear();
  Image back;
  back.create(20, 10, Image::kImageFormat_RGBA);
  EXPECT_EQ(LVCore::readAHardwareBuffer(odd.buffer, odd.desc, 1, 2, back), 0);
  EXPECT_TRUE(Logged(cap, kWarn, "readAHardwareBuffer",
                     ", AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420 Format err src=34\n"));
  ExpectSamePixels(back, Through(src, Image::kImageFormat_NV12, Image::kImageFormat_RGBA));
}

TEST_F(HardwareBufferUtilsTest, ReadIntoAnImageWithoutFormatFailsAndUnlocks) {
  lvtest::LogCapture cap;
  const Buffer b(LVCore::createAHardwareBuffer(1, 16, 16));
  // A default image has no format to convert into, so the failure comes at the conversion, after
  // the lock, and the read has to release its view on that path as well.
  Image none;
  EXPECT_EQ(LVCore::readAHardwareBuffer(b.buffer, b.desc, 1, 1, none), -1);
  EXPECT_TRUE(Logged(cap, kError, "readAHardwareBuffer", ", convert Fail\n"));
  EXPECT_EQ(b.Counts().locks, 1);
  EXPECT_EQ(b.Counts().unlocks, 1);
  EXPECT_EQ(LVCore::readAHardwareBuffer(nullptr, b.desc, 1, 1, none), -1);
  EXPECT_TRUE(Logged(cap, kError, "", "error params : AHB nullptr"));
}

TEST_F(HardwareBufferUtilsTest, WriteRefusesOtherSourcesTypesAndSizes) {
  const Buffer b(LVCore::createAHardwareBuffer(1, 32, 16));
  ASSERT_NE(b.buffer, nullptr);
  struct Case {
    const char* name;
    Image src;
    int type;
    // Whether the refusal comes after the buffer was locked. Source format and texture type are
    // checked before the lock; a size mismatch is found by the conversion.
    bool locks;
    const char* tail;
    int priority;
  };
  Image gray;
  gray.create(32, 16, Image::kImageFormat_GRAY);
  Image i420;
  i420.create(32, 16, Image::kImageFormat_I420);
  // In these messages `src` is the number of the image format and `dst` the texture type, whereas
  // copyHardwareBuffer prints texture types for both.
  const Case cases[] = {
      {"gray source", gray, 1, false,
       ", copy hardware buffer texture type error. src=0, dst=1\n", kWarn},
      {"I420 source", i420, 1, false,
       ", copy hardware buffer texture type error. src=22, dst=1\n", kWarn},
      {"texture type 4", Pattern(Image::kImageFormat_RGBA, 32, 16, 1), 4, false,
       ", copy hardware buffer texture type error. src=10, dst=4\n", kWarn},
      // Converting into a view of another size would leave the buffer as it was.
      {"other size", Pattern(Image::kImageFormat_NV21, 32, 18, 1), 1, true, ", convert Fail\n",
       kError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lvtest::LogCapture cap;
    // The cases share one buffer and its counters keep growing, so each case looks at the
    // difference.
    const int locksBefore = b.Counts().locks;
    EXPECT_EQ(LVCore::writeAHardwareBuffer(c.src, b.buffer, b.desc, 1, c.type), -1);
    EXPECT_TRUE(Logged(cap, c.priority, "writeAHardwareBuffer", c.tail));
    EXPECT_EQ(b.Counts().locks - locksBefore, c.locks ? 1 : 0);
    EXPECT_EQ(b.Counts().unlocks, b.Counts().locks);
  }
  // A new buffer of the test platform is all zeros, so finding zeros in its whole size, padding
  // included, means that no refused write touched it.
  const lv_platform::HardwareBufferLayout layout = b.Layout();
  EXPECT_EQ(std::count(layout.data, layout.data + layout.size, 0),
            static_cast<std::ptrdiff_t>(layout.size));
}

TEST_F(HardwareBufferUtilsTest, CopyBetween1080And1088RowsFailsWithoutLocking) {
  lvtest::LogCapture cap;
  // The widths agree and 1080 rows are laid out as 1088 in memory, yet the copy goes by the
  // described heights and refuses.
  const Buffer a(LVCore::createAHardwareBuffer(1, 1920, 1080));
  const Buffer b(LVCore::createAHardwareBuffer(1, 1920, 1088));
  ASSERT_NE(a.buffer, nullptr);
  ASSERT_NE(b.buffer, nullptr);
  EXPECT_EQ(LVCore::copyHardwareBuffer(a.buffer, a.desc, 1, 1, b.buffer, b.desc, 1, 1), -1);
  EXPECT_TRUE(Logged(cap, kWarn, "copyHardwareBuffer", ", AHardwareBuffer is wrong somewhere \n"));
  EXPECT_EQ(a.Counts().locks, 0);
  EXPECT_EQ(b.Counts().locks, 0);
  cap.Clear();
  // The same description is passed for both sides, so sizes and formats agree and the null pointer
  // is the sole reason for the refusal, first as source, then as destination.
  EXPECT_EQ(LVCore::copyHardwareBuffer(nullptr, a.desc, 1, 1, a.buffer, a.desc, 1, 1), -1);
  EXPECT_TRUE(Logged(cap, kWarn, "copyHardwareBuffer", ", AHardwareBuffer is wrong somewhere \n"));
  EXPECT_EQ(LVCore::copyHardwareBuffer(a.buffer, a.desc, 1, 1, nullptr, a.desc, 1, 1), -1);
  EXPECT_EQ(a.Counts().locks, 0);
}

TEST_F(HardwareBufferUtilsTest, CopyRefusesTextureTypesAboveFourWithoutLocking) {
  lvtest::LogCapture cap;
  const Buffer a(LVCore::createAHardwareBuffer(0, 16, 16));
  const Buffer b(LVCore::createAHardwareBuffer(0, 16, 16));
  // Size and format match on both sides, so the type 5 alone is refused. Type 4 is a valid
  // destination here, as the next test shows, although writeAHardwareBuffer refuses it.
  EXPECT_EQ(LVCore::copyHardwareBuffer(a.buffer, a.desc, 1, 0, b.buffer, b.desc, 1, 5), -1);
  EXPECT_TRUE(Logged(cap, kWarn, "copyHardwareBuffer",
                     ", copy hardware buffer texture type error. src=0, dst=5\n"));
  EXPECT_EQ(a.Counts().locks, 0);
  EXPECT_EQ(b.Counts().locks, 0);
}

TEST_F(HardwareBufferUtilsTest, CopyConvertsIntoTheDestinationTypeAndUnlocksItFirst) {
  struct Case {
    int srcType;
    Image::ImageFormat srcFormat;
    int dstType;
    Image::ImageFormat dstFormat;
  };
  const Case cases[] = {
      {1, Image::kImageFormat_NV21, 0, Image::kImageFormat_RGBA},
      {0, Image::kImageFormat_RGBA, 4, Image::kImageFormat_RGB10A2},
      {3, Image::kImageFormat_P010, 2, Image::kImageFormat_NV12},
      {2, Image::kImageFormat_NV12, 1, Image::kImageFormat_NV21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.srcType << " to " << c.dstType);
    const Buffer src(LVCore::createAHardwareBuffer(c.srcType, 37, 23));
    const Buffer dst(LVCore::createAHardwareBuffer(c.dstType, 37, 23));
    const Image content = Pattern(c.srcFormat, 37, 23, 5);
    ASSERT_EQ(LVCore::writeAHardwareBuffer(content, src.buffer, src.desc, 1, c.srcType), 0);

    // Stays -1 if the hook never runs for the destination, which the check below would then
    // report.
    int sourceUnlocksAtDestinationUnlock = -1;
    lv_platform::HardwareBufferSyncHooks hooks;
    // Runs when a lock taken for writing ends, which makes it the moment to look at how far the
    // source's unlocks have come.
    hooks.cpuWritten = [&](AHardwareBuffer* buffer, lv_platform::HardwareBufferBacking&) {
      if (buffer == dst.buffer) sourceUnlocksAtDestinationUnlock = src.Counts().unlocks;
    };
    lv_platform::SetHardwareBufferSyncHooks(hooks);
    lvtest::LogCapture cap;
    ASSERT_EQ(LVCore::copyHardwareBuffer(src.buffer, src.desc, 1, c.srcType, dst.buffer,
                                         dst.desc, 1, c.dstType),
              0);
    lv_platform::SetHardwareBufferSyncHooks({});
    EXPECT_TRUE(cap.Entries().empty());
    // The value 1 means that the source was still locked by the copy when the destination was
    // unlocked; the reverse order would give 2.
    EXPECT_EQ(sourceUnlocksAtDestinationUnlock, 1);  // only the write's lock had ended
    // Two unlocks of the source, one from filling it and one from the copy. The counts are taken
    // before the view below adds a lock of its own to the destination.
    EXPECT_EQ(src.Counts().unlocks, 2);
    EXPECT_EQ(dst.Counts().unlocks, 1);

    // Declared after `dst` and so destroyed before it: the view unlocks the buffer while the
    // reference is still held.
    const Image view = LVCore::adaptAHardwareBuffer(dst.buffer, c.dstType, 1, true);
    Image expected;
    ASSERT_EQ(ImageUtils::convert(content, expected, c.dstFormat), 0);
    ExpectSamePixels(view, expected);
  }
}

TEST_F(HardwareBufferUtilsTest, CopyWarnsAboutOddFormatsAndStillCopies) {
  lvtest::LogCapture cap;
  const Buffer src(AHARDWAREBUFFER_FORMAT_IMPLEMENTATION_DEFINED, 16, 8);
  const Buffer dst(LVCore::createAHardwareBuffer(0, 16, 8));
  // Both numbers in the warning are buffer formats, not texture types: the destination has texture
  // type 0, and its RGBA format is 1.
  EXPECT_EQ(LVCore::copyHardwareBuffer(src.buffer, src.desc, 1, 1, dst.buffer, dst.desc, 1, 0), 0);
  EXPECT_TRUE(Logged(cap, kWarn, "copyHardwareBuffer",
                     ", AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420 Format err src=34 dst=1\n"));
  EXPECT_EQ(dst.Counts().unlocks, 1);
}

TEST_F(HardwareBufferUtilsTest, CopyWhoseDestinationCannotBeViewedUnlocksTheSource) {
  lvtest::LogCapture cap;
  const Buffer src(LVCore::createAHardwareBuffer(1, 16, 8));
  const Buffer dst(LVCore::createAHardwareBuffer(0, 16, 8));
  // The destination is an RGBA buffer passed as type 1. Sizes and type numbers are acceptable, so
  // the copy gets as far as locking both buffers before the view of the destination is refused,
  // and both locks must be ended on the way out.
  EXPECT_EQ(LVCore::copyHardwareBuffer(src.buffer, src.desc, 1, 1, dst.buffer, dst.desc, 1, 1), -1);
  EXPECT_TRUE(Logged(cap, kError, "", "unsupport format!"));
  EXPECT_EQ(src.Counts().locks, 1);
  EXPECT_EQ(src.Counts().unlocks, 1);
  EXPECT_EQ(dst.Counts().unlocks, 1);
}

}  // namespace

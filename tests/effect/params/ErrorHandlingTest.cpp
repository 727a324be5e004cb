#include <android/hardware_buffer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

#include "Lucernova/ImageUtils.h"
#include "core/HardwareBufferUtils.h"
#include "effect/params/ErrorHandling.h"
#include "lv_platform/HardwareBufferTest.h"
#include "support/ImagePattern.h"
#include "support/LogCapture.h"

namespace {

using Lucernova::ErrorHandling;
using Lucernova::Image;
using Lucernova::TextureType;

constexpr int kWarn = 5;   // Android priority of a warning
constexpr int kError = 6;  // and of an error

// True when `text` is "[" + function + "][" + a decimal line + "]" + tail.
bool WithLine(const std::string& text, const std::string& function, const std::string& tail) {
  const std::string head = "[" + function + "][";
  const std::string end = "]" + tail;
  if (text.size() <= head.size() + end.size()) return false;
  if (text.compare(0, head.size(), head) != 0) return false;
  if (text.compare(text.size() - end.size(), end.size(), end) != 0) return false;
  const std::string digits = text.substr(head.size(), text.size() - head.size() - end.size());
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

bool Logged(const lvtest::LogCapture& cap, int priority, const std::string& function,
            const std::string& tail) {
  for (const lvtest::LogEntry& e : cap.Entries()) {
    if (e.priority == priority && e.tag == "LucernovaSDK" && WithLine(e.text, function, tail))
      return true;
  }
  return false;
}

// A buffer of a texture type, released at the end of the scope.
struct Buffer {
  AHardwareBuffer* buffer = nullptr;
  AHardwareBuffer_Desc desc{};

  Buffer(int textureType, int width, int height) {
    const LVCore::HardwareBufferInfo info =
        LVCore::createAHardwareBuffer(textureType, width, height);
    buffer = info.buffer;
    desc = info.desc;
    EXPECT_NE(buffer, nullptr);
  }
  ~Buffer() {
    if (buffer != nullptr) AHardwareBuffer_release(buffer);
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  int Locks() const { return lv_platform::GetHardwareBufferLockCounts(buffer).locks; }
};

// The bytes of all planes of an owned image of `format`.
std::vector<unsigned char> Bytes(const Image& image) {
  return std::vector<unsigned char>(image.plane0, image.plane0 + image.total());
}

// What the buffer holds, read as an owned image of `format`.
std::vector<unsigned char> Read(const Buffer& b, int textureType, Image::ImageFormat format) {
  Image out(static_cast<int>(b.desc.width), static_cast<int>(b.desc.height), format, 1);
  EXPECT_EQ(LVCore::readAHardwareBuffer(b.buffer, b.desc, 1, textureType, out), 0);
  return Bytes(out);
}

void Fill(const Buffer& b, const Image& content, int textureType) {
  ASSERT_EQ(LVCore::writeAHardwareBuffer(content, b.buffer, b.desc, 1, textureType), 0);
}

class ErrorHandlingTest : public ::testing::Test {
 protected:
  void TearDown() override { lv_platform::ResetHardwareBufferTestState(); }
};

TEST_F(ErrorHandlingTest, NullImagesDoNothingAndLogNothing) {
  lvtest::LogCapture cap;
  Image input = lvtest::PatternImage(Image::kImageFormat_RGBA, 8, 4);
  const std::vector<unsigned char> before = Bytes(input);
  ErrorHandling::Handle(&input, nullptr);
  ErrorHandling::Handle(nullptr, &input);
  ErrorHandling::Handle(nullptr, nullptr);
  EXPECT_EQ(Bytes(input), before);
  EXPECT_TRUE(cap.Entries().empty());
}

TEST_F(ErrorHandlingTest, ImageIsConvertedIntoTheOutputsMemoryAndFormat) {
  const Image input = lvtest::PatternImage(Image::kImageFormat_RGBA, 16, 8);
  Image reference;
  ASSERT_EQ(Lucernova::ImageUtils::convertToNV21(input, reference), 0);

  std::vector<unsigned char> memory(16 * 8 * 3 / 2, 0);
  Image output = Image::create_nv21(16, 8, memory.data(), memory.data() + 16 * 8);
  ErrorHandling::Handle(&input, &output);
  EXPECT_EQ(output.plane0, memory.data());
  EXPECT_EQ(output.format, Image::kImageFormat_NV21);
  EXPECT_EQ(memory, Bytes(reference));
}

TEST_F(ErrorHandlingTest, BufferIsConvertedIntoTheOutputBuffersType) {
  const Image content = lvtest::PatternImage(Image::kImageFormat_RGBA, 16, 8);
  Buffer input(Lucernova::kTextureType_RGBA, 16, 8);
  Buffer output(Lucernova::kTextureType_NV21, 16, 8);
  Fill(input, content, Lucernova::kTextureType_RGBA);
  Image rgba(16, 8, Image::kImageFormat_RGBA, 1);
  ASSERT_EQ(LVCore::readAHardwareBuffer(input.buffer, input.desc, 1, 0, rgba), 0);
  Image reference;
  ASSERT_EQ(Lucernova::ImageUtils::convertToNV21(rgba, reference), 0);

  ErrorHandling::Handle(input.buffer, input.desc, Lucernova::kTextureType_RGBA, output.buffer,
                        output.desc, Lucernova::kTextureType_NV21, 1);
  EXPECT_EQ(Read(output, Lucernova::kTextureType_NV21, Image::kImageFormat_NV21), Bytes(reference));
}

TEST_F(ErrorHandlingTest, MissingBufferOrEmptyDescriptionCopiesNothing) {
  Buffer input(Lucernova::kTextureType_RGBA, 16, 8);
  Buffer output(Lucernova::kTextureType_RGBA, 16, 8);
  Fill(input, lvtest::PatternImage(Image::kImageFormat_RGBA, 16, 8), 0);
  Fill(output, Image(16, 8, Image::kImageFormat_RGBA, 1), 0);
  const std::vector<unsigned char> before = Read(output, 0, Image::kImageFormat_RGBA);
  const int inputLocks = input.Locks();
  const int outputLocks = output.Locks();

  struct Case {
    const char* what;
    bool nullInput;
    bool nullOutput;
    uint32_t AHardwareBuffer_Desc::*field;  // zeroed in the input or output description
    bool inInput;
  };
  const Case cases[] = {
      {"null input", true, false, nullptr, false},
      {"null output", false, true, nullptr, false},
      {"input width 0", false, false, &AHardwareBuffer_Desc::width, true},
      {"input height 0", false, false, &AHardwareBuffer_Desc::height, true},
      {"output width 0", false, false, &AHardwareBuffer_Desc::width, false},
      {"output height 0", false, false, &AHardwareBuffer_Desc::height, false},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    lvtest::LogCapture cap;
    AHardwareBuffer_Desc inputDesc = input.desc;
    AHardwareBuffer_Desc outputDesc = output.desc;
    AHardwareBuffer_Desc& changed = c.inInput ? inputDesc : outputDesc;
    if (c.field != nullptr) changed.*c.field = 0;
    ErrorHandling::Handle(c.nullInput ? nullptr : input.buffer, inputDesc,
                          Lucernova::kTextureType_RGBA, c.nullOutput ? nullptr : output.buffer,
                          outputDesc, Lucernova::kTextureType_RGBA, 1);
    EXPECT_EQ(input.Locks(), inputLocks) << c.what;
    EXPECT_EQ(output.Locks(), outputLocks) << c.what;
    EXPECT_TRUE(cap.Entries().empty()) << c.what;
  }
  EXPECT_EQ(Read(output, 0, Image::kImageFormat_RGBA), before);
}

TEST_F(ErrorHandlingTest, CopyRefusalsAreLoggedByTheCopy) {
  Buffer input(Lucernova::kTextureType_RGBA, 16, 8);
  Buffer smaller(Lucernova::kTextureType_RGBA, 16, 6);
  Buffer output(Lucernova::kTextureType_RGBA, 16, 8);
  Fill(input, lvtest::PatternImage(Image::kImageFormat_RGBA, 16, 8), 0);
  const std::vector<unsigned char> before = Read(output, 0, Image::kImageFormat_RGBA);
  const int outputLocks = output.Locks();
  const int smallerLocks = smaller.Locks();
  {
    lvtest::LogCapture cap;
    ErrorHandling::Handle(input.buffer, input.desc, Lucernova::kTextureType_RGBA, smaller.buffer,
                          smaller.desc, Lucernova::kTextureType_RGBA, 1);
    EXPECT_TRUE(
        Logged(cap, kWarn, "copyHardwareBuffer", ", AHardwareBuffer is wrong somewhere \n"));
    EXPECT_EQ(smaller.Locks(), smallerLocks);
  }
  {
    lvtest::LogCapture cap;
    ErrorHandling::Handle(input.buffer, input.desc, Lucernova::kTextureType_RGBA, output.buffer,
                          output.desc, static_cast<TextureType>(5), 1);
    EXPECT_TRUE(Logged(cap, kWarn, "copyHardwareBuffer",
                       ", copy hardware buffer texture type error. src=0, dst=5\n"));
    EXPECT_EQ(output.Locks(), outputLocks);
  }
  EXPECT_EQ(Read(output, 0, Image::kImageFormat_RGBA), before);
}

TEST_F(ErrorHandlingTest, StandardExceptionsOfTheCopyAreLoggedAndStopped) {
  lvtest::LogCapture cap;
  bool ran = false;
  EXPECT_NO_THROW(ErrorHandling::RunGuarded("void f(int)", 42, [&] {
    ran = true;
    throw std::runtime_error("no memory left");
  }));
  EXPECT_TRUE(ran);
  const std::vector<lvtest::LogEntry> entries = cap.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].priority, kError);
  EXPECT_EQ(entries[0].tag, "LucernovaSDK");
  EXPECT_EQ(entries[0].text, "[void f(int)][42] HandleError exceptions no memory left.");

  // Anything that is not a standard exception is not the copy's to swallow.
  cap.Clear();
  EXPECT_THROW(ErrorHandling::RunGuarded("void f(int)", 42, [] { throw 7; }), int);
  EXPECT_TRUE(cap.Entries().empty());
}

}  // namespace

// The debug dumps that read a texture back into a CPU image keep its rows apart at every
// width: the saved picture is the texture, not rows shifted by the padding of a default
// stride.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Lucernova/PrismoraPreview.h"
#include "config/DebugConfig.h"
#include "config/FramesUtils.h"
#include "core/ImageDecode.h"
#include "render/common/RendererDumps.h"
#include "support/GLTestEnvironment.h"
#include "support/GLTextures.h"
#include "support/LogCapture.h"

namespace Lucernova {
namespace {

namespace fs = std::filesystem;

// Both tests turn a texture of odd width into a debug dump, wait for the file by destroying the
// object that writes it, then decode the picture and compare it with the texture. The first calls
// the dump function directly, and the second goes through a preview renderer with its dump switch
// on. The fixture points the shared debug configuration at a fresh directory for each test, which
// lets the search expect exactly one matching file.
const std::string kResources = LV_RESOURCES_DIR;

// Opaque RGBA that differs from pixel to pixel and from row to row.
std::vector<uint8_t> Pattern(int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
      // The remainder keeps each colour within 20 to 234, so nothing wraps. Pixel (1, 0) is 27,
      // 23, 33 and pixel (0, 1) is 23, 31, 25, so a shift along a row or a swap of rows changes
      // the values.
      p[0] = static_cast<uint8_t>(20 + (x * 7 + y * 3) % 215);
      p[1] = static_cast<uint8_t>(20 + (x * 3 + y * 11) % 215);
      p[2] = static_cast<uint8_t>(20 + (x * 13 + y * 5) % 215);
      p[3] = 255;
    }
  }
  return pixels;
}

// Sampled NEAREST, with GL's default wrap.
GLuint MakeTexture(int width, int height, const std::vector<uint8_t>& pixels) {
  return lvtest::MakeRgbaTexture(width, height, pixels, GL_NEAREST, GL_REPEAT);
}

// The one file below `root` whose name ends in `suffix`, decoded as RGBA.
std::vector<uint8_t> DecodedDump(const fs::path& root, const std::string& suffix, int& width,
                                 int& height) {
  std::vector<fs::path> found;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    // The length test must come first: for a name shorter than the suffix the subtraction would
    // wrap around and compare would throw.
    if (name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      found.push_back(entry.path());
    }
  }
  EXPECT_EQ(found.size(), 1u) << suffix;
  // With no file or several, `width` and `height` keep the caller's values and the empty result
  // later counts as a size mismatch.
  if (found.size() != 1) return {};
  LVCore::DecodedPixels decoded;
  EXPECT_TRUE(LVCore::DecodeImageFile(found[0].c_str(), 4, false, decoded));
  width = decoded.width;
  height = decoded.height;
  std::vector<uint8_t> pixels(decoded.pixels,
                              decoded.pixels + static_cast<size_t>(width) * height * 4);
  // The decoder's buffer belongs to the caller, so it is released once its bytes are in the
  // vector.
  free(decoded.pixels);
  return pixels;
}

// The largest difference over the colour channels of two packed RGBA pictures.
int MaxColourDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    // Skips every fourth byte, the alpha, so only colour decides the result.
    if (i % 4 != 3) worst = std::max(worst, std::abs(a[i] - b[i]));
  }
  return worst;
}

class RendererDumpRowsTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    // mkdtemp writes the unique name over the six X characters in place, so it needs a mutable
    // string, and m_root can be set only afterwards.
    std::string pattern = (fs::temp_directory_path() / "lv_dump_rows_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    LVCore::DebugConfig::GetInstance().DebugSavePath = m_root.string();
  }
  void TearDown() override {
    // The configuration is one shared instance, so it is reset before the directory goes;
    // otherwise later tests would inherit a path that no longer exists.
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    fs::remove_all(m_root);
    lvtest::GLTest::TearDown();
  }
  fs::path m_root;
};

TEST_F(RendererDumpRowsTest, ATextureInputDumpOfAnOddWidthIsTheTexture) {
  // A packed row is 37 * 4 = 148 bytes. If padded rows were read as packed, row 1 would be off by
  // one padding, row 2 by two, and so on, which the comparison would show.
  constexpr int kWidth = 37;
  constexpr int kHeight = 5;
  const std::vector<uint8_t> pixels = Pattern(kWidth, kHeight);
  const GLuint texture = MakeTexture(kWidth, kHeight, pixels);
  {
    LVCore::PrismoraFramesUtils dumper;
    dumper.PrepareFrame(kWidth, kHeight, kWidth * 4);
    RendererDumpSource source;
    source.pFramesUtils = &dumper;
    ASSERT_EQ(DumpTextureInput(texture, 0, kWidth, kHeight, 1, nullptr, source, TexCoordRect{}), 0);
  }  // the dump's workers end with the dumper
  glDeleteTextures(1, &texture);
  int width = 0;
  int height = 0;
  const std::vector<uint8_t> saved = DecodedDump(m_root, ".in.png", width, height);
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
  EXPECT_LE(MaxColourDifference(saved, pixels), 1);
}

TEST_F(RendererDumpRowsTest, ThePreviewImageToTextureOutputDumpOfAnOddWidthIsTheOutput) {
  constexpr int kWidth = 37;
  constexpr int kHeight = 6;
  const GLuint output = MakeTexture(kWidth, kHeight, {});
  // Declared outside the scope because the comparison has to wait until the renderer is gone and
  // its dump is written.
  std::vector<uint8_t> drawn;
  {
    lvtest::LogCapture quiet;
    PrismoraPreview preview;
    preview.SetResourcesPath(kResources.c_str())
        .SetUseInnerEGLEnv(false)
        .SetEnableStandaloneThread(false);
    ASSERT_EQ(preview.Initialize(), 0);
    // Switched on only after Initialize and off again after the readback, so the dump covers this
    // single draw.
    LVCore::DebugConfig::GetInstance().EnablePrismoraPreviewIODump = true;
    const std::vector<uint8_t> pixels = Pattern(kWidth, kHeight);
    Image input(kWidth, kHeight, Image::kImageFormat_RGBA, 1);
    // Copied row by row because stride0 may be larger than the packed 148 bytes: row 2 is read at
    // byte 296 but written at 2 * stride0.
    for (int y = 0; y < kHeight; ++y) {
      std::copy(pixels.begin() + static_cast<size_t>(y) * kWidth * 4,
                pixels.begin() + static_cast<size_t>(y + 1) * kWidth * 4,
                input.plane0 + static_cast<size_t>(y) * input.stride0);
    }
    FaceFeatures faces;
    ASSERT_EQ(preview.DrawTexture(&input, static_cast<int>(output), kTextureType_RGBA, &faces), 0);
    // The output texture belongs to the environment's context, so that context is made current
    // before reading, whatever the draw left bound.
    ASSERT_TRUE(lvtest::GLTestEnvironment::Get().MakeCurrent());
    drawn = lvtest::ReadRgba(output, kWidth, kHeight);
    LVCore::DebugConfig::GetInstance().EnablePrismoraPreviewIODump = false;
  }  // the renderer's dump workers end with it
  ASSERT_TRUE(lvtest::GLTestEnvironment::Get().MakeCurrent());
  glDeleteTextures(1, &output);
  int width = 0;
  int height = 0;
  const std::vector<uint8_t> saved = DecodedDump(m_root, ".out.png", width, height);
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
  // Compares with what the renderer drew and not with the input pattern, so a change made by the
  // effects cannot fail a test of the dump.
  EXPECT_LE(MaxColourDifference(saved, drawn), 1);
}

}  // namespace
}  // namespace Lucernova

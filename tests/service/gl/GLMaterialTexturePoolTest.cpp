// The material texture pool on the shared surfaceless context: textures shared per file and
// key, destroyed with their last user, whole-image and region entries, and the failures.

#include <GLES3/gl32.h>
#include <android/log.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "service/core/ServiceTestSupport.h"
#include "service/gl/GLMaterialTexturePool.h"
#include "service/gl/GLObjectPool.h"
#include "service/gl/GLTexture.h"
#include "service/gl/PixelTestSupport.h"
#include "service/gl/PoolTestSupport.h"
#include "service/image/Image.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace {

using ServiceEngine::GLMaterialTexturePool;
using ServiceEngine::GLTexture;
using ServiceEngine::Image;
using ServiceEngine::ImageFormat;
using Rect = LVCore::Rect_<int>;

// The fixture adds just a scratch folder to the GL context that comes with GLTest. Each test
// builds its own pool as a local, so no entry or user count carries over from one test to the
// next.
class GLMaterialTexturePoolTest : public lvtest::GLTest {
 protected:
  // A new fixture object is built for each test, so files written here belong to one test and stay
  // on disk until that test ends. Later steps of a test can therefore load a file that an earlier
  // step saved.
  lvtest::TempDir m_dir;
};

// True when `text` is "GLMaterialTexturePool:[" + op + "][<line>]: " + `tail`.
bool IsPoolMessage(const std::string& text, const std::string& op, const std::string& tail) {
  return lvtest::IsPoolMessage(text, "GLMaterialTexturePool:", op, tail);
}

// Other priorities are not counted, so several tests also compare log.Entries().size() with this
// count to prove that nothing else was logged.
size_t CountErrors(const lvtest::LogCapture& log, const std::string& op, const std::string& tail) {
  size_t count = 0;
  for (const lvtest::LogEntry& entry : log.Entries()) {
    if (entry.priority == ANDROID_LOG_ERROR && IsPoolMessage(entry.text, op, tail)) ++count;
  }
  return count;
}

// A width x height RGBA image whose every byte tells its position and `seed`.
std::vector<uint8_t> Pattern(int width, int height, int seed) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < pixels.size(); ++i) {
    // Every fourth byte is alpha and stays 255. With seed 1 the image starts 31, 38, 45, 255, 59.
    // The seed shifts the colour bytes, so byte 0 is 217 for seed 7 and 248 for seed 8, and two
    // images of one size can be told apart.
    pixels[i] = static_cast<uint8_t>((i % 4 == 3) ? 255 : (i * 7 + seed * 31) % 251);
  }
  return pixels;
}

// The vector is taken by value: the image works on a writable copy and the caller's bytes stay as
// the expected result. The path is returned so that a test can save and name a file in one
// expression. A failed save marks the test as failed but does not stop it.
std::string SavePng(const std::string& path, int width, int height, std::vector<uint8_t> pixels) {
  Image image(width, height, pixels.data(), ImageFormat::RGBA, 0, 1);
  EXPECT_TRUE(image.Save(path.c_str()));
  return path;
}

// A raw image file: flag, width, height, pitch, format, length, then the pixel bytes.
std::string SaveBin(const std::string& path, int width, int height, int pitch, int format,
                    const std::vector<uint8_t>& pixels) {
  // The header is 1 flag byte, four 32-bit fields at offset 1 and a 64-bit length at offset 17, so
  // 1 + 16 + 8 = 25 bytes. The fields sit at odd offsets, which is why they are copied in with
  // memcpy and not written through a struct with padding.
  std::vector<uint8_t> bytes(25);
  bytes[0] = 1;
  const int32_t fields[4] = {width, height, pitch, format};
  std::memcpy(bytes.data() + 1, fields, sizeof(fields));
  const uint64_t length = pixels.size();
  std::memcpy(bytes.data() + 17, &length, sizeof(length));
  bytes.insert(bytes.end(), pixels.begin(), pixels.end());
  // The stream is a temporary that closes at the end of this statement, so the bytes are in the
  // file before the caller gets the path and loads it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::vector<uint8_t> ReadTexture(const GLTexture& texture) {
  return lvtest::ReadTexture(texture.m_nTextureId, texture.m_nWidth, texture.m_nHeight);
}

// Rows of a tightly packed RGBA image in reverse order.
std::vector<uint8_t> FlipRows(const std::vector<uint8_t>& pixels, int width, int height) {
  std::vector<uint8_t> flipped(pixels.size());
  const size_t row = static_cast<size_t>(width) * 4;
  for (int y = 0; y < height; ++y) {
    // Row y lands at height - 1 - y: in an image 4 rows high, row 0 goes to row 3 and row 1 to row
    // 2.
    std::memcpy(flipped.data() + (height - 1 - y) * row, pixels.data() + y * row, row);
  }
  return flipped;
}

// The RGBA bytes of `region` cut from a tightly packed image `width` wide.
std::vector<uint8_t> Crop(const std::vector<uint8_t>& pixels, int width, const Rect& region) {
  std::vector<uint8_t> cut;
  for (int y = region.y; y < region.y + region.height; ++y) {
    // For region (2, 1, 2, 3) of an image 4 wide, the first row starts at byte (1 * 4 + 2) * 4 =
    // 24 and gives 8 bytes. The next rows start at 40 and 56.
    const auto start = pixels.begin() + (static_cast<size_t>(y) * width + region.x) * 4;
    cut.insert(cut.end(), start, start + region.width * 4);
  }
  return cut;
}

TEST_F(GLMaterialTexturePoolTest, OneFileIsSharedUntilItsLastUserGivesItBack) {
  const std::vector<uint8_t> pixels = Pattern(4, 3, 1);
  const std::string path = SavePng(m_dir.Path() + "/shape.png", 4, 3, pixels);
  GLMaterialTexturePool pool;
  // Taking get() drops the returned shared pointer at once, so the test itself keeps no ownership.
  // Otherwise the GL name could outlive the last Recycle and the final check would prove nothing.
  GLTexture* first = pool.Alloc(path, false).get();
  GLTexture* second = pool.Alloc(path, false).get();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->m_nFormat, GL_RGBA);
  EXPECT_EQ(ReadTexture(*first), pixels);
  // The name is copied now because the texture object may not be read after its last user has
  // gone.
  const GLuint name = first->m_nTextureId;

  pool.Recycle(first);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(glIsTexture(name), GL_TRUE) << "one user is left";
  pool.Recycle(second);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(glIsTexture(name), GL_FALSE);
}

TEST_F(GLMaterialTexturePoolTest, FlippedAndUnflippedRequestsGetTheirOwnTextures) {
  const std::vector<uint8_t> pixels = Pattern(3, 4, 2);
  const std::string path = SavePng(m_dir.Path() + "/mask.png", 3, 4, pixels);
  GLMaterialTexturePool pool;
  std::shared_ptr<GLTexture> upright = pool.Alloc(path, false);
  std::shared_ptr<GLTexture> flipped = pool.Alloc(path, true);
  ASSERT_NE(upright, nullptr);
  ASSERT_NE(flipped, nullptr);
  EXPECT_NE(upright, flipped);
  EXPECT_EQ(ReadTexture(*upright), pixels);
  EXPECT_EQ(ReadTexture(*flipped), FlipRows(pixels, 3, 4));
  // A repeated flipped request finds the flipped entry, so the flip flag is part of the key and
  // not merely a load option.
  EXPECT_EQ(pool.Alloc(path, true), flipped);
}

TEST_F(GLMaterialTexturePoolTest, AMissingFileIsReportedWithItsPath) {
  const std::string path = m_dir.Path() + "/absent.png";
  GLMaterialTexturePool pool;
  lvtest::LogCapture log;
  EXPECT_EQ(pool.Alloc(path, false), nullptr);
  EXPECT_EQ(pool.Alloc(path, Rect(0, 0, 4, 4), Rect(0, 0, 2, 2)), nullptr);
  // Both forms of Alloc report a missing file with the same text. The total of two entries shows
  // that neither goes on to log a second failure.
  EXPECT_EQ(CountErrors(log, "Alloc", "Recycle Failed For File(" + path + ") is not exist"), 2u);
  EXPECT_EQ(log.Entries().size(), 2u);
}

TEST_F(GLMaterialTexturePoolTest, ATextureThePoolDoesNotHoldIsRefused) {
  const std::string path = SavePng(m_dir.Path() + "/a.png", 2, 2, Pattern(2, 2, 3));
  GLMaterialTexturePool pool;
  ServiceEngine::GLTexturePool texturePool;
  // This texture is alive and well formed but comes from another pool, so its refusal rests on
  // ownership and not on a bad pointer.
  GLTexture* foreign = texturePool.Alloc(2, 2, nullptr, GL_RGBA, true).get();
  uint64_t serial = 0;
  GLTexture* mine = pool.Alloc(path, false, &serial).get();
  ASSERT_NE(mine, nullptr);
  ASSERT_NE(serial, 0u);

  lvtest::LogCapture log;
  GLTexture* give = foreign;
  pool.Recycle(give);
  EXPECT_EQ(give, foreign);
  give = mine;
  // The address is right and only the serial is wrong. The entry must be matched on both, and a
  // refusal leaves the caller's pointer as it was.
  pool.Recycle(give, serial + 1);
  EXPECT_EQ(give, mine) << "another serial names another texture";
  GLTexture* none = nullptr;
  pool.Recycle(none);
  // The two errors come from the foreign texture and the wrong serial. The null give-back adds no
  // entry.
  EXPECT_EQ(CountErrors(log, "Recycle", "Recycle Failed For Not Belong Material Texture Pools"),
            2u);
  EXPECT_EQ(log.Entries().size(), 2u);
  // The refused attempt did not use up the single user, so the right serial is still accepted
  // here.
  pool.Recycle(give, serial);
  EXPECT_EQ(give, nullptr);
}

TEST_F(GLMaterialTexturePoolTest, RegionsAreSharedOnlyForEqualCanvasAndRegion) {
  const std::vector<uint8_t> pixels = Pattern(4, 4, 4);
  const std::string path = SavePng(m_dir.Path() + "/lut.png", 4, 4, pixels);
  GLMaterialTexturePool pool;
  const Rect canvas(0, 0, 4, 4);
  const Rect left(0, 1, 2, 2);
  const Rect right(2, 1, 2, 3);
  std::shared_ptr<GLTexture> a = pool.Alloc(path, canvas, left);
  std::shared_ptr<GLTexture> b = pool.Alloc(path, canvas, right);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(pool.Alloc(path, canvas, left), a);
  EXPECT_EQ(a->m_nWidth, 2);
  EXPECT_EQ(a->m_nHeight, 2);
  EXPECT_EQ(ReadTexture(*a), Crop(pixels, 4, left));
  EXPECT_EQ(ReadTexture(*b), Crop(pixels, 4, right));

  // A canvas of another size scales the image first: another texture, of the region's size.
  const Rect scaledCanvas(0, 0, 8, 8);
  const Rect scaledRegion(2, 2, 4, 4);
  std::shared_ptr<GLTexture> scaled = pool.Alloc(path, scaledCanvas, scaledRegion);
  ASSERT_NE(scaled, nullptr);
  EXPECT_NE(scaled, a);
  // The expected pixels come from Image's own region builder on the same file, so the test checks
  // that the pool uploads that result and does not fix the scaling filter itself.
  Image source(path, false);
  std::unique_ptr<Image> reference(Image::BuildRoiImage(source, scaledCanvas, scaledRegion));
  ASSERT_NE(reference, nullptr);
  EXPECT_EQ(ReadTexture(*scaled),
            std::vector<uint8_t>(reference->m_pPlane[0], reference->m_pPlane[0] + 4 * 4 * 4));
}

TEST_F(GLMaterialTexturePoolTest, WholeImageAndRegionEntriesAreKeptApart) {
  const std::string path = SavePng(m_dir.Path() + "/both.png", 4, 4, Pattern(4, 4, 5));
  GLMaterialTexturePool pool;
  // The region covers the full canvas at the image's own size, so size and path cannot tell the
  // two entries apart. Only the kind of request does.
  std::shared_ptr<GLTexture> region = pool.Alloc(path, Rect(0, 0, 4, 4), Rect(0, 0, 4, 4));
  std::shared_ptr<GLTexture> whole = pool.Alloc(path, false);
  ASSERT_NE(region, nullptr);
  ASSERT_NE(whole, nullptr);
  EXPECT_NE(region, whole);

  // A region request with empty rectangles is not answered by the whole-image entry.
  lvtest::LogCapture log;
  EXPECT_EQ(pool.Alloc(path, Rect(), Rect()), nullptr);
  EXPECT_EQ(CountErrors(log, "Alloc", "Create Texture Failed"), 1u);
}

TEST_F(GLMaterialTexturePoolTest, TheImageFormatChoosesTheTextureFormat) {
  struct Case {
    const char* name;
    int format;  // the raw file's image format
    int bytesPerPixel;
    int expectedGL;  // 0: no texture
  };
  const Case cases[] = {
      {"rgba.bin", 3, 4, GL_RGBA},
      {"gray.bin", 7, 1, GL_LUMINANCE},
      {"rgbaf.bin", 10, 16, GL_RGBA32F},
      {"grayf.bin", 11, 4, 0},
  };
  GLMaterialTexturePool pool;
  for (const Case& c : cases) {
    const int width = 3;
    const int height = 2;
    // The pitch of the float formats is counted in floats, not bytes. For width 3, format 10 gets
    // 12, which stands for 48 bytes a row, and format 11 gets 3. The 8-bit formats use bytes: 12
    // for RGBA and 3 for gray.
    const int pitchUnits =
        (c.format == 10) ? 4 * width : (c.format == 11 ? width : width * c.bytesPerPixel);
    const std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * c.bytesPerPixel, 0);
    const std::string path =
        SaveBin(m_dir.Path() + "/" + c.name, width, height, pitchUnits, c.format, pixels);
    lvtest::LogCapture log;
    std::shared_ptr<GLTexture> texture = pool.Alloc(path, false);
    if (c.expectedGL == 0) {
      EXPECT_EQ(texture, nullptr) << c.name;
      EXPECT_EQ(CountErrors(log, "Alloc", "Create Texture Failed"), 1u) << c.name;
      continue;
    }
    ASSERT_NE(texture, nullptr) << c.name;
    EXPECT_EQ(texture->m_nFormat, c.expectedGL) << c.name;
    EXPECT_EQ(texture->m_nWidth, width);
    EXPECT_EQ(texture->m_nHeight, height);
    EXPECT_TRUE(texture->m_bIsValid);
    EXPECT_TRUE(log.Entries().empty()) << c.name;
  }

  // Regions are cut from 8-bit RGBA images only.
  lvtest::LogCapture log;
  // The same file loaded as a whole image in the loop above, so this failure comes from the region
  // request and not from the file.
  EXPECT_EQ(pool.Alloc(m_dir.Path() + "/gray.bin", Rect(0, 0, 3, 2), Rect(0, 0, 1, 1)), nullptr);
  EXPECT_EQ(CountErrors(log, "Alloc", "Create Texture Failed"), 1u);
}

TEST_F(GLMaterialTexturePoolTest, PaddedRowsOfARawFileAreUploadedRowByRow) {
  const int width = 3;
  const int height = 3;
  const int pitch = width * 4 + 8;
  const std::vector<uint8_t> tight = Pattern(width, height, 6);
  // Each row is 12 pixel bytes and 8 filler bytes, so the pitch is 20. An upload that ignored the
  // pitch would put 0xEE bytes at the start of the second row.
  std::vector<uint8_t> padded(static_cast<size_t>(pitch) * height, 0xEE);
  for (int y = 0; y < height; ++y) {
    std::memcpy(padded.data() + y * pitch, tight.data() + y * width * 4, width * 4);
  }
  const std::string path = SaveBin(m_dir.Path() + "/padded.bin", width, height, pitch, 3, padded);
  GLMaterialTexturePool pool;
  std::shared_ptr<GLTexture> texture = pool.Alloc(path, false);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(ReadTexture(*texture), tight);
}

TEST_F(GLMaterialTexturePoolTest, AFileIsReadAgainOnlyAfterItsLastUserLeft) {
  const std::string path = m_dir.Path() + "/changing.png";
  const std::vector<uint8_t> before = Pattern(2, 2, 7);
  const std::vector<uint8_t> after = Pattern(2, 2, 8);
  SavePng(path, 2, 2, before);
  GLMaterialTexturePool pool;
  GLTexture* held = pool.Alloc(path, false).get();
  ASSERT_NE(held, nullptr);
  // The file changes while the texture is in use. The next request must still return the held
  // texture with the old pixels, since a shared texture may not change under its first user.
  SavePng(path, 2, 2, after);
  GLTexture* again = pool.Alloc(path, false).get();
  EXPECT_EQ(again, held);
  EXPECT_EQ(ReadTexture(*again), before);
  // Two Alloc calls need two give-backs. After only one, the entry would live on and the last
  // request would still show the old pixels.
  pool.Recycle(again);
  pool.Recycle(held);

  std::shared_ptr<GLTexture> reloaded = pool.Alloc(path, false);
  ASSERT_NE(reloaded, nullptr);
  EXPECT_EQ(ReadTexture(*reloaded), after);
}

TEST_F(GLMaterialTexturePoolTest, DestroyingThePoolDestroysTexturesStillInUseSilently) {
  const std::string path = SavePng(m_dir.Path() + "/kept.png", 2, 2, Pattern(2, 2, 9));
  GLuint name = 0;
  lvtest::LogCapture log;
  {
    GLMaterialTexturePool pool;
    name = pool.Alloc(path, false)->m_nTextureId;
    // A region entry is left in use as well, so the silence checked below covers both kinds of
    // entry.
    pool.Alloc(path, Rect(0, 0, 2, 2), Rect(0, 0, 1, 1));
  }
  EXPECT_EQ(glIsTexture(name), GL_FALSE);
  EXPECT_TRUE(log.Entries().empty());
}

}  // namespace

/*
 * Checks how the service image gets, changes and gives up its pixels: allocated planes, views of
 * foreign memory, files, asset callbacks, scaled regions and wrapped exported images. The loader
 * tests build a file's bytes in memory, write them below the temporary directory and hand the path
 * to the Image constructor, whose second argument asks for a vertical flip. A refused load does
 * not throw; it shows as IsValid() being false, often with a null first plane and a message that
 * LogCapture must already be listening for. Strides count bytes for 8-bit formats but floats for
 * the float formats, which many expected numbers below rely on.
 */
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Lucernova/Image.h"
#include "Lucernova/ImageCodecs.h"
#include "core/AssetCallbacks.h"
#include "service/image/Image.h"
#include "support/ImageFiles.h"
#include "support/LogCapture.h"

namespace {

using ServiceEngine::Image;
using ServiceEngine::ImageDataInterface;
using ServiceEngine::ImageFormat;

// Puts the running test's name into the path, so "saved.png" in two tests gives two files. It may
// only be called while a test runs, because current_test_info() is null otherwise.
std::string TempPath(const std::string& name) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return ::testing::TempDir() + "lv_image_" + info->name() + "_" + name;
}

// The stream closes on return, so the bytes are in the file before an Image opens it. Truncation
// matters where a loop writes a shorter content under the same name.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Appends the low bytes of the value, lowest first: 0x0102 in 4 bytes becomes 02 01 00 00. More
// than 8 bytes would shift by 64 or more, which is undefined.
void PutLE(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A raw image file: the 25-byte header followed by `pixels`.
std::vector<uint8_t> RawFile(uint8_t isImage, int32_t width, int32_t height, int32_t pitch,
                             uint32_t format, uint64_t length, const std::vector<uint8_t>& pixels) {
  // The fields add up to 1 + 4 * 4 + 8 = 25 bytes. The length is written as passed and not taken
  // from the pixels, so a test can declare a size that its data does not have.
  std::vector<uint8_t> file;
  file.push_back(isImage);
  // A negative width is stored as its two's complement bits: -3 becomes FD FF FF FF.
  PutLE(file, static_cast<uint32_t>(width), 4);
  PutLE(file, static_cast<uint32_t>(height), 4);
  PutLE(file, static_cast<uint32_t>(pitch), 4);
  PutLE(file, format, 4);
  PutLE(file, length, 8);
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

// Gives 1, 4, 7 and so on, wrapping at 256. Because 3 and 256 share no factor, no value repeats
// within 256 bytes, so swapped rows or channels show up in a comparison.
std::vector<uint8_t> Sequence(size_t count, uint8_t start = 1) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(start + i * 3);
  return bytes;
}

// A 3 x 2 RGBA raw file with pitch 12.
std::vector<uint8_t> SmallRawRgba() { return RawFile(1, 3, 2, 12, 3, 24, Sequence(24)); }

// Takes tightly packed rows of 4 bytes a pixel. The lvtest::PngFile called further down is another
// function with other parameters.
std::vector<uint8_t> PngFile(int width, int height, const std::vector<uint8_t>& rgba) {
  std::vector<uint8_t> bytes;
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        // The context is the vector passed as &bytes. Appending, not assigning, gives the right
        // result however many pieces the writer delivers.
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        const auto* begin = static_cast<const uint8_t*>(data);
        out->insert(out->end(), begin, begin + size);
      },
      &bytes, width, height, 4, rgba.data(), width * 4);
  return bytes;
}

// Resource text in its encoded form: the marker, then two hexadecimal digits a byte.
std::vector<uint8_t> Encoded(const std::vector<uint8_t>& plain) {
  // The high half of a byte comes first, so 0x4F is written as "4f". The result has 8 marker bytes
  // plus twice the plain size: the 49 bytes of SmallRawRgba become 106.
  static const char kDigits[] = "0123456789abcdef";
  std::string text = "#LVRES1\n";
  for (uint8_t b : plain) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Steps through the image by its stride but through the expected bytes by width * 4, so row
// padding is not compared. It needs 4-byte pixels, and an image of height 0 compares equal, so
// callers assert IsValid() first.
bool SamePixels(const Image& image, const std::vector<uint8_t>& bytes) {
  const size_t rowBytes = static_cast<size_t>(image.m_nWidth) * 4;
  for (int y = 0; y < image.m_nHeight; ++y) {
    if (std::memcmp(image.m_pPlane[0] + static_cast<size_t>(image.m_nStride[0]) * y,
                    bytes.data() + rowBytes * y, rowBytes) != 0)
      return false;
  }
  return true;
}

}  // namespace

// An image without pixels counts as external, and its m_nExtra is 1, not 0.
TEST(ServiceImage, EmptyImageHasTheDocumentedDefaults) {
  Image image;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(image.m_pPlane[i], nullptr);
    EXPECT_EQ(image.m_nStride[i], 0);
  }
  EXPECT_EQ(image.m_nWidth, 0);
  EXPECT_EQ(image.m_nHeight, 0);
  EXPECT_EQ(image.m_eFormat, ImageFormat::Empty);
  EXPECT_EQ(image.m_nExtra, 1);
  EXPECT_EQ(image.m_bIsExternal, 1);
  EXPECT_EQ(image.m_bIsValid, 0);
}

TEST(ServiceImage, OwningImageAllocatesThePlanesOfItsFormat) {
  struct Case {
    ImageFormat format;
    int planes;
    // Expected strides, with 0 for a plane that the format lacks.
    int32_t strides[3];
  };
  const int w = 6;
  const int h = 4;
  const Case cases[] = {
      {ImageFormat::NV12, 2, {w, w, 0}},         {ImageFormat::NV21, 2, {w, w, 0}},
      {ImageFormat::RGBA, 1, {4 * w, 0, 0}},     {ImageFormat::BGRA, 1, {4 * w, 0, 0}},
      {ImageFormat::I420, 3, {w, w / 2, w / 2}}, {ImageFormat::I444, 3, {w, w, w}},
      {ImageFormat::GRAY, 1, {w, 0, 0}},         {ImageFormat::RGB, 1, {3 * w, 0, 0}},
      {ImageFormat::BGR, 1, {3 * w, 0, 0}},      {ImageFormat::RGBA_Float, 1, {4 * w, 0, 0}},
      {ImageFormat::GRAY_Float, 1, {w, 0, 0}},
  };
  for (const Case& c : cases) {
    // The 7 differs from the default of 1, so the check below proves that the argument was stored.
    Image image(w, h, c.format, 7);
    EXPECT_TRUE(image.IsValid()) << static_cast<int>(c.format);
    EXPECT_EQ(image.m_bIsExternal, 0);
    EXPECT_EQ(image.m_nExtra, 7);
    for (int i = 0; i < 3; ++i) {
      // Planes past the format's count must stay null: with NV12, planes 0 and 1 are set and plane
      // 2 is not.
      EXPECT_EQ(image.m_pPlane[i] != nullptr, i < c.planes) << static_cast<int>(c.format);
      EXPECT_EQ(image.m_nStride[i], c.strides[i]) << static_cast<int>(c.format) << " plane " << i;
    }
    // The whole of each plane is writable (the sanitizer checks the bounds).
    const int64_t unit =
        c.format == ImageFormat::RGBA_Float || c.format == ImageFormat::GRAY_Float ? 4 : 1;
    // The stride of a float format counts floats, hence the factor: RGBA_Float gives 24 * 4 * 4 =
    // 384 bytes, RGBA gives 24 * 1 * 4 = 96.
    std::memset(image.m_pPlane[0], 0xAB, static_cast<size_t>(image.m_nStride[0] * unit * h));
  }

  // The value 2 is none of the formats listed above. Such an image gets no planes and is invalid,
  // yet it keeps its width and counts as not external, unlike the refused sizes below, which leave
  // width 0 and the Empty format.
  Image unlisted(w, h, static_cast<ImageFormat>(2), 1);
  EXPECT_FALSE(unlisted.IsValid());
  EXPECT_EQ(unlisted.m_pPlane[0], nullptr);
  EXPECT_EQ(unlisted.m_nWidth, w);
  EXPECT_EQ(unlisted.m_bIsExternal, 0);
  for (const auto& size : {std::make_pair(0, 4), std::make_pair(4, 0), std::make_pair(-3, 4)}) {
    Image empty(size.first, size.second, ImageFormat::RGBA, 1);
    EXPECT_FALSE(empty.IsValid());
    EXPECT_EQ(empty.m_nWidth, 0);
    EXPECT_EQ(empty.m_eFormat, ImageFormat::Empty);
  }
  Image noFormat(4, 4, ImageFormat::Empty, 1);
  EXPECT_FALSE(noFormat.IsValid());
  EXPECT_EQ(noFormat.m_bIsExternal, 1);
}

// The buffers live on the stack, so a view that tried to free its planes would break the test when
// it goes out of scope.
TEST(ServiceImage, ViewsTakeDefaultPitchesAndNeverOwn) {
  uint8_t a[64];
  uint8_t b[64];
  uint8_t c[64];
  struct OnePlane {
    ImageFormat format;
    int32_t pitch;
  };
  // Default pitches for a width of 4: four channels give 16, three give 12 and one gives 4. The
  // float formats have the same numbers as their 8-bit partners because the pitch counts floats.
  const OnePlane onePlane[] = {{ImageFormat::RGBA, 16},       {ImageFormat::BGRA, 16},
                               {ImageFormat::RGBA_Float, 16}, {ImageFormat::GRAY, 4},
                               {ImageFormat::GRAY_Float, 4},  {ImageFormat::RGB, 12},
                               {ImageFormat::BGR, 12}};
  for (const OnePlane& p : onePlane) {
    Image view(4, 2, a, p.format, 0, 6);
    EXPECT_TRUE(view.IsValid());
    EXPECT_EQ(view.m_pPlane[0], a);
    EXPECT_EQ(view.m_nStride[0], p.pitch) << static_cast<int>(p.format);
    EXPECT_EQ(view.m_bIsExternal, 1);
    EXPECT_EQ(view.m_nExtra, 6);
    // A pitch of 0 asks for the default; any other value here is stored as given, so 40 replaces
    // the computed 16, 12 or 4.
    Image pitched(4, 2, a, p.format, 40, 1);
    EXPECT_EQ(pitched.m_nStride[0], 40);
  }
  // The one-plane constructor refuses a format that needs two planes, a null plane and a zero
  // width.
  EXPECT_FALSE(Image(4, 2, a, ImageFormat::NV12, 0, 1).IsValid());
  EXPECT_FALSE(Image(4, 2, nullptr, ImageFormat::RGBA, 0, 1).IsValid());
  EXPECT_FALSE(Image(0, 2, a, ImageFormat::RGBA, 0, 1).IsValid());

  // Chroma in NV21 is interleaved: a width of 4 has two pairs of two bytes a row, so both planes
  // have a default pitch of 4.
  Image nv21(4, 2, a, b, ImageFormat::NV21, 0, 0, 1);
  EXPECT_TRUE(nv21.IsValid());
  EXPECT_EQ(nv21.m_nStride[0], 4);
  EXPECT_EQ(nv21.m_nStride[1], 4);
  EXPECT_FALSE(Image(4, 2, a, nullptr, ImageFormat::NV12, 0, 0, 1).IsValid());
  EXPECT_FALSE(Image(4, 2, a, b, ImageFormat::I420, 0, 0, 1).IsValid());

  // I420 halves the chroma width, 8 to 4, while I444 keeps it at 8. As with the other
  // constructors, a null plane or a format with another plane count is refused.
  Image i420(8, 2, a, b, c, ImageFormat::I420, 0, 0, 0, 1);
  EXPECT_TRUE(i420.IsValid());
  EXPECT_EQ(i420.m_nStride[0], 8);
  EXPECT_EQ(i420.m_nStride[1], 4);
  EXPECT_EQ(i420.m_nStride[2], 4);
  Image i444(8, 2, a, b, c, ImageFormat::I444, 0, 0, 0, 1);
  EXPECT_EQ(i444.m_nStride[2], 8);
  EXPECT_FALSE(Image(8, 2, a, b, nullptr, ImageFormat::I420, 0, 0, 0, 1).IsValid());
  EXPECT_FALSE(Image(8, 2, a, b, c, ImageFormat::NV21, 0, 0, 0, 1).IsValid());
}

// The odd height matters: rows 0 and 2 swap, and the middle row must keep its bytes 8 to 15.
TEST(ServiceImage, FlipMirrorsRowsOfRgbaAndFloatImagesOnly) {
  Image rgba(2, 3, ImageFormat::RGBA, 1);
  for (int i = 0; i < 24; ++i) rgba.m_pPlane[0][i] = static_cast<uint8_t>(i);
  rgba.Flip();
  for (int y = 0; y < 3; ++y)
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rgba.m_pPlane[0][y * 8 + i], (2 - y) * 8 + i);

  // A row is 4 floats, 16 bytes, while the stride says 4. Swapping only 4 bytes would move the
  // first float and leave the other three in place.
  Image floats(1, 2, ImageFormat::RGBA_Float, 1);
  auto* f = reinterpret_cast<float*>(floats.m_pPlane[0]);
  for (int i = 0; i < 8; ++i) f[i] = static_cast<float>(i);
  floats.Flip();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(f[i], static_cast<float>(i + 4));
    EXPECT_EQ(f[i + 4], static_cast<float>(i));
  }

  lvtest::LogCapture log;
  // An unsupported format leaves the pixels as they were and logs the format's number, 7 for GRAY.
  Image gray(2, 2, ImageFormat::GRAY, 1);
  const uint8_t values[4] = {1, 2, 3, 4};
  std::memcpy(gray.m_pPlane[0], values, 4);
  gray.Flip();
  EXPECT_EQ(0, std::memcmp(gray.m_pPlane[0], values, 4));
  EXPECT_TRUE(
      log.Contains("Image::Flip Only support RGBA/RGBA_Float, cur format is (ImageFormat)7"));
  Image invalid;
  invalid.Flip();
  EXPECT_TRUE(log.Contains("Image::Flip m_bIsValid is false"));
}

TEST(ServiceImage, SaveWritesPngOfRgbaGrayAndRgbOnly) {
  lvtest::LogCapture log;
  const std::vector<uint8_t> pixels = Sequence(3 * 2 * 4);
  // The view constructor takes a non-const pointer. The vector itself is const, so nothing may
  // write through this view; flipping it, for example, would be undefined.
  Image rgba(3, 2, const_cast<uint8_t*>(pixels.data()), ImageFormat::RGBA, 0, 1);
  const std::string path = TempPath("saved.png");
  ASSERT_TRUE(rgba.Save(path.c_str()));
  Image loaded(path, false);
  ASSERT_TRUE(loaded.IsValid());
  EXPECT_TRUE(SamePixels(loaded, pixels));

  // The grey file is loaded back as RGBA: the last of the four pixels starts at byte 12, has 40 as
  // its red value and gets an alpha of 255.
  const uint8_t grayPixels[4] = {10, 20, 30, 40};
  Image gray(2, 2, const_cast<uint8_t*>(grayPixels), ImageFormat::GRAY, 0, 1);
  const std::string grayPath = TempPath("gray.png");
  ASSERT_TRUE(gray.Save(grayPath.c_str()));
  Image grayLoaded(grayPath, false);
  ASSERT_TRUE(grayLoaded.IsValid());
  EXPECT_EQ(grayLoaded.m_pPlane[0][4 * 3], 40);
  EXPECT_EQ(grayLoaded.m_pPlane[0][4 * 3 + 3], 255);
  EXPECT_TRUE(log.Entries().empty());

  Image bgra(3, 2, ImageFormat::BGRA, 1);
  // The format is refused without a message, whereas a null path or an invalid image is logged.
  EXPECT_FALSE(bgra.Save(TempPath("bgra.png").c_str()));
  EXPECT_TRUE(log.Entries().empty());
  EXPECT_FALSE(rgba.Save(nullptr));
  EXPECT_TRUE(log.Contains("Image::Save m_bIsValid is false or path is nullptr"));
  // The null path has already logged the same text, so without clearing, the next check would pass
  // even if the invalid image logged nothing.
  log.Clear();
  EXPECT_FALSE(Image().Save(path.c_str()));
  EXPECT_TRUE(log.Contains("Image::Save m_bIsValid is false or path is nullptr"));
}

TEST(ServiceImage, ExtensionCaseChoosesTheLoader) {
  // Raw content: only the three spellings of "bin" read it.
  struct Case {
    const char* extension;
    bool raw;
  };
  const Case cases[] = {{"bin", true},  {"Bin", true},  {"BIN", true},
                        {"bIn", false}, {"bIN", false}, {"biN", false}};
  const std::vector<uint8_t> raw = SmallRawRgba();
  // The content is the same each time, so the spelling alone decides. Under the other spellings
  // the bytes reach a loader that finds no known image format in them.
  for (const Case& c : cases) {
    const std::string path = TempPath(std::string("raw.") + c.extension);
    WriteBytes(path, raw);
    Image image(path, false);
    EXPECT_EQ(image.IsValid(), c.raw) << c.extension;
    if (c.raw) {
      EXPECT_EQ(image.m_eFormat, ImageFormat::RGBA);
      EXPECT_EQ(image.m_nWidth, 3);
      EXPECT_EQ(image.m_nStride[0], 12);
      EXPECT_EQ(image.m_bIsExternal, 0);
      // The pixels start after the 25 header bytes.
      EXPECT_EQ(0, std::memcmp(image.m_pPlane[0], raw.data() + 25, 24));
    }
  }

  // Radiance content: the three spellings of "hdr" keep floats, any other spelling goes
  // through the 8-bit loader.
  const float hdrPixels[2 * 2 * 3] = {0.5f, 1.0f, 2.0f, 4.0f, 0.25f, 8.0f,
                                      1.0f, 1.0f, 1.0f, 0.0f, 0.0f,  0.0f};
  const std::string hdrSource = TempPath("source.hdr");
  ASSERT_NE(stbi_write_hdr(hdrSource.c_str(), 2, 2, 3, hdrPixels), 0);
  // The file is read back so that the same bytes can be stored under each spelling.
  std::ifstream in(hdrSource, std::ios::binary);
  const std::vector<uint8_t> hdr((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
  const Case hdrCases[] = {
      {"hdr", true}, {"HDR", true}, {"Hdr", true}, {"hDr", false}, {"HdR", false}};
  for (const Case& c : hdrCases) {
    const std::string path = TempPath(std::string("light.") + c.extension);
    WriteBytes(path, hdr);
    Image image(path, false);
    // Radiance data is valid for both loaders, so every spelling loads and only the resulting
    // format differs.
    ASSERT_TRUE(image.IsValid()) << c.extension;
    EXPECT_EQ(image.m_eFormat, c.raw ? ImageFormat::RGBA_Float : ImageFormat::RGBA) << c.extension;
    // Two pixels of four channels give 8 in both cases, counted in floats for RGBA_Float and in
    // bytes for RGBA.
    EXPECT_EQ(image.m_nStride[0], 8);
    if (c.raw) {
      const auto* f = reinterpret_cast<const float*>(image.m_pPlane[0]);
      // Radiance stores a shared exponent: these values are exact, alpha is 1.
      EXPECT_FLOAT_EQ(f[0], 0.5f);
      EXPECT_FLOAT_EQ(f[2], 2.0f);
      EXPECT_FLOAT_EQ(f[3], 1.0f);
      // Alpha is inserted after every three values, so the blue of the second pixel moves from
      // index 5 in the source to index 6.
      EXPECT_FLOAT_EQ(f[6], 8.0f);
    }
  }
}

// The name chooses the Radiance loader, but the content decides the format: a PNG gives 8-bit
// pixels, not floats.
TEST(ServiceImage, HdrFileHoldingAPngLoadsAsEightBitRgba) {
  const std::vector<uint8_t> pixels = Sequence(4 * 3 * 4, 5);
  const std::string path = TempPath("fake.hdr");
  WriteBytes(path, PngFile(4, 3, pixels));
  // With the flip, row 2 of the file, its bytes 32 to 47, must be the first row in memory.
  Image image(path, true);
  ASSERT_TRUE(image.IsValid());
  EXPECT_EQ(image.m_eFormat, ImageFormat::RGBA);
  EXPECT_EQ(image.m_nWidth, 4);
  EXPECT_EQ(image.m_nHeight, 3);
  EXPECT_EQ(image.m_nStride[0], 16);
  // Loaded with flip: the last row of the file comes first.
  EXPECT_EQ(0, std::memcmp(image.m_pPlane[0], pixels.data() + 2 * 16, 16));
}

TEST(ServiceImage, CommonLoaderDecodesEncodedContentAndRefusesGarbage) {
  const std::vector<uint8_t> pixels = Sequence(2 * 2 * 4, 9);
  const std::string path = TempPath("encoded.png");
  // The loader has to recognise the marker and undo the hexadecimal form before it can see a PNG
  // at all.
  WriteBytes(path, Encoded(PngFile(2, 2, pixels)));
  Image image(path, false);
  ASSERT_TRUE(image.IsValid());
  EXPECT_TRUE(SamePixels(image, pixels));

  const std::string garbage = TempPath("garbage.png");
  WriteBytes(garbage, Sequence(40));
  Image refused(garbage, false);
  EXPECT_FALSE(refused.IsValid());
  EXPECT_EQ(refused.m_pPlane[0], nullptr);

  lvtest::LogCapture log;
  // A missing file and an empty path both give an invalid image; the message is checked for the
  // empty path alone.
  Image missing(TempPath("missing.png"), false);
  EXPECT_FALSE(missing.IsValid());
  Image noPath(std::string(), false);
  EXPECT_FALSE(noPath.IsValid());
  EXPECT_TRUE(log.Contains("Image::Image::img_path is empty"));
}

TEST(ServiceImage, CommonLoaderRefusesJpegsNamingUndefinedTablesAndOversizedFiles) {
  const lvtest::Bytes jpeg = lvtest::EncodedJpeg(24, 16);
  // The unchanged file must load first; otherwise the refusal of its altered copy would prove
  // nothing.
  ASSERT_FALSE(jpeg.empty());
  const std::string good = TempPath("good.jpg");
  WriteBytes(good, jpeg);
  Image loaded(good, false);
  ASSERT_TRUE(loaded.IsValid());
  EXPECT_EQ(loaded.m_nWidth, 24);
  EXPECT_EQ(loaded.m_nHeight, 16);
  EXPECT_EQ(loaded.m_eFormat, ImageFormat::RGBA);

  // The scan gives Cb and Cr an AC table no DHT segment defined.
  lvtest::Bytes undefined = jpeg;
  const std::size_t cb = lvtest::JpegScanSelectorOffset(undefined, 1);
  const std::size_t cr = lvtest::JpegScanSelectorOffset(undefined, 2);
  // The product is 0 as soon as one offset is 0, so one check covers both before they are used as
  // indices.
  ASSERT_NE(cb * cr, 0u);
  // In this byte of a JPEG scan header the high four bits name the DC table and the low four the
  // AC table, so 0x13 means DC table 1 and AC table 3.
  undefined[cb] = undefined[cr] = 0x13;
  const std::string bad = TempPath("undefined.jpg");
  WriteBytes(bad, undefined);
  // What a decoder finds in a table that was never defined can depend on what the memory held
  // before. The heap is filled anew before every load, and the refusal must hold in all 25 rounds.
  for (int round = 0; round < 25; ++round) {
    lvtest::FillHeapWithJunk();
    Image refused(bad, false);
    ASSERT_FALSE(refused.IsValid()) << "round " << round;
    ASSERT_EQ(refused.m_pPlane[0], nullptr);
  }

  // Declared sizes the bytes cannot hold, through the common and the Radiance loader.
  const struct {
    const char* name;
    lvtest::Bytes file;
  } oversized[] = {
      {"tall.bmp", lvtest::BmpFile(12, 16121865, 970)},
      {"wide.tga", lvtest::TgaFile(4000, 4000, false, 78)},
      {"huge.jpg", lvtest::JpegDeclaring(jpeg, 2304, 64768)},
      {"huge.hdr",
       lvtest::TextHeaderFile("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 20000 +X 20000\n", 64)},
  };
  ASSERT_GT(std::size(oversized), 0u);
  for (const auto& c : oversized) {
    const std::string path = TempPath(c.name);
    WriteBytes(path, c.file);
    // The extension selects the loader: the .hdr file goes to the Radiance one and the others to
    // the common one. That .hdr header declares 20000 x 20000, or 400 million pixels.
    Image refused(path, false);
    EXPECT_FALSE(refused.IsValid()) << c.name;
  }
}

TEST(ServiceImage, LoadersRefuseCutShortFilesAndSizesTheBytesCannotCarry) {
  // A JPEG whose coded data is most of the file; its first 30, 60 and 99 % are refused.
  Lucernova::Image photo(128, 96, Lucernova::Image::kImageFormat_RGB, 1);
  for (int y = 0; y < 96; ++y) {
    for (int x = 0; x < 128 * 3; ++x) {
      // x counts bytes and x / 3 pixels. A gradient gets 60 added on every other pixel like a
      // chessboard, so there is detail to encode: x = 3, y = 0 gives 3 + 0 + 60 = 63. Sums above
      // 255 wrap.
      photo.plane0[y * photo.stride0 + x] = static_cast<uint8_t>(x + 2 * y + ((x / 3 ^ y) & 1) * 60);
    }
  }
  int jpegSize = 0;
  unsigned char* encoded = Lucernova::ImageCodecs::EncodeToBuffer(
      photo, jpegSize, Lucernova::ImageCodecs::kType_JPEG, 95);
  ASSERT_NE(encoded, nullptr);
  // The encoder's buffer has to go back through ReleaseBuffer, so the bytes are copied out first.
  const lvtest::Bytes jpeg(encoded, encoded + jpegSize);
  Lucernova::ImageCodecs::ReleaseBuffer(encoded);
  const std::string whole = TempPath("whole.jpg");
  WriteBytes(whole, jpeg);
  ASSERT_TRUE(Image(whole, false).IsValid());
  for (int percent : {30, 60, 99}) {
    const std::string path = TempPath("cut.jpg");
    // Multiplying before dividing keeps the fraction: in integers percent / 100 would be 0. A file
    // of 10000 bytes would be cut to 9900 at 99 %.
    WriteBytes(path, lvtest::Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() * percent / 100));
    Image cut(path, false);
    EXPECT_FALSE(cut.IsValid()) << percent << " %";
    EXPECT_EQ(cut.m_pPlane[0], nullptr) << percent << " %";
  }

  // Through the common loader and the Radiance one, which reads any other format as 8 bits.
  const std::vector<lvtest::DeclaredSizeFile> files = lvtest::DeclaredSizeFiles();
  ASSERT_FALSE(files.empty());
  for (const lvtest::DeclaredSizeFile& c : files) {
    // The .img name leads to the common loader and .hdr to the Radiance one; both must agree on
    // whether the file decodes.
    for (const char* extension : {".img", ".hdr"}) {
      SCOPED_TRACE(std::string(c.name) + extension);
      const std::string path = TempPath(std::string("declared") + extension);
      WriteBytes(path, c.file);
      Image image(path, false);
      EXPECT_EQ(image.IsValid(), c.decodes);
      if (!c.decodes) continue;
      EXPECT_EQ(image.m_nWidth, c.width);
      EXPECT_EQ(image.m_nHeight, c.height);
    }
  }
}

TEST(ServiceImage, LoadersTakeRoundedSixteenBitPngsAndRunLengthRadianceFiles) {
  // 16-bit grey 0x01FF and 0xFF00: 1.99 and 254.01 in 8 bits.
  const lvtest::Bytes png = lvtest::PngFile(2, 16, 0, {{0x01, 0xFF, 0xFF, 0x00}});
  const std::string pngPath = TempPath("wide.png");
  WriteBytes(pngPath, png);
  Image grey(pngPath, false);
  ASSERT_TRUE(grey.IsValid());
  EXPECT_EQ(grey.m_eFormat, ImageFormat::RGBA);
  // Rounding and dropping the low byte differ for both values: 0x01FF is 511 / 257 = 1.99, so 2
  // and not 1, and 0xFF00 is 65280 / 257 = 254.01, so 254 and not 255.
  const uint8_t expected[8] = {2, 2, 2, 255, 254, 254, 254, 255};
  EXPECT_EQ(0, std::memcmp(grey.m_pPlane[0], expected, 8));

  // 40 pixels a row: written with run-length scanlines, and read as floats.
  std::vector<float> rgb(40 * 2 * 3);
  // The values cycle through 0, 0.5, 1, 1.5 and 2, which the shared exponent of a Radiance pixel
  // can hold without loss.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<float>(i % 5) * 0.5f;
  const std::string hdrPath = TempPath("runs.hdr");
  ASSERT_NE(stbi_write_hdr(hdrPath.c_str(), 40, 2, 3, rgb.data()), 0);
  Image light(hdrPath, false);
  ASSERT_TRUE(light.IsValid());
  EXPECT_EQ(light.m_eFormat, ImageFormat::RGBA_Float);
  // 40 pixels of 4 floats; the stride would be 640 if it counted bytes.
  EXPECT_EQ(light.m_nStride[0], 160);
  const auto* f = reinterpret_cast<const float*>(light.m_pPlane[0]);
  for (int i = 0; i < 80; ++i) {
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(f[i * 4 + c], rgb[i * 3 + c]) << i;
    EXPECT_FLOAT_EQ(f[i * 4 + 3], 1.0f) << i;
  }
}

TEST(ServiceImage, RawLoaderAcceptsItsFourFormats) {
  struct Case {
    uint32_t format;
    int32_t pitch;
    uint64_t length;
  };
  // 3 x 2 images; the gray one carries 2 bytes of row padding, the float one an extra tail.
  const Case cases[] = {{3, 12, 24}, {7, 5, 10}, {10, 12, 96 + 8}, {11, 3, 24}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> pixels = Sequence(c.length);
    const std::string path = TempPath("format" + std::to_string(c.format) + ".bin");
    WriteBytes(path, RawFile(1, 3, 2, c.pitch, c.format, c.length, pixels));
    Image image(path, false);
    ASSERT_TRUE(image.IsValid()) << c.format;
    EXPECT_EQ(static_cast<uint32_t>(image.m_eFormat), c.format);
    EXPECT_EQ(image.m_nStride[0], c.pitch);
    // Compares the declared length, so padding and tail must have been loaded along with the
    // pixels.
    EXPECT_EQ(0, std::memcmp(image.m_pPlane[0], pixels.data(), c.length));
  }
}

TEST(ServiceImage, RawLoaderRefusesBadFilesWithoutReadingPastThem) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* message;
  };
  const std::vector<uint8_t> pixels = Sequence(24);
  std::vector<uint8_t> headerOnly = SmallRawRgba();
  // Cuts the file inside its header, 5 bytes short of the 25 it needs.
  headerOnly.resize(20);
  // The good file needs 12 * 2 = 24 bytes, and each row spoils one thing. "short" declares 20,
  // "truncated" has 23 left, and "narrowpitch" is one below the 3 * 4 bytes of a row. "tallrows"
  // would need 2400000 bytes. "hugepitch" needs 0x7fffffff * 4 * 2 = 17179869176, which does not
  // fit in 32 bits, so the size must be computed in a wider type for the check to work.
  const Case cases[] = {
      {"bgra", RawFile(1, 3, 2, 12, 4, 24, pixels),
       "Image::CreateBinFileImage::(ImageFormat)4 isn't supported yet."},
      {"rgb", RawFile(1, 3, 2, 9, 8, 18, pixels), "(ImageFormat)8 isn't supported yet."},
      {"notimage", RawFile(0, 3, 2, 12, 3, 24, pixels),
       "Image::CreateBinFileImage::File is not a Image"},
      {"truncated", RawFile(1, 3, 2, 12, 3, 24, Sequence(23)), "exceeds the 23 bytes left"},
      {"oversized", RawFile(1, 3, 2, 12, 3, 1ull << 62, pixels), "exceeds the 24 bytes left"},
      {"short", RawFile(1, 3, 2, 12, 3, 20, pixels), "is below the 24 bytes"},
      {"tallrows", RawFile(1, 3, 200000, 12, 3, 24, pixels), "is below the"},
      {"narrowpitch", RawFile(1, 3, 2, 11, 3, 24, pixels), "bad geometry"},
      {"negativewidth", RawFile(1, -3, 2, 12, 3, 24, pixels), "bad geometry"},
      {"zeroheight", RawFile(1, 3, 0, 12, 3, 24, pixels), "bad geometry"},
      {"hugepitch", RawFile(1, 3, 2, 0x7fffffff, 10, 24, pixels), "is below the"},
      {"header", headerOnly, "header needs 25 bytes"},
      {"empty", {}, "header needs 25 bytes"},
  };
  for (const Case& c : cases) {
    // A new capture for every case keeps a message of an earlier file from satisfying this one.
    lvtest::LogCapture log;
    const std::string path = TempPath(std::string(c.name) + ".bin");
    WriteBytes(path, c.file);
    Image image(path, false);
    EXPECT_FALSE(image.IsValid()) << c.name;
    EXPECT_EQ(image.m_pPlane[0], nullptr) << c.name;
    EXPECT_TRUE(log.Contains(c.message)) << c.name;
  }
}

TEST(ServiceImage, RawImageComesFromTheAssetsWhenNotOnDisk) {
  // The callbacks are shared by the whole process. They are reset here and again straight after
  // the load, before an assertion can leave the test with them still set.
  LVCore::ResetAssetCallbacksForTest();
  // The callbacks capture nothing, so they reach the data and the counter through statics. Statics
  // outlive one run of the test, which is why both are set again below.
  static std::vector<uint8_t> s_asset;
  static int s_frees = 0;
  // The asset is in the encoded form, so this also shows that raw content from the callbacks is
  // decoded before its header is read.
  s_asset = Encoded(SmallRawRgba());
  s_frees = 0;
  LVCore::ResourceAssetCallbacks::SetReadData(
      [](const char* path, unsigned char** data, int* size) {
        if (std::strcmp(path, "assets/material.bin") != 0) return -1;
        *data = new unsigned char[s_asset.size()];
        std::memcpy(*data, s_asset.data(), s_asset.size());
        *size = static_cast<int>(s_asset.size());
        return 0;
      });
  LVCore::ResourceAssetCallbacks::SetFreeBuffer([](unsigned char** data) {
    // Matches the new[] of the read callback. The loader must hand the buffer back exactly once,
    // which the counter checks at the end.
    delete[] * data;
    *data = nullptr;
    ++s_frees;
  });
  Image image("assets/material.bin", false);
  LVCore::ResetAssetCallbacksForTest();
  ASSERT_TRUE(image.IsValid());
  EXPECT_EQ(image.m_nWidth, 3);
  EXPECT_EQ(0, std::memcmp(image.m_pPlane[0], SmallRawRgba().data() + 25, 24));
  EXPECT_EQ(s_frees, 1);
}

TEST(ServiceImage, BuildRoiImageCutsTheRegionOfTheCanvas) {
  // 16 x 16 reference of uniform 4 x 4 blocks: any bilinear scale to 8 x 8 keeps each
  // block's colour on its 2 x 2 output pixels.
  Image reference(16, 16, ImageFormat::RGBA, 1);
  // The largest value is 3 * 50 + 3 * 12 + 3 = 189, so nothing wraps, and no two blocks have the
  // same colour.
  auto blockColour = [](int bx, int by, int c) {
    return static_cast<uint8_t>(bx * 50 + by * 12 + c);
  };
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      for (int c = 0; c < 4; ++c)
        reference.m_pPlane[0][(y * 16 + x) * 4 + c] = blockColour(x / 4, y / 4, c);

  // The rectangles are x, y, width and height, first of the canvas and then of the region. The
  // caller owns the returned image. A canvas of the reference's size needs no scaling, so output
  // row 0 must equal row 3 of the reference from column 5, byte for byte.
  std::unique_ptr<Image> same(Image::BuildRoiImage(reference, {0, 0, 16, 16}, {5, 3, 6, 4}));
  ASSERT_NE(same, nullptr);
  EXPECT_TRUE(same->IsValid());
  EXPECT_EQ(same->m_eFormat, ImageFormat::RGBA);
  EXPECT_EQ(same->m_nWidth, 6);
  EXPECT_EQ(same->m_nHeight, 4);
  EXPECT_EQ(same->m_nStride[0], 24);
  EXPECT_EQ(same->m_bIsExternal, 0);
  for (int y = 0; y < 4; ++y)
    EXPECT_EQ(0, std::memcmp(same->m_pPlane[0] + y * 24,
                             reference.m_pPlane[0] + ((y + 3) * 16 + 5) * 4, 24));

  std::unique_ptr<Image> half(Image::BuildRoiImage(reference, {0, 0, 8, 8}, {2, 4, 6, 4}));
  ASSERT_NE(half, nullptr);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      for (int c = 0; c < 4; ++c) {
        // On the halved canvas a block covers 2 x 2 pixels. Output pixel (0, 0) is canvas pixel
        // (2, 4), so block (1, 2), with 50 + 24 = 74 in channel 0. The tolerance of 1 allows for
        // rounding in the scaler.
        const int want = blockColour((x + 2) / 2, (y + 4) / 2, c);
        EXPECT_NEAR(half->m_pPlane[0][(y * 6 + x) * 4 + c], want, 1) << x << "," << y << "," << c;
      }
}

TEST(ServiceImage, BuildRoiImageRefusals) {
  Image reference(8, 8, ImageFormat::RGBA, 1);
  std::memset(reference.m_pPlane[0], 0, 8 * 8 * 4);
  Image gray(8, 8, ImageFormat::GRAY, 1);
  struct Case {
    const Image* reference;
    LVCore::Rect_<int> canvas;
    LVCore::Rect_<int> region;
    const char* message;
  };
  const Image invalid;
  // A region must lie wholly inside the canvas: x = 6 with width 3 ends at 9, past 8. The last
  // case would fit the 8 x 8 reference, but 2 + 3 = 5 exceeds its 4 x 4 canvas, so the canvas is
  // the limit and not the reference.
  const Case cases[] = {
      {&invalid, {0, 0, 8, 8}, {0, 0, 2, 2}, "Image::BuildRoiImage Ref Image is invalid"},
      {&gray, {0, 0, 8, 8}, {0, 0, 2, 2}, "Image::BuildRoiImage Ref Image is invalid"},
      {&reference,
       {1, 0, 8, 8},
       {0, 0, 2, 2},
       "Image::BuildRoiImage Org Roi top or left is not zero"},
      {&reference,
       {0, 2, 8, 8},
       {0, 0, 2, 2},
       "Image::BuildRoiImage Org Roi top or left is not zero"},
      {&reference,
       {0, 0, 8, 8},
       {0, 0, 0, 5},
       "Image::BuildRoiImage Failed to new Image with(0*5)"},
      {&reference,
       {0, 0, 8, 8},
       {0, 0, 3, -1},
       "Image::BuildRoiImage Failed to new Image with(3*-1)"},
      {&reference, {0, 0, 8, 8}, {6, 0, 3, 2}, "is outside the canvas (8*8)"},
      {&reference, {0, 0, 8, 8}, {0, 7, 2, 2}, "is outside the canvas"},
      {&reference, {0, 0, 8, 8}, {-1, 0, 2, 2}, "is outside the canvas"},
      {&reference, {0, 0, 4, 4}, {2, 2, 3, 3}, "is outside the canvas (4*4)"},
  };
  for (const Case& c : cases) {
    lvtest::LogCapture log;
    // A refusal returns null, so there is nothing to delete here.
    EXPECT_EQ(Image::BuildRoiImage(*c.reference, c.canvas, c.region), nullptr) << c.message;
    EXPECT_TRUE(log.Contains(c.message)) << c.message;
  }
}

TEST(ServiceImage, DataInterfaceWrapsExportedImagesWithoutCopying) {
  // These vectors own the pixels. The exported images and the handles below hold pointers into
  // them, so they must stay alive and keep their size throughout the loop.
  std::vector<uint8_t> y(8 * 4, 1);
  std::vector<uint8_t> u(8 * 4, 2);
  std::vector<uint8_t> v(8 * 4, 3);
  struct Case {
    Lucernova::Image exported;
    ImageFormat format;
    int planes;
  };
  const Case cases[] = {
      {Lucernova::Image::create_gray(8, 4, y.data(), 6, 8), ImageFormat::GRAY, 1},
      {Lucernova::Image::create_rgba(2, 4, y.data(), 3, 8), ImageFormat::RGBA, 1},
      {Lucernova::Image::create_bgra(2, 4, y.data(), 1, 8), ImageFormat::BGRA, 1},
      {Lucernova::Image::create_nv12(8, 4, y.data(), u.data(), 2, 8, 8), ImageFormat::NV12, 2},
      {Lucernova::Image::create_nv21(8, 4, y.data(), u.data(), 2, 8, 8), ImageFormat::NV21, 2},
      {Lucernova::Image::create_i420(8, 4, y.data(), u.data(), v.data(), 8, 8, 4, 4),
       ImageFormat::I420, 3},
  };
  for (const Case& c : cases) {
    std::unique_ptr<ImageDataInterface> handle(
        ImageDataInterface::CreateFromExportedImage(c.exported));
    ASSERT_NE(handle, nullptr);
    // Not borrowed is the expected state of the handle, while the image inside it is external: its
    // planes still belong to the vectors.
    EXPECT_EQ(handle->m_bIsBorrowed, 0);
    const Image& image = *handle->m_pImage;
    EXPECT_TRUE(image.IsValid());
    EXPECT_EQ(image.m_eFormat, c.format);
    EXPECT_EQ(image.m_bIsExternal, 1);
    EXPECT_EQ(image.m_nExtra, c.exported.orientation);
    EXPECT_EQ(image.m_nWidth, c.exported.width);
    const uint8_t* planes[3] = {c.exported.plane0, c.exported.plane1, c.exported.plane2};
    const int strides[3] = {c.exported.stride0, c.exported.stride1, c.exported.stride2};
    for (int i = 0; i < c.planes; ++i) {
      // Equal addresses, not equal contents, prove that nothing was copied.
      EXPECT_EQ(image.m_pPlane[i], planes[i]);
      EXPECT_EQ(image.m_nStride[i], strides[i]);
    }
  }
  // BGR is refused here with null, although the service image itself can be built in that format.
  Lucernova::Image bgr = Lucernova::Image::create_bgr(2, 2, y.data());
  EXPECT_EQ(ImageDataInterface::CreateFromExportedImage(bgr), nullptr);
}

/*
 * Runs the ImageCodecs encoders and decoders against each other, mostly by encoding small images
 * made in code, to a file or to a returned buffer, and decoding the result again. The fixture
 * gives every test its own temporary directory, and Path() builds the names inside it, so no test
 * sees another's files. Larger grey images take their pixels from Pattern(), which WorstRowError()
 * evaluates again, so there are no stored reference pictures. Pointers that the codec returns go
 * back through ImageCodecs::ReleaseBuffer once the test has finished reading them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Lucernova/ImageCodecs.h"
#include "Lucernova/ImageUtils.h"

namespace {

using Lucernova::Image;
using Lucernova::ImageCodecs;

class ImageCodecsTest : public ::testing::Test {
 protected:
  // mkdtemp() overwrites the X characters in place, so the pattern has to be a writable array and
  // not a pointer to a literal. A fatal failure here makes GoogleTest skip the test body.
  void SetUp() override {
    char pattern[] = "/tmp/lv_codecs_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  // The quotes keep the path a single shell word. A nonzero status, as when something in the
  // directory cannot be removed, fails the test.
  void TearDown() override {
    std::string cmd = "rm -rf '" + m_dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string Path(const char* name) const { return m_dir + "/" + name; }

  std::string m_dir;
};

// The empty braces build the end-of-stream iterator. A file that cannot be opened gives an empty
// vector, the same as an empty file, so callers check the size before they index or compare.
std::vector<unsigned char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The size test comes first so that memcmp() cannot read past a short vector. A file holding the
// signature and nothing else is refused too.
bool IsPng(const std::vector<unsigned char>& b) {
  static const unsigned char kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return b.size() > 8 && std::memcmp(b.data(), kSig, 8) == 0;
}

// Looking at the last two bytes checks the reported size as well as the content: a count that is
// one off moves the FF D9 end marker away from n - 2. The length test runs first and keeps n - 2
// from wrapping.
bool IsJpeg(const unsigned char* b, std::size_t n) {
  return n > 4 && b[0] == 0xFF && b[1] == 0xD8 && b[n - 2] == 0xFF && b[n - 1] == 0xD9;
}

// Grey levels that change along every row and column, so a row shift shows.
unsigned char Pattern(int x, int y) { return static_cast<unsigned char>((x * 3 + y * 5) & 0xFF); }

// A GRAY image whose rows are padded (stride 704 for width 641).
Image PaddedGray(int width, int height, int stride) {
  Image img(width, height, Image::kImageFormat_GRAY, 1, stride, 0, 0);
  for (int y = 0; y < height; ++y) {
    // The loop runs to the stride, so the padding holds 0xEE and not zeros. An encoder that read
    // 641-byte rows back to back would start its second row on the 63 padding bytes of the first,
    // and WorstRowError() would see them.
    for (int x = 0; x < stride; ++x) {
      img.plane0[y * stride + x] = x < width ? Pattern(x, y) : 0xEE;
    }
  }
  return img;
}

// Largest mean absolute error of any row of a decoded RGBA/GRAY image against Pattern().
double WorstRowError(const Image& decoded, int channel, int channels) {
  // The mean is taken per row and the worst one is kept, so a single damaged row is not diluted by
  // hundreds of good ones.
  double worst = 0;
  for (int y = 0; y < decoded.height; ++y) {
    double sum = 0;
    for (int x = 0; x < decoded.width; ++x) {
      // One channel is compared. With channels = 4 and channel = 0, pixel 2 is read at byte 8 of
      // its row.
      sum += std::abs(int(decoded.plane0[y * decoded.stride0 + x * channels + channel]) -
                      int(Pattern(x, y)));
    }
    worst = std::max(worst, sum / decoded.width);
  }
  return worst;
}

TEST_F(ImageCodecsTest, PaddedGrayRowsAreNotShearedByAnyEncoder) {
  const Image src = PaddedGray(641, 480, 704);
  // JPEG is lossy and may be off by 4 levels on average in a row. BMP and PNG are lossless, so 0.0
  // demands equality; the sums are of whole numbers, so no rounding gets in the way.
  struct Case {
    ImageCodecs::Type type;
    double tolerance;  // worst row mean error
  } cases[] = {
      {ImageCodecs::kType_JPEG, 4.0}, {ImageCodecs::kType_BMP, 0.0}, {ImageCodecs::kType_PNG, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    // The three types share one name, so later passes also replace an existing file, and the
    // extension gives the decoder no hint of the type.
    const std::string path = Path("gray.img");
    ASSERT_EQ(ImageCodecs::EncodeToFile(path.c_str(), src, c.type, 95), 1);
    const Image fromFile = ImageCodecs::DecodeFromFile(path.c_str());
    ASSERT_FALSE(fromFile.empty());
    ASSERT_EQ(fromFile.width, 641);
    ASSERT_EQ(fromFile.height, 480);
    // A 24-bit BMP comes back with three channels, so as RGBA.
    const int channels = fromFile.format == Image::kImageFormat_GRAY ? 1 : 4;
    EXPECT_LE(WorstRowError(fromFile, 0, channels), c.tolerance);

    int size = 0;
    unsigned char* bytes = ImageCodecs::EncodeToBuffer(src, size, c.type, 95);
    ASSERT_NE(bytes, nullptr);
    const Image fromBuffer = ImageCodecs::DecodeFromBuffer(bytes, size);
    // Releasing the encoded bytes before the comparison shows that the decoded image does not
    // depend on them.
    ImageCodecs::ReleaseBuffer(bytes);
    ASSERT_FALSE(fromBuffer.empty());
    // The channel count found for the file is reused, so the buffer form is expected to decode to
    // the same format.
    EXPECT_LE(WorstRowError(fromBuffer, 0, channels), c.tolerance);
  }
}

// Three stored channels come back as RGBA with alpha 255, while grey with alpha comes back as GRAY
// with the alpha dropped.
TEST_F(ImageCodecsTest, DecodedFormatsFollowTheFileChannels) {
  const unsigned char rgb[2 * 2 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const unsigned char greyAlpha[2 * 2 * 2] = {10, 200, 20, 201, 30, 202, 40, 203};
  ASSERT_EQ(
      ImageCodecs::EncodeToFile(Path("rgb.png").c_str(), rgb, 2, 2, 3, ImageCodecs::kType_PNG), 1);
  ASSERT_EQ(
      ImageCodecs::EncodeToFile(Path("ga.png").c_str(), greyAlpha, 2, 2, 2, ImageCodecs::kType_PNG),
      1);

  const Image colour = ImageCodecs::DecodeFromFile(Path("rgb.png").c_str());
  ASSERT_FALSE(colour.empty());
  EXPECT_EQ(colour.format, Image::kImageFormat_RGBA);
  // Two pixels of four bytes leave no padding, which is what lets the loop below walk the four
  // pixels as one run.
  EXPECT_EQ(colour.stride0, 8);
  EXPECT_EQ(colour.orientation, 1);
  for (int i = 0; i < 4; ++i) {
    // Bytes 0 and 2 are both compared, so exchanged red and blue would show: the first pixel must
    // give 1 and 3.
    EXPECT_EQ(colour.plane0[4 * i], rgb[3 * i]);
    EXPECT_EQ(colour.plane0[4 * i + 2], rgb[3 * i + 2]);
    EXPECT_EQ(colour.plane0[4 * i + 3], 255);
  }

  const Image grey = ImageCodecs::DecodeFromFile(Path("ga.png").c_str());
  ASSERT_FALSE(grey.empty());
  EXPECT_EQ(grey.format, Image::kImageFormat_GRAY);
  EXPECT_EQ(grey.stride0, 2);
  // The fourth grey value is 40. Had the alpha bytes been kept, this position would hold 201.
  EXPECT_EQ(grey.plane0[3], 40);
}

TEST_F(ImageCodecsTest, DecodedPixelsOutliveTheFirstImage) {
  const unsigned char rgba[4] = {9, 8, 7, 6};
  int size = 0;
  // The cast is there because create_rgba() takes a pointer to mutable bytes. The array is const,
  // so nothing may write through the image.
  Image one = Image::create_rgba(1, 1, const_cast<unsigned char*>(rgba));
  unsigned char* png = ImageCodecs::EncodeToBuffer(one, size, ImageCodecs::kType_PNG, 0);
  ASSERT_NE(png, nullptr);
  // Declared outside the block so that it outlives the decoded image; after the block, the pixels
  // must still be valid through this object alone.
  Image copy;
  {
    Image decoded = ImageCodecs::DecodeFromBuffer(png, size);
    ASSERT_FALSE(decoded.empty());
    copy = decoded;
  }
  ImageCodecs::ReleaseBuffer(png);
  // Under ASan a buffer freed with the first image would fail here.
  EXPECT_EQ(copy.plane0[0], 9);
  EXPECT_EQ(copy.plane0[3], 6);
}

TEST_F(ImageCodecsTest, UnreadableInputGivesAnEmptyImage) {
  EXPECT_TRUE(ImageCodecs::DecodeFromFile(Path("missing.png").c_str()).empty());
  EXPECT_TRUE(ImageCodecs::DecodeFromFile(static_cast<const char*>(nullptr)).empty());
  {
    // The inner scope closes the stream, and so flushes the text to the file, before the decoder
    // opens it.
    std::ofstream junk(Path("junk.png"), std::ios::binary);
    junk << "this is no image at all";
  }
  EXPECT_TRUE(ImageCodecs::DecodeFromFile(Path("junk.png").c_str()).empty());
  const unsigned char junk[] = "not an image";
  EXPECT_TRUE(ImageCodecs::DecodeFromBuffer(junk, sizeof(junk)).empty());
  EXPECT_TRUE(ImageCodecs::DecodeFromBuffer(junk, 0).empty());
  EXPECT_TRUE(ImageCodecs::DecodeFromBuffer(nullptr, 10).empty());

  // Starting at -1, the two values show at the end that none of the four failed calls wrote a
  // width or height.
  int w = -1, h = -1;
  EXPECT_EQ(ImageCodecs::DecodeFromFile(Path("missing.png").c_str(), w, h), nullptr);
  EXPECT_EQ(ImageCodecs::DecodeFromFile(nullptr, w, h), nullptr);
  EXPECT_EQ(ImageCodecs::DecodeFromBuffer(junk, sizeof(junk), w, h, false), nullptr);
  EXPECT_EQ(ImageCodecs::DecodeFromBuffer(junk, 0, w, h, false), nullptr);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, -1);
}

TEST_F(ImageCodecsTest, EncodeToFileTypes) {
  const Image img = PaddedGray(5, 4, 8);
  // For an Image, type 0 writes a PNG. The raw-pixel form refuses the same value, as
  // RawGrayIsWrittenAsGreyRgba checks.
  EXPECT_EQ(
      ImageCodecs::EncodeToFile(Path("zero").c_str(), img, static_cast<ImageCodecs::Type>(0), 0),
      1);
  EXPECT_TRUE(IsPng(ReadAll(Path("zero"))));

  // An unsupported type must return 0 and also leave no file behind.
  EXPECT_EQ(
      ImageCodecs::EncodeToFile(Path("four").c_str(), img, static_cast<ImageCodecs::Type>(4), 0),
      0);
  EXPECT_FALSE(Exists(Path("four")));

  ASSERT_EQ(ImageCodecs::EncodeToFile(Path("b").c_str(), img, ImageCodecs::kType_BMP, 0), 1);
  const std::vector<unsigned char> bmp = ReadAll(Path("b"));
  // The bound covers the indexes below. In a BMP header the bits per pixel are a little-endian
  // 16-bit field at offset 28, so bmp[28] is its low byte.
  ASSERT_GT(bmp.size(), 30u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[28], 24);  // bits per pixel of a one-channel image

  EXPECT_EQ(ImageCodecs::EncodeToFile(nullptr, img, ImageCodecs::kType_PNG, 0), 0);
  EXPECT_EQ(ImageCodecs::EncodeToFile(Path("e").c_str(), Image(), ImageCodecs::kType_PNG, 0), 0);
  // Missing directories are not created. PNG and JPEG are both tried.
  EXPECT_EQ(ImageCodecs::EncodeToFile((m_dir + "/no/such/dir/x.png").c_str(), img,
                                      ImageCodecs::kType_PNG, 0),
            0);
  EXPECT_EQ(ImageCodecs::EncodeToFile((m_dir + "/no/such/dir/x.jpg").c_str(), img,
                                      ImageCodecs::kType_JPEG, 0),
            0);
}

TEST_F(ImageCodecsTest, RowsShorterThanThePixelsAreRefused) {
  unsigned char pixels[64] = {0};
  // A row of four RGBA pixels needs 16 bytes but the stride says 4. The array holds all 64 bytes,
  // so the refusal has to come from the stride and not from a failed read.
  const Image narrow = Image::create_rgba(4, 4, pixels, 1, 4);
  int size = 77;
  EXPECT_EQ(ImageCodecs::EncodeToFile(Path("n.png").c_str(), narrow, ImageCodecs::kType_PNG, 0), 0);
  EXPECT_EQ(ImageCodecs::EncodeToBuffer(narrow, size, ImageCodecs::kType_JPEG, 0), nullptr);
  EXPECT_EQ(size, 77);
}

TEST_F(ImageCodecsTest, BgraIsWrittenInRgbaOrder) {
  unsigned char bgra[2 * 4] = {10, 20, 30, 40, 50, 60, 70, 80};
  const Image img = Image::create_bgra(2, 1, bgra);
  ASSERT_EQ(ImageCodecs::EncodeToFile(Path("bgra.png").c_str(), img, ImageCodecs::kType_PNG, 0), 1);
  const Image back = ImageCodecs::DecodeFromFile(Path("bgra.png").c_str());
  ASSERT_FALSE(back.empty());
  ASSERT_EQ(back.format, Image::kImageFormat_RGBA);
  // Bytes 0 and 2 of each pixel change places while green and alpha stay: 10, 20, 30, 40 becomes
  // 30, 20, 10, 40.
  const unsigned char want[8] = {30, 20, 10, 40, 70, 60, 50, 80};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(back.plane0[i], want[i]) << i;

  ASSERT_EQ(ImageCodecs::EncodeToFile(Path("bgra.bmp").c_str(), img, ImageCodecs::kType_BMP, 0), 1);
  const std::vector<unsigned char> bmp = ReadAll(Path("bgra.bmp"));
  ASSERT_GT(bmp.size(), 30u);
  EXPECT_EQ(bmp[28], 32);  // four channels: 32-bit
}

TEST_F(ImageCodecsTest, OtherFormatsAreConvertedToRgbaFirst) {
  Image nv21(4, 2, Image::kImageFormat_NV21, 1);
  for (int i = 0; i < 8; ++i) nv21.plane0[i] = static_cast<unsigned char>(40 + 20 * i);
  for (int i = 0; i < 4; ++i) nv21.plane1[i] = static_cast<unsigned char>(100 + 15 * i);
  Image want;
  // The expected pixels come from the converter, so this test shows that the encoder agrees with
  // it, not that the colours are right.
  ASSERT_EQ(Lucernova::ImageUtils::convert(nv21, want, Image::kImageFormat_RGBA), 0);
  int size = 0;
  unsigned char* png = ImageCodecs::EncodeToBuffer(nv21, size, ImageCodecs::kType_PNG, 0);
  ASSERT_NE(png, nullptr);
  const Image back = ImageCodecs::DecodeFromBuffer(png, size);
  ImageCodecs::ReleaseBuffer(png);
  ASSERT_FALSE(back.empty());
  for (int y = 0; y < 2; ++y) {
    // Sixteen bytes are four RGBA pixels. The two images may have different strides, so each row
    // offset uses its own.
    for (int x = 0; x < 16; ++x) {
      EXPECT_EQ(back.plane0[y * back.stride0 + x], want.plane0[y * want.stride0 + x]);
    }
  }
}

TEST_F(ImageCodecsTest, EncodeToBufferJpegQualityAndTypes) {
  const Image img = PaddedGray(32, 24, 32);
  int defaultSize = 0;
  int q90Size = 0;
  unsigned char* byDefault =
      ImageCodecs::EncodeToBuffer(img, defaultSize, ImageCodecs::kType_JPEG, 0);
  unsigned char* q90 = ImageCodecs::EncodeToBuffer(img, q90Size, ImageCodecs::kType_JPEG, 90);
  ASSERT_NE(byDefault, nullptr);
  ASSERT_NE(q90, nullptr);
  // Equal sizes are required first because memcmp() reads that many bytes from both buffers.
  // Quality 0 must give the same stream as 90.
  ASSERT_EQ(defaultSize, q90Size);
  EXPECT_EQ(std::memcmp(byDefault, q90, defaultSize), 0);
  EXPECT_TRUE(IsJpeg(byDefault, defaultSize));
  ImageCodecs::ReleaseBuffer(byDefault);
  ImageCodecs::ReleaseBuffer(q90);

  // Both refused calls must leave this value alone; the successful call further down then
  // overwrites it.
  int size = 1234;
  EXPECT_EQ(ImageCodecs::EncodeToBuffer(img, size, static_cast<ImageCodecs::Type>(4), 0), nullptr);
  EXPECT_EQ(ImageCodecs::EncodeToBuffer(Image(), size, ImageCodecs::kType_PNG, 0), nullptr);
  EXPECT_EQ(size, 1234);

  unsigned char* zero =
      ImageCodecs::EncodeToBuffer(img, size, static_cast<ImageCodecs::Type>(0), 0);
  ASSERT_NE(zero, nullptr);
  EXPECT_TRUE(IsPng(std::vector<unsigned char>(zero, zero + size)));
  ImageCodecs::ReleaseBuffer(zero);
}

TEST_F(ImageCodecsTest, TinyJpegOutgrowsTheFirstCapacity) {
  unsigned char pixel[4] = {200, 100, 50, 255};
  const Image one = Image::create_rgba(1, 1, pixel);
  int size = 0;
  unsigned char* jpeg = ImageCodecs::EncodeToBuffer(one, size, ImageCodecs::kType_JPEG, 80);
  ASSERT_NE(jpeg, nullptr);
  // One RGBA pixel is 4 bytes, but the markers and tables of a JPEG take far more, so an output
  // buffer sized from the pixels would have to grow.
  EXPECT_GT(size, 4);
  EXPECT_TRUE(IsJpeg(jpeg, size));
  const Image back = ImageCodecs::DecodeFromBuffer(jpeg, size);
  ImageCodecs::ReleaseBuffer(jpeg);
  ASSERT_FALSE(back.empty());
  // Even one flat pixel shifts a little through JPEG's colour conversion and quantisation, hence a
  // margin of 8 levels.
  EXPECT_NEAR(back.plane0[0], 200, 8);
  EXPECT_NEAR(back.plane0[1], 100, 8);
}

TEST_F(ImageCodecsTest, RawGrayIsWrittenAsGreyRgba) {
  unsigned char grey[3 * 2] = {0, 50, 100, 150, 200, 250};
  unsigned char rgba[3 * 2 * 4];
  for (int i = 0; i < 6; ++i) {
    rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = grey[i];
    rgba[4 * i + 3] = 255;
  }
  for (ImageCodecs::Type type :
       {ImageCodecs::kType_PNG, ImageCodecs::kType_JPEG, ImageCodecs::kType_BMP}) {
    SCOPED_TRACE(static_cast<int>(type));
    ASSERT_EQ(ImageCodecs::EncodeToFile(Path("g").c_str(), grey, 3, 2, 1, type), 1);
    ASSERT_EQ(ImageCodecs::EncodeToFile(Path("c").c_str(), rgba, 3, 2, 4, type), 1);
    const std::vector<unsigned char> g = ReadAll(Path("g"));
    // ReadAll() returns an empty vector for a missing file, and two missing files would compare
    // equal.
    EXPECT_FALSE(g.empty());
    EXPECT_EQ(g, ReadAll(Path("c")));
  }
  EXPECT_EQ(ImageCodecs::EncodeToFile(Path("t0").c_str(), grey, 3, 2, 1,
                                      static_cast<ImageCodecs::Type>(0)),
            0);
  EXPECT_FALSE(Exists(Path("t0")));
  // The refusals are, in order, an unknown channel count, a zero width, a null path and null
  // pixels.
  EXPECT_EQ(ImageCodecs::EncodeToFile(Path("x").c_str(), grey, 3, 2, 5, ImageCodecs::kType_PNG), 0);
  EXPECT_EQ(ImageCodecs::EncodeToFile(Path("x").c_str(), grey, 0, 2, 1, ImageCodecs::kType_PNG), 0);
  EXPECT_EQ(ImageCodecs::EncodeToFile(nullptr, grey, 3, 2, 1, ImageCodecs::kType_PNG), 0);
  EXPECT_EQ(ImageCodecs::EncodeToFile(Path("x").c_str(), nullptr, 3, 2, 1, ImageCodecs::kType_PNG),
            0);
}

TEST_F(ImageCodecsTest, RawBuffersRoundTripAndRefuseOtherTypes) {
  unsigned char rgb[4 * 3 * 3];
  // The largest value is 35 * 7 = 245, so no byte wraps and all 36 differ.
  for (int i = 0; i < 36; ++i) rgb[i] = static_cast<unsigned char>(i * 7);
  unsigned long size = 0;
  unsigned char* png = ImageCodecs::EncodeToBuffer(rgb, 4, 3, size, 3, ImageCodecs::kType_PNG);
  ASSERT_NE(png, nullptr);
  int w = 0, h = 0;
  unsigned char* pixels = ImageCodecs::DecodeFromBuffer(png, size, w, h, false);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 3);
  for (int i = 0; i < 12; ++i) {
    // The decoder returns four bytes per pixel although three were encoded, hence the different
    // steps.
    EXPECT_EQ(pixels[4 * i], rgb[3 * i]);
    EXPECT_EQ(pixels[4 * i + 3], 255);
  }
  ImageCodecs::ReleaseBuffer(pixels);
  ImageCodecs::ReleaseBuffer(png);

  unsigned char* jpeg = ImageCodecs::EncodeToBuffer(rgb, 4, 3, size, 3, ImageCodecs::kType_JPEG);
  ASSERT_NE(jpeg, nullptr);
  EXPECT_TRUE(IsJpeg(jpeg, size));
  ImageCodecs::ReleaseBuffer(jpeg);

  // The raw buffer form refuses BMP, which the file form accepts, and leaves the size as it was on
  // each refusal.
  unsigned long untouched = 55;
  EXPECT_EQ(ImageCodecs::EncodeToBuffer(rgb, 4, 3, untouched, 3, ImageCodecs::kType_BMP), nullptr);
  EXPECT_EQ(ImageCodecs::EncodeToBuffer(rgb, 4, 3, untouched, 3, static_cast<ImageCodecs::Type>(0)),
            nullptr);
  EXPECT_EQ(ImageCodecs::EncodeToBuffer(nullptr, 4, 3, untouched, 3, ImageCodecs::kType_PNG),
            nullptr);
  EXPECT_EQ(untouched, 55u);
}

TEST_F(ImageCodecsTest, RawDecodeFlipsOnlyWhenAsked) {
  // Two rows: 10 on top, 200 below.
  const unsigned char grey[2] = {10, 200};
  ASSERT_EQ(
      ImageCodecs::EncodeToFile(Path("col.png").c_str(), grey, 1, 2, 1, ImageCodecs::kType_PNG), 1);
  const std::vector<unsigned char> png = ReadAll(Path("col.png"));
  int w = 0, h = 0;
  unsigned char* flipped = ImageCodecs::DecodeFromBuffer(png.data(), png.size(), w, h, true);
  ASSERT_NE(flipped, nullptr);
  EXPECT_EQ(flipped[0], 200);
  // The image is one pixel wide with four bytes per pixel, so byte 4 starts the second row.
  EXPECT_EQ(flipped[4], 10);
  ImageCodecs::ReleaseBuffer(flipped);

  // The flip setting is off again for every later decode.
  unsigned char* upright = ImageCodecs::DecodeFromBuffer(png.data(), png.size(), w, h, false);
  ASSERT_NE(upright, nullptr);
  EXPECT_EQ(upright[0], 10);
  ImageCodecs::ReleaseBuffer(upright);
  unsigned char* fromFile = ImageCodecs::DecodeFromFile(Path("col.png").c_str(), w, h);
  ASSERT_NE(fromFile, nullptr);
  EXPECT_EQ(fromFile[0], 10);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 2);
  ImageCodecs::ReleaseBuffer(fromFile);
  const Image img = ImageCodecs::DecodeFromFile(Path("col.png").c_str());
  ASSERT_FALSE(img.empty());
  EXPECT_EQ(img.plane0[0], 10);
}

TEST_F(ImageCodecsTest, RawDecodeRefusesSizesBeyondInt) {
  const unsigned char rgba[4] = {1, 2, 3, 4};
  ASSERT_EQ(ImageCodecs::EncodeToFile(Path("p.png").c_str(), rgba, 1, 1, 4, ImageCodecs::kType_PNG),
            1);
  const std::vector<unsigned char> png = ReadAll(Path("p.png"));
  ASSERT_FALSE(png.empty());
  int w = -1, h = -1;
  // A size that would wrap to the real one as a 32-bit count must not be truncated.
  const unsigned long wrapped = (1UL << 32) + png.size();
  EXPECT_EQ(ImageCodecs::DecodeFromBuffer(png.data(), wrapped, w, h, false), nullptr);
  // INT_MAX + 1 is the smallest size that does not fit an int. The vector is far shorter than
  // either claimed size, so the call has to fail before it reads that far.
  EXPECT_EQ(ImageCodecs::DecodeFromBuffer(png.data(), static_cast<unsigned long>(INT_MAX) + 1, w, h,
                                          false),
            nullptr);
  EXPECT_EQ(w, -1);
}

}  // namespace

/*
 * Feeds image files built in memory to the decoder and checks that valid ones give the right
 * pixels while cut, corrupt or oversized ones give none. Most tests hand a byte buffer to
 * DecodedForms, which stores it in the fixture's scratch file, decodes it through five entry
 * points and returns one bit for each that produced the wanted size. The test compares that mask
 * with kAllForms or 0, so the entry points have to agree. Pixel checks decode through a raw form,
 * whose four-byte pixels go back through ReleaseBuffer.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "Lucernova/ImageCodecs.h"
#include "support/ImageFiles.h"

namespace {

using Lucernova::Image;
using Lucernova::ImageCodecs;
using lvtest::Bytes;

// Bits of DecodedForms, one for each way into the decoder.
enum Form : int {
  // Each form is a separate power of two, so results combine with OR and a failing form shows as a
  // missing bit.
  kImageFromBuffer = 1,
  kImageFromFile = 2,
  kRawFromBuffer = 4,
  kRawFromBufferFlipped = 8,
  kRawFromFile = 16,
  // 1 + 2 + 4 + 8 + 16. A further form needs the next bit and a new sum here, or full acceptance
  // no longer equals this value.
  kAllForms = 31,
};

// A colour JPEG of libjpeg-turbo's encoder at quality 95: a ramp with a fine checker on it,
// so the coded data is most of the file. `restartRows` > 0 puts a restart marker after every
// that many MCU rows.
Bytes EncodedJpegWith(int width, int height, bool progressive, int restartRows) {
  // The cast comes first so that the whole product is computed in size_t and not in int.
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width * 3; ++x) {
      // x counts bytes, so x / 3 is the pixel, and its parity against y picks the checker squares.
      // Byte 3 of row 0 is pixel 1: 3 + 0 + 60 = 63. Larger sums wrap at 256 in the cast.
      rgb[static_cast<std::size_t>(y) * width * 3 + x] =
          static_cast<unsigned char>(x + y * 2 + (((x / 3) ^ y) & 1) * 60);
    }
  }
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  // A null buffer with size 0 makes jpeg_mem_dest allocate the output itself; it then belongs to
  // this function.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // Needs the input colour space set above, and resets the other parameters, so quality,
  // progression and restart interval must follow it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  cinfo.restart_in_rows = restartRows;
  jpeg_start_compress(&cinfo, TRUE);
  // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = rgb.data() + static_cast<std::size_t>(cinfo.next_scanline) * width * 3;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // out and size are final only after jpeg_finish_compress. Destroying the compressor does not
  // free the buffer, so it is copied and then freed here.
  Bytes bytes(out, out + size);
  std::free(out);
  return bytes;
}

// Restart markers (FFD0-FFD7) in a JPEG.
int RestartMarkers(const Bytes& jpeg) {
  // Inside coded data a literal FF is followed by a stuffed 00, so FF with D0 to D7 there is a
  // real marker. Writing the bound as i + 1 < size keeps an empty buffer from wrapping around
  // below zero.
  int count = 0;
  for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7) ++count;
  }
  return count;
}

// Gives each test a fresh directory and one scratch path in it. After DecodedForms the scratch
// file still holds the bytes last passed in, and a test may decode it again from there.
class ImageDecodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/lv_decode_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    m_path = m_dir + "/image";
  }
  // rmdir removes only an empty directory, so a test that creates other entries in m_dir must
  // delete them itself.
  void TearDown() override {
    std::remove(m_path.c_str());
    rmdir(m_dir.c_str());
  }

  // The forms that gave pixels of `width` x `height`; a form giving any other size counts as
  // no form, so a refused file must give 0 and an accepted one kAllForms.
  int DecodedForms(const Bytes& bytes, int width, int height) {
    {
      // The inner block closes the stream, and so flushes it, before a decoder opens the path.
      // Truncation keeps the tail of a longer earlier file from surviving.
      std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    }
    int forms = 0;
    const auto sized = [&](const Image& image) {
      return !image.empty() && image.width == width && image.height == height;
    };
    // The int size picks the overload that returns an Image; the raw overload takes two size
    // outputs and the flip flag as well.
    if (sized(ImageCodecs::DecodeFromBuffer(bytes.data(), static_cast<int>(bytes.size())))) {
      forms |= kImageFromBuffer;
    }
    if (sized(ImageCodecs::DecodeFromFile(m_path.c_str()))) forms |= kImageFromFile;
    for (int form : {kRawFromBuffer, kRawFromBufferFlipped, kRawFromFile}) {
      // Reset for each form, so a size left by the previous decode cannot be mistaken for this
      // one's.
      int w = -1;
      int h = -1;
      unsigned char* pixels = form == kRawFromFile
                                  ? ImageCodecs::DecodeFromFile(m_path.c_str(), w, h)
                                  : ImageCodecs::DecodeFromBuffer(bytes.data(), bytes.size(), w, h,
                                                                  form == kRawFromBufferFlipped);
      if (pixels != nullptr && w == width && h == height) forms |= form;
      // Runs whether or not the size matched, so pixels of an unwanted size are not leaked.
      ImageCodecs::ReleaseBuffer(pixels);
    }
    return forms;
  }

  std::string m_dir;
  std::string m_path;
};

// Encodes one picture in four ways, checks that all four decode to identical pixels, then cuts
// each file at three lengths and expects nothing back.
TEST_F(ImageDecodeTest, CutShortJpegsAreRefusedInEveryForm) {
  struct Case {
    const char* name;
    Bytes jpeg;
  } cases[] = {
      {"baseline", EncodedJpegWith(128, 96, false, 0)},
      {"progressive", EncodedJpegWith(128, 96, true, 0)},
      {"restart markers", EncodedJpegWith(128, 96, false, 1)},
      {"progressive with restart markers", EncodedJpegWith(128, 96, true, 1)},
  };
  ASSERT_GT(std::size(cases), 0u);
  // Colour JPEGs use 16-row MCUs by default, so 96 rows make 6 MCU rows with 5 markers between
  // them. A count of 2 or less would mean the restart setting had no effect.
  EXPECT_GT(RestartMarkers(cases[2].jpeg), 2);
  const auto pixels = [](const Bytes& jpeg) {
    int w = 0;
    int h = 0;
    unsigned char* p = ImageCodecs::DecodeFromBuffer(jpeg.data(), jpeg.size(), w, h, false);
    Bytes out;
    // Four bytes per pixel. A refused file leaves the vector empty, which the size check on the
    // reference catches.
    if (p != nullptr) out.assign(p, p + static_cast<std::size_t>(w) * h * 4);
    ImageCodecs::ReleaseBuffer(p);
    return out;
  };
  const Bytes reference = pixels(cases[0].jpeg);
  ASSERT_EQ(reference.size(), 128u * 96 * 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Keeps the cuts meaningful: from 6,000 bytes even the 30 % cut leaves 1,800, so the test is
    // not merely about missing headers.
    ASSERT_GT(c.jpeg.size(), 6000u);
    // The whole file must pass first; otherwise the zeros expected from its cuts would prove
    // nothing.
    ASSERT_EQ(DecodedForms(c.jpeg, 128, 96), kAllForms);
    // The same coefficients in another order or with markers between them: the same pixels.
    EXPECT_EQ(pixels(c.jpeg), reference);
    int w = 0;
    int h = 0;
    for (int percent : {30, 60, 99}) {
      // Integer division rounds down: 99 % of 6,001 bytes is 5,940, so 61 bytes go, far more than
      // the two-byte end marker.
      const Bytes cut(c.jpeg.begin(), c.jpeg.begin() + c.jpeg.size() * percent / 100);
      EXPECT_EQ(DecodedForms(cut, 128, 96), 0) << percent << " %";
      // Nor any other size.
      w = h = -1;
      // DecodedForms also returns 0 for pixels of another size, hence the separate null check.
      // This pointer hides the lambda of the same name until the end of the loop body.
      unsigned char* pixels = ImageCodecs::DecodeFromBuffer(cut.data(), cut.size(), w, h, false);
      EXPECT_EQ(pixels, nullptr) << percent << " %";
      ImageCodecs::ReleaseBuffer(pixels);
      EXPECT_TRUE(ImageCodecs::DecodeFromBuffer(cut.data(), static_cast<int>(cut.size())).empty());
    }
  }
}

// Damages one marker and leaves the length and all other bytes alone, so a refusal cannot come
// from missing data.
TEST_F(ImageDecodeTest, JpegWithCorruptCodedDataIsRefused) {
  const Bytes jpeg = EncodedJpegWith(96, 64, false, 1);
  ASSERT_EQ(DecodedForms(jpeg, 96, 64), kAllForms);
  // The first restart marker replaced by another one: the decoder has to resynchronise.
  Bytes wrongRestart = jpeg;
  // Encoders number restart markers from D0 upwards in a cycle, so the first one is FF D0. Turning
  // it into D5 breaks the sequence; the loop stops there and later markers stay valid.
  for (std::size_t i = 0; i + 1 < wrongRestart.size(); ++i) {
    if (wrongRestart[i] == 0xFF && wrongRestart[i + 1] == 0xD0) {
      wrongRestart[i + 1] = 0xD5;
      break;
    }
  }
  // Fails if no marker was found, since an unchanged file would decode and the next check would
  // mislead.
  ASSERT_NE(wrongRestart, jpeg);
  EXPECT_EQ(DecodedForms(wrongRestart, 96, 64), 0);
}

// Opening a FIFO for reading normally blocks until a writer appears, so each decode runs on
// another thread under a time limit.
TEST_F(ImageDecodeTest, OnlyRegularFilesAreRead) {
  const std::string fifo = m_dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string empty = m_dir + "/empty";
  std::ofstream(empty).close();
  struct Case {
    const char* name;
    std::string path;
  } cases[] = {
      {"directory", m_dir},
      {"FIFO without a writer", fifo},
      {"character device", "/dev/null"},
      {"empty regular file", empty},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The explicit async policy matters: a deferred task would not start before get() and wait_for
    // would never report it ready. The reference to c stays valid because get() is called within
    // the same iteration.
    auto decode = std::async(std::launch::async, [&c]() {
      int w = -1;
      int h = -1;
      unsigned char* raw = ImageCodecs::DecodeFromFile(c.path.c_str(), w, h);
      // The sizes must still hold -1, so a refusal may not write them. The second decode runs only
      // if the first was refused.
      const bool refused = raw == nullptr && w == -1 && h == -1 &&
                           ImageCodecs::DecodeFromFile(c.path.c_str()).empty();
      ImageCodecs::ReleaseBuffer(raw);
      return refused;
    });
    if (decode.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Non-fatal on purpose: returning here would block in the future's destructor, which waits
      // for the task that is still stuck.
      ADD_FAILURE() << "the decoder waits for a writer";
      // Releases the waiting reader, twice for the two forms.
      for (int form = 0; form < 2; ++form) {
        // Opening the write end lets a blocked reader proceed, and closing it at once gives that
        // reader end of file.
        const int fd = open(c.path.c_str(), O_WRONLY);
        if (fd >= 0) close(fd);
      }
    }
    EXPECT_TRUE(decode.get());
  }
  // Both entries must go before TearDown, whose rmdir needs an empty directory.
  std::remove(fifo.c_str());
  std::remove(empty.c_str());
}

// Runs the shared table of small files through every form. Each entry says itself whether it
// decodes, and those that do not must be under 200 bytes, which makes the declared size and not
// the file size the subject.
TEST_F(ImageDecodeTest, DeclaredSizesTheBytesCannotCarryAreRefused) {
  const std::vector<lvtest::DeclaredSizeFile> cases = lvtest::DeclaredSizeFiles();
  ASSERT_FALSE(cases.empty());
  for (const lvtest::DeclaredSizeFile& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodedForms(c.file, c.width, c.height), c.decodes ? kAllForms : 0);
    if (!c.decodes) {
      EXPECT_LT(c.file.size(), 200u);
    }
  }
  // These pin entries by position, so the table needs at least 17 of them, and inserting one
  // earlier shifts the indices.
  EXPECT_EQ(cases[0].file.size(), 35u);
  EXPECT_EQ(cases[2].file.size(), 80u);
  EXPECT_EQ(cases[7].file.size(), 117u);
  EXPECT_EQ(cases[11].file.size(), 128u);
  EXPECT_EQ(cases[16].file.size(), 58u);
}

TEST_F(ImageDecodeTest, SmallFilesOfTheCheckedFormatsKeepTheirPixels) {
  const std::vector<lvtest::DeclaredSizeFile> cases = lvtest::DeclaredSizeFiles();
  // Looks a file up by name and returns its RGBA bytes as ints. An unknown name and a failed
  // decode both give an empty vector, which the size assertions of the callers turn into a
  // failure.
  const auto pixelsOf = [&](const char* name) {
    for (const lvtest::DeclaredSizeFile& c : cases) {
      if (std::strcmp(c.name, name) != 0) continue;
      int w = 0;
      int h = 0;
      unsigned char* p = ImageCodecs::DecodeFromBuffer(c.file.data(), c.file.size(), w, h, false);
      std::vector<int> out;
      if (p != nullptr) out.assign(p, p + w * h * 4);
      ImageCodecs::ReleaseBuffer(p);
      return out;
    }
    return std::vector<int>();
  };
  const std::vector<int> gif = pixelsOf("GIF of 4 x 3");
  ASSERT_EQ(gif.size(), 48u);
  // Rows of four palette indices: 1010, 0101, 1100. Index 1 must come out with red 255 and index 0
  // with red 0.
  const int gifIndices[12] = {1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 0, 0};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(gif[i * 4], gifIndices[i] * 255) << i;
    EXPECT_EQ(gif[i * 4 + 3], 255) << i;
  }
  // Both PSDs hold channel c of pixel i as 40 c + i.
  for (const char* name : {"PSD of 3 x 2", "run-length PSD of 3 x 2"}) {
    SCOPED_TRACE(name);
    const std::vector<int> psd = pixelsOf(name);
    ASSERT_EQ(psd.size(), 24u);
    for (int i = 0; i < 6; ++i) {
      // Pixel 4 has 4, 44 and 84 in its three channels, so swapped channels or shifted pixels both
      // show.
      for (int channel = 0; channel < 3; ++channel) EXPECT_EQ(psd[i * 4 + channel], 40 * channel + i);
      EXPECT_EQ(psd[i * 4 + 3], 255);
    }
  }
  const std::vector<int> pic = pixelsOf("run-length PIC of 3 x 2");
  ASSERT_EQ(pic.size(), 24u);
  for (int i = 0; i < 6; ++i) {
    for (int channel = 0; channel < 3; ++channel) {
      // The first row is 10, 20, 30 throughout and the second 40, 50, 60, so each row can be held
      // as runs.
      EXPECT_EQ(pic[i * 4 + channel], (i < 3 ? 10 : 40) + 10 * channel) << i;
    }
  }
}

TEST_F(ImageDecodeTest, RadianceFilesOfBothEncodingsStillDecode) {
  // Widths below 8 are written flat, wider ones run-length coded.
  for (int width : {5, 40}) {
    SCOPED_TRACE(width);
    std::vector<float> rgb(static_cast<std::size_t>(width) * 3 * 3);
    // Cycles through 0, 0.125 and so on up to 0.75. The period of 7 does not divide by the 3
    // channels, so neighbouring pixels differ.
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<float>(i % 7) / 8.0f;
    int length = 0;
    struct Sink {
      Bytes bytes;
    } sink;
    // The writer may deliver the file in several pieces, so the callback appends. It captures
    // nothing, as it must convert to a plain function pointer, and reaches the sink through the
    // context argument.
    ASSERT_NE(stbi_write_hdr_to_func(
                  [](void* context, void* data, int size) {
                    auto* out = static_cast<Sink*>(context);
                    const auto* p = static_cast<const unsigned char*>(data);
                    out->bytes.insert(out->bytes.end(), p, p + size);
                  },
                  &sink, width, 3, 3, rgb.data()),
              0);
    length = static_cast<int>(sink.bytes.size());
    ASSERT_GT(length, 0);
    EXPECT_EQ(DecodedForms(sink.bytes, width, 3), kAllForms);
  }
}

// 65535 / 255 is 257, so the result is value / 257 rounded. 0x0080 gives 0.498 and so 0, 0x0081
// gives 0.502 and so 1. Keeping just the high byte would fail on 0x0081 and on 0xFF00, which is
// 254 and not 255.
TEST_F(ImageDecodeTest, SixteenBitPngSamplesAreRoundedToEightBits) {
  struct Sample {
    uint16_t value;
    int expected;  // round(value * 255 / 65535)
  } samples[] = {{0, 0},       {0x0080, 0},   {0x0081, 1},   {0x01FF, 2},   {0x3FFF, 64},
                 {0x7FFF, 127}, {0x8080, 128}, {0xFF00, 254}, {0xFF7F, 255}, {0xFFFF, 255}};
  ASSERT_GT(std::size(samples), 0u);
  const int count = static_cast<int>(std::size(samples));
  Bytes greyRow;
  Bytes rgbaRow;
  for (const Sample& s : samples) {
    lvtest::PutBe(greyRow, s.value, 2);
    // Red carries the sample, green and blue are zero, alpha is opaque.
    lvtest::PutBe(rgbaRow, s.value, 2);
    lvtest::PutBe(rgbaRow, 0, 2);
    lvtest::PutBe(rgbaRow, 0, 2);
    lvtest::PutBe(rgbaRow, 0xFFFF, 2);
  }
  // Colour type 0 is greyscale and 6 is RGB with alpha. Each file is a single row with one pixel
  // per sample.
  const Bytes grey = lvtest::PngFile(static_cast<uint32_t>(count), 16, 0, {greyRow});
  const Bytes rgba = lvtest::PngFile(static_cast<uint32_t>(count), 16, 6, {rgbaRow});
  ASSERT_EQ(DecodedForms(grey, count, 1), kAllForms);
  ASSERT_EQ(DecodedForms(rgba, count, 1), kAllForms);

  const Image greyImage = ImageCodecs::DecodeFromBuffer(grey.data(), static_cast<int>(grey.size()));
  ASSERT_EQ(greyImage.format, Image::kImageFormat_GRAY);
  for (const Bytes* file : {&grey, &rgba}) {
    int w = 0;
    int h = 0;
    unsigned char* pixels = ImageCodecs::DecodeFromBuffer(file->data(), file->size(), w, h, false);
    ASSERT_NE(pixels, nullptr);
    for (int i = 0; i < count; ++i) {
      SCOPED_TRACE(samples[i].value);
      EXPECT_EQ(pixels[i * 4], samples[i].expected);
      // Grey is copied into all colour channels, while in the RGBA file green was written as zero.
      EXPECT_EQ(pixels[i * 4 + 1], file == &grey ? samples[i].expected : 0);
      EXPECT_EQ(pixels[i * 4 + 3], 255);
      if (file == &grey) {
        EXPECT_EQ(greyImage.plane0[i], samples[i].expected);
      }
    }
    ImageCodecs::ReleaseBuffer(pixels);
  }
}

// Patches single bytes of a valid JPEG so that the scan refers to a Huffman table that no segment
// defines.
TEST_F(ImageDecodeTest, JpegNamingAnUndefinedHuffmanTableIsRefusedEveryTime) {
  const Bytes valid = lvtest::EncodedJpeg(24, 16);
  ASSERT_FALSE(valid.empty());
  ASSERT_EQ(DecodedForms(valid, 24, 16), kAllForms);
  // A selector byte holds the DC table in its high four bits and the AC table in the low four. A
  // table id has the class first, 1 for AC, so 0x11 is AC table 1 and 0x01 is DC table 1.
  const std::size_t cb = lvtest::JpegScanSelectorOffset(valid, 1);
  const std::size_t cr = lvtest::JpegScanSelectorOffset(valid, 2);
  const std::size_t y = lvtest::JpegScanSelectorOffset(valid, 0);
  const std::size_t ac1 = lvtest::JpegTableIdOffset(valid, 0x11);
  const std::size_t dc1 = lvtest::JpegTableIdOffset(valid, 0x01);
  // Zero stands for an offset that was not found; one such factor makes the product zero.
  ASSERT_NE(cb * cr * y * ac1 * dc1, 0u);

  struct Case {
    const char* name;
    std::vector<std::pair<std::size_t, unsigned char>> patches;
  } cases[] = {
      {"scan gives AC table 3 to Cb and Cr", {{cb, 0x13}, {cr, 0x13}}},
      {"scan gives DC table 2 to Y", {{y, 0x20}}},
      // As in a file seen in the field: AC table 0 defined twice, AC table 1 never.
      {"DHT defines AC table 0 in place of 1", {{ac1, 0x10}}},
      {"DHT defines DC table 0 in place of 1", {{dc1, 0x00}}},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes patched = valid;
    for (const auto& [offset, value] : c.patches) patched[offset] = value;
    // Repeated because a decoder reading an undefined table from uninitialised memory could refuse
    // the file in one run and accept it in another.
    for (int round = 0; round < 25; ++round) {
      lvtest::FillHeapWithJunk();
      const int forms = DecodedForms(patched, 24, 16);
      ASSERT_EQ(forms, 0) << "round " << round;
    }
  }
}

TEST_F(ImageDecodeTest, JpegRowsFlipExactlyAndFillBytesBeforeTheMarkerAreRead) {
  const Bytes jpeg = lvtest::EncodedJpeg(24, 16);
  ASSERT_FALSE(jpeg.empty());
  int w = 0;
  int h = 0;
  unsigned char* upright = ImageCodecs::DecodeFromBuffer(jpeg.data(), jpeg.size(), w, h, false);
  ASSERT_NE(upright, nullptr);
  ASSERT_EQ(w, 24);
  ASSERT_EQ(h, 16);
  unsigned char* flipped = ImageCodecs::DecodeFromBuffer(jpeg.data(), jpeg.size(), w, h, true);
  ASSERT_NE(flipped, nullptr);
  for (int row = 0; row < 16; ++row) {
    // 24 pixels of 4 bytes make a 96-byte row, and row 0 of one result must equal row 15 of the
    // other.
    EXPECT_EQ(std::memcmp(flipped + row * 96, upright + (15 - row) * 96, 96), 0) << row;
  }
  // The encoded pattern comes back within the codec's loss; alpha is opaque.
  int worst = 0;
  for (int row = 0; row < 16; ++row) {
    for (int x = 0; x < 24 * 3; ++x) {
      const int expected = lvtest::EncodedJpegByte(x, row);
      // x counts bytes of packed RGB and the result is RGBA: byte 7 is pixel 2, channel 1, at
      // offset 9 of the row.
      const int got = upright[row * 96 + (x / 3) * 4 + x % 3];
      worst = std::max(worst, std::abs(got - expected));
    }
    for (int x = 0; x < 24; ++x) EXPECT_EQ(upright[row * 96 + x * 4 + 3], 255);
  }
  EXPECT_LE(worst, 12);
  ImageCodecs::ReleaseBuffer(flipped);

  // The first byte is doubled and the copy resumes at the second, so the file starts FF FF D8: one
  // fill byte before the start marker.
  Bytes padded = {0xFF, 0xFF};
  padded.insert(padded.end(), jpeg.begin() + 1, jpeg.end());
  ASSERT_EQ(DecodedForms(padded, 24, 16), kAllForms);
  unsigned char* again = ImageCodecs::DecodeFromBuffer(padded.data(), padded.size(), w, h, false);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(std::memcmp(again, upright, 24 * 16 * 4), 0);
  ImageCodecs::ReleaseBuffer(again);
  ImageCodecs::ReleaseBuffer(upright);
}

// Two threads decode the same PNG, one flipped and one upright. A flip setting shared between
// threads would hand one of them the other's row order.
TEST_F(ImageDecodeTest, FlipOfOneDecodeNeverReachesAnotherRunningAtTheSameTime) {
  // One column: 10 on top, 200 below.
  const unsigned char grey[2] = {10, 200};
  unsigned long size = 0;
  unsigned char* png = ImageCodecs::EncodeToBuffer(grey, 1, 2, size, 1, ImageCodecs::kType_PNG);
  ASSERT_NE(png, nullptr);
  // Each call counts its own misses and returns them. Both threads only read png and size, and
  // wrongFlipped is read after join.
  const auto topPixels = [&](bool flip, int rounds) {
    int wrong = 0;
    for (int i = 0; i < rounds; ++i) {
      int w = 0;
      int h = 0;
      unsigned char* pixels = ImageCodecs::DecodeFromBuffer(png, size, w, h, flip);
      if (pixels == nullptr || pixels[0] != (flip ? 200 : 10)) ++wrong;
      ImageCodecs::ReleaseBuffer(pixels);
    }
    return wrong;
  };
  int wrongFlipped = 0;
  std::thread flipping([&]() { wrongFlipped = topPixels(true, 3000); });
  const int wrongUpright = topPixels(false, 3000);
  flipping.join();
  ImageCodecs::ReleaseBuffer(png);
  EXPECT_EQ(wrongFlipped, 0);
  EXPECT_EQ(wrongUpright, 0);
}

// The refusal has to come from the header. For the 1-KB BMPs, 54 header bytes and 970 of data make
// 1,024; for the TGAs, 18 and 78 make 96.
TEST_F(ImageDecodeTest, DeclaredSizesBeyondTheLimitsAreRefusedAtOnce) {
  const Bytes jpeg = lvtest::EncodedJpeg(24, 16);
  ASSERT_FALSE(jpeg.empty());
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
      // The largest size a JPEG frame header can state (70,000 does not fit its 16 bits).
      {"JPEG 65535 x 65535", lvtest::JpegDeclaring(jpeg, 65535, 65535)},
      // Within the side limits, but far more blocks than the file has bits.
      {"JPEG 2304 x 64768", lvtest::JpegDeclaring(jpeg, 2304, 64768)},
      {"1-KB BMP of 16,121,868 x 9", lvtest::BmpFile(16121868, 9, 970)},
      {"1-KB BMP of 12 x 16,121,865", lvtest::BmpFile(12, 16121865, 970)},
      {"1-KB BMP of 16 million columns, one row", lvtest::BmpFile(16000000, 1, 970)},
      {"96-byte TGA of 65535 x 65535", lvtest::TgaFile(65535, 65535, false, 78)},
      {"96-byte RLE TGA of 16384 x 16384", lvtest::TgaFile(16384, 16384, true, 78)},
      {"PPM of 70,000 x 70,000", lvtest::TextHeaderFile("P6\n70000 70000\n255\n", 100)},
      {"PGM whose width overflows",
       lvtest::TextHeaderFile("P5\n99999999999999999999 1\n255\n", 100)},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    int w = -1;
    int h = -1;
    EXPECT_EQ(ImageCodecs::DecodeFromBuffer(c.file.data(), c.file.size(), w, h, false), nullptr);
    EXPECT_EQ(w, -1);
    EXPECT_TRUE(
        ImageCodecs::DecodeFromBuffer(c.file.data(), static_cast<int>(c.file.size())).empty());
  }
}

TEST_F(ImageDecodeTest, UncompressedRowsMustFitTheBytesPresent) {
  // 5 x 4 pixels in one run-length packet.
  Bytes tgaRun = lvtest::TgaFile(5, 4, true, 0);
  // The high bit marks a run and the low seven bits hold the length minus one, so 19 means 20
  // pixels of this colour, exactly 5 x 4.
  tgaRun.insert(tgaRun.end(), {0x80 | 19, 10, 20, 30});
  Bytes tgaRunTall = lvtest::TgaFile(5, 40000, true, 0);
  // The same packet covers 20 of the 200,000 pixels declared here. At 128 pixels per packet at
  // most, the picture would need 1,563 packets.
  tgaRunTall.insert(tgaRunTall.end(), {0x80 | 19, 10, 20, 30});
  // BMP rows are padded to 4 bytes, so 3 pixels take 12 and only the last row may stop at 9. TGA
  // rows are not: 5 x 4 x 3 = 60. A maximum above 255 gives a PGM two bytes per sample, hence 24
  // bytes for 4 x 3.
  struct Case {
    const char* name;
    Bytes file;
    int width;
    int height;
    bool decodes;
  } cases[] = {
      {"BMP 4 x 3, every row", lvtest::BmpFile(4, 3, 36), 4, 3, true},
      {"BMP 3 x 3, last row unpadded", lvtest::BmpFile(3, 3, 12 + 12 + 9), 3, 3, true},
      {"BMP 4 x 3 stored top row first", lvtest::BmpFile(4, -3, 36), 4, 3, true},
      {"BMP 3 x 3, one row missing", lvtest::BmpFile(3, 3, 24), 3, 3, false},
      {"BMP 4 x 3000 holding 3 rows", lvtest::BmpFile(4, 3000, 36), 4, 3000, false},
      {"TGA 5 x 4, every row", lvtest::TgaFile(5, 4, false, 60), 5, 4, true},
      {"TGA 5 x 4, one byte short", lvtest::TgaFile(5, 4, false, 59), 5, 4, false},
      {"TGA 5 x 4000 holding 4 rows", lvtest::TgaFile(5, 4000, false, 60), 5, 4000, false},
      {"run-length TGA 5 x 4", tgaRun, 5, 4, true},
      {"run-length TGA 5 x 40000 in 4 bytes", tgaRunTall, 5, 40000, false},
      {"PGM 4 x 3, every row", lvtest::TextHeaderFile("P5\n4 3\n255\n", 12), 4, 3, true},
      {"PGM with a comment", lvtest::TextHeaderFile("P5 # made here\n4 3 255 ", 12), 4, 3, true},
      {"PGM 4 x 3, one byte short", lvtest::TextHeaderFile("P5\n4 3\n255\n", 11), 4, 3, false},
      {"PPM 4 x 3000 holding 3 rows", lvtest::TextHeaderFile("P6\n4 3000\n255\n", 36), 4, 3000,
       false},
      {"16-bit PGM 4 x 3, every row", lvtest::TextHeaderFile("P5\n4 3\n65535\n", 24), 4, 3, true},
      {"16-bit PGM 4 x 3 holding 8-bit rows", lvtest::TextHeaderFile("P5\n4 3\n65535\n", 12), 4, 3,
       false},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodedForms(c.file, c.width, c.height), c.decodes ? kAllForms : 0);
  }
}

TEST_F(ImageDecodeTest, ZeroWidthOrHeightIsAFailure) {
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
      {"BMP 0 x 4", lvtest::BmpFile(0, 4, 100)},
      {"BMP 2316 x 0", lvtest::BmpFile(2316, 0, 100)},
      {"BMP 0 x 0", lvtest::BmpFile(0, 0, 0)},
      {"PGM 0 x 3", lvtest::TextHeaderFile("P5\n0 3\n255\n", 12)},
      {"JPEG 24 x 0", lvtest::JpegDeclaring(lvtest::EncodedJpeg(24, 16), 24, 0)},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    // Any size at all counts: nothing may come back.
    int w = -1;
    int h = -1;
    for (bool flip : {false, true}) {
      unsigned char* pixels =
          ImageCodecs::DecodeFromBuffer(c.file.data(), c.file.size(), w, h, flip);
      EXPECT_EQ(pixels, nullptr);
      ImageCodecs::ReleaseBuffer(pixels);
    }
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    // Also writes the bytes to m_path, which the file decodes below depend on.
    EXPECT_EQ(DecodedForms(c.file, 0, 0), 0);
    EXPECT_TRUE(
        ImageCodecs::DecodeFromBuffer(c.file.data(), static_cast<int>(c.file.size())).empty());
    const Image fromFile = ImageCodecs::DecodeFromFile(m_path.c_str());
    EXPECT_TRUE(fromFile.empty());
    EXPECT_EQ(fromFile.plane0, nullptr);
    unsigned char* raw = ImageCodecs::DecodeFromFile(m_path.c_str(), w, h);
    EXPECT_EQ(raw, nullptr);
    ImageCodecs::ReleaseBuffer(raw);
  }
}

}  // namespace

#pragma once
// Image files made in the tests: JPEGs from the library's encoder with their Huffman tables
// or declared size patched, uncompressed BMP, TGA and PNM files with chosen headers, PNG,
// GIF, PSD and Softimage PIC files put together byte by byte, and a heap left full of junk
// for decoders that would read memory nobody wrote.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Lucernova/ImageCodecs.h"

namespace lvtest {

using Bytes = std::vector<unsigned char>;

// Byte `x` of row `y` of the RGB image EncodedJpeg encodes: a gentle ramp (at most 24 x 16).
inline unsigned char EncodedJpegByte(int x, int y) {
  return static_cast<unsigned char>(x * 2 + y * 4);
}

// A colour JPEG of the library's encoder: luma and chroma DC/AC tables 0 and 1 in one DHT
// segment, the scan giving tables 0 to Y and tables 1 to Cb and Cr.
inline Bytes EncodedJpeg(int width, int height) {
  Lucernova::Image image(width, height, Lucernova::Image::kImageFormat_RGB, 1);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width * 3; ++x) {
      image.plane0[y * image.stride0 + x] = EncodedJpegByte(x, y);
    }
  }
  int size = 0;
  unsigned char* jpeg =
      Lucernova::ImageCodecs::EncodeToBuffer(image, size, Lucernova::ImageCodecs::kType_JPEG, 90);
  Bytes bytes;
  if (jpeg != nullptr) bytes.assign(jpeg, jpeg + size);
  Lucernova::ImageCodecs::ReleaseBuffer(jpeg);
  return bytes;
}

// Offset of the body (past the length) of the first segment with `marker` before the scan
// data, or 0.
inline std::size_t JpegSegmentBody(const Bytes& jpeg, unsigned char marker) {
  std::size_t pos = 2;
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
    if (jpeg[pos + 1] == marker) return pos + 4;
    if (jpeg[pos + 1] == 0xDA) return 0;
    pos += 2 + ((static_cast<std::size_t>(jpeg[pos + 2]) << 8) | jpeg[pos + 3]);
  }
  return 0;
}

// The byte of the DHT segment naming the table `classAndId` (0x00 DC 0, 0x11 AC 1 ...), or 0.
inline std::size_t JpegTableIdOffset(const Bytes& jpeg, unsigned char classAndId) {
  const std::size_t body = JpegSegmentBody(jpeg, 0xC4);
  if (body == 0) return 0;
  const std::size_t end =
      body - 2 + ((static_cast<std::size_t>(jpeg[body - 2]) << 8) | jpeg[body - 1]);
  for (std::size_t i = body; i + 17 <= end;) {
    if (jpeg[i] == classAndId) return i;
    std::size_t count = 0;
    for (int k = 1; k <= 16; ++k) count += jpeg[i + k];
    i += 17 + count;
  }
  return 0;
}

// The byte of the scan header holding component `index`'s DC (high nibble) and AC tables.
inline std::size_t JpegScanSelectorOffset(const Bytes& jpeg, int index) {
  const std::size_t body = JpegSegmentBody(jpeg, 0xDA);
  return body == 0 ? 0 : body + 2 + 2 * static_cast<std::size_t>(index);
}

// The JPEG with the frame header declaring `width` x `height`.
inline Bytes JpegDeclaring(Bytes jpeg, int width, int height) {
  const std::size_t sof = JpegSegmentBody(jpeg, 0xC0);
  if (sof == 0) return Bytes();
  jpeg[sof + 1] = static_cast<unsigned char>(height >> 8);
  jpeg[sof + 2] = static_cast<unsigned char>(height);
  jpeg[sof + 3] = static_cast<unsigned char>(width >> 8);
  jpeg[sof + 4] = static_cast<unsigned char>(width);
  return jpeg;
}

inline void PutLe(Bytes& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// A 24-bit BMP (40-byte header, pixel data at 54) declaring `width` x `height` and holding
// `pixelBytes` bytes of pixels.
inline Bytes BmpFile(int32_t width, int32_t height, std::size_t pixelBytes) {
  Bytes b = {'B', 'M'};
  PutLe(b, static_cast<uint32_t>(54 + pixelBytes), 4);
  PutLe(b, 0, 4);
  PutLe(b, 54, 4);
  PutLe(b, 40, 4);
  PutLe(b, static_cast<uint32_t>(width), 4);
  PutLe(b, static_cast<uint32_t>(height), 4);
  PutLe(b, 1, 2);
  PutLe(b, 24, 2);
  for (int i = 0; i < 6; ++i) PutLe(b, 0, 4);
  for (std::size_t i = 0; i < pixelBytes; ++i) b.push_back(static_cast<unsigned char>(i * 5));
  return b;
}

// A true-colour TGA (type 2, or 10 with run-length packets) of 24-bit pixels followed by
// `dataBytes` bytes.
inline Bytes TgaFile(int width, int height, bool runLength, std::size_t dataBytes) {
  Bytes b = {0, 0, static_cast<unsigned char>(runLength ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
  PutLe(b, static_cast<uint32_t>(width), 2);
  PutLe(b, static_cast<uint32_t>(height), 2);
  b.push_back(24);
  b.push_back(0);
  for (std::size_t i = 0; i < dataBytes; ++i) b.push_back(static_cast<unsigned char>(i * 3));
  return b;
}

// A file of the header text given (a binary PGM or PPM, a Radiance file) followed by
// `dataBytes` bytes.
inline Bytes TextHeaderFile(const std::string& header, std::size_t dataBytes) {
  Bytes b(header.begin(), header.end());
  for (std::size_t i = 0; i < dataBytes; ++i) b.push_back(static_cast<unsigned char>(i * 11));
  return b;
}

inline void PutBe(Bytes& out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

inline uint32_t Crc32(const unsigned char* data, std::size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A PNG chunk: its length, type, data and CRC.
inline void PutPngChunk(Bytes& out, const char* type, const Bytes& data) {
  PutBe(out, static_cast<uint32_t>(data.size()), 4);
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBe(out, Crc32(out.data() + start, out.size() - start), 4);
}

inline Bytes PngSignatureAndHeader(uint32_t width, uint32_t height, int bitDepth, int colourType) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  PutBe(header, width, 4);
  PutBe(header, height, 4);
  header.insert(header.end(), {static_cast<unsigned char>(bitDepth),
                               static_cast<unsigned char>(colourType), 0, 0, 0});
  PutPngChunk(png, "IHDR", header);
  return png;
}

// A PNG of `rows` (each row's bytes, without its filter byte) stored in uncompressed deflate
// blocks.
inline Bytes PngFile(uint32_t width, int bitDepth, int colourType, const std::vector<Bytes>& rows) {
  Bytes raw;
  for (const Bytes& row : rows) {
    raw.push_back(0);  // filter: none
    raw.insert(raw.end(), row.begin(), row.end());
  }
  Bytes z = {0x78, 0x01};
  std::size_t pos = 0;
  do {
    const std::size_t n = std::min<std::size_t>(raw.size() - pos, 65535);
    z.push_back(pos + n == raw.size() ? 1 : 0);
    PutLe(z, static_cast<uint32_t>(n), 2);
    PutLe(z, static_cast<uint32_t>(~n & 0xFFFF), 2);
    z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + n);
    pos += n;
  } while (pos < raw.size());
  uint32_t a = 1;
  uint32_t b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  PutBe(z, (b << 16) | a, 4);
  Bytes png = PngSignatureAndHeader(width, static_cast<uint32_t>(rows.size()), bitDepth,
                                    colourType);
  PutPngChunk(png, "IDAT", z);
  PutPngChunk(png, "IEND", Bytes());
  return png;
}

// A GIF89a of a `width` x `height` screen and one frame covering it, with a two-colour
// palette (index 0 black, 1 white), whose LZW data codes `pixels` (indices 0 or 1) one code
// each, with a clear code whenever the code table would grow past 12 bits.
inline Bytes GifFile(int width, int height, const std::vector<int>& pixels) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  PutLe(b, static_cast<uint32_t>(width), 2);
  PutLe(b, static_cast<uint32_t>(height), 2);
  b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // 2-entry global palette
  b.push_back(0x2C);
  PutLe(b, 0, 2);
  PutLe(b, 0, 2);
  PutLe(b, static_cast<uint32_t>(width), 2);
  PutLe(b, static_cast<uint32_t>(height), 2);
  b.push_back(0);
  const int minCodeSize = 2;
  const int clear = 1 << minCodeSize;
  Bytes data;
  uint32_t bits = 0;
  int count = 0;
  int codeSize = minCodeSize + 1;
  int avail = clear + 2;
  bool afterClear = true;
  const auto put = [&](int code) {
    bits |= static_cast<uint32_t>(code) << count;
    count += codeSize;
    while (count >= 8) {
      data.push_back(static_cast<unsigned char>(bits));
      bits >>= 8;
      count -= 8;
    }
  };
  put(clear);
  for (int pixel : pixels) {
    if (avail >= 4000) {
      put(clear);
      codeSize = minCodeSize + 1;
      avail = clear + 2;
      afterClear = true;
    }
    put(pixel);
    // The decoder adds a table entry for every code but the first after a clear, and
    // widens its codes when the table reaches a power of two.
    if (!afterClear) ++avail;
    afterClear = false;
    if ((avail & ((1 << codeSize) - 1)) == 0 && avail <= 0x0FFF) ++codeSize;
  }
  put(clear + 1);
  if (count > 0) data.push_back(static_cast<unsigned char>(bits));
  b.push_back(static_cast<unsigned char>(minCodeSize));
  for (std::size_t pos = 0; pos < data.size(); pos += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - pos);
    b.push_back(static_cast<unsigned char>(n));
    b.insert(b.end(), data.begin() + pos, data.begin() + pos + n);
  }
  b.push_back(0);
  b.push_back(0x3B);
  return b;
}

// An RGB PSD of `channels` channels declaring `width` x `height`, with empty mode, resource
// and layer sections, compression 0 (raw) or 1 (run-length), and `data` after them.
inline Bytes PsdFile(uint32_t width, uint32_t height, int channels, int compression,
                     const Bytes& data) {
  Bytes b = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
  PutBe(b, static_cast<uint32_t>(channels), 2);
  PutBe(b, height, 4);
  PutBe(b, width, 4);
  PutBe(b, 8, 2);
  PutBe(b, 3, 2);
  for (int section = 0; section < 3; ++section) PutBe(b, 0, 4);
  PutBe(b, static_cast<uint32_t>(compression), 2);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// A Softimage PIC declaring `width` x `height`, with one packet of `type` (0 raw, 1 pure
// run-length, 2 mixed run-length) for the channels in `channelMask` (0x80 red, 0x40 green,
// 0x20 blue, 0x10 alpha), followed by `data`.
inline Bytes PicFile(int width, int height, int type, int channelMask, const Bytes& data) {
  Bytes b = {0x53, 0x80, 0xF6, 0x34};
  b.resize(88, ' ');
  b.insert(b.end(), {'P', 'I', 'C', 'T'});
  PutBe(b, static_cast<uint32_t>(width), 2);
  PutBe(b, static_cast<uint32_t>(height), 2);
  PutBe(b, 0x3F800000u, 4);  // aspect ratio 1.0
  PutBe(b, 3, 2);            // both fields
  PutBe(b, 0, 2);
  b.insert(b.end(), {0, 8, static_cast<unsigned char>(type),
                     static_cast<unsigned char>(channelMask)});
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// Files declaring a size the bytes present cannot carry, a few bytes each (the declared
// image would be up to 2 GiB), and small valid files of the same formats; `decodes` says
// whether the file is a valid one.
struct DeclaredSizeFile {
  const char* name;
  Bytes file;
  int width;
  int height;
  bool decodes;
};

inline std::vector<DeclaredSizeFile> DeclaredSizeFiles() {
  Bytes hdrFlat(
      TextHeaderFile("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 11000 +X 12000\n", 64));
  // Each scanline opening with the run-length mark (2, 2, width).
  Bytes hdrRuns = TextHeaderFile("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 11000 +X 12000\n", 0);
  hdrRuns.insert(hdrRuns.end(), {2, 2, 12000 >> 8, 12000 & 0xFF, 0x80 + 127, 1});
  // 8 x 1: red, green, blue and exponent each one run of 8; then the same cut after red.
  Bytes hdrSmall = TextHeaderFile("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 8\n", 0);
  Bytes hdrCut = hdrSmall;
  hdrSmall.insert(hdrSmall.end(), {2, 2, 0, 8, 128 + 8, 64, 128 + 8, 32, 128 + 8, 16, 128 + 8, 129});
  hdrCut.insert(hdrCut.end(), {2, 2, 0, 8, 128 + 8, 64});
  // PNG: the second IDAT chunk states 1.5 GB and holds none of it.
  Bytes pngLong = PngSignatureAndHeader(1, 1, 8, 0);
  PutPngChunk(pngLong, "IDAT", Bytes{0x78, 0x01, 0x01, 0x02, 0x00});
  PutBe(pngLong, 1500000000u, 4);
  pngLong.insert(pngLong.end(), {'I', 'D', 'A', 'T'});
  // PNG: 16384 x 16384 grey pixels from a 20-byte IDAT.
  Bytes pngWide = PngSignatureAndHeader(16384, 16384, 8, 0);
  PutPngChunk(pngWide, "IDAT", Bytes(20, 0));
  PutPngChunk(pngWide, "IEND", Bytes());

  // 3 x 2 RGB PSD, raw and run-length (each row of each channel: a literal of 3 bytes).
  Bytes psdRaw;
  for (int channel = 0; channel < 3; ++channel) {
    for (int i = 0; i < 6; ++i) psdRaw.push_back(static_cast<unsigned char>(40 * channel + i));
  }
  Bytes psdRle;
  for (int i = 0; i < 6; ++i) PutBe(psdRle, 4, 2);
  for (int channel = 0; channel < 3; ++channel) {
    for (int row = 0; row < 2; ++row) {
      psdRle.push_back(2);
      for (int x = 0; x < 3; ++x) psdRle.push_back(static_cast<unsigned char>(40 * channel + row * 3 + x));
    }
  }
  // 3 x 2 RGB PIC: raw rows, and one mixed run-length run a row.
  Bytes picRaw;
  for (int i = 0; i < 18; ++i) picRaw.push_back(static_cast<unsigned char>(i * 9));
  const Bytes picRuns = {127 + 3, 10, 20, 30, 127 + 3, 40, 50, 60};  // a count above 127: a run
  const Bytes hugeRuns(20, 0x80);  // mixed runs, each count 0x8080 long
  return {
      {"35-byte GIF of 16000 x 16000", GifFile(16000, 16000, {1, 0}), 16000, 16000, false},
      {"GIF of 4 x 3", GifFile(4, 3, {1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 0, 0}), 4, 3, true},
      {"80-byte PSD of 16000 x 16000", PsdFile(16000, 16000, 3, 0, Bytes(40, 7)), 16000,
       16000, false},
      {"run-length PSD of 16000 x 16000", PsdFile(16000, 16000, 3, 1, Bytes(40, 0x81)),
       16000, 16000, false},
      {"PSD without channels", PsdFile(4, 4, 0, 0, Bytes(48, 1)), 4, 4, false},
      {"PSD of 3 x 2", PsdFile(3, 2, 3, 0, psdRaw), 3, 2, true},
      {"run-length PSD of 3 x 2", PsdFile(3, 2, 3, 1, psdRle), 3, 2, true},
      {"117-byte HDR of 12000 x 11000", hdrFlat, 12000, 11000, false},
      {"run-length HDR of 12000 x 11000", hdrRuns, 12000, 11000, false},
      {"run-length HDR of 8 x 1", hdrSmall, 8, 1, true},
      {"run-length HDR of 8 x 1 cut inside its scanline", hdrCut, 8, 1, false},
      {"128-byte PIC of 16384 x 16384", PicFile(16384, 16384, 2, 0xE0, hugeRuns), 16384,
       16384, false},
      {"raw PIC of 16384 x 16384", PicFile(16384, 16384, 0, 0xE0, Bytes(20, 9)), 16384,
       16384, false},
      {"PIC whose packet has no channel", PicFile(300, 200, 0, 0, Bytes(8, 9)), 300, 200,
       false},
      {"PIC of 3 x 2", PicFile(3, 2, 0, 0xE0, picRaw), 3, 2, true},
      {"run-length PIC of 3 x 2", PicFile(3, 2, 2, 0xE0, picRuns), 3, 2, true},
      {"58-byte PNG stating a 1.5 GB chunk", pngLong, 1, 1, false},
      {"PNG of 16384 x 16384 in 20 bytes", pngWide, 16384, 16384, false},
      {"PNG of 2 x 2", PngFile(2, 8, 0, {{1, 2}, {3, 4}}), 2, 2, true},
  };
}

// Allocates blocks of many sizes, fills them with junk and frees them, so memory handed out
// next holds that junk instead of zeros.
inline void FillHeapWithJunk() {
  std::vector<void*> blocks;
  for (std::size_t size = 16; size <= (std::size_t{1} << 20); size *= 2) {
    for (int k = 0; k < 8; ++k) {
      void* block = std::malloc(size + k * 24);
      if (block == nullptr) continue;
      std::memset(block, 0xA5 ^ (k * 37), size + k * 24);
      blocks.push_back(block);
    }
  }
  for (void* block : blocks) std::free(block);
}

}  // namespace lvtest

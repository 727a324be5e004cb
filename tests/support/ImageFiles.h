#pragma once
// Image files made in the tests: JPEGs from the library's encoder with their Huffman tables
// or declared size patched, uncompressed BMP, TGA and PNM files with chosen headers, and a
// heap left full of junk for decoders that would read memory nobody wrote.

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

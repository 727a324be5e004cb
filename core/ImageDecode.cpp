#include "core/ImageDecode.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <stb_image.h>

#include "core/JpegDecode.h"

namespace LVCore {

namespace {

uint32_t ReadLe16(const unsigned char* p) { return p[0] | (static_cast<uint32_t>(p[1]) << 8); }

uint32_t ReadLe32(const unsigned char* p) {
  return ReadLe16(p) | (static_cast<uint32_t>(ReadLe16(p + 2)) << 16);
}

// Uncompressed BMP rows are padded to 4 bytes and start at the pixel-data offset; the last
// row may lack its padding. Only uncompressed BMPs are read (stb refuses run-length ones).
bool BmpRowsFit(const unsigned char* d, std::size_t size) {
  if (size < 26) return false;
  const uint32_t offset = ReadLe32(d + 10);
  const uint32_t headerSize = ReadLe32(d + 14);
  int64_t width = 0;
  int64_t rows = 0;
  uint32_t bitsPerPixel = 0;
  if (headerSize == 12) {
    width = ReadLe16(d + 18);
    rows = ReadLe16(d + 20);
    bitsPerPixel = ReadLe16(d + 24);
  } else {
    if (size < 30) return false;
    width = static_cast<int32_t>(ReadLe32(d + 18));
    rows = std::llabs(static_cast<int32_t>(ReadLe32(d + 22)));  // negative: top row first
    bitsPerPixel = ReadLe16(d + 28);
  }
  if (!DecodableSize(width, rows) || offset > size) return false;
  const int64_t bits = width * bitsPerPixel;
  const int64_t rowBytes = (bits + 31) / 32 * 4;
  const int64_t needed = rowBytes * (rows - 1) + (bits + 7) / 8;
  return needed <= static_cast<int64_t>(size - offset);
}

// TGA pixels (or palette indices) follow the 18-byte header, the image id and, for colour-
// mapped files, the palette where stb looks for it. Run-length packets hold at most 128
// pixels each behind a one-byte header.
bool TgaRowsFit(const unsigned char* d, std::size_t size) {
  if (size < 18) return false;
  const int64_t width = ReadLe16(d + 12);
  const int64_t height = ReadLe16(d + 14);
  if (!DecodableSize(width, height)) return false;
  const int type = d[2];
  const bool indexed = d[1] == 1;
  const int64_t pixelBytes = (d[16] + 7) / 8;
  int64_t start = 18 + d[0];
  if (indexed) {
    const int64_t entryBytes = (d[7] + 7) / 8;
    start += ReadLe16(d + 3) + ReadLe16(d + 5) * entryBytes;
  }
  const int64_t pixels = width * height;
  const int64_t needed = type >= 8 ? (pixels + 127) / 128 * (1 + pixelBytes) : pixels * pixelBytes;
  return start + needed <= static_cast<int64_t>(size);
}

bool IsPnm(const unsigned char* d, std::size_t size) {
  return size >= 2 && d[0] == 'P' && (d[1] == '5' || d[1] == '6');
}

// Binary PGM (P5) and PPM (P6), read the way stb reads their header: whitespace and comment
// lines between the numbers, one byte after the last one. Samples are 16-bit above 255.
bool PnmRowsFit(const unsigned char* d, std::size_t size) {
  std::size_t next = 2;
  int c = 0;
  const auto read = [&]() { c = next < size ? d[next++] : -1; };
  const auto skipSpace = [&]() {
    for (;;) {
      while (c == ' ' || (c >= '\t' && c <= '\r')) read();
      if (c != '#') return;
      while (c != -1 && c != '\n' && c != '\r') read();
    }
  };
  // A number beyond `limit` is refused before it can overflow.
  const auto number = [&](int64_t limit, int64_t& value) {
    value = 0;
    if (c < '0' || c > '9') return false;
    while (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      if (value > limit) return false;
      read();
    }
    return true;
  };
  int64_t width = 0;
  int64_t height = 0;
  int64_t maxValue = 0;
  read();
  skipSpace();
  if (!number(kMaxDecodedSide, width)) return false;
  skipSpace();
  if (!number(kMaxDecodedSide, height)) return false;
  skipSpace();
  if (!number(65535, maxValue) || c == -1) return false;
  if (!DecodableSize(width, height)) return false;
  const int64_t samples = width * height * (d[1] == '6' ? 3 : 1);
  const int64_t needed = samples * (maxValue > 255 ? 2 : 1);
  return needed <= static_cast<int64_t>(size - next);
}

// Refuses, before stb allocates anything, a file of an uncompressed kind whose declared rows
// cannot be in the bytes present. stb tries TGA last, and only a second byte of 0 or 1 (the
// colour-map type) can start one: no other format it reads begins that way.
bool DeclaredRowsFit(const unsigned char* d, std::size_t size) {
  if (size >= 2 && d[0] == 'B' && d[1] == 'M') return BmpRowsFit(d, size);
  if (IsPnm(d, size)) return PnmRowsFit(d, size);
  if (size >= 2 && d[1] <= 1) return TgaRowsFit(d, size);
  return true;
}

// Components to request for a file of `channels` channels: 1 (GRAY) or 4 (RGBA), 0 for none.
int RequestedComponents(int channels) {
  if (channels == 1 || channels == 2) return 1;
  if (channels == 3 || channels == 4) return 4;
  return 0;
}

// Pixels of `from` channels (1 or 3) as `to` channels (1 or 4), grey as stb computes it, in a
// new buffer; `pixels` is freed either way. Null when memory runs out.
unsigned char* ConvertChannels(unsigned char* pixels, int from, int to, int width, int height) {
  const std::size_t count = static_cast<std::size_t>(width) * height;
  auto* out = static_cast<unsigned char*>(std::malloc(count * to));
  if (out != nullptr) {
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned char* p = pixels + i * from;
      unsigned char* q = out + i * to;
      if (to == 1) {
        q[0] = static_cast<unsigned char>((p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8);
        continue;
      }
      q[0] = p[0];
      q[1] = from == 3 ? p[1] : p[0];
      q[2] = from == 3 ? p[2] : p[0];
      q[3] = 255;
    }
  }
  stbi_image_free(pixels);
  return out;
}

void FlipRows(unsigned char* pixels, std::size_t rowBytes, int height) {
  for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(pixels + rowBytes * top, pixels + rowBytes * (top + 1),
                     pixels + rowBytes * bottom);
  }
}

bool DecodeWithStb(const unsigned char* data, std::size_t size, int components,
                   bool flipVertically, DecodedPixels& out) {
  // stb counts bytes in an int.
  if (size > static_cast<std::size_t>(INT_MAX)) return false;
  const int length = static_cast<int>(size);
  int width = 0;
  int height = 0;
  int channels = 0;
  if (stbi_info_from_memory(data, length, &width, &height, &channels) == 0) return false;
  // A BMP stored top row first reports a negative height.
  if (!DecodableSize(width, std::llabs(static_cast<int64_t>(height)))) return false;
  if (!DeclaredRowsFit(data, size)) return false;
  const int want = components != 0 ? components : RequestedComponents(channels);
  if (want == 0) return false;
  // stb changes the channel count of a 16-bit PNM as if its samples were bytes and then
  // reads past the result: such a file is decoded at its own count and converted here.
  const bool ownChannels =
      IsPnm(data, size) && stbi_is_16_bit_from_memory(data, length) != 0 && channels != want;
  const int request = ownChannels ? channels : want;
  int fileChannels = 0;
  unsigned char* pixels =
      stbi_load_from_memory(data, length, &width, &height, &fileChannels, request);
  if (pixels == nullptr) return false;
  if (!DecodableSize(width, height)) {
    stbi_image_free(pixels);
    return false;
  }
  if (ownChannels) {
    pixels = ConvertChannels(pixels, request, want, width, height);
    if (pixels == nullptr) return false;
  }
  // Flipped here rather than through stb's process-wide switch, which other decodes share.
  if (flipVertically) FlipRows(pixels, static_cast<std::size_t>(width) * want, height);
  out.pixels = pixels;
  out.width = width;
  out.height = height;
  out.components = want;
  return true;
}

}  // namespace

bool DecodableSize(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxDecodedSide && height <= kMaxDecodedSide &&
         width * height <= kMaxDecodedPixels;
}

bool DecodeImage(const unsigned char* data, std::size_t size, int components,
                 bool flipVertically, DecodedPixels& out) {
  if (data == nullptr || size == 0 || (components != 0 && components != 1 && components != 4)) {
    return false;
  }
  // Fill bytes may come before the start-of-image marker; libjpeg-turbo wants the marker first.
  std::size_t start = 0;
  if (LooksLikeJpeg(data, size, start)) {
    return DecodeJpeg(data + start, size - start, components, flipVertically, out);
  }
  return DecodeWithStb(data, size, components, flipVertically, out);
}

bool DecodeImageFile(const char* path, int components, bool flipVertically,
                     DecodedPixels& out) {
  if (path == nullptr) return false;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  unsigned char* bytes = nullptr;
  std::size_t size = 0;
  long length = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
  if (length > 0 && std::fseek(file, 0, SEEK_SET) == 0) {
    size = static_cast<std::size_t>(length);
    bytes = static_cast<unsigned char*>(std::malloc(size));
    if (bytes != nullptr && std::fread(bytes, 1, size, file) != size) {
      std::free(bytes);
      bytes = nullptr;
    }
  }
  std::fclose(file);
  if (bytes == nullptr) return false;
  const bool decoded = DecodeImage(bytes, size, components, flipVertically, out);
  std::free(bytes);
  return decoded;
}

}  // namespace LVCore

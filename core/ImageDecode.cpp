#include "core/ImageDecode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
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

uint32_t ReadBe16(const unsigned char* p) { return (static_cast<uint32_t>(p[0]) << 8) | p[1]; }

uint32_t ReadBe32(const unsigned char* p) {
  return (ReadBe16(p) << 16) | ReadBe16(p + 2);
}

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

bool StartsWith(const unsigned char* d, std::size_t size, const char* magic, std::size_t n) {
  return size >= n && std::memcmp(d, magic, n) == 0;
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

bool IsPng(const unsigned char* d, std::size_t size) {
  return StartsWith(d, size, "\x89PNG\r\n\x1A\n", 8);
}

// PNG: every chunk up to IEND must lie inside the bytes present (stb grows its buffer to a
// chunk's stated length before reading it), and the compressed data must be able to hold the
// declared rows: deflate codes at most 258 bytes in 2 bits, 1032 bytes a compressed byte.
bool PngChunksFit(const unsigned char* d, std::size_t size) {
  std::size_t pos = 8;
  int64_t width = 0;
  int64_t height = 0;
  int bitsPerPixel = 0;
  int64_t compressed = 0;
  for (;;) {
    if (size - pos < 8) return false;
    const uint32_t length = ReadBe32(d + pos);
    const unsigned char* type = d + pos + 4;
    if (length > 0x7FFFFFFFu) return false;
    if (std::memcmp(type, "IEND", 4) == 0) break;
    if (length + std::size_t{12} > size - pos) return false;
    const unsigned char* body = d + pos + 8;
    if (std::memcmp(type, "IHDR", 4) == 0 && length >= 13) {
      width = ReadBe32(body);
      height = ReadBe32(body + 4);
      static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};  // by colour type
      bitsPerPixel = body[9] < 7 ? kChannels[body[9]] * body[8] : 0;
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      compressed += length;
    }
    pos += 12 + length;
  }
  // stb refuses a missing or malformed header itself, before it allocates.
  if (!DecodableSize(width, height) || bitsPerPixel == 0) return true;
  const int64_t rawBytes = CeilDiv(width * height * bitsPerPixel, 8);
  return rawBytes <= compressed * 1032;
}

// GIF: stb allocates the whole logical screen before it reads the first frame. An LZW code
// stands for at most 4096 pixels and is then 12 bits wide, so no byte after the header and
// the global palette carries more than 4096 * 8 / 12 pixels.
bool GifScreenFits(const unsigned char* d, std::size_t size) {
  if (size < 13) return false;
  const int64_t width = ReadLe16(d + 6);
  const int64_t height = ReadLe16(d + 8);
  const int flags = d[10];
  const int64_t start = 13 + ((flags & 0x80) != 0 ? 3 * (int64_t{2} << (flags & 7)) : 0);
  if (start >= static_cast<int64_t>(size)) return false;
  return width * height * 12 <= (static_cast<int64_t>(size) - start) * 8 * 4096;
}

// PSD (RGB, 8 or 16 bits): after the 26-byte header come three sections with their lengths
// and the compression mode. Raw channels hold a sample for every pixel; run-length channels
// start with a 2-byte count for each row of each channel, and then a 2-byte packet codes at
// most 128 pixels. stb reads at most four channels, and one without any invents every pixel.
bool PsdDataFits(const unsigned char* d, std::size_t size) {
  if (size < 26) return false;
  const int64_t channels = ReadBe16(d + 12);
  const int64_t height = ReadBe32(d + 14);
  const int64_t width = ReadBe32(d + 18);
  const int64_t sampleBytes = ReadBe16(d + 22) == 16 ? 2 : 1;
  if (channels < 1 || !DecodableSize(width, height)) return false;
  std::size_t pos = 26;
  for (int section = 0; section < 3; ++section) {
    if (size - pos < 4) return false;
    const uint32_t length = ReadBe32(d + pos);
    pos += 4;
    if (length > size - pos) return false;
    pos += length;
  }
  if (size - pos < 2) return false;
  const bool runLength = ReadBe16(d + pos) == 1;
  pos += 2;
  const int64_t pixels = width * height;
  const int64_t read = std::min<int64_t>(channels, 4);
  const int64_t needed = runLength ? height * channels * 2 + read * 2 * CeilDiv(pixels, 128)
                                   : read * pixels * sampleBytes;
  return needed <= static_cast<int64_t>(size - pos);
}

// Radiance HDR: header lines up to an empty one, then the resolution line and the
// scanlines. stb reads flat RGBE pixels (4 bytes each) for widths below 8 or from 32768,
// and when the first scanline does not start with a run-length mark; otherwise each scanline
// is a 4-byte mark and four channels of runs (a count above 128 and a value) and literals (a
// count and that many values). The runs are walked here, because stb reads zeros past the
// end of the bytes and a count of zero takes it nowhere: it would never return.
bool HdrDataFits(const unsigned char* d, std::size_t size, int64_t width, int64_t height) {
  std::size_t pos = 0;
  const auto nextLine = [&]() {
    const std::size_t start = pos;
    const void* end = std::memchr(d + pos, '\n', size - pos);
    pos = end == nullptr ? size
                         : static_cast<std::size_t>(static_cast<const unsigned char*>(end) - d) + 1;
    return pos - start;  // counts the line feed
  };
  nextLine();  // the signature
  while (pos < size && nextLine() > 1) {
  }
  nextLine();  // the resolution
  const auto flatFits = [&](int64_t pixels) {
    return pixels * 4 <= static_cast<int64_t>(size - pos);
  };
  const auto runLengthMark = [&]() {
    return size - pos >= 4 && d[pos] == 2 && d[pos + 1] == 2 && (d[pos + 2] & 0x80) == 0;
  };
  if (width < 8 || width >= 32768 || !runLengthMark()) return flatFits(width * height);
  for (int64_t row = 0; row < height; ++row) {
    // stb reads a scanline without the mark as the flat pixels of the whole image.
    if (!runLengthMark()) return flatFits(width * height);
    if (static_cast<int64_t>(ReadBe16(d + pos + 2)) != width) return false;
    pos += 4;
    for (int channel = 0; channel < 4; ++channel) {
      for (int64_t x = 0; x < width;) {
        if (pos == size) return false;
        int64_t count = d[pos++];
        const bool run = count > 128;
        if (run) count -= 128;
        const int64_t valueBytes = run ? 1 : count;
        if (count > width - x || valueBytes > static_cast<int64_t>(size - pos)) return false;
        pos += static_cast<std::size_t>(valueBytes);
        x += count;
      }
    }
  }
  return true;
}

// Softimage PIC: the 104-byte header, then chained 4-byte packets (size, type, channel
// mask), then for each row each packet's data. Per row a packet needs at least: raw, a byte
// for each pixel and channel; pure run-length, a count and a value for each 255 pixels;
// mixed run-length, a count and a value for each 128 pixels, or one long run of a 3-byte
// count and a value. stb checks the packets only after it has allocated the image.
bool PicDataFits(const unsigned char* d, std::size_t size, int64_t width, int64_t height) {
  std::size_t pos = 104;
  int64_t rowBytes = 0;
  int channelsSeen = 0;
  for (int packet = 0;; ++packet) {
    if (packet == 10 || size < pos + 4) return false;
    const bool chained = d[pos] != 0;
    const int type = d[pos + 2];
    const int channelMask = d[pos + 3] & 0xF0;
    if (d[pos + 1] != 8 || type > 2) return false;
    pos += 4;
    channelsSeen |= channelMask;
    int64_t values = 0;
    for (int bit = 0x80; bit >= 0x10; bit >>= 1) values += (channelMask & bit) != 0 ? 1 : 0;
    if (type == 0) {
      rowBytes += width * values;
    } else if (type == 1) {
      rowBytes += CeilDiv(width, 255) * (1 + values);
    } else {
      rowBytes += std::min(CeilDiv(width, 128) * (1 + values), 3 + values);
    }
    if (!chained) break;
  }
  // Packets without a channel leave every pixel as stb's fill.
  if (channelsSeen == 0) return false;
  return height * rowBytes <= static_cast<int64_t>(size - pos);
}

// Refuses, before stb allocates anything, a file whose declared size `width` x `height` (as
// stb's header probe read it) cannot be in the bytes present. stb tries TGA last, and only a
// second byte of 0 or 1 (the colour-map type) can start one: no other format it reads begins
// that way.
bool DeclaredSizeCarried(const unsigned char* d, std::size_t size, int64_t width,
                         int64_t height) {
  if (StartsWith(d, size, "BM", 2)) return BmpRowsFit(d, size);
  if (IsPnm(d, size)) return PnmRowsFit(d, size);
  if (IsPng(d, size)) return PngChunksFit(d, size);
  if (StartsWith(d, size, "GIF8", 4)) return GifScreenFits(d, size);
  if (StartsWith(d, size, "8BPS", 4)) return PsdDataFits(d, size);
  if (StartsWith(d, size, "#?", 2)) return HdrDataFits(d, size, width, height);
  if (StartsWith(d, size, "\x53\x80\xF6\x34", 4)) return PicDataFits(d, size, width, height);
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

// Decodes a 16-bit file at `request` channels with each sample rounded to 8 bits (stb's own
// 8-bit form drops the low byte). The 8-bit samples are written over the 16-bit ones, in
// the same block. Null when the decode fails.
unsigned char* LoadRounded16(const unsigned char* data, int length, int& width, int& height,
                             int request) {
  int fileChannels = 0;
  stbi_us* wide = stbi_load_16_from_memory(data, length, &width, &height, &fileChannels, request);
  if (wide == nullptr) return nullptr;
  auto* narrow = reinterpret_cast<unsigned char*>(wide);
  const std::size_t count = static_cast<std::size_t>(width) * height * request;
  for (std::size_t i = 0; i < count; ++i) {
    uint16_t sample = 0;
    std::memcpy(&sample, narrow + 2 * i, 2);  // byte i is written after samples 0..i are read
    narrow[i] = static_cast<unsigned char>((sample * 255u + 32767u) / 65535u);
  }
  return narrow;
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
  const int64_t rows = std::llabs(static_cast<int64_t>(height));
  if (!DecodableSize(width, rows) || !DeclaredSizeCarried(data, size, width, rows)) {
    return false;
  }
  const int want = components != 0 ? components : RequestedComponents(channels);
  if (want == 0) return false;
  // stb changes the channel count of a 16-bit PNM as if its samples were bytes and then
  // reads past the result: such a file is decoded at its own count and converted here.
  const bool ownChannels =
      IsPnm(data, size) && stbi_is_16_bit_from_memory(data, length) != 0 && channels != want;
  const int request = ownChannels ? channels : want;
  int fileChannels = 0;
  unsigned char* pixels =
      IsPng(data, size) && stbi_is_16_bit_from_memory(data, length) != 0
          ? LoadRounded16(data, length, width, height, request)
          : stbi_load_from_memory(data, length, &width, &height, &fileChannels, request);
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

bool StbDeclaredSizeFits(const unsigned char* data, std::size_t size) {
  if (data == nullptr || size == 0 || size > static_cast<std::size_t>(kMaxEncodedBytes)) {
    return false;
  }
  int width = 0;
  int height = 0;
  int channels = 0;
  if (stbi_info_from_memory(data, static_cast<int>(size), &width, &height, &channels) == 0) {
    return false;
  }
  const int64_t rows = std::llabs(static_cast<int64_t>(height));
  return DecodableSize(width, rows) && DeclaredSizeCarried(data, size, width, rows);
}

bool DecodeImage(const unsigned char* data, std::size_t size, int components,
                 bool flipVertically, DecodedPixels& out) {
  if (data == nullptr || size == 0 || size > static_cast<std::size_t>(kMaxEncodedBytes) ||
      (components != 0 && components != 1 && components != 4)) {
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
  // Opened without blocking, so a FIFO without a writer is refused below instead of waiting.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  unsigned char* bytes = nullptr;
  std::size_t size = 0;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
      info.st_size <= kMaxEncodedBytes) {
    size = static_cast<std::size_t>(info.st_size);
    bytes = static_cast<unsigned char*>(std::malloc(size));
  }
  std::size_t done = 0;
  while (bytes != nullptr && done < size) {
    const ssize_t n = read(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a file that shrank since fstat is refused below
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  if (bytes == nullptr || done != size) {
    std::free(bytes);
    return false;
  }
  const bool decoded = DecodeImage(bytes, size, components, flipVertically, out);
  std::free(bytes);
  return decoded;
}

}  // namespace LVCore

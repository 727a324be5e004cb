#pragma once
// Decoding of image files into 8-bit pixels: JPEG with libjpeg-turbo, the other formats
// with stb_image. Declared sizes are checked against the limits below, and against the
// smallest encoding of that many pixels the format allows, before anything is allocated.

#include <cstddef>
#include <cstdint>

namespace LVCore {

// Largest side (libjpeg-turbo's own limit) and largest pixel count (16384 x 16384, 1 GiB as
// RGBA) of a decoded image.
constexpr int kMaxDecodedSide = 65500;
constexpr int64_t kMaxDecodedPixels = int64_t{1} << 28;
// Largest encoded file or buffer (stb counts bytes in an int).
constexpr int64_t kMaxEncodedBytes = 0x7FFFFFFF;

struct DecodedPixels {
  unsigned char* pixels = nullptr;  // rows packed (width x components bytes); free with free()
  int width = 0;
  int height = 0;
  int components = 0;
};

// True when both sides are positive and the size is within the limits above.
bool DecodableSize(int64_t width, int64_t height);

// True when stb can read the header of these bytes, the declared size is within the limits
// above, and the bytes present can carry that many pixels in the file's own encoding.
bool StbDeclaredSizeFits(const unsigned char* data, std::size_t size);

// Decodes `size` bytes into pixels of `components` channels: 1 (grey) or 4 (RGBA, alpha 255
// where the file has none), or 0 for 1 when the file is grey or grey + alpha and 4
// otherwise. With `flipVertically` the bottom row comes first; 16-bit PNG samples are
// rounded to 8 bits. False, with `out` untouched, for unreadable, refused, cut short or
// corrupt images and when memory runs out; never throws.
bool DecodeImage(const unsigned char* data, std::size_t size, int components,
                 bool flipVertically, DecodedPixels& out);

// The same for the whole content of the regular file at `path`; anything else (a directory,
// a FIFO, a device) is refused before a byte is read.
bool DecodeImageFile(const char* path, int components, bool flipVertically,
                     DecodedPixels& out);

}  // namespace LVCore

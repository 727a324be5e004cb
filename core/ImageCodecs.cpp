/*
 * Encodes pixels to PNG, JPEG or BMP and decodes image files and buffers, over stb_image_write and
 * the decoder in core/ImageDecode.h. Calls that take an Image first bring it to GRAY, RGB or RGBA,
 * while the raw calls take packed rows and a channel count. Both then meet in the same helpers:
 * JPEG and BMP stream into a growing buffer, PNG comes back as one block. File output is encoded
 * whole in memory before SaveEncoded writes it. Blocks come from malloc and pass up to the caller,
 * who returns them through ReleaseBuffer; a decoded Image frees its own. Failure gives 0, null or
 * an empty Image.
 */
#include "Lucernova/ImageCodecs.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <stb_image_write.h>

#include "Lucernova/ImageUtils.h"
#include "core/FileUtils.h"
#include "core/ImageDecode.h"

// Defined by stb_image_write but not declared in its header.
extern "C" unsigned char* stbi_write_png_to_mem(const unsigned char* pixels, int stride_bytes,
                                                int x, int y, int n, int* out_len);

namespace Lucernova {

namespace {

// JPEG quality for the raw-pixel calls, which have no quality parameter.
constexpr int kRawJpegQuality = 75;

// The pixels handed to an encoder: the image itself (GRAY, RGB, RGBA) or its RGBA
// conversion, with its channel count.
struct EncoderInput {
  // Has to outlive each use of its plane0 pointer: after a conversion this image is what holds the
  // RGBA pixels.
  Image image;
  int channels = 0;
};

// False when the conversion fails or the result cannot be encoded. The check after the switch
// covers passed-through and converted images alike: an RGB image 100 pixels wide needs a stride0
// of at least 300, and a negative stride fails the same test.
bool PrepareImage(const Image& src, EncoderInput& out) {
  switch (src.format) {
    case Image::kImageFormat_GRAY:
      out.image = src;
      out.channels = 1;
      break;
    case Image::kImageFormat_RGB:
      out.image = src;
      out.channels = 3;
      break;
    case Image::kImageFormat_RGBA:
      out.image = src;
      out.channels = 4;
      break;
    default:
      // BGR and BGRA come here too: the encoders read bytes in R, G, B order, so handing those
      // over unchanged would exchange red and blue.
      if (ImageUtils::convert(src, out.image, Image::kImageFormat_RGBA) != 0) return false;
      out.channels = 4;
      break;
  }
  const Image& img = out.image;
  // Rows shorter than a pixel row would make the encoders read past the image.
  return img.plane0 != nullptr && img.width > 0 && img.height > 0 &&
         static_cast<int64_t>(img.stride0) >= static_cast<int64_t>(img.width) * out.channels;
}

// Geometry of raw packed pixels that the encoders can take (row bytes within int).
bool ValidRawGeometry(int width, int height, int channels) {
  // Width is tested times 4 whatever the channel count, because EncodeToFile widens one channel to
  // four after this check. The largest width accepted is 536870911, which also keeps `width *
  // channels` in the callers within int.
  return width > 0 && height > 0 && channels >= 1 && channels <= 4 &&
         static_cast<int64_t>(width) * 4 <= INT_MAX;
}

// The JPEG and BMP writers take packed rows only: padded rows are repacked into `scratch`.
const unsigned char* PackedRows(const EncoderInput& in, std::vector<unsigned char>& scratch) {
  // The result points into the image or into `scratch`, so both must live until the encoder is
  // done. An RGB image 5 pixels wide with a stride of 16 has 15-byte rows: the copy drops one byte
  // of padding per row.
  const Image& img = in.image;
  const std::size_t rowBytes = static_cast<std::size_t>(img.width) * in.channels;
  if (static_cast<std::size_t>(img.stride0) == rowBytes) return img.plane0;
  scratch.resize(rowBytes * img.height);
  for (int y = 0; y < img.height; ++y) {
    std::memcpy(scratch.data() + rowBytes * y,
                img.plane0 + static_cast<std::size_t>(img.stride0) * y, rowBytes);
  }
  return scratch.data();
}

// Output of the streaming writers in memory. A chunk that does not fit moves the bytes to a
// larger block (at least twice as large, so a long stream of small chunks is not copied
// over and over).
struct GrowingBuffer {
  unsigned char* data = nullptr;
  std::size_t size = 0;
  std::size_t capacity = 0;
  // Goes false at the first failed allocation and stays false: later chunks are dropped and
  // StreamToBuffer throws the partial output away.
  bool ok = true;
};

// Has the callback signature of stb_image_write, which returns nothing, so a failure can be
// reported through `ok` alone.
void WriteToBuffer(void* context, void* data, int size) {
  auto* out = static_cast<GrowingBuffer*>(context);
  if (size <= 0 || !out->ok) return;
  const std::size_t needed = out->size + static_cast<std::size_t>(size);
  if (needed > out->capacity) {
    // With 1000 of 1024 bytes used, a chunk of 100 needs 1100 and gets a block of 2048; a chunk of
    // 5000 needs 6000, more than double, and gets exactly 6000.
    const std::size_t grown = needed > 2 * out->capacity ? needed : 2 * out->capacity;
    auto* bigger = static_cast<unsigned char*>(std::malloc(grown));
    // The old block stays in `data`, where StreamToBuffer finds and frees it.
    if (bigger == nullptr) {
      out->ok = false;
      return;
    }
    if (out->size > 0) std::memcpy(bigger, out->data, out->size);
    std::free(out->data);
    out->data = bigger;
    out->capacity = grown;
  }
  std::memcpy(out->data + out->size, data, static_cast<std::size_t>(size));
  out->size = needed;
}

using StreamWriter = int (*)(GrowingBuffer&, const unsigned char*, int, int, int, int);

// Gives the JPEG writer the StreamWriter signature; `rows` must be packed, as the call has no
// stride.
int StreamJpeg(GrowingBuffer& buffer, const unsigned char* rows, int width, int height,
               int channels, int quality) {
  return stbi_write_jpg_to_func(WriteToBuffer, &buffer, width, height, channels, rows,
                                quality);
}

// The quality parameter is there just to match StreamWriter; BMP has no use for it.
int StreamBmp(GrowingBuffer& buffer, const unsigned char* rows, int width, int height,
              int channels, int /*quality*/) {
  return stbi_write_bmp_to_func(WriteToBuffer, &buffer, width, height, channels, rows);
}

// The encoded bytes (to be freed with free()) and their count, or null. The buffer starts
// at the raw pixel size, or at `firstCapacity` bytes when that is smaller.
unsigned char* StreamToBuffer(StreamWriter writer, const unsigned char* rows, int width,
                              int height, int channels, int quality, std::size_t& size,
                              std::size_t firstCapacity = SIZE_MAX) {
  GrowingBuffer buffer;
  // A 4000 x 3000 RGB image is 36000000 raw bytes: encoding to memory starts with that much,
  // encoding to a file with 1048576.
  buffer.capacity =
      std::min(static_cast<std::size_t>(width) * height * channels, firstCapacity);
  buffer.data = static_cast<unsigned char*>(std::malloc(buffer.capacity));
  if (buffer.data == nullptr) return nullptr;
  const int written = writer(buffer, rows, width, height, channels, quality);
  // The writer can report success although WriteToBuffer dropped a chunk, so both signs are
  // tested. `size` is set on success only.
  if (written == 0 || !buffer.ok) {
    std::free(buffer.data);
    return nullptr;
  }
  size = buffer.size;
  return buffer.data;
}

// Files are written whole beside the target and renamed over it, so a write that fails
// part-way (a full device) leaves whatever was there before.
int SaveEncoded(const char* path, unsigned char* bytes, std::size_t size) {
  // Takes over `bytes` and frees them whether or not the save works. Null stands for a failed
  // encode, so an encoder's result can be passed straight in.
  if (bytes == nullptr) return 0;
  const bool saved = LVCore::SaveWholeFile(path, bytes, size);
  std::free(bytes);
  return saved ? 1 : 0;
}

// Encoded streams grow from this size: an encoded photo is mostly far below its raw size.
constexpr std::size_t kFileFirstCapacity = 1 << 20;

int StreamToFile(const char* path, StreamWriter writer, const unsigned char* rows, int width,
                 int height, int channels, int quality) {
  std::size_t size = 0;
  unsigned char* bytes =
      StreamToBuffer(writer, rows, width, height, channels, quality, size, kFileFirstCapacity);
  return SaveEncoded(path, bytes, size);
}

// PNG encoding takes a stride, so padded rows need no repacking on this path. When encoding fails,
// `length` is not used, since SaveEncoded tests the pointer first.
int PngToFile(const char* path, const unsigned char* pixels, int stride, int width, int height,
              int channels) {
  int length = 0;
  unsigned char* png = stbi_write_png_to_mem(pixels, stride, width, height, channels, &length);
  return SaveEncoded(path, png, static_cast<std::size_t>(length));
}

// Encoders of EncodeToBuffer(Image), keyed by type; each gives malloc'ed bytes or null.
using BufferEncoder = unsigned char* (*)(const EncoderInput&, int quality, std::size_t& size);

unsigned char* PngBuffer(const EncoderInput& in, int /*quality*/, std::size_t& size) {
  const Image& img = in.image;
  int length = 0;
  unsigned char* png =
      stbi_write_png_to_mem(img.plane0, img.stride0, img.width, img.height, in.channels, &length);
  if (png != nullptr) size = static_cast<std::size_t>(length);
  return png;
}

// `scratch` has to last until StreamToBuffer returns; the encoded block is separate from it.
unsigned char* JpegBuffer(const EncoderInput& in, int quality, std::size_t& size) {
  std::vector<unsigned char> scratch;
  const unsigned char* rows = PackedRows(in, scratch);
  return StreamToBuffer(StreamJpeg, rows, in.image.width, in.image.height, in.channels, quality,
                        size);
}

// `quality` is passed on for the shared signature and ignored by StreamBmp.
unsigned char* BmpBuffer(const EncoderInput& in, int quality, std::size_t& size) {
  std::vector<unsigned char> scratch;
  const unsigned char* rows = PackedRows(in, scratch);
  return StreamToBuffer(StreamBmp, rows, in.image.width, in.image.height, in.channels, quality,
                        size);
}

struct BufferEncoderEntry {
  int type;
  BufferEncoder encode;
};

// Read by EncodeToBuffer(Image) alone. EncodeToFile has its own list of accepted types, so a new
// type has to be added in both places.
constexpr BufferEncoderEntry kBufferEncoders[] = {
    {ImageCodecs::kType_PNG, PngBuffer},
    {ImageCodecs::kType_JPEG, JpegBuffer},
    {ImageCodecs::kType_BMP, BmpBuffer},
};

BufferEncoder FindBufferEncoder(int type) {
  for (const BufferEncoderEntry& entry : kBufferEncoders) {
    if (entry.type == type) return entry.encode;
  }
  return nullptr;
}

// Wraps the decoder's buffer without copying; it is freed with the last copy of the image.
Image WrapDecoded(const LVCore::DecodedPixels& decoded) {
  // A count other than 1 is labelled RGBA, which relies on the decoder delivering four components
  // in that case. The stride comes from the real count: 640 pixels give 640 bytes for GRAY and
  // 2560 for RGBA.
  const Image::ImageFormat format =
      decoded.components == 1 ? Image::kImageFormat_GRAY : Image::kImageFormat_RGBA;
  unsigned char* pixels = decoded.pixels;
  try {
    return Image::create_any(decoded.width, decoded.height, format, 1,
                             [pixels]() { std::free(pixels); }, pixels,
                             decoded.width * decoded.components);
  } catch (...) {
    std::free(pixels);
    return Image();
  }
}

}  // namespace

// Passes 0 as the component request and reads the count back from `decoded`, where the raw-pixel
// call asks for 4.
Image ImageCodecs::DecodeFromFile(const char* path) {
  LVCore::DecodedPixels decoded;
  if (!LVCore::DecodeImageFile(path, 0, false, decoded)) return Image();
  return WrapDecoded(decoded);
}

Image ImageCodecs::DecodeFromBuffer(const unsigned char* data, int size) {
  // Tested before the cast below: a negative size would turn into a huge size_t.
  if (data == nullptr || size < 1) return Image();
  LVCore::DecodedPixels decoded;
  if (!LVCore::DecodeImage(data, static_cast<std::size_t>(size), 0, false, decoded)) {
    return Image();
  }
  return WrapDecoded(decoded);
}

int ImageCodecs::EncodeToFile(const char* path, const Image& image, Type type, int quality) {
  if (path == nullptr || image.empty()) return 0;
  // Type 0 selects PNG, here and in EncodeToBuffer(Image); the raw-pixel calls refuse it.
  const int kind = type == 0 ? kType_PNG : type;
  if (kind != kType_PNG && kind != kType_JPEG && kind != kType_BMP) return 0;
  // Repacking rows can throw when memory runs out; the caller gets 0 then, not an exception.
  try {
    EncoderInput in;
    if (!PrepareImage(image, in)) return 0;
    const Image& img = in.image;
    if (kind == kType_PNG) {
      return PngToFile(path, img.plane0, img.stride0, img.width, img.height, in.channels);
    }
    std::vector<unsigned char> scratch;
    const unsigned char* rows = PackedRows(in, scratch);
    return StreamToFile(path, kind == kType_JPEG ? StreamJpeg : StreamBmp, rows, img.width,
                        img.height, in.channels, quality);
  } catch (...) {
    return 0;
  }
}

// `size` is written on success only, and the returned block belongs to the caller.
unsigned char* ImageCodecs::EncodeToBuffer(const Image& image, int& size, Type type,
                                           int quality) {
  if (image.empty()) return nullptr;
  const BufferEncoder encode = FindBufferEncoder(type == 0 ? kType_PNG : type);
  if (encode == nullptr) return nullptr;
  try {
    EncoderInput in;
    if (!PrepareImage(image, in)) return nullptr;
    std::size_t length = 0;
    unsigned char* bytes = encode(in, quality, length);
    if (bytes == nullptr) return nullptr;
    // The count goes out through an int, so a longer result is freed and refused, not truncated.
    if (length > static_cast<std::size_t>(INT_MAX)) {
      std::free(bytes);
      return nullptr;
    }
    size = static_cast<int>(length);
    return bytes;
  } catch (...) {
    return nullptr;
  }
}

// Asks for four components, so a row of the returned block is `4 * width` bytes. The width and
// height outputs stay untouched on failure.
unsigned char* ImageCodecs::DecodeFromFile(const char* path, int& width, int& height) {
  LVCore::DecodedPixels decoded;
  if (!LVCore::DecodeImageFile(path, 4, false, decoded)) return nullptr;
  width = decoded.width;
  height = decoded.height;
  return decoded.pixels;
}

unsigned char* ImageCodecs::DecodeFromBuffer(const unsigned char* data, unsigned long size,
                                             int& width, int& height, bool flipVertically) {
  // The decoder counts bytes in an int: a larger buffer is refused, not truncated.
  if (data == nullptr || size == 0 || size > static_cast<unsigned long>(INT_MAX)) {
    return nullptr;
  }
  LVCore::DecodedPixels decoded;
  if (!LVCore::DecodeImage(data, size, 4, flipVertically, decoded)) return nullptr;
  width = decoded.width;
  height = decoded.height;
  return decoded.pixels;
}

int ImageCodecs::EncodeToFile(const char* path, const unsigned char* data, int width,
                              int height, int channels, Type type) {
  if (path == nullptr || data == nullptr) return 0;
  if (type != kType_PNG && type != kType_JPEG && type != kType_BMP) return 0;
  if (!ValidRawGeometry(width, height, channels)) return 0;
  try {
    // Declared outside the `if` because `data` may point into it until the file is written.
    std::vector<unsigned char> rgba;
    if (channels == 1) {
      const std::size_t count = static_cast<std::size_t>(width) * height;
      rgba.resize(count * 4);
      for (std::size_t i = 0; i < count; ++i) {
        // A gray value of 90 becomes 90, 90, 90, 255.
        rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = data[i];
        rgba[4 * i + 3] = 255;
      }
      data = rgba.data();
      channels = 4;
    }
    switch (type) {
      case kType_BMP:
        return StreamToFile(path, StreamBmp, data, width, height, channels, 0);
      case kType_JPEG:
        return StreamToFile(path, StreamJpeg, data, width, height, channels, kRawJpegQuality);
      case kType_PNG:
        return PngToFile(path, data, width * channels, width, height, channels);
    }
  } catch (...) {
  }
  // Reached after a caught exception; other types were turned away above.
  return 0;
}

// Takes PNG and JPEG but not BMP, and hands a single channel to the encoder as it is, without the
// widening that EncodeToFile does.
unsigned char* ImageCodecs::EncodeToBuffer(const unsigned char* data, int width, int height,
                                           unsigned long& size, int channels, Type type) {
  if (data == nullptr) return nullptr;
  if (type != kType_PNG && type != kType_JPEG) return nullptr;
  if (!ValidRawGeometry(width, height, channels)) return nullptr;
  if (type == kType_PNG) {
    int length = 0;
    unsigned char* png =
        stbi_write_png_to_mem(data, width * channels, width, height, channels, &length);
    if (png != nullptr) size = static_cast<unsigned long>(length);
    return png;
  }
  std::size_t length = 0;
  unsigned char* jpeg =
      StreamToBuffer(StreamJpeg, data, width, height, channels, kRawJpegQuality, length);
  if (jpeg != nullptr) size = static_cast<unsigned long>(length);
  return jpeg;
}

// Frees blocks from EncodeToBuffer and from the raw-pixel decoders; null is accepted, as free()
// ignores it.
void ImageCodecs::ReleaseBuffer(unsigned char* data) { std::free(data); }

}  // namespace Lucernova

#pragma once

#include "Lucernova/Export.h"
#include "Lucernova/Image.h"

namespace Lucernova {

// Reads image files (JPEG, PNG, BMP, TGA, PNM, GIF, PSD, PIC, HDR) into images or raw RGBA
// pixels, and writes images or raw pixels as PNG, JPEG or BMP files or memory buffers. A file
// whose declared size is over 65,500 on a side or 2^28 pixels, whose declared size the bytes
// present cannot carry in its format's encoding, or that has no pixels is refused before
// anything of that size is allocated. A JPEG for which the decoder warns that data is
// missing or corrupt (a file cut short, a bad code, a lost restart marker) is a failure, not
// a picture with a grey or noisy rest. 16-bit PNG samples are rounded to 8 bits. Only
// regular files of at most 2^31 - 1 bytes are read: a directory, a FIFO or a device is
// refused without waiting. Encoders return 1 or 0, or the encoded bytes / null. Every
// buffer these functions hand out is released with ReleaseBuffer.
class LUCERNOVA_EXPORT ImageCodecs {
 public:
  // The numbers are part of the interface. The Image forms also take 0 as PNG; the raw
  // forms refuse it.
  enum Type : int { kType_PNG = 1, kType_JPEG = 2, kType_BMP = 3 };

  ImageCodecs() = delete;

  // GRAY for grey and grey + alpha files, RGBA for the rest; the image wraps the decoded
  // pixels and frees them when its last copy is gone. Failures give an empty image.
  static Image DecodeFromFile(const char* path);
  static Image DecodeFromBuffer(const unsigned char* data, int size);
  // GRAY, RGB and RGBA images are written as 1, 3 and 4 channels; every other format is
  // converted to RGBA first. `quality` (JPEG only) is 1..100, 0 meaning 90.
  static int EncodeToFile(const char* path, const Image& image, Type type, int quality);
  static unsigned char* EncodeToBuffer(const Image& image, int& size, Type type, int quality);

  // RGBA pixels with rows packed (4 x width bytes), or null.
  static unsigned char* DecodeFromFile(const char* path, int& width, int& height);
  static unsigned char* DecodeFromBuffer(const unsigned char* data, unsigned long size,
                                         int& width, int& height, bool flipVertically);
  // Rows packed (width x channels bytes); 1-channel pixels are written as grey RGBA.
  // JPEG uses quality 75.
  static int EncodeToFile(const char* path, const unsigned char* data, int width, int height,
                          int channels, Type type);
  // PNG and JPEG only.
  static unsigned char* EncodeToBuffer(const unsigned char* data, int width, int height,
                                       unsigned long& size, int channels, Type type);

  // Releases a buffer returned by EncodeToBuffer or the raw DecodeFrom* forms; null is fine.
  static void ReleaseBuffer(unsigned char* data);
};

}  // namespace Lucernova

#pragma once
// JPEG decoding with libjpeg-turbo, giving the pixels stb_image's reader gave: grey files as
// grey, colour files as RGBA with alpha 255, Adobe CMYK and YCCK with each ink scaled by K.
// The EXIF orientation is not applied.

#include <cstddef>

#include "core/ImageDecode.h"

namespace LVCore {

// True when the bytes start with a JPEG start-of-image marker, possibly after fill bytes;
// `start` receives the offset of the marker's first byte.
bool LooksLikeJpeg(const unsigned char* data, std::size_t size, std::size_t& start);

// `data` starts with the start-of-image marker; `components` is 0, 1 or 4 as for
// DecodeImage. Refuses a scan naming a Huffman table that was never defined, a size beyond
// the decoder's limits or one the file is far too short to hold, and a file whose coded data
// is cut short or corrupt (each of libjpeg-turbo's warnings saying so).
bool DecodeJpeg(const unsigned char* data, std::size_t size, int components,
                bool flipVertically, DecodedPixels& out);

}  // namespace LVCore

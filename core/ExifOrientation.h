#pragma once
// The EXIF orientation tag (0x0112) of a JPEG: where the camera's top row went.

#include <cstddef>
#include <string>

namespace LVCore {

// What the reader found. `orientation` is 1..8 when `bFound`; otherwise it is 1 and
// `strReason` says why there is no usable tag ("no Exif segment", "IFD0 offset 4096 lies
// outside the 120-byte Exif segment", ...).
struct ExifOrientation {
  bool bFound = false;
  int orientation = 1;
  std::string strReason;
};

// Reads the tag from IFD0 of the first APP1 "Exif" segment in front of the first scan, in
// either byte order. Every offset is checked against the segment before it is read: a tag
// pointing outside it, a value outside 1..8 or a segment cut short gives no orientation.
ExifOrientation ReadJpegExifOrientation(const unsigned char* data, std::size_t size);

}  // namespace LVCore

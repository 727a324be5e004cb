/*
 * Walks the segments of a JPEG held in memory until it meets the Exif block, then reads the
 * orientation entry from the TIFF directory inside it. ReadJpegExifOrientation finds the segment
 * and hands its payload, less the six-byte identifier, to ReadTiffOrientation, which settles the
 * byte order and reads through a TiffReader. Both check a length against the bytes at hand before
 * using what it covers. Failures go through NotFound, which leaves orientation 1 and a reason.
 */
#include "core/ExifOrientation.h"

#include <cstdint>
#include <cstring>

namespace LVCore {

namespace {

constexpr unsigned char kApp1Marker = 0xE1;
constexpr unsigned char kExifIdentifier[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kTypeShort = 3;
// Tag, type, count and the four-byte value field.
constexpr std::size_t kEntrySize = 12;

// The TIFF block of the Exif segment, read in its own byte order; every read is in bounds.
class TiffReader {
 public:
  // Keeps a pointer into the caller's bytes and copies nothing, so the reader must not outlive
  // them.
  TiffReader(const unsigned char* data, std::size_t size, bool bigEndian)
      : m_pData(data), m_nSize(size), m_bBigEndian(bigEndian) {}

  // Subtracts rather than adds, because offset + length could wrap round and pass the test. In a
  // 26-byte block, offset 24 with length 2 fits, while offset 25 leaves only 1 byte and fails.
  bool Fits(std::size_t offset, std::size_t length) const {
    return offset <= m_nSize && length <= m_nSize - offset;
  }
  // Makes no check itself: the caller must already know, from Fits or the size test, that both
  // bytes exist. Bytes 01 12 read as 0x0112 in big-endian order and as 0x1201 in little-endian
  // order.
  uint16_t U16(std::size_t offset) const {
    const unsigned char* p = m_pData + offset;
    return m_bBigEndian ? static_cast<uint16_t>((p[0] << 8) | p[1])
                        : static_cast<uint16_t>((p[1] << 8) | p[0]);
  }
  uint32_t U32(std::size_t offset) const {
    const uint32_t high = U16(offset), low = U16(offset + 2);
    return m_bBigEndian ? (high << 16) | low : (low << 16) | high;
  }
  std::size_t Size() const { return m_nSize; }

 private:
  const unsigned char* m_pData;
  std::size_t m_nSize;
  bool m_bBigEndian;
};

ExifOrientation NotFound(std::string reason) {
  ExifOrientation result;
  result.strReason = std::move(reason);
  return result;
}

ExifOrientation ReadTiffOrientation(const unsigned char* tiff, std::size_t size) {
  const std::string segment = "the " + std::to_string(size) + "-byte Exif block";
  if (size < 8) return NotFound(segment + " is too short for a TIFF header");
  bool bigEndian = false;
  if (tiff[0] == 'M' && tiff[1] == 'M') {
    bigEndian = true;
  } else if (!(tiff[0] == 'I' && tiff[1] == 'I')) {
    return NotFound(segment + " names no byte order");
  }
  const TiffReader reader(tiff, size, bigEndian);
  if (reader.U16(2) != 42) return NotFound(segment + " has no TIFF header");
  const uint32_t ifd = reader.U32(4);
  if (!reader.Fits(ifd, 2)) {
    return NotFound("IFD0 offset " + std::to_string(ifd) + " lies outside " + segment);
  }
  const uint16_t count = reader.U16(ifd);
  // One check of the whole table covers each read in the loop below. With ifd 8 and one entry, the
  // entry takes bytes 10 to 21, so the block needs at least 22 bytes.
  if (!reader.Fits(ifd + 2, kEntrySize * count)) {
    return NotFound("IFD0 of " + std::to_string(count) + " entries at offset " +
                    std::to_string(ifd) + " runs past the end of " + segment);
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = ifd + 2 + kEntrySize * i;
    // The first orientation entry decides: if it is unusable the search ends there, without trying
    // a later one.
    if (reader.U16(entry) != kOrientationTag) continue;
    const uint16_t type = reader.U16(entry + 2);
    const uint32_t values = reader.U32(entry + 4);
    if (type != kTypeShort || values != 1) {
      return NotFound("the orientation tag holds " + std::to_string(values) +
                      " values of type " + std::to_string(type) + ", not one SHORT");
    }
    // A single SHORT sits in the first two bytes of the value field.
    const uint16_t value = reader.U16(entry + 8);
    if (value < 1 || value > 8) {
      return NotFound("orientation " + std::to_string(value) + " is not 1..8");
    }
    ExifOrientation result;
    result.bFound = true;
    result.orientation = value;
    return result;
  }
  return NotFound("IFD0 has no orientation tag");
}

}  // namespace

ExifOrientation ReadJpegExifOrientation(const unsigned char* data, std::size_t size) {
  if (data == nullptr || size < 4 || data[0] != 0xFF || data[1] != 0xD8) {
    return NotFound("not a JPEG");
  }
  // Markers are found as the JPEG decoder finds them: fill bytes and stray bytes before a
  // marker are passed over. The walk ends at the first scan or the end of the image.
  std::size_t pos = 2;
  for (;;) {
    while (pos < size && data[pos] != 0xFF) ++pos;
    while (pos < size && data[pos] == 0xFF) ++pos;
    if (pos >= size) break;
    const unsigned char marker = data[pos++];
    if (marker == 0x00) continue;  // a stuffed data byte
    if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) break;
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;  // no length
    if (pos + 2 > size) return NotFound("a segment header is cut short");
    // The length is big-endian whatever order the TIFF block uses, and it counts its own two
    // bytes, so 2 means an empty payload. Bytes 00 22 give 34: 32 bytes of payload, of which 26
    // follow the Exif identifier.
    const std::size_t length = (std::size_t(data[pos]) << 8) | data[pos + 1];
    if (length < 2 || length > size - pos) {
      return NotFound("a segment of stated length " + std::to_string(length) + " exceeds the " +
                      std::to_string(size - pos) + " bytes left");
    }
    const unsigned char* payload = data + pos + 2;
    const std::size_t payloadSize = length - 2;
    // APP1 segments also carry other data, such as XMP, so the marker alone is not enough; one
    // without the identifier is skipped.
    if (marker == kApp1Marker && payloadSize >= sizeof(kExifIdentifier) &&
        std::memcmp(payload, kExifIdentifier, sizeof(kExifIdentifier)) == 0) {
      return ReadTiffOrientation(payload + sizeof(kExifIdentifier),
                                 payloadSize - sizeof(kExifIdentifier));
    }
    // pos still points at the length field, which the length includes, so this lands just past the
    // segment.
    pos += length;
  }
  return NotFound("no Exif segment");
}

}  // namespace LVCore

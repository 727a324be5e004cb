#include "StoredZip.h"

#include <string>
#include <utility>

namespace lv_standin {

namespace {

constexpr uint32_t kLocalSignature = 0x04034b50u;
constexpr uint32_t kCentralSignature = 0x02014b50u;
constexpr uint32_t kEndSignature = 0x06054b50u;
constexpr size_t kLocalHeader = 30;
constexpr size_t kCentralHeader = 46;
constexpr size_t kEndRecord = 22;
constexpr size_t kMaxComment = 0xFFFF;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// True when [offset, offset + length) lies inside size bytes.
bool Inside(size_t offset, size_t length, size_t size) {
  return offset <= size && length <= size - offset;
}

bool Fail(std::string& error, const std::string& what) {
  error = what;
  return false;
}

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t size) {
  static const auto table = [] {
    struct Table {
      uint32_t v[256];
    } t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t.v[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) crc = table.v[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

bool ReadStoredZip(const uint8_t* data, size_t size, std::vector<ZipMember>& members,
                   std::string& error) {
  members.clear();
  if (data == nullptr || size < kEndRecord) {
    return Fail(error, "archive of " + std::to_string(size) +
                           " bytes has no room for its end record");
  }
  // The end record is the last one whose comment reaches exactly to the end of the bytes.
  size_t end = size;
  const size_t lowest = size - kEndRecord > kMaxComment ? size - kEndRecord - kMaxComment : 0;
  for (size_t at = size - kEndRecord + 1; at-- > lowest;) {
    if (U32(data + at) == kEndSignature && at + kEndRecord + U16(data + at + 20) == size) {
      end = at;
      break;
    }
  }
  if (end == size) return Fail(error, "no end record in the last 64 KiB of the archive");
  const uint8_t* record = data + end;
  if (U16(record + 4) != 0 || U16(record + 6) != 0) return Fail(error, "multi-part archive");
  const size_t count = U16(record + 10);
  if (U16(record + 8) != count) return Fail(error, "end record counts disagree");
  const size_t directorySize = U32(record + 12);
  const size_t directoryOffset = U32(record + 16);
  if (!Inside(directoryOffset, directorySize, end)) {
    return Fail(error, "central directory of " + std::to_string(directorySize) + " bytes at " +
                           std::to_string(directoryOffset) + " runs past the end record at " +
                           std::to_string(end));
  }
  size_t at = directoryOffset;
  const size_t directoryEnd = directoryOffset + directorySize;
  std::vector<ZipMember> read;
  for (size_t i = 0; i < count; ++i) {
    if (!Inside(at, kCentralHeader, directoryEnd) || U32(data + at) != kCentralSignature) {
      return Fail(error, "directory entry " + std::to_string(i) + " is cut or has no signature");
    }
    const uint8_t* entry = data + at;
    const uint16_t flags = U16(entry + 8);
    const uint16_t method = U16(entry + 10);
    const uint32_t crc = U32(entry + 16);
    const size_t packed = U32(entry + 20);
    const size_t unpacked = U32(entry + 24);
    const size_t nameLength = U16(entry + 28);
    const size_t extraLength = U16(entry + 30);
    const size_t commentLength = U16(entry + 32);
    const size_t localOffset = U32(entry + 42);
    const size_t entryLength = kCentralHeader + nameLength + extraLength + commentLength;
    if (!Inside(at, entryLength, directoryEnd)) {
      return Fail(error, "directory entry " + std::to_string(i) + " runs past the directory");
    }
    ZipMember member;
    member.name.assign(reinterpret_cast<const char*>(entry + kCentralHeader), nameLength);
    if (method != 0 || packed != unpacked) {
      return Fail(error, "member " + member.name + " is not stored uncompressed");
    }
    if ((flags & 0x0009u) != 0) {
      return Fail(error, "member " + member.name + " is encrypted or has a trailing descriptor");
    }
    if (!Inside(localOffset, kLocalHeader, directoryOffset) ||
        U32(data + localOffset) != kLocalSignature) {
      return Fail(error, "member " + member.name + " has no local header at " +
                             std::to_string(localOffset));
    }
    const uint8_t* local = data + localOffset;
    const size_t localName = U16(local + 26);
    const size_t localExtra = U16(local + 28);
    const size_t dataOffset = localOffset + kLocalHeader + localName + localExtra;
    if (localName != nameLength ||
        !Inside(localOffset + kLocalHeader, localName, directoryOffset) ||
        member.name.compare(0, std::string::npos,
                            reinterpret_cast<const char*>(local + kLocalHeader), localName) != 0) {
      return Fail(error, "member " + member.name + ": the local header names another member");
    }
    if (!Inside(dataOffset, unpacked, directoryOffset)) {
      return Fail(error, "member " + member.name + " of " + std::to_string(unpacked) +
                             " bytes at " + std::to_string(dataOffset) +
                             " runs past the members' area of " + std::to_string(directoryOffset) +
                             " bytes");
    }
    member.data = data + dataOffset;
    member.size = unpacked;
    if (Crc32(member.data, member.size) != crc) {
      return Fail(error, "member " + member.name + " fails its CRC-32");
    }
    read.push_back(std::move(member));
    at += entryLength;
  }
  members.swap(read);
  return true;
}

const ZipMember* FindZipMember(const std::vector<ZipMember>& members, const std::string& name) {
  for (const ZipMember& member : members) {
    if (member.name == name) return &member;
  }
  return nullptr;
}

}  // namespace lv_standin

#pragma once
// Reader of stored (uncompressed) zip archives in memory, as the stand-in runtimes' model
// packages are written: the end record at the end of the bytes (an archive comment allowed),
// the central directory it points at, and each member's local header. Every offset, length
// and count is checked against the bytes present before it is followed, and each member's
// CRC-32 against its data, so a cut or corrupted archive is refused with a reason.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lv_standin {

struct ZipMember {
  std::string name;
  const uint8_t* data = nullptr;  // inside the archive's bytes
  size_t size = 0;
};

// False, with `error` saying what was wrong, unless the bytes are a complete stored zip;
// members keep the central directory's order and point into `data`.
bool ReadStoredZip(const uint8_t* data, size_t size, std::vector<ZipMember>& members,
                   std::string& error);

// The member of that name, or null.
const ZipMember* FindZipMember(const std::vector<ZipMember>& members, const std::string& name);

uint32_t Crc32(const uint8_t* data, size_t size);

}  // namespace lv_standin

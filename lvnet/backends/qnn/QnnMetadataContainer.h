#pragma once
// Model containers that carry a metadata document between their header and their payload
// (format code 10204). All integers little-endian:
//    0  8  signature FF FA FF FB FF FC FF FD
//    8  4  not read (100400)
//   12  4  format code (checked by the caller)
//   16  8  payload offset, counted from byte 32
//   24  4  payload size in bytes
//   28  4  not read
//   32     the FlatBuffers metadata document (QnnMetadataDocument.fbs): its root table's
//          offset as uint32 counted from byte 32; the document ends where the payload starts
//   32 + payload offset   the payload, scrambled with kQnnContainerKey from its first byte
// The document is verified before it is read; a document or payload that does not lie
// inside the file is refused.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace LVNet {

constexpr size_t kMetadataContainerHeaderBytes = 32;

// What the metadata document holds. Absent integers keep the defaults below.
struct QnnContainerMetadata {
  int32_t version = 1;
  int32_t deviceCode = 3;  // 1 CPU, 2 GPU, 3 HTP
  int32_t reserved = 0;
  // By key: the entry's key and value texts; a key given twice keeps the later entry.
  std::map<std::string, std::pair<std::string, std::string>> entries;
};

// Reads the file whole into one malloc'd block handed to the caller in *fileData (who frees
// it, whatever the result; null when nothing was read), then parses it as
// parseContainerWithMetadata does. 0; -160008 for a file that cannot be opened or read, a
// failed allocation, or a document or payload outside the file; -1019 for a payload size of 0
// (the metadata has been read).
int32_t readContainerWithMetadata(const char* path, void** fileData, size_t* fileSize,
                                  QnnContainerMetadata* metadata, uint8_t** payload,
                                  uint32_t* payloadSize);

// The same on a container already in memory: fills the metadata, points *payload into
// fileData and unscrambles the payload there, in place.
int32_t parseContainerWithMetadata(void* fileData, size_t fileSize,
                                   QnnContainerMetadata* metadata, uint8_t** payload,
                                   uint32_t* payloadSize);

}  // namespace LVNet

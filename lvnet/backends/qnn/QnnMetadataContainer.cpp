/*
 * Reads a container made of a fixed header, a FlatBuffers metadata document and a payload.
 * readContainerWithMetadata loads the file into a malloc block and passes it to
 * parseContainerWithMetadata, which verifies the document, copies its entries out and then runs
 * scrambleWords over the payload in place. The payload pointer therefore lies inside the file
 * buffer and is valid only as long as that buffer.
 */
#include "lvnet/backends/qnn/QnnMetadataContainer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lvnet/backends/common/ContainerKeys.h"
#include "lvnet/backends/common/Scramble.h"
#include "lvnet/backends/qnn/QnnMetadataDocument_generated.h"

namespace LVNet {

namespace {

constexpr int32_t kStatusOk = 0;
constexpr int32_t kUnreadable = -160008;
constexpr int32_t kEmptyPayload = -1019;

// The payload offset is a 64-bit value counted from the end of the header, so it also gives the
// document's length; the size is a 32-bit value.
constexpr size_t kPayloadOffsetAt = 16;
constexpr size_t kPayloadSizeAt = 24;
constexpr flatbuffers::uoffset_t kMaxDepth = 64;
constexpr flatbuffers::uoffset_t kMaxTables = 1000000;

uint32_t readU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::string textOf(const flatbuffers::String* text) {
  return text != nullptr ? std::string(text->c_str(), text->size()) : std::string();
}

// The document of `size` bytes at `data`, verified whole; null when it is not one.
const QnnMetadata::MetadataDocument* verifiedDocument(const uint8_t* data, size_t size) {
  // The lower bound keeps the read of the root offset inside the buffer; the upper one is the
  // verifier's own limit.
  if (size < sizeof(flatbuffers::uoffset_t) || size >= FLATBUFFERS_MAX_BUFFER_SIZE) {
    return nullptr;
  }
  // A root offset of 0 would place the root table on the offset itself.
  if (readU32(data) == 0) return nullptr;
  flatbuffers::Verifier verifier(data, size, kMaxDepth, kMaxTables, true);
  if (!QnnMetadata::VerifyMetadataDocumentBuffer(verifier)) return nullptr;
  return QnnMetadata::GetMetadataDocument(data);
}

}  // namespace

int32_t parseContainerWithMetadata(void* fileData, size_t fileSize,
                                   QnnContainerMetadata* metadata, uint8_t** payload,
                                   uint32_t* payloadSize) {
  if (payload != nullptr) *payload = nullptr;
  if (payloadSize != nullptr) *payloadSize = 0;
  auto* bytes = static_cast<uint8_t*>(fileData);
  if (bytes == nullptr || fileSize < kMetadataContainerHeaderBytes) return kUnreadable;

  uint64_t offset = 0;
  uint32_t size = 0;
  std::memcpy(&offset, bytes + kPayloadOffsetAt, sizeof offset);
  std::memcpy(&size, bytes + kPayloadSizeAt, sizeof size);
  const size_t afterHeader = fileSize - kMetadataContainerHeaderBytes;
  // The document runs from the header to the payload.
  if (offset > afterHeader) return kUnreadable;
  const QnnMetadata::MetadataDocument* document =
      verifiedDocument(bytes + kMetadataContainerHeaderBytes, static_cast<size_t>(offset));
  if (document == nullptr) return kUnreadable;

  QnnContainerMetadata read;
  read.version = document->version();
  read.deviceCode = document->device_code();
  read.reserved = document->reserved();
  for (const QnnMetadata::MetadataEntry* entry : *document->entries()) {
    if (entry == nullptr) continue;
    const std::string key = textOf(entry->key());
    // Strings are copied, so the metadata outlives the buffer. A repeated key keeps its last
    // value, and a null key is stored as the empty string.
    read.entries[key] = std::make_pair(key, textOf(entry->value()));
  }
  // Filled before the payload checks, so the caller has the metadata even when the payload is
  // empty or its size is refused.
  if (metadata != nullptr) *metadata = std::move(read);

  uint8_t* start = bytes + kMetadataContainerHeaderBytes + offset;
  if (size == 0) {
    if (payload != nullptr) *payload = start;
    return kEmptyPayload;
  }
  // offset is at most afterHeader here, so the subtraction cannot wrap. With 100 bytes after the
  // header and an offset of 40, a size of 60 passes and 61 is refused.
  if (size > afterHeader - offset) return kUnreadable;
  scrambleWords(start, size, kQnnContainerKey);
  if (payload != nullptr) *payload = start;
  if (payloadSize != nullptr) *payloadSize = size;
  return kStatusOk;
}

// Once the block is allocated, *fileData holds it whatever the result, and the caller must release
// it with free, also after a short read or a failed parse.
int32_t readContainerWithMetadata(const char* path, void** fileData, size_t* fileSize,
                                  QnnContainerMetadata* metadata, uint8_t** payload,
                                  uint32_t* payloadSize) {
  if (fileData != nullptr) *fileData = nullptr;
  if (fileSize != nullptr) *fileSize = 0;
  if (payload != nullptr) *payload = nullptr;
  if (payloadSize != nullptr) *payloadSize = 0;
  if (path == nullptr || fileData == nullptr) return kUnreadable;
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return kUnreadable;
  long length = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
  if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    return kUnreadable;
  }
  const size_t bytes = static_cast<size_t>(length);
  // At least one byte, so that an empty file is a block too.
  void* data = std::malloc(bytes != 0 ? bytes : 1);
  if (data == nullptr) {
    std::fclose(file);
    return kUnreadable;
  }
  const size_t read = bytes != 0 ? std::fread(data, 1, bytes, file) : 0;
  std::fclose(file);
  *fileData = data;
  if (fileSize != nullptr) *fileSize = read;
  if (read != bytes) return kUnreadable;
  return parseContainerWithMetadata(data, bytes, metadata, payload, payloadSize);
}

}  // namespace LVNet

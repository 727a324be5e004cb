#include "lvnet/backends/qnn/QnnModelContainer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lvnet/backends/common/ContainerKeys.h"
#include "lvnet/backends/common/Scramble.h"

namespace LVNet {

namespace {

constexpr size_t kPayloadSizeOffset = 16;
constexpr size_t kDeviceCodeOffset = 32;

struct Header {
  uint64_t payloadSize;
  int32_t deviceCode;
};

Header readHeader(const uint8_t* bytes) {
  Header header;
  std::memcpy(&header.payloadSize, bytes + kPayloadSizeOffset, sizeof(header.payloadSize));
  std::memcpy(&header.deviceCode, bytes + kDeviceCodeOffset, sizeof(header.deviceCode));
  return header;
}

// The whole file in a new buffer (at least one byte, so that an empty file is a buffer too).
bool readAll(const char* path, uint8_t** buffer, size_t* size) {
  if (path == nullptr) return false;
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  long length = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
  if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    return false;
  }
  const size_t bytes = static_cast<size_t>(length);
  auto* data = static_cast<uint8_t*>(std::malloc(bytes != 0 ? bytes : 1));
  if (data == nullptr) {
    std::fclose(file);
    return false;
  }
  const size_t read = bytes != 0 ? std::fread(data, 1, bytes, file) : 0;
  std::fclose(file);
  if (read != bytes) {
    std::free(data);
    return false;
  }
  *buffer = data;
  *size = bytes;
  return true;
}

}  // namespace

int32_t readModelContainerFile(const char* path, void** fileBuffer, uint8_t** payload,
                               uint32_t* payloadSize, int32_t* deviceCode) {
  if (fileBuffer == nullptr || payload == nullptr || payloadSize == nullptr ||
      deviceCode == nullptr) {
    return 1;
  }
  uint8_t* data = nullptr;
  size_t size = 0;
  if (!readAll(path, &data, &size)) return 1;
  if (size < kModelContainerHeaderBytes) {
    std::free(data);
    return 1;
  }
  const Header header = readHeader(data);
  if (header.payloadSize > size - kModelContainerHeaderBytes) {
    std::free(data);
    return 1;
  }
  *fileBuffer = data;
  *payload = data + kModelContainerHeaderBytes;
  *payloadSize = static_cast<uint32_t>(header.payloadSize);
  *deviceCode = header.deviceCode;
  if (header.payloadSize == 0) return 1;
  scrambleWords(*payload, static_cast<size_t>(header.payloadSize), kQnnContainerKey);
  return 0;
}

int32_t unscrambleModelContainer(const void* container, size_t containerSize, void** payload,
                                 uint32_t* payloadSize, int32_t* deviceCode) {
  if (container == nullptr || payload == nullptr || payloadSize == nullptr ||
      deviceCode == nullptr || containerSize < kModelContainerHeaderBytes) {
    return 1;
  }
  const auto* bytes = static_cast<const uint8_t*>(container);
  const Header header = readHeader(bytes);
  if (header.payloadSize > containerSize - kModelContainerHeaderBytes) return 1;
  *deviceCode = header.deviceCode;
  if (header.payloadSize == 0) {
    *payload = nullptr;
    *payloadSize = 0;
    return 1;
  }
  const size_t size = static_cast<size_t>(header.payloadSize);
  void* copy = std::malloc(size);
  if (copy == nullptr) return 1;
  std::memcpy(copy, bytes + kModelContainerHeaderBytes, size);
  scrambleWords(copy, size, kQnnContainerKey);
  *payload = copy;
  *payloadSize = static_cast<uint32_t>(size);
  return 0;
}

int32_t readWholeFile(const char* path, void** buffer, uint8_t** data, size_t* size) {
  if (buffer == nullptr || data == nullptr || size == nullptr) return 1;
  uint8_t* bytes = nullptr;
  size_t length = 0;
  if (!readAll(path, &bytes, &length)) return 1;
  *buffer = bytes;
  *data = bytes;
  *size = length;
  return 0;
}

}  // namespace LVNet

#pragma once
// Readers of the third session form's model containers: a 36-byte header (signature, 100400,
// the format code at 12, the payload size as uint64 at 16, the backend code as int32 at 32)
// and a payload scrambled with kQnnContainerKey counting from its first byte. The readers
// use only the payload size and the backend code; the session checks signature and format.
// Every reader returns 0 on success and 1 on failure, with no message; the buffers handed
// out are the caller's, released with free().

#include <cstddef>
#include <cstdint>

namespace LVNet {

constexpr size_t kModelContainerHeaderBytes = 36;

// Reads the file whole and unscrambles its payload in place. On success, and for a payload
// size of 0 (result 1), *fileBuffer is the whole file, *payload points 36 bytes into it,
// with its size and the backend code. A file shorter than the header or whose stated payload
// runs past its end hands out nothing.
int32_t readModelContainerFile(const char* path, void** fileBuffer, uint8_t** payload,
                               uint32_t* payloadSize, int32_t* deviceCode);

// Unscrambles the payload of the container of containerSize bytes at `container` into a new
// buffer; the container stays as it is. A container shorter than the header or whose stated
// payload runs past containerSize hands out nothing. A payload size of 0 hands out the
// backend code, a size of 0 and a null buffer, and gives 1.
int32_t unscrambleModelContainer(const void* container, size_t containerSize, void** payload,
                                 uint32_t* payloadSize, int32_t* deviceCode);

// Reads the file whole: *buffer and *data are the same allocation of *size bytes.
int32_t readWholeFile(const char* path, void** buffer, uint8_t** data, size_t* size);

}  // namespace LVNet

#pragma once
// Named work buffers of blemish removal, cut first-fit out of one caller-owned block, with a
// heap fallback (logged) for requests the block cannot serve.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ManualSpotless {

// One handed-out buffer. Block buffers cover [start, end) of the pool's block; a heap buffer
// has the range (-1, -1) and owns its bytes until it is released or its last handle goes.
struct LocalBuffer {
  uint8_t* data = nullptr;
  int32_t start = -1;
  int32_t end = -1;
  bool fromBlock = false;
  std::string name;

  LocalBuffer() = default;
  ~LocalBuffer();
  LocalBuffer(const LocalBuffer&) = delete;
  LocalBuffer& operator=(const LocalBuffer&) = delete;

  // Frees a heap buffer's bytes and clears data; a block buffer is left alone.
  void FreeHeap();
};

using LocalBufferHandle = std::shared_ptr<LocalBuffer>;
using ByteRange = std::pair<int32_t, int32_t>;

// The heap fallback: an empty handle for size 0; otherwise logs "MallocLocalBuffer <name>" at
// error level and returns `size` heap bytes. Throws std::bad_alloc when they cannot be had.
LocalBufferHandle MallocLocalBuffer(const std::string& name, std::size_t size);

// First-fit allocator over an attached block it does not own. One thread, no lock.
class LocalBufferPool {
 public:
  LocalBufferPool() = default;
  LocalBufferPool(const LocalBufferPool&) = delete;
  LocalBufferPool& operator=(const LocalBufferPool&) = delete;

  // Forgets the block, both sizes, the free ranges and the handed-out list.
  void Reset();
  // Takes `size` bytes at `block` as the free range (0, size). Ignored for a null block, size 0
  // or a size beyond the int32 ranges.
  void Attach(uint8_t* block, uint64_t size);
  // `size` raised to a multiple of 4, from the first free range that holds it, else from the
  // heap. Empty only for a zero-size heap request.
  LocalBufferHandle GetBuffer(std::size_t size, const std::string& name);
  // Frees a heap buffer; gives a block buffer of this pool back to the free ranges. Empty,
  // foreign and already released handles change nothing more.
  void Release(const LocalBufferHandle& handle);
  // Sorts the free ranges by start and joins each to its predecessor when they touch.
  void MergeFreeRanges();

  uint8_t* Block() const { return m_pBlock; }
  uint64_t BlockSize() const { return m_nBlockSize; }
  uint64_t FreeBytes() const { return m_nFreeBytes; }
  const std::vector<ByteRange>& FreeRanges() const { return m_vFreeRanges; }
  const std::vector<LocalBufferHandle>& HandedOut() const { return m_vHandedOut; }
  bool IsAttached() const { return m_bAttached; }

 private:
  uint8_t* m_pBlock = nullptr;
  uint64_t m_nBlockSize = 0;
  uint64_t m_nFreeBytes = 0;
  std::vector<ByteRange> m_vFreeRanges;
  std::vector<LocalBufferHandle> m_vHandedOut;
  bool m_bAttached = false;
};

}  // namespace ManualSpotless

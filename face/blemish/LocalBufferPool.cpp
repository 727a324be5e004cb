/*
 * Serves work buffers from one attached block and falls back to the heap when no free range is
 * long enough. GetBuffer cuts a range out of the free list and keeps its own handle to the buffer;
 * Release looks that handle up, returns the range and merges neighbours. The free byte count moves
 * together with the ranges. Attach appends its range to the list, so Reset has to come before
 * another block is attached.
 */
#include "face/blemish/LocalBufferPool.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

#include "config/log/Log.h"

namespace ManualSpotless {

namespace {

constexpr char kLogTag[] = "ManualSpotless";

}  // namespace

LocalBuffer::~LocalBuffer() { FreeHeap(); }

void LocalBuffer::FreeHeap() {
  if (fromBlock) return;
  // Clearing data lets Release and the destructor both run on one buffer, since free accepts null.
  std::free(data);
  data = nullptr;
}

LocalBufferHandle MallocLocalBuffer(const std::string& name, std::size_t size) {
  if (size == 0) return nullptr;
  // Logged before allocating, so a request that then throws still leaves its name in the log.
  LV_LOGE(kLogTag, "MallocLocalBuffer %s", name.c_str());
  auto buffer = std::make_shared<LocalBuffer>();
  buffer->data = static_cast<uint8_t*>(std::malloc(size));
  if (buffer->data == nullptr) throw std::bad_alloc();
  buffer->name = name;
  return buffer;
}

// Buffers still held by callers keep pointing into the old block. Releasing them later finds no
// entry and adds no range.
void LocalBufferPool::Reset() {
  m_pBlock = nullptr;
  m_nBlockSize = 0;
  m_nFreeBytes = 0;
  m_vFreeRanges.clear();
  m_vHandedOut.clear();
  m_bAttached = false;
}

void LocalBufferPool::Attach(uint8_t* block, uint64_t size) {
  // Ranges are int32, so a larger block could not be described.
  if (block == nullptr || size == 0 ||
      size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    return;
  }
  m_pBlock = block;
  m_nBlockSize = size;
  m_nFreeBytes = size;
  m_vFreeRanges.emplace_back(0, static_cast<int32_t>(size));
  m_vHandedOut.clear();
  m_bAttached = true;
}

LocalBufferHandle LocalBufferPool::GetBuffer(std::size_t size, const std::string& name) {
  // A request for 10 bytes becomes 12, and 0 stays 0. The check stops the rounding from wrapping
  // to a tiny size.
  if (size % 4 != 0) {
    if (size > std::numeric_limits<std::size_t>::max() - 3) throw std::bad_alloc();
    size += 4 - size % 4;
  }
  // The free count is a total, not the longest run: with (0, 16) and (32, 48) free, a request for
  // 24 passes here, fits neither range and goes to the heap.
  if (m_pBlock != nullptr && m_nBlockSize >= size && m_nFreeBytes >= size) {
    // size <= blockSize, so it fits the int32 ranges.
    const int64_t want = static_cast<int64_t>(size);
    for (std::size_t i = 0; i < m_vFreeRanges.size(); ++i) {
      // A copy, because the erase below would invalidate a reference while range.second is still
      // needed.
      const ByteRange range = m_vFreeRanges[i];
      if (static_cast<int64_t>(range.second) < static_cast<int64_t>(range.first) + want) continue;
      const int32_t end = static_cast<int32_t>(range.first + want);
      auto buffer = std::make_shared<LocalBuffer>();
      buffer->data = m_pBlock + range.first;
      buffer->start = range.first;
      buffer->end = end;
      buffer->fromBlock = true;
      buffer->name = name;
      m_vHandedOut.push_back(buffer);
      m_nFreeBytes -= size;
      m_vFreeRanges.erase(m_vFreeRanges.begin() + static_cast<std::ptrdiff_t>(i));
      // The remainder goes to the back, so first fit follows list order, not address order, until
      // a release sorts the list.
      if (range.second > end) m_vFreeRanges.emplace_back(end, range.second);
      return buffer;
    }
  }
  return MallocLocalBuffer(name, size);
}

void LocalBufferPool::Release(const LocalBufferHandle& handle) {
  if (!handle) return;
  handle->FreeHeap();
  const auto it = std::find(m_vHandedOut.begin(), m_vHandedOut.end(), handle);
  // Heap buffers end here, as does a second release, which would otherwise add the same range
  // twice.
  if (it == m_vHandedOut.end()) return;
  m_vHandedOut.erase(it);
  m_nFreeBytes += static_cast<uint64_t>(handle->end - handle->start);
  m_vFreeRanges.emplace_back(handle->start, handle->end);
  MergeFreeRanges();
}

void LocalBufferPool::MergeFreeRanges() {
  // Ties by end keep an empty range ahead of the range it touches, so it is absorbed.
  std::sort(m_vFreeRanges.begin(), m_vFreeRanges.end());
  std::vector<ByteRange> merged;
  merged.reserve(m_vFreeRanges.size());
  // Handed-out ranges do not overlap, so equality is enough to find neighbours: (0, 12), (12, 40),
  // (64, 80) become (0, 40), (64, 80).
  for (const ByteRange& range : m_vFreeRanges) {
    if (!merged.empty() && merged.back().second == range.first) {
      merged.back().second = range.second;
    } else {
      merged.push_back(range);
    }
  }
  m_vFreeRanges.swap(merged);
}

}  // namespace ManualSpotless

#pragma once
// A CPU scratch store of the context: one byte buffer, a list of blocks and a list of
// shared buffers. Nothing fills it yet; it releases what it holds when destroyed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "service/core/ServiceContextProtocol.h"

namespace ServiceEngine {

class CPUBufferPoolService : public ServiceContextProtocol {
 public:
  struct Block {
    std::size_t nOffset = 0;
    std::size_t nSize = 0;
  };

  std::unique_ptr<uint8_t[]> m_pBuffer;
  std::size_t m_nSize = 0;
  std::size_t m_nCapacity = 0;
  std::vector<Block> m_vecBlocks;
  std::vector<std::shared_ptr<std::vector<uint8_t>>> m_vecSharedBuffers;
  bool m_bFlag = false;
};

}  // namespace ServiceEngine

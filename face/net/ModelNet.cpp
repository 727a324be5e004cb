/*
 * Tells a model's format from its leading bytes, then keeps its path or a pointer to its bytes
 * until a net is needed. The first input, output or shape call builds the Net, and later calls
 * share it until a releasing forward drops it. Format 0 means that no known mark was found, not
 * that the model was checked.
 */
#include "face/net/ModelNet.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace LVAI {

namespace {

constexpr std::size_t kHeaderSize = 16;

// Puts the lowest byte first whatever the host's byte order: bytes 01 02 00 00 give 0x201. Each
// byte is widened before its shift, so a high byte moved by 24 cannot overflow a signed int.
uint32_t Word32(const uint8_t* header, std::size_t offset) {
  return uint32_t(header[offset]) | uint32_t(header[offset + 1]) << 8 |
         uint32_t(header[offset + 2]) << 16 | uint32_t(header[offset + 3]) << 24;
}

uint64_t Word64(const uint8_t* header, std::size_t offset) {
  return uint64_t(Word32(header, offset)) | uint64_t(Word32(header, offset + 4)) << 32;
}

}  // namespace

int32_t ModelFormatOfHeader(const uint8_t* bytes, std::size_t size) {
  // A shorter model reads as if zero-filled to 16 bytes.
  uint8_t header[kHeaderSize] = {};
  if (bytes != nullptr) std::memcpy(header, bytes, size < kHeaderSize ? size : kHeaderSize);
  const uint32_t at4 = Word32(header, 4);
  if (at4 == 0xC2B7B584u || at4 == 0xDAB3BF3Au) return 1;
  if (Word64(header, 0) == 0x1DDCA1FEFAD8D41Eull) return 2;
  const uint32_t at8 = Word32(header, 8);
  if (at8 == 0x9591BC81u || at8 == 0xC989AE81u) return 3;
  return 0;
}

int32_t ProbeModelFormat(const ModelEntry& entry) {
  if (entry.kind == ModelEntry::kFilePath) {
    const std::string text = entry.pathText();
    const char* path = text.c_str();
    struct stat info;
    if (::stat(path, &info) != 0) throw std::runtime_error("error: file doesn't exist!");
    // A folder has no header to read, so it is answered before the open.
    if (S_ISDIR(info.st_mode)) return 2;
    uint8_t header[kHeaderSize] = {};
    std::size_t read = 0;
    // When the open fails, read stays 0 and the all-zero header gives format 0 instead of an
    // error.
    if (std::FILE* file = std::fopen(path, "re")) {
      read = std::fread(header, 1, kHeaderSize, file);
      std::fclose(file);
    }
    return ModelFormatOfHeader(header, read);
  }
  if (entry.kind == ModelEntry::kMemory) return ModelFormatOfHeader(entry.bytes.data, entry.bytes.size());
  return 0;
}

ModelNet::ModelNet(const ModelEntry& entry, const ModelNetOptions& options) : m_options(options) {
  if (entry.kind == ModelEntry::kFilePath) {
    m_strPath = entry.pathText();
  } else if (entry.kind == ModelEntry::kMemory) {
    // Without copyModel this pointer is borrowed and no share of the bytes is held. They must stay
    // valid as long as createNet can still run, which may be again after each releasing forward.
    m_pData = entry.bytes.data;
    m_nSize = entry.bytes.size();
    if (m_options.copyModel && m_pData != nullptr) {
      m_vecOwnCopy.assign(m_pData, m_pData + m_nSize);
      m_pData = m_vecOwnCopy.data();
    }
  }
  m_nFormat = ProbeModelFormat(entry);
}

ModelNet::~ModelNet() = default;

void ModelNet::createNet() {
  // An unsupported format reaches this throw through setInput; setOutput and getInputShape return
  // before they would come here.
  if (m_nFormat == 1 || m_nFormat == 2)
    throw std::runtime_error("error: current lvai doesn't support ort mode!");
  if (m_nFormat == 3) throw std::runtime_error("error: current lvai doesn't support meg mode!");
  NetConfig config;
  config.memoryMode = m_options.lowMemory ? 2 : 0;
  config.powerMode = 0;
  config.precisionMode = m_options.lowPrecision ? 2 : 0;
  config.resizeMode = 6;
  config.forwardType = 0;
  config.numThread = m_options.numThread;
  config.reserved = 1;
  m_upNet.reset();
  // The pointer alone picks the source. An entry of kind kNone leaves both unset and takes the
  // path branch with an empty path.
  if (m_pData != nullptr)
    m_upNet.reset(new Net(m_pData, m_nSize, 1, config));
  else
    m_upNet.reset(new Net(m_strPath.c_str(), 1, config));
}

void ModelNet::setInput(uint32_t id, Tensor* tensor) {
  if (m_upNet == nullptr) createNet();
  m_upNet->setInput(id, tensor);
}

void ModelNet::setOutput(uint32_t id, Tensor* destination) {
  if (m_nFormat != 0) return;
  // Without a net yet the binding would be lost; the net is made here as at setInput.
  if (m_upNet == nullptr) createNet();
  m_upNet->setOutput(id, destination);
}

// Runs nothing while there is no net. With releaseAfterForward the bound tensors go with the net,
// so they must be set again before each run; a second forward straight after the first does
// nothing.
void ModelNet::forward() {
  if (m_nFormat == 0 && m_upNet != nullptr) m_upNet->forward(0, 0);
  if (m_options.releaseAfterForward) m_upNet.reset();
}

std::vector<int> ModelNet::getInputShape(uint32_t id) {
  if (m_nFormat != 0) return {};
  if (m_upNet == nullptr) createNet();
  return m_upNet->getInputShape(id);
}

}  // namespace LVAI

#pragma once
// A model front that recognises the model's format from its first 16 bytes and runs models
// of the inference runtime through a Net made on first use. The two other formats it
// recognises are refused with std::runtime_error when first used.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "face/net/ModelRegistry.h"
#include "face/net/Net.h"

namespace LVAI {

#pragma pack(push, 1)
// 35 bytes; the bytes without a name are carried and not read.
struct ModelNetOptions {
  bool lowPrecision = false;         // precision mode 2 instead of 0
  uint8_t reserved1 = 0;
  bool copyModel = false;            // keep a private copy of a model in memory
  bool releaseAfterForward = false;  // destroy the net after each forward
  int32_t numThread = 1;
  uint8_t reserved8[24] = {};
  bool lowMemory = false;  // memory mode 2 instead of 0
  uint8_t reserved33[2] = {};
};
#pragma pack(pop)
static_assert(sizeof(ModelNetOptions) == 35, "the options record is 35 bytes");

// Format codes: 0 a model of the inference runtime, 1 and 2 (a folder too) the "ort" formats,
// 3 the "meg" format.
int32_t ModelFormatOfHeader(const uint8_t* bytes, std::size_t size);
// The format of a registry entry: a file's first 16 bytes, a folder 2, the bytes of a model
// in memory. Throws std::runtime_error "error: file doesn't exist!" for a path that names
// nothing.
int32_t ProbeModelFormat(const ModelEntry& entry);

class ModelNet {
 public:
  // May throw for a missing model file (see ProbeModelFormat).
  ModelNet(const ModelEntry& entry, const ModelNetOptions& options);
  ~ModelNet();
  ModelNet(const ModelNet&) = delete;
  ModelNet& operator=(const ModelNet&) = delete;

  // Makes the net on first use; throws std::runtime_error for formats 1 to 3.
  void setInput(uint32_t id, Tensor* tensor);
  void setOutput(uint32_t id, Tensor* destination);
  // Runs session 0 of path 0; with releaseAfterForward the net goes (the next use makes it
  // again).
  void forward();
  // Empty for formats 1 to 3.
  std::vector<int> getInputShape(uint32_t id);

  int32_t format() const { return m_nFormat; }
  const Net* net() const { return m_upNet.get(); }

  // The same operations under their other names.
  void SetInput(uint32_t id, Tensor* tensor) { setInput(id, tensor); }
  void SetOutputCallback(uint32_t id, Tensor* destination) { setOutput(id, destination); }
  void Release() { forward(); }
  std::vector<int> GetInputShape(uint32_t id) { return getInputShape(id); }

 private:
  void createNet();

  int32_t m_nFormat = 0;
  const uint8_t* m_pData = nullptr;
  std::size_t m_nSize = 0;
  std::string m_strPath;
  ModelNetOptions m_options;
  std::vector<uint8_t> m_vecOwnCopy;
  std::string m_strName;
  std::unique_ptr<Net> m_upNet;
};

// The front under its other name.
using NetModel = ModelNet;

}  // namespace LVAI

#pragma once
// The model bundle: accelerator models listed by model name and device, read from a packed
// container (header, FlatBuffers index, the model files behind it) or from a JSON text whose
// keys are matched by a seeded hash.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace LVNet {

// Results of ModelBundle::Read.
constexpr int kErrorBundleJson = -1010;        // a JSON value of the wrong type or range
constexpr int kErrorBundleVersion = -1014;     // packed container of another version
constexpr int kErrorBundleUnreadable = -1015;  // cannot be opened as a stream, or bad JSON
constexpr int kErrorBundleIndex = -1016;       // index that cannot be allocated or is malformed

// Bytes FF CA FF CB FF CC FF CD read as a little-endian uint64.
constexpr uint64_t kBundleMagic = 0xCDFFCCFFCBFFCAFFull;
constexpr int64_t kBundleVersion = 2;

// Optional asset access: all three set means the entry's whole-file bytes come through them.
using BundleExistsCallback = bool (*)(const char* path, int32_t* size);
using BundleReadCallback = bool (*)(const char* path, uint8_t** data, int32_t* size);
using BundleFreeCallback = void (*)(uint8_t* data);

class ModelEntry {
 public:
  ModelEntry() = default;
  ~ModelEntry();
  ModelEntry(const ModelEntry&) = delete;
  ModelEntry& operator=(const ModelEntry&) = delete;

  // Empty stays empty, one or two values become three copies of the first, more are kept.
  void SetMean(const std::vector<float>& values);
  void SetScale(const std::vector<float>& values);
  bool HasNoFileName() const { return fileName.empty(); }

  // The model's bytes, owned by the entry and kept until ReleaseData or the entry goes;
  // null (and *size 0) when they cannot be read.
  uint8_t* ReadData(int32_t* size);
  void ReleaseData();

  int32_t device = 0;
  int32_t backendType = 1000;
  int32_t performanceMode = 0;
  std::vector<float> mean{0.f, 0.f, 0.f};
  std::vector<float> scale{1.f, 1.f, 1.f};
  std::map<std::string, std::string> options;
  std::string fileName;
  std::string path;
  std::string extra;
  int32_t offset = 0;  // byte offset inside path (0: whole file)
  int32_t size = 0;    // byte count (0: whole file)
  uint8_t* data = nullptr;
  BundleReadCallback readCallback = nullptr;
  BundleFreeCallback freeCallback = nullptr;
  BundleExistsCallback existsCallback = nullptr;
  const uint8_t* blob = nullptr;
  int32_t blobValid = 0;

 private:
  bool HasCallbacks() const { return readCallback && freeCallback && existsCallback; }
  uint8_t* ReadWholeFile(int32_t* size);
  uint8_t* ReadRange(int32_t* size);
  // Bytes read before are kept and handed out again, with the count they were read with.
  bool Loaded(int32_t* size) const {
    if (data) *size = m_nDataSize;
    return data != nullptr;
  }

  int32_t m_nDataSize = 0;
};

class ModelGroup {
 public:
  // The entry of the device, or a new default entry when there is none.
  std::shared_ptr<ModelEntry> Find(int32_t device) const;

  std::map<int32_t, std::shared_ptr<ModelEntry>> entries;
};

class ModelBundle {
 public:
  // 0 on success and when the file cannot be opened at all (the bundle stays as it was);
  // otherwise one of the kErrorBundle codes.
  int32_t Read(const std::string& path);
  std::map<std::string, std::shared_ptr<ModelGroup>> Models() const { return models; }

  uint64_t magic = kBundleMagic;
  int64_t version = kBundleVersion;
  int64_t indexSize = 0;
  std::map<std::string, std::shared_ptr<ModelGroup>> models;

 private:
  int32_t ReadPacked(const std::string& path);
  int32_t ReadJson(const std::string& path);
};

// Decimal text of the key's seeded hash.
std::string HashKeyText(const std::string& key, uint32_t seed);
// A copy of the member whose key is the hash text itself or hashes to it (objects in key
// order, arrays by index text), or an empty object.
nlohmann::json FindHashedKey(const nlohmann::json& value, const std::string& hashText,
                             uint32_t seed);

// Texts of the bundle's values; a leading decimal number gives that number (std::stoi rules,
// so one outside the int range throws std::out_of_range).
int32_t ParseDevice(const std::string& text);
int32_t ParseBackendType(const std::string& text);
int32_t ParsePerformanceMode(const std::string& text);

}  // namespace LVNet

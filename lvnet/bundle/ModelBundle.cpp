#include "lvnet/bundle/ModelBundle.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <stdexcept>

#include "lvnet/bundle/BundleKeys.h"
#include "lvnet/core/LVNetLog.h"

namespace LVNet {

namespace {

constexpr size_t kHeaderSize = 24;

// A FlatBuffers buffer read by offsets: every position is checked against the buffer's
// length before it is read, and a failed check makes the enclosing table unreadable.
class FlatIndex {
 public:
  FlatIndex(const uint8_t* bytes, size_t length) : m_pBytes(bytes), m_nLength(length) {}

  struct Table {
    size_t pos = 0;
    size_t vtable = 0;
    uint16_t vtableSize = 0;
    uint16_t tableSize = 0;
  };

  bool Root(Table* table) const {
    size_t pos = 0;
    return Follow(0, &pos) && TableAt(pos, table);
  }

  // Position of field `slot` inside the table, or 0 when the field is absent; false when
  // the field's `width` bytes do not fit in the table and the buffer.
  bool Field(const Table& t, int slot, size_t width, size_t* at) const {
    *at = 0;
    size_t entry = 4 + 2 * static_cast<size_t>(slot);
    if (entry + 2 > t.vtableSize) return true;
    uint16_t rel = U16(t.vtable + entry);
    if (rel == 0) return true;
    if (rel + width > t.tableSize || !Fits(t.pos + rel, width)) return false;
    *at = t.pos + rel;
    return true;
  }

  // A scalar field: false when it is present but unreadable.
  bool Int32(const Table& t, int slot, int32_t fallback, int32_t* out) const {
    size_t at = 0;
    if (!Field(t, slot, 4, &at)) return false;
    *out = at ? static_cast<int32_t>(U32(at)) : fallback;
    return true;
  }

  // Target of the offset field `slot` (0 when absent); false when it points outside.
  bool Offset(const Table& t, int slot, size_t* target) const {
    size_t at = 0;
    *target = 0;
    if (!Field(t, slot, 4, &at)) return false;
    if (at == 0) return true;
    return Follow(at, target);
  }

  bool String(const Table& t, int slot, std::string* out) const {
    size_t target = 0;
    if (!Offset(t, slot, &target)) return false;
    if (target == 0) return true;
    size_t count = 0;
    if (!Vector(target, 1, &count)) return false;
    out->assign(reinterpret_cast<const char*>(m_pBytes + target + 4), count);
    return true;
  }

  // A vector field's element positions; empty when absent.
  bool VectorField(const Table& t, int slot, size_t width, size_t* first, size_t* count) const {
    size_t target = 0;
    *first = 0;
    *count = 0;
    if (!Offset(t, slot, &target)) return false;
    if (target == 0) return true;
    if (!Vector(target, width, count)) return false;
    *first = target + 4;
    return true;
  }

  // An absent vector leaves *present false.
  bool FloatVector(const Table& t, int slot, std::vector<float>* out, bool* present) const {
    size_t first = 0, count = 0;
    if (!VectorField(t, slot, 4, &first, &count)) return false;
    *present = first != 0;
    out->resize(count);
    for (size_t i = 0; i < count; ++i) std::memcpy(&(*out)[i], m_pBytes + first + 4 * i, 4);
    return true;
  }

  // Element `i` of a vector of tables.
  bool TableElement(size_t first, size_t i, Table* table) const {
    size_t target = 0;
    return Follow(first + 4 * i, &target) && TableAt(target, table);
  }

 private:
  bool Fits(size_t pos, size_t width) const { return pos <= m_nLength && width <= m_nLength - pos; }
  uint16_t U16(size_t pos) const {
    uint16_t v;
    std::memcpy(&v, m_pBytes + pos, 2);
    return v;
  }
  uint32_t U32(size_t pos) const {
    uint32_t v;
    std::memcpy(&v, m_pBytes + pos, 4);
    return v;
  }
  // The unsigned offset stored at `at`, counted from `at`.
  bool Follow(size_t at, size_t* target) const {
    if (!Fits(at, 4)) return false;
    uint64_t to = static_cast<uint64_t>(at) + U32(at);
    if (to >= m_nLength) return false;
    *target = static_cast<size_t>(to);
    return true;
  }
  bool Vector(size_t pos, size_t width, size_t* count) const {
    if (!Fits(pos, 4)) return false;
    uint64_t n = U32(pos);
    if (n > (m_nLength - pos - 4) / width) return false;
    *count = static_cast<size_t>(n);
    return true;
  }
  bool TableAt(size_t pos, Table* t) const {
    if (!Fits(pos, 4)) return false;
    int64_t vtable = static_cast<int64_t>(pos) - static_cast<int32_t>(U32(pos));
    if (vtable < 0 || !Fits(static_cast<size_t>(vtable), 4)) return false;
    t->pos = pos;
    t->vtable = static_cast<size_t>(vtable);
    t->vtableSize = U16(t->vtable);
    t->tableSize = U16(t->vtable + 2);
    if (t->vtableSize < 4 || !Fits(t->vtable, t->vtableSize) || t->tableSize < 4 ||
        !Fits(pos, t->tableSize)) {
      return false;
    }
    return true;
  }

  const uint8_t* m_pBytes;
  size_t m_nLength;
};

// One entry table; false leaves the entry out.
bool ReadEntryTable(const FlatIndex& index, const FlatIndex::Table& t, int64_t indexSize,
                    ModelEntry* entry) {
  std::string backend, mode;
  std::vector<float> mean, scale;
  bool hasMean = false, hasScale = false;
  int32_t offset = 0;
  size_t optFirst = 0, optCount = 0;
  if (!index.Int32(t, 0, 0, &entry->device) || !index.String(t, 1, &backend) ||
      !index.String(t, 2, &mode) || !index.FloatVector(t, 3, &mean, &hasMean) ||
      !index.FloatVector(t, 4, &scale, &hasScale) ||
      !index.VectorField(t, 5, 4, &optFirst, &optCount) || !index.String(t, 6, &entry->fileName) ||
      !index.String(t, 7, &entry->extra) || !index.Int32(t, 8, 0, &offset) ||
      !index.Int32(t, 9, 0, &entry->size)) {
    return false;
  }
  for (size_t i = 0; i < optCount; ++i) {
    FlatIndex::Table option;
    std::string name, value;
    if (!index.TableElement(optFirst, i, &option) || !index.String(option, 0, &name) ||
        !index.String(option, 1, &value)) {
      return false;
    }
    entry->options[name] = value;
  }
  try {
    entry->backendType = ParseBackendType(backend);
    entry->performanceMode = ParsePerformanceMode(mode);
  } catch (const std::exception&) {
    return false;
  }
  // Absent lists keep their defaults, as in the JSON form.
  if (hasMean) entry->SetMean(mean);
  if (hasScale) entry->SetScale(scale);
  // The stored offset counts from the end of the index; one past int32 is no position.
  int64_t absolute = static_cast<int64_t>(offset) + indexSize;
  entry->offset =
      absolute > INT32_MAX || absolute < INT32_MIN ? -1 : static_cast<int32_t>(absolute);
  return true;
}

// Leading decimal number as std::stoi reads one (spaces, a sign, digits).
bool LeadingNumber(const std::string& text, int32_t* value) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  *value = std::stoi(text);
  return true;
}

bool IsEmptyValue(const nlohmann::json& v) {
  return v.is_null() || ((v.is_object() || v.is_array()) && v.empty());
}

// Members of an object by key, of an array by index text; nothing for other values.
template <typename Visit>
void ForEachMember(const nlohmann::json& container, Visit visit) {
  if (container.is_object()) {
    for (auto it = container.begin(); it != container.end(); ++it) visit(it.key(), *it);
  } else if (container.is_array()) {
    for (size_t i = 0; i < container.size(); ++i) visit(std::to_string(i), container[i]);
  } else if (!container.is_null()) {
    throw std::invalid_argument("bundle container is neither an object nor an array");
  }
}

nlohmann::json FindKey(const nlohmann::json& value, const BundleKeys::HashedKey& key) {
  return FindHashedKey(value, key.hash, key.seed);
}

std::vector<float> FloatList(const nlohmann::json& v) {
  if (!v.is_array()) throw std::invalid_argument("bundle mean or scale is not an array");
  std::vector<float> out;
  for (const auto& x : v) {
    if (!x.is_number()) throw std::invalid_argument("bundle mean or scale holds a non-number");
    const double value = x.get<double>();
    if (std::fabs(value) > std::numeric_limits<float>::max()) {
      throw std::out_of_range("bundle mean or scale value out of the float range");
    }
    out.push_back(static_cast<float>(value));
  }
  return out;
}

void FillJsonEntry(const nlohmann::json& object, const std::string& dir, ModelEntry* entry) {
  nlohmann::json v = FindKey(object, BundleKeys::kKeyBackend);
  if (!IsEmptyValue(v)) entry->backendType = ParseBackendType(v.get<std::string>());
  v = FindKey(object, BundleKeys::kKeyPerformance);
  if (!IsEmptyValue(v)) entry->performanceMode = ParsePerformanceMode(v.get<std::string>());
  v = FindKey(object, BundleKeys::kKeyMean);
  if (!IsEmptyValue(v)) entry->SetMean(FloatList(v));
  v = FindKey(object, BundleKeys::kKeyScale);
  if (!IsEmptyValue(v)) entry->SetScale(FloatList(v));
  v = FindKey(object, BundleKeys::kKeyFile);
  if (!IsEmptyValue(v)) {
    entry->fileName = v.get<std::string>();
    entry->path = dir + entry->fileName;
  }
  v = FindKey(object, BundleKeys::kKeyExtra);
  if (!IsEmptyValue(v)) entry->extra = v.get<std::string>();
  v = FindKey(object, BundleKeys::kKeyOptions);
  if (!IsEmptyValue(v)) {
    ForEachMember(v, [&](const std::string& name, const nlohmann::json& text) {
      entry->options[name] = text.get<std::string>();
    });
  }
}

long FileLength(FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  long length = std::ftell(file);
  if (std::fseek(file, 0, SEEK_SET) != 0) return -1;
  return length;
}

}  // namespace

std::string HashKeyText(const std::string& key, uint32_t seed) {
  uint32_t h = seed;
  for (unsigned char b : key) h = (b + (h << 6) + (h >> 2) + BundleKeys::kHashAddend) ^ h;
  return std::to_string(h);
}

nlohmann::json FindHashedKey(const nlohmann::json& value, const std::string& hashText,
                             uint32_t seed) {
  if (value.is_object()) {
    auto it = value.find(hashText);
    if (it != value.end()) return *it;
    for (auto m = value.begin(); m != value.end(); ++m) {
      if (HashKeyText(m.key(), seed) == hashText) return *m;
    }
  } else if (value.is_array()) {
    for (size_t i = 0; i < value.size(); ++i) {
      if (HashKeyText(std::to_string(i), seed) == hashText) return value[i];
    }
  }
  return nlohmann::json::object();
}

int32_t ParseDevice(const std::string& text) {
  int32_t number = 0;
  if (LeadingNumber(text, &number)) return number;
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const std::map<std::string, int32_t> kDevices = {
      {"cpu2", 1}, {"cpu3", 2}, {"cpu4", 3}, {"gpu", 4}, {"npu", 5}};
  auto it = kDevices.find(lower);
  return it == kDevices.end() ? 0 : it->second;
}

int32_t ParseBackendType(const std::string& text) {
  int32_t number = 0;
  if (LeadingNumber(text, &number)) return number;
  static const std::map<std::string, int32_t> kBackends = {
      {"MNN", 0},      {"TNN", 1},    {"SNPE", 2},   {"NP", 4},        {"NEURON", 5},
      {"OPENVINO", 7}, {"COREML", 9}, {"ARMNN", 10}, {"NEURON_V1", 11}};
  auto it = kBackends.find(text);
  return it == kBackends.end() ? 1000 : it->second;
}

int32_t ParsePerformanceMode(const std::string& text) {
  int32_t number = 0;
  if (LeadingNumber(text, &number)) return number;
  static const std::map<std::string, int32_t> kModes = [] {
    std::map<std::string, int32_t> modes = {{"s", 0}, {"h", 1}, {"p", 2}};
    // Level 0-4, "k" then "o": s-row 1001.. (no level-0 k form), h-row 1100.., l-row 1200...
    const struct {
      char row;
      int32_t base;
    } rows[] = {{'s', 1000}, {'h', 1100}, {'l', 1200}};
    for (const auto& r : rows) {
      for (int form = 0; form < 2; ++form) {
        for (int level = 0; level < 5; ++level) {
          if (r.row == 's' && form == 0 && level == 0) continue;
          std::string name{r.row, static_cast<char>('0' + level), form == 0 ? 'k' : 'o'};
          modes[name] = r.base + form * 5 + level;
        }
      }
    }
    return modes;
  }();
  auto it = kModes.find(text);
  return it == kModes.end() ? 0 : it->second;
}

ModelEntry::~ModelEntry() { ReleaseData(); }

void ModelEntry::SetMean(const std::vector<float>& values) {
  if (values.size() == 1 || values.size() == 2) {
    mean.assign(3, values[0]);
  } else {
    mean = values;
  }
}

void ModelEntry::SetScale(const std::vector<float>& values) {
  if (values.size() == 1 || values.size() == 2) {
    scale.assign(3, values[0]);
  } else {
    scale = values;
  }
}

uint8_t* ModelEntry::ReadData(int32_t* outSize) {
  int32_t ignored = 0;
  if (!outSize) outSize = &ignored;
  *outSize = 0;
  if (offset < 1 || size < 1) {
    if (offset != 0 || size != 0) return nullptr;
    if (Loaded(outSize)) return data;
    if (HasCallbacks()) {
      int32_t present = 0;
      if (!existsCallback(path.c_str(), &present)) return nullptr;
      if (!readCallback(path.c_str(), &data, outSize) || !data) {
        ReleaseData();
        *outSize = 0;
      }
      m_nDataSize = *outSize;
      return data;
    }
    return ReadWholeFile(outSize);
  }
  if (path.empty()) {
    if (!blob || !blobValid) return nullptr;
    *outSize = size;
    return const_cast<uint8_t*>(blob) + offset;
  }
  return Loaded(outSize) ? data : ReadRange(outSize);
}

uint8_t* ModelEntry::ReadWholeFile(int32_t* outSize) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return nullptr;
  long length = FileLength(file);
  if (length <= 0 || length > INT32_MAX) {
    std::fclose(file);
    return nullptr;
  }
  data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length)));
  if (data &&
      std::fread(data, 1, static_cast<size_t>(length), file) != static_cast<size_t>(length)) {
    ReleaseData();
  }
  std::fclose(file);
  m_nDataSize = data ? static_cast<int32_t>(length) : 0;
  *outSize = m_nDataSize;
  return data;
}

uint8_t* ModelEntry::ReadRange(int32_t* outSize) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return nullptr;
  // A range that runs past the file is nothing to read.
  long length = FileLength(file);
  if (length < 0 || static_cast<int64_t>(offset) + size > length) {
    std::fclose(file);
    return nullptr;
  }
  data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
  if (data && (std::fseek(file, offset, SEEK_SET) != 0 ||
               std::fread(data, 1, static_cast<size_t>(size), file) != static_cast<size_t>(size))) {
    ReleaseData();
  }
  std::fclose(file);
  m_nDataSize = data ? size : 0;
  *outSize = m_nDataSize;
  return data;
}

void ModelEntry::ReleaseData() {
  if (!data) return;
  if (HasCallbacks()) {
    freeCallback(data);
  } else {
    std::free(data);
  }
  data = nullptr;
  m_nDataSize = 0;
}

std::shared_ptr<ModelEntry> ModelGroup::Find(int32_t device) const {
  auto it = entries.find(device);
  return it == entries.end() ? std::make_shared<ModelEntry>() : it->second;
}

int32_t ModelBundle::Read(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return 0;
  uint8_t header[kHeaderSize] = {};
  size_t got = std::fread(header, 1, kHeaderSize, file);
  std::fclose(file);
  uint64_t fileMagic = 0;
  if (got >= 8) std::memcpy(&fileMagic, header, 8);
  if (got >= 8 && fileMagic == kBundleMagic) return ReadPacked(path);
  return ReadJson(path);
}

int32_t ModelBundle::ReadPacked(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return kErrorBundleUnreadable;
  in.seekg(0, std::ios::end);
  std::streamoff fileLength = in.tellg();
  in.seekg(0, std::ios::beg);
  uint8_t header[kHeaderSize];
  if (fileLength < static_cast<std::streamoff>(kHeaderSize) ||
      !in.read(reinterpret_cast<char*>(header), kHeaderSize)) {
    return kErrorBundleUnreadable;
  }
  uint64_t fileVersion = 0, fileIndexSize = 0;
  std::memcpy(&magic, header, 8);
  std::memcpy(&fileVersion, header + 8, 8);
  std::memcpy(&fileIndexSize, header + 16, 8);
  version = static_cast<int64_t>(fileVersion);
  indexSize = static_cast<int64_t>(fileIndexSize);
  if (fileVersion != static_cast<uint64_t>(kBundleVersion)) return kErrorBundleVersion;
  // The index must lie inside the file; its length is checked before it is allocated.
  uint64_t available = static_cast<uint64_t>(fileLength) - kHeaderSize;
  if (fileIndexSize >= (1ull << 31) || fileIndexSize > available) {
    LVNET_LOGE("model bundle %s: index of %llu bytes, %llu bytes follow the header", path.c_str(),
               static_cast<unsigned long long>(fileIndexSize),
               static_cast<unsigned long long>(available));
    return kErrorBundleIndex;
  }
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(static_cast<size_t>(fileIndexSize));
  } catch (const std::bad_alloc&) {
    return kErrorBundleIndex;
  }
  if (!bytes.empty() &&
      !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    return kErrorBundleIndex;
  }
  in.close();

  FlatIndex index(bytes.data(), bytes.size());
  FlatIndex::Table root;
  int32_t indexVersion = 1;
  size_t groupFirst = 0, groupCount = 0;
  if (!index.Root(&root) || !index.Int32(root, 0, 1, &indexVersion) ||
      !index.VectorField(root, 1, 4, &groupFirst, &groupCount)) {
    LVNET_LOGE("model bundle %s: unreadable index root", path.c_str());
    return kErrorBundleIndex;
  }
  version = indexVersion;
  for (size_t g = 0; g < groupCount; ++g) {
    FlatIndex::Table groupTable;
    std::string name;
    size_t entryFirst = 0, entryCount = 0;
    if (!index.TableElement(groupFirst, g, &groupTable) || !index.String(groupTable, 0, &name) ||
        !index.VectorField(groupTable, 1, 4, &entryFirst, &entryCount)) {
      LVNET_LOGE("model bundle %s: group %zu lies outside the index, skipped", path.c_str(), g);
      continue;
    }
    auto group = std::make_shared<ModelGroup>();
    for (size_t e = 0; e < entryCount; ++e) {
      FlatIndex::Table entryTable;
      auto entry = std::make_shared<ModelEntry>();
      if (!index.TableElement(entryFirst, e, &entryTable) ||
          !ReadEntryTable(index, entryTable, indexSize, entry.get())) {
        LVNET_LOGE("model bundle %s: entry %zu of %s lies outside the index, skipped", path.c_str(),
                   e, name.c_str());
        continue;
      }
      entry->path = path;
      group->entries[entry->device] = entry;
    }
    models[name] = group;
  }
  return 0;
}

int32_t ModelBundle::ReadJson(const std::string& path) {
  std::ifstream in(path);
  if (!in) return kErrorBundleUnreadable;
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  nlohmann::json root;
  try {
    root = nlohmann::json::parse(in, nullptr, true, false);
  } catch (const nlohmann::json::exception&) {
    return kErrorBundleUnreadable;
  }
  try {
    nlohmann::json container = FindKey(root, BundleKeys::kKeyModels);
    if (!root.is_object() || !root.contains("version") || !root["version"].is_number_integer()) {
      throw std::invalid_argument("model bundle has no integer \"version\"");
    }
    const nlohmann::json& v = root["version"];
    if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
      throw std::out_of_range("model bundle \"version\" out of range");
    }
    version = v.get<int64_t>();
    ForEachMember(container, [&](const std::string& name, const nlohmann::json& devices) {
      auto group = std::make_shared<ModelGroup>();
      ForEachMember(devices, [&](const std::string& deviceText, const nlohmann::json& object) {
        auto entry = std::make_shared<ModelEntry>();
        entry->device = ParseDevice(deviceText);
        FillJsonEntry(object, dir, entry.get());
        group->entries[entry->device] = entry;
      });
      models[name] = group;
    });
  } catch (const std::exception& e) {
    LogWarning("%s", e.what());
    return kErrorBundleJson;
  }
  return 0;
}

}  // namespace LVNet

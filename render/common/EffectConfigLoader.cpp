/*
 * Fills numbered slots with effect cells read from category and packet files, and hands the cells
 * to the engine as its active set. LoadEffectConfig reads a file, passes each packet through
 * LoadEffectPacket and, for slot 0, unloads the slots that were not named. Loading only fills the
 * slots; ActivateEffectConfig then rebuilds the engine's active set from them, and the shared
 * refresh flag records that they changed. The code that creates, destroys or activates cells runs
 * inside a HookScope, and a hook that was not supplied is skipped.
 */
#include "render/common/EffectConfigLoader.h"

#include <set>
#include <stdexcept>
#include <utility>

#include "config/log/Log.h"
#include "core/JsonFile.h"
#include "effect/engine/EngineInterface.h"
#include "service/core/ServiceEngineInterface.h"

namespace Lucernova {

namespace {

using LVCore::lv_json;

constexpr char kCategoryType[] = "EffectCategory";
constexpr char kPacketType[] = "Effect";
// Service-engine requirement: a loaded cell needs the frame as a CPU image.
constexpr int kRequireSourceImage = 7;

// The renderer's make-current scope for the life of the object, also when a read throws.
class HookScope {
 public:
  explicit HookScope(const EffectConfigHooks& hooks) : m_hooks(hooks) {
    if (m_hooks.enterScope) m_hooks.enterScope();
  }
  ~HookScope() {
    if (m_hooks.leaveScope) m_hooks.leaveScope();
  }
  // A copy would run leaveScope a second time for a single enterScope.
  HookScope(const HookScope&) = delete;
  HookScope& operator=(const HookScope&) = delete;

 private:
  // Held by reference, so the hooks must outlive the scope; the loader passes its own member.
  const EffectConfigHooks& m_hooks;
};

// Tests only that the keys exist, so that later at() calls find them; a value of the wrong kind
// still throws when it is read.
bool HasTypeAndItems(const lv_json& document) {
  return document.is_object() && document.contains("Lucernova") && document.contains("Type");
}

bool IsEnvLightFlag(int32_t flag) { return flag == 4 || flag == 8 || flag == 9 || flag == 300; }

}  // namespace

// The slash is kept so that a relative path can simply be appended: "a/b/c.json" gives "a/b/",
// while "c.json" gives an empty string and leaves the appended path as it is.
std::string EffectFileDirectory(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool ParseEffectFile(const std::string& path, lv_json& document) {
  try {
    return LVCore::LoadJsonFile(path.c_str(), document, false);
  } catch (const lv_json::parse_error&) {
    return false;  // malformed text is as unreadable as a missing file
  }
}

// The result refers into the document, which must stay alive while the items are walked. Callers
// check for the key first, since at() throws when it is missing.
const lv_json& EffectFileItems(const lv_json& document) {
  const lv_json& items = document.at("Lucernova");
  if (!items.is_array())
    throw std::invalid_argument("\"Lucernova\" of an effect file is not an array");
  return items;
}

EffectConfigLoader::EffectConfigLoader(std::map<int32_t, EffectSlot>& slots, bool& refresh,
                                       EffectConfigHooks hooks)
    : m_mapSlots(slots), m_bRefresh(refresh), m_hooks(std::move(hooks)) {}

// For a packet file, index is the target slot. For a category, the packets go to the slots given
// by their own "Index", and index only decides whether the old slots are dropped.
int EffectConfigLoader::LoadEffectConfig(int index, const char* path) {
  if (path == nullptr) {
    if (m_hooks.unload) m_hooks.unload(index);
    m_bRefresh = true;
    if (m_hooks.loadDump) m_hooks.loadDump();
    return 0;
  }

  const std::string file(path);
  lv_json document;
  const bool parsed = ParseEffectFile(file, document);
  std::set<int32_t> oldSlots;
  // Noted before loading, because loading adds entries to the map. Slots that get a packet are
  // taken out again, and the remainder is unloaded at the end.
  if (index == 0) {
    for (const auto& entry : m_mapSlots) oldSlots.insert(entry.first);
    if (m_hooks.slotZeroLoad) m_hooks.slotZeroLoad();
  }

  int result = 0;
  if (!parsed) {
    LV_LOGE(m_hooks.pLogTag, "parseWithJsonFile failed, filePath: %s.", path);
    result = -1;
  } else {
    if (HasTypeAndItems(document)) {
      const std::string type = document.at("Type").get<std::string>();
      if (type == kCategoryType) {
        const std::string directory = EffectFileDirectory(file);
        for (const lv_json& item : EffectFileItems(document)) {
          if (!item.is_object()) continue;
          if (item.contains("ExtraOptionPath") && m_hooks.loadExtraOption) {
            m_hooks.loadExtraOption(directory + item.at("ExtraOptionPath").get<std::string>());
          }
          if (item.contains("ConfigurePath") && item.contains("Index")) {
            const int32_t slot = LVCore::JsonToCheckedInt32(item.at("Index"));
            const int r =
                LoadEffectPacket(directory + item.at("ConfigurePath").get<std::string>(), slot);
            // Erased even when the packet failed: LoadEffectPacket gives up before it unloads
            // anything, so the slot keeps its former cells.
            oldSlots.erase(slot);
            // A failure sticks: 0 | -2002 is -2002, and a later -2002 | 0 is still -2002, so a
            // good packet cannot hide a bad one.
            result |= r;
          }
        }
      } else if (type == kPacketType) {
        result = LoadEffectPacket(file, index);
        // The slot just loaded is not an old one: unloading slot 0 empties every slot, so
        // keeping it there would leave nothing loaded after a second load of slot 0.
        oldSlots.erase(index);
      }
    }
    if (m_hooks.afterParse) m_hooks.afterParse();
  }

  // If the file for slot 0 could not be parsed, nothing was erased from the set, so all the slots
  // noted are unloaded although the result is -1.
  for (int32_t slot : oldSlots) {
    if (m_hooks.unload) m_hooks.unload(slot);
  }
  if (result >= 0) m_bRefresh = true;
  if ((result >= 0 || m_hooks.bDumpAfterFailure) && m_hooks.loadDump) m_hooks.loadDump();
  return result;
}

int EffectConfigLoader::LoadEffectPacket(const std::string& path, int index) {
  if (path.empty()) return -2002;
  // A new index gets an empty slot here; its empty path cannot equal the non-empty one, so the
  // file is read.
  if (m_mapSlots[index].strPath == path) return 0;

  lv_json document;
  if (!ParseEffectFile(path, document)) {
    LV_LOGE(m_hooks.pLogTag, "parseWithJsonFile failed, filePath: %s.", path.c_str());
    return -2002;
  }
  if (!HasTypeAndItems(document) || document.at("Type").get<std::string>() != kPacketType) {
    LV_LOGE(m_hooks.pLogTag, "could not find Lucernova, filePath: %s.", path.c_str());
    return -2002;
  }
  // Fetched before the unload, so that a value that is not an array throws while the slot still
  // holds its old cells.
  const lv_json& items = EffectFileItems(document);
  if (!m_mapSlots[index].strPath.empty() && m_hooks.unload) m_hooks.unload(index);

  if (m_hooks.readPacketOption) m_hooks.readPacketOption(index, document);
  HookScope scope(m_hooks);
  // The slot is looked up again: the unload hook may have touched the map.
  EffectSlot& slot = m_mapSlots[index];
  slot.strPath = path;
  const std::string directory = EffectFileDirectory(path);
  EffectEngine::EngineInterface* engine = m_hooks.engine ? m_hooks.engine() : nullptr;
  for (const lv_json& item : items) {
    if (!item.is_object() || !item.contains("Index")) continue;
    if (item.contains("Mode") && item.at("Mode").get<std::string>() == m_hooks.strSkippedMode) {
      continue;
    }
    // Comes after the mode test, so the renderer is not offered skipped items, and before the
    // engine test, so it gets its items even without an engine.
    if (m_hooks.packetItem && m_hooks.packetItem(item)) continue;
    if (!item.contains("ConfigurePath")) continue;
    const std::string configuration = directory + item.at("ConfigurePath").get<std::string>();
    if (engine == nullptr) continue;
    for (EffectEngine::EffectData* data : engine->CreateEffectData(configuration.c_str())) {
      engine->InitializeEffect(data);
      slot.vecEffectData.push_back(data);
    }
  }
  return 0;
}

void EffectConfigLoader::UnloadSlots(int index) {
  HookScope scope(m_hooks);
  EffectEngine::EngineInterface* engine = m_hooks.engine ? m_hooks.engine() : nullptr;
  // Clearing the path matters as much as clearing the cells: LoadEffectPacket returns early on an
  // equal path, so the same file could not be loaded again otherwise.
  auto empty = [&](EffectSlot& slot) {
    if (!slot.vecEffectData.empty()) {
      for (EffectEngine::EffectData*& data : slot.vecEffectData) {
        if (engine != nullptr) engine->DestroyEffectData(data);
      }
      m_bRefresh = true;
    }
    slot.vecEffectData.clear();
    slot.strPath.clear();
  };
  if (index < 1) {
    for (auto& entry : m_mapSlots) empty(entry.second);
  } else {
    empty(m_mapSlots[index]);
  }
}

void EffectConfigLoader::ActivateEffectConfig(bool& innerEnv, bool& needSourceImage,
                                              bool withoutEngine) const {
  HookScope scope(m_hooks);
  EffectEngine::EngineInterface* engine = m_hooks.engine ? m_hooks.engine() : nullptr;
  // Leaves both output flags as the caller had them.
  if (engine == nullptr && !withoutEngine) return;
  if (engine != nullptr) {
    engine->ClearEffectData();
    innerEnv = false;
    needSourceImage = false;
    for (const auto& entry : m_mapSlots) {
      for (EffectEngine::EffectData* data : entry.second.vecEffectData) {
        engine->AddEffectData(data);
        for (const auto& type : engine->GetEffectParamTypes(data)) {
          if (IsEnvLightFlag(type.first)) innerEnv = true;
        }
      }
    }
  }
  ServiceEngine::ServiceEngineInterface* service =
      m_hooks.serviceEngine ? m_hooks.serviceEngine() : nullptr;
  // Also reached without an engine when withoutEngine is set; innerEnv then keeps its old value.
  // With no service engine the answer is false.
  needSourceImage = service != nullptr && service->IsRequireData(kRequireSourceImage);
}

}  // namespace Lucernova

/*
 * Reads a category file into a map from slot index to packet path, without loading a packet, using
 * the parsing helpers of the effect loader.
 */
#include "render/common/EffectPacketMap.h"

#include "config/log/Log.h"
#include "core/Json.h"
#include "render/common/EffectConfigLoader.h"

namespace Lucernova {

int GetEffectPacketMap(const char* path, std::map<int, std::string>& out) {
  const std::string file = path != nullptr ? path : "";
  LVCore::lv_json document;
  if (path == nullptr || !ParseEffectFile(file, document)) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] parseWithJsonFile failed, filePath: %s.", __FUNCTION__, __LINE__,
            file.c_str());
    return -1;
  }
  if (!document.is_object() || !document.contains("Lucernova") || !document.contains("Type")) {
    return 0;
  }
  if (document.at("Type").get<std::string>() != "EffectCategory") return 0;
  const std::string directory = EffectFileDirectory(file);
  for (const LVCore::lv_json& item : EffectFileItems(document)) {
    if (!item.is_object() || !item.contains("ConfigurePath") || !item.contains("Index")) continue;
    const int32_t index = LVCore::JsonToCheckedInt32(item.at("Index"));
    // With the file "/a/c.json", an item with "Index" 3 and "ConfigurePath" "p/x.json" sets out[3]
    // to "/a/p/x.json". Entries go in one by one, so those before an item that throws remain.
    out[index] = directory + item.at("ConfigurePath").get<std::string>();
  }
  return 0;
}

}  // namespace Lucernova

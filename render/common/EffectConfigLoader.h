#pragma once
// The reading of effect category and effect packet files into a renderer's numbered effect
// slots, shared by the preview and capture renderers. A category names packets with their
// slots and the extra-option files; a packet lists effect configuration files that the
// effect engine turns into cells. What the two renderers do differently around a load
// (their extra options, parameters, spot removal and dumps) comes in through the hooks.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "config/log/Log.h"
#include "core/Json.h"
#include "render/common/RendererShared.h"

namespace EffectEngine {
class EngineInterface;
}

namespace ServiceEngine {
class ServiceEngineInterface;
}

namespace Lucernova {

// The text of `path` up to and including its last "/"; empty when it has none.
std::string EffectFileDirectory(const std::string& path);

// Parses the file without the resource decoding step. False, with `document` untouched,
// when it cannot be read or is not well-formed JSON.
bool ParseEffectFile(const std::string& path, LVCore::lv_json& document);

// The "Lucernova" array of a document; a value of another kind throws
// std::invalid_argument, as a read of the wrong JSON kind does.
const LVCore::lv_json& EffectFileItems(const LVCore::lv_json& document);

struct EffectConfigHooks {
  // Packet items whose "Mode" is this text are not loaded.
  std::string strSkippedMode;
  std::function<EffectEngine::EngineInterface*()> engine;
  std::function<ServiceEngine::ServiceEngineInterface*()> serviceEngine;
  // The renderer's make-current scope.
  std::function<void()> enterScope;
  std::function<void()> leaveScope;
  // A load into slot 0, once the file was read or failed to be.
  std::function<void()> slotZeroLoad;
  // A category item's extra-option file (full path).
  std::function<void(const std::string& path)> loadExtraOption;
  // After every document that parsed, whatever its type.
  std::function<void()> afterParse;
  // The renderer's own unload of a slot.
  std::function<void(int index)> unload;
  // The packet's "ExtraOption" for the slot, before its cells are made.
  std::function<void(int index, const LVCore::lv_json& packet)> readPacketOption;
  // A packet item the renderer takes itself (true: no cells are made from it); optional.
  std::function<bool(const LVCore::lv_json& item)> packetItem;
  // The settings dump after a load: only after one that did not fail, unless asked.
  std::function<void()> loadDump;
  bool bDumpAfterFailure = false;
  // The tag of the loader's own log lines: the renderer's.
  const char* pLogTag = LV_TAG_SDK;
};

class EffectConfigLoader {
 public:
  // `slots` and `refresh` belong to the renderer and outlive the loader.
  EffectConfigLoader(std::map<int32_t, EffectSlot>& slots, bool& refresh, EffectConfigHooks hooks);

  // Loads a category or packet file into the slots: 0, -1 when the file is not readable as
  // JSON, -2002 when a packet failed. A null path unloads the slot. Slot 0 replaces what is
  // loaded: the slots the file does not name are unloaded.
  int LoadEffectConfig(int index, const char* path);
  // Loads one packet file into a slot: 0, or -2002 when the path is empty or the file is
  // not an effect packet. The path the slot already holds is not read again.
  int LoadEffectPacket(const std::string& path, int index);
  // Destroys the effect data of the slot (of every slot when index < 1) and empties its path;
  // the slots stay in the map. Raises the refresh flag when effect data were removed.
  void UnloadSlots(int index);
  // Makes the cells of every slot, in slot and load order, the engine's active cells.
  // `innerEnv` tells whether one exposes an environment-light flag (4, 8, 9, 300);
  // `needSourceImage` whether a loaded cell needs the frame as a CPU image. Without an
  // engine nothing changes, unless `withoutEngine` asks for the CPU-image answer anyway.
  void ActivateEffectConfig(bool& innerEnv, bool& needSourceImage, bool withoutEngine) const;

 private:
  std::map<int32_t, EffectSlot>& m_mapSlots;
  bool& m_bRefresh;
  EffectConfigHooks m_hooks;
};

}  // namespace Lucernova

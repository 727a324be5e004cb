// What the preview renderer hands out besides frames: the AI effect packet, with the
// switch of the effect packets to the proposed mode, and the program-binary export.

#include <cstring>
#include <map>
#include <string>

#include "Lucernova/TimeUtils.h"
#include "config/DebugConfig.h"
#include "config/log/Log.h"
#include "render/common/EffectPacketMap.h"
#include "render/common/ProgramBinaryExport.h"
#include "render/preview/PrismoraPreviewImpl.h"

namespace Lucernova {

namespace {

constexpr int kFlagEffectModeSwitch = 10103;
constexpr char kNativeMode[] = "effect_mode_native.json";

}  // namespace

int PrismoraPreviewImpl::GetAIEffectPacket(IString& packet) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  // Every packet load resets the parameters, the mode switch among them; it is put back.
  const auto recorded = m_mapParameter.find(kFlagEffectModeSwitch);
  const float saved = recorded != m_mapParameter.end() ? recorded->second : 0.0f;
  packet = m_strProposedMode;
  if (!packet.empty() && std::strcmp(packet.c_str(), m_strEffectMode.c_str()) != 0) {
    const bool timeProfile = LVCore::DebugConfig::GetInstance().EnableTimeProfile;
    const float start = timeProfile ? TimeUtils::GetTickTimer() : 0.0f;
    LV_LOGI(LV_TAG_SDK, "[%s][%d], LoadEffectConfig %s\n", "GetAIEffectPacket", __LINE__,
            packet.c_str());
    if (m_strEffectMode.empty()) m_strEffectMode = kNativeMode;
    const std::string modes = m_strResourcesPath + "render/Effect/";
    // An unreadable mode file leaves its map empty.
    std::map<int, std::string> current;
    std::map<int, std::string> proposed;
    GetEffectPacketMap((modes + m_strEffectMode.c_str()).c_str(), current);
    GetEffectPacketMap((modes + packet.c_str()).c_str(), proposed);
    for (const auto& [index, path] : proposed) {
      const auto slot = m_mapEffectConfig.find(index);
      const std::string loaded = slot != m_mapEffectConfig.end() ? slot->second.strPath : "";
      const auto before = current.find(index);
      const std::string previous = before != current.end() ? before->second : "";
      // A slot whose packet is no longer the current mode's was loaded by the caller.
      if (!previous.empty() && previous != loaded) continue;
      LV_LOGI(LV_TAG_SDK, "[%s][%d], Load effectPart[%d,%s]\n", "GetAIEffectPacket", __LINE__,
              index, path.c_str());
      m_effectLoader.LoadEffectConfig(index, path.c_str());
    }
    if (m_bRefreshEffectConfig) {
      ActivateEffectConfigImpl();
      m_bRefreshEffectConfig = false;
    }
    m_strEffectMode = packet;
    UpdateEffectParamsValueImpl(kFlagEffectModeSwitch, saved);
    if (timeProfile) {
      LV_LOGE(LV_TAG_SDK, "%s: %f\n", "GetAIEffectPacketTimeProfile",
              TimeUtils::GetTickTimer() - start);
    }
  }
  if (m_nModeFaceId == -1) packet = "";
  return 0;
}

int PrismoraPreviewImpl::SaveBinary(const std::string& directory) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  if (!m_bIsInit) return 0;
  InnerContextScope scope(m_bUseInnerEGLEnv, m_pEGLEnv.get(), m_nMakeCurrentDepth);
  ProgramBinaryExportTargets targets;
  targets.pEngine = m_pPreviewObj.get();
  targets.pServiceEngine = m_pServiceEngine.get();
  targets.pConverter = m_pGLConvert.get();
  targets.bKernelDirectory = false;
  targets.pLogTag = LV_TAG_SDK;
  return ExportProgramBinaries(directory, targets);
}

}  // namespace Lucernova

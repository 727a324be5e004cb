// The preview renderer's effect parameters: the slider path through the extra options, the
// value setter with the renderer's own switches, the hand-over to the cells, the queries
// and the defaults applied after every load.

#include <cmath>
#include <utility>

#include "config/DebugConfig.h"
#include "config/log/Log.h"
#include "effect/engine/EngineInterface.h"
#include "render/common/EffectSlotParams.h"
#include "render/preview/PrismoraPreviewImpl.h"
#include "service/core/ServiceEngineInterface.h"

namespace Lucernova {

namespace {

// Renderer switches among the parameter flags.
constexpr int kFlagDehaze = 10100;
constexpr int kFlagMakeupEnvLight = 10101;
constexpr int kFlagFaceRetouchEnvLight = 10102;
constexpr int kFlagGenderMakeupSwitch = 10301;
constexpr int kFlagAcneLight = 10256;
constexpr int kFlagAcne = 0;

// Service-engine global coefficients.
constexpr int kCoefGenderMakeup = 0;
constexpr int kCoefRetouch = 1;
constexpr int kCoefFaceShadowLight = 2;

// The preview's defaults, applied in this order.
constexpr std::pair<int, float> kPreviewDefaults[] = {
    {0, 0.0f},     {1, 0.0f},     {2, 0.0f},     {4, 0.0f},     {5, 0.0f},     {6, 0.0f},
    {7, 0.0f},     {8, 0.0f},     {9, 0.0f},     {10, 0.0f},    {11, 0.0f},    {108, 0.0f},
    {200, 0.0f},   {202, 0.5f},   {204, 0.5f},   {205, 0.5f},   {201, 0.0f},   {206, 0.5f},
    {207, 0.5f},   {208, 0.5f},   {225, 0.5f},   {226, 0.5f},   {203, 0.5f},   {209, 0.5f},
    {210, 0.5f},   {211, 0.5f},   {212, 0.5f},   {213, 0.5f},   {214, 0.5f},   {215, 0.5f},
    {216, 0.5f},   {224, 0.5f},   {217, 0.5f},   {218, 0.5f},   {219, 0.5f},   {220, 0.5f},
    {221, 0.5f},   {223, 0.5f},   {222, 0.0f},   {227, 0.5f},   {228, 0.5f},   {230, 0.0f},
    {232, 0.0f},   {238, 0.0f},   {300, 0.0f},   {301, 0.0f},   {302, 0.0f},   {304, 0.0f},
    {305, 0.0f},   {10001, 0.0f}, {10000, 0.0f}, {10201, 0.0f}, {10103, 0.0f}, {10250, 0.0f},
    {10251, 0.0f}, {10252, 0.0f},
};
static_assert(sizeof(kPreviewDefaults) / sizeof(kPreviewDefaults[0]) == 56,
              "the preview default table has 56 pairs");

}  // namespace

int PrismoraPreviewImpl::SetUniqueSliderParamFlag(int flag, float value) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  m_mapUniqueSlider[flag] = value;
  if (m_refiner.IsMappingFlag(flag)) {
    return m_refiner.SetMappingParamValue(
        flag,
        [this](int destination, float mapped) {
          LV_LOGV(LV_TAG_SDK, "[%s][%d] f=%d v=%f", "PrismoraPreview SetUniqueParamValue", __LINE__,
                  destination, mapped);
          return UpdateEffectParamsValueImpl(destination, mapped);
        },
        value);
  }
  if (m_refiner.IsProcessFlag(flag)) return UpdateEffectParamsValueImpl(flag, value);
  LV_LOGV(LV_TAG_SDK, "[%s][%d], is Single Slider Input Skip flag=%d value=%f",
          "SetUniqueSliderParamFlag", __LINE__, flag, value);
  return 0;
}

int PrismoraPreviewImpl::UpdateEffectParamsValue(int flag, float value) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  return UpdateEffectParamsValueImpl(flag, value);
}

int PrismoraPreviewImpl::UpdateEffectParamsValueImpl(int flag, float value) {
  m_mapParameter[flag] = value;
  const LVCore::DebugConfig& debug = LVCore::DebugConfig::GetInstance();
  switch (flag) {
    case kFlagGenderMakeupSwitch:
      if (m_pServiceEngine)
        m_pServiceEngine->SetGlobalCoef(kCoefGenderMakeup, value > 0 ? 1.0f : 0.0f);
      return 0;
    case kFlagFaceRetouchEnvLight:
      if (debug.EnableFaceRetouchEnvLightDebug) return 0;
      if (value > 0) {
        m_bOuterEnvEnable_FaceRetouch = true;
      } else {
        m_bOuterEnvEnable_FaceRetouch = false;
        m_fEnvRetouchFactor = 1.0f;
        m_fEnvRetouchFactorPrev = 1.0f;
        if (m_pServiceEngine) m_pServiceEngine->SetGlobalCoef(kCoefRetouch, 1.0f);
      }
      return 0;
    case kFlagMakeupEnvLight:
      if (debug.EnableMakeupEnvLightDebug) return 0;
      if (value > 0) {
        m_bOuterEnvEnable = true;
      } else {
        m_bOuterEnvEnable = false;
        m_nEnvCounter = 0;
        m_fEnvLightFactor = 1.0f;
        m_fEnvLightFactorPrev = 1.0f;
        if (m_pServiceEngine) m_pServiceEngine->SetGlobalCoef(kCoefFaceShadowLight, 1.0f);
      }
      return 0;
    default:
      SetEffectParamsValue(flag, -1, value);
      return 0;
  }
}

int PrismoraPreviewImpl::SetEffectParamsValue(int flag, int faceId, float value) {
  if (!m_bIsInit) return 0;
  if (flag == kFlagDehaze) {
    m_bEnableDehaze = value > 0;
    return 0;
  }
  if ((flag == kFlagAcneLight || flag == kFlagAcne) && faceId == -1) {
    m_fAcneLightStrength = value;
  }
  const bool anySet =
      SetSlotsParamValue(m_pPreviewObj.get(), m_mapEffectConfig, flag, faceId, value, LV_TAG_SDK);
  if (anySet && LVCore::DebugConfig::GetInstance().EnablePrismoraPreviewParamLog) {
    m_framesUtils.GetEffectParamsLog().RecordParam(flag, faceId, value);
  }
  return 0;
}

float PrismoraPreviewImpl::GetEffectParamsValue(int flag, bool recordedOnly) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  const auto recorded = m_mapParameter.find(flag);
  if (recorded != m_mapParameter.end()) return recorded->second;
  return recordedOnly ? 0.0f : GetEngineParamsValue(flag);
}

std::map<int32_t, std::string> PrismoraPreviewImpl::GetEffectSlotPaths() const {
  return EffectSlotPaths(m_mapEffectConfig);
}

float PrismoraPreviewImpl::GetEngineParamsValue(int32_t flag) {
  if (!m_bIsInit) return -1.0f;
  float engineValue = -1.0f;
  if (GetSlotsParamValue(m_pPreviewObj.get(), m_mapEffectConfig, flag, LV_TAG_SDK, engineValue)) {
    return engineValue;
  }
  const auto recorded = m_mapParameter.find(flag);
  if (recorded != m_mapParameter.end()) return recorded->second + 100.0f;
  LV_LOGV(LV_TAG_SDK, "[%s][%d], Does not support parameterFlag=%d ", "GetEngineParamsValue",
          __LINE__, flag);
  return -1.0f;
}

int PrismoraPreviewImpl::ResetEffectParams() {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  return ResetEffectParamsImpl();
}

int PrismoraPreviewImpl::ResetEffectParamsImpl() {
  for (const auto& [flag, value] : kPreviewDefaults) {
    SetEffectParamsValue(flag, -1, value);
    const auto recorded = m_mapParameter.find(flag);
    if (recorded != m_mapParameter.end()) recorded->second = value;
  }
  m_mapUniqueSlider.clear();
  if (LVCore::DebugConfig::GetInstance().EnablePrismoraPreviewParamLog) {
    m_framesUtils.GetEffectParamsLog().ResetFaceParams();
  }
  return 0;
}

}  // namespace Lucernova

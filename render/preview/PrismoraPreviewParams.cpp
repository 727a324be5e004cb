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

// Renderer switches among the parameter flags, beside the shared ones.
constexpr int kFlagAcneLight = 10256;
// Either this flag or kFlagAcneLight moves m_fAcneLightStrength, so the later of the two wins.
constexpr int kFlagAcne = 0;

}  // namespace

// The raw slider value is kept in m_mapUniqueSlider before routing, so it stays there even when
// the flag is neither a mapping nor a process flag and goes no further than the log line.
int PrismoraPreviewImpl::SetUniqueSliderParamFlag(int flag, float value) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  if (!IsFiniteParamValue(flag, value, "SetUniqueSliderParamFlag", LV_TAG_SDK)) {
    return kLucernovaErrorCode_NonFiniteValue;
  }
  m_mapUniqueSlider[flag] = value;
  if (m_refiner.IsMappingFlag(flag)) {
    // Each destination the refiner reports takes the full update route, so m_mapParameter gets the
    // mapped value under the destination's flag, while the slider's own input stays in
    // m_mapUniqueSlider.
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
  // Also the end of the slider mapping, whose arithmetic may overflow a finite input.
  if (!IsFiniteParamValue(flag, value, "UpdateEffectParamsValue", LV_TAG_SDK)) {
    return kLucernovaErrorCode_NonFiniteValue;
  }
  // Recorded ahead of the switch, so the value can be queried even before Initialize, when the
  // cells take nothing, or when a debug setting below ends the case early. A non-finite value has
  // already returned, leaving the earlier record in place.
  m_mapParameter[flag] = value;
  const LVCore::DebugConfig& debug = LVCore::DebugConfig::GetInstance();
  switch (flag) {
    case kParamFlagGenderMakeupSwitch:
      if (m_pServiceEngine)
        m_pServiceEngine->SetGlobalCoef(ServiceEngine::kGlobalCoefGenderMakeup,
                                        value > 0 ? 1.0f : 0.0f);
      return 0;
    case kParamFlagFaceRetouchEnvLight:
      if (debug.EnableFaceRetouchEnvLightDebug) return 0;
      if (value > 0) {
        m_bOuterEnvEnable_FaceRetouch = true;
      } else {
        m_bOuterEnvEnable_FaceRetouch = false;
        // Switching off must undo the last factor in all three places: the current value, the
        // previous one and the coefficient held by the engine. Switching on sends nothing here and
        // only raises the flag.
        m_fEnvRetouchFactor = 1.0f;
        m_fEnvRetouchFactorPrev = 1.0f;
        if (m_pServiceEngine)
          m_pServiceEngine->SetGlobalCoef(ServiceEngine::kGlobalCoefRetouch, 1.0f);
      }
      return 0;
    case kParamFlagMakeupEnvLight:
      if (debug.EnableMakeupEnvLightDebug) return 0;
      if (value > 0) {
        m_bOuterEnvEnable = true;
      } else {
        m_bOuterEnvEnable = false;
        // The makeup switch also restarts its frame counter, which the retouch branch leaves
        // alone.
        m_nEnvCounter = 0;
        m_fEnvLightFactor = 1.0f;
        m_fEnvLightFactorPrev = 1.0f;
        if (m_pServiceEngine)
          m_pServiceEngine->SetGlobalCoef(ServiceEngine::kGlobalCoefFaceShadowLight, 1.0f);
      }
      return 0;
    default:
      // The result can be dropped: the value has passed the same finite check, and the remaining
      // paths of the call return 0.
      SetEffectParamsValue(flag, -1, value);
      return 0;
  }
}

int PrismoraPreviewImpl::SetEffectParamsValue(int flag, int faceId, float value) {
  if (!IsFiniteParamValue(flag, value, "SetEffectParamsValue", LV_TAG_SDK)) {
    return kLucernovaErrorCode_NonFiniteValue;
  }
  if (!m_bIsInit) return 0;
  // Handled before the cells, which never see this flag; faceId is ignored and only the sign
  // counts, so 0.3 turns dehaze on and 0 or -1 turns it off.
  if (flag == kParamFlagDehaze) {
    m_bEnableDehaze = value > 0;
    return 0;
  }
  // A value for a single face leaves the shared strength unchanged. The strength is stored whether
  // or not a slot takes the flag.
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
  // An unknown flag gives 0 with recordedOnly but -1 from the engine query. As the record lookup
  // has already missed, the +100 form of a recorded value cannot come back through this call.
  return recordedOnly ? 0.0f : GetEngineParamsValue(flag);
}

std::map<int32_t, std::string> PrismoraPreviewImpl::GetEffectSlotPaths() const {
  return EffectSlotPaths(m_mapEffectConfig);
}

float PrismoraPreviewImpl::GetEngineParamsValue(int32_t flag) {
  if (!m_bIsInit) return -1.0f;
  float value = -1.0f;
  if (SlotsOrRecordedParamValue(m_pPreviewObj.get(), m_mapEffectConfig, m_mapParameter, flag,
                                LV_TAG_SDK, value)) {
    return value;
  }
  LV_LOGV(LV_TAG_SDK, "[%s][%d], Does not support parameterFlag=%d ", "GetEngineParamsValue",
          __LINE__, flag);
  return -1.0f;
}

int PrismoraPreviewImpl::ResetEffectParams() {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  return ResetEffectParamsImpl();
}

// Goes through SetEffectParamsValue, so defaults reach the cells without creating new records.
// Flags outside kDefaultEffectParams keep both their cell values and their records.
int PrismoraPreviewImpl::ResetEffectParamsImpl() {
  for (const auto& [flag, value] : kDefaultEffectParams) {
    SetEffectParamsValue(flag, -1, value);
    const auto recorded = m_mapParameter.find(flag);
    // Only an existing record is overwritten: a flag recorded as 0.8 with a default of 0 reads 0
    // afterwards, and one never recorded stays absent.
    if (recorded != m_mapParameter.end()) recorded->second = value;
  }
  m_mapUniqueSlider.clear();
  if (LVCore::DebugConfig::GetInstance().EnablePrismoraPreviewParamLog) {
    m_framesUtils.GetEffectParamsLog().ResetFaceParams();
  }
  return 0;
}

}  // namespace Lucernova

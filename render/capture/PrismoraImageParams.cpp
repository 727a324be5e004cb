// The capture renderer's effect parameters: the slider path through the extra options, the
// value setter with the renderer's own switches, the hand-over to the cells, the queries,
// the defaults applied after every load and the per-face values of a capture.

#include <utility>

#include "config/DebugConfig.h"
#include "config/log/Log.h"
#include "effect/engine/EngineInterface.h"
#include "render/capture/PrismoraImageImpl.h"
#include "render/common/EffectSlotParams.h"
#include "service/core/ServiceEngineInterface.h"

namespace Lucernova {

namespace {

// Renderer switches among the parameter flags, beside the shared ones.
constexpr int kFlagBlackHead = 10201;
// A plain engine flag with no case of its own in UpdateEffectParamsValueImpl, so its value is both
// recorded and sent on to the effect slots. RefineCaptureParams later reads the recorded value
// back and shares it out per face.
constexpr int kFlagMakeup = 301;

// Looks up without operator[], which would insert a zero entry; GetEffectParamsValue would then
// answer that 0 instead of asking the engine.
float RecordedOrZero(const std::map<int32_t, float>& recorded, int flag) {
  const auto found = recorded.find(flag);
  return found == recorded.end() ? 0.0f : found->second;
}

}  // namespace

int PrismoraImageImpl::SetUniqueSliderParamFlag(int flag, float value) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  LV_LOGI(LV_TAG_SERVICE, "[%s][%d] flag = %d, value = %f, this = %p", "SetUniqueSliderParamFlag",
          __LINE__, flag, value, static_cast<void*>(this));
  if (!IsFiniteParamValue(flag, value, "SetUniqueSliderParamFlag", LV_TAG_SERVICE)) {
    return kLucernovaErrorCode_NonFiniteValue;
  }
  // Records the raw slider position, even for a flag that neither branch below takes. Mapped
  // results go to m_mapParameter under their destination flags, so the two maps hold different
  // quantities.
  m_mapUniqueSlider[flag] = value;
  if (m_refiner.IsMappingFlag(flag)) {
    // One slider may reach the engine through other flags: the callback gets each destination with
    // its mapped value. It calls the Impl form because the owner guard is already held here.
    return m_refiner.SetMappingParamValue(
        flag,
        [this](int destination, float mapped) {
          LV_LOGV(LV_TAG_SERVICE, "[%s][%d] f=%d v=%f", "PrismoraImage SetUniqueParamValue",
                  __LINE__, destination, mapped);
          return UpdateEffectParamsValueImpl(destination, mapped);
        },
        value);
  }
  if (m_refiner.IsProcessFlag(flag)) return UpdateEffectParamsValueImpl(flag, value);
  LV_LOGV(LV_TAG_SERVICE, "[%s][%d], is Single Slider Input Skip flag=%d value=%f",
          "SetUniqueSliderParamFlag", __LINE__, flag, value);
  return 0;
}

int PrismoraImageImpl::UpdateEffectParamsValue(int flag, float value) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  return UpdateEffectParamsValueImpl(flag, value);
}

int PrismoraImageImpl::UpdateEffectParamsValueImpl(int flag, float value) {
  // Also the end of the slider mapping, whose arithmetic may overflow a finite input.
  if (!IsFiniteParamValue(flag, value, "UpdateEffectParamsValue", LV_TAG_SERVICE)) {
    // Returns before the map is written, so a refused value leaves the last good one recorded.
    return kLucernovaErrorCode_NonFiniteValue;
  }
  // Recorded before the switch and before any init check. A value of 0.4 set before init stops in
  // SetEffectParamsValue, yet GetEffectParamsValue still answers 0.4.
  m_mapParameter[flag] = value;
  const LVCore::DebugConfig& debug = LVCore::DebugConfig::GetInstance();
  switch (flag) {
    case kParamFlagGenderMakeupSwitch:
      SetGlobalFloat(ServiceEngine::kGlobalCoefGenderMakeup, value > 0 ? 1.0f : 0.0f);
      return 0;
    case kParamFlagFaceRetouchEnvLight:
      // With the debug switch on, the value is recorded but the renderer's own state stays as it
      // is.
      if (debug.EnableFaceRetouchEnvLightDebug) return 0;
      if (value > 0) {
        m_bOuterEnvEnable_FaceRetouch = true;
      } else {
        m_bOuterEnvEnable_FaceRetouch = false;
        // Switching off writes the neutral factor 1.0 to both the member and the engine global, so
        // the last environment factor does not linger. Switching on only raises the flag.
        m_fEnvRetouchFactor = 1.0f;
        SetGlobalFloat(ServiceEngine::kGlobalCoefRetouch, 1.0f);
      }
      return 0;
    case kParamFlagMakeupEnvLight:
      if (debug.EnableMakeupEnvLightDebug) return 0;
      if (value > 0) {
        m_bOuterEnvEnable = true;
      } else {
        m_bOuterEnvEnable = false;
        SetGlobalFloat(ServiceEngine::kGlobalCoefFaceShadowLight, 1.0f);
      }
      return 0;
    default:
      return SetEffectParamsValue(flag, -1, value);
  }
}

// Sends one value to the slots without recording it in m_mapParameter. A faceId of -1 stands for
// no particular face; RefineCaptureParams passes real ids, and its per-face values therefore never
// replace the caller's recorded setting.
int PrismoraImageImpl::SetEffectParamsValue(int flag, int faceId, float value) {
  if (!IsFiniteParamValue(flag, value, "SetEffectParamsValue", LV_TAG_SERVICE)) {
    return kLucernovaErrorCode_NonFiniteValue;
  }
  if (!m_bIsInit) return 0;
  const bool anySet = SetSlotsParamValue(m_pEffectEngine.get(), m_mapEffectConfig, flag, faceId,
                                         value, LV_TAG_SERVICE);
  if (anySet && LVCore::DebugConfig::GetInstance().EnablePrismoraCaptureParamLog) {
    m_framesUtils.GetEffectParamsLog().RecordParam(flag, faceId, value);
  }
  // These two members follow the value whether or not a slot took it, but not before init, since
  // the early return comes first.
  if (flag == kFlagBlackHead) m_fBlackHeadDegree = value;
  if (flag == kParamFlagDehaze) m_bEnableDehaze = value > 0;
  return 0;
}

float PrismoraImageImpl::GetEffectParamsValue(int flag) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  const auto recorded = m_mapParameter.find(flag);
  // The recorded value wins over the engine's, so the caller reads back what was last set.
  if (recorded != m_mapParameter.end()) return recorded->second;
  return GetEngineParamsValue(flag);
}

float PrismoraImageImpl::GetEngineParamsValue(int32_t flag) {
  // -1 answers both "not initialised" and "flag not supported"; a caller can't tell them apart by
  // the value.
  if (!m_bIsInit) return -1.0f;
  float value = -1.0f;
  if (SlotsOrRecordedParamValue(m_pEffectEngine.get(), m_mapEffectConfig, m_mapParameter, flag,
                                LV_TAG_SERVICE, value)) {
    return value;
  }
  LV_LOGV(LV_TAG_SERVICE, "[%s][%d], Does not support parameterFlag=%d", "GetEngineParamsValue",
          __LINE__, flag);
  return -1.0f;
}

int PrismoraImageImpl::ResetEffectParams() {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  return ResetEffectParamsImpl();
}

int PrismoraImageImpl::ResetEffectParamsImpl() {
  LV_LOGI(LV_TAG_SERVICE, "[%s][%d], this = %p", "ResetEffectParams", __LINE__,
          static_cast<void*>(this));
  for (const auto& [flag, value] : kDefaultEffectParams) {
    SetEffectParamsValue(flag, -1, value);
    const auto recorded = m_mapParameter.find(flag);
    // Only flags already in the map are overwritten. A flag that was never set stays absent, so
    // queries for it still go on to GetEngineParamsValue.
    if (recorded != m_mapParameter.end()) recorded->second = value;
  }
  m_mapUniqueSlider.clear();
  if (LVCore::DebugConfig::GetInstance().EnablePrismoraCaptureParamLog) {
    m_framesUtils.GetEffectParamsLog().ResetFaceParams();
  }
  return 0;
}

void PrismoraImageImpl::RefineCaptureParams(const FaceFeatures* faces) {
  // Both values come from the map, not the engine, whose per-face values may differ after an
  // earlier capture.
  const float genderSwitch = RecordedOrZero(m_mapParameter, kParamFlagGenderMakeupSwitch);
  const float makeup = RecordedOrZero(m_mapParameter, kFlagMakeup);
  if (faces != nullptr && m_packetOption.EnableGenderMakeup && faces->getFaceCount() > 0) {
    const int maleFlag = m_packetOption.MaleMakeupFlag;
    for (size_t i = 0; i < faces->getFaceCount(); ++i) {
      const FaceAttributes face = ReadFaceAttributes(*faces, i);
      // Both flags are written for each face in every branch, so a value left from an earlier
      // capture is cleared. With makeup 0.6 and the switch off, a male face gets 0.6 on maleFlag
      // and 0 on kFlagMakeup; other faces get the reverse. With the switch on, all faces get 0.6
      // on kFlagMakeup.
      if (genderSwitch > 0) {
        SetEffectParamsValue(maleFlag, face.faceId, 0.0f);
        SetEffectParamsValue(kFlagMakeup, face.faceId, makeup);
      } else if (IsMaleFace(face.maleScore, face.femaleScore)) {
        SetEffectParamsValue(maleFlag, face.faceId, makeup);
        SetEffectParamsValue(kFlagMakeup, face.faceId, 0.0f);
      } else {
        SetEffectParamsValue(maleFlag, face.faceId, 0.0f);
        SetEffectParamsValue(kFlagMakeup, face.faceId, makeup);
      }
    }
  }
  // Runs with null faces too. The refiner passes value before faceId while SetEffectParamsValue
  // takes faceId first; int and float convert silently, so a swapped pair would still compile.
  m_refiner.RefineParamsValue(faces, [this](int flag, float value, int faceId) {
    return SetEffectParamsValue(flag, faceId, value);
  });
  UpdateEnvFactors();
}

}  // namespace Lucernova

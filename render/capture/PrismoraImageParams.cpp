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

// Renderer switches among the parameter flags.
constexpr int kFlagDehaze = 10100;
constexpr int kFlagMakeupEnvLight = 10101;
constexpr int kFlagFaceRetouchEnvLight = 10102;
constexpr int kFlagGenderMakeupSwitch = 10301;
constexpr int kFlagBlackHead = 10201;
constexpr int kFlagMakeup = 301;

// Service-engine global values.
constexpr int kGlobalGenderMakeup = 0;
constexpr int kGlobalRetouch = 1;
constexpr int kGlobalFaceShadowLight = 2;

// The capture's defaults, applied in this order.
constexpr std::pair<int, float> kCaptureDefaults[] = {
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
static_assert(sizeof(kCaptureDefaults) / sizeof(kCaptureDefaults[0]) == 56,
              "the capture default table has 56 pairs");

float RecordedOrZero(const std::map<int32_t, float>& recorded, int flag) {
  const auto found = recorded.find(flag);
  return found == recorded.end() ? 0.0f : found->second;
}

}  // namespace

int PrismoraImageImpl::SetUniqueSliderParamFlag(int flag, float value) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  LV_LOGI(LV_TAG_SERVICE, "[%s][%d] flag = %d, value = %f, this = %p", "SetUniqueSliderParamFlag",
          __LINE__, flag, value, static_cast<void*>(this));
  m_mapUniqueSlider[flag] = value;
  if (m_refiner.IsMappingFlag(flag)) {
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
  m_mapParameter[flag] = value;
  const LVCore::DebugConfig& debug = LVCore::DebugConfig::GetInstance();
  switch (flag) {
    case kFlagGenderMakeupSwitch:
      SetGlobalFloat(kGlobalGenderMakeup, value > 0 ? 1.0f : 0.0f);
      return 0;
    case kFlagFaceRetouchEnvLight:
      if (debug.EnableFaceRetouchEnvLightDebug) return 0;
      if (value > 0) {
        m_bOuterEnvEnable_FaceRetouch = true;
      } else {
        m_bOuterEnvEnable_FaceRetouch = false;
        m_fEnvRetouchFactor = 1.0f;
        SetGlobalFloat(kGlobalRetouch, 1.0f);
      }
      return 0;
    case kFlagMakeupEnvLight:
      if (debug.EnableMakeupEnvLightDebug) return 0;
      if (value > 0) {
        m_bOuterEnvEnable = true;
      } else {
        m_bOuterEnvEnable = false;
        SetGlobalFloat(kGlobalFaceShadowLight, 1.0f);
      }
      return 0;
    default:
      return SetEffectParamsValue(flag, -1, value);
  }
}

int PrismoraImageImpl::SetEffectParamsValue(int flag, int faceId, float value) {
  if (!m_bIsInit) return 0;
  const bool anySet = SetSlotsParamValue(m_pEffectEngine.get(), m_mapEffectConfig, flag, faceId,
                                         value, LV_TAG_SERVICE);
  if (anySet && LVCore::DebugConfig::GetInstance().EnablePrismoraCaptureParamLog) {
    m_framesUtils.GetEffectParamsLog().RecordParam(flag, faceId, value);
  }
  if (flag == kFlagBlackHead) m_fBlackHeadDegree = value;
  if (flag == kFlagDehaze) m_bEnableDehaze = value > 0;
  return 0;
}

float PrismoraImageImpl::GetEffectParamsValue(int flag) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  const auto recorded = m_mapParameter.find(flag);
  if (recorded != m_mapParameter.end()) return recorded->second;
  return GetEngineParamsValue(flag);
}

float PrismoraImageImpl::GetEngineParamsValue(int32_t flag) {
  if (!m_bIsInit) return -1.0f;
  float engineValue = -1.0f;
  if (GetSlotsParamValue(m_pEffectEngine.get(), m_mapEffectConfig, flag, LV_TAG_SERVICE,
                         engineValue)) {
    return engineValue;
  }
  const auto recorded = m_mapParameter.find(flag);
  if (recorded != m_mapParameter.end()) return recorded->second + 100.0f;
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
  for (const auto& [flag, value] : kCaptureDefaults) {
    SetEffectParamsValue(flag, -1, value);
    const auto recorded = m_mapParameter.find(flag);
    if (recorded != m_mapParameter.end()) recorded->second = value;
  }
  m_mapUniqueSlider.clear();
  if (LVCore::DebugConfig::GetInstance().EnablePrismoraCaptureParamLog) {
    m_framesUtils.GetEffectParamsLog().ResetFaceParams();
  }
  return 0;
}

void PrismoraImageImpl::RefineCaptureParams(const FaceFeatures* faces) {
  const float genderSwitch = RecordedOrZero(m_mapParameter, kFlagGenderMakeupSwitch);
  const float makeup = RecordedOrZero(m_mapParameter, kFlagMakeup);
  if (faces != nullptr && m_packetOption.EnableGenderMakeup && faces->getFaceCount() > 0) {
    const int maleFlag = m_packetOption.MaleMakeupFlag;
    for (size_t i = 0; i < faces->getFaceCount(); ++i) {
      const FaceAttributes face = ReadFaceAttributes(*faces, i);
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
  m_refiner.RefineParamsValue(faces, [this](int flag, float value, int faceId) {
    return SetEffectParamsValue(flag, faceId, value);
  });
  UpdateEnvFactors();
}

}  // namespace Lucernova

#include "service/core/GlobalStateService.h"

#include <cmath>
#include <limits>
#include <vector>

#include "config/log/Log.h"
#include "core/Json.h"
#include "service/core/FileManager.h"
#include "service/core/RequireDataService.h"
#include "service/core/ServiceContext.h"
#include "service/image/Image.h"

namespace ServiceEngine {

namespace {

using LVCore::JsonFind;
using LVCore::lv_json;

// A float setting: numbers and booleans; other types raise the reader's type error. Values
// beyond the float range become infinities rather than an undefined narrowing.
float JsonToFloat(const lv_json& value) {
  const long double d = value.get<long double>();
  if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
  if (d > static_cast<long double>(std::numeric_limits<float>::max()))
    return std::numeric_limits<float>::infinity();
  if (d < -static_cast<long double>(std::numeric_limits<float>::max()))
    return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

void ReadInt(const lv_json& node, const char* key, int32_t& member) {
  if (const lv_json* value = JsonFind(node, key)) member = LVCore::JsonToInt32(*value);
}

void ReadBool(const lv_json& node, const char* key, bool& member) {
  if (const lv_json* value = JsonFind(node, key)) member = value->get<bool>();
}

void ReadFloat(const lv_json& node, const char* key, float& member) {
  if (const lv_json* value = JsonFind(node, key)) member = JsonToFloat(*value);
}

// Whole values only: the number is truncated toward zero first.
void ReadWholeFloat(const lv_json& node, const char* key, float& member) {
  if (const lv_json* value = JsonFind(node, key))
    member = static_cast<float>(LVCore::JsonToInt32(*value));
}

}  // namespace

GlobalStateService::GlobalStateService()
    : m_mapGlobalCoef{{0, 1.0f}, {1, 1.0f}, {2, 1.0f}, {3, 1.0f}, {4, 1.0f}},
      m_pScratchBlock(new uint8_t[kScratchBlockSize]()) {}

GlobalStateService::~GlobalStateService() = default;

void GlobalStateService::LoadGlobalConfig(const char* path) {
  if (path == nullptr || *path == '\0') return;
  lv_json config;
  if (!FileManager::ParseWithJsonFile(path, config)) return;

  ReadInt(config, "MaxStashFaceCount", m_nMaxStashFaceCount);
  ReadInt(config, "MaxSkeletonCount", m_nMaxSkeletonCount);
  ReadInt(config, "ChildAgeThreshold", m_nChildAgeThreshold);
  ReadInt(config, "YouthAgeThreshold", m_nYouthAgeThreshold);
  ReadInt(config, "ElderlyAgeThreshold", m_nElderlyAgeThreshold);
  ReadInt(config, "OlderAgeThreshold", m_nOlderAgeThreshold);

  if (const lv_json* range = JsonFind(config, "SmallFaceRatioRange")) {
    if (range->is_array() && range->size() < 2) {
      LV_LOGE(LV_TAG_SERVICE,
              "GlobalStateService::%s::SmallFaceRatioRange needs [lower, upper], got %zu "
              "element(s); the range stays [%f, %f]",
              __FUNCTION__, range->size(), m_stSmallFaceRatioRange.fLower,
              m_stSmallFaceRatioRange.fUpper);
    } else {
      // Percent in the file.
      const int32_t lower = LVCore::JsonToInt32(range->at(0));
      const int32_t upper = LVCore::JsonToInt32(range->at(1));
      m_stSmallFaceRatioRange.fUpper = static_cast<float>(upper * 0.01);
      m_stSmallFaceRatioRange.fLower = static_cast<float>(lower * 0.01);
      m_stSmallFaceRatioRange.fSpan =
          m_stSmallFaceRatioRange.fUpper - m_stSmallFaceRatioRange.fLower;
    }
  }

  ReadBool(config, "ResizeMouthSegmentMask", m_bResizeMouthSegmentMask);
  ReadBool(config, "ResizeFaceParsing", m_bResizeFaceParsing);

  if (const lv_json* uvMap = JsonFind(config, "UVMapOptions")) {
    ReadInt(*uvMap, "SizeFactor", m_nSizeFactor);
    ReadInt(*uvMap, "PreviewSampleType", m_nPreviewSampleType);
    ReadInt(*uvMap, "CaptureSampleType", m_nCaptureSampleType);
  }

  if (const lv_json* refine = JsonFind(config, "FacialRefineOptions")) {
    ReadWholeFloat(*refine, "EdgeSuppressionFactor", m_fEdgeSuppressionFactor);
    if (JsonFind(*refine, "OffsetExpandFactor") != nullptr) {
      float expandFactor = 0.0f;
      ReadWholeFloat(*refine, "OffsetExpandFactor", expandFactor);
      if (expandFactor > 0.0f) {
        m_fOffsetExpandFactor = expandFactor;
      } else {
        // Every offset filter divides by it.
        LV_LOGE(LV_TAG_SERVICE,
                "GlobalStateService::%s::OffsetExpandFactor %.0f is not above 0, %.1f is kept",
                __FUNCTION__, expandFactor, kDefaultOffsetExpandFactor);
        m_fOffsetExpandFactor = kDefaultOffsetExpandFactor;
      }
    }
  }

  if (const lv_json* shelter = JsonFind(config, "ShelterOptions")) {
    struct Part {
      const char* key;
      bool* enable;
      ShelterParam* param;  // null: the part has a switch only
    };
    const Part parts[] = {
        {"SpecialLipPart", &m_bSpecialLipPart, &m_stSpecialLipParam},
        {"NormalLipPart", &m_bNormalLipPart, &m_stNormalLipParam},
        {"EyePart", &m_bEyePart, &m_stEyeParam},
        {"SideEyePart", &m_bSideEyePart, &m_stSideEyeParam},
        {"EyePupilPart", &m_bEyePupilPart, nullptr},
        {"BigAnglePart", &m_bBigAnglePart, nullptr},
        {"NosePart", &m_bNosePart, &m_stNoseParam},
        {"PointOutPart", &m_bPointOutPart, &m_stPointOutParam},
    };
    for (const Part& part : parts) {
      const lv_json* node = JsonFind(*shelter, part.key);
      if (node == nullptr) continue;
      ReadBool(*node, "Enable", *part.enable);
      // The parameters of a part that stays switched off are not read.
      if (part.param == nullptr || !*part.enable) continue;
      ReadInt(*node, "PointThreshold", part.param->nPointThreshold);
      ReadFloat(*node, "AvgVisThreshold", part.param->fAvgVisThreshold);
      ReadFloat(*node, "VisThreshold", part.param->fVisThreshold);
      ReadInt(*node, "FrameCount", part.param->nFrameCount);
    }
  }
}

float GlobalStateService::GetOffsetExpandFactor() const {
  return std::isfinite(m_fOffsetExpandFactor) && m_fOffsetExpandFactor > 0.0f
             ? m_fOffsetExpandFactor
             : kDefaultOffsetExpandFactor;
}

void GlobalStateService::ResetFrameData() {
  m_nProcWidth = 0;
  m_nProcHeight = 0;
  m_pSourceImage = nullptr;
}

bool GlobalStateService::SetSourceImage(Image* image) {
  RequireDataService* require =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetRequireDataService() : nullptr;
  if (require == nullptr || !require->IsRequire(kRequireSourceImage)) return true;
  m_pSourceImage = nullptr;
  if (image == nullptr || !image->m_bIsValid) return false;
  m_pSourceImage = image;
  return true;
}

void GlobalStateService::SetGlobalCoef(int type, float value) {
  float& coef = m_mapGlobalCoef[type];
  if (coef == value) return;
  coef = value;
  CallListeners(type == 0 ? m_mapSwitchListeners : m_mapCoefListeners);
}

float GlobalStateService::GetGlobalCoef(int type) const {
  const auto it = m_mapGlobalCoef.find(type);
  return it == m_mapGlobalCoef.end() ? 0.0f : it->second;
}

void GlobalStateService::CallListeners(const std::map<ListenerKey, Listener>& listeners) {
  // A listener may add or remove listeners while it runs: each key is looked up again
  // before its call, and the callback runs from a copy so that removing it is safe.
  std::vector<ListenerKey> keys;
  keys.reserve(listeners.size());
  for (const auto& entry : listeners) keys.push_back(entry.first);
  for (ListenerKey key : keys) {
    const auto it = listeners.find(key);
    if (it == listeners.end() || !it->second) continue;
    const Listener callback = it->second;
    callback();
  }
}

void GlobalStateService::AddSwitchListener(ListenerKey key, Listener listener) {
  m_mapSwitchListeners.erase(key);
  m_mapSwitchListeners.emplace(key, std::move(listener));
}

void GlobalStateService::RemoveSwitchListener(ListenerKey key) { m_mapSwitchListeners.erase(key); }

void GlobalStateService::AddCoefListener(ListenerKey key, Listener listener) {
  m_mapCoefListeners.erase(key);
  m_mapCoefListeners.emplace(key, std::move(listener));
}

void GlobalStateService::RemoveCoefListener(ListenerKey key) { m_mapCoefListeners.erase(key); }

void GlobalStateService::RegisterTip(const std::string& key, const std::string& tip) {
  const auto it = m_mapTips.find(key);
  if (it != m_mapTips.end() && !it->second.empty()) {
    LV_LOGE(LV_TAG_SERVICE,
            "GlobalStateService::%s::Key(%s) Tip %s failed, it has been registered in Service "
            "with tip %s",
            __FUNCTION__, key.c_str(), tip.c_str(), it->second.c_str());
    return;
  }
  m_mapTips[key] = tip;
}

std::string GlobalStateService::GetTip(const std::string& key) const {
  const auto it = m_mapTips.find(key);
  return it == m_mapTips.end() ? std::string() : it->second;
}

}  // namespace ServiceEngine

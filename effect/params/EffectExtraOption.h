#pragma once
// How the exported parameter values of a loaded effect configuration reach the effect
// engine: which flags pass straight on, which fixed values are set, which flags drive other
// parameters through curves, and which of those follow the faces gradually.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/Json.h"

namespace Lucernova {

// Per-face scale factors chosen by a face's gender and age; a negative age factor lets the
// gender decide.
struct GenderAgeFactors {
  float FemaleFactor = 1.0f;
  float MaleFactor = 1.0f;
  float ChildFactor = 1.0f;
  float YouthFactor = 1.0f;
  float ElderlyFactor = 1.0f;
  float OlderFactor = 1.0f;
};

// An effect parameter set to a fixed value whenever a configuration is loaded.
struct FixValueItem {
  int32_t Flag = -1;
  float Value = 0.0f;
  bool HasDegree = false;  // Factors scale the value per face
  GenderAgeFactors Factors;
};

// One destination of a mapped flag: the curve from UI value to effect value.
struct MappingItem {
  int32_t Flag = -1;
  std::vector<float> UIValue;
  std::vector<float> EffectValue;  // as long as UIValue
  bool HasDegree = false;          // Factors scale the mapped value per face
  GenderAgeFactors Factors;
};

// The mapping curve: piecewise linear through (uiValues[i], effectValues[i]) on the first
// segment uiValues[i] <= value <= uiValues[i + 1]. The value passes through unchanged when
// the lists differ in length, hold fewer than two points or no segment holds it; a
// zero-width segment that holds it gives the segment's start value.
float InterpolateParamValue(const std::vector<float>& uiValues,
                            const std::vector<float>& effectValues, float value);

class EffectExtraOption {
 public:
  // Chosen once, before any other call: capture mode reads the "Capture" lists and never the
  // gradient list, preview mode reads the "Preview" lists and the gradient list.
  void SetCaptureMode(bool capture) { m_bCaptureMode = capture; }
  bool IsCaptureMode() const { return m_bCaptureMode; }

  // Empties every list and clears the switches; the capture mode stays.
  void Reset();

  // Reads the extra-option file at `path`. A missing or unreadable file, or one whose "Type"
  // is not "EffectExtraOption", is logged and changes nothing. Malformed JSON or a value of
  // the wrong kind throws the JSON reader's exception; lists read before it keep their new
  // contents and the loaded mark keeps its previous value.
  void Load(const std::string& path);

  bool IsLoaded() const { return m_bLoaded; }
  int32_t GetRetouchFactorType() const { return m_nRetouchFactorType; }
  bool GetUVMapping() const { return m_bUVMapping; }
  bool IsNormalFlag(int32_t flag) const { return m_setNormalList.count(flag) != 0; }
  const std::set<int32_t>& GetNormalList() const { return m_setNormalList; }
  const std::vector<FixValueItem>& GetFixValues() const { return m_vecFixValues; }
  const std::map<int32_t, std::vector<MappingItem>>& GetMappingList() const {
    return m_mapMappingList;
  }
  // The items of a source flag, null when the flag is not mapped.
  const std::vector<MappingItem>* FindMapping(int32_t sourceFlag) const;
  const std::vector<int32_t>& GetGradientFlags() const { return m_vecGradientFlags; }
  const std::map<int32_t, MappingItem>& GetGradientMap() const { return m_mapGradient; }

 private:
  void LoadNormlList(const LVCore::lv_json& document);
  void LoadFixValueList(const LVCore::lv_json& document);
  void LoadMappingList(const LVCore::lv_json& document);
  void LoadGradientList(const LVCore::lv_json& document);
  const char* ModeKey() const { return m_bCaptureMode ? "Capture" : "Preview"; }

  bool m_bCaptureMode = false;
  bool m_bLoaded = false;
  int32_t m_nRetouchFactorType = -1;
  bool m_bUVMapping = false;
  std::set<int32_t> m_setNormalList;
  std::vector<FixValueItem> m_vecFixValues;
  std::map<int32_t, std::vector<MappingItem>> m_mapMappingList;
  std::vector<int32_t> m_vecGradientFlags;
  std::map<int32_t, MappingItem> m_mapGradient;
};

}  // namespace Lucernova

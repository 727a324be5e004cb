/*
 * Loads per-effect tuning from a JSON file and maps UI slider values to effect strengths. Load
 * checks the file's type, reads the scalar settings and then fills the lists, where entries under
 * "All" are joined by those under the key ModeKey returns. The gradient table is derived from the
 * mapping table, so it has to come after it. FindMapping then gives the curves for a source flag,
 * whose point arrays have the shape InterpolateParamValue takes.
 */
#include "effect/params/EffectExtraOption.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "config/log/Log.h"
#include "core/JsonFile.h"

namespace Lucernova {

using LVCore::JsonFind;
using LVCore::JsonToInt32;
using LVCore::lv_json;

namespace {

constexpr char kExtraOptionType[] = "EffectExtraOption";

// A number as float32. The reader's own cast is undefined beyond the float range; this
// saturates to infinity there. Other kinds go through the reader, which raises its type error.
float JsonToFloat(const lv_json& value) {
  if (value.is_number_float()) {
    const long double d = *value.get_ptr<const lv_json::number_float_t*>();
    // The limit is held in long double so that the comparison happens before narrowing.
    constexpr long double kMax = std::numeric_limits<float>::max();
    if (d > kMax) return std::numeric_limits<float>::infinity();
    if (d < -kMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
  }
  return value.get<float>();
}

// The array under `key`, null when the key is missing or holds something else.
const lv_json* FindArray(const lv_json* object, const char* key) {
  const lv_json* value = JsonFind(object, key);
  return value != nullptr && value->is_array() ? value : nullptr;
}

// Reads the factors a "DegreeParam" object gives; returns false when there is no object.
bool ReadDegreeParam(const lv_json& item, GenderAgeFactors& factors) {
  const lv_json* degree = JsonFind(item, "DegreeParam");
  if (degree == nullptr || !degree->is_object()) return false;
  // Ties each key to its destination, so a new factor needs one more row here. A missing key
  // leaves the value the field already had.
  const struct {
    const char* key;
    float* field;
  } fields[] = {
      {"FemaleFactor", &factors.FemaleFactor},   {"MaleFactor", &factors.MaleFactor},
      {"ChildFactor", &factors.ChildFactor},     {"YouthFactor", &factors.YouthFactor},
      {"ElderlyFactor", &factors.ElderlyFactor}, {"OlderFactor", &factors.OlderFactor},
  };
  for (const auto& f : fields) {
    if (const lv_json* v = JsonFind(degree, f.key)) *f.field = JsonToFloat(*v);
  }
  // True even for an object with none of the keys: it reports that "DegreeParam" exists, not that
  // a factor was set.
  return true;
}

// Replaces `values` once the key holds an array; a missing or different value returns false and
// leaves them untouched. An empty array succeeds with no values.
bool ReadFloatArray(const lv_json* item, const char* key, std::vector<float>& values) {
  const lv_json* array = FindArray(item, key);
  if (array == nullptr) return false;
  values.clear();
  values.reserve(array->size());
  for (const lv_json& element : *array) values.push_back(JsonToFloat(element));
  return true;
}

}  // namespace

// Piecewise linear lookup. With UI points 0, 50, 100 and effect points 0, 80, 100, a value of 75
// falls in the second segment and gives 80 + 20 * 25 / 50 = 90. A value outside the points, such
// as 120, comes back unchanged rather than clamped, as it does for fewer than two points or lists
// of unequal length.
float InterpolateParamValue(const std::vector<float>& uiValues,
                            const std::vector<float>& effectValues, float value) {
  const size_t n = uiValues.size();
  if (n < 2 || effectValues.size() != n) return value;
  for (size_t i = 0; i + 1 < n; ++i) {
    const float x0 = uiValues[i];
    const float x1 = uiValues[i + 1];
    // The UI points must ascend, as a descending pair can hold no value. The first segment that
    // fits wins, so with points 0, 50, 50, 100 the value 50 takes the effect value of the first
    // 50.
    if (!(x0 <= value && value <= x1)) continue;
    const float y0 = effectValues[i];
    // Equal neighbouring points hold only their own value: weight 0, no division.
    if (x1 == x0) return y0;
    return y0 + (effectValues[i + 1] - y0) * (value - x0) / (x1 - x0);
  }
  return value;
}

// Leaves m_bCaptureMode as it is. Load does not call this, so on a reused object a scalar setting
// absent from the new file keeps its earlier value unless Reset runs first.
void EffectExtraOption::Reset() {
  m_bLoaded = false;
  m_nRetouchFactorType = -1;
  m_bUVMapping = false;
  m_setNormalList.clear();
  m_vecFixValues.clear();
  m_mapMappingList.clear();
  m_vecGradientFlags.clear();
  m_mapGradient.clear();
}

const std::vector<MappingItem>* EffectExtraOption::FindMapping(int32_t sourceFlag) const {
  const auto it = m_mapMappingList.find(sourceFlag);
  // The pointer refers into the map, so Reset or another Load makes it invalid.
  return it == m_mapMappingList.end() ? nullptr : &it->second;
}

void EffectExtraOption::Load(const std::string& path) {
  lv_json document;
  const bool read = LVCore::LoadJsonFile(path.c_str(), document, false);
  LV_LOGD(LV_TAG_SDK, "[%s][%d], load ExtraOption: %s", __FUNCTION__, __LINE__, path.c_str());
  if (!read) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], parse ExtraOption config file failed: %s", __FUNCTION__,
            __LINE__, path.c_str());
    return;
  }
  const lv_json* type = JsonFind(document, "Type");
  // A "Type" that is not a string raises the reader's type error here, while the two scalar
  // settings below are skipped when they have the wrong kind.
  if (type == nullptr || type->get<std::string>() != kExtraOptionType) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], invalid ExtraOption config file: %s", __FUNCTION__, __LINE__,
            path.c_str());
    return;
  }

  if (const lv_json* v = JsonFind(document, "RetouchFactorType")) {
    if (v->is_number_integer()) m_nRetouchFactorType = JsonToInt32(*v);
  }
  if (const lv_json* v = JsonFind(document, "UVMapping")) {
    if (v->is_boolean()) m_bUVMapping = v->get<bool>();
  }

  LoadNormlList(document);
  LoadFixValueList(document);
  LoadMappingList(document);
  // Needs the mapping list already loaded, as it copies its items. In capture mode the gradient
  // members are not touched.
  if (!m_bCaptureMode) LoadGradientList(document);
  // Set last, so an exception in one of the lists does not mark the object as loaded.
  m_bLoaded = true;
}

void EffectExtraOption::LoadNormlList(const lv_json& document) {
  m_setNormalList.clear();
  const lv_json* list = JsonFind(document, "NormalList");
  if (list == nullptr) return;
  LV_LOGI(LV_TAG_SDK, "[%s][%d], NormalList is configured", __FUNCTION__, __LINE__);
  for (const char* key : {"All", ModeKey()}) {
    const lv_json* array = FindArray(list, key);
    if (array == nullptr) continue;
    for (const lv_json& element : *array) m_setNormalList.insert(JsonToInt32(element));
  }
}

void EffectExtraOption::LoadFixValueList(const lv_json& document) {
  m_vecFixValues.clear();
  const lv_json* list = JsonFind(document, "FixValueList");
  if (list == nullptr) return;
  LV_LOGI(LV_TAG_SDK, "[%s][%d], FixValueList is configured", __FUNCTION__, __LINE__);
  for (const char* key : {"All", ModeKey()}) {
    const lv_json* array = FindArray(list, key);
    if (array == nullptr) continue;
    for (const lv_json& element : *array) {
      FixValueItem item;
      const lv_json* flag = JsonFind(element, "Flag");
      const lv_json* value = JsonFind(element, "value");
      // The pair is taken together or not at all. An element without two numbers is still
      // appended, with the item's default Flag and Value, and may carry degree factors.
      if (flag != nullptr && value != nullptr && flag->is_number() && value->is_number()) {
        item.Flag = JsonToInt32(*flag);
        item.Value = JsonToFloat(*value);
      }
      item.HasDegree = ReadDegreeParam(element, item.Factors);
      m_vecFixValues.push_back(item);
    }
  }
}

void EffectExtraOption::LoadMappingList(const lv_json& document) {
  m_mapMappingList.clear();
  const lv_json* list = FindArray(&document, "MappingList");
  if (list == nullptr) return;
  LV_LOGI(LV_TAG_SDK, "[%s][%d], MappingList is configured", __FUNCTION__, __LINE__);
  for (const lv_json& group : *list) {
    const lv_json* source = JsonFind(group, "SrcFlag");
    // Without a numeric source flag there is no key to file the group under, so the whole group is
    // dropped and the next one is tried.
    if (source == nullptr || !source->is_number()) {
      LV_LOGE(LV_TAG_SDK, "[%s][%d], invalid MappingItem config", __FUNCTION__, __LINE__);
      continue;
    }
    const int32_t sourceFlag = JsonToInt32(*source);
    std::vector<MappingItem> items;
    for (const char* key : {"All", ModeKey()}) {
      const lv_json* array = FindArray(&group, key);
      if (array == nullptr) continue;
      for (const lv_json& element : *array) {
        MappingItem item;
        const lv_json* flag = JsonFind(element, "Flag");
        if (flag == nullptr) {
          LV_LOGE(LV_TAG_SDK, "[LoadMappingList][%d], invalid MappingItem config", __LINE__);
          continue;
        }
        item.Flag = JsonToInt32(*flag);
        // The two arrays are matching points of one curve, and InterpolateParamValue needs equal
        // lengths. A rejected item is logged and left out; its neighbours in the group stay.
        if (!ReadFloatArray(&element, "UIValue", item.UIValue) ||
            !ReadFloatArray(&element, "EffectValue", item.EffectValue) ||
            item.UIValue.size() != item.EffectValue.size()) {
          LV_LOGE(LV_TAG_SDK, "[LoadMappingList][%d], invalid MappingItem config", __LINE__);
          continue;
        }
        item.HasDegree = ReadDegreeParam(element, item.Factors);
        items.push_back(std::move(item));
      }
    }
    // An earlier group of the same source flag stays.
    if (!items.empty()) m_mapMappingList.emplace(sourceFlag, std::move(items));
  }
}

void EffectExtraOption::LoadGradientList(const lv_json& document) {
  const lv_json* list = FindArray(&document, "GradientList");
  if (list == nullptr) return;
  // Cleared after the check above, so a document without "GradientList" leaves the earlier flags
  // in place.
  m_vecGradientFlags.clear();
  for (const lv_json& element : *list) m_vecGradientFlags.push_back(JsonToInt32(element));
  if (m_vecGradientFlags.empty()) return;
  for (const auto& entry : m_mapMappingList) {
    for (const MappingItem& item : entry.second) {
      if (std::find(m_vecGradientFlags.begin(), m_vecGradientFlags.end(), item.Flag) !=
          m_vecGradientFlags.end()) {
        // Keyed by the item's own flag, not the source flag it was found under. With gradient
        // flags 7 and 9 and a mapping from 3 to 7, only 7 gets an entry. When several items share
        // a flag, the last one visited stays.
        m_mapGradient[item.Flag] = item;
      }
    }
  }
}

}  // namespace Lucernova

/*
 * Loads the parameter file and the global configuration below a resource folder and answers
 * queries from them. LoadParamJson has to run first: it keeps both documents, fills the factor
 * tables by type number and sets a loaded flag for each document. The getters look at those flags
 * and fall back to built-in values when a document or key is absent. A missing key is thus
 * tolerated, while a value of the wrong JSON type mostly raises the library's type error, which
 * passes through to the caller.
 */
#include "config/ParamConfig.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>

#include "config/log/Log.h"
#include "core/JsonFile.h"

namespace LVCore {

namespace {

constexpr char kParamFileName[] = "lucernova_param.json";
constexpr char kGlobalConfigFileName[] = "render/GlobalConfig.json";
constexpr char kDefaultGLSLPath[] = "render/BuildIn/";
constexpr char kDefaultPreviewEffectPath[] = "render/Effect/configuration_preview_classical.json";
constexpr char kDefaultCaptureEffectPath[] = "render/Effect/configuration_capture_classical.json";
constexpr int32_t kSkippedType = -1;

[[noreturn]] void ThrowTypeError(const lv_json& value, const char* expected) {
  // 302 is the id the JSON library itself uses for a type mismatch, so a handler sees the same
  // error as from a failed get.
  throw lv_json::type_error::create(
      302, std::string("type must be ") + expected + ", but is " + value.type_name(), &value);
}

// A table entry's type number: a number only, a boolean is refused.
int32_t ReadType(const lv_json& value) {
  if (value.is_boolean()) ThrowTypeError(value, "number");
  return JsonToInt32(value);
}

const lv_json& CheckedArray(const lv_json& value) {
  // Needed before the range loops: the library would also iterate an object's values, or a plain
  // number once as if it were a list, and the wrong shape would go unnoticed.
  if (!value.is_array()) ThrowTypeError(value, "array");
  return value;
}

void Read(const lv_json& object, const char* key, std::vector<int32_t>& list) {
  const lv_json* v = JsonFind(object, key);
  // A missing key leaves the list as it was, whereas a present but empty array clears it.
  if (v == nullptr) return;
  list.clear();
  for (const lv_json& element : CheckedArray(*v)) list.push_back(JsonToInt32(element));
}

void Read(const lv_json& object, const char* key, std::vector<float>& list) {
  const lv_json* v = JsonFind(object, key);
  if (v == nullptr) return;
  list.clear();
  for (const lv_json& element : CheckedArray(*v)) list.push_back(element.get<float>());
}

void Read(const lv_json& object, const char* key, float& field) {
  // A missing key keeps the field's present value, so whatever the caller or the struct set
  // beforehand acts as the default.
  if (const lv_json* v = JsonFind(object, key)) field = v->get<float>();
}

void Read(const lv_json& object, const char* key, int32_t& field) {
  if (const lv_json* v = JsonFind(object, key)) field = JsonToInt32(*v);
}

template <class T>
bool Uniform(const std::vector<T>& list) {
  // Looks for the first pair of unequal neighbours; finding none means all values are equal. {3,
  // 3, 3} is uniform, {3, 3, 4} is not, and a list of one is.
  return std::adjacent_find(list.begin(), list.end(), std::not_equal_to<T>()) == list.end();
}

// One value, or one for each lux breakpoint.
template <class T>
bool FitsLux(const std::vector<T>& list, size_t luxCount) {
  // With 4 breakpoints a list of 1 or 4 passes and one of 3 or 0 does not. With no breakpoints an
  // empty list would pass, so the caller tests for that separately.
  return list.size() == 1 || list.size() == luxCount;
}

void LoadRetouch(const lv_json& array, std::map<int32_t, std::shared_ptr<RetouchFactor>>& map) {
  for (const lv_json& element : CheckedArray(array)) {
    const lv_json* typeValue = JsonFind(element, "Type");
    // An entry without a type is passed over, but one whose type is not a number raises an error
    // and ends the load.
    if (typeValue == nullptr) continue;
    const int32_t type = ReadType(*typeValue);
    if (type == kSkippedType) continue;
    auto factor = std::make_shared<RetouchFactor>();
    Read(element, "PreviewIso", factor->PreviewIso);
    Read(element, "PreviewFactor", factor->PreviewFactor);
    Read(element, "CaptureIso", factor->CaptureIso);
    Read(element, "CaptureFactor", factor->CaptureFactor);
    // Each ISO value needs its factor at the same index, so the two lists must be equally long and
    // not empty.
    const bool previewOk = !factor->PreviewIso.empty() &&
                           factor->PreviewIso.size() == factor->PreviewFactor.size();
    const bool captureOk = !factor->CaptureIso.empty() &&
                           factor->CaptureIso.size() == factor->CaptureFactor.size();
    // Both halves must be good: a valid preview table is dropped along with a broken capture
    // table. The entry goes into the map only now, so a half-read one is never visible there. A
    // later entry with the same type replaces the earlier one.
    if (previewOk && captureOk) map[type] = std::move(factor);
  }
}

void LoadEnvLight(const lv_json& array,
                  std::map<int32_t, std::shared_ptr<EnvLightFactor>>& map) {
  for (const lv_json& element : CheckedArray(array)) {
    const lv_json* typeValue = JsonFind(element, "Type");
    if (typeValue == nullptr) continue;
    const int32_t type = ReadType(*typeValue);
    if (type == kSkippedType) continue;
    auto factor = std::make_shared<EnvLightFactor>();
    Read(element, "LuxArray", factor->LuxArray);
    Read(element, "FaceShadowPerc", factor->FaceShadowPerc);
    Read(element, "K", factor->K);
    Read(element, "HighThreshold", factor->HighThreshold);
    Read(element, "LowThreshold", factor->LowThreshold);
    Read(element, "Step", factor->Step);
    Read(element, "FaceShadowThreshold", factor->FaceShadowThreshold);
    Read(element, "MinFactor", factor->MinFactor);
    Read(element, "MaxFactor", factor->MaxFactor);
    const size_t lux = factor->LuxArray.size();
    // One bad list drops the whole entry, and an entry already stored for that type stays in
    // force. Testing for zero breakpoints first matters because FitsLux alone would accept empty
    // lists then.
    if (lux == 0 || !FitsLux(factor->HighThreshold, lux) ||
        !FitsLux(factor->LowThreshold, lux) || !FitsLux(factor->Step, lux) ||
        !FitsLux(factor->MaxFactor, lux)) {
      continue;
    }
    // Worked out once while loading, after the sizes are known to fit. The flags describe the
    // lists as they are now, so code that changes a list later has to set its flag again.
    factor->HighThresholdUniform = Uniform(factor->HighThreshold);
    factor->LowThresholdUniform = Uniform(factor->LowThreshold);
    factor->StepUniform = Uniform(factor->Step);
    factor->MaxFactorUniform = Uniform(factor->MaxFactor);
    map[type] = std::move(factor);
  }
}

}  // namespace

void ParamConfig::LoadParamJson(const std::string& resourcePath) {
  m_strResourcePath = resourcePath;
  // Joined as paths, so a folder given with its trailing '/' does not get a second one.
  const std::string paramPath =
      (std::filesystem::path(m_strResourcePath) / kParamFileName).string();
  m_bParamLoaded = LoadJsonFile(paramPath.c_str(), m_jsonParam, false);
  if (!m_bParamLoaded) {
    LV_LOGE(LV_TAG_SDK, "load lucernova_param.json failed: %s", paramPath.c_str());
    // Nothing below runs after a failure: the factor tables and the flag of the global
    // configuration keep what they had before the call.
    return;
  }

  if (const lv_json* factors = JsonFind(m_jsonParam, "FactorConfig")) {
    // The tables are added to and not cleared first, so on a second load the types that the new
    // file lacks remain from the old one.
    if (const lv_json* retouch = JsonFind(*factors, "Retouch")) LoadRetouch(*retouch, m_mapRetouch);
    if (const lv_json* env = JsonFind(*factors, "EnvLight")) LoadEnvLight(*env, m_mapEnvLight);
    if (const lv_json* fill = JsonFind(*factors, "FillLight")) {
      for (const lv_json& element : CheckedArray(*fill)) {
        const lv_json* factor = JsonFind(element, "Factor");
        // Each numeric factor overwrites the one before, so the last in the array wins. Entries
        // without a number are passed over here instead of raising an error.
        if (factor != nullptr && factor->is_number()) m_fFillLightFactor = factor->get<float>();
      }
    }
  }

  const std::string globalPath =
      (std::filesystem::path(m_strResourcePath) / kGlobalConfigFileName).string();
  m_bGlobalConfigLoaded = LoadJsonFile(globalPath.c_str(), m_jsonGlobalConfig, false);
  // A missing global file does not undo the parameter load; it just makes GetAgeThresholds leave
  // its arguments alone.
  if (!m_bGlobalConfigLoaded) {
    LV_LOGE(LV_TAG_SDK, "load GlobalConfig.json failed: %s", globalPath.c_str());
  }
}

bool ParamConfig::GetSwitch(const char* block, const char* key) const {
  if (!m_bParamLoaded) return false;
  const lv_json* object = JsonFind(m_jsonParam, block);
  if (object == nullptr) return false;
  const lv_json* value = JsonFind(*object, key);
  // An unloaded file, a missing block and a missing key all count as off. A value that is present
  // but not a boolean, such as 1, raises a type error.
  return value != nullptr && value->get<bool>();
}

bool ParamConfig::GetEnableGenderSmooth() const {
  return GetSwitch("FaceTrackerStrategy", "EnableGenderSmooth");
}

bool ParamConfig::GetEnableGenderMultiFrames() const {
  return GetSwitch("FaceTrackerStrategy", "EnableGenderMultiFrames");
}

bool ParamConfig::GetEnableFaceRetouch() const {
  return GetSwitch("PrismoraImageInit", "EnableFaceRetouch");
}

std::string ParamConfig::GetEffectGLSLPath() const {
  if (!m_bParamLoaded) return kDefaultGLSLPath;
  const lv_json* path = JsonFind(m_jsonParam, "EffectGLSLPath");
  // Returned as written in the file, without the resource folder in front, unlike
  // GetDefaultEffectPath.
  return path == nullptr ? std::string(kDefaultGLSLPath) : path->get<std::string>();
}

std::string ParamConfig::GetDefaultEffectPath(int32_t mode) const {
  // Mode 1 selects capture and any other number preview. Only 0 and 1 can be overridden by the
  // file: mode 2 gets the built-in preview path even when "PreviewDefaultEffectPath" is set.
  std::string path = mode == 1 ? kDefaultCaptureEffectPath : kDefaultPreviewEffectPath;
  if (m_bParamLoaded && (mode == 0 || mode == 1)) {
    // value() refuses a document that is not an object with the reader's type error.
    path = m_jsonParam.value(mode == 1 ? "CaptureDefaultEffectPath" : "PreviewDefaultEffectPath",
                             path);
  }
  // The folder is put in front as plain text, for built-in and configured paths alike, so its own
  // trailing '/' is what separates the two.
  return m_strResourcePath + path;
}

int32_t ParamConfig::GetAgeThresholds(float& child, float& youth, float& elderly,
                                      float& older) const {
  // The arguments serve as input and output: the caller fills in its defaults first, and each one
  // changes only if its key exists. The result is 0 in either case and does not tell whether
  // anything was read.
  if (!m_bGlobalConfigLoaded) return 0;
  Read(m_jsonGlobalConfig, "ChildAgeThreshold", child);
  Read(m_jsonGlobalConfig, "YouthAgeThreshold", youth);
  Read(m_jsonGlobalConfig, "ElderlyAgeThreshold", elderly);
  Read(m_jsonGlobalConfig, "OlderAgeThreshold", older);
  return 0;
}

}  // namespace LVCore

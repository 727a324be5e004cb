/*
 * Loads the renderer's configuration and answers questions about it. LoadConfig reads a category
 * file that names a fusion file and an effect path, then parses the fusion file for the current
 * mode into face settings for initialization, face settings for run time and the Prismora
 * settings. Optional fields keep "not configured" apart from an explicit value, so that applying a
 * section changes just what it names. At run time the needs of the loaded effects are combined
 * with current parameter values, and the run-time section overrides the outcome. Most getters
 * depend on m_bLoaded, which is set at the end of a complete load.
 */
#include "effect/params/RendererConfig.h"

#include "Lucernova/RendererEnums.h"
#include "config/log/Log.h"
#include "core/Json.h"
#include "core/JsonFile.h"

namespace Lucernova {

using LVCore::JsonFind;
using LVCore::JsonToInt32;
using LVCore::lv_json;

namespace {

// The two "Type" values keep the category file and the fusion file apart, so one given in place of
// the other is rejected.
constexpr char kCategoryType[] = "ConfigCategory";
constexpr char kFusionType[] = "Config";

// Each row ties a JSON key to the member it fills. The key must match the configuration text
// letter for letter; a key that does not match leaves its field empty without a message.
const struct {
  const char* key;
  std::optional<bool> FaceConfig::*field;
} kFaceBoolKeys[] = {
    {"EnableFace", &FaceConfig::EnableFace},
    {"EnableNPU", &FaceConfig::EnableNPU},
    {"EnableStandaloneThread", &FaceConfig::EnableStandaloneThread},
    {"EnableInnerFD", &FaceConfig::EnableInnerFD},
    {"EnableMouthMask", &FaceConfig::EnableMouthMask},
    {"EnableMouthRobost", &FaceConfig::EnableMouthRobost},
    {"EnableEyeRobost", &FaceConfig::EnableEyeRobost},
    {"EnableForehead", &FaceConfig::EnableForehead},
    {"EnableFaceParsing", &FaceConfig::EnableFaceParsing},
    {"EnableFace3D", &FaceConfig::EnableFace3D},
    {"EnableGender", &FaceConfig::EnableGender},
    {"EnableAgeDivide", &FaceConfig::EnableAgeDivide},
    {"EnableAge", &FaceConfig::EnableAge},
    {"EnableAutoInnerFD", &FaceConfig::EnableAutoInnerFD},
};

// The numeric counterpart of the table above, read by the second loop of ReadFaceSection.
const struct {
  const char* key;
  std::optional<int32_t> FaceConfig::*field;
} kFaceIntKeys[] = {
    {"MaxFaceCount", &FaceConfig::MaxFaceCount},
    {"FaceboxAdjustType", &FaceConfig::FaceboxAdjustType},
    {"NumThread", &FaceConfig::NumThread},
    {"ModeThread", &FaceConfig::ModeThread},
};

// The fields the loaded effects decide at run time; the "Runtime" section may override them.
std::optional<bool> FaceConfig::*const kRuntimeFields[] = {
    &FaceConfig::EnableEyeRobost, &FaceConfig::EnableMouthRobost, &FaceConfig::EnableMouthMask,
    &FaceConfig::EnableForehead,  &FaceConfig::EnableFaceParsing, &FaceConfig::EnableFace3D,
    &FaceConfig::EnableGender,    &FaceConfig::EnableAge,
};

// One effect type can stand in both tables below under different keys, because enabling and
// acceleration go into separate maps.
struct AIEffectKey {
  const char* key;
  int32_t type;
};

// In reading order.
constexpr AIEffectKey kEnableKeys[] = {
    {"EnableE2EacneLight", kAIEffectType_E2EacneLight},
    {"EnableE2Eacne", kAIEffectType_E2Eacne},
    {"EnableE2EacneTiny", kAIEffectType_E2EacneTiny},
    {"EnableE2Ewrinkle", kAIEffectType_E2Ewrinkle},
    {"EnableE2EskinUnify", kAIEffectType_E2EskinUnify},
    {"EnableE2Eeyebrow", kAIEffectType_E2Eeyebrow},
    {"EnableE2Egrease", kAIEffectType_E2Egrease},
    {"EnableE2Eneckline", kAIEffectType_E2Eneckline},
    {"EnableE2Eskintuner", kAIEffectType_E2Eskintuner},
    {"EnableE2Edimple", kAIEffectType_E2Edimple},
    {"EnableE2Efaceparsing", kAIEffectType_E2Efaceparsing},
};

// The light acne, dimple and face parsing effects have an enable key but no acceleration key here.
constexpr AIEffectKey kAccelerationKeys[] = {
    {"E2EacneHardwareAccelerationType", kAIEffectType_E2Eacne},
    {"E2EacneTinyHardwareAccelerationType", kAIEffectType_E2EacneTiny},
    {"E2EwrinkleHardwareAccelerationType", kAIEffectType_E2Ewrinkle},
    {"E2EskinUnifyHardwareAccelerationType", kAIEffectType_E2EskinUnify},
    {"E2EeyebrowHardwareAccelerationType", kAIEffectType_E2Eeyebrow},
    {"E2EgreaseHardwareAccelerationType", kAIEffectType_E2Egrease},
    {"E2EnecklineHardwareAccelerationType", kAIEffectType_E2Eneckline},
    {"E2EskintunerHardwareAccelerationType", kAIEffectType_E2Eskintuner},
};

// The directory of `path`: its text up to and including the last "/", empty without one.
std::string DirectoryOf(const std::string& path) {
  // The slash is kept so that a relative name can be appended directly: "a/b/c.json" gives "a/b/",
  // and "c.json" gives an empty prefix.
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Reads a fusion configuration file into `document` and returns its entries; null, after
// logging for `caller`, when the file cannot be read or is not of "Type" "Config". A
// "Type" that is not a string or entries that are not an array throw the reader's type error.
const lv_json::array_t* ReadFusionEntries(const std::string& path, lv_json& document,
                                          const char* caller) {
  if (!LVCore::LoadJsonFile(path.c_str(), document, false)) {
    LV_LOGW(LV_TAG_SDK, "[%s][%d], parse config file failed: %s", caller, __LINE__, path.c_str());
    return nullptr;
  }
  const lv_json* type = JsonFind(document, "Type");
  const lv_json* entries = JsonFind(document, "Lucernova");
  // The null tests come first, so the type is read only when both keys exist.
  if (type == nullptr || entries == nullptr || type->get<std::string>() != kFusionType) {
    LV_LOGW(LV_TAG_SDK, "[%s][%d], invalid config file: %s", caller, __LINE__, path.c_str());
    return nullptr;
  }
  // The result points into `document`, so the caller must keep that object alive and unchanged
  // while it walks the entries.
  return &entries->get_ref<const lv_json::array_t&>();
}

// Whether `entry` applies to `mode` and `use`; entries without "Mode" or "UseFor" never do.
bool EntryMatches(const lv_json& entry, const std::string& mode, const std::string& use) {
  const lv_json* entryMode = JsonFind(entry, "Mode");
  const lv_json* entryUse = JsonFind(entry, "UseFor");
  // An entry without these keys is not treated as a wildcard; it has to say "All" to match
  // everything.
  if (entryMode == nullptr || entryUse == nullptr) return false;
  const std::string modeName = entryMode->get<std::string>();
  const std::string useName = entryUse->get<std::string>();
  // "All" is a wildcard in the entry, separately for each key. An entry with mode "All" and use
  // "Runtime" matches every mode, but not the use "Initialize".
  return (modeName == mode || modeName == "All") && (useName == use || useName == "All");
}

FaceConfig ReadFaceSection(const lv_json& face) {
  FaceConfig config;
  for (const auto& k : kFaceBoolKeys) {
    const lv_json* v = JsonFind(face, k.key);
    // A value of the wrong kind is ignored and the field stays empty, unlike the Prismora flags,
    // whose get<bool> throws.
    if (v != nullptr && v->is_boolean()) config.*k.field = v->get<bool>();
  }
  for (const auto& k : kFaceIntKeys) {
    const lv_json* v = JsonFind(face, k.key);
    // Any JSON number is accepted here, fractions included, and JsonToInt32 does the conversion.
    if (v != nullptr && v->is_number()) config.*k.field = JsonToInt32(*v);
  }
  return config;
}

// Merges one "Prismora" object into `config`: AI-effect entries already present stay.
void ReadPrismoraSection(const lv_json& prismora, PrismoraConfig& config) {
  if (const lv_json* strategy = JsonFind(prismora, "Strategy")) {
    // The assignment lets the strategy of a later entry replace an earlier one, whereas the maps
    // below keep the first value.
    if (strategy->is_string()) config.Strategy = strategy->get<std::string>();
  }
  if (const lv_json* e2e = JsonFind(prismora, "E2E")) {
    for (const AIEffectKey& k : kEnableKeys) {
      if (const lv_json* v = JsonFind(e2e, k.key)) {
        // emplace does nothing when the key exists. If a first matching entry enables an effect
        // and a second disables it, the effect stays enabled, so specific entries belong before
        // general ones.
        config.AIEffectEnables.emplace(k.type, v->get<bool>());
      }
    }
    for (const AIEffectKey& k : kAccelerationKeys) {
      if (const lv_json* v = JsonFind(e2e, k.key)) {
        config.HardwareAccelerationTypes.emplace(k.type, JsonToInt32(*v));
      }
    }
  }
  if (const lv_json* retouch = JsonFind(prismora, "FaceRetouch")) {
    if (const lv_json* v = JsonFind(retouch, "EnableFaceRetouch")) {
      // The retouch switch shares the map of the E2E effects under its own type.
      config.AIEffectEnables.emplace(kAIEffectType_FaceRetouch, v->get<bool>());
    }
  }
  // Unlike the maps, this block is replaced as a whole. If one entry sets InputSize to 256 and a
  // later one has a SkinSegment with just AsyncWithFa, the size goes back to 0 and the inner
  // detection to true.
  const lv_json* skin = JsonFind(prismora, "SkinSegment");
  if (skin != nullptr && skin->is_object()) {
    config.SkinSegmentConfigured = true;
    const lv_json* size = JsonFind(skin, "InputSize");
    const lv_json* async = JsonFind(skin, "AsyncWithFa");
    const lv_json* inner = JsonFind(skin, "UseInnerSkinDetect");
    config.SkinSegmentInputSize = size != nullptr ? JsonToInt32(*size) : 0;
    config.AsyncWithFa = async != nullptr ? async->get<bool>() : false;
    config.UseInnerSkinDetect = inner != nullptr ? inner->get<bool>() : true;
  }
}

// Whether two schedules report the same value through one getter.
template <typename T>
bool SameAttribute(FaceScheduleConfig& a, FaceScheduleConfig& b,
                   FaceScheduleConfig& (FaceScheduleConfig::*getter)(T&)) {
  // The getters report through a reference argument, so both values start from the same default
  // before they are filled.
  T valueA{};
  T valueB{};
  (a.*getter)(valueA);
  (b.*getter)(valueB);
  return valueA == valueB;
}

}  // namespace

bool RendererConfig::LoadConfig() {
  // Cleared first, so that a failed load, or one left by a type error from the JSON reader, makes
  // the dependent getters report that nothing is loaded.
  m_bLoaded = false;
  lv_json category;
  if (!LVCore::LoadJsonFile(m_strConfigPath.c_str(), category, false)) {
    LV_LOGW(LV_TAG_SDK, "[%s][%d], parse config file failed: %s", __FUNCTION__, __LINE__,
            m_strConfigPath.c_str());
    return false;
  }
  const lv_json* type = JsonFind(category, "Type");
  const lv_json* items = JsonFind(category, "Lucernova");
  if (type == nullptr || items == nullptr || type->get<std::string>() != kCategoryType) {
    LV_LOGW(LV_TAG_SDK, "[%s][%d], invalid config file: %s", __FUNCTION__, __LINE__,
            m_strConfigPath.c_str());
    return false;
  }

  // The fusion path is taken relative to the category file's directory; the effect path is stored
  // as it is written.
  const std::string directory = DirectoryOf(m_strConfigPath);
  std::string fusionPath;
  for (const lv_json& item : items->get_ref<const lv_json::array_t&>()) {
    const lv_json* fusion = JsonFind(item, "FusionConfigurePath");
    const lv_json* effect = JsonFind(item, "EffectConfigurePath");
    if (fusion == nullptr || effect == nullptr) {
      LV_LOGW(LV_TAG_SDK, "[%s][%d], invalid configuration item: %s", __FUNCTION__, __LINE__,
              m_strConfigPath.c_str());
      // One incomplete item rejects the whole file, even when earlier items were good. The effect
      // path may have changed by then, which is why GetEffectConfigurePath also returns the loaded
      // state.
      return false;
    }
    // Each item overwrites the paths of the one before, so the last item decides.
    fusionPath = fusion->get<std::string>();
    m_strEffectConfigurePath = effect->get<std::string>();
  }

  const std::string fullPath = directory + fusionPath;
  const std::string mode = ModeName();
  // The chain stops at the first failure. Sections parsed before it keep their new content, but
  // m_bLoaded stays false and the getters that test it do not hand them out.
  if (!parseFaceConfig(fullPath, mode, "Initialize", m_optInitializeFaceConfig) ||
      !parseFaceConfig(fullPath, mode, "Runtime", m_optRuntimeFaceConfig) ||
      !parsePrismoraConfig(fullPath, mode, "Initialize", m_optRendererConfig)) {
    return false;
  }
  // The single place that sets the flag, after all three sections were read.
  m_bLoaded = true;
  return true;
}

bool RendererConfig::parseFaceConfig(const std::string& path, const std::string& mode,
                                     const std::string& use, std::optional<FaceConfig>& out) {
  lv_json document;
  const lv_json::array_t* entries = ReadFusionEntries(path, document, __FUNCTION__);
  if (entries == nullptr) return false;
  for (const lv_json& entry : *entries) {
    // A file in which no entry matches is still a success; failure means that the file itself
    // could not be used.
    if (!EntryMatches(entry, mode, use)) continue;
    const lv_json* face = JsonFind(entry, "Face");
    if (face == nullptr) continue;
    // The last matching entry replaces the whole section, without merging. If a first entry sets
    // EnableAge and a second just NumThread, EnableAge ends up not configured.
    out = ReadFaceSection(*face);
  }
  return true;
}

bool RendererConfig::parsePrismoraConfig(const std::string& path, const std::string& mode,
                                         const std::string& use,
                                         std::optional<PrismoraConfig>& out) {
  // Each parse call loads the file again into its own document, since the entries live inside that
  // object.
  lv_json document;
  const lv_json::array_t* entries = ReadFusionEntries(path, document, __FUNCTION__);
  if (entries == nullptr) return false;
  // Matching entries are merged into this local object, so a type error thrown halfway leaves
  // `out` as it was.
  PrismoraConfig config;
  for (const lv_json& entry : *entries) {
    if (!EntryMatches(entry, mode, use)) continue;
    const lv_json* prismora = JsonFind(entry, "Prismora");
    if (prismora == nullptr || !prismora->is_object()) continue;
    ReadPrismoraSection(*prismora, config);
  }
  // Assigned even when no entry matched; the settings then exist with empty maps and no strategy.
  out = std::move(config);
  return true;
}

bool RendererConfig::GetEffectConfigurePath(std::string& out) const {
  // The path is written even when the result is false, so the caller has to look at the result
  // before using it.
  out = m_strEffectConfigurePath;
  return m_bLoaded;
}

bool RendererConfig::GetEnableFace(bool& out) const {
  if (!m_bLoaded) return false;
  // An empty optional does not equal false, so face detection goes off only by an explicit false.
  // A missing section or a missing key gives true.
  out = !(m_optInitializeFaceConfig && m_optInitializeFaceConfig->EnableFace == false);
  return true;
}

bool RendererConfig::GetEnableAutoInnerFD() const {
  // Before a load the answer is true as well, because this getter has no way to report that
  // nothing is loaded.
  return !(m_bLoaded && m_optInitializeFaceConfig &&
           m_optInitializeFaceConfig->EnableAutoInnerFD == false);
}

bool RendererConfig::ApplyInitializeFaceConfig(FaceScheduleConfig& schedule) const {
  // The result tells whether a configuration is loaded, not whether anything in the schedule
  // changed.
  if (!m_bLoaded) return false;
  ApplyFaceConfig(m_optInitializeFaceConfig, schedule);
  return true;
}

void RendererConfig::ApplyFaceConfig(const std::optional<FaceConfig>& config,
                                     FaceScheduleConfig& schedule) {
  // Just the fields that are present are written, so the rest of the caller's schedule survives.
  // EnableFace and EnableAutoInnerFD are not schedule attributes here; they have getters of their
  // own.
  if (!config) return;
  const FaceConfig& c = *config;
  if (c.EnableNPU) schedule.setEnableNPU(*c.EnableNPU);
  if (c.EnableStandaloneThread) schedule.setEnableStandaloneThread(*c.EnableStandaloneThread);
  if (c.EnableInnerFD) schedule.setEnableInnerFD(*c.EnableInnerFD);
  if (c.MaxFaceCount) schedule.setMaxFaceCount(*c.MaxFaceCount);
  if (c.FaceboxAdjustType) {
    schedule.setFaceboxAdjustType(static_cast<FACEBOX_ADJUST_TYPE>(*c.FaceboxAdjustType));
  }
  if (c.EnableMouthMask) schedule.setEnableMouthMask(*c.EnableMouthMask);
  if (c.EnableMouthRobost) schedule.setEnableMouthRobost(*c.EnableMouthRobost);
  if (c.EnableEyeRobost) schedule.setEnableEyeRobost(*c.EnableEyeRobost);
  if (c.EnableForehead) schedule.setEnableForehead(*c.EnableForehead);
  if (c.EnableFaceParsing) schedule.setEnableFaceParsing(*c.EnableFaceParsing);
  if (c.EnableFace3D) schedule.setEnableFace3D(*c.EnableFace3D);
  if (c.NumThread) schedule.setFAThreadNum(*c.NumThread);
  if (c.ModeThread) schedule.setFAThreadMode(*c.ModeThread);
  if (c.EnableGender) schedule.setEnableGender(*c.EnableGender);
  if (c.EnableAgeDivide) schedule.setEnableAgeDivide(*c.EnableAgeDivide);
  if (c.EnableAge) schedule.setEnableAge(*c.EnableAge);
}

// Works out which face data the loaded effects need right now. A feature is switched on when some
// loaded cell requires it and, for most features, a parameter that makes it visible is active.
// GetRuntimeFaceSchedule calls this each time, so the result follows parameter changes.
bool RendererConfig::GenerateEngineRuntimeFaceConfig() {
  if (m_pMagicEngine == nullptr) {
    // The earlier result is dropped, so that needs computed for a former engine do not linger.
    m_optEngineFaceConfig.reset();
    LV_LOGW(LV_TAG_SDK, "[%s][%d], MagicEngine is null", __FUNCTION__, __LINE__);
    return false;
  }
  if (!m_optEngineFaceConfig) m_optEngineFaceConfig.emplace();

  IEffectFaceDataQuery& engine = *m_pMagicEngine;
  const size_t cells = engine.GetLoadedCellCount();
  // One cell that requires the category is enough; with no cell loaded each need is false.
  const auto need = [&engine, cells](int32_t category) {
    for (size_t i = 0; i < cells; ++i) {
      if (engine.CellHasRequireData(i, category)) return true;
    }
    return false;
  };
  const bool needAge = need(kFaceDataCategory_Age);
  const bool needGender = need(kFaceDataCategory_Gender);
  const bool needMouthMask = need(kFaceDataCategory_MouthMask);
  const bool needForehead = need(kFaceDataCategory_Forehead);
  const bool needFaceParsing = need(kFaceDataCategory_FaceParsing);
  const bool needFace3D = need(kFaceDataCategory_Face3D);
  const bool needEyeRobust = need(kFaceDataCategory_EyeRobust);
  const bool needMouthRobust = need(kFaceDataCategory_MouthRobust);

  // An empty getter throws std::bad_function_call: the owner must set one before loading.
  const float makeupFilterAlpha = m_fnParamGetter(kParameterFlag_MakeupFilterAlpha);
  const float eyeZoom = m_fnParamGetter(kParameterFlag_FacialRefine_EyeZoom);
  const float mouthSize = m_fnParamGetter(kParameterFlag_FacialRefine_MouthSize);
  const float skullEnhance = m_fnParamGetter(kParameterFlag_FacialRefine_SkullEnhance);

  // The makeup alpha decides several features at once. At 0 the mouth mask, face parsing and 3D
  // face are off even if a cell asks for them.
  const bool makeup = makeupFilterAlpha > 0.0f;
  FaceConfig& config = *m_optEngineFaceConfig;
  // With makeup at 0 and an eye zoom of 0.3, the feature is on if a cell requires it; with both at
  // 0 it is off.
  config.EnableEyeRobost = needEyeRobust && (makeup || eyeZoom > 0.0f);
  // 0.5 is the neutral mouth size.
  config.EnableMouthRobost = needMouthRobust && (makeup || mouthSize != 0.5f);
  config.EnableMouthMask = needMouthMask && makeup;
  // The forehead depends on the skull parameter alone, so makeup does not switch it on.
  config.EnableForehead = needForehead && skullEnhance > 0.0f;
  config.EnableFaceParsing = needFaceParsing && makeup;
  config.EnableFace3D = needFace3D && makeup;
  // Gender and age have no parameter condition, so a cell's requirement alone turns them on.
  config.EnableGender = needGender;
  config.EnableAge = needAge;
  return true;
}

bool RendererConfig::GetRuntimeFaceSchedule(FaceScheduleConfig& schedule) {
  if (!m_bLoaded) return false;
  if (!GenerateEngineRuntimeFaceConfig()) return false;
  // The overrides go into a copy, so the engine's own result stays free of configured values.
  FaceConfig runtime = *m_optEngineFaceConfig;
  if (m_optRuntimeFaceConfig) {
    for (const auto field : kRuntimeFields) {
      // The condition tests presence, not the value, so an explicit false overrides too: a
      // required gender becomes off if the section says false. Settings outside kRuntimeFields,
      // such as a NumThread in this section, have no effect here.
      if (*m_optRuntimeFaceConfig.*field) runtime.*field = *m_optRuntimeFaceConfig.*field;
    }
  }
  // The eight run-time fields all hold a value by now, so features that are no longer needed are
  // switched off in the schedule as well.
  ApplyFaceConfig(runtime, schedule);
  return true;
}

bool RendererConfig::IsSameFaceSchedule(const FaceScheduleConfig& a, const FaceScheduleConfig& b) {
  // The getters are not const; they read copies.
  FaceScheduleConfig x(a);
  FaceScheduleConfig y(b);
  using S = FaceScheduleConfig;
  // The chain covers the attributes that ApplyFaceConfig can write and stops at the first
  // difference. A setting added there has to be added here too, or a change in it would go
  // unnoticed.
  return SameAttribute<bool>(x, y, &S::getEnableNPU) &&
         SameAttribute<bool>(x, y, &S::getEnableStandaloneThread) &&
         SameAttribute<bool>(x, y, &S::getEnableInnerFD) &&
         SameAttribute<int>(x, y, &S::getMaxFaceCount) &&
         SameAttribute<FACEBOX_ADJUST_TYPE>(x, y, &S::getFaceboxAdjustType) &&
         SameAttribute<bool>(x, y, &S::getEnableMouthMask) &&
         SameAttribute<bool>(x, y, &S::getEnableMouthRobost) &&
         SameAttribute<bool>(x, y, &S::getEnableEyeRobost) &&
         SameAttribute<bool>(x, y, &S::getEnableForehead) &&
         SameAttribute<bool>(x, y, &S::getEnableFaceParsing) &&
         SameAttribute<bool>(x, y, &S::getEnableFace3D) &&
         SameAttribute<int>(x, y, &S::getFAThreadNum) &&
         SameAttribute<int>(x, y, &S::getFAThreadMode) &&
         SameAttribute<bool>(x, y, &S::getEnableGender) &&
         SameAttribute<bool>(x, y, &S::getEnableAgeDivide) &&
         SameAttribute<bool>(x, y, &S::getEnableAge);
}

EngineMode RendererConfig::GetEngineMode() const {
  // Without a loaded strategy the standard mode applies, and an unknown name ends there as well;
  // the names are compared case-sensitively.
  if (!m_bLoaded || !m_optRendererConfig || !m_optRendererConfig->Strategy) {
    return EngineMode::Std;
  }
  const std::string& strategy = *m_optRendererConfig->Strategy;
  if (strategy == "Lite") return EngineMode::Lite;
  if (strategy == "Std_Sequential") return EngineMode::Std_Sequential;
  return EngineMode::Std;
}

bool RendererConfig::GetAIEffectEnables(std::map<int32_t, bool>& out) const {
  if (!m_bLoaded) return false;
  // The caller's map is replaced, not merged. It stays untouched when there are no settings,
  // although the result is still true.
  if (m_optRendererConfig) out = m_optRendererConfig->AIEffectEnables;
  return true;
}

bool RendererConfig::GetHardwareAccelerationTypes(std::map<int32_t, int32_t>& out) const {
  if (!m_bLoaded) return false;
  // Follows the same rule as GetAIEffectEnables: a true result means loaded, not that the map has
  // entries.
  if (m_optRendererConfig) out = m_optRendererConfig->HardwareAccelerationTypes;
  return true;
}

bool RendererConfig::GetSkinSegmentConfig(SkinSegmentConfig& out) const {
  if (!m_bLoaded) return false;
  // The size is reset even without a configured section, while the two flags then keep what the
  // caller put in. A size of 0 therefore covers both an absent section and one without InputSize.
  out.InputSize = 0;
  if (m_optRendererConfig && m_optRendererConfig->SkinSegmentConfigured) {
    out.InputSize = m_optRendererConfig->SkinSegmentInputSize;
    out.AsyncWithFa = m_optRendererConfig->AsyncWithFa;
    out.UseInnerSkinDetect = m_optRendererConfig->UseInnerSkinDetect;
  }
  return true;
}

}  // namespace Lucernova

/*
 * Fills one process-wide record of developer switches from a JSON file and then from Android
 * system properties; the two sources feed separate fields. A load parses the file, puts the
 * file-fed fields back to their defaults, reads the keys in a fixed order, applies the log
 * settings on the way and ends with the properties. The small reading helpers leave a field alone
 * when its key is absent, so the defaults show through. The two emulation getters can look at
 * their property again on each call and update the record, so those two values are atomic while
 * the other fields are plain.
 */
#include "config/DebugConfig.h"

#include <sys/system_properties.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "config/log/Log.h"
#include "config/log/LogFacade.h"
#include "core/JsonFile.h"

namespace LVCore {

namespace {

constexpr char kDebugFileName[] = "/lucernova_param_debug.json";
constexpr char kLogFileName[] = "LucernovaLog.txt";
constexpr int32_t kLogLevelDefaultOnLoad = 7;
constexpr char kPropertyPrefix[] = "vendor.debug.lv.";

// The block readers pass one JsonFind result straight in as `object`, and it may be null when a
// block is absent, so this relies on JsonFind accepting a null object. A value that is not a
// boolean makes get<bool> throw, which ends the whole load.
void Read(const lv_json* object, const char* key, bool& field) {
  if (const lv_json* v = JsonFind(object, key)) field = v->get<bool>();
}

void Read(const lv_json* object, const char* key, int32_t& field) {
  if (const lv_json* v = JsonFind(object, key)) field = JsonToInt32(*v);
}

void Read(const lv_json* object, const char* key, std::string& field) {
  if (const lv_json* v = JsonFind(object, key)) field = v->get<std::string>();
}

void ReadAIEffect(const lv_json* block, const char* effect, DebugAIEffectSwitch& field) {
  Read(JsonFind(block, effect), "EnableInit", field.EnableInit);
}

void ReadAcceleration(const lv_json* block, const char* effect, DebugAIEffectSwitch& field) {
  Read(JsonFind(block, effect), "HardwareAccelerationType", field.HardwareAccelerationType);
}

// The blocks of "EnableAIEffect" that carry an acceleration type.
struct AIEffectField {
  const char* pName;
  DebugAIEffectSwitch DebugAIEffectSwitches::*pField;
};

// The member pointers let one table drive two passes over the block, first for EnableInit and
// later for the acceleration type. The order counts: when a value of the wrong type throws, the
// entries before it are already applied.
constexpr AIEffectField kLeadingAIEffects[] = {
    {"E2ESpotless", &DebugAIEffectSwitches::E2ESpotless},
    {"SkinUnify", &DebugAIEffectSwitches::SkinUnify},
    {"E2EWrinkle", &DebugAIEffectSwitches::E2EWrinkle},
    {"E2EEyebrow", &DebugAIEffectSwitches::E2EEyebrow},
    {"E2EGrease", &DebugAIEffectSwitches::E2EGrease},
    {"E2ENeckline", &DebugAIEffectSwitches::E2ENeckline},
    {"E2ESkintuner", &DebugAIEffectSwitches::E2ESkintuner},
};
constexpr AIEffectField kAcneTiny = {"AcneTiny", &DebugAIEffectSwitches::AcneTiny};

// Reads a property into `value`; false when it is unset or empty.
bool ReadProperty(const char* name, char (&value)[PROP_VALUE_MAX]) {
  // __system_property_get takes no buffer length, so the parameter is a reference to an array of
  // exactly PROP_VALUE_MAX characters. Clearing it first keeps the test of value[0] defined
  // whatever the call writes.
  for (char& c : value) c = '\0';
  __system_property_get(name, value);
  return value[0] != '\0';
}

// atoi without its undefined overflow: leading blanks and a sign, digits up to the first
// other character, 0 when there are none, saturated to the 32-bit range.
int32_t ParseInt(const char* text) {
  // "12abc" gives 12 and "abc" gives 0. Where long has 64 bits, "3000000000" is parsed whole and
  // cut to 2147483647 below; where it has 32 bits, strtol itself saturates and the two tests do
  // not fire.
  const long parsed = std::strtol(text, nullptr, 10);
  if (parsed > INT32_MAX) return INT32_MAX;
  if (parsed < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(parsed);
}

// The name a switch is logged under: its key without the vendor prefix.
const char* SwitchName(const char* key) {
  // sizeof counts the terminating zero, hence the minus 1: the prefix is 16 characters, and
  // "vendor.debug.lv.emulateAge" is logged as "emulateAge".
  constexpr size_t kPrefixLength = sizeof(kPropertyPrefix) - 1;
  return std::strncmp(key, kPropertyPrefix, kPrefixLength) == 0 ? key + kPrefixLength : key;
}

// The property `key`: its text into `text` and its value into `parsed`; false, with `parsed`
// untouched, when it is unset or empty.
bool ReadIntProperty(const char* key, char (&text)[PROP_VALUE_MAX], int32_t& parsed) {
  if (!ReadProperty(key, text)) return false;
  parsed = ParseInt(text);
  return true;
}

// Reads the property `key` into `value`, logged for the call site `function`, `line`; false
// when it is unset or empty.
bool LoadIntProperty(const char* key, const char* function, int line, int32_t& value) {
  char text[PROP_VALUE_MAX];
  if (!ReadIntProperty(key, text, value)) return false;
  LV_LOGD(LV_TAG_SDK, "[%s][%d] %s from property: %s", function, line, SwitchName(key), text);
  return true;
}

// The fields a property can feed: a switch (any value but 0 is on) or a value.
void LoadProperty(const char* key, const char* function, int line, bool& field) {
  // An unset property keeps the field's present value instead of switching it off. The text goes
  // through ParseInt, so "1" and "-1" turn the switch on, while "0" and also a word such as
  // "true", which has no digits, turn it off.
  int32_t value = 0;
  if (LoadIntProperty(key, function, line, value)) field = value != 0;
}

void LoadProperty(const char* key, const char* function, int line, std::atomic<int32_t>& field) {
  int32_t value = 0;
  if (LoadIntProperty(key, function, line, value)) field.store(value);
}

// Moves `value` to the property `key` when it is set; only the caller whose exchange lands
// logs the change.
void FollowIntProperty(const char* key, const char* function, int line,
                       std::atomic<int32_t>& value) {
  char text[PROP_VALUE_MAX];
  int32_t parsed = 0;
  if (!ReadIntProperty(key, text, parsed)) return;
  // With the value at -1 and the property at "1", two threads may both load -1; one exchange lands
  // and logs, the other fails because the value is now 1 and leaves quietly. There is no retry, as
  // the next call compares again. Unsetting the property does not bring -1 back: the last value
  // stays.
  int32_t current = value.load();
  if (parsed != current && value.compare_exchange_strong(current, parsed)) {
    LV_LOGD(LV_TAG_SDK, "[%s][%d] %s from property: %s", function, line, SwitchName(key), text);
  }
}

// Never destroyed, and made without allocating, so no reader can see it fail or go away.
alignas(DebugConfig) unsigned char g_debugConfigStorage[sizeof(DebugConfig)];

}  // namespace

// The local static is initialised once even when several threads arrive together, and the first
// call builds the object inside the static storage. No destructor is run on it, so the reference
// stays usable while other statics are being torn down.
DebugConfig& DebugConfig::GetInstance() {
  static DebugConfig* const s_pInstance = new (g_debugConfigStorage) DebugConfig();
  return *s_pInstance;
}

namespace {
// Creates the record while the library loads.
[[maybe_unused]] DebugConfig& g_debugConfigAtLoad = DebugConfig::GetInstance();
}  // namespace

// Covers the file-fed fields alone; the property-fed ones keep what an earlier load gave them.
// Without this step, a key dropped from the file would keep its value from the previous load. The
// log level returns to 7 here, not to the 0 of the class definition, and a field added to the file
// reader needs its default here too.
void DebugConfig::ResetFileFields() {
  DebugSavePath.clear();
  EnableLogSave = false;
  EnableLogLevel = kLogLevelDefaultOnLoad;
  EnableLifeCycleLog = false;
  EnableAllReturn = false;
  EnableBypass = false;
  EnablePrismoraEmulate = false;
  EnableFaceEmulate = false;
  EnableTimeProfile = false;
  EnableFaceDrawLmk = false;
  EnablePrismoraDrawLmk = false;
  EnablePrismoraDrawFps = false;
  EnablePrismoraDrawInf = false;
  EnablePrismoraDrawEnvInf = false;
  EnablePrismoraPreviewIODump = false;
  EnablePrismoraCaptureIODump = false;
  EnableFaceTrackerIODump = false;
  EnableFaceDetectorIODump = false;
  EnablePrismoraPreviewParamLog = false;
  EnablePrismoraCaptureParamLog = false;
  EnableEffect = DebugEffectSwitches();
  EnableFaceRetouchEnvLightDebug = false;
  EnableFaceRetouchEnvLight = true;
  EnableMakeupEnvLightDebug = false;
  EnableMakeupEnvLight = true;
  EnableGenderEmulate = DebugGenderEmulate();
}

void DebugConfig::ResetForTesting() {
  ResetFileFields();
  // Must come after ResetFileFields, which has just set the level to 7. The logger's own level and
  // an opened log file are not undone.
  EnableLogLevel = 0;
  enableGpuMismatched = true;
  enableEmulateGenderRT = false;
  emulateGender.store(-1);
  enableEmulateAgeRT = false;
  emulateAge.store(-1);
}

void DebugConfig::LoadParamDebugJson(const std::string& resourcePath) {
  const std::string path = resourcePath + kDebugFileName;
  lv_json document;
  // The fields are still untouched here, so neither a failed load nor an exception from the parser
  // loses the current values. Returning also skips the properties.
  if (!LoadJsonFile(path.c_str(), document, false)) {
    LV_LOGI(LV_TAG_SDK, "load failed: %s", path.c_str());
    return;
  }

  ResetFileFields();
  const lv_json* root = &document;
  Read(root, "DebugSavePath", DebugSavePath);
  Read(root, "EnableLogSave", EnableLogSave);
  // The path is a plain prefix: "/data/x/" gives "/data/x/LucernovaLog.txt", but "/data/x" gives
  // "/data/xLucernovaLog.txt". Paths shorter than two characters, or a negative result from
  // MakeDirs, leave file logging as it was. A later load with the switch off does not stop a log
  // already started.
  if (EnableLogSave && DebugSavePath.size() >= 2 && MakeDirs(DebugSavePath.c_str()) >= 0) {
    const std::string logPath = DebugSavePath + kLogFileName;
    LogFacade::GetInstance().EnableFileLog(logPath.c_str(), true, false, LV_TAG_SDK);
  }
  if (const lv_json* level = JsonFind(root, "EnableLogLevel")) {
    EnableLogLevel = JsonToInt32(*level);
    const int mapped = LoggerLevelFromLogLevel(EnableLogLevel);
    // The file can lower the logger's numeric level but not raise it: with the logger at 5, a
    // mapped 3 is applied, while with the logger at 3 a mapped 5 is ignored. Without the key the
    // logger is not touched, although EnableLogLevel reads 7.
    if (mapped < g_nLogLevel.load()) LogFacade::GetInstance().SetLevel(mapped);
  }
  Read(root, "EnableLifeCycleLog", EnableLifeCycleLog);
  Read(root, "EnableAllReturn", EnableAllReturn);
  Read(root, "EnableBypass", EnableBypass);
  Read(root, "EnablePrismoraEmulate", EnablePrismoraEmulate);
  Read(root, "EnableFaceEmulate", EnableFaceEmulate);
  Read(root, "EnableTimeProfile", EnableTimeProfile);
  Read(root, "EnableFaceDrawLmk", EnableFaceDrawLmk);
  Read(root, "EnablePrismoraDrawLmk", EnablePrismoraDrawLmk);
  Read(root, "EnablePrismoraDrawFps", EnablePrismoraDrawFps);
  Read(root, "EnablePrismoraDrawInf", EnablePrismoraDrawInf);
  Read(root, "EnablePrismoraDrawEnvInf", EnablePrismoraDrawEnvInf);
  Read(root, "EnablePrismoraPreviewIODump", EnablePrismoraPreviewIODump);
  Read(root, "EnablePrismoraCaptureIODump", EnablePrismoraCaptureIODump);
  Read(root, "EnableFaceTrackerIODump", EnableFaceTrackerIODump);
  Read(root, "EnableFaceDetectorIODump", EnableFaceDetectorIODump);
  Read(root, "EnablePrismoraPreviewParamLog", EnablePrismoraPreviewParamLog);
  Read(root, "EnablePrismoraCaptureParamLog", EnablePrismoraCaptureParamLog);

  if (const lv_json* effect = JsonFind(root, "EnableEffect")) {
    DebugEffectSwitches& e = EnableEffect;
    Read(effect, "EnableEffectIgnoringInterface", e.EnableEffectIgnoringInterface);
    Read(JsonFind(effect, "MagicEngine"), "EnableInit", e.MagicEngine.EnableInit);
    Read(JsonFind(effect, "FaceRetouchEngine"), "EnableInit", e.FaceRetouchEngine.EnableInit);
    if (const lv_json* ai = JsonFind(effect, "EnableAIEffect")) {
      DebugAIEffectSwitches& a = e.EnableAIEffect;
      // Every EnableInit in the block's order, then the acceleration types.
      for (const AIEffectField& f : kLeadingAIEffects) ReadAIEffect(ai, f.pName, a.*f.pField);
      // These three have struct types that do not fit the table's member pointer, so they are read
      // by hand at their place in the order.
      Read(JsonFind(ai, "E2EDimple"), "EnableInit", a.E2EDimple.EnableInit);
      Read(JsonFind(ai, "E2EFaceparsing"), "EnableInit", a.E2EFaceparsing.EnableInit);
      Read(JsonFind(ai, "E2EAcneLight"), "EnableInit", a.E2EAcneLight.EnableInit);
      ReadAIEffect(ai, kAcneTiny.pName, a.*kAcneTiny.pField);
      // A wrong type among the acceleration values throws only after every EnableInit of the block
      // has been applied.
      for (const AIEffectField& f : kLeadingAIEffects) ReadAcceleration(ai, f.pName, a.*f.pField);
      ReadAcceleration(ai, kAcneTiny.pName, a.*kAcneTiny.pField);
      const lv_json* acne = JsonFind(ai, "E2EAcneLight");
      Read(acne, "APIAccelerationType", a.E2EAcneLight.APIAccelerationType);
      Read(acne, "EnableDirectBlend", a.E2EAcneLight.EnableDirectBlend);
      Read(acne, "BlendStrategy", a.E2EAcneLight.BlendStrategy);
    }
  }

  Read(root, "EnableFaceRetouchEnvLightDebug", EnableFaceRetouchEnvLightDebug);
  Read(root, "EnableFaceRetouchEnvLight", EnableFaceRetouchEnvLight);
  Read(root, "EnableMakeupEnvLightDebug", EnableMakeupEnvLightDebug);
  Read(root, "EnableMakeupEnvLight", EnableMakeupEnvLight);
  if (const lv_json* gender = JsonFind(root, "EnableGenderEmulate")) {
    Read(gender, "Enable", EnableGenderEmulate.Enable);
    Read(gender, "EmulateFrame", EnableGenderEmulate.EmulateFrame);
  }

  // Reached only when the whole file was read without an exception.
  LoadFromProp();
}

// Can also be called alone to pick up changed properties. It is the one place that refreshes the
// two run-time switches; the getters merely test them.
void DebugConfig::LoadFromProp() {
  LoadProperty("vendor.debug.lv.enableEmulateGenderRT", __FUNCTION__, __LINE__,
               enableEmulateGenderRT);
  LoadProperty("vendor.debug.lv.emulateGender", __FUNCTION__, __LINE__, emulateGender);
  LoadProperty("vendor.debug.lv.enableEmulateAgeRT", __FUNCTION__, __LINE__, enableEmulateAgeRT);
  LoadProperty("vendor.debug.lv.emulateAge", __FUNCTION__, __LINE__, emulateAge);
  LoadProperty("vendor.debug.lv.enableGpuMismatched", __FUNCTION__, __LINE__, enableGpuMismatched);
}

// With the switch off this is a plain atomic load of the last value; with it on, each call pays
// for a property lookup. The value is loaded again at the end because another thread's exchange
// may have landed in between.
int32_t DebugConfig::GetEmulateGender() {
  if (enableEmulateGenderRT) {
    FollowIntProperty("vendor.debug.lv.emulateGender", __FUNCTION__, __LINE__, emulateGender);
  }
  return emulateGender.load();
}

int32_t DebugConfig::GetEmulateAge() {
  if (enableEmulateAgeRT) {
    FollowIntProperty("vendor.debug.lv.emulateAge", __FUNCTION__, __LINE__, emulateAge);
  }
  return emulateAge.load();
}

}  // namespace LVCore

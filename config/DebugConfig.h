#pragma once
// The process-wide developer switches: filled once from the debug file in the resources
// directory and then from the "vendor.debug.lv." system properties, read everywhere else
// with plain field loads. Fields are named after their keys (nested blocks as structs).

#include <atomic>
#include <cstdint>
#include <string>

namespace LVCore {

struct DebugEngineSwitch {
  bool EnableInit = false;
};

struct DebugAIEffectSwitch {
  bool EnableInit = false;
  int32_t HardwareAccelerationType = 0;
};

struct DebugAcneLightSwitch {
  bool EnableInit = false;
  int32_t APIAccelerationType = 0;
  bool EnableDirectBlend = false;
  int32_t BlendStrategy = 0;
};

struct DebugAIEffectSwitches {
  DebugAIEffectSwitch E2ESpotless;
  DebugAIEffectSwitch SkinUnify;
  DebugAIEffectSwitch E2EWrinkle;
  DebugAIEffectSwitch E2EEyebrow;
  DebugAIEffectSwitch E2EGrease{false, 1};
  DebugAIEffectSwitch E2ENeckline{false, 1};
  DebugAIEffectSwitch E2ESkintuner{false, 1};
  DebugEngineSwitch E2EDimple;
  DebugEngineSwitch E2EFaceparsing;
  DebugAcneLightSwitch E2EAcneLight;
  DebugAIEffectSwitch AcneTiny;
};

// The "EnableEffect" block: kept in the record, read by nothing else in the library.
struct DebugEffectSwitches {
  bool EnableEffectIgnoringInterface = false;
  DebugEngineSwitch MagicEngine;
  DebugEngineSwitch FaceRetouchEngine;
  DebugAIEffectSwitches EnableAIEffect;
};

struct DebugGenderEmulate {
  bool Enable = false;
  // Frames for which each emulated value is held for a face.
  int32_t EmulateFrame = 0;
};

class DebugConfig {
 public:
  static DebugConfig& GetInstance();

  // Reads resourcePath + "/lucernova_param_debug.json" and then the system properties.
  // A missing file leaves every field as it is; a malformed file or a value of the wrong
  // type throws the JSON reader's exception (keys read before a type error stay applied,
  // and the properties are not read).
  void LoadParamDebugJson(const std::string& resourcePath);
  void LoadFromProp();

  // Follow their system properties while the matching run-time switch is on.
  int32_t GetEmulateGender();
  int32_t GetEmulateAge();

  // Back to the values the library is loaded with; for tests only.
  void ResetForTesting();

  // Fed by the debug file, in the order the keys are read.
  std::string DebugSavePath;  // prefix of the log file and the dumps; no separator added
  bool EnableLogSave = false;
  int32_t EnableLogLevel = 0;  // exported LogLevel scale; 7 after a load without the key
  bool EnableLifeCycleLog = false;
  bool EnableAllReturn = false;
  bool EnableBypass = false;
  bool EnablePrismoraEmulate = false;
  bool EnableFaceEmulate = false;
  bool EnableTimeProfile = false;
  bool EnableFaceDrawLmk = false;
  bool EnablePrismoraDrawLmk = false;
  bool EnablePrismoraDrawFps = false;
  bool EnablePrismoraDrawInf = false;
  bool EnablePrismoraDrawEnvInf = false;
  bool EnablePrismoraPreviewIODump = false;
  bool EnablePrismoraCaptureIODump = false;
  bool EnableFaceTrackerIODump = false;
  bool EnableFaceDetectorIODump = false;
  bool EnablePrismoraPreviewParamLog = false;
  bool EnablePrismoraCaptureParamLog = false;
  DebugEffectSwitches EnableEffect;
  bool EnableFaceRetouchEnvLightDebug = false;
  bool EnableFaceRetouchEnvLight = true;
  bool EnableMakeupEnvLightDebug = false;
  bool EnableMakeupEnvLight = true;
  DebugGenderEmulate EnableGenderEmulate;

  // Fed by the system properties.
  bool enableGpuMismatched = true;
  bool enableEmulateGenderRT = false;
  std::atomic<int32_t> emulateGender{-1};  // -1: no emulation; read through GetEmulateGender
  bool enableEmulateAgeRT = false;
  std::atomic<int32_t> emulateAge{-1};  // -1: no emulation; read through GetEmulateAge

 private:
  DebugConfig() = default;
  DebugConfig(const DebugConfig&) = delete;
  DebugConfig& operator=(const DebugConfig&) = delete;

  void ResetFileFields();
};

}  // namespace LVCore

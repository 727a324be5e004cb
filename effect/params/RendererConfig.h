#pragma once
// The renderer configuration of the fusion renderers: a category file that names an effect
// configuration and a fusion configuration file, whose entries hold face-analysis settings
// ("Face") and renderer settings ("Prismora") per mode ("Capture", "Preview") and use
// ("Initialize", "Runtime").

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "Lucernova/FaceScheduleConfig.h"
#include "effect/params/EffectFaceDataQuery.h"

namespace Lucernova {

// One "Face" section: a key absent from the section (or of the wrong kind) stays unset.
struct FaceConfig {
  std::optional<bool> EnableFace;  // unset counts as true
  std::optional<bool> EnableNPU;
  std::optional<bool> EnableStandaloneThread;
  std::optional<bool> EnableInnerFD;
  std::optional<int32_t> MaxFaceCount;
  std::optional<int32_t> FaceboxAdjustType;  // a FACEBOX_ADJUST_TYPE value
  std::optional<bool> EnableMouthMask;
  std::optional<bool> EnableMouthRobost;
  std::optional<bool> EnableEyeRobost;
  std::optional<bool> EnableForehead;
  std::optional<bool> EnableFaceParsing;
  std::optional<bool> EnableFace3D;
  std::optional<int32_t> NumThread;
  std::optional<int32_t> ModeThread;
  std::optional<bool> EnableGender;
  std::optional<bool> EnableAgeDivide;
  std::optional<bool> EnableAge;
  std::optional<bool> EnableAutoInnerFD;  // unset counts as true
};

// The "Prismora" sections of the initialisation entries that match the renderer's mode.
struct PrismoraConfig {
  std::optional<std::string> Strategy;
  std::map<int32_t, bool> AIEffectEnables;               // AIEffectType -> enable
  std::map<int32_t, int32_t> HardwareAccelerationTypes;  // AIEffectType -> acceleration
  bool SkinSegmentConfigured = false;
  int32_t SkinSegmentInputSize = 0;  // square input of the skin segmentation network
  bool AsyncWithFa = false;
  bool UseInnerSkinDetect = true;
};

// What GetSkinSegmentConfig hands out.
struct SkinSegmentConfig {
  int32_t InputSize = 0;
  bool AsyncWithFa = false;
  bool UseInnerSkinDetect = true;
};

// Implementation strategy of the preview fusion renderer.
enum class EngineMode : int32_t {
  Std = 0,
  Std_Sequential = 1,
  Lite = 2,
};

class RendererConfig {
 public:
  using ParamGetter = std::function<float(int32_t)>;

  void SetCaptureMode(bool capture) { m_bCaptureMode = capture; }
  void SetConfigPath(const std::string& path) { m_strConfigPath = path; }
  // The owner's getter of the current value of a ParameterFlag.
  void SetParamGetter(ParamGetter getter) { m_fnParamGetter = std::move(getter); }
  // Not owned; may be null, and may be set after LoadConfig.
  void SetMagicEngine(IEffectFaceDataQuery* engine) { m_pMagicEngine = engine; }

  // Reads the category file and the fusion configuration file it names. Malformed JSON and
  // values of the wrong JSON kind throw the JSON reader's exceptions.
  bool LoadConfig();
  bool IsLoaded() const { return m_bLoaded; }

  // Fills `out` from the "Face" sections of the entries that match `mode` and `use`: the
  // last matching section replaces `out` whole. No match leaves `out` as it was.
  static bool parseFaceConfig(const std::string& path, const std::string& mode,
                              const std::string& use, std::optional<FaceConfig>& out);
  // Replaces `out` by the merged "Prismora" sections of the matching entries.
  static bool parsePrismoraConfig(const std::string& path, const std::string& mode,
                                  const std::string& use, std::optional<PrismoraConfig>& out);

  // The effect configuration path, relative to the renderer's resources path; copied into
  // `out` also when not loaded. Returns whether the configuration is loaded.
  bool GetEffectConfigurePath(std::string& out) const;
  // Whether the renderer sets up its own face tracker; `out` is untouched when not loaded.
  bool GetEnableFace(bool& out) const;
  bool GetEnableAutoInnerFD() const;

  bool ApplyInitializeFaceConfig(FaceScheduleConfig& schedule) const;
  // Calls the schedule's setter of every field that has a value, in field order;
  // "EnableFace" and "EnableAutoInnerFD" are not schedule options.
  static void ApplyFaceConfig(const std::optional<FaceConfig>& config,
                              FaceScheduleConfig& schedule);

  // Derives from the loaded cells which face attributes the effects need now.
  bool GenerateEngineRuntimeFaceConfig();
  const std::optional<FaceConfig>& GetEngineFaceConfig() const { return m_optEngineFaceConfig; }
  // Applies the face attributes the loaded effects need, overridden by the "Runtime"
  // section, to `schedule`; unchanged and false when not loaded or without a magic engine.
  bool GetRuntimeFaceSchedule(FaceScheduleConfig& schedule);
  // Whether the two schedules agree on every option ApplyFaceConfig can set.
  static bool IsSameFaceSchedule(const FaceScheduleConfig& a, const FaceScheduleConfig& b);

  EngineMode GetEngineMode() const;
  bool GetAIEffectEnables(std::map<int32_t, bool>& out) const;
  bool GetHardwareAccelerationTypes(std::map<int32_t, int32_t>& out) const;
  // Sets `out.InputSize` to 0 first; the switches keep the caller's values unless a
  // "SkinSegment" section was configured.
  bool GetSkinSegmentConfig(SkinSegmentConfig& out) const;

 private:
  const char* ModeName() const { return m_bCaptureMode ? "Capture" : "Preview"; }

  bool m_bLoaded = false;
  bool m_bCaptureMode = false;
  std::string m_strConfigPath;
  IEffectFaceDataQuery* m_pMagicEngine = nullptr;
  ParamGetter m_fnParamGetter;
  std::string m_strEffectConfigurePath;
  std::optional<FaceConfig> m_optInitializeFaceConfig;
  std::optional<FaceConfig> m_optRuntimeFaceConfig;
  std::optional<FaceConfig> m_optEngineFaceConfig;
  std::optional<PrismoraConfig> m_optRendererConfig;
};

}  // namespace Lucernova

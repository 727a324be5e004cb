#include "face/options/OptionsInternal.h"

#include <algorithm>

namespace LVAI {

namespace {

int32_t AtLeastOne(int32_t value) { return value < 2 ? 1 : value; }

void SetSortedList(bool& flag, std::vector<int>& list, const std::vector<int>& values) {
  flag = !values.empty();
  if (values.empty()) return;
  list = values;
  std::sort(list.begin(), list.end());
}

}  // namespace

OptionsInternal OptionsInternal::defaults(bool tracker) {
  OptionsInternal options;
  if (tracker) {
    options.minFaceRatio = 0.084f;
    options.maxFaceCount = 5;
  }
  return options;
}

void OptionsInternal::setMinFaceRatio(float value) { minFaceRatio = std::max(value, 0.001f); }
void OptionsInternal::setMaxFaceCount(int32_t value) { maxFaceCount = AtLeastOne(value); }
void OptionsInternal::setDetectionInterval(int32_t value) { detectionInterval = AtLeastOne(value); }
void OptionsInternal::setIntervalSpeedUp(float value) { intervalSpeedUp = std::max(value, 1.0f); }
void OptionsInternal::setKillThreshold(float value) { killThreshold = value; }
void OptionsInternal::setTuning10(int32_t value) { tuning10 = value; }
void OptionsInternal::setTuning12(int32_t value) {
  if (value > 0) tuning12 = value;
}
void OptionsInternal::setTuning13(int32_t value) { tuning13 = value; }
void OptionsInternal::setTuning14(const std::vector<int>& values) {
  tuning14 = values;
  hasTuning14 = !values.empty();
}
void OptionsInternal::setTuning17(bool value) { tuning17 = value; }
void OptionsInternal::setTuning18(bool value) { tuning18 = value; }
void OptionsInternal::setTuning19(bool value) { tuning19 = value; }
void OptionsInternal::setTuning20(const std::vector<int>& values) {
  SetSortedList(hasTuning20, tuning20, values);
}
void OptionsInternal::setTuning21(bool value) { tuning21 = value; }
void OptionsInternal::setTuning22(bool value) { tuning22 = value; }
void OptionsInternal::setTuning23(const std::vector<int>& values) {
  SetSortedList(hasTuning23, tuning23, values);
}
void OptionsInternal::setTuning24(bool value) { tuning24 = value; }
void OptionsInternal::setTuning25(bool value) { tuning25 = value; }
void OptionsInternal::setTuning26(bool value) { tuning26 = value; }
void OptionsInternal::setCropMargins(float left, float top, float right, float bottom) {
  cropMargins = {left, top, right, bottom};
}
void OptionsInternal::setTuning30(int index, bool value) {
  if (index >= 0 && index < static_cast<int>(tuning30.size())) tuning30[static_cast<size_t>(index)] = value;
}
void OptionsInternal::setTuning34(bool value) { tuning34 = value; }
void OptionsInternal::setAlignmentSessions(int32_t value) { alignmentSessions = value; }
void OptionsInternal::setTuning38(int32_t value) { tuning38 = value; }
void OptionsInternal::setTuning41(bool value) { tuning41 = value; }
void OptionsInternal::setTuning43(int32_t value) { tuning43 = value; }

void OptionsInternal::setModelOverride(int32_t modelId, const ModelOverride& entry) {
  modelOverrides[modelId] = entry;
}

NetSettings OptionsInternal::netSettings(int32_t modelId, bool mayDefer) const {
  NetSettings settings{0, 6, numThreads};
  bool lowAllowed = true;
  bool deferAllowed = true;
  const auto found = modelOverrides.find(modelId);
  if (found != modelOverrides.end()) {
    settings.numThread = found->second.numThreads;
    lowAllowed = found->second.lowPrecision;
    deferAllowed = found->second.deferResize;
  }
  if (lowPrecision && lowAllowed) settings.precisionMode = 2;
  if (mayDefer && deferResize && deferAllowed) settings.resizeMode = 7;
  return settings;
}

}  // namespace LVAI

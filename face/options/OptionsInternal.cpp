#include "face/options/OptionsInternal.h"

#include <algorithm>
#include <limits>
#include <thread>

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

FaceOptions FaceOptions::defaults(bool tracker) {
  FaceOptions options;
  if (tracker) {
    options.minFaceRatio = 0.084f;
    options.maxFaceCount = 5;
  }
  return options;
}

void FaceOptions::setMinFaceRatio(float value) { minFaceRatio = std::max(value, 0.001f); }
void FaceOptions::setMaxFaceCount(int32_t value) { maxFaceCount = AtLeastOne(value); }
void FaceOptions::setDetectionInterval(int32_t value) { detectionInterval = AtLeastOne(value); }
void FaceOptions::setIntervalSpeedUp(float value) { intervalSpeedUp = std::max(value, 1.0f); }
void FaceOptions::setKillThreshold(float value) { killThreshold = value; }
void FaceOptions::setTuning10(int32_t value) { tuning10 = value; }
void FaceOptions::setTuning12(int32_t value) {
  if (value > 0) tuning12 = value;
}
void FaceOptions::setTuning13(int32_t value) { tuning13 = value; }
void FaceOptions::setLandmarkTypeByFace(const std::vector<int>& values) {
  landmarkTypeByFace = values;
  hasLandmarkTypeByFace = !values.empty();
}
void FaceOptions::setTuning17(bool value) { tuning17 = value; }
void FaceOptions::setTuning18(bool value) { tuning18 = value; }
void FaceOptions::setTuning19(bool value) { tuning19 = value; }
void FaceOptions::setTuning20(const std::vector<int>& values) {
  SetSortedList(hasTuning20, tuning20, values);
}
void FaceOptions::setTuning21(bool value) { tuning21 = value; }
void FaceOptions::setTuning22(bool value) { tuning22 = value; }
void FaceOptions::setTuning23(const std::vector<int>& values) {
  SetSortedList(hasTuning23, tuning23, values);
}
void FaceOptions::setTuning24(bool value) { tuning24 = value; }
void FaceOptions::setTuning25(bool value) { tuning25 = value; }
void FaceOptions::setTuning26(bool value) { tuning26 = value; }
void FaceOptions::setCropMargins(float left, float top, float right, float bottom) {
  cropMargins = {left, top, right, bottom};
}
void FaceOptions::setTuning30(int index, bool value) {
  if (index >= 0 && index < static_cast<int>(tuning30.size())) tuning30[static_cast<size_t>(index)] = value;
}
void FaceOptions::setTuning34(bool value) { tuning34 = value; }
void FaceOptions::setAlignmentSessions(int32_t value) { alignmentSessions = value; }
void FaceOptions::setTuning38(int32_t value) { tuning38 = value; }
void FaceOptions::setTuning41(bool value) { tuning41 = value; }
void FaceOptions::setTuning43(int32_t value) { tuning43 = value; }

void FaceOptions::setModelOverride(int32_t modelId, const ModelOverride& entry) {
  modelOverrides[modelId] = entry;
}

NetSettings FaceOptions::netSettings(int32_t modelId, bool mayDefer) const {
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

OptionsInternal::OptionsInternal(const FaceOptions& base) : FaceOptions(base) {}

OptionsInternal& OptionsInternal::prepare() {
  if (hasLandmarkTypeByFace && !landmarkTypeByFace.empty()) {
    // A count below 1 only comes from a direct write; the setter would have made it 1.
    const auto slots = static_cast<std::size_t>(std::max(maxFaceCount, int32_t{1}));
    const int last = landmarkTypeByFace.back();
    landmarkTypeByFace.resize(slots, last);
  }
  if (workerCount == 0) {
    const unsigned online = std::thread::hardware_concurrency();
    workerCount = static_cast<int32_t>(
        std::min<unsigned>(online, static_cast<unsigned>(std::numeric_limits<int32_t>::max())));
  }
  prepared = true;
  return *this;
}

}  // namespace LVAI

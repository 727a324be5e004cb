/*
 * Fades a face's parameter values toward new targets when its gender or age factor changes.
 * UpdateFaces writes the target values of the current frame, compares each with the value the
 * previous frame's attributes would give, and records a transition where they differ.
 * ApplyGradients then advances the recorded transitions and writes their intermediate values
 * through the same setter. Within a frame it has to run after UpdateFaces, otherwise the targets
 * overwrite the intermediate values.
 */
#include "effect/params/ParamGradient.h"

#include <utility>
#include <vector>

#include "config/log/Log.h"

namespace Lucernova {

// From 0 to 1 in 5 steps the increment is 0.2. Without a positive step count the increment is the
// whole distance, which also avoids a division by zero.
void ParamGradient::Init(int steps) {
  m_nSteps = steps;
  m_fStep = steps > 0 ? (m_fEnd - m_fStart) / static_cast<float>(steps) : m_fEnd - m_fStart;
}

void ParamGradient::Step() {
  // m_nCount starts at -1. With 0 to 1 in 5 steps, the first call makes it 0 and the value 0.2,
  // and the fifth makes it 4 and the value 1.0, when IsFinished turns true. Further calls, or a
  // step count below 1, take the other branch and give the exact end.
  if (m_nCount + 1 < m_nSteps) {
    ++m_nCount;
    m_fCurrent = m_fStart + m_fStep * static_cast<float>(m_nCount + 1);
  } else {
    m_fCurrent = m_fEnd;
  }
}

ParamGradientController::ParamGradientController(ValueGetter getter, FaceValueSetter setter,
                                                 std::map<int32_t, MappingItem> items,
                                                 const AgeThresholds& thresholds, int stepCount)
    : getEffectParamsValueFunc_(std::move(getter)),
      setEffectParamsValueFunc_(std::move(setter)),
      m_nStepCount(stepCount),
      m_mapItems(std::move(items)),
      m_ageThresholds(thresholds) {}

float ParamGradientController::FaceValue(const FaceFeatures& faces, size_t index,
                                         const MappingItem& item, float curveValue) const {
  const FaceAttributes face = ReadFaceAttributes(faces, index);
  return SelectGenderAgeFactor(face.maleScore, face.femaleScore, face.age, m_ageThresholds,
                               item.Factors) *
         curveValue;
}

void ParamGradientController::UpdateFaces(const FaceFeatures& faces) {
  // Without both callbacks nothing is remembered either, so the first call that has them still
  // counts as the first.
  if (!getEffectParamsValueFunc_ || !setEffectParamsValueFunc_) return;
  const size_t count = faces.getFaceCount();
  for (const auto& entry : m_mapItems) {
    const MappingItem& item = entry.second;
    // The curve value does not depend on the face, so it is computed once per flag and scaled per
    // face below.
    const float v = InterpolateParamValue(item.UIValue, item.EffectValue,
                                          getEffectParamsValueFunc_(entry.first));
    for (size_t i = 0; i < count; ++i) {
      setEffectParamsValueFunc_(entry.first, FaceValue(faces, i, item, v), faces.getFaceID(i));
    }
  }

  // The faces of the first frame get their targets at once, without fading in; there is no earlier
  // frame to compare with.
  if (m_bFirstCall) {
    m_prevFaces = faces;
    m_bFirstCall = false;
    return;
  }

  for (size_t i = 0; i < count; ++i) {
    const FaceAttributes face = ReadFaceAttributes(faces, i);
    const long previous = m_prevFaces.getIndexByFaceID(face.faceId);
    for (const auto& entry : m_mapItems) {
      const int flag = entry.first;
      const MappingItem& item = entry.second;
      const float v =
          InterpolateParamValue(item.UIValue, item.EffectValue, getEffectParamsValueFunc_(flag));
      // Old and new value both use the current curve value, so moving the slider alone starts no
      // transition; a changed factor does. With a curve value of 0.8, a factor going from 1.0 to
      // 0.5 fades from 0.8 to 0.4.
      float oldValue =
          previous != -1 ? FaceValue(m_prevFaces, static_cast<size_t>(previous), item, v) : 0.0f;
      const float newValue = SelectGenderAgeFactor(face.maleScore, face.femaleScore, face.age,
                                                   m_ageThresholds, item.Factors) *
                             v;
      // Equal values leave a transition that is already running untouched.
      if (oldValue == newValue) continue;
      const std::string key = std::to_string(face.faceId) + "_" + std::to_string(flag);
      const auto running = m_mapGradients.find(key);
      if (running != m_mapGradients.end()) {
        // A transition that is interrupted continues from the value it has reached, so the face
        // does not jump. The old entry must be erased because emplace would not replace an
        // existing key.
        oldValue = running->second->GetValue();
        m_mapGradients.erase(running);
      }
      LV_LOGD(LV_TAG_SDK, "create gradient:%d %f %f,maleScore:%f, age: %f", flag, oldValue,
              newValue, face.maleScore, face.age);
      auto gradient = std::make_shared<ParamGradient>(flag, face.faceId, oldValue, newValue);
      gradient->Init(m_nStepCount);
      m_mapGradients.emplace(key, std::move(gradient));
    }
  }
  m_prevFaces = faces;
}

void ParamGradientController::ApplyGradients() {
  if (!setEffectParamsValueFunc_) return;
  // Finished keys are collected first, as erasing inside the loop would invalidate its iterator.
  std::vector<std::string> finished;
  for (const auto& entry : m_mapGradients) {
    ParamGradient& gradient = *entry.second;
    gradient.Step();
    setEffectParamsValueFunc_(gradient.GetFlag(), gradient.GetValue(), gradient.GetFaceId());
    LV_LOGD(LV_TAG_SDK, "setEffectParamsValueFunc_: %d %f", gradient.GetFlag(),
            gradient.GetValue());
    if (gradient.IsFinished()) finished.push_back(entry.first);
  }
  for (const std::string& key : finished) m_mapGradients.erase(key);
}

}  // namespace Lucernova

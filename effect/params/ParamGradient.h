#pragma once
// Gradual per-face values in the preview: when a face's gender and age factor changes, or a
// face is new, its value of a gradient flag moves to the new target over a few frames.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Lucernova/FaceFeatures.h"
#include "effect/params/EffectExtraOption.h"
#include "effect/params/ParamsRefiner.h"

namespace Lucernova {

// One transition of one flag of one face, from `start` to `end` in equal steps.
class ParamGradient {
 public:
  ParamGradient(int flag, int faceId, float start, float end)
      : m_nFlag(flag), m_nFaceId(faceId), m_fStart(start), m_fEnd(end), m_fCurrent(start) {}
  virtual ~ParamGradient() = default;

  // A step count below 1 makes the first Step reach the end.
  virtual void Init(int steps);
  // Moves to the next step's value; after the last step the value is the end.
  virtual void Step();
  virtual int GetFaceId() const { return m_nFaceId; }
  virtual int GetFlag() const { return m_nFlag; }
  virtual float GetValue() const { return m_fCurrent; }
  virtual bool IsFinished() const { return m_nCount + 1 >= m_nSteps; }

 private:
  int m_nFlag;
  int m_nFaceId;
  float m_fStart;
  float m_fEnd;
  float m_fStep = 0.0f;
  float m_fCurrent;
  int m_nCount = -1;  // steps taken minus one
  int m_nSteps = 0;
};

class ParamGradientController {
 public:
  using ValueGetter = std::function<float(int flag)>;
  using FaceValueSetter = std::function<int(int flag, float value, int faceId)>;

  // `items` maps each gradient flag to the mapping item whose curve and factors it follows.
  ParamGradientController(ValueGetter getter, FaceValueSetter setter,
                          std::map<int32_t, MappingItem> items, const AgeThresholds& thresholds,
                          int stepCount = 5);

  // Sets every face's value of every gradient flag, then starts a transition for each face
  // and flag whose target differs from the previous frame's (a new face starts from 0).
  void UpdateFaces(const FaceFeatures& faces);
  // Advances every transition by one step, sets its value and drops the finished ones.
  void ApplyGradients();

  // Active transitions by "<faceId>_<flag>".
  const std::map<std::string, std::shared_ptr<ParamGradient>>& GetGradients() const {
    return m_mapGradients;
  }

 private:
  float FaceValue(const FaceFeatures& faces, size_t index, const MappingItem& item,
                  float curveValue) const;

  ValueGetter getEffectParamsValueFunc_;
  FaceValueSetter setEffectParamsValueFunc_;
  int m_nStepCount;
  std::map<std::string, std::shared_ptr<ParamGradient>> m_mapGradients;
  FaceFeatures m_prevFaces;
  bool m_bFirstCall = true;
  std::map<int32_t, MappingItem> m_mapItems;
  AgeThresholds m_ageThresholds;
};

}  // namespace Lucernova

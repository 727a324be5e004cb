#pragma once
// Collects, during one rendered frame, the effect parameters in force, the faces seen and
// the per-face strengths set by the caller, and prints them as one block of log lines.
// Not locked: one log is used from its renderer's calling thread only.

#include <cstdint>
#include <map>
#include <string>

#include "Lucernova/FaceFeatures.h"

namespace LVCore {

class EffectParamsLog {
 public:
  // Face id that stands for every face.
  static constexpr int32_t kAllFaces = -1;

  void SetCaptureMode(bool capture);
  // Starts a frame: keeps the name, drops the input parameters and every value recorded
  // for a single face; values recorded for all faces stay.
  void BeginFrame(const std::string& name);
  void SetFaceFeatures(const Lucernova::FaceFeatures& faces);
  void SetInputParams(const std::map<int32_t, float>& params);
  void ResetFaceParams();
  void RecordParam(int32_t code, int32_t faceId, float value);
  // Logs the frame's block at error level with the SDK tag. Changes no state; not const
  // only because the face getters are not.
  void Print();

 private:
  bool m_bCaptureMode = false;
  std::string m_strFrameName;
  Lucernova::FaceFeatures m_faceFeatures;
  std::map<int32_t, float> m_mapInputParams;
  std::map<int32_t, std::map<int32_t, float>> m_mapFaceParams;
};

}  // namespace LVCore

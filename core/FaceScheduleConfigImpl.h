#pragma once
// The record behind Lucernova::FaceScheduleConfig. It only stores the options; the face
// objects interpret them.

#include "Lucernova/FaceScheduleConfig.h"
#include "Lucernova/IString.h"
#include "Lucernova/IVector.h"

namespace LVCore {

class FaceScheduleConfigImpl {
 public:
  FaceScheduleConfigImpl() = default;
  // A copy is made by assigning into a default record (see FaceScheduleConfig), so a
  // source whose text or lists lack storage leaves the defaults in place.
  FaceScheduleConfigImpl(const FaceScheduleConfigImpl&) = delete;
  // Field by field: the text and the lists by their own assignments.
  FaceScheduleConfigImpl& operator=(const FaceScheduleConfigImpl&) = default;

  // The record of `config`; null when its allocation failed.
  static FaceScheduleConfigImpl* Of(Lucernova::FaceScheduleConfig& config) {
    return config.m_pImpl;
  }
  static const FaceScheduleConfigImpl* Of(const Lucernova::FaceScheduleConfig& config) {
    return config.m_pImpl;
  }

  // Writes the options (not the NPU, FD-async, FD-thread and face-alignment-count ones, nor
  // the list contents) to the log at debug level, labelled "FaceScheduleConfig" or
  // "FaceScheduleConfig-<tag>".
  void logOutput(const char* tag) const;

  Lucernova::IString resourcePath_;
  bool enableNPU_ = false;
  bool enableStandaloneThread_ = false;
  bool enableInnerFD_ = false;
  bool enableFDASync_ = true;
  int fdThreadNum_ = 0;
  int maxFaceCount_ = 10;
  float minFaceRatio_ = 0.05f;
  int facedetection_interval_frames_ = 7;
  float facedetection_interval_frames_speedup_ratio_ = 1.5f;
  bool faceRollAsync = false;
  Lucernova::FACE_ROLL_TYPE faceRollType = Lucernova::FACE_ROLL_TYPE_NONE;
  Lucernova::FACEBOX_ADJUST_TYPE faceboxAdjustType_ = Lucernova::FACEBOX_ADJUST_TYPE_NONE;
  bool enableMouthMask_ = false;
  bool enableMouthRobost_ = false;
  bool enableEyeRobost_ = false;
  bool enableForehead_ = false;
  bool enableFaceParsing_ = false;
  bool enableFace3D_ = false;
  Lucernova::ALG_ACC_TYPE faceLandmarkType_ = Lucernova::ALG_ACC_TYPE_NONE;
  int numThread_ = 0;
  int modeThread_ = 0;
  int maxFaceAlignmentCount_ = 10;
  bool enableFaceLandmarkTypeStrategy_ = false;
  Lucernova::IVector<int> faceLandmarkTypeStrategy_;
  bool enableMouthMaskStrategy_ = false;
  Lucernova::IVector<int> mouthMaskStrategy_;
  bool enableEyeRobostStrategy_ = false;
  Lucernova::IVector<int> eyeRobostStrategy_;
  float faceConfidenceKillThreshold_ = 0.5f;
  bool enableAsyncAttr_ = false;
  bool enableGender_ = false;
  bool enableAgeDivide_ = false;
  bool enableAge_ = false;
};

}  // namespace LVCore

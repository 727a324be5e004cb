#pragma once

#include "Lucernova/Export.h"
#include "Lucernova/IString.h"
#include "Lucernova/IVector.h"

namespace LVCore {
class FaceScheduleConfigImpl;
}

namespace Lucernova {

// Face-roll handling of the face detector. Any other value is stored as given.
enum LUCERNOVA_EXPORT FACE_ROLL_TYPE : int {
  FACE_ROLL_TYPE_NONE = 0,
  FACE_ROLL_TYPE_1 = 1,
  FACE_ROLL_TYPE_2 = 2,
};

// Face-box adjustment of the face detector. Any other value is stored as given.
enum LUCERNOVA_EXPORT FACEBOX_ADJUST_TYPE : int {
  FACEBOX_ADJUST_TYPE_NONE = 0,
  FACEBOX_ADJUST_TYPE_1 = 1,
  FACEBOX_ADJUST_TYPE_2 = 2,
  FACEBOX_ADJUST_TYPE_3 = 3,
};

// Landmark accuracy type. The numbers are part of the interface; any other value is stored
// as given.
enum LUCERNOVA_EXPORT ALG_ACC_TYPE : int {
  ALG_ACC_TYPE_NONE = 0,
  ALG_ACC_TYPE_16 = 16,
  ALG_ACC_TYPE_17 = 17,
  ALG_ACC_TYPE_32 = 32,
};

// Options that steer face analysis. The object is a handle to a library-owned record; if
// that record could not be allocated, setters change nothing, getters leave their
// out-parameters as they were and the list getters without arguments return null.
// Setters and out-parameter getters return the object, so calls chain.
class LUCERNOVA_EXPORT FaceScheduleConfig {
 public:
  FaceScheduleConfig();
  FaceScheduleConfig(const FaceScheduleConfig& o);
  // Copies: the source keeps its record and values.
  FaceScheduleConfig(FaceScheduleConfig&& o);
  ~FaceScheduleConfig();

  FaceScheduleConfig& operator=(const FaceScheduleConfig& o);
  // Copies: the source is left unchanged.
  FaceScheduleConfig& operator=(FaceScheduleConfig&& o);

  // Copy every option of `o` when both objects have a record; `move` leaves `o` unchanged.
  void copy(const FaceScheduleConfig& o);
  void move(FaceScheduleConfig&& o);

  // A null path changes nothing.
  FaceScheduleConfig& setResourcePath(const char* path);
  FaceScheduleConfig& getResourcePath(IString& path);

  FaceScheduleConfig& setEnableNPU(bool enable);
  FaceScheduleConfig& getEnableNPU(bool& enable);
  FaceScheduleConfig& setEnableStandaloneThread(bool enable);
  FaceScheduleConfig& getEnableStandaloneThread(bool& enable);
  FaceScheduleConfig& setEnableInnerFD(bool enable);
  FaceScheduleConfig& getEnableInnerFD(bool& enable);
  FaceScheduleConfig& setEnableFDASync(bool enable);
  FaceScheduleConfig& getEnableFDASync(bool& enable);
  FaceScheduleConfig& setFDThreadNum(int num);
  FaceScheduleConfig& getFDThreadNum(int& num);
  FaceScheduleConfig& setMaxFaceCount(int count);
  FaceScheduleConfig& getMaxFaceCount(int& count);
  FaceScheduleConfig& setMinFaceRatio(float ratio);
  FaceScheduleConfig& getMinFaceRatio(float& ratio);
  FaceScheduleConfig& setFDIntervalFrames(int frames);
  FaceScheduleConfig& getFDIntervalFrames(int& frames);
  FaceScheduleConfig& setFDIntervalFramesSpeedupRatio(float ratio);
  FaceScheduleConfig& getFDIntervalFramesSpeedupRatio(float& ratio);
  FaceScheduleConfig& setFaceRollType(FACE_ROLL_TYPE type, bool async);
  FaceScheduleConfig& getFaceRollType(FACE_ROLL_TYPE& type, bool& async);
  FaceScheduleConfig& setFaceboxAdjustType(FACEBOX_ADJUST_TYPE type);
  FaceScheduleConfig& getFaceboxAdjustType(FACEBOX_ADJUST_TYPE& type);
  FaceScheduleConfig& setEnableMouthMask(bool enable);
  FaceScheduleConfig& getEnableMouthMask(bool& enable);
  FaceScheduleConfig& setEnableMouthRobost(bool enable);
  FaceScheduleConfig& getEnableMouthRobost(bool& enable);
  FaceScheduleConfig& setEnableEyeRobost(bool enable);
  FaceScheduleConfig& getEnableEyeRobost(bool& enable);
  FaceScheduleConfig& setEnableForehead(bool enable);
  FaceScheduleConfig& getEnableForehead(bool& enable);
  FaceScheduleConfig& setEnableFaceParsing(bool enable);
  FaceScheduleConfig& getEnableFaceParsing(bool& enable);
  FaceScheduleConfig& setEnableFace3D(bool enable);
  FaceScheduleConfig& getEnableFace3D(bool& enable);
  FaceScheduleConfig& setFaceLandmarkType(ALG_ACC_TYPE type);
  FaceScheduleConfig& getFaceLandmarkType(ALG_ACC_TYPE& type);
  FaceScheduleConfig& setFAThreadNum(int num);
  FaceScheduleConfig& getFAThreadNum(int& num);
  FaceScheduleConfig& setFAThreadMode(int mode);
  FaceScheduleConfig& getFAThreadMode(int& mode);
  FaceScheduleConfig& setMaxFaceAlignmentCount(int count);
  FaceScheduleConfig& getMaxFaceAlignmentCount(int& count);

  // A non-empty list is stored and put in force; an empty one takes the stored list out of
  // force and leaves it as it was. The getter with an argument copies the stored list
  // whether or not it is in force; the one without returns the stored list itself (valid
  // while this object lives), or null without a record.
  FaceScheduleConfig& setFaceLandmarkTypeStrategy(const IVector<int>& strategy);
  FaceScheduleConfig& getFaceLandmarkTypeStrategy(IVector<int>& strategy);
  const IVector<int>* getFaceLandmarkTypeStrategy() const;
  FaceScheduleConfig& setMouthMaskStrategy(const IVector<int>& strategy);
  FaceScheduleConfig& getMouthMaskStrategy(IVector<int>& strategy);
  const IVector<int>* getMouthMaskStrategy() const;
  FaceScheduleConfig& setEyeRobostStrategy(const IVector<int>& strategy);
  FaceScheduleConfig& getEyeRobostStrategy(IVector<int>& strategy);
  const IVector<int>* getEyeRobostStrategy() const;

  FaceScheduleConfig& setFaceConfidenceKillThreshold(float threshold);
  FaceScheduleConfig& getFaceConfidenceKillThreshold(float& threshold);
  FaceScheduleConfig& setEnableAsyncAttr(bool enable);
  FaceScheduleConfig& getEnableAsyncAttr(bool& enable);
  FaceScheduleConfig& setEnableGender(bool enable);
  FaceScheduleConfig& getEnableGender(bool& enable);
  FaceScheduleConfig& setEnableAgeDivide(bool enable);
  FaceScheduleConfig& getEnableAgeDivide(bool& enable);
  FaceScheduleConfig& setEnableAge(bool enable);
  FaceScheduleConfig& getEnableAge(bool& enable);

 private:
  friend class LVCore::FaceScheduleConfigImpl;
  LVCore::FaceScheduleConfigImpl* m_pImpl;
};

}  // namespace Lucernova

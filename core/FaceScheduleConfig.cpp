/*
 * Keeps the face-scheduling options of the public class in a heap record that each object owns
 * alone, with chained setters and getters over it. Setters write through Store or StoreStrategy
 * and getters read through Load, while the path text is handled directly. The record is null when
 * its allocation failed: a set is then dropped and a get leaves the caller's variable alone.
 * Values are kept as given, without a range check. Nothing here locks, so calls on one object from
 * several threads need ordering from outside.
 */
#include "Lucernova/FaceScheduleConfig.h"

#include "config/log/Log.h"
#include "core/FaceScheduleConfigImpl.h"
#include "core/RecordTestHooks.h"

namespace {

using LVCore::FaceScheduleConfigImpl;
using Lucernova::IVector;
using Impl = LVCore::FaceScheduleConfigImpl;

// The field is picked by a pointer to member, so one helper with one null check serves fields of
// different types. T and V are deduced apart, which lets a value convert to the field's type.
// setMaxFaceCount(5) ends up as impl->maxFaceCount_ = 5.
template <typename T, typename V>
void Store(FaceScheduleConfigImpl* impl, T FaceScheduleConfigImpl::*field, V value) {
  if (impl != nullptr) impl->*field = value;
}

// One T serves both sides here, so the caller's variable must have exactly the field's type. With
// a null record `out` keeps its old value, so a caller who reads it afterwards has to initialise
// it first.
template <typename T>
void Load(const FaceScheduleConfigImpl* impl, T FaceScheduleConfigImpl::*field, T& out) {
  if (impl != nullptr) out = impl->*field;
}

// A non-empty list is stored and put in force; an empty one only takes the stored list out
// of force.
void StoreStrategy(FaceScheduleConfigImpl* impl, bool FaceScheduleConfigImpl::*flag,
                   IVector<int> FaceScheduleConfigImpl::*list, const IVector<int>& strategy) {
  if (impl == nullptr) return;
  // Clearing keeps the contents: after {1, 2} and then an empty list, the flag is false while the
  // getters still hand out {1, 2}. A reader must look at the flag, not at the list, to know
  // whether the strategy applies.
  if (strategy.empty()) {
    impl->*flag = false;
    return;
  }
  // The list goes in before the flag, so an assignment that throws never turns the flag on for a
  // list that was not stored. `strategy` may be the stored list itself, taken from the pointer
  // getter: the list then stays as it is and the flag comes back on.
  impl->*list = strategy;
  impl->*flag = true;
}

}  // namespace

namespace LVCore {

// This is the record's own method, so a holder of a config has to check Of() for null before
// calling it. The lines carry field names, which can differ from the setters': setFAThreadNum
// shows up as numThread_.
void FaceScheduleConfigImpl::logOutput(const char* tag) const {
  // The label is "FaceScheduleConfig" or "FaceScheduleConfig-<tag>"; the separator and the
  // tag go in as separate arguments, so nothing is allocated.
  const char* sep = tag != nullptr ? "-" : "";
  // A null pointer must not reach %s, so a null tag becomes empty text. An empty but non-null tag
  // still gets its separator and gives "FaceScheduleConfig-".
  const char* name = tag != nullptr ? tag : "";
  // Text without storage has a null c_str(), which %s must not get either; such a path is logged
  // as empty.
  const char* path = resourcePath_.c_str() != nullptr ? resourcePath_.c_str() : "";
  LV_LOGD(LV_TAG_SDK, "FaceScheduleConfig%s%s:", sep, name);
  LV_LOGD(LV_TAG_SDK, "FaceScheduleConfig%s%s: resourcePath_ %s", sep, name, path);
  LV_LOGD(LV_TAG_SDK, "FaceScheduleConfig%s%s: enableInnerFD_ %d", sep, name, enableInnerFD_);
  LV_LOGD(LV_TAG_SDK, "FaceScheduleConfig%s%s: maxFaceCount_ %d", sep, name, maxFaceCount_);
  LV_LOGD(LV_TAG_SDK, "FaceScheduleConfig%s%s: minFaceRatio_ %f", sep, name, minFaceRatio_);
  LV_LOGD(LV_TAG_SDK, "FaceScheduleConfig%s%s: facedetection_interval_frames_ %d", sep, name,
          facedetection_interval_frames_);
  LV_LOGD(LV_TAG_SDK, "FaceScheduleConfig%s%s: facedetection_interval_frames_speedup_ratio_ %f",
          sep, name, facedetection_interval_frames_speedup_ratio_);
  // The enum options are cast because %d needs an int, whatever type the enum is built on.
  LV_LOGD(LV_TAG_SDK, "FaceScheduleConfig%s%s: faceRollType %d", sep, name,
          static_cast<int>(faceRollType));
  LV_LOGD(LV_TAG_SDK, "FaceScheduleConfig%s%s: faceRollAsync %d", sep, name, faceRollAsync);
  LV_LOGD(LV_TAG_SDK, "FaceScheduleConfig%s%s: faceboxAdjustType_ %d", sep, name,
          static_cast<int>(faceboxAdjustType_));
  LV_LOGD(LV_TAG_SDK, "FaceScheduleConfig%s%s: enableMouthMask_ %d", sep, name,
          enableMouthMask_);
  LV_LOGD(LV_TAG_SDK, "FaceScheduleConfig%s%s: enableMouthRobost_ %d", sep, name,
          enableMouthRobost_);
  LV_LOGD(LV_TAG_SDK, "FaceScheduleConfig%s%s: enableEyeRobost_ %d", sep, name,
          enableEyeRobost_);
  LV_LOGD(LV_TAG_SDK, "FaceScheduleConfig%s%s: faceLandmarkType_ %d", sep, name,
          static_cast<int>(faceLandmarkType_));
  LV_LOGD(LV_TAG_SDK, "FaceScheduleConfig%s%s: numThread_ %d", sep, name, numThread_);
  LV_LOGD(LV_TAG_SDK, "FaceScheduleConfig%s%s: modeThread_ %d", sep, name, modeThread_);
  LV_LOGD(LV_TAG_SDK, "FaceScheduleConfig%s%s: enableStandaloneThread_ %d", sep, name,
          enableStandaloneThread_);
  // For the three strategies the log shows whether a list is in force; 0 can go with a list that
  // is still stored.
  LV_LOGD(LV_TAG_SDK, "FaceScheduleConfig%s%s: enableFaceLandmarkTypeStrategy_ %d", sep, name,
          enableFaceLandmarkTypeStrategy_);
  LV_LOGD(LV_TAG_SDK, "FaceScheduleConfig%s%s: enableMouthMaskStrategy_ %d", sep, name,
          enableMouthMaskStrategy_);
  LV_LOGD(LV_TAG_SDK, "FaceScheduleConfig%s%s: enableEyeRobostStrategy_ %d", sep, name,
          enableEyeRobostStrategy_);
  LV_LOGD(LV_TAG_SDK, "FaceScheduleConfig%s%s: faceConfidenceKillThreshold_ %f", sep, name,
          faceConfidenceKillThreshold_);
  LV_LOGD(LV_TAG_SDK, "FaceScheduleConfig%s%s: enableAsyncAttr_ %d", sep, name,
          enableAsyncAttr_);
  LV_LOGD(LV_TAG_SDK, "FaceScheduleConfig%s%s: enableGender_ %d", sep, name, enableGender_);
  LV_LOGD(LV_TAG_SDK, "FaceScheduleConfig%s%s: enableAgeDivide_ %d", sep, name,
          enableAgeDivide_);
  LV_LOGD(LV_TAG_SDK, "FaceScheduleConfig%s%s: enableAge_ %d", sep, name, enableAge_);
  LV_LOGD(LV_TAG_SDK, "FaceScheduleConfig%s%s: enableForehead_ %d", sep, name,
          enableForehead_);
  LV_LOGD(LV_TAG_SDK, "FaceScheduleConfig%s%s: enableFaceParsing_ %d", sep, name,
          enableFaceParsing_);
  LV_LOGD(LV_TAG_SDK, "FaceScheduleConfig%s%s: enableFace3D_ %d", sep, name, enableFace3D_);
}

}  // namespace LVCore

namespace Lucernova {

// When the allocation fails the object still comes into being, without a record, and its setters
// then have no effect.
FaceScheduleConfig::FaceScheduleConfig() : m_pImpl(LVCore::NewRecord<Impl>()) {}

FaceScheduleConfig::FaceScheduleConfig(const FaceScheduleConfig& o)
    : m_pImpl(LVCore::NewRecord<Impl>()) {
  // If only the source lacks a record, the new object keeps the defaults, for example
  // maxFaceCount_ 10 and minFaceRatio_ 0.05.
  if (m_pImpl == nullptr || o.m_pImpl == nullptr) return;
  try {
    *m_pImpl = *o.m_pImpl;
  } catch (...) {
    // No object results, so the record must not outlive the failed copy.
    delete m_pImpl;
    throw;
  }
}

// Moving is a copy: the source keeps its record and its values, and a record never changes owner.
// It costs as much as a copy and can throw like one.
FaceScheduleConfig::FaceScheduleConfig(FaceScheduleConfig&& o)
    : FaceScheduleConfig(static_cast<const FaceScheduleConfig&>(o)) {}

FaceScheduleConfig::~FaceScheduleConfig() { delete m_pImpl; }

FaceScheduleConfig& FaceScheduleConfig::operator=(const FaceScheduleConfig& o) {
  // The values go into the record already held, so pointers from the const strategy getters stay
  // valid and show the new contents. A target without a record stays without one. Fields are
  // assigned in declaration order, so a throw midway leaves the earlier ones changed.
  if (this != &o && m_pImpl != nullptr && o.m_pImpl != nullptr) *m_pImpl = *o.m_pImpl;
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::operator=(FaceScheduleConfig&& o) {
  return *this = static_cast<const FaceScheduleConfig&>(o);
}

void FaceScheduleConfig::copy(const FaceScheduleConfig& o) {
  // Assigning a record to itself is harmless: the text and lists ignore self-assignment.
  if (m_pImpl != nullptr && o.m_pImpl != nullptr) *m_pImpl = *o.m_pImpl;
}

void FaceScheduleConfig::move(FaceScheduleConfig&& o) { copy(o); }

FaceScheduleConfig& FaceScheduleConfig::setResourcePath(const char* path) {
  if (m_pImpl != nullptr) m_pImpl->resourcePath_ = path;  // a null text changes nothing
  return *this;
}

// The getters that fill a reference return *this for chaining and are not const, so a const config
// can only be read through the pointer getters of the strategies.
FaceScheduleConfig& FaceScheduleConfig::getResourcePath(IString& path) {
  if (m_pImpl != nullptr) path = m_pImpl->resourcePath_;
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::setEnableNPU(bool enable) {
  Store(m_pImpl, &Impl::enableNPU_, enable);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::getEnableNPU(bool& enable) {
  Load(m_pImpl, &Impl::enableNPU_, enable);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::setEnableStandaloneThread(bool enable) {
  Store(m_pImpl, &Impl::enableStandaloneThread_, enable);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::getEnableStandaloneThread(bool& enable) {
  Load(m_pImpl, &Impl::enableStandaloneThread_, enable);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::setEnableInnerFD(bool enable) {
  Store(m_pImpl, &Impl::enableInnerFD_, enable);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::getEnableInnerFD(bool& enable) {
  Load(m_pImpl, &Impl::enableInnerFD_, enable);
  return *this;
}

// Unlike the other switches this one starts out true, so leaving it unset is not the same as
// setting it to false.
FaceScheduleConfig& FaceScheduleConfig::setEnableFDASync(bool enable) {
  Store(m_pImpl, &Impl::enableFDASync_, enable);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::getEnableFDASync(bool& enable) {
  Load(m_pImpl, &Impl::enableFDASync_, enable);
  return *this;
}

// The default is 0, and a negative number is stored as it stands; what such values mean is up to
// the code that reads the record.
FaceScheduleConfig& FaceScheduleConfig::setFDThreadNum(int num) {
  Store(m_pImpl, &Impl::fdThreadNum_, num);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::getFDThreadNum(int& num) {
  Load(m_pImpl, &Impl::fdThreadNum_, num);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::setMaxFaceCount(int count) {
  Store(m_pImpl, &Impl::maxFaceCount_, count);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::getMaxFaceCount(int& count) {
  Load(m_pImpl, &Impl::maxFaceCount_, count);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::setMinFaceRatio(float ratio) {
  Store(m_pImpl, &Impl::minFaceRatio_, ratio);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::getMinFaceRatio(float& ratio) {
  Load(m_pImpl, &Impl::minFaceRatio_, ratio);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::setFDIntervalFrames(int frames) {
  Store(m_pImpl, &Impl::facedetection_interval_frames_, frames);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::getFDIntervalFrames(int& frames) {
  Load(m_pImpl, &Impl::facedetection_interval_frames_, frames);
  return *this;
}

// The ratio is stored beside the interval and not multiplied into it: with the defaults the two
// getters give 7 and 1.5.
FaceScheduleConfig& FaceScheduleConfig::setFDIntervalFramesSpeedupRatio(float ratio) {
  Store(m_pImpl, &Impl::facedetection_interval_frames_speedup_ratio_, ratio);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::getFDIntervalFramesSpeedupRatio(float& ratio) {
  Load(m_pImpl, &Impl::facedetection_interval_frames_speedup_ratio_, ratio);
  return *this;
}

// Both fields are written on each call, so changing the type alone means passing the current async
// value again, as read by getFaceRollType.
FaceScheduleConfig& FaceScheduleConfig::setFaceRollType(FACE_ROLL_TYPE type, bool async) {
  Store(m_pImpl, &Impl::faceRollType, type);
  Store(m_pImpl, &Impl::faceRollAsync, async);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::getFaceRollType(FACE_ROLL_TYPE& type, bool& async) {
  Load(m_pImpl, &Impl::faceRollType, type);
  Load(m_pImpl, &Impl::faceRollAsync, async);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::setFaceboxAdjustType(FACEBOX_ADJUST_TYPE type) {
  Store(m_pImpl, &Impl::faceboxAdjustType_, type);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::getFaceboxAdjustType(FACEBOX_ADJUST_TYPE& type) {
  Load(m_pImpl, &Impl::faceboxAdjustType_, type);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::setEnableMouthMask(bool enable) {
  Store(m_pImpl, &Impl::enableMouthMask_, enable);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::getEnableMouthMask(bool& enable) {
  Load(m_pImpl, &Impl::enableMouthMask_, enable);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::setEnableMouthRobost(bool enable) {
  Store(m_pImpl, &Impl::enableMouthRobost_, enable);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::getEnableMouthRobost(bool& enable) {
  Load(m_pImpl, &Impl::enableMouthRobost_, enable);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::setEnableEyeRobost(bool enable) {
  Store(m_pImpl, &Impl::enableEyeRobost_, enable);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::getEnableEyeRobost(bool& enable) {
  Load(m_pImpl, &Impl::enableEyeRobost_, enable);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::setEnableForehead(bool enable) {
  Store(m_pImpl, &Impl::enableForehead_, enable);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::getEnableForehead(bool& enable) {
  Load(m_pImpl, &Impl::enableForehead_, enable);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::setEnableFaceParsing(bool enable) {
  Store(m_pImpl, &Impl::enableFaceParsing_, enable);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::getEnableFaceParsing(bool& enable) {
  Load(m_pImpl, &Impl::enableFaceParsing_, enable);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::setEnableFace3D(bool enable) {
  Store(m_pImpl, &Impl::enableFace3D_, enable);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::getEnableFace3D(bool& enable) {
  Load(m_pImpl, &Impl::enableFace3D_, enable);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::setFaceLandmarkType(ALG_ACC_TYPE type) {
  Store(m_pImpl, &Impl::faceLandmarkType_, type);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::getFaceLandmarkType(ALG_ACC_TYPE& type) {
  Load(m_pImpl, &Impl::faceLandmarkType_, type);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::setFAThreadNum(int num) {
  Store(m_pImpl, &Impl::numThread_, num);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::getFAThreadNum(int& num) {
  Load(m_pImpl, &Impl::numThread_, num);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::setFAThreadMode(int mode) {
  Store(m_pImpl, &Impl::modeThread_, mode);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::getFAThreadMode(int& mode) {
  Load(m_pImpl, &Impl::modeThread_, mode);
  return *this;
}

// Held apart from maxFaceCount_: both start at 10, and setMaxFaceCount(3) leaves this one at 10.
FaceScheduleConfig& FaceScheduleConfig::setMaxFaceAlignmentCount(int count) {
  Store(m_pImpl, &Impl::maxFaceAlignmentCount_, count);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::getMaxFaceAlignmentCount(int& count) {
  Load(m_pImpl, &Impl::maxFaceAlignmentCount_, count);
  return *this;
}

// The list and its flag are separate from faceLandmarkType_, so an empty list turns the strategy
// off and leaves the plain type as it was set.
FaceScheduleConfig& FaceScheduleConfig::setFaceLandmarkTypeStrategy(
    const IVector<int>& strategy) {
  StoreStrategy(m_pImpl, &Impl::enableFaceLandmarkTypeStrategy_,
                &Impl::faceLandmarkTypeStrategy_, strategy);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::getFaceLandmarkTypeStrategy(IVector<int>& strategy) {
  Load(m_pImpl, &Impl::faceLandmarkTypeStrategy_, strategy);
  return *this;
}

// Lends the list inside the record and not a copy: the pointer is good for as long as this config
// lives and shows later changes. It is null only when there is no record, so a non-null result
// does not mean that the strategy is in force.
const IVector<int>* FaceScheduleConfig::getFaceLandmarkTypeStrategy() const {
  return m_pImpl != nullptr ? &m_pImpl->faceLandmarkTypeStrategy_ : nullptr;
}

// Changes enableMouthMaskStrategy_ but not enableMouthMask_, which has its own setter.
FaceScheduleConfig& FaceScheduleConfig::setMouthMaskStrategy(const IVector<int>& strategy) {
  StoreStrategy(m_pImpl, &Impl::enableMouthMaskStrategy_, &Impl::mouthMaskStrategy_, strategy);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::getMouthMaskStrategy(IVector<int>& strategy) {
  Load(m_pImpl, &Impl::mouthMaskStrategy_, strategy);
  return *this;
}

const IVector<int>* FaceScheduleConfig::getMouthMaskStrategy() const {
  return m_pImpl != nullptr ? &m_pImpl->mouthMaskStrategy_ : nullptr;
}

FaceScheduleConfig& FaceScheduleConfig::setEyeRobostStrategy(const IVector<int>& strategy) {
  StoreStrategy(m_pImpl, &Impl::enableEyeRobostStrategy_, &Impl::eyeRobostStrategy_, strategy);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::getEyeRobostStrategy(IVector<int>& strategy) {
  Load(m_pImpl, &Impl::eyeRobostStrategy_, strategy);
  return *this;
}

const IVector<int>* FaceScheduleConfig::getEyeRobostStrategy() const {
  return m_pImpl != nullptr ? &m_pImpl->eyeRobostStrategy_ : nullptr;
}

FaceScheduleConfig& FaceScheduleConfig::setFaceConfidenceKillThreshold(float threshold) {
  Store(m_pImpl, &Impl::faceConfidenceKillThreshold_, threshold);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::getFaceConfidenceKillThreshold(float& threshold) {
  Load(m_pImpl, &Impl::faceConfidenceKillThreshold_, threshold);
  return *this;
}

// Independent of the gender, age-divide and age switches below: turning this one on or off leaves
// them as they were.
FaceScheduleConfig& FaceScheduleConfig::setEnableAsyncAttr(bool enable) {
  Store(m_pImpl, &Impl::enableAsyncAttr_, enable);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::getEnableAsyncAttr(bool& enable) {
  Load(m_pImpl, &Impl::enableAsyncAttr_, enable);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::setEnableGender(bool enable) {
  Store(m_pImpl, &Impl::enableGender_, enable);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::getEnableGender(bool& enable) {
  Load(m_pImpl, &Impl::enableGender_, enable);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::setEnableAgeDivide(bool enable) {
  Store(m_pImpl, &Impl::enableAgeDivide_, enable);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::getEnableAgeDivide(bool& enable) {
  Load(m_pImpl, &Impl::enableAgeDivide_, enable);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::setEnableAge(bool enable) {
  Store(m_pImpl, &Impl::enableAge_, enable);
  return *this;
}

FaceScheduleConfig& FaceScheduleConfig::getEnableAge(bool& enable) {
  Load(m_pImpl, &Impl::enableAge_, enable);
  return *this;
}

}  // namespace Lucernova

/*
 * Keeps the capture settings of one frame in a heap record that belongs to a single FrameInfo. The
 * record may be null, so each method checks it first: setters then do nothing, number getters
 * answer -1 and the log stays silent. Copies and moves both duplicate the values, so two objects
 * never share a record and each destructor deletes its own.
 */
#include "Lucernova/FrameInfo.h"

#include <cstdint>

#include "config/log/Log.h"
#include "core/RecordTestHooks.h"

namespace LVCore {

// The record behind FrameInfo; copied as a whole, so it stays plain data.
struct FrameRecord {
  int32_t cameraType = Lucernova::kCameraType_Unset;
  int32_t nIso = 150;
  int32_t nLuxIndex = 170;
  int32_t nFlashTag = 0;
  int32_t nSoftLightTag = 0;
  float fExposure = 0.0f;
  // Compares equal to 0.0f, so only the bits or the printed text tell it apart: logOutput shows an
  // untouched value as "-0.000000".
  float fAdrc = -0.0f;  // negative zero: only the sign bit set
  int32_t nColorTemperature = 0;
};

static_assert(sizeof(FrameRecord) == 32, "the frame record is 32 bytes");

}  // namespace LVCore

namespace Lucernova {

FrameInfo::FrameInfo() : m_pRecord(LVCore::NewRecord<LVCore::FrameRecord>()) {}

// Starts from a default record of its own, so when `o` has none the new object simply holds the
// defaults.
FrameInfo::FrameInfo(const FrameInfo& o) : m_pRecord(LVCore::NewRecord<LVCore::FrameRecord>()) {
  if (m_pRecord != nullptr && o.m_pRecord != nullptr) *m_pRecord = *o.m_pRecord;
}

// Delegates to the copy constructor; the source keeps its record and values and stays fully usable
// after the move.
FrameInfo::FrameInfo(FrameInfo&& o) : FrameInfo(static_cast<const FrameInfo&>(o)) {}

FrameInfo::~FrameInfo() { delete m_pRecord; }

FrameInfo& FrameInfo::operator=(const FrameInfo& o) {
  // When `o` has no record the old values stay; they are not reset to the defaults.
  if (this != &o && m_pRecord != nullptr && o.m_pRecord != nullptr) *m_pRecord = *o.m_pRecord;
  return *this;
}

FrameInfo& FrameInfo::operator=(FrameInfo&& o) { return *this = static_cast<const FrameInfo&>(o); }

void FrameInfo::setCameraType(CameraType type) {
  if (m_pRecord != nullptr) m_pRecord->cameraType = type;
}

void FrameInfo::setISO(int iso) {
  if (m_pRecord != nullptr) m_pRecord->nIso = iso;
}

void FrameInfo::setLuxIndex(int luxIndex) {
  if (m_pRecord != nullptr) m_pRecord->nLuxIndex = luxIndex;
}

void FrameInfo::setFlashTag(int flashTag) {
  if (m_pRecord != nullptr) m_pRecord->nFlashTag = flashTag;
}

void FrameInfo::setSoftLightTag(int softLightTag) {
  if (m_pRecord != nullptr) m_pRecord->nSoftLightTag = softLightTag;
}

void FrameInfo::setExposure(float exposure) {
  if (m_pRecord != nullptr) m_pRecord->fExposure = exposure;
}

void FrameInfo::setAdrc(float adrc) {
  if (m_pRecord != nullptr) m_pRecord->fAdrc = adrc;
}

void FrameInfo::setColorTemperature(int colorTemperature) {
  if (m_pRecord != nullptr) m_pRecord->nColorTemperature = colorTemperature;
}

// The stored integer is cast back without a range check, so the caller gets whatever value was
// set.
CameraType FrameInfo::getCameraType() const {
  return m_pRecord != nullptr ? static_cast<CameraType>(m_pRecord->cameraType)
                              : kCameraType_Unset;
}

// A stored -1 looks the same as a missing record, because the setters accept any number. The other
// number getters share this.
int FrameInfo::getISO() const { return m_pRecord != nullptr ? m_pRecord->nIso : -1; }

int FrameInfo::getLuxIndex() const { return m_pRecord != nullptr ? m_pRecord->nLuxIndex : -1; }

int FrameInfo::getFlashTag() const { return m_pRecord != nullptr ? m_pRecord->nFlashTag : -1; }

int FrameInfo::getSoftLightTag() const {
  return m_pRecord != nullptr ? m_pRecord->nSoftLightTag : -1;
}

float FrameInfo::getExposure() const {
  return m_pRecord != nullptr ? m_pRecord->fExposure : -1.0f;
}

float FrameInfo::getAdrc() const { return m_pRecord != nullptr ? m_pRecord->fAdrc : -1.0f; }

int FrameInfo::getColorTemperature() const {
  return m_pRecord != nullptr ? m_pRecord->nColorTemperature : -1;
}

void FrameInfo::logOutput(const char* tag) const {
  if (m_pRecord == nullptr) return;
  // The label is "FrameInfo" or "FrameInfo-<tag>"; the separator and the tag go in as
  // separate arguments, so nothing is allocated.
  const char* sep = tag != nullptr ? "-" : "";
  const char* name = tag != nullptr ? tag : "";
  const LVCore::FrameRecord& r = *m_pRecord;
  LV_LOGV(LV_TAG_SDK, "FrameInfo%s%s:", sep, name);
  LV_LOGV(LV_TAG_SDK, "FrameInfo%s%s: iso %d", sep, name, r.nIso);
  LV_LOGV(LV_TAG_SDK, "FrameInfo%s%s: nLuxIndex %d", sep, name, r.nLuxIndex);
  LV_LOGV(LV_TAG_SDK, "FrameInfo%s%s: nFlashTag %d", sep, name, r.nFlashTag);
  LV_LOGV(LV_TAG_SDK, "FrameInfo%s%s: nSoftLightTag %d", sep, name, r.nSoftLightTag);
  LV_LOGV(LV_TAG_SDK, "FrameInfo%s%s: fExposure %f", sep, name, r.fExposure);
  LV_LOGV(LV_TAG_SDK, "FrameInfo%s%s: fAdrc %f", sep, name, r.fAdrc);
  LV_LOGV(LV_TAG_SDK, "FrameInfo%s%s: nColorTemperature %d", sep, name, r.nColorTemperature);
}

}  // namespace Lucernova

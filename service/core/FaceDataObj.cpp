#include "service/core/FaceDataObj.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "config/log/Log.h"

namespace ServiceEngine {

namespace {

FaceDataObj* RecordOf(FaceDataObj::Holder* holder, const char* operation) {
  if (holder == nullptr || *holder == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "FaceDataObj::%s::face data record is nullptr", operation);
    return nullptr;
  }
  return holder->get();
}

// The item a per-face setter writes, or null when the index names no face of this frame. The
// item list is checked as well as the count, so a record filled by hand cannot be overrun.
FaceDataItem* ItemOf(FaceDataObj::Holder* holder, int32_t index, const char* operation) {
  FaceDataObj* record = RecordOf(holder, operation);
  if (record == nullptr) return nullptr;
  const int32_t count = static_cast<int32_t>(
      std::min<std::size_t>(static_cast<std::size_t>(std::max(record->m_nFaceCount, 0)),
                            record->m_vecFaceItems.size()));
  if (index < 0 || index >= count) {
    LV_LOGE(LV_TAG_SERVICE, "FaceDataObj::%s::face index %d is outside [0, %d)", operation,
            index, count);
    return nullptr;
  }
  return &record->m_vecFaceItems[static_cast<std::size_t>(index)];
}

}  // namespace

void FaceDataObj::Create(Holder* holder) {
  if (holder == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "FaceDataObj::%s::holder is nullptr", __FUNCTION__);
    return;
  }
  *holder = std::make_shared<FaceDataObj>();
}

void FaceDataObj::Destroy(Holder* holder) {
  if (holder != nullptr) holder->reset();
}

void FaceDataObj::Clear(Holder* holder) {
  FaceDataObj* record = RecordOf(holder, __FUNCTION__);
  if (record == nullptr) return;
  record->m_nFaceCount = 0;
  record->m_vecFaceItems.clear();
}

void FaceDataObj::SetFrameSize(Holder* holder, int32_t width, int32_t height) {
  FaceDataObj* record = RecordOf(holder, __FUNCTION__);
  if (record == nullptr) return;
  record->m_nFrameWidth = width;
  record->m_nFrameHeight = height;
}

void FaceDataObj::SetFaceCount(Holder* holder, int32_t count) {
  FaceDataObj* record = RecordOf(holder, __FUNCTION__);
  if (record == nullptr || count <= 0) return;
  try {
    record->m_vecFaceItems.resize(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    LV_LOGE(LV_TAG_SERVICE, "FaceDataObj::%s::no memory for %d faces", __FUNCTION__, count);
    return;
  } catch (const std::length_error&) {
    LV_LOGE(LV_TAG_SERVICE, "FaceDataObj::%s::no memory for %d faces", __FUNCTION__, count);
    return;
  }
  record->m_nFaceCount = count;
}

void FaceDataObj::SetFaceId(Holder* holder, int32_t faceId, int32_t index) {
  FaceDataItem* item = ItemOf(holder, index, __FUNCTION__);
  if (item == nullptr || faceId < 0) return;
  item->m_nFaceId = faceId;
  item->m_bHasFaceId = 1;
}

void FaceDataObj::SetFaceBox(Holder* holder, float x, float y, float width, float height,
                             int32_t index) {
  FaceDataItem* item = ItemOf(holder, index, __FUNCTION__);
  if (item == nullptr) return;
  item->m_arrFaceBox[0] = x;
  item->m_arrFaceBox[1] = y;
  item->m_arrFaceBox[2] = width;
  item->m_arrFaceBox[3] = height;
  item->m_bHasFaceBox = 1;
}

void FaceDataObj::SetLandmarks(Holder* holder, const LVCore::Vector2* points, int32_t count,
                               int32_t index) {
  FaceDataItem* item = ItemOf(holder, index, __FUNCTION__);
  if (item == nullptr || points == nullptr || count <= kFaceDataMinPointCount) return;
  item->m_pLandmarks = points;
  item->m_nLandmarkCount = count;
  item->m_bHasLandmarks = 1;
}

void FaceDataObj::SetLandmarkVisibility(Holder* holder, const float* values, int32_t count,
                                        int32_t index) {
  FaceDataItem* item = ItemOf(holder, index, __FUNCTION__);
  if (item == nullptr || values == nullptr || count <= kFaceDataMinPointCount) return;
  item->m_pVisibility = values;
  item->m_nVisibilityCount = count;
  item->m_bHasVisibility = 1;
}

void FaceDataObj::SetForeheadFlag(Holder* holder, uint8_t value, int32_t index) {
  FaceDataItem* item = ItemOf(holder, index, __FUNCTION__);
  if (item == nullptr) return;
  item->m_bHasForeheadLandmarks = value;
}

void FaceDataObj::SetGender(Holder* holder, uint32_t gender, int32_t index) {
  FaceDataItem* item = ItemOf(holder, index, __FUNCTION__);
  if (item == nullptr) return;
  item->m_nGender = gender;
  item->m_bHasGender = 1;
}

void FaceDataObj::SetAge(Holder* holder, uint32_t age, int32_t index) {
  FaceDataItem* item = ItemOf(holder, index, __FUNCTION__);
  if (item == nullptr) return;
  item->m_nAge = age;
  item->m_bHasAge = 1;
}

void FaceDataObj::SetLipMask(Holder* holder, const uint8_t* data, int32_t width, int32_t height,
                             const float (&transform)[6], int32_t index) {
  FaceDataItem* item = ItemOf(holder, index, __FUNCTION__);
  if (item == nullptr || data == nullptr) return;
  item->m_pLipMaskData = data;
  item->m_nLipMaskWidth = width;
  item->m_nLipMaskHeight = height;
  std::copy(std::begin(transform), std::end(transform), std::begin(item->m_arrLipMaskTransform));
  item->m_bHasLipMask = 1;
}

void FaceDataObj::SetFaceParsing(Holder* holder, const uint8_t* plane0, const uint8_t* plane1,
                                 const uint8_t* plane2, const uint8_t* plane3,
                                 const uint8_t* plane4, const uint8_t* plane5, int32_t width,
                                 int32_t height,
                                 const uint8_t (&descriptor)[kFaceParsingDescriptorSize],
                                 int32_t index) {
  FaceDataItem* item = ItemOf(holder, index, __FUNCTION__);
  if (item == nullptr) return;
  const uint8_t* const planes[kFaceParsingPlaneCount] = {plane0, plane1, plane2,
                                                         plane3, plane4, plane5};
  if (std::find(std::begin(planes), std::end(planes), nullptr) != std::end(planes)) return;
  std::copy(std::begin(planes), std::end(planes), std::begin(item->m_arrFaceParsingPlanes));
  item->m_nFaceParsingWidth = width;
  item->m_nFaceParsingHeight = height;
  std::copy(std::begin(descriptor), std::end(descriptor),
            std::begin(item->m_arrFaceParsingDescriptor));
  item->m_bHasFaceParsing = 1;
}

}  // namespace ServiceEngine

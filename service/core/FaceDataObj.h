#pragma once
// The renderers' per-frame face record, which the engine hands to the face services. The
// record owns none of the arrays it points to: they belong to the caller's face features and
// stay valid for the frame. Every frame the record is cleared and refilled through the static
// setters below, which take the holder the renderer keeps and, for a per-face value, the face
// index last.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Vector2.h"

namespace ServiceEngine {

constexpr int kFaceParsingPlaneCount = 6;
constexpr int kFaceParsingDescriptorSize = 24;
// SetLandmarks and SetLandmarkVisibility take a set only when it has more points than this.
constexpr int32_t kFaceDataMinPointCount = 117;

// One face of the frame. Each flag says whether the values after it were set.
struct FaceDataItem {
  uint8_t m_bHasLandmarks = 0;
  uint8_t m_bHasForeheadLandmarks = 0;
  int32_t m_nLandmarkCount = 0;
  const LVCore::Vector2* m_pLandmarks = nullptr;  // detection pixels

  uint8_t m_bHasVisibility = 0;
  int32_t m_nVisibilityCount = 0;
  const float* m_pVisibility = nullptr;

  uint8_t m_bHasFaceBox = 0;
  float m_arrFaceBox[4] = {};  // x, y, width, height, as the face features give them
  // Carried into the face info as they are; no setter writes them.
  float m_arrCarriedValues[3] = {};

  uint8_t m_bHasFaceId = 0;
  int32_t m_nFaceId = -1;

  uint8_t m_bHasGender = 0;
  uint32_t m_nGender = 0;  // 1 male, 2 female

  uint8_t m_bHasAge = 0;
  uint32_t m_nAge = 0;  // whole years

  uint8_t m_bHasLipMask = 0;
  float m_arrLipMaskTransform[6] = {};  // 2 x 3 affine, row-major: mask pixels to detection pixels
  const uint8_t* m_pLipMaskData = nullptr;  // one 8-bit channel
  int32_t m_nLipMaskWidth = 0;
  int32_t m_nLipMaskHeight = 0;

  uint8_t m_bHasFaceParsing = 0;
  uint8_t m_arrFaceParsingDescriptor[kFaceParsingDescriptorSize] = {};  // opaque, copied byte for byte
  int32_t m_nFaceParsingWidth = 0;
  int32_t m_nFaceParsingHeight = 0;
  const uint8_t* m_arrFaceParsingPlanes[kFaceParsingPlaneCount] = {};  // 8-bit planes

  // Kept with the item but written by none of the setters.
  uint8_t m_bHasFurther = 0;
  uint32_t m_nFurtherValue = 0;
  uint64_t m_nFurtherValue64 = 0;
};

struct FaceDataObj {
  using Holder = std::shared_ptr<FaceDataObj>;

  // The detection size: the frame the faces were found in.
  int32_t m_nFrameWidth = 0;
  int32_t m_nFrameHeight = 0;
  int32_t m_nFaceCount = 0;
  std::vector<FaceDataItem> m_vecFaceItems;

  // A null holder, or a holder without a record, makes every operation below a no-op with an
  // error line; so does a face index outside 0 .. face count - 1.

  // A new empty record in the holder, replacing what it held.
  static void Create(Holder* holder);
  // Releases the holder's record and leaves the holder empty.
  static void Destroy(Holder* holder);
  // Face count 0 and no items; the item storage stays allocated for the next frame.
  static void Clear(Holder* holder);

  static void SetFrameSize(Holder* holder, int32_t width, int32_t height);
  // Ignored when count <= 0; else the item list is resized to count, new items with defaults.
  static void SetFaceCount(Holder* holder, int32_t count);
  // Ignored when faceId < 0.
  static void SetFaceId(Holder* holder, int32_t faceId, int32_t index);
  static void SetFaceBox(Holder* holder, float x, float y, float width, float height,
                         int32_t index);
  // Ignored unless points is set and count > kFaceDataMinPointCount.
  static void SetLandmarks(Holder* holder, const LVCore::Vector2* points, int32_t count,
                           int32_t index);
  // Ignored unless values is set and count > kFaceDataMinPointCount.
  static void SetLandmarkVisibility(Holder* holder, const float* values, int32_t count,
                                    int32_t index);
  static void SetForeheadFlag(Holder* holder, uint8_t value, int32_t index);
  static void SetGender(Holder* holder, uint32_t gender, int32_t index);
  static void SetAge(Holder* holder, uint32_t age, int32_t index);
  // Ignored when data is null.
  static void SetLipMask(Holder* holder, const uint8_t* data, int32_t width, int32_t height,
                         const float (&transform)[6], int32_t index);
  // Ignored unless all six planes are set.
  static void SetFaceParsing(Holder* holder, const uint8_t* plane0, const uint8_t* plane1,
                             const uint8_t* plane2, const uint8_t* plane3,
                             const uint8_t* plane4, const uint8_t* plane5, int32_t width,
                             int32_t height,
                             const uint8_t (&descriptor)[kFaceParsingDescriptorSize],
                             int32_t index);
};

}  // namespace ServiceEngine

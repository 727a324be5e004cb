/*
 * Gives the exported FaceFeatures class its behaviour on top of a record, FaceFeaturesImpl, whose
 * face list is read and written through LVAI functions. Methods reach the list through FacesOf,
 * which gives null when the record or its list is absent. Landmarks, visibility and masks are
 * handed out as containers kept in the record, and points coming in are put back into internal
 * order through kLandmarkExportOrder. rotate, resize and warp copy the source record into the
 * destination and alter it there. These three and setDetectionShape end with InvalidateAll, since
 * the exported containers depend on what they change.
 */
#include "Lucernova/FaceFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <vector>

#include "config/log/Log.h"
#include "core/FaceFeaturesImpl.h"
#include "core/FaceTransforms.h"
#include "core/RecordTestHooks.h"

namespace {

using LVCore::FaceFeaturesImpl;
using LVCore::kLandmarkExportOrder;

// Marks an angle that was not read: the pose arrays start as NaN, so a value the lookup leaves
// alone cannot pass for a real angle of 0.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr std::size_t kFacePoints = LVAI::kFacePointCount;

// The face list of a record, or null.
LVAI::FaceFeaturesInternal* FacesOf(FaceFeaturesImpl* impl) {
  return impl != nullptr ? impl->m_pInternal.get() : nullptr;
}
const LVAI::FaceFeaturesInternal* FacesOf(const FaceFeaturesImpl* impl) {
  return impl != nullptr ? impl->m_pInternal.get() : nullptr;
}

// Turns a failed construction into null, so the FaceFeatures constructor yields an object without
// a record instead of throwing. This is why the methods have to allow for a null m_pImpl.
FaceFeaturesImpl* NewImpl() {
  try {
    return LVCore::NewRecord<FaceFeaturesImpl>();
  } catch (const std::exception&) {
    return nullptr;
  }
}

// A null source gives null, so a copy of an object without a record has none either. A failed copy
// ends the same way, after a log line.
FaceFeaturesImpl* CopyImpl(const FaceFeaturesImpl* source) {
  if (source == nullptr) return nullptr;
  try {
    return LVCore::NewRecord<FaceFeaturesImpl>(*source);
  } catch (const std::exception& e) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] face record copy failed: %s", __FUNCTION__, __LINE__, e.what());
    return nullptr;
  }
}

// A face-analysis image of an exported image's pixels (a view, or a converted image for
// formats it cannot read in place); empty for a format it cannot take at all.
LVAI::Image ToFaceAnalysisView(const Lucernova::Image& image) {
  LVAI::Image view;
  if (image.toFaceAnalysisImage(view) != 0) {
    LV_LOGE(LV_TAG_SDK, "%s-%d: not support format %d", __FUNCTION__, __LINE__,
            static_cast<int>(image.format));
  }
  return view;
}

// Gray view over `width` x `height` bytes with row stride = width; empty without pixels.
Lucernova::Image GrayView(unsigned char* pixels, int width, int height, int orientation) {
  if (pixels == nullptr || width <= 0 || height <= 0) return Lucernova::Image();
  return Lucernova::Image::create_gray(width, height, pixels, orientation, width);
}

// Two attribute scores; -1.0 in each output the lookup did not reach.
int GetAttributePair(const FaceFeaturesImpl* impl, std::size_t i, uint32_t firstKey,
                     uint32_t secondKey, float& first, float& second) {
  // Both outputs are assigned from this array on every path, so the caller's old values never
  // survive a failed lookup; the return code tells the cases apart.
  float values[2] = {-1.0f, -1.0f};
  const uint32_t keys[2] = {firstKey, secondKey};
  const int result =
      FacesOf(impl) != nullptr ? LVAI::GetAttributes(FacesOf(impl), i, keys, values, 2) : -1;
  first = values[0];
  second = values[1];
  return result;
}

// Writes both scores in one call. The result 0 says that a face list was there to write to; -1
// says there was none.
int SetAttributePair(FaceFeaturesImpl* impl, std::size_t i, uint32_t firstKey, uint32_t secondKey,
                     float first, float second) {
  LVAI::FaceFeaturesInternal* faces = FacesOf(impl);
  if (faces == nullptr) return -1;
  const uint32_t keys[2] = {firstKey, secondKey};
  const float values[2] = {first, second};
  LVAI::SetAttributes(faces, i, keys, values, 2);
  return 0;
}

// Replaces one of the three pose angles; the other two are stored normalised.
void SetPoseAngle(FaceFeaturesImpl* impl, std::size_t i, int which, float radian) {
  LVAI::FaceFeaturesInternal* faces = FacesOf(impl);
  if (faces == nullptr || i >= faces->faces.size()) return;
  float angles[3] = {kNaN, kNaN, kNaN};
  // SetPoseAngles takes all three angles, so the stored ones are read first and only the chosen
  // one is replaced. The index is 0 for pitch, 1 for yaw and 2 for roll, in the getters as well,
  // and must stay in that range.
  LVAI::GetPoseAngles(faces, i, angles);
  angles[which] = radian;
  LVAI::SetPoseAngles(faces, i, angles[0], angles[1], angles[2]);
}

float GetPoseAngle(const FaceFeaturesImpl* impl, std::size_t i, int which) {
  float angles[3] = {kNaN, kNaN, kNaN};
  LVAI::GetPoseAngles(FacesOf(impl), i, angles);
  return angles[which];
}

// Stores `points` (x, y pairs) as face i's landmarks; false (logged) when that failed.
bool StoreLandmarks(LVAI::FaceFeaturesInternal* faces, std::size_t i,
                    const std::vector<float>& points, const char* function) {
  try {
    LVAI::SetLandmarks(faces, i, points.data(), points.size() / 2);
    return true;
  } catch (const std::exception& e) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] landmarks not stored: %s", function, __LINE__, e.what());
    return false;
  }
}

}  // namespace

namespace Lucernova {

FaceFeatures::FaceFeatures() : m_pImpl(NewImpl()) {}

FaceFeatures::FaceFeatures(const FaceFeatures& o) : m_pImpl(CopyImpl(o.m_pImpl)) {}

FaceFeatures& FaceFeatures::operator=(const FaceFeatures& o) {
  if (this == &o) return *this;
  // The copy is made before the old record is deleted. If copying fails, this object is left
  // without a record rather than with its former faces. Pointers obtained from the old record are
  // invalid after the delete.
  FaceFeaturesImpl* copy = CopyImpl(o.m_pImpl);
  delete m_pImpl;
  m_pImpl = copy;
  return *this;
}

FaceFeatures::~FaceFeatures() {
  delete m_pImpl;
}

size_t FaceFeatures::getFaceCount() const {
  if (FacesOf(m_pImpl) == nullptr) return 0;
  // A negative limit counts as 0; cast directly to std::size_t it would become a huge number and
  // lift the limit. With 5 faces stored, a limit of 3 gives 3 and a limit of -1 gives 0.
  const std::size_t limit =
      m_pImpl->m_nMaxFaceCount > 0 ? static_cast<std::size_t>(m_pImpl->m_nMaxFaceCount) : 0;
  return std::min(m_pImpl->InternalFaceCount(), limit);
}

void FaceFeatures::setFaceCount(size_t n) {
  LVAI::FaceFeaturesInternal* faces = FacesOf(m_pImpl);
  if (faces == nullptr) return;
  try {
    // Clearing first means that no old face keeps its values under the new count. It also means
    // that the old faces are gone when the new count is refused.
    faces->faces.clear();
    LVAI::SetFaceCount(faces, n);
  } catch (const std::exception& e) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] face count %zu refused: %s", __FUNCTION__, __LINE__, n, e.what());
  }
}

int FaceFeatures::getFaceID(size_t i) const {
  return LVAI::GetFaceId(FacesOf(m_pImpl), i);
}

void FaceFeatures::setFaceID(size_t i, int id) {
  LVAI::SetFaceId(FacesOf(m_pImpl), i, id);
}

// Searches only the faces that getFaceCount reports, so a face beyond the record's limit is not
// found. If an id occurs twice, the lower index wins. Without a record the count is 0, which keeps
// the loop from reaching through a null pointer.
long FaceFeatures::getIndexByFaceID(int id) const {
  const std::size_t count = getFaceCount();
  for (std::size_t i = 0; i < count; ++i) {
    if (m_pImpl->m_pInternal->faces[i].id == id) return static_cast<long>(i);
  }
  return -1;
}

float FaceFeatures::getFaceConfidence(size_t i) const {
  return LVAI::GetConfidence(FacesOf(m_pImpl), i);
}

void FaceFeatures::setFaceConfidence(size_t i, float confidence) {
  LVAI::SetConfidence(FacesOf(m_pImpl), i, confidence);
}

Rect_<float> FaceFeatures::getFaceBox(size_t i) const {
  if (FacesOf(m_pImpl) == nullptr) return Rect_<float>();
  // The four numbers are taken as x, y, width and height, the order in which setFaceBox passes
  // them in.
  const LVAI::Box4f box = LVAI::GetBox(FacesOf(m_pImpl), i);
  return Rect_<float>(box[0], box[1], box[2], box[3]);
}

void FaceFeatures::setFaceBox(size_t i, Rect_<float>& box) {
  LVAI::SetBox(FacesOf(m_pImpl), i, box.x, box.y, box.width, box.height);
}

float FaceFeatures::getPitchRadian(size_t i) const {
  return GetPoseAngle(m_pImpl, i, 0);
}
float FaceFeatures::getYawRadian(size_t i) const {
  return GetPoseAngle(m_pImpl, i, 1);
}
float FaceFeatures::getRollRadian(size_t i) const {
  return GetPoseAngle(m_pImpl, i, 2);
}

void FaceFeatures::setPitchRadian(size_t i, float radian) {
  SetPoseAngle(m_pImpl, i, 0, radian);
}
void FaceFeatures::setYawRadian(size_t i, float radian) {
  SetPoseAngle(m_pImpl, i, 1, radian);
}
void FaceFeatures::setRollRadian(size_t i, float radian) {
  SetPoseAngle(m_pImpl, i, 2, radian);
}

// The result points into a vector owned by the record, so the caller must not delete it or use it
// after this object is assigned to or destroyed. ParseLandmary has to run before the index is
// tested, because the test is against the vector of exported points.
IVector<IPoint_<float>>* FaceFeatures::getFaceLandmark2D(size_t i) {
  if (FacesOf(m_pImpl) == nullptr) return nullptr;
  m_pImpl->ParseLandmary();
  return i < m_pImpl->m_vecLandmark2D.size() ? &m_pImpl->m_vecLandmark2D[i] : nullptr;
}

void FaceFeatures::setFaceLandmark2D(size_t i, const IVector<IPoint_<float>>* points) {
  LVAI::FaceFeaturesInternal* faces = FacesOf(m_pImpl);
  if (faces == nullptr || points == nullptr) return;
  const std::size_t n = points->size();
  // Fewer points than the reduced set are refused, and the face keeps the landmarks it had.
  if (n < LVCore::kReducedLandmarkCount) {
    LV_LOGE(LV_TAG_SDK, "%s %d: set faceLmk err %zu", __FUNCTION__, __LINE__, n);
    return;
  }
  if (i >= faces->faces.size()) return;
  std::vector<float> internal;
  try {
    // Given points past the 142nd keep their rows but are not used: those rows stay (0, 0).
    internal.assign(2 * std::max(kFacePoints, n), 0.0f);
    const std::size_t used = std::min(n, kFacePoints);
    for (std::size_t j = 0; j < used; ++j) {
      // Exported point j belongs in internal row kLandmarkExportOrder[j], at two floats per row:
      // where the table gives 10, the point fills floats 20 and 21. Rows that receive no point
      // stay at (0, 0).
      const std::size_t target = static_cast<std::size_t>(kLandmarkExportOrder[j]);
      internal[2 * target] = (*points)[j].x;
      internal[2 * target + 1] = (*points)[j].y;
    }
    std::size_t foreheadCount = 0;
    // Forehead points share one list with the face points, and StoreLandmarks receives that list
    // whole. The present ones are therefore copied to its end; without this, setting the face
    // landmarks would leave them out.
    const float* forehead = LVAI::GetForeheadLandmarks(faces, i, foreheadCount);
    if (forehead != nullptr) {
      internal.insert(internal.end(), forehead, forehead + 2 * foreheadCount);
    }
  } catch (const std::exception& e) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] %zu landmarks refused: %s", __FUNCTION__, __LINE__, n, e.what());
    return;
  }
  StoreLandmarks(faces, i, internal, __FUNCTION__);
}

// Works like getFaceLandmark2D: the record parses first, then the index is tested, and the pointer
// returned belongs to the record.
IVector<float>* FaceFeatures::getFaceLandmark2DVisable(size_t i) {
  if (FacesOf(m_pImpl) == nullptr) return nullptr;
  m_pImpl->ParseVisable();
  return i < m_pImpl->m_vecVisibility.size() ? &m_pImpl->m_vecVisibility[i] : nullptr;
}

void FaceFeatures::setFaceLandmark2DVisable(size_t i, const IVector<float>* visibility) {
  LVAI::FaceFeaturesInternal* faces = FacesOf(m_pImpl);
  if (faces == nullptr || visibility == nullptr) return;
  const std::size_t n = visibility->size();
  if (n < LVCore::kReducedLandmarkCount) {
    LV_LOGE(LV_TAG_SDK, "%s %d: set faceLmkVis err %zu", __FUNCTION__, __LINE__, n);
  }
  if (i >= faces->faces.size()) return;
  // A full set of kFacePoints scores is always passed on. Slots that no given score maps to stay
  // 0, and scores beyond that number are ignored.
  float internal[kFacePoints] = {};
  const std::size_t used = std::min(n, kFacePoints);
  for (std::size_t j = 0; j < used; ++j) internal[kLandmarkExportOrder[j]] = (*visibility)[j];
  LVAI::SetVisibility(faces, i, internal, kFacePoints);
}

IPoint_<float>* FaceFeatures::getForeheadLandmark2D(size_t i, size_t& n) {
  // Cleared before the lookup, so a null result always comes with n = 0.
  n = 0;
  std::size_t count = 0;
  float* points = LVAI::GetForeheadLandmarks(FacesOf(m_pImpl), i, count);
  if (points == nullptr) return nullptr;
  n = count;
  // Rows of the point matrix are (x, y) float pairs, laid out as IPoint_<float>.
  static_assert(sizeof(IPoint_<float>) == 2 * sizeof(float), "points are float pairs");
  return reinterpret_cast<IPoint_<float>*>(points);
}

void FaceFeatures::setForeheadLandmark2D(size_t i, const float* points, size_t n) {
  LVAI::FaceFeaturesInternal* faces = FacesOf(m_pImpl);
  if (faces == nullptr || points == nullptr || n == 0) return;
  // Face and forehead points are stored as one list, so the face points must be supplied again
  // along with the new forehead points. They are read back in export order here and returned to
  // their internal rows below.
  m_pImpl->ParseLandmary();
  if (i >= m_pImpl->m_vecLandmark2D.size() || i >= faces->faces.size()) return;
  const IVector<IPoint_<float>>& exported = m_pImpl->m_vecLandmark2D[i];
  const std::size_t used = std::min(exported.size(), kFacePoints);
  // Keeps 2 * (kFacePoints + n), the final number of floats, within std::size_t, so that the
  // doubling of n below cannot wrap.
  if (n > (std::numeric_limits<std::size_t>::max() / 2) - kFacePoints) return;
  std::vector<float> internal(2 * kFacePoints, 0.0f);
  for (std::size_t j = 0; j < used; ++j) {
    const std::size_t target = static_cast<std::size_t>(kLandmarkExportOrder[j]);
    internal[2 * target] = exported[j].x;
    internal[2 * target + 1] = exported[j].y;
  }
  try {
    // The forehead points start right after the face rows. With 142 face rows and n = 20 the list
    // grows from 284 to 324 floats, which StoreLandmarks passes on as 162 points.
    internal.insert(internal.end(), points, points + 2 * n);
  } catch (const std::exception& e) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] %zu forehead points refused: %s", __FUNCTION__, __LINE__, n,
            e.what());
    return;
  }
  StoreLandmarks(faces, i, internal, __FUNCTION__);
}

Image* FaceFeatures::getMouthMask(size_t i, float* m) {
  LVAI::FaceFeaturesInternal* faces = FacesOf(m_pImpl);
  if (faces == nullptr) return nullptr;
  m_pImpl->ResizeMouthMaskViews();
  if (i >= m_pImpl->m_vecMouthMask.size()) return nullptr;
  Image& view = m_pImpl->m_vecMouthMask[i];
  // Without a matrix to fill, the slot is emptied and still returned, so the caller gets an empty
  // image and not a null pointer. The same happens when the face has no mask pixels, since
  // GrayView then returns an empty image.
  if (m == nullptr) {
    view = Image();
  } else {
    int width = 0;
    int height = 0;
    unsigned char* pixels = LVAI::GetMouthMask(faces, i, width, height, m);
    view = GrayView(pixels, width, height, m_pImpl->m_nOrientation);
  }
  return &view;
}

void FaceFeatures::setMouthMask(size_t i, const Image* mask, float* m) {
  LVAI::FaceFeaturesInternal* faces = FacesOf(m_pImpl);
  if (faces == nullptr || m == nullptr || mask == nullptr || mask->plane0 == nullptr) return;
  try {
    LVAI::SetMouthMask(faces, i, mask->plane0, mask->width, mask->height, m);
  } catch (const std::exception& e) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] mouth mask not stored: %s", __FUNCTION__, __LINE__, e.what());
  }
}

IVector<Image>* FaceFeatures::getFaceParsing(size_t i, float* m) {
  LVAI::FaceFeaturesInternal* faces = FacesOf(m_pImpl);
  if (faces == nullptr) return nullptr;
  m_pImpl->ResizeFaceParsingViews();
  if (i >= m_pImpl->m_vecFaceParsing.size()) return nullptr;
  LVAI::FaceParsingHandle parsing = LVAI::GetFaceParsing(faces, i);
  IVector<Image>& views = m_pImpl->m_vecFaceParsing[i];
  // The list is rebuilt at each call, so images obtained from an earlier call are replaced. Each
  // view carries the orientation of its own mask, whereas the mouth mask takes the record's.
  views.clear();
  for (LVAI::Image& mask : LVAI::GetFaceParsingImages(parsing)) {
    // The view keeps the face's parsing pixels, which the face list still holds.
    views.push_back(GrayView(mask.plane0, mask.width, mask.height, mask.orientation));
  }
  if (m != nullptr) LVAI::GetFaceParsingMatrix(parsing, m);
  return &views;
}

void FaceFeatures::setFaceParsing(size_t i, const IVector<Image>* masks, float* m) {
  LVAI::FaceFeaturesInternal* faces = FacesOf(m_pImpl);
  constexpr std::size_t kParsingMaskCount = 7;
  if (faces == nullptr || m == nullptr || masks == nullptr || masks->size() != kParsingMaskCount)
    return;
  if (i >= faces->faces.size()) return;
  try {
    std::vector<LVAI::Image> images;
    images.reserve(kParsingMaskCount);
    // A mask in a format that cannot be converted still gets its slot, as an empty image, so the
    // masks after it keep their positions.
    for (std::size_t k = 0; k < kParsingMaskCount; ++k)
      images.push_back(ToFaceAnalysisView((*masks)[k]));
    // The new parsing is filled completely before the face receives it, so an exception on the way
    // leaves the former one in place. Its size is the record's detection shape, which
    // setDetectionShape carries into the faces when it changes later.
    LVAI::FaceParsingHandle parsing = LVAI::CreateFaceParsing();
    LVAI::SetFaceParsingImages(parsing, std::move(images));
    LVAI::SetFaceParsingMatrix(parsing, m);
    LVAI::SetFaceParsingSize(parsing, m_pImpl->m_nWidth, m_pImpl->m_nHeight);
    LVAI::SetFaceParsing(faces, i, parsing);
  } catch (const std::exception& e) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] face parsing not stored: %s", __FUNCTION__, __LINE__, e.what());
  }
}

float* FaceFeatures::getFace3D(size_t i, size_t& count, float* pose) {
  // Zeroed before the checks, so an early null return reports no vertices. The pose is optional,
  // and a null pointer skips the matrix.
  count = 0;
  LVAI::FaceFeaturesInternal* faces = FacesOf(m_pImpl);
  if (faces == nullptr || i >= faces->faces.size()) return nullptr;
  std::size_t vertices = 0;
  float* data = LVAI::GetFace3DVertices(faces, i, vertices);
  count = vertices;
  if (pose != nullptr) LVAI::GetFace3DMatrix(faces, i, pose);
  return data;
}

void FaceFeatures::getFace3DPoseEuler(size_t i, float* e) {
  LVAI::GetFace3DPoseEuler(FacesOf(m_pImpl), i, e);
}

void FaceFeatures::setFace3D(size_t i, const float* v, size_t count, float* pose) {
  LVAI::FaceFeaturesInternal* faces = FacesOf(m_pImpl);
  if (faces == nullptr || i >= faces->faces.size()) return;
  try {
    LVAI::SetFace3DVertices(faces, i, v, count);
  } catch (const std::exception& e) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] %zu vertices refused: %s", __FUNCTION__, __LINE__, count,
            e.what());
  }
  // A null pose leaves the stored matrix as it was.
  if (pose != nullptr) LVAI::SetFace3DMatrix(faces, i, pose);
}

void FaceFeatures::setFace3DPoseEuler(size_t i, const float* e) {
  LVAI::SetFace3DPoseEuler(FacesOf(m_pImpl), i, e);
}

int FaceFeatures::getGender(size_t i, float& male, float& female) {
  // The first score goes with kAttributeGender3 and the second with kAttributeGender4. setGender
  // uses the same order, and the two must change together or the scores would swap.
  return GetAttributePair(m_pImpl, i, LVAI::kAttributeGender3, LVAI::kAttributeGender4, male,
                          female);
}

int FaceFeatures::setGender(size_t i, float male, float female) {
  return SetAttributePair(m_pImpl, i, LVAI::kAttributeGender3, LVAI::kAttributeGender4, male,
                          female);
}

int FaceFeatures::getAgeDivide(size_t i, float& first, float& second) {
  // Here the first score has the key numbered 2 and the second the key numbered 1, the reverse of
  // what the parameter order suggests. setAgeDivide matches this.
  return GetAttributePair(m_pImpl, i, LVAI::kAttributeAgeDivide2, LVAI::kAttributeAgeDivide1, first,
                          second);
}

int FaceFeatures::setAgeDivide(size_t i, float first, float second) {
  return SetAttributePair(m_pImpl, i, LVAI::kAttributeAgeDivide2, LVAI::kAttributeAgeDivide1, first,
                          second);
}

float FaceFeatures::getAge(size_t i) {
  float age = -1.0f;
  const uint32_t key = LVAI::kAttributeAge;
  // A non-zero code gives -1.0 whatever was written to age, so the caller has a single value to
  // test.
  if (LVAI::GetAttributes(FacesOf(m_pImpl), i, &key, &age, 1) != 0) return -1.0f;
  return age;
}

int FaceFeatures::setAge(size_t i, float age) {
  LVAI::FaceFeaturesInternal* faces = FacesOf(m_pImpl);
  if (faces == nullptr) return -1;
  const uint32_t key = LVAI::kAttributeAge;
  LVAI::SetAttributes(faces, i, &key, &age, 1);
  return 0;
}

ALG_ACC_TYPE FaceFeatures::getFaceLandmarkAccuracyType(size_t i) {
  const LVAI::FaceFeaturesInternal* faces = FacesOf(m_pImpl);
  if (faces == nullptr || i >= faces->faces.size()) return ALG_ACC_TYPE_NONE;
  // Internal codes 33, 34 and 35 become the 16, 17 and 32 types. Other codes read as
  // ALG_ACC_TYPE_NONE, the same answer as for a face that does not exist.
  switch (LVAI::GetAccuracyType(faces, i)) {
    case 33:
      return ALG_ACC_TYPE_16;
    case 34:
      return ALG_ACC_TYPE_17;
    case 35:
      return ALG_ACC_TYPE_32;
    default:
      return ALG_ACC_TYPE_NONE;
  }
}

void FaceFeatures::setFaceLandmarkAccuracyType(size_t, ALG_ACC_TYPE) {}

void FaceFeatures::setFaceBoxSourceType(size_t, FACEBOX_SOURCE_TYPE) {}

void FaceFeatures::setDetectionShape(int width, int height, int orientation) {
  if (m_pImpl == nullptr) return;
  // The shape is recorded before the faces are visited, so it holds even if updating one of their
  // parsing sizes throws.
  m_pImpl->m_nWidth = width;
  m_pImpl->m_nHeight = height;
  m_pImpl->m_nOrientation = orientation;
  LVAI::FaceFeaturesInternal* faces = FacesOf(m_pImpl);
  if (faces != nullptr) {
    try {
      for (std::size_t i = 0; i < faces->faces.size(); ++i) {
        // A record the face alone holds takes the size in place, so a frame allocates nothing.
        LVAI::FaceParsingHandle& own = faces->faces[i].faceParsing;
        // Writing in place needs a sole owner, since a shared handle would change the size for its
        // other holders too. An empty or shared handle is instead fetched through GetFaceParsing,
        // resized and stored back.
        if (own && own.use_count() == 1) {
          LVAI::SetFaceParsingSize(own, width, height);
          continue;
        }
        LVAI::FaceParsingHandle parsing = LVAI::GetFaceParsing(faces, i);
        LVAI::SetFaceParsingSize(parsing, width, height);
        LVAI::SetFaceParsing(faces, i, parsing);
      }
    } catch (const std::exception& e) {
      LV_LOGE(LV_TAG_SDK, "[%s][%d] parsing size not updated: %s", __FUNCTION__, __LINE__,
              e.what());
    }
  }
  // Runs after a logged failure as well, because the size and orientation have changed by then and
  // the exported views depend on them.
  m_pImpl->InvalidateAll();
}

void FaceFeatures::getDetectionShape(int& width, int& height, int& orientation) {
  if (m_pImpl == nullptr) {
    // Without a record the size is -1 x -1 and the orientation 0, which a caller can tell from a
    // real shape.
    width = -1;
    height = -1;
    orientation = 0;
    return;
  }
  width = m_pImpl->m_nWidth;
  height = m_pImpl->m_nHeight;
  orientation = m_pImpl->m_nOrientation;
}

void FaceFeatures::setPreviewMark(bool preview) {
  if (m_pImpl != nullptr) m_pImpl->m_bPreviewMark = preview;
}

bool FaceFeatures::getPreviewMark() const {
  return m_pImpl != nullptr && m_pImpl->m_bPreviewMark;
}

int FaceFeatures::serialize(const char* path) {
  if (m_pImpl == nullptr) return -1;
  try {
    // The record's own return code is passed through; -1 also stands for a missing record or an
    // exception. deserialize follows the same scheme.
    return m_pImpl->Serialize(path);
  } catch (const std::exception& e) {
    LV_LOGE(LV_TAG_SDK, "FaceFeatures::serialize failed with exceptions %s.", e.what());
    return -1;
  }
}

int FaceFeatures::deserialize(const char* path) {
  if (m_pImpl == nullptr) return -1;
  try {
    return m_pImpl->Deserialize(path);
  } catch (const std::exception& e) {
    LV_LOGE(LV_TAG_SDK, "FaceFeatures::deserialize failed with exceptions %s.", e.what());
    return -1;
  }
}

int FaceFeatures::rotate(const FaceFeatures& src, FaceFeatures& dst, int orientation) {
  if (src.m_pImpl == nullptr || dst.m_pImpl == nullptr) return -1;
  try {
    // Read before dst is written, because src and dst may be the same object: after the swap
    // below, src would already report the new size, while rotateFaces needs the old one.
    const int from = src.m_pImpl->m_nOrientation;
    const int width = src.m_pImpl->m_nWidth;
    const int height = src.m_pImpl->m_nHeight;
    FaceFeaturesImpl& out = *dst.m_pImpl;
    out = *src.m_pImpl;
    // Orientations 5 to 8 lie a quarter turn from 1 to 4, so width and height swap only when the
    // change crosses between the two groups. A 640 x 480 record going from 1 to 6 becomes 480 x
    // 640; going from 6 to 8 it keeps its size.
    if ((from > 4) != (orientation > 4)) {
      out.m_nWidth = height;
      out.m_nHeight = width;
    }
    // A negative size names no image; like 0 it leaves the faces where they are.
    if (width > 0 && height > 0 && out.m_pInternal) {
      LVAI::rotateFaces(*out.m_pInternal, *out.m_pInternal, from, orientation,
                        static_cast<unsigned>(width), static_cast<unsigned>(height));
    }
    out.m_nOrientation = orientation;
    out.InvalidateAll();
    return 0;
  } catch (const std::exception& e) {
    LV_LOGE(LV_TAG_SDK, "FaceFeatures::rotate failed with exceptions %s.", e.what());
    return -1;
  }
}

int FaceFeatures::resize(const FaceFeatures& src, FaceFeatures& dst, int srcWidth, int srcHeight,
                         int dstWidth, int dstHeight) {
  if (src.m_pImpl == nullptr || dst.m_pImpl == nullptr) return -1;
  try {
    FaceFeaturesImpl& out = *dst.m_pImpl;
    out = *src.m_pImpl;
    // The new size is recorded even when the scaling below is skipped. The scale comes from the
    // four arguments and not from the size stored in src, so 1920 x 1080 to 960 x 540 means one
    // half whatever src holds.
    out.m_nWidth = dstWidth;
    out.m_nHeight = dstHeight;
    // A negative size names no image; like 0 it scales nothing.
    if (srcWidth > 0 && srcHeight > 0 && dstWidth > 0 && dstHeight > 0 && out.m_pInternal) {
      LVAI::scaleFaces(*out.m_pInternal, static_cast<unsigned>(srcWidth),
                       static_cast<unsigned>(srcHeight), static_cast<unsigned>(dstWidth),
                       static_cast<unsigned>(dstHeight));
    }
    out.InvalidateAll();
    return 0;
  } catch (const std::exception& e) {
    LV_LOGE(LV_TAG_SDK, "FaceFeatures::resize failed with exceptions %s.", e.what());
    return -1;
  }
}

int FaceFeatures::warp(const FaceFeatures& src, FaceFeatures& dst, float* m) {
  if (src.m_pImpl == nullptr || dst.m_pImpl == nullptr || m == nullptr) return -1;
  try {
    const int width = src.m_pImpl->m_nWidth;
    const int height = src.m_pImpl->m_nHeight;
    FaceFeaturesImpl& out = *dst.m_pImpl;
    out = *src.m_pImpl;
    if (width > 0 && height > 0 && out.m_pInternal) {
      // The stored size is passed as both source and target size, so the faces move by m while the
      // detection shape and orientation stay those of src.
      LVAI::warpFaces(*out.m_pInternal, *out.m_pInternal, width, height,
                      static_cast<unsigned>(width), static_cast<unsigned>(height), m);
    }
    out.InvalidateAll();
    return 0;
  } catch (const std::exception& e) {
    LV_LOGE(LV_TAG_SDK, "FaceFeatures::warp failed with exceptions %s.", e.what());
    return -1;
  }
}

}  // namespace Lucernova

/*
 * Turns the upright faces of one record into entries of the engine's list, in face order. The list
 * is cleared, given its frame size and face count, and then filled entry by entry, with the same
 * index used for the face, its entry and its refined lip mask. Lip masks are made on the way and
 * stored in the record, because the list receives only pointers to their pixels. Unknown ages,
 * genders and ids get substitute values, while a face with too few points leaves its entry
 * unfilled.
 */
#include "effect/params/EngineFaceList.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "Lucernova/LipsMask.h"
#include "config/DebugConfig.h"
#include "config/log/Log.h"
#include "core/FaceFeaturesImpl.h"
#include "core/FaceFeaturesInternal.h"
#include "core/Vector2.h"

namespace Lucernova {

namespace {

using ServiceEngine::FaceDataObj;

// Two renderers may hand faces over on two threads; ids wrap from 255 to 0.
std::atomic<uint8_t> g_nNextFaceId{0};

constexpr int kMaleCode = 1;
constexpr int kFemaleCode = 2;
constexpr float kUnknownAge = 30.0f;
constexpr float kMaxAge = 1.0e6f;  // keeps the rounded value inside 32 bits

static_assert(sizeof(LVAI::Affine6f) == ServiceEngine::kFaceParsingDescriptorSize,
              "the parsing matrix is the descriptor of the parsing planes");

// Rounds to the nearest whole year: 24.5 gives 25, -1 and NaN give 30, and infinity ends at
// 1000000.
uint32_t RoundedAge(float age) {
  if (!(age >= 0.0f)) age = kUnknownAge;  // negative or not a number: unknown
  return static_cast<uint32_t>(std::lround(std::fmin(age, kMaxAge)));
}

int GenderCode(float male, float female) {
  if (LVCore::DebugConfig::GetInstance().EnablePrismoraEmulate) return kFemaleCode;
  if (male >= female || (male > 0.4f && male < 0.6f)) return kMaleCode;
  return kFemaleCode;
}

// The refined lip mask of face j, kept in the record, with its matrix turned upright; false
// when the face has no usable mouth mask or no lip mask could be made.
bool MakeMouthMask(FaceFeatures& faces, LVCore::FaceFeaturesImpl& record,
                   const LVAI::FaceInternal& face, int j, float (&matrix)[6]) {
  const LVAI::Affine6f& lip = face.mouthMaskTransform;
  // With its four linear terms at zero the matrix would map every point to one spot, so it cannot
  // place a mask. The shifts lip[2] and lip[5] do not matter for this test.
  if (face.mouthMask.empty() ||
      (lip[0] == 0.0f && lip[1] == 0.0f && lip[3] == 0.0f && lip[4] == 0.0f)) {
    return false;
  }
  // Work on a copy, because the matrix is turned further down and the face's own transform has to
  // stay as it is.
  std::copy(lip.begin(), lip.end(), matrix);
  LipsMask generator;
  Image mask = generator.generateLipsMaskRefinedV2(faces, Image(), j, matrix);
  if (mask.empty()) return false;
  record.ResizeRefinedLipMaskViews();
  // Earlier faces may have produced no mask, so the list can be several places short: face 2 with
  // a list of size 1 grows it to 3. Masks are found again by face index, so they cannot simply be
  // appended.
  if (record.m_vecRefinedLipMask.size() <= static_cast<std::size_t>(j)) {
    record.m_vecRefinedLipMask.resize(static_cast<std::size_t>(j) + 1);
  }
  record.m_vecRefinedLipMask[static_cast<std::size_t>(j)] = mask;
  generator.rotateMatrix(matrix, record.m_nWidth, record.m_nHeight, record.m_nOrientation, 1);
  return true;
}

// The first six masks of the face's parsing record as the entry's parsing planes.
void SetParsingPlanes(FaceDataObj::Holder& list, const LVAI::FaceInternal& face, int j) {
  if (!face.faceParsing || face.faceParsing->images.empty()) return;
  const std::vector<LVAI::Image>& parts = face.faceParsing->images;
  if (parts.size() < ServiceEngine::kFaceParsingPlaneCount) {
    throw std::out_of_range("face " + std::to_string(j) + " has " + std::to_string(parts.size()) +
                            " parsing masks, 6 are read");
  }
  // The engine reads every plane at the size of the first one.
  const int width = parts[0].width;
  const int height = parts[0].height;
  // All six planes are checked before the first is handed over, so one unfit plane withholds the
  // whole set. A larger plane passes, but a stride below the common width would let rows run into
  // each other.
  for (int k = 0; k < ServiceEngine::kFaceParsingPlaneCount; ++k) {
    const LVAI::Image& part = parts[static_cast<std::size_t>(k)];
    if (part.plane0 == nullptr || part.width < width || part.height < height ||
        part.stride0 < width) {
      LV_LOGE(LV_TAG_SDK, "[%s][%d], face %d parsing mask %d is smaller than %d x %d", __FUNCTION__,
              __LINE__, j, k, width, height);
      return;
    }
  }
  uint8_t descriptor[ServiceEngine::kFaceParsingDescriptorSize];
  std::memcpy(descriptor, face.faceParsing->matrix.data(), sizeof(descriptor));
  FaceDataObj::SetFaceParsing(&list, parts[0].plane0, parts[1].plane0, parts[2].plane0,
                              parts[3].plane0, parts[4].plane0, parts[5].plane0, width, height,
                              descriptor, j);
}

void FillEntry(FaceFeatures& faces, LVCore::FaceFeaturesImpl& record,
               LVAI::FaceFeaturesInternal& upright, FaceDataObj::Holder& list, int j,
               bool withMouthMasks) {
  LVAI::FaceInternal& face = upright.faces[static_cast<std::size_t>(j)];
  // Landmarks that are not stored as two columns count as no points, which makes the test below
  // skip the face. The skip comes before an id is drawn, so such a face uses up no number.
  const Eigen::Index points = face.landmarks.cols() == 2 ? face.landmarks.rows() : 0;
  const Eigen::Index visible = face.visibility.size();
  if (points <= ServiceEngine::kFaceDataMinPointCount ||
      visible <= ServiceEngine::kFaceDataMinPointCount) {
    return;
  }
  FaceDataObj::SetLandmarkVisibility(&list, face.visibility.data(), static_cast<int32_t>(visible),
                                     j);
  FaceDataObj::SetFaceBox(&list, face.box[0], face.box[1], face.box[2], face.box[3], j);
  FaceDataObj::SetLandmarks(&list, reinterpret_cast<const LVCore::Vector2*>(face.landmarks.data()),
                            static_cast<int32_t>(points), j);
  std::size_t foreheadCount = 0;
  const float* forehead =
      LVAI::GetForeheadLandmarks(&upright, static_cast<std::size_t>(j), foreheadCount);
  // The flag needs the exact point count; a shorter or longer forehead list is reported as none.
  const bool has194 = forehead != nullptr && foreheadCount == LVAI::kForeheadPointCount;
  FaceDataObj::SetForeheadFlag(&list, has194 ? 1 : 0, j);

  float age = -1.0f;
  const uint32_t ageKey = LVAI::kAttributeAge;
  // A failed read may have left anything in age, so it is set back to -1, which RoundedAge turns
  // into 30.
  if (LVAI::GetAttributes(&upright, static_cast<std::size_t>(j), &ageKey, &age, 1) != 0) {
    age = -1.0f;
  }
  FaceDataObj::SetAge(&list, RoundedAge(age), j);

  // The result of the read below is not checked; scores still at -1 go through GenderCode as a
  // tie.
  float scores[2] = {-1.0f, -1.0f};
  const uint32_t genderKeys[2] = {LVAI::kAttributeGender3, LVAI::kAttributeGender4};
  LVAI::GetAttributes(&upright, static_cast<std::size_t>(j), genderKeys, scores, 2);
  FaceDataObj::SetGender(&list, static_cast<uint32_t>(GenderCode(scores[0], scores[1])), j);

  int32_t id = face.id;
  // The drawn number goes into the list only. face.id stays negative, so filling a list again from
  // the same record draws another number for this face.
  if (id < 0) id = g_nNextFaceId.fetch_add(1);
  FaceDataObj::SetFaceId(&list, id, j);

  float matrix[6] = {};
  // The mask has to be in the record before its plane pointer is passed on; a local image would be
  // gone when the engine renders.
  if (withMouthMasks && MakeMouthMask(faces, record, face, j, matrix)) {
    const Image& mask = record.m_vecRefinedLipMask[static_cast<std::size_t>(j)];
    FaceDataObj::SetLipMask(&list, mask.plane0, mask.width, mask.height, matrix, j);
  }
  SetParsingPlanes(list, face, j);
}

}  // namespace

void FillEngineFaceList(FaceFeatures& faces, FaceDataObj::Holder& list, bool withMouthMasks) {
  // Clearing comes before every early return, so a frame without usable faces does not show those
  // of the previous frame.
  FaceDataObj::Clear(&list);
  if (!list) return;
  LVCore::FaceFeaturesImpl* record = LVCore::FaceFeaturesImpl::Of(faces);
  if (record == nullptr) return;
  LVAI::FaceFeaturesInternal* upright = record->UprightFaces();
  if (upright == nullptr) return;

  // Orientations 5 to 8 include a quarter turn, so a 4000 x 3000 record is announced as 3000 x
  // 4000.
  const bool swaps = record->m_nOrientation >= 5 && record->m_nOrientation <= 8;
  FaceDataObj::SetFrameSize(&list, swaps ? record->m_nHeight : record->m_nWidth,
                            swaps ? record->m_nWidth : record->m_nHeight);

  int32_t count = 0;
  for (const LVAI::FaceInternal& face : upright->faces) {
    if (face.confidence > 0.0f) ++count;
  }
  if (count == 0) return;
  // The count must be set before any entry is written, since this call provides the entries that
  // FillEntry addresses by index.
  FaceDataObj::SetFaceCount(&list, count);
  if (list->m_nFaceCount != count) return;  // no memory for the entries, logged

  // The walk stops at the first face without confidence, so later faces of positive
  // confidence leave their entries empty.
  const int32_t faceTotal = static_cast<int32_t>(upright->faces.size());
  for (int32_t j = 0; j < count && j < faceTotal; ++j) {
    if (!(upright->faces[static_cast<std::size_t>(j)].confidence > 0.0f)) break;
    FillEntry(faces, *record, *upright, list, j, withMouthMasks);
  }
}

void ResetEngineFaceIdCounterForTesting() { g_nNextFaceId.store(0); }

}  // namespace Lucernova

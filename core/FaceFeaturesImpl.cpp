#include "core/FaceFeaturesImpl.h"

#include <algorithm>
#include <memory>
#include <new>

#include "config/log/Log.h"
#include "core/FaceTransforms.h"

namespace LVCore {

const int kLandmarkExportOrder[LVAI::kFacePointCount] = {
    109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126,
    127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 0,   1,   2,
    3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  57,  56,  55,
    54,  59,  62,  63,  64,  65,  58,  72,  71,  70,  69,  66,  18,  19,  20,  21,  22,  23,
    24,  25,  26,  35,  27,  31,  36,  37,  38,  39,  40,  41,  42,  43,  44,  53,  49,  45,
    73,  75,  77,  78,  79,  81,  83,  85,  87,  89,  91,  93,  95,  96,  98,  100, 101, 102,
    104, 106, 74,  76,  80,  82,  97,  99,  105, 103, 28,  29,  30,  32,  33,  34,  48,  47,
    46,  52,  51,  50,  60,  61,  67,  68,  84,  86,  88,  90,  92,  94,  107, 108};

FaceFeaturesImpl::FaceFeaturesImpl()
    : m_pInternal(LVAI::CreateFaceList()),
      m_pUpright(LVAI::CreateFaceList()),
      m_pFaceModel(MakeFaceModelHolder()) {}

FaceFeaturesImpl::FaceFeaturesImpl(const FaceFeaturesImpl& o) : FaceFeaturesImpl() {
  *this = o;
}

FaceFeaturesImpl& FaceFeaturesImpl::operator=(const FaceFeaturesImpl& o) {
  if (this == &o) return *this;
  // Everything that can fail is built first, so a failure leaves the target as it was.
  LVAI::FaceListHandle internal =
      o.m_pInternal
          ? std::make_unique<LVAI::FaceFeaturesInternal>(LVAI::cloneFaceList(*o.m_pInternal))
          : nullptr;
  LVAI::FaceListHandle upright =
      o.m_pUpright
          ? std::make_unique<LVAI::FaceFeaturesInternal>(LVAI::cloneFaceList(*o.m_pUpright))
          : nullptr;
  std::vector<Lucernova::IVector<Lucernova::IPoint_<float>>> landmarks = o.m_vecLandmark2D;
  std::vector<Lucernova::IVector<float>> visibility = o.m_vecVisibility;
  // The mouth-mask and parsing views point into the source's pixels; the getters refill an
  // entry before handing it out, so the copy keeps only their number.
  std::vector<Lucernova::Image> mouthMasks(o.m_vecMouthMask.size());
  std::vector<Lucernova::IVector<Lucernova::Image>> parsing(o.m_vecFaceParsing.size());
  std::vector<Lucernova::Image> refined;
  refined.reserve(o.m_vecRefinedLipMask.size());
  for (const Lucernova::Image& image : o.m_vecRefinedLipMask) refined.push_back(image.clone());
  LipMaskWorkingData lipMask = o.m_lipMask;
  std::vector<Lucernova::IVector<Lucernova::IPoint_<float>>> landmarkList = o.m_vecLandmarkList;
  std::array<std::vector<int32_t>, 4> indexLists = o.m_aIndexLists;

  m_fConfidenceThreshold = o.m_fConfidenceThreshold;
  m_bConfidenceGate = o.m_bConfidenceGate;
  m_nOrientation = o.m_nOrientation;
  m_nWidth = o.m_nWidth;
  m_nHeight = o.m_nHeight;
  m_bPreviewMark = o.m_bPreviewMark;
  m_pInternal = std::move(internal);
  m_pUpright = std::move(upright);
  m_bUprightDirty = o.m_bUprightDirty;
  m_bLandmarkDirty = o.m_bLandmarkDirty;
  m_vecLandmark2D = std::move(landmarks);
  m_bVisibilityDirty = o.m_bVisibilityDirty;
  m_vecVisibility = std::move(visibility);
  m_bMouthMaskDirty = o.m_bMouthMaskDirty;
  m_vecMouthMask = std::move(mouthMasks);
  m_bFaceParsingDirty = o.m_bFaceParsingDirty;
  m_vecFaceParsing = std::move(parsing);
  m_bRefinedLipMaskDirty = o.m_bRefinedLipMaskDirty;
  m_vecRefinedLipMask = std::move(refined);
  m_lipMask = std::move(lipMask);
  m_bLandmarkListDirty = o.m_bLandmarkListDirty;
  m_vecLandmarkList = std::move(landmarkList);
  m_aIndexLists = std::move(indexLists);
  m_abIndexListsDirty = o.m_abIndexListsDirty;
  return *this;
}

std::size_t FaceFeaturesImpl::InternalFaceCount() const {
  return m_pInternal ? m_pInternal->faces.size() : 0;
}

void FaceFeaturesImpl::InvalidateAll() {
  m_bUprightDirty = true;
  m_bLandmarkDirty = true;
  m_bVisibilityDirty = true;
  m_bMouthMaskDirty = true;
  m_bFaceParsingDirty = true;
  m_bRefinedLipMaskDirty = true;
  m_bLandmarkListDirty = true;
  m_abIndexListsDirty = {{true, true}};
  m_lipMask.Invalidate(InternalFaceCount());
}

void FaceFeaturesImpl::SetDetectionShapeFromImage(const LVAI::Image& image) {
  m_nOrientation = image.orientation;
  m_nWidth = image.width;
  m_nHeight = image.height;
  InvalidateAll();
}

void FaceFeaturesImpl::ParseLandmary() {
  if (!m_bLandmarkDirty) return;
  m_bLandmarkDirty = false;
  const std::size_t faceCount = InternalFaceCount();
  m_vecLandmark2D.resize(faceCount);
  for (std::size_t i = 0; i < faceCount; ++i) {
    const LVAI::FaceInternal& face = m_pInternal->faces[i];
    const LVAI::PointMatrix& points = face.landmarks;
    const std::size_t count = points.cols() >= 2 ? static_cast<std::size_t>(points.rows()) : 0;
    if (count < kReducedLandmarkCount) {
      LV_LOGD(LV_TAG_SDK, "%s %d: faceLmk count err %zu", __FUNCTION__, __LINE__, count);
      m_bLandmarkDirty = true;
      return;
    }
    const std::size_t exported = count < static_cast<std::size_t>(LVAI::kFacePointCount)
                                     ? kReducedLandmarkCount
                                     : LVAI::kFacePointCount;
    const bool gated = m_bConfidenceGate && !(face.confidence >= m_fConfidenceThreshold);
    Lucernova::IVector<Lucernova::IPoint_<float>>& list = m_vecLandmark2D[i];
    list.resize(exported);
    if (list.size() != exported) continue;  // the list has no storage
    for (std::size_t j = 0; j < exported; ++j) {
      const std::size_t source = static_cast<std::size_t>(kLandmarkExportOrder[j]);
      if (gated) {
        list[j] = Lucernova::IPoint_<float>(-1.0f, -1.0f);
      } else if (source < count) {
        list[j] = Lucernova::IPoint_<float>(points(source, 0), points(source, 1));
      } else {
        // A 118-point export of a set shorter than 142 names points the set lacks: they
        // read as the placeholder a gated face gets.
        list[j] = Lucernova::IPoint_<float>(-1.0f, -1.0f);
      }
    }
  }
}

void FaceFeaturesImpl::ParseVisable() {
  if (!m_bVisibilityDirty) return;
  m_bVisibilityDirty = false;
  const std::size_t faceCount = InternalFaceCount();
  m_vecVisibility.resize(faceCount);
  for (std::size_t i = 0; i < faceCount; ++i) {
    const LVAI::FaceInternal& face = m_pInternal->faces[i];
    const LVAI::FloatVector& values = face.visibility;
    const std::size_t count = static_cast<std::size_t>(values.size());
    if (count < kReducedLandmarkCount) {
      LV_LOGE(LV_TAG_SDK, "%s %d: faceVis count err %zu", __FUNCTION__, __LINE__, count);
      return;
    }
    const std::size_t exported = count < static_cast<std::size_t>(LVAI::kFacePointCount)
                                     ? kReducedLandmarkCount
                                     : LVAI::kFacePointCount;
    const bool gated = m_bConfidenceGate && !(face.confidence >= m_fConfidenceThreshold);
    Lucernova::IVector<float>& list = m_vecVisibility[i];
    list.resize(exported);
    if (list.size() != exported) continue;
    for (std::size_t j = 0; j < exported; ++j) {
      const std::size_t source = static_cast<std::size_t>(kLandmarkExportOrder[j]);
      if (gated) {
        list[j] = 1.0f;
      } else {
        list[j] = source < count ? values[static_cast<Eigen::Index>(source)] : 0.0f;
      }
    }
  }
}

void FaceFeaturesImpl::ResizeMouthMaskViews() {
  if (!m_bMouthMaskDirty) return;
  m_bMouthMaskDirty = false;
  m_vecMouthMask.resize(InternalFaceCount());
}

void FaceFeaturesImpl::ResizeFaceParsingViews() {
  if (!m_bFaceParsingDirty) return;
  m_bFaceParsingDirty = false;
  m_vecFaceParsing.resize(InternalFaceCount());
}

void FaceFeaturesImpl::ResizeRefinedLipMaskViews() {
  if (!m_bRefinedLipMaskDirty) return;
  m_bRefinedLipMaskDirty = false;
  m_vecRefinedLipMask.resize(InternalFaceCount());
}

LVAI::FaceFeaturesInternal* FaceFeaturesImpl::UprightFaces() {
  if (!m_pInternal || !m_pUpright) return nullptr;
  if (m_bUprightDirty) {
    if (m_nWidth > 0 && m_nHeight > 0) {
      LVAI::rotateFaces(*m_pInternal, *m_pUpright, m_nOrientation, 1,
                        static_cast<unsigned>(m_nWidth), static_cast<unsigned>(m_nHeight));
    } else {
      *m_pUpright = LVAI::cloneFaceList(*m_pInternal);
    }
    m_bUprightDirty = false;
  }
  return m_pUpright.get();
}

}  // namespace LVCore

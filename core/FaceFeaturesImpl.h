#pragma once
// The record behind Lucernova::FaceFeatures: the face list in which the detectors write,
// its upright copy, the detection shape, and the per-face views in the exported types that
// the getters hand out. Every view is rebuilt lazily, on first use after its stale flag was
// set. The record has no lock: the caller serialises all access, reads included.

#include <cstddef>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Lucernova/FaceFeatures.h"
#include "Lucernova/IPoint.h"
#include "Lucernova/IVector.h"
#include "Lucernova/Image.h"
#include "core/FaceFeaturesInternal.h"
#include "core/FaceFeaturesPrivate.h"

namespace LVCore {

// Exported landmark j is internal landmark kLandmarkExportOrder[j]; visibilities use the
// same order. A permutation of 0..141.
extern const int kLandmarkExportOrder[LVAI::kFacePointCount];

// The exported landmark set of a face with fewer than 142 internal points.
constexpr std::size_t kReducedLandmarkCount = 118;

class FaceFeaturesImpl {
 public:
  // Both face lists empty, every view stale. Throws std::bad_alloc.
  FaceFeaturesImpl();
  // Starts from the defaults, then copy-assigns.
  FaceFeaturesImpl(const FaceFeaturesImpl& o);
  // Copies the settings, the detection shape, deep copies of both face lists (3D face data
  // included), every view, history and stale flag. The maximum face count, the mouth-vote
  // switch and the face model of the target stay as they were. Throws std::bad_alloc; the
  // target is then unchanged.
  FaceFeaturesImpl& operator=(const FaceFeaturesImpl& o);
  ~FaceFeaturesImpl() = default;

  // The record of `features`; null when its allocation failed.
  static FaceFeaturesImpl* Of(Lucernova::FaceFeatures& features) { return features.m_pImpl; }
  static const FaceFeaturesImpl* Of(const Lucernova::FaceFeatures& features) {
    return features.m_pImpl;
  }

  // Faces in the face list (may exceed the count getFaceCount reports); 0 without a list.
  std::size_t InternalFaceCount() const;

  // Marks every view, the upright copy and the lip-mask working data stale, with one
  // lip-state stale bit per face.
  void InvalidateAll();
  // Takes the detection shape from a face-analysis image, then InvalidateAll().
  void SetDetectionShapeFromImage(const LVAI::Image& image);

  // Bring m_vecLandmark2D / m_vecVisibility up to date with the face list.
  void ParseLandmary();
  void ParseVisable();
  // When their flag is set: clear it and size the view vector to the face count.
  void ResizeMouthMaskViews();
  void ResizeFaceParsingViews();
  void ResizeRefinedLipMaskViews();

  // The faces re-expressed for orientation 1, rebuilt from the face list when stale.
  LVAI::FaceFeaturesInternal* UprightFaces();

  // The face-features file: 0, -1 (no list, null path, a failed write or close, a short or
  // damaged file; a failed read leaves the record unchanged) or -2 (cannot create or open).
  int Serialize(const char* path) const;
  int Deserialize(const char* path);

  float m_fConfidenceThreshold = 1.0f;
  int32_t m_nMaxFaceCount = 10;
  bool m_bConfidenceGate = false;
  // Runs the mouth-state votes also for a face list without a tracking sequence.
  bool m_bForceMouthVotes = false;
  int32_t m_nOrientation = 1;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  bool m_bPreviewMark = false;

  LVAI::FaceListHandle m_pInternal;
  LVAI::FaceListHandle m_pUpright;
  bool m_bUprightDirty = true;

  bool m_bLandmarkDirty = true;
  std::vector<Lucernova::IVector<Lucernova::IPoint_<float>>> m_vecLandmark2D;
  bool m_bVisibilityDirty = true;
  std::vector<Lucernova::IVector<float>> m_vecVisibility;
  // Views into the face list's pixels; the getters refill entry i on every call.
  bool m_bMouthMaskDirty = true;
  std::vector<Lucernova::Image> m_vecMouthMask;
  bool m_bFaceParsingDirty = true;
  std::vector<Lucernova::IVector<Lucernova::Image>> m_vecFaceParsing;
  // Per-face images the renderers fill (refined lip masks).
  bool m_bRefinedLipMaskDirty = true;
  std::vector<Lucernova::Image> m_vecRefinedLipMask;

  LipMaskWorkingData m_lipMask;

  // A further landmark-list view and four index lists with two stale flags: kept, copied
  // and marked stale with the other views; nothing in this record reads them.
  bool m_bLandmarkListDirty = true;
  std::vector<Lucernova::IVector<Lucernova::IPoint_<float>>> m_vecLandmarkList;
  std::array<std::vector<int32_t>, 4> m_aIndexLists;
  std::array<bool, 2> m_abIndexListsDirty{{true, true}};

  // The record's own 2D face model, made with the record and never copied.
  std::unique_ptr<FaceModelHolder> m_pFaceModel;
};

}  // namespace LVCore

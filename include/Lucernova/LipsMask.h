#pragma once

#include <memory>

#include "Lucernova/Export.h"
#include "Lucernova/FaceFeatures.h"
#include "Lucernova/Image.h"

namespace LVCore {
class LipsMaskImpl;
}

namespace Lucernova {

// Lip masks of one face of a FaceFeatures record. Each generator returns an 8-bit gray
// image (row stride = width, orientation 1) that covers only the mouth and its
// surroundings: lips 255, the mouth opening and the rest 0, edges anti-aliased. matrix[0..5]
// receives the 2x3 placement matrix, row by row: mask pixel (u, v) lies at frame position
// (m0 u + m1 v + m2, m3 u + m4 v + m5), the frame being the detection shape of the record.
// On any failure (no record, bad index, too few landmarks, occluded lips, a filtered face)
// the result is an empty image and matrix is left as it was.
//
// One object serves one thread at a time. The record's per-face mouth history is updated,
// so the same record should be passed frame after frame, and not be used elsewhere during
// the call.
class LUCERNOVA_EXPORT LipsMask {
 public:
  LipsMask();
  ~LipsMask();

  // The mask from the lip landmarks alone; image is not read (it may be empty).
  Image generateLipsMaskByLandmark(const FaceFeatures& features, const Image& image,
                                   int faceIndex, float* matrix);
  // The landmark mask cut where the face's mouth mask shows no lip, then softened; V2 cuts
  // with an eroded mouth mask and softens more. image is not read.
  Image generateLipsMaskRefinedV1(const FaceFeatures& features, const Image& image,
                                  int faceIndex, float* matrix);
  Image generateLipsMaskRefinedV2(const FaceFeatures& features, const Image& image,
                                  int faceIndex, float* matrix);
  // The V1 mask weighted by the brightness of image (the same scene, any size) under the
  // mouth: gray and YUV images by their luma plane, RGBA, BGRA and YUY2 by their luma.
  // Both forms give the same result. Empty for an empty image or another format.
  Image generateLipsMaskRefinedV1Adjust(const FaceFeatures& features, const Image& image,
                                        int faceIndex, float* matrix);
  Image generateLipsMaskRefinedV2Adjust(const FaceFeatures& features, const Image& image,
                                        int faceIndex, float* matrix);

  // Rewrites a placement matrix for a width x height frame seen in fromOrientation that is
  // turned into toOrientation (EXIF codes; others count as 1). Returns the transition code
  // used (1..8), or 0 when the object could not be made.
  int rotateMatrix(float* matrix, int width, int height, int fromOrientation,
                   int toOrientation);

 private:
  std::shared_ptr<LVCore::LipsMaskImpl> m_spImpl;
};

}  // namespace Lucernova

/*
 * Refines landmarks from the crop already stored in each face record, so the frame itself is never
 * read here. Each face's crop is converted into its worker's input tensor, the network runs on
 * that worker's context, and the inherited decode maps the points back into the frame. Duplicates
 * are merged only after the whole list is refined, because refinement moves the boxes.
 */
#include "face/detectors/alignment/CroppedFaceAlignmentor.h"

#include <algorithm>

#include "core/LvaiError.h"
#include "face/detectors/FaceLoop.h"
#include "face/image/ImageOps.h"

namespace LVAI {

void CroppedFaceAlignmentor::detect(const Image& image, FaceFeaturesInternal& features,
                                    const OptionsInternal& options) {
  if (m_vecWorkers.empty() || m_nConcurrency == 0 || options.workerCount <= 0) return;
  FaceVector& faces = features.faces;
  if (options.workerCount == 1) {
    for (FaceInternal& face : faces)
      if ((face.processFlags() & 1) != 0) detectFace(image, face, options);
  } else {
    refineOnInstances(faces, options,
                      [&](AlignmentorWorker& worker, int32_t w, FaceInternal& face) {
                        RefineCroppedFace(worker, w, face.alignedCrop(), face, options);
                      });
  }
  RemoveDuplicateFaces(features, options.faceOverlapThreshold);
}

void CroppedFaceAlignmentor::detectFace(const Image& /*image*/, FaceInternal& face,
                                        const OptionsInternal& options) {
  if (m_vecWorkers.empty() || m_nConcurrency == 0) return;
  // Instance 0 serves these calls, so they must not overlap with other work on that instance.
  RefineCroppedFace(*m_vecWorkers[0], 0, face.alignedCrop(), face, options);
}

void CroppedFaceAlignmentor::RefineCroppedFace(AlignmentorWorker& worker, int32_t index,
                                               const Image& crop, FaceInternal& face,
                                               const OptionsInternal& options) {
  const int side = worker.inputSize;
  if (worker.referenceShape == nullptr || side <= 0) return;
  // Outputs of another face's run must not be decoded into this one.
  if (crop.empty() || crop.width != side || crop.height != side) {
    logError("%s:%d error", "RefineCroppedFace", __LINE__);
    return;
  }
  // The stored transform already leads from crop to frame, so it goes to the decode without being
  // inverted. Its six values fill the matrix row by row: a[2] and a[5] are the x and y offsets.
  const Affine6f& a = face.alignedCropAffine();
  SimilarityMatrix inverse;
  inverse << a[0], a[1], a[2], a[3], a[4], a[5];
  if (!inverse.allFinite()) return;

  cvtToFp(crop, worker.input, BGR);
  // The input must hold three full planes before the network may run on it.
  if (worker.input.count != 3 * side * side) return;
  m_pNet->Forward(worker.inputBindings, worker.outputBindings, index, 0);
  decodeFace(worker, inverse, face, options);
}

}  // namespace LVAI

#pragma once
// The second of the two alignment stages: the alignment network runs on the crop an earlier
// stage stored in each face record, and its points are carried back into the frame through
// the stored crop-to-frame transform. detectFaceOnWorker keeps the frame-based refinement.

#include <cstdint>

#include "face/detectors/alignment/FaceAlignmentor.h"

namespace LVAI {

class CroppedFaceAlignmentor : public FaceAlignmentor {
 public:
  using FaceAlignmentor::FaceAlignmentor;

  void detect(const Image& image, FaceFeaturesInternal& features,
              const OptionsInternal& options) override;
  void detectFace(const Image& image, FaceInternal& face, const OptionsInternal& options) override;

 protected:
  // One face on one worker instance from the face's stored crop. A crop that is not the
  // network's input square leaves the face as it was.
  virtual void RefineCroppedFace(AlignmentorWorker& worker, int32_t index, const Image& crop,
                                 FaceInternal& face, const OptionsInternal& options);
};

}  // namespace LVAI

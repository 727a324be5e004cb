#pragma once
// The first of the two alignment stages: every face is warped into the alignment network's
// input square (from its landmarks or its box), the parts of the crop covered by other faces
// are blanked, and the crop is stored in the face record with the transform that carries
// crop points back into the frame. The network is loaded only to learn its input size.

#include <cstddef>
#include <cstdint>

#include "face/detectors/alignment/FaceAlignmentor.h"

namespace LVAI {

class FaceCropPreparer : public FaceAlignmentor {
 public:
  using FaceAlignmentor::FaceAlignmentor;

  // Chooses the model as the alignmentor does and keeps only its input size and the mean
  // face fitted into it: 0, or -1 when no model with an acceptable id is present.
  int init(const OptionsInternal& options, const ModelRegistry& models) override;
  void detect(const Image& image, FaceFeaturesInternal& features,
              const OptionsInternal& options) override;
  // The crop of one face, without blanking or format conversion.
  void detectFace(const Image& image, FaceInternal& face, const OptionsInternal& options) override;
  // The crop of the face at `index`, converted to BGR unless its format is gray, BGR, RGB,
  // RGBA or BGRA, with the other faces' outlines filled with black.
  void detectAt(const Image& image, FaceFeaturesInternal& features, std::size_t index,
                const OptionsInternal& options) override;

 private:
  // Warps the frame into the face's crop through `transform` (frame to crop, before the
  // pixel-centre correction) and stores the inverse; false when nothing was stored.
  bool cropFace(const Image& image, FaceInternal& face, SimilarityMatrix& transform) const;
};

}  // namespace LVAI

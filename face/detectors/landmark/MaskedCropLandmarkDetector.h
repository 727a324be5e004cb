#pragma once
// Key-point refinement of model 19 on a crop with 0.125 of the box side on every side. Run
// through the face list, the network sees four planes: the crop with the other faces'
// outlines blanked, and a plane that marks the face's own box with 255.

#include <cstddef>
#include <cstdint>

#include "face/detectors/landmark/CropLandmarkDetector.h"

namespace LVAI {

class MaskedCropLandmarkDetector : public CropLandmarkDetectorBase {
 public:
  MaskedCropLandmarkDetector();
  ~MaskedCropLandmarkDetector() override;

  void detect(const Image& image, FaceFeaturesInternal& features,
              const OptionsInternal& options) override;
  void detectFace(const Image& image, FaceInternal& face, const OptionsInternal& options) override;
  // The face at `index` with the four-plane input on worker 0; nothing past the list.
  void detectAt(const Image& image, FaceFeaturesInternal& features, std::size_t index,
                const OptionsInternal& options) override;
  // Every index is worker 0 when one worker is usable.
  void detectFaceOnWorker(const Image& image, FaceInternal& face, const OptionsInternal& options,
                          int32_t worker) override;

  // One face alone; a face with more than 16 landmarks is left as it is. A four-channel
  // network gets the four-plane input with nothing to blank.
  void RefineFace(Net* net, CropLandmarkWorker* worker, const Image& image, FaceInfo& face,
                  const OptionsInternal& options, int32_t context);
  // Face `index` of the list with the four-plane input, whatever landmarks it holds.
  void RefineFaceAt(Net* net, CropLandmarkWorker* worker, const Image& image, FaceVector& faces,
                    std::size_t index, int32_t context);

 protected:
  int32_t pickModel(const ModelRegistry& models, int32_t& missing) const override;
  std::array<float, 4> marginsFor(int32_t modelId, const OptionsInternal& options) const override;

 private:
  // As RefineFaceAt, with the other faces' outlines taken from `outlines` (the list as it
  // was when a parallel pass began, so no face reads points another is writing).
  void refineAt(Net* net, CropLandmarkWorker* worker, const Image& image, FaceVector& faces,
                std::size_t index, const FaceVector& outlines, int32_t context);
};

}  // namespace LVAI

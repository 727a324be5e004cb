#pragma once
// The identity-crop detector: it aligns each face onto a fixed five-point template in a
// 112 x 112 crop for the identity encoder, and runs no network of its own. Faces with 17
// landmarks or at least 142 are cropped; the crop goes into the face's identity record.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "face/detectors/Detector.h"
#include "face/geometry/SimilarityTransform.h"

namespace LVAI {

class FrEncoder : public Detector {
 public:
  FrEncoder();
  ~FrEncoder() override;

  // Loads nothing: 0.
  int init(const OptionsInternal& options, const ModelRegistry& models) override;
  // detectAt on every face index in order.
  void detect(const Image& image, FaceFeaturesInternal& features,
              const OptionsInternal& options) override;
  // The crop alone. A face whose landmarks give no key points keeps its identity record.
  void detectFace(const Image& image, FaceInternal& face, const OptionsInternal& options) override;
  // The crop with the other faces that reach into it filled with 0; an index past the list
  // runs every face.
  void detectAt(const Image& image, FaceFeaturesInternal& features, std::size_t index,
                const OptionsInternal& options) override;
  std::string name() const override { return "FrEncoder"; }

  const std::array<int32_t, 2>& cropSize() const { return m_cropSize; }
  const PointMatrix& alignTemplate() const { return m_alignTemplate; }

 private:
  // The face's crop and its frame-to-crop similarity; false when the face gives none.
  bool cropFace(const Image& image, const FaceInternal& face, Image& crop,
                SimilarityMatrix& alignment) const;

  std::array<int32_t, 2> m_cropSize;  // width, height
  PointMatrix m_alignTemplate;        // 5 x 2, crop pixels: eye centres, nose tip, mouth corners
};

}  // namespace LVAI

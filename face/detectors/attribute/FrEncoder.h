#pragma once
// The identity-crop detector: it aligns each face onto a fixed five-point template in a
// 112 x 112 crop for the identity encoder, and runs no network of its own.

#include <array>
#include <cstdint>
#include <string>

#include "face/detectors/Detector.h"

namespace LVAI {

class FrEncoder : public Detector {
 public:
  FrEncoder();
  ~FrEncoder() override;

  // Loads nothing: 0.
  int init(const OptionsInternal& options, const ModelRegistry& models) override;
  void detect(const Image& image, FaceFeaturesInternal& features,
              const OptionsInternal& options) override;
  void detectFace(const Image& image, FaceInternal& face, const OptionsInternal& options) override;
  std::string name() const override { return "FrEncoder"; }

  const std::array<int32_t, 2>& cropSize() const { return m_cropSize; }
  const PointMatrix& alignTemplate() const { return m_alignTemplate; }

 private:
  std::array<int32_t, 2> m_cropSize;  // width, height
  PointMatrix m_alignTemplate;        // 5 x 2, crop pixels: eye centres, nose tip, mouth corners
};

}  // namespace LVAI

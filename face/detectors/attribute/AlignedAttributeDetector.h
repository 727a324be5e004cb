#pragma once
// The attribute detector of model 116 on a crop aligned to a 130-point template (a 768 x 768
// canvas), and the same template mapped onto the 142-point scheme.

#include <string>

#include "face/detectors/NetDetector.h"

namespace LVAI {

class AlignedAttributeDetector : public NetDetector<116> {
 public:
  AlignedAttributeDetector();
  ~AlignedAttributeDetector() override;

  void detect(const Image& image, FaceFeaturesInternal& features,
              const OptionsInternal& options) override;
  void detectFace(const Image& image, FaceInternal& face, const OptionsInternal& options) override;
  std::string name() const override { return std::string(); }

  // 142 x 2: the template through the 130 -> 142 conversion, synthesised rows included.
  const PointMatrix& mappedTemplate() const { return m_mappedTemplate; }
  // 130 x 2, canvas pixels: rows 0-32 the contour, then brows, eyes, nose and mouth.
  const PointMatrix& landmarkTemplate() const { return m_landmarkTemplate; }

 private:
  PointMatrix m_mappedTemplate;
  PointMatrix m_landmarkTemplate;
};

// The 130-point landmark detector's name for the same detector.
using FaceLandmark130Detector = AlignedAttributeDetector;

}  // namespace LVAI

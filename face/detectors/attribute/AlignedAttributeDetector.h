#pragma once
// The attribute detector of model 116 on a crop aligned to a 130-point template (a 768 x 768
// canvas), and the same template mapped onto the 142-point scheme.

#include <cstdint>
#include <string>

#include "face/detectors/NetDetector.h"

namespace LVAI {

class AlignedAttributeDetector : public NetDetector<116> {
 public:
  AlignedAttributeDetector();
  ~AlignedAttributeDetector() override;

  // Network tensors, by the decimal text of their unsigned ids.
  static constexpr uint32_t kInputId = static_cast<uint32_t>(-1223701883);
  static constexpr uint32_t kOutputId = static_cast<uint32_t>(-2000842070);
  static constexpr int32_t kCanvasSide = 224;
  static constexpr uint32_t kAttributeKey = 83;

  // detectFace on every face in order, on session 0.
  void detect(const Image& image, FaceFeaturesInternal& features,
              const OptionsInternal& options) override;
  // Fits the landmarks to the template, runs the 224 x 224 RGB crop and stores the output's
  // first value under key 83. A face the fit or the run cannot serve keeps what it had.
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

// The 130 rows a set of at least 142 points shares with the 130-point layout, in that
// layout's order; empty for a smaller set.
PointMatrix rowsOf130PointLayout(const PointMatrix& points);

// The 130-point landmark detector's name for the same detector.
using FaceLandmark130Detector = AlignedAttributeDetector;

}  // namespace LVAI

#pragma once
// Two detectors run as one: a box detector and the key-point detector that completes its
// faces, registered, initialised and run under one detector id. Each call hands every
// sub-detector a fresh record converted from the options it received, so a sub-detector
// never sees the pipeline-only members (noBoxDetector, trackingMode, the correction weight).

#include <memory>
#include <string>
#include <utility>

#include "face/detectors/Detector.h"
#include "face/detectors/box/AcceleratedFaceBoxDetector.h"
#include "face/detectors/box/FaceBoxDetector.h"
#include "face/detectors/landmark/CropLandmarkDetector.h"

namespace LVAI {

template <typename First, typename Second>
class PiplineDetector : public virtual Detector {
 public:
  // Both sub-detectors made with their defaults, the first one first.
  PiplineDetector() : m_pFirst(new First()), m_pSecond(new Second()) {}
  // Takes over the two sub-detectors; either may be null and is then skipped.
  PiplineDetector(std::unique_ptr<First> first, std::unique_ptr<Second> second)
      : m_pFirst(std::move(first)), m_pSecond(std::move(second)) {}
  PiplineDetector(const PiplineDetector&) = delete;
  PiplineDetector& operator=(const PiplineDetector&) = delete;
  // The second sub-detector goes first.
  ~PiplineDetector() override {
    m_pSecond.reset();
    m_pFirst.reset();
  }

  // Both are initialised even when the first fails; the second's non-zero result wins.
  int init(const OptionsInternal& options, const ModelRegistry& models) override {
    int result = 0;
    if (m_pFirst) {
      const int first = m_pFirst->init(Converted(options), models);
      if (first != 0) result = first;
    }
    if (m_pSecond) {
      const int second = m_pSecond->init(Converted(options), models);
      if (second != 0) result = second;
    }
    return result;
  }

  // The second sees the faces the first produced; an exception of the first skips it.
  void detect(const Image& image, FaceFeaturesInternal& features,
              const OptionsInternal& options) override {
    if (m_pFirst) m_pFirst->detect(image, features, Converted(options));
    if (m_pSecond) m_pSecond->detect(image, features, Converted(options));
  }

  void detectFace(const Image& image, FaceInternal& face, const OptionsInternal& options) override {
    if (m_pFirst) m_pFirst->detectFace(image, face, Converted(options));
    if (m_pSecond) m_pSecond->detectFace(image, face, Converted(options));
  }

  // "PiplineDetector<first, second>"; a missing sub-detector has an empty name.
  std::string name() const override {
    std::string text = "PiplineDetector<";
    text += (m_pFirst ? m_pFirst->name() : std::string()) + ", ";
    text += (m_pSecond ? m_pSecond->name() : std::string()) + ", ";
    text.resize(text.size() - 2);
    text += ">";
    return text;
  }

  First* first() const { return m_pFirst.get(); }
  Second* second() const { return m_pSecond.get(); }

 private:
  // The base options part with the internal members at their construction values.
  static OptionsInternal Converted(const OptionsInternal& options) {
    return OptionsInternal(static_cast<const FaceOptions&>(options));
  }

  std::unique_ptr<First> m_pFirst;
  std::unique_ptr<Second> m_pSecond;
};

// The box detectors chained with the key-point detector, by detector id.
using FaceBoxKeyPointDetector = PiplineDetector<FaceBoxDetector, CropLandmarkDetector>;
using FaceBoxKeyPointDetectorXL = PiplineDetector<FaceBoxDetectorXL, CropLandmarkDetector>;
using FaceBoxKeyPointDetector2XL = PiplineDetector<FaceBoxDetector2XL, CropLandmarkDetector>;
using FaceBoxKeyPointDetector3XL = PiplineDetector<FaceBoxDetector3XL, CropLandmarkDetector>;
using AcceleratedFaceBoxKeyPointDetector =
    PiplineDetector<AcceleratedFaceBoxDetector, CropLandmarkDetector>;

extern template class PiplineDetector<FaceBoxDetector, CropLandmarkDetector>;
extern template class PiplineDetector<FaceBoxDetectorXL, CropLandmarkDetector>;
extern template class PiplineDetector<FaceBoxDetector2XL, CropLandmarkDetector>;
extern template class PiplineDetector<FaceBoxDetector3XL, CropLandmarkDetector>;
extern template class PiplineDetector<AcceleratedFaceBoxDetector, CropLandmarkDetector>;

}  // namespace LVAI

#pragma once
// The eye refiner: the 17 contour points of each eye from one network trained on one eye;
// the second eye is cut out mirrored, so the same network serves both.

#include <array>
#include <cstddef>
#include <cstdint>

#include "face/detectors/refine/RefinerDetector.h"
#include "face/geometry/LandmarkGeometry.h"

namespace LVAI {

// The 17 points of the eye network, in units of the input side.
inline constexpr uint32_t kEyeLandmarks = 2297057593u;

// The rows each eye's 17 points are written to; rows 26 and 44 (the eye centres) are
// neither read nor written.
inline constexpr std::array<int32_t, 17> kEyeRows0 = {18, 19, 20, 21, 22, 23, 24, 25, 35,
                                                      27, 28, 29, 30, 31, 32, 33, 34};
inline constexpr std::array<int32_t, 17> kEyeRows1 = {36, 37, 38, 39, 40, 41, 42, 43, 53,
                                                      45, 46, 47, 48, 49, 50, 51, 52};
// The rows each eye's crop is aligned on.
inline constexpr const std::array<int32_t, 11>& kEyeAnchorRows0 = kFirstEyeRows;
inline constexpr const std::array<int32_t, 11>& kEyeAnchorRows1 = kSecondEyeRows;

struct EyeWorker : RefinerWorker {
  const PointMatrix* eyeTemplate0 = nullptr;
  const PointMatrix* eyeTemplate1 = nullptr;
};

class EyeAlignmentor : public RefinerDetector {
 public:
  EyeAlignmentor();
  ~EyeAlignmentor() override;

  // 0, or -1 when model 66 is missing. A network without contexts or without a usable
  // input leaves the refiner without workers (concurrency 0).
  int init(const OptionsInternal& options, const ModelRegistry& models) override;
  // Both eyes, the second first, of every face or of the listed ones.
  void detect(const Image& image, FaceFeaturesInternal& features,
              const OptionsInternal& options) override;
  void detectFace(const Image& image, FaceInternal& face, const OptionsInternal& options) override;
  void detectFaceOnWorker(const Image& image, FaceInternal& face, const OptionsInternal& options,
                          int32_t worker) override;

  // One eye (side 1 the second, rows 36 to 53; side 0 the first) on worker record `worker`,
  // index (and inference context) `index`.
  void refineEye(EyeWorker& worker, const Image& image, FaceInternal& face,
                 const OptionsInternal& options, int32_t side, int32_t index) const;
  // The same on worker index `worker` (0 for any index when one worker is usable); nothing
  // when there is no such worker.
  void refineEye(const Image& image, FaceInternal& face, const OptionsInternal& options,
                 int32_t side, int32_t worker) const;

  int32_t inputSize() const { return m_nInputSize; }
  const PointMatrix& eyeTemplate(int32_t side) const {
    return side == 1 ? m_eyeTemplate1 : m_eyeTemplate0;
  }
  // Null past the worker list.
  const EyeWorker* worker(std::size_t index) const;

 private:
  void refineBothEyes(EyeWorker& worker, const Image& image, FaceInternal& face,
                      const OptionsInternal& options, int32_t index) const;

  PointMatrix m_eyeTemplate0;  // 11 x 2, input pixels
  PointMatrix m_eyeTemplate1;
  int32_t m_nInputSize = 48;
};

}  // namespace LVAI

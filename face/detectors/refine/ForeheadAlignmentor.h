#pragma once
// The forehead detector: 52 forehead points of each face from a network on a crop aligned
// on the face's 33 contour points (rows 109 to 141 of the 142-point layout), stored in the
// face's forehead point set.

#include <array>
#include <cstddef>
#include <cstdint>

#include "face/detectors/refine/RefinerDetector.h"

namespace LVAI {

// The 52 forehead points of the network, in crop pixels.
inline constexpr uint32_t kForeheadLandmarks = 2294125226u;

// Row k of the result is row table[k] of the points; empty (0 x 2) when a row is missing.
PointMatrix GatherRows33(const PointMatrix& points, const std::array<int32_t, 33>& table);

struct ForeheadWorker : RefinerWorker {
  const PointMatrix* contourTemplate = nullptr;
  const std::array<int32_t, 33>* contourRows = nullptr;
};

class ForeheadAlignmentor : public RefinerDetector {
 public:
  ForeheadAlignmentor();
  ~ForeheadAlignmentor() override;

  // 0, or -1 when model 68 is missing. A network without contexts or without a usable
  // input leaves the detector without workers (concurrency 0).
  int init(const OptionsInternal& options, const ModelRegistry& models) override;
  // Every face in order on worker 0, on the calling thread.
  void detect(const Image& image, FaceFeaturesInternal& features,
              const OptionsInternal& options) override;
  void detectFace(const Image& image, FaceInternal& face, const OptionsInternal& options) override;
  void detectFaceOnWorker(const Image& image, FaceInternal& face, const OptionsInternal& options,
                          int32_t worker) override;

  int32_t inputSize() const { return m_nInputSize; }
  const std::array<int32_t, 33>& contourRows() const { return m_contourRows; }
  // 33 x 2 in the pixels of a 128-pixel input, whatever side the network has.
  const PointMatrix& contourTemplate() const { return m_contourTemplate; }
  // Null past the worker list.
  const ForeheadWorker* worker(std::size_t index) const;

 private:
  void refineFace(ForeheadWorker& worker, int32_t index, const Image& image,
                  FaceInternal& face) const;

  int32_t m_nInputSize = 48;
  std::array<int32_t, 33> m_contourRows{};
  PointMatrix m_contourTemplate;
};

}  // namespace LVAI

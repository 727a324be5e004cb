#pragma once
// The mouth refiner: the 34 mouth points of each face (landmark rows 73 to 106) from a small
// network on a crop aligned on 28 of them, and on request the mouth mask, an 8-bit image of
// the mouth region with the affine that places it in the frame.

#include <array>
#include <cstddef>
#include <cstdint>

#include "face/detectors/refine/RefinerDetector.h"

namespace LVAI {

// Tensor ids of the mouth network: the 34 points in units of the input side, and the mask
// of side x side values in 0..1.
inline constexpr uint32_t kMouthLandmarks = 781095897u;
inline constexpr uint32_t kMouthMask = 3595941170u;

// The landmark rows the mouth crop is aligned on, in the template's order.
inline constexpr std::array<int32_t, 28> kMouthAnchorRows = {
    73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 85, 87, 89,
    91, 93, 95, 96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106};

// Row k of the result is row table[k] of the points; empty (0 x 2) when a row is missing.
PointMatrix GatherRows28(const PointMatrix& points, const std::array<int32_t, 28>& table);
// Every value v becomes v * (scale * factor) + offset.
PointMatrix ScaleOffset(const PointMatrix& source, float factor, float scale, float offset);
// Both coordinates times factor.
PointMatrix ScalePoints(const PointMatrix& points, float factor);

struct MouthWorker : RefinerWorker {
  Tensor maskOutput;
  const PointMatrix* mouthTemplate = nullptr;
  int32_t configIndex = -1;  // the path this worker runs
  bool hasMask = false;      // the mask output is bound
};

class MouthAlignmentor : public RefinerDetector {
 public:
  MouthAlignmentor();
  ~MouthAlignmentor() override;

  // 0, or -1 when model 65 is missing. A network without contexts or without a usable
  // input leaves the refiner without workers (concurrency 0).
  int init(const OptionsInternal& options, const ModelRegistry& models) override;
  void detect(const Image& image, FaceFeaturesInternal& features,
              const OptionsInternal& options) override;
  void detectFace(const Image& image, FaceInternal& face, const OptionsInternal& options) override;
  void detectFaceOnWorker(const Image& image, FaceInternal& face, const OptionsInternal& options,
                          int32_t worker) override;

  int32_t inputSize() const { return m_nInputSize; }
  const PointMatrix& mouthTemplate() const { return m_mouthTemplate; }
  int32_t lmkConfigIndex() const { return m_nLmkConfigIndex; }
  int32_t maskConfigIndex() const { return m_nMaskConfigIndex; }
  // Null past the worker list.
  const MouthWorker* worker(std::size_t index) const;

 private:
  // One face on worker record `worker`, index (and inference context) `index`.
  void refineFace(MouthWorker& worker, int32_t index, const Image& image, FaceInternal& face,
                  const OptionsInternal& options) const;

  int32_t m_nLmkConfigIndex = -1;
  int32_t m_nMaskConfigIndex = -1;
  PointMatrix m_mouthTemplate;  // 28 x 2, input pixels
  int32_t m_nInputSize = 64;
};

}  // namespace LVAI

#pragma once
// The second stage of the accelerator landmark alignment: the 130-point network (model 39)
// on the CPU runner reads the crop and the two feature tensors the first stage left in each
// face record, and its points come back into the frame through the face's crop-to-frame
// transform, with one visibility value per point when asked. Each slot owns its tensors and
// one inference session, and serves one face at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "face/detectors/Detector.h"
#include "face/geometry/SimilarityTransform.h"
#include "face/net/Net.h"

namespace LVAI {

// Tensor ids of the 130-point network.
inline constexpr uint32_t kRefineFirstFeature = 50004295u;
inline constexpr uint32_t kRefineSecondFeature = 2795156322u;
inline constexpr uint32_t kRefineImage = 3070435246u;
inline constexpr uint32_t kRefinePoints = 2297057593u;
inline constexpr uint32_t kRefineVisibility = 781171859u;
inline constexpr int kRefinePointCount = 130;

struct LandmarkSlot {
  Tensor firstFeature;            // copy of the face's first state tensor
  Tensor secondFeature;           // copy of the face's second state tensor
  Tensor imageInput;              // the crop as BGR planes in 0..1; unused on the half-float path
  Net::TensorList inputBindings;  // first feature, second feature, image
  std::vector<int32_t> backendTypes;
  bool halfFloat = false;  // the image input holds half floats in 8-channel blocks
  Tensor points;           // 130 (x, y) pairs in units of the input side
  Tensor visibility;
  Net::TensorList outputBindings;  // points, then visibility when it is enabled
  const PointMatrix* cropTemplate = nullptr;
  int32_t inputSize = 0;
};

class LandmarkRefineDetector : public Detector {
 public:
  static constexpr int32_t kModelId = 39;

  LandmarkRefineDetector();
  ~LandmarkRefineDetector() override;

  // 0; -1 when model 39 is missing or its points output holds fewer than 260 values. A
  // network without sessions or with an unusable image input leaves no slots.
  int init(const OptionsInternal& options, const ModelRegistry& models) override;
  std::size_t concurrency() const override { return m_nUsableWorkers; }
  void detect(const Image& image, FaceFeaturesInternal& features,
              const OptionsInternal& options) override;
  void detectFace(const Image& image, FaceInternal& face, const OptionsInternal& options) override;
  // Every index goes to slot 0 when there is one; an index past the slots is taken modulo
  // their count; a negative one, or no slot at all, leaves the face as it was.
  void detectFaceOnWorker(const Image& image, FaceInternal& face, const OptionsInternal& options,
                          int32_t worker) override;
  std::string name() const override { return std::string(); }

  int32_t inputSize() const { return m_nInputSize; }
  // The reference face fitted into the input square; the slots point to it.
  const PointMatrix& cropTemplate() const { return m_cropTemplate; }
  std::size_t slotCount() const { return m_vecSlots.size(); }

 protected:
  // One face on one slot; `index` is also its session.
  void RefineFace(LandmarkSlot& slot, int32_t index, FaceInternal& face,
                  const OptionsInternal& options);
  NetConfig sessionConfig(const OptionsInternal& options) const;

  std::unique_ptr<Net> m_pNet;
  std::vector<std::unique_ptr<LandmarkSlot>> m_vecSlots;
  std::size_t m_nUsableWorkers = 0;
  PointMatrix m_cropTemplate;
  int32_t m_nInputSize = 0;
};

// The name the alignment aggregator holds it by.
using FollowUpLandmarkDetector = LandmarkRefineDetector;

}  // namespace LVAI

#pragma once
// The 142-point face alignmentor: every face's landmarks (or its box) are brought onto the
// mean face fitted into the network's square input, the frame is warped into that crop, the
// alignment network runs, and its 142 points are mapped back into the frame together with
// the box, roll, confidence and visibility derived from them. Each worker instance owns its
// crop, tensors and one inference context, and serves one face at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "face/detectors/Detector.h"
#include "face/geometry/SimilarityTransform.h"
#include "face/net/Net.h"

namespace LVAI {

// Tensor ids of the alignment networks.
inline constexpr uint32_t kAlignInput = 3597708705u;
inline constexpr uint32_t kAlignLandmarks = 2297057593u;
inline constexpr uint32_t kAlignScores = 2297057596u;
inline constexpr uint32_t kAlignVisibility = 781171859u;

struct AlignmentorWorker {
  Tensor input;
  Net::TensorList inputBindings;
  std::vector<int32_t> backendTypes;
  bool packedInput = false;  // the engine input holds half floats in 8-channel blocks
  Image crop;
  Tensor landmarks;
  Tensor scores;
  Tensor visibility;
  Net::TensorList outputBindings;
  int32_t modelId = 0;
  std::array<float, 4> cropMargins{};  // left, top, right, bottom
  const PointMatrix* referenceShape = nullptr;
  int32_t inputSize = -1;
};

class FaceAlignmentor : public Detector {
 public:
  explicit FaceAlignmentor(int32_t modelId);
  ~FaceAlignmentor() override;

  // 0, or -1 when no model with an acceptable id is in the registry. A network without
  // contexts, with an unusable input or with outputs too small to decode leaves the
  // detector without worker records (concurrency 0).
  int init(const OptionsInternal& options, const ModelRegistry& models) override;
  std::size_t concurrency() const override { return m_nConcurrency; }
  void detect(const Image& image, FaceFeaturesInternal& features,
              const OptionsInternal& options) override;
  void detectFace(const Image& image, FaceInternal& face, const OptionsInternal& options) override;
  void detectFaceOnWorker(const Image& image, FaceInternal& face, const OptionsInternal& options,
                          int32_t worker) override;
  std::string name() const override { return std::string(); }

  int32_t modelId() const { return m_nModelId; }
  int32_t inputSize() const { return m_nInputSize; }
  const PointMatrix& referenceShape() const { return m_referenceShape; }
  std::size_t workerRecordCount() const { return m_vecWorkers.size(); }

 protected:
  // One face on one worker instance; `index` is also its inference context.
  virtual void RefineFace(AlignmentorWorker& worker, int32_t index, const Image& image,
                          FaceInternal& face, const OptionsInternal& options);
  // The frame-to-crop similarity of the face (before the pixel-centre correction): from its
  // landmarks when their count is one the alignment knows, else from its box. False when
  // the face has neither usable landmarks nor a usable box.
  bool alignmentTransform(const AlignmentorWorker& worker, const FaceInternal& face,
                          SimilarityMatrix& transform) const;
  // Maps the worker's outputs back into the frame through `inverse` (crop to frame) and
  // fills the face's landmarks, visibility, box, roll, confidence and accuracy type.
  void decodeFace(const AlignmentorWorker& worker, const SimilarityMatrix& inverse,
                  FaceInternal& face, const OptionsInternal& options) const;
  // Makes the network of the model (34, 33, 35, 36, 37 in that order when the id is none
  // of them) unless one is held. False, with both lines logged, when the model is missing.
  bool createNet(const ModelRegistry& models);
  // The session configuration of the model: thread count and precision from the options
  // and the model's override.
  NetConfig sessionConfig(const OptionsInternal& options) const;
  // Face i runs on instance i mod the instance count; each instance takes its faces in
  // order on one thread, so no two faces share a crop or an output at once. Only faces
  // whose first process flag is set are refined.
  void refineOnInstances(
      FaceVector& faces, const OptionsInternal& options,
      const std::function<void(AlignmentorWorker&, int32_t, FaceInternal&)>& refine);

  int32_t m_nModelId;
  std::unique_ptr<Net> m_pNet;
  std::vector<std::unique_ptr<AlignmentorWorker>> m_vecWorkers;
  std::size_t m_nConcurrency = 0;
  PointMatrix m_referenceShape;
  int32_t m_nInputSize = -1;
};

}  // namespace LVAI

#pragma once
// Key-point refinement on a margin-expanded square crop of the face box: the box (turned by
// the face's roll) is warped into the network's input, the network's points come back into
// the frame, and the face's box, square box and roll follow from them for the 5- and
// 17-point networks. Each worker owns its tensors, its crop and one inference context, and
// serves one face at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "face/detectors/Detector.h"
#include "face/geometry/Occluders.h"
#include "face/geometry/SimilarityTransform.h"
#include "face/net/Net.h"

namespace LVAI {

class ThreadPool;

// Tensor ids of the crop key-point networks.
inline constexpr uint32_t kCropLandmarkInput = 3070435246u;
inline constexpr uint32_t kCropLandmarkOutput = 2297057593u;

// Rows of the mean face the 5- and 17-point sets are fitted to for their roll.
inline constexpr std::array<int32_t, 5> kCropReferenceRows5 = {26, 44, 57, 73, 83};

struct CropLandmarkWorker {
  Tensor inputTensor;
  Net::TensorList inputBindings;
  std::vector<int32_t> inputBackendTypes;
  bool halfFloatInput = false;  // the engine input holds half floats in 8-channel blocks
  Image cropImage;              // the warped crop of the YUV and four-plane inputs
  Tensor landmarkOutput;
  Net::TensorList outputBindings;
  int32_t modelId = 0;
  int32_t inputSize = -1;
  int32_t outputCount = 0;
  std::array<float, 4> cropMargins{};  // left, top, right, bottom, fractions of the box side
  Tensor colourPlanes;                 // the three colour planes of the four-plane input
};

// The five rows of points (a 5 x 2 matrix); empty (0 x 2) when a row is past the set.
PointMatrix SelectRows5(const PointMatrix& points, const std::array<int32_t, 5>& rows);

// What the two crop detectors share: the network, its workers and their sizes, init, and
// the crop, run and decode of one face.
class CropLandmarkDetectorBase : public Detector {
 public:
  ~CropLandmarkDetectorBase() override;

  // 0, or -1 when the model is missing. A network without contexts, or with an input or
  // output that cannot be used, leaves the detector without workers (concurrency 0).
  int init(const OptionsInternal& options, const ModelRegistry& models) override;
  std::size_t concurrency() const override { return m_nUsableWorkers; }
  std::string name() const override { return std::string(); }

  int32_t modelId() const { return m_nModelId; }
  int32_t inputSize() const { return m_nInputSize; }
  int32_t outputCount() const { return m_nOutputCount; }
  std::size_t workerRecordCount() const { return m_vecWorkers.size(); }
  // Null past the worker list.
  const CropLandmarkWorker* worker(std::size_t index) const;

 protected:
  // The model to load from this registry; `missing` is the id reported when none is there.
  virtual int32_t pickModel(const ModelRegistry& models, int32_t& missing) const = 0;
  // The crop margins the model is run with under these options.
  virtual std::array<float, 4> marginsFor(int32_t modelId, const OptionsInternal& options) const = 0;

  // The frame-to-crop matrix of the face's box (its NaN roll read as 0), sampled at pixel
  // centres, and the crop-to-frame inverse taken before that correction. False, with an
  // error, when the box, the roll or either matrix is not finite.
  bool cropTransforms(const CropLandmarkWorker& worker, const FaceInternal& face,
                      SimilarityMatrix& transform, SimilarityMatrix& inverse) const;
  // The three-colour-plane input through `transform`, run on context `context`: false, with
  // an error, when the image or the engine input does not fit the crop.
  bool runThreePlanes(Net& net, CropLandmarkWorker& worker, const Image& image,
                      const SimilarityMatrix& transform, int32_t context) const;
  // The four-plane input: the colour planes with `occluders` filled with black, then a plane
  // of 0 with the bounds of `box` in the crop at 255.
  bool runFourPlanes(Net& net, CropLandmarkWorker& worker, const Image& image,
                     const SimilarityMatrix& transform, const Box4f& box,
                     const PolygonList& occluders, int32_t context) const;
  // The network's points into the frame through `inverse`, with the box, square box, roll
  // and accuracy type they give. False, with an error and the face unchanged, when the
  // output holds too few values or a point is not finite.
  bool decodeFace(const CropLandmarkWorker& worker, const SimilarityMatrix& inverse,
                  FaceInternal& face) const;

  // The worker a face runs on, or null when that worker has no context.
  CropLandmarkWorker* usableWorker(int32_t index) const;
  // The parallel pass of detect: face j goes to worker j (workerCount 0), 0 (-1) or j mod
  // workerCount; each worker takes its faces in order on one thread, so no two faces share
  // a worker at once. Faces whose worker has no context stay as they are.
  void runOnWorkers(std::size_t faceCount, const OptionsInternal& options,
                    const std::function<void(CropLandmarkWorker&, int32_t, std::size_t)>& refine);

  int32_t m_nModelId = 0;
  std::unique_ptr<Net> m_pNet;
  std::vector<std::unique_ptr<CropLandmarkWorker>> m_vecWorkers;
  std::size_t m_nUsableWorkers = 0;
  int32_t m_nInputSize = -1;
  int32_t m_nOutputCount = 0;
  int32_t m_nInputChannels = 0;
};

// Model 18, else 17, on a three-channel crop. The crop margins are 3/34 of the box side for
// model 18 unless the options' customCropMargins asks for their cropMargins; model 17 always
// takes the options' margins.
class CropLandmarkDetector : public CropLandmarkDetectorBase {
 public:
  CropLandmarkDetector();
  ~CropLandmarkDetector() override;

  void detect(const Image& image, FaceFeaturesInternal& features,
              const OptionsInternal& options) override;
  void detectFace(const Image& image, FaceInternal& face, const OptionsInternal& options) override;
  // Every index is worker 0 when one worker is usable.
  void detectFaceOnWorker(const Image& image, FaceInternal& face, const OptionsInternal& options,
                          int32_t worker) override;

  // One face on one worker and its context. A face whose landmarks already hold the
  // network's output count of values is left as it is.
  void RefineFace(Net* net, CropLandmarkWorker* worker, const Image& image, FaceInfo& face,
                  const OptionsInternal& options, int32_t context);

 protected:
  int32_t pickModel(const ModelRegistry& models, int32_t& missing) const override;
  std::array<float, 4> marginsFor(int32_t modelId, const OptionsInternal& options) const override;
};

}  // namespace LVAI

#pragma once
// What the mouth, eye and forehead refiners share: one network of the model registry, a
// pool of worker records (each with its crop, tensors and one inference context), the
// choice of a worker for a face, the parallel face loop, the warp of a face's crop into a
// worker's network input, and the landmark layouts the refined rows are read from.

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

// The landmark layouts a refiner writes into: 142 rows or more (rows as the 142-point
// scheme numbers them), or 130 rows (each 142-scheme row at the 130 row the face
// conversion copies it from). Any other row count is refined in neither.
enum class RefineLayout { kNone, k130, k142 };

RefineLayout LandmarkLayout(const PointMatrix& landmarks);
// The row that holds 142-scheme row `row` in `layout`; -1 when that layout has none.
int32_t LayoutRow(RefineLayout layout, int32_t row);
// Rows `rows` of the 142 scheme taken from landmarks in `layout`: false when the layout
// lacks one of them or a taken point is not finite.
bool GatherLayoutRows(const PointMatrix& landmarks, RefineLayout layout, const int32_t* rows,
                      std::size_t count, PointMatrix& points);
// The visibility of 142-scheme row `row` in `layout`; NaN when the values do not reach it.
float LayoutVisibility(const FloatVector& visibility, RefineLayout layout, int32_t row);
// A network value in 0..1 (a class score or a mask probability) as a byte: v x 255
// truncated, held to 0..255, NaN as 0.
uint8_t UnitToByte(float v);

// Input 3597708705 of every refiner network.
inline constexpr uint32_t kRefinerInput = 3597708705u;

struct RefinerWorker {
  virtual ~RefinerWorker();

  Tensor inputTensor;  // the warped crop of frames not in a YUV format
  Net::TensorList inputBindings;
  std::vector<int32_t> inputBackendTypes;
  bool halfFloatInput = false;  // the engine input holds half floats in 8-channel blocks
  Image crop;                   // the warped crop of YUV frames
  Tensor landmarkOutput;
  Net::TensorList outputBindings;
  int32_t inputSize = 0;
};

class RefinerDetector : public Detector {
 public:
  ~RefinerDetector() override;

  std::size_t concurrency() const override { return m_nUsableWorkers; }
  std::string name() const override { return std::string(); }

  std::size_t workerRecordCount() const { return m_vecWorkers.size(); }
  bool hasNet() const { return m_pNet != nullptr; }

 protected:
  explicit RefinerDetector(int32_t modelId) : m_nModelId(modelId) {}

  // Called with the network's input side when the first context has just been made;
  // builds the templates.
  using TemplateBuilder = std::function<void(int32_t inputSize)>;
  // A new worker record for context `context`, before its bindings.
  using WorkerFactory = std::function<std::unique_ptr<RefinerWorker>(int32_t context)>;

  // The set-up every refiner shares: the network of the model (once), the session
  // configuration (`config`'s paths, thread count and precision from the options and the
  // model's override), the first context with the templates, then `workerCount` contexts
  // and worker records when `hasTemplates` says the templates exist. 0, or -1 when the
  // model is missing.
  int initRefiner(const OptionsInternal& options, const ModelRegistry& models, NetConfig config,
                  const TemplateBuilder& buildTemplates, const std::function<bool()>& hasTemplates,
                  const WorkerFactory& makeWorker);
  // Binds the worker to input 3597708705 and to `output` (into landmarkOutput) of context
  // `context` on path `group`, and records the input's backend type.
  void bindWorker(RefinerWorker& worker, int32_t context, int32_t group, uint32_t output) const;

  // The worker a call on worker index `worker` runs on, or null when there is none; with
  // one usable worker every index becomes 0, and `worker` is set to the index used.
  RefinerWorker* workerFor(int32_t& worker) const;

  // The faces a detect call works on: all of them, or with `limit` the leading entries of
  // `list` that name a face (the list ends at the first entry that does not).
  static std::vector<std::size_t> FaceItems(std::size_t faceCount, bool limit,
                                            const std::vector<int32_t>& list);
  // Item j runs on worker j mod the options' workerCount (0 when it is 1); a workerCount
  // below 1 runs nothing, and items whose worker has no context are left alone. Without a
  // pool, or with one item, the items run in order on the calling thread; otherwise each
  // worker is one pool task that takes its items in order, so no two items ever share a
  // worker at once.
  void runItems(const OptionsInternal& options, std::size_t count,
                const std::function<void(RefinerWorker&, int32_t, std::size_t)>& run) const;

  // Warps the frame through `warp` (frame to crop) into the worker's network input and runs
  // context `context` on path `group`. With `unitScale` the samples are scaled by 1/255,
  // else they reach the network as 0..255. The outputs are emptied first, so a run that
  // delivers nothing leaves them empty. False, with an error, when the frame or the engine
  // input cannot take the crop.
  bool runCrop(RefinerWorker& worker, const Image& image, const SimilarityMatrix& warp,
               int32_t context, int32_t group, bool unitScale) const;

  int32_t m_nModelId;
  std::unique_ptr<Net> m_pNet;
  std::vector<std::unique_ptr<RefinerWorker>> m_vecWorkers;
  std::size_t m_nUsableWorkers = 0;
};

// The frame-to-crop similarity of the anchors onto the template: false when the anchors
// span no extent (they would map to a single crop point) or the result is not finite.
bool AnchorTransform(const PointMatrix& anchors, const PointMatrix& reference,
                     SimilarityMatrix& transform);
// The crop-to-frame map of a frame-to-crop similarity: false when either is not finite.
bool CropInverse(const SimilarityMatrix& transform, SimilarityMatrix& inverse);
// Moves the warp so that crop pixels sample the frame at their centres.
void ShiftToPixelCentres(SimilarityMatrix& transform);

}  // namespace LVAI

#pragma once
// The CPU alignment stage of face tracking: the landmark alignmentors (one per face model
// type, one for faces that are small in the frame) and the per-face refinements (mouth,
// eyes, forehead, face parsing, 3D face) in one detector. init creates what the options ask
// for and initialises it on up to initThreadCount threads; detect runs a small scheduler in
// which each face's alignment task queues that face's refinement tasks and a fixed set of
// workers drains the queue.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "face/detectors/refine/AlignmentorChoice.h"
#include "face/Face3DAlignmentor.h"
#include "face/detectors/Detector.h"
#include "face/detectors/alignment/FaceAlignmentor.h"
#include "face/detectors/refine/EyeAlignmentor.h"
#include "face/detectors/refine/ForeheadAlignmentor.h"
#include "face/detectors/refine/MouthAlignmentor.h"

namespace LVAI {

class PhaseQueueSet;

class FaceAlignmentGroup : public Detector {
 public:
  static constexpr int32_t kMouthModel = 65;
  static constexpr int32_t kEyeModel = 66;
  static constexpr int32_t kForeheadModel = 68;
  static constexpr int32_t kParsingModel = 69;
  static constexpr int32_t kFace3DModel = 74;
  static constexpr int32_t kFace3DShapeModel = 75;
  static constexpr int32_t kMiniPixelModel = kMiniPixelAlignModel;
  static constexpr int32_t kMiniPixelFallbackModel = kMiniPixelAlignFallbackModel;

  FaceAlignmentGroup();
  ~FaceAlignmentGroup() override;
  FaceAlignmentGroup(const FaceAlignmentGroup&) = delete;
  FaceAlignmentGroup& operator=(const FaceAlignmentGroup&) = delete;

  // Creates the missing sub-detectors the options ask for and initialises them: 0, or -1
  // when a model or a sub-detector the options need is missing (what could be made is kept
  // and initialised). The first exception of an initialisation thread is rethrown once all
  // of them have ended.
  int init(const OptionsInternal& options, const ModelRegistry& models) override;
  // Aligns every face, then refines it, on min(workerCount, maxWorkers) workers bounded by
  // the task count (workerMode 1) or the face count; merges faces that came to overlap. The
  // first exception of a worker is rethrown once every worker has ended.
  void detect(const Image& image, FaceFeaturesInternal& features,
              const OptionsInternal& options) override;
  // One face on worker 0: its alignment, then every refinement that exists.
  void detectFace(const Image& image, FaceInternal& face, const OptionsInternal& options) override;
  std::string name() const override { return std::string(); }

  // The alignmentor of a face model type: 33, 35, else 34. A missing one is logged and
  // stood in for by the first of 34, 33, 35 and the default that exists (or none).
  std::shared_ptr<FaceAlignmentor> GetAlignmentor(int32_t type) const;

  // How many workers detect runs for `faceCount` faces: min(workerCount, maxWorkers), then
  // at most the frame's task count with workerMode 1, else at most the face count.
  int64_t WorkerLoops(const OptionsInternal& options, std::size_t faceCount) const;

  std::size_t maxWorkers() const { return m_nMaxWorkers; }
  const std::shared_ptr<FaceAlignmentor>& defaultAlignmentor() const { return m_pDefault; }
  const std::shared_ptr<FaceAlignmentor>& miniPixelAlignmentor() const { return m_pMiniPixel; }
  const MouthAlignmentor* mouthRefiner() const { return m_pMouth.get(); }
  const EyeAlignmentor* eyeRefiner() const { return m_pEye.get(); }
  const ForeheadAlignmentor* foreheadDetector() const { return m_pForehead.get(); }
  const Detector* faceParser() const { return m_pParser.get(); }
  const Face3DAlignmentor* face3DAlignmentor() const { return m_pFace3D.get(); }

 protected:
  // Where the sub-detectors come from, so that callers may supply their own.
  virtual std::shared_ptr<FaceAlignmentor> NewAlignmentor(int32_t modelId);
  virtual std::unique_ptr<MouthAlignmentor> NewMouthRefiner();
  virtual std::unique_ptr<EyeAlignmentor> NewEyeRefiner();
  virtual std::unique_ptr<ForeheadAlignmentor> NewForeheadDetector();
  // The face parser of model 69.
  virtual std::unique_ptr<Detector> NewFaceParser();
  virtual std::unique_ptr<Face3DAlignmentor> NewFace3DAlignmentor();
  // One eye (side 1 the second) of a face on eye worker `worker`.
  virtual void RefineEye(EyeAlignmentor& eyes, const Image& image, FaceInternal& face,
                         const OptionsInternal& options, int32_t side, int32_t worker);

 private:
  using Task = std::function<void(int32_t)>;

  void CreateDetectors(const OptionsInternal& options, const ModelRegistry& models, int& result);
  void QueueInitTasks(const OptionsInternal& options, const ModelRegistry& models,
                      int& result);
  void RunInitTasks(int32_t worker, std::vector<std::exception_ptr>& failures);
  // Initialises a sub-detector and bounds maxWorkers by its concurrency.
  void InitSubDetector(Detector& detector, const OptionsInternal& options,
                       const ModelRegistry& models);
  void RunTasks(PhaseQueueSet& queue, int32_t worker, std::vector<std::exception_ptr>& failures);
  // The refinement tasks detect counts for each face.
  int32_t RefinementsPerFace(const OptionsInternal& options) const;
  void AlignFaceTask(PhaseQueueSet& queue, const Image& image, FaceInternal& face,
                     std::size_t index, const OptionsInternal& options, int32_t worker);
  bool IsSmallFace(const Image& image, const FaceInternal& face,
                   const OptionsInternal& options) const;

  std::size_t m_nMaxWorkers = 0;
  std::shared_ptr<FaceAlignmentor> m_pDefault;
  std::shared_ptr<FaceAlignmentor> m_pAlign34;
  std::shared_ptr<FaceAlignmentor> m_pAlign33;
  std::shared_ptr<FaceAlignmentor> m_pAlign35;
  std::shared_ptr<FaceAlignmentor> m_pMiniPixel;
  std::unique_ptr<MouthAlignmentor> m_pMouth;
  std::unique_ptr<EyeAlignmentor> m_pEye;
  std::unique_ptr<ForeheadAlignmentor> m_pForehead;
  std::unique_ptr<Detector> m_pParser;
  std::unique_ptr<Face3DAlignmentor> m_pFace3D;

  // init's tasks and what they share.
  std::mutex m_initLock;
  std::deque<Task> m_initTasks;
  int m_nInitResult = 0;
};

}  // namespace LVAI

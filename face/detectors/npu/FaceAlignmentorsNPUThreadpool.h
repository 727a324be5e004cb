#pragma once
// The alignment stage of face tracking when the accelerator networks are in use: one detector
// that owns the landmark alignment (the 142-point alignmentors, or network 38 with its 130-point
// follow-up 39) and the per-face refinements (mouth, eyes, forehead, face parsing, 3D face),
// each refinement either on the CPU in one call or on the inference wrapper in three phases.
// detect runs every face through a staged schedule: worker loops prepare, align and finish the
// faces while the detector's own pool runs the network phases, then the points kept beside the
// landmarks are merged, the visibility smoothed and duplicate faces removed.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "face/detectors/refine/AlignmentorChoice.h"
#include "face/detectors/Detector.h"
#include "face/detectors/refine/EyeAlignmentor.h"

namespace LVAI {

class WorkerOnlyThreadPool;

// A detector that runs on the inference wrapper, as the aggregator drives it: told the frame's
// face count before a frame, it makes a face's resources before the face's first phase, then
// runs prepareFace, detectFaceOnWorker and finishFace with the face index as worker index.
class StagedDetector {
 public:
  virtual ~StagedDetector();
  virtual Detector& detector() = 0;
  // Grows the per-face resources to at least `count` faces; never shrinks.
  virtual void EnsureCount(int32_t count) = 0;
  // Makes the resources of face `index` on first use.
  virtual void Get(int32_t index) = 0;
};

class FaceAlignmentorsNPUThreadpool : public Detector {
 public:
  static constexpr int32_t kLandmarkModel = 38;
  static constexpr int32_t kLandmarkRefineModel = 39;
  static constexpr int32_t kMiniPixelModel = kMiniPixelAlignModel;
  static constexpr int32_t kMiniPixelFallbackModel = kMiniPixelAlignFallbackModel;
  static constexpr int32_t kFace3DModel = 74;
  static constexpr int32_t kFace3DShapeModel = 75;
  // The refinements in the order they are created, initialised and scheduled.
  enum Refinement : int32_t { kMouth = 0, kEye = 1, kForehead = 2, kParsing = 3 };
  static constexpr int32_t kRefinementCount = 4;
  // Models of each refinement: on the CPU, and on the inference wrapper.
  static constexpr int32_t kSingleStageModel[kRefinementCount] = {65, 66, 68, 69};
  static constexpr int32_t kThreeStageModel[kRefinementCount] = {70, 71, 72, 73};

  FaceAlignmentorsNPUThreadpool();
  ~FaceAlignmentorsNPUThreadpool() override;
  FaceAlignmentorsNPUThreadpool(const FaceAlignmentorsNPUThreadpool&) = delete;
  FaceAlignmentorsNPUThreadpool& operator=(const FaceAlignmentorsNPUThreadpool&) = delete;

  // Creates the missing sub-detectors the options ask for (a refinement on the inference
  // wrapper when its model is there, else on the CPU), the pool, and initialises them: 0, or
  // -1 when anything the options ask for is missing (what could be made is kept and used).
  int init(const OptionsInternal& options, const ModelRegistry& models) override;
  // Aligns and refines every face in the staged schedule, then merges, smooths and removes
  // duplicates. The first exception of a task stops the frame and reaches the caller once
  // every loop has ended and the pool is idle.
  void detect(const Image& image, FaceFeaturesInternal& features,
              const OptionsInternal& options) override;
  // One face on worker 0: its alignment, then every single-stage refinement that exists.
  void detectFace(const Image& image, FaceInternal& face, const OptionsInternal& options) override;
  std::string name() const override { return std::string(); }

  // The alignmentor of a face model type: 33, 35, else 34. A missing one is logged and stood
  // in for by the first of 34, 33, 35 and the default that exists (or none).
  std::shared_ptr<Detector> GetAlignmentor(int32_t type) const;
  // Tells the three-stage detectors in use the frame's face count.
  void BeginFrame(const OptionsInternal& options, int32_t faceCount);

  uint64_t maxWorkers() const { return m_nMaxWorkers; }
  int32_t threeStageCount() const { return m_nThreeStageCount; }
  bool noPool() const { return m_bNoPool; }
  const std::string& poolName() const { return m_strPoolName; }
  // Workers of the detector's own pool; 0 before init.
  int poolWorkerCount() const;
  const Detector* defaultAlignmentor() const { return m_pDefault.get(); }
  const Detector* miniPixelAlignmentor() const { return m_pMiniPixel.get(); }
  const Detector* landmarkNet() const;
  const Detector* landmarkRefiner() const { return m_pLandmarkRefiner.get(); }
  // The single-stage and three-stage detector of a refinement; null when absent.
  const Detector* singleStage(Refinement which) const;
  const Detector* threeStage(Refinement which) const;
  const Detector* face3DAlignmentor() const { return m_pFace3D.get(); }

 protected:
  // Where the sub-detectors come from, so that callers may supply their own; a factory that
  // gives nothing counts as a missing detector.
  virtual std::shared_ptr<Detector> NewAlignmentor(int32_t modelId);
  virtual std::unique_ptr<StagedDetector> NewLandmarkNet();
  virtual std::unique_ptr<Detector> NewLandmarkRefiner();
  virtual std::unique_ptr<Detector> NewSingleStage(Refinement which);
  virtual std::unique_ptr<EyeAlignmentor> NewEyeRefiner();
  virtual std::unique_ptr<StagedDetector> NewThreeStage(Refinement which);
  virtual std::unique_ptr<Detector> NewFace3DAlignmentor();
  // One eye (side 1 the second) of a face on eye worker `worker`.
  virtual void RefineEye(EyeAlignmentor& eyes, const Image& image, FaceInternal& face,
                         const OptionsInternal& options, int32_t side, int32_t worker);

 private:
  struct Frame;
  struct Plan;

  void CreateDetectors(const OptionsInternal& options, const ModelRegistry& models, int& result);
  void InitDetectors(const OptionsInternal& options, const ModelRegistry& models, int& result);
  void InitAndLower(Detector& detector, const OptionsInternal& options,
                    const ModelRegistry& models);
  int64_t Units() const;
  bool IsSmallFace(const Image& image, const FaceInternal& face,
                   const OptionsInternal& options) const;
  bool RefinementEnabled(Refinement which, const OptionsInternal& options) const;
  Detector* SingleStage(Refinement which) const;

  // The stage tasks of one face.
  void AlignFaceTask(Frame& frame, int32_t face, int32_t worker);
  void ScheduleThreeStage(Frame& frame, int32_t face, int32_t worker);
  void ScheduleSingleStage(Frame& frame, int32_t face);
  void QueueFirstPhase(Frame& frame, StagedDetector& stage, int32_t face,
                       std::shared_ptr<const OptionsInternal> copy);
  // Takes back the three phases of one skipped three-stage refinement of a face.
  void SkipThreeStage(Frame& frame, int32_t count);
  // The worker loop over stages 1 to 5 and the pool loop over the two network stages.
  void RunStages(Frame& frame, int32_t worker);
  void RunPoolStages(Frame& frame, int32_t worker);

  std::shared_ptr<Detector> m_pDefault;
  std::shared_ptr<Detector> m_pAlign34;
  std::shared_ptr<Detector> m_pAlign33;
  std::shared_ptr<Detector> m_pAlign35;
  std::shared_ptr<Detector> m_pMiniPixel;
  std::unique_ptr<Detector> m_pMouth;
  std::unique_ptr<EyeAlignmentor> m_pEye;
  std::unique_ptr<Detector> m_pForehead;
  std::unique_ptr<Detector> m_pParser;
  std::unique_ptr<Detector> m_pFace3D;
  std::unique_ptr<StagedDetector> m_pLandmarkNet;
  std::unique_ptr<Detector> m_pLandmarkRefiner;
  std::unique_ptr<StagedDetector> m_pMouthNpu;
  std::unique_ptr<StagedDetector> m_pEyeNpu;
  std::unique_ptr<StagedDetector> m_pForeheadNpu;
  std::unique_ptr<StagedDetector> m_pParserNpu;
  uint64_t m_nMaxWorkers = 0;
  std::shared_ptr<WorkerOnlyThreadPool> m_pPool;
  std::string m_strPoolName = "FaceAlignmentorsNPUThreadpool";
  bool m_bNoPool = true;
  int32_t m_nThreeStageCount = 0;
  int32_t m_nPoolThreadsPerUnit = 10;
};

// The name the pipelines' detector factory knows it by (detector 40).
using LandmarkAlignmentor = FaceAlignmentorsNPUThreadpool;

}  // namespace LVAI

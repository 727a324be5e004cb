/*
 * Aligns the faces of a frame and runs their refinements as a graph of small tasks over two sets
 * of threads. detect announces how many tasks each phase will get, queues one alignment task per
 * face and starts loops that drain the phases: worker loops do the preparation, finishing and
 * single-stage work, and pool loops do the network runs. A finished task queues its successor, so
 * a three-stage refinement passes from worker to pool and back. The loops end when the announced
 * counts reach 0, so each announced task must be either queued or withdrawn.
 */
#include "face/detectors/npu/FaceAlignmentorsNPUThreadpool.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <type_traits>
#include <utility>

#include "core/LvaiError.h"
#include "face/Face3DAlignmentor.h"
#include "face/detectors/alignment/FaceAlignmentor.h"
#include "face/detectors/landmark/AccelLandmarkDetector.h"
#include "face/detectors/landmark/AlignmentStages.h"
#include "face/detectors/landmark/LandmarkRefineDetector.h"
#include "face/detectors/npu/LandmarkMerge.h"
#include "face/detectors/parsing/FaceParsingDetector.h"
#include "face/detectors/parsing/FaceParsingV2Detector.h"
#include "face/detectors/refine/AccelForeheadDetector.h"
#include "face/detectors/refine/EyeNpuDetector.h"
#include "face/detectors/refine/ForeheadAlignmentor.h"
#include "face/detectors/refine/MouthAlignmentor.h"
#include "face/detectors/refine/MouthNpuDetector.h"
#include "face/thread/AsyncParallelFor.h"
#include "face/thread/ThreadPool.h"

namespace LVAI {

namespace {

// Stages 1 to 5 of the worker loops, and the two network stages of the pool.
enum WorkerStage : std::size_t {
  kAlignStage = 0,
  kLandmarkFinishStage = 1,
  kFirstPhaseStage = 2,
  kSingleStage = 3,
  kLastPhaseStage = 4,
  kWorkerStageCount = 5
};
enum PoolStage : std::size_t { kLandmarkRunStage = 0, kNetworkStage = 1, kPoolStageCount = 2 };


bool Lists(const std::vector<int32_t>& list, int32_t index) {
  return std::find(list.begin(), list.end(), index) != list.end();
}

// A detector of the inference wrapper with its own names for the per-face resources.
template <typename D>
class StagedDetectorOf final : public StagedDetector {
 public:
  StagedDetectorOf() : m_detector(std::make_unique<D>()) {}
  Detector& detector() override { return *m_detector; }
  void EnsureCount(int32_t count) override {
    // The two detector families name the same pair of operations differently. The branch not taken
    // is discarded at compile time, so D needs just the pair of its own family.
    if constexpr (std::is_base_of<NpuRefineDetector, D>::value)
      m_detector->reserve(count);
    else
      m_detector->EnsureCount(count);
  }
  void Get(int32_t index) override {
    if constexpr (std::is_base_of<NpuRefineDetector, D>::value)
      m_detector->createSlot(index);
    else
      m_detector->Get(index);
  }

 private:
  std::unique_ptr<D> m_detector;
};

void LogFailure(const std::exception_ptr& failure) {
  try {
    // An exception_ptr does not reveal what it holds, so the exception is thrown again here to
    // reach its message.
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    logError("concurrency exception %s", e.what());
  } catch (...) {
    logError("concurrency exception %s", "of an unknown type");
  }
}

// Takes back `count` announced tasks of a phase that will not come; a count already at 0
// (the frame was stopped) stays there.
void Withdraw(PhaseQueueSet& set, std::size_t k, int32_t count) {
  if (count <= 0) return;
  {
    // The load and the store are two steps, and the lock makes them one change for others that
    // hold it. With 1 task remaining and 2 withdrawn, the count ends at 0 rather than -1.
    std::lock_guard<std::mutex> hold(set.lock);
    std::atomic<int32_t>& remaining = set.phase(k).remaining;
    remaining.store(std::max<int32_t>(0, remaining.load() - count));
  }
  set.ready.notify_all();
}

void Announce(PhaseQueueSet& set, std::size_t k, int64_t count) {
  if (count > 0) set.expect(k, static_cast<int32_t>(count));
}

// The points the refiners keep beside the landmarks are this frame's alone: a face that a
// refiner skips, or whose run gives nothing, must not have last frame's points merged again.
void ClearDeferredPoints(FaceVector& faces) {
  for (FaceInternal& face : faces) {
    face.pendingLandmarks().resize(0, 0);
    face.mouthRefinePoints().resize(0, 0);
    face.eyeRefinePoints0().resize(0, 0);
    face.eyeRefinePoints1().resize(0, 0);
  }
}

}  // namespace

StagedDetector::~StagedDetector() = default;

// What one frame's tasks share; it outlives every task of the frame.
struct FaceAlignmentorsNPUThreadpool::Frame {
  // The frame keeps references, not copies, so the image, the face list and the options must
  // outlive it. The list must also keep its size, because queued tasks refer to its elements.
  Frame(const Image& i, FaceVector& f, const OptionsInternal& o)
      : image(i), faces(f), options(o) {}

  // Ends every loop: all counts to 0 under their locks, every waiting loop woken. The first
  // exception is kept for the caller.
  void Stop(const std::exception_ptr& error) {
    {
      std::lock_guard<std::mutex> hold(failureLock);
      if (!failure) failure = error;
    }
    // Both sets are stopped because each waits for work from the other: a pool loop would go on
    // waiting for runs that a stopped worker loop no longer queues.
    for (PhaseQueueSet* set : {&stages, &poolStages}) {
      {
        std::lock_guard<std::mutex> hold(set->lock);
        for (std::size_t k = 0; k < set->phaseCount(); ++k) set->phase(k).remaining.store(0);
      }
      set->ready.notify_all();
    }
  }

  const Image& image;
  FaceVector& faces;
  const OptionsInternal& options;
  PhaseQueueSet stages{kWorkerStageCount};
  PhaseQueueSet poolStages{kPoolStageCount};
  std::mutex failureLock;
  std::exception_ptr failure;
};

// What the detectors and options of one frame make each face count in every stage.
struct FaceAlignmentorsNPUThreadpool::Plan {
  bool throughLandmarkNet = false;
  int32_t threeStage = 0;   // tasks of stages 3, B and 5
  int32_t singleStage = 0;  // tasks of stage 4
};

FaceAlignmentorsNPUThreadpool::FaceAlignmentorsNPUThreadpool() = default;
FaceAlignmentorsNPUThreadpool::~FaceAlignmentorsNPUThreadpool() = default;

std::shared_ptr<Detector> FaceAlignmentorsNPUThreadpool::NewAlignmentor(int32_t modelId) {
  return std::make_shared<FaceAlignmentor>(modelId);
}

std::unique_ptr<StagedDetector> FaceAlignmentorsNPUThreadpool::NewLandmarkNet() {
  return std::make_unique<StagedDetectorOf<AccelLandmarkDetector>>();
}

std::unique_ptr<Detector> FaceAlignmentorsNPUThreadpool::NewLandmarkRefiner() {
  return std::make_unique<LandmarkRefineDetector>();
}

std::unique_ptr<Detector> FaceAlignmentorsNPUThreadpool::NewSingleStage(Refinement which) {
  switch (which) {
    case kMouth: return std::make_unique<MouthAlignmentor>();
    case kEye: return NewEyeRefiner();
    case kForehead: return std::make_unique<ForeheadAlignmentor>();
    case kParsing: return std::make_unique<FaceParsingDetector>();
  }
  // A value outside the enumeration yields null, which CreateDetectors reports as a failure.
  return nullptr;
}

std::unique_ptr<EyeAlignmentor> FaceAlignmentorsNPUThreadpool::NewEyeRefiner() {
  return std::make_unique<EyeAlignmentor>();
}

std::unique_ptr<StagedDetector> FaceAlignmentorsNPUThreadpool::NewThreeStage(Refinement which) {
  switch (which) {
    case kMouth: return std::make_unique<StagedDetectorOf<MouthNpuDetector>>();
    case kEye: return std::make_unique<StagedDetectorOf<EyeNpuDetector>>();
    case kForehead: return std::make_unique<StagedDetectorOf<AccelForeheadDetector>>();
    case kParsing: return std::make_unique<StagedDetectorOf<FaceParsingV2Detector>>();
  }
  return nullptr;
}

std::unique_ptr<Detector> FaceAlignmentorsNPUThreadpool::NewFace3DAlignmentor() {
  return std::make_unique<Face3DAlignmentor>();
}

void FaceAlignmentorsNPUThreadpool::RefineEye(EyeAlignmentor& eyes, const Image& image,
                                              FaceInternal& face, const OptionsInternal& options,
                                              int32_t side, int32_t worker) {
  eyes.refineEye(image, face, options, side, worker);
}

int FaceAlignmentorsNPUThreadpool::poolWorkerCount() const {
  return m_pPool ? m_pPool->workerCount() : 0;
}

const Detector* FaceAlignmentorsNPUThreadpool::landmarkNet() const {
  return m_pLandmarkNet ? &m_pLandmarkNet->detector() : nullptr;
}

Detector* FaceAlignmentorsNPUThreadpool::SingleStage(Refinement which) const {
  switch (which) {
    case kMouth: return m_pMouth.get();
    case kEye: return m_pEye.get();
    case kForehead: return m_pForehead.get();
    case kParsing: return m_pParser.get();
  }
  return nullptr;
}

const Detector* FaceAlignmentorsNPUThreadpool::singleStage(Refinement which) const {
  return SingleStage(which);
}

const Detector* FaceAlignmentorsNPUThreadpool::threeStage(Refinement which) const {
  // The array is indexed by the Refinement value, so its order must follow the enumeration. The
  // same holds for the other arrays of these four members.
  const std::unique_ptr<StagedDetector>* members[kRefinementCount] = {
      &m_pMouthNpu, &m_pEyeNpu, &m_pForeheadNpu, &m_pParserNpu};
  const std::unique_ptr<StagedDetector>& member = *members[which];
  return member ? &member->detector() : nullptr;
}

bool FaceAlignmentorsNPUThreadpool::RefinementEnabled(Refinement which,
                                                      const OptionsInternal& options) const {
  switch (which) {
    case kMouth: return options.enableMouthMask || options.enableMouthRefine;
    case kEye: return options.enableEyeRefine;
    case kForehead: return options.enableForehead;
    case kParsing: return options.enableFaceParsing;
  }
  return false;
}

std::shared_ptr<Detector> FaceAlignmentorsNPUThreadpool::GetAlignmentor(int32_t type) const {
  return ChooseAlignmentor(type, m_pAlign33, m_pAlign34, m_pAlign35, m_pDefault);
}

void FaceAlignmentorsNPUThreadpool::CreateDetectors(const OptionsInternal& options,
                                                    const ModelRegistry& models, int& result) {
  // A missing model is logged and sets the result to -1, but creation goes on, so the detectors
  // whose models are present still exist afterwards.
  const auto missing = [&](int32_t id) {
    logError("%s:%d can't not find model %d", "init", __LINE__, id);
    result = -1;
  };
  if (options.enableModelSelection && options.enableMiniPixel && !m_pMiniPixel)
    CreateMiniPixelAlignmentor(models, m_pMiniPixel,
                               [this](int32_t id) { return NewAlignmentor(id); }, result);

  const int32_t type = options.faceModelType;
  if (options.enableModelSelection && options.hasLandmarkTypeByFace && type != kLandmarkModel) {
    const std::vector<int>& list = options.landmarkTypeByFace;
    for (const int32_t t : {34, 33, 35}) {
      std::shared_ptr<Detector>& member = t == 33 ? m_pAlign33 : t == 35 ? m_pAlign35 : m_pAlign34;
      // Only types named in the list are made, once each; a detector from an earlier init is kept.
      if (member || std::find(list.begin(), list.end(), t) == list.end()) continue;
      if (HasModel(models, t))
        member = NewAlignmentor(t);
      else
        missing(t);
    }
  } else if (m_pDefault || type == kLandmarkModel) {
    // Without network 38 nothing is made here; the initialisation reports the type.
    if (!m_pLandmarkNet && type == kLandmarkModel && HasModel(models, kLandmarkModel)) {
      m_pLandmarkNet = NewLandmarkNet();
      if (!m_pLandmarkRefiner) {
        if (HasModel(models, kLandmarkRefineModel))
          m_pLandmarkRefiner = NewLandmarkRefiner();
        else
          missing(kLandmarkRefineModel);
      }
    }
  } else if ((type >= 33 && type <= 35) || HasModel(models, type)) {
    // The three alignment types pick their model themselves when the registry lacks it.
    m_pDefault = NewAlignmentor(type);
  } else {
    missing(type);
  }

  std::unique_ptr<StagedDetector>* threeStage[kRefinementCount] = {
      &m_pMouthNpu, &m_pEyeNpu, &m_pForeheadNpu, &m_pParserNpu};
  for (int32_t r = 0; r < kRefinementCount; ++r) {
    const Refinement which = static_cast<Refinement>(r);
    if (!RefinementEnabled(which, options)) continue;
    // One detector per refinement: an existing one is kept, whichever kind it is.
    if (*threeStage[r] || SingleStage(which) != nullptr) continue;
    // The three-stage kind wins when both models are present. The single-stage kind is made when
    // the first model is absent or its factory returns null.
    const bool threeFound = HasModel(models, kThreeStageModel[r]);
    const bool singleFound = HasModel(models, kSingleStageModel[r]);
    if (threeFound) *threeStage[r] = NewThreeStage(which);
    if (!*threeStage[r] && singleFound) {
      // The eye refiner is kept under its own type rather than as a plain Detector, because its
      // two sides are run as separate calls through refineEye.
      if (which == kEye) {
        m_pEye = NewEyeRefiner();
      } else {
        std::unique_ptr<Detector> made = NewSingleStage(which);
        if (which == kMouth) m_pMouth = std::move(made);
        if (which == kForehead) m_pForehead = std::move(made);
        if (which == kParsing) m_pParser = std::move(made);
      }
    }
    if (*threeStage[r] || SingleStage(which) != nullptr) continue;
    // The two messages tell an absent pair of models from a model that was found but gave no
    // detector.
    if (!threeFound && !singleFound)
      logError("%s:%d can't not find model %d or %d", "init", __LINE__, kSingleStageModel[r],
               kThreeStageModel[r]);
    else
      logError("%s:%d null error", "init", __LINE__);
    result = -1;
  }

  if (options.enableFace3D && !m_pFace3D) {
    if (HasModel(models, kFace3DModel) && HasModel(models, kFace3DShapeModel))
      m_pFace3D = NewFace3DAlignmentor();
    else
      missing(kFace3DModel);
  }
}

void FaceAlignmentorsNPUThreadpool::InitAndLower(Detector& detector,
                                                 const OptionsInternal& options,
                                                 const ModelRegistry& models) {
  // The outcome is carried by the worker limit. A limit of 8 and a detector with a concurrency of
  // 4 leave 4; a detector that reports 0 brings the limit to 0, and detect then returns before any
  // task is queued.
  detector.init(options, models);
  m_nMaxWorkers = std::min<uint64_t>(m_nMaxWorkers, detector.concurrency());
}

void FaceAlignmentorsNPUThreadpool::InitDetectors(const OptionsInternal& options,
                                                  const ModelRegistry& models, int& result) {
  // The alignment.
  if (options.enableModelSelection && options.hasLandmarkTypeByFace) {
    std::vector<int> handled;
    std::vector<const Detector*> initialised;
    for (const int type : options.landmarkTypeByFace) {
      // A repeated type is skipped once it has been handled. A type without an alignmentor is not
      // recorded, so it sets the result again at each occurrence, which changes nothing.
      if (std::find(handled.begin(), handled.end(), type) != handled.end()) continue;
      const std::shared_ptr<Detector> alignmentor = GetAlignmentor(type);
      if (!alignmentor) {
        result = -1;
        continue;
      }
      handled.push_back(type);
      // Several types may stand for one alignmentor: it is initialised once.
      if (std::find(initialised.begin(), initialised.end(), alignmentor.get()) !=
          initialised.end())
        continue;
      initialised.push_back(alignmentor.get());
      InitAndLower(*alignmentor, options, models);
    }
  } else if (m_pLandmarkNet && options.faceModelType == kLandmarkModel) {
    // The landmark network does not lower the worker limit, because its slots are numbered by face
    // and its runs happen on the pool. The refiner is called with the worker's index, so its
    // concurrency does count.
    m_pLandmarkNet->detector().init(options, models);
    if (m_pLandmarkRefiner) InitAndLower(*m_pLandmarkRefiner, options, models);
  } else if (m_pDefault) {
    InitAndLower(*m_pDefault, options, models);
  } else {
    logError("%s:%d error face model type : %d", "init", __LINE__, options.faceModelType);
    m_nMaxWorkers = 0;
    result = -1;
  }

  if (options.enableMiniPixel) {
    if (m_pMiniPixel)
      InitAndLower(*m_pMiniPixel, options, models);
    else
      result = -1;
  }

  // The count is rebuilt from the options of this call, since init can run again with other
  // refinements enabled.
  m_nThreeStageCount = 0;
  std::unique_ptr<StagedDetector>* threeStage[kRefinementCount] = {
      &m_pMouthNpu, &m_pEyeNpu, &m_pForeheadNpu, &m_pParserNpu};
  for (int32_t r = 0; r < kRefinementCount; ++r) {
    const Refinement which = static_cast<Refinement>(r);
    if (!RefinementEnabled(which, options)) continue;
    if (*threeStage[r]) {
      (*threeStage[r])->detector().init(options, models);
      ++m_nThreeStageCount;
    } else if (Detector* single = SingleStage(which)) {
      InitAndLower(*single, options, models);
    } else {
      result = -1;
    }
  }

  if (options.enableFace3D) {
    if (m_pFace3D)
      InitAndLower(*m_pFace3D, options, models);
    else
      result = -1;
  }
}

int64_t FaceAlignmentorsNPUThreadpool::Units() const {
  // The larger figure is taken, not the sum: three three-stage refinements beside the landmark
  // network give 3 units, and the landmark network alone gives 1.
  return std::max<int64_t>(m_nThreeStageCount, m_pLandmarkNet ? 1 : 0);
}

int FaceAlignmentorsNPUThreadpool::init(const OptionsInternal& options,
                                        const ModelRegistry& models) {
  int result = 0;
  CreateDetectors(options, models, result);
  if (!m_pPool) {
    m_pPool = std::make_shared<WorkerOnlyThreadPool>();
    m_bNoPool = false;
  }
  // The limit must be set before InitDetectors, which can only lower it. A negative worker count
  // wraps to a huge value here, and detect bounds its loops by the signed count again.
  m_nMaxWorkers = static_cast<uint64_t>(static_cast<int64_t>(options.workerCount));
  InitDetectors(options, models, result);
  // With 2 units, 4 threads allowed per unit and an accelerator worker count of 3, this asks for 2
  // * 3 = 6 threads. The pool grows to that number but is not shrunk when fewer are needed.
  const int64_t threads =
      Units() * std::min<int64_t>(m_nPoolThreadsPerUnit, options.acceleratorWorkerCount);
  if (!m_bNoPool && threads > m_pPool->workerCount())
    m_pPool->resize(static_cast<int>(std::min<int64_t>(threads, std::numeric_limits<int>::max())),
                    m_strPoolName);
  return result;
}

bool FaceAlignmentorsNPUThreadpool::IsSmallFace(const Image& image, const FaceInternal& face,
                                                const OptionsInternal& options) const {
  // A third box value of 50 in an image 1000 wide gives 0.05, which is small for a ratio of 0.1. A
  // face exactly at the ratio is not small.
  return face.faceBox()[2] / static_cast<float>(image.width) < options.miniPixelRatio;
}

void FaceAlignmentorsNPUThreadpool::detectFace(const Image& image, FaceInternal& face,
                                               const OptionsInternal& options) {
  // This path handles one face on the calling thread without queues. It runs the alignment first
  // and then the single-stage detectors on worker 0; the landmark network and the three-stage
  // detectors take no part.
  if (options.enableModelSelection && options.enableMiniPixel &&
      IsSmallFace(image, face, options)) {
    if (m_pMiniPixel) m_pMiniPixel->detectFace(image, face, options);
  } else if (options.enableModelSelection && options.hasLandmarkTypeByFace) {
    const std::shared_ptr<Detector> alignmentor = GetAlignmentor(options.faceModelType);
    if (alignmentor) alignmentor->detectFace(image, face, options);
  } else if (m_pDefault) {
    m_pDefault->detectFace(image, face, options);
  }
  if (m_pMouth) m_pMouth->detectFaceOnWorker(image, face, options, 0);
  if (m_pEye) {
    RefineEye(*m_pEye, image, face, options, 1, 0);
    RefineEye(*m_pEye, image, face, options, 0, 0);
  }
  if (m_pForehead) m_pForehead->detectFaceOnWorker(image, face, options, 0);
  if (m_pParser) m_pParser->detectFaceOnWorker(image, face, options, 0);
  if (m_pFace3D) m_pFace3D->detectFaceOnWorker(image, face, options, 0);
}

void FaceAlignmentorsNPUThreadpool::BeginFrame(const OptionsInternal& options,
                                               int32_t faceCount) {
  // Room for every face is made before the tasks start, because they later ask for slots by face
  // index from several threads.
  if (m_pLandmarkNet) m_pLandmarkNet->EnsureCount(faceCount);
  std::unique_ptr<StagedDetector>* threeStage[kRefinementCount] = {
      &m_pMouthNpu, &m_pEyeNpu, &m_pForeheadNpu, &m_pParserNpu};
  for (int32_t r = 0; r < kRefinementCount; ++r)
    if (*threeStage[r] && RefinementEnabled(static_cast<Refinement>(r), options))
      (*threeStage[r])->EnsureCount(faceCount);
}

void FaceAlignmentorsNPUThreadpool::detect(const Image& image, FaceFeaturesInternal& features,
                                           const OptionsInternal& options) {
  FaceVector& faces = features.faces;
  const int64_t n = static_cast<int64_t>(faces.size());
  const int64_t units = Units();
  if (!m_bNoPool) {
    // With 2 units, 4 threads per unit and 3 faces the need is min(8, 6) = 6, since a unit has at
    // most one run per face.
    const int64_t threads = std::min(units * m_nPoolThreadsPerUnit, units * n);
    if (threads > m_pPool->workerCount())
      m_pPool->resize(static_cast<int>(std::min<int64_t>(threads, std::numeric_limits<int>::max())),
                      m_strPoolName);
  }
  BeginFrame(options, static_cast<int32_t>(n));

  Frame frame(image, faces, options);
  Plan plan;
  plan.throughLandmarkNet = m_pLandmarkNet && options.faceModelType == kLandmarkModel;
  std::unique_ptr<StagedDetector>* threeStage[kRefinementCount] = {
      &m_pMouthNpu, &m_pEyeNpu, &m_pForeheadNpu, &m_pParserNpu};
  for (int32_t r = 0; r < kRefinementCount; ++r) {
    const Refinement which = static_cast<Refinement>(r);
    if (!RefinementEnabled(which, options)) continue;
    // These figures must match what the Schedule methods queue or withdraw for one face. The
    // single-stage eye refiner counts 2 because each side is a task of its own.
    if (*threeStage[r])
      plan.threeStage += 1;
    else if (SingleStage(which) != nullptr)
      plan.singleStage += which == kEye ? 2 : 1;
  }
  if (options.alternateOutputs && m_pLandmarkRefiner) plan.singleStage += 1;
  if (options.enableFace3D && m_pFace3D) plan.singleStage += 1;
  Announce(frame.stages, kAlignStage, n);
  if (plan.throughLandmarkNet) {
    Announce(frame.poolStages, kLandmarkRunStage, n);
    Announce(frame.stages, kLandmarkFinishStage, n);
  }
  // The counts are set before any loop runs, as a loop that saw 0 would leave too early. For 3
  // faces with a three-stage mouth and a single-stage eye, the first, network and last phases
  // expect 3 tasks each and the single stage 6.
  Announce(frame.stages, kFirstPhaseStage, n * plan.threeStage);
  Announce(frame.stages, kSingleStage, n * plan.singleStage);
  Announce(frame.poolStages, kNetworkStage, n * plan.threeStage);
  Announce(frame.stages, kLastPhaseStage, n * plan.threeStage);

  if (m_nMaxWorkers == 0) {
    logError("%s:%d null error", "detect", __LINE__);
    return;
  }
  // The pool needs loops if either network phase has work, and the larger count also limits how
  // many are started.
  const int64_t poolItems = std::max(frame.poolStages.phase(kLandmarkRunStage).remaining.load(),
                                     frame.poolStages.phase(kNetworkStage).remaining.load());
  // Network phases with no pool worker to run them would hold every loop for ever.
  if (poolItems > 0 && (m_bNoPool || m_pPool->workerCount() < 1)) {
    logError("%s:%d null error", "detect", __LINE__);
    return;
  }

  if (options.alternateOutputs) ClearDeferredPoints(faces);
  // The tasks are queued after the checks above, so an early return leaves nothing behind that
  // refers to the frame.
  for (int32_t i = 0; i < static_cast<int32_t>(n); ++i)
    frame.stages.push(kAlignStage, [this, &frame, i](int32_t worker) {
      AlignFaceTask(frame, i, worker);
    });

  try {
    if (!m_bNoPool && units * n >= 1 && poolItems > 0)
      ParallelFor(m_pPool.get(), [this, &frame](int32_t w) { RunPoolStages(frame, w); },
                  static_cast<int32_t>(poolItems),
                  static_cast<int32_t>(std::min<int64_t>(units * n,
                                                         std::numeric_limits<int32_t>::max())));
    // With 8 workers in the options, a limit of 4 and 3 faces, 3 loops are started.
    int64_t loops = std::min<int64_t>(
        options.workerCount,
        static_cast<int64_t>(std::min<uint64_t>(m_nMaxWorkers, std::numeric_limits<int32_t>::max())));
    const int64_t bound = options.instanceMode == 1
                              ? frame.stages.phase(kAlignStage).remaining.load()
                              : n;
    loops = std::min(loops, bound);
    // With faces present one loop always runs, so the pool's loops see their stages drained.
    if (loops < 1 && n > 0) loops = 1;
    const auto run = [this, &frame](int32_t w) { RunStages(frame, w); };
    if (options.threadPool != nullptr && loops > 1)
      ThreadPool::RunParallel(options.threadPool, run, static_cast<int32_t>(loops), 0);
    else
      for (int32_t w = 0; w < static_cast<int32_t>(loops); ++w) run(w);
  } catch (...) {
    frame.Stop(std::current_exception());
  }
  if (!m_bNoPool)
    for (int k = 0; k < m_pPool->workerCount(); ++k) m_pPool->worker(k).WaitIdle();
  // Rethrowing waits until the pool is idle, and it skips the finishing step, which expects
  // completed faces.
  if (frame.failure) std::rethrow_exception(frame.failure);

  FinishAlignedFaces(features, options, m_pLandmarkRefiner && options.enableVisibility);
}

void FaceAlignmentorsNPUThreadpool::RunStages(Frame& frame, int32_t worker) {
  try {
    // An exception must not leave a loop that may be running on another thread. It is logged and
    // stored, and the other loops are released; detect raises it again for its caller.
    drainPhaseQueues(frame.stages, worker);
  } catch (...) {
    LogFailure(std::current_exception());
    frame.Stop(std::current_exception());
  }
}

void FaceAlignmentorsNPUThreadpool::RunPoolStages(Frame& frame, int32_t worker) {
  try {
    drainPhaseQueues(frame.poolStages, worker);
  } catch (...) {
    LogFailure(std::current_exception());
    frame.Stop(std::current_exception());
  }
}

void FaceAlignmentorsNPUThreadpool::SkipThreeStage(Frame& frame, int32_t count) {
  // One refinement of one face has a task in each of these three phases, so all three counts drop
  // together. Lowering just one would leave loops waiting for the others.
  Withdraw(frame.stages, kFirstPhaseStage, count);
  Withdraw(frame.stages, kLastPhaseStage, count);
  Withdraw(frame.poolStages, kNetworkStage, count);
}

void FaceAlignmentorsNPUThreadpool::AlignFaceTask(Frame& frame, int32_t i, int32_t worker) {
  const OptionsInternal& options = frame.options;
  FaceInternal& face = frame.faces[static_cast<std::size_t>(i)];
  if (m_pLandmarkNet && options.faceModelType == kLandmarkModel) {
    StagedDetector& net = *m_pLandmarkNet;
    // The slot is chosen by face index i, not by worker, because the three steps can run on three
    // different threads and must find the same data.
    net.Get(i);
    net.detector().prepareFace(frame.image, face, options, i);
    frame.poolStages.push(kLandmarkRunStage, [this, &frame, &net, i](int32_t) {
      FaceInternal& f = frame.faces[static_cast<std::size_t>(i)];
      net.detector().detectFaceOnWorker(frame.image, f, frame.options, i);
      // The finishing step returns to the worker loops. Its own worker index w is passed on, since
      // the follow-up refiner picks its slot by the worker that calls it.
      frame.stages.push(kLandmarkFinishStage, [this, &frame, &net, i](int32_t w) {
        FaceInternal& g = frame.faces[static_cast<std::size_t>(i)];
        net.detector().finishFace(frame.image, g, frame.options, i);
        ScheduleThreeStage(frame, i, w);
        ScheduleSingleStage(frame, i);
      });
    });
    return;
  }

  int32_t type = options.faceModelType;
  std::shared_ptr<Detector> alignmentor;
  if (options.hasLandmarkTypeByFace) {
    // A face past the list takes the common type.
    const std::vector<int>& list = options.landmarkTypeByFace;
    // With a list of 2 types, face 0 and face 1 use their own entries and face 2 keeps
    // faceModelType.
    if (static_cast<std::size_t>(i) < list.size()) type = list[static_cast<std::size_t>(i)];
    alignmentor = GetAlignmentor(type);
  } else {
    alignmentor = m_pDefault;
  }
  if (options.enableMiniPixel && m_pMiniPixel && IsSmallFace(frame.image, face, options))
    alignmentor = m_pMiniPixel;
  if (!alignmentor) {
    logError("%s:%d error face model type : %d", "AlignFaceTask", __LINE__, type);
    // The face's follow-up tasks will not come.
    int32_t threeStage = 0;
    // This repeats the per-face count made in detect and must stay equal to it. A figure that is
    // too low would leave loops waiting; one that is too high would take away tasks of other
    // faces.
    int32_t singleStage = 0;
    std::unique_ptr<StagedDetector>* staged[kRefinementCount] = {
        &m_pMouthNpu, &m_pEyeNpu, &m_pForeheadNpu, &m_pParserNpu};
    for (int32_t r = 0; r < kRefinementCount; ++r) {
      const Refinement which = static_cast<Refinement>(r);
      if (!RefinementEnabled(which, options)) continue;
      if (*staged[r])
        threeStage += 1;
      else if (SingleStage(which) != nullptr)
        singleStage += which == kEye ? 2 : 1;
    }
    if (options.alternateOutputs && m_pLandmarkRefiner) singleStage += 1;
    if (options.enableFace3D && m_pFace3D) singleStage += 1;
    SkipThreeStage(frame, threeStage);
    Withdraw(frame.stages, kSingleStage, singleStage);
    return;
  }
  // Each round starts from what the previous one left in the face. With 0 iterations the face is
  // not aligned here, but its follow-up tasks are still queued.
  for (int32_t k = 0; k < options.alignIterations; ++k)
    alignmentor->detectFaceOnWorker(frame.image, face, options, worker);
  ScheduleThreeStage(frame, i, worker);
  ScheduleSingleStage(frame, i);
}

void FaceAlignmentorsNPUThreadpool::QueueFirstPhase(Frame& frame, StagedDetector& stage,
                                                    int32_t i,
                                                    std::shared_ptr<const OptionsInternal> copy) {
  // Each phase queues the next when its own work is done, so the three steps of one refinement do
  // not overlap, though different refinements of the same face may. The shared copy of the options
  // travels through all three closures and lives until the last is gone; a null copy means the
  // frame's options.
  frame.stages.push(kFirstPhaseStage, [&frame, &stage, i, copy](int32_t) {
    const OptionsInternal& o = copy ? *copy : frame.options;
    FaceInternal& face = frame.faces[static_cast<std::size_t>(i)];
    stage.Get(i);
    stage.detector().prepareFace(frame.image, face, o, i);
    frame.poolStages.push(kNetworkStage, [&frame, &stage, i, copy](int32_t) {
      const OptionsInternal& o2 = copy ? *copy : frame.options;
      FaceInternal& f = frame.faces[static_cast<std::size_t>(i)];
      stage.detector().detectFaceOnWorker(frame.image, f, o2, i);
      frame.stages.push(kLastPhaseStage, [&frame, &stage, i, copy](int32_t) {
        const OptionsInternal& o3 = copy ? *copy : frame.options;
        stage.detector().finishFace(frame.image, frame.faces[static_cast<std::size_t>(i)], o3, i);
      });
    });
  });
}

void FaceAlignmentorsNPUThreadpool::ScheduleThreeStage(Frame& frame, int32_t i, int32_t worker) {
  const OptionsInternal& options = frame.options;
  FaceInternal& face = frame.faces[static_cast<std::size_t>(i)];
  // The refiner runs here, before anything is queued, so the refinements below see its landmarks.
  // With alternateOutputs it is queued by ScheduleSingleStage instead and writes to
  // alternateLandmarks.
  if (!options.alternateOutputs && m_pLandmarkRefiner)
    m_pLandmarkRefiner->detectFaceOnWorker(frame.image, face, options, worker);

  if (m_pEyeNpu && options.enableEyeRefine) {
    // A face outside the list still has one announced task in each of the three phases, and these
    // are taken back.
    if (options.limitEyeRefineFaces && !Lists(options.eyeRefineFaces, i))
      SkipThreeStage(frame, 1);
    else
      QueueFirstPhase(frame, *m_pEyeNpu, i, nullptr);
  }
  if (m_pMouthNpu) {
    const bool excluded = options.limitMouthMaskFaces && options.enableMouthMask &&
                          !Lists(options.mouthMaskFaces, i);
    // The mask is emptied even when the mouth points are still refined, so a face outside the list
    // does not keep an older mask.
    if (excluded) face.mouthMask = Image();
    if (excluded && !options.enableMouthRefine) {
      SkipThreeStage(frame, 1);
    } else if (options.enableMouthRefine || options.enableMouthMask) {
      // The options are shared by all faces, so the mask setting is changed in a copy. For an
      // excluded face with both mouth options on, the copy asks for the points alone.
      auto copy = std::make_shared<OptionsInternal>(options);
      copy->enableMouthMask = options.enableMouthMask && !excluded;
      QueueFirstPhase(frame, *m_pMouthNpu, i, std::move(copy));
    }
  }
  if (m_pForeheadNpu && options.enableForehead)
    QueueFirstPhase(frame, *m_pForeheadNpu, i, std::make_shared<OptionsInternal>(options));
  if (m_pParserNpu && options.enableFaceParsing)
    QueueFirstPhase(frame, *m_pParserNpu, i, std::make_shared<OptionsInternal>(options));
}

void FaceAlignmentorsNPUThreadpool::ScheduleSingleStage(Frame& frame, int32_t i) {
  const OptionsInternal& options = frame.options;
  FaceInternal& face = frame.faces[static_cast<std::size_t>(i)];
  const Image& image = frame.image;
  PhaseQueueSet& stages = frame.stages;
  const auto stage = [&](Detector* detector) {
    // The face is captured by reference to its place in the list, while the detector pointer is
    // copied. The worker index arrives when the task runs, so it belongs to the loop that picked
    // the task up.
    stages.push(kSingleStage, [detector, &image, &face, &options](int32_t w) {
      detector->detectFaceOnWorker(image, face, options, w);
    });
  };

  if (options.alternateOutputs && m_pLandmarkRefiner) stage(m_pLandmarkRefiner.get());
  if (m_pEye && !m_pEyeNpu && options.enableEyeRefine) {
    if (options.limitEyeRefineFaces && !Lists(options.eyeRefineFaces, i)) {
      // Both sides were announced, so skipping the face takes back 2 tasks.
      Withdraw(stages, kSingleStage, 2);
    } else {
      // The two sides may be picked up by different workers at the same time. A refiner with a
      // single worker is addressed as worker 0 whichever loop runs the task.
      const bool oneWorker = m_pEye->concurrency() == 1;
      for (const int32_t side : {0, 1})
        stages.push(kSingleStage, [this, &image, &face, &options, side, oneWorker](int32_t w) {
          RefineEye(*m_pEye, image, face, options, side, oneWorker ? 0 : w);
        });
    }
  }
  if (m_pMouth && !m_pMouthNpu) {
    const bool excluded = options.limitMouthMaskFaces && options.enableMouthMask &&
                          !Lists(options.mouthMaskFaces, i);
    if (excluded) face.mouthMask = Image();
    if (excluded && !options.enableMouthRefine) {
      Withdraw(stages, kSingleStage, 1);
    } else if (options.enableMouthRefine || (options.enableMouthMask && !excluded)) {
      // As in the three-stage case, the mask can be switched off for this face alone. The task
      // owns the copy, which must outlive this call because the work happens later.
      auto copy = std::make_shared<OptionsInternal>(options);
      copy->enableMouthMask = options.enableMouthMask && !excluded;
      Detector* mouth = m_pMouth.get();
      stages.push(kSingleStage, [mouth, &image, &face, copy](int32_t w) {
        mouth->detectFaceOnWorker(image, face, *copy, w);
      });
    }
  }
  if (m_pForehead && options.enableForehead) stage(m_pForehead.get());
  if (m_pParser && options.enableFaceParsing) stage(m_pParser.get());
  if (m_pFace3D && options.enableFace3D) stage(m_pFace3D.get());
  stages.ready.notify_all();
}

}  // namespace LVAI

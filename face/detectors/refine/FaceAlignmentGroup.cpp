/*
 * Aligns the landmarks of a frame's faces and then refines mouth, eyes, forehead, parsing and 3D
 * face on a shared set of workers. init creates the sub-detectors, initialises them through a task
 * list and lowers m_nMaxWorkers to the smallest concurrency it meets; detect refuses to run while
 * that limit is 0, so init has to come first. detect announces the frame's whole task count and
 * queues one alignment task per face, and AlignFaceTask then queues or withdraws that face's
 * refinements so that the count comes out even. Exceptions are kept per worker index and rethrown
 * after the workers have ended.
 */
#include "face/detectors/refine/FaceAlignmentGroup.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>
#include <utility>

#include "core/LvaiError.h"
#include "face/detectors/FaceLoop.h"
#include "face/detectors/landmark/AlignmentStages.h"
#include "face/detectors/parsing/FaceParsingDetector.h"
#include "face/thread/ThreadPool.h"

namespace LVAI {

namespace {

// The group's worker mode is the options' instance mode: 1 lets the task count, not the
// face count, bound the workers.
int32_t WorkerMode(const OptionsInternal& options) { return options.instanceMode; }

bool UsesTypeList(const OptionsInternal& options) { return options.hasLandmarkTypeByFace; }

const std::vector<int>& TypeList(const OptionsInternal& options) {
  return options.landmarkTypeByFace;
}

// The index is widened to 64 bits rather than narrowed to the list's type, so a negative entry
// matches no face and a large index cannot wrap onto a listed one.
bool Lists(const std::vector<int32_t>& list, std::size_t index) {
  return std::find(list.begin(), list.end(), static_cast<int64_t>(index)) != list.end();
}


// Rethrowing is the way to get at the exception's type and message; both handlers end here, so the
// caller goes on with the pointer it still holds.
void LogFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    logError("concurrency exception %s", e.what());
  } catch (...) {
    logError("concurrency exception %s", "of an unknown type");
  }
}

// Goes by worker index, not by time: if workers 1 and 3 both failed, worker 1's exception is
// thrown and worker 3's is only in the log.
void RethrowFirst(const std::vector<std::exception_ptr>& failures) {
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

FaceAlignmentGroup::FaceAlignmentGroup() = default;

// Releases in the reverse of the declaration order, refinements before alignmentors. The
// alignmentors are shared, so one that a caller got from GetAlignmentor outlives the group.
FaceAlignmentGroup::~FaceAlignmentGroup() {
  m_pFace3D.reset();
  m_pParser.reset();
  m_pForehead.reset();
  m_pEye.reset();
  m_pMouth.reset();
  m_pMiniPixel.reset();
  m_pAlign35.reset();
  m_pAlign33.reset();
  m_pAlign34.reset();
  m_pDefault.reset();
}

// Like the other factories, this is called from init and not from the constructor, so a subclass's
// override takes effect.
std::shared_ptr<FaceAlignmentor> FaceAlignmentGroup::NewAlignmentor(int32_t modelId) {
  return std::make_shared<FaceAlignmentor>(modelId);
}

std::unique_ptr<MouthAlignmentor> FaceAlignmentGroup::NewMouthRefiner() {
  return std::make_unique<MouthAlignmentor>();
}

std::unique_ptr<EyeAlignmentor> FaceAlignmentGroup::NewEyeRefiner() {
  return std::make_unique<EyeAlignmentor>();
}

std::unique_ptr<ForeheadAlignmentor> FaceAlignmentGroup::NewForeheadDetector() {
  return std::make_unique<ForeheadAlignmentor>();
}

std::unique_ptr<Detector> FaceAlignmentGroup::NewFaceParser() {
  return std::make_unique<FaceParsingDetector>();
}

std::unique_ptr<Face3DAlignmentor> FaceAlignmentGroup::NewFace3DAlignmentor() {
  return std::make_unique<Face3DAlignmentor>();
}

void FaceAlignmentGroup::RefineEye(EyeAlignmentor& eyes, const Image& image, FaceInternal& face,
                                   const OptionsInternal& options, int32_t side,
                                   int32_t worker) {
  eyes.refineEye(image, face, options, side, worker);
}

std::shared_ptr<FaceAlignmentor> FaceAlignmentGroup::GetAlignmentor(int32_t type) const {
  return ChooseAlignmentor(type, m_pAlign33, m_pAlign34, m_pAlign35, m_pDefault);
}

// A sub-detector that exists from an earlier init is kept, and a missing model does not stop the
// creation of the rest. With model selection and a type list the alignmentors named in the list
// are made and m_pDefault is left as it was; otherwise the default alone is made.
void FaceAlignmentGroup::CreateDetectors(const OptionsInternal& options,
                                         const ModelRegistry& models, int& result) {
  const auto missing = [&](int32_t id) {
    logError("%s:%d can't not find model %d", "init", __LINE__, id);
    result = -1;
  };
  if (options.enableModelSelection && options.enableMiniPixel && !m_pMiniPixel)
    CreateMiniPixelAlignmentor(models, m_pMiniPixel,
                               [this](int32_t id) { return NewAlignmentor(id); }, result);
  if (options.enableModelSelection && UsesTypeList(options)) {
    const std::vector<int>& list = TypeList(options);
    for (const int32_t type : {34, 33, 35}) {
      std::shared_ptr<FaceAlignmentor>& member =
          type == 33 ? m_pAlign33 : type == 35 ? m_pAlign35 : m_pAlign34;
      if (member || std::find(list.begin(), list.end(), type) == list.end()) continue;
      if (HasModel(models, type))
        member = NewAlignmentor(type);
      else
        missing(type);
    }
  } else if (!m_pDefault) {
    const int32_t type = options.faceModelType;
    // The three alignment types pick their model themselves when the registry lacks it.
    if ((type < 33 || type > 35) && !HasModel(models, type))
      missing(type);
    else
      m_pDefault = NewAlignmentor(type);
  }
  // Mask and refinement share one mouth detector, which is why RefinementsPerFace counts them as
  // one task.
  if ((options.enableMouthMask || options.enableMouthRefine) && !m_pMouth) {
    if (HasModel(models, kMouthModel))
      m_pMouth = NewMouthRefiner();
    else
      missing(kMouthModel);
  }
  if (options.enableEyeRefine && !m_pEye) {
    if (HasModel(models, kEyeModel))
      m_pEye = NewEyeRefiner();
    else
      missing(kEyeModel);
  }
  if (options.enableForehead && !m_pForehead) {
    if (HasModel(models, kForeheadModel))
      m_pForehead = NewForeheadDetector();
    else
      missing(kForeheadModel);
  }
  if (options.enableFaceParsing && !m_pParser) {
    if (HasModel(models, kParsingModel))
      m_pParser = NewFaceParser();
    else
      missing(kParsingModel);
  }
  if (options.enableFace3D && !m_pFace3D) {
    // The 3D stage needs both of its models, so one without the other creates nothing.
    if (HasModel(models, kFace3DModel) && HasModel(models, kFace3DShapeModel))
      m_pFace3D = NewFace3DAlignmentor();
    else
      missing(kFace3DModel);
  }
}

// init runs outside the lock so that sub-detectors can load in parallel; the lock guards the
// shared minimum. With 4 workers allowed and concurrencies of 4, 2 and 3 the limit ends at 2, and
// a single 0 makes detect refuse to run.
void FaceAlignmentGroup::InitSubDetector(Detector& detector, const OptionsInternal& options,
                                         const ModelRegistry& models) {
  detector.init(options, models);
  const std::size_t concurrency = detector.concurrency();
  std::lock_guard<std::mutex> hold(m_initLock);
  m_nMaxWorkers = std::min(m_nMaxWorkers, concurrency);
}

void FaceAlignmentGroup::QueueInitTasks(const OptionsInternal& options,
                                        const ModelRegistry& models, int& result) {
  // The tasks hold these pointers beyond this method's return. They stay valid because init runs
  // the tasks before it returns to the owner of the options and models.
  const OptionsInternal* o = &options;
  const ModelRegistry* m = &models;
  // A stage the options ask for without its sub-detector queues nothing and fails init.
  const auto queue = [&](bool wanted, Detector* detector) {
    if (!wanted) return;
    if (detector == nullptr) {
      result = -1;
      return;
    }
    m_initTasks.push_back([this, detector, o, m](int32_t) { InitSubDetector(*detector, *o, *m); });
  };
  queue(options.enableFaceParsing, m_pParser.get());
  queue(options.enableFace3D, m_pFace3D.get());
  // All listed alignmentors are initialised in this one task, one after the other, so no two
  // threads can initialise the same alignmentor.
  m_initTasks.push_back([this, o, m](int32_t) {
    const OptionsInternal& options = *o;
    if (!(options.enableModelSelection && UsesTypeList(options))) {
      if (m_pDefault) {
        InitSubDetector(*m_pDefault, options, *m);
        return;
      }
      logError("%s:%d error face model type : %d", "init", __LINE__, options.faceModelType);
      std::lock_guard<std::mutex> hold(m_initLock);
      // A limit of 0 makes detect log and return instead of running without an alignmentor.
      m_nMaxWorkers = 0;
      m_nInitResult = -1;
      return;
    }
    // Each alignmentor once, though several types may stand for it.
    std::vector<int> seen;
    std::vector<FaceAlignmentor*> done;
    for (const int type : TypeList(options)) {
      if (std::find(seen.begin(), seen.end(), type) != seen.end()) continue;
      seen.push_back(type);
      const std::shared_ptr<FaceAlignmentor> alignmentor = GetAlignmentor(type);
      if (!alignmentor ||
          std::find(done.begin(), done.end(), alignmentor.get()) != done.end())
        continue;
      InitSubDetector(*alignmentor, options, *m);
      done.push_back(alignmentor.get());
    }
    const bool any = !done.empty();
    if (!any) {
      std::lock_guard<std::mutex> hold(m_initLock);
      m_nInitResult = -1;
    }
  });
  queue(options.enableMiniPixel, m_pMiniPixel.get());
  queue(options.enableMouthMask || options.enableMouthRefine, m_pMouth.get());
  queue(options.enableEyeRefine, m_pEye.get());
  queue(options.enableForehead, m_pForehead.get());
}

// Takes tasks until the list is empty. An exception ends this worker's loop, and the remaining
// tasks are left to the other workers. It is stored because an exception that left a std::thread's
// function would end the process.
void FaceAlignmentGroup::RunInitTasks(int32_t worker, std::vector<std::exception_ptr>& failures) {
  try {
    for (;;) {
      Task task;
      {
        // The lock covers just the removal. The task has to run after it is released, since
        // InitSubDetector takes the same non-recursive mutex and would deadlock.
        std::lock_guard<std::mutex> hold(m_initLock);
        if (m_initTasks.empty()) return;
        task = std::move(m_initTasks.front());
        m_initTasks.pop_front();
      }
      task(worker);
    }
  } catch (...) {
    failures[static_cast<std::size_t>(worker)] = std::current_exception();
    LogFailure(failures[static_cast<std::size_t>(worker)]);
  }
}

int FaceAlignmentGroup::init(const OptionsInternal& options, const ModelRegistry& models) {
  int result = 0;
  CreateDetectors(options, models, result);
  // Set before the tasks run, because they can only lower it. A negative worker count becomes 0
  // here; cast directly to size_t it would turn into a huge limit.
  m_nMaxWorkers = static_cast<std::size_t>(std::max<int32_t>(options.workerCount, 0));
  m_nInitResult = 0;
  // An init that threw on the single-threaded path can leave tasks behind that point to its own
  // options, so they are dropped before new ones are queued.
  m_initTasks.clear();
  QueueInitTasks(options, models, result);

  const std::size_t tasks = m_initTasks.size();
  if (options.initThreadCount > 1 && tasks > 0) {
    const std::size_t count =
        std::min(tasks, static_cast<std::size_t>(options.initThreadCount));
    std::vector<std::exception_ptr> failures(count);
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread works as worker 0. With 3 tasks and 8 threads
    // allowed, count is 3 and two threads are started.
    for (std::size_t i = 1; i < count; ++i) {
      try {
        threads.emplace_back(
            [this, i, &failures] { RunInitTasks(static_cast<int32_t>(i), failures); });
      } catch (const std::system_error&) {
        break;  // fewer threads: the others take their tasks
      }
    }
    RunInitTasks(0, failures);
    // The threads use the local failures vector and the members, so they are joined before an
    // exception is rethrown.
    for (std::thread& t : threads) t.join();
    m_initTasks.clear();
    RethrowFirst(failures);
  } else {
    while (!m_initTasks.empty()) {
      Task task = std::move(m_initTasks.front());
      m_initTasks.pop_front();
      task(0);
    }
  }
  // A creation error takes precedence over one found by the tasks. No lock is needed to read
  // m_nInitResult, as the threads have been joined.
  return result != 0 ? result : m_nInitResult;
}

// Compares the third value of the face box, as a share of the frame's width, with the limit: 64 in
// a frame 1280 wide gives 0.05, which is small for a limit of 0.1. A ratio equal to the limit is
// not small.
bool FaceAlignmentGroup::IsSmallFace(const Image& image, const FaceInternal& face,
                                     const OptionsInternal& options) const {
  const float ratio = face.faceBox()[2] / static_cast<float>(image.width);
  // A ratio that is not a number counts as small.
  return !(ratio >= options.miniPixelRatio);
}

// Runs without the scheduler and aligns once, whatever alignIterations says. No face index is
// known here, so with a type list the common faceModelType picks the alignmentor.
void FaceAlignmentGroup::detectFace(const Image& image, FaceInternal& face,
                                    const OptionsInternal& options) {
  if (options.enableModelSelection && options.enableMiniPixel &&
      IsSmallFace(image, face, options)) {
    if (m_pMiniPixel) m_pMiniPixel->detectFace(image, face, options);
  } else if (options.enableModelSelection && UsesTypeList(options)) {
    const std::shared_ptr<FaceAlignmentor> alignmentor = GetAlignmentor(options.faceModelType);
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

// The conditions must match those in AlignFaceTask, which queues or withdraws exactly this many
// tasks. Mouth, eyes and forehead together give 4, since the eyes are two tasks.
int32_t FaceAlignmentGroup::RefinementsPerFace(const OptionsInternal& options) const {
  int32_t count = 0;
  if ((options.enableMouthMask || options.enableMouthRefine) && m_pMouth) count += 1;
  if (options.enableEyeRefine && m_pEye) count += 2;
  if (options.enableForehead && m_pForehead) count += 1;
  if (options.enableFaceParsing && m_pParser) count += 1;
  if (options.enableFace3D && m_pFace3D) count += 1;
  return count;
}

// For 2 faces with mouth and eyes the frame has 2 * (1 + 3) = 8 tasks. With 4 workers allowed,
// mode 1 runs 4, while the other modes run 2, one per face.
int64_t FaceAlignmentGroup::WorkerLoops(const OptionsInternal& options,
                                        std::size_t faceCount) const {
  const int64_t n = static_cast<int64_t>(faceCount);
  const int64_t pending = n * (1 + RefinementsPerFace(options));
  const int64_t workers =
      std::min<int64_t>(options.workerCount, static_cast<int64_t>(m_nMaxWorkers));
  return std::min(workers, WorkerMode(options) == 1 ? pending : n);
}

void FaceAlignmentGroup::detect(const Image& image, FaceFeaturesInternal& features,
                                const OptionsInternal& options) {
  FaceVector& faces = features.faces;
  const int64_t n = static_cast<int64_t>(faces.size());
  const int64_t pending = n * (1 + RefinementsPerFace(options));
  if (m_nMaxWorkers == 0) {
    logError("%s:%d null error", "detect", __LINE__);
    return;
  }
  // A frame without faces still goes through the duplicate removal, which gets the whole feature
  // set and not just the face list.
  if (n == 0) {
    RemoveDuplicateFaces(features, options.faceOverlapThreshold);
    return;
  }
  const int64_t workers = WorkerLoops(options, faces.size());
  if (workers < 1) {
    logError("%s:%d null error", "detect", __LINE__);
    return;
  }

  PhaseQueueSet queue(1);
  // The total includes refinements that are not queued yet, so an empty queue does not by itself
  // mean that the frame is finished.
  queue.expect(0, static_cast<int32_t>(pending));
  for (std::size_t f = 0; f < faces.size(); ++f) {
    // Tasks keep pointers into the face vector, so it must not grow or shrink while they run;
    // faces are merged after the workers have ended.
    FaceInternal* face = &faces[f];
    queue.push(0, [this, &queue, &image, face, f, &options](int32_t worker) {
      AlignFaceTask(queue, image, *face, f, options, worker);
    });
  }

  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(workers));
  const auto run = [&](int32_t worker) { RunTasks(queue, worker, failures); };
  if (options.threadPool != nullptr && workers >= 2) {
    ThreadPool::RunParallel(options.threadPool, run, static_cast<int32_t>(workers), 0);
  } else {
    // Without a pool the worker indices take their turns on the calling thread. As RunTasks
    // catches exceptions, a failure under one index does not keep the next from running.
    for (int32_t w = 0; w < workers; ++w) run(w);
  }
  // Comes before the merge, so a failed frame leaves with its face list unmerged.
  RethrowFirst(failures);
  RemoveDuplicateFaces(features, options.faceOverlapThreshold);
}

// Each worker writes just its own element of failures, so the vector needs no lock.
void FaceAlignmentGroup::RunTasks(PhaseQueueSet& queue, int32_t worker,
                                  std::vector<std::exception_ptr>& failures) {
  try {
    drainPhaseQueues(queue, worker);
  } catch (...) {
    failures[static_cast<std::size_t>(worker)] = std::current_exception();
    LogFailure(failures[static_cast<std::size_t>(worker)]);
  }
}

void FaceAlignmentGroup::AlignFaceTask(PhaseQueueSet& queue, const Image& image,
                                       FaceInternal& face, std::size_t index,
                                       const OptionsInternal& options, int32_t worker) {
  // What detect counted for this face and has not been queued or withdrawn yet; a failure
  // withdraws it, so that the other workers still see the count reach 0.
  int32_t counted = RefinementsPerFace(options);
  const auto withdraw = [&](int32_t count) {
    if (count <= 0) return;
    queue.withdraw(0, count);
    counted -= count;
  };
  // Counts down after the push has succeeded. If mouth is queued and the first eye's push throws,
  // 2 of 3 are still counted and the handler below withdraws those 2.
  const auto push = [&](Task task) {
    queue.push(0, std::move(task));
    --counted;
  };
  try {
    int32_t type = options.faceModelType;
    std::shared_ptr<FaceAlignmentor> alignmentor;
    if (UsesTypeList(options)) {
      // A face past the list takes the common type.
      const std::vector<int>& list = TypeList(options);
      if (index < list.size()) type = list[index];
      alignmentor = GetAlignmentor(type);
    } else {
      alignmentor = m_pDefault;
    }
    if (options.enableMiniPixel && m_pMiniPixel && IsSmallFace(image, face, options))
      alignmentor = m_pMiniPixel;
    if (!alignmentor) {
      logError("error face model type : %d", type);
      withdraw(counted);
      return;
    }
    // Refinements are queued after this loop, so they start from the aligned landmarks. With 0
    // iterations the alignment is skipped and the refinements are still queued.
    for (int32_t k = 0; k < options.alignIterations; ++k)
      alignmentor->detectFaceOnWorker(image, face, options, worker);

    if (options.limitEyeRefineFaces && !Lists(options.eyeRefineFaces, index))
      face.mouthMask.release();

    // Mouth.
    const bool excluded = options.limitMouthMaskFaces && options.enableMouthMask &&
                          !Lists(options.mouthMaskFaces, index);
    // A face outside the mask list still gets its mouth task when refinement is on, but with the
    // mask turned off. If the mask was all that was wanted, the task already counted for it is
    // withdrawn instead.
    if (m_pMouth && (options.enableMouthRefine || (options.enableMouthMask && !excluded))) {
      // The task runs after this method has returned, so it keeps its own copy of the changed
      // options. The other stages can refer to the options passed to detect, which outlive the
      // queue.
      OptionsInternal copy = options;
      copy.enableMouthMask = options.enableMouthMask && !excluded;
      MouthAlignmentor* mouth = m_pMouth.get();
      FaceInternal* target = &face;
      const Image* frame = &image;
      push([mouth, frame, target, copy](int32_t w) {
        mouth->detectFaceOnWorker(*frame, *target, copy, w);
      });
    } else if (m_pMouth && excluded && !options.enableMouthRefine) {
      withdraw(1);
    }

    // Eyes.
    const bool eyesCounted = options.enableEyeRefine && m_pEye;
    if (options.limitEyeRefineFaces && !Lists(options.eyeRefineFaces, index)) {
      if (eyesCounted) withdraw(2);
    } else if (eyesCounted) {
      // An eye refiner with a concurrency of 1 is addressed as worker 0 whichever worker runs the
      // task. The two eyes are separate tasks, so different workers may refine them at the same
      // time.
      const bool oneWorker = m_pEye->concurrency() == 1;
      for (const int32_t side : {0, 1}) {
        push([this, &image, &face, &options, side, oneWorker](int32_t w) {
          RefineEye(*m_pEye, image, face, options, side, oneWorker ? 0 : w);
        });
      }
    }

    // The stages that take the face whole.
    const auto stage = [&](bool wanted, Detector* detector) {
      // The same test as in RefinementsPerFace, so a stage skipped here was never counted and
      // needs no withdrawal.
      if (!wanted || detector == nullptr) return;
      push([detector, &image, &face, &options](int32_t w) {
        detector->detectFaceOnWorker(image, face, options, w);
      });
    };
    stage(options.enableForehead, m_pForehead.get());
    stage(options.enableFaceParsing, m_pParser.get());
    stage(options.enableFace3D, m_pFace3D.get());
  } catch (...) {
    // Withdraws what is still counted before the exception goes on to RunTasks; otherwise the
    // count would never reach 0.
    withdraw(counted);
    throw;
  }
  queue.ready.notify_all();
}

}  // namespace LVAI

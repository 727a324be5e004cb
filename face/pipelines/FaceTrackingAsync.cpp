#include "face/pipelines/FaceTrackingAsync.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/LvaiError.h"
#include "face/detectors/attribute/AgeDetector.h"
#include "face/detectors/attribute/AgeDivideDetector.h"
#include "face/detectors/attribute/GenderDetector.h"
#include "face/thread/AsyncParallelFor.h"
#include "face/thread/ThreadPool.h"

namespace LVAI {

namespace {

constexpr int32_t kGenderId = 101;
constexpr int32_t kAgeId = 97;
constexpr int32_t kAgeXLargeId = 98;
constexpr int32_t kAgeDivideId = 99;
constexpr int32_t kQualityModel = 115;

bool HasModel(const ModelRegistry& models, int32_t id) { return models.find(id) != models.end(); }

bool IsGenderKey(uint32_t key) { return key == 3 || key == 4; }

bool DoneFor(const FaceInternal& face, int32_t id) {
  const auto it = face.attributeStatus().find(id);
  return it != face.attributeStatus().end() && it->second;
}

// Appends the copy and its tasks under the queue's lock, then wakes the waiting workers.
void PushUnderLock(PhaseQueueSet& queue, FaceListCopies& copies, FaceVector copy,
                   std::vector<StageTask> tasks) {
  {
    std::lock_guard<std::mutex> hold(queue.lock);
    TaskPhase& phase = queue.phase(0);
    copies.push_back(std::move(copy));
    phase.remaining.fetch_add(static_cast<int32_t>(tasks.size()), std::memory_order_relaxed);
    for (StageTask& task : tasks) phase.queue.push_back(std::move(task));
  }
  queue.ready.notify_all();
}

// A task that fails leaves its part of the copy without results, so the merge skips it.
StageTask ClassifierTask(FaceListCopies& copies, std::size_t k, AttributeDetectorEntry entry,
                         const Image& image, const OptionsInternal& options) {
  return [task = AttributeTask{copies, k, entry, image, options}](int32_t) {
    try {
      task();
    } catch (...) {
      for (FaceInternal& face : task.copies[task.k]) face.attributes.clear();
      throw;
    }
  };
}

StageTask FaceTask(FaceListCopies& copies, std::size_t k, std::size_t j, Detector* detector,
                   const Image& image, const OptionsInternal& options) {
  return [&copies, k, j, detector, &image, &options](int32_t worker) {
    FaceInternal& face = copies[k][j];
    try {
      detector->detectFaceOnWorker(image, face, options, worker);
    } catch (...) {
      face.attributes.clear();
      throw;
    }
  };
}

void WaitIdle(ThreadPool* pool) {
  if (pool == nullptr) return;
  for (int w = 0; w < pool->workerCount(); ++w) pool->worker(w).WaitIdle();
}

int32_t TaskCount(PhaseQueueSet& queue) {
  std::lock_guard<std::mutex> hold(queue.lock);
  return queue.phase(0).remaining.load(std::memory_order_relaxed);
}

// How many workers take the tasks: workerCount of them at most, one at least.
int32_t WorkersFor(const OptionsInternal& options, int32_t tasks) {
  return std::min(std::max(options.workerCount, int32_t{1}), tasks);
}

void MergeFace(FaceInternal& q, const FaceListCopies& copies) {
  AttributeMap collected;
  bool matched = false;
  for (const FaceVector& copy : copies) {
    const auto found = std::find_if(copy.begin(), copy.end(), [&q](const FaceInternal& c) {
      return c.faceId() == q.faceId() && !c.attributes.empty();
    });
    if (found == copy.end()) continue;
    matched = true;
    const FaceInternal& c = *found;
    for (const auto& vote : c.attributeVotes) {
      int32_t& mine = q.attributeVotes[vote.first];  // a missing vote counts as 0
      mine = std::max(mine, vote.second);
    }
    for (const auto& done : c.attributeStatus()) {
      bool& mine = q.attributeStatus()[done.first];
      mine = mine || done.second;
    }
    for (const auto& value : c.attributes) {
      collected[value.first] = value.second;
      bool finished = false;
      if (IsGenderKey(value.first)) {
        finished = DoneFor(q, kGenderId);
      } else if (value.first == 0) {
        finished = DoneFor(q, kAgeId) || DoneFor(q, kAgeXLargeId);
      } else {
        continue;
      }
      if (finished || q.attributes.count(value.first) == 0) q.attributes[value.first] = value.second;
    }
  }
  if (matched && !collected.empty()) q.attributeHistory.push_back(collected);
}

}  // namespace

void mergeAttributeCopies(FaceFeaturesInternal& features, const FaceListCopies& copies) {
  if (copies.empty()) return;
  for (FaceInternal& face : features.faces) MergeFace(face, copies);
}

FaceTrackingAsync::FaceTrackingAsync()
    : m_pAgeXLarge(std::make_shared<AgeDetectorXLarge>()), m_pGate(CreateQualityGate(1)) {}

FaceTrackingAsync::~FaceTrackingAsync() {
  // The workers' tasks use the kept copies, image and options: end the workers first.
  m_pThreadPool.reset();
}

void FaceTrackingAsync::setClassifier(Slot slot, std::shared_ptr<Detector> detector) {
  m_slots[slot] = std::move(detector);
}

int FaceTrackingAsync::init(const OptionsInternal& options, const ModelRegistry& models) {
  // A classifier initialised again must not be running a background task meanwhile.
  WaitIdle(m_pThreadPool.get());
  if (options.asyncAttributes) ensureThreadPool(options.workerCount);
  // The gate checks the stored scores until its network is set up.
  auto* gate = dynamic_cast<NetQualityGate*>(m_pGate.get());
  if (gate != nullptr && HasModel(models, kQualityModel)) gate->Init(options, models);

  bool failed = false;
  const bool genderWanted[3] = {options.genderDetectorEnabled, options.genderDetectorV2Enabled,
                                options.genderDetectorLiteEnabled};
  for (int32_t s = kGender; s <= kGenderLite; ++s) {
    if (!genderWanted[s] || m_slots[s]) continue;
    if (!HasModel(models, kGenderId)) {
      logError("%s:%d can't not find model %d", "inferOptions", __LINE__, kGenderId);
      failed = true;
      continue;
    }
    if (s == kGender) m_slots[s] = std::make_shared<GenderDetector>();
    if (s == kGenderV2) m_slots[s] = std::make_shared<GenderDetectorV2>();
    if (s == kGenderLite) m_slots[s] = std::make_shared<GenderDetectorLite>();
  }

  const bool ageBuilt = m_slots[kAge] || m_slots[kAgeXLarge] || m_slots[kAgeDivide];
  if (options.ageEnabled && !ageBuilt) {
    if (HasModel(models, kAgeId)) {
      m_slots[kAge] = std::make_shared<AgeDetector>();
    } else if (HasModel(models, kAgeXLargeId)) {
      m_slots[kAgeXLarge] = m_pAgeXLarge;
    } else if (HasModel(models, kAgeDivideId)) {
      m_slots[kAgeDivide] = std::make_shared<AgeDivideDetector>();
    } else {
      logError("%s:%d can't not find model %d", "inferOptions", __LINE__, kAgeDivideId);
      failed = true;
    }
  }

  auto registered = [this](int32_t id) {
    return std::any_of(m_vecEntries.begin(), m_vecEntries.end(),
                       [id](const Entry& e) { return e.id == id; });
  };
  auto unregister = [this](int32_t id) {
    m_vecEntries.erase(std::remove_if(m_vecEntries.begin(), m_vecEntries.end(),
                                      [id](const Entry& e) { return e.id == id; }),
                       m_vecEntries.end());
  };
  // Registers the first built classifier of the slots under its id and initialises it; the
  // classifier's own result is not used. False when none of the slots is built.
  auto registerFirst = [&](std::initializer_list<std::pair<int32_t, int32_t>> slotIds) {
    for (const auto& slotId : slotIds) {
      const std::shared_ptr<Detector>& detector = m_slots[slotId.first];
      if (!detector) continue;
      if (!registered(slotId.second)) {
        m_vecEntries.push_back({slotId.second, detector});
        detector->init(options, models);
      }
      return true;
    }
    return false;
  };

  const bool anyGender = genderWanted[0] || genderWanted[1] || genderWanted[2];
  if (anyGender) {
    if (!registered(kGenderId) &&
        !registerFirst({{kGender, kGenderId}, {kGenderV2, kGenderId}, {kGenderLite, kGenderId}}))
      failed = true;
  } else {
    unregister(kGenderId);
  }

  if (options.ageEnabled) {
    if (!registerFirst({{kAge, kAgeId}, {kAgeXLarge, kAgeXLargeId}, {kAgeDivide, kAgeDivideId}}))
      return -1;
  } else {
    unregister(kAgeId);
    unregister(kAgeXLargeId);
    unregister(kAgeDivideId);
  }
  return failed ? -1 : 0;
}

void FaceTrackingAsync::detect(const Image& image, FaceFeaturesInternal& features,
                               const OptionsInternal& options) {
  if (options.asyncAttributes) {
    DetectInBackground(image, features, options);
  } else {
    DetectNow(image, features, options);
  }
}

void FaceTrackingAsync::detectFace(const Image& image, FaceInternal& face,
                                   const OptionsInternal& options) {
  for (const Slot slot : {kGenderLite, kGenderV2, kAge}) {
    if (m_slots[slot]) m_slots[slot]->detectFace(image, face, options);
  }
}

bool FaceTrackingAsync::GatePass(const Image& image, FaceFeaturesInternal& features,
                                 const OptionsInternal& options) {
  bool accepted = false;
  for (FaceInternal& face : features.faces) {
    for (const Entry& entry : m_vecEntries) {
      if (face.attributeStatus().emplace(entry.id, false).first->second) continue;
      if (m_pGate && m_pGate->Evaluate(image, face, options) >= 1) {
        face.qualityLevel() = 1;
        accepted = true;
      }
      break;
    }
  }
  return accepted;
}

void FaceTrackingAsync::QueueTasks(TaskQueue& queue, FaceListCopies& copies,
                                   const FaceFeaturesInternal& features, const Image& image,
                                   const OptionsInternal& options, bool perFace) {
  for (const Entry& entry : m_vecEntries) {
    const std::size_t k = copies.size();
    FaceVector copy = copyFaceList(features).faces;
    std::vector<StageTask> tasks;
    if (perFace) {
      for (std::size_t j = 0; j < copy.size(); ++j) {
        FaceInternal& face = copy[j];
        face.attributes.clear();
        const bool done = face.attributeStatus().emplace(entry.id, false).first->second;
        if (face.qualityLevel() != 0 && !done)
          tasks.push_back(FaceTask(copies, k, j, entry.detector.get(), image, options));
      }
    } else {
      tasks.push_back(ClassifierTask(copies, k, {entry.id, entry.detector.get()}, image, options));
    }
    PushUnderLock(queue, copies, std::move(copy), std::move(tasks));
  }
}

void FaceTrackingAsync::DetectNow(const Image& image, FaceFeaturesInternal& features,
                                  const OptionsInternal& options) {
  if (!GatePass(image, features, options)) return;
  TaskQueue queue;
  FaceListCopies copies;
  QueueTasks(queue, copies, features, image, options, options.instanceMode >= 2);
  const int32_t n = WorkersFor(options, TaskCount(queue));
  // A worker stops at its task's exception and keeps it; the others drain the queue.
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(std::max(n, int32_t{0})));
  auto loop = [&queue, &failures](int32_t worker) {
    try {
      drainPhaseQueues(queue, worker);
    } catch (const std::exception& e) {
      logError("concurrency exception %s", e.what());
      failures[static_cast<std::size_t>(worker)] = std::current_exception();
    } catch (...) {
      logError("concurrency exception %s", "unknown");
      failures[static_cast<std::size_t>(worker)] = std::current_exception();
    }
  };
  if (n > 1 && options.threadPool != nullptr) {
    parallelFor(options.threadPool, loop, n, n);
  } else {
    for (int32_t w = 0; w < n; ++w) loop(w);
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  mergeAttributeCopies(features, copies);
}

void FaceTrackingAsync::DetectInBackground(const Image& image, FaceFeaturesInternal& features,
                                           const OptionsInternal& options) {
  WaitForWorkers();
  mergeAttributeCopies(features, m_state.copies);
  m_state.copies.clear();
  if (!GatePass(image, features, options)) return;
  m_state.image = image.clone();
  m_state.options = options;
  if (m_pThreadPool) m_state.options.threadPool = m_pThreadPool.get();
  QueueTasks(m_state, m_state.copies, features, m_state.image, m_state.options,
             options.instanceMode >= 2);
  const int32_t pending = TaskCount(m_state);
  if (pending == 0) return;
  dispatchToWorkers(m_pThreadPool.get(), StateWorkerBody{m_state}, WorkersFor(options, pending),
                    0);
}

void FaceTrackingAsync::WaitForWorkers() {
  WaitIdle(m_pThreadPool.get());
  if (m_pThreadPool) m_pThreadPool->TakeException();
  // Tasks no worker took refer to the copies about to be replaced.
  std::lock_guard<std::mutex> hold(m_state.lock);
  TaskPhase& phase = m_state.phase(0);
  phase.queue.clear();
  phase.remaining.store(0, std::memory_order_relaxed);
}

void FaceTrackingAsync::ensureThreadPool(int32_t count) {
  if (!m_pThreadPool && (count >= 1 || m_state.options.workerCount >= 1)) {
    m_pThreadPool = std::make_shared<WorkerOnlyThreadPool>();
    m_pThreadPool->resize(std::max(count, m_state.options.workerCount), "FaceT_Async");
    m_state.options.threadPool = m_pThreadPool.get();
  }
  if (m_pThreadPool) m_pThreadPool->setCpuPowerSave(m_state.options.threadPowerSaveMode);
}

void FaceTrackingAsync::dispatchToWorkers(ThreadPool* pool,
                                          const std::function<void(int32_t)>& job, int32_t count,
                                          int32_t limit) {
  ParallelFor(pool, job, count, limit);
}

}  // namespace LVAI

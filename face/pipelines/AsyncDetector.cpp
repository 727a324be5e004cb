#include "face/pipelines/AsyncDetector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/LvaiError.h"
#include "face/detectors/box/BoxDecode.h"
#include "face/pipelines/DetectorFactory.h"
#include "face/thread/ThreadPool.h"

namespace LVAI {

namespace {

constexpr float kMergeOverlap = 0.3f;

bool hasBox(const FaceInternal& face) { return face.box[2] > 0.f && face.box[3] > 0.f; }

bool hasLandmarks(const FaceInternal& face) {
  return face.landmarks.rows() != 0 && face.landmarks.cols() != 0;
}

double overlap(const Box4f& a, const Box4f& b) {
  BoxCandidate ba{};
  ba.x = a[0];
  ba.y = a[1];
  ba.width = a[2];
  ba.height = a[3];
  BoxCandidate bb{};
  bb.x = b[0];
  bb.y = b[1];
  bb.width = b[2];
  bb.height = b[3];
  return boxOverlap(ba, bb);
}

std::size_t faceLimit(const OptionsInternal& options) {
  return static_cast<std::size_t>(std::max<int32_t>(options.maxFaceCount, 0));
}

// The shared walk of the merges: `tracked` says whether a result face with a box is already
// in the list.
template <typename Tracked>
void mergeFaces(FaceFeaturesInternal& features, const FaceFeaturesInternal& result,
                const OptionsInternal& options, bool keepBoxless, Tracked tracked) {
  const std::size_t limit = faceLimit(options);
  for (const FaceInternal& face : result.faces) {
    if (features.faces.size() >= limit) break;
    if ((face.stageFlags & 1) == 0) break;
    if (hasBox(face) ? tracked(face) : !keepBoxless) continue;
    features.faces.push_back(face);
    features.faces.back().id = features.listFlags++;
  }
}

// A face of the list with a box, and landmarks where `aligned` asks for them, overlaps it.
bool overlapsListed(const FaceFeaturesInternal& features, const FaceInternal& face,
                    float threshold, bool aligned) {
  return std::any_of(features.faces.begin(), features.faces.end(), [&](const FaceInternal& kept) {
    return hasBox(kept) && (!aligned || hasLandmarks(kept)) &&
           overlap(face.box, kept.box) > threshold;
  });
}

// Counts below 1 and sums of the interval stay inside the 32-bit range.
int32_t lostIntervalOf(const OptionsInternal& options) {
  const float value = static_cast<float>(options.detectionInterval) / options.intervalSpeedUp;
  if (std::isnan(value)) return options.detectionInterval;
  if (value >= 2147483520.f) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483520.f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

constexpr const char* kWorkerName[] = {"AsyncFD", "AsyncFDAdjust"};
constexpr const char* kNamePrefix[] = {"AsyncDetector<", "AsyncAlignmentor<"};

}  // namespace

void mergeDetectedFaces(FaceFeaturesInternal& features, const FaceFeaturesInternal& result,
                        const OptionsInternal& options) {
  mergeFaces(features, result, options, true, [&features](const FaceInternal& face) {
    return overlapsListed(features, face, kMergeOverlap, false);
  });
}

void mergeLateDetections(FaceFeaturesInternal& features, const FaceFeaturesInternal& result,
                         const OptionsInternal& options, const std::vector<TrackedBox>& seen) {
  auto stillTracked = [&features](int32_t id) {
    return std::any_of(features.faces.begin(), features.faces.end(),
                       [id](const FaceInternal& kept) { return kept.id == id; });
  };
  mergeFaces(features, result, options, true, [&](const FaceInternal& face) {
    if (overlapsListed(features, face, kMergeOverlap, false)) return true;
    return std::any_of(seen.begin(), seen.end(), [&](const TrackedBox& then) {
      return overlap(face.box, then.box) > kMergeOverlap && stillTracked(then.id);
    });
  });
}

void mergeAlignedFaces(FaceFeaturesInternal& features, const FaceFeaturesInternal& result,
                       const OptionsInternal& options, float threshold) {
  bool keepBoxless = threshold >= 0.f;
  if (!keepBoxless) {
    keepBoxless = std::none_of(features.faces.begin(), features.faces.end(), hasLandmarks);
  }
  mergeFaces(features, result, options, keepBoxless, [&](const FaceInternal& face) {
    return overlapsListed(features, face, threshold, true);
  });
}

template <AsyncStage S>
AsyncWrapper<S>::AsyncWrapper(std::unique_ptr<Detector> detector)
    : m_pDetector(std::move(detector)) {}

template <AsyncStage S>
AsyncWrapper<S>::~AsyncWrapper() {
  if (m_bRunning) stopWorker();
}

template <AsyncStage S>
int AsyncWrapper<S>::init(const OptionsInternal& options, const ModelRegistry& models) {
  // A job in progress finishes first, and none starts while the detector is initialised.
  std::lock_guard<std::mutex> work(m_mutexWork);
  m_nCpuMode.store(options.threadPowerSaveMode, std::memory_order_relaxed);
  OptionsInternal copy(options);
  copy.numThreads = 1;
  const int result = m_pDetector->init(copy, models);
  m_nLostInterval = lostIntervalOf(options);
  return result;
}

template <AsyncStage S>
void AsyncWrapper<S>::detect(const Image& image, FaceFeaturesInternal& features,
                             const OptionsInternal& options) {
  constexpr bool kAlignment = S == AsyncStage::Alignment;
  if (features.listState < 1) m_nCountdown = 0;
  if (options.asyncDetection) {
    if (m_bFailed.load(std::memory_order_acquire)) std::rethrow_exception(m_pException);
    if (m_bNoteJobFaces) {
      noteJobFaces(features);
      m_bNoteJobFaces = false;
    }
    // The job's input is the list as it came in, before this call's pick-up merge. A job
    // can only be submitted when the detector is due and the worker idle, so the copy is
    // made only then; it owns its shared records, so the worker never touches the caller's.
    const bool mayRun = !kAlignment || !features.faces.empty();
    const bool maySubmit =
        mayRun && m_nCountdown < 1 && !m_bHasWork.load(std::memory_order_relaxed);
    FaceFeaturesInternal snapshot;
    if (maySubmit) snapshot = cloneFaceList(features);

    if (m_bHasResult.load(std::memory_order_relaxed)) {
      std::unique_lock<std::mutex> result(m_mutexResult, std::try_to_lock);
      if (result.owns_lock()) {
        FaceFeaturesInternal picked = m_faces;
        m_bHasResult.store(false, std::memory_order_relaxed);
        result.unlock();
        // The result is of the job's frame; the caller's faces may have moved on since.
        if (kAlignment) {
          merge(features, picked, options);
        } else {
          mergeLateDetections(features, picked, options, m_vecJobFaces);
        }
      }
    }

    if (mayRun && m_nCountdown < 1) {
      if (!m_bRunning) startWorker();
      if (maySubmit && !m_bHasWork.load(std::memory_order_relaxed)) {
        std::unique_lock<std::mutex> work(m_mutexWork, std::try_to_lock);
        if (work.owns_lock()) {
          image.copyTo(m_image);
          m_faces = std::move(snapshot);
          // A result still waiting here is replaced by the job's input: it is lost.
          m_bHasResult.store(false, std::memory_order_relaxed);
          m_options = options;
          m_options.numThreads = 1;
          m_options.threadPool = nullptr;  // one face after another on the worker
          m_bHasWork.store(true, std::memory_order_relaxed);
          work.unlock();
          m_condWork.notify_one();
          m_nCountdown = options.detectionInterval;
          if (!kAlignment) {
            m_vecJobFaces.clear();
            noteJobFaces(features);
            m_bNoteJobFaces = true;
          }
        }
      }
    }
  } else if (m_nCountdown < 1) {
    if (m_bRunning) stopWorker();
    if (kAlignment) {
      if (!features.faces.empty()) {
        m_pDetector->detect(image, features, options);
        m_nCountdown = options.detectionInterval;
      }
    } else {
      m_faces = features;
      m_bHasResult.store(false, std::memory_order_relaxed);
      m_pDetector->detect(image, m_faces, options);
      merge(features, m_faces, options);
      m_nCountdown = options.detectionInterval;
    }
  }

  const uint64_t n = features.faces.size();
  if (n == 0 || n < m_nLastFaceCount) m_nCountdown = std::min(m_nLostInterval, m_nCountdown);
  m_nLastFaceCount = n;
  if (m_nCountdown > std::numeric_limits<int32_t>::min()) --m_nCountdown;
}

template <AsyncStage S>
void AsyncWrapper<S>::detectFace(const Image&, FaceInternal&, const OptionsInternal&) {
  logError("%s:%d error pipline", "AsyncDetector::detectFace", __LINE__);
}

template <AsyncStage S>
std::string AsyncWrapper<S>::name() const {
  return kNamePrefix[static_cast<int>(S)] + m_pDetector->name() + ">";
}

template <AsyncStage S>
void AsyncWrapper<S>::merge(FaceFeaturesInternal& features, const FaceFeaturesInternal& result,
                            const OptionsInternal& options) const {
  if (S == AsyncStage::Alignment) {
    mergeAlignedFaces(features, result, options, kMergeOverlap);
  } else {
    mergeDetectedFaces(features, result, options);
  }
}

template <AsyncStage S>
void AsyncWrapper<S>::noteJobFaces(const FaceFeaturesInternal& features) {
  for (const FaceInternal& face : features.faces) {
    if (hasBox(face)) m_vecJobFaces.push_back({face.id, face.box});
  }
}

template <AsyncStage S>
void AsyncWrapper<S>::startWorker() {
  m_bStop.store(false, std::memory_order_relaxed);
  std::promise<void> started;
  std::future<void> ready = started.get_future();
  // A thread object left over is always joined already; join defensively all the same.
  if (m_pThread && m_pThread->joinable()) m_pThread->join();
  m_nAppliedCpuMode = -1;  // a new thread runs in no mode of ours yet
  m_pThread = std::make_unique<std::thread>(&AsyncWrapper::workerLoop, this, &started);
  ready.wait();
  // The worker holds the work mutex from its start until it first waits for work: taking it
  // once here means the caller's non-blocking submission right after the start finds it free.
  std::lock_guard<std::mutex> parked(m_mutexWork);
}

template <AsyncStage S>
void AsyncWrapper<S>::stopWorker() {
  if (m_pThread && m_pThread->joinable()) {
    {
      // Under the work mutex, so the request cannot fall between the worker's flag check and
      // its wait.
      std::lock_guard<std::mutex> work(m_mutexWork);
      m_bStop.store(true, std::memory_order_relaxed);
      m_bHasWork.store(false, std::memory_order_relaxed);
    }
    m_condWork.notify_all();
    m_pThread->join();
  }
  m_bRunning = false;
}

template <AsyncStage S>
void AsyncWrapper<S>::applyCpuMode() {
  const int32_t mode = m_nCpuMode.load(std::memory_order_relaxed);
  if (mode != -1 && mode != m_nAppliedCpuMode) {
    setCpuPowerSave(mode);
    m_nAppliedCpuMode = mode;
  }
}

template <AsyncStage S>
void AsyncWrapper<S>::runJob() {
  FaceFeaturesInternal local;
  {
    std::lock_guard<std::mutex> result(m_mutexResult);
    local = m_faces;
  }
  applyCpuMode();
  m_pDetector->detect(m_image, local, m_options);
  if (!local.faces.empty()) {
    std::lock_guard<std::mutex> result(m_mutexResult);
    m_faces = std::move(local);
    m_bHasResult.store(true, std::memory_order_relaxed);
  }
}

template <AsyncStage S>
void AsyncWrapper<S>::workerLoop(std::promise<void>* started) {
  setThreadName(kWorkerName[static_cast<int>(S)]);
  std::unique_lock<std::mutex> work(m_mutexWork);
  m_bRunning = true;
  started->set_value();
  bool jobDone = false;
  try {
    applyCpuMode();
    while (!m_bStop.load(std::memory_order_relaxed)) {
      if (m_bHasWork.load(std::memory_order_relaxed)) {
        runJob();
        m_bHasWork.store(false, std::memory_order_relaxed);
        jobDone = true;
        continue;
      }
      // One yield before sleeping after a job: a job submitted right after the last one
      // finished is then often found without a wait. The job inputs are not in use here, so
      // the caller may take the mutex meanwhile. The first wait comes without one, so the
      // starter, which waits for the mutex, is let go at once.
      if (jobDone) {
        work.unlock();
        std::this_thread::yield();
        work.lock();
      }
      m_condWork.wait(work, [this] {
        return m_bStop.load(std::memory_order_relaxed) ||
               m_bHasWork.load(std::memory_order_relaxed);
      });
    }
  } catch (...) {
    m_pException = std::current_exception();
    m_bFailed.store(true, std::memory_order_release);
  }
}

template class AsyncWrapper<AsyncStage::Detection>;
template class AsyncWrapper<AsyncStage::Alignment>;

namespace {

// The wrapped detector comes from the detector factory under the wrapper's own id.
template <AsyncStage S>
std::unique_ptr<Detector> makeWrapper(int wrappedId, int arg) {
  std::unique_ptr<Detector> wrapped = createDetector(wrappedId, static_cast<unsigned>(arg));
  if (!wrapped) return nullptr;
  return std::make_unique<AsyncWrapper<S>>(std::move(wrapped));
}

}  // namespace

std::unique_ptr<Detector> createAsyncDetector1(int, int) {
  return makeWrapper<AsyncStage::Detection>(1, 0);
}
std::unique_ptr<Detector> createAsyncDetector2(int, int) {
  return makeWrapper<AsyncStage::Detection>(2, 0);
}
std::unique_ptr<Detector> createAsyncDetector3(int, int) {
  return makeWrapper<AsyncStage::Detection>(3, 0);
}
std::unique_ptr<Detector> createAsyncDetector4(int, int) {
  return makeWrapper<AsyncStage::Detection>(4, 0);
}
std::unique_ptr<Detector> createAsyncDetector5(int, int arg) {
  return makeWrapper<AsyncStage::Detection>(5, arg);
}
std::unique_ptr<Detector> createAsyncDetector6(int, int) {
  return makeWrapper<AsyncStage::Detection>(6, 0);
}
std::unique_ptr<Detector> createAsyncDetector7(int, int) {
  return makeWrapper<AsyncStage::Detection>(7, 0);
}
std::unique_ptr<Detector> createAsyncDetector8(int, int) {
  return makeWrapper<AsyncStage::Detection>(8, 0);
}
std::unique_ptr<Detector> createAsyncDetector9(int, int) {
  return makeWrapper<AsyncStage::Detection>(9, 0);
}
std::unique_ptr<Detector> createAsyncDetector10(int, int arg) {
  return makeWrapper<AsyncStage::Detection>(10, arg);
}
std::unique_ptr<Detector> createAsyncAlignmentor13(int, int) {
  return makeWrapper<AsyncStage::Alignment>(13, 0);
}
std::unique_ptr<Detector> createAsyncDetector114(int, int) {
  return makeWrapper<AsyncStage::Detection>(114, 0);
}

AsyncFactory asyncFactoryFor(int id) {
  switch (id) {
    case 1: return createAsyncDetector1;
    case 2: return createAsyncDetector2;
    case 3: return createAsyncDetector3;
    case 4: return createAsyncDetector4;
    case 5: return createAsyncDetector5;
    case 6: return createAsyncDetector6;
    case 7: return createAsyncDetector7;
    case 8: return createAsyncDetector8;
    case 9: return createAsyncDetector9;
    case 10: return createAsyncDetector10;
    case 13: return createAsyncAlignmentor13;
    case 114: return createAsyncDetector114;
    default: return nullptr;
  }
}

}  // namespace LVAI

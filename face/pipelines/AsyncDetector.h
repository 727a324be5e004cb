#pragma once
// The wrappers the tracking pipeline puts around its frame-level detectors. A wrapper runs
// its detector once every detectionInterval frames (sooner when faces were lost), either on
// the caller's thread or, with asyncDetection, on a worker thread of its own that gets its
// own copy of the frame, the faces and the options. The caller never waits for the worker:
// a job's result is merged into the caller's list on a later call.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "face/detectors/Detector.h"

namespace LVAI {

// A face id with the box its face had on one frame.
struct TrackedBox {
  int32_t id;
  Box4f box;
};

// What a wrapper does with its detector's result: merge the newly found faces, or merge
// the aligned faces (only faces with landmarks count as already tracked).
enum class AsyncStage { Detection, Alignment };

template <AsyncStage S>
class AsyncWrapper : public Detector {
 public:
  // Takes over the wrapped detector, which must not be null.
  explicit AsyncWrapper(std::unique_ptr<Detector> detector);
  // Stops and joins a running worker; a job in progress finishes first, a pending one is
  // dropped. Never throws, also after the worker ended with an exception.
  ~AsyncWrapper() override;
  AsyncWrapper(const AsyncWrapper&) = delete;
  AsyncWrapper& operator=(const AsyncWrapper&) = delete;

  // Initialises the wrapped detector with a copy of the options on one thread and takes the
  // worker's CPU mode and the lost interval (detectionInterval / intervalSpeedUp) from them;
  // the wrapped detector's result. Waits for a job in progress.
  int init(const OptionsInternal& options, const ModelRegistry& models) override;
  // Runs the wrapped detector when it is due (see the class comment) and merges its faces
  // into `features`. With asyncDetection, an exception that ended the worker is rethrown by
  // this and every later asynchronous call; a thread that cannot be started throws
  // std::system_error. Synchronously the wrapped detector's exceptions pass through.
  void detect(const Image& image, FaceFeaturesInternal& features,
              const OptionsInternal& options) override;
  // Not supported: logs "error pipline" and changes nothing.
  void detectFace(const Image& image, FaceInternal& face, const OptionsInternal& options) override;
  // "AsyncDetector<wrapped name>" or "AsyncAlignmentor<wrapped name>".
  std::string name() const override;

  Detector* wrapped() const { return m_pDetector.get(); }
  // Calls left until the wrapped detector is due (due below 1).
  int32_t countdown() const { return m_nCountdown; }
  int32_t lostInterval() const { return m_nLostInterval; }
  bool workerRunning() const { return m_bRunning; }
  // A submitted job has not finished yet.
  bool jobPending() const { return m_bHasWork.load(std::memory_order_relaxed); }

 private:
  void startWorker();
  void stopWorker();
  void workerLoop(std::promise<void>* started);
  void runJob();
  void applyCpuMode();
  void merge(FaceFeaturesInternal& features, const FaceFeaturesInternal& result,
             const OptionsInternal& options) const;
  void noteJobFaces(const FaceFeaturesInternal& features);

  Image m_image;
  FaceFeaturesInternal m_faces;
  OptionsInternal m_options;
  uint64_t m_nLastFaceCount = 0;
  int32_t m_nLostInterval = 0;
  int32_t m_nCountdown = 0;
  std::condition_variable m_condWork;
  std::mutex m_mutexWork;    // the job inputs; held by the worker except while it waits
  std::mutex m_mutexResult;  // m_faces between the worker's publication and the pick-up
  std::unique_ptr<std::thread> m_pThread;
  std::unique_ptr<Detector> m_pDetector;
  std::exception_ptr m_pException;
  std::atomic<bool> m_bFailed{false};  // m_pException is set (release/acquire)
  std::atomic<int32_t> m_nCpuMode{-1};  // set by init, read by the worker
  int32_t m_nAppliedCpuMode = -1;
  bool m_bRunning = false;
  // Relaxed flags: the data they announce is handed over under the mutexes.
  std::atomic<bool> m_bStop{false};
  std::atomic<bool> m_bHasWork{false};
  std::atomic<bool> m_bHasResult{false};
  // The caller's faces on the call that submitted the job and on the call after it, which
  // saw the job's frame; the pick-up matches the job's faces against them (caller only).
  std::vector<TrackedBox> m_vecJobFaces;
  bool m_bNoteJobFaces = false;  // the next asynchronous call adds its faces
};

using AsyncDetector = AsyncWrapper<AsyncStage::Detection>;
using AsyncAlignmentor = AsyncWrapper<AsyncStage::Alignment>;

extern template class AsyncWrapper<AsyncStage::Detection>;
extern template class AsyncWrapper<AsyncStage::Alignment>;

// Appends the faces of `result` that are new to `features`, in order, each with the next id
// of features.listFlags: it stops at maxFaceCount faces or at the first face of `result`
// whose valid-detection flag (bit 0 of stageFlags) is clear, and drops a face with a box
// that overlaps a box of `features` by more than 0.3 of the smaller area.
void mergeDetectedFaces(FaceFeaturesInternal& features, const FaceFeaturesInternal& result,
                        const OptionsInternal& options);
// The detection merge of a result computed on an earlier frame, picked up while the caller
// has moved its faces on: a result face is also already tracked when it overlaps by more than
// 0.3 the box of `seen` that a face still in `features` (by id) had around that frame.
void mergeLateDetections(FaceFeaturesInternal& features, const FaceFeaturesInternal& result,
                         const OptionsInternal& options, const std::vector<TrackedBox>& seen);
// The same walk, where only faces of `features` with landmarks can already hold a result
// face. A result face without a box is appended when threshold is 0 or more; with a
// negative threshold it is dropped when any face of `features` has landmarks.
void mergeAlignedFaces(FaceFeaturesInternal& features, const FaceFeaturesInternal& result,
                       const OptionsInternal& options, float threshold);

// The wrapper factories of the tracking pipeline, one per detector id. Each makes the
// wrapper with its wrapped detector from the detector factory; only 5 and 10, whose wrapped
// detector holds the accelerator detector, hand `arg` on. The pipeline passes 0; null when
// the detector factory gives nothing.
using AsyncFactory = std::unique_ptr<Detector> (*)(int id, int arg);
std::unique_ptr<Detector> createAsyncDetector1(int id, int arg);
std::unique_ptr<Detector> createAsyncDetector2(int id, int arg);
std::unique_ptr<Detector> createAsyncDetector3(int id, int arg);
std::unique_ptr<Detector> createAsyncDetector4(int id, int arg);
std::unique_ptr<Detector> createAsyncDetector5(int id, int arg);
std::unique_ptr<Detector> createAsyncDetector6(int id, int arg);
std::unique_ptr<Detector> createAsyncDetector7(int id, int arg);
std::unique_ptr<Detector> createAsyncDetector8(int id, int arg);
std::unique_ptr<Detector> createAsyncDetector9(int id, int arg);
std::unique_ptr<Detector> createAsyncDetector10(int id, int arg);
std::unique_ptr<Detector> createAsyncAlignmentor13(int id, int arg);
std::unique_ptr<Detector> createAsyncDetector114(int id, int arg);
// The factory of a wrapped id (1-10, 13, 114), or null for any other id.
AsyncFactory asyncFactoryFor(int id);

}  // namespace LVAI

#pragma once
// The work-sharing pieces of the landmark alignment detector: units of work handed out
// through phase-ordered queues, the per-face stage tasks, and the element-wise kernels that
// smooth each face's landmark visibility over time.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "face/detectors/Detector.h"

namespace LVAI {

// One unit of work, given the worker index of the run that takes it. It holds only
// references to objects its producer keeps alive; running an empty one throws
// std::bad_function_call.
using StageTask = std::function<void(int32_t)>;

// The tasks of one phase, and how many of them have not been taken yet, counting those still
// to be pushed.
struct TaskPhase {
  std::deque<StageTask> queue;
  std::atomic<int32_t> remaining{0};
};

// Queues of a fixed number of phases under one lock. Producers raise a phase's remaining count
// before they push the tasks it counts, lower it for each counted task they drop, and wake
// every waiting worker after pushing or lowering; workers never signal.
class PhaseQueueSet {
 public:
  explicit PhaseQueueSet(std::size_t phaseCount);
  PhaseQueueSet(const PhaseQueueSet&) = delete;
  PhaseQueueSet& operator=(const PhaseQueueSet&) = delete;

  std::size_t phaseCount() const { return m_nPhaseCount; }
  // Phase k, 0 <= k < phaseCount(); change it only under `lock`.
  TaskPhase& phase(std::size_t k) { return m_pPhases[k]; }

  // The producer's steps, each under `lock`. expect announces `count` tasks of the phase;
  // push adds one and wakes the workers; withdraw takes back `count` announced tasks that
  // will not come and wakes the workers.
  void expect(std::size_t k, int32_t count);
  void push(std::size_t k, StageTask task);
  void withdraw(std::size_t k, int32_t count);

  std::condition_variable ready;  // shared by every phase
  std::mutex lock;                // guards the queues and the producers' count changes

 private:
  std::size_t m_nPhaseCount;
  std::unique_ptr<TaskPhase[]> m_pPhases;
};

// Takes and runs the tasks of each phase in turn, with `worker` as their worker index. A
// phase ends for this worker once all its tasks are taken, so it may start on the next one
// while others still run tasks of this one. A task's exception ends the routine and reaches
// the caller, with no lock held.
void drainPhaseQueues(PhaseQueueSet& set, int32_t worker);

// The pool workers' routine over `set`, which must outlive every run of the task.
StageTask drainPhaseQueuesTask(PhaseQueueSet& set);

// Runs the detector's own phase worker routine with the worker index.
template <typename Alignmentor>
StageTask runAlignmentorWorker(Alignmentor& detector) {
  return [&detector](int32_t worker) { detector.runPhaseWorker(worker); };
}

// Runs `stage` on one face with the per-worker resources of the worker index.
StageTask runFaceStageTask(Detector& stage, const Image& image, FaceInternal& face,
                           const OptionsInternal& options);

// A stage that refines the two sides of a face separately, on worker contexts of its own.
// Each context has a lock, so no two tasks ever use one context at once.
class SideStage {
 public:
  virtual ~SideStage();

  std::size_t contextCount() const { return m_vecContextLocks.size(); }
  std::mutex& contextLock(std::size_t context) { return *m_vecContextLocks[context]; }
  // The context a worker uses: its index, reduced modulo the context count (so a single
  // context serves every worker); a negative index uses context 0.
  std::size_t contextFor(int32_t worker) const;

  // Refines side 0 or 1 (mirrored) of the face with context `context`, below contextCount().
  virtual void runSide(std::size_t context, const Image& image, FaceInternal& face,
                       const OptionsInternal& options, int32_t side) = 0;

 protected:
  // Makes one lock per worker context; the stage calls it whenever it rebuilds its contexts,
  // before any task runs.
  void setContextCount(std::size_t count);

 private:
  std::vector<std::unique_ptr<std::mutex>> m_vecContextLocks;
};

// Runs one side of `stage` on one face, in the worker's context and under its lock. A stage
// without contexts leaves the face unchanged.
StageTask runSideStageTask(SideStage& stage, const Image& image, FaceInternal& face,
                           const OptionsInternal& options, int32_t side);

// w[i] = gain * exp(-sqrt(|v[i] / scale|)), v[i] / scale taken as v[i] * (1 / scale).
FloatVector expDecayWeights(const FloatVector& v, float scale, float gain);
// y[i] = x - v[i].
FloatVector subtractFromScalar(float x, const FloatVector& v);
// out[i] = fma(a[i], b[i], c[i] * d[i]), out taking the inputs' length; out may be b. Inputs
// of different lengths leave out unchanged.
void sumOfProducts(const FloatVector& a, const FloatVector& b, const FloatVector& c,
                   const FloatVector& d, FloatVector& out);

}  // namespace LVAI

/*
 * Shares work among pool workers in phase order and evaluates small vector kernels. Producers
 * announce a count for a phase, then push its tasks; each worker walks the phases from the first,
 * taking tasks under the set's one lock and running them outside it. The task builders capture the
 * objects they work on by reference, so those must outlive the run. The kernels do not touch the
 * queues.
 */
#include "face/detectors/landmark/AlignmentStages.h"

#include <cmath>
#include <thread>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define LV_STAGES_X86_FMA 1
#endif

namespace LVAI {

namespace {

// One phase for one worker: take and run tasks until none is left to take.
void DrainPhase(PhaseQueueSet& set, TaskPhase& phase, int32_t worker) {
  for (;;) {
    StageTask task;
    {
      std::unique_lock<std::mutex> hold(set.lock);
      // The count is checked before the queue: zero means no task is left to come, while an empty
      // queue with a positive count means a push or a withdraw is still due, and either one wakes
      // this worker.
      if (phase.remaining.load(std::memory_order_acquire) == 0) return;
      if (phase.queue.empty()) {
        std::this_thread::yield();
        set.ready.wait(hold);  // a spurious wake-up only leads to another check
        continue;
      }
      task = std::move(phase.queue.front());
      phase.queue.pop_front();
      // Counted down when taken, before the run, so a task that throws cannot leave other workers
      // waiting for it.
      phase.remaining.fetch_sub(1, std::memory_order_acq_rel);
    }
    task(worker);
  }
}

// The fused sum of two products from `begin` on, element by element; out may be b.
void SumOfProductsScalar(const float* a, const float* b, const float* c, const float* d,
                         float* out, Eigen::Index begin, Eigen::Index n) {
  for (Eigen::Index i = begin; i < n; ++i) out[i] = std::fma(a[i], b[i], c[i] * d[i]);
}

#if LV_STAGES_X86_FMA
// Four lanes at a time, then the tail; each lane loads b before out is stored.
__attribute__((target("fma"))) void SumOfProductsFma(const float* a, const float* b,
                                                     const float* c, const float* d, float* out,
                                                     Eigen::Index n) {
  Eigen::Index i = 0;
  // With n = 10 the loop covers 0 to 7 and the scalar tail 8 and 9; both round c * d first and
  // then fuse, so an element's result does not depend on the path.
  for (; i + 4 <= n; i += 4) {
    const __m128 cd = _mm_mul_ps(_mm_loadu_ps(c + i), _mm_loadu_ps(d + i));
    _mm_storeu_ps(out + i, _mm_fmadd_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i), cd));
  }
  SumOfProductsScalar(a, b, c, d, out, i, n);
}

bool HasFma() {
  static const bool has = __builtin_cpu_supports("fma") != 0;
  return has;
}
#endif

}  // namespace

PhaseQueueSet::PhaseQueueSet(std::size_t phaseCount)
    : m_nPhaseCount(phaseCount), m_pPhases(new TaskPhase[phaseCount]) {}

void PhaseQueueSet::expect(std::size_t k, int32_t count) {
  std::lock_guard<std::mutex> hold(lock);
  m_pPhases[k].remaining.fetch_add(count, std::memory_order_acq_rel);
}

void PhaseQueueSet::push(std::size_t k, StageTask task) {
  {
    std::lock_guard<std::mutex> hold(lock);
    m_pPhases[k].queue.push_back(std::move(task));
  }
  // Waiters of different phases share this condition, so waking just one could pick a worker that
  // the new task does not concern.
  ready.notify_all();
}

void PhaseQueueSet::withdraw(std::size_t k, int32_t count) {
  {
    std::lock_guard<std::mutex> hold(lock);
    // May bring the count to zero with no push to follow; without the wake-up below, waiting
    // workers would sleep on.
    m_pPhases[k].remaining.fetch_sub(count, std::memory_order_acq_rel);
  }
  ready.notify_all();
}

void drainPhaseQueues(PhaseQueueSet& set, int32_t worker) {
  for (std::size_t k = 0; k < set.phaseCount(); ++k) DrainPhase(set, set.phase(k), worker);
}

StageTask drainPhaseQueuesTask(PhaseQueueSet& set) {
  return [&set](int32_t worker) { drainPhaseQueues(set, worker); };
}

StageTask runFaceStageTask(Detector& stage, const Image& image, FaceInternal& face,
                           const OptionsInternal& options) {
  return [&stage, &image, &face, &options](int32_t worker) {
    stage.detectFaceOnWorker(image, face, options, worker);
  };
}

SideStage::~SideStage() = default;

std::size_t SideStage::contextFor(int32_t worker) const {
  // Zero contexts must leave here before the modulo; worker 5 with 2 contexts gets context 1.
  if (worker <= 0 || contextCount() == 0) return 0;
  return static_cast<std::size_t>(worker) % contextCount();
}

void SideStage::setContextCount(std::size_t count) {
  m_vecContextLocks.clear();
  m_vecContextLocks.reserve(count);
  for (std::size_t k = 0; k < count; ++k)
    m_vecContextLocks.push_back(std::make_unique<std::mutex>());
}

StageTask runSideStageTask(SideStage& stage, const Image& image, FaceInternal& face,
                           const OptionsInternal& options, int32_t side) {
  return [&stage, &image, &face, &options, side](int32_t worker) {
    if (stage.contextCount() == 0) return;
    const std::size_t context = stage.contextFor(worker);
    std::lock_guard<std::mutex> hold(stage.contextLock(context));
    stage.runSide(context, image, face, options, side);
  };
}

FloatVector expDecayWeights(const FloatVector& v, float scale, float gain) {
  const float inverse = 1.0f / scale;
  // For v = 8, scale = 2 and gain = 1: sqrt(4) = 2, and exp(-2) is about 0.135.
  return (((v.array() * inverse).abs().sqrt() * -1.0f).exp() * gain).matrix();
}

FloatVector subtractFromScalar(float x, const FloatVector& v) { return (x - v.array()).matrix(); }

void sumOfProducts(const FloatVector& a, const FloatVector& b, const FloatVector& c,
                   const FloatVector& d, FloatVector& out) {
  const Eigen::Index n = a.size();
  if (b.size() != n || c.size() != n || d.size() != n) return;
  if (out.size() != n) out.resize(n);
#if LV_STAGES_X86_FMA
  if (HasFma()) {
    SumOfProductsFma(a.data(), b.data(), c.data(), d.data(), out.data(), n);
    return;
  }
#endif
  SumOfProductsScalar(a.data(), b.data(), c.data(), d.data(), out.data(), 0, n);
}

}  // namespace LVAI

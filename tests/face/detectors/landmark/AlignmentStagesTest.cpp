/*
 * Tests the phased work queues that workers drain, the tasks that run one face stage or one side
 * of it, and the vector kernels that smooth values between frames. A queue test announces tasks
 * with expect, hands them over with push and lets a worker drain the set, on a WorkerThread where
 * it may block, on the test's own thread where it must throw, or on a pool. Probe classes stand in
 * for detectors and record what a task passed them. The kernels are compared with scalar forms,
 * exactly where the arithmetic allows it.
 */
#include "face/detectors/landmark/AlignmentStages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "face/thread/ThreadPool.h"

namespace {

using LVAI::FloatVector;
using LVAI::PhaseQueueSet;
using LVAI::StageTask;

// Limits waits that are meant to succeed, so it can be long. kSettle limits checks that a worker
// is still blocked; these use up their whole 50 ms on a passing run.
constexpr auto kDeadline = std::chrono::seconds(20);
constexpr auto kSettle = std::chrono::milliseconds(50);

// Runs the routine on its own thread. A worker that never returns is reported and freed by
// taking back what every phase still counts; one that still hangs ends the test program.
class WorkerThread {
 public:
  // The packaged task catches what the routine throws and keeps it in the future; thrown straight
  // out of a std::thread it would terminate the program. The future has to be taken before the
  // task is moved into the thread.
  WorkerThread(PhaseQueueSet& set, int32_t worker) : m_set(set) {
    std::packaged_task<void()> run([&set, worker] { LVAI::drainPhaseQueues(set, worker); });
    m_done = run.get_future();
    m_thread = std::thread(std::move(run));
  }
  // After finish() has called get() the future is no longer valid, so the rescue is skipped and
  // only the join remains. If an assertion ended the test early, the future is still valid and the
  // worker gets the full deadline before its counts are taken away.
  ~WorkerThread() {
    if (m_done.valid() && m_done.wait_for(kDeadline) != std::future_status::ready) {
      ADD_FAILURE() << "the worker did not return";
      for (std::size_t k = 0; k < m_set.phaseCount(); ++k) {
        // The lock is held while a count changes, so a waiter that checks the count under the same
        // lock cannot miss the change between its check and its sleep.
        std::lock_guard<std::mutex> hold(m_set.lock);
        m_set.phase(k).remaining = 0;
      }
      m_set.ready.notify_all();
      // Joining a thread that still hangs would block forever, so the program ends with a message
      // instead.
      if (m_done.wait_for(kDeadline) != std::future_status::ready) {
        std::fprintf(stderr, "a phase worker hangs\n");
        std::abort();
      }
    }
    m_thread.join();
  }
  bool returned(std::chrono::milliseconds wait) {
    return m_done.wait_for(wait) == std::future_status::ready;
  }
  // ASSERT_TRUE only returns from this method, so on a timeout the test body runs on and the
  // future stays valid for the destructor. get() rethrows on the test's thread whatever ended the
  // routine.
  void finish() {
    ASSERT_TRUE(returned(std::chrono::duration_cast<std::chrono::milliseconds>(kDeadline)));
    m_done.get();
  }

 private:
  // Held by reference: the set has to be declared before the WorkerThread so that it outlives the
  // join.
  PhaseQueueSet& m_set;
  std::future<void> m_done;
  std::thread m_thread;
};

// Tries the lock from another thread, because calling try_lock on a std::mutex the calling thread
// already holds is undefined behaviour.
bool LockIsFree(std::mutex& lock) {
  return std::async(std::launch::async, [&lock] {
           if (!lock.try_lock()) return false;
           lock.unlock();
           return true;
         }).get();
}

// Phase 0 holds a task but counts none, so the worker passes it by and takes the one of phase 1.
// It shows that the count from expect, not the length of the queue, decides whether a phase is
// over.
TEST(PhaseQueueSet, APhaseCountedOutIsSkippedEvenWithTasksQueued) {
  PhaseQueueSet set(2);
  std::vector<int32_t> ran;
  set.push(0, [&ran](int32_t) { ran.push_back(-1); });  // never announced
  set.expect(1, 1);
  set.push(1, [&ran](int32_t worker) { ran.push_back(worker); });
  {
    // The inner scope joins the worker before ran, a plain vector it writes to, is read below.
    WorkerThread worker(set, 3);
    worker.finish();
  }
  EXPECT_EQ(ran, (std::vector<int32_t>{3}));
  EXPECT_EQ(set.phase(0).queue.size(), 1u);
  EXPECT_EQ(set.phase(1).remaining.load(), 0);
}

TEST(PhaseQueueSet, AWorkerWaitsForAnnouncedTasksThroughSpuriousWakeUps) {
  struct Case {
    std::string what;
    bool push;  // else the producer takes the announced task back
  };
  const std::vector<Case> cases = {{"a pushed task", true}, {"a withdrawn task", false}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    PhaseQueueSet set(2);
    std::atomic<int32_t> ran{-1};
    // Announced before the worker starts; with nothing counted the worker would run through both
    // phases and return at once.
    set.expect(0, 1);
    WorkerThread worker(set, 7);
    EXPECT_FALSE(worker.returned(kSettle)) << c.what;
    // The worker has to check its condition again after waking: the phase still counts one task
    // and its queue is still empty.
    set.ready.notify_all();  // nothing changed
    EXPECT_FALSE(worker.returned(kSettle)) << c.what;
    if (c.push) {
      set.push(0, [&ran](int32_t w) { ran = w; });
    } else {
      set.withdraw(0, 1);
    }
    worker.finish();
    // A pushed task stores the worker index 7. A withdrawn one leaves the initial -1, and the
    // worker returns because the count fell to 0 without a task.
    EXPECT_EQ(ran.load(), c.push ? 7 : -1) << c.what;
    EXPECT_TRUE(set.phase(0).queue.empty()) << c.what;
    EXPECT_EQ(set.phase(0).remaining.load(), 0) << c.what;
  }
}

// The phase-1 task finishes only once the second worker has run the phase-2 task.
TEST(PhaseQueueSet, AWorkerMovesOnWhileTasksOfThePhaseStillRun) {
  PhaseQueueSet set(2);
  std::promise<void> started;
  std::promise<void> laterPhaseRan;
  // Shared because the task is copied into a StageTask, and a shared_future can be copied where a
  // plain future cannot.
  std::shared_future<void> release = laterPhaseRan.get_future().share();
  std::atomic<int32_t> laterWorker{-1};
  set.expect(0, 1);
  set.expect(1, 1);
  set.push(0, [&started, release](int32_t) {
    started.set_value();
    // The wait is bounded, so a failure elsewhere does not block this worker for good. The
    // assertion returns from the task only.
    ASSERT_EQ(release.wait_for(kDeadline), std::future_status::ready);
  });
  set.push(1, [&laterPhaseRan, &laterWorker](int32_t w) {
    laterWorker = w;
    laterPhaseRan.set_value();
  });
  WorkerThread first(set, 0);
  // The second worker starts only once the first is inside the phase-0 task. It then finds that
  // phase counted out though its task still runs, since a task is counted off when it is taken.
  ASSERT_EQ(started.get_future().wait_for(kDeadline), std::future_status::ready);
  WorkerThread second(set, 1);
  // The second worker has to finish first: its task fulfils the promise that the first worker's
  // task waits for.
  second.finish();
  first.finish();
  EXPECT_EQ(laterWorker.load(), 1);
}

TEST(PhaseQueueSet, AnEmptyTaskThrowsWithTheLockFree) {
  PhaseQueueSet set(2);
  set.expect(0, 2);
  // The empty task is first in the queue, so the drain fails on it before reaching the valid one.
  set.push(0, StageTask());
  bool after = false;
  set.push(0, [&after](int32_t) { after = true; });
  EXPECT_THROW(LVAI::drainPhaseQueues(set, 0), std::bad_function_call);
  EXPECT_TRUE(LockIsFree(set.lock));
  EXPECT_FALSE(after);
  // One of the two announced tasks is counted off and removed although calling it threw, so the
  // set still matches what is left: one counted, one queued.
  EXPECT_EQ(set.phase(0).remaining.load(), 1);
  EXPECT_EQ(set.phase(0).queue.size(), 1u);
}

TEST(PhaseQueueSet, ATaskExceptionEndsTheWorkerAfterTheTaskIsDestroyed) {
  PhaseQueueSet set(3);
  auto capture = std::make_shared<int>(0);
  set.expect(1, 2);
  set.push(1, [capture](int32_t) { throw std::runtime_error("stage failed"); });
  set.push(1, [capture](int32_t) { ++*capture; });
  // Three holders: the local pointer and the copies captured by the two queued tasks.
  ASSERT_EQ(capture.use_count(), 3);
  try {
    LVAI::drainPhaseQueues(set, 2);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "stage failed");
    EXPECT_EQ(capture.use_count(), 2);  // the thrown task is gone, the other still queued
  }
  EXPECT_TRUE(LockIsFree(set.lock));
  EXPECT_EQ(*capture, 0);
  // The second task stays counted and queued for another worker; the failing worker did not go on
  // to it.
  EXPECT_EQ(set.phase(1).remaining.load(), 1);
}

// The detector's own routine over five phases, under a pool, while a producer pushes.
struct FakeAlignmentor {
  PhaseQueueSet phases{5};
  // The type has no base class, so runAlignmentorWorker below has to accept it by its members
  // rather than by inheritance.
  void runPhaseWorker(int32_t worker) { LVAI::drainPhaseQueues(phases, worker); }
};

TEST(PhaseQueueSet, WorkersOfAPoolTakeEveryTaskOnceInPhaseOrder) {
  struct Case {
    std::size_t phases;
    int32_t workers;
    int32_t tasksPerPhase;
    bool ownRoutine;  // the detector's five-phase routine, else the pool workers' one
  };
  const std::vector<Case> cases = {{5, 4, 40, true}, {2, 3, 60, false}, {5, 1, 10, true}};
  ASSERT_FALSE(cases.empty());
  LVAI::ThreadPool pool;
  pool.resize(4, "stages");
  for (const Case& c : cases) {
    FakeAlignmentor detector;
    PhaseQueueSet twoPhases(2);
    PhaseQueueSet& set = c.ownRoutine ? detector.phases : twoPhases;
    ASSERT_EQ(set.phaseCount(), c.phases);
    // One counter per task, numbered phase by phase: with 40 tasks per phase, task 7 of phase 2
    // has id 2 * 40 + 7 = 87. A lost task leaves 0 and a task run twice leaves 2.
    std::vector<std::atomic<int32_t>> runs(c.phases * static_cast<std::size_t>(c.tasksPerPhase));
    std::mutex seenLock;
    std::vector<std::vector<std::size_t>> phasesSeen(static_cast<std::size_t>(c.workers));
    std::atomic<bool> badWorker{false};
    // The counts of all phases are set before any worker starts; otherwise a worker could pass a
    // phase whose tasks have yet to be pushed.
    for (std::size_t k = 0; k < c.phases; ++k) set.expect(k, c.tasksPerPhase);
    std::thread producer([&] {
      // The last phases first, so workers wait on the early ones.
      for (std::size_t k = c.phases; k-- > 0;) {
        for (int32_t t = 0; t < c.tasksPerPhase; ++t) {
          const std::size_t id = k * static_cast<std::size_t>(c.tasksPerPhase) + t;
          // k and id are captured by value because they change or go out of scope before the task
          // runs. The rest is captured by reference and lives until the end of the loop body.
          set.push(k, [&, k, id](int32_t w) {
            // Checked before the index is used on phasesSeen, so a wrong worker index is reported
            // rather than written out of bounds.
            if (w < 0 || w >= c.workers) {
              badWorker = true;
              return;
            }
            ++runs[id];
            std::lock_guard<std::mutex> hold(seenLock);
            phasesSeen[static_cast<std::size_t>(w)].push_back(k);
          });
        }
      }
    });
    const StageTask routine = c.ownRoutine ? LVAI::runAlignmentorWorker(detector)
                                           : LVAI::drainPhaseQueuesTask(set);
    // The checks below read phasesSeen without seenLock, which relies on parallelFor returning
    // only after its last call has ended.
    LVAI::parallelFor(&pool, routine, c.workers);
    producer.join();
    EXPECT_FALSE(badWorker);
    for (std::size_t id = 0; id < runs.size(); ++id) EXPECT_EQ(runs[id].load(), 1) << id;
    // A worker runs its tasks one after another, so its list shows the order it went through the
    // phases: 0, 0, 2 passes, 2, 0 fails.
    for (const std::vector<std::size_t>& seen : phasesSeen)
      EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    for (std::size_t k = 0; k < c.phases; ++k) {
      EXPECT_TRUE(set.phase(k).queue.empty());
      EXPECT_EQ(set.phase(k).remaining.load(), 0);
    }
  }
}

// Keeps the addresses and the worker index passed to detectFaceOnWorker. The other entry points
// record nothing, so a task that went through one of them would leave null pointers and -1 and
// fail the test.
class ProbeDetector : public LVAI::Detector {
 public:
  int init(const LVAI::OptionsInternal&, const LVAI::ModelRegistry&) override { return 0; }
  void detect(const LVAI::Image&, LVAI::FaceFeaturesInternal&,
              const LVAI::OptionsInternal&) override {}
  void detectFace(const LVAI::Image&, LVAI::FaceInternal&, const LVAI::OptionsInternal&) override {
  }
  void detectFaceOnWorker(const LVAI::Image& image, LVAI::FaceInternal& face,
                          const LVAI::OptionsInternal& options, int32_t worker) override {
    seenImage = &image;
    seenFace = &face;
    seenOptions = &options;
    seenWorker = worker;
  }
  std::string name() const override { return "probe"; }

  const LVAI::Image* seenImage = nullptr;
  const LVAI::FaceInternal* seenFace = nullptr;
  const LVAI::OptionsInternal* seenOptions = nullptr;
  int32_t seenWorker = -1;
};

TEST(StageTasks, AFaceStageRunsItsDetectorOnTheFaceWithTheWorkerIndex) {
  ProbeDetector stage;
  const LVAI::Image image;
  LVAI::FaceInternal face;
  const LVAI::OptionsInternal options;
  // The address checks below hold only if the task refers to these objects instead of copies, so
  // they have to outlive it.
  const StageTask task = LVAI::runFaceStageTask(stage, image, face, options);
  task(5);
  EXPECT_EQ(stage.seenImage, &image);
  EXPECT_EQ(stage.seenFace, &face);
  EXPECT_EQ(stage.seenOptions, &options);
  EXPECT_EQ(stage.seenWorker, 5);
}

// Records which context and side each run used, and how many runs shared a context at once.
class ProbeSideStage : public LVAI::SideStage {
 public:
  // The counters get their number at construction, since a vector of atomics cannot be resized:
  // atomics can be neither copied nor moved.
  explicit ProbeSideStage(std::size_t contexts) : m_inUse(contexts) { setContextCount(contexts); }
  void runSide(std::size_t context, const LVAI::Image&, LVAI::FaceInternal& face,
               const LVAI::OptionsInternal&, int32_t side) override {
    const int32_t together = ++m_inUse[context];
    int32_t seen = m_mostAtOnce.load();
    // Keeps the largest count seen. A failed exchange loads the current maximum into seen, so the
    // loop ends either when this count is stored or when another thread has stored one at least as
    // large.
    while (together > seen && !m_mostAtOnce.compare_exchange_weak(seen, together)) {
    }
    // Holds the context for a while, so that runs which are allowed to overlap do so and are
    // counted.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    {
      // Runs on different contexts may arrive together, so the list needs a lock of its own.
      std::lock_guard<std::mutex> hold(m_runsLock);
      runs.push_back({context, side, &face});
    }
    --m_inUse[context];
  }
  struct Run {
    std::size_t context;
    int32_t side;
    const LVAI::FaceInternal* face;
  };
  std::vector<Run> runs;
  int32_t mostAtOnce() const { return m_mostAtOnce.load(); }

 private:
  std::vector<std::atomic<int32_t>> m_inUse;
  std::atomic<int32_t> m_mostAtOnce{0};
  std::mutex m_runsLock;
};

TEST(StageTasks, ASideTaskChoosesItsContextFromTheWorkerIndex) {
  struct Case {
    std::size_t contexts;
    int32_t worker;
    std::size_t context;
  };
  // The worker index wraps round the number of contexts, for example 7 % 3 = 1, and a negative
  // index goes to context 0.
  const std::vector<Case> cases = {
      {1, 0, 0}, {1, 1, 0}, {1, 6, 0}, {3, 0, 0}, {3, 1, 1},
      {3, 2, 2}, {3, 3, 0}, {3, 7, 1}, {3, -2, 0},
  };
  ASSERT_FALSE(cases.empty());
  const LVAI::Image image;
  const LVAI::OptionsInternal options;
  for (const Case& c : cases) {
    for (int32_t side : {0, 1}) {
      ProbeSideStage stage(c.contexts);
      LVAI::FaceInternal face;
      LVAI::runSideStageTask(stage, image, face, options, side)(c.worker);
      ASSERT_EQ(stage.runs.size(), 1u) << c.contexts << " contexts, worker " << c.worker;
      EXPECT_EQ(stage.runs[0].context, c.context) << c.contexts << " contexts, worker " << c.worker;
      EXPECT_EQ(stage.runs[0].side, side);
      EXPECT_EQ(stage.runs[0].face, &face);
      EXPECT_EQ(stage.contextFor(c.worker), c.context);
    }
  }
  // Without contexts there is nothing to wrap the index round, so the task has to return without
  // running the stage.
  ProbeSideStage none(0);
  LVAI::FaceInternal face;
  LVAI::runSideStageTask(none, image, face, options, 0)(0);
  EXPECT_TRUE(none.runs.empty());
}

TEST(StageTasks, NoTwoSideTasksShareAContextAtOnce) {
  LVAI::ThreadPool pool;
  pool.resize(6, "sides");
  const LVAI::Image image;
  const LVAI::OptionsInternal options;
  for (std::size_t contexts : {std::size_t{1}, std::size_t{2}}) {
    ProbeSideStage stage(contexts);
    // Sized once and not changed after the tasks are made, since they refer to its elements.
    std::vector<LVAI::FaceInternal> faces(8);
    std::vector<StageTask> tasks;
    for (LVAI::FaceInternal& face : faces)
      for (int32_t side : {0, 1})
        tasks.push_back(LVAI::runSideStageTask(stage, image, face, options, side));
    // Sixteen tasks get indices 0 to 5 from i % 6. With two contexts, tasks 0, 2 and 4 all choose
    // context 0 whichever threads run them, so the tasks themselves have to keep one another out.
    LVAI::parallelFor(
        &pool, [&tasks](int32_t i) { tasks[static_cast<std::size_t>(i)](i % 6); },
        static_cast<int32_t>(tasks.size()));
    EXPECT_EQ(stage.runs.size(), tasks.size()) << contexts;
    EXPECT_EQ(stage.mostAtOnce(), 1) << contexts;
  }
}

// The scalar forms, in double where they do not fuse.
float DecayReference(float v, float scale, float gain) {
  // The scaling stays in float and the rest runs in double. For v = 0.731 and scale 6.666666 the
  // scaled value is about 0.110, its root 0.331, and the weight 0.5798237 * exp(-0.331), about
  // 0.416.
  const double scaled = static_cast<double>(v * (1.0f / scale));
  return static_cast<float>(gain * std::exp(-std::sqrt(std::fabs(scaled))));
}

// The signs alternate, so both halves of the absolute value are used: first 0 and step 0.731 give
// 0, -0.731, 1.462, -2.193.
FloatVector Values(int n, float first, float step) {
  FloatVector v(n);
  for (int i = 0; i < n; ++i)
    v[i] = first + step * static_cast<float>(i) * ((i % 2) ? -1.0f : 1.0f);
  return v;
}

TEST(SmoothingKernels, ValuesMatchTheScalarFormsOverTheSimdBlocksAndTail) {
  // Lengths of nothing, below four, exactly four, and one past a multiple of four, so full blocks
  // and leftovers both occur.
  const std::vector<int> lengths = {0, 1, 3, 4, 5, 17};
  ASSERT_FALSE(lengths.empty());
  const float scale = 6.666666f;
  const float gain = 0.5798237f;
  for (const int n : lengths) {
    const FloatVector v = Values(n, 0.0f, 0.731f);
    const FloatVector w = LVAI::expDecayWeights(v, scale, gain);
    ASSERT_EQ(w.size(), n);
    for (int i = 0; i < n; ++i) {
      const float expected = DecayReference(v[i], scale, gain);
      EXPECT_NEAR(w[i], expected, 2e-7f + 1e-6f * expected) << "n " << n << " at " << i;
    }
    if (n > 0) {
      EXPECT_FLOAT_EQ(w[0], gain);  // exp(-0)
    }

    const FloatVector y = LVAI::subtractFromScalar(1.0f, w);
    ASSERT_EQ(y.size(), n);
    // One float subtraction has a single correctly rounded result, so the comparison is exact.
    for (int i = 0; i < n; ++i) EXPECT_EQ(y[i], 1.0f - w[i]) << "n " << n << " at " << i;

    const FloatVector a = Values(n, 0.25f, 0.5f);
    const FloatVector b = Values(n, -1.5f, 0.375f);
    const FloatVector c = Values(n, 2.0f, -0.125f);
    const FloatVector d = Values(n, 0.75f, 1.25f);
    // Starts empty, so the kernel also has to give the destination its length.
    FloatVector out;
    LVAI::sumOfProducts(a, b, c, d, out);
    ASSERT_EQ(out.size(), n);
    for (int i = 0; i < n; ++i)
      EXPECT_EQ(out[i], std::fma(a[i], b[i], c[i] * d[i])) << "n " << n << " at " << i;
  }
}

TEST(SmoothingKernels, TheWeightsFallWithTheChangeInEitherSign) {
  FloatVector v(9);
  // Zero, then pairs of equal size and opposite sign in growing order. The loop compares each pair
  // within itself and with the pair before it, the first pair with the zero.
  v << 0.0f, 0.01f, -0.01f, 1.0f, -1.0f, 10.0f, -10.0f, 1000.0f, -1000.0f;
  const FloatVector w = LVAI::expDecayWeights(v, 6.666666f, 0.5798237f);
  ASSERT_EQ(w.size(), 9);
  EXPECT_FLOAT_EQ(w[0], 0.5798237f);
  for (int i = 1; i < 9; i += 2) {
    EXPECT_FLOAT_EQ(w[i], w[i + 1]) << i;
    EXPECT_LT(w[i], w[i > 1 ? i - 2 : 0]) << i;
  }
  // For 1000 the weight is 0.5798237 * exp(-sqrt(150)), about 2.8e-6: tiny, but not flushed to
  // zero.
  EXPECT_GT(w[7], 0.0f);
  EXPECT_LT(w[7], 1e-4f);
}

// Values whose fused sum differs from the rounded products: (1 + 2^-12)^2 - 1.
TEST(SmoothingKernels, SumOfProductsFusesInPlaceOnEveryLane) {
  const float a0 = 1.0f + std::ldexp(1.0f, -12);
  // The exact square of a0 is 1 + 2^-11 + 2^-24. Rounded to float it loses the last term, so only
  // a fused sum with -1 keeps 2^-24.
  const float fused = std::ldexp(1.0f, -11) + std::ldexp(1.0f, -24);
  for (const int n : {1, 4, 5, 17}) {
    const FloatVector a = FloatVector::Constant(n, a0);
    FloatVector b = FloatVector::Constant(n, a0);
    const FloatVector c = FloatVector::Constant(n, 1.0f);
    const FloatVector d = FloatVector::Constant(n, -1.0f);
    // The destination is also the second input, so an element must be read before it is
    // overwritten.
    LVAI::sumOfProducts(a, b, c, d, b);
    ASSERT_EQ(b.size(), n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(b[i], fused) << "n " << n << " at " << i;
  }
  // The smoothing step: (1 - w) * current + w * previous, written over the current values.
  FloatVector current(5);
  current << 0.9f, 0.1f, 0.5f, 1.0f, 0.0f;
  FloatVector previous(5);
  previous << 0.8f, 0.3f, 0.5f, 0.0f, 1.0f;
  const FloatVector w = LVAI::expDecayWeights(current - previous, 6.666666f, 0.5798237f);
  const FloatVector keep = LVAI::subtractFromScalar(1.0f, w);
  // The kernel overwrites current, and the expected values need the old ones.
  const FloatVector before = current;
  LVAI::sumOfProducts(keep, current, w, previous, current);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(current[i], std::fma(keep[i], before[i], w[i] * previous[i])) << i;
  // Both frames hold 0.5 here, and the two weights add up to 1, so the value stays.
  EXPECT_FLOAT_EQ(current[2], 0.5f);
}

TEST(SmoothingKernels, InputsOfDifferentLengthsLeaveTheDestination) {
  const FloatVector four = FloatVector::Constant(4, 1.0f);
  const FloatVector three = FloatVector::Constant(3, 1.0f);
  FloatVector out = FloatVector::Constant(2, 7.0f);
  // The calls differ in which input is short, the second or the fourth, so a check of a single
  // pair of lengths would not pass both.
  LVAI::sumOfProducts(four, three, four, four, out);
  LVAI::sumOfProducts(four, four, four, three, out);
  ASSERT_EQ(out.size(), 2);
  EXPECT_EQ(out[0], 7.0f);
  const FloatVector empty;
  // Four empty inputs agree in length, so this is a normal call that shrinks the destination to 0,
  // not a refused one.
  LVAI::sumOfProducts(empty, empty, empty, empty, out);
  EXPECT_EQ(out.size(), 0);
}

}  // namespace

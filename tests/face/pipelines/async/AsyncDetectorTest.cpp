/*
 * Tests the wrappers that run a detector on the caller's thread or on a worker, and the two merges
 * that bring a late result into the tracked list. A test shares an AsyncScript with the double it
 * hands to a wrapper, calls init, then detect once per frame, and reads the script, the countdown
 * and the list. An asynchronous job is submitted by one detect, seen to start with waitCalls, let
 * go with openGate, seen to end with WaitIdle, and picked up by a later detect. The script's plain
 * fields have no lock, so they are set before the first detect. The last test puts the wrapper
 * into a tracking pipeline with a gate of its own.
 */
#include "face/pipelines/AsyncDetector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "face/detectors/attribute/FaceIdentityDetector.h"
#include "face/detectors/box/AcceleratedFaceBoxDetector.h"
#include "face/detectors/box/FaceBoxDetector.h"
#include "face/detectors/landmark/CropLandmarkDetector.h"
#include "face/pipelines/FaceTrackerSync.h"
#include "face/pipelines/PiplineDetector.h"
#include "face/thread/ThreadPool.h"
#include "face/pipelines/AsyncScriptedDetector.h"
#include "support/LogCapture.h"

namespace {

using LVAI::AsyncAlignmentor;
using LVAI::AsyncDetector;
using LVAI::FaceFeaturesInternal;
using LVAI::FaceInternal;
using LVAI::OptionsInternal;
using LVTest::AsyncScript;
using LVTest::AsyncScriptedDetector;
using LVTest::DetectedFace;

static_assert(std::is_same<LVAI::AcceleratorFaceDetector, LVAI::AcceleratedFaceBoxDetector>::value,
              "the accelerator detector's second name");

// The script is shared and not handed over, so a test can still read its record while the worker
// runs and after the wrapper is gone.
template <typename W>
std::unique_ptr<W> Wrap(const std::shared_ptr<AsyncScript>& script) {
  return std::make_unique<W>(std::make_unique<AsyncScriptedDetector>(script));
}

// With the default ratio an interval of 15 gives a lost interval of 15 / 3 = 5. The maximum of 10
// faces is more than these lists reach, so it limits a merge only where a test lowers it.
OptionsInternal Options(int32_t interval, bool async, float ratio = 3.0f) {
  OptionsInternal options;
  options.detectionInterval = interval;
  options.intervalSpeedUp = ratio;
  options.maxFaceCount = 10;
  options.asyncDetection = async;
  return options;
}

// A list in the middle of tracking: the frame counter past the warm-up.
FaceFeaturesInternal List(std::vector<FaceInternal> faces, int32_t nextId = 0) {
  FaceFeaturesInternal list;
  list.faces.assign(faces.begin(), faces.end());
  // The merges read listFlags as the next free face id: each face they append takes it and raises
  // it by one.
  list.listFlags = nextId;
  // A value below 1 would make the detector due whatever the countdown says, and the countdown
  // tests would then measure the wrong thing.
  list.listState = 5;
  return list;
}

LVAI::Image Frame() { return LVAI::Image(16, 8, LVAI::GRAY, 1); }

// The registry is static so that the returned reference stays valid after the call; the doubles
// ignore its content.
const LVAI::ModelRegistry& NoModels() {
  static const LVAI::ModelRegistry models;
  return models;
}

// Calls detect until `done` holds, at most 10 s, so that a fault fails instead of hanging.
template <typename W, typename Done>
bool DetectUntil(W& wrapper, const LVAI::Image& image, FaceFeaturesInternal& list,
                 const OptionsInternal& options, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    wrapper.detect(image, list, options);
  }
  return true;
}

// A wrapper over `script`, gated, initialised with `options` and given one frame, once the
// job of that frame has started and waits at the gate; null, with a failure, otherwise.
std::unique_ptr<AsyncDetector> StartGatedJob(const std::shared_ptr<AsyncScript>& script,
                                             const OptionsInternal& options) {
  // Set before the wrapper exists, because the worker reads this flag and no lock covers it.
  script->gated = true;
  auto wrapper = Wrap<AsyncDetector>(script);
  if (wrapper->init(options, NoModels()) != 0) {
    ADD_FAILURE() << "init failed";
    return nullptr;
  }
  // This list dies when the function returns, while the job still waits at the gate. The job
  // therefore has to work on its own copy of it.
  FaceFeaturesInternal list = List({});
  wrapper->detect(Frame(), list, options);
  if (!script->waitCalls(1)) {
    ADD_FAILURE() << "the job did not start";
    return nullptr;
  }
  return wrapper;
}

// Polls once a millisecond and gives up after 10 s. True means that no job is in progress; a
// finished result still waits inside the wrapper until the next detect picks it up.
template <typename W>
bool WaitIdle(const W& wrapper) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (wrapper.jobPending()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(AsyncDetector, InitSetsTheLostIntervalAndInitialisesTheDetectorOnOneThread) {
  struct Case {
    int32_t interval;
    float ratio;
    int32_t lost;
  };
  // The lost interval is the interval divided by the ratio with the fraction cut off: 7 / 2 = 3.5
  // gives 3, 10 / 3 gives 3, and 2 / 3 gives 0. Division by a ratio of 0 ends at the largest
  // int32_t, and a NaN ratio leaves the interval of 15 as it is.
  const std::vector<Case> cases = {
      {15, 3.0f, 5}, {7, 2.0f, 3}, {10, 3.0f, 3}, {1, 1.0f, 1}, {2, 3.0f, 0},
      // Ratios the setter would have refused: no overflow, no undefined conversion.
      {15, 0.0f, std::numeric_limits<int32_t>::max()},
      {15, std::numeric_limits<float>::quiet_NaN(), 15},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    auto script = std::make_shared<AsyncScript>();
    // A non-zero result shows two things at once: init hands back what the wrapped detector
    // returned, and the lost interval is set even when that detector fails.
    script->initResult = -3;
    auto wrapper = Wrap<AsyncDetector>(script);
    OptionsInternal options = Options(c.interval, true, c.ratio);
    // Asks for 4 threads so that the 1 seen by the wrapped detector must come from the wrapper.
    // The interval, in contrast, has to pass through unchanged.
    options.numThreads = 4;
    EXPECT_EQ(wrapper->init(options, NoModels()), -3);
    EXPECT_EQ(wrapper->lostInterval(), c.lost) << c.interval << " / " << c.ratio;
    ASSERT_EQ(script->initOptions().size(), 1u);
    EXPECT_EQ(script->initOptions()[0].numThreads, 1);
    EXPECT_EQ(script->initOptions()[0].detectionInterval, c.interval);
  }
}

// With an interval of 3 the nine calls leave the countdown at 2, 1, 0, 2, 1, 0, 2, 1, 0, and the
// detector runs on calls 0, 3 and 6.
TEST(AsyncDetector, SynchronousDetectorIsDueOnEveryNthCall) {
  for (const int32_t n : {1, 2, 3, 5, 15}) {
    auto script = std::make_shared<AsyncScript>();
    script->faces = {DetectedFace(0, 0, 10, 10)};  // the tracked face again: merged away
    auto wrapper = Wrap<AsyncDetector>(script);
    const OptionsInternal options = Options(n, false);
    ASSERT_EQ(wrapper->init(options, NoModels()), 0);
    FaceFeaturesInternal list = List({DetectedFace(0, 0, 10, 10)}, 1);
    const LVAI::Image image = Frame();
    std::vector<int> ranAt;
    for (int call = 0; call < 3 * n; ++call) {
      // Comparing the count around one call is enough here, since a synchronous run has ended by
      // the time detect returns.
      const std::size_t before = script->callCount();
      wrapper->detect(image, list, options);
      if (script->callCount() != before) ranAt.push_back(call);
      EXPECT_EQ(wrapper->countdown(), n - 1 - call % n) << n << " call " << call;
    }
    EXPECT_EQ(ranAt, (std::vector<int>{0, n, 2 * n})) << n;
    EXPECT_EQ(list.faces.size(), 1u);
    // Without asyncDetection each run has to stay on the caller's thread.
    for (const LVTest::AsyncCall& call : script->calls()) {
      EXPECT_EQ(call.thread, std::this_thread::get_id());
    }
  }
}

TEST(AsyncDetector, LosingFacesBringsTheNextDetectionForward) {
  auto script = std::make_shared<AsyncScript>();
  // The double leaves the list alone, so the face count the wrapper sees is exactly the one each
  // step sets.
  script->leaveFaces = true;
  auto wrapper = Wrap<AsyncDetector>(script);
  const OptionsInternal options = Options(15, false);  // lost interval 5
  ASSERT_EQ(wrapper->init(options, NoModels()), 0);
  const LVAI::Image image = Frame();
  const std::vector<FaceInternal> two = {DetectedFace(0, 0, 10, 10), DetectedFace(40, 0, 10, 10)};
  struct Step {
    std::size_t faces;
    int32_t countdown;
    std::size_t detections;
  };
  // Entering the sixth step the countdown is 10. The loss of a face cuts it to 5 and the call
  // takes one off, which leaves 4. The loss in the eighth step finds it at 3, already under 5, so
  // it is not raised and just falls to 2. In the last two steps a face comes back, which leaves
  // the countdown to run on normally.
  const std::vector<Step> steps = {
      {2, 14, 1}, {2, 13, 1}, {2, 12, 1}, {2, 11, 1}, {2, 10, 1},
      {1, 4, 1},  // from 2 faces to 1 with 10 left: the lost interval, less this call
      {1, 3, 1},  {0, 2, 1}, {0, 1, 1}, {0, 0, 1},
      {0, 4, 2},  // due: reloaded to 15, then cut to 5 for the empty list
      {1, 3, 2},  {1, 2, 2},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // Each step gets a new list holding the first one or two faces or none. The list carries no
    // history, so the wrapper itself has to remember the face count of the call before.
    FaceFeaturesInternal list = List(std::vector<FaceInternal>(two.begin(), two.begin() + steps[i].faces));
    wrapper->detect(image, list, options);
    EXPECT_EQ(wrapper->countdown(), steps[i].countdown) << "step " << i;
    EXPECT_EQ(script->callCount(), steps[i].detections) << "step " << i;
  }
}

TEST(AsyncDetector, FrameCounterBelowOneMakesTheDetectorDue) {
  struct Case {
    int32_t frameCounter;
    bool due;
  };
  const std::vector<Case> cases = {{-1, true}, {0, true}, {1, false}, {7, false}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    auto script = std::make_shared<AsyncScript>();
    script->leaveFaces = true;
    auto wrapper = Wrap<AsyncDetector>(script);
    const OptionsInternal options = Options(15, false);
    ASSERT_EQ(wrapper->init(options, NoModels()), 0);
    FaceFeaturesInternal list = List({DetectedFace(0, 0, 10, 10)});
    const LVAI::Image image = Frame();
    wrapper->detect(image, list, options);
    // Fixes the starting point: with 14 calls left the countdown gives no reason to run, so a
    // second detection can come only from the frame counter.
    ASSERT_EQ(wrapper->countdown(), 14);
    list.listState = c.frameCounter;
    wrapper->detect(image, list, options);
    // The first call accounts for one run. A counter of 0 or -1 adds a second one, while 1 is
    // already enough to leave the decision to the countdown.
    EXPECT_EQ(script->callCount(), c.due ? 2u : 1u) << c.frameCounter;
  }
}

// The worker takes its mutex as it starts; the caller's non-blocking submission on the call
// that started it must not lose that race, or the first detection comes a call late.
TEST(AsyncDetector, FirstCallOnANewWrapperSubmitsItsJob) {
  const OptionsInternal options = Options(15, true);
  const LVAI::Image image = Frame();
  // A lost race would show only now and then, hence the many rounds. Each needs a new wrapper,
  // because the worker is started by the first asynchronous detect.
  for (int round = 0; round < 200; ++round) {
    auto script = std::make_shared<AsyncScript>();
    script->leaveFaces = true;
    auto wrapper = Wrap<AsyncDetector>(script);
    ASSERT_EQ(wrapper->init(options, NoModels()), 0);
    FaceFeaturesInternal list = List({DetectedFace(0, 0, 10, 10)});
    wrapper->detect(image, list, options);
    ASSERT_EQ(wrapper->countdown(), 14) << "round " << round;  // submitted: reloaded to 15
    ASSERT_TRUE(script->waitCalls(1)) << "round " << round;
  }
}

TEST(AsyncDetector, AsynchronousResultIsMergedOnALaterCall) {
  auto script = std::make_shared<AsyncScript>();
  script->faces = {DetectedFace(50, 0, 10, 10), DetectedFace(0, 0, 10, 10)};
  // The closed gate keeps the job running over the second detect. That call must return without
  // waiting for it, since the gate is opened only afterwards.
  script->gated = true;
  auto wrapper = Wrap<AsyncDetector>(script);
  OptionsInternal options = Options(15, true);
  // Four threads and a pool are offered here so that the checks at the end, one thread and no
  // pool, prove that the wrapper takes both away from the job.
  options.numThreads = 4;
  LVAI::ThreadPool pool;
  options.threadPool = &pool;
  ASSERT_EQ(wrapper->init(options, NoModels()), 0);
  const LVAI::Image image = Frame();
  // The tracked box at x = 1 shares 9 of its 10 columns with the result's box at x = 0. That
  // overlap of 0.9 is far above the merge limit of 0.3.
  FaceFeaturesInternal list = List({DetectedFace(1, 0, 10, 10)}, 7);
  list.faces[0].id = 6;

  wrapper->detect(image, list, options);
  EXPECT_TRUE(wrapper->workerRunning());
  ASSERT_TRUE(script->waitCalls(1));
  EXPECT_EQ(list.faces.size(), 1u);
  wrapper->detect(image, list, options);  // the job is still running
  EXPECT_EQ(list.faces.size(), 1u);
  script->openGate();
  ASSERT_TRUE(WaitIdle(*wrapper));
  EXPECT_EQ(list.faces.size(), 1u);  // nothing reaches the list between calls
  wrapper->detect(image, list, options);

  // The face at x = 0 overlaps the tracked one and is dropped; the new one takes id 7.
  ASSERT_EQ(list.faces.size(), 2u);
  EXPECT_EQ(list.faces[0].id, 6);
  EXPECT_EQ(list.faces[1].id, 7);
  EXPECT_EQ(list.faces[1].box[0], 50.f);
  // One face was appended, so the next id moves from 7 to 8; the dropped face used up no id.
  EXPECT_EQ(list.listFlags, 8);

  const std::vector<LVTest::AsyncCall> calls = script->calls();
  ASSERT_EQ(calls.size(), 1u);
  // The job was given the tracked face as input, as a detector that works differently while
  // tracking needs it.
  EXPECT_EQ(calls[0].facesSeen, 1u);
  EXPECT_EQ(calls[0].numThreads, 1);
  EXPECT_FALSE(calls[0].hadThreadPool);
  EXPECT_NE(calls[0].thread, std::this_thread::get_id());
  EXPECT_EQ(calls[0].threadName, "AsyncFD");
}

TEST(AsyncDetector, JobGetsTheListAsItCameInBeforeThePickUp) {
  auto script = std::make_shared<AsyncScript>();
  script->faces = {DetectedFace(50, 0, 10, 10)};
  auto wrapper = Wrap<AsyncDetector>(script);
  const OptionsInternal options = Options(1, true);  // due on every call
  ASSERT_EQ(wrapper->init(options, NoModels()), 0);
  const LVAI::Image image = Frame();
  FaceFeaturesInternal list = List({});
  wrapper->detect(image, list, options);
  ASSERT_TRUE(script->waitCalls(1));
  ASSERT_TRUE(WaitIdle(*wrapper));
  wrapper->detect(image, list, options);  // picks up job 1 and submits job 2
  ASSERT_EQ(list.faces.size(), 1u);
  ASSERT_TRUE(script->waitCalls(2));
  // After the second call the list holds the face of job 1, yet job 2 saw none. The copy for the
  // job is thus made before the finished result is merged.
  EXPECT_EQ(script->calls()[1].facesSeen, 0u);
  ASSERT_TRUE(WaitIdle(*wrapper));
}

TEST(AsyncDetector, JobWithoutFacesLeavesTheListAsItIs) {
  auto script = std::make_shared<AsyncScript>();  // writes an empty list
  auto wrapper = Wrap<AsyncDetector>(script);
  // With an interval of 2 and a wait after each call, no due call finds the worker busy, so
  // several jobs run and are picked up within the six calls.
  const OptionsInternal options = Options(2, true);
  ASSERT_EQ(wrapper->init(options, NoModels()), 0);
  const LVAI::Image image = Frame();
  FaceFeaturesInternal list = List({DetectedFace(0, 0, 10, 10)}, 1);
  for (int call = 0; call < 6; ++call) {
    wrapper->detect(image, list, options);
    ASSERT_TRUE(WaitIdle(*wrapper));
  }
  // Guards the checks below: an unchanged list means something only if jobs have really run.
  EXPECT_GE(script->callCount(), 2u);
  ASSERT_EQ(list.faces.size(), 1u);
  EXPECT_EQ(list.faces[0].box[0], 0.f);
  EXPECT_EQ(list.listFlags, 1);
}

// A job's result is picked up frames after the job's frame was taken, while the tracker has
// moved its faces on. Both kinds of detector: one that keeps the list it was given and
// appends what it found, as a box detector does while tracking, and one that replaces it with
// faces numbered from 0.
TEST(AsyncDetector, LateResultKeepsTheTrackedFaceThatMovedOnMeanwhile) {
  for (const bool keepsInput : {true, false}) {
    SCOPED_TRACE(keepsInput ? "the detector keeps its input" : "the detector replaces its input");
    auto script = std::make_shared<AsyncScript>();
    FaceInternal found = DetectedFace(1, 0, 10, 10);  // the tracked face on the job's frame
    // A detector that replaces its input numbers its faces from 0, so this id says nothing about
    // the tracked face, whose id is 3.
    found.id = 0;
    script->faces = {found};
    script->appendFaces = keepsInput;
    script->gated = true;
    auto wrapper = Wrap<AsyncDetector>(script);
    const OptionsInternal options = Options(15, true);
    ASSERT_EQ(wrapper->init(options, NoModels()), 0);
    const LVAI::Image image = Frame();
    FaceFeaturesInternal list = List({DetectedFace(0, 0, 10, 10)}, 4);
    // The tracked face has id 3 and the next free id is 4. A wrongly added copy would therefore
    // show up as face 4 and move listFlags to 5.
    list.faces[0].id = 3;

    wrapper->detect(image, list, options);  // submits the job
    ASSERT_TRUE(script->waitCalls(1));
    list.faces[0].box[0] = 1;  // the tracker follows the face on the job's frame ...
    wrapper->detect(image, list, options);
    // The boxes at x = 9 and x = 1 share 2 of 10 columns. An overlap of 0.2 is under the limit of
    // 0.3, so a merge that looked only at the present position would append the same face a second
    // time.
    list.faces[0].box[0] = 9;  // ... and on the frames after it: 0.2 left of the overlap
    script->openGate();
    ASSERT_TRUE(WaitIdle(*wrapper));
    wrapper->detect(image, list, options);  // the pick-up

    ASSERT_EQ(list.faces.size(), 1u);
    EXPECT_EQ(list.faces[0].id, 3);
    // The late result must not pull the tracked box back to x = 1 either; the tracker's newer
    // position stays.
    EXPECT_EQ(list.faces[0].box[0], 9.f);
    EXPECT_EQ(list.listFlags, 4);
  }
}

// The same late pick-up still brings in a face nobody tracked and a face the tracker lost
// after the job's frame, each under a new id.
TEST(AsyncDetector, LateResultStillAddsNewFacesAndFacesLostMeanwhile) {
  for (const bool keepsInput : {true, false}) {
    SCOPED_TRACE(keepsInput ? "the detector keeps its input" : "the detector replaces its input");
    auto script = std::make_shared<AsyncScript>();
    // The box at x = 40 is the one the tracker is about to lose, and the box at x = 80 was not
    // tracked at any time.
    script->faces = {DetectedFace(40, 0, 10, 10), DetectedFace(80, 0, 10, 10)};
    script->faces[0].id = 0;
    script->faces[1].id = 1;
    script->appendFaces = keepsInput;
    script->gated = true;
    auto wrapper = Wrap<AsyncDetector>(script);
    const OptionsInternal options = Options(15, true);
    ASSERT_EQ(wrapper->init(options, NoModels()), 0);
    const LVAI::Image image = Frame();
    FaceFeaturesInternal list = List({DetectedFace(0, 0, 10, 10), DetectedFace(40, 0, 10, 10)}, 6);
    list.faces[0].id = 3;
    list.faces[1].id = 5;

    wrapper->detect(image, list, options);
    ASSERT_TRUE(script->waitCalls(1));
    // Removed after the job took its copy. With a detector that keeps its input, the result still
    // contains this face from the input as well as the newly found one.
    list.faces.pop_back();  // the tracker loses face 5
    wrapper->detect(image, list, options);
    script->openGate();
    ASSERT_TRUE(WaitIdle(*wrapper));
    wrapper->detect(image, list, options);

    ASSERT_EQ(list.faces.size(), 3u);
    // The lost face returns as 6 and not under its old id 5. It is expected once, even when the
    // result holds the box at x = 40 twice, and the new face then gets 7.
    const std::vector<std::pair<int32_t, float>> expected = {{3, 0.f}, {6, 40.f}, {7, 80.f}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(list.faces[i].id, expected[i].first) << i;
      EXPECT_EQ(list.faces[i].box[0], expected[i].second) << i;
    }
    EXPECT_EQ(list.listFlags, 8);
  }
}

TEST(AsyncDetector, SwitchingToSynchronousJoinsTheWorkerAndBackStartsAnother) {
  auto script = std::make_shared<AsyncScript>();
  script->leaveFaces = true;
  auto wrapper = Wrap<AsyncDetector>(script);
  // An interval of 1 makes each call due, so the three detect calls below account for one run
  // each.
  const OptionsInternal async = Options(1, true);
  const OptionsInternal sync = Options(1, false);
  ASSERT_EQ(wrapper->init(async, NoModels()), 0);
  const LVAI::Image image = Frame();
  FaceFeaturesInternal list = List({DetectedFace(0, 0, 10, 10)});

  wrapper->detect(image, list, async);
  EXPECT_TRUE(wrapper->workerRunning());
  // Waits until the first job has started, so that the count after the switch certainly includes
  // it.
  ASSERT_TRUE(script->waitCalls(1));
  wrapper->detect(image, list, sync);
  EXPECT_FALSE(wrapper->workerRunning());
  ASSERT_EQ(script->callCount(), 2u);  // the joined worker's job, then this call's own run
  EXPECT_EQ(script->calls()[1].thread, std::this_thread::get_id());
  wrapper->detect(image, list, async);
  EXPECT_TRUE(wrapper->workerRunning());
  ASSERT_TRUE(script->waitCalls(3));
  EXPECT_NE(script->calls()[2].thread, std::this_thread::get_id());
  EXPECT_EQ(script->calls()[2].threadName, "AsyncFD");
  ASSERT_TRUE(WaitIdle(*wrapper));
}

// The alignment stage works on faces that are already there. With none it starts no worker, and
// since nothing runs the countdown is not reloaded: it goes from 0 to -1, -2, -3 and -4.
TEST(AsyncAlignmentor, EmptyListRunsNothingAndStillCountsDown) {
  for (const bool async : {true, false}) {
    auto script = std::make_shared<AsyncScript>();
    auto wrapper = Wrap<AsyncAlignmentor>(script);
    const OptionsInternal options = Options(15, async);
    ASSERT_EQ(wrapper->init(options, NoModels()), 0);
    const LVAI::Image image = Frame();
    FaceFeaturesInternal list = List({});
    for (int call = 1; call <= 4; ++call) {
      wrapper->detect(image, list, options);
      EXPECT_EQ(wrapper->countdown(), -call) << async;
    }
    EXPECT_FALSE(wrapper->workerRunning()) << async;
    EXPECT_EQ(script->callCount(), 0u) << async;
  }
}

TEST(AsyncAlignmentor, SynchronousStageRunsOnTheCallersListWithoutAMerge) {
  auto script = std::make_shared<AsyncScript>();
  FaceInternal aligned = DetectedFace(0, 0, 10, 10);
  // An id unlike the list's next id of 4 tells the two paths apart. The stage's own list must come
  // through with id 9; a merge would have dropped the face or renumbered it to 4.
  aligned.id = 9;
  aligned.landmarks = LVAI::PointMatrix::Zero(142, 2);
  script->faces = {aligned};
  auto wrapper = Wrap<AsyncAlignmentor>(script);
  const OptionsInternal options = Options(15, false);
  ASSERT_EQ(wrapper->init(options, NoModels()), 0);
  FaceFeaturesInternal list = List({DetectedFace(0, 0, 10, 10)}, 4);
  wrapper->detect(Frame(), list, options);
  ASSERT_EQ(list.faces.size(), 1u);
  EXPECT_EQ(list.faces[0].id, 9);
  EXPECT_EQ(list.faces[0].landmarks.rows(), 142);
  EXPECT_EQ(list.listFlags, 4);
}

// Covers the path through the worker, where the outcome is merged and does not replace the
// caller's list.
TEST(AsyncAlignmentor, AsynchronousResultTakesTheAlignmentMerge) {
  auto script = std::make_shared<AsyncScript>();
  FaceInternal aligned = DetectedFace(0, 0, 10, 10);
  aligned.landmarks = LVAI::PointMatrix::Zero(142, 2);
  script->faces = {aligned};
  auto wrapper = Wrap<AsyncAlignmentor>(script);
  const OptionsInternal options = Options(15, true);
  ASSERT_EQ(wrapper->init(options, NoModels()), 0);
  const LVAI::Image image = Frame();
  // The result has the same box as the tracked face, an overlap of 1, and the tracked face has
  // landmarks, so it counts against the result.
  FaceFeaturesInternal list = List({aligned}, 3);  // tracked with landmarks: result dropped
  wrapper->detect(image, list, options);
  ASSERT_TRUE(script->waitCalls(1));
  // The worker of this wrapper carries another thread name than the "AsyncFD" of AsyncDetector.
  EXPECT_EQ(script->calls()[0].threadName, "AsyncFDAdjust");
  ASSERT_TRUE(WaitIdle(*wrapper));
  wrapper->detect(image, list, options);
  EXPECT_EQ(list.faces.size(), 1u);
  EXPECT_EQ(list.listFlags, 3);
}

TEST(AsyncDetector, WorkerExceptionIsRethrownByEveryAsynchronousCall) {
  for (const bool alignment : {false, true}) {
    auto script = std::make_shared<AsyncScript>();
    // The double builds its message from this name, which gives the "scripted failed" checked
    // below.
    script->name = "scripted";
    script->throwOnDetect = true;
    // Held by the base type so that one test body serves both wrapper types.
    std::unique_ptr<LVAI::Detector> wrapper;
    if (alignment) {
      wrapper = Wrap<AsyncAlignmentor>(script);
    } else {
      wrapper = Wrap<AsyncDetector>(script);
    }
    const OptionsInternal options = Options(1, true);
    ASSERT_EQ(wrapper->init(options, NoModels()), 0);
    const LVAI::Image image = Frame();
    FaceFeaturesInternal list = List({DetectedFace(0, 0, 10, 10)});
    wrapper->detect(image, list, options);
    ASSERT_TRUE(script->waitCalls(1));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool thrown = false;
    // waitCalls tells that the job has started, not that its exception has been stored. Which
    // detect call is the first to throw is open, so the loop calls until one does.
    while (!thrown && std::chrono::steady_clock::now() < deadline) {
      try {
        wrapper->detect(image, list, options);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "scripted failed");
        thrown = true;
      }
    }
    ASSERT_TRUE(thrown) << alignment;
    // The stored exception is not used up by the first rethrow: each further asynchronous call has
    // to throw it again.
    for (int call = 0; call < 3; ++call) {
      EXPECT_THROW(wrapper->detect(image, list, options), std::runtime_error) << alignment;
    }
    EXPECT_EQ(script->callCount(), 1u);  // the ended worker takes no further job
    EXPECT_EQ(list.faces.size(), 1u);
    // Destruction has to join a worker that has already ended and must not let the stored
    // exception out.
    EXPECT_NO_THROW(wrapper.reset());
  }
}

TEST(AsyncDetector, DestructionJoinsAWorkerWithAJobInProgress) {
  auto script = std::make_shared<AsyncScript>();
  const OptionsInternal options = Options(15, true);
  auto wrapper = StartGatedJob(script, options);
  ASSERT_NE(wrapper, nullptr);
  // Another thread has to open the gate, because reset blocks this one until the job ends. The
  // delay makes it likely that reset is already waiting by then.
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    script->openGate();
  });
  wrapper.reset();  // waits for the job, then joins
  opener.join();
  EXPECT_EQ(script->callCount(), 1u);
}

TEST(AsyncDetector, InitWaitsForTheJobInProgress) {
  auto script = std::make_shared<AsyncScript>();
  const OptionsInternal options = Options(15, true);
  auto wrapper = StartGatedJob(script, options);
  ASSERT_NE(wrapper, nullptr);
  std::atomic<bool> initDone{false};
  // The second init runs on its own thread because it blocks until the gate opens, and this thread
  // is the one that opens it.
  std::thread again([&] {
    wrapper->init(options, NoModels());
    initDone = true;
  });
  // Gives an init that did not wait enough time to finish and set the flag.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(initDone);  // the wrapped detector is not initialised under a running job
  script->openGate();
  again.join();
  // One init came from StartGatedJob and one from the thread above, which went through once the
  // job had ended.
  EXPECT_EQ(script->initOptions().size(), 2u);
}

TEST(AsyncDetector, SingleFaceDetectionIsRefused) {
  auto script = std::make_shared<AsyncScript>();
  auto wrapper = Wrap<AsyncDetector>(script);
  FaceInternal face = DetectedFace(1, 2, 3, 4);
  lvtest::LogCapture log;
  wrapper->detectFace(Frame(), face, Options(15, false));
  // The text is matched as the wrapper logs it, spelling included. The call is turned down with
  // this message alone: the face keeps its box and the wrapped detector is not reached.
  EXPECT_TRUE(log.Contains("error pipline"));
  EXPECT_EQ(face.box, (LVAI::Box4f{1, 2, 3, 4}));
  EXPECT_EQ(script->callCount(), 0u);
}

// Each case is merged into a list of two tracked faces, a 10 x 10 box at the origin and an empty
// box at (100, 100), with 5 as the next id.
struct MergeCase {
  const char* what;
  std::vector<FaceInternal> result;
  int32_t maxFaces;
  std::vector<float> addedX;  // box x of the faces appended, in order
};

TEST(AsyncDetector, DetectionMergeAddsOnlyNewValidFacesUpToTheMaximum) {
  // Clears the bit that DetectedFace sets. The merge stops at such a face and does not skip it,
  // which is why the valid face at x = 50 behind it is not added.
  auto invalid = [](FaceInternal f) {
    f.stageFlags = 0;
    return f;
  };
  // Overlap is the shared area divided by the smaller box's area. A box at x = 7 shares 30 of 100,
  // exactly 0.3, and is added; at 6.9 it shares 31 and is dropped. The 4 x 4 box lies wholly
  // inside the tracked one, so its overlap is 1, although it covers just 16 of 100. An empty box
  // overlaps nothing. The maximum counts tracked faces too: a limit of 4 leaves room for two more.
  const std::vector<MergeCase> cases = {
      {"overlap exactly 0.3 is added", {DetectedFace(7, 0, 10, 10)}, 10, {7}},
      {"overlap above 0.3 is dropped", {DetectedFace(6.9f, 0, 10, 10)}, 10, {}},
      {"a touching box is added", {DetectedFace(10, 0, 10, 10)}, 10, {10}},
      {"overlap by the smaller box", {DetectedFace(2, 2, 4, 4)}, 10, {}},
      {"an empty box is added", {DetectedFace(3, 3, 0, 10)}, 10, {3}},
      {"a box over a tracked empty box", {DetectedFace(100, 100, 10, 10)}, 10, {100}},
      {"the walk ends at an invalid face",
       {DetectedFace(30, 0, 5, 5), invalid(DetectedFace(40, 0, 5, 5)), DetectedFace(50, 0, 5, 5)},
       10,
       {30}},
      {"nothing beyond the maximum",
       {DetectedFace(30, 0, 5, 5), DetectedFace(40, 0, 5, 5), DetectedFace(50, 0, 5, 5)},
       4,
       {30, 40}},
      {"a full list takes nothing", {DetectedFace(30, 0, 5, 5)}, 2, {}},
      {"no maximum takes nothing", {DetectedFace(30, 0, 5, 5)}, 0, {}},
  };
  ASSERT_FALSE(cases.empty());
  for (const MergeCase& c : cases) {
    FaceFeaturesInternal list = List({DetectedFace(0, 0, 10, 10), DetectedFace(100, 100, 0, 0)}, 5);
    list.faces[0].id = 3;
    list.faces[1].id = 4;
    OptionsInternal options = Options(15, false);
    options.maxFaceCount = c.maxFaces;
    FaceFeaturesInternal result = List(c.result);
    LVAI::mergeDetectedFaces(list, result, options);
    ASSERT_EQ(list.faces.size(), 2 + c.addedX.size()) << c.what;
    for (std::size_t i = 0; i < c.addedX.size(); ++i) {
      // The tracked faces keep places 0 and 1, so appended faces start at place 2 and their ids at
      // 5.
      EXPECT_EQ(list.faces[2 + i].box[0], c.addedX[i]) << c.what;
      EXPECT_EQ(list.faces[2 + i].id, static_cast<int32_t>(5 + i)) << c.what;
    }
    EXPECT_EQ(list.listFlags, static_cast<int32_t>(5 + c.addedX.size())) << c.what;
  }
}

TEST(AsyncAlignmentor, AlignmentMergeCountsOnlyFacesWithLandmarks) {
  // Gives a face a landmark matrix of 142 rows. The values are zero, as these cases depend on the
  // matrix being there and not on its points.
  auto withLandmarks = [](FaceInternal f) {
    f.landmarks = LVAI::PointMatrix::Zero(142, 2);
    return f;
  };
  struct Case {
    const char* what;
    bool trackedHasLandmarks;
    FaceInternal result;
    float threshold;
    bool added;
  };
  // The tracked box is 10 x 10 at the origin. A result at x = 1 overlaps it by 0.9, yet is added
  // if the tracked face has no landmarks, since such a face is not compared. An empty box has
  // overlap 0, and a face is dropped when its overlap is above the threshold: 0 > 0 fails, so it
  // is added, while 0 > -1 holds and drops it. With nothing aligned there is no comparison, and
  // even -1 lets it in.
  const std::vector<Case> cases = {
      {"over an aligned face", true, DetectedFace(1, 0, 10, 10), 0.3f, false},
      {"over a face without landmarks", false, DetectedFace(1, 0, 10, 10), 0.3f, true},
      {"exactly 0.3 over an aligned face", true, DetectedFace(7, 0, 10, 10), 0.3f, true},
      {"an empty box", true, DetectedFace(1, 0, 0, 0), 0.3f, true},
      {"an empty box, threshold 0", true, DetectedFace(1, 0, 0, 0), 0.0f, true},
      {"an empty box, negative threshold", true, DetectedFace(1, 0, 0, 0), -1.0f, false},
      {"an empty box, negative threshold, nothing aligned", false, DetectedFace(1, 0, 0, 0), -1.0f,
       true},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    FaceInternal tracked = DetectedFace(0, 0, 10, 10);
    if (c.trackedHasLandmarks) tracked = withLandmarks(tracked);
    FaceFeaturesInternal list = List({tracked}, 2);
    const FaceFeaturesInternal result = List({withLandmarks(c.result)});
    LVAI::mergeAlignedFaces(list, result, Options(15, false), c.threshold);
    ASSERT_EQ(list.faces.size(), c.added ? 2u : 1u) << c.what;
    if (c.added) {
      EXPECT_EQ(list.faces[1].id, 2) << c.what;
    }
  }
}

// A function template, so that each case can store the check for its type as a plain function
// pointer. A class derived from T passes as well.
template <typename T>
bool IsA(LVAI::Detector* detector) {
  return dynamic_cast<T*>(detector) != nullptr;
}

TEST(AsyncDetector, FactoriesWrapTheDetectorOfTheirId) {
  struct Case {
    int id;
    bool alignment;
    std::string name;  // empty: "AsyncDetector<" + the wrapped name + ">"
    bool (*wrappedIs)(LVAI::Detector*);
  };
  const std::vector<Case> cases = {
      {1, false, "", &IsA<LVAI::FaceBoxKeyPointDetector>},
      {2, false, "", &IsA<LVAI::FaceBoxKeyPointDetectorXL>},
      {3, false, "", &IsA<LVAI::FaceBoxKeyPointDetector2XL>},
      {4, false, "", &IsA<LVAI::FaceBoxKeyPointDetector3XL>},
      {5, false, "", &IsA<LVAI::AcceleratedFaceBoxKeyPointDetector>},
      {6, false, "AsyncDetector<Face Detector base yolo (OC)>",
       &IsA<LVAI::FaceBoxDetector>},
      {7, false, "AsyncDetector<Face X-Large Detector base yolo (OC)>",
       &IsA<LVAI::FaceBoxDetectorXL>},
      {8, false, "AsyncDetector<Face 2X-Large Detector base yolo (OC)>",
       &IsA<LVAI::FaceBoxDetector2XL>},
      {9, false, "AsyncDetector<Face 3X-Large Detector base yolo (OC V6)>",
       &IsA<LVAI::FaceBoxDetector3XL>},
      {10, false, "AsyncDetector<>", &IsA<LVAI::AcceleratorFaceDetector>},
      {13, true, "AsyncAlignmentor<>", &IsA<LVAI::CropLandmarkDetector>},
      {114, false, "AsyncDetector<FaceIdentityDetector>",
       &IsA<LVAI::FaceIdentityDetector>},
  };
  // Fixes the size of the table, so that a case lost in an edit is noticed.
  ASSERT_EQ(cases.size(), 12u);
  for (const Case& c : cases) {
    const LVAI::AsyncFactory factory = LVAI::asyncFactoryFor(c.id);
    ASSERT_NE(factory, nullptr) << c.id;
    const std::unique_ptr<LVAI::Detector> detector = factory(c.id, 0);
    ASSERT_NE(detector, nullptr) << c.id;
    // Points into the wrapper, which keeps ownership, so it must not be used after detector is
    // destroyed at the end of the round.
    LVAI::Detector* wrapped = nullptr;
    // Each wrapper type is cast to on its own; a factory that returned the other wrapper for an id
    // would fail here.
    if (c.alignment) {
      auto* w = dynamic_cast<AsyncAlignmentor*>(detector.get());
      ASSERT_NE(w, nullptr) << c.id;
      wrapped = w->wrapped();
    } else {
      auto* w = dynamic_cast<AsyncDetector*>(detector.get());
      ASSERT_NE(w, nullptr) << c.id;
      wrapped = w->wrapped();
    }
    EXPECT_TRUE(c.wrappedIs(wrapped)) << c.id;
    const std::string name =
        c.name.empty() ? "AsyncDetector<" + wrapped->name() + ">" : c.name;
    EXPECT_EQ(detector->name(), name) << c.id;
  }
  // Ids next to and between the wrapped ones, along with 0 and -1, must give no factory.
  for (const int id : {0, 11, 12, 14, 33, 39, 103, 113, 115, -1}) {
    EXPECT_EQ(LVAI::asyncFactoryFor(id), nullptr) << id;
  }
}

// The tracking pipeline with its box detector behind the wrapper, each detection reaching the
// pipeline a fixed number of frames after the frame it was computed on, and a landmark stage
// that follows every face it finds near the true face, as an alignment network locks on from
// a nearby crop. The frame's number travels in its first pixel.
namespace late {

// In 5 frames of 4 pixels the face moves 20 pixels, a whole box side. A result picked up that late
// only touches the present box, so comparing it with that box alone would take it for a new face.
constexpr int kLag = 5;  // frames from a job's frame to its pick-up
constexpr int kFrames = 40;
constexpr float kSide = 20.f;
constexpr float kStep = 4.f;  // the face's move per frame

LVAI::Box4f TrueBox(int frame) { return {8.f + kStep * static_cast<float>(frame), 8.f, kSide, kSide}; }
// The number is stored in one byte, so it can go up to 255; the 40 frames of the test fit.
int FrameOf(const LVAI::Image& image) { return image.data[0][0]; }

// The jobs the box detector started (their frames) and how many of them the test let finish.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> jobFrames;
  // Counts jobs, not frames: the n-th job started may go on once released is at least n.
  std::size_t released = 0;
};

// Finds the true face as the box detector does while tracking: it keeps the faces it was
// given and appends the face unless it overlaps one of them. Each job holds until released
// (at most 10 s, so that a fault fails instead of hanging).
class LateBoxDetector : public LVAI::Detector {
 public:
  explicit LateBoxDetector(std::shared_ptr<Gate> gate) : m_pGate(std::move(gate)) {}
  int init(const OptionsInternal&, const LVAI::ModelRegistry&) override { return 0; }
  void detect(const LVAI::Image& image, FaceFeaturesInternal& features,
              const OptionsInternal& options) override {
    // Read before the job is entered in the gate. The test waits for that entry before it writes
    // the next number into the same image.
    const int frame = FrameOf(image);
    {
      std::unique_lock<std::mutex> lock(m_pGate->mutex);
      m_pGate->jobFrames.push_back(frame);
      // The job's own number, counted from 1. It is taken under the lock together with the entry,
      // so it matches the place in jobFrames.
      const std::size_t job = m_pGate->jobFrames.size();
      m_pGate->changed.notify_all();
      m_pGate->changed.wait_for(lock, std::chrono::seconds(10),
                                [&] { return m_pGate->released >= job; });
    }
    FaceFeaturesInternal found;
    const LVAI::Box4f box = TrueBox(frame);
    found.faces.push_back(DetectedFace(box[0], box[1], box[2], box[3]));
    // The face is added to the list the job was given, so the input faces stay in the result and a
    // face that overlaps one of them is not added.
    LVAI::mergeDetectedFaces(features, found, options);
  }
  void detectFace(const LVAI::Image&, FaceInternal&, const OptionsInternal&) override {}
  std::string name() const override { return "late boxes"; }

 private:
  std::shared_ptr<Gate> m_pGate;
};

// Moves every face within two box sides of the true face onto it; loses the others.
class FollowingStage : public LVAI::Detector {
 public:
  int init(const OptionsInternal&, const LVAI::ModelRegistry&) override { return 0; }
  void detect(const LVAI::Image& image, FaceFeaturesInternal& features,
              const OptionsInternal&) override {
    const LVAI::Box4f truth = TrueBox(FrameOf(image));
    for (FaceInternal& face : features.faces) {
      // A box that is 5 frames late lies 20 pixels behind, within the limit of 40. A face wrongly
      // added from it would be moved onto the true face and stay there as a second one, which
      // makes the mistake visible in the ids.
      const bool near = std::abs(face.box[0] - truth[0]) < 2 * kSide &&
                        std::abs(face.box[1] - truth[1]) < 2 * kSide;
      if (near) face.box = truth;
      face.confidence = near ? 0.9f : 0.f;
    }
  }
  void detectFace(const LVAI::Image&, FaceInternal&, const OptionsInternal&) override {}
  std::string name() const override { return "following"; }
};

// Supplies the doubles through MakeDetector, so that the real tracking pipeline runs with a gated
// box detector and the following stage.
class LateTracker : public LVAI::FaceTrackerSync {
 public:
  // Lets every job finish, so that the wrapper's worker can be joined.
  ~LateTracker() override {
    {
      std::lock_guard<std::mutex> lock(gate->mutex);
      // The largest size_t is at least as high as any job number, so a job that waits now or
      // starts later passes. This body runs before the base class is destroyed.
      gate->released = static_cast<std::size_t>(-1);
    }
    gate->changed.notify_all();
  }

  // Shared with the box detector, which may still use it after this member has been destroyed.
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  // Does not own the wrapper. It stays null until MakeDetector is asked for id 6, which is why the
  // test checks it after Prepare.
  AsyncDetector* boxes = nullptr;

 protected:
  std::unique_ptr<LVAI::Detector> MakeDetector(int id) override {
    if (id == 6) {
      auto wrapper = std::make_unique<AsyncDetector>(std::make_unique<LateBoxDetector>(gate));
      // The address is noted before the ownership moves to the caller.
      boxes = wrapper.get();
      return wrapper;
    }
    if (id == 33) return std::make_unique<FollowingStage>();
    return nullptr;
  }
};

}  // namespace late

TEST(AsyncDetector, TrackedFaceKeepsItsIdWhileDetectionsArriveFramesLate) {
  late::LateTracker tracker;
  tracker.AddDetector(6, NoModels(), true).AddDetector(33, NoModels(), true);
  OptionsInternal& options = tracker.GetOptions();
  options.asyncDetection = true;
  // Longer than the lag of 5 frames, so a detection can arrive within one interval.
  options.setDetectionInterval(7);
  options.setIntervalSpeedUp(1.5f);
  ASSERT_EQ(tracker.Prepare(), 0);
  ASSERT_NE(tracker.boxes, nullptr);
  late::Gate& gate = *tracker.gate;

  // Wide enough for the whole run: on frame 39 the box starts at 8 + 4 * 39 = 164 and ends at 184.
  LVAI::Image image(256, 48, LVAI::GRAY, 1);
  ASSERT_FALSE(image.empty());
  FaceFeaturesInternal out;
  std::vector<std::vector<int32_t>> ids;
  for (int frame = 0; frame < late::kFrames; ++frame) {
    image.data[0][0] = static_cast<unsigned char>(frame);
    ASSERT_EQ(tracker.Detect(image, out), 0);
    // Adds an entry for each frame, even one without faces, so that the index into ids is the
    // frame number.
    ids.emplace_back();
    for (const FaceInternal& face : out.faces) ids.back().push_back(face.id);
    if (!tracker.boxes->jobPending()) continue;
    // The job runs until the frame before its pick-up, and has finished when that comes.
    std::unique_lock<std::mutex> lock(gate.mutex);
    // A pending job that is not yet released must appear as one entry more than released. Waiting
    // for it also makes sure the job has read its frame number from the image.
    ASSERT_TRUE(gate.changed.wait_for(lock, std::chrono::seconds(10),
                                      [&] { return gate.jobFrames.size() > gate.released; }));
    // The job of frame 0 is held through frames 0 to 3, where the difference is 1 to 4. It is
    // released at the end of frame 4, so that the Detect call of frame 5 picks it up.
    if (frame + 1 - gate.jobFrames.back() < late::kLag) continue;
    ++gate.released;
    gate.changed.notify_all();
    // The job needs this mutex to come out of its wait. With the lock still held, WaitIdle would
    // run into its time limit.
    lock.unlock();
    // Without this wait the result might miss the next Detect call, and the lag would vary from
    // run to run.
    ASSERT_TRUE(WaitIdle(*tracker.boxes));
  }

  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    EXPECT_GE(gate.jobFrames.size(), 4u);  // several late detections while the face is tracked
  }
  int first = -1;
  for (int frame = 0; frame < late::kFrames && first < 0; ++frame) {
    if (!ids[static_cast<std::size_t>(frame)].empty()) first = frame;
  }
  // Until the job of frame 0 is picked up on frame 5 the list has to be empty.
  ASSERT_EQ(first, late::kLag);  // the first detection's own pick-up
  for (int frame = first; frame < late::kFrames; ++frame) {
    // Exactly one face with id 0 on each frame: a second entry would be a late box taken for a new
    // face, and another id would mean that the track was lost and started again.
    EXPECT_EQ(ids[static_cast<std::size_t>(frame)], std::vector<int32_t>{0}) << "frame " << frame;
  }
}

}  // namespace

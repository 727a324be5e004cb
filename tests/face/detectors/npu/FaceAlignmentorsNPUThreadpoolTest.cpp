/*
 * Checks how the aggregator schedules its sub-detectors: which ones init creates, on which worker
 * and thread a frame runs them, and how a frame ends on success or on an exception. TestAggregator
 * overrides the factory methods so that init receives fakes, and the fakes write their calls into
 * one shared Journal. A test usually sets options, calls init with a registry of model numbers,
 * runs a frame through DetectOrHang and then reads the Journal. The Journal can also make a chosen
 * call throw, hold calls until enough of them overlap, or write results into a face. The last test
 * uses the plain aggregator with its own classes instead.
 */
#include "face/detectors/npu/FaceAlignmentorsNPUThreadpool.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "face/detectors/parsing/FaceParsingV2Detector.h"
#include "face/detectors/refine/AccelForeheadDetector.h"
#include "face/detectors/refine/EyeNpuDetector.h"
#include "face/detectors/refine/MouthNpuDetector.h"
#include "face/detectors/RefinementGroupTestSupport.h"
#include "face/thread/ThreadPool.h"
#include "support/LogCapture.h"

namespace {

using Aggregator = LVAI::FaceAlignmentorsNPUThreadpool;

// One call of a sub-detector as the fakes saw it.
struct Event {
  std::string who;   // "align34", "mouth", "mouthNpu", ...
  std::string what;  // "run", "prepare", "network", "finish", "ensure", "get", "init", "face"
  int face = -1;     // the face's id (or the count / index of ensure and get)
  // Worker argument the call received, or -1 for calls that have none, such as ensure and get.
  int worker = -1;
  // Eye side handed to RefineEye; it stays -1 for the other calls.
  int side = -1;
  // Copy of enableMouthMask from the options of this very call, so a test can see when the
  // aggregator passed one face different options from another.
  bool mask = false;
  std::string thread;  // the thread's name
};

// The buffer is zeroed first, so a failed lookup gives an empty string. Tests compare names to
// tell pool threads from the thread that called detect.
std::string ThreadName() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

// What the fakes share: their calls, their concurrency, what they write into the face, what
// makes them throw, and a call that waits for others of its kind.
struct Journal {
  using Write = std::function<void(LVAI::FaceInternal&)>;

  // Guards the events and the gather counters, which loops and pool threads change at the same
  // time. It is not recursive, so code that holds it must not call Of, Add or Concurrency.
  std::mutex lock;
  std::vector<Event> events;
  std::map<std::string, std::size_t> concurrency;  // 8 when absent
  // Apply reads this map without the lock, which is why it may change only while no frame is
  // running.
  std::map<std::string, Write> writes;             // by "who what", set between frames
  // Read outside the lock like the writes, so set it before a frame starts. An empty throwWho
  // matches none of the fakes, because they all have a name.
  std::string throwWho, throwWhat;                 // this call throws ...
  int throwFace = -1;                              // ... on this face (any for -1)
  std::string gatherWho, gatherWhat;  // this call waits until `gatherCount` of them run at once
  std::size_t gatherCount = 0;
  // Only ever grows. Once it has reached gatherCount, later calls of the same kind pass without
  // waiting.
  std::size_t gathered = 0;
  // Set when a waiting call gave up, which means fewer calls overlapped than the test expected.
  bool gatherTimedOut = false;
  std::condition_variable gatherMet;

  // Records the call, then waits if it belongs to the gathered kind, then throws if it is the
  // chosen one. The event is stored before the throw, so a failing call still appears in the
  // journal.
  void Add(const std::string& who, const std::string& what, int face, int worker = -1,
           int side = -1, bool mask = false) {
    {
      std::unique_lock<std::mutex> hold(lock);
      events.push_back({who, what, face, worker, side, mask, ThreadName()});
      if (gatherCount > 0 && who == gatherWho && what == gatherWhat) {
        ++gathered;
        gatherMet.notify_all();
        // Waiting releases the lock, so other calls can enter and be counted. With gatherCount 3
        // the first two calls block, the third raises gathered to 3 and wakes them, and a fourth
        // passes straight through. The 5 seconds lie below the 20 seconds of DetectOrHang, so one
        // missed meeting is reported by the test and not by an abort.
        if (!gatherMet.wait_for(hold, std::chrono::seconds(5),
                                [this] { return gathered >= gatherCount; }))
          gatherTimedOut = true;
      }
    }
    // Runs after the lock is released. With throwFace -1 the first matching call throws whatever
    // its face is, and so does any later one.
    if (who == throwWho && what == throwWhat && (throwFace < 0 || throwFace == face))
      throw std::runtime_error("stage failed");
  }
  // Called after Add, so a call that throws writes nothing into the face. The key is the two names
  // joined by one blank, for example "refine39 run".
  void Apply(const std::string& who, const std::string& what, LVAI::FaceInternal& face) {
    const auto found = writes.find(who + " " + what);
    if (found != writes.end() && found->second) found->second(face);
  }
  // Returns copies in the order the calls were recorded, so the caller can walk them without
  // holding the lock.
  std::vector<Event> Of(const std::string& who, const std::string& what) {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<Event> out;
    for (const Event& e : events)
      if (e.who == who && e.what == what) out.push_back(e);
    return out;
  }
  // The default of 8 lies above the worker counts used in these tests, so a fake limits the
  // workers only where a test gives it a smaller entry.
  std::size_t Concurrency(const std::string& who) {
    std::lock_guard<std::mutex> hold(lock);
    const auto found = concurrency.find(who);
    return found == concurrency.end() ? 8 : found->second;
  }
};

// A sub-detector of class Base that only reports its calls.
template <typename Base>
class Fake : public Base {
 public:
  // Keeps a reference to the journal, so the journal must outlive the aggregator that owns the
  // fake. The tests declare it first for that reason.
  Fake(Journal& journal, std::string who) : m_journal(journal), m_who(std::move(who)) {}

  // Returns 0 in every case, so a failing result of the aggregator's init comes from its own
  // checks of models and options.
  int init(const LVAI::OptionsInternal&, const LVAI::ModelRegistry&) override {
    m_journal.Add(m_who, "init", -1);
    return 0;
  }
  std::size_t concurrency() const override { return m_journal.Concurrency(m_who); }
  // Leaves no event, because the tests look at the calls made for single faces.
  void detect(const LVAI::Image&, LVAI::FaceFeaturesInternal&,
              const LVAI::OptionsInternal&) override {}
  // This entry point has no worker argument, so the event carries a fixed 0. Its own word "face"
  // keeps it apart from the runs of a frame.
  void detectFace(const LVAI::Image&, LVAI::FaceInternal& face,
                  const LVAI::OptionsInternal&) override {
    m_journal.Add(m_who, "face", face.id, 0);
  }
  // Does not call Apply, so an entry in writes for "prepare" would have no effect.
  void prepareFace(const LVAI::Image&, LVAI::FaceInternal& face, const LVAI::OptionsInternal& o,
                   int32_t worker) override {
    m_journal.Add(m_who, "prepare", face.id, worker, -1, o.enableMouthMask);
  }
  void detectFaceOnWorker(const LVAI::Image&, LVAI::FaceInternal& face,
                          const LVAI::OptionsInternal& o, int32_t worker) override {
    // The pause is taken before the journal's lock, so calls on other threads can overlap with
    // this one instead of queueing behind it.
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    // The same method serves both kinds of detector: it reports "network" as the middle phase of a
    // staged one and "run" as the whole work of a plain one.
    m_journal.Add(m_who, m_staged ? "network" : "run", face.id, worker, -1, o.enableMouthMask);
    m_journal.Apply(m_who, m_staged ? "network" : "run", face);
  }
  void finishFace(const LVAI::Image&, LVAI::FaceInternal& face, const LVAI::OptionsInternal& o,
                  int32_t worker) override {
    m_journal.Add(m_who, "finish", face.id, worker, -1, o.enableMouthMask);
    m_journal.Apply(m_who, "finish", face);
  }
  std::string name() const override { return std::string(); }

  // Set by FakeStaged in its constructor, before any call can be reported.
  bool m_staged = false;

 private:
  Journal& m_journal;
  std::string m_who;
};

// Pairs the slot calls of a staged detector with an inner Fake that reports the phases. Both use
// the same name, so the "ensure" and "get" events stand beside "prepare", "network" and "finish"
// of one detector.
class FakeStaged : public LVAI::StagedDetector {
 public:
  FakeStaged(Journal& journal, std::string who) : m_journal(journal), m_fake(journal, who), m_who(who) {
    m_fake.m_staged = true;
  }
  LVAI::Detector& detector() override { return m_fake; }
  // The count travels in the event's face field, so a frame of three faces shows up as face 3.
  void EnsureCount(int32_t count) override { m_journal.Add(m_who, "ensure", count); }
  // The slot index is stored in the face field too, which lets FacesOf collect the slots that were
  // asked for.
  void Get(int32_t index) override { m_journal.Add(m_who, "get", index); }

 private:
  Journal& m_journal;
  Fake<LVAI::Detector> m_fake;
  std::string m_who;
};

// Indexed by the Refinement value, so the order must follow that enumeration; the table below must
// keep the same order. A swapped entry would record one refinement under another's name.
const char* kSingleNames[] = {"mouth", "eye", "forehead", "parser"};
const char* kThreeNames[] = {"mouthNpu", "eyeNpu", "foreheadNpu", "parserNpu"};

// The aggregator over fake sub-detectors.
class TestAggregator : public Aggregator {
 public:
  // The overrides below take effect when init asks for detectors, so a test can set the journal's
  // concurrency entries after this constructor but should do so before init.
  explicit TestAggregator(Journal& journal) : m_journal(journal) {}

 protected:
  // The model id becomes part of the name, so type 34 reports as "align34" and a test can tell
  // which alignmentor served a face.
  std::shared_ptr<LVAI::Detector> NewAlignmentor(int32_t modelId) override {
    return std::make_shared<Fake<LVAI::Detector>>(m_journal, "align" + std::to_string(modelId));
  }
  std::unique_ptr<LVAI::StagedDetector> NewLandmarkNet() override {
    return std::make_unique<FakeStaged>(m_journal, "landmark38");
  }
  std::unique_ptr<LVAI::Detector> NewLandmarkRefiner() override {
    return std::make_unique<Fake<LVAI::Detector>>(m_journal, "refine39");
  }
  std::unique_ptr<LVAI::Detector> NewSingleStage(Refinement which) override {
    return std::make_unique<Fake<LVAI::Detector>>(m_journal, kSingleNames[which]);
  }
  // Needs its own fake type because the aggregator holds this refiner as an EyeAlignmentor, not as
  // a plain Detector.
  std::unique_ptr<LVAI::EyeAlignmentor> NewEyeRefiner() override {
    return std::make_unique<Fake<LVAI::EyeAlignmentor>>(m_journal, "eye");
  }
  std::unique_ptr<LVAI::StagedDetector> NewThreeStage(Refinement which) override {
    return std::make_unique<FakeStaged>(m_journal, kThreeNames[which]);
  }
  std::unique_ptr<LVAI::Detector> NewFace3DAlignmentor() override {
    return std::make_unique<Fake<LVAI::Detector>>(m_journal, "face3d");
  }
  // Logs one event per side and leaves the refiner unused, so a face with both eyes refined gives
  // two "eye run" events. Going through Add keeps the throwing and gathering switches working
  // here.
  void RefineEye(LVAI::EyeAlignmentor&, const LVAI::Image&, LVAI::FaceInternal& face,
                 const LVAI::OptionsInternal&, int32_t side, int32_t worker) override {
    m_journal.Add("eye", "run", face.id, worker, side);
  }

 private:
  Journal& m_journal;
};

using lvtest::group::Faces;
using lvtest::group::Registry;

// Base options for the tests: four workers, one accelerator worker and no refinement chosen here.
// Four is below the fakes' default concurrency of 8, so init normally arrives at maxWorkers 4.
LVAI::OptionsInternal Options(int32_t type = 34) {
  LVAI::OptionsInternal o;
  o.faceModelType = type;
  o.workerCount = 4;
  o.acceleratorWorkerCount = 1;
  return o;
}

// Only the width varies, since the mini pixel test needs to change the ratio of face width to
// frame width.
LVAI::Image Frame(int width = 400) { return LVAI::Image(width, 100, LVAI::BGR, 1); }

// Runs detect on another thread; a run that does not end within the limit is a hang.
void DetectOrHang(Aggregator& aggregator, const LVAI::Image& frame,
                  LVAI::FaceFeaturesInternal& features, const LVAI::OptionsInternal& options) {
  // Runs detect on a new thread, so "the calling thread" in these tests means this one and not the
  // thread of the test body. The captured references stay valid because the function does not
  // return before the run has ended.
  auto run = std::async(std::launch::async, [&] { aggregator.detect(frame, features, options); });
  if (run.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "detect did not end: a loop is left waiting";
    // Returning is no way out here: the future made by std::async waits for its task when it is
    // destroyed, so the test would hang as well. Aborting ends the process after the failure is
    // recorded.
    std::abort();
  }
  // Passes an exception thrown by detect on to the test, which the test of throwing tasks relies
  // on.
  run.get();
}

// Reads the face field, so for "ensure" and "get" events the result holds counts or slot indexes
// instead of face ids.
std::set<int> FacesOf(const std::vector<Event>& events) {
  std::set<int> faces;
  for (const Event& e : events) faces.insert(e.face);
  return faces;
}

// Before init there is no pool, no worker and no detector, so the accessors must cope with that
// state.
TEST(FaceAlignmentorsNPUThreadpoolTest, StartsEmptyWithTheGivenPoolNameAndNoName) {
  Journal journal;
  TestAggregator aggregator(journal);
  EXPECT_EQ(aggregator.name(), "");
  EXPECT_EQ(aggregator.poolName(), "FaceAlignmentorsNPUThreadpool");
  EXPECT_EQ(aggregator.maxWorkers(), 0u);
  EXPECT_TRUE(aggregator.noPool());
  EXPECT_EQ(aggregator.threeStageCount(), 0);
  EXPECT_EQ(aggregator.poolWorkerCount(), 0);
  EXPECT_EQ(aggregator.defaultAlignmentor(), nullptr);
  EXPECT_EQ(aggregator.landmarkNet(), nullptr);
}

TEST(FaceAlignmentorsNPUThreadpoolTest, InitCreatesWhatTheOptionsAskForAndNamesWhatIsMissing) {
  struct Case {
    const char* what;
    std::vector<int32_t> models;
    // Applied on top of Options(), so a row states only what differs from type 34 with four
    // workers.
    std::function<void(LVAI::OptionsInternal&)> set;
    int result;
    // A listed name must be initialised exactly once. A name found in neither this list nor the
    // next is not checked.
    std::vector<std::string> created;  // "init" events expected
    std::vector<std::string> absent;   // no "init" of these
    std::vector<std::string> logged;
    // Also checked for failing rows. Type 40 without its model stops with 0 workers, while type 38
    // without 39 returns -1 but has already reached 4.
    uint64_t maxWorkers;
    int32_t threeStage;
  };
  const auto none = [](LVAI::OptionsInternal&) {};
  // The rows show some choices that are easy to miss. Type 34 succeeds without its model, while
  // type 40 does not. With both 65 and 70 present the mouth goes to the wrapper, and the
  // single-stage refiner is not made. Mini pixel needs model selection as well, or init returns -1
  // even though model 36 exists.
  const std::vector<Case> cases = {
      {"type 34 without its model", {}, none, 0, {"align34"}, {}, {}, 4, 0},
      {"type 40 without its model", {}, [](LVAI::OptionsInternal& o) { o.faceModelType = 40; },
       -1, {}, {"align40"}, {"can't not find model 40", "error face model type : 40"}, 0, 0},
      {"type 38 without its model", {39}, [](LVAI::OptionsInternal& o) { o.faceModelType = 38; },
       -1, {}, {"landmark38", "refine39"}, {"error face model type : 38"}, 0, 0},
      {"type 38 without 39", {38}, [](LVAI::OptionsInternal& o) { o.faceModelType = 38; }, -1,
       {"landmark38"}, {"refine39"}, {"can't not find model 39"}, 4, 0},
      {"type 38", {38, 39}, [](LVAI::OptionsInternal& o) { o.faceModelType = 38; }, 0,
       {"landmark38", "refine39"}, {}, {}, 4, 0},
      {"mini pixel on 37", {37},
       [](LVAI::OptionsInternal& o) { o.enableModelSelection = o.enableMiniPixel = true; }, 0,
       {"align37", "align34"}, {"align36"}, {}, 4, 0},
      {"mini pixel without its models", {},
       [](LVAI::OptionsInternal& o) { o.enableModelSelection = o.enableMiniPixel = true; }, -1,
       {"align34"}, {}, {"can't not find mini pixel model 36 or 37"}, 4, 0},
      {"mini pixel without model selection", {36},
       [](LVAI::OptionsInternal& o) { o.enableMiniPixel = true; }, -1, {"align34"}, {"align36"},
       {}, 4, 0},
      {"mouth on both models", {65, 70},
       [](LVAI::OptionsInternal& o) { o.enableMouthMask = true; }, 0, {"mouthNpu"}, {"mouth"},
       {}, 4, 1},
      {"mouth on 65", {65}, [](LVAI::OptionsInternal& o) { o.enableMouthRefine = true; }, 0,
       {"mouth"}, {"mouthNpu"}, {}, 3, 0},
      {"every refinement on the wrapper", {65, 66, 68, 69, 70, 71, 72, 73},
       [](LVAI::OptionsInternal& o) {
         // All eight refinement models are present, so this row shows that each of the four
         // refinements prefers the wrapper when it has the choice.
         o.enableMouthRefine = o.enableEyeRefine = o.enableForehead = o.enableFaceParsing = true;
       },
       0, {"mouthNpu", "eyeNpu", "foreheadNpu", "parserNpu"}, {"mouth", "eye", "forehead", "parser"},
       {}, 4, 4},
      {"refinements without models", {},
       [](LVAI::OptionsInternal& o) { o.enableEyeRefine = o.enableFaceParsing = true; }, -1, {},
       {"eye", "eyeNpu"}, {"can't not find model 66 or 71", "can't not find model 69 or 73"}, 4, 0},
      {"3D without its second model", {74}, [](LVAI::OptionsInternal& o) { o.enableFace3D = true; },
       -1, {}, {"face3d"}, {"can't not find model 74"}, 4, 0},
      {"3D", {74, 75}, [](LVAI::OptionsInternal& o) { o.enableFace3D = true; }, 0, {"face3d"}, {},
       {}, 2, 0},
      {"types by face", {33, 34},
       [](LVAI::OptionsInternal& o) {
         o.enableModelSelection = o.hasLandmarkTypeByFace = true;
         // Type 33 is listed twice, yet align33 must be initialised only once.
         o.landmarkTypeByFace = {33, 34, 33};
       },
       0, {"align33", "align34"}, {"align35"}, {}, 4, 0},
      {"types by face without a model", {34},
       [](LVAI::OptionsInternal& o) {
         o.enableModelSelection = o.hasLandmarkTypeByFace = true;
         // The missing 35 turns the result into -1, but the list is still worked through and
         // align34 is created.
         o.landmarkTypeByFace = {35, 34};
       },
       -1, {"align34"}, {"align35"}, {"can't not find model 35"}, 4, 0},
  };
  // Guards against an empty table, with which the loop would pass without checking anything.
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Journal journal;
    // These limits matter only in rows that create the named fake: min(4, 3) gives the 3 workers
    // of "mouth on 65", and min(4, 2) the 2 workers of "3D".
    journal.concurrency["mouth"] = 3;
    journal.concurrency["face3d"] = 2;
    TestAggregator aggregator(journal);
    LVAI::OptionsInternal options = Options();
    c.set(options);
    lvtest::LogCapture log;
    EXPECT_EQ(aggregator.init(options, Registry(c.models)), c.result);
    for (const std::string& who : c.created) EXPECT_EQ(journal.Of(who, "init").size(), 1u) << who;
    for (const std::string& who : c.absent) EXPECT_TRUE(journal.Of(who, "init").empty()) << who;
    for (const std::string& text : c.logged) EXPECT_TRUE(log.Contains(text)) << text;
    EXPECT_EQ(aggregator.maxWorkers(), c.maxWorkers);
    EXPECT_EQ(aggregator.threeStageCount(), c.threeStage);
    // Holds for failing rows too: once init has run, noPool is false whatever it returned.
    EXPECT_FALSE(aggregator.noPool());
  }
}

// Two ways of standing in are covered: by an alignmentor from the per-face type list, and by the
// default alignmentor when there is no such list.
TEST(FaceAlignmentorsNPUThreadpoolTest, GetAlignmentorStandsInForAMissingType) {
  Journal journal;
  TestAggregator listed(journal);
  LVAI::OptionsInternal o = Options();
  o.enableModelSelection = o.hasLandmarkTypeByFace = true;
  o.landmarkTypeByFace = {34};
  ASSERT_EQ(listed.init(o, Registry({34})), 0);
  {
    lvtest::LogCapture log;
    ASSERT_NE(listed.GetAlignmentor(36), nullptr);
    EXPECT_EQ(listed.GetAlignmentor(36), listed.GetAlignmentor(34));
    // Must be checked before type 33 is requested, because that request puts the message into the
    // same capture. Type 36 falls back to 34 silently, while type 33 falls back with a message.
    EXPECT_FALSE(log.Contains("error face model type"));
    EXPECT_EQ(listed.GetAlignmentor(33), listed.GetAlignmentor(34));
    EXPECT_TRUE(log.Contains("error face model type : 33"));
  }
  TestAggregator plain(journal);
  ASSERT_EQ(plain.init(Options(), Registry({})), 0);
  lvtest::LogCapture log;
  const std::shared_ptr<LVAI::Detector> found = plain.GetAlignmentor(36);
  // Without a type list the default alignmentor serves type 36, and the message is logged this
  // time.
  EXPECT_EQ(found.get(), plain.defaultAlignmentor());
  EXPECT_TRUE(log.Contains("error face model type : 36"));
  TestAggregator empty(journal);
  // Before init there is nothing to stand in, so the result is null.
  EXPECT_EQ(empty.GetAlignmentor(34), nullptr);
}

// Network 38 with one refinement on the wrapper: the pool grows to units x min(10, faces),
// every phase of every face runs once, the network phases on the pool's threads.
TEST(FaceAlignmentorsNPUThreadpoolTest, Type38WithThreeFacesRunsEveryPhaseAndGrowsThePool) {
  Journal journal;
  TestAggregator aggregator(journal);
  LVAI::OptionsInternal o = Options(38);
  o.enableMouthRefine = true;
  ASSERT_EQ(aggregator.init(o, Registry({38, 39, 70})), 0);
  EXPECT_EQ(aggregator.threeStageCount(), 1);
  EXPECT_EQ(aggregator.poolWorkerCount(), 1);  // 1 unit x min(10, 1 accelerator worker)
  LVAI::FaceFeaturesInternal faces = Faces(3);
  const LVAI::Image frame = Frame();
  DetectOrHang(aggregator, frame, faces, o);
  // The pool grew with the frame: one staged refiner times min(10, 3 faces) gives 3 threads, where
  // init had started with 1.
  EXPECT_EQ(aggregator.poolWorkerCount(), 3);
  for (const char* who : {"landmark38", "mouthNpu"}) {
    SCOPED_TRACE(who);
    // The slot count is announced once per frame with the number of faces, and slots 0 to 2 are
    // then fetched for the three faces.
    ASSERT_EQ(journal.Of(who, "ensure").size(), 1u);
    EXPECT_EQ(journal.Of(who, "ensure")[0].face, 3);
    EXPECT_EQ(FacesOf(journal.Of(who, "get")), (std::set<int>{0, 1, 2}));
    for (const char* phase : {"prepare", "network", "finish"}) {
      const std::vector<Event> events = journal.Of(who, phase);
      ASSERT_EQ(events.size(), 3u) << phase;
      EXPECT_EQ(FacesOf(events), (std::set<int>{0, 1, 2})) << phase;
      for (const Event& e : events) EXPECT_EQ(e.worker, e.face) << phase;  // the face index
    }
    // The thread name shows that the network phase left the worker loops and ran on the
    // aggregator's pool.
    for (const Event& e : journal.Of(who, "network"))
      EXPECT_NE(e.thread.find("Threadpool_"), std::string::npos) << e.thread;
  }
  // The follow-up runs inline after each finish, on the loop's worker.
  EXPECT_EQ(FacesOf(journal.Of("refine39", "run")), (std::set<int>{0, 1, 2}));
  // Phases of one face in order: prepare, network, finish.
  std::lock_guard<std::mutex> hold(journal.lock);
  // The lock is held from here to the end of the test, so the loop reads the events directly; a
  // call of Of would lock the same mutex again. The phases of one face may run on different
  // threads, and the order of the events shows that they still followed one another.
  for (int f = 0; f < 3; ++f) {
    std::vector<std::string> order;
    for (const Event& e : journal.events)
      if (e.who == "mouthNpu" && e.face == f && e.what != "ensure" && e.what != "get")
        order.push_back(e.what);
    EXPECT_EQ(order, (std::vector<std::string>{"prepare", "network", "finish"})) << f;
  }
}

TEST(FaceAlignmentorsNPUThreadpoolTest, NoFacesAndNoWorkersRunNothing) {
  {
    // No faces: nothing runs, the list stays empty.
    Journal journal;
    TestAggregator aggregator(journal);
    LVAI::OptionsInternal o = Options(38);
    // With model 71 the eye refiner is a staged one, so the empty frame passes through the staged
    // path as well as the plain one.
    o.enableEyeRefine = true;
    ASSERT_EQ(aggregator.init(o, Registry({38, 39, 71})), 0);
    LVAI::FaceFeaturesInternal faces;
    const LVAI::Image frame = Frame();
    DetectOrHang(aggregator, frame, faces, o);
    EXPECT_TRUE(faces.faces.empty());
    for (const char* what : {"prepare", "network", "finish", "run"})
      for (const char* who : {"landmark38", "eyeNpu", "refine39"})
        EXPECT_TRUE(journal.Of(who, what).empty()) << who << " " << what;
  }
  // maxWorkers 0, before init and after an init with workerCount 0: only "null error".
  for (const bool initialised : {false, true}) {
    SCOPED_TRACE(initialised);
    Journal journal;
    TestAggregator aggregator(journal);
    LVAI::OptionsInternal o = Options();
    o.enableMouthRefine = true;
    if (initialised) {
      // The result of init is left unchecked, since this part is about the frame that follows,
      // with maxWorkers at 0.
      o.workerCount = 0;
      aggregator.init(o, Registry({65}));
    }
    EXPECT_EQ(aggregator.maxWorkers(), 0u);
    LVAI::FaceFeaturesInternal faces = Faces(2);
    // Gives face 0 a visibility, so the last check can see that none of it reached prevVisibility
    // when the frame was refused.
    faces.faces[0].landmarkVisibility() = LVAI::FloatVector::Constant(3, 0.5f);
    const LVAI::Image frame = Frame();
    lvtest::LogCapture log;
    DetectOrHang(aggregator, frame, faces, o);
    EXPECT_TRUE(log.Contains("null error"));
    EXPECT_TRUE(journal.Of("align34", "run").empty());
    EXPECT_TRUE(journal.Of("mouth", "run").empty());
    EXPECT_EQ(faces.faces.size(), 2u);
    EXPECT_EQ(faces.faces[0].prevVisibility().size(), 0);
  }
}

// A workerCount that allows no loop at detect still runs one, on the calling thread.
TEST(FaceAlignmentorsNPUThreadpoolTest, WorkerCountZeroAtDetectRunsOneLoop) {
  Journal journal;
  TestAggregator aggregator(journal);
  LVAI::OptionsInternal o = Options(38);
  o.enableForehead = true;
  ASSERT_EQ(aggregator.init(o, Registry({38, 39, 72})), 0);
  // Changed only after init, so maxWorkers still comes from four workers and the frame is not
  // refused with "null error". The single loop has index 0, which the follow-up calls must report.
  o.workerCount = 0;
  LVAI::FaceFeaturesInternal faces = Faces(2);
  const LVAI::Image frame = Frame();
  DetectOrHang(aggregator, frame, faces, o);
  EXPECT_EQ(journal.Of("foreheadNpu", "finish").size(), 2u);
  for (const Event& e : journal.Of("refine39", "run")) EXPECT_EQ(e.worker, 0);
}

TEST(FaceAlignmentorsNPUThreadpoolTest, AlignIterationsAndTheMiniPixelRatioChooseTheAlignment) {
  struct Case {
    // The number of times one face is aligned in a frame; 0 skips the alignment but not the
    // refinements.
    int iterations;
    int frameWidth;
    std::string aligned;  // who aligns, "" for nobody
    std::size_t calls;
  };
  const std::vector<Case> cases = {
      {0, 500, "", 0}, {1, 500, "align34", 1}, {3, 500, "align34", 3}, {1, 1000, "align36", 1}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.iterations << " in " << c.frameWidth);
    Journal journal;
    TestAggregator aggregator(journal);
    LVAI::OptionsInternal o = Options();
    o.enableModelSelection = o.enableMiniPixel = true;
    o.miniPixelRatio = 0.05f;  // 30 / 1000 is below, 30 / 500 = 0.06 is not
    o.alignIterations = c.iterations;
    o.enableForehead = true;
    o.workerCount = 1;
    ASSERT_EQ(aggregator.init(o, Registry({34, 36, 68})), 0);
    LVAI::FaceFeaturesInternal faces = Faces(1);
    const LVAI::Image frame = Frame(c.frameWidth);
    DetectOrHang(aggregator, frame, faces, o);
    for (const char* who : {"align34", "align36"}) {
      const std::vector<Event> runs = journal.Of(who, "run");
      // The field aligned is a std::string, so the comparison is by text and not by pointer. An
      // empty value matches neither name, and then both are expected to have no run.
      EXPECT_EQ(runs.size(), who == c.aligned ? c.calls : 0u) << who;
      for (const Event& e : runs) EXPECT_EQ(e.worker, 0);
    }
    // The refinements run whatever the alignment did.
    EXPECT_EQ(journal.Of("forehead", "run").size(), 1u);
    // detectFace takes the same choice.
    journal.events.clear();
    // Follows the same ratio as the frame but not the iteration count: one call is expected even
    // in the rows with 0 and 3 iterations.
    aggregator.detectFace(frame, faces.faces[0], o);
    EXPECT_EQ(journal.Of(c.frameWidth == 1000 ? "align36" : "align34", "face").size(), 1u);
  }
}

// The mouth-mask and eye-refine lists on both kinds of refiner: excluded faces lose their
// mask, get no task or one with the mask off, and every count still reaches 0.
TEST(FaceAlignmentorsNPUThreadpoolTest, MouthAndEyeListsDecideTheTasksAndEveryCountEnds) {
  struct Case {
    bool wrapper;  // 70 and 71, else 65 and 66
    bool refine;
  };
  const std::vector<Case> cases = {{false, false}, {false, true}, {true, false}, {true, true}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.wrapper ? "wrapper" : "cpu") << " refine " << c.refine);
    Journal journal;
    TestAggregator aggregator(journal);
    LVAI::OptionsInternal o = Options();
    o.enableMouthMask = true;
    o.enableMouthRefine = c.refine;
    o.limitMouthMaskFaces = true;
    // Only face 0 may have a mouth mask, so face 1 is the excluded one in every row.
    o.mouthMaskFaces = {0};
    o.enableEyeRefine = true;
    // Switching the limit on with an empty list excludes both faces, so no eye task may appear on
    // either kind of refiner.
    o.limitEyeRefineFaces = true;  // with no face listed
    ASSERT_EQ(aggregator.init(o, c.wrapper ? Registry({70, 71}) : Registry({65, 66})), 0);
    LVAI::FaceFeaturesInternal faces = Faces(2);
    // Both faces start with a mask that is not empty, so the test can see it removed from face 1
    // and kept on face 0.
    for (LVAI::FaceInternal& face : faces.faces) face.mouthMask = LVAI::Image(4, 4, LVAI::GRAY, 1);
    const LVAI::Image frame = Frame();
    DetectOrHang(aggregator, frame, faces, o);
    // The staged refiner's work on a face ends with "finish" and the plain one's with "run", so
    // these events stand for completed mouth tasks on either path.
    const std::vector<Event> mouth =
        journal.Of(c.wrapper ? "mouthNpu" : "mouth", c.wrapper ? "finish" : "run");
    std::map<int, bool> maskByFace;
    for (const Event& e : mouth) maskByFace[e.face] = e.mask;
    // With refinement on, face 1 still needs its mouth refined and gets a task with the mask
    // option off. With refinement off, the mask was the only reason for a task, so only face 0
    // appears.
    if (c.refine)
      EXPECT_EQ(maskByFace, (std::map<int, bool>{{0, true}, {1, false}}));
    else
      EXPECT_EQ(maskByFace, (std::map<int, bool>{{0, true}}));
    EXPECT_FALSE(faces.faces[0].mouthMask.empty());
    EXPECT_TRUE(faces.faces[1].mouthMask.empty());
    EXPECT_TRUE(journal.Of("eye", "run").empty());
    EXPECT_TRUE(journal.Of("eyeNpu", "prepare").empty());
  }
}

// Both eyes of every face on the CPU refiner, on instance 0 when it has one worker.
TEST(FaceAlignmentorsNPUThreadpoolTest, EyeTasksRefineBothSidesOfEveryFace) {
  // Declared outside the loop, so it outlives both aggregators that use it as the caller's pool.
  LVAI::ThreadPool pool;
  pool.resize(3, "npu_test");
  for (const std::size_t eyeWorkers : {std::size_t{1}, std::size_t{4}}) {
    SCOPED_TRACE(eyeWorkers);
    Journal journal;
    journal.concurrency["eye"] = eyeWorkers;
    TestAggregator aggregator(journal);
    LVAI::OptionsInternal o = Options();
    o.enableEyeRefine = true;
    o.threadPool = &pool;
    ASSERT_EQ(aggregator.init(o, Registry({66})), 0);
    LVAI::FaceFeaturesInternal faces = Faces(4);
    const LVAI::Image frame = Frame();
    DetectOrHang(aggregator, frame, faces, o);
    std::set<std::pair<int, int>> sides;
    for (const Event& e : journal.Of("eye", "run")) {
      sides.insert({e.face, e.side});
      // Several loops may take eye tasks, but a refiner with one worker has only instance 0, so
      // the loop's own index must not be passed on.
      if (eyeWorkers == 1) {
        EXPECT_EQ(e.worker, 0);
      }
      EXPECT_LT(e.worker, static_cast<int>(std::min<std::size_t>(eyeWorkers, 4)));
    }
    // Four faces with two sides give 8 different pairs. The set counts pairs and not calls.
    EXPECT_EQ(sides.size(), 8u);
  }
}

// The first exception of a task, on a worker loop or on the pool, ends the frame: detect
// returns, the exception arrives, and no merge runs.
TEST(FaceAlignmentorsNPUThreadpoolTest, AThrowingTaskEndsTheFrameAndTheExceptionArrives) {
  LVAI::ThreadPool pool;
  pool.resize(3, "npu_test");
  struct Case {
    std::string who, what;
    int face;
    bool callerPool;
  };
  // The rows cover phases on the worker loops, the network phase on the pool and the follow-up
  // that runs inline after a finish, some with the aggregator alone and some with a caller's pool.
  // Face -1 lets any face throw.
  const std::vector<Case> cases = {
      {"landmark38", "prepare", 1, false}, {"landmark38", "network", 0, false},
      {"landmark38", "finish", 2, true},   {"mouthNpu", "network", 1, true},
      {"mouthNpu", "finish", -1, false},   {"eye", "run", 2, true},
      {"refine39", "run", 0, true}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who + " " + c.what + " on face " + std::to_string(c.face));
    Journal journal;
    TestAggregator aggregator(journal);
    LVAI::OptionsInternal o = Options(38);
    o.enableMouthRefine = o.enableEyeRefine = true;
    o.enableVisibility = true;
    if (c.callerPool) o.threadPool = &pool;
    // Model 70 puts the mouth on the wrapper and 66 the eyes on the plain refiner, so both kinds
    // of task are in the frame when it fails.
    ASSERT_EQ(aggregator.init(o, Registry({38, 39, 66, 70})), 0);
    journal.throwWho = c.who;
    journal.throwWhat = c.what;
    journal.throwFace = c.face;
    LVAI::FaceFeaturesInternal faces = Faces(3);
    // Every face gets a visibility, so an empty prevVisibility after the failure shows that the
    // merge at the end of the frame did not run.
    for (LVAI::FaceInternal& face : faces.faces)
      face.landmarkVisibility() = LVAI::FloatVector::Constant(2, 0.5f);
    const LVAI::Image frame = Frame();
    lvtest::LogCapture log;
    bool thrown = false;
    try {
      DetectOrHang(aggregator, frame, faces, o);
    } catch (const std::runtime_error& e) {
      // Compares the text too, so a runtime_error from elsewhere does not count as the expected
      // one.
      thrown = std::string(e.what()) == "stage failed";
    }
    EXPECT_TRUE(thrown);
    EXPECT_TRUE(log.Contains("concurrency exception stage failed"));
    for (const LVAI::FaceInternal& face : faces.faces) EXPECT_EQ(face.prevVisibility().size(), 0);
    // The next frame runs in full.
    journal.throwWho.clear();
    journal.events.clear();
    DetectOrHang(aggregator, frame, faces, o);
    EXPECT_EQ(journal.Of("mouthNpu", "finish").size(), 3u);
    // Three faces with two sides each make six runs.
    EXPECT_EQ(journal.Of("eye", "run").size(), 6u);
  }
}

// A face past the per-face type list takes faceModelType; faces of listed types take theirs.
TEST(FaceAlignmentorsNPUThreadpoolTest, TypesByFaceChooseTheAlignmentor) {
  Journal journal;
  TestAggregator aggregator(journal);
  LVAI::OptionsInternal o = Options(35);
  o.enableModelSelection = o.hasLandmarkTypeByFace = true;
  o.landmarkTypeByFace = {33, 34};
  // Returns 0 although type 35 has no model, since the listed types 33 and 34 are both present.
  ASSERT_EQ(aggregator.init(o, Registry({33, 34})), 0);
  LVAI::FaceFeaturesInternal faces = Faces(3);
  const LVAI::Image frame = Frame();
  lvtest::LogCapture log;
  DetectOrHang(aggregator, frame, faces, o);
  // Face 0 takes the first list entry and face 1 the second. Face 2 has no entry, so it asks for
  // faceModelType.
  EXPECT_EQ(FacesOf(journal.Of("align33", "run")), (std::set<int>{0}));
  // Face 2 asks for 35, which stands in by 34 after a message.
  EXPECT_EQ(FacesOf(journal.Of("align34", "run")), (std::set<int>{1, 2}));
  EXPECT_TRUE(log.Contains("error face model type : 35"));
}

// With deferred outputs the follow-up network is a stage task, and its points, kept beside
// the landmarks, replace them at the end of the frame.
TEST(FaceAlignmentorsNPUThreadpoolTest, DeferredOutputsAreMergedAfterTheStages) {
  Journal journal;
  TestAggregator aggregator(journal);
  LVAI::OptionsInternal o = Options(38);
  o.alternateOutputs = true;
  ASSERT_EQ(aggregator.init(o, Registry({38, 39})), 0);
  LVAI::FaceFeaturesInternal faces = Faces(2);
  // Starts with 142 rows of zeros, so the 130 rows of 7 expected later show that the matrix was
  // replaced as a whole and not filled in place.
  for (LVAI::FaceInternal& face : faces.faces) face.landmarks = LVAI::PointMatrix::Zero(142, 2);
  journal.writes["refine39 run"] = [](LVAI::FaceInternal& face) {
    face.pendingLandmarks() = LVAI::PointMatrix::Constant(130, 2, 7.0f);
  };
  const LVAI::Image frame = Frame();
  DetectOrHang(aggregator, frame, faces, o);
  EXPECT_EQ(journal.Of("refine39", "run").size(), 2u);
  for (const LVAI::FaceInternal& face : faces.faces) {
    EXPECT_EQ(face.landmarks.rows(), 130);
    EXPECT_EQ(face.landmarks(0, 0), 7.0f);
  }
}

// With deferred outputs the side points are the frame's own: a face that a refiner skips in
// the next frame, or whose follow-up network gives nothing, keeps its landmarks.
TEST(FaceAlignmentorsNPUThreadpoolTest, SidePointsOfAnEarlierFrameAreNotMergedAgain) {
  Journal journal;
  TestAggregator aggregator(journal);
  LVAI::OptionsInternal o = Options(38);
  o.alternateOutputs = true;
  o.enableMouthRefine = o.enableEyeRefine = true;
  ASSERT_EQ(aggregator.init(o, Registry({38, 39, 70, 71})), 0);
  // Gives every source its own number: value for the follow-up network, value + 1 for the mouth
  // and value + 2 for the eyes. Frame 1 therefore writes 1, 2 and 3, and frame 2 writes 11, 12 and
  // 13, so a leftover can be traced to its frame and source.
  const auto writeAll = [&journal](float value, int skippedFace) {
    // Captures by copy, because the stored function runs after writeAll has returned and its
    // parameters are gone.
    journal.writes["refine39 run"] = [=](LVAI::FaceInternal& face) {
      if (face.id != skippedFace)
        face.pendingLandmarks() = LVAI::PointMatrix::Constant(142, 2, value);
    };
    // Has no test for the skipped face: face 1 is kept out by the options of frame 2, so its
    // refiner should not be called at all.
    journal.writes["mouthNpu finish"] = [=](LVAI::FaceInternal& face) {
      face.mouthRefinePoints() = LVAI::PointMatrix::Constant(28, 2, value + 1.0f);
    };
    journal.writes["eyeNpu finish"] = [=](LVAI::FaceInternal& face) {
      face.eyeRefinePoints0() = LVAI::PointMatrix::Constant(17, 2, value + 2.0f);
      face.eyeRefinePoints1() = LVAI::PointMatrix::Constant(17, 2, value + 2.0f);
    };
  };
  // Exact comparison works here because the written values are small whole numbers, which a float
  // holds without rounding.
  const auto holds = [](const LVAI::FaceInternal& face, float value) {
    return (face.landmarks.array() == value).any();
  };
  const LVAI::Image frame = Frame();
  LVAI::FaceFeaturesInternal faces = Faces(2);

  // Frame 1: every refinement of both faces.
  writeAll(1.0f, -1);
  for (LVAI::FaceInternal& face : faces.faces) face.landmarks = LVAI::PointMatrix::Zero(142, 2);
  DetectOrHang(aggregator, frame, faces, o);
  ASSERT_EQ(faces.faces.size(), 2u);
  for (const LVAI::FaceInternal& face : faces.faces) {
    SCOPED_TRACE(face.id);
    EXPECT_TRUE(holds(face, 1.0f));
    EXPECT_TRUE(holds(face, 2.0f));
    EXPECT_TRUE(holds(face, 3.0f));
  }

  // Frame 2: face 1 is left out of the eye and mouth lists and its follow-up gives nothing.
  writeAll(11.0f, 1);
  // Refinement has to go off here. Left on, it would still give face 1 a mouth task, only with the
  // mask off, and the task would write new side points for it.
  o.enableMouthRefine = false;
  o.enableMouthMask = o.limitMouthMaskFaces = true;
  o.mouthMaskFaces = {0};
  o.limitEyeRefineFaces = true;
  o.eyeRefineFaces = {0};
  // Only the landmarks are reset by hand. The side points of frame 1 are left in the faces on
  // purpose, as clearing them is the aggregator's part.
  for (LVAI::FaceInternal& face : faces.faces) face.landmarks = LVAI::PointMatrix::Zero(142, 2);
  DetectOrHang(aggregator, frame, faces, o);
  ASSERT_EQ(faces.faces.size(), 2u);
  EXPECT_TRUE(holds(faces.faces[0], 11.0f));
  EXPECT_TRUE(holds(faces.faces[0], 12.0f));
  EXPECT_TRUE(holds(faces.faces[0], 13.0f));
  EXPECT_EQ(faces.faces[1].landmarks.rows(), 142);
  // Still all zero, so neither the points of frame 1 nor those meant for face 0 reached face 1.
  EXPECT_TRUE(faces.faces[1].landmarks.isZero()) << faces.faces[1].landmarks.transpose();
  // The side points must be gone as well and not merely left unmerged, or a later frame could
  // still pick them up.
  EXPECT_EQ(faces.faces[1].pendingLandmarks().size(), 0);
  EXPECT_EQ(faces.faces[1].mouthRefinePoints().size(), 0);
  EXPECT_EQ(faces.faces[1].eyeRefinePoints0().size(), 0);
  EXPECT_EQ(faces.faces[1].eyeRefinePoints1().size(), 0);
}

// The worker loops on the caller's pool: as many as workerCount and maxWorkers allow, bounded
// by the alignment tasks still to be taken (workerMode 1) or by the faces. Every loop is seen
// at once in the alignment, and no worker index reaches the bound.
TEST(FaceAlignmentorsNPUThreadpoolTest, WorkerLoopsAreBoundedByWorkerModeAndTheFaces) {
  LVAI::ThreadPool pool;
  // Nine threads are more than the largest expected number of loops, 6, so the size of the pool
  // never decides the result.
  pool.resize(9, "npu_test");
  struct Case {
    int mode;
    int faces;
    int workerCount;
    // In these rows it is the smaller of faces and workerCount: 3 faces with 6 workers give 3
    // loops, 8 faces give 6, and 2 workers give 2.
    std::size_t loops;
  };
  const std::vector<Case> cases = {
      {1, 3, 6, 3}, {1, 8, 6, 6}, {1, 3, 2, 2}, {0, 3, 6, 3}, {0, 8, 6, 6}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.faces << " faces, "
                                    << c.workerCount << " workers");
    Journal journal;
    journal.gatherWho = "align34";
    journal.gatherWhat = "run";
    // Holds the first alignments until the expected number of loops is inside one. Without it a
    // quick loop could take several faces before another loop had started, and the count of
    // workers would depend on timing.
    journal.gatherCount = c.loops;
    TestAggregator aggregator(journal);
    LVAI::OptionsInternal o = Options();
    o.workerCount = c.workerCount;
    o.instanceMode = c.mode;
    o.threadPool = &pool;
    o.enableForehead = true;
    ASSERT_EQ(aggregator.init(o, Registry({34, 68})), 0);
    // The fakes' concurrency of 8 exceeds the worker counts here, so workerCount alone sets the
    // limit.
    EXPECT_EQ(aggregator.maxWorkers(), static_cast<uint64_t>(c.workerCount));
    LVAI::FaceFeaturesInternal faces = Faces(c.faces);
    const LVAI::Image frame = Frame();
    DetectOrHang(aggregator, frame, faces, o);
    EXPECT_FALSE(journal.gatherTimedOut) << "fewer loops ran at once than expected";
    std::set<int> workers;
    for (const char* who : {"align34", "forehead"}) {
      const std::vector<Event> runs = journal.Of(who, "run");
      EXPECT_EQ(FacesOf(runs).size(), static_cast<std::size_t>(c.faces)) << who;
      for (const Event& e : runs) workers.insert(e.worker);
    }
    ASSERT_FALSE(workers.empty());
    EXPECT_GE(*workers.begin(), 0);
    // The set is sorted, so its last entry is the highest index. Three loops may use the indexes 0
    // to 2.
    EXPECT_LT(*workers.rbegin(), static_cast<int>(c.loops));
    std::set<int> aligning;
    for (const Event& e : journal.Of("align34", "run")) aligning.insert(e.worker);
    // Each gathered alignment blocks its loop, so the calls that met came from different loops.
    // Fewer loops would time out above, and more would show up as further indexes.
    EXPECT_EQ(aligning.size(), c.loops);
  }
}

// One worker on the calling thread: the faces are aligned in index order, and each stage
// has ended before the next begins (stage 5 waits for the pool's network phases).
TEST(FaceAlignmentorsNPUThreadpoolTest, OneWorkerRunsTheStagesInOrderAndTheFacesByIndex) {
  Journal journal;
  TestAggregator aggregator(journal);
  LVAI::OptionsInternal o = Options();
  o.workerCount = 1;
  o.enableMouthRefine = o.enableEyeRefine = o.enableForehead = true;
  // Model 70 makes the mouth a staged refiner, while 66 and 68 keep the eyes and the forehead on
  // the plain ones, so the order of both kinds can be compared in one frame.
  ASSERT_EQ(aggregator.init(o, Registry({34, 66, 68, 70})), 0);
  LVAI::FaceFeaturesInternal faces = Faces(3);
  const LVAI::Image frame = Frame();
  DetectOrHang(aggregator, frame, faces, o);

  std::vector<std::string> order;
  std::set<std::string> threads;
  std::vector<int> finished;
  {
    std::lock_guard<std::mutex> hold(journal.lock);
    for (const Event& e : journal.events) {
      // Setup calls are not part of the stage order, and the network phases run on the pool, where
      // their place among the other events depends on timing.
      if (e.what == "init" || e.what == "ensure" || e.what == "network") continue;
      if (e.what == "finish") {
        // Which face finishes first depends on whose network ended first. The face is therefore
        // kept out of the ordered text and checked later as a set.
        finished.push_back(e.face);
        order.push_back("mouthNpu finish");
      } else {
        order.push_back(e.who + " " + e.what + " " + std::to_string(e.face) +
                        (e.side >= 0 ? " side " + std::to_string(e.side) : std::string()));
      }
      threads.insert(e.thread);
      // A "get" event has no worker and carries -1, so it is left out. The mouth's phases pass the
      // face index as worker, whereas the other calls pass the loop's index, 0.
      if (e.what != "get") {
        EXPECT_TRUE(e.worker == 0 || (e.who == "mouthNpu" && e.worker == e.face))
            << e.who << " " << e.what << " on " << e.worker;
      }
    }
  }
  // The mouth's preparation for all faces comes before the plain refinements, which then go face
  // by face with both eyes ahead of the forehead. The finishes come last.
  const std::vector<std::string> expected = {
      "align34 run 0",       "align34 run 1",       "align34 run 2",
      "mouthNpu get 0",      "mouthNpu prepare 0",  "mouthNpu get 1",
      "mouthNpu prepare 1",  "mouthNpu get 2",      "mouthNpu prepare 2",
      "eye run 0 side 0",    "eye run 0 side 1",    "forehead run 0",
      "eye run 1 side 0",    "eye run 1 side 1",    "forehead run 1",
      "eye run 2 side 0",    "eye run 2 side 1",    "forehead run 2",
      "mouthNpu finish",     "mouthNpu finish",     "mouthNpu finish"};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(std::set<int>(finished.begin(), finished.end()), (std::set<int>{0, 1, 2}));
  EXPECT_EQ(threads.size(), 1u);  // every worker-loop call on the calling thread
}

}  // namespace

namespace {

// The detector's own classes: the wrapper's refiners (the parser of network 73 included)
// are made for their models and told the frame's face count; models that are no networks
// fail only in their own initialisation, and a frame on them neither hangs nor crashes.
TEST(FaceAlignmentorsNPUThreadpoolTest, OwnClassesServeEveryRefinementOnTheWrapper) {
  // The plain aggregator, without the overridden factories, so init builds the real detector
  // classes and no journal exists.
  Aggregator aggregator;
  LVAI::OptionsInternal o = Options(34);
  o.enableMouthMask = o.enableEyeRefine = o.enableForehead = o.enableFaceParsing = true;
  lvtest::LogCapture log;
  EXPECT_EQ(aggregator.init(o, Registry({70, 71, 72, 73})), 0);
  EXPECT_EQ(aggregator.threeStageCount(), 4);
  // The cast gives null for any other class, so this checks which class init chose for the slot
  // and not only that the slot is filled.
  EXPECT_NE(dynamic_cast<const LVAI::MouthNpuDetector*>(aggregator.threeStage(Aggregator::kMouth)),
            nullptr);
  EXPECT_NE(dynamic_cast<const LVAI::EyeNpuDetector*>(aggregator.threeStage(Aggregator::kEye)),
            nullptr);
  EXPECT_NE(dynamic_cast<const LVAI::AccelForeheadDetector*>(
                aggregator.threeStage(Aggregator::kForehead)),
            nullptr);
  EXPECT_NE(dynamic_cast<const LVAI::FaceParsingV2Detector*>(
                aggregator.threeStage(Aggregator::kParsing)),
            nullptr);
  // A refinement placed on the wrapper must not have a plain refiner beside it, so all the
  // single-stage slots stay empty.
  for (int r = 0; r < Aggregator::kRefinementCount; ++r)
    EXPECT_EQ(aggregator.singleStage(static_cast<Aggregator::Refinement>(r)), nullptr) << r;
  // Called directly with 3 faces, so the slot count can be read without running a frame.
  aggregator.BeginFrame(o, 3);
  const auto* mouth =
      dynamic_cast<const LVAI::MouthNpuDetector*>(aggregator.threeStage(Aggregator::kMouth));
  ASSERT_NE(mouth, nullptr);
  EXPECT_GE(mouth->slotCount(), 3u);
  LVAI::FaceFeaturesInternal faces = Faces(2);
  const LVAI::Image frame = Frame();
  // Two faces are fewer than the three slots just provided. The check is that the frame ends in
  // time and keeps both faces.
  DetectOrHang(aggregator, frame, faces, o);
  EXPECT_EQ(faces.faces.size(), 2u);
}

}  // namespace

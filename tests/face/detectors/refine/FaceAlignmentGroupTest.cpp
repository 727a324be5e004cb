/*
 * Drives the face alignment group through fake sub-detectors that do no image work and write each
 * call into a shared Journal. TestGroup overrides the group's factory methods to hand out these
 * fakes, so a test sets limits or failures in the Journal, calls init, then detect or detectFace,
 * and reads back which stage ran on which face, worker and thread. The Journal is declared before
 * the group in each test because the group and its fakes keep references to it. Runs of detect
 * mostly go through DetectOrHang, which turns a deadlock into a failure. The last test uses the
 * library's own factories instead.
 */
#include "face/detectors/refine/FaceAlignmentGroup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "face/detectors/RefinementGroupTestSupport.h"
#include "face/thread/ThreadPool.h"
#include "support/LogCapture.h"

namespace {

// One call of a sub-detector as the fakes saw it.
struct Event {
  // Calls to init are stored with the prefix "init:" and calls to detectFace with the suffix
  // ":face"; a bare name means a call made for a worker.
  std::string who;  // "align34", "mouth", "eye", ...
  int face = -1;    // the face's id
  // Stays -1 for init events, which is how tests separate them from work done on a worker.
  int worker = -1;
  // Set for eye events only, 0 or 1; -1 elsewhere.
  int side = -1;
  // The value of enableMouthMask in the options handed to that call, so a test can see a per-task
  // copy that differs from the caller's options. Eye events leave it false.
  bool mask = false;
  std::thread::id thread;
};

// What the fake sub-detectors share: their calls, their concurrency, and what makes them throw.
struct Journal {
  // Guards the events, the concurrency map, busy and overlaps, which worker threads touch. The
  // throw and sleep settings are read without it, so they must be set before init or detect
  // starts.
  std::mutex lock;
  std::vector<Event> events;
  std::map<std::string, std::size_t> concurrency;  // 8 when absent
  std::string throwIn;   // who throws ...
  int throwFace = -1;    // ... on this face (any face for -1 with initThrows)
  bool initThrows = false;
  int initSleepMs = 0;
  // An entry lives from Enter to Leave. Different workers of one sub-detector may be in here
  // together; the same pair twice is what overlaps counts.
  std::set<std::pair<std::string, int>> busy;  // (who, worker) now running
  int overlaps = 0;                            // a worker instance entered twice at once

  void Add(const std::string& who, int face = -1, int worker = -1, int side = -1,
           bool mask = false) {
    std::lock_guard<std::mutex> hold(lock);
    // The thread id is taken here, on the calling thread, so it names the thread that ran the
    // sub-detector.
    events.push_back({who, face, worker, side, mask, std::this_thread::get_id()});
  }
  // Returns a copy in recording order, so the caller can walk it without holding the lock.
  std::vector<Event> Of(const std::string& who) {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<Event> out;
    for (const Event& e : events)
      if (e.who == who) out.push_back(e);
    return out;
  }
  std::size_t Concurrency(const std::string& who) {
    std::lock_guard<std::mutex> hold(lock);
    const auto found = concurrency.find(who);
    return found == concurrency.end() ? 8 : found->second;
  }
  // Marks (who, worker) running while the call lasts.
  void Enter(const std::string& who, int worker) {
    std::lock_guard<std::mutex> hold(lock);
    // The insert reports false in second when the pair is already present, meaning that another
    // call is still inside the same worker instance.
    if (!busy.insert({who, worker}).second) ++overlaps;
  }
  void Leave(const std::string& who, int worker) {
    std::lock_guard<std::mutex> hold(lock);
    busy.erase({who, worker});
  }
};

// A sub-detector of class Base that only reports its calls.
template <typename Base>
class Fake : public Base {
 public:
  // The extra arguments go to the base constructor: the model id for a FaceAlignmentor, nothing
  // for the other bases used here.
  template <typename... Args>
  Fake(Journal& journal, std::string who, Args... args)
      : Base(args...), m_journal(journal), m_who(std::move(who)) {}

  // The call is recorded before it can throw, so a failing init still counts as one run. The
  // optional sleep comes first and keeps the thread occupied, which leaves further tasks to other
  // threads.
  int init(const LVAI::OptionsInternal&, const LVAI::ModelRegistry&) override {
    if (m_journal.initSleepMs > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(m_journal.initSleepMs));
    m_journal.Add("init:" + m_who);
    if (m_journal.initThrows && m_journal.throwIn == m_who) throw std::runtime_error("init failed");
    return 0;
  }
  std::size_t concurrency() const override { return m_journal.Concurrency(m_who); }
  void detect(const LVAI::Image&, LVAI::FaceFeaturesInternal&,
              const LVAI::OptionsInternal&) override {}
  // Records under its own name, "align34:face" for example, so a test can tell this route from
  // detectFaceOnWorker. The worker 0 is written by the fake; the caller passes none.
  void detectFace(const LVAI::Image&, LVAI::FaceInternal& face,
                  const LVAI::OptionsInternal& options) override {
    m_journal.Add(m_who + ":face", face.id, 0, -1, options.enableMouthMask);
  }
  // Enter and Leave bracket a 1 ms sleep, which widens the window in which a second call on the
  // same worker would be noticed. Leave comes before the throw, otherwise a failing call would
  // stay in busy and the next one on that worker would count as an overlap. With throwFace -1
  // every face throws; with initThrows set none does here, since that setting moves the failure to
  // init.
  void detectFaceOnWorker(const LVAI::Image&, LVAI::FaceInternal& face,
                          const LVAI::OptionsInternal& options, int32_t worker) override {
    m_journal.Enter(m_who, worker);
    m_journal.Add(m_who, face.id, worker, -1, options.enableMouthMask);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_journal.Leave(m_who, worker);
    if (!m_journal.initThrows && m_journal.throwIn == m_who &&
        (m_journal.throwFace < 0 || m_journal.throwFace == face.id))
      throw std::runtime_error("stage failed");
  }
  std::string name() const override { return std::string(); }

 private:
  Journal& m_journal;
  std::string m_who;
};

// Passes init, concurrency and detectFaceOnWorker on to an inner fake that records as "parser". A
// call to detect or detectFace leaves no event, so only the worker route is visible in the
// journal.
class FakeParser : public LVAI::Detector {
 public:
  explicit FakeParser(Journal& journal) : m_fake(journal, "parser") {}
  int init(const LVAI::OptionsInternal& o, const LVAI::ModelRegistry& m) override {
    return m_fake.init(o, m);
  }
  std::size_t concurrency() const override { return m_fake.concurrency(); }
  void detect(const LVAI::Image&, LVAI::FaceFeaturesInternal&,
              const LVAI::OptionsInternal&) override {}
  void detectFace(const LVAI::Image&, LVAI::FaceInternal&, const LVAI::OptionsInternal&) override {}
  void detectFaceOnWorker(const LVAI::Image& i, LVAI::FaceInternal& f,
                          const LVAI::OptionsInternal& o, int32_t w) override {
    m_fake.detectFaceOnWorker(i, f, o, w);
  }
  std::string name() const override { return std::string(); }

 private:
  Fake<LVAI::ForeheadAlignmentor> m_fake;
};

// The group over fake sub-detectors.
class TestGroup : public LVAI::FaceAlignmentGroup {
 public:
  // Keeps a reference and hands it to each fake it creates, so the journal must outlive the group.
  explicit TestGroup(Journal& journal) : m_journal(journal) {}

 protected:
  // The id goes in twice: into the journal name, 34 giving "align34", and to the base class, from
  // which modelId() later reports it.
  std::shared_ptr<LVAI::FaceAlignmentor> NewAlignmentor(int32_t modelId) override {
    return std::make_shared<Fake<LVAI::FaceAlignmentor>>(
        m_journal, "align" + std::to_string(modelId), modelId);
  }
  std::unique_ptr<LVAI::MouthAlignmentor> NewMouthRefiner() override {
    return std::make_unique<Fake<LVAI::MouthAlignmentor>>(m_journal, "mouth");
  }
  std::unique_ptr<LVAI::EyeAlignmentor> NewEyeRefiner() override {
    return std::make_unique<Fake<LVAI::EyeAlignmentor>>(m_journal, "eye");
  }
  std::unique_ptr<LVAI::ForeheadAlignmentor> NewForeheadDetector() override {
    return std::make_unique<Fake<LVAI::ForeheadAlignmentor>>(m_journal, "forehead");
  }
  std::unique_ptr<LVAI::Detector> NewFaceParser() override {
    return std::make_unique<FakeParser>(m_journal);
  }
  std::unique_ptr<LVAI::Face3DAlignmentor> NewFace3DAlignmentor() override {
    return std::make_unique<Fake<LVAI::Face3DAlignmentor>>(m_journal, "face3d");
  }
  // Replaces the eye stage as a whole, so the alignmentor passed in is not called and the side can
  // be recorded. It does not look at throwIn: a journal set to fail in "eye" fails in init only.
  void RefineEye(LVAI::EyeAlignmentor&, const LVAI::Image&, LVAI::FaceInternal& face,
                 const LVAI::OptionsInternal&, int32_t side, int32_t worker) override {
    m_journal.Enter("eye", worker);
    m_journal.Add("eye", face.id, worker, side);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_journal.Leave("eye", worker);
  }

 private:
  Journal& m_journal;
};

using lvtest::group::Faces;
using lvtest::group::kBytes;
using lvtest::group::Registry;

LVAI::ModelRegistry AllModels() { return Registry({33, 34, 35, 36, 65, 66, 68, 69, 74, 75}); }

// The common starting point: model type 34 and four workers. Tests switch on further stages from
// here.
LVAI::OptionsInternal Options() {
  LVAI::OptionsInternal o;
  o.faceModelType = 34;
  o.workerCount = 4;
  return o;
}

// The default width of 200 is what the small-face cases measure their box widths against.
LVAI::Image Frame(int width = 200) { return LVAI::Image(width, 100, LVAI::BGR, 1); }

// Runs detect on another thread; a run that does not end within the limit is a hang.
void DetectOrHang(LVAI::FaceAlignmentGroup& group, const LVAI::Image& frame,
                  LVAI::FaceFeaturesInternal& features, const LVAI::OptionsInternal& options) {
  // The lambda captures by reference, which holds because this function does not return before the
  // run has ended.
  auto run = std::async(std::launch::async, [&] { group.detect(frame, features, options); });
  if (run.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "detect did not end: a worker is left waiting";
    // Returning instead would not help: the destructor of a future from std::async waits for its
    // thread, so a hung run would block the whole test program without a message.
    std::abort();
  }
  // Rethrows on the test's thread whatever detect threw, which is what lets a caller wrap this
  // function in EXPECT_THROW.
  run.get();
}

// Index of the first event of `who` on face `face` (events.size() when none).
std::size_t FirstOf(const std::vector<Event>& events, const std::string& who, int face) {
  for (std::size_t k = 0; k < events.size(); ++k)
    if (events[k].who == who && events[k].face == face) return k;
  return events.size();
}

// Each row sets options and a list of model ids, then compares init's result, the log and the set
// of sub-detectors that exist. A result of -1 does not mean an empty group: with small faces on
// and neither 36 nor 37 registered, init returns -1 but the default alignmentor for 34 is there.
TEST(FaceAlignmentGroupTest, InitCreatesWhatTheOptionsAskForAndNamesWhatIsMissing) {
  struct Case {
    const char* what;
    std::function<void(LVAI::OptionsInternal&)> set;
    std::vector<int32_t> models;
    int result;
    std::vector<std::string> created;  // "default34", "mini36", "align33", "mouth", ...
    std::vector<std::string> logged;
  };
  using O = LVAI::OptionsInternal;
  // Type 34 is accepted without a registered model, while 40 needs one. In a type list a repeated
  // type creates one alignmentor, so 35, 33, 35 gives two.
  const std::vector<Case> cases = {
      {"type 34 without its model", [](O&) {}, {}, 0, {"default34"}, {}},
      {"type 40 without its model", [](O& o) { o.faceModelType = 40; }, {}, -1, {},
       {"can't not find model 40", "error face model type : 40"}},
      {"type 40 with its model", [](O& o) { o.faceModelType = 40; }, {40}, 0, {"default40"}, {}},
      {"small faces on 37", [](O& o) { o.enableModelSelection = o.enableMiniPixel = true; },
       {37}, 0, {"mini37", "default34"}, {}},
      {"small faces without 36 or 37",
       [](O& o) { o.enableModelSelection = o.enableMiniPixel = true; }, {}, -1, {"default34"},
       {"can't not find mini pixel model 36 or 37"}},
      {"small faces without model selection", [](O& o) { o.enableMiniPixel = true; }, {36}, -1,
       {"default34"}, {}},
      {"type list 35, 33, 35",
       [](O& o) {
         o.enableModelSelection = o.hasLandmarkTypeByFace = true;
         o.landmarkTypeByFace = {35, 33, 35};
       },
       {33, 35}, 0, {"align33", "align35"}, {}},
      {"type list with 34 missing",
       [](O& o) {
         o.enableModelSelection = o.hasLandmarkTypeByFace = true;
         o.landmarkTypeByFace = {34, 33};
       },
       {33}, -1, {"align33"}, {"can't not find model 34"}},
      {"every refinement",
       [](O& o) {
         o.enableMouthRefine = o.enableEyeRefine = o.enableForehead = true;
         o.enableFaceParsing = o.enableFace3D = true;
       },
       {65, 66, 68, 69, 74, 75}, 0,
       {"default34", "mouth", "eye", "forehead", "parser", "face3d"}, {}},
      {"refinements without models",
       [](O& o) {
         o.enableMouthMask = o.enableEyeRefine = o.enableForehead = true;
         o.enableFaceParsing = true;
       },
       {}, -1, {"default34"},
       {"can't not find model 65", "can't not find model 66", "can't not find model 68",
        "can't not find model 69"}},
      {"3D without model 75", [](O& o) { o.enableFace3D = true; }, {74}, -1, {"default34"},
       {"can't not find model 74"}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lvtest::LogCapture log;
    Journal journal;
    TestGroup group(journal);
    LVAI::OptionsInternal options = Options();
    c.set(options);
    LVAI::ModelRegistry registry;
    for (const int32_t id : c.models) registry.appendFromBuffer(id, kBytes, 5, true);
    EXPECT_EQ(group.init(options, registry), c.result);
    for (const std::string& text : c.logged) EXPECT_TRUE(log.Contains(text)) << text;
    // What exists, each initialised once: the default and small-face alignmentors by model,
    // the typed ones where their type finds them without a stand-in.
    std::vector<std::string> created;
    std::vector<std::string> inits;
    // Adds two names per existing alignmentor: the slot with its model id for the comparison, and
    // the fake's journal name for the init count. A null pointer adds nothing.
    const auto alignmentor = [&](const char* what, const auto& a) {
      if (!a) return;
      created.push_back(what + std::to_string(a->modelId()));
      inits.push_back("align" + std::to_string(a->modelId()));
    };
    alignmentor("default", group.defaultAlignmentor());
    alignmentor("mini", group.miniPixelAlignmentor());
    for (const int type : {33, 34, 35}) {
      // A fresh capture for each type keeps the message about one type from being held against the
      // next. The message is needed besides the id check: a default alignmentor for 34 that is
      // returned as a fallback for type 34 has the right id as well.
      lvtest::LogCapture quiet;
      const auto a = group.GetAlignmentor(type);
      if (a && a->modelId() == type && !quiet.Contains("error face model type"))
        alignmentor("align", a);
    }
    const auto stage = [&](const char* who, bool exists) {
      if (!exists) return;
      created.push_back(who);
      inits.push_back(who);
    };
    stage("mouth", group.mouthRefiner() != nullptr);
    stage("eye", group.eyeRefiner() != nullptr);
    stage("forehead", group.foreheadDetector() != nullptr);
    stage("parser", group.faceParser() != nullptr);
    stage("face3d", group.face3DAlignmentor() != nullptr);
    std::vector<std::string> want = c.created;
    // Both lists are sorted so that the order in which the slots are queried here does not matter.
    std::sort(created.begin(), created.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(created, want);
    std::sort(inits.begin(), inits.end());
    // Two slots with the same model id would give the same journal name; std::unique drops only
    // neighbours, hence the sort before it.
    inits.erase(std::unique(inits.begin(), inits.end()), inits.end());
    for (const std::string& who : inits)
      EXPECT_EQ(journal.Of("init:" + who).size(), 1u) << who;
  }
}

// Only an alignmentor for 35 exists, so 33, 34 and the unknown 7 all receive it, each with a log
// line naming the type asked for. A group that was never initialised has nothing to fall back to
// and returns null.
TEST(FaceAlignmentGroupTest, GetAlignmentorFallsBackInOrderAndSaysSo) {
  Journal journal;
  TestGroup group(journal);
  LVAI::OptionsInternal options = Options();
  options.enableModelSelection = options.hasLandmarkTypeByFace = true;
  options.landmarkTypeByFace = {35};
  ASSERT_EQ(group.init(options, Registry({35})), 0);
  lvtest::LogCapture log;
  EXPECT_EQ(group.GetAlignmentor(35)->modelId(), 35);
  // Checked before the loop, because the capture keeps the messages that the fallbacks are about
  // to add.
  EXPECT_FALSE(log.Contains("error face model type"));
  for (const int type : {33, 34, 7}) {
    EXPECT_EQ(group.GetAlignmentor(type)->modelId(), 35) << type;
    EXPECT_TRUE(log.Contains("error face model type : " + std::to_string(type)));
  }
  TestGroup empty(journal);
  EXPECT_EQ(empty.GetAlignmentor(34), nullptr);
}

// The limits are 7 from the options, 6 for align34, 3 for the eyes, 5 for the forehead and 8 for
// the rest, so the group must report 3.
TEST(FaceAlignmentGroupTest, MaxWorkersIsTheSmallestConcurrencyAndInitRunsOnItsThreads) {
  Journal journal;
  journal.concurrency["align34"] = 6;
  journal.concurrency["eye"] = 3;
  journal.concurrency["forehead"] = 5;
  // Without the sleep one thread could finish all the tasks before another starts, and the check
  // for at least two threads would depend on luck.
  journal.initSleepMs = 20;
  TestGroup group(journal);
  LVAI::OptionsInternal options = Options();
  options.workerCount = 7;
  options.enableMouthMask = options.enableEyeRefine = options.enableForehead = true;
  options.enableFace3D = options.enableFaceParsing = true;
  options.initThreadCount = 3;
  ASSERT_EQ(group.init(options, AllModels()), 0);
  EXPECT_EQ(group.maxWorkers(), 3u);
  // Every sub-detector once, on at most three threads, more than one of them used.
  std::set<std::thread::id> threads;
  for (const char* who : {"align34", "mouth", "eye", "forehead", "parser", "face3d"}) {
    const std::vector<Event> inits = journal.Of(std::string("init:") + who);
    ASSERT_EQ(inits.size(), 1u) << who;
    threads.insert(inits[0].thread);
  }
  EXPECT_LE(threads.size(), 3u);
  EXPECT_GE(threads.size(), 2u);

  // A second init creates nothing new and initialises everything again.
  ASSERT_EQ(group.init(options, AllModels()), 0);
  // Two events for the mouth, one per init: the fakes are initialised again each time init is
  // called.
  EXPECT_EQ(journal.Of("init:mouth").size(), 2u);
  // The limit is worked out anew by each init, so lowering the option to 2 now undercuts the eyes'
  // 3.
  options.workerCount = 2;
  ASSERT_EQ(group.init(options, AllModels()), 0);
  EXPECT_EQ(group.maxWorkers(), 2u);
}

// Runs the same failure with one init thread and with three. In both, the alignment and the mouth
// have been initialised once when the exception reaches the caller.
TEST(FaceAlignmentGroupTest, InitRethrowsAThreadsExceptionAfterEveryTaskRan) {
  for (const int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    lvtest::LogCapture log;
    Journal journal;
    journal.throwIn = "eye";
    journal.initThrows = true;
    TestGroup group(journal);
    LVAI::OptionsInternal options = Options();
    options.enableMouthMask = options.enableEyeRefine = options.enableForehead = true;
    options.initThreadCount = threads;
    EXPECT_THROW(group.init(options, AllModels()), std::runtime_error);
    EXPECT_EQ(journal.Of("init:align34").size(), 1u);
    EXPECT_EQ(journal.Of("init:mouth").size(), 1u);
    // With a single thread the eye's exception ends the only one there is, so nothing is expected
    // of the forehead's task in that case.
    if (threads > 1) {
      // The failing thread stops; the others still take the forehead's task.
      EXPECT_EQ(journal.Of("init:forehead").size(), 1u);
      EXPECT_TRUE(log.Contains("concurrency exception init failed"));
    }
  }
}

TEST(FaceAlignmentGroupTest, SmallFacesTakeTheSmallFaceAlignmentor) {
  struct Case {
    const char* what;
    float width;   // of the face box, in a 200-pixel frame
    bool model36;  // the small-face alignmentor exists
    const char* perFaceTask;
    const char* oneFace;  // what detectFace runs, "" for nothing
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"10 of 200 is below 0.1", 10.0f, true, "align36", "align36:face"},
      {"30 of 200 is not", 30.0f, true, "align34", "align34:face"},
      {"20 of 200 is not below", 20.0f, true, "align34", "align34:face"},
      {"a width that is not a number", nan, true, "align36", "align36:face"},
      {"no small-face alignmentor", 10.0f, false, "align34", ""},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Journal journal;
    TestGroup group(journal);
    LVAI::OptionsInternal options = Options();
    options.enableModelSelection = options.enableMiniPixel = true;
    options.miniPixelRatio = 0.1f;
    // The result is not checked, because init returns -1 in the row without model 36 and the group
    // is still used.
    group.init(options, c.model36 ? Registry({36}) : Registry({}));
    LVAI::FaceFeaturesInternal features = Faces(1, c.width);
    DetectOrHang(group, Frame(), features, options);
    const std::vector<Event> events = journal.Of(c.perFaceTask);
    EXPECT_EQ(events.size(), 1u);
    LVAI::FaceInternal face = Faces(1, c.width).faces[0];
    // The events can be read without the lock here: detect has returned and detectFace runs on
    // this thread.
    const std::size_t before = journal.events.size();
    group.detectFace(Frame(), face, options);
    if (std::string(c.oneFace).empty()) {
      EXPECT_EQ(journal.events.size(), before);
    } else {
      // Only detectFace writes names ending in ":face", so the earlier detect run cannot add to
      // this count.
      EXPECT_EQ(journal.Of(c.oneFace).size(), 1u);
    }
  }
}

// Per face, the alignment runs alignIterations times, and no refinement may begin before the last
// of them has been recorded. With 0 iterations there is no alignment, but the refinements still
// run.
TEST(FaceAlignmentGroupTest, AlignIterationsRunBeforeTheFacesRefinements) {
  for (const int iterations : {0, 1, 2}) {
    SCOPED_TRACE(iterations);
    Journal journal;
    TestGroup group(journal);
    LVAI::OptionsInternal options = Options();
    options.alignIterations = iterations;
    options.enableMouthRefine = options.enableEyeRefine = options.enableForehead = true;
    ASSERT_EQ(group.init(options, AllModels()), 0);
    LVAI::ThreadPool pool;
    ASSERT_GE(pool.resize(4, "group"), 2);
    options.threadPool = &pool;
    LVAI::FaceFeaturesInternal features = Faces(3);
    DetectOrHang(group, Frame(), features, options);
    // Copied once so that positions in the list can be compared; a position is the order in which
    // the calls were recorded.
    const std::vector<Event> events = journal.events;
    // The ids from Faces(3) are 0 to 2, so the loop index serves as the face id.
    for (int f = 0; f < 3; ++f) {
      SCOPED_TRACE(f);
      std::vector<Event> aligns;
      for (const Event& e : events)
        if (e.who == "align34" && e.face == f) aligns.push_back(e);
      ASSERT_EQ(aligns.size(), static_cast<std::size_t>(iterations));
      // Both rounds of one face must stay on the same worker.
      if (iterations == 2) {
        EXPECT_EQ(aligns[0].worker, aligns[1].worker);
      }
      // Stays 0 when there was no alignment, which is why the order is compared only for
      // iterations above 0.
      std::size_t lastAlign = 0;
      for (std::size_t k = 0; k < events.size(); ++k)
        if (events[k].who == "align34" && events[k].face == f) lastAlign = k;
      for (const char* who : {"mouth", "eye", "forehead"}) {
        const std::size_t first = FirstOf(events, who, f);
        ASSERT_LT(first, events.size()) << who;
        if (iterations > 0) {
          EXPECT_GT(first, lastAlign) << who;
        }
      }
      // Each side must be refined exactly once; two calls for the same side would also give two
      // events, so the sides are counted apart.
      int eyes0 = 0, eyes1 = 0;
      for (const Event& e : events)
        if (e.who == "eye" && e.face == f) (e.side == 0 ? eyes0 : eyes1)++;
      EXPECT_EQ(eyes0, 1);
      EXPECT_EQ(eyes1, 1);
    }
    EXPECT_EQ(journal.overlaps, 0) << "two tasks on one worker instance at once";
  }
}

// Only face 0 is on the mask list. With refinement on, face 1 still gets a mouth task but with the
// mask off, giving two tasks; with refinement off the mask was the only reason for a task, so face
// 1 gets none.
TEST(FaceAlignmentGroupTest, MouthListDecidesTheMaskAndWhetherThereIsATask) {
  for (const bool refine : {true, false}) {
    SCOPED_TRACE(refine ? "mouth refine on" : "mouth refine off");
    Journal journal;
    TestGroup group(journal);
    LVAI::OptionsInternal options = Options();
    options.enableMouthMask = true;
    options.enableMouthRefine = refine;
    options.limitMouthMaskFaces = true;
    options.mouthMaskFaces = {0};
    ASSERT_EQ(group.init(options, AllModels()), 0);
    LVAI::FaceFeaturesInternal features = Faces(2);
    DetectOrHang(group, Frame(), features, options);
    const std::vector<Event> mouth = journal.Of("mouth");
    std::map<int, bool> maskOf;
    for (const Event& e : mouth) maskOf[e.face] = e.mask;
    // Counted before the lookup, since operator[] on a map would insert a false entry for a
    // missing face and hide that no task ran.
    ASSERT_EQ(maskOf.count(0), 1u);
    EXPECT_TRUE(maskOf[0]);
    if (refine) {
      ASSERT_EQ(maskOf.count(1), 1u);
      EXPECT_FALSE(maskOf[1]) << "the task's own options copy has the mask off";
    } else {
      EXPECT_EQ(maskOf.count(1), 0u);
    }
    EXPECT_EQ(mouth.size(), refine ? 2u : 1u);
    EXPECT_TRUE(options.enableMouthMask) << "the caller's options stay as they were";
  }
}

// Only face 1 is on the eye list, so both eye events are its two sides. Face 0 gets no eye task
// and loses the mouth mask it came with.
TEST(FaceAlignmentGroupTest, EyeListSkipsTheEyesOfOtherFacesAndEmptiesTheirMouthMask) {
  Journal journal;
  TestGroup group(journal);
  LVAI::OptionsInternal options = Options();
  options.enableEyeRefine = true;
  options.limitEyeRefineFaces = true;
  options.eyeRefineFaces = {1};
  ASSERT_EQ(group.init(options, AllModels()), 0);
  LVAI::FaceFeaturesInternal features = Faces(2);
  // Starts each face with a filled mask, otherwise an empty one after the run would prove nothing.
  for (LVAI::FaceInternal& face : features.faces) face.mouthMask = LVAI::Image(4, 4, LVAI::GRAY, 1);
  DetectOrHang(group, Frame(), features, options);
  const std::vector<Event> eyes = journal.Of("eye");
  ASSERT_EQ(eyes.size(), 2u);
  for (const Event& e : eyes) EXPECT_EQ(e.face, 1);
  EXPECT_TRUE(features.faces[0].mouthMask.empty());
  EXPECT_FALSE(features.faces[1].mouthMask.empty());
}

// In mode 1 the tasks count: 3 faces with an alignment and a mouth task each make 6, within the 8
// workers. Modes 0 and 2 give one loop per face, 3. The worker count and the smallest concurrency
// still cap the result, giving 4 and 2 in the rows that lower them, and no faces or no workers
// gives 0.
TEST(FaceAlignmentGroupTest, WorkerModeOneLetsTheTaskCountBoundTheWorkers) {
  struct Case {
    int32_t mode, workerCount, faces;
    bool mouth;
    std::size_t eyeConcurrency;
    int64_t loops;
  };
  const Case cases[] = {
      {1, 8, 3, true, 8, 6}, {0, 8, 3, true, 8, 3}, {1, 8, 3, false, 8, 3},
      {1, 4, 3, true, 8, 4}, {1, 8, 3, true, 2, 2}, {2, 8, 3, true, 8, 3},
      {1, 8, 0, true, 8, 0}, {1, 0, 3, true, 8, 0},
  };
  ASSERT_GT(std::size(cases), 0u);
  LVAI::ThreadPool pool;
  ASSERT_GE(pool.resize(8, "group"), 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.workerCount
                                    << " workers, " << c.faces << " faces, mouth " << c.mouth
                                    << ", eye concurrency " << c.eyeConcurrency);
    Journal journal;
    journal.concurrency["eye"] = c.eyeConcurrency;
    TestGroup group(journal);
    LVAI::OptionsInternal options = Options();
    options.workerCount = c.workerCount;
    options.instanceMode = c.mode;
    options.enableMouthRefine = c.mouth;
    // The eyes join only in the row that lowers their concurrency, so the task counts of the other
    // rows rest on alignment and mouth alone.
    options.enableEyeRefine = c.eyeConcurrency != 8;
    group.init(options, AllModels());
    EXPECT_EQ(group.WorkerLoops(options, static_cast<std::size_t>(c.faces)), c.loops);
    // The run uses worker indices below that count only.
    options.threadPool = &pool;
    LVAI::FaceFeaturesInternal features = Faces(c.faces);
    DetectOrHang(group, Frame(), features, options);
    std::lock_guard<std::mutex> hold(journal.lock);
    for (const Event& e : journal.events)
      if (e.worker >= 0) {
        // With 0 loops even worker 0 fails this check, so those rows also prove that no task ran.
        EXPECT_LT(e.worker, c.loops) << e.who;
      }
  }
}

// A failing task ends its own worker, and detect rethrows once the others have stopped. If they
// were left waiting for work that never comes, DetectOrHang would report it.
TEST(FaceAlignmentGroupTest, AThrowingTaskIsRethrownAfterEveryWorkerStopped) {
  struct Case {
    const char* what;
    const char* thrower;
    int face;
    bool pooled;
    int32_t workers;
  };
  const Case cases[] = {
      {"alignment on a pool", "align34", 1, true, 4},
      {"alignment on the caller", "align34", 1, false, 2},
      {"mouth on a pool", "mouth", 2, true, 4},
      {"eye-less forehead on a pool, every face", "forehead", -1, true, 3},
  };
  ASSERT_GT(std::size(cases), 0u);
  LVAI::ThreadPool pool;
  ASSERT_GE(pool.resize(4, "group"), 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lvtest::LogCapture log;
    Journal journal;
    journal.throwIn = c.thrower;
    journal.throwFace = c.face;
    TestGroup group(journal);
    LVAI::OptionsInternal options = Options();
    options.workerCount = c.workers;
    options.enableMouthRefine = options.enableForehead = true;
    ASSERT_EQ(group.init(options, AllModels()), 0);
    if (c.pooled) options.threadPool = &pool;
    LVAI::FaceFeaturesInternal features = Faces(5);
    EXPECT_THROW(DetectOrHang(group, Frame(), features, options), std::runtime_error);
    EXPECT_TRUE(log.Contains("concurrency exception stage failed"));
    // The other workers drained the queue: every face was aligned, and every face whose
    // alignment went through was refined, except where a failing worker stopped.
    EXPECT_EQ(journal.Of("align34").size(), 5u);
    // Face 1 was never aligned, so its mouth must not be refined, while at least one other face
    // must still get that far.
    if (std::string(c.thrower) == "align34") {
      for (const Event& e : journal.Of("mouth")) EXPECT_NE(e.face, c.face);
      EXPECT_GE(journal.Of("mouth").size(), 1u);
    }
    EXPECT_EQ(features.faces.size(), 5u);
  }
}

// Init sees both types, so both alignmentors exist. The list is then cut to {33} before detect:
// face 0 reads entry 0 and gets 33, face 1 lies past the end and gets faceModelType, 35.
TEST(FaceAlignmentGroupTest, FacePastTheTypeListTakesTheCommonType) {
  Journal journal;
  TestGroup group(journal);
  LVAI::OptionsInternal options = Options();
  options.enableModelSelection = options.hasLandmarkTypeByFace = true;
  options.landmarkTypeByFace = {33, 35};
  ASSERT_EQ(group.init(options, Registry({33, 35})), 0);
  options.landmarkTypeByFace = {33};
  options.faceModelType = 35;
  LVAI::FaceFeaturesInternal features = Faces(2);
  DetectOrHang(group, Frame(), features, options);
  ASSERT_EQ(journal.Of("align33").size(), 1u);
  ASSERT_EQ(journal.Of("align35").size(), 1u);
  EXPECT_EQ(journal.Of("align33")[0].face, 0);
  EXPECT_EQ(journal.Of("align35")[0].face, 1);
}

// Face 2 takes over the box of face 0, a full overlap against a threshold of 0.5. All three are
// aligned first; then one of the pair goes, leaving ids 2 and 1 in that order.
TEST(FaceAlignmentGroupTest, OverlappingFacesAreMergedAfterTheirTasks) {
  Journal journal;
  TestGroup group(journal);
  LVAI::OptionsInternal options = Options();
  options.faceOverlapThreshold = 0.5f;
  ASSERT_EQ(group.init(options, AllModels()), 0);
  LVAI::FaceFeaturesInternal features = Faces(3);
  features.faces[2].box = features.faces[0].box;
  features.faces[2].confidence = 0.95f;
  DetectOrHang(group, Frame(), features, options);
  EXPECT_EQ(journal.Of("align34").size(), 3u);
  ASSERT_EQ(features.faces.size(), 2u);
  EXPECT_EQ(features.faces[0].id, 2) << "the more confident copy stays in the first place";
  EXPECT_EQ(features.faces[1].id, 1);
}

// The single-face path uses no other worker than 0, even where a sub-detector allows more, and its
// order is fixed: alignment, mouth, eye 1, eye 0, forehead, parser, 3D.
TEST(FaceAlignmentGroupTest, DetectFaceAlignsThenRefinesOnWorkerZeroSecondEyeFirst) {
  Journal journal;
  journal.concurrency["mouth"] = 4;
  TestGroup group(journal);
  LVAI::OptionsInternal options = Options();
  options.enableMouthRefine = options.enableEyeRefine = options.enableForehead = true;
  options.enableFaceParsing = options.enableFace3D = true;
  ASSERT_EQ(group.init(options, AllModels()), 0);
  LVAI::FaceInternal face = Faces(1).faces[0];
  group.detectFace(Frame(), face, options);
  std::vector<std::string> order;
  for (const Event& e : journal.events) {
    // The search is limited to position 0, which makes it a prefix test; init events come from
    // several tasks and are not part of this order.
    if (e.who.rfind("init:", 0) == 0) continue;
    // The side is appended for eyes only, giving "eye1" and "eye0"; the other events carry -1.
    order.push_back(e.who + (e.side >= 0 ? std::to_string(e.side) : std::string()));
    if (e.worker >= 0) {
      EXPECT_EQ(e.worker, 0) << e.who;
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"align34:face", "mouth", "eye1", "eye0", "forehead",
                                              "parser", "face3d"}));
}

// All three groups write to one journal, so the check for no alignment after the second block
// covers the first as well, and the count of 1 at the end can come only from the third.
TEST(FaceAlignmentGroupTest, NothingToRunOrNoWorkerLeavesTheFacesAlone) {
  lvtest::LogCapture log;
  Journal journal;
  {
    // Before init, and after an init that found no alignmentor.
    TestGroup group(journal);
    LVAI::FaceFeaturesInternal features = Faces(2);
    DetectOrHang(group, Frame(), features, Options());
    EXPECT_TRUE(log.Contains("null error"));
    LVAI::OptionsInternal options = Options();
    options.faceModelType = 99;
    // No model is registered for type 99, so there is no alignmentor and the worker limit is 0;
    // detect then leaves both faces in place.
    EXPECT_EQ(group.init(options, Registry({})), -1);
    EXPECT_EQ(group.maxWorkers(), 0u);
    DetectOrHang(group, Frame(), features, options);
    EXPECT_EQ(features.faces.size(), 2u);
  }
  {
    // A worker count of 0, or below, runs nothing.
    TestGroup group(journal);
    LVAI::OptionsInternal options = Options();
    options.workerCount = 0;
    ASSERT_EQ(group.init(options, AllModels()), 0);
    EXPECT_EQ(group.maxWorkers(), 0u);
    // A negative count is accepted by init just as 0 is, and detect ends without starting a task.
    options.workerCount = -3;
    ASSERT_EQ(group.init(options, AllModels()), 0);
    LVAI::FaceFeaturesInternal features = Faces(2);
    DetectOrHang(group, Frame(), features, options);
  }
  EXPECT_TRUE(journal.Of("align34").empty());
  {
    // No faces, an empty frame: the tasks run and nothing breaks.
    TestGroup group(journal);
    LVAI::OptionsInternal options = Options();
    options.enableModelSelection = options.enableMiniPixel = true;
    options.miniPixelRatio = 0.1f;
    ASSERT_EQ(group.init(options, AllModels()), 0);
    LVAI::FaceFeaturesInternal none;
    DetectOrHang(group, Frame(), none, options);
    LVAI::FaceFeaturesInternal features = Faces(1);
    // The small-face choice is on and model 36 exists, yet with an empty frame the face goes to
    // the default alignmentor.
    DetectOrHang(group, LVAI::Image(), features, options);
    EXPECT_EQ(journal.Of("align34").size(), 1u) << "the alignment decides what an empty frame gives";
  }
}

// Uses the group itself, so its own factory methods run. Init returns 0 although the models do not
// load, but the limit over the sub-detectors is 0, so detect logs "null error" and does no work.
TEST(FaceAlignmentGroupTest, DefaultCreationBuildsTheLibrarysDetectors) {
  // Models that do not load still give the sub-detectors; they report no workers.
  LVAI::FaceAlignmentGroup group;
  LVAI::OptionsInternal options = Options();
  options.enableMouthMask = options.enableEyeRefine = options.enableForehead = true;
  lvtest::LogCapture log;
  EXPECT_EQ(group.init(options, AllModels()), 0) << "what the sub-detectors' init says is theirs";
  EXPECT_NE(group.defaultAlignmentor(), nullptr);
  EXPECT_NE(group.mouthRefiner(), nullptr);
  EXPECT_NE(group.eyeRefiner(), nullptr);
  EXPECT_NE(group.foreheadDetector(), nullptr);
  EXPECT_EQ(group.maxWorkers(), 0u);
  LVAI::FaceFeaturesInternal features = Faces(1);
  group.detect(Frame(), features, options);
  EXPECT_TRUE(log.Contains("null error"));
}

}  // namespace

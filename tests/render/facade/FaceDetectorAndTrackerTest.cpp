// The exported FaceDetector and FaceTracker over fake implementations made through their
// factories: the bypass switches, a missing implementation, the P010 conversion, results
// and exceptions, the lifecycle lines, the teardown on a thread of its own and the refusal
// of a second thread.

#include <android/log.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Lucernova/FaceDetector.h"
#include "Lucernova/FaceTracker.h"
#include "Lucernova/ImageUtils.h"
#include "config/DebugConfig.h"
#include "core/ThreadOwnerGuard.h"
#include "face/impl/FaceDetectorImpl.h"
#include "face/impl/FaceTrackerImpl.h"
#include "render/facade/FacadePattern.h"
#include "support/LogCapture.h"

namespace Lucernova {
namespace {

using namespace std::chrono_literals;

// Runs one set of typed tests over both exported classes, with DetectorKind and TrackerKind
// supplying the class, its name and its factory. A test fills a Script, installs a factory that
// builds a fake around it and then constructs the facade; the order matters, because the
// implementation is made with the facade. Calls pass through the facade into the fake, which
// records them in the Script and answers from it. The Script is shared by test, factory and fake,
// since a fake may be destroyed on another thread after its facade is gone. Debug switches,
// factories and the thread-failure counter are process-wide, so the fixture puts them back after
// each test.
LVCore::DebugConfig& Debug() { return LVCore::DebugConfig::GetInstance(); }

// A one-shot gate between threads.
class Gate {
 public:
  // The flag changes under the mutex, so a waiter cannot check it and then miss the notification.
  // Nothing shuts the gate again; a second round needs a new Gate.
  void Open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bOpen = true;
    m_cv.notify_all();
  }
  bool IsOpen() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bOpen;
  }
  // False when the gate stayed shut for 10 s.
  bool Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate lets a gate opened before the wait return at once and sends spurious wake-ups
    // back to waiting. The result is the flag itself, so a timeout gives false.
    return m_cv.wait_for(lock, 10s, [this] { return m_bOpen; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_bOpen = false;
};

// What a fake implementation was asked and how it answers.
struct Script {
  bool initializeResult = true;
  int detectResult = 0;
  size_t detectFaces = 1;
  const char* throwText = nullptr;  // every call throws std::runtime_error with it
  bool holdDetect = false;          // detect waits for detectRelease
  bool holdDestruction = false;     // the destructor waits for destructionRelease

  // Atomic because a test reads the counters while another thread may still be inside detect.
  std::atomic<int> initializeCalls{0};
  std::atomic<int> detectCalls{0};
  std::atomic<int> resetCalls{0};
  Gate detectEntered;
  Gate detectRelease;
  Gate destructionRelease;
  Gate destroyed;
  // A plain field, written before destroyed opens. Read it only after seeing that gate open; the
  // gate's mutex then makes the write visible.
  std::thread::id destroyedOn;
  // The frame the last detect saw.
  Image::ImageFormat format = Image::kImageFormat_None;
  int width = 0;
  int height = 0;
  // Kept for comparing addresses only. The frame is often a temporary of the caller, so the
  // pointer must not be followed after detect returns.
  const unsigned char* plane0 = nullptr;
  // A copy, because a converted frame need not outlive the call that made it. Padding is left out,
  // so the rows compare equal whatever the stride.
  std::vector<unsigned char> rows;  // the frame's first plane, row after row
};

// The calls of both implementations, each under the thread-owner guard as the real ones.
template <typename Base>
class Fake : public Base {
 public:
  explicit Fake(std::shared_ptr<Script> script) : m_script(std::move(script)) {}
  ~Fake() override {
    // The wait ends after 10 s at the latest and its result is dropped, so a test that never opens
    // the gate delays the destruction but does not hang it.
    if (m_script->holdDestruction) (void)m_script->destructionRelease.Wait();
    m_script->destroyedOn = std::this_thread::get_id();
    // Must stay last: whoever sees this gate open goes on to read destroyedOn.
    m_script->destroyed.Open();
  }
  FaceScheduleConfig& getScheduleConfig() override {
    LVCore::ThreadOwnerGuard guard(m_slot);
    // The base class depends on the template parameter, so its member is found only through
    // this->.
    return this->m_scheduleConfig;
  }
  bool initialize() override {
    LVCore::ThreadOwnerGuard guard(m_slot);
    // Counted after the guard and before the throw: a refused thread leaves the count alone, while
    // a call that throws is still counted.
    ++m_script->initializeCalls;
    if (m_script->throwText != nullptr) throw std::runtime_error(m_script->throwText);
    return m_script->initializeResult;
  }
  int detect(const Image& image, FaceFeatures& faces) override {
    // Taken before anything is recorded, so a refused second thread changes neither the counter
    // nor the frame fields the first call wrote. It is held until detect returns, the wait below
    // included.
    LVCore::ThreadOwnerGuard guard(m_slot);
    ++m_script->detectCalls;
    m_script->format = image.format;
    m_script->width = image.width;
    m_script->height = image.height;
    m_script->plane0 = image.plane0;
    m_script->rows.clear();
    if (image.format == Image::kImageFormat_RGBA && image.plane0 != nullptr) {
      for (int y = 0; y < image.height; ++y) {
        const unsigned char* row = image.plane0 + y * image.stride0;
        // Four bytes per pixel: a frame 16 wide adds 64 bytes per row, however long its stride.
        m_script->rows.insert(m_script->rows.end(), row, row + 4 * image.width);
      }
    }
    // Holds the call after the frame is recorded and with the slot still taken, which is the state
    // the second-thread test needs. detectEntered tells the test that this point is reached.
    if (m_script->holdDetect) {
      m_script->detectEntered.Open();
      (void)m_script->detectRelease.Wait();
    }
    // Thrown before the face count is set, so the fake leaves the caller's record as it came.
    if (m_script->throwText != nullptr) throw std::runtime_error(m_script->throwText);
    faces.setFaceCount(m_script->detectFaces);
    return m_script->detectResult;
  }

 protected:
  std::shared_ptr<Script> m_script;
  // One slot per object: two facades used side by side do not refuse each other.
  LVCore::ThreadOwnerSlot m_slot{0};
};

// Adds the one call that only the tracker has, under the same guard, count and throw order as the
// shared calls.
class FakeTracker : public Fake<FaceTrackerImpl> {
 public:
  using Fake::Fake;
  void reset() override {
    LVCore::ThreadOwnerGuard guard(m_slot);
    ++m_script->resetCalls;
    if (m_script->throwText != nullptr) throw std::runtime_error(m_script->throwText);
  }
};

struct DetectorKind {
  using Facade = FaceDetector;
  static constexpr const char* kName = "FaceDetector";
  static void Install(const std::shared_ptr<Script>& script, std::atomic<int>* made = nullptr) {
    // The closure keeps the script alive but only points at the counter, which is a local of the
    // test. No facade may be constructed through this factory once that local is gone.
    SetFaceDetectorFactory([script, made]() -> std::unique_ptr<FaceDetectorImpl> {
      if (made != nullptr) ++*made;
      return std::make_unique<Fake<FaceDetectorImpl>>(script);
    });
  }
  // The factory's allocation fails.
  // The factory's allocation fails: a null detector, or std::bad_alloc when `throws`.
  static void InstallFailure(bool throws) {
    // Covers both ways of getting no implementation; the facade is expected to behave the same
    // after either.
    SetFaceDetectorFactory([throws]() -> std::unique_ptr<FaceDetectorImpl> {
      if (throws) throw std::bad_alloc();
      return nullptr;
    });
  }
  static void Restore() { SetFaceDetectorFactory(nullptr); }
  // The detector has no reset. The empty body lets the shared test bodies call Reset for both
  // kinds, and it is why some expected counts are one lower for the detector.
  static void Reset(Facade&) {}
};

struct TrackerKind {
  using Facade = FaceTracker;
  static constexpr const char* kName = "FaceTracker";
  static void Install(const std::shared_ptr<Script>& script, std::atomic<int>* made = nullptr) {
    SetFaceTrackerFactory([script, made]() -> std::unique_ptr<FaceTrackerImpl> {
      if (made != nullptr) ++*made;
      return std::make_unique<FakeTracker>(script);
    });
  }
  static void InstallFailure(bool throws) {
    SetFaceTrackerFactory([throws]() -> std::unique_ptr<FaceTrackerImpl> {
      if (throws) throw std::bad_alloc();
      return nullptr;
    });
  }
  static void Restore() { SetFaceTrackerFactory(nullptr); }
  static void Reset(Facade& facade) { facade.reset(); }
};

// Spells the signature text the life-cycle lines are expected to carry: "FaceTracker" with "dtor"
// gives "Lucernova::FaceTracker::~FaceTracker()".
std::string Signature(const char* kind, const char* method) {
  const std::string k = kind;
  const std::string m = method;
  if (m == "ctor") return "Lucernova::" + k + "::" + k + "()";
  if (m == "dtor") return "Lucernova::" + k + "::~" + k + "()";
  if (m == "getScheduleConfig") {
    return "Lucernova::FaceScheduleConfig &Lucernova::" + k + "::getScheduleConfig()";
  }
  if (m == "initialize") return "bool Lucernova::" + k + "::initialize()";
  if (m == "reset") return "void Lucernova::" + k + "::reset()";
  // Reached by "detect" and also by any name not listed above, so a new method needs its own
  // branch or it gets detect's text.
  return "int Lucernova::" + k + "::detect(const Lucernova::Image &, Lucernova::FaceFeatures &)";
}

// A small RGBA frame, every byte distinct from its neighbours'.
Image PatternRGBA(int width, int height) {
  Image image(width, height, Image::kImageFormat_RGBA, 1);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < 4 * width; ++x) {
      // The cast keeps the low byte: in an 8 x 6 frame the last byte, x = 31 and y = 5, is 217 +
      // 145 + 3 = 365, stored as 109.
      image.plane0[y * image.stride0 + x] = static_cast<unsigned char>(x * 7 + y * 29 + 3);
    }
  }
  return image;
}

// A P010 frame: 10-bit samples in the high bits of little-endian 16-bit words, luma and
// interleaved chroma varying across the frame.
Image PatternP010(int width, int height) {
  Image image(width, height, Image::kImageFormat_P010, 1);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint16_t*>(image.plane0 + y * image.stride0);
    // Shifting by 6 and cutting to 16 bits keeps the sample modulo 1024. At x = 15, y = 9 the sum
    // is 64 + 1350 + 630 = 2044, stored as sample 1020, so large sums wrap and stay valid 10-bit
    // values.
    for (int x = 0; x < width; ++x) row[x] = static_cast<uint16_t>((64 + 90 * x + 70 * y) << 6);
  }
  for (int y = 0; y < height / 2; ++y) {
    auto* row = reinterpret_cast<uint16_t*>(image.plane1 + y * image.stride1);
    // Steps by two because each pair of columns shares one pair of chroma words. The first varies
    // along the row and the second down the rows, so swapped components or mixed-up rows would
    // change the result.
    for (int x = 0; x < width; x += 2) {
      row[x] = static_cast<uint16_t>((300 + 60 * x) << 6);
      row[x + 1] = static_cast<uint16_t>((700 - 50 * y) << 6);
    }
  }
  return image;
}

template <typename Kind>
class FaceFacadeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Debug().ResetForTesting();
    // A new script for each test, since counters keep adding up and opened gates stay open.
    m_script = std::make_shared<Script>();
  }
  void TearDown() override {
    Lucernova::Facade::TestHooks::g_nFailReleaseThreads.store(0);
    Kind::Restore();
    Debug().ResetForTesting();
  }

  std::shared_ptr<Script> m_script;
};

using Kinds = ::testing::Types<DetectorKind, TrackerKind>;
// Puts the class name into the test names, where GoogleTest would otherwise show the index 0 or 1.
class KindNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    return T::kName;
  }
};
TYPED_TEST_SUITE(FaceFacadeTest, Kinds, KindNames);

TYPED_TEST(FaceFacadeTest, TheBypassSwitchesLeaveNoImplementationAndAnswerWithoutWork) {
  using Facade = typename TypeParam::Facade;
  struct Case {
    const char* name;
    bool allReturn;
    bool bypass;
  };
  const Case cases[] = {{"EnableAllReturn", true, false}, {"EnableBypass", false, true}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    Debug().ResetForTesting();
    Debug().EnableAllReturn = c.allReturn;
    Debug().EnableBypass = c.bypass;
    std::atomic<int> made{0};
    TypeParam::Install(this->m_script, &made);
    // Two objects, because the schedule check below has to compare what separate facades hand out.
    Facade first;
    Facade second;
    EXPECT_EQ(made.load(), 0) << c.name;
    EXPECT_TRUE(first.initialize()) << c.name;
    FaceFeatures faces;
    // Starts at 2 so that the zero expected below shows detect emptied the record, although it did
    // no work and reports success.
    faces.setFaceCount(2);
    const Image frame = PatternRGBA(8, 6);
    EXPECT_EQ(first.detect(frame, faces), 0) << c.name;
    EXPECT_EQ(faces.getFaceCount(), 0u) << c.name;
    TypeParam::Reset(first);
    EXPECT_EQ(this->m_script->detectCalls.load() + this->m_script->initializeCalls.load() +
                  this->m_script->resetCalls.load(),
              0)
        << c.name;
    // One default schedule for every object of the class without an implementation.
    EXPECT_EQ(&first.getScheduleConfig(), &second.getScheduleConfig()) << c.name;
    int count = 0;
    // Set through one object and read through the other: the 7 coming back shows a single shared
    // schedule, not two equal ones.
    first.getScheduleConfig().setMaxFaceCount(7);
    second.getScheduleConfig().getMaxFaceCount(count);
    EXPECT_EQ(count, 7) << c.name;
    // The shared schedule outlives both facades, so the 7 has to be overwritten here or it would
    // reach the next row and later tests.
    first.getScheduleConfig() = FaceScheduleConfig();
  }
}

TYPED_TEST(FaceFacadeTest, WithoutAnImplementationInitializeFailsAndDetectGivesMinus1) {
  using Facade = typename TypeParam::Facade;
  for (const bool throws : {false, true}) {
    TypeParam::InstallFailure(throws);
    Facade facade;
    Facade other;
    // Differs from the bypass case, where initialize succeeds and detect gives 0: here the
    // implementation was wanted but could not be made, so both calls report failure.
    EXPECT_FALSE(facade.initialize()) << throws;
    FaceFeatures faces;
    faces.setFaceCount(2);
    EXPECT_EQ(facade.detect(PatternRGBA(8, 6), faces), -1) << throws;
    // An empty image gives the same -1; the missing implementation decides the answer, not the
    // frame.
    EXPECT_EQ(facade.detect(Image(), faces), -1) << throws;
    TypeParam::Reset(facade);
    EXPECT_EQ(&facade.getScheduleConfig(), &other.getScheduleConfig()) << throws;
  }
}

TYPED_TEST(FaceFacadeTest, CallsReachTheImplementationAndItsResultsPassThrough) {
  using Facade = typename TypeParam::Facade;
  struct Case {
    bool initializeResult;
    int detectResult;
    size_t faces;
  };
  // In the second row initialize gives false and detect is still forwarded, as the recorded plane
  // address shows. The facade does not make detect depend on an earlier initialize.
  const Case cases[] = {{true, 0, 1}, {false, -1, 0}, {true, -2, 0}, {true, 0, 3}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    auto script = std::make_shared<Script>();
    script->initializeResult = c.initializeResult;
    script->detectResult = c.detectResult;
    script->detectFaces = c.faces;
    std::atomic<int> made{0};
    TypeParam::Install(script, &made);
    Facade facade;
    Facade other;
    // One factory call for each of the two facades, made by construction alone, before any method
    // is called.
    EXPECT_EQ(made.load(), 2);
    EXPECT_EQ(facade.initialize(), c.initializeResult);
    FaceFeatures faces;
    const Image frame = PatternRGBA(8, 6);
    EXPECT_EQ(facade.detect(frame, faces), c.detectResult);
    EXPECT_EQ(faces.getFaceCount(), c.faces);
    EXPECT_EQ(script->plane0, frame.plane0) << "an RGBA frame passes as it is";
    TypeParam::Reset(facade);
    // Each object's own schedule.
    facade.getScheduleConfig().setMaxFaceCount(5);
    int count = 0;
    other.getScheduleConfig().getMaxFaceCount(count);
    // The 5 set on one object must not show up in the other, the opposite of the shared schedule
    // used when there is no implementation.
    EXPECT_NE(count, 5);
    EXPECT_NE(&facade.getScheduleConfig(), &other.getScheduleConfig());
  }
}

TYPED_TEST(FaceFacadeTest, AP010FrameReachesTheImplementationAsRgbaOfTheSameSize) {
  using Facade = typename TypeParam::Facade;
  TypeParam::Install(this->m_script);
  Facade facade;
  const Image p010 = PatternP010(16, 10);
  Image expected;
  // The expectation comes from the library's own converter, so this checks that the facade passes
  // on the converted frame, not that the colours are right.
  ASSERT_EQ(ImageUtils::convertToRGBA(p010, expected), 0);
  FaceFeatures faces;
  EXPECT_EQ(facade.detect(p010, faces), 0);
  EXPECT_EQ(this->m_script->format, Image::kImageFormat_RGBA);
  EXPECT_EQ(this->m_script->width, 16);
  EXPECT_EQ(this->m_script->height, 10);
  std::vector<unsigned char> rows;
  for (int y = 0; y < expected.height; ++y) {
    const unsigned char* row = expected.plane0 + y * expected.stride0;
    rows.insert(rows.end(), row, row + 4 * expected.width);
  }
  EXPECT_EQ(this->m_script->rows, rows);

  // Every other format passes unchanged.
  std::vector<unsigned char> luma(16 * 10, 100), chroma(16 * 5, 128);
  // All four views lie over the same two buffers. The BGR one is only 4 wide because it needs 4 x
  // 3 x 10 = 120 bytes, which fits the 160 of luma; at 16 wide it would need 480.
  const Image others[] = {
      Image::create_nv21(16, 10, luma.data(), chroma.data()),
      Image::create_nv12(16, 10, luma.data(), chroma.data()),
      Image::create_gray(16, 10, luma.data()),
      Image::create_bgr(4, 10, luma.data()),
  };
  ASSERT_GT(std::size(others), 0u);
  for (const Image& frame : others) {
    EXPECT_EQ(facade.detect(frame, faces), 0);
    EXPECT_EQ(this->m_script->format, frame.format);
    // The same address means the frame was handed on without a conversion or a copy.
    EXPECT_EQ(this->m_script->plane0, frame.plane0) << frame.format;
  }

  // A P010 frame that cannot be converted (no chroma plane) does not reach the
  // implementation: no faces, -1.
  Image noChroma = PatternP010(16, 10);
  noChroma.plane1 = nullptr;
  // Taken just before the failing call, as the earlier frames have already raised the counter.
  const int calls = this->m_script->detectCalls.load();
  faces.setFaceCount(2);
  lvtest::LogCapture log;
  EXPECT_EQ(facade.detect(noChroma, faces), -1);
  EXPECT_EQ(faces.getFaceCount(), 0u);
  EXPECT_EQ(this->m_script->detectCalls.load(), calls);
  EXPECT_TRUE(log.Contains("P010 frame of 16 x 10 not converted to RGBA"));
}

TYPED_TEST(FaceFacadeTest, AnExceptionBecomesOneLineAndTheFailureResult) {
  using Facade = typename TypeParam::Facade;
  this->m_script->throwText = "model gone";
  TypeParam::Install(this->m_script);
  Facade facade;
  const std::string kind = TypeParam::kName;
  lvtest::LogCapture log;
  EXPECT_FALSE(facade.initialize());
  FaceFeatures faces;
  EXPECT_EQ(facade.detect(PatternRGBA(8, 6), faces), -1);
  TypeParam::Reset(facade);
  // One line per call, in call order: two for the detector and three for the tracker, whose reset
  // throws too but has no result to show it.
  std::vector<std::string> expected = {kind + "::initialize failed with exceptions model gone.",
                                       kind + "::detect failed with exceptions model gone."};
  if (kind == "FaceTracker")
    expected.push_back("FaceTracker::reset failed with exceptions model gone.");
  std::vector<std::string> lines;
  for (const lvtest::LogEntry& entry : log.Entries()) {
    // Other lines may be logged during these calls; only the exception lines are compared.
    if (entry.text.find("failed with exceptions") == std::string::npos) continue;
    lines.push_back(entry.text);
    EXPECT_EQ(entry.priority, ANDROID_LOG_ERROR);
    EXPECT_EQ(entry.tag, "LucernovaSDK");
  }
  EXPECT_EQ(lines, expected);
}

TYPED_TEST(FaceFacadeTest, TheLifeCycleLogGivesABeginAndAnEndLineForEachCall) {
  using Facade = typename TypeParam::Facade;
  TypeParam::Install(this->m_script);
  const std::string kind = TypeParam::kName;
  std::ostringstream thread;
  thread << pthread_self();
  // Listed in the order the block below makes the calls, because the lines are compared as a
  // sequence.
  std::vector<std::string> methods = {"ctor", "getScheduleConfig", "initialize", "detect"};
  if (kind == "FaceTracker") methods.push_back("reset");
  methods.push_back("dtor");

  for (const bool on : {true, false}) {
    Debug().EnableLifeCycleLog = on;
    lvtest::LogCapture log;
    char instance[32] = {};
    {
      // Lives in a block of its own so that the destructor's two lines are already captured when
      // the entries are read.
      Facade facade;
      // Taken while the object exists: the address is the instance text expected in each line.
      std::snprintf(instance, sizeof(instance), "%p", static_cast<void*>(&facade));
      (void)facade.getScheduleConfig();
      (void)facade.initialize();
      FaceFeatures faces;
      (void)facade.detect(PatternRGBA(8, 6), faces);
      TypeParam::Reset(facade);
    }
    std::vector<std::string> lines;
    for (const lvtest::LogEntry& entry : log.Entries()) {
      if (entry.text.rfind("LifeCycleAutoPrint", 0) == 0) lines.push_back(entry.text);
    }
    if (!on) {
      // The message is evaluated only when the check fails, so front() is never called on an empty
      // vector.
      EXPECT_TRUE(lines.empty()) << lines.front();
      continue;
    }
    std::vector<std::string> expected;
    const std::string prefix =
        "LifeCycleAutoPrint ThreadID[" + thread.str() + "] Instance[" + instance + "] : ";
    // Two lines per method: 5 methods give 10 lines for the detector, 6 give 12 for the tracker.
    for (const std::string& method : methods) {
      const std::string signature = Signature(TypeParam::kName, method.c_str());
      expected.push_back(prefix + signature + " begin ");
      expected.push_back(prefix + signature + " end");
    }
    EXPECT_EQ(lines, expected);
  }
}

TYPED_TEST(FaceFacadeTest, TheDestructorReturnsBeforeTheImplementationIsGone) {
  using Facade = typename TypeParam::Facade;
  // Keeps the implementation's destructor waiting, so the check right after the block sees the
  // facade gone and the implementation still there.
  this->m_script->holdDestruction = true;
  TypeParam::Install(this->m_script);
  Debug().EnableTimeProfile = true;
  lvtest::LogCapture log;
  {
    Facade facade;
    ASSERT_TRUE(facade.initialize());
  }
  EXPECT_FALSE(this->m_script->destroyed.IsOpen());
  const std::string label = std::string("~") + TypeParam::kName + "~TimeProfile: ";
  bool profiled = false;
  // Searched while the implementation is still held, so the time line has to be logged without
  // waiting for the teardown to finish.
  for (const lvtest::LogEntry& entry : log.Entries()) {
    if (entry.text.rfind(label, 0) == 0) profiled = true;
  }
  EXPECT_TRUE(profiled) << "no line beginning " << label;
  this->m_script->destructionRelease.Open();
  // Waits for the gate before destroyedOn is read, as the other thread writes it just before
  // opening.
  ASSERT_TRUE(this->m_script->destroyed.Wait());
  EXPECT_NE(this->m_script->destroyedOn, std::this_thread::get_id());

  // No thread to be had: the implementation goes on the caller's thread, and the destructor
  // does not throw.
  auto script = std::make_shared<Script>();
  // Needs a script of its own: the first one's destroyed gate is already open and would prove
  // nothing, and it still asks for a held destruction.
  TypeParam::Install(script);
  // Written with the full namespace because the alias Facade in this test names the exported class
  // and hides the namespace.
  Lucernova::Facade::TestHooks::g_nFailReleaseThreads.store(1);
  { Facade facade; }
  Lucernova::Facade::TestHooks::g_nFailReleaseThreads.store(0);
  // Checked without waiting: with the thread start failing, the teardown must be finished by the
  // time the destructor returns.
  EXPECT_TRUE(script->destroyed.IsOpen());
  EXPECT_EQ(script->destroyedOn, std::this_thread::get_id());
}

TYPED_TEST(FaceFacadeTest, ASecondThreadIsRefusedWithTheFailureResultAndChangesNothing) {
  using Facade = typename TypeParam::Facade;
  this->m_script->holdDetect = true;
  this->m_script->detectFaces = 1;
  TypeParam::Install(this->m_script);
  Facade facade;
  // Taken before the first thread starts, while the object is free; asked for during the held
  // call, it would be refused.
  FaceScheduleConfig& own = facade.getScheduleConfig();
  uint64_t owner = 0;
  // Starts at 1, a value the fake does not return here, so the 0 expected later must have come
  // from the finished call.
  int firstResult = 1;
  std::thread first([&] {
    owner = LVCore::ThreadOwnerGuard::CurrentThreadId();
    FaceFeatures faces;
    firstResult = facade.detect(PatternRGBA(8, 6), faces);
  });
  // From here on the first thread is known to be inside detect with the slot taken, so the calls
  // below meet the conflict every time and not by luck of timing.
  ASSERT_TRUE(this->m_script->detectEntered.Wait());

  lvtest::LogCapture log;
  FaceFeatures faces;
  faces.setFaceCount(3);
  EXPECT_EQ(facade.detect(PatternRGBA(8, 6), faces), -1);
  EXPECT_EQ(faces.getFaceCount(), 3u) << "the refused caller's record is left alone";
  EXPECT_FALSE(facade.initialize());
  TypeParam::Reset(facade);
  EXPECT_NE(&facade.getScheduleConfig(), &own) << "the detector's schedule is not handed out";
  // The single call is the first thread's. The refused calls stopped at the guard, before any
  // counter.
  EXPECT_EQ(this->m_script->detectCalls.load(), 1);
  EXPECT_EQ(this->m_script->initializeCalls.load(), 0);
  EXPECT_EQ(this->m_script->resetCalls.load(), 0);

  this->m_script->detectRelease.Open();
  // Joined before owner and firstResult are read, because the first thread writes both without a
  // lock.
  first.join();
  EXPECT_EQ(firstResult, 0);
  const std::string conflict = "previously operator unfinished : threads (" +
                               std::to_string(owner) + " vs " +
                               std::to_string(LVCore::ThreadOwnerGuard::CurrentThreadId()) + ")";
  int refusals = 0;
  for (const lvtest::LogEntry& entry : log.Entries()) {
    if (entry.text != conflict) continue;
    ++refusals;
    EXPECT_EQ(entry.priority, ANDROID_LOG_FATAL);
  }
  // The refused calls are detect, initialize and getScheduleConfig, which makes 3; the tracker's
  // reset makes it 4.
  EXPECT_EQ(refusals, std::string(TypeParam::kName) == "FaceTracker" ? 4 : 3);
  EXPECT_TRUE(log.Contains(std::string(TypeParam::kName) + "::detect failed with exceptions " +
                           conflict + "."));

  // The first call over, the object serves the other thread again.
  this->m_script->holdDetect = false;
  EXPECT_EQ(facade.detect(PatternRGBA(8, 6), faces), 0);
  // The record held 3 from before the refusal; the accepted call now replaces it with the script's
  // single face.
  EXPECT_EQ(faces.getFaceCount(), 1u);
  EXPECT_EQ(&facade.getScheduleConfig(), &own);
}

}  // namespace
}  // namespace Lucernova

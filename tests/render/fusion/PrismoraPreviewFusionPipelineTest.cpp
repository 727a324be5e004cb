// The asynchronous preview fusion renderer's effect settings, face state, frame pipeline and
// DrawTexture entry forms on the surfaceless context, at small sizes with the shipped
// resources and no effect loaded (so a drawn frame is its input). The tracker is faked
// through its seam. Every test that draws runs under a watchdog, so a hang fails.

#include <GLES3/gl32.h>
#include <android/log.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Lucernova/ImageCodecs.h"
#include "config/DebugConfig.h"
#include "config/ParamConfig.h"
#include "core/FaceFeaturesImpl.h"
#include "core/FaceFeaturesInternal.h"
#include "core/HardwareBufferUtils.h"
#include "core/ReduceLandmarks.h"
#include "lv_platform/EGLTest.h"
#include "render/fusion/PrismoraPreviewFusionStd.h"
#include "render/gl/EGLImage.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace Lucernova {
namespace {

const std::string kResources = LV_RESOURCES_DIR;

// Ends the process when the scope is not left within the time: a hung pipeline fails.
class Watchdog {
 public:
  // Starts the timer on a thread of its own, so it runs out even while the test thread is stuck
  // inside a renderer call. The time covers the whole scope, 120 seconds unless the test asks for
  // another limit.
  explicit Watchdog(int seconds = 120) {
    m_thread = std::thread([this, seconds] {
      std::unique_lock<std::mutex> lock(m_mutex);
      // The predicate makes the wait immune to spurious wake-ups and to a scope that ends before
      // this thread starts waiting: with m_done already set, wait_for returns true at once. It
      // returns false only when the time has run out and m_done is still unset.
      if (!m_cond.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_done; })) {
        std::fprintf(stderr, "pipeline test hung\n");
        // _Exit runs no destructors and no exit handlers. A normal exit could block on the very
        // threads that hang. The whole test process ends here with status 3, so tests that have
        // not run yet are lost with it.
        std::_Exit(3);
      }
    });
  }
  // Sets the flag under the lock, wakes the timer thread and joins it. Tests declare the watchdog
  // first, so it is destroyed last and also covers the destruction of the renderer and its
  // threads.
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_done = true;
    }
    m_cond.notify_all();
    m_thread.join();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  bool m_done = false;
  // Started in the constructor body, when the mutex, the condition and the flag already exist, and
  // joined before they are destroyed.
  std::thread m_thread;
};

// What the fake tracker saw and what it shall answer. The fixture owns it, so it outlives the
// trackers that renderers create and destroy, and counts go on adding up over the renderers of one
// test. The fields are atomic because a tracker may run on another thread than the test that reads
// them.
struct TrackerRecord {
  std::atomic<int> initializeCalls{0};
  std::atomic<int> detectCalls{0};
  std::atomic<int> resetCalls{0};
  // The answer of the next initialize. A test clears it after the renderer's own Initialize to
  // make just the later reinitialisation fail.
  std::atomic<bool> initializeResult{true};
  std::atomic<bool> gender{false};  // the schedule's gender switch at the last initialize
};

// Finds one face whose id counts the detections.
class FakeTracker : public FaceTrackerImpl {
 public:
  // Keeps a reference, so the record must outlive the tracker.
  explicit FakeTracker(TrackerRecord& record) : m_record(record) {}
  // Counts the call even when it is going to fail, and stores the gender switch of the schedule in
  // force at that moment, so a test can tell which schedule reached the tracker.
  bool initialize() override {
    m_record.initializeCalls.fetch_add(1);
    bool gender = false;
    m_scheduleConfig.getEnableGender(gender);
    m_record.gender = gender;
    return m_record.initializeResult;
  }
  int detect(const Image& image, FaceFeatures& faces) override {
    // fetch_add returns the count before the addition, hence the + 1: the first detection has n =
    // 1 and gives face ID 101, the second 102. Tests read from the ID which frame's detection
    // filled the record.
    const int n = m_record.detectCalls.fetch_add(1) + 1;
    faces.setFaceCount(1);
    faces.setFaceID(0, 100 + n);
    // The overlay test relies on this place: a 4 x 4 box at (1, 1) lies well inside the top left 8
    // x 8 pixels that it searches for the outline.
    Rect_<float> box(1.0f, 1.0f, 4.0f, 4.0f);
    faces.setFaceBox(0, box);
    // Passes on the size and orientation of the image the tracker was given, which lets a test
    // check at what size the detection ran.
    faces.setDetectionShape(image.width, image.height, image.orientation);
    return 0;
  }
  void reset() override { m_record.resetCalls.fetch_add(1); }

 private:
  TrackerRecord& m_record;
};

// Counts log entries, not occurrences: an entry that holds the fragment twice adds one, as the
// comparison yields 0 or 1.
int CountText(const lvtest::LogCapture& log, const std::string& fragment) {
  int count = 0;
  for (const lvtest::LogEntry& e : log.Entries())
    count += e.text.find(fragment) != std::string::npos;
  return count;
}

// An RGBA image of w x h filled with one colour per frame number.
Image FrameImage(int w, int h, int frame) {
  // The last argument is the orientation, 1 here; a test that needs another one sets the field
  // afterwards.
  Image image(w, h, Image::kImageFormat_RGBA, 1);
  for (int y = 0; y < h; ++y) {
    unsigned char* row = image.plane0 + y * image.stride0;
    for (int x = 0; x < w; ++x) {
      // Frames 0 to 3 have red 20, 60, 100, 140 and green 200, 170, 140, 110, so two neighbouring
      // frames differ by 40 in red, far above the tolerance of 2 used in the comparisons. Red
      // would wrap at frame 6 (260), so callers stay within 0 to 3.
      row[4 * x + 0] = static_cast<unsigned char>(20 + 40 * frame);
      row[4 * x + 1] = static_cast<unsigned char>(200 - 30 * frame);
      // A ramp from left to right, so a mirrored or shifted picture also shows as a difference. It
      // stays below 256 up to a width of 32; the widest frame here, 24, ends at 184.
      row[4 * x + 2] = static_cast<unsigned char>(x * 8);
      row[4 * x + 3] = 255;
    }
  }
  return image;
}

// Largest channel difference of two RGBA images of one size (alpha ignored).
int MaxDifference(const Image& a, const Image& b) {
  // The loops run over the size of a, so b must be at least as large. Each image is read with its
  // own stride, since rows may be padded differently.
  int worst = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        // The bytes are promoted to int before the subtraction, so a negative difference is kept
        // and abs gives its true size.
        const int d =
            std::abs(a.plane0[y * a.stride0 + 4 * x + c] - b.plane0[y * b.stride0 + 4 * x + c]);
        worst = std::max(worst, d);
      }
    }
  }
  return worst;
}

// The fixture gives a test the GL context of its base, a temporary directory for configurations
// and dumps, and a fake tracker behind the renderer's factory. Its helpers build a renderer,
// rebuild the steps that DispatchTasks takes, and read the preview renderer's state on the thread
// that owns it.
class PrismoraPreviewFusionPipelineTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    // The debug switches live in a process-wide singleton. Resetting them before and after a test
    // keeps a dump or overlay switched on by one test out of the next.
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    std::string pattern =
        (std::filesystem::temp_directory_path() / "lv_fusion_pipe_XXXXXX").string();
    // mkdtemp replaces the six trailing X in place, which is why the pattern is a mutable string
    // handed over through data().
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // The trailing slash lets the tests build paths by plain concatenation, such as m_strRoot +
    // "dump".
    m_strRoot = pattern + "/";
    // The factory captures this fixture, so it must be in place before a renderer initialises and
    // must be removed before the fixture goes away.
    SetFaceTrackerFactory([this] { return std::make_unique<FakeTracker>(m_tracker); });
  }
  void TearDown() override {
    // Removed first, because the factory refers to m_tracker. The renderers are locals of the test
    // body, so they are already destroyed at this point.
    SetFaceTrackerFactory(nullptr);
    lv_platform::ResetEGLSeams();
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    std::filesystem::remove_all(m_strRoot);
    lvtest::GLTest::TearDown();
  }

  // A renderer configuration: the preview initialise face section, the strategy, and extra
  // entries (each a JSON object text).
  std::string WriteConfig(const std::string& face, const std::string& strategy = "",
                          const std::string& extra = "") {
    // Both files have fixed names, so a further call in the same test overwrites the earlier
    // configuration. With face "{}" and strategy "Lite" the single entry ends in "Face": {},
    // "Prismora": {"Strategy": "Lite"}; with an empty strategy the Prismora section is left out
    // altogether.
    std::ofstream fusion(m_strRoot + "fusion.json");
    fusion << R"({"Type": "Config", "Lucernova": [{"Mode": "Preview", "UseFor": "Initialize", )"
           << R"("Face": )" << face;
    if (!strategy.empty()) fusion << R"(, "Prismora": {"Strategy": ")" << strategy << R"("})";
    // The extra text lands behind the closing brace of the first entry, inside the array, so it
    // has to bring its own leading comma.
    fusion << "}" << extra << "]}";
    // Closed explicitly so that the text is on disk before a renderer reads it. The category file
    // below is written through a temporary stream, which closes at the end of its statement.
    fusion.close();
    std::ofstream(m_strRoot + "category.json")
        << R"({"Type": "ConfigCategory", "Lucernova": [{"FusionConfigurePath": "fusion.json", )"
        << R"("EffectConfigurePath": ""}]})";
    // The renderer is given the category file, which in turn names fusion.json without a
    // directory.
    return m_strRoot + "category.json";
  }

  // Sets the paths and the context choice but leaves Initialize to the test, since some tests need
  // the renderer uninitialised. By default it works in the caller's GL context; inner = true gives
  // it an environment of its own.
  std::unique_ptr<PrismoraPreviewFusionStd> Make(const std::string& config, bool inner = false) {
    auto renderer = std::make_unique<PrismoraPreviewFusionStd>();
    renderer->SetResourcesPath(kResources.c_str());
    renderer->SetConfigFile(config.c_str());
    renderer->SetUseInnerEGLEnv(inner);
    return renderer;
  }

  // The image form's output step, delivering into `out` with `source` as the pass-through.
  static PrismoraPreviewFusionStd::OutputTask ImageOutput(PrismoraPreviewFusionStd& r,
                                                          const Image& source, Image& out) {
    // The step holds the task context and the source by value but the destination by reference, so
    // out has to live until the step has run.
    const FusionTaskContext ctx = r.TaskContext();
    return [ctx, source, &out](std::promise<int>& result, FinishedFrame& frame) {
      TaskOutputAhbToImageGpu(ctx, result, frame, source, out);
    };
  }
  // The renderer's own draw task.
  static PrismoraPreviewFusionStd::DrawTask DrawOf(PrismoraPreviewFusionStd& r) {
    // The step keeps a bare pointer, so the renderer must outlive it. It ties the draw to the
    // renderer's own pending and finished queues with their locks, as a dispatcher called directly
    // needs it.
    PrismoraPreviewFusionStd* p = &r;
    return [p] {
      p->task_draw_fun(p->m_mutexPending, p->m_condPending, p->m_queuePending, p->m_mutexFinished,
                       p->m_condFinished, p->m_queueFinished);
    };
  }

  // The recorded value of the preview renderer, read on its thread.
  static bool PreviewHolds(PrismoraPreviewFusionStd& r, int flag, float& value) {
    // Runs behind the work already queued, so a parameter change posted earlier is visible here.
    // When the flag is not recorded it returns false and leaves value as it was, which is why
    // callers preset it to -1.
    return RunAndWait(*r.m_pQueueRunner, [&] {
      auto it = r.m_pPreviewImpl->m_mapParameter.find(flag);
      if (it == r.m_pPreviewImpl->m_mapParameter.end()) return false;
      value = it->second;
      return true;
    });
  }

  // The temporary directory of the running test, with a trailing slash.
  std::string m_strRoot;
  // googletest builds a new fixture for each test, so the counts start at zero, though not for a
  // second renderer within one test.
  TrackerRecord m_tracker;
};

// ---- effect settings and face state

TEST_F(PrismoraPreviewFusionPipelineTest, BeforeInitializeEveryOperationReturnsTheStatus) {
  auto renderer = Make(WriteConfig("{}"));
  EXPECT_EQ(renderer->LoadEffectConfig(static_cast<EffectIndex>(1), "x.json"), -1);
  EXPECT_EQ(renderer->UnloadEffectConfig(static_cast<EffectIndex>(1)), -1);
  EXPECT_EQ(renderer->SetEffectParamsValue(static_cast<ParameterFlag>(1), 0.5f), -1);
  EXPECT_EQ(renderer->ResetEffectParams(), -1);
  // Put in directly, as the setter refuses before Initialize. The size of 1 afterwards also shows
  // that flag 1 of the refused call above was not recorded.
  renderer->m_mapParameter[7] = 0.25f;
  renderer->RefreshEffectConfig();
  ASSERT_EQ(renderer->m_mapParameter.size(), 1u);
  EXPECT_EQ(renderer->m_mapParameter.at(7), 0.25f);
}

// A value is recorded twice, in the object's own map and in the preview renderer's. The test makes
// the two differ to show that the object compares a new value with its own map and passes on just
// a real change.
TEST_F(PrismoraPreviewFusionPipelineTest, AValueAlreadyHeldNeverReachesThePreviewRenderer) {
  auto renderer = Make(WriteConfig("{}"));
  ASSERT_EQ(renderer->Initialize(), 0);
  const int flag = 1;
  EXPECT_EQ(renderer->SetEffectParamsValue(static_cast<ParameterFlag>(flag), 0.5f), 0);
  float held = -1.0f;
  ASSERT_TRUE(PreviewHolds(*renderer, flag, held));
  EXPECT_FLOAT_EQ(held, 0.5f);
  // Change the preview renderer's record behind the object's back; the same value again must
  // not reach it, another value must.
  RunAndWait(*renderer->m_pQueueRunner,
             [&] { renderer->m_pPreviewImpl->m_mapParameter[flag] = 0.125f; });
  // The object's map still says 0.5, so the call succeeds without posting anything, and the
  // preview renderer keeps the 0.125 planted above.
  EXPECT_EQ(renderer->SetEffectParamsValue(static_cast<ParameterFlag>(flag), 0.5f), 0);
  ASSERT_TRUE(PreviewHolds(*renderer, flag, held));
  EXPECT_FLOAT_EQ(held, 0.125f);
  EXPECT_EQ(renderer->SetEffectParamsValue(static_cast<ParameterFlag>(flag), 0.75f), 0);
  ASSERT_TRUE(PreviewHolds(*renderer, flag, held));
  EXPECT_FLOAT_EQ(held, 0.75f);
  EXPECT_EQ(renderer->ResetEffectParams(), 0);
  // The object's own map has to be emptied as well: a value left in it would make the same setting
  // after the reset look already held and keep it from the preview renderer.
  EXPECT_TRUE(renderer->m_mapParameter.empty());
}

TEST_F(PrismoraPreviewFusionPipelineTest, OnlyAFaceFlagLeavesAChangedSchedule) {
  const std::string runtime =
      R"(, {"Mode": "Preview", "UseFor": "Runtime", "Face": {"EnableGender": true}})";
  struct Case {
    const char* face;
    int flag;
    bool changed;
  };
  // Flag 201 changes the schedule while faces are enabled, flag 200 does not, and with faces
  // disabled 201 has no effect either.
  const std::vector<Case> cases = {
      {"{}", 201, true},
      {"{}", 200, false},
      {R"({"EnableFace": false})", 201, false},
  };
  // An emptied table would let the loop below pass without checking anything.
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.face) + " flag " + std::to_string(c.flag));
    auto renderer = Make(WriteConfig(c.face, "", runtime));
    ASSERT_EQ(renderer->Initialize(), 0);
    EXPECT_EQ(renderer->SetEffectParamsValue(static_cast<ParameterFlag>(c.flag), 0.5f), 0);
    RunAndWait(*renderer->m_pQueueRunner, [] {});  // the posted work has run
    // The mutex guards the flag and the schedule together, so both are read under one lock.
    std::lock_guard<std::mutex> lock(renderer->m_mutexFaceSchedule);
    EXPECT_EQ(renderer->m_bFaceScheduleChanged, c.changed);
    if (c.changed) {
      // The Initialize entry says nothing about gender, so true can only come from the Runtime
      // entry: the changed schedule was built from that one.
      bool gender = false;
      renderer->m_faceScheduleConfig.getEnableGender(gender);
      EXPECT_TRUE(gender);
    }
  }
  // Faces disabled: refresh and reset leave nothing either.
  auto disabled = Make(WriteConfig(R"({"EnableFace": false})", "", runtime));
  ASSERT_EQ(disabled->Initialize(), 0);
  disabled->RefreshEffectConfig();
  disabled->ResetEffectParams();
  RunAndWait(*disabled->m_pQueueRunner, [] {});
  EXPECT_FALSE(disabled->m_bFaceScheduleChanged);
}

TEST_F(PrismoraPreviewFusionPipelineTest, GrayFaceHistComputesEveryThirdFrameHalfway) {
  auto renderer = Make(WriteConfig("{}"));
  ASSERT_EQ(renderer->Initialize(), 0);
  // Environment light off: always 1.0, the counter stays at 0.
  renderer->m_nGrayHistFrame = 2;
  RunAndWait(*renderer->m_pQueueRunner,
             [&] { renderer->m_pPreviewImpl->m_bInnerEnvEnable = false; });
  Image gray(16, 16, Image::kImageFormat_GRAY, 1);
  EXPECT_FLOAT_EQ(renderer->StaticGrayFaceHist(&gray, nullptr), 1.0f);
  // The counter was set to 2 above, so 0 shows that a call with environment light off resets it
  // and does not merely leave it alone.
  EXPECT_EQ(renderer->m_nGrayHistFrame, 0);

  RunAndWait(*renderer->m_pQueueRunner, [&] {
    renderer->m_pPreviewImpl->m_bInnerEnvEnable = true;
    renderer->m_pPreviewImpl->m_bOuterEnvEnable = true;
  });
  lvtest::LogCapture log;
  EXPECT_FLOAT_EQ(renderer->StaticGrayFaceHist(nullptr, nullptr), 1.0f);
  EXPECT_EQ(CountText(log, "StaticGrayFaceHist pImage empty"), 1);
  EXPECT_EQ(renderer->m_nGrayHistFrame, 0) << "no image, no count";

  // A table whose factor is known: fake one computed value by presetting the state so that
  // the computation fails and v is the previous factor, then one that succeeds.
  renderer->m_fFaceShadowFactor = 0.6f;
  const float first = renderer->StaticGrayFaceHist(&gray, nullptr);
  EXPECT_FLOAT_EQ(first, 0.6f) << "no face: nothing computed, the mean of 0.6 and 0.6";
  EXPECT_EQ(renderer->m_nGrayHistFrame, 1);
  renderer->m_fFaceShadowFactor = 0.2f;  // the two frames between return what is held
  EXPECT_FLOAT_EQ(renderer->StaticGrayFaceHist(&gray, nullptr), 0.2f);
  EXPECT_FLOAT_EQ(renderer->StaticGrayFaceHist(&gray, nullptr), 0.2f);
  // The counter went from 1 over 2 back to 0 in these two calls, so the next call would be one
  // that computes again.
  EXPECT_EQ(renderer->m_nGrayHistFrame, 0);
}

// ---- the pipeline on images

class PipelineRoadTest : public PrismoraPreviewFusionPipelineTest,
                         public ::testing::WithParamInterface<bool> {};

// Four calls on sources 0 to 3 deliver 0, 0, 2 and 2. The first passes through because no frame is
// finished yet, the second delivers frame 0, Reset throws frame 1 away, the third passes through
// again, and the fourth delivers frame 2.
TEST_P(PipelineRoadTest, EachCallDeliversThePreviousFrameAndResetPassesThroughAgain) {
  Watchdog watchdog;
  auto renderer = Make(WriteConfig("{}"), GetParam());
  ASSERT_EQ(renderer->Initialize(), 0);
  const int w = 16;
  const int h = 12;
  std::vector<Image> sources;
  for (int i = 0; i < 4; ++i) sources.push_back(FrameImage(w, h, i));
  FaceFeatures faces;

  Image out0(w, h, Image::kImageFormat_RGBA, 1);
  EXPECT_EQ(renderer->DrawTexture(&sources[0], &out0, &faces), 0);
  EXPECT_EQ(renderer->m_nFrameCount.load(), 1);
  EXPECT_LE(MaxDifference(out0, sources[0]), 2) << "the first call passes its source through";
  EXPECT_EQ(faces.getFaceID(0), 101) << "the record holds the faces of the current frame";

  Image out1(w, h, Image::kImageFormat_RGBA, 1);
  EXPECT_EQ(renderer->DrawTexture(&sources[1], &out1, &faces), 0);
  EXPECT_LE(MaxDifference(out1, sources[0]), 2) << "call 1 delivers frame 0";
  // The picture lags by one call but the faces do not: out1 shows frame 0 while the record already
  // holds the second detection.
  EXPECT_EQ(faces.getFaceID(0), 102);

  RunAndWait(*renderer->m_pQueueRunner, [] {});  // frame 1's draw has given its buffers back
  // Counted after the draw has finished; earlier, the number of free buffers could still rise by
  // itself and the pooled + 1 below would prove nothing. The lambda drops the lock before Reset is
  // called.
  const size_t pooled = [&] {
    std::lock_guard<std::mutex> lock(renderer->m_pUMABufferPool->m_mutex);
    return renderer->m_pUMABufferPool->m_listFree.size();
  }();
  renderer->Reset();
  EXPECT_EQ(renderer->m_nFrameCount.load(), 0);
  EXPECT_EQ(m_tracker.resetCalls.load(), 1);
  // Frame 1 was drawn and waiting here, so Reset has to take it out, or the call after it would
  // deliver a frame from before the reset.
  EXPECT_TRUE(renderer->m_queueFinished.empty());
  {
    std::lock_guard<std::mutex> lock(renderer->m_pUMABufferPool->m_mutex);
    EXPECT_EQ(renderer->m_pUMABufferPool->m_listFree.size(), pooled + 1)
        << "the undelivered frame's buffer is back in the pool";
  }

  Image out2(w, h, Image::kImageFormat_RGBA, 1);
  EXPECT_EQ(renderer->DrawTexture(&sources[2], &out2, &faces), 0);
  EXPECT_LE(MaxDifference(out2, sources[2]), 2) << "after Reset the call passes through";
  Image out3(w, h, Image::kImageFormat_RGBA, 1);
  EXPECT_EQ(renderer->DrawTexture(&sources[3], &out3, &faces), 0);
  EXPECT_LE(MaxDifference(out3, sources[2]), 2) << "frame 1 is never delivered";
}

// false runs the whole sequence in the caller's context, true with the renderer's inner one; the
// order of delivery must be the same.
INSTANTIATE_TEST_SUITE_P(BothContexts, PipelineRoadTest, ::testing::Values(false, true));

TEST_F(PrismoraPreviewFusionPipelineTest, ResetBeforeAnyFrameOnlyResetsTheTracker) {
  auto renderer = Make(WriteConfig("{}"));
  ASSERT_EQ(renderer->Initialize(), 0);
  renderer->Reset();
  EXPECT_EQ(m_tracker.resetCalls.load(), 1);
  EXPECT_EQ(renderer->m_nFrameCount.load(), 0);
}

TEST_F(PrismoraPreviewFusionPipelineTest, FacesDisabledUseTheCallersRecordWithTheFrameShape) {
  Watchdog watchdog;
  auto renderer = Make(WriteConfig(R"({"EnableFace": false})"));
  ASSERT_EQ(renderer->Initialize(), 0);
  Image source = FrameImage(16, 8, 0);
  source.orientation = 6;
  // The destination has its sides swapped for orientation 6. The shape checked below is still the
  // source's 16 x 8 together with its orientation, not the size of this image.
  Image out(8, 16, Image::kImageFormat_RGBA, 1);
  FaceFeatures faces;
  EXPECT_EQ(renderer->DrawTexture(&source, &out, &faces), 0);
  EXPECT_EQ(m_tracker.detectCalls.load(), 0);
  int w = 0, h = 0, o = 0;
  faces.getDetectionShape(w, h, o);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 8);
  EXPECT_EQ(o, 6);
}

TEST_F(PrismoraPreviewFusionPipelineTest, AScheduleChangeReinitialisesTheTrackerOnce) {
  Watchdog watchdog;
  for (bool succeeds : {true, false}) {
    SCOPED_TRACE(succeeds);
    auto renderer = Make(WriteConfig("{}"));
    ASSERT_EQ(renderer->Initialize(), 0);
    // Taken after Initialize, because the record is shared by both rounds and already holds the
    // initial calls.
    const int before = m_tracker.initializeCalls.load();
    // Set after Initialize as well, so the renderer starts up normally and the failure hits just
    // the reinitialisation.
    m_tracker.initializeResult = succeeds;
    {
      // Plants the state that a parameter call leaves behind: a different schedule plus the flag,
      // changed together under their mutex.
      std::lock_guard<std::mutex> lock(renderer->m_mutexFaceSchedule);
      renderer->m_faceScheduleConfig.setEnableGender(true);
      renderer->m_bFaceScheduleChanged = true;
    }
    lvtest::LogCapture log;
    Image source = FrameImage(8, 8, 0);
    Image out(8, 8, Image::kImageFormat_RGBA, 1);
    FaceFeatures faces;
    EXPECT_EQ(renderer->DrawTexture(&source, &out, &faces), 0);
    // The second draw must find the flag cleared. That holds after a failure too: there is one
    // attempt and one log line, and the draws still return 0.
    EXPECT_EQ(renderer->DrawTexture(&source, &out, &faces), 0);
    EXPECT_EQ(m_tracker.initializeCalls.load(), before + 1);
    EXPECT_TRUE(m_tracker.gender.load());
    EXPECT_FALSE(renderer->m_bFaceScheduleChanged);
    EXPECT_EQ(CountText(log, "], FaceTracker reinitialize failed!"), succeeds ? 0 : 1);
    // Put back so that a renderer initialised afterwards does not fail.
    m_tracker.initializeResult = true;
  }
}

TEST_F(PrismoraPreviewFusionPipelineTest, AFailedInputStepPassesTheNextSourceThrough) {
  Watchdog watchdog;
  auto renderer = Make(WriteConfig("{}"));
  ASSERT_EQ(renderer->Initialize(), 0);
  std::vector<Image> sources;
  for (int i = 0; i < 4; ++i) sources.push_back(FrameImage(8, 8, i));
  FaceFeatures faces;
  Image out(8, 8, Image::kImageFormat_RGBA, 1);
  ASSERT_EQ(renderer->DrawTexture(&sources[0], &out, &faces), 0);

  // Frame 1's input step fails: it is called with a bound image the task cannot take.
  lvtest::LogCapture log;
  // Answers the promise with -1 and leaves both buffer pointers alone. The promise has to be set
  // even on failure, as the dispatching call waits for the result.
  PrismoraPreviewFusionStd::InputTask failing =
      [](std::promise<int>& result, std::unique_ptr<UMABuffer>&, std::unique_ptr<UMABuffer>&) {
        result.set_value(-1);
      };
  EXPECT_EQ(renderer->DispatchTasks(failing, ImageOutput(*renderer, sources[1], out),
                                    DrawOf(*renderer), 1, &faces),
            0);
  EXPECT_LE(MaxDifference(out, sources[0]), 2);

  Image out2(8, 8, Image::kImageFormat_RGBA, 1);
  // Frame 1 has no input, so its draw logs and produces no picture. This call therefore shows its
  // own source, but it also sends frame 2 into the pipeline, which the call after it delivers.
  EXPECT_EQ(renderer->DrawTexture(&sources[2], &out2, &faces), 0);
  EXPECT_EQ(CountText(log, "umabuffer_src empty"), 1);
  EXPECT_LE(MaxDifference(out2, sources[2]), 2) << "no frame drawn: its own source";
  Image out3(8, 8, Image::kImageFormat_RGBA, 1);
  EXPECT_EQ(renderer->DrawTexture(&sources[3], &out3, &faces), 0);
  EXPECT_LE(MaxDifference(out3, sources[2]), 2) << "back to normal";
}

TEST_F(PrismoraPreviewFusionPipelineTest, ADrawTaskThatThrowsStillLetsTheNextCallReturn) {
  Watchdog watchdog;
  auto renderer = Make(WriteConfig("{}"));
  ASSERT_EQ(renderer->Initialize(), 0);
  std::vector<Image> sources;
  for (int i = 0; i < 3; ++i) sources.push_back(FrameImage(8, 8, i));
  Image out(8, 8, Image::kImageFormat_RGBA, 1);
  FaceFeatures faces;
  ASSERT_EQ(renderer->DrawTexture(&sources[0], &out, &faces), 0);
  // The preview renderer seems busy on another thread: its guard throws in frame 1's draw.
  RunAndWait(*renderer->m_pQueueRunner, [&] { renderer->m_pPreviewImpl->m_ownerThread = 1; });
  lvtest::LogCapture log;
  // This call still succeeds, since it delivers frame 0; the exception belongs to frame 1's draw
  // and shows its effect one call later.
  ASSERT_EQ(renderer->DrawTexture(&sources[1], &out, &faces), 0);
  // Queued behind frame 1's draw. When it returns, the draw has thrown and its log line can be
  // counted, and the guard is free again for the next frame.
  RunAndWait(*renderer->m_pQueueRunner, [&] { renderer->m_pPreviewImpl->m_ownerThread = 0; });
  EXPECT_EQ(CountText(log, "task_draw_fun catch"), 1);
  Image out2(8, 8, Image::kImageFormat_RGBA, 1);
  EXPECT_EQ(renderer->DrawTexture(&sources[2], &out2, &faces), 0);
  EXPECT_LE(MaxDifference(out2, sources[2]), 2) << "the lost frame: the call's own source";
}

// ---- entry forms

TEST_F(PrismoraPreviewFusionPipelineTest, MissingInputAndUninitialisedObjects) {
  auto renderer = Make(WriteConfig("{}"));
  FaceFeatures faces;
  Image empty;
  Image out = FrameImage(8, 8, 3);
  // A copy of the pixels, to show that a refused call writes nothing into the destination.
  const Image before = out.clone();
  lvtest::LogCapture log;
  // The renderer is not initialised here and still answers -3003, so the check for missing input
  // comes before the check of the status.
  EXPECT_EQ(renderer->DrawTexture(&empty, &out, &faces), -3003);
  EXPECT_EQ(MaxDifference(out, before), 0);
  // A source texture of 0 counts as missing input, although the sizes and the destination are
  // valid.
  EXPECT_EQ(renderer->DrawTexture(0, kTextureType_RGBA, 0, 5, kTextureType_RGBA, 0, 8, 8, 8, 8, 1,
                                  &faces, nullptr),
            -3003);
  EXPECT_EQ(CountText(log, "], Input Data Is NULL!"), 2);

  // Not initialised: the image form copies, the texture form returns the status.
  Image source = FrameImage(8, 8, 0);
  // The destination held frame 3 until now. It equals the source afterwards, so the caller gets a
  // usable picture in spite of the -1.
  EXPECT_EQ(renderer->DrawTexture(&source, &out, &faces), -1);
  EXPECT_EQ(MaxDifference(out, source), 0);
  EXPECT_EQ(renderer->DrawTexture(3, kTextureType_RGBA, 0, 5, kTextureType_RGBA, 0, 8, 8, 8, 8, 1,
                                  &faces, nullptr),
            -1);
}

// The destination buffer is missing in all three cases, and the strategy decides who notices: Std
// refuses and logs, Lite refuses without that log line, and Std_Sequential leaves it to its
// blocking draw.
TEST_F(PrismoraPreviewFusionPipelineTest, TheBufferFormFollowsTheEngineMode) {
  Watchdog watchdog;
  LVCore::HardwareBufferInfo in = LVCore::createAHardwareBuffer(0, 8, 8);
  ASSERT_NE(in.buffer, nullptr);
  AHardwareBuffer_Desc noDesc{};
  FaceFeatures faces;
  // A result of -3003 in this table marks the case where any non-zero return will do; the other
  // results are compared exactly.
  struct Case {
    const char* strategy;
    int result;
    bool logged;
  };
  const std::vector<Case> cases = {
      {"Std", -1, true}, {"Lite", -1, false}, {"Std_Sequential", -3003, false}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strategy);
    auto renderer = Make(WriteConfig("{}", c.strategy));
    ASSERT_EQ(renderer->Initialize(), 0);
    lvtest::LogCapture log;
    const int result = renderer->DrawTexture(in.buffer, in.desc, kTextureType_RGBA, nullptr, noDesc,
                                             kTextureType_RGBA, 1, &faces, nullptr);
    if (c.result == -3003) {
      EXPECT_NE(result, 0) << "the blocking draw refuses a missing destination";
    } else {
      EXPECT_EQ(result, c.result);
    }
    EXPECT_EQ(CountText(log, "] DrawTexture error params : SrcAHB"), c.logged ? 1 : 0);
  }
  // The test's own reference, given back after the renderers of the loop are gone.
  AHardwareBuffer_release(in.buffer);
}

TEST_F(PrismoraPreviewFusionPipelineTest, TheBufferFormGivesTheCallersFaceImageTheOrientation) {
  Watchdog watchdog;
  auto renderer = Make(WriteConfig("{}"));
  ASSERT_EQ(renderer->Initialize(), 0);
  LVCore::HardwareBufferInfo in = LVCore::createAHardwareBuffer(0, 8, 8);
  LVCore::HardwareBufferInfo out = LVCore::createAHardwareBuffer(0, 8, 8);
  ASSERT_NE(in.buffer, nullptr);
  ASSERT_NE(out.buffer, nullptr);
  Image faceImage = FrameImage(8, 8, 0);
  // Makes sure that the 6 found after the call was written by the call and was not there before.
  ASSERT_EQ(faceImage.orientation, 1);
  FaceFeatures faces;
  EXPECT_EQ(renderer->DrawTexture(in.buffer, in.desc, kTextureType_RGBA, out.buffer, out.desc,
                                  kTextureType_RGBA, 6, &faces, &faceImage),
            0);
  EXPECT_EQ(faceImage.orientation, 6);
  EXPECT_EQ(renderer->m_nFrameCount.load(), 1);
  EXPECT_EQ(faces.getFaceID(0), 101);
  // The frame just dispatched may still be in work when DrawTexture returns, so the renderer goes
  // before the buffers it was given.
  renderer.reset();
  AHardwareBuffer_release(in.buffer);
  AHardwareBuffer_release(out.buffer);
}

TEST_F(PrismoraPreviewFusionPipelineTest, TheTextureFormRendersAtTheDestinationSize) {
  Watchdog watchdog;
  auto renderer = Make(WriteConfig("{}"));
  ASSERT_EQ(renderer->Initialize(), 0);
  GLuint textures[2] = {};
  glGenTextures(2, textures);
  const int sw = 16, sh = 8, dw = 24, dh = 12;
  // Sized for the larger texture: 24 x 12 x 4 = 1152 bytes, of which the 16 x 8 upload reads the
  // first 512.
  std::vector<unsigned char> pixels(dw * dh * 4, 128);
  glBindTexture(GL_TEXTURE_2D, textures[0]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, sw, sh, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindTexture(GL_TEXTURE_2D, textures[1]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, dw, dh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  FaceFeatures faces;
  // Two calls are needed, as the first passes its source through. The second delivers the drawn
  // frame 0, whose buffer then returns to the free list searched below.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(renderer->DrawTexture(static_cast<int>(textures[0]), kTextureType_RGBA, 0,
                                    static_cast<int>(textures[1]), kTextureType_RGBA, 0, sw, sh, dw,
                                    dh, 1, &faces, nullptr),
              0);
  }
  // The drawn frame went through a pipeline buffer of the destination size.
  std::lock_guard<std::mutex> lock(renderer->m_pUMABufferPool->m_mutex);
  bool destinationSized = false;
  for (const auto& buffer : renderer->m_pUMABufferPool->m_listFree) {
    destinationSized |= buffer->GetWidth() == dw && buffer->GetHeight() == dh;
  }
  EXPECT_TRUE(destinationSized);
  int w = 0, h = 0, o = 0;
  faces.getDetectionShape(w, h, o);
  // The tracker reports the size of the image it was given, so 24 x 12 shows that the detection
  // also ran at the destination size.
  EXPECT_EQ(w, dw);
  EXPECT_EQ(h, dh);
  glDeleteTextures(2, textures);
}

TEST_F(PrismoraPreviewFusionPipelineTest, SequentialParameterCallsDoNotOverlapTheDraws) {
  Watchdog watchdog;
  auto renderer = Make(WriteConfig("{}", "Std_Sequential"));
  ASSERT_EQ(renderer->Initialize(), 0);
  lvtest::LogCapture log;
  FaceFeatures faces;
  for (int i = 0; i < 6; ++i) {
    // The remainder keeps the frame number within 0 to 3, where the colours of FrameImage do not
    // wrap.
    Image source = FrameImage(8, 8, i % 4);
    Image out(8, 8, Image::kImageFormat_RGBA, 1);
    EXPECT_EQ(renderer->DrawTexture(&source, &out, &faces), 0);
    // A different value in each round, 0.0 up to 0.5, following at once on a draw. The reset at
    // the end of the round empties the record, so the next value counts as new.
    EXPECT_EQ(renderer->SetEffectParamsValue(static_cast<ParameterFlag>(1), 0.1f * i), 0);
    float held = -1.0f;
    ASSERT_TRUE(PreviewHolds(*renderer, 1, held));
    EXPECT_FLOAT_EQ(held, 0.1f * i) << "applied before the call returns";
    EXPECT_EQ(renderer->ResetEffectParams(), 0);
  }
  // This log line would show that a call came in while an earlier one was still running.
  EXPECT_EQ(CountText(log, "previously operator unfinished"), 0);
}

}  // namespace
}  // namespace Lucernova

// ---- dispatch order, the environment-light factor and the box overlay

namespace Lucernova {
namespace {

// A dense face whose reduced points 9, 23, 34 and 45 (the region of the face histogram)
// span [x0, x1] x [y0, y1].
void AddDenseFace(FaceFeatures& features, float x0, float y0, float x1, float y1) {
  constexpr int kPoints = 142;
  // Goes to the internal record behind the public class, since the test needs the dense points
  // themselves. The pointer is borrowed; features keeps the ownership.
  LVAI::FaceFeaturesInternal* faces = LVCore::FaceFeaturesImpl::Of(features)->m_pInternal.get();
  // Taken before the face is appended, so it is the new face's index; faces already in the record
  // stay as they are.
  const size_t i = faces->faces.size();
  faces->faces.emplace_back();
  // Pairs of x and y, one after the other. Points not named below stay at (0, 0).
  std::vector<float> xy(2 * kPoints, 0.0f);
  // The corners in the order top left, top right, bottom right, bottom left, with y growing
  // downwards.
  const struct {
    int reduced;
    float x;
    float y;
  } corners[] = {{9, x0, y0}, {23, x1, y0}, {34, x1, y1}, {45, x0, y1}};
  for (const auto& c : corners) {
    // The table leads from a reduced point to its dense index d, whose x lies at 2d and y at 2d +
    // 1.
    xy[2 * LVCore::kLandmarkReductionTable[c.reduced]] = c.x;
    xy[2 * LVCore::kLandmarkReductionTable[c.reduced] + 1] = c.y;
  }
  LVAI::SetLandmarks(faces, i, xy.data(), kPoints);
  std::vector<float> visibility(kPoints, 1.0f);
  LVAI::SetVisibility(faces, i, visibility.data(), kPoints);
  LVAI::SetConfidence(faces, i, 0.9f);
}

Image GrayImage(int w, int h, unsigned char value) {
  Image image(w, h, Image::kImageFormat_GRAY, 1);
  // One byte a pixel; w bytes are filled per row, so padding up to the stride is left untouched.
  for (int y = 0; y < h; ++y) std::memset(image.plane0 + y * image.stride0, value, w);
  return image;
}

}  // namespace

// Without the inner environment every dispatcher takes the finished frame before its input
// step, and runs both on the caller's thread.
TEST_F(PrismoraPreviewFusionPipelineTest, WithoutTheInnerEnvironmentTheFinishedFrameIsTakenFirst) {
  Watchdog watchdog;
  enum class Road { kPlain, kFaceTrack, kFaceTrackOnInput };
  const struct {
    const char* name;
    Road road;
  } cases[] = {{"plain", Road::kPlain},
               {"face track", Road::kFaceTrack},
               {"face track on input", Road::kFaceTrackOnInput}};
  // Guards against a table without entries, with which the loop would pass unchecked.
  ASSERT_GT(std::size(cases), 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto renderer = Make(WriteConfig("{}"));
    ASSERT_EQ(renderer->Initialize(), 0);
    Image source0 = FrameImage(8, 8, 0);
    Image source1 = FrameImage(8, 8, 1);
    FaceFeatures faces;
    Image out(8, 8, Image::kImageFormat_RGBA, 1);
    ASSERT_EQ(renderer->DrawTexture(&source0, &out, &faces), 0);
    RunAndWait(*renderer->m_pQueueRunner, [] {});  // frame 0 is drawn and waits to be taken
    PrismoraPreviewFusionStd* r = renderer.get();
    {
      std::lock_guard<std::mutex> lock(r->m_mutexFinished);
      // Without a frame waiting here, the 0 counted in the input step would say nothing about the
      // order.
      ASSERT_EQ(r->m_queueFinished.size(), 1u);
    }

    std::thread::id inputThread;
    // A number the queue does not reach in this test, so an input step that was not run fails the
    // check below.
    size_t finishedAtInput = 99;
    PrismoraPreviewFusionStd::InputTask input =
        [&](std::promise<int>& result, std::unique_ptr<UMABuffer>&, std::unique_ptr<UMABuffer>&) {
          inputThread = std::this_thread::get_id();
          {
            std::lock_guard<std::mutex> lock(r->m_mutexFinished);
            finishedAtInput = r->m_queueFinished.size();
          }
          // The failure is deliberate: the test looks at the order of the steps, so frame 1 needs
          // no picture, just an answered promise.
          result.set_value(-1);
        };
    // The pass-through is source 1, so a result equal to source 0 can only be the finished frame.
    const PrismoraPreviewFusionStd::OutputTask output = ImageOutput(*r, source1, out);
    const PrismoraPreviewFusionStd::DrawTask draw = DrawOf(*r);
    lvtest::LogCapture quiet;  // the frame without input is logged by its draw
    switch (c.road) {
      case Road::kPlain:
        EXPECT_EQ(renderer->DispatchTasks(input, output, draw, 1, &faces), 0);
        break;
      case Road::kFaceTrack:
        EXPECT_EQ(renderer->DispatchTasksWithFaceTrack(
                      input, output, draw, [source1] { return source1; }, &faces),
                  0);
        break;
      case Road::kFaceTrackOnInput:
        EXPECT_EQ(renderer->DispatchTasksWithFaceTrackOnInput(
                      input, output, draw,
                      [source1](const std::unique_ptr<UMABuffer>&, int32_t& orientation) {
                        orientation = 1;
                        return source1;
                      },
                      &faces),
                  0);
        break;
    }
    EXPECT_EQ(inputThread, std::this_thread::get_id());
    EXPECT_EQ(finishedAtInput, 0u) << "frame 0 was taken before the input step";
    EXPECT_LE(MaxDifference(out, source0), 2) << "and delivered";
  }
}

// With both environment switches on, the first call with a face returns the mean of 1.0 and
// the factor the table gives for the face's dark level; the next two return it unchanged,
// and the third computes again, halving the distance to the new factor.
TEST_F(PrismoraPreviewFusionPipelineTest, GrayFaceHistFollowsTheEnvironmentTableForTheFace) {
  auto renderer = Make(WriteConfig("{}"));
  ASSERT_EQ(renderer->Initialize(), 0);
  ASSERT_NE(renderer->m_pParamConfig, nullptr);
  // The key has to be the same in the table map and in the packet option below, since that is how
  // the renderer finds this table.
  constexpr int kType = 7;
  auto table = std::make_shared<LVCore::EnvLightFactor>();
  table->LuxArray = {0, 1000};
  table->FaceShadowPerc = 5.0f;
  table->HighThreshold = {150};
  table->HighThresholdUniform = true;
  table->LowThreshold = {50};
  table->LowThresholdUniform = true;
  table->Step = {0.005f};
  table->StepUniform = true;
  table->MinFactor = 0.1f;
  table->MaxFactor = {1.0f};
  table->MaxFactorUniform = true;
  renderer->m_pParamConfig->m_mapEnvLight[kType] = table;
  // These fields belong to the preview renderer, so they are changed on its own thread.
  RunAndWait(*renderer->m_pQueueRunner, [&] {
    renderer->m_pPreviewImpl->m_bInnerEnvEnable = true;
    renderer->m_pPreviewImpl->m_bOuterEnvEnable = true;
    renderer->m_pPreviewImpl->m_packetOption.EnvLightType = kType;
  });
  FaceFeatures faces;
  // The region runs from 2 to 12 in both directions, inside the 16 x 16 images. Both images are
  // uniform, so its exact edges do not affect the dark level.
  AddDenseFace(faces, 2.0f, 2.0f, 12.0f, 12.0f);
  Image mid = GrayImage(16, 16, 100);     // dark level 100: 1 - 0.005 x (100 - 50) = 0.75
  Image bright = GrayImage(16, 16, 150);  // at the high threshold: 0, raised to 0.1

  EXPECT_FLOAT_EQ(renderer->StaticGrayFaceHist(&mid, &faces), (1.0f + 0.75f) / 2);
  // The image is now the bright one, yet the factor stays at 0.875, which shows that this call
  // does not look at it.
  EXPECT_FLOAT_EQ(renderer->StaticGrayFaceHist(&bright, &faces), 0.875f) << "not computed";
  EXPECT_FLOAT_EQ(renderer->StaticGrayFaceHist(&bright, &faces), 0.875f) << "not computed";
  // The fourth call computes again: the mean of the held 0.875 and the new 0.1 is 0.4875, so a
  // sudden change of light reaches the result in steps.
  EXPECT_FLOAT_EQ(renderer->StaticGrayFaceHist(&bright, &faces), (0.875f + 0.1f) / 2);
}

// "EnablePrismoraDrawLmk": the face boxes the caller passed in are drawn into that call's
// frame, which the next call delivers.
TEST_F(PrismoraPreviewFusionPipelineTest, TheBoxOverlayDrawsThePassedFacesIntoTheFrame) {
  Watchdog watchdog;
  // Set before the renderer exists; TearDown resets the singleton, so the overlay does not reach
  // other tests.
  LVCore::DebugConfig::GetInstance().EnablePrismoraDrawLmk = true;
  auto renderer = Make(WriteConfig("{}"));
  ASSERT_EQ(renderer->Initialize(), 0);
  const int w = 24;
  const int h = 16;
  std::vector<Image> sources;
  for (int i = 0; i < 3; ++i) sources.push_back(FrameImage(w, h, i));
  FaceFeatures faces;  // the tracker gives one face boxed at (1, 1) 4 x 4
  std::vector<Image> outs;
  // The face record links the calls: it is empty going into call 0, leaves it with the tracker's
  // box, enters call 1 with that box and has it drawn into frame 1, which call 2 delivers.
  for (int i = 0; i < 3; ++i) {
    outs.emplace_back(w, h, Image::kImageFormat_RGBA, 1);
    ASSERT_EQ(renderer->DrawTexture(&sources[i], &outs[i], &faces), 0);
  }
  EXPECT_LE(MaxDifference(outs[1], sources[0]), 2) << "frame 0 came with no face";
  // Frame 1 came with the face of frame 0.
  int boxed = 0;
  int farChanged = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const unsigned char* got = outs[2].plane0 + y * outs[2].stride0 + 4 * x;
      const unsigned char* was = sources[1].plane0 + y * sources[1].stride0 + 4 * x;
      // A limit of 30 is far above the difference of 2 that the pipeline itself may cause, so what
      // counts as changed is the overlay.
      const bool changed = std::abs(got[0] - was[0]) > 30 || std::abs(got[1] - was[1]) > 30 ||
                           std::abs(got[2] - was[2]) > 30;
      // The box reaches from 1 to 5, so its outline falls into the first 8 x 8 pixels. The strip
      // between 8 and 12 is counted in neither sum, which leaves room for the width of the line.
      if (x < 8 && y < 8) {
        boxed += changed;
      } else if (x >= 12 || y >= 12) {
        farChanged += changed;
      }
    }
  }
  EXPECT_GT(boxed, 4) << "the outline around the box";
  EXPECT_EQ(farChanged, 0) << "nothing away from it";
}

// The texture form from a source two thirds the destination's size: the input dump reads the
// source over (0, 0, 1.5, 1.5), so its left part is the source at its own scale and the rest
// repeats the source's edge; the output dump is the destination as drawn.
TEST_F(PrismoraPreviewFusionPipelineTest, OnlyTheInputDumpOfTheTextureFormUsesTheCrop) {
  Watchdog watchdog;
  LVCore::DebugConfig& debug = LVCore::DebugConfig::GetInstance();
  // Inside the temporary directory, so the dumps are found below by a search and removed in
  // TearDown.
  debug.DebugSavePath = m_strRoot + "dump";
  debug.EnablePrismoraPreviewIODump = true;
  // Both directions have the same ratio, 24 / 16 = 12 / 8 = 1.5.
  const int sw = 16, sh = 8, dw = 24, dh = 12;
  // An NV21 source whose luma rises by 16 a column, chroma neutral.
  LVCore::HardwareBufferInfo source = LVCore::createAHardwareBuffer(kTextureType_NV21, sw, sh);
  ASSERT_NE(source.buffer, nullptr);
  {
    Image view = LVCore::adaptAHardwareBuffer(source.buffer, kTextureType_NV21, 1, false);
    ASSERT_FALSE(view.empty());
    // Luma runs from 0 in column 0 to 240 in column 15, so it does not wrap. With neutral chroma
    // the red read from the dumps follows it.
    for (int y = 0; y < sh; ++y)
      for (int x = 0; x < sw; ++x) view.plane0[y * view.stride0 + x] = static_cast<uint8_t>(16 * x);
    // NV21 has half as many chroma rows, each with interleaved pairs for every second pixel, so a
    // row is again sw bytes. The scope then ends the CPU view before the buffer is wrapped for GL.
    for (int y = 0; y < sh / 2; ++y) std::memset(view.plane1 + y * view.stride1, 128, sw);
  }
  GLEGLMem mem;
  EGLImageTexture texture;
  AHardwareBuffer_acquire(source.buffer);  // the image record takes one reference
  ASSERT_TRUE(wrap_egl_image(mem, source.buffer, source.desc));
  ASSERT_TRUE(create_gl_texture_from_egl_image(mem, texture, GL_NEAREST));
  GLuint destination = 0;
  glGenTextures(1, &destination);
  glBindTexture(GL_TEXTURE_2D, destination);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, dw, dh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  {
    auto renderer = Make(WriteConfig("{}"));
    ASSERT_EQ(renderer->Initialize(), 0);
    FaceFeatures faces;
    // One call is enough: the first passes its own source through, so the output dump shows this
    // very frame.
    EXPECT_EQ(renderer->DrawTexture(static_cast<int>(texture.texture), kTextureType_NV21, 0,
                                    static_cast<int>(destination), kTextureType_RGBA, 0, sw, sh, dw,
                                    dh, 1, &faces, nullptr),
              0);
  }  // the dump workers are done
  delete_egl_texture(texture);
  release_egl_image(mem, true);
  // The creator's own reference; the one acquired above went to the image record.
  AHardwareBuffer_release(source.buffer);
  glDeleteTextures(1, &destination);

  std::string inputPath;
  std::string outputPath;
  // The test does not rely on the names or folders of the dumps, just on their endings.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(m_strRoot + "dump")) {
    const std::string path = entry.path().string();
    auto endsWith = [&](const std::string& tail) {
      // The size is compared first, as the subtraction in the next line would wrap around for a
      // path shorter than the tail.
      return path.size() > tail.size() &&
             path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (endsWith(".in.png")) inputPath = path;
    if (endsWith(".out.png")) outputPath = path;
  }
  ASSERT_FALSE(inputPath.empty());
  ASSERT_FALSE(outputPath.empty());
  // The red of column x in row 5 of a dumped image of the destination's size.
  auto redRow = [&](const std::string& path) {
    int width = 0;
    int height = 0;
    unsigned char* pixels = ImageCodecs::DecodeFromFile(path.c_str(), width, height);
    std::vector<int> row;
    // A failed decode or a wrong size leaves the row empty. The size checks after the two calls
    // then stop the test before a column is indexed.
    if (pixels != nullptr && width == dw && height == dh) {
      // The decoded rows are packed with four bytes a pixel, so red of column x in row 5 lies at
      // (5 x 24 + x) x 4.
      for (int x = 0; x < dw; ++x) row.push_back(pixels[(5 * dw + x) * 4]);
    }
    ImageCodecs::ReleaseBuffer(pixels);
    return row;
  };
  const std::vector<int> in = redRow(inputPath);
  const std::vector<int> out = redRow(outputPath);
  ASSERT_EQ(in.size(), static_cast<size_t>(dw));
  ASSERT_EQ(out.size(), static_cast<size_t>(dw));
  // Input: columns 15 to 23 all show the source's last column; 8 to 15 span 7 source columns.
  EXPECT_LE(std::abs(in[23] - in[15]), 3);
  // Seven source columns at 16 a column make a rise of about 112, so 80 leaves room for the colour
  // conversion. In the stretched output, columns 15 to 23 cover about five source columns, roughly
  // 80, against a limit of 40.
  EXPECT_GT(in[15] - in[8], 80);
  // Output: the source stretched over the destination, still rising past column 15.
  EXPECT_GT(out[23] - out[15], 40);
}

}  // namespace Lucernova

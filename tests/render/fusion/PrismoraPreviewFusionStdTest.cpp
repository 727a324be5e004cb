// The asynchronous preview fusion object on the surfaceless context: its two threads and
// their names, destruction right after construction, Initialize with its three tasks and the
// precedence of their codes, Release, SaveBinary and the thread priority. The tracker is faked
// through its seam.

#include <android/log.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Lucernova/IString.h"
#include "config/DebugConfig.h"
#include "lv_platform/EGLTest.h"
#include "lv_platform/HardwareBufferTest.h"
#include "render/fusion/PrismoraPreviewFusionStd.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace Lucernova {
namespace {

// Compiled in without a trailing slash: the tests below expect `kResources + "/"`, and
// SetResourcesPath adds a slash only where there is none, so a definition ending in one would make
// those comparisons fail.
const std::string kResources = LV_RESOURCES_DIR;

// What the fake tracker saw at its last initialize.
struct TrackerRecord {
  // Counts failed attempts too, because the fake adds to it before it returns `result`. The plain
  // fields beside it are read by the tests only once Initialize has returned.
  std::atomic<int> initializeCalls{0};
  // Set by a test before Initialize; false stands for a tracker that cannot start, which
  // Initialize reports as -4000.
  bool result = true;
  bool innerFD = true;
  ALG_ACC_TYPE landmarkType = ALG_ACC_TYPE_NONE;
  FACEBOX_ADJUST_TYPE boxAdjustType = FACEBOX_ADJUST_TYPE_NONE;
  std::string resourcePath;
};

// Does no tracking: it copies the schedule found in the inherited m_scheduleConfig at the moment
// of initialize(). Whatever was applied to the schedule before that call, in whatever order, is
// therefore what the tests see.
class FakeTracker : public FaceTrackerImpl {
 public:
  // Keeps a reference, so the record must outlive the tracker. It does: the record is a member of
  // the fixture, while the renderers are locals of the test bodies.
  explicit FakeTracker(TrackerRecord& record) : m_record(record) {}
  bool initialize() override {
    m_record.initializeCalls.fetch_add(1);
    m_scheduleConfig.getEnableInnerFD(m_record.innerFD);
    m_scheduleConfig.getFaceLandmarkType(m_record.landmarkType);
    m_scheduleConfig.getFaceboxAdjustType(m_record.boxAdjustType);
    IString path;
    m_scheduleConfig.getResourcePath(path);
    m_record.resourcePath = path.c_str();
    return m_record.result;
  }

 private:
  TrackerRecord& m_record;
};

// Threads of this process with that name.
std::vector<pid_t> ThreadsNamed(const std::string& name) {
  // The kernel keeps at most 15 characters of a thread name; the names looked up here have 13, so
  // an exact comparison works. An unreadable task folder gives an empty list, the same as no
  // match.
  std::vector<pid_t> found;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return found;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string text;
    // getline drops the newline that the kernel puts after the name; with it the comparison below
    // would not match. A thread that ended since readdir leaves the text empty and is passed over.
    std::getline(comm, text);
    if (text == name) found.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
  }
  closedir(dir);
  return found;
}

// The nice value of a thread of this process (field 19 of its stat line).
int NiceOf(pid_t tid) {
  // The thread must still be running, since its stat line is cut up without a check for an empty
  // one.
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The second field is the thread name in parentheses, which may itself hold spaces, so counting
  // starts after the last ')'. For "812 (LVPRPFAsyncQR) S 1 ..." the rest is "S 1 ...", whose
  // first word is field 3.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  // The reading happens in the condition: i runs from 3 to 19, so 17 words are taken and `field`
  // ends up holding the nineteenth.
  for (int i = 3; i <= 19 && fields >> field; ++i) {
  }
  return std::atoi(field.c_str());
}

// Counts log entries, not occurrences: an entry holding the fragment twice adds 1, and one with
// the right text at another priority adds 0.
int CountText(const lvtest::LogCapture& log, const std::string& fragment, int priority) {
  int count = 0;
  for (const lvtest::LogEntry& e : log.Entries()) {
    count += e.text.find(fragment) != std::string::npos && e.priority == priority;
  }
  return count;
}

class PrismoraPreviewFusionStdTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    // The debug configuration is a single shared instance, so it is reset here and again in
    // TearDown to keep settings from passing between tests.
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    std::string pattern =
        (std::filesystem::temp_directory_path() / "lv_fusion_std_XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why it gets the string's own writable buffer.
    // Each test thus has a folder to itself.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // The slash lets the tests build paths by plain appending.
    m_strRoot = pattern + "/";
    // The lambda holds the fixture's `this`, so TearDown has to take the factory out before the
    // fixture goes.
    SetFaceTrackerFactory([this] { return std::make_unique<FakeTracker>(m_tracker); });
  }
  void TearDown() override {
    SetFaceTrackerFactory(nullptr);
    // Drops EGL faults that a test armed but did not use up, for instance after leaving early on a
    // failed ASSERT.
    lv_platform::ResetEGLSeams();
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    std::filesystem::remove_all(m_strRoot);
    lvtest::GLTest::TearDown();
  }

  // A renderer configuration whose preview initialisation entry holds `face`, naming
  // `effectPath`.
  std::string WriteConfig(const std::string& face, const std::string& effectPath = "") {
    // `face` goes in as raw JSON, so it must be a complete value such as {"EnableFace": false}.
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before a renderer opens it. A second call in the same test overwrites both files.
    std::ofstream(m_strRoot + "fusion.json")
        << R"({"Type": "Config", "Lucernova": [{"Mode": "Preview", "UseFor": "Initialize", "Face": )"
        << face << "}]}";
    std::ofstream(m_strRoot + "category.json")
        << R"({"Type": "ConfigCategory", "Lucernova": [{"FusionConfigurePath": "fusion.json", )"
        << R"("EffectConfigurePath": ")" << effectPath << R"("}]})";
    return m_strRoot + "category.json";
  }

  // Hands back a renderer that is configured but not initialised, so that a test can still choose
  // the inner environment or take the current context away first.
  std::unique_ptr<PrismoraPreviewFusionStd> Make(const std::string& config) {
    auto renderer = std::make_unique<PrismoraPreviewFusionStd>();
    renderer->SetResourcesPath(kResources.c_str());
    renderer->SetConfigFile(config.c_str());
    return renderer;
  }

  bool PreviewInitialised(PrismoraPreviewFusionStd& renderer) {
    // The flag is read on the queue runner instead of the test's thread, because the preview
    // renderer is worked on there.
    return RunAndWait(*renderer.m_pQueueRunner, [&] { return renderer.m_pPreviewImpl->m_bIsInit; });
  }

  std::string m_strRoot;
  TrackerRecord m_tracker;
};

TEST_F(PrismoraPreviewFusionStdTest,
       ConstructionNamesBothThreadsAndDestructionEndsThemAfterCleaningUp) {
  // Counts are taken beforehand and compared as differences, so threads or buffers left over from
  // elsewhere in the process do not disturb the result.
  const size_t runners = ThreadsNamed("LVPRPFAsyncQR").size();
  const size_t workers = ThreadsNamed("LVPRPFAsync_0").size();
  const int live = lv_platform::LiveHardwareBufferCount();
  {
    auto renderer = std::make_unique<PrismoraPreviewFusionStd>();
    EXPECT_EQ(ThreadsNamed("LVPRPFAsyncQR").size(), runners + 1);
    EXPECT_EQ(ThreadsNamed("LVPRPFAsync_0").size(), workers + 1);
    // -1 marks a renderer that has not been initialised; Initialize replaces it with its own
    // result.
    EXPECT_EQ(renderer->m_nStatus, -1);
    EXPECT_TRUE(renderer->m_pUMABufferPool->m_listFree.empty());

    // Something for each clean-up step: queued frames and draw textures on the queue runner,
    // input textures on the pool.
    renderer->SetUseInnerEGLEnv(true);
    auto pooled = [] {
      auto buffer = std::make_unique<UMABuffer>();
      EXPECT_EQ(buffer->reshape(4, 4, 0), 0);
      return buffer;
    };
    PendingFrame pending;
    pending.pInput = pooled();
    renderer->m_queuePending.push_back(std::move(pending));
    FinishedFrame finished;
    finished.pOutput = pooled();
    renderer->m_queueFinished.push_back(std::move(finished));
    for (UMATextureCache* cache :
         {renderer->m_pDrawTextureCache.get(), renderer->m_pInputTextureCache.get()}) {
      std::unique_ptr<UMABuffer> buffer = pooled();
      // The key is fetched before the move on the next line, after which `buffer` is null.
      AHardwareBuffer* key = buffer->GetHardwareBuffer();
      cache->m_mapTextures.emplace(key, std::move(buffer));
    }
    // Four buffers: one pending input, one finished output and one in each of the two caches.
    EXPECT_EQ(lv_platform::LiveHardwareBufferCount(), live + 4);
  }
  // Checked right after the scope closes, so the destructor must have freed all four buffers and
  // ended both threads by the time it returns.
  EXPECT_EQ(lv_platform::LiveHardwareBufferCount(), live);
  EXPECT_EQ(ThreadsNamed("LVPRPFAsyncQR").size(), runners);
  EXPECT_EQ(ThreadsNamed("LVPRPFAsync_0").size(), workers);
}

TEST_F(PrismoraPreviewFusionStdTest, WithFacesDisabledABrokenTrackerIsNeverInitialised) {
  // A working tracker would hide a wrong call; a failing one would also turn the result into
  // -4000.
  m_tracker.result = false;
  auto renderer = Make(WriteConfig(R"({"EnableFace": false})"));
  EXPECT_EQ(renderer->Initialize(), 0);
  EXPECT_EQ(m_tracker.initializeCalls.load(), 0);
  EXPECT_EQ(renderer->m_nStatus, 0);
  EXPECT_TRUE(PreviewInitialised(*renderer));
  EXPECT_NE(renderer->m_pFormatConverter, nullptr);
}

TEST_F(PrismoraPreviewFusionStdTest, TheTrackerTaskSetsItsScheduleBeforeTheConfiguredFaceSection) {
  m_tracker.result = false;
  auto renderer = Make(WriteConfig(R"({"EnableInnerFD": true})"));
  lvtest::LogCapture log;
  EXPECT_EQ(renderer->Initialize(), -4000);
  EXPECT_EQ(m_tracker.initializeCalls.load(), 1);
  // The task's own value is false and the configured one true. Applied the other way round, false
  // would remain.
  EXPECT_TRUE(m_tracker.innerFD) << "the configured section is applied after the task's own";
  EXPECT_EQ(m_tracker.landmarkType, ALG_ACC_TYPE_16);
  EXPECT_EQ(m_tracker.boxAdjustType, FACEBOX_ADJUST_TYPE_2);
  EXPECT_EQ(m_tracker.resourcePath, kResources + "/");
  EXPECT_EQ(CountText(log, "[operator()][", ANDROID_LOG_WARN), 1);
  // The two fragments are the beginning and end of the warning, so the variable part between them
  // is left unchecked.
  EXPECT_EQ(CountText(log, "], FaceTracker initialize failed!", ANDROID_LOG_WARN), 1);

  // The record is shared by both renderers and still holds true from the first run, so the false
  // expected below must have been written by the second.
  m_tracker.result = true;
  auto plain = Make(WriteConfig("{}"));
  EXPECT_EQ(plain->Initialize(), 0);
  EXPECT_FALSE(m_tracker.innerFD) << "inner face detection off without a configured value";
}

TEST_F(PrismoraPreviewFusionStdTest, AConfigurationThatDidNotLoadCountsAsFacesEnabled) {
  // The category file does not exist. Initialize still succeeds, and the tracker is started
  // because only a loaded configuration can switch faces off.
  auto renderer = Make(m_strRoot + "missing.json");
  EXPECT_EQ(renderer->Initialize(), 0);
  EXPECT_EQ(m_tracker.initializeCalls.load(), 1);
}

TEST_F(PrismoraPreviewFusionStdTest,
       WithoutAnyContextInitializeFailsAlthoughThePreviewInitialised) {
  auto renderer = Make(WriteConfig(R"({"EnableFace": false})"));
  int result = 0;
  {
    // Takes the context away for Initialize only. The preview renderer makes its own context and
    // so still succeeds, while the conversion environment, which relies on the caller's, fails
    // with -2001.
    lvtest::ScopedNoCurrentContext none;
    lvtest::LogCapture log;
    result = renderer->Initialize();
    EXPECT_EQ(CountText(log, "EGLEnv_Init-", ANDROID_LOG_ERROR), 1);
    EXPECT_EQ(CountText(log, "], LucernovaErrorCode -2001!", ANDROID_LOG_WARN), 1);
  }
  EXPECT_EQ(result, -2001);
  EXPECT_EQ(renderer->m_nStatus, -2001);
  EXPECT_TRUE(PreviewInitialised(*renderer));
}

TEST_F(PrismoraPreviewFusionStdTest,
       TheEnvironmentCodeWinsOverTheTrackersWhichWinsOverTheRenderers) {
  struct Case {
    const char* name;
    bool currentContext;
    bool trackerWorks;
    bool rendererWorks;
    int expected;
  };
  // In the first two cases two parts fail at once, which shows whose code is kept: -2001 over
  // -4000, then -4000 over the renderer's -2001. The environment and the renderer share a code, so
  // the last case keeps a context current and the tracker working, leaving the renderer as the
  // only source.
  const std::vector<Case> cases = {
      {"environment over tracker", false, false, true, -2001},
      {"tracker over renderer", true, false, false, -4000},
      {"renderer alone", true, true, false, -2001},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_tracker.result = c.trackerWorks;
    auto renderer = Make(WriteConfig("{}"));
    // The preview renderer's own context is the only one made here.
    if (!c.rendererWorks) lv_platform::FailNextEGLCalls(lv_platform::EGLFault::CreateContext, 8);
    int result = 0;
    {
      lvtest::LogCapture quiet;
      if (c.currentContext) {
        result = renderer->Initialize();
      } else {
        lvtest::ScopedNoCurrentContext none;
        result = renderer->Initialize();
      }
    }
    // Fewer than the 8 armed faults may have been used; the rest would otherwise hit the next
    // case.
    lv_platform::ResetEGLSeams();
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(PreviewInitialised(*renderer), c.rendererWorks);
  }
}

TEST_F(PrismoraPreviewFusionStdTest, ReleaseThenInitializeInitialisesThePreviewAgain) {
  auto renderer = Make(WriteConfig(R"({"EnableFace": false})"));
  ASSERT_EQ(renderer->Initialize(), 0);
  renderer->Release();
  EXPECT_FALSE(PreviewInitialised(*renderer));
  // A status of 0 therefore does not mean that the preview is ready, and the next Initialize must
  // do its work in spite of it.
  EXPECT_EQ(renderer->m_nStatus, 0) << "Release keeps the status";
  EXPECT_EQ(renderer->Initialize(), 0);
  EXPECT_TRUE(PreviewInitialised(*renderer));
}

TEST_F(PrismoraPreviewFusionStdTest,
       TheRendererTaskLoadsTheConfiguredEffectsAndSetsTheMagicEngine) {
  // A category of its own that names slot 0 (a packet loaded over the parameter file's default
  // in slot 0 would empty it), reached from the resources path.
  std::ofstream(m_strRoot + "packet.json")
      << R"({"Type": "Effect", "Lucernova": [{"Index": 0, "Mode": "Preview"}]})";
  std::ofstream(m_strRoot + "effects.json")
      << R"({"Type": "EffectCategory", "Lucernova": [{"Index": 0, "ConfigurePath": "packet.json"}]})";
  // The way from the resources folder to the scratch folder, wherever the checkout lies.
  const std::string fromResources =
      std::filesystem::relative(m_strRoot, kResources).generic_string() + "/";
  // The configured path is appended to the resources folder, so it has to be relative. With
  // resources in /a/res and the scratch folder /tmp/x it becomes ../../tmp/x/effects.json.
  const std::string effectPath = fromResources + "effects.json";
  auto renderer = Make(WriteConfig(R"({"EnableFace": false})", effectPath));
  ASSERT_EQ(renderer->Initialize(), 0);
  // Returns a copy of the path, so no iterator into the map leaves the queue runner.
  const std::string loaded = RunAndWait(*renderer->m_pQueueRunner, [&] {
    auto it = renderer->m_pPreviewImpl->m_mapEffectConfig.find(0);
    return it == renderer->m_pPreviewImpl->m_mapEffectConfig.end() ? std::string()
                                                                   : it->second.strPath;
  });
  // The packet is looked up beside effects.json, and the ".." parts stay in the path as written.
  EXPECT_EQ(loaded, kResources + "/" + fromResources + "packet.json");
  EXPECT_FALSE(renderer->m_pPreviewImpl->m_bRefreshEffectConfig) << "refreshed after the load";
  FaceScheduleConfig schedule;
  EXPECT_TRUE(renderer->m_rendererConfig.GetRuntimeFaceSchedule(schedule))
      << "a run-time schedule needs the magic engine";
}

TEST_F(PrismoraPreviewFusionStdTest, WithTheInnerEnvironmentTheConversionContextLivesOnThePool) {
  auto renderer = Make(WriteConfig(R"({"EnableFace": false})"));
  // Has to come before Initialize, which decides there where the conversion context is made.
  renderer->SetUseInnerEGLEnv(true);
  {
    lvtest::ScopedNoCurrentContext none;
    EXPECT_EQ(renderer->Initialize(), 0) << "no current context is needed";
  }
  ASSERT_NE(renderer->m_pEGLEnv, nullptr);
  // Zero means that each make-current during Initialize was undone before it returned.
  EXPECT_EQ(renderer->m_nMakeCurrentDepth, 0);
  EXPECT_NE(renderer->m_pFormatConverter, nullptr);
  const int contexts = lv_platform::LiveEGLContexts();
  renderer.reset();
  EXPECT_LT(lv_platform::LiveEGLContexts(), contexts) << "both inner contexts are closed";
}

TEST_F(PrismoraPreviewFusionStdTest, SaveBinaryWritesTheConvertersProgramsAndThePreviewsExport) {
  auto renderer = Make(WriteConfig(R"({"EnableFace": false})"));
  ASSERT_EQ(renderer->Initialize(), 0);
  // Released, the preview renderer exports nothing: what is written is the converter's.
  renderer->Release();
  const std::string converterOnly = m_strRoot + "converter/";
  std::filesystem::create_directories(converterOnly);
  renderer->SaveBinary(converterOnly);
  for (const char* key :
       {"shader_RGBA2RGBAUtils", "shader_YUV2RGBAUtils", "shader_RGBA2YUVUtils"}) {
    EXPECT_TRUE(std::filesystem::exists(converterOnly + "binShader/binShaders64/" + key + ".bin"))
        << key;
  }
  // With the preview released this folder is absent, so its presence after the second export can
  // only come from the preview renderer.
  EXPECT_FALSE(std::filesystem::exists(converterOnly + "resourceSource"));

  ASSERT_EQ(renderer->Initialize(), 0);
  // A separate folder, so that files from the first export cannot satisfy the checks on the
  // second.
  const std::string both = m_strRoot + "both/";
  std::filesystem::create_directories(both);
  {
    lvtest::LogCapture quiet;
    renderer->SaveBinary(both);
  }
  EXPECT_TRUE(std::filesystem::exists(both + "binShader/binShaders64/shader_RGBA2RGBAUtils.bin"));
  EXPECT_TRUE(std::filesystem::is_directory(both + "resourceSource"))
      << "the preview renderer's export ran";
}

TEST_F(PrismoraPreviewFusionStdTest, OperationsLogTheirLifecycleLinesAndThePathGetsOneSlash) {
  lvtest::LogCapture log;
  {
    PrismoraPreviewFusionStd renderer;
    renderer.SetResourcesPath("res/");
    EXPECT_EQ(renderer.m_strResourcesPath, "res/");
    renderer.SetResourcesPath("res");
    EXPECT_EQ(renderer.m_strResourcesPath, "res/");
    // A null path becomes an empty string, not a lone "/".
    renderer.SetResourcesPath(nullptr);
    EXPECT_EQ(renderer.m_strResourcesPath, "");
    renderer.SetConfigFile("c.json").SetUseInnerEGLEnv(true);
    EXPECT_TRUE(renderer.GetUseInnerEGLEnv());
    EXPECT_EQ(renderer.SetFrameInfo(FrameInfo()), 0);
    renderer.Release();
  }
  // The block above has ended, so the destructor's line is in the log too. Release counts 1 for
  // the explicit call, which means the destructor must not log another. The comma in "res, this"
  // keeps "res/" from matching and shows that the path is logged as passed, before the slash is
  // added.
  const std::vector<std::pair<std::string, int>> expected = {
      {"[PrismoraPreviewFusionStd][", 1},
      {"[~PrismoraPreviewFusionStd][", 1},
      {"[Release][", 1},
      {"[SetResourcesPath][", 3},
      {"], pResPath = res, this = ", 1},
      {"], strConfigFilePath = c.json, this = ", 1},
      {"], enable = 1, this = ", 1},
  };
  ASSERT_FALSE(expected.empty());
  for (const auto& line : expected) {
    EXPECT_EQ(CountText(log, line.first, ANDROID_LOG_INFO), line.second) << line.first;
  }
}

TEST_F(PrismoraPreviewFusionStdTest, AnOutOfRangePriorityIsLoggedAndChangesNothing) {
  PrismoraPreviewFusionStd renderer;
  const std::vector<pid_t> runner = ThreadsNamed("LVPRPFAsyncQR");
  // Index 0 is the right thread only while no other renderer is alive in the process.
  ASSERT_EQ(runner.size(), 1u);
  const int before = NiceOf(runner[0]);
  // The first values outside the range on either side; the next test shows that 20 and -20 are
  // accepted.
  for (int priority : {21, -21}) {
    lvtest::LogCapture log;
    renderer.SetThreadPriority(priority);
    EXPECT_EQ(CountText(log, "[SetThreadPriority ", ANDROID_LOG_ERROR), 1);
    EXPECT_EQ(CountText(log, "]Invalid priority " + std::to_string(priority), ANDROID_LOG_ERROR),
              1);
    EXPECT_EQ(CountText(log, "SetThreadPriority 0 ->", ANDROID_LOG_DEBUG), 0);
  }
  EXPECT_FALSE(renderer.m_optThreadPriority.has_value());
  EXPECT_EQ(NiceOf(runner[0]), before);
}

TEST_F(PrismoraPreviewFusionStdTest, APriorityReachesBothThreadsAndEachNewValueIsLoggedOnce) {
  // The warning appears once per process, so without this reset the count below would depend on
  // which tests ran earlier.
  PrismoraPreviewFusionStd::ResetPriorityWarningForTesting();
  const int callerNice = getpriority(PRIO_PROCESS, 0);
  PrismoraPreviewFusionStd renderer;
  const std::vector<pid_t> runner = ThreadsNamed("LVPRPFAsyncQR");
  const std::vector<pid_t> worker = ThreadsNamed("LVPRPFAsync_0");
  ASSERT_EQ(runner.size(), 1u);
  ASSERT_EQ(worker.size(), 1u);

  lvtest::LogCapture log;
  // Rising values: a process without privileges cannot lower its nice value again.
  for (int priority : {5, 5, 10, 19}) {
    renderer.SetThreadPriority(priority);
    EXPECT_EQ(NiceOf(runner[0]), priority) << "set when the call returns";
    // The worker gets its priority through the pool, possibly after SetThreadPriority has
    // returned, so the pool is drained before its value is read.
    WaitForPool(*renderer.m_pThreadPool);
    EXPECT_EQ(NiceOf(worker[0]), priority);
    EXPECT_EQ(renderer.m_optThreadPriority, priority);
  }
  renderer.SetThreadPriority(20);
  // Linux nice values end at 19, so 20 is accepted and remembered as given while the thread stays
  // at 19.
  EXPECT_EQ(NiceOf(runner[0]), 19) << "the system's limit";
  EXPECT_EQ(renderer.m_optThreadPriority, 20);
  renderer.SetThreadPriority(-20);  // in range, whether or not the system lets it through
  EXPECT_EQ(renderer.m_optThreadPriority, -20);
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), callerNice) << "the caller keeps its own";

  for (const char* change :
       {"]SetThreadPriority 0 -> 5", "]SetThreadPriority 5 -> 10", "]SetThreadPriority 10 -> 19",
        "]SetThreadPriority 19 -> 20", "]SetThreadPriority 20 -> -20"}) {
    EXPECT_EQ(CountText(log, change, ANDROID_LOG_DEBUG), 1) << change;
  }
  // The repeated 5 equals the remembered value and adds no line. The first change starts "0 ->"
  // because nothing had been set before it.
  EXPECT_EQ(CountText(log, "]SetThreadPriority 5 -> 5", ANDROID_LOG_DEBUG), 0);
  const std::string warning =
      "]The SDK internal thread priority has been modified, but you need to pay attention to the "
      "priority configuration of the current thread";
  EXPECT_EQ(CountText(log, "[operator() ", ANDROID_LOG_WARN), 1);
  EXPECT_EQ(CountText(log, warning, ANDROID_LOG_WARN), 1);

  // A new renderer remembers no priority, so 20 is a change for it; the warning still stays at one
  // because its flag is not kept per object.
  PrismoraPreviewFusionStd second;
  second.SetThreadPriority(20);
  EXPECT_EQ(CountText(log, warning, ANDROID_LOG_WARN), 1) << "once per process";
}

}  // namespace
}  // namespace Lucernova

/*
 * Exercises the helpers the renderers share: the resource directory's trailing slash, the base
 * format of a texture, the spreading of jobs over a thread pool and the counted binding of a
 * renderer's own EGL context. The dispatch tests log each job under a mutex and wait for the
 * workers before they read that log without a lock. The context tests hold a second context in an
 * EGLEnv beside the test environment's one, and compare the current context and a depth counter
 * owned by the caller as scopes are entered and left.
 */
#include <EGL/egl.h>
#include <GLES3/gl32.h>
#include <android/log.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Lucernova/EGLEnv.h"
#include "render/common/RendererShared.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace Lucernova {
namespace {

// The empty path must stay empty, because adding a slash would turn a relative location into the
// file system root. A path that already ends in a slash gets no second one.
TEST(ResourcesDirectoryTest, EndsInOneSlashUnlessEmpty) {
  const struct {
    const char* given;
    const char* kept;
  } cases[] = {{"", ""}, {"res", "res/"}, {"res/", "res/"}, {"/a/b", "/a/b/"}};
  ASSERT_GT(std::size(cases), 0u);
  for (const auto& c : cases) EXPECT_EQ(ResourcesDirectory(c.given), c.kept) << c.given;
}

// GL_R8 is the only entry that yields GL_RED, while GL_RED itself yields GL_LUMINANCE, so the
// one-channel formats cannot be folded into one case. The plain numbers 1, 2 and 3 are accepted
// beside the GL enums, but 4 gets its result from the fallback, like 0 and -1.
TEST(GetTextureBaseFormatTest, FollowsItsTable) {
  const std::vector<std::pair<int, int>> table = {
      {1, GL_LUMINANCE},
      {GL_RED, GL_LUMINANCE},
      {GL_LUMINANCE, GL_LUMINANCE},
      {GL_R16F, GL_LUMINANCE},
      {GL_R32F, GL_LUMINANCE},
      {GL_R8I, GL_LUMINANCE},
      {GL_R8UI, GL_LUMINANCE},
      {GL_R16I, GL_LUMINANCE},
      {GL_R16UI, GL_LUMINANCE},
      {GL_R32I, GL_LUMINANCE},
      {GL_R32UI, GL_LUMINANCE},
      {GL_R8_SNORM, GL_LUMINANCE},
      {GL_R8, GL_RED},
      {2, GL_RG},
      {GL_RG, GL_RG},
      {GL_RG8, GL_RG},
      {GL_RG16F, GL_RG},
      {GL_RG32F, GL_RG},
      {GL_RG8I, GL_RG},
      {GL_RG8UI, GL_RG},
      {GL_RG16I, GL_RG},
      {GL_RG16UI, GL_RG},
      {GL_RG32I, GL_RG},
      {GL_RG32UI, GL_RG},
      {GL_RG8_SNORM, GL_RG},
      {3, GL_RGB},
      {GL_RGB, GL_RGB},
      {GL_RGB8, GL_RGB},
      {GL_RGB16F, GL_RGB},
      {GL_RGB32F, GL_RGB},
      {GL_R11F_G11F_B10F, GL_RGB},
      {GL_SRGB, GL_RGB},
      {GL_SRGB8, GL_RGB},
      {GL_RGB8UI, GL_RGB},
      {GL_RGB8I, GL_RGB},
      {GL_RGB16UI, GL_RGB},
      {GL_RGB16I, GL_RGB},
      {GL_RGB32UI, GL_RGB},
      {GL_RGB32I, GL_RGB},
      {GL_RGB8_SNORM, GL_RGB},
      {GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT},
      {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT},
      {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT},
      {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT},
      {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL},
      {GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL},
      // Everything else, four-channel or not.
      {GL_RGBA, GL_RGBA},
      {GL_RGBA8, GL_RGBA},
      {GL_RGB10_A2, GL_RGBA},
      {GL_RGBA16F, GL_RGBA},
      {GL_ALPHA, GL_RGBA},
      {0, GL_RGBA},
      {4, GL_RGBA},
      {-1, GL_RGBA},
  };
  ASSERT_FALSE(table.empty());
  for (const auto& [internalFormat, expected] : table) {
    EXPECT_EQ(GetTextureBaseFormat(internalFormat), expected) << "0x" << std::hex << internalFormat;
  }
}

// Linux limits a thread name to 15 characters and a terminator, so 32 bytes hold it whole. The
// zeroed buffer gives an empty string if the call fails.
std::string ThreadName() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

// Records which thread ran each job, in the order the jobs ran.
struct JobLog {
  // Guards both vectors. Each job appends to the two under one lock, so entry k of runs and entry
  // k of threads describe the same job even when workers overlap.
  std::mutex mutex;
  std::vector<std::pair<int, std::string>> runs;  // (job index, thread name)
  std::vector<std::thread::id> threads;

  // The returned function keeps a pointer to this log, so the log must outlive every queued job.
  std::function<void(int)> Job() {
    return [this](int index) {
      std::lock_guard<std::mutex> lock(mutex);
      runs.emplace_back(index, ThreadName());
      threads.push_back(std::this_thread::get_id());
    };
  }
};

// Waits for one worker after the other, which is enough only while nobody dispatches more jobs: a
// worker already passed could otherwise be busy again.
void WaitAll(ThreadPool& pool) {
  for (auto& worker : pool.m_vecWorkers) worker->WaitIdle();
}

TEST(DispatchTest, WithoutWorkersLogsAndRunsTheJobsOnTheCaller) {
  lvtest::LogCapture log;
  ThreadPool pool;
  JobLog jobs;
  // The pool was never given a thread count. The jobs have run by the time Dispatch returns, so
  // the log can be read without waiting.
  Dispatch(pool, jobs.Job(), 3, 0);
  ASSERT_EQ(jobs.runs.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(jobs.runs[static_cast<size_t>(i)].first, i);
    EXPECT_EQ(jobs.threads[static_cast<size_t>(i)], std::this_thread::get_id());
  }
  // Other log entries are tolerated, so the flag is needed to prove that the expected line was
  // there at all.
  bool found = false;
  for (const lvtest::LogEntry& entry : log.Entries()) {
    if (entry.text.find("Fallback to sync : async failed with zero workers.") ==
        std::string::npos) {
      continue;
    }
    found = true;
    EXPECT_EQ(entry.priority, ANDROID_LOG_ERROR);
  }
  EXPECT_TRUE(found);
}

TEST(DispatchTest, SpreadsJobsOverTheLimitedWorkersInOrder) {
  struct Case {
    int workers;
    int limit;
    int jobs;
    int used;  // workers that take jobs
  };
  // For {3, 2, 7, 2}, jobs 0, 2, 4 and 6 go to worker 0, jobs 1, 3 and 5 to worker 1, and worker 2
  // gets nothing.
  const std::vector<Case> cases = {
      {1, 0, 3, 1},   // the preview pipeline's pool: every job on worker 0
      {3, 0, 7, 3},   // no limit: all workers
      {3, 2, 7, 2},   // the limit
      {2, 5, 5, 2},   // a limit above the worker count: all workers
      {2, -1, 4, 2},  // a negative limit counts as none
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    ThreadPool pool;
    ASSERT_EQ(pool.SetThreadCount(c.workers, "LVDispatch"), c.workers);
    JobLog jobs;
    Dispatch(pool, jobs.Job(), c.jobs, c.limit);
    // Needed before the log is read, and also because jobs is destroyed before pool while the
    // queued jobs still point to it.
    WaitAll(pool);
    ASSERT_EQ(jobs.runs.size(), static_cast<size_t>(c.jobs)) << c.workers << "/" << c.limit;
    // Job i runs on worker i mod used, and each worker takes its jobs in index order.
    std::vector<int> last(static_cast<size_t>(c.workers), -1);
    for (const auto& [index, name] : jobs.runs) {
      const int worker = index % c.used;
      EXPECT_EQ(name, "LVDispatch_" + std::to_string(worker)) << "job " << index;
      // Entries of different workers may interleave freely, so order is compared per worker.
      // Starting at -1 lets job 0 pass the strict comparison.
      EXPECT_LT(last[static_cast<size_t>(worker)], index);
      last[static_cast<size_t>(worker)] = index;
    }
    for (const std::thread::id& id : jobs.threads) EXPECT_NE(id, std::this_thread::get_id());
  }
}

TEST(DispatchTest, NoJobsDoNothing) {
  lvtest::LogCapture log;
  ThreadPool pool;
  JobLog jobs;
  // The pool has no workers either, so neither a worker nor the caller may run the job.
  Dispatch(pool, jobs.Job(), 0, 0);
  EXPECT_TRUE(jobs.runs.empty());
}

// ---- The make-current scope over a renderer's own context ----

class InnerContextScopeTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    m_env = std::make_unique<EGLEnv>();
    lvtest::LogCapture quiet;
    ASSERT_TRUE(m_env->BeginRender(32, 32, 0x3101, nullptr));
    m_innerContext = eglGetCurrentContext();
    ASSERT_NE(m_innerContext, EGL_NO_CONTEXT);
    // BeginRender leaves its context current, which is how the handle above is obtained. The pop
    // and the MakeCurrent that follows let every test start on the test environment's context.
    ASSERT_TRUE(m_env->EglMakeCurrent_Pop());
    lvtest::GLTestEnvironment::Get().MakeCurrent();
  }
  void TearDown() override {
    m_env.reset();
    lvtest::GLTest::TearDown();
  }

  std::unique_ptr<EGLEnv> m_env;
  EGLContext m_innerContext = EGL_NO_CONTEXT;
};

TEST_F(InnerContextScopeTest, OutermostEntryBindsAndOutermostExitReleases) {
  int32_t depth = 0;
  PushInnerContext(true, m_env.get(), depth);
  EXPECT_EQ(depth, 1);
  EXPECT_EQ(eglGetCurrentContext(), m_innerContext);

  // A nested entry does not bind again: a context made current meanwhile stays.
  lvtest::GLTestEnvironment::Get().MakeCurrent();
  PushInnerContext(true, m_env.get(), depth);
  EXPECT_EQ(depth, 2);
  EXPECT_EQ(eglGetCurrentContext(), lvtest::GLTestEnvironment::Get().Context());

  // The context was switched by hand above, so the renderer's one is bound again here. Otherwise
  // the check after the inner exit could not show that this exit leaves the binding alone.
  m_env->EglMakeCurrent_Push();
  PopInnerContext(true, m_env.get(), depth);
  EXPECT_EQ(depth, 1);
  EXPECT_EQ(eglGetCurrentContext(), m_innerContext) << "an inner exit keeps the context";

  PopInnerContext(true, m_env.get(), depth);
  EXPECT_EQ(depth, 0);
  // The outermost exit gives back what was current at the outermost entry.
  EXPECT_EQ(eglGetCurrentContext(), lvtest::GLTestEnvironment::Get().Context());

  // An exit without its entry leaves the depth at 0.
  PopInnerContext(true, m_env.get(), depth);
  EXPECT_EQ(depth, 0);
}

TEST_F(InnerContextScopeTest, WithoutTheSwitchOrTheEnvironmentNothingChanges) {
  const EGLContext callers = eglGetCurrentContext();
  int32_t depth = 0;
  {
    // Both scopes live until the closing brace, so the checks after it cover their exits too: an
    // inactive scope must not lower the depth to -1.
    InnerContextScope off(false, m_env.get(), depth);
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(eglGetCurrentContext(), callers);
    InnerContextScope none(true, nullptr, depth);
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(eglGetCurrentContext(), callers);
  }
  EXPECT_EQ(depth, 0);
  EXPECT_EQ(eglGetCurrentContext(), callers);
}

TEST_F(InnerContextScopeTest, NestedScopesCountTheirDepth) {
  // The scopes count through a reference to this variable, so it has to be declared outside them
  // and outlive them.
  int32_t depth = 0;
  {
    InnerContextScope outer(true, m_env.get(), depth);
    EXPECT_EQ(depth, 1);
    {
      InnerContextScope inner(true, m_env.get(), depth);
      EXPECT_EQ(depth, 2);
      EXPECT_EQ(eglGetCurrentContext(), m_innerContext);
    }
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(eglGetCurrentContext(), m_innerContext);
  }
  EXPECT_EQ(depth, 0);
  EXPECT_EQ(eglGetCurrentContext(), lvtest::GLTestEnvironment::Get().Context());
}

}  // namespace
}  // namespace Lucernova

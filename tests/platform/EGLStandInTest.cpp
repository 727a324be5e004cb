/*
 * Checks the behaviour of the EGL and GL layer the tests run on: how it counts initialises per
 * display, fails chosen calls on request and replaces GL strings. The tests call plain EGL and GL
 * functions and compare what these return with the counters and switches in lv_platform. The
 * display and its counts outlive a single test, so each test gives back the initialises it took.
 * The last test even requires a count of zero before it starts.
 */
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <gtest/gtest.h>
#include <link.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lv_platform/EGLTest.h"
#include "PbufferContext.h"
#include "lv_platform/GLIdentity.h"

namespace {

using lvtest::PbufferContext;

// Initialises the default display and makes a 16 x 16 pbuffer context current.
PbufferContext OpenContext() {
  // Each open counts one initialise on the display, so each result must go to CloseContext. The
  // result of MakeCurrent is dropped here; callers check the context handle instead.
  PbufferContext c = lvtest::OpenPbufferContext();
  c.MakeCurrent();
  return c;
}

void CloseContext(PbufferContext c) { lvtest::ClosePbufferContext(c); }

// Collects the file names of the objects mapped into the process at this moment. A set makes two
// snapshots comparable whatever order the loader lists them in.
std::set<std::string> LoadedObjects() {
  std::set<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        // Entries without a name, as the main program usually is, cannot be told apart and are
        // skipped.
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
          static_cast<std::set<std::string>*>(data)->insert(info->dlpi_name);
        }
        // Any value other than zero would end the walk at this object.
        return 0;
      },
      &names);
  return names;
}

class EGLStandIn : public ::testing::Test {
 protected:
  // Runs even when a failed ASSERT leaves the test body early, so overrides set by one test do not
  // reach the next.
  void TearDown() override {
    lv_platform::ResetEGLSeams();
    lv_platform::ClearGLStringOverrides();
  }
};

}  // namespace

TEST_F(EGLStandIn, DefaultDisplayInitialisesWithoutAWindowSystem) {
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  ASSERT_NE(display, EGL_NO_DISPLAY);
  EXPECT_EQ(eglGetDisplay(EGL_DEFAULT_DISPLAY), display);
  EGLint major = 0;
  EGLint minor = 0;
  ASSERT_EQ(eglInitialize(display, &major, &minor), EGL_TRUE);
  // Folds the version into one number: 1.4 gives 14 and 1.5 gives 15.
  EXPECT_GE(major * 10 + minor, 14);
  EXPECT_EQ(eglTerminate(display), EGL_TRUE);
}

// What the driver loads stays mapped after the driver's own terminate, so what it keeps in
// its globals is still held by it once the display has ended.
TEST_F(EGLStandIn, TheDriverStaysLoadedAfterTheLastTerminate) {
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  ASSERT_NE(display, EGL_NO_DISPLAY);
  ASSERT_EQ(eglInitialize(display, nullptr, nullptr), EGL_TRUE);
  const std::set<std::string> initialised = LoadedObjects();
  ASSERT_FALSE(initialised.empty());
  // Zeroes the driver's terminate count for the check below but keeps the display's initialise
  // count, or the loop would have nothing to give back.
  lv_platform::ResetEGLSeams();
  // Drains every outstanding initialise, because only the last terminate reaches the driver.
  while (lv_platform::EGLDisplayInitCount(display) > 0) {
    ASSERT_EQ(eglTerminate(display), EGL_TRUE);
  }
  ASSERT_EQ(lv_platform::EGLDriverTerminateCount(), 1);
  const std::set<std::string> terminated = LoadedObjects();
  // Looks only for objects that went missing and names each one; the comparison after the second
  // initialise also rejects new ones.
  for (const std::string& name : initialised) EXPECT_EQ(terminated.count(name), 1u) << name;
  // Initialised again, the display works and loads nothing new.
  ASSERT_EQ(eglInitialize(display, nullptr, nullptr), EGL_TRUE);
  EXPECT_EQ(LoadedObjects(), initialised);
  EXPECT_EQ(eglTerminate(display), EGL_TRUE);
}

TEST_F(EGLStandIn, TerminateRunsOnlyWhenTheLastInitialiseIsGivenBack) {
  lv_platform::ResetEGLSeams();
  // Both opens share the default display, so its count reaches 2 while each adds a context and a
  // surface of its own.
  PbufferContext first = OpenContext();
  ASSERT_NE(first.context, EGL_NO_CONTEXT);
  PbufferContext second = OpenContext();
  ASSERT_NE(second.context, EGL_NO_CONTEXT);
  EXPECT_EQ(lv_platform::EGLDisplayInitCount(first.display), 2);
  EXPECT_EQ(lv_platform::LiveEGLContexts(), 2);
  EXPECT_EQ(lv_platform::LiveEGLSurfaces(), 2);

  CloseContext(second);
  EXPECT_EQ(lv_platform::EGLDriverTerminateCount(), 0);
  EXPECT_EQ(lv_platform::EGLDisplayInitCount(first.display), 1);
  // The first context still works on a display that stayed initialised.
  ASSERT_EQ(eglMakeCurrent(first.display, first.surface, first.surface, first.context), EGL_TRUE);
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // Starts at zero, so a read that writes nothing cannot pass as red 255.
  unsigned char pixel[4] = {0, 0, 0, 0};
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[0], 255);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  CloseContext(first);
  EXPECT_EQ(lv_platform::EGLDriverTerminateCount(), 1);
  EXPECT_EQ(lv_platform::EGLDisplayInitCount(first.display), 0);
  EXPECT_EQ(lv_platform::LiveEGLContexts(), 0);
  EXPECT_EQ(lv_platform::LiveEGLSurfaces(), 0);
}

TEST_F(EGLStandIn, InjectedFailuresReportTheirErrorsAndThenStop) {
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  ASSERT_EQ(eglInitialize(display, nullptr, nullptr), EGL_TRUE);

  lv_platform::FailNextEGLCalls(lv_platform::EGLFault::GetConfigs, 2);
  // Starts at -1, so the zeros expected below must have been written by the calls.
  EGLint count = -1;
  EXPECT_EQ(eglGetConfigs(display, nullptr, 0, &count), EGL_TRUE);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(eglGetConfigs(display, nullptr, 0, &count), EGL_TRUE);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(eglGetConfigs(display, nullptr, 0, &count), EGL_TRUE);
  EXPECT_GT(count, 0);
  // Failed calls are recorded too: two injected failures and one real call make 3.
  EXPECT_EQ(lv_platform::EGLGetConfigsCallTimes().size(), 3u);

  const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  lv_platform::FailNextEGLCalls(lv_platform::EGLFault::ChooseConfig, 1);
  EXPECT_EQ(eglChooseConfig(display, attribs, &config, 1, &count), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_ATTRIBUTE);
  // Reading the error clears it, so the second read reports success.
  EXPECT_EQ(eglGetError(), EGL_SUCCESS);
  ASSERT_EQ(eglChooseConfig(display, attribs, &config, 1, &count), EGL_TRUE);

  const EGLint surfaceAttribs[] = {EGL_WIDTH, 8, EGL_HEIGHT, 8, EGL_NONE};
  lv_platform::FailNextEGLCalls(lv_platform::EGLFault::CreatePbufferSurface, 1);
  EXPECT_EQ(eglCreatePbufferSurface(display, config, surfaceAttribs), EGL_NO_SURFACE);
  EXPECT_EQ(eglGetError(), EGL_BAD_ALLOC);
  lv_platform::FailNextEGLCalls(lv_platform::EGLFault::CreateContext, 1);
  EXPECT_EQ(eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr), EGL_NO_CONTEXT);
  EXPECT_EQ(eglGetError(), EGL_BAD_ALLOC);
  // Creations that failed must not be counted as live objects.
  EXPECT_EQ(lv_platform::LiveEGLSurfaces(), 0);
  EXPECT_EQ(lv_platform::LiveEGLContexts(), 0);

  EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttribs);
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
  ASSERT_NE(context, EGL_NO_CONTEXT);
  lv_platform::FailNextEGLCalls(lv_platform::EGLFault::MakeCurrent, 1);
  // A release is not a bind and does not use up the failure.
  EXPECT_EQ(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), EGL_TRUE);
  EXPECT_EQ(eglMakeCurrent(display, surface, surface, context), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_ACCESS);
  EXPECT_EQ(eglMakeCurrent(display, surface, surface, context), EGL_TRUE);

  // Also gives back the eglInitialize made at the top of this test.
  CloseContext({display, surface, context});
}

TEST_F(EGLStandIn, GLStringOverridesHoldWithAndWithoutAContext) {
  lv_platform::SetGLStringOverride(GL_VENDOR, "Qualcomm");
  // A null override is an answer of its own: glGetString then returns null rather than the
  // driver's string.
  lv_platform::SetGLStringOverride(GL_RENDERER, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(glGetString(GL_VENDOR)), "Qualcomm");
  EXPECT_EQ(glGetString(GL_RENDERER), nullptr);
  // A pointer handed out earlier must stay readable with its old text after the override is
  // replaced.
  const GLubyte* held = glGetString(GL_VENDOR);
  lv_platform::SetGLStringOverride(GL_VENDOR, "ARM");
  EXPECT_STREQ(reinterpret_cast<const char*>(glGetString(GL_VENDOR)), "ARM");
  EXPECT_STREQ(reinterpret_cast<const char*>(held), "Qualcomm");

  PbufferContext c = OpenContext();
  ASSERT_NE(c.context, EGL_NO_CONTEXT);
  EXPECT_STREQ(reinterpret_cast<const char*>(glGetString(GL_VENDOR)), "ARM");
  lv_platform::ClearGLStringOverrides();
  const char* driverVersion = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  ASSERT_NE(driverVersion, nullptr);
  // Compares the 11 characters up to the major version, so 3.0 and 3.2 both pass.
  EXPECT_EQ(std::strncmp(driverVersion, "OpenGL ES 3", 11), 0) << driverVersion;
  EXPECT_NE(glGetString(GL_RENDERER), nullptr);
  CloseContext(c);
}

TEST_F(EGLStandIn, AnInitialiseRacingTheLastTerminateLeavesTheDisplayUsable) {
  // Two threads open and close the display in turns that overlap: whenever one counts an
  // initialise, the display must answer until that thread gives it back.
  const EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  ASSERT_NE(display, EGL_NO_DISPLAY);
  // From zero, any thread's terminate can be the last one, which is the case being raced.
  ASSERT_EQ(lv_platform::EGLDisplayInitCount(display), 0);
  constexpr int kRounds = 400;
  std::atomic<int> unusable{0};
  std::atomic<int> refused{0};
  auto rounds = [&] {
    for (int i = 0; i < kRounds; ++i) {
      if (eglInitialize(display, nullptr, nullptr) != EGL_TRUE) {
        ++refused;
        // A refused initialise took no count, so a terminate here would give back another
        // thread's.
        continue;
      }
      EGLint count = 0;
      if (eglGetConfigs(display, nullptr, 0, &count) != EGL_TRUE || count < 1) ++unusable;
      eglTerminate(display);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) threads.emplace_back(rounds);
  // The threads use the counters and the lambda by reference, so they must end before the results
  // are read and the locals go.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(unusable.load(), 0) << "of " << 3 * kRounds << " rounds";
  EXPECT_EQ(lv_platform::EGLDisplayInitCount(display), 0);
}

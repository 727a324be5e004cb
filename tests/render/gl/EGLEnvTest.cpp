/*
 * Opens pbuffer render environments through EGLEnv on the test display and checks what they bind,
 * log and give back. BeginRender opens and binds, EglMakeCurrent_Pop hands the thread back,
 * EglMakeCurrent_Push binds again, and EndRender or the destructor closes. The fixture notes the
 * display, surface and context counts before a test opens anything, and ExpectNothingHeld compares
 * against them later. Failures are injected through the lv_platform seams, which outlive a single
 * test and are therefore reset around each one. A LogCapture has to exist before the call whose
 * lines it checks.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Lucernova/EGLEnv.h"
#include "lv_platform/EGLTest.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace {

using Lucernova::EGLEnv;

constexpr int kPriorityHigh = 0x3101;
constexpr int kPriorityMedium = 0x3102;

// Each test leaves the shared context current again (lvtest::GLTest) and the EGL seams reset.
class EGLEnvTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    lv_platform::ResetEGLSeams();
    m_display = lvtest::GLTestEnvironment::Get().Display();
    // The shared test context may already hold a display init, a surface and a context, so the
    // later checks compare with these baselines and not with zero.
    m_baseInits = lv_platform::EGLDisplayInitCount(m_display);
    m_baseSurfaces = lv_platform::LiveEGLSurfaces();
    m_baseContexts = lv_platform::LiveEGLContexts();
  }
  void TearDown() override {
    // Reset before the base teardown, so that an injected failure not yet used up cannot hit an
    // EGL call made there.
    lv_platform::ResetEGLSeams();
    lvtest::GLTest::TearDown();
  }

  // Nothing made by an environment is still held.
  void ExpectNothingHeld() const {
    EXPECT_EQ(lv_platform::EGLDisplayInitCount(m_display), m_baseInits);
    EXPECT_EQ(lv_platform::LiveEGLSurfaces(), m_baseSurfaces);
    EXPECT_EQ(lv_platform::LiveEGLContexts(), m_baseContexts);
  }

  // Finds the part anywhere in a line and keeps the log's order; callers check the count first and
  // then the prefix of the line found.
  static std::vector<std::string> Matching(const lvtest::LogCapture& log, const std::string& part) {
    std::vector<std::string> found;
    for (const std::string& text : log.Texts())
      if (text.find(part) != std::string::npos) found.push_back(text);
    return found;
  }

  // Clears the bound surface to the colour and reads one pixel back.
  static bool RendersColour(float red, uint8_t expectedRed) {
    glClearColor(red, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Starts at zero so that a read which writes nothing fails on alpha, even when the expected
    // red is 0.
    uint8_t pixel[4] = {0, 0, 0, 0};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    // A GL error still pending from an earlier call also makes this false, as glGetError reports
    // the oldest recorded flag.
    return glGetError() == GL_NO_ERROR && pixel[0] == expectedRed && pixel[3] == 255;
  }

  EGLDisplay m_display = EGL_NO_DISPLAY;
  int m_baseInits = 0;
  int m_baseSurfaces = 0;
  int m_baseContexts = 0;
};

}  // namespace

TEST_F(EGLEnvTest, BeginRenderAndPopSucceedOnThisDriver) {
  lvtest::LogCapture log;
  EGLEnv env;
  ASSERT_TRUE(env.BeginRender(32, 32, kPriorityHigh, nullptr));
  EXPECT_NE(env.GetCurrentContext(), EGL_NO_CONTEXT);
  // The environment must bring a context of its own and not reuse the one the fixture made
  // current.
  EXPECT_NE(env.GetCurrentContext(), lvtest::GLTestEnvironment::Get().Context());
  EXPECT_EQ(env.GetDisplay(), m_display);
  EGLint width = 0;
  EGLint height = 0;
  // The size is asked of the bound draw surface, which shows that the requested 32 x 32 reached
  // the surface really in use.
  eglQuerySurface(m_display, eglGetCurrentSurface(EGL_DRAW), EGL_WIDTH, &width);
  eglQuerySurface(m_display, eglGetCurrentSurface(EGL_DRAW), EGL_HEIGHT, &height);
  EXPECT_EQ(width, 32);
  EXPECT_EQ(height, 32);
  EXPECT_TRUE(RendersColour(1.0f, 255));
  // The release gives the thread back what was current before the opening.
  EXPECT_TRUE(env.EglMakeCurrent_Pop());
  EXPECT_EQ(env.GetCurrentContext(), lvtest::GLTestEnvironment::Get().Context());

  const std::vector<std::string> warnings = Matching(log, "EGL_IMG_context_priority not supported");
  ASSERT_EQ(warnings.size(), 1u);
  // A reverse search from position 0 can match only at the start, so this is a prefix test; the
  // rest of the bracket is left open.
  EXPECT_EQ(warnings[0].rfind("[BeginRender:", 0), 0u) << warnings[0];
  for (const lvtest::LogEntry& entry : log.Entries()) {
    if (entry.text.find("EGL_IMG_context_priority") != std::string::npos) {
      EXPECT_EQ(entry.priority, 5);
      EXPECT_EQ(entry.tag, "LucernovaSDK");
    }
  }
  EXPECT_TRUE(Matching(log, "eglInitialize failed").empty());
  // A tryCnt line appears when a config query fails, so none may show up in a normal opening.
  EXPECT_TRUE(Matching(log, "tryCnt").empty());

  // Around each use: push, render, pop.
  ASSERT_TRUE(env.EglMakeCurrent_Push());
  EXPECT_TRUE(RendersColour(0.0f, 0));
  EXPECT_TRUE(env.EglMakeCurrent_Pop());
}

// With 4 failures the fifth query succeeds and four countdown lines are logged; with 5 failures
// the last try is used up too, tryCnt:0 appears and the opening fails. Both cases make exactly
// five calls.
TEST_F(EGLEnvTest, ConfigQueryIsTriedFiveTimesTenMillisecondsApart) {
  struct Case {
    int failures;
    bool opens;
    std::vector<std::string> tryLines;
  };
  const Case cases[] = {
      {4, true, {"tryCnt:4", "tryCnt:3", "tryCnt:2", "tryCnt:1"}},
      {5, false, {"tryCnt:4", "tryCnt:3", "tryCnt:2", "tryCnt:1", "tryCnt:0"}},
  };
  for (const Case& c : cases) {
    lvtest::LogCapture log;
    // The reset comes first in each case, since the five call times checked below must belong to
    // this case alone.
    lv_platform::ResetEGLSeams();
    lv_platform::FailNextEGLCalls(lv_platform::EGLFault::GetConfigs, c.failures);
    const auto started = std::chrono::steady_clock::now();
    {
      // The inner scope destroys the environment before ExpectNothingHeld runs; after a successful
      // opening it is the destructor that closes it.
      EGLEnv env;
      EXPECT_EQ(env.BeginRender(32, 32, kPriorityHigh, nullptr), c.opens);
      EXPECT_EQ(env.GetDisplay() != EGL_NO_DISPLAY, c.opens);
      if (c.opens) {
        EXPECT_TRUE(env.EglMakeCurrent_Pop());
      }
    }
    const std::vector<std::chrono::steady_clock::time_point> calls =
        lv_platform::EGLGetConfigsCallTimes();
    ASSERT_EQ(calls.size(), 5u) << c.failures << " failures";
    EXPECT_GE(calls.front(), started);
    // Five calls have four gaps. Only a lower bound is checked, because a sleep may last longer
    // than asked.
    for (size_t i = 1; i < calls.size(); ++i) {
      EXPECT_GE(calls[i] - calls[i - 1], std::chrono::milliseconds(10)) << "between calls " << i;
    }
    std::vector<std::string> lines;
    for (const std::string& text : Matching(log, "tryCnt:")) {
      EXPECT_EQ(text.rfind("[BeginRender:", 0), 0u) << text;
      // Cuts off the bracketed prefix, so that just the countdown is compared with the table.
      lines.push_back(text.substr(text.find("tryCnt:")));
    }
    EXPECT_EQ(lines, c.tryLines);
    EXPECT_EQ(Matching(log, "eglGetConfigs failed").size(), c.opens ? 0u : 1u);
    ExpectNothingHeld();
    // Binds the shared context again so that the next case starts from the same state as the
    // first.
    ASSERT_TRUE(lvtest::GLTestEnvironment::Get().MakeCurrent());
  }
}

TEST_F(EGLEnvTest, EachFailedOpeningStepLogsItsErrorAndKeepsNothing) {
  struct Case {
    lv_platform::EGLFault fault;
    const char* message;
  };
  const Case cases[] = {
      {lv_platform::EGLFault::ChooseConfig, "eglChooseConfig failed 3004"},
      {lv_platform::EGLFault::CreatePbufferSurface, "egl_no_surface = 3003"},
      {lv_platform::EGLFault::CreateContext, "egl_no_context = 3003"},
      {lv_platform::EGLFault::MakeCurrent, "Unable to eglMakeCurrent 3002"},
  };
  for (const Case& c : cases) {
    lvtest::LogCapture log;
    // One failure is enough here: unlike the config query, these steps are not tried again.
    lv_platform::FailNextEGLCalls(c.fault, 1);
    EGLEnv env;
    EXPECT_FALSE(env.BeginRender(32, 32, kPriorityHigh, nullptr)) << c.message;
    const std::vector<std::string> found = Matching(log, c.message);
    ASSERT_EQ(found.size(), 1u) << c.message;
    EXPECT_EQ(found[0].rfind("[BeginRender:", 0), 0u) << found[0];
    EXPECT_EQ(env.GetDisplay(), EGL_NO_DISPLAY);
    EXPECT_FALSE(env.EglMakeCurrent_Push());
    // The environment is still alive at this point, so BeginRender itself must have given
    // everything back, not the destructor.
    ExpectNothingHeld();
    lv_platform::ResetEGLSeams();
  }
}

// Both environments use the same display, and each opening adds one init to its count. Two
// openings give the baseline plus 2, and ending one leaves plus 1, so the display stays usable for
// the other.
TEST_F(EGLEnvTest, EndingOneEnvironmentLeavesAnotherRendering) {
  EGLEnv first;
  EGLEnv second;
  ASSERT_TRUE(first.BeginRender(32, 32, kPriorityHigh, nullptr));
  ASSERT_TRUE(first.EglMakeCurrent_Pop());
  ASSERT_TRUE(second.BeginRender(32, 32, kPriorityMedium, nullptr));
  EXPECT_EQ(lv_platform::EGLDisplayInitCount(m_display), m_baseInits + 2);
  const EGLContext secondContext = second.GetCurrentContext();

  // Ends the environment that is not current; this must not unbind the second one's context.
  first.EndRender();
  EXPECT_EQ(first.GetDisplay(), EGL_NO_DISPLAY);
  EXPECT_EQ(lv_platform::EGLDisplayInitCount(m_display), m_baseInits + 1);
  // The other environment stays current and keeps rendering, and can be bound again.
  EXPECT_EQ(eglGetCurrentContext(), secondContext);
  EXPECT_TRUE(RendersColour(1.0f, 255));
  ASSERT_TRUE(second.EglMakeCurrent_Pop());
  ASSERT_TRUE(second.EglMakeCurrent_Push());
  EXPECT_TRUE(RendersColour(0.0f, 0));
  // The first one can be opened again beside it.
  ASSERT_TRUE(first.BeginRender(16, 16, kPriorityHigh, nullptr));
  EXPECT_TRUE(RendersColour(1.0f, 255));
  // Binds the second directly over the first, without a pop in between.
  ASSERT_TRUE(second.EglMakeCurrent_Push());
  EXPECT_TRUE(RendersColour(0.0f, 0));

  second.EndRender();
  first.EndRender();
  ExpectNothingHeld();
  // The shared test context lives on this display too, so closing both environments must not reach
  // the driver's terminate.
  EXPECT_EQ(lv_platform::EGLDriverTerminateCount(), 0);
}

TEST_F(EGLEnvTest, SharePartnersSeeEachOthersTextures) {
  EGLEnv owner;
  ASSERT_TRUE(owner.BeginRender(32, 32, kPriorityHigh, nullptr));
  GLuint texture = 0;
  glGenTextures(1, &texture);
  // glGenTextures only reserves a name; glIsTexture turns true once the name has been bound for
  // the first time.
  glBindTexture(GL_TEXTURE_2D, texture);
  glBindTexture(GL_TEXTURE_2D, 0);
  ASSERT_TRUE(glIsTexture(texture));

  EGLEnv partner;
  ASSERT_TRUE(partner.BeginRender(32, 32, kPriorityMedium, &owner));
  // The partner is current now, so the name is looked up through its context and is found only if
  // the two share objects.
  EXPECT_TRUE(glIsTexture(texture));

  // The three-argument form shares with a bare context of the caller's.
  ASSERT_TRUE(owner.EglMakeCurrent_Push());
  // Reads the thread's current context, which is why the owner is bound again just before; the
  // partner was current until then.
  const EGLContext ownerContext = owner.GetCurrentContext();
  EGLEnv byContext;
  ASSERT_TRUE(byContext.BeginRender(32, 32, static_cast<void*>(ownerContext)));
  EXPECT_TRUE(glIsTexture(texture));

  EGLEnv unrelated;
  ASSERT_TRUE(unrelated.BeginRender(32, 32, kPriorityHigh, nullptr));
  // Texture names belong to a share group, and this context has created none, so the same number
  // means nothing here.
  EXPECT_FALSE(glIsTexture(texture));

  // The delete must run in the owner's share group. With the unrelated context current, GL would
  // silently ignore the unknown name and the texture would stay.
  ASSERT_TRUE(owner.EglMakeCurrent_Push());
  glDeleteTextures(1, &texture);
  unrelated.EndRender();
  byContext.EndRender();
  partner.EndRender();
  owner.EndRender();
  ExpectNothingHeld();
}

TEST_F(EGLEnvTest, ClosedEnvironmentRefusesQuietlyAndOpensAgain) {
  lvtest::LogCapture log;
  EGLEnv env;
  EXPECT_FALSE(env.EglMakeCurrent_Push());
  EXPECT_FALSE(env.EglMakeCurrent_Pop());
  EXPECT_EQ(env.GetDisplay(), EGL_NO_DISPLAY);
  env.EndRender();
  // Push, pop and end on an environment never opened must not log anything, though the first two
  // return false.
  EXPECT_TRUE(log.Entries().empty());

  ASSERT_TRUE(env.BeginRender(32, 32, kPriorityHigh, nullptr));
  env.EndRender();
  // A second end has nothing left to release and must not lower the counts again, which
  // ExpectNothingHeld would notice.
  env.EndRender();
  EXPECT_EQ(env.GetDisplay(), EGL_NO_DISPLAY);
  EXPECT_FALSE(env.EglMakeCurrent_Push());
  ExpectNothingHeld();

  ASSERT_TRUE(env.BeginRender(32, 32, kPriorityHigh, nullptr));
  EXPECT_NE(env.GetDisplay(), EGL_NO_DISPLAY);
  ASSERT_TRUE(env.EglMakeCurrent_Pop());
  // A failing bind is reported with the EGL error.
  log.Clear();
  // Armed after the opening and the pop, so that the single failure falls on the push and not on
  // an earlier bind.
  lv_platform::FailNextEGLCalls(lv_platform::EGLFault::MakeCurrent, 1);
  EXPECT_FALSE(env.EglMakeCurrent_Push());
  const std::vector<std::string> found = Matching(log, "eglMakeCurrent failed 3002");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].rfind("[EglMakeCurrent_Push:", 0), 0u) << found[0];
}

TEST_F(EGLEnvTest, DestructorClosesAnOpenEnvironment) {
  {
    EGLEnv env;
    ASSERT_TRUE(env.BeginRender(32, 32, kPriorityHigh, nullptr));
    EXPECT_EQ(lv_platform::LiveEGLContexts(), m_baseContexts + 1);
  }
  // Closed while current, it gives the thread back the context that was current before.
  EXPECT_EQ(eglGetCurrentContext(), lvtest::GLTestEnvironment::Get().Context());
  ExpectNothingHeld();
  {
    // With nothing current beforehand, closing must leave the thread without a context and not
    // fall back to the shared one.
    lvtest::ScopedNoCurrentContext none;
    EGLEnv env;
    ASSERT_TRUE(env.BeginRender(32, 32, kPriorityHigh, nullptr));
    env.EndRender();
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
  }
  ExpectNothingHeld();
}

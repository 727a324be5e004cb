/*
 * Checks what a GLStateService records about the current GL context: GPU family, GL version,
 * framebuffer-fetch define and blit mode. Each test first sets the scene with a scoped GPU
 * identity or a scoped missing context, then builds the service and reads its public members. That
 * order is essential, because the service reads the GPU while it is being constructed and does not
 * follow later changes.
 */
#include <gtest/gtest.h>

#include <string>

#include "service/core/GLStateService.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

using ServiceEngine::GLStateService;

namespace {

class GLStateServiceTest : public lvtest::GLTest {};

TEST_F(GLStateServiceTest, ReadsTheCurrentContextOnce) {
  // Must exist before the service is built, since the line it captures is logged during
  // construction. The level is passed so that a debug line is captured.
  lvtest::LogCapture cap(LVCore::kLogDebug);
  GLStateService state;
  EXPECT_TRUE(state.m_bHasGLContext);
  // Mesa's llvmpipe: no family of the table, OpenGL ES 3.2.
  EXPECT_EQ(state.m_eGpuVendorType, ServiceEngine::GPU_VENDOR_UNKNOWN);
  // Major version times ten plus minor, so ES 3.2 is stored as 32.
  EXPECT_EQ(state.m_nGLVersion, 32);
  EXPECT_FALSE(state.m_bSupportFramebufferFetch);
  EXPECT_EQ(state.m_strFramebufferFetchDefine, "");
  EXPECT_EQ(state.m_nBlitMode, 2);
  ASSERT_EQ(cap.Entries().size(), 1u);
  EXPECT_EQ(cap.Entries()[0].priority, 3);  // debug
  // A result of 0 means the text starts with this prefix. The pointer printed after it differs
  // between runs, so the next check only rules out a null one.
  EXPECT_EQ(cap.Entries()[0].text.find("GLStateService: glCurrentContext: "), 0u);
  EXPECT_NE(cap.Entries()[0].text, "GLStateService: glCurrentContext: (nil)");
}

TEST_F(GLStateServiceTest, WithoutACurrentContextItKeepsTheUnknownGpu) {
  lvtest::LogCapture cap;
  lvtest::ScopedNoCurrentContext none;
  GLStateService state;
  EXPECT_FALSE(state.m_bHasGLContext);
  EXPECT_EQ(state.m_eGpuVendorType, ServiceEngine::GPU_VENDOR_UNKNOWN);
  EXPECT_EQ(state.m_nGLVersion, -1);
  EXPECT_FALSE(state.m_bSupportFramebufferFetch);
  EXPECT_EQ(state.m_strFramebufferFetchDefine, "");
  // The vendor type alone does not decide the blit mode: an unknown GPU with a context gets 2, a
  // missing context gets 0.
  EXPECT_EQ(state.m_nBlitMode, 0);
  ASSERT_EQ(cap.Entries().size(), 1u);
  EXPECT_EQ(cap.Entries()[0].priority, 5);  // a warning, not an error
  char expected[64];
  // How %p prints a null pointer depends on the C library, so the expected text is made with the
  // same format.
  std::snprintf(expected, sizeof(expected), "GLStateService: glCurrentContext: %p",
                static_cast<void*>(nullptr));
  EXPECT_EQ(cap.Entries()[0].text, expected);
}

TEST_F(GLStateServiceTest, EachGpuFamilyGetsItsFetchDefineAndCopyMode) {
  struct Case {
    const char* vendor;
    const char* renderer;
    ServiceEngine::GpuVendorType type;
    const char* define;
    int blitMode;
  };
  const Case cases[] = {
      {"Qualcomm", "Adreno (TM) 740", ServiceEngine::GPU_VENDOR_QUALCOMM,
       "FRAMEBUFFER_FETCH_ADRENO", 2},
      {"ARM", "Mali-G710", ServiceEngine::GPU_VENDOR_ARM, "FRAMEBUFFER_FETCH_MALI", 0},
      {"Imagination Technologies", "PowerVR Rogue GE8320", ServiceEngine::GPU_VENDOR_IMAGINATION,
       "", 0},
      {"Apple Inc.", "Apple M1", ServiceEngine::GPU_VENDOR_APPLE, "", 2},
      {"Mesa", "llvmpipe", ServiceEngine::GPU_VENDOR_UNKNOWN, "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vendor);
    // The identity is in place before the service is built, which is when it is read.
    lvtest::ScopedGpuIdentity gpu(c.vendor, c.renderer);
    GLStateService state;
    EXPECT_EQ(state.m_eGpuVendorType, c.type);
    // Derived from the define column, so a row cannot state a flag that contradicts its define.
    EXPECT_EQ(state.m_bSupportFramebufferFetch, std::string(c.define) != "");
    EXPECT_EQ(state.m_strFramebufferFetchDefine, c.define);
    EXPECT_EQ(state.m_nBlitMode, c.blitMode);
    EXPECT_EQ(state.m_nGLVersion, 32);
  }
}

TEST_F(GLStateServiceTest, VendorTextAloneNamesTheFamily) {
  struct Case {
    const char* vendor;
    ServiceEngine::GpuVendorType type;
  };
  const Case cases[] = {{"Qualcomm", ServiceEngine::GPU_VENDOR_QUALCOMM},
                        {"Imagination Technologies", ServiceEngine::GPU_VENDOR_IMAGINATION}};
  for (const Case& c : cases) {
    lvtest::ScopedGpuIdentity gpu(c.vendor);
    GLStateService state;
    EXPECT_EQ(state.m_eGpuVendorType, c.type) << c.vendor;
  }
  // Decided once: a later change of the GPU is not seen.
  GLStateService state;
  {
    lvtest::ScopedGpuIdentity gpu("Qualcomm");
    EXPECT_EQ(state.m_eGpuVendorType, ServiceEngine::GPU_VENDOR_UNKNOWN);
  }
}

}  // namespace

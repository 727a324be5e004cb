// The exported capture renderer's face-lift rows and SaveBinary: the missing-renderer
// results, the null-map refusal and the retained IVector form.

#include <EGL/egl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Lucernova/IVector.h"
#include "Lucernova/PrismoraImage.h"
#include "config/DebugConfig.h"
#include "support/GLTestEnvironment.h"

namespace Lucernova {
namespace {

// Calls the exported PrismoraImage's face-lift and SaveBinary rows first with no renderer behind
// them and then with an initialized one. The current EGL context serves as a probe in the second
// case: null maps and the IVector form must fail with the caller's context still in place. Output
// maps are prefilled so that stray writes show, and DebugConfig is reset around each test because
// the first one flips its switches.
const std::string kResources = LV_RESOURCES_DIR;

LVCore::DebugConfig& Debug() { return LVCore::DebugConfig::GetInstance(); }

class PrismoraImageFaceLiftRowsTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    Debug().ResetForTesting();
    std::string pattern = (std::filesystem::temp_directory_path() / "lv_facerows_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_strRoot = pattern + "/";
  }
  void TearDown() override {
    // An initialized renderer uses an inner EGL environment, so the test's context is made current
    // before the shared teardown runs.
    lvtest::GLTestEnvironment::Get().MakeCurrent();
    Debug().ResetForTesting();
    std::filesystem::remove_all(m_strRoot);
    lvtest::GLTest::TearDown();
  }
  std::string m_strRoot;
};

TEST_F(PrismoraImageFaceLiftRowsTest, WithoutARendererEveryRowGivesMinusOne) {
  const std::vector<bool> allReturn = {true, false};
  ASSERT_FALSE(allReturn.empty());
  for (bool all : allReturn) {
    // The two switches always hold opposite values, and -1 is expected in both rounds, so neither
    // may turn a missing renderer into a success.
    Debug().EnableAllReturn = all;
    Debug().EnableBypass = !all;
    PrismoraImage image;
    std::vector<float> x(4, 0.0f);
    std::vector<float> y(4, 0.0f);
    IVector<unsigned char> vx;
    IVector<unsigned char> vy;
    std::vector<unsigned char> out(64, 0);
    int size = 64;
    std::vector<unsigned char> pixels(16, 0);
    Image src = Image::create_rgba(2, 2, pixels.data());
    Image dst = src;
    EXPECT_EQ(image.SaveBinary(m_strRoot), -1) << all;
    EXPECT_EQ(image.GetFaceLiftMapping(x.data(), y.data(), 2, 2, 1, 2, 2, true), -1) << all;
    EXPECT_EQ(image.GetFaceLiftMapping(vx, vy, 2, 2, 1, 2, 2, true), -1) << all;
    EXPECT_EQ(image.GetFaceLiftMapping(out.data(), size, 2, 2, 1, 2, 2, true), -1) << all;
    // The size is passed as a variable the call could change; a failed call must leave it at 64.
    EXPECT_EQ(size, 64);
    EXPECT_EQ(image.RunFaceLiftImage(out.data(), 2, 2, true, &src, &dst), -1) << all;
    EXPECT_EQ(image.RunFaceLiftImage(nullptr, 2, 2, true, &src, &dst), -1) << all;
  }
}

TEST_F(PrismoraImageFaceLiftRowsTest, NullMapsAndTheVectorFormStopAtTheFacade) {
  PrismoraImage image;
  image.SetResourcesPath(kResources.c_str()).SetUseInnerEGLEnv(true);
  ASSERT_EQ(image.Initialize(), 0);
  // A 2 by 2 map needs four floats per axis. The value -3 is a marker, checked after the calls to
  // show that nothing was written.
  std::vector<float> x(4, -3.0f);
  std::vector<float> y(4, -3.0f);
  // A call that reaches the renderer enters its own context and gives the caller's back.
  lvtest::GLTestEnvironment::Get().MakeCurrent();
  EXPECT_EQ(image.GetFaceLiftMapping(x.data(), y.data(), 2, 2, 1, 2, 2, true), -1);  // no warp
  EXPECT_EQ(eglGetCurrentContext(), lvtest::GLTestEnvironment::Get().Context());

  lvtest::GLTestEnvironment::Get().MakeCurrent();
  const EGLContext caller = eglGetCurrentContext();
  // Each axis is null once while the other is valid, so a check of just one pointer would be
  // caught, as would a write to the valid map before the refusal.
  EXPECT_EQ(image.GetFaceLiftMapping(nullptr, y.data(), 2, 2, 1, 2, 2, true), -1);
  EXPECT_EQ(image.GetFaceLiftMapping(x.data(), nullptr, 2, 2, 1, 2, 2, true), -1);
  EXPECT_EQ(eglGetCurrentContext(), caller);
  EXPECT_EQ(x, std::vector<float>(4, -3.0f));
  EXPECT_EQ(y, std::vector<float>(4, -3.0f));

  IVector<unsigned char> vx;
  IVector<unsigned char> vy;
  EXPECT_EQ(image.GetFaceLiftMapping(vx, vy, 2, 2, 1, 2, 2, true), -1);
  EXPECT_EQ(eglGetCurrentContext(), caller);

  // The rows that reach it answer as the renderer does.
  std::vector<unsigned char> pixels(16, 7);
  Image src = Image::create_rgba(2, 2, pixels.data());
  std::vector<unsigned char> outPixels(16, 0);
  Image dst = Image::create_rgba(2, 2, outPixels.data());
  // With a map size of 0 by 0 the initialized renderer returns 0, where the same row without a
  // renderer gave -1.
  EXPECT_EQ(image.RunFaceLiftImage(pixels.data(), 0, 0, true, &src, &dst), 0);
  const std::string out = m_strRoot + "out/";
  // The target directory is created here; SaveBinary is expected to add the binKernel directory
  // inside it.
  std::filesystem::create_directory(out);
  EXPECT_EQ(image.SaveBinary(out), 0);
  EXPECT_TRUE(std::filesystem::is_directory(out + "binKernel"));
  image.Release();
}

}  // namespace
}  // namespace Lucernova

// The exported capture fusion renderer: the debug switches, the missing-renderer results,
// the construction line, the lifecycle records and the results of the in-place capture.

#include <android/hardware_buffer.h>
#include <android/log.h>
#include <gtest/gtest.h>

#include <string>

#include "Lucernova/PrismoraImageFusion.h"
#include "core/HardwareBufferUtils.h"
#include "render/fusion/PrismoraImageFusionTestSupport.h"

namespace Lucernova {
namespace {

using fusiontest::BlockNV21;
using fusiontest::CountText;
using fusiontest::Debug;
using fusiontest::FilledNV21;
using fusiontest::SameNV21;

class PrismoraImageFusionTest : public fusiontest::FusionTest {};

struct Frames {
  Frames()
      : source(BlockNV21(16, 8)),
        destination(FilledNV21(16, 8, 9)),
        before(destination.clone()),
        in(LVCore::createAHardwareBuffer(kTextureType_NV21, 16, 8)),
        out(LVCore::createAHardwareBuffer(kTextureType_NV21, 16, 8)) {
    written = in.buffer != nullptr && out.buffer != nullptr &&
              LVCore::writeAHardwareBuffer(source, in.buffer, in.desc, 1, kTextureType_NV21) == 0 &&
              LVCore::writeAHardwareBuffer(before, out.buffer, out.desc, 1, kTextureType_NV21) == 0;
  }
  ~Frames() {
    if (in.buffer != nullptr) AHardwareBuffer_release(in.buffer);
    if (out.buffer != nullptr) AHardwareBuffer_release(out.buffer);
  }
  Image Output() {
    Image image(16, 8, Image::kImageFormat_NV21, 1);
    EXPECT_EQ(LVCore::readAHardwareBuffer(out.buffer, out.desc, 1, kTextureType_NV21, image), 0);
    return image;
  }
  Image source, destination, before;
  LVCore::HardwareBufferInfo in, out;
  bool written = false;
};

struct CaptureResults {
  int initialize, inPlace, image, texture, buffer;
};

CaptureResults CaptureEverything(PrismoraImageFusion& fusion, Frames& frames, Image& inPlace) {
  FaceFeatures faces;
  CaptureResults r{};
  r.initialize = fusion.Initialize();
  r.inPlace = fusion.RunCaptureImage(&inPlace, &faces);
  r.image = fusion.RunCaptureImage(&frames.source, &frames.destination, &faces);
  r.texture = fusion.RunCaptureImage(1, kTextureType_RGBA, 2, kTextureType_RGBA, 8, 8, 1, &faces);
  r.buffer =
      fusion.RunCaptureImage(frames.in.buffer, frames.in.desc, kTextureType_NV21, frames.out.buffer,
                             frames.out.desc, kTextureType_NV21, 1, &faces);
  return r;
}

TEST_F(PrismoraImageFusionTest, TheSwitchesAnswerEveryCaptureWithoutARenderer) {
  struct Case {
    bool allReturn;
    CaptureResults expected;
    bool copied;
  };
  const Case cases[] = {{true, {0, 0, 0, 0, 0}, false}, {false, {0, 0, 0, -1, 0}, true}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    Debug().ResetForTesting();
    (c.allReturn ? Debug().EnableAllReturn : Debug().EnableBypass) = true;
    Frames frames;
    ASSERT_TRUE(frames.written);
    Image inPlace = BlockNV21(16, 8);
    const Image inPlaceBefore = inPlace.clone();
    PrismoraImageFusion fusion;
    const CaptureResults r = CaptureEverything(fusion, frames, inPlace);
    EXPECT_EQ(r.initialize, c.expected.initialize);
    EXPECT_EQ(r.inPlace, c.expected.inPlace);
    EXPECT_EQ(r.image, c.expected.image);
    EXPECT_EQ(r.texture, c.expected.texture) << c.allReturn;
    EXPECT_EQ(r.buffer, c.expected.buffer);
    EXPECT_TRUE(SameNV21(inPlace, inPlaceBefore));
    EXPECT_TRUE(SameNV21(frames.destination, c.copied ? frames.source : frames.before));
    EXPECT_TRUE(SameNV21(frames.Output(), c.copied ? frames.source : frames.before));
    EXPECT_EQ(fusion.LoadEffectConfig(kEffectIndex_FaceRetouch, nullptr), 0);
    EXPECT_EQ(fusion.SetEffectParamsValue(kParameterFlag_FaceRetouch, 0.5f), 0);
    EXPECT_EQ(fusion.SetFrameInfo(FrameInfo()), 0);
    EXPECT_EQ(fusion.ResetEffectParams(), 0);
    EXPECT_EQ(fusion.UnloadEffectConfig(kEffectIndex_FaceRetouch), 0);
    // The face-lift methods test no switch and find no renderer.
    int size = 4;
    unsigned char packet[4] = {};
    EXPECT_EQ(fusion.GetFaceLiftMapping(packet, size, 1, 1, 1, 1, 1, true), -1);
  }
}

TEST_F(PrismoraImageFusionTest, WithoutARendererInitializeWarnsAndTheRestGiveMinus2) {
  Debug().EnableAllReturn = true;
  PrismoraImageFusion fusion;
  Debug().EnableAllReturn = false;
  lvtest::LogCapture log;
  EXPECT_EQ(fusion.Initialize(), -1);
  EXPECT_EQ(fusiontest::CountLine(log, "[Initialize][", "], Impl object is null: "), 1);
  Frames frames;
  Image inPlace = BlockNV21(16, 8);
  const CaptureResults r = CaptureEverything(fusion, frames, inPlace);
  EXPECT_EQ(r.inPlace, -2);
  EXPECT_EQ(r.image, -2);
  EXPECT_EQ(r.texture, -2);
  EXPECT_EQ(r.buffer, -2);
  EXPECT_EQ(fusion.SetEffectParamsValue(kParameterFlag_FaceRetouch, 0.5f), -2);
  float map = 0.0f;
  EXPECT_EQ(fusion.GetFaceLiftMapping(&map, &map, 1, 1, 1, 1, 1, true), -1);
  EXPECT_EQ(fusion.RunFaceLiftImage(nullptr, 1, 1, false, &inPlace, &inPlace), -1);
  fusion.SetResourcesPath("x").SetConfigFile("y").SetUseInnerEGLEnv(true).SetUseFullSizeFaceBox(
      true);
  fusion.RefreshEffectConfig();
  fusion.SaveBinary(IString("z"));
  fusion.Release();
}

TEST_F(PrismoraImageFusionTest, ConstructionLogsTheHandleAndTheInPlaceCaptureGivesTheResult) {
  lvtest::LogCapture log;
  PrismoraImageFusion fusion;
  EXPECT_EQ(fusiontest::CountLine(log, "[PrismoraImageFusion][", "], m_Handle = 0x"), 1);
  fusion.SetResourcesPath(m_strResources.c_str()).SetConfigFile(WriteConfig("").c_str());
  ASSERT_EQ(fusion.Initialize(), 0);
  Image image = BlockNV21(16, 8);
  FaceFeatures faces;
  EXPECT_EQ(fusion.RunCaptureImage(&image, &faces), 0);
  EXPECT_EQ(m_detector->steps.back(), "detect");

  // A renderer made without its detector gives -2 from the implementation.
  SetFaceDetectorFactory([] { return std::unique_ptr<FaceDetectorImpl>(); });
  PrismoraImageFusion blind;
  EXPECT_EQ(blind.RunCaptureImage(&image, &faces), -2);
}

TEST_F(PrismoraImageFusionTest, EmulationStillReachesTheRendererAndBindiMaskDoesNothing) {
  Debug().EnablePrismoraEmulate = true;
  Debug().EnableLifeCycleLog = true;
  PrismoraImageFusion fusion;
  fusion.SetResourcesPath(m_strResources.c_str()).SetConfigFile(WriteConfig("").c_str());
  lvtest::LogCapture log;
  EXPECT_EQ(fusion.SetEffectParamsValue(kParameterFlag_FaceRetouch, 0.9f), 0);
  EXPECT_EQ(fusiontest::CountLine(log, "[SetEffectParamsValue][", "], flag = 1, fValue = 0.900000"),
            1);
  log.Clear();
  fusion.SetEnableBindiMask(true);
  EXPECT_TRUE(log.Entries().empty());
}

TEST_F(PrismoraImageFusionTest, LifeCycleLinesNameTheFusionSignatures) {
  Debug().EnableLifeCycleLog = true;
  lvtest::LogCapture log;
  PrismoraImageFusion fusion;
  Frames frames;
  FaceFeatures faces;
  fusion.SetUseFullSizeFaceBox(true);
  fusion.RunCaptureImage(&frames.source, &frames.destination, &faces);
  EXPECT_GE(CountText(log,
                      " : int Lucernova::PrismoraImageFusion::RunCaptureImage(Lucernova::Image *, "
                      "Lucernova::Image *, Lucernova::FaceFeatures *) begin"),
            1);
  EXPECT_EQ(CountText(log,
                      " : Lucernova::PrismoraImageFusion &Lucernova::PrismoraImageFusion::"
                      "SetUseFullSizeFaceBox(bool) begin 1"),
            1);
}

TEST_F(PrismoraImageFusionTest, AnExceptionInTheImageCaptureGivesMinus1001AndTheSource) {
  PrismoraImageFusion fusion;
  fusion.SetResourcesPath(m_strResources.c_str()).SetConfigFile(WriteConfig("").c_str());
  ASSERT_EQ(fusion.Initialize(), 0);
  m_detector->throwInDetect = true;
  Frames frames;
  FaceFeatures faces;
  lvtest::LogCapture log;
  EXPECT_EQ(fusion.RunCaptureImage(&frames.source, &frames.destination, &faces), -1001);
  EXPECT_TRUE(SameNV21(frames.destination, frames.source));
  EXPECT_EQ(CountText(log, " failed with exceptions detector broke."), 1);
  Image image = BlockNV21(16, 8);
  EXPECT_EQ(fusion.RunCaptureImage(&image, &faces), -1001);
}

TEST_F(PrismoraImageFusionTest, TheDestructorLogsItsTimeProfile) {
  Debug().EnableTimeProfile = true;
  lvtest::LogCapture log;
  { PrismoraImageFusion fusion; }
  int lines = 0;
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.text.rfind("~PrismoraImageFusion~TimeProfile: ", 0) == 0 &&
        e.priority == ANDROID_LOG_ERROR)
      ++lines;
  }
  EXPECT_EQ(lines, 1);
}

}  // namespace
}  // namespace Lucernova

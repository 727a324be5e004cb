// A reshape packet with a 3D facial refine entry through the capture renderer: the entry is
// read, its OBJ models load and it takes its strength, yet nothing in the engine provides
// per-face 3D records, so a capture leaves the frame as it was and logs no error.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Lucernova/Image.h"
#include "MakeupPacketTestSupport.h"
#include "core/Json.h"
#include "support/LogCapture.h"

namespace Lucernova {
namespace makeuptest {
namespace {

constexpr int kErrorPriority = 6;

// A flat 3 x 3 grid as an OBJ file, its middle vertex raised by `lift`.
std::string GridObj(float lift) {
  std::string text;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      const float z = i == 1 && j == 1 ? lift : 0.0f;
      text += "v " + std::to_string(i - 1) + " " + std::to_string(j - 1) + " " +
              std::to_string(z) + "\n";
    }
  return text + "f 1 2 4\n";
}

class FacialRefine3DPacketTest : public MakeupPacketTest {
 protected:
  FacialRefine3DPacketTest() : MakeupPacketTest("lv_facial_refine_3d_") {}
};

TEST_P(FacialRefine3DPacketTest, ACaptureLeavesTheFrameAndLogsNoError) {
  const std::string directory = Resources() + "render/Effect/";
  std::ofstream(directory + "refine3d_reshape.obj") << GridObj(0.5f);
  std::ofstream(directory + "refine3d_mean.obj") << GridObj(0.0f);
  LVCore::lv_json entry = {{"EffectName", "FacialRefine3D"},
                           {"Paths", {"refine3d_reshape.obj", "refine3d_mean.obj"}},
                           {"MeshType", 0},
                           {"DegreeParam", {{"ParamFlag", 200}, {"Default", 0.0}}}};
  std::ofstream(directory + "face_reshape_3d_effects.json")
      << LVCore::lv_json({{"Effects", {entry}}}).dump(2);
  const std::string packet = directory + GetParam();
  std::ofstream(packet) << R"({"Type": "Effect", "Lucernova": [{"Index": 0,
                               "ConfigurePath": "face_reshape_3d_effects.json"}]})";

  const std::vector<IPoint_<float>> points = PlacedFace(0.2f);
  const Image input = PaintNV21([](int x, int y) -> const float* {
    static float colour[3];
    colour[0] = 40.0f + 0.6f * x;
    colour[1] = 60.0f + 0.5f * y;
    colour[2] = 120.0f;
    return colour;
  });
  FaceFeatures faces;
  faces.setFaceCount(1);
  lvtest::SetDetectedFace(faces, 0, points);
  faces.setDetectionShape(kSize, kSize, 1);

  lvtest::LogCapture log;
  PrismoraImage capture;
  capture.SetResourcesPath(Resources().c_str()).SetUseInnerSkinDetect(false);
  ASSERT_EQ(capture.Initialize(), 0);
  ASSERT_EQ(capture.LoadEffectConfig(kEffectIndex_FacialRefine, packet.c_str()), 0);
  capture.RefreshEffectConfig();
  ASSERT_EQ(capture.SetEffectParamsValue(kParameterFlag_FaceLift, 1.0f), 0);
  Image in = input.clone();
  Image out(kSize, kSize, Image::kImageFormat_NV21, 1);
  ASSERT_EQ(capture.RunCaptureImage(&in, &out, &faces, nullptr), 0);

  int worst = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) worst = std::max(worst, LevelsApart(out, input, x, y));
  EXPECT_LE(worst, 2);
  for (const lvtest::LogEntry& e : log.Entries()) {
    EXPECT_LT(e.priority, kErrorPriority) << e.tag << ": " << e.text;
  }
}

INSTANTIATE_TEST_SUITE_P(Packets, FacialRefine3DPacketTest,
                         ::testing::Values("face_reshape_3d.json"));

}  // namespace
}  // namespace makeuptest
}  // namespace Lucernova

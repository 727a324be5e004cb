// The per-face cells of the shipped classical beauty act once faces arrive: a capture of a
// skin-toned noisy frame with one face of the built-in template is smoother on that face's
// cheeks than the same capture without faces, and is the same away from the face, where
// only the whole-frame cells draw.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Lucernova/FaceFeatures.h"
#include "Lucernova/Image.h"
#include "Lucernova/PrismoraImage.h"
#include "config/DebugConfig.h"
#include "core/FaceFeaturesImpl.h"
#include "service/face/ModelFace2D.h"
#include "support/DetectedFace.h"
#include "support/GLTestEnvironment.h"
#include "support/ImageMeasures.h"
#include "support/TemplateFace.h"

namespace Lucernova {
namespace {

struct Box {
  int x0, y0, x1, y1;  // x1, y1 exclusive
};

constexpr int kSize = 256;

// Skin-coloured noise (red over green over blue, so the skin masks hold everywhere).
Image SkinNoise(uint32_t seed) {
  Image image(kSize, kSize, Image::kImageFormat_RGBA, 1, kSize * 4, 0, 0);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(0, 255);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      uint8_t* p = image.plane0 + y * image.stride0 + 4 * x;
      const float g = value(random) / 255.0f * 0.3f + 0.3f;
      p[0] = static_cast<uint8_t>(std::lround((g + 0.25f) * 255.0f));
      p[1] = static_cast<uint8_t>(std::lround(g * 255.0f));
      p[2] = static_cast<uint8_t>(std::lround(g * 0.6f * 255.0f));
      p[3] = 255;
    }
  }
  return image;
}

// One face of the template (first variant), its 142 face points spanning `width` pixels
// from (left, top), passed as a detector gives it; `cheeks` is set to a box below its eyes.
FaceFeatures TemplateFace(float left, float top, float width, Box& cheeks) {
  const std::vector<IPoint_<float>> points = lvtest::TemplateFacePoints(left, top, width);
  // Between the outer eye corners, from below the eyes (18-25, 36-43) to above the lip (73-83).
  float eyeBottom = -1e9f, eyeLeft = 1e9f, eyeRight = -1e9f, lipTop = 1e9f;
  for (int i : {18, 19, 20, 21, 22, 23, 24, 25, 36, 37, 38, 39, 40, 41, 42, 43}) {
    eyeBottom = std::max(eyeBottom, points[i].y);
    eyeLeft = std::min(eyeLeft, points[i].x);
    eyeRight = std::max(eyeRight, points[i].x);
  }
  for (int i = 73; i <= 83; ++i) lipTop = std::min(lipTop, points[i].y);
  const float margin = 0.15f * (lipTop - eyeBottom);
  cheeks = {static_cast<int>(eyeLeft), static_cast<int>(eyeBottom + margin),
            static_cast<int>(eyeRight), static_cast<int>(lipTop - margin)};

  FaceFeatures record;
  record.setFaceCount(1);
  lvtest::SetDetectedFace(record, 0, points);
  record.setDetectionShape(kSize, kSize, 1);
  return record;
}

class ClassicalFaceCellsTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    LVCore::DebugConfig::GetInstance().ResetForTesting();
  }
  void TearDown() override {
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    lvtest::GLTest::TearDown();
  }
};

TEST_F(ClassicalFaceCellsTest, TheFaceCellsSmoothTheFaceAndLeaveTheRestToTheFrameCells) {
  const Image input = SkinNoise(7);
  Box cheeks{};
  FaceFeatures face = TemplateFace(48.0f, 24.0f, 160.0f, cheeks);
  ASSERT_GT(cheeks.x1 - cheeks.x0, 20);
  ASSERT_GT(cheeks.y1 - cheeks.y0, 10);
  FaceFeatures none;

  PrismoraImage capture;
  capture.SetResourcesPath(LV_RESOURCES_DIR);
  ASSERT_EQ(capture.Initialize(), 0);
  Image withFace(kSize, kSize, Image::kImageFormat_RGBA, 1, kSize * 4, 0, 0);
  Image withoutFaces(kSize, kSize, Image::kImageFormat_RGBA, 1, kSize * 4, 0, 0);
  Image in = input.clone();
  ASSERT_EQ(capture.RunCaptureImage(&in, &withoutFaces, &none, nullptr), 0);
  in = input.clone();
  ASSERT_EQ(capture.RunCaptureImage(&in, &withFace, &face, nullptr), 0);

  const double frameOnly = lvtest::LocalVariance(withoutFaces, cheeks);
  EXPECT_LE(lvtest::LocalVariance(withFace, cheeks), 0.9 * frameOnly)
      << "the face cells add no smoothing on the cheeks (" << frameOnly << " without faces)";

  // The bottom rows lie below the face's chin: only the whole-frame cells draw there.
  int worst = 0;
  for (int y = kSize - 12; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      for (int c = 0; c < 3; ++c) {
        worst = std::max(worst, std::abs(withFace.plane0[y * withFace.stride0 + 4 * x + c] -
                                         withoutFaces.plane0[y * withoutFaces.stride0 + 4 * x + c]));
      }
    }
  }
  EXPECT_LE(worst, 1);
}

}  // namespace
}  // namespace Lucernova

// The blemish packet end to end through the exported capture renderer: the shipped resources
// with the neutral capture chain, no skin model, the packet loaded as the blackhead effect with both strengths at 1, and a
// 256 x 256 frame of the synthetic face with dark spots on its cheeks, as NV21 and as P010
// images and hardware buffers.

#include <android/hardware_buffer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "Lucernova/FaceFeatures.h"
#include "Lucernova/Image.h"
#include "Lucernova/ImageUtils.h"
#include "Lucernova/PrismoraImage.h"
#include "config/DebugConfig.h"
#include "core/HardwareBufferUtils.h"
#include "service/face/SyntheticFace.h"
#include "support/DetectedFace.h"
#include "support/GLTestEnvironment.h"
#include "support/NeutralResources.h"
#include "tests/face/blemish/SpotFaceScene.h"

namespace Lucernova {
namespace {

constexpr int kSize = 256;
constexpr float kScale = 0.2f;

// Cheek places of the synthetic face, in its own frame, apart from each other and from the
// eyes, nose and mouth: at this size the detector's contrast pass spreads a spot of radius 2
// over about 11 pixels, and larger marks than its size limit (twice 0.035 of the region's
// shorter side) are not spots.
const std::vector<std::pair<double, double>> kCheekPlaces = {
    {290, 745}, {710, 745}, {360, 800}, {640, 800}, {285, 815}, {715, 815},
};

struct Frame {
  BlemishFixture::FaceScene scene;
  Image nv21;
};

Frame MakeFrame() {
  // Smooth skin on a background of its own level, so the face's edge is no mark either.
  Frame f{BlemishFixture::MakeFaceScene(kSize, kSize, kScale, kSize / 2.0f, kSize / 2.0f, 0.0, 13, 160),
          Image(kSize, kSize, Image::kImageFormat_NV21, 1)};
  for (const auto& place : kCheekPlaces) BlemishFixture::PlantSpot(f.scene, place.first, place.second, 2.0, 20);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) f.nv21.plane0[y * f.nv21.stride0 + x] = f.scene.y.at(x, y);
  }
  for (int y = 0; y < kSize / 2; ++y) {
    for (int x = 0; x < kSize / 2; ++x) {
      f.nv21.plane1[y * f.nv21.stride1 + 2 * x] = f.scene.v.at(x, y);
      f.nv21.plane1[y * f.nv21.stride1 + 2 * x + 1] = f.scene.u.at(x, y);
    }
  }
  return f;
}

FaceFeatures Faces() {
  const lvtest::FaceLandmarks face = lvtest::SyntheticFrontalFace();
  std::vector<IPoint_<float>> points;
  for (const LVCore::Vector2& p : face) {
    points.push_back({kSize / 2.0f + kScale * (p.x - 500.0f), kSize / 2.0f + kScale * (p.y - 650.0f)});
  }
  FaceFeatures faces;
  faces.setFaceCount(1);
  lvtest::SetDetectedFace(faces, 0, points);
  faces.setDetectionShape(kSize, kSize, 1);
  return faces;
}

// The luma of an NV21 frame back into the scene, for the spot measure.
void ReadLuma(const Image& nv21, BlemishFixture::FaceScene& scene) {
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) scene.y.at(x, y) = nv21.plane0[y * nv21.stride0 + x];
  }
}

// The largest luma or chroma difference of two NV21 frames over pixels farther than `margin`
// from every spot's edge.
int WorstAwayFromSpots(const Image& a, const Image& b, const BlemishFixture::FaceScene& scene,
                       double margin) {
  int worst = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const bool near = std::any_of(scene.spots.begin(), scene.spots.end(), [&](const auto& p) {
        return std::hypot(x - p.x, y - p.y) <= p.radius + margin;
      });
      if (near) continue;
      worst = std::max(worst, std::abs(a.plane0[y * a.stride0 + x] - b.plane0[y * b.stride0 + x]));
      const int c = (y / 2) * a.stride1 + (x / 2) * 2;
      for (int k = 0; k < 2; ++k) worst = std::max(worst, std::abs(a.plane1[c + k] - b.plane1[c + k]));
    }
  }
  return worst;
}

// The largest difference over every pixel.
int WorstAnywhere(const Image& a, const Image& b) {
  return WorstAwayFromSpots(a, b, BlemishFixture::FaceScene{}, 0.0);
}

class BlemishPacketTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    m_root = std::filesystem::temp_directory_path() /
             ("lv_blemish_packet_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
              "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(m_root);
    std::filesystem::create_directories(m_root);
    // The shipped resources with the neutral capture chain as the default, so that only the
    // packet's blemish step, and no beauty cell on the same flag, acts on the face.
    ASSERT_TRUE(lvtest::CopyNeutralResources(LV_RESOURCES_DIR, (m_root / "res").string()));
  }
  void TearDown() override {
    std::filesystem::remove_all(m_root);
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    lvtest::GLTest::TearDown();
  }
  std::string Resources() const { return (m_root / "res").string() + "/"; }

  // A renderer on the copied resources, the packet loaded when asked, both strengths set.
  void Start(PrismoraImage& capture, bool packet, float strength) {
    capture.SetResourcesPath(Resources().c_str()).SetUseInnerSkinDetect(false);
    ASSERT_EQ(capture.Initialize(), 0);
    if (packet) {
      const std::string path = Resources() + "render/Effect/blemish/spotless.json";
      ASSERT_EQ(capture.LoadEffectConfig(kEffectIndex_BlackHead, path.c_str()), 0);
    }
    ASSERT_EQ(capture.SetEffectParamsValue(kParameterFlag_Spotless, strength), 0);
    ASSERT_EQ(capture.SetEffectParamsValue(kParameterFlag_E2E_BlackHead, strength), 0);
  }

  // The NV21 frame captured by a fresh renderer.
  Image Capture(const Image& input, bool packet, float strength) {
    PrismoraImage capture;
    Start(capture, packet, strength);
    FaceFeatures faces = Faces();
    Image in = input.clone();
    Image out(kSize, kSize, Image::kImageFormat_NV21, 1);
    EXPECT_EQ(capture.RunCaptureImage(&in, &out, &faces, nullptr), 0);
    return out;
  }

  // The NV21 frame captured through hardware buffers of `type` by a fresh renderer, read
  // back as NV21.
  Image CaptureBuffers(const Image& input, TextureType type, float strength) {
    PrismoraImage capture;
    Start(capture, true, strength);
    FaceFeatures faces = Faces();
    Buffer in(type), out(type);
    Image frame = input;
    if (type == kTextureType_P010) {
      frame = Image(kSize, kSize, Image::kImageFormat_P010, 1);
      EXPECT_EQ(ImageUtils::convertToP010(input, frame), 0);
    }
    EXPECT_EQ(LVCore::writeAHardwareBuffer(frame, in.info.buffer, in.info.desc, 1, type), 0);
    EXPECT_EQ(capture.RunCaptureImage(in.info.buffer, in.info.desc, type, out.info.buffer,
                                      out.info.desc, type, 1, &faces, nullptr),
              0);
    Image result(kSize, kSize, Image::kImageFormat_NV21, 1);
    EXPECT_EQ(LVCore::readAHardwareBuffer(out.info.buffer, out.info.desc, 1, type, result), 0);
    return result;
  }

  struct Buffer {
    explicit Buffer(TextureType type) : info(LVCore::createAHardwareBuffer(type, kSize, kSize)) {
      EXPECT_NE(info.buffer, nullptr);
    }
    ~Buffer() {
      if (info.buffer != nullptr) AHardwareBuffer_release(info.buffer);
    }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    LVCore::HardwareBufferInfo info;
  };

  std::filesystem::path m_root;
};

TEST_F(BlemishPacketTest, SpotsAreLiftedAndTheRestKept) {
  Frame frame = MakeFrame();
  BlemishFixture::FaceScene before = frame.scene;
  EXPECT_EQ(BlemishFixture::CountLifted(before, 8.0), 0);

  const Image on = Capture(frame.nv21, true, 1.0f);
  const Image off = Capture(frame.nv21, true, 0.0f);
  ReadLuma(on, frame.scene);
  const int lifted = BlemishFixture::CountLifted(frame.scene, 8.0);
  std::printf("NV21: %d of %zu spots lifted\n", lifted, frame.scene.spots.size());
  EXPECT_GE(lifted, 5);
  EXPECT_LE(WorstAwayFromSpots(on, off, frame.scene, 4.0), 2);

  BlemishFixture::FaceScene atZero = frame.scene;
  ReadLuma(off, atZero);
  EXPECT_EQ(BlemishFixture::CountLifted(atZero, 8.0), 0) << "strength 0 removes nothing";
}

TEST_F(BlemishPacketTest, WithoutThePacketNothingIsRemoved) {
  Frame frame = MakeFrame();
  const Image withoutPacket = Capture(frame.nv21, false, 1.0f);
  const Image atZero = Capture(frame.nv21, true, 0.0f);
  ReadLuma(withoutPacket, frame.scene);
  EXPECT_EQ(BlemishFixture::CountLifted(frame.scene, 8.0), 0);
  EXPECT_LE(WorstAnywhere(withoutPacket, atZero), 2);
}

TEST_F(BlemishPacketTest, TenBitFrameComesBackWithItsSpotsLifted) {
  Frame frame = MakeFrame();
  Image in(kSize, kSize, Image::kImageFormat_P010, 1);
  ASSERT_EQ(ImageUtils::convertToP010(frame.nv21, in), 0);
  PrismoraImage capture;
  Start(capture, true, 1.0f);
  FaceFeatures faces = Faces();
  Image out(kSize, kSize, Image::kImageFormat_P010, 1);
  ASSERT_EQ(capture.RunCaptureImage(&in, &out, &faces, nullptr), 0);
  Image result(kSize, kSize, Image::kImageFormat_NV21, 1);
  ASSERT_EQ(ImageUtils::convertToNV21(out, result), 0);

  ReadLuma(result, frame.scene);
  const int lifted = BlemishFixture::CountLifted(frame.scene, 8.0);
  std::printf("P010: %d of %zu spots lifted\n", lifted, frame.scene.spots.size());
  EXPECT_GE(lifted, 5);
  const Image nv21 = Capture(frame.nv21, true, 1.0f);
  EXPECT_LE(WorstAnywhere(result, nv21), 3)
      << "the 10-bit capture matches the 8-bit one";
}

// The buffer form hands the frame to the removal in the destination buffer and converts it
// on the GPU: a 10-bit buffer goes to its working texture before the removal runs, and must
// still come back with the removal's result.
TEST_F(BlemishPacketTest, HardwareBufferFramesComeBackWithTheirSpotsLifted) {
  const Frame frame = MakeFrame();
  const Image nv21 = Capture(frame.nv21, true, 1.0f);
  struct Case {
    const char* name;
    TextureType type;
  };
  const Case cases[] = {{"NV21", kTextureType_NV21}, {"P010", kTextureType_P010}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image on = CaptureBuffers(frame.nv21, c.type, 1.0f);
    const Image off = CaptureBuffers(frame.nv21, c.type, 0.0f);
    BlemishFixture::FaceScene scene = frame.scene;
    ReadLuma(on, scene);
    const int lifted = BlemishFixture::CountLifted(scene, 8.0);
    std::printf("%s buffers: %d of %zu spots lifted\n", c.name, lifted, scene.spots.size());
    EXPECT_GE(lifted, 5);
    EXPECT_LE(WorstAwayFromSpots(on, off, scene, 4.0), 2);
    EXPECT_LE(WorstAnywhere(on, nv21), 3) << "the buffer capture matches the image one";

    BlemishFixture::FaceScene atZero = frame.scene;
    ReadLuma(off, atZero);
    EXPECT_EQ(BlemishFixture::CountLifted(atZero, 8.0), 0) << "strength 0 removes nothing";
  }
}

}  // namespace
}  // namespace Lucernova

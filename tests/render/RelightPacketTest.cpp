// The shipped relighting packets through the capture renderer, loaded into the face-stereo
// slot on a flat mid-grey frame with the synthetic face scaled by 0.2 and centred: the
// face-mask packet lights the frame around the face by the CPU-predicted light, one side up
// and the other down, and the face less; the normal packet brightens the face's lit half,
// darkens the other and changes the background just beside the face only gently; the light
// flag at 0 leaves the frame as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Lucernova/Image.h"
#include "Lucernova/ImageCodecs.h"
#include "Lucernova/ImageUtils.h"
#include "MakeupPacketTestSupport.h"
#include "tests/effect/finishing/PanoLightTestSupport.h"

namespace Lucernova {
namespace makeuptest {
namespace {

constexpr float kGrey[3] = {128, 128, 128};
constexpr float kFaceScale = 0.2f;

// The shipped whole-frame normal image's texel (x, y) as 0..1; false when it does not decode.
bool WholeNormal(std::vector<lvtest::Vec3>& texels) {
  const Image decoded = ImageCodecs::DecodeFromFile(
      (std::string(LV_RESOURCES_DIR) + "/render/Effect/finishing/relight_whole_normal.png").c_str());
  Image rgba;
  if (decoded.empty() || ImageUtils::convertToRGBA(decoded, rgba) != 0 || rgba.width != kSize ||
      rgba.height != kSize) {
    return false;
  }
  texels.resize(static_cast<size_t>(kSize) * kSize);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const unsigned char* p = rgba.plane0 + static_cast<size_t>(rgba.stride0) * y + 4 * x;
      texels[static_cast<size_t>(y) * kSize + x] = {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
    }
  return true;
}

// The light set-up of relight_facemask_effects.json.
lvtest::LightSetup FaceMaskSetup() {
  lvtest::LightSetup s;
  const float positions[2][3] = {{100, -15, 0}, {-100, 0, 0}};
  const float colours[2][4] = {{255, 240, 220, 0.32f}, {255, 255, 255, -0.15f}};
  for (int i = 0; i < 2; ++i) {
    const float* p = positions[i];
    const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    s.directions.push_back({p[0] / length, p[1] / length, p[2] / length});
    s.colours.push_back({colours[i][0] / 255 * colours[i][3], colours[i][1] / 255 * colours[i][3],
                         colours[i][2] / 255 * colours[i][3]});
  }
  s.base = {0.5f, 0.5f, 0.5f};
  s.shadowMin = 0.2f;
  s.shadowMax = 0.8f;
  s.threshold = 1.0f;
  s.blend = 9;
  return s;
}

// The middle of the placed face's landmark box and a quarter of its width.
void FaceBox(float& cx, float& cy, float& quarter) {
  const std::vector<IPoint_<float>> face = PlacedFace(kFaceScale);
  float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
  for (const auto& p : face) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  cx = (x0 + x1) / 2;
  cy = (y0 + y1) / 2;
  quarter = (x1 - x0) / 4;
}

float LumaAt(const Image& nv21, int x, int y) {
  return nv21.plane0[static_cast<size_t>(y) * nv21.stride0 + x];
}

class RelightPacketTest : public MakeupPacketTest {
 protected:
  RelightPacketTest() : MakeupPacketTest("lv_relight_packet_") {}

  // The packet `name` loaded into the face-stereo slot, then the grey frame with the face
  // captured with the light flag at 1 into `on` and at 0 into `off`.
  void RunRelightPacket(const std::string& name, Image& on, Image& off) {
    const std::string packet = Resources() + "render/Effect/finishing/" + name;
    PrismoraImage capture;
    capture.SetResourcesPath(Resources().c_str()).SetUseInnerSkinDetect(false);
    ASSERT_EQ(capture.Initialize(), 0);
    ASSERT_EQ(capture.LoadEffectConfig(kEffectIndex_FaceStereo, packet.c_str()), 0);
    capture.RefreshEffectConfig();
    FaceFeatures faces;
    faces.setFaceCount(1);
    lvtest::SetDetectedFace(faces, 0, PlacedFace(kFaceScale));
    faces.setDetectionShape(kSize, kSize, 1);
    const Image input = FlatNV21(kGrey);
    ASSERT_EQ(capture.SetEffectParamsValue(kParameterFlag_LightAlpha, 1.0f), 0);
    Image in = input.clone();
    ASSERT_EQ(capture.RunCaptureImage(&in, &on, &faces, nullptr), 0);
    ASSERT_EQ(capture.SetEffectParamsValue(kParameterFlag_LightAlpha, 0.0f), 0);
    in = input.clone();
    ASSERT_EQ(capture.RunCaptureImage(&in, &off, &faces, nullptr), 0);
  }
};

TEST_F(RelightPacketTest, FaceMaskPacketLightsAroundTheFaceAndTheFaceLess) {
  std::vector<lvtest::Vec3> normals;
  ASSERT_TRUE(WholeNormal(normals));
  Image on(kSize, kSize, Image::kImageFormat_NV21, 1);
  Image off(kSize, kSize, Image::kImageFormat_NV21, 1);
  ASSERT_NO_FATAL_FAILURE(RunRelightPacket("relight_facemask.json", on, off));
  const Image input = FlatNV21(kGrey);

  // The corners: the CPU light of the grey at full strength, luma and chroma within 3 levels.
  const lvtest::LightSetup setup = FaceMaskSetup();
  const int corners[4][2] = {{4, 4}, {kSize - 5, 4}, {4, kSize - 5}, {kSize - 5, kSize - 5}};
  float cornerMove = 1e9f;
  float sideMove[2] = {0.0f, 0.0f};  // summed signed luma moves of the left and right corners
  for (const auto& c : corners) {
    SCOPED_TRACE(testing::Message() << c[0] << "," << c[1]);
    const lvtest::Vec3 lit = lvtest::LightPixel(
        setup, {kGrey[0] / 255, kGrey[1] / 255, kGrey[2] / 255},
        normals[static_cast<size_t>(c[1]) * kSize + c[0]], 1.0f);
    const float rgb[3] = {std::clamp(lit[0], 0.0f, 1.0f) * 255, std::clamp(lit[1], 0.0f, 1.0f) * 255,
                          std::clamp(lit[2], 0.0f, 1.0f) * 255};
    EXPECT_NEAR(LumaAt(on, c[0], c[1]), LumaOf(rgb), 3.0f);
    const uint8_t* vu = on.plane1 + static_cast<size_t>(c[1] / 2) * on.stride1 + (c[0] / 2) * 2;
    EXPECT_NEAR(vu[0], VOf(rgb), 3.0f);
    EXPECT_NEAR(vu[1], UOf(rgb), 3.0f);
    const float move = LumaAt(on, c[0], c[1]) - LumaAt(input, c[0], c[1]);
    cornerMove = std::min(cornerMove, std::fabs(move));
    sideMove[c[0] > kSize / 2 ? 1 : 0] += move;
  }
  // A gentle side light: every corner moves, the key light's side up and the other down.
  EXPECT_GT(cornerMove, 4.0f);
  EXPECT_GT(sideMove[1], 10.0f);
  EXPECT_LT(sideMove[0], -5.0f);
  // The face's middle (the nose) moves much less; at flag 0 nothing moves.
  float fx = 0, fy = 0, quarter = 0;
  FaceBox(fx, fy, quarter);
  const int nx = static_cast<int>(fx), ny = static_cast<int>(fy);
  EXPECT_LT(std::fabs(LumaAt(on, nx, ny) - LumaAt(input, nx, ny)), 0.25f * cornerMove);
  int worstOff = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) worstOff = std::max(worstOff, LevelsApart(off, input, x, y));
  EXPECT_LE(worstOff, 2);
}

TEST_F(RelightPacketTest, NormalPacketBrightensTheLitHalfOfTheFaceMore) {
  Image on(kSize, kSize, Image::kImageFormat_NV21, 1);
  Image off(kSize, kSize, Image::kImageFormat_NV21, 1);
  ASSERT_NO_FATAL_FAILURE(RunRelightPacket("relight_normal.json", on, off));
  const Image input = FlatNV21(kGrey);
  // The mean luma rise over the two halves of a box around (cx, cy); the key light comes
  // from +x.
  const auto halves = [&](float cx, float cy, float quarter, float rise[2]) {
    int count[2] = {0, 0};
    rise[0] = rise[1] = 0.0f;
    for (int y = static_cast<int>(cy - quarter); y <= static_cast<int>(cy + quarter); ++y)
      for (int x = static_cast<int>(cx - 1.6f * quarter); x <= static_cast<int>(cx + 1.6f * quarter);
           ++x) {
        if (std::fabs(x - cx) < 0.3f * quarter) continue;
        const int side = x > cx ? 1 : 0;
        rise[side] += LumaAt(on, x, y) - LumaAt(input, x, y);
        ++count[side];
      }
    ASSERT_GT(count[0], 50);
    ASSERT_GT(count[1], 50);
    rise[0] /= count[0];
    rise[1] /= count[1];
  };
  float cx = 0, cy = 0, quarter = 0;
  FaceBox(cx, cy, quarter);
  float face[2], ground[2];
  halves(cx, cy, quarter, face);
  EXPECT_GT(face[1], face[0] + 5.0f) << "lit " << face[1] << " other " << face[0];
  EXPECT_GT(face[1], 5.0f);
  EXPECT_LT(face[0], -2.0f) << "the half away from the light darkens";
  // The same box beside the face sees only the gentle dome of the whole-frame normals: the
  // face normals turn its halves much further apart.
  halves(1.7f * quarter, cy, quarter, ground);
  EXPECT_GT(face[1] - face[0], 2.0f * std::fabs(ground[1] - ground[0]));
  // Just outside the face's box the background changes gently and far less than the
  // cheek beside it: no glow spreads past the face's edge.
  const auto meanRise = [&](int x0, int x1, int y0, int y1) {
    float sum = 0.0f;
    int count = 0;
    for (int y = std::max(y0, 0); y <= std::min(y1, kSize - 1); ++y)
      for (int x = std::max(x0, 0); x <= std::min(x1, kSize - 1); ++x, ++count)
        sum += LumaAt(on, x, y) - LumaAt(input, x, y);
    return count > 0 ? sum / count : 1e9f;
  };
  const int top = static_cast<int>(cy - quarter), bottom = static_cast<int>(cy + quarter);
  const float litBeside = meanRise(static_cast<int>(cx + 2.1f * quarter),
                                   static_cast<int>(cx + 3.0f * quarter), top, bottom);
  const float darkBeside = meanRise(static_cast<int>(cx - 3.0f * quarter),
                                    static_cast<int>(cx - 2.1f * quarter), top, bottom);
  EXPECT_LT(std::fabs(litBeside), 0.4f * face[1]) << "beside the lit cheek " << litBeside;
  EXPECT_LT(std::fabs(darkBeside), 0.6f * std::fabs(face[0])) << "beside the other " << darkBeside;
  EXPECT_LT(std::fabs(litBeside), 8.0f);
  EXPECT_LT(std::fabs(darkBeside), 8.0f);
  int worstOff = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) worstOff = std::max(worstOff, LevelsApart(off, input, x, y));
  EXPECT_LE(worstOff, 2);
}

}  // namespace
}  // namespace makeuptest
}  // namespace Lucernova

// The shipped colour-tone packets through the capture renderer, loaded into the colour-tone
// slot: on a skin-coloured disc over a saturated blue ground the skin packets move the disc
// towards their colour and leave the ground, the warm grade gives every pixel the CPU look-up
// colour of the shipped image, and the filter flag at 0 leaves the frame as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Lucernova/Image.h"
#include "Lucernova/ImageCodecs.h"
#include "Lucernova/ImageUtils.h"
#include "MakeupPacketTestSupport.h"
#include "tests/service/filter/LutFilterTestSupport.h"

namespace Lucernova {
namespace makeuptest {
namespace {

Image DiscFrame() {
  return PaintNV21([](int x, int y) { return InDisc(x, y) ? kDiscSkin : kBlueGround; });
}

// A colour (RGB 0..255) mapped through a packet's full-strength colour.
using Target = std::function<Rgb(const Rgb&)>;

// The shipped look-up image as a float image of 0..1; empty when it does not decode.
lvtest::FloatImage ShippedLut(const std::string& name) {
  const Image decoded = ImageCodecs::DecodeFromFile(
      (std::string(LV_RESOURCES_DIR) + "/render/Effect/filter/" + name).c_str());
  Image rgba;
  if (decoded.empty() || ImageUtils::convertToRGBA(decoded, rgba) != 0) return {};
  lvtest::FloatImage image(rgba.width, rgba.height);
  for (int y = 0; y < rgba.height; ++y)
    for (int x = 0; x < rgba.width; ++x)
      for (int c = 0; c < 4; ++c) {
        image.At(x, y, c) = rgba.plane0[static_cast<size_t>(rgba.stride0) * y + 4 * x + c] / 255.0f;
      }
  return image;
}

Target LutTarget(const std::string& name) {
  const lvtest::FloatImage lut = ShippedLut(name);
  EXPECT_EQ(lut.width, 512) << name;
  const lvtest::LutLayout layout = lvtest::LutLayouts()[1];
  return [lut, layout](const Rgb& c) {
    const auto clamp01 = [](float v) { return std::clamp(v / 255.0f, 0.0f, 1.0f); };
    const lvtest::LutRgb out =
        lvtest::LutReference(lut, layout, {clamp01(c.r), clamp01(c.g), clamp01(c.b)});
    return Rgb{out[0] * 255.0f, out[1] * 255.0f, out[2] * 255.0f};
  };
}

// The rose of color_skin_effects.json in the hard-light mode, at full strength.
Rgb HardLightRose(const Rgb& c) {
  const float rose[3] = {236.0f / 255, 120.0f / 255, 150.0f / 255};
  const float base[3] = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f};
  float out[3];
  for (int k = 0; k < 3; ++k) {
    const float b = std::clamp(base[k], 0.0f, 1.0f), s = rose[k];
    out[k] = s < 0.5f ? 2.0f * b * s : 1.0f - 2.0f * (1.0f - b) * (1.0f - s);
  }
  return {out[0] * 255.0f, out[1] * 255.0f, out[2] * 255.0f};
}

struct SkinPacket {
  const char* name;
  float strength;  // opacity x degree
  Target (*target)();
};

const SkinPacket kSkinPackets[] = {
    {"lut_skin.json", 1.0f, []() { return LutTarget("lut_skin_01.png"); }},
    {"color_skin.json", 0.6f, []() { return Target(HardLightRose); }},
};

class FilterPacketTest : public MakeupPacketTest {
 protected:
  FilterPacketTest() : MakeupPacketTest("lv_filter_packet_") {}

  // The packet `name` loaded into the colour-tone slot, then `input` captured with the filter
  // flag at 1 into `on` and at 0 into `off`.
  void RunFilterPacket(const std::string& name, const Image& input, Image& on, Image& off) {
    // The packets act without faces.
    RunPacketIn(Resources() + "render/Effect/filter/" + name, kEffectIndex_ColorTone,
                kParameterFlag_FilterAlpha, {}, input, on, off);
  }
};

class FilterSkinPacketTest : public FilterPacketTest {};

// Disc pixels away from its edge move at least 15 levels along the way to the packet's colour
// (the move's projection on it) and land within 3 levels of the mix; ground blocks away from
// the disc stay within 2 levels.
TEST_P(FilterSkinPacketTest, TheDiscMovesTowardsThePacketColourAndTheGroundStays) {
  const SkinPacket* packet = nullptr;
  for (const SkinPacket& p : kSkinPackets) {
    if (std::string(p.name) == GetParam()) packet = &p;
  }
  ASSERT_NE(packet, nullptr);
  const Target target = packet->target();
  const Image input = DiscFrame();
  Image on(kSize, kSize, Image::kImageFormat_NV21, 1);
  Image off(kSize, kSize, Image::kImageFormat_NV21, 1);
  ASSERT_NO_FATAL_FAILURE(RunFilterPacket(GetParam(), input, on, off));

  int discCount = 0, groundCount = 0, worstGround = 0, worstOff = 0;
  float leastMove = 1e9f, worstMix = 0.0f;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      worstOff = std::max(worstOff, LevelsApart(off, input, x, y));
      const float r = DistanceFromCentre(x, y);
      if (r > kDiscRadius + 4.0f) {
        ++groundCount;
        worstGround = std::max(worstGround, LevelsApart(on, input, x, y));
      }
      if (r > kDiscRadius - 4.0f) continue;
      ++discCount;
      const Rgb a = PixelOf(input, x, y), b = PixelOf(on, x, y), t = target(a);
      const float d[3] = {t.r - a.r, t.g - a.g, t.b - a.b};
      const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      ASSERT_GT(length, 15.0f) << "the packet hardly changes the disc colour";
      const float moved[3] = {b.r - a.r, b.g - a.g, b.b - a.b};
      leastMove = std::min(leastMove,
                           (moved[0] * d[0] + moved[1] * d[1] + moved[2] * d[2]) / length);
      for (int k = 0; k < 3; ++k) {
        worstMix = std::max(worstMix, std::fabs(moved[k] - packet->strength * d[k]));
      }
    }
  }
  ASSERT_GT(discCount, 10000);
  ASSERT_GT(groundCount, 20000);
  EXPECT_GE(leastMove, 15.0f);
  EXPECT_LE(worstMix, 4.0f);
  EXPECT_LE(worstGround, 2);
  EXPECT_LE(worstOff, 2);
}

INSTANTIATE_TEST_SUITE_P(ShippedSkinPackets, FilterSkinPacketTest,
                         ::testing::Values("lut_skin.json", "color_skin.json"));

class FilterWarmPacketTest : public FilterPacketTest {};

// Every pixel: its luma within 3 levels of the luma of the CPU look-up colour, and each chroma
// sample within 3 of the mean chroma of its four pixels' look-up colours.
TEST_P(FilterWarmPacketTest, EveryPixelTakesTheLookUpColour) {
  const Target target = LutTarget("lut_warm_01.png");
  // The disc over a ramp of greys and colours, so that the grade is seen at many colours.
  const Image input = PaintNV21([](int x, int y) {
    static float colour[3];
    if (InDisc(x, y)) return kDiscSkin;
    colour[0] = static_cast<float>(x);
    colour[1] = static_cast<float>((x + y) / 2);
    colour[2] = static_cast<float>(255 - y);
    return static_cast<const float*>(colour);
  });
  Image on(kSize, kSize, Image::kImageFormat_NV21, 1);
  Image off(kSize, kSize, Image::kImageFormat_NV21, 1);
  ASSERT_NO_FATAL_FAILURE(RunFilterPacket(GetParam(), input, on, off));

  float worstLuma = 0.0f, worstChroma = 0.0f, largestGrade = 0.0f;
  int worstOff = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      worstOff = std::max(worstOff, LevelsApart(off, input, x, y));
      const Rgb t = target(PixelOf(input, x, y));
      const float c[3] = {t.r, t.g, t.b};
      const float luma = on.plane0[y * on.stride0 + x];
      worstLuma = std::max(worstLuma, std::fabs(luma - LumaOf(c)));
      const Rgb a = PixelOf(input, x, y);
      largestGrade = std::max({largestGrade, std::fabs(t.r - a.r), std::fabs(t.b - a.b)});
    }
  }
  for (int j = 0; j < kSize / 2; ++j) {
    for (int i = 0; i < kSize / 2; ++i) {
      float v = 0.0f, u = 0.0f;
      for (int k = 0; k < 4; ++k) {
        const Rgb t = target(PixelOf(input, 2 * i + k % 2, 2 * j + k / 2));
        const float c[3] = {t.r, t.g, t.b};
        v += 0.25f * VOf(c);
        u += 0.25f * UOf(c);
      }
      const uint8_t* vu = on.plane1 + j * on.stride1 + 2 * i;
      worstChroma = std::max({worstChroma, std::fabs(vu[0] - v), std::fabs(vu[1] - u)});
    }
  }
  EXPECT_GT(largestGrade, 10.0f) << "the grade hardly changes the frame";
  EXPECT_LE(worstLuma, 3.0f);
  EXPECT_LE(worstChroma, 3.0f);
  EXPECT_LE(worstOff, 2);
}

INSTANTIATE_TEST_SUITE_P(ShippedWarmPacket, FilterWarmPacketTest, ::testing::Values("lut_warm.json"));

}  // namespace
}  // namespace makeuptest
}  // namespace Lucernova

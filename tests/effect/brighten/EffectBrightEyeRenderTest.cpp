// The two bright-eye cells end to end: an effect file read by the effect parser, the cells
// run by the effect manager on the synthetic face, and the frame checked region by region.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "effect/brighten/EyeMaterialInfo.h"
#include "service/face/Face2DInfo.h"
#include "tests/effect/brighten/SyntheticFaceFixture.h"

namespace {

using lvtest::FloatImage;
using lvtest::PixelRect;

// Green and blue drive the first cell's lift and lifting curve; red, its softening curve, is
// left out. The second cell reads red.
constexpr uint8_t kFirstCellMask[4] = {0, 255, 255, 255};

struct EyeStats {
  int pixels = 0;
  double meanRise = 0.0;   // mean luma change inside the eye, levels
  float minRise = 1e9f;    // the smallest luma change of an eye pixel
};

class BrightEyeRenderTest : public lvtest::SyntheticFaceTest {
 protected:
  std::string FirstCellFile(float degree, const std::string& extra = std::string()) {
    WriteMaterial("eye.png", 16, 16, kFirstCellMask);
    return R"({"Effects": [{"EffectName": "BrightEye", "Paths": ["eye.png", "eye.png"])" +
           extra + R"(, "DegreeParam": {"Default": )" + std::to_string(degree) + "}}]}";
  }
  std::string SecondCellFile(float degree, const std::string& extra = std::string()) {
    WriteMaterial("eye2.png", 16, 16, lvtest::kWhiteMaterial);
    return R"({"Effects": [{"EffectName": "BrightEyeV2", "Paths": ["eye2.png", "eye2.png"],
        "Brightness": 60, "Contrast": 10)" + extra + R"(,
        "DegreeParam": {"Default": )" + std::to_string(degree) + "}}]}";
  }
  std::string CellFile(bool first, float degree, const std::string& extra = std::string()) {
    return first ? FirstCellFile(degree, extra) : SecondCellFile(degree, extra);
  }
  // The eye boxes the cells draw, from the face service's record of the face.
  PixelRect EyeBox(ServiceEngine::Face2DInfo* face, bool left) const {
    EffectEngine::EyeMaterialInfo eyes;
    const LVCore::Rect_<float> r = left ? eyes.GetLeftEyeRect(face, 256, 256)
                                        : eyes.GetRightEyeRect(face, 256, 256);
    PixelRect p;
    p.x0 = static_cast<int>(r.x);
    p.y0 = static_cast<int>(r.y);
    p.x1 = static_cast<int>(r.x + r.width);
    p.y1 = static_cast<int>(r.y + r.height);
    return p;
  }
  EyeStats Stats(const FloatImage& in, const FloatImage& out, bool imageLeft) const {
    EyeStats s;
    double sum = 0.0;
    for (int y = 0; y < in.height; ++y)
      for (int x = 0; x < in.width; ++x) {
        if (!InEye(imageLeft, x, y)) continue;
        const float rise = lvtest::LumaLevels(out, x, y) - lvtest::LumaLevels(in, x, y);
        sum += rise;
        s.minRise = std::min(s.minRise, rise);
        ++s.pixels;
      }
    if (s.pixels > 0) s.meanRise = sum / s.pixels;
    return s;
  }
  // The largest change of any channel (levels) over pixels for which `counted` holds.
  template <class Pred>
  static float MaxChange(const FloatImage& in, const FloatImage& out, Pred counted) {
    float worst = 0.0f;
    for (int y = 0; y < in.height; ++y)
      for (int x = 0; x < in.width; ++x) {
        if (!counted(x, y)) continue;
        for (int c = 0; c < 4; ++c) {
          const float d = std::fabs(out.At(x, y, c) - in.At(x, y, c)) * 255.0f;
          if (!(d <= worst)) worst = std::isnan(d) ? 1e9f : d;
        }
      }
    return worst;
  }
};

struct CellCase {
  const char* name;
  bool first;  // "BrightEye", else "BrightEyeV2"
};
const std::vector<CellCase> kCells = {{"BrightEye", true}, {"BrightEyeV2", false}};

TEST_F(BrightEyeRenderTest, AtDegreeOneEachEyeBrightensAndNothingOutsideTheEyeBoxesChanges) {
  // The record's own eye meshes, or the face service's eye grid of either model version.
  const std::vector<std::string> meshes = {
      "", R"(, "EnableEyeGrid": true, "ModelVersion": 1)",
      R"(, "EnableEyeGrid": true, "ModelVersion": 2)"};
  ASSERT_FALSE(kCells.empty());
  for (const CellCase& c : kCells) {
    for (const std::string& mesh : meshes) {
      SCOPED_TRACE(c.name + mesh);
      ASSERT_TRUE(LoadEffects(CellFile(c.first, 1.0f, mesh)));
      ServiceEngine::Face2DInfo* face = UpdateFace();
      ASSERT_NE(face, nullptr);
      const FloatImage in = PaintFrame();
      const FloatImage out = RenderThroughManager(in);
      for (bool left : {true, false}) {
        const EyeStats s = Stats(in, out, left);
        ASSERT_GT(s.pixels, 50) << left;
        EXPECT_GE(s.meanRise, 8.0) << left;
        EXPECT_GE(s.minRise, -0.5f) << left;  // never darker, up to the 8-bit rounding
      }
      const PixelRect l = EyeBox(face, true);
      const PixelRect r = EyeBox(face, false);
      ASSERT_GT(l.x1 - l.x0, 10);
      ASSERT_GT(r.y1 - r.y0, 10);
      EXPECT_LE(MaxChange(in, out,
                          [&](int x, int y) { return !l.Contains(x, y) && !r.Contains(x, y); }),
                2.0f);
    }
  }
}

TEST_F(BrightEyeRenderTest, AtDegreeZeroTheWholeFrameStays) {
  ASSERT_FALSE(kCells.empty());
  for (const CellCase& c : kCells) {
    SCOPED_TRACE(c.name);
    LoadEffects(c.first ? FirstCellFile(0.0f) : SecondCellFile(0.0f));
    ASSERT_NE(UpdateFace(), nullptr);
    const FloatImage in = PaintFrame();
    const FloatImage out = RenderThroughManager(in);
    EXPECT_LE(MaxChange(in, out, [](int, int) { return true; }), 2.0f);
  }
}

TEST_F(BrightEyeRenderTest, ACoveredRightEyeLeavesOnlyTheLeftEyeChanged) {
  ASSERT_FALSE(kCells.empty());
  for (const CellCase& c : kCells) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(LoadEffects(c.first ? FirstCellFile(1.0f) : SecondCellFile(1.0f)));
    ServiceEngine::Face2DInfo* face = UpdateFace();
    ASSERT_NE(face, nullptr);
    SetShelterWeight(face->m_nFaceId, 4, 0.0f);
    const FloatImage in = PaintFrame();
    const FloatImage out = RenderThroughManager(in);
    // The left material's eye is the one on the image's left.
    EXPECT_GE(Stats(in, out, true).meanRise, 8.0);
    const PixelRect l = EyeBox(face, true);
    EXPECT_LE(MaxChange(in, out, [&](int x, int y) { return !l.Contains(x, y); }), 2.0f);
  }
}

TEST_F(BrightEyeRenderTest, EyesWhollyOutsideTheFrameDrawNothing) {
  lvtest::FacePlacement beyond[3];
  beyond[0].centreX = -160.0f;  // left of the frame
  beyond[1].centreX = 420.0f;   // right of it
  beyond[2].centreY = 420.0f;   // below it, the eyes too
  for (const CellCase& c : kCells) {
    for (const lvtest::FacePlacement& placement : beyond) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(placement.centreX) + ", " +
                   std::to_string(placement.centreY));
      ASSERT_TRUE(LoadEffects(c.first ? FirstCellFile(1.0f) : SecondCellFile(1.0f)));
      Place(placement);
      UpdateFace();
      const FloatImage in = PaintFrame();
      const FloatImage out = RenderThroughManager(in);
      EXPECT_LE(MaxChange(in, out, [](int, int) { return true; }), 2.0f);
      for (float v : out.pixels) ASSERT_TRUE(std::isfinite(v));
    }
  }
}

TEST_F(BrightEyeRenderTest, TheFaceParsingMaskLimitsTheEffectToWhereItsChannelIsSet) {
  // Channel G of the parsing texture (plane 3) set over the image's left half only.
  const lvtest::ParsingPlanes parsing =
      MakeParsingPlanes(3, [](int x, int) { return static_cast<uint8_t>(x < 128 ? 255 : 0); });
  ASSERT_FALSE(kCells.empty());
  for (const CellCase& c : kCells) {
    for (int maskType : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + " mask type " + std::to_string(maskType));
      ASSERT_TRUE(LoadEffects(CellFile(c.first, 1.0f,
                                       R"(, "FaceParsingOpt": {"Enable": true, "ChannelType": 1,
                                           "FaceParsingMaskType": )" +
                                           std::to_string(maskType) + "}")));
      ServiceEngine::Face2DInfo* face = UpdateFace(1, &parsing);
      ASSERT_NE(face, nullptr);
      const FloatImage in = PaintFrame();
      const FloatImage out = RenderThroughManager(in);
      EXPECT_GE(Stats(in, out, true).meanRise, 8.0);
      EXPECT_LE(MaxChange(in, out, [](int x, int) { return x >= 130; }), 2.0f);
    }
  }
}

}  // namespace

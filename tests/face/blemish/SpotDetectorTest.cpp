/*
 * Checks the fleck and blackhead detectors through their common base CSpotDetector: the sizes
 * derived from the image, the contrast stretch alone, and whole Detect runs on synthetic planes.
 * MakeDetector builds a detector and loads its parameters, which construction leaves empty, and
 * Stretch runs the contrast step by itself. Detect answers in three ways that the tests compare
 * with each other: its return value, a label plane in which -1 is background, and a candidate list
 * whose entries refer to the plane by label. The label plane starts filled with 7, so a pixel that
 * Detect leaves alone shows up.
 */
#include "face/blemish/SpotDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "face/blemish/BlackHeadV2Detector.h"
#include "face/blemish/NormalFleckDetector.h"
#include "tests/face/blemish/BlemishFixture.h"

using namespace ManualSpotless;
using BlemishFixture::Plane;

namespace {

// The position of a value is its meaning. The first one scales the region size with the shorter
// side, and the second and third set the inpaint range, so reordering them changes the expected
// numbers below.
const std::vector<float> kFleckParams = {0.0008f, 0.035f, 1.5f, 0.0f};
const std::vector<float> kBlackHeadParams = {0.0f, 0.03f, 1.5f, 0.0f, 0.01f, 0.02f};

// The parameters have to be loaded before a size is asked for: with m_params empty they read as
// zero, and the sizes no longer follow the image.
std::unique_ptr<CSpotDetector> MakeDetector(bool blackHead) {
  std::unique_ptr<CSpotDetector> detector;
  if (blackHead) {
    detector = std::make_unique<CBlackHeadV2Detector>();
    detector->m_params.assign(kBlackHeadParams.begin(), kBlackHeadParams.end());
  } else {
    detector = std::make_unique<CNormalFleckDetector>();
    detector->m_params.assign(kFleckParams.begin(), kFleckParams.end());
  }
  return detector;
}

std::vector<uint8_t> Stretch(const std::vector<uint8_t>& source, int width, int height) {
  CNormalFleckDetector detector;
  // The fill of 77 makes an unwritten output pixel differ from the values expected below, even
  // when the correct result is 0.
  std::vector<uint8_t> out(source.size(), 77);
  detector.StretchContrast(source.data(), out.data(), width, height);
  return out;
}

}  // namespace

TEST(SpotDetector, ConstructionLeavesParamsEmpty) {
  EXPECT_TRUE(CNormalFleckDetector().m_params.empty());
  EXPECT_TRUE(CBlackHeadV2Detector().m_params.empty());
}

TEST(SpotDetector, RegionSizeAndInpaintRangeFollowTheShorterSide) {
  struct Case {
    bool blackHead;
    int width, height, regionSize, inpaintRange;
  };
  // The fleck range of 34 for 320 is trunc(2 * 0.035 * 320 * 1.5 + 0.5), from 33.6 + 0.5. For a 1
  // x 1 blackhead image the product vanishes and 9 is expected, which fits a half-width held at 3:
  // 2 * 3 * 1.5. The region size stays at 5 until 0.0008 times the side passes it: 7500 gives 6.
  // At 20000 the product is 16 but 14 is expected. A range of -1 means that it is not checked.
  const std::vector<Case> cases = {
      {false, 320, 480, 5, 34}, {false, 200, 300, 5, 21}, {false, 100, 100, 5, 11},
      {false, 6249, 7000, 5, -1}, {false, 6250, 6250, 5, -1}, {false, 7500, 9000, 6, -1},
      {false, 20000, 20000, 14, -1}, {true, 320, 480, 5, 29}, {true, 20000, 20000, 5, -1},
      {true, 1, 1, 5, 9},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
                 (c.blackHead ? " blackhead" : " fleck"));
    auto detector = MakeDetector(c.blackHead);
    EXPECT_EQ(detector->GetRegionSize(c.width, c.height), c.regionSize);
    // Swapping width and height must change nothing, which proves that the shorter side counts and
    // not the first argument.
    EXPECT_EQ(detector->GetRegionSize(c.height, c.width), c.regionSize);
    if (c.inpaintRange >= 0) {
      EXPECT_EQ(detector->GetInpaintRange(c.width, c.height), c.inpaintRange);
    }
  }
  // Every shorter side below 6250 gives 5 with 0.0008.
  auto fleck = MakeDetector(false);
  // The second side is 3 longer, so n is the shorter one. The assertion stops at the first size
  // that fails instead of reporting hundreds.
  for (int n = 1; n < 6250; n += 7) ASSERT_EQ(fleck->GetRegionSize(n, n + 3), 5) << n;
}

// A missing first parameter acts as a factor of 0, so even a side of 9000 falls back to the
// smallest region size, 5.
TEST(SpotDetector, ParamsShorterThanTheDriverLoadsReadAsZero) {
  CBlackHeadV2Detector detector;
  EXPECT_EQ(detector.GetRegionSize(9000, 9000), 5);
  // x = 3, (2x)^2 = 36, sqrt 6 times 0 plus 0.5.
  EXPECT_EQ(detector.GetInpaintRange(320, 480), 0);
}

TEST(SpotDetector, StretchContrastEdgeCases) {
  // Zeros stay zeros (range 0..255).
  EXPECT_EQ(Stretch(std::vector<uint8_t>(64, 0), 8, 8), std::vector<uint8_t>(64, 0));
  // One nonzero value everywhere: no range, the source is copied.
  EXPECT_EQ(Stretch(std::vector<uint8_t>(64, 93), 8, 8), std::vector<uint8_t>(64, 93));
  EXPECT_EQ(Stretch(std::vector<uint8_t>(1, 200), 1, 1), std::vector<uint8_t>(1, 200));

  // 90 zeros, 5 of 50 and 5 of 200: zeros never set low (50), but they count in the shares,
  // so 200 leaves 90 % above it and high stays 255.
  std::vector<uint8_t> mixed(100, 0);
  for (int i = 0; i < 5; ++i) mixed[90 + i] = 50;
  for (int i = 0; i < 5; ++i) mixed[95 + i] = 200;
  const std::vector<uint8_t> out = Stretch(mixed, 10, 10);
  // These are the 90 zeros, which lie below low, and the five pixels of 50, which equal low and so
  // map to 0 as well.
  for (int i = 0; i < 95; ++i) EXPECT_EQ(out[i], 0) << i;
  for (int i = 95; i < 100; ++i) EXPECT_EQ(out[i], 187) << i;  // trunc(150 * 255 / 205 + 0.5)
}

TEST(SpotDetector, StretchContrastOfARampCutsTwoPercentTails) {
  // Each value 0..255 four times: low = 6 (first share >= 0.02 is 6 / 256), high = 251.
  std::vector<uint8_t> ramp(1024);
  for (int i = 0; i < 1024; ++i) ramp[i] = static_cast<uint8_t>(i / 4);
  // Zeros do not count towards low, so the shares start at value 1: 5 / 256 is 0.0195, still under
  // 0.02, and 6 / 256 is 0.0234.
  const std::vector<uint8_t> out = Stretch(ramp, 32, 32);
  for (int i = 0; i < 1024; ++i) {
    const int v = i / 4;
    // The clamp covers both cut tails. Value 100 gives 94 * 255 / 245 + 0.5 = 98.3, so 98; value 5
    // gives -1 and becomes 0; value 255 gives 259 and becomes 255.
    const int expected = std::clamp(static_cast<int>(std::floor((v - 6) * 255.0 / 245.0 + 0.5)), 0, 255);
    ASSERT_EQ(out[i], expected) << "value " << v;
  }
}

TEST(SpotDetector, DetectRejectsMissingInputsWithoutWriting) {
  const int w = 40, h = 30;
  const Plane luma = BlemishFixture::NoisySkin(w, h, 165, 2.0, 3);
  const Plane skin(w, h, 255);
  const Plane exclusion(w, h, 0);
  const std::vector<float> points = BlemishFixture::FacePoints(200.0f);
  struct Case {
    const char* name;
    bool lumaSet, skinSet, exclusionSet, labelsSet, pointsSet;
    int width, height;
  };
  // Each row spoils exactly one input and leaves the others valid, so a failure points to the
  // check for that input.
  const std::vector<Case> cases = {
      {"no luma", false, true, true, true, true, w, h},
      {"no skin mask", true, false, true, true, true, w, h},
      {"no exclusion mask", true, true, false, true, true, w, h},
      {"no labels", true, true, true, false, true, w, h},
      {"no face points", true, true, true, true, false, w, h},
      {"zero width", true, true, true, true, true, 0, h},
      {"zero height", true, true, true, true, true, w, 0},
      {"negative width", true, true, true, true, true, -4, h},
  };
  ASSERT_FALSE(cases.empty());
  for (const bool blackHead : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (blackHead ? " blackhead" : " fleck"));
      auto detector = MakeDetector(blackHead);
      // The plane keeps its full w x h size even in the rows that pass a zero or negative size, so
      // the whole of it can be compared afterwards.
      std::vector<int32_t> labels(std::size_t(w) * h, 7);
      // One entry with label 42 is put in beforehand: a rejected call must neither clear the list
      // nor append to it.
      std::vector<SpotCandidate> candidates(1);
      candidates[0].label = 42;
      EXPECT_FALSE(detector->Detect(c.lumaSet ? luma.data() : nullptr,
                                    c.skinSet ? skin.data() : nullptr,
                                    c.exclusionSet ? exclusion.data() : nullptr,
                                    c.labelsSet ? labels.data() : nullptr, c.width, c.height,
                                    candidates, c.pointsSet ? points.data() : nullptr));
      EXPECT_EQ(labels, std::vector<int32_t>(labels.size(), 7));
      ASSERT_EQ(candidates.size(), 1u);
      EXPECT_EQ(candidates[0].label, 42);
    }
  }
}

// Finding nothing still counts as success: Detect returns true, the list stays empty, and the
// whole label plane has been rewritten from 7 to -1.
TEST(SpotDetector, DetectOnAnEmptyCandidateMaskLabelsEverythingBackground) {
  const int w = 64, h = 48;
  const Plane luma(w, h, 165);
  const Plane skin(w, h, 255);
  const Plane exclusion(w, h, 0);
  const std::vector<float> points = BlemishFixture::FacePoints(200.0f);
  for (const bool blackHead : {false, true}) {
    SCOPED_TRACE(blackHead ? "blackhead" : "fleck");
    auto detector = MakeDetector(blackHead);
    std::vector<int32_t> labels(std::size_t(w) * h, 7);
    std::vector<SpotCandidate> candidates;
    EXPECT_TRUE(detector->Detect(luma.data(), skin.data(), exclusion.data(), labels.data(), w, h,
                                 candidates, points.data()));
    EXPECT_EQ(labels, std::vector<int32_t>(labels.size(), -1));
    EXPECT_TRUE(candidates.empty());
  }
}

TEST(SpotDetector, RejectedComponentsKeepTheirNumbers) {
  // Blackhead detector on a flat plane with dark squares; the skin mask is 0 around the second
  // and fourth, so those are labelled but not kept.
  const int w = 200, h = 200;
  Plane luma(w, h, 165);
  Plane skin(w, h, 255);
  const Plane exclusion(w, h, 0);
  // The order here is not that of the rows: the fifth square, at row 70, lies between the second,
  // at row 40, and the third, at row 120. The last check of the test depends on this.
  const std::vector<BlemishFixture::Point> centres = {{30, 30}, {150, 40}, {60, 120}, {160, 160}, {100, 70}};
  for (const auto& c : centres) BlemishFixture::DarkenRect(luma, c.x - 2, c.y - 2, 5, 5, 40);
  // The cleared area reaches 12 pixels from the centre and the dark square only 2, so the square
  // lies in it with a margin of 10.
  BlemishFixture::FillRect(skin, 150 - 12, 40 - 12, 25, 25, 0);
  BlemishFixture::FillRect(skin, 160 - 12, 160 - 12, 25, 25, 0);
  const std::vector<float> points = BlemishFixture::FacePoints(250.0f);
  auto detector = MakeDetector(true);
  std::vector<int32_t> labels(std::size_t(w) * h, 7);
  std::vector<SpotCandidate> candidates;
  ASSERT_TRUE(detector->Detect(luma.data(), skin.data(), exclusion.data(), labels.data(), w, h,
                               candidates, points.data()));
  auto labelAt = [&](const BlemishFixture::Point& p) { return labels[std::size_t(p.y) * w + p.x]; };
  // The rejected squares must carry a real label too. If one were background, its label -1 would
  // be absent from keptLabels and the checks for rejection would pass without proving anything.
  for (const auto& c : centres) ASSERT_GE(labelAt(c), 0) << c.x << "," << c.y;

  std::set<int> keptLabels;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const SpotCandidate& c = candidates[i];
    if (i > 0) {
      // Strictly rising labels mean that the list is in label order and that no component appears
      // twice.
      EXPECT_LT(candidates[i - 1].label, c.label);
    }
    EXPECT_EQ(c.sourceDirection, 0);
    EXPECT_EQ(c.active, 1);
    keptLabels.insert(c.label);
    // The box is that of the label's pixels.
    ComponentBox box;
    // The box is rebuilt from the plane by brute force. Its edges are inclusive, and a default
    // ComponentBox has to start reversed so that the first pixel found sets all four.
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (labels[std::size_t(y) * w + x] != c.label) continue;
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
      }
    }
    EXPECT_EQ(box.top, c.box.top);
    EXPECT_EQ(box.bottom, c.box.bottom);
    EXPECT_EQ(box.left, c.box.left);
    EXPECT_EQ(box.right, c.box.right);
  }
  EXPECT_EQ(keptLabels.count(labelAt(centres[0])), 1u);
  EXPECT_EQ(keptLabels.count(labelAt(centres[1])), 0u);
  EXPECT_EQ(keptLabels.count(labelAt(centres[2])), 1u);
  EXPECT_EQ(keptLabels.count(labelAt(centres[3])), 0u);
  EXPECT_EQ(keptLabels.count(labelAt(centres[4])), 1u);
  // The rejected ones sit between kept numbers: numbering is not compacted.
  EXPECT_GT(labelAt(centres[4]), labelAt(centres[1]));
}

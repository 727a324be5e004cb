#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/FaceFeaturesInternal.h"
#include "face/blemish/FacePointConverter.h"
#include "face/blemish/SpotFrontEnd.h"
#include "service/face/SyntheticFace.h"

namespace {

using LVCore::Vector2;
using ManualSpotless::CollectFaces;
using ManualSpotless::FacePointConverter;
using ManualSpotless::SpotFace;

constexpr int kOut = FacePointConverter::kOutputPoints;

std::vector<float> Flat(const lvtest::FaceLandmarks& face, int count) {
  std::vector<float> points(2 * count);
  for (int i = 0; i < count; ++i) {
    points[2 * i] = face[i].x;
    points[2 * i + 1] = face[i].y;
  }
  return points;
}

Vector2 At(const std::vector<float>& points, int i) { return {points[2 * i], points[2 * i + 1]}; }

std::vector<float> ConvertOrDie(const std::vector<float>& landmarks, bool extended) {
  std::vector<float> out(2 * ManualSpotless::kSpotFacePoints, 0.0f);
  FacePointConverter converter;
  int32_t count = 0;
  EXPECT_EQ(converter.Convert(landmarks.data(), static_cast<int>(landmarks.size() / 2), extended,
                              out.data(), count),
            0);
  EXPECT_EQ(count, kOut);
  return out;
}

// Lagrange curve sampled along its chord, in double precision: the reference for the
// forehead samples.
std::vector<Vector2> ReferenceChordSamples(const std::vector<Vector2>& p, int n) {
  const double ox = p.front().x;
  const double oy = p.front().y;
  const double cx = p.back().x - ox;
  const double cy = p.back().y - oy;
  const double len = std::max(std::hypot(cx, cy), 0.001);
  const double c = cx / len;
  const double s = cy / len;
  std::vector<double> u;
  std::vector<double> v;
  for (const Vector2& q : p) {
    u.push_back((q.x - ox) * c + (q.y - oy) * s);
    v.push_back((q.y - oy) * c - (q.x - ox) * s);
  }
  std::vector<Vector2> out;
  for (int k = 0; k < n; ++k) {
    const double uk = u.front() + (u.back() - u.front()) * k / (n - 1);
    double vk = 0;
    for (size_t j = 0; j < u.size(); ++j) {
      double term = v[j];
      for (size_t m = 0; m < u.size(); ++m) {
        if (m != j) term *= (uk - u[m]) / (u[j] - u[m]);
      }
      vk += term;
    }
    out.push_back(
        {static_cast<float>(ox + uk * c - vk * s), static_cast<float>(oy + uk * s + vk * c)});
  }
  return out;
}

Vector2 Mid(Vector2 a, Vector2 b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

void ExpectSamples(const std::vector<float>& out, int firstOutput, const std::vector<Vector2>& ref,
                   int firstSample, int lastSample, float tolerance) {
  for (int k = firstSample; k <= lastSample; ++k) {
    const int i = firstOutput + k - firstSample;
    EXPECT_NEAR(out[2 * i], ref[k].x, tolerance) << "output " << i;
    EXPECT_NEAR(out[2 * i + 1], ref[k].y, tolerance) << "output " << i;
  }
}

TEST(FacePointConverterTest, FeatureOutputsCopyTheirSourceLandmarks) {
  struct Run {
    int firstOutput;
    std::vector<int> sources;
  };
  std::vector<Run> runs = {
      {33, {}},
      {51, {}},
      {59, {27, 35, 31}},
      {62, {40, 39, 38, 37, 36}},
      {67, {43, 42, 41, 49, 53, 45}},
      {73, {54, 59, 66, 56, 57, 62, 63, 64, 65, 58, 72, 71, 70, 69}},
      {87, {73, 75, 76, 77, 78, 79, 80, 81, 83, 85, 87, 89, 91, 93, 96, 98, 100, 102, 104, 106}},
      {0, {}}};
  for (int k = 0; k <= 17; ++k) runs[0].sources.push_back(k);
  for (int k = 18; k <= 25; ++k) runs[1].sources.push_back(k);
  for (int k = 109; k <= 141; ++k) runs[7].sources.push_back(k);
  std::vector<int> source(107, -1);
  for (const Run& run : runs) {
    for (size_t j = 0; j < run.sources.size(); ++j) source[run.firstOutput + j] = run.sources[j];
  }
  // Every output 0-106 has its source, so the table below is complete.
  for (int i = 0; i < 107; ++i) ASSERT_GE(source[i], 0) << i;

  // Distinct coordinates per landmark, so a wrong source cannot match by accident.
  std::vector<float> landmarks(2 * 194);
  for (int k = 0; k < 194; ++k) {
    landmarks[2 * k] = 1000.0f + k;
    landmarks[2 * k + 1] = 3000.0f - 2.0f * k;
  }
  for (bool extended : {false, true}) {
    for (int count : {142, 194}) {
      const std::vector<float> cut(landmarks.begin(), landmarks.begin() + 2 * count);
      const std::vector<float> out = ConvertOrDie(cut, extended);
      for (int i = 0; i < 107; ++i) {
        EXPECT_EQ(out[2 * i], landmarks[2 * source[i]]) << "output " << i;
        EXPECT_EQ(out[2 * i + 1], landmarks[2 * source[i] + 1]) << "output " << i;
      }
      for (int i = kOut; i < ManualSpotless::kSpotFacePoints; ++i) {
        EXPECT_EQ(out[2 * i], 0.0f);
        EXPECT_EQ(out[2 * i + 1], 0.0f);
      }
    }
  }
}

TEST(FacePointConverterTest, ExtendedForeheadFollowsTheUpperOutline) {
  const std::vector<float> landmarks = Flat(lvtest::SyntheticFrontalFace(), 194);
  const std::vector<float> out = ConvertOrDie(landmarks, true);
  const Vector2 left = At(out, 0);
  const Vector2 right = At(out, 32);
  std::vector<Vector2> a = {left, Mid(At(landmarks, 164), left)};
  for (int k = 164; k >= 153; --k) a.push_back(At(landmarks, k));
  std::vector<Vector2> b;
  for (int k = 153; k >= 142; --k) b.push_back(At(landmarks, k));
  b.push_back(right);
  b.push_back(Mid(At(landmarks, 142), right));
  // A degree-13 polynomial in single precision: about a tenth of a pixel on this face.
  ExpectSamples(out, 107, ReferenceChordSamples(a, 10), 1, 9, 0.25f);
  ExpectSamples(out, 116, ReferenceChordSamples(b, 10), 1, 8, 0.25f);
  // The forehead lies above the eyes and within the outline's width.
  for (int i = 107; i < kOut; ++i) {
    EXPECT_LT(out[2 * i + 1], 620.0f) << i;
    EXPECT_GE(out[2 * i], 199.0f) << i;
    EXPECT_LE(out[2 * i], 801.0f) << i;
  }
}

// The estimated forehead: curve A through output 0, P1 and the top, curve B through the top,
// P2 and output 32.
void ExpectEstimatedForehead(const std::vector<float>& out, Vector2 top) {
  const Vector2 nose = At(out, 73);
  const auto control = [&](Vector2 end) {
    return Vector2{2.0f / 3 * end.x + nose.x / 3 + 0.7f * (top.x - nose.x),
                   2.0f / 3 * end.y + nose.y / 3 + 0.7f * (top.y - nose.y)};
  };
  const std::vector<Vector2> a = {At(out, 0), control(At(out, 0)), top};
  const std::vector<Vector2> b = {top, control(At(out, 32)), At(out, 32)};
  ExpectSamples(out, 107, ReferenceChordSamples(a, 10), 1, 9, 0.01f);
  ExpectSamples(out, 116, ReferenceChordSamples(b, 10), 1, 8, 0.01f);
  EXPECT_NEAR(out[2 * 115], top.x, 0.01f);
  EXPECT_NEAR(out[2 * 115 + 1], top.y, 0.01f);
}

TEST(FacePointConverterTest, ForeheadIsEstimatedWithoutTheExtendedOutline) {
  struct Case {
    int count;
    bool extended;
  };
  const Case cases[] = {{142, false}, {142, true}, {194, false}};
  const lvtest::FaceLandmarks face = lvtest::SyntheticFrontalFace();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " points, extended " << c.extended);
    std::vector<float> landmarks = Flat(face, c.count);
    ASSERT_FALSE(FacePointConverter::IsLayoutSkewed(landmarks.data(), 45));
    const std::vector<float> out = ConvertOrDie(landmarks, c.extended);
    const Vector2 mid = Mid(At(out, 55), At(out, 62));
    const Vector2 chin = At(out, 82);
    ExpectEstimatedForehead(out,
                            {mid.x + 1.757f * (mid.x - chin.x), mid.y + 1.757f * (mid.y - chin.y)});
  }
}

TEST(FacePointConverterTest, SkewedLayoutTakesTheForeheadFromTheOutlineMiddle) {
  std::vector<float> landmarks = Flat(lvtest::SyntheticFrontalFace(), 142);
  landmarks[2 * 18] = landmarks[2 * 109] - 1.0f;  // the eye corner outside the outline
  ASSERT_TRUE(FacePointConverter::IsLayoutSkewed(landmarks.data(), 45));
  const std::vector<float> out = ConvertOrDie(landmarks, false);
  const Vector2 mid = Mid(At(out, 55), At(out, 62));
  const Vector2 base = At(out, 16);
  ExpectEstimatedForehead(out,
                          {base.x + 2.0f * (mid.x - base.x), base.y + 1.8f * (mid.y - base.y)});
}

TEST(FacePointConverterTest, LayoutSkewCases) {
  struct Case {
    const char* name;
    void (*change)(std::vector<float>&);
    int limit;
    bool skewed;
  };
  const Case cases[] = {
      {"frontal face", [](std::vector<float>&) {}, 45, false},
      {"eye corner outside the left outline",
       [](std::vector<float>& p) { p[2 * 18] = p[2 * 109] - 1; }, 45, true},
      {"eye corner outside the right outline",
       [](std::vector<float>& p) { p[2 * 36] = p[2 * 141] + 1; }, 45, true},
      {"nose line level the other way round: no skew test",
       [](std::vector<float>& p) {
         p[2 * 18] = p[2 * 109] - 1;
         std::swap(p[2 * 59], p[2 * 66]);
       },
       45, false},
      {"nose line upright: no skew test",
       [](std::vector<float>& p) {
         p[2 * 18] = p[2 * 109] - 1;
         p[2 * 66] = p[2 * 59];
         p[2 * 66 + 1] = p[2 * 59 + 1] - 40;
       },
       45, false},
      {"lower lip left of the jaw", [](std::vector<float>& p) { p[2 * 89] = p[2 * 120] - 1; }, 45,
       true},
      {"lower lip right of the jaw", [](std::vector<float>& p) { p[2 * 89] = p[2 * 130] + 1; }, 45,
       true},
      {"nose side outside the jaw", [](std::vector<float>& p) { p[2 * 63] = p[2 * 115] - 1; }, 45,
       true},
      {"right outline end three times as far from the eyes",
       [](std::vector<float>& p) { p[2 * 141] = 500 + 3 * 300; }, 45, true},
      {"three times as far is within 3.5 above limit 70",
       [](std::vector<float>& p) { p[2 * 141] = 500 + 3 * 300; }, 71, false},
      {"four times as far is beyond 3.5 above limit 70",
       [](std::vector<float>& p) { p[2 * 141] = 500 + 4 * 300; }, 71, true},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    std::vector<float> landmarks = Flat(lvtest::SyntheticFrontalFace(), 142);
    c.change(landmarks);
    EXPECT_EQ(FacePointConverter::IsLayoutSkewed(landmarks.data(), c.limit), c.skewed) << c.name;
  }
}

TEST(FacePointConverterTest, ResampleCurveReproducesAParabolaFromEndToEnd) {
  // v = 0.02 u (u - 20) across its chord u = 0 .. 20, the chord turned by 30 degrees.
  const double a = std::acos(-1.0) / 6;
  const auto place = [a](double u) {
    const double v = 0.02 * u * (u - 20);
    return Vector2{static_cast<float>(40 + u * std::cos(a) - v * std::sin(a)),
                   static_cast<float>(-7 + u * std::sin(a) + v * std::cos(a))};
  };
  const std::vector<Vector2> input = {place(0), place(4), place(13), place(20)};
  const std::vector<Vector2> out = FacePointConverter::ResampleCurve(input, 10);
  ASSERT_EQ(out.size(), 10u);
  EXPECT_FLOAT_EQ(out.front().x, input.front().x);
  EXPECT_FLOAT_EQ(out.front().y, input.front().y);
  EXPECT_NEAR(out.back().x, input.back().x, 1e-4);
  EXPECT_NEAR(out.back().y, input.back().y, 1e-4);
  for (int k = 0; k < 10; ++k) {
    const Vector2 expected = place(20.0 * k / 9);
    EXPECT_NEAR(out[k].x, expected.x, 1e-3) << k;
    EXPECT_NEAR(out[k].y, expected.y, 1e-3) << k;
  }
  EXPECT_TRUE(FacePointConverter::ResampleCurve({}, 10).empty());
}

TEST(FacePointConverterTest, ConvertRefusesMissingOrShortInput) {
  const std::vector<float> landmarks = Flat(lvtest::SyntheticFrontalFace(), 194);
  struct Case {
    const float* landmarks;
    int count;
    bool withOutput;
  };
  const Case cases[] = {{nullptr, 194, true},          {landmarks.data(), 0, true},
                        {landmarks.data(), -3, true},  {landmarks.data(), 118, true},
                        {landmarks.data(), 141, true}, {landmarks.data(), 194, false}};
  for (const Case& c : cases) {
    std::vector<float> out(2 * ManualSpotless::kSpotFacePoints, 0.0f);
    FacePointConverter converter;
    int32_t count = 0;
    EXPECT_EQ(
        converter.Convert(c.landmarks, c.count, false, c.withOutput ? out.data() : nullptr, count),
        -1)
        << c.count;
    EXPECT_EQ(count, 0);
    for (float v : out) ASSERT_EQ(v, 0.0f);
  }
}

// ---- Face records.

struct FaceSpec {
  int landmarks;
  float boxX = 100.25f;
  float boxY = -3.75f;
  std::vector<std::pair<uint32_t, float>> attributes;
};

LVAI::FaceListHandle MakeFaces(const std::vector<FaceSpec>& specs) {
  LVAI::FaceListHandle list = LVAI::CreateFaceList();
  LVAI::SetFaceCount(list.get(), specs.size());
  const lvtest::FaceLandmarks face = lvtest::SyntheticFrontalFace();
  for (size_t i = 0; i < specs.size(); ++i) {
    const std::vector<float> points = Flat(face, specs[i].landmarks);
    LVAI::SetLandmarks(list.get(), i, points.data(), specs[i].landmarks);
    LVAI::SetBox(list.get(), i, specs[i].boxX, specs[i].boxY, 600, 800);
    for (const auto& [key, value] : specs[i].attributes) {
      LVAI::SetAttributes(list.get(), i, &key, &value, 1);
    }
  }
  return list;
}

TEST(CollectFacesTest, TakesOnlyFacesOfTheFullLayout) {
  struct Case {
    std::vector<int> counts;
    size_t records;
  };
  const Case cases[] = {{{130, 142}, 1}, {{118, 130}, 0}, {{118, 194, 142}, 2}, {{}, 0}};
  for (const Case& c : cases) {
    std::vector<FaceSpec> specs;
    for (int n : c.counts) specs.push_back({n, 100.25f, -3.75f, {}});
    LVAI::FaceListHandle list = MakeFaces(specs);
    std::vector<SpotFace> records(3);
    EXPECT_EQ(CollectFaces(list.get(), true, 2000, 2000, records), c.records > 0);
    if (!c.counts.empty()) {
      EXPECT_EQ(records.size(), c.records);
    }
  }
  std::vector<SpotFace> records;
  EXPECT_FALSE(CollectFaces(nullptr, false, 2000, 2000, records));
}

TEST(CollectFacesTest, RecordCarriesTheConvertedPointsAndTheBoxOrigin) {
  LVAI::FaceListHandle list = MakeFaces({{130, 100.25f, -3.75f, {}}, {194, 100.25f, -3.75f, {}}});
  for (bool extended : {false, true}) {
    std::vector<SpotFace> records;
    ASSERT_TRUE(CollectFaces(list.get(), extended, 2000, 2000, records));
    ASSERT_EQ(records.size(), 1u);
    const std::vector<float> expected =
        ConvertOrDie(Flat(lvtest::SyntheticFrontalFace(), 194), extended);
    EXPECT_EQ(records[0].pointCount, kOut);
    for (int i = 0; i < ManualSpotless::kSpotFacePoints; ++i) {
      ASSERT_EQ(records[0].points[2 * i], expected[2 * i]) << i;
      ASSERT_EQ(records[0].points[2 * i + 1], expected[2 * i + 1]) << i;
    }
    EXPECT_EQ(records[0].x, 100.0f);
    EXPECT_EQ(records[0].y, -3.0f);
  }
}

TEST(CollectFacesTest, AgeAndGenderFromTheAttributes) {
  struct Case {
    std::vector<std::pair<uint32_t, float>> attributes;
    int age;
    int female;
  };
  const Case cases[] = {
      {{{0, 24.5f}, {3, 0.2f}, {4, 0.8f}}, 25, 1},
      {{{0, 24.4f}, {3, 0.8f}, {4, 0.2f}}, 24, 0},
      {{{0, 61.0f}, {3, 0.5f}, {4, 0.5f}}, 61, 0},
      {{{4, 0.1f}}, 30, 1},
      {{{3, 0.1f}}, 30, 0},
      {{}, 30, 0},
  };
  for (const Case& c : cases) {
    LVAI::FaceListHandle list = MakeFaces({{142, 10, 10, c.attributes}});
    std::vector<SpotFace> records;
    ASSERT_TRUE(CollectFaces(list.get(), false, 2000, 2000, records));
    EXPECT_EQ(records[0].age, c.age);
    EXPECT_EQ(records[0].female, c.female);
  }
}

TEST(CollectFacesTest, SizeStaysInsideTheImageAndEven) {
  // Converted points 33, 42 and 98 (brow ends, lower lip middle) of the synthetic face:
  // x 300 .. 700, y 545 .. 945, so the extent is 401 x 401.
  struct Case {
    float x, y;
    int width, height;
    float recordWidth, recordHeight;
  };
  const Case cases[] = {
      {100, 50, 2000, 2000, 400, 400},  // the extent, made even
      {700, 50, 1001, 2000, 300, 400},  // cut at the right edge: 301, made even
      {700, 1700, 1200, 1999, 400, 298},
      {1300, 50, 1200, 2000, 0, 400},  // a box beyond the edge has no width
  };
  for (const Case& c : cases) {
    LVAI::FaceListHandle list = MakeFaces({{142, c.x, c.y, {}}});
    std::vector<SpotFace> records;
    ASSERT_TRUE(CollectFaces(list.get(), false, c.width, c.height, records));
    EXPECT_EQ(records[0].width, c.recordWidth) << c.x << "," << c.y;
    EXPECT_EQ(records[0].height, c.recordHeight) << c.x << "," << c.y;
    if (c.x < c.width) {
      EXPECT_LE(records[0].x + records[0].width, static_cast<float>(c.width));
    }
    EXPECT_LE(records[0].y + records[0].height, static_cast<float>(c.height));
  }
}

}  // namespace

/*
 * Checks the functions that clear facial features out of a skin mask, and the steps that later
 * edit that mask around the nose. A Face holds synthetic landmarks and a Mask a plane that
 * normally starts at 255, meaning skin; a test runs a function over the plane and then reads
 * pixels whose positions it derives from the same landmarks, so the expectations move with the
 * geometry. Cleared pixels are 0 and y grows downward. Loops over the whole plane bound some of
 * the edits, and degenerate or invalid input has to leave the plane as it was.
 */
#include "face/blemish/ProtectMask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "tests/face/blemish/BlemishWorkPoints.h"

namespace {

using ManualSpotless::AddBrowPolygons;
using ManualSpotless::AddChinPolygons;
using ManualSpotless::AddEyePolygons;
using ManualSpotless::AddMouthPolygons;
using ManualSpotless::BuildProtectMask;
using ManualSpotless::ClearNostrils;
using ManualSpotless::ClipToFaceOutline;
using ManualSpotless::MarkNoseBridge;
using ManualSpotless::ProtectContours;
using ManualSpotless::ProtectNoseRegion;
using ManualSpotless::RestrictToBlackheadRegion;

// The synthetic face at 0.6 of its size, its outline 30 ... 390 wide and 30 ... 570 high.
constexpr int kWidth = 420;
constexpr int kHeight = 600;
constexpr float kScale = 0.6f;
// A larger origin moves the face up and left in the plane; the tests that need it to cross the
// edge pass (330, 350) or (300, 250) instead.
constexpr float kOrigin = 150.0f;

// Held in float so that derived positions such as midpoints are not rounded until a pixel is read.
struct P {
  float x;
  float y;
};

// Landmarks in one interleaved array, x before y: point 82 sits at elements 164 and 165. Indices
// are not range-checked. data() points into the vector, so the Face must outlive the use of that
// pointer; set() writes in place and keeps it valid.
struct Face {
  std::vector<float> points;

  explicit Face(float originX = kOrigin, float originY = kOrigin)
      : points(BlemishFixture::SyntheticWorkPoints(kScale, originX, originY)) {}
  P at(int i) const { return {points[2 * i], points[2 * i + 1]}; }
  void set(int i, float x, float y) {
    points[2 * i] = x;
    points[2 * i + 1] = y;
  }
  const float* data() const { return points.data(); }
};

P Mid(P a, P b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }
// f is not confined to 0 ... 1: 0 gives from, 1 gives to, and a larger value goes on past to.
// Between x 10 and x 20, 1.25 gives 22.5. The tests use this to step just beyond a landmark as
// seen from a centre.
P Along(P from, P to, float f) {
  return {from.x + f * (to.x - from.x), from.y + f * (to.y - from.y)};
}

// Owns its pixels, with rows packed at exactly width bytes, so (x, y) is at y * width + x. Pixel
// access has no bounds check.
struct Mask {
  int width;
  int height;
  std::vector<uint8_t> bytes;

  Mask(int w = kWidth, int h = kHeight, uint8_t value = 255)
      : width(w), height(h), bytes(std::size_t(w) * h, value) {}
  uint8_t* data() { return bytes.data(); }
  uint8_t& at(int x, int y) { return bytes[std::size_t(y) * width + x]; }
  uint8_t at(int x, int y) const { return bytes[std::size_t(y) * width + x]; }
  // The pixel nearest to a point.
  uint8_t at(P p) const {
    // With the default rounding mode ties go to the even pixel, 12.5 to 12. The point must round
    // to a pixel inside the plane.
    return at(static_cast<int>(std::lrint(p.x)), static_cast<int>(std::lrint(p.y)));
  }
  // A header over bytes, not a copy: what a function writes through it shows up in this Mask, and
  // it must not be used after the Mask is gone.
  cv::Mat mat() { return cv::Mat(height, width, CV_8UC1, bytes.data()); }
};

// Starts from a plane full of skin, so a 0 in the result was written by BuildProtectMask.
// EXPECT_TRUE is needed here because gtest's fatal ASSERT macros work only in functions returning
// void; after a failure the mask is still returned.
Mask Protect(const Face& face, bool female) {
  Mask mask;
  EXPECT_TRUE(BuildProtectMask(mask.data(), female, 0, face.data(), kWidth, kHeight, 0));
  return mask;
}

// Mean of count consecutive landmarks: (33, 9) averages 33 to 41. count must not be 0, since it is
// the divisor.
P Centroid(const Face& face, int first, int count) {
  P sum{0, 0};
  for (int i = first; i < first + count; ++i) {
    sum.x += face.at(i).x;
    sum.y += face.at(i).y;
  }
  return {sum.x / count, sum.y / count};
}

TEST(ProtectMaskTest, FeaturesAreClearedAndSkinKept) {
  const Face face;
  const Mask mask = Protect(face, true);
  // Midpoint between the wing points 78 and 86. The wing probes lie at 1.25 times the way from
  // here to each wing point, so they fail if the nose is cleared only as far as its landmarks.
  const P v = Mid(face.at(78), face.at(86));
  struct Probe {
    const char* what;
    P at;
    uint8_t expected;
  };
  // The bridge lies between areas that are cleared and must still read 255. The chin row holds
  // because this mask is built with the female flag set.
  const Probe probes[] = {
      {"brow A", Centroid(face, 33, 9), 0},
      {"brow B", Centroid(face, 42, 9), 0},
      {"eye A", face.at(60), 0},
      {"eye B", face.at(71), 0},
      {"lips", Mid(face.at(91), face.at(98)), 0},
      {"mouth corner A", face.at(87), 0},
      {"mouth corner B", face.at(95), 0},
      {"nose wing A", Along(v, face.at(78), 1.25f), 0},
      {"nose wing B", Along(v, face.at(86), 1.25f), 0},
      {"nose tip", face.at(82), 0},
      {"nostril A", face.at(81), 0},
      {"nostril B", face.at(83), 0},
      {"below the nose", Mid(face.at(82), face.at(91)), 0},
      {"nose bridge", Mid(face.at(76), face.at(77)), 255},
      {"cheek A", Mid(face.at(3), face.at(82)), 255},
      {"cheek B", Mid(face.at(29), face.at(82)), 255},
      {"forehead", Mid(face.at(115), face.at(73)), 255},
      {"chin of a female face", Mid(face.at(16), face.at(98)), 255},
  };
  for (const Probe& probe : probes) {
    EXPECT_EQ(mask.at(probe.at), probe.expected) << probe.what;
  }
}

TEST(ProtectMaskTest, ChinIsClearedOnlyWithoutTheFemaleFlag) {
  const Face face;
  const Mask female = Protect(face, true);
  const Mask male = Protect(face, false);
  for (const int jaw : {12, 16, 20}) {
    const P chin = Mid(face.at(jaw), face.at(98));
    EXPECT_EQ(female.at(chin), 255) << jaw;
    EXPECT_EQ(male.at(chin), 0) << jaw;
  }

  // The two masks differ only by chin pixels cleared on the male face.
  ProtectContours chin;
  // The polygons are built a second time on their own, to learn where the two masks are allowed to
  // differ.
  AddChinPolygons(kWidth, kHeight, face.data(), chin, false);
  ASSERT_EQ(chin.size(), 2u);
  std::vector<cv::Point> all;
  for (const auto& polygon : chin) all.insert(all.end(), polygon.begin(), polygon.end());
  // For integer points the rectangle spans max - min + 1 pixels, so contains(), which excludes the
  // far edge, still accepts the outermost vertices.
  const cv::Rect box = cv::boundingRect(all);
  int changed = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (female.at(x, y) == male.at(x, y)) continue;
      ++changed;
      ASSERT_EQ(male.at(x, y), 0) << x << "," << y;
      ASSERT_TRUE(box.contains(cv::Point(x, y))) << x << "," << y;
    }
  }
  // Without a minimum the loop would also pass for two identical masks.
  EXPECT_GT(changed, 1000);
}

TEST(ProtectMaskTest, PolygonListsNeedAPlaneAndPointsAndTheChinAFaceWithoutTheFemaleFlag) {
  const Face face;
  using AddFunction = void (*)(int, int, const float*, ProtectContours&, bool);
  // Captureless lambdas bring the first three functions to the signature of AddChinPolygons by
  // dropping the flag. The order matters: the loop below treats index 3 as the chin.
  const AddFunction functions[] = {
      [](int w, int h, const float* p, ProtectContours& c, bool) { AddBrowPolygons(w, h, p, c); },
      [](int w, int h, const float* p, ProtectContours& c, bool) { AddEyePolygons(w, h, p, c); },
      [](int w, int h, const float* p, ProtectContours& c, bool) { AddMouthPolygons(w, h, p, c); },
      AddChinPolygons};
  // polygons is the number the brow, eye and mouth functions each have to add, chinPolygons the
  // number for the chin.
  struct Case {
    int width;
    int height;
    const float* points;
    bool female;
    std::size_t polygons;
    std::size_t chinPolygons;
  };
  const Case cases[] = {
      {kWidth, kHeight, face.data(), false, 2, 2}, {kWidth, kHeight, face.data(), true, 2, 0},
      {0, kHeight, face.data(), false, 0, 0},      {kWidth, 0, face.data(), false, 0, 0},
      {-3, -3, face.data(), false, 0, 0},          {kWidth, kHeight, nullptr, false, 0, 0}};
  for (const Case& c : cases) {
    for (std::size_t f = 0; f < 4; ++f) {
      ProtectContours contours{{cv::Point(1, 1)}};  // appended to, never replaced
      functions[f](c.width, c.height, c.points, contours, c.female);
      // The 1 is the contour already in the list. With the female flag set, the first three
      // functions must end at 1 + 2 = 3 and the chin at 1 + 0 = 1.
      EXPECT_EQ(contours.size(), 1 + (f == 3 ? c.chinPolygons : c.polygons)) << f;
      EXPECT_EQ(contours[0], std::vector<cv::Point>{cv::Point(1, 1)});
    }
  }
}

TEST(ProtectMaskTest, FeaturePolygonsReachTheirScaledVertices) {
  const Face face;
  const Mask mask = Protect(face, true);
  // Mean of both closed lip halves: 87, 95, 91 and 98 count twice.
  P lips{0, 0};
  // Eighteen entries, nine for each lip half. Dividing every term by 18 makes the running sum the
  // mean, with the repeated points weighing double.
  for (const int i : {87, 88, 89, 90, 91, 98, 99, 100, 87, 95, 94, 93, 92, 91, 98, 97, 96, 95}) {
    lips.x += face.at(i).x / 18;
    lips.y += face.at(i).y / 18;
  }
  // factor is how far the polygon's vertex lies from centre, in units of the distance to the
  // landmark; margin is the tolerance in the same units.
  struct Vertex {
    const char* what;
    int point;
    P centre;
    float factor;
    float margin;
  };
  // The eyes scale about a single landmark, 60 or 71, while a brow vertex scales about the
  // midpoint of a pair of brow points, so its centre changes along the brow.
  const Vertex vertices[] = {
      {"eye A outer corner", 51, face.at(60), 2.0f, 0.1f},
      {"eye A inner corner", 55, face.at(60), 2.0f, 0.1f},
      {"eye B inner corner", 62, face.at(71), 2.0f, 0.1f},
      {"eye B outer corner", 66, face.at(71), 2.0f, 0.1f},
      {"brow A outer end", 33, Mid(face.at(34), face.at(41)), 1.3f, 0.15f},
      {"brow B outer end", 42, Mid(face.at(43), face.at(50)), 1.3f, 0.15f},
      {"brow A upper edge", 35, Mid(face.at(35), face.at(40)), 1.5f, 0.2f},
      {"brow B lower edge", 49, Mid(face.at(44), face.at(49)), 1.5f, 0.2f},
      {"mouth corner A", 87, lips, 1.3f, 0.1f},
      {"mouth corner B", 95, lips, 1.3f, 0.1f},
  };
  ASSERT_GT(sizeof(vertices) / sizeof(vertices[0]), 0u);
  for (const Vertex& v : vertices) {
    // The two probes bracket the polygon's edge. For an eye corner with factor 2.0 and margin 0.1,
    // the pixel at 1.9 must be cleared and the one at 2.1 must still be skin, which catches a
    // wrong factor in either direction.
    EXPECT_EQ(mask.at(Along(v.centre, face.at(v.point), v.factor - v.margin)), 0) << v.what;
    EXPECT_EQ(mask.at(Along(v.centre, face.at(v.point), v.factor + v.margin)), 255) << v.what;
  }
}

TEST(ProtectMaskTest, SnappedVerticesAreClampedAndRoundedHalfToEven) {
  // Eye A about (10, 10) in a 30 x 20 plane; vertex k is scaled by 2.0, 2.4, 2.4, 2.4, 2.0,
  // 1.9, 1.9, 1.9.
  std::vector<float> points(2 * BlemishFixture::kWorkPointCount, 10.0f);
  // Landmarks not set below stay at (10, 10), the same place as the centre. Scaling a zero offset
  // leaves it there, which is why the last two expected vertices are (10, 10).
  const auto set = [&](int i, float x, float y) {
    points[2 * i] = x;
    points[2 * i + 1] = y;
  };
  set(51, 11.25f, 10.0f);   // 12.5 -> 12
  set(52, 10.0f, -5.0f);    // y -26 -> 0
  set(53, 30.0f, 10.0f);    // x 58 -> 29
  set(54, 10.0f, 30.0f);    // y 58 -> 19
  set(55, 11.75f, 11.25f);  // (13.5, 12.5) -> (14, 12)
  set(56, 10.5f, 10.5f);    // 10.95 -> 11
  ProtectContours contours;
  AddEyePolygons(30, 20, points.data(), contours);
  ASSERT_EQ(contours.size(), 2u);
  ASSERT_EQ(contours[0].size(), 8u);
  // The fifth vertex tells the rounding rules apart: 10 + 2.0 * 1.75 = 13.5 goes up to 14, but 10
  // + 2.0 * 1.25 = 12.5 goes down to 12, where rounding halves up would give 13. These offsets are
  // exact in float, so both are true ties.
  const std::vector<cv::Point> expected{{12, 10}, {10, 0},  {29, 10}, {10, 19},
                                        {14, 12}, {11, 11}, {10, 10}, {10, 10}};
  EXPECT_EQ(contours[0], expected);
}

TEST(ProtectMaskTest, FeatureVerticesStayInThePlaneWhenTheFaceIsPartlyOutside) {
  // The face shifted up and left so that the left outline, a brow and an eye leave the plane.
  const Face face(330.0f, 350.0f);
  using AddFunction = void (*)(int, int, const float*, ProtectContours&);
  // The chin needs the flag off, or it would add no polygon and fail the size check below.
  const AddFunction functions[] = {
      AddBrowPolygons, AddEyePolygons, AddMouthPolygons,
      [](int w, int h, const float* p, ProtectContours& c) { AddChinPolygons(w, h, p, c, false); }};
  // Counts vertices on column 0 or row 0. The check after the loops makes sure the shifted face
  // really was clamped; a face wholly inside would meet the range checks without testing anything.
  int clampedVertices = 0;
  for (const AddFunction add : functions) {
    ProtectContours contours;
    add(kWidth, kHeight, face.data(), contours);
    ASSERT_EQ(contours.size(), 2u);
    for (const auto& polygon : contours) {
      for (const cv::Point& p : polygon) {
        EXPECT_TRUE(p.x >= 0 && p.x < kWidth && p.y >= 0 && p.y < kHeight) << p;
        clampedVertices += p.x == 0 || p.y == 0;
      }
    }
  }
  EXPECT_GT(clampedVertices, 0);
}

TEST(ProtectMaskTest, OutlineVerticesOutsideThePlaneAreClampedToItsEdge) {
  // A diamond whose left tip lies 20 pixels left of the plane: clamped onto column 0, it keeps
  // only its tip pixel there, where the unclamped diamond would keep rows 9 ... 21.
  std::vector<float> points(2 * BlemishFixture::kWorkPointCount, 0.0f);
  const auto set = [&](int i, float x, float y) {
    points[2 * i] = x;
    points[2 * i + 1] = y;
  };
  // Landmark numbers in contour order: 0 to 32, then 123 back down to 107, so that 33 + 17 = 50
  // vertices run once round the face. corner() below takes a position in this list, not a landmark
  // number.
  std::vector<int> order;
  for (int i = 0; i <= 32; ++i) order.push_back(i);
  for (int i = 123; i >= 107; --i) order.push_back(i);
  ASSERT_EQ(order.size(), 50u);
  // The left tip, then the top, right and bottom corners, each repeated.
  const auto corner = [](std::size_t j) -> P {
    if (j == 0) return {-20.0f, 15.0f};
    if (j <= 16) return {10.0f, 5.0f};
    if (j <= 33) return {30.0f, 15.0f};
    return {10.0f, 25.0f};
  };
  for (std::size_t j = 0; j < order.size(); ++j) set(order[j], corner(j).x, corner(j).y);
  set(73, 5.0f, 15.0f);
  Mask mask(40, 30);
  cv::Mat mat = mask.mat();
  // A factor of 1.0 leaves the vertices where they were set, so clamping alone changes the
  // diamond.
  ASSERT_TRUE(ClipToFaceOutline(mat, 40, 30, points.data(), 1.0f));
  EXPECT_EQ(mask.at(0, 15), 255);
  // All four rows fall in 9 ... 21, so skin in them would mean that the line to the unclamped tip
  // had been drawn.
  for (const int y : {10, 12, 18, 20}) EXPECT_EQ(mask.at(0, y), 0) << y;
  EXPECT_EQ(mask.at(5, 15), 255);
  EXPECT_EQ(mask.at(10, 6), 255);
  EXPECT_EQ(mask.at(35, 15), 0);
  EXPECT_EQ(mask.at(10, 28), 0);
}

TEST(ProtectMaskTest, MaskIsCutToTheShrunkFaceOutline) {
  const Face face;
  const Mask mask = Protect(face, true);
  const P centre = face.at(73);
  const int outline[] = {0, 4, 8, 16, 24, 28, 32, 109, 113, 115, 117, 121};
  for (const int i : outline) {
    // Seen from landmark 73, skin must reach 0.95 of the way to each tested outline point and be
    // gone at 0.99, so the outline's shrink factor is held between the two.
    EXPECT_EQ(mask.at(Along(centre, face.at(i), 0.95f)), 255) << i;
    EXPECT_EQ(mask.at(Along(centre, face.at(i), 0.99f)), 0) << i;
  }
}

TEST(ProtectMaskTest, FaceCrossingThePlaneEdgeWritesOnlyInsideThePlane) {
  const Face face(300.0f, 250.0f);
  // Bytes kept on each side of the plane, nearly ten rows of 420, to catch writes that run off its
  // start or end.
  const int guard = 4096;
  // 77 is neither 0 nor 255, the values these calls work with, so a stray write shows.
  std::vector<uint8_t> memory(kWidth * kHeight + 2 * guard, 77);
  uint8_t* mask = memory.data() + guard;
  for (const bool female : {true, false}) {
    // Refilled on each pass, because the calls below leave the plane mostly cleared.
    std::fill(mask, mask + kWidth * kHeight, 255);
    ASSERT_TRUE(BuildProtectMask(mask, female, 0, face.data(), kWidth, kHeight, 0));
    // The clamped outline keeps the skin along the left edge below the eye.
    EXPECT_EQ(mask[std::lrint(face.at(3).y) * kWidth], 255);
    // These three run one after another on the mask just built, so a write outside by any of them
    // would show in the guards checked at the end.
    ASSERT_TRUE(MarkNoseBridge(mask, kWidth, kHeight, face.data(), 0));
    ASSERT_TRUE(RestrictToBlackheadRegion(mask, face.data(), kWidth, kHeight));
    ASSERT_TRUE(ClearNostrils(mask, kWidth, kHeight, face.data(), 0));
  }
  for (int i = 0; i < guard; ++i) {
    ASSERT_EQ(memory[i], 77) << i;
    ASSERT_EQ(memory[guard + kWidth * kHeight + i], 77) << i;
  }
}

TEST(ProtectMaskTest, NoseIsClearedAndTheBridgeKeepsOnlyEarlierSkin) {
  const Face face;
  // The result on unbroken skin serves as the reference for the holed mask further down.
  Mask full;
  cv::Mat fullMat = full.mat();
  ProtectNoseRegion(fullMat, face.data());
  const P bridge = Mid(face.at(76), face.at(77));
  const P v = Mid(face.at(78), face.at(86));
  EXPECT_EQ(full.at(bridge), 255);
  EXPECT_EQ(full.at(Along(v, face.at(78), 1.25f)), 0);
  EXPECT_EQ(full.at(face.at(82)), 0);

  // A hole in the skin on the bridge stays: there the bridge only keeps what was skin.
  Mask holed;
  const int bx = static_cast<int>(std::lrint(bridge.x));
  const int by = static_cast<int>(std::lrint(bridge.y));
  for (int y = by - 3; y <= by + 3; ++y) {
    for (int x = bx - 3; x <= bx + 3; ++x) holed.at(x, y) = 0;
  }
  // Copied before the call, which writes through holedMat into holed itself.
  const Mask before = holed;
  cv::Mat holedMat = holed.mat();
  ProtectNoseRegion(holedMat, face.data());
  EXPECT_EQ(holed.at(bridge), 0);
  for (std::size_t i = 0; i < holed.bytes.size(); ++i) {
    // With bytes of 0 or 255 the AND is an intersection: a pixel is skin only if it was skin
    // before and also survives on a full mask. The edit therefore never turns a cleared pixel back
    // into skin, on the bridge or elsewhere.
    ASSERT_EQ(holed.bytes[i], full.bytes[i] & before.bytes[i]) << i;
  }
}

TEST(ProtectMaskTest, DegenerateNoseBoxSkipsTheNoseEdits) {
  struct Case {
    const char* what;
    float dx;
    float dy;
    bool collapse;
  };
  const Case cases[] = {{"box of no width", 0, 0, true},
                        {"box left of the plane", -600, 0, false},
                        {"box above the plane", 0, -700, false},
                        {"box right of the plane", 600, 0, false}};
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    Face face;
    // The shifts exceed the plane's 420 x 600, so the moved nose lies wholly outside it. Points 73
    // to 92 move together and the nose keeps its shape.
    for (int i = 73; i <= 92; ++i) face.set(i, face.at(i).x + c.dx, face.at(i).y + c.dy);
    if (c.collapse) {
      // Putting these three on the nose tip takes away the box's width.
      for (const int i : {73, 79, 85}) face.set(i, face.at(82).x, face.at(82).y);
    }
    Mask mask;
    cv::Mat mat = mask.mat();
    ProtectNoseRegion(mat, face.data());
    // The mask began at 255 throughout, so a full count means nothing was cleared.
    EXPECT_EQ(std::count(mask.bytes.begin(), mask.bytes.end(), 255),
              static_cast<long>(mask.bytes.size()))
        << c.what;
  }
}

TEST(ProtectMaskTest, NostrilSquareTakesTheFallbackSideWithin8Pixels) {
  // Nostril A is 81 beside wing point 80, nostril B is 83 beside 84; the tip 82 lies at 210.
  struct Case {
    const char* what;
    int nostril;
    int wing;
    float dx;      // nostril x minus wing x
    float otherX;  // x of 79 (A) or 85 (B), which moves the wing midpoint
    int halfSide;
  };
  // Half the square's side is 1.5 times a horizontal distance, truncated: 9 pixels give 13.5, so
  // 13. Within 8 pixels of the wing the larger of two other distances is used. In the third row
  // the nostril is at 192 + 5 = 197 and the wing midpoint at (150 + 192) / 2 = 171, 26 away
  // against 13 to the tip, giving 39. With 183 the midpoint is 187.5, only 9.5 away, so the tip
  // decides and 19.5 becomes 19.
  const Case cases[] = {
      {"A, 9 pixels from 80", 81, 80, 9.0f, 183.0f, 13},                        // 1.5 * 9
      {"A, 5 pixels: the tip is farther", 81, 80, 5.0f, 183.0f, 19},            // 1.5 * |197 - 210|
      {"A, 5 pixels: the wing midpoint is farther", 81, 80, 5.0f, 150.0f, 39},  // 1.5 * 26
      {"B, 9 pixels from 84", 83, 84, -9.0f, 237.0f, 13},
      {"B, 5 pixels: the tip is farther", 83, 84, -5.0f, 237.0f, 19},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    Face face;
    const bool a = c.nostril == 81;
    // 18 pixels to either side of the tip at 210, so the rows for A and B mirror each other.
    const float wingX = a ? 192.0f : 228.0f;
    face.set(82, 210.0f, 390.0f);
    face.set(c.wing, wingX, 399.0f);
    face.set(c.nostril, wingX + c.dx, 395.0f);
    face.set(a ? 79 : 85, c.otherX, 387.0f);
    Mask mask;
    cv::Mat mat = mask.mat();
    ProtectNoseRegion(mat, face.data());
    const int x = static_cast<int>(wingX + c.dx);
    const int k = c.halfSide;
    // The square is centred on the nostril and both ends count, making it 2k + 1 pixels wide and
    // high.
    for (int yy = 395 - k; yy <= 395 + k; ++yy) {
      for (int xx = x - k; xx <= x + k; ++xx) ASSERT_EQ(mask.at(xx, yy), 0) << c.what;
    }
    // Beside the square's lower outer corner, below the nose, the skin stays.
    const int outside = a ? x - k - 2 : x + k + 2;
    // Two columns past the square on the side away from the tip, one row above its lower edge.
    EXPECT_EQ(mask.at(outside, 395 + k - 1), 255) << c.what;
  }
}

TEST(ProtectMaskTest, ParallelConstructionLinesMeetAtTheOrigin) {
  // The cheek corner X1 is where the line from jaw point 6 to the tip 82 meets the line from
  // 3 to the mouth corner 87; with both lines parallel it is (0, 0), pulling the polygon's
  // lower edge to the plane's corner.
  Face face;
  // Whole-number positions, so that the directions compared below are exact in float.
  face.set(82, 210.0f, 390.0f);
  face.set(6, 60.0f, 450.0f);
  face.set(3, 40.0f, 380.0f);
  Mask crossing;
  ASSERT_TRUE(RestrictToBlackheadRegion(crossing.data(), face.data(), kWidth, kHeight));
  EXPECT_EQ(crossing.at(0, 0), 0);

  // Point 87 becomes point 3 plus the step from 6 to 82: (40 + 150, 380 - 60) = (190, 320). The
  // two lines then have equal directions, not merely close ones.
  face.set(87, 40.0f + (210.0f - 60.0f), 380.0f + (390.0f - 450.0f));
  Mask parallel;
  ASSERT_TRUE(RestrictToBlackheadRegion(parallel.data(), face.data(), kWidth, kHeight));
  // (0, 0) is now a corner of the polygon and keeps its skin, whereas the crossing lines left it
  // cleared.
  EXPECT_EQ(parallel.at(0, 0), 255);
  EXPECT_EQ(parallel.at(Mid(face.at(73), face.at(82))), 255);
}

TEST(ProtectMaskTest, BlackheadRegionKeepsOnlyTheNoseAndCheeks) {
  const Face face;
  Mask mask;
  const P cheek = Mid(face.at(3), face.at(82));
  const int hx = static_cast<int>(std::lrint(cheek.x)) + 10;
  const int hy = static_cast<int>(std::lrint(cheek.y));
  // A hole ten pixels beside the cheek probe, far enough not to disturb it. It must still be 0 at
  // the end, since the function may only remove skin and not restore it.
  mask.at(hx, hy) = 0;
  ASSERT_TRUE(RestrictToBlackheadRegion(mask.data(), face.data(), kWidth, kHeight));
  struct Probe {
    const char* what;
    P at;
    uint8_t expected;
  };
  const Probe probes[] = {
      {"cheek A", cheek, 255},
      {"cheek B", Mid(face.at(29), face.at(82)), 255},
      {"nose", Mid(face.at(76), face.at(77)), 255},
      {"eye", face.at(60), 0},
      {"forehead", face.at(115), 0},
      {"lips", Mid(face.at(91), face.at(98)), 0},
      {"chin", Mid(face.at(16), face.at(98)), 0},
      {"side of the face", Mid(face.at(0), face.at(60)), 0},
      {"background", {5.0f, 5.0f}, 0},
  };
  for (const Probe& probe : probes) EXPECT_EQ(mask.at(probe.at), probe.expected) << probe.what;
  EXPECT_EQ(mask.at(hx, hy), 0);

  // Only pixels of the polygon's box remain.
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (mask.at(x, y) == 0) continue;
      // The bounds are truncated to whole pixels. The top is at landmark 73 and the sides at 3 and
      // 29; the lower side is covered by the lip and chin probes instead.
      ASSERT_GE(y, static_cast<int>(face.at(73).y)) << x << "," << y;
      ASSERT_GE(x, static_cast<int>(face.at(3).x)) << x << "," << y;
      ASSERT_LE(x, static_cast<int>(face.at(29).x)) << x << "," << y;
    }
  }
}

TEST(ProtectMaskTest, MarkNoseBridgeWritesTheValueGiven) {
  const Face face;
  const P p74 = face.at(74), p75 = face.at(75), p81 = face.at(81), p83 = face.at(83);
  const P centre{(p74.x + p75.x + p81.x + p83.x) / 4, (p74.y + p75.y + p81.y + p83.y) / 4};
  const float minX = std::min({p74.x, p75.x, p81.x, p83.x});
  const float maxX = std::max({p74.x, p75.x, p81.x, p83.x});
  // None of these equals the background of 128, so each pixel written can be told from an
  // untouched one and is counted below.
  const uint8_t values[] = {0, 77, 255};
  for (const uint8_t value : values) {
    Mask mask(kWidth, kHeight, 128);
    ASSERT_TRUE(MarkNoseBridge(mask.data(), kWidth, kHeight, face.data(), value));
    EXPECT_EQ(mask.at(centre), value);
    int changed = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (mask.at(x, y) == 128) continue;
        ++changed;
        ASSERT_EQ(mask.at(x, y), value);
        // The marked area has to stay within the box of landmarks 74, 75, 81 and 83.
        ASSERT_TRUE(x >= minX && x <= maxX && y >= p74.y && y <= p81.y) << x << "," << y;
      }
    }
    EXPECT_GT(changed, 50) << int(value);
  }
}

TEST(ProtectMaskTest, ClearNostrilsFillsBothTrianglesWithTheColour) {
  Face face;
  // Vertices at .9 of a pixel: truncated, the triangles start at pixel (100, 100).
  face.set(80, 100.9f, 100.9f);
  face.set(81, 120.9f, 100.9f);
  face.set(84, 160.9f, 100.9f);
  face.set(83, 140.9f, 100.9f);
  face.set(82, 130.9f, 130.9f);
  // The second colour shows that the argument is written and not a fixed 0.
  for (const uint8_t colour : {uint8_t{0}, uint8_t{90}}) {
    Mask mask;
    ASSERT_TRUE(ClearNostrils(mask.data(), kWidth, kHeight, face.data(), colour));
    EXPECT_EQ(mask.at(110, 105), colour);
    EXPECT_EQ(mask.at(150, 105), colour);
    // Rounding to nearest would move this corner to (101, 101) and leave (100, 100) at 255.
    EXPECT_EQ(mask.at(100, 100), colour);
    EXPECT_EQ(mask.at(160, 100), colour);
    EXPECT_EQ(mask.at(130, 101), 255);  // between the two triangles
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // The lowest vertex at 130.9 truncates to row 130, so the box ends there and no pixel
        // outside it may change.
        if (x >= 100 && x <= 160 && y >= 100 && y <= 130) continue;
        ASSERT_EQ(mask.at(x, y), 255) << x << "," << y;
      }
    }
  }
}

TEST(ProtectMaskTest, BadInputIsRefusedWithNothingWritten) {
  const Face good;
  // Each bad value sits in a different landmark, and all four functions must refuse it wherever it
  // is. ClearNostrils, for one, has to reject a NaN in point 40 although its triangles are shaped
  // by points 80 to 84.
  Face nan;
  nan.set(40, std::numeric_limits<float>::quiet_NaN(), 10.0f);
  Face infinite;
  infinite.set(123, 10.0f, std::numeric_limits<float>::infinity());
  Face far;
  // 2e9 is above 2^30, about 1.07e9, but would still fit a 32-bit int, so this tests the limit
  // itself and not an overflowing conversion.
  far.set(82, 2e9f, 10.0f);
  struct Case {
    const char* what;
    bool mask;
    const float* points;
    int width;
    int height;
  };
  const Case cases[] = {
      {"no mask", false, good.data(), kWidth, kHeight},
      {"no points", true, nullptr, kWidth, kHeight},
      {"width 0", true, good.data(), 0, kHeight},
      {"height 0", true, good.data(), kWidth, 0},
      {"negative width", true, good.data(), -4, kHeight},
      {"a NaN point", true, nan.data(), kWidth, kHeight},
      {"an infinite point", true, infinite.data(), kWidth, kHeight},
      {"a point beyond 2^30", true, far.data(), kWidth, kHeight},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    // Allocated at full size for every case, even where the width or height passed is 0 or
    // negative, so there is always a whole plane to check afterwards.
    Mask mask;
    uint8_t* m = c.mask ? mask.data() : nullptr;
    EXPECT_FALSE(BuildProtectMask(m, false, 0, c.points, c.width, c.height, 0)) << c.what;
    EXPECT_FALSE(MarkNoseBridge(m, c.width, c.height, c.points, 0)) << c.what;
    EXPECT_FALSE(RestrictToBlackheadRegion(m, c.points, c.width, c.height)) << c.what;
    EXPECT_FALSE(ClearNostrils(m, c.width, c.height, c.points, 0)) << c.what;
    EXPECT_EQ(std::count(mask.bytes.begin(), mask.bytes.end(), 255),
              static_cast<long>(mask.bytes.size()))
        << c.what;
  }

  Mask mask;
  cv::Mat mat = mask.mat();
  // The matrix is one column narrower than the width passed, and that mismatch has to be refused.
  EXPECT_FALSE(ClipToFaceOutline(mat, kWidth + 1, kHeight, good.data(), 0.97f));
  EXPECT_FALSE(ClipToFaceOutline(mat, kWidth, kHeight, nullptr, 0.97f));
  // The size is right here and only the 16-bit pixel type is wrong.
  cv::Mat wide(kHeight, kWidth, CV_16UC1, cv::Scalar(255));
  EXPECT_FALSE(ClipToFaceOutline(wide, kWidth, kHeight, good.data(), 0.97f));
  EXPECT_EQ(std::count(mask.bytes.begin(), mask.bytes.end(), 255),
            static_cast<long>(mask.bytes.size()));
}

}  // namespace

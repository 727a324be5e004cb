/*
 * Turns face points into filled polygons and applies them to a byte mask in place. The Add
 * functions append contours to a list without drawing, which lets BuildProtectMask decide when
 * they are painted. Regions to keep are drawn in 255 on a zeroed scratch plane and combined with
 * the mask by a bitwise AND, while features to exclude are painted straight into it. The functions
 * that take a raw mask pointer check the mask, size and points first, so a refused call leaves the
 * mask untouched.
 */
#include "face/blemish/ProtectMask.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <new>

#include <opencv2/imgproc.hpp>

#include "core/CurveGeometry.h"
#include "face/blemish/PimpleEliminator.h"

namespace ManualSpotless {

namespace {

// Coordinates are kept within +-2^30 before any conversion to int; OpenCV's drawing clips far
// larger polygons, and no work plane comes near this size.
constexpr double kCoordinateLimit = 1073741824.0;

// Intersections whose determinant is at most this in magnitude count as parallel.
constexpr double kParallelLimit = 1e-8;

// Entry k belongs to the k-th contour point of an eye, so entries 0 and 4 apply to points 51 and
// 55 of the first eye and 62 and 66 of the second.
constexpr float kEyeFactors[8] = {2.0f, 2.4f, 2.4f, 2.4f, 2.0f, 1.9f, 1.9f, 1.9f};
// Indexed by position in a point list, not by point number. The chin lists use the same table, so
// the order of those lists decides which factor a point gets.
constexpr float kMouthFactors[8] = {1.3f, 1.1f, 1.1f, 1.1f, 1.1f, 1.15f, 1.15f, 1.15f};

struct PointF {
  float x = 0;
  float y = 0;
};

inline PointF operator+(PointF a, PointF b) { return {a.x + b.x, a.y + b.y}; }
inline PointF operator-(PointF a, PointF b) { return {a.x - b.x, a.y - b.y}; }
inline PointF operator*(float f, PointF a) { return {f * a.x, f * a.y}; }
inline PointF Mid(PointF a, PointF b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// c + f * (p - c)
inline PointF ScaleAbout(PointF p, PointF c, float f) { return c + f * (p - c); }

inline PointF Pt(const float* points, int i) { return {points[2 * i], points[2 * i + 1]}; }

// Saturated to the coordinate limit; NaN becomes 0. Leaves every usable value unchanged.
inline double Saturate(double v) {
  if (std::isnan(v)) return 0.0;
  return std::clamp(v, -kCoordinateLimit, kCoordinateLimit);
}

// Saturating comes first because converting a double outside the int range is undefined. The
// fraction is dropped toward zero, so -2.7 gives -2.
inline int TruncToInt(double v) { return static_cast<int>(Saturate(v)); }
// Nearest integer, ties to even (the default rounding mode).
inline int RoundToInt(double v) { return static_cast<int>(std::lrint(Saturate(v))); }

// Clamped to the plane, then rounded half to even.
cv::Point Snap(PointF p, int width, int height) {
  // Clamping before rounding keeps the vertex on a real pixel, since the largest possible result
  // is width - 1. A tie goes to the even neighbour: 97.5 becomes 98 and 112.5 becomes 112.
  const float x = std::clamp(p.x, 0.0f, static_cast<float>(width - 1));
  const float y = std::clamp(p.y, 0.0f, static_cast<float>(height - 1));
  return {RoundToInt(x), RoundToInt(y)};
}

inline cv::Point Rounded(PointF p) { return {RoundToInt(p.x), RoundToInt(p.y)}; }
inline cv::Point Truncated(PointF p) { return {TruncToInt(p.x), TruncToInt(p.y)}; }

// Crossing of the line through a1 and a2 with the line through b1 and b2, solved in double
// and stored in single precision; (0, 0) for (nearly) parallel lines.
PointF Intersect(PointF a1, PointF a2, PointF b1, PointF b2) {
  const double x1 = a1.x, y1 = a1.y, x2 = a2.x, y2 = a2.y;
  const double x3 = b1.x, y3 = b1.y, x4 = b2.x, y4 = b2.y;
  // The determinant is the cross product of the two line directions. For the lines (0,0)-(2,2) and
  // (0,2)-(2,0) it is -8, a is 0 and b is -4, which gives the crossing (1, 1).
  const double det = (x1 - x2) * (y3 - y4) - (y1 - y2) * (x3 - x4);
  if (std::fabs(det) <= kParallelLimit) return {};
  const double a = x1 * y2 - y1 * x2;
  const double b = x3 * y4 - y3 * x4;
  return {static_cast<float>((a * (x3 - x4) - (x1 - x2) * b) / det),
          static_cast<float>((a * (y3 - y4) - (y1 - y2) * b) / det)};
}

// Fills every polygon of the list on its own: drawn in one pass, OpenCV's even-odd rule would
// leave the overlap of two polygons (the nostril squares and the skin below the nose) unfilled.
void FillContours(cv::Mat& image, const ProtectContours& contours, uint8_t value) {
  for (int i = 0; i < static_cast<int>(contours.size()); ++i) {
    cv::drawContours(image, contours, i, cv::Scalar(value), cv::FILLED, cv::LINE_8, cv::noArray(),
                     INT_MAX, cv::Point(0, 0));
  }
}

// Points 0 ... kSpotFaceRoiPoints - 1 finite and within the coordinate limit.
bool PointsUsable(const float* points) {
  if (points == nullptr) return false;
  // The loop runs over single floats, two per point. The highest point read in these functions is
  // 123, so values beyond this range need no check.
  for (int i = 0; i < 2 * kSpotFaceRoiPoints; ++i) {
    if (!std::isfinite(points[i]) || std::fabs(points[i]) >= kCoordinateLimit) return false;
  }
  return true;
}

bool MaskUsable(const uint8_t* mask, int width, int height, const float* points) {
  return mask != nullptr && width >= 1 && height >= 1 && PointsUsable(points);
}

// Two closed lists of eight points scaled by the mouth factors about the mean of both, each
// list counted with its first point twice.
void AddScaledPairAboutMean(int width, int height, const float* points, const int (&a)[8],
                            const int (&b)[8], ProtectContours& contours) {
  PointF sum;
  for (const int* list : {a, b}) {
    // The index wraps at k = 8 and adds the first point again, giving nine terms per list and the
    // divisor 18 below. The first point of each list therefore pulls the centre twice as hard as a
    // point that is listed once.
    for (int k = 0; k <= 8; ++k) sum = sum + Pt(points, list[k % 8]);
  }
  const PointF centre{sum.x / 18, sum.y / 18};
  for (const int* list : {a, b}) {
    std::vector<cv::Point> polygon;
    polygon.reserve(8);
    for (int k = 0; k < 8; ++k) {
      polygon.push_back(
          Snap(ScaleAbout(Pt(points, list[k]), centre, kMouthFactors[k]), width, height));
    }
    contours.push_back(std::move(polygon));
  }
}

}  // namespace

void AddBrowPolygons(int width, int height, const float* points, ProtectContours& contours) {
  if (width < 1 || height < 1 || points == nullptr) return;
  for (const int first : {33, 42}) {
    PointF v[9];
    for (int k = 0; k < 9; ++k) v[k] = Pt(points, first + k);
    PointF scaled[9];
    // Point 0 has no partner on the opposite edge, so the midpoint of its two neighbours in the
    // ring serves as its centre.
    scaled[0] = ScaleAbout(v[0], Mid(v[1], v[8]), 1.3f);
    for (int k = 1; k <= 4; ++k) {
      // Opposite points are paired as k and 9 - k, for instance 34 with 41 and 37 with 38. A pair
      // at heights 100 and 110 has its centre at 105 and moves to 97.5 and 112.5, so the brow band
      // becomes half as thick again.
      const PointF centre = Mid(v[k], v[9 - k]);
      scaled[k] = ScaleAbout(v[k], centre, 1.5f);
      scaled[9 - k] = ScaleAbout(v[9 - k], centre, 1.5f);
    }
    std::vector<cv::Point> polygon;
    polygon.reserve(9);
    for (const PointF& p : scaled) polygon.push_back(Snap(p, width, height));
    contours.push_back(std::move(polygon));
  }
}

void AddEyePolygons(int width, int height, const float* points, ProtectContours& contours) {
  if (width < 1 || height < 1 || points == nullptr) return;
  // Each pair holds the first of eight consecutive contour points and the eye centre. A corner 10
  // pixels from the centre ends up 20 pixels away.
  for (const auto& eye : {std::pair<int, int>{51, 60}, std::pair<int, int>{62, 71}}) {
    const PointF centre = Pt(points, eye.second);
    std::vector<cv::Point> polygon;
    polygon.reserve(8);
    for (int k = 0; k < 8; ++k) {
      polygon.push_back(
          Snap(ScaleAbout(Pt(points, eye.first + k), centre, kEyeFactors[k]), width, height));
    }
    contours.push_back(std::move(polygon));
  }
}

void AddMouthPolygons(int width, int height, const float* points, ProtectContours& contours) {
  if (width < 1 || height < 1 || points == nullptr) return;
  // The two lists mirror each other, so matching points get the same factor. Points 91 and 98 sit
  // at the same positions in both and land on the same pixels, which joins the halves without a
  // gap. Reordering one list alone would break that.
  static constexpr int kUpperLeft[8] = {87, 88, 89, 90, 91, 98, 99, 100};
  static constexpr int kUpperRight[8] = {95, 94, 93, 92, 91, 98, 97, 96};
  AddScaledPairAboutMean(width, height, points, kUpperLeft, kUpperRight, contours);
}

void AddChinPolygons(int width, int height, const float* points, ProtectContours& contours,
                     bool female) {
  if (female || width < 1 || height < 1 || points == nullptr) return;
  // Points 16 and 98 end both lists, so the two halves of the chin share that edge after scaling,
  // as the lip halves share theirs.
  static constexpr int kJawLeft[8] = {10, 11, 12, 13, 14, 15, 16, 98};
  static constexpr int kJawRight[8] = {22, 21, 20, 19, 18, 17, 16, 98};
  AddScaledPairAboutMean(width, height, points, kJawLeft, kJawRight, contours);
}

// Works in four steps whose order matters: save the nose box, clear a widened nose outline, paint
// the bridge back in 255, then clear the nostrils. The final AND with the saved box turns the
// painted 255 back into the values the mask held before, so the bridge cannot gain skin inside the
// box.
void ProtectNoseRegion(cv::Mat& mask, const float* points) {
  if (points == nullptr || mask.empty() || mask.type() != CV_8UC1) return;
  const PointF p73 = Pt(points, 73), p74 = Pt(points, 74), p75 = Pt(points, 75);
  const PointF p77 = Pt(points, 77), p78 = Pt(points, 78), p79 = Pt(points, 79);
  const PointF p80 = Pt(points, 80), p81 = Pt(points, 81), p82 = Pt(points, 82);
  const PointF p83 = Pt(points, 83), p84 = Pt(points, 84), p85 = Pt(points, 85);
  const PointF p86 = Pt(points, 86), p90 = Pt(points, 90), p91 = Pt(points, 91);
  const PointF p92 = Pt(points, 92);

  // The box of the nose, where the bridge may only keep skin the mask already had.
  const float minX = std::min({p79.x, p85.x, p73.x, p82.x});
  const float maxX = std::max({p79.x, p85.x, p73.x, p82.x});
  const float minY = std::min({p79.y, p85.y, p73.y, p82.y});
  const float maxY = std::max({p79.y, p85.y, p73.y, p82.y});
  int x0 = TruncToInt(minX);
  int y0 = TruncToInt(minY);
  int w = TruncToInt(maxX - minX);
  int h = TruncToInt(maxY - minY);
  // The sums are taken in 64 bits because start and size can each reach 2^30, and together they
  // would overflow an int.
  if (w <= 0 || h <= 0 || x0 >= mask.cols || y0 >= mask.rows || int64_t{x0} + w <= 0 ||
      int64_t{y0} + h <= 0) {
    return;
  }
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  w = std::min(w, mask.cols - x0);
  h = std::min(h, mask.rows - y0);
  if (w <= 0 || h <= 0) return;
  const cv::Rect roi(x0, y0, w, h);
  // A deep copy is needed here: mask(roi) alone shares its pixels with the mask and would change
  // with the fills below.
  const cv::Mat before = mask(roi).clone();

  const PointF m1 = Mid(p79, p80);
  const PointF m2 = Mid(p84, p85);
  // A quarter of the way from point 82 to point 91: with heights 200 and 240, q lies at 210.
  const PointF q = 0.25f * (3.0f * p82 + p91);
  const PointF c1 = Mid(p77, p82);
  // i1 and i2 are where the line between the wing midpoints m1 and m2 crosses the lines from point
  // 77 to q and to c1. Moving m1 and m2 by q - i1 or c1 - i2 gives parallel lines through q and
  // c1.
  const PointF i1 = Intersect(m1, m2, p77, q);
  const PointF i2 = Intersect(m1, m2, p77, c1);
  const PointF lq1 = q + m1 - i1, lq2 = q + m2 - i1;
  const PointF lc1 = c1 + m1 - i2, lc2 = c1 + m2 - i2;
  // The shifted lines are cut with the two nose sides, 78 to m1 and 86 to m2. The line through q
  // yields the lower corners of the nose outline, and the one through c1 those of the bridge.
  const PointF i3 = Intersect(lq1, lq2, p78, m1);
  const PointF i4 = Intersect(lq1, lq2, p86, m2);
  const PointF i5 = Intersect(lc1, lc2, p78, m1);
  const PointF i6 = Intersect(lc1, lc2, p86, m2);
  const PointF e0 = Mid(p74, p75);
  const PointF e1 = Mid(p78, e0);
  const PointF e2 = Mid(p86, e0);
  const PointF e3 = Mid(e1, e2);
  const PointF v = Mid(p78, p86);
  const PointF m12 = Mid(m1, m2);
  const PointF i34 = Mid(i3, i4);

  // The vertices run down one side, through q and up the other; this ring order keeps the sides
  // from crossing. Each left and right pair is widened about its own midpoint, while q stays where
  // it is.
  const ProtectContours nose{
      {Rounded(ScaleAbout(e1, e3, 1.5f)), Rounded(ScaleAbout(p78, v, 1.5f)),
       Rounded(ScaleAbout(m1, m12, 1.5f)), Rounded(ScaleAbout(i3, i34, 1.2f)), Rounded(q),
       Rounded(ScaleAbout(i4, i34, 1.2f)), Rounded(ScaleAbout(m2, m12, 1.5f)),
       Rounded(ScaleAbout(p86, v, 1.5f)), Rounded(ScaleAbout(e2, e3, 1.5f))}};
  FillContours(mask, nose, 0);

  // The upper bridge corners move in by a fifth of their distance to e3. With e1 10 pixels left of
  // e3, a0 is 8 pixels left and dL is 2 pixels to the right; adding dL to the other vertices on
  // that side insets the whole side by the same amount.
  const PointF a0 = ScaleAbout(e1, e3, 0.8f);
  const PointF a6 = ScaleAbout(e2, e3, 0.8f);
  const PointF dL = a0 - e1;
  const PointF dR = a6 - e2;
  const ProtectContours bridge{{Rounded(a0), Rounded(p78 + dL), Rounded(i5 + dL), Rounded(c1),
                                Rounded(i6 + dR), Rounded(p86 + dR), Rounded(a6)}};
  // This fill has to follow the nose fill, which would otherwise erase it, and precede the nostril
  // fill, which must win where the two overlap.
  FillContours(mask, bridge, 255);

  // Half side of a nostril's square: 1.5 times its distance to the wing point beside it, or,
  // when that is under 8 pixels, to the tip or the wing midpoint, whichever is farther.
  const auto halfSide = [](PointF nostril, PointF wing, PointF tip, PointF wingMid) {
    // A distance of 10 gives a half side of 15. A distance of 5 is too short, so with 9 to the tip
    // and 3 to the wing midpoint the larger 9 is used, and 13.5 is cut to 13.
    int s = TruncToInt(std::fabs(nostril.x - wing.x));
    if (s < 8) {
      s = std::max(TruncToInt(std::fabs(nostril.x - tip.x)),
                   TruncToInt(std::fabs(nostril.x - wingMid.x)));
    }
    return TruncToInt(1.5 * s);
  };
  const auto square = [](PointF c, int k) {
    return std::vector<cv::Point>{Truncated({c.x - k, c.y - k}), Truncated({c.x - k, c.y + k}),
                                  Truncated({c.x + k, c.y + k}), Truncated({c.x + k, c.y - k})};
  };
  const ProtectContours nostrils{square(p81, halfSide(p81, p80, p82, m1)),
                                 square(p83, halfSide(p83, p84, p82, m2)),
                                 {Truncated(p81), Truncated(p83), Truncated(p92), Truncated(p90)}};
  FillContours(mask, nostrils, 0);

  // This view shares pixels with the mask, so the AND writes straight into it. Pixels outside the
  // box keep what the fills left there.
  cv::Mat inside = mask(roi);
  cv::bitwise_and(inside, before, inside);
}

bool ClipToFaceOutline(cv::Mat& mask, int width, int height, const float* points, float factor) {
  if (points == nullptr || mask.type() != CV_8UC1 || mask.cols != width || mask.rows != height ||
      width < 1 || height < 1) {
    return false;
  }
  const PointF centre = Pt(points, 73);
  std::vector<cv::Point> outline;
  outline.reserve(50);
  const auto add = [&](int i) {
    // With a factor of 0.97, a point 100 pixels from point 73 moves to 97 pixels. Scaled points
    // that fall off the plane slide to its edge.
    const PointF p = ScaleAbout(Pt(points, i), centre, factor);
    outline.push_back(Truncated({std::clamp(p.x, 0.0f, static_cast<float>(width - 1)),
                                 std::clamp(p.y, 0.0f, static_cast<float>(height - 1))}));
  };
  // The forehead points are taken in falling order so that the 33 outline points and these 17 form
  // one ring. Rising order would make the polygon cross itself.
  for (int i = 0; i <= 32; ++i) add(i);
  for (int i = 123; i >= 107; --i) add(i);
  cv::Mat face = cv::Mat::zeros(height, width, CV_8UC1);
  FillContours(face, ProtectContours{std::move(outline)}, 255);
  cv::bitwise_and(mask, face, mask);
  return true;
}

bool BuildProtectMask(uint8_t* mask, bool female, int /*reserved*/, const float* points, int width,
                      int height, uint8_t colour) {
  if (!MaskUsable(mask, width, height, points)) return false;
  // The matrix header wraps the caller's memory without copying, so drawing into it edits the mask
  // directly. Rows must be exactly width bytes apart.
  cv::Mat image(height, width, CV_8UC1, mask);
  ProtectContours contours;
  AddBrowPolygons(width, height, points, contours);
  AddEyePolygons(width, height, points, contours);
  AddMouthPolygons(width, height, points, contours);
  // The nose step can write 255, so it runs before the collected brow, eye and mouth polygons are
  // painted; they then win wherever they overlap the bridge.
  ProtectNoseRegion(image, points);
  ClipToFaceOutline(image, width, height, points, kFaceOutlineFactor);
  FillContours(image, contours, colour);

  // The earlier polygons are already drawn. Emptying the list leaves just the chin inside the try
  // block, and for a female face nothing at all.
  contours.clear();
  AddChinPolygons(width, height, points, contours, female);
  try {
    FillContours(image, contours, colour);
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so without this earlier handler the one below
    // would swallow it and hide the lack of memory from the caller.
    throw;
  } catch (const std::exception&) {
    // The chin is an optional refinement; a face whose chin cannot be drawn keeps it.
  }
  return true;
}

bool MarkNoseBridge(uint8_t* mask, int width, int height, const float* points, uint8_t value) {
  if (!MaskUsable(mask, width, height, points)) return false;
  const PointF p74 = Pt(points, 74), p75 = Pt(points, 75);
  const PointF p81 = Pt(points, 81), p83 = Pt(points, 83);
  // Returns the point one third of the way from the first argument to the second. With points 74
  // and 75 at x 90 and 120 the results are 100 and 110, so the quadrilateral covers the middle
  // third of the bridge.
  const auto third = [](PointF twice, PointF once) {
    return LVCore::CurvePoint((2 * twice.x + once.x) / 3, (2 * twice.y + once.y) / 3);
  };
  // The lower pair is listed from 83 back to 81 so that the corners run round the shape instead of
  // crossing.
  const std::vector<LVCore::CurvePoint> quad{third(p74, p75), third(p75, p74), third(p83, p81),
                                             third(p81, p83)};
  return LVCore::FillPolygon(mask, width, height, quad, value);
}

bool RestrictToBlackheadRegion(uint8_t* mask, const float* points, int width, int height) {
  if (!MaskUsable(mask, width, height, points)) return false;
  const PointF p3 = Pt(points, 3), p29 = Pt(points, 29), p82 = Pt(points, 82);
  // The two corners are built from mirrored points: 6, 3 and 87 on one side, 25, 29 and 95 on the
  // other. Each lies where the line to point 82 meets the line to the mouth corner.
  const PointF x1 = Intersect(Pt(points, 6), p82, p3, Pt(points, 87));
  const PointF x2 = Intersect(Pt(points, 25), p82, p29, Pt(points, 95));
  const ProtectContours region{{Truncated(Pt(points, 73)), Truncated(p3), Truncated(x1),
                                Truncated(p82), Truncated(x2), Truncated(p29)}};
  cv::Mat image(height, width, CV_8UC1, mask);
  // The scratch plane starts at zero, so the AND clears whatever the polygon does not cover and
  // leaves mask values inside it as they were.
  cv::Mat keep = cv::Mat::zeros(height, width, CV_8UC1);
  FillContours(keep, region, 255);
  cv::bitwise_and(image, keep, image);
  return true;
}

bool ClearNostrils(uint8_t* mask, int width, int height, const float* points, uint8_t colour) {
  if (!MaskUsable(mask, width, height, points)) return false;
  // Both triangles end in point 82. FillContours draws them one after the other, so a shared pixel
  // still takes the colour.
  const ProtectContours triangles{
      {Truncated(Pt(points, 80)), Truncated(Pt(points, 81)), Truncated(Pt(points, 82))},
      {Truncated(Pt(points, 84)), Truncated(Pt(points, 83)), Truncated(Pt(points, 82))}};
  cv::Mat image(height, width, CV_8UC1, mask);
  FillContours(image, triangles, colour);
  return true;
}

}  // namespace ManualSpotless

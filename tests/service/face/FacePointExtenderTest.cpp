/*
 * Checks the mesh and wide point sets that FacePointExtender derives from 194 face landmarks
 * against positions recomputed here. The fixture's Mesh and Wide run the extender on a synthetic
 * or altered face, and free helpers rebuild the expected splines, cheek rows and anchor points
 * from the same landmarks. The extender carries state between calls: a mesh call stores the yaw
 * and the outline shifts, and a wide call reads that yaw. Reset also drops the owner, without
 * which both generators fail, so the owner has to be set again after each Reset.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "service/face/FacePointExtender.h"
#include "service/face/SyntheticFace.h"
#include "support/LogCapture.h"

namespace {

using LVCore::Vector2;
using lvtest::FaceLandmarks;
using ServiceEngine::FacePointExtender;

// Spline samples are compared with a double-precision reference; float rounding of pixel
// coordinates near 1000 stays far below this.
constexpr float kTolerance = 0.01f;

// Works in double and rounds to float once at the end, so the reference adds almost no error of
// its own. t is not limited to 0..1.
Vector2 Lerp(const Vector2& a, const Vector2& b, double t) {
  return {static_cast<float>(a.x + (static_cast<double>(b.x) - a.x) * t),
          static_cast<float>(a.y + (static_cast<double>(b.y) - a.y) * t)};
}
Vector2 Mid(const Vector2& a, const Vector2& b) { return Lerp(a, b, 0.5); }
double Dist(const Vector2& a, const Vector2& b) {
  return std::hypot(static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y);
}

// The natural cubic spline through three points over the chord-length parameter t, in
// closed form: the fit has one inner row, so c1 follows directly and c0 = c2 = 0.
Vector2 ThreePointSpline(const Vector2 (&p)[3], double t) {
  // The chord lengths are the parameter steps, shared by x and y. Neighbouring control points must
  // differ, since a length of zero would be a divisor below.
  const double h0 = Dist(p[0], p[1]);
  const double h1 = Dist(p[1], p[2]);
  auto axis = [&](double y0, double y1, double y2) {
    // The inner row of the fit is 2 * (h0 + h1) * c1 = 3 * (slope1 - slope0). For the points
    // (0,0), (0,1), (0,0) both lengths are 1 and the slopes in y are 1 and -1, so c1 = 3 * -2 / 4
    // = -1.5.
    const double c1 = 3.0 * ((y2 - y1) / h1 - (y1 - y0) / h0) / (2.0 * (h0 + h1));
    // Span 0 has no quadratic term because c0 is 0. With c1 = -1.5 and t = 0.5 this gives 1.5 *
    // 0.5 - 0.5 * 0.125 = 0.6875. At t = h0 both spans give y1, so it does not matter which one
    // takes the knot.
    if (t <= h0) return y0 + ((y1 - y0) / h0 - c1 * h0 / 3.0) * t + c1 / (3.0 * h0) * t * t * t;
    const double u = t - h0;
    return y1 + ((y2 - y1) / h1 - 2.0 * c1 * h1 / 3.0) * u + c1 * u * u -
           c1 / (3.0 * h1) * u * u * u;
  };
  return {static_cast<float>(axis(p[0].x, p[1].x, p[2].x)),
          static_cast<float>(axis(p[0].y, p[1].y, p[2].y))};
}
// The spline at a fraction of its whole parameter range.
Vector2 ThreePointSplineAt(const Vector2 (&p)[3], double fraction) {
  // The fraction is of the summed chord lengths, so 0.5 is the middle control point only when both
  // chords are equal. With chords of 30 and 10 it means t = 20, still inside span 0.
  return ThreePointSpline(p, fraction * (Dist(p[0], p[1]) + Dist(p[1], p[2])));
}
// The spline at a fraction of span 0 or 1.
Vector2 ThreePointSplineInSpan(const Vector2 (&p)[3], int span, double fraction) {
  const double h0 = Dist(p[0], p[1]);
  // Here the fraction restarts at each knot: with chords of 30 and 10, span 1 at 0.5 is t = 35.
  return ThreePointSpline(p, span == 0 ? fraction * h0 : h0 + fraction * Dist(p[1], p[2]));
}

::testing::AssertionResult Near(const Vector2& actual, const Vector2& expected,
                                float tolerance = kTolerance) {
  // The tolerance holds for each axis separately, not for the distance. A NaN coordinate makes the
  // comparison false and so counts as a failure.
  if (std::fabs(actual.x - expected.x) <= tolerance &&
      std::fabs(actual.y - expected.y) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "(" << actual.x << ", " << actual.y << ") is not within " << tolerance << " of ("
         << expected.x << ", " << expected.y << ")";
}

// One cheek's fifteen row points: rows r = 0..3 from the outline point anchor + r * step to
// the nose side nose + r, through their midpoint or, for a turned cheek with the eye on the
// cheek line, rows 0-2 through the midpoint of two neighbouring row midpoints.
std::vector<Vector2> ExpectedCheekRows(const FaceLandmarks& f, int anchor, int step, int nose,
                                       bool turned, bool eyeOnLine) {
  // Row lengths of 5, 4, 3 and 3 add up to the fifteen points. A turned cheek samples at these
  // uneven fractions; a facing cheek takes only the row lengths from the table.
  const std::vector<std::vector<double>> turnedFractions = {
      {0.25, 0.55, 0.7, 0.8, 0.9}, {0.25, 0.6, 0.8, 0.9}, {0.25, 0.65, 0.9}, {0.25, 0.65, 0.9}};
  auto mid = [&](int r) { return Mid(f[anchor + r * step], f[nose + r]); };
  std::vector<Vector2> rows;
  for (int r = 0; r < 4; ++r) {
    // The bent middle point needs the midpoint of the next row, so row 3, the last, keeps its own
    // even when the eye is on the line.
    const Vector2 control[3] = {f[anchor + r * step],
                                turned && eyeOnLine && r < 3 ? Mid(mid(r), mid(r + 1)) : mid(r),
                                f[nose + r]};
    std::vector<double> fractions = turnedFractions[r];
    if (!turned) {
      const int n = static_cast<int>(fractions.size());
      fractions.clear();
      // Even spacing without the two ends, which are landmarks already: five points sit at 1/6,
      // 2/6 up to 5/6.
      for (int i = 1; i <= n; ++i) fractions.push_back(static_cast<double>(i) / (n + 1));
    }
    for (double t : fractions) rows.push_back(ThreePointSplineAt(control, t));
  }
  return rows;
}

void ExpectRange(const std::vector<Vector2>& out, int first, const std::vector<Vector2>& expected,
                 const std::string& what) {
  // A fatal assertion leaves only this helper, not the calling test, but that is enough to keep
  // the loop from reading past the end of the output.
  ASSERT_LE(first + static_cast<int>(expected.size()), static_cast<int>(out.size()));
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_TRUE(Near(out[first + i], expected[i])) << what << ": output " << first + i;
}

// Offsets added to landmark indices. The outline numbering runs from 109 on the left round to 141
// on the right, so moving down is +1 on the left (109 becomes 110) and -1 on the right (141
// becomes 140).
struct Shifts {
  int left;
  int right;
};

// The four closing points of each cheek, the first cheek points and the chin curves' knots
// that the anchor shifts move.
void ExpectShiftedAnchors(const std::vector<Vector2>& out, const FaceLandmarks& f, Shifts s) {
  const Vector2 noseLipFirst = Mid(f[73], f[63]);
  const Vector2 noseLipLast = Mid(f[83], f[70]);
  // The pairs hold output index and expected point. The cheek points use exact thirds but the chin
  // points 0.3333 and 0.6666, and the difference matters: over 300 pixels 0.6666 lies 0.02 short
  // of two thirds, twice the tolerance.
  const std::vector<std::pair<int, Vector2>> expected = {
      {171, Mid(f[109 + s.left], f[18])},
      {187, Lerp(f[116 + s.left], noseLipFirst, 1.0 / 3)},
      {188, Lerp(f[116 + s.left], noseLipFirst, 2.0 / 3)},
      {189, Lerp(f[118 + s.left], f[73], 1.0 / 3)},
      {190, Lerp(f[118 + s.left], f[73], 2.0 / 3)},
      {191, Mid(f[141 + s.right], f[36])},
      {207, Lerp(f[134 + s.right], noseLipLast, 1.0 / 3)},
      {208, Lerp(f[134 + s.right], noseLipLast, 2.0 / 3)},
      {209, Lerp(f[132 + s.right], f[83], 1.0 / 3)},
      {210, Lerp(f[132 + s.right], f[83], 2.0 / 3)},
      {212, Lerp(f[122 + s.left], f[92], 0.3333)},
      {216, Lerp(f[128 + s.right], f[86], 0.3333)},
      {219, Lerp(f[122 + s.left], f[92], 0.6666)},
      {223, Lerp(f[128 + s.right], f[86], 0.6666)},
  };
  for (const auto& [index, point] : expected)
    EXPECT_TRUE(Near(out[index], point)) << "output " << index;
}

// Gives each test a fresh extender and its own frontal face, which tests copy before changing
// landmarks.
class FacePointExtenderTest : public ::testing::Test {
 protected:
  // Reset comes first because it nulls the owner; the other order would leave the extender without
  // one. The owner is an untyped pointer, and the face's address serves as a non-null value.
  void SetUp() override {
    m_extender.Reset();
    m_extender.m_pOwner = &m_face;
  }

  // The output is sized beforehand because the extender writes through a raw pointer. The checks
  // are EXPECT since fatal assertions need a void function. The yaw and shifts of the call stay in
  // m_extender, where tests read them.
  std::vector<Vector2> Mesh(const FaceLandmarks& face, float yaw) {
    std::vector<Vector2> out(ServiceEngine::kMeshPointCount);
    int count = 0;
    EXPECT_TRUE(m_extender.GenerateMeshPoints(face.data(), static_cast<int>(face.size()),
                                              out.data(), count, yaw));
    EXPECT_EQ(count, ServiceEngine::kMeshPointCount);
    return out;
  }
  // There is no yaw argument: the cheeks follow whatever yaw the last mesh call or Reset left in
  // m_extender.
  std::vector<Vector2> Wide(const FaceLandmarks& face, bool identityRings) {
    std::vector<Vector2> out(ServiceEngine::kWideMeshPointCount);
    int count = 0;
    EXPECT_TRUE(m_extender.GenerateWideMeshPoints(face.data(), static_cast<int>(face.size()),
                                                  out.data(), count, identityRings));
    EXPECT_EQ(count, ServiceEngine::kWideMeshPointCount);
    return out;
  }

  FaceLandmarks m_face = lvtest::SyntheticFrontalFace();
  FacePointExtender m_extender;
};

TEST_F(FacePointExtenderTest, ResetAndClearOwner) {
  // Non-default values in each field separate the two calls: ClearOwner may touch the owner alone,
  // while Reset must return all four fields to null or zero.
  m_extender.m_nLeftOutlineShift = 1;
  m_extender.m_nRightOutlineShift = -1;
  m_extender.m_fYaw = 30.0f;
  m_extender.ClearOwner();
  EXPECT_EQ(m_extender.m_pOwner, nullptr);
  EXPECT_EQ(m_extender.m_nLeftOutlineShift, 1);
  EXPECT_EQ(m_extender.m_fYaw, 30.0f);
  m_extender.m_pOwner = &m_face;
  m_extender.Reset();
  EXPECT_EQ(m_extender.m_pOwner, nullptr);
  EXPECT_EQ(m_extender.m_nLeftOutlineShift, 0);
  EXPECT_EQ(m_extender.m_nRightOutlineShift, 0);
  EXPECT_EQ(m_extender.m_fYaw, 0.0f);
}

TEST_F(FacePointExtenderTest, BadArgumentsFailAndLeaveTheOutputUntouched) {
  struct Case {
    const char* name;
    bool owner;
    bool landmarks;
    bool output;
    int count;
  };
  const std::vector<Case> cases = {
      {"193 landmarks", true, true, true, 193},   {"195 landmarks", true, true, true, 195},
      {"no landmarks", true, true, true, 0},      {"null owner", false, true, true, 194},
      {"null landmarks", true, false, true, 194}, {"null output", true, true, false, 194},
  };
  ASSERT_FALSE(cases.empty());
  // One spare landmark so that 195 reads nothing out of bounds.
  std::vector<Vector2> landmarks(m_face.begin(), m_face.end());
  landmarks.push_back({1.0f, 2.0f});
  // Together with the count of -7 below, this marks memory the generators must not write, so a
  // failed call that had already stored a few points would be caught.
  const Vector2 sentinel{-1234.0f, 5678.0f};
  for (const Case& c : cases) {
    for (bool wide : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (wide ? " (wide set)" : " (mesh set)"));
      lvtest::LogCapture capture;
      // Reset and owner are renewed for each combination, so the case with a null owner does not
      // make the following ones fail for the wrong reason.
      m_extender.Reset();
      m_extender.m_pOwner = c.owner ? &m_face : nullptr;
      // Sized for the larger, wide set, so one buffer serves both generators.
      std::vector<Vector2> out(ServiceEngine::kWideMeshPointCount, sentinel);
      int count = -7;
      const Vector2* input = c.landmarks ? landmarks.data() : nullptr;
      Vector2* output = c.output ? out.data() : nullptr;
      const bool ok = wide ? m_extender.GenerateWideMeshPoints(input, c.count, output, count, false)
                           : m_extender.GenerateMeshPoints(input, c.count, output, count, -30.0f);
      EXPECT_FALSE(ok);
      EXPECT_EQ(count, -7);
      for (const Vector2& p : out) ASSERT_TRUE(p.x == sentinel.x && p.y == sentinel.y);
      EXPECT_TRUE(capture.Contains("FacePointExtender::"));
    }
  }
}

TEST_F(FacePointExtenderTest, MeshSetPlacesLandmarksAndDerivedPoints) {
  const FaceLandmarks& f = m_face;
  const std::vector<Vector2> out = Mesh(f, 0.0f);
  // Pairs of output index and expected point. Inserted points push later landmarks along: landmark
  // 5 lands at output 6 after the first brow tip, and landmark 14 at output 16 after the second.
  std::vector<std::pair<int, Vector2>> expected;
  auto copy = [&](int first, int landmark, int n) {
    for (int i = 0; i < n; ++i) expected.push_back({first + i, f[landmark + i]});
  };
  // Brows with their tip points.
  copy(0, 0, 5);
  // The weights add up to 1 and carry the tip past the middle of landmarks 4 and 5, away from the
  // middle of 3 and 6, by half the gap between them. With those middles at x = 100 and x = 90 the
  // tip is at 150 - 45 = 105.
  expected.push_back({5,
                      {0.75f * (f[4].x + f[5].x) - 0.25f * (f[3].x + f[6].x),
                       0.75f * (f[4].y + f[5].y) - 0.25f * (f[3].y + f[6].y)}});
  copy(6, 5, 4);
  copy(10, 9, 5);
  expected.push_back({15,
                      {0.75f * (f[13].x + f[14].x) - 0.25f * (f[12].x + f[15].x),
                       0.75f * (f[13].y + f[14].y) - 0.25f * (f[12].y + f[15].y)}});
  copy(16, 14, 4);
  // Eye contours at every second output, the lower lid closing on the eye centre.
  for (auto [first, outer, centre] : {std::tuple{20, 18, 26}, std::tuple{37, 36, 44}}) {
    // Landmarks fill the even outputs, 20 to 34 for the first eye, and the centre takes 36. The
    // odd outputs between them have no expected value here; the mirror test compares them between
    // the eyes.
    for (int i = 0; i < 8; ++i) expected.push_back({first + 2 * i, f[outer + i]});
    expected.push_back({first + 16, f[centre]});
  }
  expected.push_back({54, Mid(f[4], f[13])});
  copy(55, 54, 19);
  copy(74, 73, 34);
  copy(115, 109, 56);
  // Nose-to-lip curve: its three control points and two spline points in each span.
  const Vector2 noseLip[3] = {Mid(f[73], f[63]), Mid(f[78], f[58]), Mid(f[83], f[70])};
  // With j = 0 each span starts on its control point, so outputs 108 and 111 are the first and the
  // middle one, and the end point is added separately as 114.
  for (int span = 0; span < 2; ++span)
    for (int j = 0; j < 3; ++j)
      expected.push_back({108 + 3 * span + j, ThreePointSplineInSpan(noseLip, span, j / 3.0)});
  expected.push_back({114, noseLip[2]});
  // Forehead rows 1 and 2 without their ends, and row 3 in two halves through Q.
  const Vector2 g = Mid(f[4], f[13]);
  const Vector2 top = f[153];
  const Vector2 row1[3] = {f[158], Lerp(g, top, 0.75), f[148]};
  // Three steps per span: i = 1 to 3 fall in span 0 at 1/3, 2/3 and 1, where i = 3 is the middle
  // control point, and i = 4 and 5 fall in span 1 at 1/3 and 2/3. This fills outputs 225 to 229.
  for (int i = 1; i <= 5; ++i)
    expected.push_back(
        {224 + i, ThreePointSplineInSpan(row1, (i - 1) / 3, ((i - 1) % 3 + 1) / 3.0)});
  const Vector2 row2[3] = {f[160], Lerp(g, top, 0.5), f[146]};
  std::vector<Vector2> row2Points;
  // Four steps per span, so i = 4 is the middle control point. The points are kept in a vector
  // because the second and the sixth become part of the control points of row 3.
  for (int i = 1; i <= 7; ++i)
    row2Points.push_back(ThreePointSplineInSpan(row2, (i - 1) / 4, ((i - 1) % 4 + 1) / 4.0));
  for (int i = 0; i < 7; ++i) expected.push_back({230 + i, row2Points[i]});
  const Vector2 q = Lerp(g, top, 0.25);
  const Vector2 leftHalf[3] = {f[162], Mid(row2Points[1], f[2]), q};
  // Runs to 5/5, so output 241 is q itself. The right half starts from q and stops at 4/5, because
  // neither q nor the closing landmark is to be repeated.
  for (int i = 1; i <= 5; ++i) expected.push_back({236 + i, ThreePointSplineAt(leftHalf, i / 5.0)});
  const Vector2 rightHalf[3] = {q, Mid(row2Points[5], f[11]), f[144]};
  for (int i = 1; i <= 4; ++i)
    expected.push_back({241 + i, ThreePointSplineAt(rightHalf, i / 5.0)});
  // Three rings about the top of the nose bridge.
  const float ringScale[3] = {0.1f, 0.22f, 0.35f};
  // Each ring moves the 56 outline points away from landmark 54: a point 100 pixels from it ends
  // up 122 pixels away in the second ring. Three rings from output 246 on fill the set to 246 + 3
  // * 56 = 414.
  for (int ring = 0; ring < 3; ++ring)
    for (int j = 0; j < 56; ++j) {
      const Vector2 p = f[109 + j];
      expected.push_back(
          {246 + 56 * ring + j,
           {p.x + ringScale[ring] * (p.x - f[54].x), p.y + ringScale[ring] * (p.y - f[54].y)}});
    }
  ASSERT_FALSE(expected.empty());
  for (const auto& [index, point] : expected)
    EXPECT_TRUE(Near(out[index], point)) << "output " << index;

  // The right cheek walks its outline backwards, from 139 down to 136, while the nose landmarks
  // still count up from 67.
  ExpectRange(out, 172, ExpectedCheekRows(f, 111, 1, 60, false, false), "left cheek rows");
  ExpectRange(out, 192, ExpectedCheekRows(f, 139, -1, 67, false, false), "right cheek rows");
  ExpectShiftedAnchors(out, f, {0, 0});
  EXPECT_EQ(m_extender.m_fYaw, 0.0f);
  // Covers all outputs, including those without an expected position above.
  for (const Vector2& p : out) ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

// On a mirror-symmetric face the image-right half of every row mirrors the image-left half,
// including the spline points that have no closed form here (eye midpoints, chin curves).
TEST_F(FacePointExtenderTest, MirroredFaceGivesMirroredPoints) {
  const std::vector<Vector2> out = Mesh(m_face, 0.0f);
  // Paired brows, eyes and cheeks run in the same order on both sides, so a constant is added.
  // Curves that cross the middle are paired from their ends: outputs 108 and 114, then 109 and
  // 113, until the middle point is paired with itself.
  std::vector<std::pair<int, int>> pairs;
  for (int i = 0; i < 10; ++i) pairs.push_back({i, 10 + i});
  for (int i = 0; i < 17; ++i) pairs.push_back({20 + i, 37 + i});
  for (int i = 0; i < 20; ++i) pairs.push_back({171 + i, 191 + i});
  for (int j = 0; j < 7; ++j) pairs.push_back({108 + j, 114 - j});
  for (int j = 0; j < 7; ++j) pairs.push_back({211 + j, 217 - j});
  for (int j = 0; j < 7; ++j) pairs.push_back({218 + j, 224 - j});
  for (int j = 0; j < 5; ++j) pairs.push_back({225 + j, 229 - j});
  for (int j = 0; j < 7; ++j) pairs.push_back({230 + j, 236 - j});
  for (int j = 0; j < 4; ++j) pairs.push_back({237 + j, 245 - j});
  // Paired with themselves, these two points have to lie on the mirror axis.
  pairs.push_back({54, 54});
  pairs.push_back({241, 241});
  ASSERT_FALSE(pairs.empty());
  for (const auto& [left, right] : pairs)
    EXPECT_TRUE(Near(out[right], lvtest::MirrorPoint(out[left])))
        << "outputs " << left << " and " << right;
}

TEST_F(FacePointExtenderTest, YawTurnsTheCheekRowsAwayFromTheCamera) {
  struct Case {
    float yaw;
    bool leftTurned;
    bool rightTurned;
  };
  // The limit is 25 degrees and inclusive: -25 turns the left rows and 25 the right ones, 24.9 on
  // either side turns neither, and larger angles keep turning the same single side.
  const std::vector<Case> cases = {
      {-25.0f, true, false}, {-24.9f, false, false}, {-60.0f, true, false}, {0.0f, false, false},
      {24.9f, false, false}, {25.0f, false, true},   {90.0f, false, true}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE("yaw " + std::to_string(c.yaw));
    const std::vector<Vector2> out = Mesh(m_face, c.yaw);
    EXPECT_EQ(m_extender.m_fYaw, c.yaw);
    ExpectRange(out, 172, ExpectedCheekRows(m_face, 111, 1, 60, c.leftTurned, false),
                "left cheek rows");
    ExpectRange(out, 192, ExpectedCheekRows(m_face, 139, -1, 67, c.rightTurned, false),
                "right cheek rows");
    ExpectShiftedAnchors(out, m_face, {0, 0});
  }
}

// The point at fraction t along the line from f[a] to f[b], moved off it by `widths` times
// the eye width |f[inner] - f[outer]|.
Vector2 OffLine(const FaceLandmarks& f, int a, int b, double t, double widths, int outer,
                int inner) {
  const Vector2 foot = Lerp(f[a], f[b], t);
  const double length = Dist(f[a], f[b]);
  const double d = widths * Dist(f[inner], f[outer]);
  // Moves along the line's normal (-dy, dx). On a mirrored cheek the line runs the other way and
  // this normal points to the opposite side, which is why the right-hand case passes -0.09 to
  // match the left-hand 0.09.
  return {static_cast<float>(foot.x - (f[b].y - f[a].y) / length * d),
          static_cast<float>(foot.y + (f[b].x - f[a].x) / length * d)};
}

TEST_F(FacePointExtenderTest, EyeOnTheCheekLineBendsTheTurnedRows) {
  struct Case {
    const char* name;
    std::function<void(FaceLandmarks&)> change;
    float yaw;
    bool leftOnLine;
    bool rightOnLine;
  };
  // The distance is measured in eye widths, with the limit bracketed between 0.09 and 0.11. Either
  // the lower lid or the outer corner can put the eye on the line, and an eye without width counts
  // as on it.
  const std::vector<Case> cases = {
      {"left lower lid on the line", [](FaceLandmarks& f) { f[24] = Lerp(f[111], f[60], 0.5); },
       -25.0f, true, false},
      {"left outer corner on the line", [](FaceLandmarks& f) { f[18] = Lerp(f[111], f[60], 0.3); },
       -25.0f, true, false},
      {"left lower lid 0.09 eye widths off the line",
       [](FaceLandmarks& f) { f[24] = OffLine(f, 111, 60, 0.5, 0.09, 18, 22); }, -25.0f, true,
       false},
      {"left lower lid 0.11 eye widths off the line",
       [](FaceLandmarks& f) { f[24] = OffLine(f, 111, 60, 0.5, 0.11, 18, 22); }, -25.0f, false,
       false},
      {"right lower lid 0.09 eye widths off the line",
       [](FaceLandmarks& f) { f[42] = OffLine(f, 139, 67, 0.5, -0.09, 36, 40); }, 25.0f, false,
       true},
      {"left eye of no width", [](FaceLandmarks& f) { f[22] = f[18]; }, -25.0f, true, false},
      {"right lower lid on the line", [](FaceLandmarks& f) { f[42] = Lerp(f[139], f[67], 0.5); },
       25.0f, false, true},
      {"right eye of no width", [](FaceLandmarks& f) { f[40] = f[36]; }, 25.0f, false, true},
      {"eye clear of the line", [](FaceLandmarks&) {}, -25.0f, false, false},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The change goes to a copy, and the expected rows are built from that same copy, so cases do
    // not add up and a moved landmark affects both sides of the comparison.
    FaceLandmarks face = m_face;
    c.change(face);
    const std::vector<Vector2> out = Mesh(face, c.yaw);
    ExpectRange(out, 172, ExpectedCheekRows(face, 111, 1, 60, c.yaw <= -25.0f, c.leftOnLine),
                "left cheek rows");
    ExpectRange(out, 192, ExpectedCheekRows(face, 139, -1, 67, c.yaw >= 25.0f, c.rightOnLine),
                "right cheek rows");
    // Matters most for the eyes of no width, where dividing by the width would spread NaN through
    // the rows.
    for (const Vector2& p : out) ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
  }
}

TEST_F(FacePointExtenderTest, FarTopOutlinePointMovesTheCheekAnchorsDown) {
  struct Case {
    const char* name;
    std::function<void(FaceLandmarks&)> change;
    Shifts shifts;
  };
  const std::vector<Case> cases = {
      {"left top 2.5 times as far as its neighbour",
       [](FaceLandmarks& f) {
         // The offsets form 3-4-5 triangles around the eye corner: (120, 90) is 150 pixels long
         // and (300, 225) is 375, which is exactly 2.5 times as far and enough to shift.
         f[110] = {f[18].x - 120.0f, f[18].y + 90.0f};
         f[109] = {f[18].x - 300.0f, f[18].y - 225.0f};
       },
       {1, 0}},
      {"left top 2.4 times as far",
       [](FaceLandmarks& f) {
         // The top point is now 360 pixels away against 150, a ratio of 2.4, and the anchors stay.
         // A neighbour right on the eye corner makes the ratio meaningless and also gives no
         // shift.
         f[110] = {f[18].x - 120.0f, f[18].y + 90.0f};
         f[109] = {f[18].x - 288.0f, f[18].y - 216.0f};
       },
       {0, 0}},
      {"left neighbour on the eye corner", [](FaceLandmarks& f) { f[110] = f[18]; }, {0, 0}},
      {"right top 2.5 times as far as its neighbour",
       [](FaceLandmarks& f) {
         f[140] = {f[36].x + 120.0f, f[36].y + 90.0f};
         f[141] = {f[36].x + 300.0f, f[36].y - 225.0f};
       },
       {0, -1}},
      {"right neighbour on the eye corner", [](FaceLandmarks& f) { f[140] = f[36]; }, {0, 0}},
      {"both sides far",
       [](FaceLandmarks& f) {
         f[110] = {f[18].x - 120.0f, f[18].y + 90.0f};
         f[109] = {f[18].x - 300.0f, f[18].y - 225.0f};
         f[140] = {f[36].x + 120.0f, f[36].y + 90.0f};
         f[141] = {f[36].x + 300.0f, f[36].y - 225.0f};
       },
       {1, -1}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaceLandmarks face = m_face;
    c.change(face);
    for (float yaw : {0.0f, -25.0f, 25.0f}) {
      const std::vector<Vector2> out = Mesh(face, yaw);
      // One extender runs all cases, so a case expecting 0 after one that shifted also shows that
      // each mesh call computes the shifts anew. The three yaws show that they do not depend on
      // the pose.
      EXPECT_EQ(m_extender.m_nLeftOutlineShift, c.shifts.left);
      EXPECT_EQ(m_extender.m_nRightOutlineShift, c.shifts.right);
      ExpectShiftedAnchors(out, face, c.shifts);
      // The shift moves the whole block of rows: a left shift of 1 starts them at landmark 112
      // instead of 111, a right shift of -1 at 138 instead of 139. The nose ends stay put.
      ExpectRange(out, 172,
                  ExpectedCheekRows(face, 111 + c.shifts.left, 1, 60, yaw <= -25.0f, false),
                  "left rows");
      ExpectRange(out, 192,
                  ExpectedCheekRows(face, 139 + c.shifts.right, -1, 67, yaw >= 25.0f, false),
                  "right rows");
    }
  }
}

TEST_F(FacePointExtenderTest, WideSetRingsGrowAlongTheFaceAxes) {
  const Vector2 pivot{500.0f, 650.0f};
  // The angles beyond 90 degrees either way make the face's horizontal axis point left, which an
  // angle computed without regard to the quadrant would get wrong.
  for (double degrees : {0.0, 12.0, -12.0, 100.0, -170.0}) {
    for (bool identity : {false, true}) {
      SCOPED_TRACE("turned " + std::to_string(degrees) + (identity ? ", identity rings" : ""));
      const FaceLandmarks face = lvtest::RotatedFace(m_face, degrees, pivot);
      const std::vector<Vector2> out = Wide(face, identity);
      // With identity rings the growth is the same in all directions about landmark 57, so the
      // matrix stays at its starting values.
      Vector2 z = face[57];
      double m00 = 1, m01 = 0, m11 = 1;
      if (!identity) {
        // Otherwise the centre takes its x from the two cheek landmarks and its y from chin and
        // forehead.
        z = {(face[111].x + face[139].x) / 2.0f, (face[125].y + face[153].y) / 2.0f};
        // Signed angle from the reference axis (306, -4.6) to the face's, negated.
        const double vx = static_cast<double>(face[141].x) - face[109].x;
        const double vy = static_cast<double>(face[141].y) - face[109].y;
        // The arguments are the cross and dot product of the reference axis and the vector from
        // landmark 109 to 141, so atan2 keeps the sign and the full range of the angle.
        const double theta = -std::atan2(306.0 * vy + 4.6 * vx, 306.0 * vx - 4.6 * vy);
        const double c = std::cos(theta);
        const double s = std::sin(theta);
        // A symmetric matrix that stretches by 2.75 along the face's turned horizontal axis and by
        // 1.5 across it. At theta = 0 a point 100 pixels beside the centre moves out by 0.1 * 100
        // * 2.75 = 27.5 pixels in the first ring, and one 100 pixels above it by 15.
        m00 = 2.75 * c * c + 1.5 * s * s;
        m01 = -1.25 * s * c;
        m11 = 1.5 * c * c + 2.75 * s * s;
      }
      for (int ring = 0; ring < 5; ++ring) {
        // Five rings grow by 0.1 to 0.5, which takes the wide set to 246 + 5 * 56 = 526 points.
        const double k = 0.1 * (ring + 1);
        for (int j = 0; j < 56; ++j) {
          const Vector2 p = face[109 + j];
          const double dx = k * (p.x - z.x);
          const double dy = k * (p.y - z.y);
          const Vector2 expected{static_cast<float>(p.x + m00 * dx + m01 * dy),
                                 static_cast<float>(p.y + m01 * dx + m11 * dy)};
          EXPECT_TRUE(Near(out[246 + 56 * ring + j], expected))
              << "ring " << ring << " point " << j;
        }
      }
      // Output 262 is the first ring's point of the chin bottom P125.
      const Vector2 chin = face[125];
      const double dx = 0.1 * (chin.x - z.x);
      const double dy = 0.1 * (chin.y - z.y);
      EXPECT_TRUE(Near(out[262], {static_cast<float>(chin.x + m00 * dx + m01 * dy),
                                  static_cast<float>(chin.y + m01 * dx + m11 * dy)}));
    }
  }
}

TEST_F(FacePointExtenderTest, WideSetIgnoresTheShiftsAndKeepsTheStoredYaw) {
  FaceLandmarks face = m_face;
  // Distances of 150 and 375 pixels from the eye corner, the ratio at which a mesh call shifts the
  // left anchors.
  face[110] = {face[18].x - 120.0f, face[18].y + 90.0f};
  face[109] = {face[18].x - 300.0f, face[18].y - 225.0f};

  // Called for what it leaves behind: a left shift of 1 and a yaw of -30. The wide call that
  // follows must clear the first and keep the second.
  const std::vector<Vector2> mesh = Mesh(face, -30.0f);
  ASSERT_EQ(m_extender.m_nLeftOutlineShift, 1);
  const std::vector<Vector2> wide = Wide(face, false);
  EXPECT_EQ(m_extender.m_nLeftOutlineShift, 0);
  EXPECT_EQ(m_extender.m_fYaw, -30.0f);
  ExpectShiftedAnchors(wide, face, {0, 0});
  // The stored -30 is past the limit of -25, so turned rows are expected, but from the unshifted
  // anchor 111.
  ExpectRange(wide, 172, ExpectedCheekRows(face, 111, 1, 60, true, false),
              "left rows at the stored yaw");

  // Reset clears the yaw, so the wide set's cheeks face the camera again.
  m_extender.Reset();
  m_extender.m_pOwner = &m_face;
  const std::vector<Vector2> afterReset = Wide(face, false);
  ExpectRange(afterReset, 172, ExpectedCheekRows(face, 111, 1, 60, false, false),
              "left rows after Reset");

  // With no shifts at stake the two sets share their first 246 points exactly.
  const std::vector<Vector2> frontMesh = Mesh(m_face, 0.0f);
  const std::vector<Vector2> frontWide = Wide(m_face, true);
  // Compared for equality without a tolerance, so the two generators may not compute the shared
  // points in different ways. The mesh call before has set the yaw to 0 for the wide one.
  for (int i = 0; i < 246; ++i)
    ASSERT_TRUE(frontMesh[i].x == frontWide[i].x && frontMesh[i].y == frontWide[i].y)
        << "output " << i;
}

}  // namespace

/*
 * Builds a triangle grid over the lower face in which one block of points shifts by a single
 * vector and the rest stays put. Generate refreshes the face's dense points, lays out the source
 * points from them, copies these to the destination and adds the vector from Displacement to the
 * moved range. The layout order ties the parts together, since the triangle table and the moved
 * range both address points by their place in it.
 */
#include "effect/reshape/grid/AtriumGridTransform.h"

#include <cmath>
#include <cstring>
#include <iterator>

#include "effect/reshape/grid/TransGridTables.h"
#include "service/face/Face2DInfo.h"

namespace ServiceEngine {

using LVCore::Vector2;

namespace {

static_assert(kAtriumGridIndexCount == AtriumGridTransform::kIndexCount,
              "the middle-court table holds 153 triangles");

// Points [25, 67): the nose's tip, base and wings, then the outer and inner lip contours.
constexpr int kMoved[42] = {58, 59, 63, 64, 66, 70, 71, 73, 74, 75, 76, 77, 78, 79,
                            80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93,
                            94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107};
// Points [67, 92): the rest of the jaw outline, the nose's sides and the cheeks beside the
// nose and the mouth, image-left then image-right.
constexpr int kHeld[25] = {142, 143, 144, 62,  69,  117, 176, 179, 180, 182, 183, 185, 186,
                           188, 190, 145, 196, 199, 200, 202, 203, 205, 206, 208, 210};

// The jaw gives 24 points and the nose's middle 1, then come 42 moved and 25 held: 92 in all, with
// the moved ones at 25 to 66.
static_assert(24 + 1 + std::size(kMoved) + std::size(kHeld) == AtriumGridTransform::kPointCount,
              "the middle-court layout fills the grid");
static_assert(24 + 1 + std::size(kMoved) == AtriumGridTransform::kMovedEnd,
              "the moved points end the moved range");

Vector2 UnitOf(const Vector2& from, const Vector2& to) {
  const float dx = to.x - from.x, dy = to.y - from.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  // The negated test also catches a NaN length, not just coincident points.
  if (!(length > 0.0f)) return {0.0f, 0.0f};
  return {dx / length, dy / length};
}

}  // namespace

AtriumGridTransform::AtriumGridTransform()
    : FacialTransGridGenerator(kFacialPartAtrium, kPointCount) {
  SetStaticTriangleTable(kAtriumGridIndices, kIndexCount);
  // Counted as retriangulated until the first Generate settles the table.
  m_bRetriangulated = true;
}

AtriumGridTransform::~AtriumGridTransform() = default;

bool AtriumGridTransform::SetExtraParams(const std::vector<float>& first,
                                         const std::vector<float>& second) {
  if (first.empty() || second.empty()) return false;
  // Both values are checked before either is stored, so a refused call cannot leave one new and
  // one old.
  if (!std::isfinite(first[0]) || !std::isfinite(second[0])) return false;
  m_fSpread = first[0];
  m_fWeight = second[0];
  return true;
}

const Vector2* AtriumGridTransform::GetSourcePoints() const { return m_pGrid->m_pSrcPoints.get(); }

int32_t AtriumGridTransform::GetPointCount() const { return kPointCount; }

void AtriumGridTransform::LaySourcePoints(const Vector2* dense, Vector2* out) {
  Vector2* p = out;
  // The jaw outline from the image-left cheek round the chin, then the nose's middle.
  for (int m = 118; m <= 141; ++m) *p++ = dense[m];
  *p++ = dense[57];
  for (int m : kMoved) *p++ = dense[m];
  for (int m : kHeld) *p++ = dense[m];
}

Vector2 AtriumGridTransform::Displacement(const Vector2* dense, float strength) {
  const Vector2 a = UnitOf(dense[131], dense[54]);
  const Vector2 b = UnitOf(dense[59], dense[233]);
  // Adding unit vectors gives both axes equal weight whatever their lengths. If they point in
  // exactly opposite directions, the sum is zero and so is the move.
  const Vector2 direction = UnitOf({0.0f, 0.0f}, {a.x + b.x, a.y + b.y});
  const float length = std::hypot(dense[58].x - dense[54].x, dense[58].y - dense[54].y);
  // With 100 pixels between points 54 and 58 and a strength of 0.5 this is 0.06 * 100 * 0.5 = 3
  // pixels; a negative strength reverses the direction.
  const float amount = kMoveFactor * length * strength;
  return {direction.x * amount, direction.y * amount};
}

bool AtriumGridTransform::Generate(Face2DInfo* face, const std::vector<float>& params, int32_t,
                                   int32_t) {
  if (face == nullptr || params.empty() || !std::isfinite(params[0])) return false;
  if (!face->UpdateDensePoints()) return false;
  const Vector2* dense = face->m_aDensePoints;

  Vector2* src = m_pGrid->m_pSrcPoints.get();
  Vector2* dst = m_pGrid->m_pDstPoints.get();
  LaySourcePoints(dense, src);
  // The destination starts equal to the source, so points outside the moved range carry no
  // displacement and the warp fades out toward them.
  std::memcpy(dst, src, sizeof(Vector2) * kPointCount);

  const Vector2 move = Displacement(dense, params[0]);
  for (int i = kMovedBegin; i < kMovedEnd; ++i) {
    dst[i].x += move.x;
    dst[i].y += move.y;
  }

  SettleProfileTriangles();
  return true;
}

}  // namespace ServiceEngine

#include "service/face/EyeMeshInfo.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "config/log/Log.h"
#include "service/face/CurveSampling.h"
#include "service/face/FacePointExtender.h"
#include "service/face/MLSAlgo.h"

namespace ServiceEngine {

namespace {

using LVCore::Vector2;

// kEyeBaseMeshIndices.
#include "service/face/EyeMeshTables.inc"

static_assert(sizeof(kEyeBaseMeshIndices) / sizeof(kEyeBaseMeshIndices[0]) ==
                  EyeBaseMeshInfo::kIndexCount,
              "eye base index table size");

constexpr int kPointCount = EyeBaseMeshInfo::kPointCount;
constexpr int kRing = EyeBaseMeshInfo::kRingPointCount;
constexpr int kLid = EyeBaseMeshInfo::kLidSampleCount;

// Moves of the ten contour points for rings 1-4, in template pixels: outer corner and inner
// corner along x, positive into the eye; the three upper and the three lower lid points
// along y, positive into the eye (down for the upper lid, up for the lower).
struct RingOffsets {
  float fOuter;
  float fInner;
  float aLid[3];
};
constexpr RingOffsets kRingOffsets[4] = {
    {6.0f, 5.0f, {5.0f, 4.5f, 5.0f}},
    {-22.5f, -15.0f, {-15.0f, -15.0f, -15.0f}},
    {-36.0f, -30.0f, {-30.0f, -27.0f, -30.0f}},
    {-60.0f, -50.0f, {-50.0f, -45.0f, -50.0f}},
};

// Mesh points whose box is the frame of each eye.
constexpr int kLeftFrameIds[4] = {58, 241, 412, 362};
constexpr int kRightFrameIds[4] = {58, 241, 392, 386};

// Landmarks of a face's eye contour: outer corner, upper lid, inner corner; then inner
// corner, lower lid, outer corner.
constexpr int kLeftEyeIds[EyeBaseMeshInfo::kContourPointCount] = {18, 19, 20, 21, 22,
                                                                  22, 23, 24, 25, 18};
constexpr int kRightEyeIds[EyeBaseMeshInfo::kContourPointCount] = {36, 37, 38, 39, 40,
                                                                   40, 41, 42, 43, 36};

// Added to every control point of the fine fit.
constexpr float kControlOffset = 0.001f;

Vector2 Add(const Vector2& a, const Vector2& b) { return Vector2(a.x + b.x, a.y + b.y); }
Vector2 Sub(const Vector2& a, const Vector2& b) { return Vector2(a.x - b.x, a.y - b.y); }
Vector2 Scale(const Vector2& a, float s) { return Vector2(a.x * s, a.y * s); }
float Length(const Vector2& a) { return std::hypot(a.x, a.y); }

// The quarter turn of d that points up the image for a segment running image-right: both
// eyes' squares lie on the brow side of their corner segment.
Vector2 Normal(const Vector2& d) { return Vector2(d.y, -d.x); }

// a, b, b + s n, a + s n with n the normal of b - a of the same length.
void SquareOnSegment(const Vector2& a, const Vector2& b, float sideFactor, Vector2 (&out)[4]) {
  const Vector2 n = Scale(Normal(Sub(b, a)), sideFactor);
  out[0] = a;
  out[1] = b;
  out[2] = Add(b, n);
  out[3] = Add(a, n);
}

// The unit normal of b - a, or zero for a point.
Vector2 UnitNormal(const Vector2& a, const Vector2& b) {
  const Vector2 d = Sub(b, a);
  const float len = Length(d);
  return len > 0.0f ? Scale(Normal(d), 1.0f / len) : Vector2();
}

// The 24 contour samples of a face's eye, numbered as the base's contour: 13 upper-lid
// samples and the 11 inner samples of the lower lid.
void FaceContour(const Vector2* lm, bool isLeft, Vector2 (&out)[kRing]) {
  const int* ids = isLeft ? kLeftEyeIds : kRightEyeIds;
  const Vector2 upper[5] = {lm[ids[0]], lm[ids[1]], lm[ids[2]], lm[ids[3]], lm[ids[4]]};
  const Vector2 lower[5] = {lm[ids[5]], lm[ids[6]], lm[ids[7]], lm[ids[8]], lm[ids[9]]};
  Vector2 samples[kLid];
  SplineResample(upper, 5, out, kLid);
  SplineResample(lower, 5, samples, kLid);
  std::copy(samples + 1, samples + kLid - 1, out + kLid);
}

// The segment a -> b of an eye runs image-right: outer to inner corner on the left eye,
// inner to outer on the right one.
void CornerSegment(const Vector2& outer, const Vector2& inner, bool isLeft, Vector2& a,
                   Vector2& b) {
  a = isLeft ? outer : inner;
  b = isLeft ? inner : outer;
}

bool AllFinite(const Vector2* points, int n) {
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) return false;
  }
  return true;
}

// Warps `points` (kPointCount) into `out`: affine on the two squares, then rigid on the first
// nc points onto targets[0..nc-1]. False when the fit is not finite.
bool FitBase(const Vector2* points, const Vector2 (&source)[4], const Vector2 (&target)[4],
             const Vector2* targets, int nc, Vector2* out) {
  const MLSAlgo mls;
  mls.AffineDeform(points, out, kPointCount, source, target, 4);
  Vector2 p[kRing];
  Vector2 q[kRing];
  const Vector2 offset(kControlOffset, kControlOffset);
  for (int i = 0; i < nc; ++i) {
    p[i] = Add(out[i], offset);
    q[i] = Add(targets[i], offset);
  }
  if (!AllFinite(p, nc) || !AllFinite(q, nc)) return false;
  mls.RigidDeform(out, out, kPointCount, p, q, nc);
  return AllFinite(out, kPointCount);
}

bool BaseReady(const EyeBaseMeshInfo* base) {
  return base != nullptr && base->IsBuilt() && base->m_pMeshLandmark != nullptr &&
         base->m_nMeshLandmarkCount == kPointCount &&
         base->m_nIndexCount == static_cast<int>(base->m_vIndices.size());
}

bool BaseMatches(const EyeBaseMeshInfo* base, bool isLeft, int version) {
  return BaseReady(base) && (base->m_bIsLeft != 0) == isLeft && base->m_nVersion == version;
}

}  // namespace

EyeBaseMeshInfo::EyeBaseMeshInfo(int version, bool isLeft)
    : m_bIsLeft(isLeft ? 1 : 0),
      m_nVersion(version),
      m_pMeshLandmark(new (std::nothrow) Vector2[kPointCount]) {}

EyeBaseMeshInfo::~EyeBaseMeshInfo() = default;

void EyeBaseMeshInfo::ResampleLid(const Vector2 (&lid)[5], std::vector<Vector2>& out) const {
  const size_t first = out.size();
  out.resize(first + kLidSampleCount);
  SplineResample(lid, 5, out.data() + first, kLidSampleCount);
}

void EyeBaseMeshInfo::AppendRing(const Vector2 (&contour)[kContourPointCount],
                                 std::vector<Vector2>& out) const {
  const Vector2 upper[5] = {contour[0], contour[1], contour[2], contour[3], contour[4]};
  const Vector2 lower[5] = {contour[5], contour[6], contour[7], contour[8], contour[9]};
  ResampleLid(upper, out);
  std::vector<Vector2> samples;
  ResampleLid(lower, samples);
  // The lower lid's end samples are the corners the upper lid already holds.
  if (samples.size() > 2) out.insert(out.end(), samples.begin() + 1, samples.end() - 1);
}

bool EyeBaseMeshInfo::GenerateLandmark(ModelFace2D* face) {
  if (m_bBuilt) return true;
  if (face == nullptr) return false;
  if (m_pMeshLandmark == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "EyeBaseMeshInfo::%s:: m_pMeshLandmark is nullptr", __func__);
    return false;
  }
  const bool isLeft = m_bIsLeft != 0;
  face->m_nMode = m_nVersion;
  const Vector2* material = face->GetMaterialLandmarks();
  const Vector2* mesh = face->GetMeshPointsPixels();
  const int* ids = isLeft ? kLeftEyeIds : kRightEyeIds;
  for (int i = 0; i < kContourPointCount; ++i) m_aContour[i] = material[ids[i]];

  std::vector<Vector2> points;
  points.reserve(kPointCount);
  AppendRing(m_aContour, points);
  // x direction from the outer corner into the eye.
  const float towards = isLeft ? 1.0f : -1.0f;
  for (const RingOffsets& ring : kRingOffsets) {
    Vector2 moved[kContourPointCount];
    std::copy(m_aContour, m_aContour + kContourPointCount, moved);
    moved[0].x += towards * ring.fOuter;
    moved[9].x += towards * ring.fOuter;
    moved[4].x -= towards * ring.fInner;
    moved[5].x -= towards * ring.fInner;
    for (int k = 0; k < 3; ++k) {
      moved[1 + k].y += ring.aLid[k];
      moved[6 + k].y -= ring.aLid[k];
    }
    AppendRing(moved, points);
  }

  const int* frameIds = isLeft ? kLeftFrameIds : kRightFrameIds;
  float x0 = mesh[frameIds[0]].x;
  float x1 = x0;
  float y0 = mesh[frameIds[0]].y;
  float y1 = y0;
  for (int k = 1; k < 4; ++k) {
    x0 = std::min(x0, mesh[frameIds[k]].x);
    x1 = std::max(x1, mesh[frameIds[k]].x);
    y0 = std::min(y0, mesh[frameIds[k]].y);
    y1 = std::max(y1, mesh[frameIds[k]].y);
  }
  // The left frame starts top-left and runs clockwise on screen, the right one its mirror.
  const Vector2 leftCorners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  const Vector2 rightCorners[4] = {{x1, y0}, {x0, y0}, {x0, y1}, {x1, y1}};
  const Vector2* corners = isLeft ? leftCorners : rightCorners;
  for (int edge = 0; edge < 4; ++edge) {
    const Vector2& a = corners[edge];
    const Vector2 d = Sub(corners[(edge + 1) % 4], a);
    for (int k = 0; k < 5; ++k) points.push_back(Add(a, Scale(d, 0.2f * static_cast<float>(k))));
  }

  if (points.size() != static_cast<size_t>(kPointCount)) return false;
  std::copy(points.begin(), points.end(), m_pMeshLandmark.get());
  m_nMeshLandmarkCount = kPointCount;
  m_vIndices.assign(kEyeBaseMeshIndices, kEyeBaseMeshIndices + kIndexCount);
  m_nIndexCount = kIndexCount;
  m_bBuilt = true;
  return true;
}

EyeMeshBufferInfo::EyeMeshBufferInfo(std::shared_ptr<const EyeBaseMeshInfo> base,
                                     GLResourceService* resources)
    : FacePartMeshBufferInfo(resources), m_pBase(std::move(base)) {}

EyeMeshBufferInfo::~EyeMeshBufferInfo() = default;

bool EyeMeshBufferInfo::UploadBase(const ModelFace2D::RegionRect& rect, Vector2* uv) {
  if (rect.width <= 0 || rect.height <= 0) return false;
  const float rx = static_cast<float>(rect.x);
  const float ry = static_cast<float>(rect.y);
  const float rw = static_cast<float>(rect.width);
  const float rh = static_cast<float>(rect.height);
  const Vector2* points = m_pBase->m_pMeshLandmark.get();
  for (int i = 0; i < kPointCount; ++i) {
    uv[i] = Vector2((points[i].x - rx) / rw, (points[i].y - ry) / rh);
  }
  return UploadTexCoords(uv, kPointCount) &&
         UploadIndices(0, m_pBase->m_vIndices.data(), m_pBase->m_nIndexCount);
}

bool EyeMeshBufferInfo::Build(const ModelFace2D::RegionRect& rect, uint8_t* scratch) {
  if (m_bBuilt) return true;
  if (!BaseReady(m_pBase.get())) return false;
  Vector2* uv = ScratchPoints(scratch, 0, kPointCount);
  if (uv == nullptr) return false;
  if (!UploadBase(rect, uv)) return false;
  m_bBuilt = true;
  return true;
}

EyeLashMeshBufferInfo::EyeLashMeshBufferInfo(std::shared_ptr<const EyeBaseMeshInfo> base,
                                             GLResourceService* resources)
    : EyeMeshBufferInfo(std::move(base), resources) {}

EyeLashMeshBufferInfo::~EyeLashMeshBufferInfo() = default;

bool EyeLashMeshBufferInfo::Build(const ModelFace2D::RegionRect& rect, uint8_t* scratch) {
  if (m_bBuilt) return true;
  if (!BaseReady(m_pBase.get())) return false;
  Vector2* uv = ScratchPoints(scratch, 0, kPointCount);
  if (uv == nullptr) return false;
  if (!UploadBase(rect, uv)) return false;
  m_vTexCoords.assign(uv, uv + kPointCount);
  m_fContourX = m_pBase->m_aContour[2].x;
  m_fContourY = m_pBase->m_aContour[4].y;
  m_bBuilt = true;
  return true;
}

EyePointInfo::EyePointInfo(bool isLeft, int version, bool fitUpper, GLResourceService* resources)
    : FacePartPointInfo(resources, 8, 8),
      m_bIsLeft(isLeft),
      m_nVersion(version),
      m_bIsFitUpper(fitUpper) {}

EyePointInfo::~EyePointInfo() = default;

void EyePointInfo::Update(const Vector2* landmarks, int count, int width, int height,
                          const EyeMeshBufferInfo* mesh, bool contourFlag, uint8_t* scratch) {
  if (!NeedsUpdate()) return;
  if (landmarks == nullptr || count != kFaceLandmarkCount || mesh == nullptr || !mesh->IsBuilt()) {
    return;
  }
  const EyeBaseMeshInfo* base = mesh->GetBase();
  if (!BaseMatches(base, m_bIsLeft, m_nVersion)) return;
  Vector2* positions = ScratchPoints(scratch, 0, kPointCount);
  if (positions == nullptr) return;

  const int* ids = m_bIsLeft ? kLeftEyeIds : kRightEyeIds;
  Vector2 a;
  Vector2 b;
  Vector2 source[4];
  Vector2 target[4];
  CornerSegment(base->m_aContour[0], base->m_aContour[4], m_bIsLeft, a, b);
  SquareOnSegment(a, b, 1.0f, source);
  CornerSegment(landmarks[ids[0]], landmarks[ids[4]], m_bIsLeft, a, b);
  SquareOnSegment(a, b, 1.0f, target);

  Vector2 contour[kRing];
  FaceContour(landmarks, m_bIsLeft, contour);
  if (contourFlag && !m_bIsFitUpper) {
    const Vector2 shift = Scale(UnitNormal(a, b), 0.5f);
    for (Vector2& p : contour) p = Add(p, shift);
  }
  const int nc = m_bIsFitUpper ? kLid : kRing;
  if (!FitBase(base->m_pMeshLandmark.get(), source, target, contour, nc, positions)) return;
  UploadPositions(positions, kPointCount, width, height);
}

EyeLashPointInfo::EyeLashPointInfo(bool isLeft, int version, GLResourceService* resources)
    : FacePartPointInfo(resources, 8, 8), m_bIsLeft(isLeft), m_nVersion(version) {}

EyeLashPointInfo::~EyeLashPointInfo() = default;

float EyeLashPointInfo::YawFactor(const Vector2* landmarks, bool isLeft) {
  const float leftWidth = Length(Sub(landmarks[18], landmarks[22]));
  const float rightWidth = Length(Sub(landmarks[36], landmarks[40]));
  const float own = isLeft ? leftWidth : rightWidth;
  const float other = isLeft ? rightWidth : leftWidth;
  if (!(other > 0.0f)) return 0.0f;
  return std::max(1.8f - 1.8f * (own / other), 0.0f);
}

void EyeLashPointInfo::Update(const Vector2* landmarks, int count, int width, int height,
                              const EyeLashMeshBufferInfo* mesh, bool contourFlag,
                              uint8_t* scratch) {
  if (!NeedsUpdate()) return;
  if (landmarks == nullptr || count != kFaceLandmarkCount || mesh == nullptr || !mesh->IsBuilt()) {
    return;
  }
  const EyeBaseMeshInfo* base = mesh->GetBase();
  if (!BaseMatches(base, m_bIsLeft, m_nVersion)) return;
  Vector2* positions = ScratchPoints(scratch, 0, 2 * kPointCount);
  if (positions == nullptr) return;
  Vector2* lifted = positions + kPointCount;

  const float k = YawFactor(landmarks, m_bIsLeft);
  const Vector2& outer = base->m_aContour[0];
  const Vector2& inner = base->m_aContour[4];
  const float eyeWidth = Length(Sub(outer, inner));
  if (!(eyeWidth > 0.0f)) return;
  // The lashes of a narrower (farther) eye grow towards its outer corner and shrink inwards.
  const float pivot = mesh->m_fContourY;
  const Vector2* points = base->m_pMeshLandmark.get();
  for (int i = 0; i < kPointCount; ++i) {
    const Vector2& p = points[i];
    const float along = m_bIsLeft ? p.x - outer.x : outer.x - p.x;
    const float t = std::clamp(along / eyeWidth + 0.300001f, 0.0f, 1.0f);
    const float gain = 1.0f + k * std::min(0.4f / (t + 0.001f) - 0.8f, 1.0f);
    lifted[i] = Vector2(p.x, pivot + (p.y - pivot) * gain);
  }

  // The template's segment loses 0.4 k of its length at the outer corner.
  const Vector2 shortOuter = Add(outer, Scale(Sub(inner, outer), 0.4f * k));
  const int* ids = m_bIsLeft ? kLeftEyeIds : kRightEyeIds;
  const Vector2& faceOuter = landmarks[ids[0]];
  const Vector2& faceInner = landmarks[ids[4]];
  // The face square's height follows how far the eye opens: the angle at the outer corner
  // between the corner segment and the first upper-lid point.
  const Vector2 axis = Sub(faceInner, faceOuter);
  const Vector2 lid = Sub(landmarks[ids[1]], faceOuter);
  const float lengths = Length(axis) * Length(lid);
  const float cosine =
      lengths > 0.0f ? std::clamp((axis.x * lid.x + axis.y * lid.y) / lengths, -1.0f, 1.0f) : 1.0f;
  const float sideFactor = std::min(std::acos(cosine) * 1.273277f + 0.200001f, 1.0f);

  Vector2 a;
  Vector2 b;
  Vector2 source[4];
  Vector2 target[4];
  CornerSegment(shortOuter, inner, m_bIsLeft, a, b);
  SquareOnSegment(a, b, 1.0f, source);
  CornerSegment(faceOuter, faceInner, m_bIsLeft, a, b);
  SquareOnSegment(a, b, sideFactor, target);

  Vector2 contour[kRing];
  FaceContour(landmarks, m_bIsLeft, contour);
  if (contourFlag) {
    const Vector2 shift = Scale(UnitNormal(a, b), -0.1f);
    for (Vector2& p : contour) p = Add(p, shift);
  }
  if (!FitBase(lifted, source, target, contour, kRing, positions)) return;
  m_fYawFactor = k;
  UploadPositions(positions, kPointCount, width, height);
}

}  // namespace ServiceEngine

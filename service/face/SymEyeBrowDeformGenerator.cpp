#include "service/face/SymEyeBrowDeformGenerator.h"

#include <algorithm>
#include <cmath>

#include "config/log/Log.h"
#include "service/face/Face2DInfo.h"
#include "service/face/MLSAlgo.h"
#include "service/face/ModelFace2D.h"
#include "service/geometry/DelaunaySubdivision.h"

namespace ServiceEngine {

namespace {

constexpr int kDeformMeshPointCount = 2 * SymEyeBrowDeformGenerator::kBrowPointCount;
// The triangulation's number of the first inserted point (1-3 are its outer triangle).
constexpr int kFirstVertex = 4;

// Template points and the landmarks they are pinned to when a brow shape is carried into a
// face: the outer end, the inner end and the inner end's lower neighbour of each brow.
constexpr int kControlCount = 3;
const LVCore::Vector2 kLeftControls[kControlCount] = {
    {264.2125f, 475.34976f}, {435.41074f, 467.32492f}, {429.51123f, 493.24194f}};
constexpr int kLeftControlLandmarks[kControlCount] = {0, 4, 5};
const LVCore::Vector2 kRightControls[kControlCount] = {
    {738.40216f, 475.97324f}, {566.7642f, 463.9374f}, {572.47235f, 489.50824f}};
constexpr int kRightControlLandmarks[kControlCount] = {9, 13, 14};

LVCore::Vector2 Mid(const LVCore::Vector2& a, const LVCore::Vector2& b) {
  return {(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f};
}

// `a` moved away from `b` by `distance`; a point that coincides with `b` has no direction to
// move in and stays.
LVCore::Vector2 PushAway(const LVCore::Vector2& a, const LVCore::Vector2& b, float distance) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (!(length > 0.0f)) return a;
  return {a.x + dx * distance / length, a.y + dy * distance / length};
}

void MapWithControls(const LVCore::Vector2* points, LVCore::Vector2* out,
                     const LVCore::Vector2* controls, const int* landmarks,
                     const LVCore::Vector2* faceLandmarks) {
  LVCore::Vector2 targets[kControlCount];
  for (int i = 0; i < kControlCount; ++i) targets[i] = faceLandmarks[landmarks[i]];
  MLSAlgo().AffineDeform(points, out, SymEyeBrowDeformGenerator::kDeformPointCount, controls,
                         targets, kControlCount);
}

// P += (T - P) * (k / 2, k): half the strength across, the whole of it up and down; the
// outer end (point 0) moves half as far.
void MoveBrow(LVCore::Vector2* brow, const LVCore::Vector2* targets, float strength) {
  for (int i = 0; i < SymEyeBrowDeformGenerator::kDeformPointCount; ++i) {
    const float k = i == 0 ? strength / 2.0f : strength;
    brow[i].x += (targets[i].x - brow[i].x) * (k / 2.0f);
    brow[i].y += (targets[i].y - brow[i].y) * k;
  }
}

}  // namespace

SymEyeBrowDeformGenerator::SymEyeBrowDeformGenerator() = default;

SymEyeBrowDeformGenerator::~SymEyeBrowDeformGenerator() = default;

bool SymEyeBrowDeformGenerator::Initialize(
    const std::vector<std::pair<float, float>>& deformPoints) {
  if (m_pRefModel2D == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "SymEyeBrowDeformGenerator::%s::m_pRefModel2D is nullptr.",
            "Initialize");
    m_bIsInit = false;
    return false;
  }
  if (deformPoints.size() != static_cast<std::size_t>(kDeformPointCount)) {
    m_bIsInit = false;
    return false;
  }
  for (int i = 0; i < kDeformPointCount; ++i) {
    m_aDeformPoints[i] = {deformPoints[i].first, deformPoints[i].second};
    m_aMirrorDeformPoints[i] = {1000.0f - deformPoints[i].first, deformPoints[i].second};
  }
  m_nPointCount = kDeformMeshPointCount;
  m_pTexcoords.reset(new LVCore::Vector2[kDeformMeshPointCount]);
  m_pPositions.reset(new LVCore::Vector2[kDeformMeshPointCount]);
  m_bIsInit = true;
  return true;
}

bool SymEyeBrowDeformGenerator::Generate(Face2DInfo* face, int32_t width, int32_t height,
                                         float leftStrength, float rightStrength) {
  if (!m_bIsInit || m_pRefModel2D == nullptr) return false;
  if (!(leftStrength >= kMinStrength) && !(rightStrength >= kMinStrength)) return false;
  if (face == nullptr || !face->IsValid(kFace2DLandmarks) || width <= 0 || height <= 0) {
    return false;
  }
  const int32_t profile = face->GetFaceSide();
  MapDeformPoints(face);

  LVCore::Vector2* texcoords = m_pTexcoords.get();
  for (int i = 0; i < kDeformPointCount; ++i) {
    texcoords[i] = face->m_aLandmarks[i];
    texcoords[kBrowPointCount + i] = face->m_aLandmarks[kDeformPointCount + i];
  }
  BuildBrowRing(texcoords + kDeformPointCount, true);
  BuildBrowRing(texcoords + kBrowPointCount + kDeformPointCount, false);
  std::copy(texcoords, texcoords + kDeformMeshPointCount, m_pPositions.get());

  // Pixel positions are triangulated: divided ones would fall under the location tolerance.
  if (!Triangulate(profile, width, height)) return false;
  DeformBrows(profile, leftStrength, rightStrength);

  float minX = texcoords[0].x, maxX = texcoords[0].x;
  float minY = texcoords[0].y, maxY = texcoords[0].y;
  for (int i = 1; i < kDeformMeshPointCount; ++i) {
    minX = std::min(minX, texcoords[i].x);
    maxX = std::max(maxX, texcoords[i].x);
    minY = std::min(minY, texcoords[i].y);
    maxY = std::max(maxY, texcoords[i].y);
  }
  m_aBounds[0] = minX - 10.0f;
  m_aBounds[1] = minY - 10.0f;
  m_aBounds[2] = maxX - minX + 20.0f;
  m_aBounds[3] = maxY - minY + 20.0f;

  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  for (int i = 0; i < kDeformMeshPointCount; ++i) {
    texcoords[i].x /= w;
    texcoords[i].y /= h;
  }
  return true;
}

void SymEyeBrowDeformGenerator::MapDeformPoints(Face2DInfo* face) {
  if (face == nullptr) return;
  // The mode stays 2 for the model's later readers this frame.
  if (m_pRefModel2D != nullptr) m_pRefModel2D->m_nMode = 2;
  MapWithControls(m_aDeformPoints, m_aLeftTargets, kLeftControls, kLeftControlLandmarks,
                  face->m_aLandmarks);
  MapWithControls(m_aMirrorDeformPoints, m_aRightTargets, kRightControls, kRightControlLandmarks,
                  face->m_aLandmarks);
}

void SymEyeBrowDeformGenerator::BuildBrowRing(LVCore::Vector2* out, bool isLeft) {
  if (out == nullptr || m_pTexcoords == nullptr) return;
  const LVCore::Vector2* p = m_pTexcoords.get() + (isLeft ? 0 : kBrowPointCount);
  const LVCore::Vector2& target5 = isLeft ? m_aLeftTargets[5] : m_aRightTargets[5];
  const LVCore::Vector2 c = Mid(p[2], p[7]);
  const float sx = kRingFactor * (p[0].x - c.x);
  const float sy = kRingFactor * (p[0].y - c.y);
  const float distance = std::sqrt(sx * sx + sy * sy) * kRingScale;
  const LVCore::Vector2 m1 = Mid(p[1], p[8]);
  const LVCore::Vector2 m3 = Mid(p[3], p[6]);
  const LVCore::Vector2 m4 = Mid(p[4], p[5]);
  out[0] = PushAway(p[0], c, distance);
  out[2] = PushAway(p[1], m1, distance);
  out[3] = PushAway(p[2], c, distance);
  out[4] = PushAway(p[3], m3, distance);
  out[5] = PushAway(p[4], m4, distance);
  out[6] = PushAway(p[4], c, distance);
  out[7] = PushAway(target5, c, distance);
  out[8] = PushAway(p[5], m4, distance);
  out[9] = PushAway(p[6], m3, distance);
  out[10] = PushAway(p[7], c, distance);
  out[11] = PushAway(p[8], m1, distance);
  // These two lean on ring points made above.
  out[1] = PushAway(p[0], out[11], distance);
  out[12] = PushAway(p[0], out[2], distance);
}

bool SymEyeBrowDeformGenerator::Triangulate(int32_t profile, int32_t width, int32_t height) {
  if (m_pTexcoords == nullptr) return false;
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  // The frame with one frame of margin on every side, so that the outer triangle holds
  // every brow and ring point of the frame (a rectangle of only W x H from (-W, -H) would
  // leave out the part of the frame beyond x + y = 3 max(W, H) - W - H).
  DelaunaySubdivision subdivision(-w, -h, 2.0f * w, 2.0f * h);
  const LVCore::Vector2* brow = m_pTexcoords.get() + (profile == 2 ? kBrowPointCount : 0);
  for (int i = 0; i < kBrowPointCount; ++i) {
    // Triangles are numbered by vertex: a point that lands on an earlier one (or cannot be
    // located) would pair them with the wrong mesh points.
    if (subdivision.Insert(brow[i].x, brow[i].y) != kFirstVertex + i) {
      return false;
    }
  }
  const int capacity = subdivision.GetTriangleCapacity();
  std::vector<int32_t> triangles(static_cast<std::size_t>(3 * std::max(capacity, 0)));
  const int count = subdivision.GetTriangleIndices(triangles.data(), capacity);
  if (count < 0) return false;
  const int32_t indexCount = 6 * count;
  if (indexCount != m_nIndexCount || m_pIndices == nullptr) {
    m_pIndices.reset(new uint16_t[static_cast<std::size_t>(std::max(indexCount, 1))]);
    m_nIndexCount = indexCount;
  }
  uint16_t* out = m_pIndices.get();
  for (int t = 0; t < count; ++t) {
    for (int k = 0; k < 3; ++k) out[6 * t + k] = static_cast<uint16_t>(triangles[3 * t + k]);
    for (int k = 0; k < 3; ++k) {
      out[6 * t + 3 + k] = static_cast<uint16_t>(kBrowPointCount + triangles[3 * t + k]);
    }
  }
  return true;
}

void SymEyeBrowDeformGenerator::DeformBrows(int32_t profile, float leftStrength,
                                            float rightStrength) {
  if (m_pPositions == nullptr) return;
  if (profile != 2) MoveBrow(m_pPositions.get(), m_aLeftTargets, leftStrength);
  if (profile != 3) MoveBrow(m_pPositions.get() + kBrowPointCount, m_aRightTargets, rightStrength);
}

}  // namespace ServiceEngine

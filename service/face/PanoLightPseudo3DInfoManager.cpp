/*
 * Turns each face's 2D landmarks into a layered 283-vertex mesh held in a per-face info. The
 * landmarks are copied and repaired, expanded into builder points, converted to normalised device
 * coordinates with a depth, and then reordered by a remap table into the info's vertex array. The
 * fixed landmarks, builder points, open flags and face box are scratch members shared by all
 * faces, so after an update they describe the last face built. An update does nothing until
 * initialization has succeeded, and the per-frame reset has to come first because a face already
 * marked updated is skipped.
 */
#include "service/face/PanoLightPseudo3DInfoManager.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "config/log/Log.h"
#include "service/core/Face2DService.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/face/CurveSampling.h"
#include "service/face/Face2DInfo.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLVertexBufferObject.h"

namespace ServiceEngine {

namespace {

using LVCore::Vector2;

// B out = wa A + wb B; a source at or above kPseudo3DBuilderSource is a builder point.
struct Pseudo3DBlend {
  uint16_t out;
  uint16_t a;
  uint16_t b;
  // The weights are applied as given and never normalised, so out lies between a and b only when
  // both are non-negative and sum to 1. With wa 0.25 and wb 0.75, x values 100 and 200 give 175.
  float wa;
  float wb;
};

// The picked samples of the Lagrange curve through the control landmarks, along its chord.
struct Pseudo3DChord {
  uint16_t out;
  uint8_t controlCount;
  uint16_t controls[3];
  // At most 8, the size of the local sample array in BuildPoints; each pick has to be below this
  // count.
  uint8_t samples;
  uint8_t pickCount;
  uint8_t picks[5];
};

// Four points along one eye lid: corner a, middle m, corner b.
struct Pseudo3DEyeGroup {
  uint16_t out;
  uint16_t a;
  uint16_t m;
  uint16_t b;
  // Index into m_aOpenFlags. When that flag is set the four points come from a curve through a, m
  // and b, otherwise from straight blends.
  uint8_t flag;
};

// A forehead-row builder point pushed out from the nose bridge by 1 + k e.
struct Pseudo3DRingPoint {
  uint16_t point;
  float k;
};

#include "service/face/PanoLightPseudo3DTables.inc"

constexpr int kJawFirst = 109;
constexpr int kBoxLandmarks = 142;  // the face box spans landmarks 0-141
constexpr int kCopyFirst = 33;
constexpr int kForeheadRingFirst = 235;
constexpr int kJawRingFirst = 242;
constexpr int kRingCount = 24;
constexpr int kRingAgainFirst = 259;
constexpr double kFixRatio = 0.12;
constexpr VertexBufferObjectType kTexCoordLayout = -1;
constexpr ElementBufferType kElementType = -1;

// (a, b, m): m is pulled between a and b when it leaves their x range.
constexpr int kAlwaysFix[4][3] = {{18, 20, 19}, {20, 22, 21}, {40, 38, 39}, {38, 36, 37}};
constexpr int kOpennessFix[8][3] = {{95, 98, 96}, {98, 101, 100}, {101, 104, 102}, {104, 95, 106},
                                    {73, 77, 75}, {79, 83, 81},   {83, 87, 85},    {91, 73, 93}};

// sizeof serves as the entry count here and in the copy loop of BuildPoints, which holds only
// while an entry takes one byte.
static_assert(sizeof(kPseudo3DCopyOrder) == 73, "points 33-105 are copies");
static_assert(sizeof(kPseudo3DIndices) / sizeof(uint16_t) ==
                  PanoLightPseudo3DInfoManager::kIndexCount,
              "three indices a triangle");

// The depth layer of builder point i.
float LayerDepth(int i) {
  // i is a builder index, not a mesh index, so the depth is assigned before the remap. The second
  // ring at 259-282 falls through to 0.5, which sets it apart from the first ring at 0.9 although
  // both have the same x and y.
  if ((i >= 71 && i <= 105) || (i >= 187 && i <= 226)) return 0.1f;
  if (i >= kForeheadRingFirst && i < kForeheadRingFirst + kRingCount) return 0.9f;
  return 0.5f;
}

// The order of a and b matters: a.x is read as the lower end of the range, and a.y weighs more in
// the replacement. With a = (10, 100), b = (20, 110) and m.x = 25, m becomes (15, 104).
void FixTriple(Vector2* p, const int* triple) {
  const Vector2& a = p[triple[0]];
  const Vector2& b = p[triple[1]];
  Vector2& m = p[triple[2]];
  if (a.x <= m.x && m.x <= b.x) return;
  m = Vector2((a.x + b.x) / 2.0f, 0.6f * a.y + 0.4f * b.y);
}

Vector2 Blend(const Vector2& a, const Vector2& b, float wa, float wb) {
  return Vector2(wa * a.x + wb * b.x, wa * a.y + wb * b.y);
}

}  // namespace

PanoLightPseudo3DInfoManager::PanoLightPseudo3DInfoManager() {
  m_stInfoOptions.m_bOwnPosition = true;
  m_stInfoOptions.m_bOwnTexCoord = false;
  m_stInfoOptions.m_bOwnExtra = false;
  m_stInfoOptions.m_bOwnIndex = false;
  m_stInfoOptions.m_bKeepVbo = true;
}

PanoLightPseudo3DInfoManager::~PanoLightPseudo3DInfoManager() = default;

// Makes GL calls, so a context has to be current. On failure m_bIsInit stays false and a later
// call starts over; after success further calls return at once.
bool PanoLightPseudo3DInfoManager::Initialize() {
  if (m_bIsInit) return true;
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "PanoLightPseudo3DInfoManager::%s::m_pServiceContextRef is nullptr",
            __FUNCTION__);
    return false;
  }
  m_pTexCoordVbo.reset();
  m_pElementBuffer.reset();
  std::fill(std::begin(m_aOpenFlags), std::end(m_aOpenFlags), true);

  m_mapRemap.clear();
  // The ranges only swap blocks inside 106-186 and 187-226, and other indices map to themselves,
  // so each builder point is used exactly once. Mesh vertex 145, for example, takes builder point
  // 150. The texture coordinates and triangle indices count in mesh order, so changing a range
  // here means changing those tables too.
  for (int i = 0; i < kVertexCount; ++i) {
    int target = i;
    if (i >= 106 && i <= 121)
      target = 171 + i - 106;
    else if (i >= 122 && i <= 144)
      target = 106 + i - 122;
    else if (i >= 145 && i <= 165)
      target = 150 + i - 145;
    else if (i >= 166 && i <= 186)
      target = 129 + i - 166;
    else if (i >= 187 && i <= 202)
      target = 211 + i - 187;
    else if (i >= 203 && i <= 226)
      target = 187 + i - 203;
    m_mapRemap[i] = target;
  }
  std::copy(std::begin(kPseudo3DIndices), std::end(kPseudo3DIndices), m_aIndices);
  // The table covers only the first 259 vertices; the last 24, the second ring, keep the zeros
  // written here.
  std::fill(std::begin(m_aTexCoords), std::end(m_aTexCoords), 0.0f);
  std::copy(&kPseudo3DTexCoords[0][0], &kPseudo3DTexCoords[0][0] + 2 * kTexturedCount,
            m_aTexCoords);
  std::fill(std::begin(m_aBuilderPoints), std::end(m_aBuilderPoints), Vector2());
  std::fill(std::begin(m_aNdcPositions), std::end(m_aNdcPositions), 0.0f);

  GLResourceService* resources = m_pServiceContextRef->GetGLResourceService();
  m_pTexCoordVbo = resources != nullptr ? resources->GenIsolateVboAsSharedPtr(kTexCoordLayout)
                                        : std::make_shared<GLVertexBufferObject>(kTexCoordLayout);
  m_pElementBuffer = resources != nullptr ? resources->GenIsolateEboAsSharedPtr(kElementType)
                                          : std::make_shared<GLElementBuffer>(kElementType);
  if (!m_pTexCoordVbo || !m_pTexCoordVbo->m_bIsValid || !m_pElementBuffer ||
      m_pElementBuffer->m_nEboId == 0) {
    LV_LOGE(LV_TAG_SERVICE, "PanoLightPseudo3DInfoManager::%s::no GL buffer", __FUNCTION__);
    // Both are dropped even if just one failed, so the getters never hand out half of the pair.
    m_pTexCoordVbo.reset();
    m_pElementBuffer.reset();
    return false;
  }
  m_pTexCoordVbo->FillData(static_cast<int64_t>(2 * sizeof(float)) * kVertexCount, m_aTexCoords,
                           2 * sizeof(float), kVertexCount, 1, GL_STATIC_READ);
  const int64_t bytes = static_cast<int64_t>(sizeof(uint16_t)) * kIndexCount;
  // The element binding belongs to the bound vertex array, so it is put back as found.
  GLint previous = 0;
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &previous);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_pElementBuffer->m_nEboId);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), m_aIndices, GL_STATIC_READ);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(previous));
  m_pElementBuffer->m_nSize = bytes;
  m_pElementBuffer->m_nCount = kIndexCount;
  m_pElementBuffer->m_nUsage = GL_STATIC_READ;
  m_bIsInit = true;
  return true;
}

void PanoLightPseudo3DInfoManager::ResetFrameData() {
  for (auto& entry : m_mapInfos) entry.second->ResetUpdated();
  m_bAnyFaceUpdated = false;
}

Normal3DFaceInfo* PanoLightPseudo3DInfoManager::GetInfo(int32_t faceId) const {
  auto it = m_mapInfos.find(faceId);
  return it != m_mapInfos.end() ? it->second.get() : nullptr;
}

int32_t PanoLightPseudo3DInfoManager::RemapVertex(int32_t meshVertex) const {
  auto it = m_mapRemap.find(meshVertex);
  return it != m_mapRemap.end() ? it->second : -1;
}

// A face without valid landmarks still gets or keeps its info, but that info is not rebuilt and
// m_bUpdated stays as it was. Without a 2D face service the function returns before the erase
// step, so old infos survive.
void PanoLightPseudo3DInfoManager::Update() {
  if (!m_bIsInit || m_pServiceContextRef == nullptr) return;
  Face2DService* faces = m_pServiceContextRef->GetFace2DService();
  if (faces == nullptr) return;
  GLResourceService* resources = m_pServiceContextRef->GetGLResourceService();
  std::set<int32_t> present;
  for (Face2DInfo* face : faces->GetFace2DInfoList()) {
    if (face == nullptr) continue;
    present.insert(face->m_nFaceId);
    std::shared_ptr<Normal3DFaceInfo>& info = m_mapInfos[face->m_nFaceId];
    if (!info) info = std::make_shared<Normal3DFaceInfo>(m_stInfoOptions, resources);
    // This also makes a repeated face id harmless: once the first entry is built, the second is
    // skipped.
    if (!face->IsValid(kFace2DLandmarks) || info->m_bUpdated) continue;
    if (BuildFace(*face, *info)) m_bAnyFaceUpdated = true;
  }
  for (auto it = m_mapInfos.begin(); it != m_mapInfos.end();) {
    // erase returns the following iterator, which keeps the loop valid while entries are removed.
    // A shared pointer held elsewhere keeps its info alive.
    it = present.count(it->first) != 0 ? std::next(it) : m_mapInfos.erase(it);
  }
}

void PanoLightPseudo3DInfoManager::FixLandmarks(const Vector2* landmarks) {
  std::copy(landmarks, landmarks + kLandmarkCount, m_aFixedLandmarks);
  Vector2* p = m_aFixedLandmarks;
  float minX = p[0].x, maxX = p[0].x, minY = p[0].y, maxY = p[0].y;
  for (int i = 1; i < kBoxLandmarks; ++i) {
    minX = std::min(minX, p[i].x);
    maxX = std::max(maxX, p[i].x);
    minY = std::min(minY, p[i].y);
    maxY = std::max(maxY, p[i].y);
  }
  // The box is measured before any repair and squared to its longer side: 200 by 260 pixels gives
  // a side of 260. This side is the scale for the openness test below.
  const float side = std::max(maxX - minX, maxY - minY);
  m_aFaceBox[0] = minX;
  m_aFaceBox[1] = minY;
  m_aFaceBox[2] = side;
  m_aFaceBox[3] = side;

  // No moved point m is an endpoint of another triple in either table, so the repairs do not
  // affect one another and their order is free.
  for (const auto& triple : kAlwaysFix) FixTriple(p, triple);
  for (int k = 0; k < 8; ++k) {
    const Vector2& a = p[kOpennessFix[k][0]];
    const Vector2& b = p[kOpennessFix[k][1]];
    const double dx = static_cast<double>(a.x) - b.x;
    const double dy = static_cast<double>(a.y) - b.y;
    const double ratio = std::sqrt(dx * dx + dy * dy) / static_cast<double>(side);
    // With a side of 250 pixels, arcs whose ends are up to 30 pixels apart are checked. If the
    // whole box collapses to one point the ratio is 0/0, a NaN, which fails this test and leaves
    // the flag open.
    if (ratio <= kFixRatio) {
      m_aOpenFlags[k] = false;
      FixTriple(p, kOpennessFix[k]);
    } else {
      m_aOpenFlags[k] = true;
    }
  }
}

// Fills the builder points in rising index order because later steps read earlier results. Only
// m_aFixedLandmarks, m_aOpenFlags and m_fExpansion vary as inputs, so FixLandmarks has to run
// first for the same face.
void PanoLightPseudo3DInfoManager::BuildPoints() {
  const Vector2* p = m_aFixedLandmarks;
  Vector2* b = m_aBuilderPoints;
  auto source = [&](int n) -> const Vector2& {
    return n >= kPseudo3DBuilderSource ? b[n - kPseudo3DBuilderSource] : p[n];
  };
  for (int i = 0; i < kCopyFirst; ++i) b[i] = p[kJawFirst + i];
  for (size_t i = 0; i < sizeof(kPseudo3DCopyOrder); ++i) {
    b[kCopyFirst + i] = p[kPseudo3DCopyOrder[i]];
  }
  // Blends and chords interleave by output index: later blends read earlier chord samples.
  const Pseudo3DBlend* blend = std::begin(kPseudo3DBlends);
  const Pseudo3DChord* chord = std::begin(kPseudo3DChords);
  // The cursor stops at the first blend whose out reaches the limit and resumes there on the next
  // call. This relies on the table being sorted by out; an entry out of order would hold back
  // those behind it.
  auto runBlendsBelow = [&](int limit) {
    for (; blend != std::end(kPseudo3DBlends) && blend->out < limit; ++blend) {
      b[blend->out] = Blend(source(blend->a), source(blend->b), blend->wa, blend->wb);
    }
  };
  for (; chord != std::end(kPseudo3DChords); ++chord) {
    runBlendsBelow(chord->out);
    Vector2 controls[3];
    for (int k = 0; k < chord->controlCount; ++k) controls[k] = p[chord->controls[k]];
    Vector2 samples[8];
    LagrangeChordSample(controls, chord->controlCount, samples, chord->samples);
    for (int k = 0; k < chord->pickCount; ++k) b[chord->out + k] = samples[chord->picks[k]];
  }
  // Blends with an output below 211 are finished before the eye groups; the rest, up to 234, run
  // afterwards and can therefore read the eye points.
  runBlendsBelow(211);
  for (const Pseudo3DEyeGroup& group : kPseudo3DEyeGroups) {
    const Vector2& a = p[group.a];
    const Vector2& m = p[group.m];
    const Vector2& c = p[group.b];
    if (m_aOpenFlags[group.flag]) {
      Vector2 controls[3] = {a, m, c};
      Vector2 samples[7];
      LagrangeChordSample(controls, 3, samples, 7);
      for (int k = 0; k < 4; ++k) b[group.out + k] = samples[kPseudo3DEyeCurvePicks[k]];
    } else {
      // The first point lies on the stretch from a to m, the other three on the stretch from m to
      // b, so no curve is fitted through a nearly flat arc.
      b[group.out] = Blend(a, m, kPseudo3DEyeStraight[0][0], kPseudo3DEyeStraight[0][1]);
      for (int k = 1; k < 4; ++k) {
        b[group.out + k] = Blend(m, c, kPseudo3DEyeStraight[k][0], kPseudo3DEyeStraight[k][1]);
      }
    }
  }
  runBlendsBelow(kForeheadRingFirst);

  const Vector2& bridge = p[54];
  for (size_t k = 0; k < sizeof(kPseudo3DForeheadRing) / sizeof(kPseudo3DForeheadRing[0]); ++k) {
    // Scales the offset from the bridge, not the position itself. With k = 0.1 and the default
    // expansion of 3, s is 1.3, so a point 100 pixels from the bridge ends up 130 pixels away.
    const float s = 1.0f + kPseudo3DForeheadRing[k].k * m_fExpansion;
    const Vector2& q = b[kPseudo3DForeheadRing[k].point];
    b[kForeheadRingFirst + k] =
        Vector2(bridge.x + s * (q.x - bridge.x), bridge.y + s * (q.y - bridge.y));
  }
  // The pose angle is always 0 here, which leaves the jaw ring unrotated.
  const Vector2 centre((p[55].x + p[56].x) * 0.5f, (p[55].y + p[56].y) * 0.5f);
  const float s = 1.0f + kPseudo3DJawRingFactor * m_fExpansion;
  // Takes every second outline landmark, 109 to 141, into points 242-258. That leaves 235-241 for
  // the forehead ring, whose table may hold at most seven entries before this loop overwrites
  // them.
  for (int k = 0; k < 17; ++k) {
    const Vector2& q = p[kJawFirst + 2 * k];
    b[kJawRingFirst + k] =
        Vector2(centre.x + s * (q.x - centre.x), centre.y + s * (q.y - centre.y));
  }
  std::copy(b + kForeheadRingFirst, b + kForeheadRingFirst + kRingCount, b + kRingAgainFirst);
}

bool PanoLightPseudo3DInfoManager::BuildFace(const Face2DInfo& face, Normal3DFaceInfo& info) {
  GlobalStateService* state = m_pServiceContextRef->GetGlobalStateService();
  const int32_t width = state != nullptr ? state->m_nProcWidth : 0;
  const int32_t height = state != nullptr ? state->m_nProcHeight : 0;
  if (width <= 0 || height <= 0) {
    LV_LOGE(LV_TAG_SERVICE, "PanoLightPseudo3DInfoManager::%s::invalid processing size [%d, %d]",
            __FUNCTION__, width, height);
    return false;
  }
  FixLandmarks(face.m_aLandmarks);
  BuildPoints();
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  for (int i = 0; i < kVertexCount; ++i) {
    // y is not flipped: pixel row 0 maps to -1. For a width of 720, x = 180 gives -0.5, and the
    // box code below turns that back into u = 0.25 and pixel 180.
    m_aNdcPositions[3 * i] = 2.0f * m_aBuilderPoints[i].x / w - 1.0f;
    m_aNdcPositions[3 * i + 1] = 2.0f * m_aBuilderPoints[i].y / h - 1.0f;
    m_aNdcPositions[3 * i + 2] = LayerDepth(i);
  }

  // Has to precede the writes because it allocates the position array and the buffer. The count is
  // constant, so from the second build on both are reused.
  info.SetVertexCount(kVertexCount);
  if (info.m_pPositions == nullptr) return false;
  float minU = 1.0f, maxU = 0.0f, minV = 1.0f, maxV = 0.0f;
  for (int i = 0; i < kVertexCount; ++i) {
    const float* from = &m_aNdcPositions[3 * m_mapRemap[i]];
    float* to = &info.m_pPositions[3 * i];
    std::copy(from, from + 3, to);
    const float u = to[0] * 0.5f + 0.5f;
    const float v = to[1] * 0.5f + 0.5f;
    if (i == 0) {
      minU = maxU = u;
      minV = maxV = v;
    } else {
      minU = std::min(minU, u);
      maxU = std::max(maxU, u);
      minV = std::min(minV, v);
      maxV = std::max(maxV, v);
    }
  }
  info.UploadPositions();
  // The box includes the expanded rings and is not clamped, so it can reach outside [0, 1] and
  // outside the frame.
  info.SetNormalizedBox(minU, maxU, minV, maxV);
  info.SetPixelBox(minU * w, maxU * w, minV * h, maxV * h);
  // With the options set in the constructor the info keeps bare pointers to m_aTexCoords and
  // m_aIndices, so it must not be read through them once this manager is destroyed.
  info.SetTexCoordData(m_aTexCoords);
  info.SetTriangleCount(kTriangleCount);
  info.SetMeshGridIndexData(m_aIndices);
  // Set last, so a build that returned early is tried again at the next Update.
  info.m_bUpdated = true;
  return true;
}

}  // namespace ServiceEngine

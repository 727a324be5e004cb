/*
 * Narrows heads by laying a mesh over each face, pulling its inner vertices toward an anchor and
 * redrawing the covered area through the moved mesh. Render first measures the boxes of all faces,
 * because a face's strength depends on its nearest neighbour. For each face it then runs
 * ComputeAnchor, BuildMesh, PullVertices and DrawMesh in that order; each reads members that
 * earlier steps filled, so those members hold one face at a time. Triangles come from a fixed
 * table or, with the dynamic grid, from a Delaunay build per face.
 */
#include "effect/reshape/EffectHeadNarrowGroupCell.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include <opencv2/imgproc.hpp>

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/CellFilterSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/reshape/ReshapeCellSupport.h"
#include "effect/reshape/filter/GLFacialRefineNormalMeshWarpFilter.h"
#include "effect/reshape/grid/TransGridTables.h"
#include "service/core/Face2DService.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/core/UVMapService.h"
#include "service/face/Face2DInfo.h"
#include "service/face/FaceFeatureShelterSmooth.h"
#include "service/face/PoseEstimator.h"
#include "service/geometry/DelaunaySubdivision.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLVertexBufferObject.h"

namespace EffectEngine {

namespace {

using LVCore::lv_json;
using LVCore::Vector2;
using ServiceEngine::GLDoubleBuffer;
using ServiceEngine::GLElementBuffer;

constexpr ServiceEngine::VertexBufferObjectType kHeadNarrowVboType = 9;
constexpr ServiceEngine::ElementBufferType kHeadNarrowEboType = 9;
constexpr float kDegreesPerRadian = 57.29578f;
// Landmarks the mesh reads: the outline ends at 141; detected head-top points end at 162.
constexpr int32_t kBoxPointCount = 142;
// An index, not a count: reading it takes at least 163 landmarks, hence the strict comparison in
// ComputeAnchor.
constexpr int32_t kHeadTopLastPoint = 162;
constexpr int32_t kHeadTopPoints[7] = {144, 147, 150, 153, 156, 159, 162};
// Steps along the outline chord and heights along the face's up vector of the built head top.
constexpr float kHeadTopSteps[7] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
// Fractions of the scaled vector from point 125 to point 54. They are symmetrical, so the arch
// rises to 0.85 over its three middle points and falls to 0.35 at both ends.
constexpr float kHeadTopHeights[7] = {0.3500001f, 0.700001f, 0.8500001f, 0.8500001f,
                                      0.8500001f, 0.700001f, 0.3500001f};
// Face vertices that must lie inside the ring: the inner brows, the nose and the mouth.
constexpr int32_t kCheckedVertices[] = {38, 39, 40, 44, 45, 46, 47, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60,
                                        61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76};

// Starts from an explicit array, so that an empty list is written as an empty array and not as
// null.
template <class T>
lv_json JsonArray(const std::vector<T>& values) {
  lv_json array = lv_json::array();
  for (const T& value : values) array.push_back(value);
  return array;
}

// Each ring entry with its two neighbours, and the mirrors of all three.
const std::map<int32_t, std::vector<int32_t>>& LinkedContourGroups() {
  // Built on the first call and shared by later ones. Entry 5, for example, gives 4, 5, 6 and
  // their mirrors 19, 18, 17, stored sorted.
  static const std::map<int32_t, std::vector<int32_t>> groups = [] {
    std::map<int32_t, std::vector<int32_t>> table;
    constexpr int32_t n = 24;
    for (int32_t i = 0; i < n; ++i) {
      std::vector<int32_t> group;
      for (int32_t j : {i - 1, i, i + 1}) {
        // The ends do not wrap round: entry 0 has only the neighbour 1, so its group is 0, 1, 22,
        // 23.
        if (j < 0 || j >= n) continue;
        for (int32_t k : {j, n - 1 - j}) {
          // Near the middle, mirrors and neighbours coincide. Entry 11 yields 10, 11, 12, 13 once
          // each instead of six values with repeats.
          if (std::find(group.begin(), group.end(), k) == group.end()) group.push_back(k);
        }
      }
      std::sort(group.begin(), group.end());
      table[i] = group;
    }
    return table;
  }();
  return groups;
}

// Replaces `buffer` with a newly filled one. A null buffer is the mark of failure that
// IsFullyInitialized looks for, so a failed fill drops the buffer instead of leaving it behind
// half made.
bool StoreVertices(ServiceEngine::GLResourceService* resources,
                   std::shared_ptr<ServiceEngine::GLVertexBufferObject>& buffer, const std::vector<float>& data) {
  buffer = resources == nullptr ? nullptr : resources->GenIsolateVboAsSharedPtr(kHeadNarrowVboType);
  if (buffer == nullptr) return false;
  const int64_t bytes = static_cast<int64_t>(data.size() * sizeof(float));
  // Two floats make a vertex: 250 floats are 125 vertices with a stride of 8 bytes. A result other
  // than 0 is taken as failure.
  if (buffer->FillData(bytes, data.data(), 2 * static_cast<int>(sizeof(float)),
                       static_cast<int>(data.size() / 2), 1, GL_DYNAMIC_DRAW) != 0) {
    buffer.reset();
    return false;
  }
  return true;
}

}  // namespace

EffectHeadNarrowGroupCell::EffectHeadNarrowGroupCell() = default;

EffectHeadNarrowGroupCell::~EffectHeadNarrowGroupCell() = default;

void EffectHeadNarrowGroupCell::Read(const lv_json& json, const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  if (const lv_json* options = LVCore::JsonFind(json, "SwitchOpt")) {
    ReadJsonBool(*options, "CatMullRomSample", m_bCatMullRomSample);
    ReadJsonBool(*options, "ForceDisableUVMap", m_bForceDisableUVMap);
    ReadJsonBool(*options, "EdgeProtection", m_bEdgeProtection);
    ReadJsonBool(*options, "DymGrid", m_bDymGrid);
  }
  if (const lv_json* types = LVCore::JsonFind(json, "TypeOpt")) {
    int32_t shelter = 0;
    // A single "Shelter" becomes a list of one. A "ShelterList" that is present replaces it even
    // when empty, which leaves no occlusion factor to apply.
    if (ReadJsonInt(*types, "Shelter", shelter)) m_vecShelterList.assign(1, shelter);
    if (const lv_json* list = LVCore::JsonFind(*types, "ShelterList")) {
      m_vecShelterList.clear();
      for (std::size_t i = 0; i < list->size(); ++i) {
        m_vecShelterList.push_back(LVCore::JsonToCheckedInt32(list->at(i)));
      }
    }
  }
  const lv_json* factors = LVCore::JsonFind(json, "ContourFactor");
  if (factors != nullptr && !factors->empty()) {
    // BuildMesh reads 24 factors by index, so a shorter list must not be taken over. A longer one
    // is kept whole: the mesh uses its first 24 entries and Write puts out all of them.
    if (factors->size() < static_cast<std::size_t>(m_nContourFactorCount)) {
      LV_LOGW(LV_TAG_EFFECT, "EffectHeadNarrowGroupCell::%s:: ContourFactor holds %d of %d factors, kept the current ones",
              __FUNCTION__, static_cast<int>(factors->size()), m_nContourFactorCount);
    } else {
      // Converted into a local list first, so the current factors stay whole until every entry has
      // been read.
      std::vector<float> values;
      for (std::size_t i = 0; i < factors->size(); ++i) values.push_back(LVCore::JsonToCheckedFloat(factors->at(i)));
      m_vecContourFactor = std::move(values);
    }
  }
  if (m_vecContourFactor.empty()) {
    m_vecContourFactor.assign(static_cast<std::size_t>(m_nContourFactorCount), kDefaultContourFactor);
  }
  DeclareRequireData();
  // The early return loses nothing: GenerateParamControls registers the degree callback itself.
  if (IsParamControlOn(m_pServiceContextRef)) {
    GenerateParamControls();
    return;
  }
  RegisterDegreeCallback();
}

void EffectHeadNarrowGroupCell::RegisterDegreeCallback() {
  if (m_pDegreeParam == nullptr) return;
  // The callback reads m_bForceDisableUVMap when the degree changes, not when it is registered, so
  // later edits of the switch count. It holds a bare `this` and must not be called after the cell
  // is gone.
  m_pDegreeParam->m_funcDegreeChanged = [this]() {
    InvalidateReshapeUVMap(m_pServiceContextRef, m_bForceDisableUVMap);
  };
}

void EffectHeadNarrowGroupCell::Write(lv_json& json, const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  lv_json options = lv_json::object();
  options["CatMullRomSample"] = m_bCatMullRomSample;
  options["ForceDisableUVMap"] = m_bForceDisableUVMap;
  options["EdgeProtection"] = m_bEdgeProtection;
  options["DymGrid"] = m_bDymGrid;
  json["SwitchOpt"] = std::move(options);
  lv_json types = lv_json::object();
  // Leaving out an empty list reads back correctly into a new cell, whose list starts empty.
  if (!m_vecShelterList.empty()) types["ShelterList"] = JsonArray(m_vecShelterList);
  json["TypeOpt"] = std::move(types);
  json["ContourFactor"] = JsonArray(m_vecContourFactor);
  EffectBaseCell::Write(json, outputDirectory);
}

void EffectHeadNarrowGroupCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  AddUniqueIndex(0);
  AddUniqueIndex(1);
  AddUniqueIndex(2);
}

// Single steps are not checked here. A failed one leaves a null pointer, IsFullyInitialized turns
// that into false, and since m_bIsInit then stays false the next call tries everything again.
bool EffectHeadNarrowGroupCell::Initialize() {
  if (m_bIsInit) return true;
  // Covers a cell that was never read, whose factor list would be too short for the indexed reads
  // in BuildMesh.
  if (m_vecContourFactor.size() < static_cast<std::size_t>(m_nContourFactorCount)) {
    m_vecContourFactor.assign(static_cast<std::size_t>(m_nContourFactorCount), kDefaultContourFactor);
  }
  // Both arrays get their full 250 floats before the buffers are filled from them. BuildMesh later
  // writes through a bare pointer and Render updates the buffers in place, so neither may start
  // out smaller.
  m_vecSrcVertices.assign(static_cast<std::size_t>(m_nVertexCount) * 2, 0.0f);
  m_vecDstVertices.assign(static_cast<std::size_t>(m_nVertexCount) * 2, 0.0f);
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
  StoreVertices(resources, m_pSrcVbo, m_vecSrcVertices);
  StoreVertices(resources, m_pDstVbo, m_vecDstVertices);
  if (!m_bDymGrid) EnsureStaticIndexBuffer();
  CreateFilters();
  m_bIsInit = IsFullyInitialized();
  return m_bIsInit;
}

// Makes only the filters again, because the sampling and edge switches are handed over when a
// filter is made. The mesh arrays and buffers do not depend on these switches and are kept.
bool EffectHeadNarrowGroupCell::ReInitialize() {
  CreateFilters();
  m_bIsInit = IsFullyInitialized();
  return m_bIsInit;
}

// Cheap to call for each frame, as an existing buffer returns at once. After a failed upload the
// copied table in m_vecIndices is reused and only the upload is tried again.
bool EffectHeadNarrowGroupCell::EnsureStaticIndexBuffer() {
  if (m_pIbo != nullptr) return true;
  if (m_vecIndices.empty()) {
    m_vecIndices.assign(ServiceEngine::kHeadNarrowTransGridIndices,
                        ServiceEngine::kHeadNarrowTransGridIndices + ServiceEngine::kHeadNarrowTransGridIndexCount);
  }
  return StoreMeshIndices(ResourceServiceOf(m_pServiceContextRef), m_pIbo, kHeadNarrowEboType,
                          m_vecIndices.data(), static_cast<int32_t>(m_vecIndices.size()),
                          GL_STATIC_DRAW);
}

// The Catmull-Rom switch goes to the frame filter only; the UV map filter is made without it.
// Assigning the new filters releases this cell's hold on the old ones.
bool EffectHeadNarrowGroupCell::CreateFilters() {
  ServiceEngine::ServiceContext* context = m_pServiceContextRef;
  const bool fetch = m_bForceDisableFBOFetch;
  m_pFilter = MakeFrameWarpFilter<ServiceEngine::GLFacialRefineNormalMeshWarpFilter>(
      context, fetch, m_bCatMullRomSample, m_bEdgeProtection);
  m_pUVFilter = MakeUVMapWarpFilter<ServiceEngine::GLFacialRefineNormalMeshWarpFilter>(
      context, fetch, m_bEdgeProtection);
  return m_pFilter != nullptr && m_pUVFilter != nullptr;
}

// The dynamic element buffer is not asked for, since RebuildDynamicGrid first makes it during
// rendering.
bool EffectHeadNarrowGroupCell::IsFullyInitialized() const {
  return m_pDegreeParam != nullptr && m_pFilter != nullptr && m_pUVFilter != nullptr &&
         m_vecSrcVertices.size() == static_cast<std::size_t>(m_nVertexCount) * 2 &&
         m_vecDstVertices.size() == static_cast<std::size_t>(m_nVertexCount) * 2 && m_pSrcVbo != nullptr &&
         m_pDstVbo != nullptr && (m_bDymGrid || m_pIbo != nullptr);
}

bool EffectHeadNarrowGroupCell::IsUVMapActive() const {
  return IsReshapeUVMapActive(m_pServiceContextRef);
}

// Needs the face service and a frame size above 0, which Render has checked. In a 1000 by 2000
// frame, landmarks spanning x 300 to 500 and y 800 to 1400 give the box 0.3, 0.4, 0.2, 0.3 and the
// size 0.3. Both maps are emptied first, so faces of the last frame do not count as neighbours.
void EffectHeadNarrowGroupCell::UpdateFaceBoxes(int32_t width, int32_t height) {
  m_mapFaceBoxes.clear();
  m_mapFaceSizes.clear();
  const ServiceEngine::Face2DService* faces = m_pServiceContextRef->GetFace2DService();
  for (int32_t f = 0; f < faces->m_nFaceCount; ++f) {
    const ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(f);
    if (face == nullptr) continue;
    float minX = 10000.0f, minY = 10000.0f, maxX = -10000.0f, maxY = -10000.0f;
    for (int32_t i = 0; i < kBoxPointCount; ++i) {
      const Vector2& p = face->m_aLandmarks[i];
      minX = std::min(minX, p.x);
      maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y);
      maxY = std::max(maxY, p.y);
    }
    const float box[4] = {minX / width, minY / height, (maxX - minX) / width, (maxY - minY) / height};
    m_mapFaceBoxes[face->m_nFaceId] = {box[0], box[1], box[2], box[3]};
    m_mapFaceSizes[face->m_nFaceId] = std::max(box[2], box[3]);
  }
}

float EffectHeadNarrowGroupCell::ComputeSizeFactor(int32_t faceId) const {
  const auto own = m_mapFaceBoxes.find(faceId);
  const auto size = m_mapFaceSizes.find(faceId);
  // A face without a box gets 0, which Render's threshold then turns into no drawing.
  if (own == m_mapFaceBoxes.end() || size == m_mapFaceSizes.end()) return 0.0f;
  const float s = size->second;
  const float cx = own->second[0] + 0.5f * own->second[2];
  const float cy = own->second[1] + 0.5f * own->second[3];
  float nearest = 10000.0f;
  int32_t nearestId = -1;
  for (const auto& entry : m_mapFaceBoxes) {
    if (entry.first == faceId) continue;
    const float dx = entry.second[0] + 0.5f * entry.second[2] - cx;
    const float dy = entry.second[1] + 0.5f * entry.second[3] - cy;
    const float distance = std::sqrt(dx * dx + dy * dy);
    // Centres are compared in normalised units. On a tie the strict comparison keeps the lower id,
    // as the map is walked in order of id.
    if (distance < nearest) {
      nearest = distance;
      nearestId = entry.first;
    }
  }
  float crowding = 1.0f;
  // A lone face keeps a crowding of 1. With sizes 0.3 and 0.2 and centres 0.25 apart the crowding
  // is 0.25 / 0.5 = 0.5; from a distance of 0.5 on it is 1 again.
  if (nearestId >= 0) {
    const float sum = s + m_mapFaceSizes.at(nearestId);
    // Two faces of no extent count as apart.
    crowding = sum == 0.0f ? 1.0f : std::min(nearest / sum, 1.0f);
  }
  // Large faces fade out: a size up to 0.55 gives 1, 0.65 gives 0.5, and 0.75 or more gives 0.
  return std::clamp(3.75f - 5.0f * s, 0.0f, 1.0f) * crowding;
}

bool EffectHeadNarrowGroupCell::ComputeAnchor(ServiceEngine::Face2DInfo& face, const float* pose, float faceSize) {
  // The cap keeps the copy within m_aPoints. Below 142 landmarks the box loop and BuildMesh would
  // read points that were not detected, so the face is refused.
  m_nLandmarkCount = std::min(face.m_nLandmarkCount, kMaxPoints);
  if (m_nLandmarkCount < kBoxPointCount) return false;
  // The whole array is rewritten, with zeros past the last landmark, so no point of the previous
  // face remains.
  for (int32_t i = 0; i < kMaxPoints; ++i) {
    m_aPoints[i] = i < m_nLandmarkCount ? Vector2{face.m_aLandmarks[i].x * m_fInvFrameSize[0],
                                                  face.m_aLandmarks[i].y * m_fInvFrameSize[1]}
                                        : Vector2{0.0f, 0.0f};
  }
  m_fMinX = 1.1000001f;
  m_fMinY = 1.1000001f;
  m_fMaxX = -1.1000001f;
  m_fMaxY = -1.1000001f;
  for (int32_t i = 0; i < kBoxPointCount; ++i) {
    m_fMinX = std::min(m_fMinX, m_aPoints[i].x);
    m_fMaxX = std::max(m_fMaxX, m_aPoints[i].x);
    m_fMinY = std::min(m_fMinY, m_aPoints[i].y);
    m_fMaxY = std::max(m_fMaxY, m_aPoints[i].y);
  }
  // Detected head-top points count only when the landmarks reach them.
  m_bHasHeadTop = face.IsValid(ServiceEngine::kFace2DForehead) && m_nLandmarkCount > kHeadTopLastPoint;
  // Pose entries 3 and 4 arrive in radians: 0.5236 becomes 30 degrees. BuildMesh expects degrees
  // for both.
  m_fPitch = pose[3] * kDegreesPerRadian;
  m_fYaw = pose[4] * kDegreesPerRadian;

  // The anchor starts 0.15 of the frame height above point 54, whatever the size of the face.
  m_stAnchor = m_aPoints[54];
  m_stAnchor.y -= 0.15f;
  // The weight of the edge shifts grows with the face: 0 up to a size of 0.1, 1.6 at 0.3, and
  // capped at 3 from 0.475 on.
  const float o = std::min(std::max(faceSize - 0.1f, 0.0f) * 8.0f, 3.0f);
  const float t = 0.5f * o;
  // Near a frame edge the anchor moves toward that edge. With a size of 0.3, t is 0.8, so a left
  // limit of 0.1 shifts x by 0.8 * -0.1 = -0.08. The inner limit of 0.2 bounds the shift, and the
  // outer one keeps a shifted anchor just inside the frame.
  if (m_fMinX < 0.2f) m_stAnchor.x = std::max(m_stAnchor.x + t * std::max(m_fMinX - 0.2f, -0.2f), 0.0001f);
  if (m_fMaxX > 0.8f) m_stAnchor.x = std::min(m_stAnchor.x + t * std::min(m_fMaxX - 0.8f, 0.2f), 0.9999f);
  // The top edge works differently from the other three: it acts only once the face leaves the
  // frame, and with half their weight. At a size of 0.3, a top of -0.1 shifts y by -0.04.
  if (m_fMinY < 0.0f) m_stAnchor.y = std::max(m_stAnchor.y + 0.25f * o * std::max(m_fMinY, -0.2f), 0.0001f);
  if (m_fMaxY > 0.8f) m_stAnchor.y = std::min(m_stAnchor.y + t * std::min(m_fMaxY - 0.8f, 0.2f), 0.9999f);
  return true;
}

// Lays the vertices down in a fixed order that m_nRingStart, m_nWarpVertexCount, kCheckedVertices
// and the static index table all rely on. Changing one loop here shifts every later vertex and
// breaks them together.
bool EffectHeadNarrowGroupCell::BuildMesh() {
  const Vector2* p = m_aPoints;
  // Views the float array as x, y pairs, which holds only while Vector2 is exactly two packed
  // floats.
  Vector2* v = reinterpret_cast<Vector2*>(m_vecSrcVertices.data());
  int32_t n = 0;
  // Landmarks 0 to 26 keep their numbers, 36 to 44 become vertices 27 to 35, and 54 to 94 become
  // 36 to 76, so in that last block a vertex is its landmark less 18.
  for (int32_t i = 0; i <= 26; ++i) v[n++] = p[i];
  for (int32_t i = 36; i <= 44; ++i) v[n++] = p[i];
  for (int32_t i = 54; i <= 94; ++i) v[n++] = p[i];
  // Every second outline point gives vertices 77 to 92 and point 141 gives 93. The seven head-top
  // points follow as 94 to 100, which completes the 24 entries starting at m_nRingStart.
  for (int32_t i = 109; i <= 139; i += 2) v[n++] = p[i];
  v[n++] = p[141];
  if (m_bHasHeadTop) {
    for (int32_t k = 0; k < m_nHeadTopCount; ++k) m_aHeadTop[k] = p[kHeadTopPoints[k]];
  } else {
    // Without detected points an arch is built over the chord from point 109 to point 141. It
    // starts 0.01 of the chord beyond 141 and takes six steps of 0.17, 1.02 in all, ending 0.01
    // beyond 109. This direction continues the outline, so the ring closes without crossing
    // itself.
    const Vector2 r = p[141];
    const Vector2 l = p[109];
    const Vector2 w = {0.1700001f * (r.x - l.x), 0.1700001f * (r.y - l.y)};
    // Converts degrees back to radians. The arch gets lower as the head tips: at a pitch of 60
    // degrees its height is about half.
    const float tilt = std::cos(m_fPitch * 0.0174001f);
    const Vector2 u = {tilt * (p[54].x - p[125].x), tilt * (p[54].y - p[125].y)};
    const Vector2 e = {0.5f * (r.x + l.x) + 0.51000035f * (r.x - l.x), 0.5f * (r.y + l.y) + 0.51000035f * (r.y - l.y)};
    for (int32_t k = 0; k < m_nHeadTopCount; ++k) {
      m_aHeadTop[k] = {e.x - kHeadTopSteps[k] * w.x + kHeadTopHeights[k] * u.x,
                       e.y - kHeadTopSteps[k] * w.y + kHeadTopHeights[k] * u.y};
    }
  }
  for (int32_t k = 0; k < m_nHeadTopCount; ++k) v[n++] = m_aHeadTop[k];
  // Moves the centre of the ring with the turn of the head. A yaw of 40 gives 0.25, hence weights
  // of 0.75 and 0.25 for points 141 and 109. The limit of 70 degrees caps the shift at 0.4375, so
  // both weights stay above 0.
  const float ex = std::clamp(m_fYaw, -70.0f, 70.0f) * 0.00625f;
  const float ey = std::clamp(m_fPitch, -70.0f, 70.0f) * 0.00625f;
  const Vector2 f = {(0.5f + ex) * p[141].x + (0.5f - ex) * p[109].x,
                     (0.5f + ey) * p[125].y + (0.5f - ey) * m_aHeadTop[3].y};
  // Scales each outline entry away from the centre. With a centre x of 0.5, an entry at 0.7 and a
  // factor of 1.3 the ring vertex lands at 0.76; a factor of 1 puts it on top of the outline
  // vertex.
  for (int32_t i = 0; i < m_nContourFactorCount; ++i) {
    const Vector2& q = v[m_nRingStart + i];
    const float factor = m_vecContourFactor[static_cast<std::size_t>(i)];
    v[n++] = {f.x + (q.x - f.x) * factor, f.y + (q.y - f.y) * factor};
  }
  // Runs before the polygon test and any upload, so a single NaN or infinity rejects the whole
  // mesh.
  for (float value : m_vecSrcVertices) {
    if (!std::isfinite(value)) return false;
  }
  // The dynamic grid is tested against the pushed ring at 101, the static one against the outline
  // itself at 77, which is the tighter limit for factors above 1.
  const int32_t ringFirst = m_bDymGrid ? m_nWarpVertexCount : m_nRingStart;
  std::vector<cv::Point2f> ring;
  ring.reserve(static_cast<std::size_t>(m_nContourFactorCount) + 1);
  // The modulo repeats entry 0 at the end, giving 25 points and a closed polygon.
  for (int32_t i = 0; i <= m_nContourFactorCount; ++i) {
    const Vector2& q = v[ringFirst + i % m_nContourFactorCount];
    ring.emplace_back(q.x * m_nFrameSize[0], q.y * m_nFrameSize[1]);
  }
  for (int32_t index : kCheckedVertices) {
    const cv::Point2f point(v[index].x * m_nFrameSize[0], v[index].y * m_nFrameSize[1]);
    // A point exactly on the ring yields 0 and passes; only one outside rejects the mesh, and
    // Render then skips this face.
    if (cv::pointPolygonTest(ring, point, false) < 0.0) return false;
  }
  return true;
}

void EffectHeadNarrowGroupCell::PullVertices(float k) {
  // Copying everything first leaves ring vertices 101 to 124 at their source positions, so the
  // warp dies out at the ring. For the others, x 0.7 with an anchor at 0.5 and k of 0.076 becomes
  // 0.6848.
  m_vecDstVertices = m_vecSrcVertices;
  for (int32_t i = 0; i < m_nWarpVertexCount; ++i) {
    float* d = &m_vecDstVertices[static_cast<std::size_t>(2 * i)];
    const float* s = &m_vecSrcVertices[static_cast<std::size_t>(2 * i)];
    d[0] = s[0] + k * (m_stAnchor.x - s[0]);
    d[1] = s[1] + k * (m_stAnchor.y - s[1]);
  }
}

// Triangulates the source positions, not the pulled ones, so source and warped mesh share one set
// of triangles. It runs anew for each face because the landmarks move.
bool EffectHeadNarrowGroupCell::RebuildDynamicGrid() {
  ServiceEngine::DelaunaySubdivision subdivision(-100000.0f, -100000.0f, 200000.0f, 200000.0f);
  // Vertex numbers count created vertices; a point equal to an earlier one creates none.
  std::vector<int32_t> meshIndexOf;
  meshIndexOf.reserve(static_cast<std::size_t>(m_nVertexCount));
  for (int32_t i = 0; i < m_nVertexCount; ++i) {
    const int vertex = subdivision.Insert(m_vecSrcVertices[static_cast<std::size_t>(2 * i)] * m_nFrameSize[0],
                                          m_vecSrcVertices[static_cast<std::size_t>(2 * i + 1)] * m_nFrameSize[1]);
    if (vertex < 0) return false;
    // Numbers of inserted points start at 4. If mesh vertex 5 repeats vertex 2, Insert returns 6
    // and nothing is added; the next new point returns 9 and is stored as entry 5, which then maps
    // to mesh vertex 6.
    if (vertex - 4 == static_cast<int>(meshIndexOf.size())) meshIndexOf.push_back(i);
  }
  const int capacity = subdivision.GetTriangleCapacity();
  std::vector<int32_t> triples(static_cast<std::size_t>(capacity) * 3 + 3);
  const int triangles = subdivision.GetTriangleIndices(triples.data(), capacity);
  if (triangles <= 0) return false;
  std::vector<uint16_t> indices(static_cast<std::size_t>(triangles) * 3);
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const int32_t vertex = triples[i];
    // Rejects a triangle that refers to no inserted point. Accepted entries map to mesh vertices
    // below 125, so they fit in 16 bits.
    if (vertex < 0 || vertex >= static_cast<int32_t>(meshIndexOf.size())) return false;
    indices[i] = static_cast<uint16_t>(meshIndexOf[static_cast<std::size_t>(vertex)]);
  }
  return StoreMeshIndices(ResourceServiceOf(m_pServiceContextRef), m_pDynamicIbo,
                          kHeadNarrowEboType, indices.data(),
                          static_cast<int32_t>(indices.size()), GL_DYNAMIC_DRAW);
}

void EffectHeadNarrowGroupCell::Render(GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree()) return;
  if (!doubleBuffer->m_bIsValid || doubleBuffer->m_nWidth < 1 || doubleBuffer->m_nHeight < 1) return;
  const bool uvMapped = !m_bForceDisableUVMap && IsUVMapActive();
  if (uvMapped) {
    const ServiceEngine::UVMapService* uvMap = m_pServiceContextRef->GetUVMapService();
    const ServiceEngine::GlobalStateService* state = m_pServiceContextRef->GetGlobalStateService();
    const bool capture = state != nullptr && state->m_bCaptureMode;
    // With this sample type nothing is drawn at all, neither into the UV map nor into the frame.
    if ((capture ? uvMap->m_nCaptureSampleType : uvMap->m_nPreviewSampleType) == 3) return;
  }
  ServiceEngine::Face2DService* faces = m_pServiceContextRef->GetFace2DService();
  if (faces == nullptr || faces->m_nFaceCount <= 0) return;
  m_nFrameSize[0] = doubleBuffer->m_nWidth;
  m_nFrameSize[1] = doubleBuffer->m_nHeight;
  m_fInvFrameSize[0] = 1.0f / static_cast<float>(m_nFrameSize[0]);
  m_fInvFrameSize[1] = 1.0f / static_cast<float>(m_nFrameSize[1]);
  // Must cover all faces before the loop, since ComputeSizeFactor looks up the neighbours of the
  // face being drawn.
  UpdateFaceBoxes(m_nFrameSize[0], m_nFrameSize[1]);
  if (m_mapFaceBoxes.empty()) return;
  // Turning the dynamic grid off after an initialisation without the static table.
  if (!m_bDymGrid && !EnsureStaticIndexBuffer()) return;

  // Faces are drawn one after another, and DrawMesh copies the current front each time, so a later
  // face warps the result of the earlier ones where they overlap. A face that fails a step is
  // skipped without stopping the rest.
  for (int32_t f = 0; f < faces->m_nFaceCount; ++f) {
    ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(f);
    if (face == nullptr) continue;
    const ServiceEngine::PosEstimatorData* pose =
        face->IsValid(ServiceEngine::kFace2DLandmarks) ? face->GetHeadPose(0) : nullptr;
    if (pose == nullptr) {
      LV_LOGE(LV_TAG_EFFECT, "EffectHeadNarrowGroupCell::%s::FaceId%d: Face Lmk is invalid or PosEstimator19 return nullptr",
              "Render", face->m_nFaceId);
      continue;
    }
    const float strength = m_pDegreeParam->GetFaceDegree(face);
    float shelter = 1.0f;
    // Occlusion values multiply: 0.5 and 0.8 give 0.4, and an empty list leaves 1.
    for (int32_t type : m_vecShelterList) shelter *= faces->GetShelterSmoothValue(face->m_nFaceId, type);
    const float sizeFactor = ComputeSizeFactor(face->m_nFaceId);
    const float product = shelter * strength * sizeFactor;
    // Written as a negated comparison so that NaN is skipped too, along with products below 0.01.
    if (!(product >= 0.01f)) continue;
    if (!ComputeAnchor(*face, pose->m_fValues, m_mapFaceSizes[face->m_nFaceId])) {
      LV_LOGE(LV_TAG_EFFECT, "EffectHeadNarrowGroupCell::%s::FaceId%d: Face Lmk is invalid or PosEstimator19 return nullptr",
              "Render", face->m_nFaceId);
      continue;
    }
    if (!BuildMesh()) continue;
    // The pull is at most a tenth of the product and weaker for an anchor high in the frame. A
    // product of 0.8 with an anchor y of 0.3 gives 0.8 * 0.1 * 0.95 = 0.076.
    PullVertices(product * 0.1f * std::clamp(0.8f + 0.5f * m_stAnchor.y, 0.0f, 1.0f));
    const int64_t bytes = static_cast<int64_t>(m_vecSrcVertices.size() * sizeof(float));
    m_pSrcVbo->UpdateData(0, m_vecSrcVertices.data(), bytes);
    m_pDstVbo->UpdateData(0, m_vecDstVertices.data(), bytes);
    if (m_bDymGrid && !RebuildDynamicGrid()) continue;
    GLElementBuffer* indices = m_bDymGrid ? m_pDynamicIbo.get() : m_pIbo.get();
    if (uvMapped) {
      ServiceEngine::UVMapService* uvMap = m_pServiceContextRef->GetUVMapService();
      DrawMesh(*uvMap->m_pDoubleBuffer, *m_pUVFilter, indices);
      // Tells the UV map service that its canvas has new content; the frame itself is left
      // unwarped here.
      uvMap->MarkWritten();
    } else {
      DrawMesh(*doubleBuffer, *m_pFilter, indices);
    }
  }
}

void EffectHeadNarrowGroupCell::DrawMesh(GLDoubleBuffer& target, ServiceEngine::GLFacialRefineNormalMeshWarpFilter& filter,
                                         GLElementBuffer* indices) {
  // The limits start inverted so that vertices inside the frame set them. They come from the
  // source vertices, whose ring does not move.
  float x0 = 1.0f, y0 = 1.0f, x1 = 0.0f, y1 = 0.0f;
  for (int32_t i = 0; i < m_nVertexCount; ++i) {
    x0 = std::min(x0, m_vecSrcVertices[static_cast<std::size_t>(2 * i)]);
    x1 = std::max(x1, m_vecSrcVertices[static_cast<std::size_t>(2 * i)]);
    y0 = std::min(y0, m_vecSrcVertices[static_cast<std::size_t>(2 * i + 1)]);
    y1 = std::max(y1, m_vecSrcVertices[static_cast<std::size_t>(2 * i + 1)]);
  }
  target.ResetRegion();
  // The last two arguments give the range of the coordinates, 1 by 1 for normalised vertices. The
  // copy to the back must follow, as it uses this region.
  target.ExtendRegion(x0, y0, x1, y1, 1, 1);
  target.CopyRegionToBack();
  filter.SetCanvasSize(target.m_nWidth, target.m_nHeight);
  filter.SetProjectionSize(1, 1);
  // The back holds the frame as it was, the drawn region copied in; the front is the target.
  filter.BindSource(target.m_pBackTexture, 0);
  if (target.BindFront()) {
    filter.m_bExternalFBO = true;
    // The moved vertices go first and the source vertices second; exchanging them would reverse
    // the warp. The external flag is set only around this call, so the filter is left as it was
    // found.
    filter.FilterMeshTriGrid(m_pDstVbo.get(), m_pSrcVbo.get(), indices);
    filter.m_bExternalFBO = false;
  }
  target.UnbindFront();
}

void EffectHeadNarrowGroupCell::GenerateParamControls() {
  if (m_pDegreeParam != nullptr) RegisterDegreeCallback();
  // Sets the value before the dispatch function, so building a control cannot trigger its own
  // action. The bare pointer in the callback stays usable while the cell owns the control.
  auto addBool = [this](const char* label, const char* key, bool value,
                        std::function<void(bool)> apply) -> ParamBoolControl* {
    auto owned = std::make_unique<ParamBoolControl>();
    ParamBoolControl* control = owned.get();
    control->SetParamFlag(-1);
    control->SetLabel(label);
    control->SetKeyName(key);
    control->SetDefaultValue(value);
    control->SetValue(value);
    control->SetDispatchFunction([control, apply]() { apply(control->GetValue()); });
    AddParamControl(std::move(owned));
    return control;
  };
  const bool uvActive = IsUVMapActive();
  // Made with an empty action, which would throw if called. The real one needs the sampling
  // control as well and is set once that exists.
  ParamBoolControl* forceOff = addBool("强制关闭UVMap逻辑", "ForceDisableUVMap", m_bForceDisableUVMap, nullptr);
  forceOff->SetEnabled(uvActive);
  ParamBoolControl* bicubic = addBool("CatMullRom采样", "CatMullRomSample", m_bCatMullRomSample, [this](bool value) {
    m_bCatMullRomSample = value;
    ReInitialize();
  });
  bicubic->SetEnabled(m_bForceDisableUVMap || !uvActive);
  forceOff->SetDispatchFunction([this, forceOff, bicubic]() {
    m_bForceDisableUVMap = forceOff->GetValue();
    const bool active = IsUVMapActive();
    // The map's content depends on the switch just changed, so an active map is invalidated.
    if (active) m_pServiceContextRef->GetUVMapService()->Invalidate();
    bicubic->SetEnabled(!active || m_bForceDisableUVMap);
  });
  addBool("边缘保护", "EdgeProtection", m_bEdgeProtection, [this](bool value) {
    m_bEdgeProtection = value;
    ReInitialize();
  });
  // Needs no rebuild: Render makes the static buffer when it is missing, and the dynamic one is
  // filled for each face.
  addBool("动态网格", "DymGrid", m_bDymGrid, [this](bool value) { m_bDymGrid = value; });

  auto ownedList = std::make_unique<ParamListControl>();
  ParamListControl* list = ownedList.get();
  list->SetParamFlag(-1);
  list->SetLabel("轮廓系数");
  list->SetKeyName("ContourFactor");
  list->SetRange(0.0f, 5.0f);
  list->SetMirrorPairing(true);
  list->SetDefaultValues(m_vecContourFactor);
  list->SetDispatchFunction([this, list]() {
    // The same lower limit as in Read, for the same indexed reads in BuildMesh.
    if (list->GetValues().size() >= static_cast<std::size_t>(m_nContourFactorCount)) {
      m_vecContourFactor = list->GetValues();
    }
    if (!m_bLinkedEditing) return;
    const auto& groups = LinkedContourGroups();
    const auto group = groups.find(list->GetSelectedIndex());
    // A selection outside 0 to 23, such as none, clears the linked entries.
    m_vecLinkedEntries = group == groups.end() ? std::vector<int32_t>() : group->second;
  });
  AddParamControl(std::move(ownedList));
  addBool("联动调节", "LinkedEditing", m_bLinkedEditing, [this](bool value) { m_bLinkedEditing = value; });

  auto ownedShelter = std::make_unique<ParamSelectItemControl>();
  ParamSelectItemControl* shelter = ownedShelter.get();
  shelter->SetParamFlag(-1);
  shelter->SetLabel("遮挡类型");
  shelter->SetKeyName("ShelterType");
  shelter->m_vecItems = ServiceEngine::GetShelterPartIndices();
  shelter->m_mapItemNames = ServiceEngine::GetShelterPartLabels();
  shelter->m_vecSelectedItems = m_vecShelterList;
  shelter->SetDispatchFunction([this, shelter]() { m_vecShelterList = shelter->m_vecSelectedItems; });
  AddParamControl(std::move(ownedShelter));

  addBool("调试开关", "DebugSwitch", m_bDebugSwitch, [this](bool value) { m_bDebugSwitch = value; });
}

}  // namespace EffectEngine

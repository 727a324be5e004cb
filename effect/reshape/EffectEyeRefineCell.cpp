/*
 * Warps the eyes of each detected face through a chain of mesh draws: a move, a turn, then three
 * circular zooms. Read turns JSON into default values, per-control factors and degree controls,
 * and Initialize builds the filters from them; Render draws nothing until that has succeeded. For
 * each face, Render computes eye weights and a flat value list, and RenderFace runs the passes in
 * a fixed order over shared per-face members such as the eye centres and the eye scale. A value
 * for control k sits at index 2k for the left eye and 2k + 1 for the right. Every pass draws
 * either into the frame or, when the UV map is active and not disabled by the cell, into the map's
 * own double buffer.
 */
#include "effect/reshape/EffectEyeRefineCell.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <cmath>

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/CellFilterSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/reshape/ReshapeCellSupport.h"
#include "effect/reshape/filter/GLEyesLiquidFilter.h"
#include "effect/reshape/filter/GLFacialRefineNormalMeshWarpFilter.h"
#include "effect/reshape/grid/EyeMoveTransGridGenerator.h"
#include "effect/reshape/grid/TransGridTables.h"
#include "service/core/Face2DService.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/core/UVMapService.h"
#include "service/face/Face2DInfo.h"
#include "service/gl/GLDoubleBuffer.h"

namespace EffectEngine {

namespace {

using LVCore::lv_json;
using LVCore::Vector2;
using ServiceEngine::GLDoubleBuffer;

// Dense points of each eye: centre, contour start (16 points), corners, upper and lower lid.
struct EyeIndices {
  int32_t center;
  int32_t contour;
  int32_t cornerA;
  int32_t cornerB;
  int32_t lidA;
  int32_t lidB;
};
// Corners and lids are offsets into the 16-point contour: with the contour starting at 20, the
// corners are 20 and 28 (+0, +8) and the lids 24 and 32 (+4, +12). The second eye follows the same
// pattern from 37, so a renumbering must move all of these together.
constexpr EyeIndices kEyes[2] = {{36, 20, 20, 28, 24, 32}, {53, 37, 37, 45, 41, 49}};
constexpr int32_t kNoseTip = 59;
// Points 9-19 of each eye's angle polygon, round the eye from the outer corner's side; the
// right eye's mirror the left eye's so that one triangle table serves both.
constexpr int32_t kAngleSurround[2][11] = {
    {301, 169, 238, 240, 54, 67, 57, 63, 182, 177, 248},
    {279, 150, 244, 242, 54, 60, 57, 70, 202, 197, 276}};
// Scales contour points away from the eye centre: a point 30 px to its right becomes one 36 px to
// its right, so the turning area reaches a little beyond the eye outline.
constexpr float kAngleContourPush = 1.2f;
// Two triangles sharing the edge 1-2, which requires the corner order used in LiquidPass: both
// corners of one horizontal edge, then both of the other.
constexpr uint16_t kQuadIndices[6] = {0, 1, 2, 1, 2, 3};

float Distance(const Vector2& a, const Vector2& b) { return std::hypot(a.x - b.x, a.y - b.y); }

std::vector<float> ReadFloatList(const lv_json& list) {
  std::vector<float> values;
  for (std::size_t i = 0; i < list.size(); ++i) values.push_back(LVCore::JsonToCheckedFloat(list.at(i)));
  return values;
}

template <class T>
lv_json JsonArray(const std::vector<T>& values) {
  lv_json array = lv_json::array();
  for (const T& value : values) array.push_back(value);
  return array;
}

// One NaN or infinite coordinate rejects the whole point set, because it would spread through the
// distances, regions and vertices computed from it.
bool AllFinite(const Vector2* points, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) return false;
  }
  return true;
}

}  // namespace

// The polygon buffers are allocated once here and overwritten on every AnglePass: buffer 2e holds
// the source points of eye e and 2e + 1 its turned points.
EffectEyeRefineCell::EffectEyeRefineCell() : m_vecDefaultParamList(kValueCount, 0.0f) {
  for (auto& polygon : m_pAnglePolygons) polygon.reset(new Vector2[kAnglePolygonPoints]);
}

EffectEyeRefineCell::~EffectEyeRefineCell() = default;

void EffectEyeRefineCell::Read(const lv_json& json, const std::string& directory) {
  if (!m_vecCtrlList.empty() || !m_vecDegreeParams.empty()) {
    // A second Read replaces the controls, and with them their degrees.
    UnregisterRequireData();
    // Unregistering has to come first, while the old degree objects still exist. Clearing
    // m_bIsInit makes the next Initialize rebuild the filters instead of returning early.
    m_vecExposedParamControls.clear();
    m_vecParamControls.clear();
    m_vecDegreeParams.clear();
    m_pDegreeParam = nullptr;
    m_bIsInit = false;
  }
  m_vecCtrlList.clear();
  EffectBaseCell::Read(json, directory);

  if (const lv_json* options = LVCore::JsonFind(json, "SwitchOpt")) {
    ReadJsonBool(*options, "CatMullRomSample", m_bCatMullRomSample);
    ReadJsonBool(*options, "ForceDisableUVMap", m_bForceDisableUVMap);
  }
  if (const lv_json* defaults = LVCore::JsonFind(json, "DefaultParamList")) {
    m_vecDefaultParamList = ReadFloatList(*defaults);
    // A list that is too short is padded with zeros because the sliders index it directly up to
    // kValueCount - 1. A longer list is kept as read, and ComputeValues cuts its copy to size.
    if (m_vecDefaultParamList.size() < static_cast<std::size_t>(kValueCount)) {
      LV_LOGW(LV_TAG_EFFECT, "EffectEyeRefineCell::%s:: DefaultParamList holds %d of %d values, the rest are 0",
              __FUNCTION__, static_cast<int>(m_vecDefaultParamList.size()), kValueCount);
      m_vecDefaultParamList.resize(kValueCount, 0.0f);
    }
  }
  if (const lv_json* factors = LVCore::JsonFind(json, "FactorList")) {
    m_vecFactorList = ReadFloatList(*factors);
    // Unlike the defaults, this list is not padded: Factor answers 0 for a position past its end.
    if (m_vecFactorList.size() < static_cast<std::size_t>(kControlCount)) {
      LV_LOGW(LV_TAG_EFFECT,
              "EffectEyeRefineCell::%s:: FactorList holds %d of %d factors, the missing ones are 0 "
              "and their passes skipped",
              __FUNCTION__, static_cast<int>(m_vecFactorList.size()), kControlCount);
    }
  }
  if (const lv_json* controls = LVCore::JsonFind(json, "CtrlList")) {
    for (std::size_t c = 0; c < controls->size(); ++c) {
      const lv_json& control = controls->at(c);
      const lv_json* list = LVCore::JsonFind(control, "IndexList");
      const lv_json* block = LVCore::JsonFind(control, "DegreeParam");
      // A control lacking indices or a degree block is skipped without a log entry. One whose
      // indices all fall out of range is still added below, with an empty list, and then drives no
      // value.
      if (list == nullptr || list->empty() || block == nullptr) continue;
      std::vector<int32_t> indices;
      for (std::size_t i = 0; i < list->size(); ++i) {
        const int32_t index = LVCore::JsonToCheckedInt32(list->at(i));
        if (index < 0 || index >= kValueCount) {
          LV_LOGW(LV_TAG_EFFECT, "EffectEyeRefineCell::%s:: control %d: index %d outside 0-%d, ignored",
                  __FUNCTION__, static_cast<int>(c), index, kValueCount - 1);
          continue;
        }
        indices.push_back(index);
      }
      std::shared_ptr<DegreeParam> degree = ReadNestedDegree(*this, *block);
      // The list stores a raw pointer, while the local shared pointer ends with this iteration.
      // The degree must therefore stay owned elsewhere for as long as the list is used.
      m_vecCtrlList.emplace_back(degree.get(), std::move(indices));
    }
  }

  FinishCellRead(*this);
  if (IsParamControlOn(m_pServiceContextRef)) return;
  for (auto& entry : m_vecCtrlList) {
    // Without parameter controls, a changed degree invalidates the UV map so that the result drawn
    // with the old strength is not kept. The callback captures this, so it must not be called
    // after the cell is destroyed.
    entry.first->m_funcDegreeChanged = [this]() {
      InvalidateReshapeUVMap(m_pServiceContextRef, m_bForceDisableUVMap);
    };
  }
}

// Writes the same keys that Read looks up, so the output can be read back. A disabled cell leaves
// the JSON object untouched.
void EffectEyeRefineCell::Write(lv_json& json, const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  lv_json options = lv_json::object();
  options["CatMullRomSample"] = m_bCatMullRomSample;
  options["ForceDisableUVMap"] = m_bForceDisableUVMap;
  json["SwitchOpt"] = std::move(options);
  json["DefaultParamList"] = JsonArray(m_vecDefaultParamList);
  json["FactorList"] = JsonArray(m_vecFactorList);
  lv_json controls = lv_json::array();
  for (const auto& entry : m_vecCtrlList) {
    lv_json control = lv_json::object();
    control["IndexList"] = JsonArray(entry.second);
    lv_json block = lv_json::object();
    entry.first->Write(block);
    control["DegreeParam"] = std::move(block);
    controls.push_back(std::move(control));
  }
  json["CtrlList"] = std::move(controls);
  EffectBaseCell::Write(json, outputDirectory);
}

void EffectEyeRefineCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  AddUniqueIndex(0);
  AddUniqueIndex(1);
  AddUniqueIndex(2);
  AddUniqueIndex(15);
}

// Returns at once when already initialised. With no controls it fails, though the generator exists
// by then; a later call after a successful Read reuses it.
bool EffectEyeRefineCell::Initialize() {
  if (m_bIsInit) return true;
  if (m_pEyeMoveGenerator == nullptr) {
    m_pEyeMoveGenerator = std::make_shared<ServiceEngine::EyeMoveTransGridGenerator>();
  }
  const ServiceEngine::GlobalStateService* state =
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetGlobalStateService();
  // The switch is copied into the generator at this point, whereas ComputeEyeWeights looks it up
  // again for each face.
  m_pEyeMoveGenerator->m_bEnableRetriangulate = state != nullptr && state->m_bFaceSwitch;
  if (m_vecCtrlList.empty()) return false;
  CreateFilters();
  m_bIsInit = IsFullyInitialized();
  return m_bIsInit;
}

// Rebuilds the filters even when the cell is already initialised. This is needed after a sampling
// change, because the filters receive that switch only when they are created.
bool EffectEyeRefineCell::ReInitialize() {
  if (m_vecCtrlList.empty()) return m_bIsInit = false;
  CreateFilters();
  if (m_pEyeMoveGenerator == nullptr) {
    m_pEyeMoveGenerator = std::make_shared<ServiceEngine::EyeMoveTransGridGenerator>();
  }
  m_bIsInit = IsFullyInitialized();
  return m_bIsInit;
}

bool EffectEyeRefineCell::CreateFilters() {
  ServiceEngine::ServiceContext* context = m_pServiceContextRef;
  const bool fetch = m_bForceDisableFBOFetch;
  // The eye warps have no edge protection.
  m_pMeshWarpFilter = MakeFrameWarpFilter<ServiceEngine::GLFacialRefineNormalMeshWarpFilter>(
      context, fetch, m_bCatMullRomSample, false);
  m_pUVMapMeshWarpFilter = MakeUVMapWarpFilter<ServiceEngine::GLFacialRefineNormalMeshWarpFilter>(
      context, fetch, false);
  // Slots 0-2 draw into the frame and 3-5 into the UV map, each group in mode order: i = 4 is mode
  // 1 for the map. LiquidPass relies on this layout when it picks slot mode + 3. Bicubic sampling
  // is set for the frame group only.
  for (int32_t i = 0; i < 6; ++i) {
    const int32_t mode = i % 3;
    const bool uvMap = i >= 3;
    const bool bicubic = !uvMap && m_bCatMullRomSample;
    auto filter = std::make_shared<GLEyesLiquidFilter>(mode, uvMap);
    filter->m_pServiceContextRef = context;
    filter->SetForceDisableFBOFetch(fetch);
    filter->SetCatMullRomSample(bicubic);
    // A filter that fails to initialise leaves an empty slot, which makes IsFullyInitialized false
    // and so keeps Render from drawing.
    m_pLiquidFilters[i] = filter->Initialize() ? filter : nullptr;
  }
  return IsFullyInitialized();
}

// The UV map's mesh filter is not part of this test; DrawMesh checks it separately and skips the
// draw when it is null.
bool EffectEyeRefineCell::IsFullyInitialized() const {
  if (m_vecCtrlList.empty() || m_pEyeMoveGenerator == nullptr || m_pMeshWarpFilter == nullptr) {
    return false;
  }
  for (const auto& filter : m_pLiquidFilters) {
    if (filter == nullptr) return false;
  }
  return true;
}

bool EffectEyeRefineCell::IsUVMapActive() const {
  return IsReshapeUVMapActive(m_pServiceContextRef);
}

float EffectEyeRefineCell::Factor(int32_t k) const {
  return k >= 0 && static_cast<std::size_t>(k) < m_vecFactorList.size()
             ? m_vecFactorList[static_cast<std::size_t>(k)]
             : 0.0f;
}

// Maps the lid distance divided by the corner distance to a strength. For example 0.25 gives 0.52,
// 0.4 gives 1 and 0.8 gives about 0.77, while a ratio below 0.2 or above 1 gives 0. The negated
// comparison also sends NaN to 0. Any result that is not 0 is at least 0.4, a gap that
// ComputeEyeWeights depends on.
float EffectEyeRefineCell::OpennessWeight(float m) {
  if (!(m >= 0.2f) || m > 1.0f) return 0.0f;
  if (m > 0.32f && m < 0.5f) return 1.0f;
  const float weight = m < 0.45f ? m * 2.4f - 0.08f : m * -0.6363f + 1.28f;
  return std::min(std::max(weight, 0.0f), 1.0f);
}

// Both weights stay 1 unless the global face switch is on. Otherwise an eye needs enough
// visibility and few occluded points to get its openness weight, and gets 0 if it fails either
// test.
void EffectEyeRefineCell::ComputeEyeWeights(ServiceEngine::Face2DInfo& face, float weights[2]) const {
  weights[0] = 1.0f;
  weights[1] = 1.0f;
  const ServiceEngine::GlobalStateService* state =
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetGlobalStateService();
  if (state == nullptr || !state->m_bFaceSwitch) return;
  const Vector2* dense = face.m_aDensePoints;
  for (int e = 0; e < 2; ++e) {
    const EyeIndices& eye = kEyes[e];
    const float corners = Distance(dense[eye.cornerA], dense[eye.cornerB]);
    // Coinciding corners would divide by zero; the ratio 0 used instead gives the weight 0.
    const float m = corners > 0.0f ? Distance(dense[eye.lidA], dense[eye.lidB]) / corners : 0.0f;
    const bool left = e == 0;
    const bool visible = face.GetEyeVisibilityMean(left) >= 0.55f && face.CountEyeOccluded(left, 0.85f) < 12;
    weights[e] = visible ? OpennessWeight(m) : 0.0f;
  }
  const float frontal = face.GetBoundaryMeasure();
  // Applies only to measures from 0 up to but not including 0.1; a negative measure skips the
  // correction.
  if (frontal >= 0.0f && frontal < 0.1f) {
    // The nose tip lies on the side the face turned to; the eye on that side is the far one.
    const Vector2& l = dense[kEyes[0].center];
    const Vector2& r = dense[kEyes[1].center];
    const Vector2& nose = dense[kNoseTip];
    // Projects the nose's offset from the midpoint between the eyes onto the line from left to
    // right eye. With eyes at (100, 200) and (200, 200) and the nose at (170, 240), this is 20 *
    // 100 + 40 * 0 = 2000, so the right eye is the far one.
    const float along = (nose.x - 0.5f * (l.x + r.x)) * (r.x - l.x) + (nose.y - 0.5f * (l.y + r.y)) * (r.y - l.y);
    const int far = along > 0.0f ? 1 : 0;
    const int near = 1 - far;
    // Since nonzero weights start at 0.4, a near weight under 0.25 is in fact 0. Weights of 0.9
    // far and 0 near thus both become 0, and Render skips the face.
    if (weights[far] > 0.75f && weights[near] < 0.25f) weights[far] = weights[near];
  }
}

// Starts from a copy of the defaults and overwrites the entries the controls name. The strength is
// asked for per face, so two faces can get different values, and where two controls name the same
// index the later one wins.
std::vector<float> EffectEyeRefineCell::ComputeValues(ServiceEngine::Face2DInfo* face) const {
  std::vector<float> values = m_vecDefaultParamList;
  values.resize(kValueCount, 0.0f);
  for (const auto& entry : m_vecCtrlList) {
    const float strength = entry.first->GetFaceDegree(face);
    for (int32_t index : entry.second) {
      if (index >= 0 && index < kValueCount) values[static_cast<std::size_t>(index)] = strength;
    }
  }
  return values;
}

void EffectEyeRefineCell::Render(GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree()) return;
  if (!doubleBuffer->m_bIsValid || doubleBuffer->m_nWidth < 1 || doubleBuffer->m_nHeight < 1) return;
  if (!m_bForceDisableUVMap && IsUVMapActive()) {
    const ServiceEngine::UVMapService* uvMap = m_pServiceContextRef->GetUVMapService();
    const ServiceEngine::GlobalStateService* state = m_pServiceContextRef->GetGlobalStateService();
    const bool capture = state != nullptr && state->m_bCaptureMode;
    if ((capture ? uvMap->m_nCaptureSampleType : uvMap->m_nPreviewSampleType) == 3) return;
  }
  const ServiceEngine::Face2DService* faces = m_pServiceContextRef->GetFace2DService();
  if (faces == nullptr || faces->m_nFaceCount <= 0) return;
  const float w = static_cast<float>(doubleBuffer->m_nWidth);
  const float h = static_cast<float>(doubleBuffer->m_nHeight);
  // Turns pixel lengths into fractions of the frame diagonal: on a 600x800 frame the diagonal is
  // 1000 px, so eyes 200 px apart give an eye scale of 0.2.
  const float invDiagonal = 1.0f / std::sqrt(w * w + h * h);
  for (int32_t f = 0; f < faces->m_nFaceCount; ++f) {
    ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(f);
    if (face == nullptr) continue;
    // A face whose dense points are not valid yet gets one chance to compute them, and is skipped
    // if that fails.
    if (!face->IsValid(ServiceEngine::kFace2DDensePoints) && !face->UpdateDensePoints()) continue;
    if (!AllFinite(face->m_aDensePoints, ServiceEngine::Face2DInfo::kDensePointCount)) {
      LV_LOGW(LV_TAG_EFFECT, "EffectEyeRefineCell::%s:: face %d: a point is not finite, not drawn",
              __FUNCTION__, face->m_nFaceId);
      continue;
    }
    // The weights live in a member that is overwritten for each face; AnglePass and LiquidPass
    // read it, so it must be filled before RenderFace.
    ComputeEyeWeights(*face, m_fEyeWeights);
    if (m_fEyeWeights[0] == 0.0f && m_fEyeWeights[1] == 0.0f) continue;
    const std::vector<float> values = ComputeValues(face);
    if (std::all_of(values.begin(), values.end(), [](float v) { return v == 0.0f; })) continue;
    RenderFace(*doubleBuffer, *face, values, invDiagonal);
  }
}

// Sets the per-face members before any pass runs. MovePass comes first because it replaces the eye
// centres with the moved ones, which the LiquidPass calls then use as circle centres. If it draws
// nothing, the centres set here remain in force.
void EffectEyeRefineCell::RenderFace(GLDoubleBuffer& frame, ServiceEngine::Face2DInfo& face,
                                     const std::vector<float>& values, float invDiagonal) {
  const float w = static_cast<float>(frame.m_nWidth);
  const float h = static_cast<float>(frame.m_nHeight);
  m_fInvWidth = 1.0f / w;
  m_fInvHeight = 1.0f / h;
  m_fAspect = h / w;
  m_fInvAspect = w / h;
  const Vector2* dense = face.m_aDensePoints;
  m_fEyeScale = Distance(dense[kEyes[0].center], dense[kEyes[1].center]) * invDiagonal;
  for (int e = 0; e < 2; ++e) {
    m_stEyeCenters[e] = {dense[kEyes[e].center].x * m_fInvWidth, dense[kEyes[e].center].y * m_fInvHeight};
  }
  MovePass(frame, face, values);
  AnglePass(frame, face, values);
  LiquidPass(frame, face, values, m_nSizeControl, GLEyesLiquidFilter::kModePlain, invDiagonal);
  LiquidPass(frame, face, values, m_nHeightControl, GLEyesLiquidFilter::kModeVertical, invDiagonal);
  LiquidPass(frame, face, values, m_nWidthControl, GLEyesLiquidFilter::kModeHorizontal, invDiagonal);
}

// Expects positions in frame pixels and texcoords as fractions of the frame. The box must enclose
// both, because the warp reads from the back texture while it writes to the front one: a source
// point outside the copied box would read old content. Copying anew on every call also lets each
// draw build on the result of the one before.
void EffectEyeRefineCell::DrawMesh(GLDoubleBuffer& frame, const float* positions, const float* texcoords,
                                   int32_t vertexCount, const uint16_t* indices, int32_t indexCount) {
  const int32_t width = frame.m_nWidth;
  const int32_t height = frame.m_nHeight;
  // The region under both the destination positions and the source points.
  float x0 = static_cast<float>(width), y0 = static_cast<float>(height), x1 = 0.0f, y1 = 0.0f;
  for (int32_t i = 0; i < vertexCount; ++i) {
    const float px[2] = {positions[2 * i], texcoords[2 * i] * width};
    const float py[2] = {positions[2 * i + 1], texcoords[2 * i + 1] * height};
    for (int k = 0; k < 2; ++k) {
      x0 = std::min(x0, px[k]);
      y0 = std::min(y0, py[k]);
      x1 = std::max(x1, px[k]);
      y1 = std::max(y1, py[k]);
    }
  }
  if (!m_bForceDisableUVMap && IsUVMapActive()) {
    if (m_pUVMapMeshWarpFilter == nullptr) return;
    ServiceEngine::UVMapService* uvMap = m_pServiceContextRef->GetUVMapService();
    GLDoubleBuffer& canvas = *uvMap->m_pDoubleBuffer;
    canvas.ResetRegion();
    canvas.ExtendRegion(x0, y0, x1, y1, width, height);
    canvas.CopyRegionToBack();
    ServiceEngine::GLFacialRefineNormalMeshWarpFilter& warp = *m_pUVMapMeshWarpFilter;
    // The map has its own size, so canvas and projection sizes differ here: the vertices are still
    // in frame pixels, while the target is measured in the map's.
    warp.SetCanvasSize(canvas.m_nWidth, canvas.m_nHeight);
    warp.SetProjectionSize(width, height);
    warp.BindSource(canvas.m_pBackTexture, 0);
    if (canvas.BindFront()) {
      // The flag is raised only around the draw, while the target is already bound here, and
      // lowered again because the filter object is reused.
      warp.m_bExternalFBO = true;
      warp.FilterMeshTriGrid(positions, texcoords, vertexCount, indices, indexCount);
      warp.m_bExternalFBO = false;
    }
    canvas.UnbindFront();
    uvMap->MarkWritten();
    return;
  }
  frame.ResetRegion();
  frame.ExtendRegion(x0, y0, x1, y1, width, height);
  frame.CopyRegionToBack();
  ServiceEngine::GLFacialRefineNormalMeshWarpFilter& warp = *m_pMeshWarpFilter;
  warp.SetCanvasSize(width, height);
  warp.SetProjectionSize(width, height);
  warp.BindSource(frame.m_pBackTexture, 0);
  if (frame.BindFront()) {
    warp.m_bExternalFBO = true;
    warp.FilterMeshTriGrid(positions, texcoords, vertexCount, indices, indexCount);
    warp.m_bExternalFBO = false;
  }
  frame.UnbindFront();
}

void EffectEyeRefineCell::MovePass(GLDoubleBuffer& frame, ServiceEngine::Face2DInfo& face,
                                   const std::vector<float>& values) {
  const float spacing = Factor(m_nSpacingControl);
  const float upDown = Factor(m_nUpDownControl);
  // The generator takes spacing left, spacing right, up-down left, up-down right, each already
  // multiplied by its factor. If all four are 0 the pass ends before a grid is built.
  const std::vector<float> params = {values[2 * m_nSpacingControl] * spacing,
                                     values[2 * m_nSpacingControl + 1] * spacing,
                                     values[2 * m_nUpDownControl] * upDown,
                                     values[2 * m_nUpDownControl + 1] * upDown};
  if (std::all_of(params.begin(), params.end(), [](float v) { return v == 0.0f; })) return;
  ServiceEngine::EyeMoveTransGridGenerator& generator = *m_pEyeMoveGenerator;
  if (!generator.Generate(&face, params, frame.m_nWidth, frame.m_nHeight)) return;
  const ServiceEngine::FacialTransGrid* grid = generator.GetGrid();
  if (grid == nullptr || grid->m_nPointCount <= 0) return;
  const int32_t count = grid->m_nPointCount;
  std::vector<float> positions(static_cast<std::size_t>(count) * 2);
  std::vector<float> texcoords(static_cast<std::size_t>(count) * 2);
  for (int32_t i = 0; i < count; ++i) {
    // Destination points remain in pixels while source points become fractions, as DrawMesh
    // expects: a source x of 300 on a 600 px wide frame becomes 0.5.
    positions[2 * i] = grid->m_pDstPoints[i].x;
    positions[2 * i + 1] = grid->m_pDstPoints[i].y;
    texcoords[2 * i] = grid->m_pSrcPoints[i].x * m_fInvWidth;
    texcoords[2 * i + 1] = grid->m_pSrcPoints[i].y * m_fInvHeight;
  }
  DrawMesh(frame, positions.data(), texcoords.data(), count, grid->m_pIndices.get(), grid->m_nIndexCount);
  const Vector2& left = generator.GetLeftEyeCenter();
  const Vector2& right = generator.GetRightEyeCenter();
  m_stEyeCenters[0] = {left.x * m_fInvWidth, left.y * m_fInvHeight};
  m_stEyeCenters[1] = {right.x * m_fInvWidth, right.y * m_fInvHeight};
}

void EffectEyeRefineCell::AnglePass(GLDoubleBuffer& frame, ServiceEngine::Face2DInfo& face,
                                    const std::vector<float>& values) {
  const float factor = Factor(m_nAngleControl);
  const float pair[2] = {values[2 * m_nAngleControl], values[2 * m_nAngleControl + 1]};
  if ((pair[0] == 0.0f && pair[1] == 0.0f) || factor == 0.0f) return;
  const Vector2* dense = face.m_aDensePoints;
  for (int e = 0; e < 2; ++e) {
    // The left angle is negated so that equal values turn the eyes in opposite directions: values
    // of 0.5 with a factor of 0.2 and full weights give -0.1 and +0.1 radians. An eye of weight 0
    // gets angle 0 and is skipped.
    const float angle = (e == 0 ? -pair[0] : pair[1]) * factor * m_fEyeWeights[e];
    if (angle == 0.0f) continue;
    Vector2* src = m_pAnglePolygons[2 * e].get();
    Vector2* dst = m_pAnglePolygons[2 * e + 1].get();
    const Vector2 c = dense[kEyes[e].center];
    // Point 0 is the centre, 1-8 are every second contour point pushed outwards, and 9-19 are the
    // fixed surround. The order has to match the shared triangle table.
    src[0] = c;
    for (int k = 0; k < 8; ++k) {
      const Vector2& p = dense[kEyes[e].contour + 2 * k];
      src[1 + k] = {c.x + (p.x - c.x) * kAngleContourPush, c.y + (p.y - c.y) * kAngleContourPush};
    }
    for (int k = 0; k < 11; ++k) src[9 + k] = dense[kAngleSurround[e][k]];
    // The eye and its pushed contour turn; the surrounding points hold, so the polygon's
    // border meets the frame around it without a seam.
    const float cs = std::cos(angle);
    const float sn = std::sin(angle);
    for (int k = 0; k < kAnglePolygonPoints; ++k) {
      if (k >= 9) {
        dst[k] = src[k];
        continue;
      }
      const float dx = src[k].x - c.x;
      const float dy = src[k].y - c.y;
      dst[k] = {c.x + dx * cs - dy * sn, c.y + dx * sn + dy * cs};
    }
    float positions[2 * kAnglePolygonPoints];
    float texcoords[2 * kAnglePolygonPoints];
    for (int k = 0; k < kAnglePolygonPoints; ++k) {
      positions[2 * k] = dst[k].x;
      positions[2 * k + 1] = dst[k].y;
      texcoords[2 * k] = src[k].x * m_fInvWidth;
      texcoords[2 * k + 1] = src[k].y * m_fInvHeight;
    }
    DrawMesh(frame, positions, texcoords, kAnglePolygonPoints, ServiceEngine::kEyeAngleTransGridIndices,
             ServiceEngine::kEyeAngleTransGridIndexCount);
  }
}

void EffectEyeRefineCell::LiquidPass(GLDoubleBuffer& frame, ServiceEngine::Face2DInfo& face,
                                     const std::vector<float>& values, int32_t control, int32_t mode,
                                     float invDiagonal) {
  const float factor = Factor(control);
  const float pair[2] = {values[2 * control], values[2 * control + 1]};
  if ((pair[0] == 0.0f && pair[1] == 0.0f) || factor == 0.0f) return;
  const bool uvMapped = !m_bForceDisableUVMap && IsUVMapActive();
  GLEyesLiquidFilter* filter = m_pLiquidFilters[mode + (uvMapped ? 3 : 0)].get();
  if (filter == nullptr) return;
  ServiceEngine::UVMapService* uvMap = uvMapped ? m_pServiceContextRef->GetUVMapService() : nullptr;
  GLDoubleBuffer& target = uvMapped ? *uvMap->m_pDoubleBuffer : frame;
  const int32_t width = frame.m_nWidth;
  const int32_t height = frame.m_nHeight;
  const Vector2* dense = face.m_aDensePoints;
  // The factor sets the strength of the zoom, while the value of each eye sets its radius and, by
  // its sign, its direction.
  filter->SetScale(factor * 0.5f);
  for (int e = 0; e < 2; ++e) {
    const float value = pair[e];
    const Vector2& c = dense[kEyes[e].center];
    const float cornerDistance =
        std::min(Distance(dense[kEyes[e].cornerA], c), Distance(dense[kEyes[e].cornerB], c));
    float scale = m_fEyeScale;
    if (mode == GLEyesLiquidFilter::kModeHorizontal) scale += cornerDistance * invDiagonal;
    // With an eye scale of 0.2, a value of 0.5 and full weight the radius is 1.5 * 0.5 * 0.2 =
    // 0.15. Horizontal mode first enlarges the scale: a corner 40 px from the centre on a 1000 px
    // diagonal adds 0.04.
    const float radius = 1.5f * std::fabs(value) * scale * m_fEyeWeights[e];
    // A radius of 0 covers no pixel: nothing to draw for this eye.
    if (!(radius > 0.0f)) continue;
    filter->SetZoomDirection(value < 0.0f);
    // Horizontal mode draws one circle on each side of the centre, shifted by the distance to the
    // nearer corner, so both shifts are equal. The second draw copies the region again and so
    // works on the result of the first.
    const int draws = mode == GLEyesLiquidFilter::kModeHorizontal ? 2 : 1;
    for (int d = 0; d < draws; ++d) {
      Vector2 centre = m_stEyeCenters[e];
      if (mode == GLEyesLiquidFilter::kModeHorizontal) {
        centre.x += (d == 0 ? -1.0f : 1.0f) * cornerDistance * m_fInvWidth;
        filter->SetSide(d == 1);
      }
      filter->SetCircle(centre.x, centre.y, radius);
      const float hw = radius;
      // The radius is a fraction of the width, so the vertical half size is divided by the aspect
      // to stay square in pixels: on 600x800, 0.15 is 90 px across, and 0.15 / 1.333 = 0.1125 of
      // 800 is also 90 px.
      const float hh = radius / m_fAspect;
      const float corners[4][2] = {{centre.x - hw, centre.y - hh},
                                   {centre.x + hw, centre.y - hh},
                                   {centre.x - hw, centre.y + hh},
                                   {centre.x + hw, centre.y + hh}};
      float positions[8];
      float texcoords[8];
      for (int k = 0; k < 4; ++k) {
        texcoords[2 * k] = corners[k][0];
        texcoords[2 * k + 1] = corners[k][1];
        positions[2 * k] = corners[k][0] * width;
        positions[2 * k + 1] = corners[k][1] * height;
      }
      target.ResetRegion();
      // Corners 0 and 3 are diagonally opposite, so these two points span the whole quad.
      target.ExtendRegion(positions[0], positions[1], positions[6], positions[7], width, height);
      target.CopyRegionToBack();
      filter->SetCanvasSize(target.m_nWidth, target.m_nHeight);
      filter->SetProjectionSize(width, height);
      filter->BindSource(target.m_pBackTexture, 0);
      if (target.BindFront()) {
        filter->m_bExternalFBO = true;
        filter->FilterMeshGrid(positions, texcoords, 4, kQuadIndices, 6);
        filter->m_bExternalFBO = false;
      }
      target.UnbindFront();
      if (uvMap != nullptr) uvMap->MarkWritten();
    }
  }
}

void EffectEyeRefineCell::GenerateParamControls() {
  static const char* const kLabels[kControlCount] = {"大小", "高度", "角度", "间距", "宽度", "上下"};
  auto addBool = [this](const char* label, const char* key, bool value, std::function<void(bool)> apply) {
    auto owned = std::make_unique<ParamBoolControl>();
    ParamBoolControl* control = owned.get();
    control->SetParamFlag(-1);
    control->SetLabel(label);
    control->SetKeyName(key);
    control->SetDefaultValue(value);
    control->SetValue(value);
    // The raw pointer is taken before ownership moves into AddParamControl. The function is stored
    // in the very control it points to, so the pointer is valid whenever that control dispatches.
    control->SetDispatchFunction([control, apply]() { apply(control->GetValue()); });
    AddParamControl(std::move(owned));
  };
  addBool("强制关闭UVMap逻辑", "ForceDisableUVMap", m_bForceDisableUVMap, [this](bool value) {
    m_bForceDisableUVMap = value;
    ServiceEngine::UVMapService* uvMap =
        m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetUVMapService();
    // Toggling the switch changes which buffer the passes draw into, so an enabled map is
    // invalidated rather than kept with its earlier content.
    if (uvMap != nullptr && uvMap->m_bEnable) uvMap->Invalidate();
  });
  addBool("CatMullRom采样", "CatMullRomSample", m_bCatMullRomSample, [this](bool value) {
    m_bCatMullRomSample = value;
    ReInitialize();
  });
  // Guarantees one entry per slider, since the callbacks below index the vector without a check.
  // For i = 5 the slider takes the right-hand prefix, the third label and the key
  // "DefaultParamList5".
  m_vecDefaultParamList.resize(kValueCount, 0.0f);
  for (int32_t i = 0; i < kValueCount; ++i) {
    const std::string label = std::string(i % 2 == 0 ? "默认程度-左" : "默认程度-右") + kLabels[i / 2];
    const std::string key = "DefaultParamList" + std::to_string(i);
    AddSliderControl(*this, label.c_str(), key.c_str(), -1.0f, 1.0f,
                     m_vecDefaultParamList[static_cast<std::size_t>(i)],
                     [this, i](float value) { m_vecDefaultParamList[static_cast<std::size_t>(i)] = value; });
  }
}

}  // namespace EffectEngine

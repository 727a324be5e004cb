/*
 * Draws a material image under each eye of the tracked faces, on a small mesh fitted to the lower
 * lid. Read fills the settings and derives the switches, Initialize prepares the materials and
 * then the filter, and Render works out a strength per side, binds the face-parsing mask, builds
 * the mesh and draws it. BuildSilkWormMesh writes into one scratch record that both sides and all
 * faces share, so DrawEye must draw each mesh before the next is built. Control callbacks may
 * replace the filter on a live cell; Render draws nothing while m_pFilter is null or m_bIsInit is
 * false.
 */
#include "effect/makeup/EffectMakeupSilkWormCell.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "config/log/Log.h"
#include "effect/brighten/EffectBrightEyeCellSupport.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/makeup/EyeBrowCellSupport.h"
#include "effect/makeup/FaceMaterialInfo.h"
#include "effect/makeup/GLSilkWormProcessFilter.h"
#include "effect/makeup/GLSilkWormProcessWithRoiMaskFilter.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "effect/makeup/SideMaterialRecord.h"
#include "service/core/Face2DService.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ScratchMeshRecord.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"
#include "service/face/FaceParsingDataInfo.h"
#include "service/face/MLSAlgo.h"
#include "service/face/ModelFace2D.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

namespace {

constexpr const char kClassName[] = "EffectMakeupSilkWormCell";
// Frame pixels; a shorter mapped upper edge counts as none.
constexpr float kMinEdgeLength = 1e-3f;

// The model face's under-eye rectangles among its region rectangles.
constexpr int32_t kLeftUnderEyeType = MATERIAL_SILKWORM_LEFT;
// These two types serve twice: they set the type of each side's material, and they pick the model
// rectangle the mesh is built from.
constexpr int32_t kRightUnderEyeType = MATERIAL_SILKWORM_RIGHT;

// Points 0 to 3 are landmarks f to f + 3 along the lower lid, 4 is landmark k, 5 to 12 the
// rectangle's outline P0 to P7. Some triangles repeat.
constexpr uint16_t kTriangles[EffectMakeupSilkWormCell::kMeshTriangleCount][3] = {
    {9, 10, 1},  {10, 2, 1}, {10, 3, 2}, {11, 3, 10}, {2, 3, 6},  {1, 2, 6}, {12, 5, 4},
    {9, 1, 0},   {0, 9, 1},  {8, 9, 0},  {8, 7, 0},   {1, 0, 9},  {0, 6, 1}, {6, 7, 0},
    {7, 0, 6},   {7, 0, 8},  {0, 6, 1},  {0, 6, 7},   {4, 5, 6},  {6, 4, 5}, {3, 6, 4},
    {11, 12, 4}, {4, 3, 6},  {3, 11, 4}, {11, 4, 3},  {11, 4, 12}};

ServiceEngine::Face2DService* FacesOf(ServiceEngine::ServiceContext* context) {
  return context == nullptr ? nullptr : context->GetFace2DService();
}

// The pointer is borrowed from the face service, and is null without a service or without parsing
// data.
ServiceEngine::FaceParsingDataInfo* ParsingOf(ServiceEngine::Face2DService* faces) {
  return faces == nullptr ? nullptr : faces->m_pFaceParsingDataInfo.get();
}

// The first of each set of triangles over the same three points, in table order. Read through
// framebuffer fetch a repeated triangle would apply the enhancement again over its area.
int32_t DistinctTriangles(const uint16_t* indices, int32_t indexCount, uint16_t* out) {
  int32_t count = 0;
  for (int32_t t = 0; t + 2 < indexCount; t += 3) {
    // Sorting the three indices makes the comparison blind to order: {9, 1, 0}, {0, 9, 1} and {1,
    // 0, 9} all become {0, 1, 9}, and only the first is kept. The table's 26 rows hold 16
    // different triangles, so 78 indices shrink to 48.
    std::array<uint16_t, 3> key = {indices[t], indices[t + 1], indices[t + 2]};
    std::sort(key.begin(), key.end());
    bool seen = false;
    for (int32_t u = 0; u < count && !seen; u += 3) {
      std::array<uint16_t, 3> other = {out[u], out[u + 1], out[u + 2]};
      std::sort(other.begin(), other.end());
      seen = other == key;
    }
    if (seen) continue;
    // The indices are copied in their original order, not the sorted one, so a kept triangle
    // retains its winding. The output needs room for as many indices as the input, in case nothing
    // repeats.
    out[count] = indices[t];
    out[count + 1] = indices[t + 1];
    out[count + 2] = indices[t + 2];
    count += 3;
  }
  return count;
}

bool Finite(const LVCore::Vector2& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

EffectMakeupSilkWormCell::EffectMakeupSilkWormCell() = default;

EffectMakeupSilkWormCell::~EffectMakeupSilkWormCell() {
  // The filter goes before the materials, whose textures DrawEye hands it as raw pointers.
  m_pFilter.reset();
  m_pLeftMaterialInfo.reset();
  m_pRightMaterialInfo.reset();
}

void EffectMakeupSilkWormCell::Read(const LVCore::lv_json& json, const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  // Each Read starts with two new materials. The context and type are set before the JSON record
  // is read into them, and a missing "Left" or "Right" leaves that side's material unfilled.
  m_pLeftMaterialInfo = std::make_shared<FaceMaterialInfo>();
  m_pLeftMaterialInfo->SetServiceContext(m_pServiceContextRef);
  m_pLeftMaterialInfo->SetType(static_cast<FaceMaterialType>(kLeftUnderEyeType));
  m_pRightMaterialInfo = std::make_shared<FaceMaterialInfo>();
  m_pRightMaterialInfo->SetServiceContext(m_pServiceContextRef);
  m_pRightMaterialInfo->SetType(static_cast<FaceMaterialType>(kRightUnderEyeType));
  if (const LVCore::lv_json* left = LVCore::JsonFind(json, "Left")) {
    ReadSideMaterialRecord(*left, directory, *m_pLeftMaterialInfo, m_vecLeftShelterList, kClassName,
                           "ReadMaterialInfo");
  }
  if (const LVCore::lv_json* right = LVCore::JsonFind(json, "Right")) {
    ReadSideMaterialRecord(*right, directory, *m_pRightMaterialInfo, m_vecRightShelterList,
                           kClassName, "ReadMaterialInfo");
  }
  ReadMakeupOpacity(json, m_fOpacity);
  if (const LVCore::lv_json* normal = LVCore::JsonFind(json, "NormalEnhance")) {
    ReadJsonInt(*normal, "ChannelType", m_nNormalEnhanceChannel);
    ReadJsonFloat(*normal, "Factor", m_fNormalEnhanceFactor);
  }
  if (const LVCore::lv_json* gamma = LVCore::JsonFind(json, "GammaEnhance")) {
    ReadJsonInt(*gamma, "ChannelType", m_nGammaEnhanceChannel);
    ReadJsonFloat(*gamma, "Factor", m_fGammaEnhanceFactor);
  }
  if (const LVCore::lv_json* typeOpt = LVCore::JsonFind(json, "TypeOpt")) {
    ReadJsonInt(*typeOpt, "Mask", m_nMask);
    ReadJsonInt(*typeOpt, "FaceParsingMaskType", m_nFaceParsingMaskType);
  }
  if (const LVCore::lv_json* switchOpt = LVCore::JsonFind(json, "SwitchOpt")) {
    ReadJsonBool(*switchOpt, "ForceUseShelter", m_bForceUseShelter);
  }
  // Derived only now because the switches depend on the mask, the force switch and both lists,
  // which the lines above have just read.
  UpdateMaskAndShelterFlags();
  FinishCellRead(*this);
}

void EffectMakeupSilkWormCell::Write(LVCore::lv_json& json, const std::string& outputDirectory) {
  // A disabled cell adds nothing to the JSON, not even its name.
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  LVCore::lv_json left = LVCore::lv_json::object();
  WriteSideMaterialRecord(left, outputDirectory, m_pLeftMaterialInfo.get(), m_vecLeftShelterList,
                          m_bSaveOrgData);
  json["Left"] = std::move(left);
  LVCore::lv_json right = LVCore::lv_json::object();
  WriteSideMaterialRecord(right, outputDirectory, m_pRightMaterialInfo.get(), m_vecRightShelterList,
                          m_bSaveOrgData);
  json["Right"] = std::move(right);
  // The opacity passes through a conversion, whereas the enhancement factors below are written as
  // they are held.
  json["Opacity"] = MakeupOpacityJson(m_fOpacity);
  LVCore::lv_json normal = LVCore::lv_json::object();
  normal["ChannelType"] = m_nNormalEnhanceChannel;
  normal["Factor"] = m_fNormalEnhanceFactor;
  json["NormalEnhance"] = std::move(normal);
  LVCore::lv_json gamma = LVCore::lv_json::object();
  gamma["ChannelType"] = m_nGammaEnhanceChannel;
  gamma["Factor"] = m_fGammaEnhanceFactor;
  json["GammaEnhance"] = std::move(gamma);
  LVCore::lv_json typeOpt = LVCore::lv_json::object();
  typeOpt["Mask"] = m_nMask;
  typeOpt["FaceParsingMaskType"] = m_nFaceParsingMaskType;
  json["TypeOpt"] = std::move(typeOpt);
  LVCore::lv_json switchOpt = LVCore::lv_json::object();
  switchOpt["ForceUseShelter"] = m_bForceUseShelter;
  json["SwitchOpt"] = std::move(switchOpt);
  EffectBaseCell::Write(json, outputDirectory);
}

void EffectMakeupSilkWormCell::UpdateMaskAndShelterFlags() {
  m_bUseMask = m_nMask != -1;
  // Choosing a mask turns occlusion off unless it is forced. With mask 2 and a filled left list,
  // m_bUseLeftShelter is false until m_bForceUseShelter is set. An empty list keeps its side's
  // switch off in either case, which spares Render the factor lookup.
  const bool shelterAllowed = m_bForceUseShelter || m_nMask == -1;
  m_bUseLeftShelter = shelterAllowed && !m_vecLeftShelterList.empty();
  m_bUseRightShelter = shelterAllowed && !m_vecRightShelterList.empty();
}

void EffectMakeupSilkWormCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  AddUniqueIndex(0);
  AddUniqueIndex(1);
  AddUniqueIndex(2);
  AddUniqueIndex(15);
  // The unsigned cast makes a negative form fail the same comparison as one above 2. Form 0 adds
  // index 9, form 1 adds 10 and form 2 adds 11. The test uses m_bUseMask, so the switches must be
  // refreshed before this is called.
  if (m_bUseMask && static_cast<uint32_t>(m_nFaceParsingMaskType) <= 2u) {
    AddUniqueIndex(9 + m_nFaceParsingMaskType);
  }
}

bool EffectMakeupSilkWormCell::Initialize() {
  // Does nothing once it has succeeded. Materials come first, so the filter is not built when an
  // image fails; a failed attempt leaves the flag false and can be repeated.
  if (!m_bIsInit && m_pDegreeParam != nullptr && InitMaterial() && InitFilter()) {
    m_bIsInit = true;
  }
  return m_bIsInit;
}

bool EffectMakeupSilkWormCell::InitMaterial() {
  if (m_pLeftMaterialInfo == nullptr || m_pRightMaterialInfo == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::Left Material Info Obj %p, Right Material Info Obj %p",
            kClassName, "InitMaterial", static_cast<void*>(m_pLeftMaterialInfo.get()),
            static_cast<void*>(m_pRightMaterialInfo.get()));
    return false;
  }
  // The right material is not initialised when the left one fails.
  const bool ready = m_pLeftMaterialInfo->Initialize() && m_pRightMaterialInfo->Initialize();
  if (!ready) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false", kClassName, "InitMaterial");
    return false;
  }
  return true;
}

bool EffectMakeupSilkWormCell::InitFilter() {
  std::shared_ptr<GLSilkWormProcessFilter> filter;
  // Without a mask the form does not matter and the plain filter is used. With a mask, forms 0 and
  // 1 share that filter and differ only in the texture Render binds; form 2 needs the variant that
  // takes a matrix per face.
  if (m_nMask == -1 || m_nFaceParsingMaskType == 0 || m_nFaceParsingMaskType == 1) {
    filter = std::make_shared<GLSilkWormProcessFilter>();
  } else if (m_nFaceParsingMaskType == 2) {
    filter = std::make_shared<GLSilkWormProcessWithRoiMaskFilter>();
  } else {
    // An unknown form, say 3, keeps the present filter and initialises it again with the new
    // settings. If there is none yet, the null test below ends the call.
    filter = m_pFilter;
  }
  // The member is cleared before the new filter has proved itself, so any failure below leaves it
  // null and Render stops drawing. A reused filter survives this because the local pointer still
  // holds it.
  m_pFilter.reset();
  if (filter == nullptr) return false;
  filter->m_pServiceContextRef = m_pServiceContextRef;
  // The mask and enhancement channels are set ahead of the filter's Initialize, which is why a
  // channel change goes through this whole method. The two factors are set afterwards and can be
  // changed on a live filter.
  filter->m_nExtraMaskChannelType = m_nMask;
  filter->m_nNormalEnhanceChannel = m_nNormalEnhanceChannel;
  filter->m_nGammaEnhanceChannel = m_nGammaEnhanceChannel;
  filter->SetForceDisableFBOFetch(m_bForceDisableFBOFetch);
  if (!filter->Initialize()) return false;
  filter->m_fNormalEnhanceFactor = m_fNormalEnhanceFactor;
  filter->m_fGammaEnhanceFactor = m_fGammaEnhanceFactor;
  m_pFilter = std::move(filter);
  return true;
}

bool EffectMakeupSilkWormCell::CheckData() {
  ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  if (faces == nullptr || faces->m_nFaceCount <= 0) return false;
  // Without a mask, a face is all a frame needs; face parsing is checked only when the filter will
  // sample it.
  if (!m_bUseMask) return true;
  return CheckMakeupFaceParsing(*faces, m_nFaceParsingMaskType, kClassName);
}

bool EffectMakeupSilkWormCell::BuildSilkWormMesh(const ServiceEngine::Face2DInfo* face,
                                                 ServiceEngine::ScratchMeshRecord* record,
                                                 ServiceEngine::ModelFace2D* model, bool isLeft,
                                                 int width, int height) {
  // Every test that can fail comes before the first write to the record, so a false return leaves
  // the record as it was. The caller then skips that side.
  if (face == nullptr || record == nullptr || model == nullptr) return false;
  const LVCore::Vector2* reference = model->GetLandmarksPixels();
  const int32_t region = FaceMaterialRegionIndex(isLeft ? kLeftUnderEyeType : kRightUnderEyeType);
  if (reference == nullptr || region < 0) return false;

  // The right eye's landmarks lie 18 indices above the left's: 22 to 25 and 18 on the left, 40 to
  // 43 and 36 on the right.
  const int f = isLeft ? 22 : 40;
  const int k = isLeft ? 18 : 36;
  const int controls[5] = {f, f + 1, f + 2, f + 3, k};
  LVCore::Vector2 p[5];
  LVCore::Vector2 q[5];
  for (int i = 0; i < 5; ++i) {
    // p holds the points on the model face and q the same landmarks on the tracked face. The two
    // must stay in the same order, since each pair tells the warp where one point moves.
    p[i] = reference[controls[i]];
    q[i] = face->m_aLandmarks[controls[i]];
  }

  const ServiceEngine::ModelFace2D::RegionRect& rect = model->m_aRegionRects[region];
  const float x = static_cast<float>(rect.x);
  const float y = static_cast<float>(rect.y);
  const float w = static_cast<float>(rect.width);
  const float h = static_cast<float>(rect.height);
  // The mask coordinates and the depth divide by the rectangle's size.
  if (!(w > 0.0f) || !(h > 0.0f)) return false;
  const float xm = (x + w + x) / 2.0f;
  const float ym = (y + h + y) / 2.0f;
  // The outline starts at the rectangle's left edge for the left eye and at its right edge for the
  // right eye, then runs across the top, down and back. This mirroring lets one triangle table
  // serve both sides. With x = 100 and w = 200, the left eye gets e = 100 and fx = 300, the right
  // eye the reverse, and xm is 200 for both.
  const float e = isLeft ? x : x + w;
  const float fx = isLeft ? x + w : x;
  const LVCore::Vector2 outline[8] = {{e, y},      {xm, y},     {fx, y},    {fx, ym},
                                      {fx, y + h}, {xm, y + h}, {e, y + h}, {e, ym}};
  LVCore::Vector2 mapped[8];
  // Carries the outline from the model face to the frame, guided by the five landmark pairs. The
  // three lower points are replaced further down.
  ServiceEngine::MLSAlgo().AffineDeform(outline, mapped, 8, p, q, 5);

  // The mirrored outline puts the right eye's top left corner at index 2 instead of 0. Picking the
  // corners by side keeps the edge running from left to right for both eyes; reversed, it would
  // turn the normal below to the other side and push the lower edge upwards.
  const LVCore::Vector2& topLeft = isLeft ? mapped[0] : mapped[2];
  const LVCore::Vector2& topRight = isLeft ? mapped[2] : mapped[0];
  const float dx = topRight.x - topLeft.x;
  const float dy = topRight.y - topLeft.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  // A mapped upper edge of no length has no direction to push the lower edge along; an eye
  // whose landmarks coincide maps to rounding noise of that size.
  if (!(length > kMinEdgeLength) || !std::isfinite(length)) return false;
  // The angle gives the unit vector (-dy, dx) / length, which is the upper edge turned a quarter
  // circle towards the rectangle's lower side. A level edge with dx = 100 and dy = 0 gives (0, 1);
  // a tilted one with dx = 80 and dy = 60 gives (-0.6, 0.8).
  const float theta = std::atan2(dx, -dy);
  const float nx = std::cos(theta);
  const float ny = std::sin(theta);
  const LVCore::Vector2& lid = face->m_aLandmarks[f + 3];
  const float lx = lid.x - topLeft.x;
  const float ly = lid.y - topLeft.y;
  // The depth is twice the distance from the upper edge to landmark f + 3, measured along the
  // normal, but at least what keeps the rectangle's proportions. For an edge of 100 pixels and a
  // 200 by 80 rectangle the minimum is 40: a lid point 15 pixels down gives 30, so 40 is used,
  // while one 25 pixels down gives 50. The minimum also covers a lid point above the edge, whose
  // distance is negative.
  const float depth = std::max(2.0f * (lx * nx + ly * ny), length * h / w);
  // The lower corners and the lower midpoint are hung straight below their upper counterparts, so
  // the lower edge follows the upper one's shape. The side midpoints, indices 3 and 7, keep the
  // positions the warp gave them.
  mapped[4] = {mapped[2].x + depth * nx, mapped[2].y + depth * ny};
  mapped[5] = {mapped[1].x + depth * nx, mapped[1].y + depth * ny};
  mapped[6] = {mapped[0].x + depth * nx, mapped[0].y + depth * ny};
  // A single NaN or infinite coordinate would spoil the bounding box in DrawEye as well as the
  // mesh, so the whole side is given up.
  for (const LVCore::Vector2& point : mapped) {
    if (!Finite(point)) return false;
  }
  for (int i = 0; i < 5; ++i) {
    if (!Finite(q[i])) return false;
  }

  float(*model2d)[2] = record->m_aPoints[kModelPointArray];
  float(*mask)[2] = record->m_aPoints[kMaskCoordArray];
  float(*position)[2] = record->m_aPoints[kPositionArray];
  float(*extra)[2] = record->m_aPoints[kExtraCoordArray];
  for (int i = 0; i < kMeshPointCount; ++i) {
    // Points 0 to 4 are the landmarks and the rest the outline, in the numbering kTriangles uses.
    // Model and frame positions are taken at the same index, so they describe the same mesh point.
    const LVCore::Vector2& m = i < 5 ? p[i] : outline[i - 5];
    const LVCore::Vector2& s = i < 5 ? q[i] : mapped[i - 5];
    model2d[i][0] = m.x;
    model2d[i][1] = m.y;
    position[i][0] = s.x;
    position[i][1] = s.y;
    // Material coordinates come from the model face, so the image sticks to the same facial spots
    // however the frame's mesh is bent. With x = 100 and w = 200, a model point at 150 gets 0.25,
    // and the outline corners get exactly 0 or 1.
    mask[i][0] = (m.x - x) / w;
    mask[i][1] = (m.y - y) / h;
    // Here the frame position is scaled by the frame's size, so width and height must not be zero.
    extra[i][0] = s.x / static_cast<float>(width);
    extra[i][1] = s.y / static_cast<float>(height);
  }
  record->m_nPointCount = kMeshPointCount;
  for (int t = 0; t < kMeshTriangleCount; ++t) {
    for (int c = 0; c < 3; ++c) record->m_aIndices[t * 3 + c] = kTriangles[t][c];
  }
  record->m_nTriangleCount = kMeshTriangleCount;
  record->m_nIndexCount = kMeshTriangleCount * 3;
  return true;
}

void EffectMakeupSilkWormCell::DrawEye(ServiceEngine::GLDoubleBuffer& frame,
                                       const FaceMaterialInfo& material, float strength,
                                       const ServiceEngine::ScratchMeshRecord& record) {
  const float(*position)[2] = record.m_aPoints[kPositionArray];
  // Starts from point 0, so the record needs at least one point; a record that BuildSilkWormMesh
  // has accepted meets that.
  float minX = position[0][0], maxX = position[0][0];
  float minY = position[0][1], maxY = position[0][1];
  for (int i = 1; i < record.m_nPointCount; ++i) {
    minX = std::min(minX, position[i][0]);
    maxX = std::max(maxX, position[i][0]);
    minY = std::min(minY, position[i][1]);
    maxY = std::max(maxY, position[i][1]);
  }
  // The bounding box gets one pixel of margin on each side. Points from 100 to 180 give an origin
  // of 99 and a width of 82, which reaches 181.
  const LVCore::Rect_<float> region(minX - 1.0f, minY - 1.0f, maxX - minX + 2.0f,
                                    maxY - minY + 2.0f);
  // Slot 0 takes the side's material; slot 1 holds the face-parsing mask that Render has bound and
  // stays as it is between the two eyes.
  m_pFilter->BindMask(material.m_pMaterialTexture.get(), 0);
  m_pFilter->m_fAlpha = strength;
  GLSilkWormProcessFilter& filter = *m_pFilter;
  DrawMakeupFace(filter, frame, region, [&]() {
    const float* positions = &record.m_aPoints[kPositionArray][0][0];
    const float* maskCoords = &record.m_aPoints[kMaskCoordArray][0][0];
    const float* extraCoords = &record.m_aPoints[kExtraCoordArray][0][0];
    if (!filter.m_bUseFBOFetch) {
      // Reading the copy, a repeated triangle rewrites the same colour.
      filter.DrawMesh(positions, maskCoords, extraCoords, record.m_aIndices, record.m_nIndexCount);
      return;
    }
    // The buffer has room for the whole table, and the min keeps a larger index count in the
    // record from running past it.
    uint16_t distinct[kMeshTriangleCount * 3];
    const int32_t count = DistinctTriangles(
        record.m_aIndices, std::min<int32_t>(record.m_nIndexCount, kMeshTriangleCount * 3),
        distinct);
    filter.DrawMesh(positions, maskCoords, extraCoords, distinct, count);
  });
}

void EffectMakeupSilkWormCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  // These tests also cover what follows: CheckData succeeds only with a face service, which needs
  // a non-null context, so m_pServiceContextRef can be dereferenced below.
  if (doubleBuffer == nullptr || !m_bIsInit || m_pFilter == nullptr || m_pDegreeParam == nullptr ||
      !HasActiveDegree() || !CheckData()) {
    return;
  }
  ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  ServiceEngine::GlobalStateService* state = m_pServiceContextRef->GetGlobalStateService();
  if (faces == nullptr || state == nullptr) return;
  const int width = doubleBuffer->m_nWidth;
  const int height = doubleBuffer->m_nHeight;
  m_pFilter->SetCanvasSize(width, height);
  ServiceEngine::FaceParsingDataInfo* parsing = ParsingOf(faces);
  // The all-in-one mask is shared by all faces and bound once, ahead of the loop. The other two
  // forms have a texture per face and are bound inside it.
  if (m_bUseMask && m_nFaceParsingMaskType == 0) {
    m_pFilter->BindMask(parsing == nullptr ? nullptr : parsing->GetAllInOneNormalTexture(), 1);
  }
  ServiceEngine::ModelFace2D* model = faces->m_pModelFace2D.get();
  // The mode is set before any mesh is built, since BuildSilkWormMesh takes its reference
  // landmarks from this model. Without a model that method returns false and no eye is drawn.
  if (model != nullptr) model->m_nMode = 1;
  ServiceEngine::ScratchMeshRecord* record = state->GetScratchMeshRecord();
  // Null unless form 2 made InitFilter choose the variant with a mask matrix; looked up once
  // instead of for each face.
  auto* roiFilter = dynamic_cast<GLSilkWormProcessWithRoiMaskFilter*>(m_pFilter.get());

  for (int32_t i = 0; i < faces->m_nFaceCount; ++i) {
    ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
    if (face == nullptr) continue;
    // Opacity and degree multiply into one strength, which each side's occlusion then lowers on
    // its own. An opacity of 0.8 and a degree of 0.5 give 0.4; a left factor of 0.5 makes that 0.2
    // while the right side stays at 0.4.
    const float degree = m_fOpacity * m_pDegreeParam->GetFaceDegree(face);
    float left = degree;
    float right = degree;
    if (m_bUseLeftShelter) {
      left *= MakeupShelterFactor(*faces, face->m_nFaceId, m_vecLeftShelterList);
    }
    if (m_bUseRightShelter) {
      right *= MakeupShelterFactor(*faces, face->m_nFaceId, m_vecRightShelterList);
    }
    // A face without its own mask is skipped: its face parsing has not come in yet.
    if (m_bUseMask && m_nFaceParsingMaskType == 1) {
      ServiceEngine::GLTexture* mask =
          parsing == nullptr ? nullptr : parsing->GetIsolateNormalTexture(face->m_nFaceId);
      if (mask == nullptr) continue;
      m_pFilter->BindMask(mask, 1);
    } else if (m_bUseMask && m_nFaceParsingMaskType == 2) {
      ServiceEngine::GLTexture* mask =
          parsing == nullptr ? nullptr : parsing->GetNoWarpTexture(face->m_nFaceId);
      if (mask == nullptr) continue;
      m_pFilter->BindMask(mask, 1);
      if (roiFilter != nullptr) {
        // A mask was found, so parsing cannot be null here. The matrix belongs to this face's
        // texture and has to be replaced along with it before either eye is drawn.
        const ServiceEngine::FaceParsingDataInfo::Matrix3 matrix =
            parsing->GetMatrix(face->m_nFaceId);
        std::copy(matrix.begin(), matrix.end(), roiFilter->m_fMaskMatrix);
      }
    }
    // A side at zero strength is skipped before its mesh is built. The two sides are independent:
    // if the left mesh cannot be built, the right one is still tried.
    if (left > 0.0f && m_pLeftMaterialInfo != nullptr &&
        BuildSilkWormMesh(face, record, model, true, width, height)) {
      DrawEye(*doubleBuffer, *m_pLeftMaterialInfo, left, *record);
    }
    if (right > 0.0f && m_pRightMaterialInfo != nullptr &&
        BuildSilkWormMesh(face, record, model, false, width, height)) {
      DrawEye(*doubleBuffer, *m_pRightMaterialInfo, right, *record);
    }
  }
}

void EffectMakeupSilkWormCell::RefreshRequireData() {
  // The new declaration depends on m_bUseMask and the form, so callers must update those before
  // calling this.
  UnregisterRequireData();
  DeclareRequireData();
  RegisterRequireData();
}

void EffectMakeupSilkWormCell::GenerateParamControls() {
  // Left path, rectangle and occlusion, then the right's: the part option shows one trio.
  auto trios = std::make_shared<std::array<ParamControlBase*, 6>>();
  // The callback is made before the six controls exist and runs long after this method returns, so
  // it shares ownership of the array that the loop below fills.
  AddMakeupComboControl(*this, "部位选项", nullptr, {{0, "左眼卧蚕"}, {1, "右眼卧蚕"}}, 0,
                        [trios](int32_t value) {
                          for (std::size_t i = 0; i < trios->size(); ++i) {
                            if ((*trios)[i] != nullptr) {
                              (*trios)[i]->SetVisible((i < 3) == (value == 0));
                            }
                          }
                        });
  for (const bool left : {true, false}) {
    std::shared_ptr<FaceMaterialInfo> material = left ? m_pLeftMaterialInfo : m_pRightMaterialInfo;
    const std::size_t first = left ? 0 : 3;
    (*trios)[first] = AddBrightEyePath(*this, "素材路径",
                                       material == nullptr ? std::string() : material->m_strPath,
                                       [this, material](const std::string& path) {
                                         if (material == nullptr) return;
                                         material->UpdatePath(path);
                                         // The cell's flag follows the material just changed, so a
                                         // material left uninitialised on one side stops the
                                         // drawing of both.
                                         m_bIsInit = material->m_bIsInit;
                                       });
    // Without a material the control shows a fixed rectangle, and its callback has nothing to
    // change.
    const LVCore::Rect_<int> rect =
        material == nullptr ? LVCore::Rect_<int>(0, 0, 1000, 1500) : material->m_orgRoiRect;
    (*trios)[first + 1] =
        AddBrightEyeRoiRect(*this, "素材Roi框", rect, [this, material](const float* v) {
          if (material == nullptr) return;
          material->UpdateRoiRect(v[0], v[1], v[2], v[3]);
          m_bIsInit = material->m_bIsInit;
        });
    ParamSelectItemControl* shelter =
        AddMakeupShelterControl(*this, left ? m_vecLeftShelterList : m_vecRightShelterList,
                                [this, left](const std::vector<int32_t>& parts) {
                                  (left ? m_vecLeftShelterList : m_vecRightShelterList) = parts;
                                  // A list that becomes empty or gets its first entry changes the
                                  // stored occlusion switches.
                                  UpdateMaskAndShelterFlags();
                                });
    shelter->SetKeyName(left ? "LeftShelterType" : "RightShelterType");
    (*trios)[first + 2] = shelter;
  }
  // The part option starts at 0, the left eye, and its callback has not run yet, so the right trio
  // is hidden by hand.
  for (std::size_t i = 3; i < trios->size(); ++i) (*trios)[i]->SetVisible(false);
  AddMakeupSaveOrgDataControl(*this, m_bSaveOrgData,
                              [this](bool value) { m_bSaveOrgData = value; });
  AddMakeupOpacityControl(*this, m_fOpacity, [this](float value) { m_fOpacity = value; });
  AddMakeupComboControl(*this, "系数增强", "NormalEnhanceType",
                        {{0, "通道-R"}, {1, "通道-G"}, {2, "通道-B"}, {3, "通道-A"}},
                        m_nNormalEnhanceChannel, [this](int32_t value) {
                          m_nNormalEnhanceChannel = value;
                          // A channel reaches the filter only through a rebuild. If that fails,
                          // m_pFilter is left null, which Render tests for, so m_bIsInit is not
                          // touched here.
                          InitFilter();
                        });
  AddBrightEyeSlider(*this, "系数增强系数", "NormalEnhanceFactor", 0.0f, 5.0f,
                     m_fNormalEnhanceFactor,
                     [this](float value) {
                       m_fNormalEnhanceFactor = value;
                       // The factor is stored in the cell for the next rebuild and for Write, and
                       // copied into the live filter so that it shows at once. The filter may be
                       // null after a failed rebuild.
                       if (m_pFilter != nullptr) m_pFilter->m_fNormalEnhanceFactor = value;
                     })
      ->SetSliderFlag(true);
  AddMakeupComboControl(*this, "Gamma增强", "GammaEnhanceType",
                        {{0, "通道-R"}, {1, "通道-G"}, {2, "通道-B"}, {3, "通道-A"}},
                        m_nGammaEnhanceChannel, [this](int32_t value) {
                          m_nGammaEnhanceChannel = value;
                          InitFilter();
                        });
  AddBrightEyeSlider(*this, "Gamma增强系数", "GammaEnhanceFactor", 0.0f, 5.0f,
                     m_fGammaEnhanceFactor,
                     [this](float value) {
                       m_fGammaEnhanceFactor = value;
                       if (m_pFilter != nullptr) m_pFilter->m_fGammaEnhanceFactor = value;
                     })
      ->SetSliderFlag(true);
  AddBrightEyeBool(*this, "强制使用遮挡", nullptr, m_bForceUseShelter, [this](bool value) {
    m_bForceUseShelter = value;
    UpdateMaskAndShelterFlags();
  });
  AddBrowMaskControl(*this, m_nMask, [this](int32_t value) {
    m_nMask = value;
    // The order matters: the switches come first because DeclareRequireData reads m_bUseMask, and
    // the filter is rebuilt because it holds a copy of the mask choice and its class may change
    // with it.
    UpdateMaskAndShelterFlags();
    RefreshRequireData();
    InitFilter();
  });
  AddMakeupFaceParsingFormControl(*this, m_nFaceParsingMaskType, [this](int32_t value) {
    m_nFaceParsingMaskType = value;
    // The switches do not depend on the form, so only the required data and the filter are
    // renewed. Going from form 1 to form 2 swaps index 10 for 11 and the plain filter for the one
    // with a matrix.
    RefreshRequireData();
    m_bIsInit = InitFilter();
  });
  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine

/*
 * Warps the faces of a frame part by part: each part turns its strengths into a triangle mesh that
 * carries source points to destination points. Read fills the part list, Initialize makes the five
 * filters and one generator for each part that has a control, and Render then picks one of two
 * paths. The offset path fuses the meshes of a face into an offset texture and warps the image
 * once for that face; the common-mesh path warps the image once for each part. Both paths share
 * GeneratePartMesh and BuildPartMesh, and write either to the frame or to the UV map's canvas. The
 * part list is the common state: its degree pointers are raw, so parts and degrees have to be
 * replaced together, and a new list needs Initialize again.
 */
#include "effect/reshape/EffectFacialRefineCell.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/CellFilterSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/reshape/ReshapeCellSupport.h"
#include "effect/reshape/filter/GLFacialRefineFuseOffsetFilter.h"
#include "effect/reshape/filter/GLFacialRefineNormalMeshWarpFilter.h"
#include "effect/reshape/filter/GLFacialRefineWarpFilter.h"
#include "effect/reshape/grid/FacialTransGridGenerator.h"
#include "service/core/Face2DService.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/core/UVMapService.h"
#include "service/face/Face2DInfo.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLUtils.h"
#include "service/gl/GLVertexBufferObject.h"

namespace EffectEngine {

namespace {

using LVCore::lv_json;
using ServiceEngine::FacialTransGrid;
using ServiceEngine::GLDoubleBuffer;
using ServiceEngine::GLFrameBufferObject;

constexpr ServiceEngine::VertexBufferObjectType kMeshVboType = 8;
constexpr ServiceEngine::ElementBufferType kMeshEboType = 8;

// A missing key and an empty array give the same empty list, so a caller cannot tell them apart.
std::vector<float> ReadFloatList(const lv_json& object, const char* key) {
  std::vector<float> values;
  const lv_json* list = LVCore::JsonFind(object, key);
  if (list == nullptr) return values;
  for (std::size_t i = 0; i < list->size(); ++i)
    values.push_back(LVCore::JsonToCheckedFloat(list->at(i)));
  return values;
}

std::vector<int32_t> ReadIntList(const lv_json& object, const char* key) {
  std::vector<int32_t> values;
  const lv_json* list = LVCore::JsonFind(object, key);
  if (list == nullptr) return values;
  for (std::size_t i = 0; i < list->size(); ++i)
    values.push_back(LVCore::JsonToCheckedInt32(list->at(i)));
  return values;
}

template <class T>
lv_json JsonArray(const std::vector<T>& values) {
  lv_json array = lv_json::array();
  for (const T& value : values) array.push_back(value);
  return array;
}

// Every point finite, every index inside the points, at least one triangle.
bool IsGridDrawable(const FacialTransGrid& grid) {
  // The counts and the three arrays are tested first because the loops below read through them
  // without further checks. Fewer than three indices cannot form a triangle.
  if (grid.m_nPointCount <= 0 || grid.m_nIndexCount < 3 || !grid.m_pSrcPoints ||
      !grid.m_pDstPoints || !grid.m_pIndices) {
    return false;
  }
  for (int32_t i = 0; i < grid.m_nPointCount; ++i) {
    const LVCore::Vector2& s = grid.m_pSrcPoints[i];
    const LVCore::Vector2& d = grid.m_pDstPoints[i];
    if (!std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(d.x) || !std::isfinite(d.y)) {
      return false;
    }
  }
  for (int32_t i = 0; i < grid.m_nIndexCount; ++i) {
    // The indices are unsigned, so only the upper end needs a test: with 4 points, 3 is the
    // highest index that passes and 4 rejects the whole grid.
    if (grid.m_pIndices[i] >= grid.m_nPointCount) return false;
  }
  return true;
}

// The mesh of one part ready to draw: source coordinates over the frame size (0..1) and
// destination positions in frame pixels.
struct PartMesh {
  std::vector<float> vecTexcoords;
  std::vector<float> vecPositions;
  // Borrowed from the grid, not copied: it holds only as long as the generator keeps that grid, so
  // the mesh has to be drawn or uploaded before the same part generates again.
  const uint16_t* pIndices = nullptr;
  int32_t nIndexCount = 0;
  float aBounds[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // source box in pixels: x0, y0, x1, y1
};

// Needs a grid that passed IsGridDrawable, since point 0 is read unconditionally, and a frame of
// at least 1 x 1 because of the divisions. In a 1000 x 500 frame a source point (250, 100) moved
// to (260, 100) gives the texture coordinate (0.25, 0.2) and the position (260, 100). The vectors
// are resized rather than appended to, so one PartMesh can serve many parts.
void BuildPartMesh(const FacialTransGrid& grid, int32_t width, int32_t height, PartMesh& mesh) {
  const int32_t count = grid.m_nPointCount;
  mesh.vecTexcoords.resize(static_cast<std::size_t>(count) * 2);
  mesh.vecPositions.resize(static_cast<std::size_t>(count) * 2);
  // The box starts at the first source point instead of at zero; otherwise it would always reach
  // to the frame's corner.
  float x0 = grid.m_pSrcPoints[0].x;
  float y0 = grid.m_pSrcPoints[0].y;
  float x1 = x0;
  float y1 = y0;
  const float invW = 1.0f / static_cast<float>(width);
  const float invH = 1.0f / static_cast<float>(height);
  for (int32_t i = 0; i < count; ++i) {
    const LVCore::Vector2& s = grid.m_pSrcPoints[i];
    const LVCore::Vector2& d = grid.m_pDstPoints[i];
    x0 = std::min(x0, s.x);
    y0 = std::min(y0, s.y);
    x1 = std::max(x1, s.x);
    y1 = std::max(y1, s.y);
    mesh.vecTexcoords[2 * i] = s.x * invW;
    mesh.vecTexcoords[2 * i + 1] = s.y * invH;
    mesh.vecPositions[2 * i] = d.x;
    mesh.vecPositions[2 * i + 1] = d.y;
  }
  mesh.pIndices = grid.m_pIndices.get();
  mesh.nIndexCount = grid.m_nIndexCount;
  mesh.aBounds[0] = x0;
  mesh.aBounds[1] = y0;
  mesh.aBounds[2] = x1;
  mesh.aBounds[3] = y1;
}

// `buffer` holding `bytes` of `data`: rewritten in place while its size holds, else a new one.
bool StoreVertices(ServiceEngine::GLResourceService* resources,
                   std::shared_ptr<ServiceEngine::GLVertexBufferObject>& buffer,
                   const std::vector<float>& data) {
  // Two floats make a vertex: 10 points are 20 floats, 80 bytes and 10 vertices with a stride of 8
  // bytes.
  const int64_t bytes = static_cast<int64_t>(data.size() * sizeof(float));
  const int32_t count = static_cast<int32_t>(data.size() / 2);
  // The size has to match exactly, so a mesh with more or fewer points gets a new buffer. This
  // branch does not need the resource service and works even when it is null.
  if (buffer != nullptr && buffer->m_bIsFilled && buffer->m_nSize == bytes) {
    buffer->UpdateData(0, data.data(), bytes);
    return true;
  }
  buffer = resources == nullptr ? nullptr : resources->GenIsolateVboAsSharedPtr(kMeshVboType);
  if (buffer == nullptr) return false;
  // FillData reports success with 0. On failure the buffer is dropped, so the next call starts
  // with a new one and the draw is not reached with an unfilled one.
  if (buffer->FillData(bytes, data.data(), 2 * static_cast<int>(sizeof(float)), count, 1,
                       GL_DYNAMIC_DRAW) != 0) {
    buffer.reset();
    return false;
  }
  return true;
}

// Scissor over the double buffer's region with its margin, in the pair's pixels.
void ScissorToRegion(const GLDoubleBuffer& buffer) {
  // Rounding goes outwards so that partly covered pixels stay inside: margins from 10.4 to 20.2
  // give 10 to 21, a width of 11. An inverted region becomes a width or height of 0 instead of a
  // negative one, which GL rejects.
  const int x0 = static_cast<int>(std::floor(buffer.m_fMarginLeft));
  const int y0 = static_cast<int>(std::floor(buffer.m_fMarginTop));
  const int x1 = static_cast<int>(std::ceil(buffer.m_fMarginRight));
  const int y1 = static_cast<int>(std::ceil(buffer.m_fMarginBottom));
  ServiceEngine::GLUtils::EnableScissor(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
}

// Landmarks come from callers: a face with a non-finite one is left as it is.
bool HasFiniteLandmarks(const ServiceEngine::Face2DInfo& face) {
  // The count reported by the face is capped at kLandmarkCount, which bounds the loop even if the
  // face claims more.
  const int32_t count =
      std::min<int32_t>(face.m_nLandmarkCount, ServiceEngine::Face2DInfo::kLandmarkCount);
  for (int32_t i = 0; i < count; ++i) {
    if (!std::isfinite(face.m_aLandmarks[i].x) || !std::isfinite(face.m_aLandmarks[i].y)) {
      LV_LOGW(LV_TAG_EFFECT,
              "EffectFacialRefineCell::%s:: face %d: landmark %d is not finite, not drawn",
              "Render", face.m_nFaceId, i);
      return false;
    }
  }
  return true;
}

// `target`'s region warped by `offsets`, read from a copy of it, into its front; nothing
// outside the region is drawn.
void WarpRegionByOffsets(GLFacialRefineWarpFilter& warp, GLDoubleBuffer& target,
                         ServiceEngine::GLTexture* offsets) {
  // The copy has to come before the draw: the filter samples the back texture while it writes the
  // front, and sampling a texture that is also the render target is undefined in GL. As the copy
  // is taken on each call, a later face starts from what earlier faces left in the front.
  target.CopyRegionToBack();
  ScissorToRegion(target);
  warp.SetCanvasSize(target.m_nWidth, target.m_nHeight);
  warp.BindSource(target.m_pBackTexture, 0);
  warp.BindMaterial(offsets, 0);
  if (target.BindFront()) {
    // The flag is raised only for this draw, while the front is bound here, and lowered afterwards
    // because the filter object is kept and used again.
    warp.m_bExternalFBO = true;
    warp.FilterWholeCanvasToFBO();
    warp.m_bExternalFBO = false;
  }
  target.UnbindFront();
  ServiceEngine::GLUtils::DisableScissor();
}

// `target`'s region drawn through the warp mesh (positions in a `projectionWidth` x
// `projectionHeight` frame), read from a copy of the region, into its front.
void WarpRegionByMesh(ServiceEngine::GLFacialRefineNormalMeshWarpFilter& warp,
                      GLDoubleBuffer& target, int32_t projectionWidth, int32_t projectionHeight,
                      ServiceEngine::GLVertexBufferObject* positions,
                      ServiceEngine::GLVertexBufferObject* texcoords,
                      ServiceEngine::GLElementBuffer* indices) {
  target.CopyRegionToBack();
  warp.SetCanvasSize(target.m_nWidth, target.m_nHeight);
  // The canvas size belongs to the target and the projection size to the frame in which the
  // positions were computed. They differ when the target is the UV map's canvas: x = 500 in a
  // frame 1000 wide means the middle of the target, whatever the target's own width is.
  warp.SetProjectionSize(projectionWidth, projectionHeight);
  warp.BindSource(target.m_pBackTexture, 0);
  if (target.BindFront()) {
    warp.m_bExternalFBO = true;
    warp.FilterMeshTriGrid(positions, texcoords, indices);
    warp.m_bExternalFBO = false;
  }
  target.UnbindFront();
}

}  // namespace

EffectFacialRefineCell::EffectFacialRefineCell() = default;

EffectFacialRefineCell::~EffectFacialRefineCell() { RecycleOffsetFbos(); }

// The order of reading matters: SwitchOpt decides whether OffsetSize is looked at, and a part's
// DefaultDegreeList bounds the indices of its controls. Missing blocks are skipped, and without
// parts the cell cannot become ready.
void EffectFacialRefineCell::Read(const lv_json& json, const std::string& directory) {
  if (!m_vecParts.empty() || !m_vecDegreeParams.empty()) {
    // A second Read replaces the parts and with them their degrees and controls.
    UnregisterRequireData();
    m_vecExposedParamControls.clear();
    m_vecParamControls.clear();
    m_vecDegreeParams.clear();
    m_pDegreeParam = nullptr;
    m_vecEditorRecords.clear();
    // Filters and generators were made for the old parts; clearing the flag makes Initialize build
    // them again for the new list.
    m_bIsInit = false;
  }
  // The parts hold raw pointers into the degrees cleared above, so they must go as well before
  // anything walks them.
  m_vecParts.clear();
  m_nPartCount = 0;
  EffectBaseCell::Read(json, directory);

  if (const lv_json* options = LVCore::JsonFind(json, "SwitchOpt")) {
    ReadJsonBool(*options, "CatMullRomSample", m_bCatMullRomSample);
    ReadJsonBool(*options, "ForceDisableUVMap", m_bForceDisableUVMap);
    ReadJsonBool(*options, "EdgeProtection", m_bEdgeProtection);
    ReadJsonBool(*options, "FloatData", m_bFloatData);
    ReadJsonBool(*options, "CommonMesh", m_bCommonMesh);
  }
  // The size is used by the offset path alone, so with the common mesh switched on the key is not
  // read and Write leaves it out too.
  if (!m_bCommonMesh) {
    if (const lv_json* size = LVCore::JsonFind(json, "OffsetSize")) {
      if (!size->is_array() || size->size() != 2) {
        LV_LOGE(LV_TAG_EFFECT,
                "EffectFacialRefineCell::%s:: OffsetSize needs two integers, kept %d x %d",
                __FUNCTION__, m_nOffsetWidth, m_nOffsetHeight);
      } else {
        const int32_t width = LVCore::JsonToCheckedInt32(size->at(0));
        const int32_t height = LVCore::JsonToCheckedInt32(size->at(1));
        // Width and height are accepted or refused together: [512, 0] leaves both previous values
        // in place, not just the height.
        if (width < 1 || height < 1) {
          LV_LOGE(LV_TAG_EFFECT,
                  "EffectFacialRefineCell::%s:: invalid OffsetSize [%d * %d], kept %d x %d",
                  __FUNCTION__, width, height, m_nOffsetWidth, m_nOffsetHeight);
        } else {
          m_nOffsetWidth = width;
          m_nOffsetHeight = height;
        }
      }
    }
  }

  if (const lv_json* parts = LVCore::JsonFind(json, "PartList")) {
    for (std::size_t p = 0; p < parts->size(); ++p) {
      const lv_json& entry = parts->at(p);
      FacialRefinePart part;
      ReadJsonInt(entry, "Type", part.m_nType);
      ReadJsonBool(entry, "EnableDymGrid", part.m_bEnableDymGrid);
      part.m_vecDefaultDegreeList = ReadFloatList(entry, "DefaultDegreeList");
      part.m_vecParamList = ReadFloatList(entry, "ParamList");
      part.m_vecFactorList = ReadFloatList(entry, "FactorList");
      part.m_vecShelterList = ReadIntList(entry, "ShelterList");
      if (const lv_json* controls = LVCore::JsonFind(entry, "CtrlList")) {
        for (std::size_t c = 0; c < controls->size(); ++c) {
          const lv_json& control = controls->at(c);
          const lv_json* block = LVCore::JsonFind(control, "DegreeParam");
          // A control without a degree block is skipped before anything is stored, which keeps the
          // degree list, the index list and the control count in step.
          if (block == nullptr) continue;
          std::vector<int32_t> indices;
          for (int32_t index : ReadIntList(control, "IndexList")) {
            // With three default strengths the indices 0 to 2 are kept, and a 3 is dropped with a
            // warning while the rest of the control still counts.
            if (index < 0 ||
                static_cast<std::size_t>(index) >= part.m_vecDefaultDegreeList.size()) {
              LV_LOGW(LV_TAG_EFFECT,
                      "EffectFacialRefineCell::%s:: part %d (type %d) control %d: index %d outside "
                      "its %d strengths, ignored",
                      __FUNCTION__, static_cast<int>(p), part.m_nType, static_cast<int>(c), index,
                      static_cast<int>(part.m_vecDefaultDegreeList.size()));
              continue;
            }
            indices.push_back(index);
          }
          std::shared_ptr<DegreeParam> degree = ReadNestedDegree(*this, *block);
          // Only the raw pointer is kept here; the part does not own the degree, so it relies on
          // the cell holding the shared one for as long as the part exists.
          part.m_vecCtrlDegrees.push_back(degree.get());
          part.m_vecCtrlIndexLists.push_back(std::move(indices));
          // The control counts even when all its indices were dropped. A count above zero is what
          // gets the part a generator and its extra data requirements.
          ++part.m_nCtrlCount;
        }
      }
      m_vecParts.push_back(std::move(part));
    }
  }
  m_nPartCount = static_cast<int32_t>(m_vecParts.size());

  // With no parts there are no degrees to finish or to give callbacks, so the data requirements
  // are declared and the rest is skipped.
  if (m_nPartCount == 0) {
    DeclareRequireData();
    return;
  }
  FinishCellRead(*this);
  if (!IsParamControlOn(m_pServiceContextRef)) {
    for (FacialRefinePart& part : m_vecParts) {
      // This runs after the whole list is built, so the degrees of all parts get the callback.
      for (DegreeParam* degree : part.m_vecCtrlDegrees) InstallDegreeCallback(*degree);
    }
  }
}

// A disabled cell leaves the JSON untouched, without even the effect name. The keys in double
// hashes are labels for people reading the file; the Read above takes its values from the plain
// keys.
void EffectFacialRefineCell::Write(lv_json& json, const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  lv_json options = lv_json::object();
  options["CatMullRomSample"] = m_bCatMullRomSample;
  options["ForceDisableUVMap"] = m_bForceDisableUVMap;
  options["EdgeProtection"] = m_bEdgeProtection;
  options["FloatData"] = m_bFloatData;
  options["CommonMesh"] = m_bCommonMesh;
  json["SwitchOpt"] = std::move(options);
  if (!m_bCommonMesh) {
    lv_json size = lv_json::array();
    size.push_back(m_nOffsetWidth);
    size.push_back(m_nOffsetHeight);
    json["OffsetSize"] = std::move(size);
  }
  lv_json parts = lv_json::array();
  for (const FacialRefinePart& part : m_vecParts) {
    lv_json entry = lv_json::object();
    entry["##Type##"] = ServiceEngine::GetPartTypeName(part.m_nType);
    entry["Type"] = part.m_nType;
    entry["EnableDymGrid"] = part.m_bEnableDymGrid;
    entry["##DegreeList##"] = JsonArray(ServiceEngine::GetPartParamNames(part.m_nType));
    entry["DefaultDegreeList"] = JsonArray(part.m_vecDefaultDegreeList);
    entry["##ParamList##"] = ServiceEngine::GetFirstExtraParamName(part.m_nType);
    entry["ParamList"] = JsonArray(part.m_vecParamList);
    entry["##FactorList##"] = ServiceEngine::GetSecondExtraParamName(part.m_nType);
    entry["FactorList"] = JsonArray(part.m_vecFactorList);
    // Without it a written file would lose the part's occlusion damping.
    if (!part.m_vecShelterList.empty()) entry["ShelterList"] = JsonArray(part.m_vecShelterList);
    lv_json controls = lv_json::array();
    // Degrees and index lists are parallel, so one position addresses both. Read keeps them the
    // same length, and code that edits one has to edit the other.
    for (std::size_t i = 0; i < part.m_vecCtrlDegrees.size(); ++i) {
      const std::vector<int32_t>& indices = part.m_vecCtrlIndexLists[i];
      lv_json control = lv_json::object();
      control["##index##"] = JsonArray(ServiceEngine::SelectPartParamNames(part.m_nType, indices));
      control["IndexList"] = JsonArray(indices);
      lv_json block = lv_json::object();
      part.m_vecCtrlDegrees[i]->Write(block);
      control["DegreeParam"] = std::move(block);
      controls.push_back(std::move(control));
    }
    entry["CtrlList"] = std::move(controls);
    parts.push_back(std::move(entry));
  }
  json["PartList"] = std::move(parts);
  EffectBaseCell::Write(json, outputDirectory);
}

// Depends on the part list being filled. Kinds 15, 16 and 8 are added only when an eye, lip or
// skull part has a control: an eye part with two controls and a skull part with none add 0, 1, 2
// and 15.
void EffectFacialRefineCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  AddUniqueIndex(0);
  AddUniqueIndex(1);
  AddUniqueIndex(2);
  bool eye = false;
  bool lip = false;
  bool skull = false;
  for (const FacialRefinePart& part : m_vecParts) {
    if (part.m_nCtrlCount <= 0) continue;
    eye = eye || part.m_nType == ServiceEngine::kFacialPartEye;
    lip = lip || part.m_nType == ServiceEngine::kFacialPartLip;
    skull = skull || part.m_nType == ServiceEngine::kFacialPartSkull;
  }
  if (eye) AddUniqueIndex(15);
  if (lip) AddUniqueIndex(16);
  if (skull) AddUniqueIndex(8);
}

// Can be called repeatedly: once ready it does nothing, and after a failure it makes all filters
// and generators again. The results of the two calls are not looked at because IsFullyInitialized
// judges the members they leave behind.
bool EffectFacialRefineCell::Initialize() {
  if (!m_bIsInit && m_nPartCount > 0) {
    CreateFilters();
    CreateGenerators();
    m_bIsInit = IsFullyInitialized();
  }
  return m_bIsInit;
}

// Only the filters are replaced. The generators and the parts' enabled state stay as
// CreateGenerators left them, so the result still depends on an earlier Initialize.
bool EffectFacialRefineCell::ReInitialize() {
  CreateFilters();
  return IsFullyInitialized();
}

// Makes the fuse filter and two pairs of warp filters, offset and mesh, each in a variant for the
// frame and one for the UV map. The Catmull-Rom switch goes to the frame variants only. All five
// are attempted even if one fails, and the result is true only when none is null.
bool EffectFacialRefineCell::CreateFilters() {
  ServiceEngine::ServiceContext* context = m_pServiceContextRef;
  const bool fetch = m_bForceDisableFBOFetch;
  m_pFuseOffsetFilter =
      MakeInitializedFilter<GLFacialRefineFuseOffsetFilter>(context, fetch, [](auto&) {});
  using ServiceEngine::GLFacialRefineNormalMeshWarpFilter;
  m_pWarpFilter = MakeFrameWarpFilter<GLFacialRefineWarpFilter>(context, fetch, m_bCatMullRomSample,
                                                                m_bEdgeProtection);
  m_pUVMapWarpFilter =
      MakeUVMapWarpFilter<GLFacialRefineWarpFilter>(context, fetch, m_bEdgeProtection);
  m_pMeshWarpFilter = MakeFrameWarpFilter<GLFacialRefineNormalMeshWarpFilter>(
      context, fetch, m_bCatMullRomSample, m_bEdgeProtection);
  m_pUVMapMeshWarpFilter =
      MakeUVMapWarpFilter<GLFacialRefineNormalMeshWarpFilter>(context, fetch, m_bEdgeProtection);
  return m_pFuseOffsetFilter && m_pWarpFilter && m_pUVMapWarpFilter && m_pMeshWarpFilter &&
         m_pUVMapMeshWarpFilter;
}

// Starts each part from a disabled state, so a part without controls loses a generator it had
// before and is passed over when drawing. Returns whether at least one part works.
bool EffectFacialRefineCell::CreateGenerators() {
  bool any = false;
  for (int32_t i = 0; i < static_cast<int32_t>(m_vecParts.size()); ++i) {
    FacialRefinePart& part = m_vecParts[static_cast<std::size_t>(i)];
    part.m_bEnabled = false;
    part.m_pGenerator.reset();
    if (part.m_nCtrlCount <= 0) continue;
    // The call stands on the left of the OR on purpose: with the operands swapped, the first
    // success would short-circuit and the remaining parts would get no generator.
    any = CreatePartGenerator(i) || any;
  }
  return any;
}

bool EffectFacialRefineCell::CreatePartGenerator(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(m_vecParts.size())) return false;
  FacialRefinePart& part = m_vecParts[static_cast<std::size_t>(index)];
  // Disabled first, so that each early return below leaves the part switched off; it is enabled
  // only in the last step.
  part.m_bEnabled = false;
  part.m_pGenerator = ServiceEngine::CreateFacialTransGridGenerator(part.m_nType);
  if (part.m_pGenerator == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "EffectFacialRefineCell::%s:: part %d: no generator for type %d",
            __FUNCTION__, index, part.m_nType);
    return false;
  }
  // The generator is discarded when it refuses the lists. Only this part drops out, and the others
  // can still make the cell ready.
  if (!part.m_pGenerator->SetExtraParams(part.m_vecParamList, part.m_vecFactorList)) {
    LV_LOGE(LV_TAG_EFFECT,
            "EffectFacialRefineCell::%s:: part %d (type %d): generator refused its lists",
            __FUNCTION__, index, part.m_nType);
    part.m_pGenerator.reset();
    return false;
  }
  const ServiceEngine::GlobalStateService* state =
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetGlobalStateService();
  // The face-switch state is copied when the generator is made, so a later change of that state
  // does not reach this generator through this code.
  part.m_pGenerator->m_bEnableRetriangulate = state != nullptr && state->m_bFaceSwitch;
  part.m_pGenerator->m_bEnableProfileRetriangulate = part.m_bEnableDymGrid;
  part.m_bEnabled = true;
  return true;
}

// All five filters are required whichever path is in use, but a single working part is enough;
// parts that failed do not hold the cell back.
bool EffectFacialRefineCell::IsFullyInitialized() const {
  if (!m_pFuseOffsetFilter || !m_pWarpFilter || !m_pUVMapWarpFilter || !m_pMeshWarpFilter ||
      !m_pUVMapMeshWarpFilter) {
    return false;
  }
  for (const FacialRefinePart& part : m_vecParts) {
    if (part.m_bEnabled && part.m_pGenerator) return true;
  }
  return false;
}

bool EffectFacialRefineCell::IsUVMapActive() const {
  return IsReshapeUVMapActive(m_pServiceContextRef);
}

// The callback captures the cell itself, so the degree must not fire after the cell is gone. The
// UV map switch is read when the degree changes, not when the callback is installed.
void EffectFacialRefineCell::InstallDegreeCallback(DegreeParam& degree) {
  degree.m_funcDegreeChanged = [this]() {
    InvalidateReshapeUVMap(m_pServiceContextRef, m_bForceDisableUVMap);
  };
}

// Turns the controls into one strength per parameter and lets the generator build the mesh for
// this face and frame size. True means that the generator's grid passed IsGridDrawable and can go
// to BuildPartMesh; false means the part has nothing to draw for this face. The service context
// must be set, as it is used without a check.
bool EffectFacialRefineCell::GeneratePartMesh(FacialRefinePart& part,
                                              ServiceEngine::Face2DInfo* face, int32_t width,
                                              int32_t height) {
  if (!part.m_bEnabled || part.m_pGenerator == nullptr || face == nullptr) return false;
  // Works on a copy, so the defaults survive from face to face. A strength that no control names
  // keeps its default and is not damped by occlusion.
  std::vector<float> strengths = part.m_vecDefaultDegreeList;
  const ServiceEngine::Face2DService* faces = m_pServiceContextRef->GetFace2DService();
  float visibility = 1.0f;
  if (faces != nullptr) {
    for (int32_t region : part.m_vecShelterList) {
      // The regions multiply: values 0.5 and 0.8 give 0.4, and a degree of 0.6 then becomes a
      // strength of 0.24. An empty shelter list leaves the factor at 1.
      visibility *= faces->GetShelterSmoothValue(face->m_nFaceId, region);
    }
  }
  // The shorter of the two lists sets the limit, so a degree without an index list, or the
  // reverse, is passed over.
  const std::size_t controls =
      std::min(part.m_vecCtrlDegrees.size(), part.m_vecCtrlIndexLists.size());
  for (std::size_t i = 0; i < controls; ++i) {
    const float value = part.m_vecCtrlDegrees[i]->GetFaceDegree(face) * visibility;
    for (int32_t k : part.m_vecCtrlIndexLists[i]) {
      // The tuning panel may hand over any list; an index outside the strengths sets nothing.
      if (k >= 0 && static_cast<std::size_t>(k) < strengths.size()) {
        // The value replaces the default instead of adding to it, and when two controls name the
        // same index the later one wins.
        strengths[static_cast<std::size_t>(k)] = value;
      }
    }
  }
  // The test is for exact zeros, so negative strengths count as active. An empty strength list
  // also ends here, because all_of is true for an empty range.
  if (std::all_of(strengths.begin(), strengths.end(), [](float v) { return v == 0.0f; }))
    return false;

  ServiceEngine::FacialTransGridGenerator& generator = *part.m_pGenerator;
  if (part.m_nType == ServiceEngine::kFacialPartNose) {
    const float measure = face->GetBoundaryMeasure();
    // Zero is a valid measure and scales the strength to nothing; only a negative one, or one that
    // is not a number, falls back to 1.
    generator.m_fStrengthScale = measure >= 0.0f ? measure : 1.0f;
    generator.m_bEnablePoseAdjust = part.m_bEnablePoseAdjust;
  }
  if (!generator.Generate(face, strengths, width, height)) return false;
  const FacialTransGrid* grid = generator.GetGrid();
  if (grid == nullptr || !IsGridDrawable(*grid)) {
    LV_LOGW(LV_TAG_EFFECT,
            "EffectFacialRefineCell::%s:: part type %d, face %d: mesh with a non-finite point or a "
            "stray index, not drawn",
            __FUNCTION__, part.m_nType, face->m_nFaceId);
    return false;
  }
  return true;
}

// Does the checks both paths rely on: a valid frame of at least one pixel, and a face service with
// at least one face. The paths use that service without testing it again, so they should be
// entered only from here.
void EffectFacialRefineCell::Render(GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree()) return;
  if (!doubleBuffer->m_bIsValid || doubleBuffer->m_nWidth < 1 || doubleBuffer->m_nHeight < 1)
    return;
  if (!m_bForceDisableUVMap && IsUVMapActive()) {
    const ServiceEngine::UVMapService* uvMap = m_pServiceContextRef->GetUVMapService();
    const ServiceEngine::GlobalStateService* state = m_pServiceContextRef->GetGlobalStateService();
    const bool capture = state != nullptr && state->m_bCaptureMode;
    // Capture and preview have a sample type each. With type 3 in the mode in use, and the UV map
    // active and not disabled for this cell, nothing is drawn.
    const int32_t sampleType = capture ? uvMap->m_nCaptureSampleType : uvMap->m_nPreviewSampleType;
    if (sampleType == 3) return;
  }
  const ServiceEngine::Face2DService* faces = m_pServiceContextRef->GetFace2DService();
  if (faces == nullptr || faces->m_nFaceCount <= 0) return;
  if (m_bCommonMesh) {
    RenderCommonMeshPath(*doubleBuffer);
  } else {
    RenderOffsetPath(*doubleBuffer);
  }
}

void EffectFacialRefineCell::RecycleOffsetFbos() {
  // Held only inside a render: the service context is not touched otherwise (the destructor
  // may run after it is gone).
  if (m_pOffsetFBO[0] == nullptr && m_pOffsetFBO[1] == nullptr) return;
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
  for (GLFrameBufferObject*& fbo : m_pOffsetFBO) {
    if (fbo != nullptr && resources != nullptr) resources->RecycleFbo(fbo);
    // Clearing the pointer makes a second call harmless and keeps a texture from being returned to
    // the pool twice.
    fbo = nullptr;
  }
}

// For each face, the part meshes are fused one after another into an offset texture, and the image
// is then warped once by the result. Both offset textures are borrowed for this call and returned
// before it ends, also when only one of them could be allocated.
void EffectFacialRefineCell::RenderOffsetPath(GLDoubleBuffer& frame) {
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
  if (resources == nullptr) return;
  const int32_t width = frame.m_nWidth;
  const int32_t height = frame.m_nHeight;
  // GL_RGBA32F stores a 32-bit float per channel.
  const int format = m_bFloatData ? GL_RGBA32F : GL_RGBA;
  for (GLFrameBufferObject*& fbo : m_pOffsetFBO) {
    fbo = resources->AllocFbo(m_nOffsetWidth, m_nOffsetHeight, format);
  }
  if (!AllBindable({m_pOffsetFBO[0], m_pOffsetFBO[1]})) {
    LV_LOGE(LV_TAG_EFFECT, "EffectFacialRefineCell::%s:: no offset textures of %d x %d",
            __FUNCTION__, m_nOffsetWidth, m_nOffsetHeight);
    RecycleOffsetFbos();
    return;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);

  const bool uvMapped = !m_bForceDisableUVMap && IsUVMapActive();
  ServiceEngine::UVMapService* uvMap = uvMapped ? m_pServiceContextRef->GetUVMapService() : nullptr;
  const ServiceEngine::Face2DService* faces = m_pServiceContextRef->GetFace2DService();
  PartMesh mesh;
  for (int32_t f = 0; f < faces->m_nFaceCount; ++f) {
    ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(f);
    if (face == nullptr || !HasFiniteLandmarks(*face)) continue;
    // Both textures are cleared for each face, so the offsets of one face do not carry over into
    // the next.
    ClearToTransparent(m_pOffsetFBO[0]);
    ClearToTransparent(m_pOffsetFBO[1]);
    frame.ResetRegion();
    // The two textures swap roles with each mesh: the first reads 0 and writes 1, the second reads
    // 1 and writes 0, the third reads 0 and writes 1 again. A part without a mesh is skipped
    // before the swap, so this index still names the newest result.
    int32_t output = 1;  // the index written last
    bool drew = false;
    for (FacialRefinePart& part : m_vecParts) {
      if (!GeneratePartMesh(part, face, width, height)) continue;
      BuildPartMesh(*part.m_pGenerator->GetGrid(), width, height, mesh);
      // The region is reset once per face and grows with each part, so the single warp at the end
      // covers the source boxes of all parts drawn.
      frame.ExtendRegion(mesh.aBounds[0], mesh.aBounds[1], mesh.aBounds[2], mesh.aBounds[3], width,
                         height);
      const int32_t input = output;
      output = 1 - output;
      // The fuse draw covers the mesh only: the offsets of earlier parts outside it are
      // carried over first.
      resources->CopyFbo(m_pOffsetFBO[input], m_pOffsetFBO[output]);
      GLFacialRefineFuseOffsetFilter& fuse = *m_pFuseOffsetFilter;
      fuse.SetCanvasSize(m_nOffsetWidth, m_nOffsetHeight);
      // Positions are in frame pixels while the canvas is the smaller or larger offset texture;
      // the projection size links the two, so the offset size can be chosen freely.
      fuse.SetProjectionSize(width, height);
      fuse.BindSource(TextureOf(m_pOffsetFBO[input]), 0);
      DrawInto(fuse, m_pOffsetFBO[output]);
      fuse.FilterMeshTriGrid(mesh.vecPositions.data(), mesh.vecTexcoords.data(),
                             static_cast<int32_t>(mesh.vecPositions.size() / 2), mesh.pIndices,
                             mesh.nIndexCount);
      fuse.m_bExternalFBO = false;
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      drew = true;
    }
    // Without a mesh the offset textures hold nothing but the clear value and the region is still
    // the reset one, so the warp is skipped.
    if (!drew) continue;
    ServiceEngine::GLTexture* offsets = TextureOf(m_pOffsetFBO[output]);
    if (uvMap != nullptr) {
      GLDoubleBuffer& canvas = *uvMap->m_pDoubleBuffer;
      // The region was collected in frame pixels, so the frame's size is passed along with it, as
      // the canvas may have a size of its own.
      canvas.ExtendRegion(frame.m_fRegionLeft, frame.m_fRegionTop, frame.m_fRegionRight,
                          frame.m_fRegionBottom, width, height);
      WarpRegionByOffsets(*m_pUVMapWarpFilter, canvas, offsets);
      uvMap->MarkWritten();
    } else {
      WarpRegionByOffsets(*m_pWarpFilter, frame, offsets);
    }
  }
  RecycleOffsetFbos();
}

// The three buffers are members shared by all parts and faces, and each upload replaces the last
// one. The draw therefore has to follow before the next upload. If a step fails, the buffers may
// hold a mix of two meshes and must not be drawn.
bool EffectFacialRefineCell::UploadMesh(const std::vector<float>& texcoords,
                                        const std::vector<float>& positions,
                                        const uint16_t* indices, int32_t indexCount) {
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
  if (!StoreVertices(resources, m_pSrcCoordVbo, texcoords) ||
      !StoreVertices(resources, m_pDstPosVbo, positions)) {
    return false;
  }
  return StoreMeshIndices(resources, m_pIndexEbo, kMeshEboType, indices, indexCount,
                          GL_DYNAMIC_DRAW);
}

// Needs no offset textures, but copies the region and draws once per part, where the offset path
// does so once per face.
void EffectFacialRefineCell::RenderCommonMeshPath(GLDoubleBuffer& frame) {
  const int32_t width = frame.m_nWidth;
  const int32_t height = frame.m_nHeight;
  const bool uvMapped = !m_bForceDisableUVMap && IsUVMapActive();
  ServiceEngine::UVMapService* uvMap = uvMapped ? m_pServiceContextRef->GetUVMapService() : nullptr;
  const ServiceEngine::Face2DService* faces = m_pServiceContextRef->GetFace2DService();
  PartMesh mesh;
  for (int32_t f = 0; f < faces->m_nFaceCount; ++f) {
    ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(f);
    if (face == nullptr || !HasFiniteLandmarks(*face)) continue;
    // Each part's mesh is drawn over what the earlier parts left, so every part acts; a face
    // for which no part made a mesh is not drawn.
    for (FacialRefinePart& part : m_vecParts) {
      if (!GeneratePartMesh(part, face, width, height)) continue;
      BuildPartMesh(*part.m_pGenerator->GetGrid(), width, height, mesh);
      // The region is reset for each part, not for each face, because each part is warped on its
      // own and needs only its own source box copied.
      frame.ResetRegion();
      frame.ExtendRegion(mesh.aBounds[0], mesh.aBounds[1], mesh.aBounds[2], mesh.aBounds[3], width,
                         height);
      if (!UploadMesh(mesh.vecTexcoords, mesh.vecPositions, mesh.pIndices, mesh.nIndexCount)) {
        // A failed upload drops this part only; the next one tries the buffers again.
        continue;
      }
      if (uvMap != nullptr) {
        GLDoubleBuffer& canvas = *uvMap->m_pDoubleBuffer;
        canvas.ExtendRegion(frame.m_fRegionLeft, frame.m_fRegionTop, frame.m_fRegionRight,
                            frame.m_fRegionBottom, width, height);
        // The destination points go in as positions and the source points as texture coordinates,
        // so each triangle shows the image from where it was at the place it moves to. Swapping
        // the two would reverse the warp and also mix pixel units with the 0 to 1 range.
        WarpRegionByMesh(*m_pUVMapMeshWarpFilter, canvas, width, height, m_pDstPosVbo.get(),
                         m_pSrcCoordVbo.get(), m_pIndexEbo.get());
        uvMap->MarkWritten();
      } else {
        WarpRegionByMesh(*m_pMeshWarpFilter, frame, width, height, m_pDstPosVbo.get(),
                         m_pSrcCoordVbo.get(), m_pIndexEbo.get());
      }
    }
  }
}

}  // namespace EffectEngine

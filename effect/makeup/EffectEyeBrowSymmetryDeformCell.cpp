/*
 * Reshapes the eyebrows of each detected face by drawing a deformed mesh that samples a copy of
 * the frame. Read fills the deform points, shelter lists and sampling switch, from which
 * Initialize builds the filter and the mesh generator. Render then goes face by face: it works out
 * a strength for each side, generates the mesh, uploads it to buffers kept between draws, copies
 * the touched region to the back buffer and draws into the front one. The shelter flags mirror the
 * lists, so UpdateShelterState has to follow a change of either list.
 */
#include "effect/makeup/EffectEyeBrowSymmetryDeformCell.h"

#include <GLES3/gl32.h>

#include <utility>

#include "config/log/Log.h"
#include "effect/brighten/EffectBrightEyeCellSupport.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "service/core/Face2DService.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"
#include "service/face/ModelFace2D.h"
#include "service/face/SymEyeBrowDeformGenerator.h"
#include "service/filter/GLBaseFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLVertexBufferObject.h"

namespace EffectEngine {

namespace {

constexpr const char* kClassName = "EffectEyeBrowSymmetryDeformCell";
// Two floats a vertex, frame-normalised or pixel positions.
constexpr ServiceEngine::VertexBufferObjectType kMeshVboType = 8;
constexpr ServiceEngine::ElementBufferType kMeshEboType = 8;

// Returns a reference into the value, not a copy, so the value has to outlive its use.
const LVCore::lv_json::array_t& ArrayOf(const LVCore::lv_json& value) {
  return value.get_ref<const LVCore::lv_json::array_t&>();
}

std::vector<int32_t> ReadIntList(const LVCore::lv_json& value) {
  std::vector<int32_t> list;
  for (const LVCore::lv_json& entry : ArrayOf(value)) list.push_back(LVCore::JsonToCheckedInt32(entry));
  return list;
}

ServiceEngine::Face2DService* FacesOf(ServiceEngine::ServiceContext* context) {
  return context == nullptr ? nullptr : context->GetFace2DService();
}

// `buffer` holding `bytes` of `data`: rewritten in place while its size holds, else a new
// buffer filled for frequent rewrites. False when no buffer could be filled.
bool StoreVertices(ServiceEngine::GLResourceService* resources,
                   std::shared_ptr<ServiceEngine::GLVertexBufferObject>& buffer, const void* data,
                   int32_t count) {
  // Two floats a vertex: 100 vertices take 800 bytes. The product is formed in 64 bits, so a large
  // count does not overflow.
  const int64_t bytes = static_cast<int64_t>(count) * 2 * static_cast<int64_t>(sizeof(float));
  // The size must match exactly; a smaller mesh also gets a new buffer, which keeps the stored
  // size and vertex count true to the contents.
  if (buffer != nullptr && buffer->m_bIsFilled && buffer->m_nSize == bytes) {
    buffer->UpdateData(0, data, bytes);
    return true;
  }
  buffer = resources == nullptr ? nullptr : resources->GenIsolateVboAsSharedPtr(kMeshVboType);
  if (buffer == nullptr ||
      buffer->FillData(bytes, data, 2 * static_cast<int>(sizeof(float)), count, 1,
                       GL_DYNAMIC_DRAW) != 0) {
    // Dropped on failure, so the next call starts with a new buffer and does not find a half-made
    // one.
    buffer.reset();
    return false;
  }
  return true;
}

}  // namespace

EffectEyeBrowSymmetryDeformCell::EffectEyeBrowSymmetryDeformCell() = default;

EffectEyeBrowSymmetryDeformCell::~EffectEyeBrowSymmetryDeformCell() = default;

void EffectEyeBrowSymmetryDeformCell::Read(const LVCore::lv_json& json,
                                           const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  ReadMakeupOpacity(json, m_fOpacity);
  if (const LVCore::lv_json* points = LVCore::JsonFind(json, "DeformPoints")) {
    const LVCore::lv_json::array_t& values = ArrayOf(*points);
    // The list is flat: 0.1, 0.2, 0.3, 0.4 reads as (0.1, 0.2) and (0.3, 0.4). An odd count has no
    // such reading, so the points held before stay.
    if (values.size() % 2 != 0) {
      LV_LOGE(LV_TAG_EFFECT, "%s::%s::DeformPoints holds %d numbers, not x, y pairs; kept",
              kClassName, "Read", static_cast<int>(values.size()));
    } else {
      // Gathered aside and moved in at the end, so the member goes from the old list to the
      // complete new one in one step.
      std::vector<std::pair<float, float>> pairs;
      for (std::size_t i = 0; i < values.size(); i += 2) {
        pairs.emplace_back(LVCore::JsonToCheckedFloat(values.at(i)),
                           LVCore::JsonToCheckedFloat(values.at(i + 1)));
      }
      m_vecDeformPoints = std::move(pairs);
    }
  }
  if (const LVCore::lv_json* typeOpt = LVCore::JsonFind(json, "TypeOpt")) {
    // A written cell without lists has a null "TypeOpt": nothing to read.
    if (!typeOpt->is_null()) {
      if (const LVCore::lv_json* shelters = LVCore::JsonFind(*typeOpt, "Shelters")) {
        // The short form with one number a side: 3, 7 puts 3 in the left list and 7 in the right
        // one. Numbers after the second are ignored.
        const std::vector<int32_t> both = ReadIntList(*shelters);
        if (both.size() < 2) {
          LV_LOGE(LV_TAG_EFFECT, "%s::%s::Shelters holds %d numbers, 2 are needed; kept",
                  kClassName, "Read", static_cast<int>(both.size()));
        } else {
          m_vecLeftShelterList.assign(1, both[0]);
          m_vecRightShelterList.assign(1, both[1]);
        }
      }
      // Read after the short form, so a list given for one side replaces what "Shelters" put
      // there. An empty list turns that side's shelter off.
      if (const LVCore::lv_json* left = LVCore::JsonFind(*typeOpt, "LeftShelterList")) {
        m_vecLeftShelterList = ReadIntList(*left);
      }
      if (const LVCore::lv_json* right = LVCore::JsonFind(*typeOpt, "RightShelterList")) {
        m_vecRightShelterList = ReadIntList(*right);
      }
    }
  }
  if (const LVCore::lv_json* switchOpt = LVCore::JsonFind(json, "SwitchOpt")) {
    ReadJsonBool(*switchOpt, "CatMullRomSample", m_bCatMullRomSample);
  }
  // The lists may have changed above, so the flags that Render tests are brought in line.
  UpdateShelterState();
  FinishCellRead(*this);
}

void EffectEyeBrowSymmetryDeformCell::Write(LVCore::lv_json& json,
                                            const std::string& outputDirectory) {
  // A disabled cell leaves the json untouched, the base class's part included.
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  json["Opacity"] = MakeupOpacityJson(m_fOpacity);
  LVCore::lv_json points = LVCore::lv_json::array();
  // Flattened to x, y, x, y, the form Read takes apart again.
  for (const std::pair<float, float>& pair : m_vecDeformPoints) {
    points.push_back(pair.first);
    points.push_back(pair.second);
  }
  json["DeformPoints"] = std::move(points);
  // Two empty lists are written as null, which Read steps over. With one list filled, only that
  // side gets a key.
  if (m_vecLeftShelterList.empty() && m_vecRightShelterList.empty()) {
    json["TypeOpt"] = nullptr;
  } else {
    LVCore::lv_json typeOpt = LVCore::lv_json::object();
    if (!m_vecLeftShelterList.empty()) typeOpt["LeftShelterList"] = m_vecLeftShelterList;
    if (!m_vecRightShelterList.empty()) typeOpt["RightShelterList"] = m_vecRightShelterList;
    json["TypeOpt"] = std::move(typeOpt);
  }
  json["SwitchOpt"] = {{"CatMullRomSample", m_bCatMullRomSample}};
  EffectBaseCell::Write(json, outputDirectory);
}

void EffectEyeBrowSymmetryDeformCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  AddUniqueIndex(0);
  AddUniqueIndex(1);
  AddUniqueIndex(2);
}

void EffectEyeBrowSymmetryDeformCell::UpdateShelterState() {
  m_bUseLeftShelter = !m_vecLeftShelterList.empty();
  m_bUseRightShelter = !m_vecRightShelterList.empty();
}

// The sampling switch is set ahead of the filter's Initialize because it is compiled into the
// program. Failure gives null, never a filter without a program, so callers need to test just the
// pointer.
std::shared_ptr<ServiceEngine::GLBaseFilter> EffectEyeBrowSymmetryDeformCell::MakeFilter(
    bool withFetchChoice) const {
  auto filter = std::make_shared<ServiceEngine::GLBaseFilter>();
  filter->m_pServiceContextRef = m_pServiceContextRef;
  filter->SetCatMullRomSample(m_bCatMullRomSample);
  if (withFetchChoice) filter->SetForceDisableFBOFetch(m_bForceDisableFBOFetch);
  if (!filter->Initialize()) return nullptr;
  return filter;
}

bool EffectEyeBrowSymmetryDeformCell::Initialize() {
  // A cell that is ready is not built twice; one that failed is tried again at the next call.
  if (m_bIsInit) return true;
  m_pFilter = MakeFilter(true);
  // The generator takes exactly this many points. Any other count builds none here, and without a
  // generator the cell does not count as initialised.
  if (m_vecDeformPoints.size() == static_cast<std::size_t>(
                                      ServiceEngine::SymEyeBrowDeformGenerator::kDeformPointCount)) {
    auto generator = std::make_shared<ServiceEngine::SymEyeBrowDeformGenerator>();
    ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
    // A borrowed pointer: the face service keeps ownership of the model, which has to outlive the
    // generator.
    generator->m_pRefModel2D = faces == nullptr ? nullptr : faces->m_pModelFace2D.get();
    // A generator that refuses the points is dropped, so a non-null m_pGenerator is one that was
    // initialised.
    m_pGenerator = generator->Initialize(m_vecDeformPoints) ? std::move(generator) : nullptr;
  }
  m_bIsInit = m_pDegreeParam != nullptr && m_pFilter != nullptr && m_pGenerator != nullptr;
  return m_bIsInit;
}

// Moves the generator's current mesh into the three GL buffers, reusing them while their sizes
// hold. It has to follow a successful Generate for the same face, since the arrays are the
// generator's own. False means that this face cannot be drawn.
bool EffectEyeBrowSymmetryDeformCell::UploadMesh() {
  ServiceEngine::GLResourceService* resources =
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetGLResourceService();
  const ServiceEngine::SymEyeBrowDeformGenerator& mesh = *m_pGenerator;
  if (mesh.m_nIndexCount <= 0) return false;
  // Both arrays use the same point count, so one index picks the position and the texture
  // coordinate of the same vertex.
  if (!StoreVertices(resources, m_pTexcoordBuffer, mesh.m_pTexcoords.get(), mesh.m_nPointCount) ||
      !StoreVertices(resources, m_pPositionBuffer, mesh.m_pPositions.get(), mesh.m_nPointCount)) {
    return false;
  }
  // Indices are 16 bits wide: 300 of them take 600 bytes.
  const GLsizeiptr bytes = static_cast<GLsizeiptr>(mesh.m_nIndexCount) * 2;
  // An equal index count means an equal byte size, so the storage can be rewritten in place.
  const bool reuse = m_pIndexBuffer != nullptr && m_pIndexBuffer->m_nCount == mesh.m_nIndexCount;
  if (!reuse) {
    m_pIndexBuffer = resources == nullptr ? nullptr : resources->GenIsolateEboAsSharedPtr(kMeshEboType);
    if (m_pIndexBuffer == nullptr || m_pIndexBuffer->m_nEboId == 0) {
      m_pIndexBuffer.reset();
      return false;
    }
  }
  // The element binding is part of the current vertex array's state, so the buffer bound before is
  // noted here and put back after the upload.
  GLint previous = 0;
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &previous);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_pIndexBuffer->m_nEboId);
  if (reuse) {
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, bytes, mesh.m_pIndices.get());
  } else {
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, bytes, mesh.m_pIndices.get(), GL_DYNAMIC_DRAW);
    // The storage was filled by a direct GL call, so the buffer object's fields are set by hand.
    // The count is what the reuse test compares at the next upload.
    m_pIndexBuffer->m_nSize = static_cast<int64_t>(bytes);
    m_pIndexBuffer->m_nCount = mesh.m_nIndexCount;
    m_pIndexBuffer->m_nUsage = GL_DYNAMIC_DRAW;
  }
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(previous));
  return true;
}

// Draws the faces one after another into the front texture. The back copy is taken anew for each
// face, so where two regions overlap the later face samples the result of the earlier one.
void EffectEyeBrowSymmetryDeformCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || m_pFilter == nullptr || m_pGenerator == nullptr ||
      m_pDegreeParam == nullptr || !HasActiveDegree()) {
    return;
  }
  const int32_t width = doubleBuffer->m_nWidth;
  const int32_t height = doubleBuffer->m_nHeight;
  m_pFilter->SetCanvasSize(width, height);
  ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  if (faces == nullptr || faces->m_nFaceCount <= 0) return;
  const int32_t count = faces->m_nFaceCount;
  for (int32_t i = 0; i < count; ++i) {
    ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
    if (face == nullptr) continue;
    // With opacity 0.8 and a face degree of 0.5 both sides start at 0.4; a left shelter factor of
    // 0.5 then lowers the left to 0.2 and leaves the right at 0.4.
    const float degree = m_fOpacity * m_pDegreeParam->GetFaceDegree(face);
    float left = degree;
    float right = degree;
    if (m_bUseLeftShelter) left *= MakeupShelterFactor(*faces, face->m_nFaceId, m_vecLeftShelterList);
    if (m_bUseRightShelter) {
      right *= MakeupShelterFactor(*faces, face->m_nFaceId, m_vecRightShelterList);
    }
    // The face is skipped when neither side reaches the minimum; one strong side is enough to draw
    // the mesh with both values. Written as a negated comparison, the test also counts NaN as too
    // weak.
    if (!(left >= kMakeupMinStrength) && !(right >= kMakeupMinStrength)) continue;
    // The order matters: the upload reads what Generate has just made. A failure costs this face
    // its effect and the loop goes on with the next.
    if (!m_pGenerator->Generate(face, width, height, left, right) || !UploadMesh()) continue;

    // The mesh reads the frame as it was: its region goes to the back buffer first, fetch
    // or not, since the triangles sample other pixels than the ones they cover.
    const float* bounds = m_pGenerator->m_aBounds;
    // The bounds are x, y, width and height, while the region takes two corners: 0.2, 0.3, 0.4,
    // 0.1 becomes (0.2, 0.3) to (0.6, 0.4). The reset keeps the previous face's region out of this
    // copy.
    doubleBuffer->ResetRegion();
    doubleBuffer->ExtendRegion(bounds[0], bounds[1], bounds[0] + bounds[2], bounds[1] + bounds[3],
                               width, height);
    doubleBuffer->CopyRegionToBack();
    m_pFilter->BindSource(doubleBuffer->m_bIsValid ? doubleBuffer->m_pBackTexture : nullptr, 0);
    if (doubleBuffer->BindFront()) {
      // The front texture is already bound as the target, so the filter is told to draw into it
      // and not to bind one of its own.
      m_pFilter->m_bExternalFBO = true;
      m_pFilter->FilterMeshTriGrid(m_pPositionBuffer.get(), m_pTexcoordBuffer.get(),
                                   m_pIndexBuffer.get());
    }
    doubleBuffer->UnbindFront();
  }
}

// The callbacks hold the cell's raw pointer, so the controls must not be used after the cell is
// gone.
void EffectEyeBrowSymmetryDeformCell::GenerateParamControls() {
  AddMakeupOpacityControl(*this, m_fOpacity, [this](float value) { m_fOpacity = value; });
  // The callback refreshes the flags along with the list; otherwise Render would keep using the
  // shelter state from before the change.
  ParamSelectItemControl* left =
      AddMakeupShelterControl(*this, m_vecLeftShelterList, [this](const std::vector<int32_t>& parts) {
        m_vecLeftShelterList = parts;
        UpdateShelterState();
      });
  left->SetLabel("遮挡平滑-左");
  left->SetKeyName("LeftShelterType");
  ParamSelectItemControl* right = AddMakeupShelterControl(
      *this, m_vecRightShelterList, [this](const std::vector<int32_t>& parts) {
        m_vecRightShelterList = parts;
        UpdateShelterState();
      });
  right->SetLabel("遮挡平滑-右");
  right->SetKeyName("RightShelterType");
  AddBrightEyeCheck(*this, "CatMullRom采样", nullptr, m_bCatMullRomSample, [this](bool value) {
    m_bCatMullRomSample = value;
    // The switch is a define of the program: only a new filter takes it.
    m_pFilter = MakeFilter(false);
    m_bIsInit = m_pFilter != nullptr;
  });
  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine

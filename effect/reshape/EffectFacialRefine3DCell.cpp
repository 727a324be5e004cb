/*
 * Bends the faces of a frame by drawing each usable face's 3D mesh with a source shape, a reshape
 * target and a strength that fades as the head turns. The settings read from JSON name the models,
 * so they must be in place before initialisation loads those into vertex buffers and creates the
 * warp filter. Drawing then takes the live meshes from the face services and reads the strength
 * curve afresh for every face it draws. The editor callbacks change the same members, reload a
 * buffer or remake the filter, and those that can lose a required part recompute the initialised
 * flag that drawing depends on.
 */
#include "effect/reshape/EffectFacialRefine3DCell.h"

#include <GLES3/gl32.h>
#include <tiny_obj_loader.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/reshape/filter/GLFacialRefineWarp3DFilter.h"
#include "service/core/Face2DService.h"
#include "service/core/Face3DService.h"
#include "service/core/FileManager.h"
#include "service/core/ServiceContext.h"
#include "service/face/DL3DFaceInfo.h"
#include "service/face/Face2DInfo.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLVertexBufferObject.h"

namespace EffectEngine {

namespace {

using LVCore::lv_json;

constexpr const char kClassName[] = "EffectFacialRefine3DCell";
// 180 / pi: the Euler angles arrive in radians, while the angle curve is kept in degrees.
constexpr float kRadiansToDegrees = 57.295776f;
// Weights below this skip the face, which saves the region copy and the draw. Negative weights
// fall under it too.
constexpr float kMinimumStrength = 0.01f;
constexpr float kSliderRange = 20.0f;
constexpr ServiceEngine::VertexBufferObjectType kModelVboType = -1;
// Full strength up to 45 degrees, a straight fall to 0.1 at 70, and 0.1 beyond that.
const std::vector<float> kDefaultAngleRange = {45.0f, 70.0f};
const std::vector<float> kDefaultFactorRange = {1.0f, 0.1f};

std::vector<float> ReadFloatList(const lv_json& list) {
  std::vector<float> values;
  for (std::size_t i = 0; i < list.size(); ++i) {
    values.push_back(LVCore::JsonToCheckedFloat(list.at(i)));
  }
  return values;
}

// Three numbers into `vector`; a shorter list keeps it, with a log line.
void ReadVector3(const lv_json& json, const char* key, float vector[3]) {
  const lv_json* found = LVCore::JsonFind(json, key);
  if (found == nullptr) return;
  if (!found->is_array() || found->size() < 3) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s:: %s needs three numbers, kept (%g, %g, %g)", kClassName,
            "Read", key, static_cast<double>(vector[0]), static_cast<double>(vector[1]),
            static_cast<double>(vector[2]));
    return;
  }
  // Converted into a temporary first, so that `vector` changes only once all three numbers have
  // been read. Entries past the third are ignored.
  float values[3];
  for (std::size_t i = 0; i < 3; ++i) values[i] = LVCore::JsonToCheckedFloat(found->at(i));
  std::copy(values, values + 3, vector);
}

lv_json Vector3Json(const float vector[3]) {
  return lv_json::array({vector[0], vector[1], vector[2]});
}

// The rule for the curve: factor i belongs to angle i, so the lists must be non-empty and equally
// long. Order is not checked here; GetAngleFactor copes with rising and falling lists.
bool RangesAgree(const std::vector<float>& angles, const std::vector<float>& factors) {
  return !angles.empty() && angles.size() == factors.size();
}

// The model file at `path` into `directory` under its file name; the name.
std::string CopyModel(const std::string& path, const std::string& directory) {
  const std::string name = ServiceEngine::FileManager::GetFileNameFromPath(path);
  // The two strings are joined as they are, so `directory` must end with its separator. With an
  // empty directory nothing is copied, but the name is still returned.
  if (!directory.empty() && !name.empty()) {
    ServiceEngine::FileManager::CopyFile(path, directory + name);
  }
  return name;
}

}  // namespace

EffectFacialRefine3DCell::EffectFacialRefine3DCell() = default;

EffectFacialRefine3DCell::~EffectFacialRefine3DCell() {
  m_pWarp3DFilter.reset();
  m_pReShapeModelVbo.reset();
  m_pMeanShapeModelVbo.reset();
}

void EffectFacialRefine3DCell::Read(const lv_json& json, const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  if (const lv_json* paths = LVCore::JsonFind(json, "Paths")) {
    if (paths->is_array()) {
      // The list is replaced as a whole and read by position: entry 0 is the reshape model, entry
      // 1 the optional mean shape. An empty array therefore clears both paths, while a missing key
      // keeps them.
      m_vecModelPaths.clear();
      for (std::size_t i = 0; i < paths->size(); ++i) {
        m_vecModelPaths.push_back(m_strDirectory + paths->at(i).get<std::string>());
      }
      m_strReShapeModelPath = m_vecModelPaths.empty() ? std::string() : m_vecModelPaths[0];
      m_strMeanShapeModelPath = m_vecModelPaths.size() > 1 ? m_vecModelPaths[1] : std::string();
    }
  }
  ReadJsonInt(json, "MeshType", m_nMeshType);
  ReadVector3(json, "ViewPosition", m_fViewPosition);
  ReadVector3(json, "LightDir", m_fLightDir);
  if (const lv_json* angles = LVCore::JsonFind(json, "AngleRange")) {
    m_vecAngleRange = ReadFloatList(*angles);
  }
  if (const lv_json* factors = LVCore::JsonFind(json, "FactorRange")) {
    m_vecFactorRange = ReadFloatList(*factors);
  }
  // Checked after both keys, because a file may set only one of them. Three angles against two
  // factors, for example, replace both lists with the defaults, never just one.
  if (!RangesAgree(m_vecAngleRange, m_vecFactorRange)) {
    m_vecAngleRange = kDefaultAngleRange;
    m_vecFactorRange = kDefaultFactorRange;
  }
  FinishCellRead(*this);
}

void EffectFacialRefine3DCell::Write(lv_json& json, const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  // The mean shape is written only behind a reshape model. Alone it would land at entry 0, which
  // Read takes for the reshape model. Bare file names are stored, since Read puts its own
  // directory in front again.
  if (!m_strReShapeModelPath.empty()) {
    lv_json paths = lv_json::array();
    paths.push_back(CopyModel(m_strReShapeModelPath, outputDirectory));
    if (!m_strMeanShapeModelPath.empty()) {
      paths.push_back(CopyModel(m_strMeanShapeModelPath, outputDirectory));
    }
    json["Paths"] = std::move(paths);
  }
  json["MeshType"] = m_nMeshType;
  json["ViewPosition"] = Vector3Json(m_fViewPosition);
  json["LightDir"] = Vector3Json(m_fLightDir);
  json["AngleRange"] = m_vecAngleRange;
  json["FactorRange"] = m_vecFactorRange;
  EffectBaseCell::Write(json, outputDirectory);
}

void EffectFacialRefine3DCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  for (int32_t kind : {0, 1, 2, 3}) AddUniqueIndex(kind);
}

// Uses only the vertex positions of the OBJ file, in file order; its faces and materials are
// dropped. The triangles come from the face service's element buffer at draw time, so a model must
// keep the vertex order those indices expect. Returns null when the file can't be parsed, holds no
// vertex or gets no buffer. Needs a current GL context.
std::shared_ptr<ServiceEngine::GLVertexBufferObject> EffectFacialRefine3DCell::LoadModelVertex(
    const std::string& path) {
  tinyobj::attrib_t attributes;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warning;
  std::string error;
  if (!tinyobj::LoadObj(&attributes, &shapes, &materials, &warning, &error, path.c_str(), nullptr,
                        true, true)) {
    while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::%s", kClassName, "LoadModelVertex", error.c_str());
    return nullptr;
  }
  // Uploaded below with float sizes, so tinyobj's real_t must stay float; building it with doubles
  // would break both byte count and stride.
  const std::vector<tinyobj::real_t>& positions = attributes.vertices;
  const std::size_t vertexCount = positions.size() / 3;
  if (vertexCount == 0) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::%s holds no vertex", kClassName, "LoadModelVertex",
            path.c_str());
    return nullptr;
  }
  // A missing context or resource service ends in the same null buffer branch as a failed
  // allocation.
  ServiceEngine::GLResourceService* resources =
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetGLResourceService();
  std::shared_ptr<ServiceEngine::GLVertexBufferObject> vbo =
      resources == nullptr ? nullptr : resources->GenIsolateVboAsSharedPtr(kModelVboType);
  // Three tightly packed floats per vertex: 100 vertices make 1200 bytes with a stride of 12. Any
  // result other than 0 counts as failure.
  if (vbo == nullptr ||
      vbo->FillData(static_cast<int64_t>(vertexCount * 3 * sizeof(float)), positions.data(),
                    static_cast<int>(3 * sizeof(float)), static_cast<int>(vertexCount), 1,
                    GL_STATIC_DRAW) != 0) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::no vertex buffer for %s", kClassName, "LoadModelVertex",
            path.c_str());
    return nullptr;
  }
  return vbo;
}

// Drops the old filter first and stores the new one only after it initialises, so a failure leaves
// a null filter, which IsReady reports and Render tests.
bool EffectFacialRefine3DCell::InitFilter() {
  m_pWarp3DFilter.reset();
  auto filter = std::make_shared<GLFacialRefineWarp3DFilter>();
  // These settings go in before Initialize. That is why the factor switch makes a new filter
  // instead of changing the flag on the live one.
  filter->m_pServiceContextRef = m_pServiceContextRef;
  filter->m_bShowFactor = m_bShowFactor;
  filter->SetForceDisableFBOFetch(m_bForceDisableFBOFetch);
  if (!filter->Initialize()) return false;
  // The filter holds copies, so a later change to the cell's vectors must be copied over again, as
  // the sliders do.
  std::copy(m_fViewPosition, m_fViewPosition + 3, filter->m_fViewPosition);
  std::copy(m_fLightDir, m_fLightDir + 3, filter->m_fLightDir);
  m_pWarp3DFilter = std::move(filter);
  return true;
}

// The mean shape is left out on purpose: without it Render falls back to the face service's shared
// vertex buffer. The degree is required because Render dereferences it.
bool EffectFacialRefine3DCell::IsReady() const {
  return m_pDegreeParam != nullptr && m_pWarp3DFilter != nullptr && m_pReShapeModelVbo != nullptr;
}

// After a failure the flag stays false, so the next call loads the models and makes the filter
// again. A mean shape that fails to load does not fail the cell.
bool EffectFacialRefine3DCell::Initialize() {
  if (m_bIsInit) return true;
  m_pReShapeModelVbo = LoadModelVertex(m_strReShapeModelPath);
  if (!m_strMeanShapeModelPath.empty()) {
    m_pMeanShapeModelVbo = LoadModelVertex(m_strMeanShapeModelPath);
  }
  InitFilter();
  m_bIsInit = IsReady();
  return m_bIsInit;
}

// Remakes only the filter; the model buffers are kept. The flag is not changed here, which is one
// reason Render tests the filter separately.
bool EffectFacialRefine3DCell::ReInitialize() {
  InitFilter();
  return IsReady();
}

// Piecewise linear lookup, held constant beyond both ends. With the default curve 30 degrees gives
// 1, 57.5 gives 1 - 0.9 * 12.5 / 25 = 0.55, and 90 gives 0.1.
float EffectFacialRefine3DCell::GetAngleFactor(float degrees) const {
  const std::vector<float>& angles = m_vecAngleRange;
  const std::vector<float>& factors = m_vecFactorRange;
  const std::size_t n = std::min(angles.size(), factors.size());
  // No curve means no fading.
  if (n == 0) return 1.0f;
  for (std::size_t j = 0; j + 1 < n; ++j) {
    const float a0 = angles[j];
    const float a1 = angles[j + 1];
    // The min and max let a segment run in either direction. At an angle shared by two segments
    // the earlier one wins. A NaN angle matches none and ends with the last factor.
    if (!(std::min(a0, a1) <= degrees && degrees <= std::max(a0, a1))) continue;
    // Avoids a division by zero when two neighbouring angles are equal.
    if (a1 == a0) return factors[j];
    return factors[j] + (factors[j + 1] - factors[j]) * (degrees - a0) / (a1 - a0);
  }
  // No segment holds it: it lies beyond one end of the list, or the list has one entry.
  const float first = angles[0];
  const float last = angles[n - 1];
  // The end entries tell which way the list runs. For angles {70, 45} an angle of 80 lies beyond
  // the first entry and takes factor 0, while 30 takes the last. A single entry has first == last
  // and gives its only factor.
  const bool beyondFirst = first < last ? degrees < first : (first > last && degrees > first);
  return beyondFirst ? factors[0] : factors[n - 1];
}

void EffectFacialRefine3DCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  // Both are borrowed pointers valid for this call; clearing them first means an early return
  // leaves none from a previous frame.
  m_pSrcModelVbo = nullptr;
  m_pMeshElementBuffer = nullptr;
  if (doubleBuffer == nullptr || !m_bIsInit || m_pWarp3DFilter == nullptr || !HasActiveDegree()) {
    return;
  }
  // An invalid pair has no front to draw into.
  if (!doubleBuffer->m_bIsValid || doubleBuffer->m_nWidth < 1 || doubleBuffer->m_nHeight < 1) {
    return;
  }
  const ServiceEngine::Face2DService* faces = m_pServiceContextRef->GetFace2DService();
  ServiceEngine::Face3DService* face3D = m_pServiceContextRef->GetFace3DService();
  if (faces == nullptr || faces->m_nFaceCount <= 0 || face3D == nullptr) return;

  // The cell's own mean shape takes precedence over the shared face model.
  m_pSrcModelVbo = m_pMeanShapeModelVbo != nullptr ? m_pMeanShapeModelVbo.get()
                                                   : face3D->GetFace3DSharedVertexBuffer();
  m_pMeshElementBuffer = face3D->GetFace3DModelElementBuffer(m_nMeshType);
  if (m_pSrcModelVbo == nullptr || m_pMeshElementBuffer == nullptr) return;

  ServiceEngine::GLDoubleBuffer& frame = *doubleBuffer;
  const int32_t width = frame.m_nWidth;
  const int32_t height = frame.m_nHeight;
  GLFacialRefineWarp3DFilter& filter = *m_pWarp3DFilter;
  for (int32_t i = 0; i < faces->m_nFaceCount; ++i) {
    ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
    if (face == nullptr) continue;
    const ServiceEngine::DL3DFaceInfo* info = face3D->GetFace3DInfo(face->m_nFaceId);
    // The face mesh and the source are drawn with one element buffer, so their widths must match;
    // a face whose mesh differs or is not filled yet is left unchanged.
    if (info == nullptr || !info->m_bIsFilled || info->m_pMeshVbo == nullptr ||
        info->m_pMeshVbo->m_nWidth != m_pSrcModelVbo->m_nWidth) {
      continue;
    }
    const float strength = m_pDegreeParam->GetFaceDegree(face);
    // The absolute value makes left and right turns fade alike.
    const float yaw = std::fabs(info->m_fEulerAngles[1] * kRadiansToDegrees);
    // A yaw of -1 radian becomes 57.3 degrees, about 0.557 on the default curve; a face degree of
    // 0.5 then gives a weight near 0.28.
    const float w = GetAngleFactor(yaw) * strength;
    // Also a strength that is not a number.
    if (!(w >= kMinimumStrength)) continue;
    filter.m_fStrength = w;
    filter.SetMatrices(info->m_fMatrices);

    // Origin and size, turned into two corners: {100, 200, 300, 400} spans (100, 200) to (400,
    // 600).
    const float* rect = info->m_fFaceRect;
    // Without the reset the region would still include that of the previous face.
    frame.ResetRegion();
    frame.ExtendRegion(rect[0], rect[1], rect[0] + rect[2], rect[1] + rect[3], width, height);
    // Must come before the draw: the filter samples the back while writing the front, as GL leaves
    // reading a texture that is being drawn to undefined. Copying per face also lets overlapping
    // faces build on earlier results.
    frame.CopyRegionToBack();

    filter.SetCanvasSize(width, height);
    filter.BindSource(frame.m_pBackTexture, 0);
    frame.EnableFrontDepth(true);
    if (frame.BindFront()) {
      // Raised only around this draw, while the front is bound, and lowered again afterwards.
      filter.m_bExternalFBO = true;
      filter.Draw3DMesh(info->m_pMeshVbo.get(), m_pSrcModelVbo, m_pReShapeModelVbo.get(),
                        m_pMeshElementBuffer);
      filter.m_bExternalFBO = false;
    }
    frame.UnbindFront();
  }
}

// Each callback captures its control's raw pointer, taken before ownership is moved away, and the
// cell itself, so the cell must outlive its controls.
void EffectFacialRefine3DCell::GenerateParamControls() {
  auto reshapePath = std::make_unique<ParamPathControl>();
  ParamPathControl* reshape = reshapePath.get();
  reshape->SetLabel("ReShape模型");
  reshape->SetPath(m_strReShapeModelPath);
  // An empty path keeps the current model. A file that fails to load leaves a null buffer and
  // clears the flag, so nothing is drawn until a good one is chosen.
  reshape->SetDispatchFunction([this, reshape]() {
    if (!reshape->GetPath().empty()) {
      m_strReShapeModelPath = reshape->GetPath();
      m_pReShapeModelVbo = LoadModelVertex(m_strReShapeModelPath);
    }
    m_bIsInit = IsReady();
  });
  AddParamControl(std::move(reshapePath));

  auto meanPath = std::make_unique<ParamPathControl>();
  ParamPathControl* mean = meanPath.get();
  mean->SetLabel("MeanShape模型");
  mean->SetPath(m_strMeanShapeModelPath);
  // The flag needs no update here, since a failed load only brings back the shared source buffer.
  mean->SetDispatchFunction([this, mean]() {
    if (mean->GetPath().empty()) return;
    m_strMeanShapeModelPath = mean->GetPath();
    m_pMeanShapeModelVbo = LoadModelVertex(m_strMeanShapeModelPath);
  });
  AddParamControl(std::move(meanPath));

  auto meshType = std::make_unique<ParamComboBoxControl>();
  ParamComboBoxControl* mesh = meshType.get();
  mesh->SetLabel("网格类型");
  mesh->SetKeyName("MeshType");
  mesh->AddItem(-1, "不需要");
  mesh->AddItem(0, "全脸网格");
  mesh->AddItem(1, "鼻子");
  mesh->SetDefaultValue(m_nMeshType);
  // Render looks up the element buffer on each call, so the new type needs no rebuild.
  mesh->SetDispatchFunction([this, mesh]() { m_nMeshType = mesh->GetCurrentValue(); });
  AddParamControl(std::move(meshType));

  // Each slider sets one component and hands the whole vector to the filter.
  const auto addVectorSliders = [this](float* vector, const char* const keys[3],
                                       const char* const labels[3]) {
    for (int c = 0; c < 3; ++c) {
      // `vector` points at a member array and is captured with `c` by value, so the callback stays
      // valid after this function returns.
      AddSliderControl(*this, labels[c], keys[c], -kSliderRange, kSliderRange, vector[c],
                       [this, vector, c](float value) {
                         vector[c] = value;
                         // The value is already stored in the cell; without a filter it is picked
                         // up when InitFilter next succeeds.
                         if (m_pWarp3DFilter == nullptr) return;
                         std::copy(m_fViewPosition, m_fViewPosition + 3,
                                   m_pWarp3DFilter->m_fViewPosition);
                         std::copy(m_fLightDir, m_fLightDir + 3, m_pWarp3DFilter->m_fLightDir);
                       });
    }
  };
  const char* const viewKeys[3] = {"ViewPositionX", "ViewPositionY", "ViewPositionZ"};
  const char* const viewLabels[3] = {"视图方向X", "视图方向Y", "视图方向Z"};
  addVectorSliders(m_fViewPosition, viewKeys, viewLabels);
  const char* const lightKeys[3] = {"LightDirX", "LightDirY", "LightDirZ"};
  const char* const lightLabels[3] = {"光源方向X", "光源方向Y", "光源方向Z"};
  addVectorSliders(m_fLightDir, lightKeys, lightLabels);

  auto yawCurve = std::make_unique<ParamNonLinearMapControl>();
  ParamNonLinearMapControl* curve = yawCurve.get();
  curve->SetLabel("欧拉角Y");
  curve->m_strXLabel = "欧拉角Y";
  curve->m_vecXValues = m_vecAngleRange;
  // Matches the lookup input, which is an absolute yaw in degrees.
  curve->m_fXRange[0] = 0.0f;
  curve->m_fXRange[1] = 180.0f;
  curve->m_strYLabel = "减淡系数";
  curve->m_vecYValues = m_vecFactorRange;
  curve->m_fYRange[0] = 0.0f;
  curve->m_fYRange[1] = 1.0f;
  curve->SetDispatchFunction([this, curve]() {
    // The factor walk reads both lists together.
    if (!RangesAgree(curve->m_vecXValues, curve->m_vecYValues)) {
      LV_LOGE(LV_TAG_EFFECT, "%s::%s:: a curve of %d angles and %d factors, kept the current one",
              kClassName, "GenerateParamControls", static_cast<int>(curve->m_vecXValues.size()),
              static_cast<int>(curve->m_vecYValues.size()));
      // Puts the cell's lists back into the control, so that the editor shows the curve still in
      // use.
      curve->m_vecXValues = m_vecAngleRange;
      curve->m_vecYValues = m_vecFactorRange;
      return;
    }
    // Replaced together to keep the lists paired; the next Render already uses them.
    m_vecAngleRange = curve->m_vecXValues;
    m_vecFactorRange = curve->m_vecYValues;
  });
  AddParamControl(std::move(yawCurve));

  auto showFactor = std::make_unique<ParamBoolControl>();
  ParamBoolControl* show = showFactor.get();
  show->SetLabel("显示菲涅尔系数");
  show->SetDefaultValue(m_bShowFactor);
  show->SetValue(m_bShowFactor);
  show->SetDispatchFunction([this, show]() {
    m_bShowFactor = show->GetValue();
    InitFilter();
    // Remaking the filter can fail or can mend an earlier failure, so the flag is worked out
    // again.
    m_bIsInit = IsReady();
  });
  AddParamControl(std::move(showFactor));
}

}  // namespace EffectEngine

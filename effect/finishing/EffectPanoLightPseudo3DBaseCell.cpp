/*
 * Holds the settings, filters and per-frame steps shared by the two kinds of face lighting, chosen
 * by m_strType as "FaceMask" or "Normal". Initialize builds the vertex weights, the blur and
 * lighting filters and the materials; m_bIsInit records that all succeeded. A frame starts with
 * BeginRender, which checks the state and takes work textures at a reduced size, and ends with
 * RunLightingPass, which draws the light onto the frame and gives the textures back. Controls
 * write to the same members, and then either update the live filter or make a new one.
 */
#include "effect/finishing/EffectPanoLightPseudo3DBaseCell.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/CellFilterSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/finishing/GLPanoLightProcessNormalFilter.h"
#include "effect/finishing/GLPanoLightProcessWithMaskFilter.h"
#include "effect/retouch/GLMean1DFilter.h"
#include "service/core/Face2DService.h"
#include "service/core/Face3DService.h"
#include "service/core/FileManager.h"
#include "service/core/GlobalStateService.h"
#include "service/face/Face2DInfo.h"
#include "service/face/Normal3DFaceInfo.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLVertexBufferObject.h"

namespace EffectEngine {

namespace {

constexpr const char kClassName[] = "EffectPanoLightPseudo3DBaseCell";
// Colours are 0..255 in the JSON and 0..1 in the members. The fourth number, alpha or light
// intensity, is not scaled in the JSON.
constexpr float kColorScale = 255.0f;
constexpr int32_t kBlendModeCount = 14;
constexpr ServiceEngine::VertexBufferObjectType kWeightBufferType = -1;

const float* ArrayOf(const LVCore::lv_json& value, std::vector<float>& numbers) {
  // get_ref raises the reader's type error for anything but an array.
  const LVCore::lv_json::array_t& array = value.get_ref<const LVCore::lv_json::array_t&>();
  // Emptied on each call, so one vector can serve several keys in turn. The returned pointer is
  // valid until the vector changes.
  numbers.clear();
  for (const LVCore::lv_json& element : array) numbers.push_back(LVCore::JsonToCheckedFloat(element));
  return numbers.data();
}

// A slider over [minimum, maximum] with the cell's value as current and initial value, marked
// changed from the start, which hands each new value to `apply`.
ParamSliderControl* AddSlider(EffectBaseCell& cell, const char* label, const char* key,
                              float minimum, float maximum, float value,
                              std::function<void(float)> apply) {
  // The pointer outlives the move of `owned`, which hands over the object without relocating it.
  // The dispatch function is stored in the slider it points to, so the two end together.
  auto owned = std::make_unique<ParamSliderControl>();
  ParamSliderControl* slider = owned.get();
  slider->SetParamFlag(-1);
  slider->SetLabel(label);
  slider->SetKeyName(key);
  slider->SetRange(minimum, maximum);
  slider->SetDefaultValue(value);
  slider->SetValue(value);
  slider->SetChanged(true);
  slider->SetDispatchFunction([slider, apply]() { apply(slider->GetValue()); });
  cell.AddParamControl(std::move(owned));
  return slider;
}

// The control is registered before it has items; callers add items and the dispatch function
// through the returned pointer, which does not own it.
ParamComboBoxControl* AddCombo(EffectBaseCell& cell, const char* label, const char* key) {
  auto owned = std::make_unique<ParamComboBoxControl>();
  ParamComboBoxControl* combo = owned.get();
  combo->SetParamFlag(-1);
  combo->SetLabel(label);
  combo->SetKeyName(key);
  cell.AddParamControl(std::move(owned));
  return combo;
}

}  // namespace

EffectPanoLightPseudo3DBaseCell::EffectPanoLightPseudo3DBaseCell() = default;

// Work textures are on loan from the resource service and must go back to it, which dropping the
// raw pointers would not do.
EffectPanoLightPseudo3DBaseCell::~EffectPanoLightPseudo3DBaseCell() { RecycleWorkTextures(); }

void EffectPanoLightPseudo3DBaseCell::Read(const LVCore::lv_json& json,
                                           const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  ReadJsonInt(json, "BlendType", m_nBlendType);
  ReadJsonFloat(json, "BlurInterval", m_fBlurInterval);
  ReadJsonFloat(json, "ScaleFactor", m_fScaleFactor);
  std::vector<float> numbers;
  if (const LVCore::lv_json* value = LVCore::JsonFind(json, "BaseColor")) {
    ArrayOf(*value, numbers);
    if (numbers.size() < 4) {
      LV_LOGW(LV_TAG_SERVICE,
              "%s::%s:: BaseColor has %d values, 4 needed; the colour stays (%f, %f, %f, %f)",
              kClassName, "Read", static_cast<int>(numbers.size()), m_vBaseColor[0],
              m_vBaseColor[1], m_vBaseColor[2], m_vBaseColor[3]);
    } else {
      // Numbers after the fourth are ignored. [255, 51, 0, 0.5] becomes (1, 0.2, 0, 0.5).
      m_vBaseColor = {{numbers[0] / kColorScale, numbers[1] / kColorScale,
                       numbers[2] / kColorScale, numbers[3]}};
    }
  }
  if (const LVCore::lv_json* value = LVCore::JsonFind(json, "DirLightPos")) {
    ArrayOf(*value, numbers);
    // Three numbers make one light and an incomplete rest is dropped: seven numbers give two
    // positions.
    for (std::size_t i = 0; i + 3 <= numbers.size(); i += 3) {
      m_vecDirLightPos.push_back({{numbers[i], numbers[i + 1], numbers[i + 2]}});
    }
  }
  if (const LVCore::lv_json* value = LVCore::JsonFind(json, "DirLightColor")) {
    ArrayOf(*value, numbers);
    // Four numbers make one colour, with the intensity last and unscaled; nine numbers give two
    // colours. Position k belongs to colour k.
    for (std::size_t i = 0; i + 4 <= numbers.size(); i += 4) {
      m_vecDirLightColor.push_back({{numbers[i] / kColorScale, numbers[i + 1] / kColorScale,
                                     numbers[i + 2] / kColorScale, numbers[i + 3]}});
    }
  }
  if (const LVCore::lv_json* shadow = LVCore::JsonFind(json, "ShadowOpt")) {
    ReadJsonFloat(*shadow, "MinVal", m_fShadowMinVal);
    ReadJsonFloat(*shadow, "MaxVal", m_fShadowMaxVal);
    ReadJsonFloat(*shadow, "Threshold", m_fShadowThreshold);
  }
  if (const LVCore::lv_json* normal = LVCore::JsonFind(json, "FaceNormalOpt")) {
    ReadJsonFloat(*normal, "FaceContourFactor", m_fFaceContourFactor);
    ReadJsonFloat(*normal, "ForeheadContourFactor", m_fForeheadContourFactor);
  }
  ReadJsonFloat(json, "NormalMixWeight", m_fNormalMixWeight);
}

void EffectPanoLightPseudo3DBaseCell::Write(LVCore::lv_json& json,
                                            const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["BlendType"] = m_nBlendType;
  json["BlurInterval"] = m_fBlurInterval;
  json["ScaleFactor"] = m_fScaleFactor;
  // Rounded, because dividing by 255 and multiplying again can end just beside the whole number
  // that was read. Alpha goes out as it is.
  json["BaseColor"] = LVCore::lv_json::array(
      {std::lround(m_vBaseColor[0] * kColorScale), std::lround(m_vBaseColor[1] * kColorScale),
       std::lround(m_vBaseColor[2] * kColorScale), m_vBaseColor[3]});
  // Lights are written when every position has its colour; with unequal counts the pairing would
  // be lost, so neither key appears.
  if (!m_vecDirLightPos.empty() && m_vecDirLightPos.size() == m_vecDirLightColor.size()) {
    LVCore::lv_json positions = LVCore::lv_json::array();
    for (const auto& p : m_vecDirLightPos) {
      for (float v : p) positions.push_back(v);
    }
    LVCore::lv_json colors = LVCore::lv_json::array();
    for (const auto& c : m_vecDirLightColor) {
      for (int k = 0; k < 3; ++k) colors.push_back(c[k] * kColorScale);
      colors.push_back(c[3]);
    }
    json["DirLightPos"] = std::move(positions);
    json["DirLightColor"] = std::move(colors);
  }
  LVCore::lv_json shadow = LVCore::lv_json::object();
  shadow["MinVal"] = m_fShadowMinVal;
  shadow["MaxVal"] = m_fShadowMaxVal;
  shadow["Threshold"] = m_fShadowThreshold;
  json["ShadowOpt"] = std::move(shadow);
  LVCore::lv_json normal = LVCore::lv_json::object();
  normal["FaceContourFactor"] = m_fFaceContourFactor;
  normal["ForeheadContourFactor"] = m_fForeheadContourFactor;
  json["FaceNormalOpt"] = std::move(normal);
  // The weight is read for both types but matters to the "Normal" one, so the other does not write
  // it.
  if (m_strType == "Normal") json["NormalMixWeight"] = m_fNormalMixWeight;
  EffectBaseCell::Write(json, outputDirectory);
}

void EffectPanoLightPseudo3DBaseCell::Dump() { DumpTypedCell(*this, m_strType); }

void EffectPanoLightPseudo3DBaseCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  AddUniqueIndex(0);
  AddUniqueIndex(4);
}

bool EffectPanoLightPseudo3DBaseCell::Initialize() {
  if (m_bIsInit) return true;
  // Built before the test below, which needs the buffer. The chain stops at the first failure:
  // without a degree parameter neither filters nor materials are made.
  BuildPointWeightBuffer();
  m_bIsInit = m_pDegreeParam != nullptr && InitializeFilters() && LoadMaterial() &&
              m_pPointWeightBuffer != nullptr;
  return m_bIsInit;
}

bool EffectPanoLightPseudo3DBaseCell::ReInitialize() {
  // Unlike Initialize it does not return early: the filters are made again, while materials and
  // weight buffer are kept and merely checked for presence.
  m_bIsInit = m_pDegreeParam != nullptr && InitializeFilters() && HasMaterials() &&
              m_pPointWeightBuffer != nullptr;
  return m_bIsInit;
}

bool EffectPanoLightPseudo3DBaseCell::InitializeFilters() {
  // The blur filter comes first; when it cannot be made, no lighting filter is attempted.
  m_pMeanFilter = MakeInitializedFilter<ServiceEngine::GLMean1DFilter>(
      m_pServiceContextRef, m_bForceDisableFBOFetch, [](ServiceEngine::GLMean1DFilter&) {});
  if (m_pMeanFilter == nullptr || !CreateProcessFilter()) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::InitializeFilters return false", kClassName,
            "InitializeFilters");
    return false;
  }
  return true;
}

bool EffectPanoLightPseudo3DBaseCell::CreateProcessFilter() {
  // Makes the lighting filter from the current members. Controls whose setting is handed over
  // before Initialize, namely lights, blend type and debug mode, call this again for every change,
  // so it must work repeatedly.
  if (m_strType == "FaceMask") {
    m_pProcessFilter = std::make_shared<GLPanoLightProcessWithMaskFilter>();
  } else if (m_strType == "Normal") {
    m_pProcessFilter = std::make_shared<GLPanoLightProcessNormalFilter>();
  }
  if (m_pProcessFilter == nullptr) return false;
  GLPanoLightBaseProcessFilter& filter = *m_pProcessFilter;
  filter.m_pServiceContextRef = m_pServiceContextRef;
  // Lights, debug mode and blend type go in before Initialize; base colour, shadow and mix weight
  // go in after it and can be changed on a running filter.
  filter.SetDirectionalLights(m_vecDirLightPos, m_vecDirLightColor);
  filter.m_nDebugMode = m_nDebugMode;
  filter.m_nBlendType = m_nBlendType;
  filter.SetForceDisableFBOFetch(m_bForceDisableFBOFetch);
  if (filter.Initialize()) {
    filter.SetBaseColor(m_vBaseColor[0], m_vBaseColor[1], m_vBaseColor[2], m_vBaseColor[3]);
    filter.SetShadowParams(m_fShadowMinVal, m_fShadowMaxVal, m_fShadowThreshold);
    filter.m_fNormalMixWeight = m_fNormalMixWeight;
  } else {
    // A filter that failed to initialise is dropped, so RunLightingPass can take a non-null
    // pointer as ready to draw.
    m_pProcessFilter.reset();
  }
  return m_pProcessFilter != nullptr;
}

bool EffectPanoLightPseudo3DBaseCell::UpdateProcessSize(int32_t frameWidth, int32_t frameHeight) {
  if (frameWidth <= 0 || frameHeight <= 0) return false;
  // Recomputed for a new frame size alone. A new scale factor goes unnoticed here, which is why
  // its slider sets the stored frame size to 0.
  if (frameWidth != m_nFrameWidth || frameHeight != m_nFrameHeight) {
    m_nFrameWidth = frameWidth;
    m_nFrameHeight = frameHeight;
    // Rounded to the nearest pixel, then up to an even number: 1001 * 0.5 + 0.5 = 501 becomes 502.
    // The cap below holds it to the frame, so a width of 1001 at factor 1 goes to 1002 and back to
    // 1001.
    int32_t w = static_cast<int32_t>(frameWidth * m_fScaleFactor + 0.5f);
    int32_t h = static_cast<int32_t>(frameHeight * m_fScaleFactor + 0.5f);
    if (w % 2 != 0) ++w;
    if (h % 2 != 0) ++h;
    m_nProcessWidth = std::min(w, frameWidth);
    m_nProcessHeight = std::min(h, frameHeight);
  }
  // Sides of 10 pixels or fewer count as too small, and BeginRender then skips the frame.
  return m_nProcessWidth > 10 && m_nProcessHeight > 10;
}

bool EffectPanoLightPseudo3DBaseCell::AllocWorkTextures() {
  // Returns what an earlier frame may still hold, so textures do not pile up when RunLightingPass
  // was not reached.
  RecycleWorkTextures();
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
  if (resources == nullptr) return false;
  for (int32_t i = 0; i < m_nWorkTextureCount; ++i) {
    ServiceEngine::GLFrameBufferObject* fbo =
        resources->AllocFbo(m_nProcessWidth, m_nProcessHeight, GL_RGBA);
    // Stored before the validity test, so that an invalid buffer is handed back with the others.
    // The caller gets the full number of textures or none.
    if (fbo != nullptr) m_vecWorkTextures.push_back(fbo);
    if (fbo == nullptr || !fbo->IsValid()) {
      RecycleWorkTextures();
      return false;
    }
  }
  return true;
}

void EffectPanoLightPseudo3DBaseCell::RecycleWorkTextures() {
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
  for (ServiceEngine::GLFrameBufferObject*& fbo : m_vecWorkTextures) {
    RecycleFbos(resources, {&fbo}, FboPool::kPlain);
  }
  // Emptying the list makes a second call harmless: no buffer is returned to the pool twice.
  m_vecWorkTextures.clear();
}

std::vector<float> EffectPanoLightPseudo3DBaseCell::PointWeights() const {
  const float f = m_fFaceContourFactor;
  const float r = m_fForeheadContourFactor;
  // Four floats per vertex, of which the first three stay 0 and the fourth carries the weight. The
  // writes below reach vertex 234, so kMeshVertexCount must be at least 235.
  std::vector<float> weights(static_cast<std::size_t>(4 * kMeshVertexCount), 0.0f);
  const auto set = [&weights](int vertex, float w) { weights[4 * vertex + 3] = w; };
  // The outline blends from the forehead towards the jaw over its first and last five points.
  const float rise[5][2] = {{0.8f, 0.2f}, {0.6f, 0.4f}, {0.4f, 0.6f}, {0.2f, 0.8f}, {0.1f, 0.9f}};
  // Fills both ends of the outline alike: i = 0 sets points 0 and 32, i = 4 sets 4 and 28. With r
  // = 0.5 and f = 0.2 the first pair gets 0.8 * 0.5 + 0.2 * 0.2 = 0.44 and the last 0.1 * 0.5 +
  // 0.9 * 0.2 = 0.23.
  for (int i = 0; i < 5; ++i) {
    const float w = rise[i][0] * r + rise[i][1] * f;
    set(i, w);
    set(32 - i, w);
  }
  // The middle of the outline, between the two blended ends, has the plain face contour factor.
  for (int i = 5; i <= 27; ++i) set(i, f);
  // Full weight: these points do not depend on either factor.
  for (int i = 33; i <= 105; ++i) set(i, 1.0f);
  // Mostly the forehead factor with a tenth of the face one; with r = 0.5 and f = 0.2 that is
  // 0.47, against 0.5 for the points between them.
  for (int i : {106, 109, 112}) set(i, 0.9f * r + 0.1f * f);
  for (int i : {107, 108, 110, 111}) set(i, r);
  for (int i = 113; i <= 234; ++i) set(i, 1.0f);
  return weights;
}

void EffectPanoLightPseudo3DBaseCell::BuildPointWeightBuffer() {
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
  // Dropped first and set again only after the data is in, so any failure leaves null. Initialize
  // and both contour sliders take that as not ready.
  m_pPointWeightBuffer.reset();
  if (resources == nullptr) return;
  std::shared_ptr<ServiceEngine::GLVertexBufferObject> buffer =
      resources->GenIsolateVboAsSharedPtr(kWeightBufferType);
  if (buffer == nullptr) return;
  const std::vector<float> weights = PointWeights();
  // One vertex is 16 bytes, the four floats laid out by PointWeights. A result other than 0 counts
  // as failure and the new buffer is let go.
  if (buffer->FillData(static_cast<int64_t>(weights.size() * sizeof(float)), weights.data(),
                       4 * sizeof(float), kMeshVertexCount, 1, GL_STATIC_DRAW) != 0) {
    return;
  }
  m_pPointWeightBuffer = std::move(buffer);
}

// A two-pass blur: down the columns from source to scratch, then along the rows from scratch to
// target. Scratch must be a texture of its own, since reading and drawing the same one is
// undefined. Source is not read in the second pass, so it may also be the target.
void EffectPanoLightPseudo3DBaseCell::BlurWorkTexture(ServiceEngine::GLFrameBufferObject* source,
                                                      ServiceEngine::GLFrameBufferObject* target,
                                                      ServiceEngine::GLFrameBufferObject* scratch) {
  // With an interval of 0 or less nothing is drawn or copied, and target keeps its former
  // contents.
  if (m_fBlurInterval <= 0.0f || m_pMeanFilter == nullptr || source == nullptr ||
      target == nullptr || scratch == nullptr) {
    return;
  }
  ServiceEngine::GLMean1DFilter& mean = *m_pMeanFilter;
  mean.SetCanvasSize(target->m_nWidth, target->m_nHeight);
  mean.BindSource(source->GetTexture(), 0);
  mean.m_fCoordOffset[0] = 0.0f;
  // The step is in texture coordinates: an interval of 2 on a target 400 high is 2 / 400 = 0.005,
  // two rows. Work textures share one size, so the target's size fits the others as well.
  mean.m_fCoordOffset[1] = m_fBlurInterval / static_cast<float>(target->m_nHeight);
  DrawInto(mean, scratch);
  mean.FilterWholeCanvasToFBO();
  mean.BindSource(scratch->GetTexture(), 0);
  mean.m_fCoordOffset[0] = m_fBlurInterval / static_cast<float>(target->m_nWidth);
  mean.m_fCoordOffset[1] = 0.0f;
  DrawInto(mean, target);
  mean.FilterWholeCanvasToFBO();
  // Unbinds the source, because the scratch texture may go back to the pool after the frame.
  mean.BindSource(nullptr, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

std::array<float, 4> EffectPanoLightPseudo3DBaseCell::GetFaceRoi(
    const ServiceEngine::Normal3DFaceInfo& face, int32_t width, int32_t height) {
  float box[4];
  face.GetNormalizedBox(box);  // min x, min y, max x, max y
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  const auto clamp = [](float v, float upper) { return std::min(std::max(v, 0.0f), upper); };
  // Returns x, y, width and height in pixels, with one pixel of margin on every side. Box (0.25,
  // 0.25, 0.75, 0.5) on a 400 by 200 frame gives x 99, y 49, width 202 and height 52. The four
  // numbers are clamped one by one, x and width to 0..w, y and height to 0..h.
  return {{clamp(box[0] * w - 1.0f, w), clamp(box[1] * h - 1.0f, h),
           clamp((box[2] - box[0]) * w + 2.0f, w), clamp((box[3] - box[1]) * h + 2.0f, h)}};
}

void EffectPanoLightPseudo3DBaseCell::ReadMaterialPaths(const LVCore::lv_json& json,
                                                        std::vector<std::string>& paths) const {
  const LVCore::lv_json* value = LVCore::JsonFind(json, "Paths");
  // Without the key the list stays as it is; with it the list is replaced as a whole.
  if (value == nullptr) return;
  const LVCore::lv_json::array_t& names = value->get_ref<const LVCore::lv_json::array_t&>();
  paths.clear();
  for (const LVCore::lv_json& name : names) paths.push_back(m_strDirectory + name.get<std::string>());
}

void EffectPanoLightPseudo3DBaseCell::WriteMaterialPaths(LVCore::lv_json& json,
                                                         const std::vector<std::string>& paths,
                                                         const std::string& outputDirectory) {
  LVCore::lv_json names = LVCore::lv_json::array();
  for (const std::string& path : paths) {
    const std::string name = ServiceEngine::FileManager::GetFileNameFromPath(path);
    // The order of names is kept, because the material controls find their path by its index.
    names.push_back(name);
    // Directory and name are simply joined, so outputDirectory must already end in a separator.
    if (!outputDirectory.empty()) ServiceEngine::FileManager::CopyFile(path, outputDirectory + name);
  }
  json["Paths"] = std::move(names);
}

std::shared_ptr<ServiceEngine::GLTexture> EffectPanoLightPseudo3DBaseCell::LoadMaterialTexture(
    const std::string& path) const {
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
  if (resources == nullptr || path.empty()) return nullptr;
  return resources->GenMaterialTextureAsSharedPtr(path, false);
}

void EffectPanoLightPseudo3DBaseCell::AddMaterialPathControl(
    const char* label, std::vector<std::string>& paths, std::size_t index,
    std::shared_ptr<ServiceEngine::GLTexture>& texture) {
  auto owned = std::make_unique<ParamPathControl>();
  ParamPathControl* control = owned.get();
  control->SetParamFlag(-1);
  control->SetLabel(label);
  control->SetPath(index < paths.size() ? paths[index] : std::string());
  // The function keeps the addresses of the list and the texture pointer, so both must live as
  // long as the control; members of the cell do.
  EffectPanoLightPseudo3DBaseCell* cell = this;
  std::vector<std::string>* list = &paths;
  std::shared_ptr<ServiceEngine::GLTexture>* slot = &texture;
  control->SetDispatchFunction([cell, control, list, index, slot]() {
    const std::string path = control->GetPath();
    // An empty choice is ignored and the current texture stays.
    if (path.empty()) return;
    // Grows the list up to the slot: index 2 in an empty list gives three entries, the first two
    // empty.
    if (list->size() <= index) list->resize(index + 1);
    (*list)[index] = path;
    *slot = cell->LoadMaterialTexture(path);
    // A failed load turns drawing off, since BeginRender checks this flag.
    cell->m_bIsInit = *slot != nullptr;
  });
  AddParamControl(std::move(owned));
}

std::vector<EffectPanoLightPseudo3DBaseCell::PseudoFace>
EffectPanoLightPseudo3DBaseCell::CollectPseudoFaces() const {
  std::vector<PseudoFace> faces;
  if (m_pServiceContextRef == nullptr) return faces;
  const ServiceEngine::Face2DService* faces2d = m_pServiceContextRef->GetFace2DService();
  const ServiceEngine::Face3DService* faces3d = m_pServiceContextRef->GetFace3DService();
  if (faces2d == nullptr || faces3d == nullptr) return faces;
  for (int32_t i = 0; i < faces2d->m_nFaceCount; ++i) {
    ServiceEngine::Face2DInfo* face = faces2d->GetFace2DInfo(i);
    if (face == nullptr) continue;
    // The two services are matched by face id and not by position. A face with no 3D data, or
    // whose data is not marked updated, is left out, so the result can be shorter than the face
    // count. The pointers in it are borrowed.
    ServiceEngine::Normal3DFaceInfo* info = faces3d->GetPanoLightPseudo3DInfo(face->m_nFaceId);
    if (info == nullptr || !info->m_bUpdated) continue;
    faces.push_back({face, info});
  }
  return faces;
}

// True means the work textures are allocated and RunLightingPass has to follow to return them.
// False means nothing is to be drawn and no textures are held from this call; `degree` is written
// only once the first checks have passed.
bool EffectPanoLightPseudo3DBaseCell::BeginRender(ServiceEngine::GLDoubleBuffer* doubleBuffer,
                                                  float& degree) {
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree() || m_pDegreeParam == nullptr) {
    return false;
  }
  degree = m_pDegreeParam->GetDegree();
  if (degree < 0.01f) return false;
  // The size must come first, because the textures are allocated with the processing size it
  // computes.
  return UpdateProcessSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight) &&
         AllocWorkTextures();
}

void EffectPanoLightPseudo3DBaseCell::RunLightingPass(ServiceEngine::GLDoubleBuffer* doubleBuffer,
                                                      float degree) {
  if (m_pProcessFilter != nullptr) {
    GLPanoLightBaseProcessFilter& filter = *m_pProcessFilter;
    filter.SetCanvasSize(m_nFrameWidth, m_nFrameHeight);
    filter.m_fDegree = degree;
    filter.m_bExternalFBO = true;
    // With framebuffer fetch the shader reads the pixel it draws over, so the front can be drawn
    // in place. Without it the front is sampled, the result goes to the back, and a swap makes
    // that the new front.
    if (filter.m_bUseFBOFetch) {
      if (doubleBuffer->BindFront()) {
        filter.FilterWholeCanvasToFBO();
        doubleBuffer->UnbindFront();
      }
    } else {
      filter.BindSource(doubleBuffer->m_pFrontFBO != nullptr && doubleBuffer->m_pFrontFBO->IsValid()
                            ? doubleBuffer->m_pFrontTexture
                            : nullptr,
                        0);
      // An unbound back would take the draw into whatever target is bound.
      if (doubleBuffer->BindBack()) {
        filter.FilterWholeCanvasToFBO();
        doubleBuffer->UnbindBack();
        // Swapped only after a draw that took place; a failed bind leaves the frame as it was.
        doubleBuffer->Swap();
      }
      filter.BindSource(nullptr, 0);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  // Outside the filter test, so the textures go back even when there is nothing to draw with.
  RecycleWorkTextures();
}

void EffectPanoLightPseudo3DBaseCell::GenerateParamControls() {
  EffectPanoLightPseudo3DBaseCell* cell = this;

  // Blend mode: each item is labelled with the tip of its mode's name.
  ParamComboBoxControl* blend = AddCombo(*this, "叠加类型", "BlendType");
  ServiceEngine::GlobalStateService* state =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGlobalStateService() : nullptr;
  ServiceEngine::GLProgramService* programs =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLProgramService() : nullptr;
  for (int32_t mode = 0; mode < kBlendModeCount; ++mode) {
    std::string label;
    if (programs != nullptr && state != nullptr) {
      const auto found = programs->m_mapColorBlendModeDefine.find(mode);
      if (found != programs->m_mapColorBlendModeDefine.end()) label = state->GetTip(found->second);
    }
    // A mode without a known name still gets its item, with an empty label, so every value from 0
    // to 13 can be chosen.
    blend->AddItem(mode, label);
  }
  blend->SetDefaultValue(m_nBlendType);
  blend->SetDispatchFunction([cell, blend]() {
    cell->m_nBlendType = blend->GetCurrentValue();
    // A new filter is needed for the new mode; if it cannot be made, drawing stops until a later
    // change succeeds.
    cell->m_bIsInit = cell->CreateProcessFilter();
  });

  // Lights: six slots, the configured lights first, then white lights overhead.
  auto ownedLights = std::make_unique<ParamLightInfoControl>();
  ParamLightInfoControl* lights = ownedLights.get();
  lights->SetParamFlag(-1);
  lights->SetLabel("平行光");
  lights->SetLightCapacity(kMaxControlLights);
  const int32_t configured = static_cast<int32_t>(m_vecDirLightColor.size());
  // Shows at least one light and at most the capacity: no configured colour gives 1, eight give 6.
  lights->SetActiveLightCount(configured == 0 ? 1 : std::min(configured, kMaxControlLights));
  lights->SetFlag1(false);
  lights->SetFlag2(false);
  lights->SetFlag3(true);
  ParamLightInfoControl::LightList positions, colors;
  std::vector<float> intensities;
  for (int32_t i = 0; i < kMaxControlLights; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    if (k < m_vecDirLightPos.size()) {
      positions.push_back({m_vecDirLightPos[k][0], m_vecDirLightPos[k][1], m_vecDirLightPos[k][2]});
    } else {
      positions.push_back({0.0f, 0.0f, 10.0f});
    }
    if (k < m_vecDirLightColor.size()) {
      const auto& c = m_vecDirLightColor[k];
      colors.push_back({c[0], c[1], c[2]});
      intensities.push_back(c[3]);
    } else {
      colors.push_back({1.0f, 1.0f, 1.0f});
      intensities.push_back(1.0f);
    }
  }
  lights->SetLightPositions(positions);
  lights->SetLightColors(colors);
  lights->SetLightIntensities(intensities);
  lights->m_fPositionRange[0] = 150.0f;
  lights->m_fPositionRange[1] = -150.0f;
  lights->m_fIntensityRange[0] = 1.0f;
  lights->m_fIntensityRange[1] = 0.0f;
  lights->SetDispatchFunction([cell, lights]() {
    const auto& p = lights->GetLightPositions();
    const auto& c = lights->GetLightColors();
    const auto& i = lights->GetLightIntensities();
    // The smallest count wins, so positions and colours keep equal length, as Write needs to store
    // them. A negative active count is raised to 0 first, since as an unsigned size it would be
    // huge.
    const std::size_t n = std::min({static_cast<std::size_t>(std::max(0, lights->GetActiveLightCount())),
                                    p.size(), c.size(), i.size()});
    cell->m_vecDirLightPos.resize(n);
    cell->m_vecDirLightColor.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
      cell->m_vecDirLightPos[k] = {{p[k][0], p[k][1], p[k][2]}};
      // The intensity moves back into the fourth component, from where it was split off for the
      // control.
      cell->m_vecDirLightColor[k] = {{c[k][0], c[k][1], c[k][2], i[k]}};
    }
    cell->m_bIsInit = cell->CreateProcessFilter();
  });
  AddParamControl(std::move(ownedLights));

  // Base colour: channels in 0..255, alpha included.
  auto ownedColor = std::make_unique<ParamColorControl>();
  ParamColorControl* color = ownedColor.get();
  color->SetParamFlag(-1);
  color->SetLabel("基础色");
  int channels[4];
  // The control works in whole steps, so alpha is rounded as well: 0.5 * 255 = 127.5 becomes 128,
  // and comes back as about 0.502 once the control is used.
  for (int k = 0; k < 4; ++k) channels[k] = static_cast<int>(std::lround(m_vBaseColor[k] * kColorScale));
  color->SetDefaultValue(channels, 4);
  color->SetColorValue(channels, 4);
  color->SetFirstOption(true);
  color->SetSecondOption(false);
  color->SetDispatchFunction([cell, color]() {
    const int* rgba = color->GetColorValue();
    for (int k = 0; k < 4; ++k) cell->m_vBaseColor[k] = static_cast<float>(rgba[k]) / kColorScale;
    // The colour can change on the running filter; without one the member is enough, as
    // CreateProcessFilter passes it on later.
    if (cell->m_pProcessFilter != nullptr) {
      cell->m_pProcessFilter->SetBaseColor(cell->m_vBaseColor[0], cell->m_vBaseColor[1],
                                           cell->m_vBaseColor[2], cell->m_vBaseColor[3]);
    }
  });
  AddParamControl(std::move(ownedColor));

  if (m_strType == "Normal") {
    AddSlider(*this, "法向量混合权重", "", 0.0f, 1.0f, m_fNormalMixWeight, [cell](float v) {
      cell->m_fNormalMixWeight = v;
      if (cell->m_pProcessFilter != nullptr) cell->m_pProcessFilter->m_fNormalMixWeight = v;
    });
  }
  // The filter takes the three shadow numbers together, so each of the three sliders stores its
  // own and then sends them all.
  const auto applyShadow = [cell]() {
    if (cell->m_pProcessFilter != nullptr) {
      cell->m_pProcessFilter->SetShadowParams(cell->m_fShadowMinVal, cell->m_fShadowMaxVal,
                                              cell->m_fShadowThreshold);
    }
  };
  AddSlider(*this, "光影最小值", "", 0.0f, 1.0f, m_fShadowMinVal, [cell, applyShadow](float v) {
    cell->m_fShadowMinVal = v;
    applyShadow();
  });
  AddSlider(*this, "光影最大值", "", 0.0f, 1.0f, m_fShadowMaxVal, [cell, applyShadow](float v) {
    cell->m_fShadowMaxVal = v;
    applyShadow();
  });
  AddSlider(*this, "光影阈值", "", 0.0f, 1.0f, m_fShadowThreshold, [cell, applyShadow](float v) {
    cell->m_fShadowThreshold = v;
    applyShadow();
  });
  AddSlider(*this, "脸轮廓系数", "", 0.0f, 1.0f, m_fFaceContourFactor, [cell](float v) {
    cell->m_fFaceContourFactor = v;
    // The factor is baked into the vertex weights, so the whole buffer is built again for each
    // change.
    cell->BuildPointWeightBuffer();
    cell->m_bIsInit = cell->m_pPointWeightBuffer != nullptr;
  });
  AddSlider(*this, "额头轮廓系数", "", 0.0f, 1.0f, m_fForeheadContourFactor, [cell](float v) {
    cell->m_fForeheadContourFactor = v;
    cell->BuildPointWeightBuffer();
    cell->m_bIsInit = cell->m_pPointWeightBuffer != nullptr;
  });
  // The range starts at 1. An interval of 0, which BlurWorkTexture takes as no blur, lies outside
  // it.
  AddSlider(*this, "羽化采样间隔", "BlurInterval", 1.0f, 15.0f, m_fBlurInterval,
            [cell](float v) { cell->m_fBlurInterval = v; });
  // Small factors can stop the drawing: a frame side of 1000 at 0.01 gives 10 pixels, which
  // UpdateProcessSize refuses.
  AddSlider(*this, "缩略图比例", "ScaleFactor", 0.01f, 1.0f, m_fScaleFactor, [cell](float v) {
    cell->m_fScaleFactor = v;
    // The next frame computes the processing size again.
    cell->m_nFrameWidth = cell->m_nFrameHeight = 0;
    cell->m_nProcessWidth = cell->m_nProcessHeight = 0;
  });

  ParamComboBoxControl* debug = AddCombo(*this, "显示选项", "");
  debug->AddItem(0, "正常结果");
  debug->AddItem(1, "显示结果法向量");
  debug->AddItem(2, "显示漫反射颜色");
  debug->AddItem(3, "显示光影比例");
  debug->SetDefaultValue(m_nDebugMode);
  // The debug mode is set before the filter initialises, so choosing another view makes a new
  // filter.
  debug->SetDispatchFunction([cell, debug]() {
    cell->m_nDebugMode = debug->GetCurrentValue();
    cell->m_bIsInit = cell->CreateProcessFilter();
  });

  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine

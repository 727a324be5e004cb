/*
 * Render builds several maps at the process size and lets one whole-frame pass combine them: the
 * local mean and variance from the base class, a mean weighted by the skin mask, the faces'
 * material masks and a degree map. Five work buffers carry these, and two of them serve twice
 * within a frame, so the steps of Render have a fixed order. Read takes in the settings,
 * Initialize sets up the material and the filters, and Render leaves the frame alone until both
 * are ready. The non-face controls write straight into the cell's fields, which the next Render
 * reads.
 */
#include "effect/retouch/EffectRetouchFoggyAdvanceCell.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/retouch/GLRetouchFoggy1DMeanBlurFilter.h"
#include "effect/retouch/GLRetouchFoggyBaseProcessFilter.h"
#include "effect/retouch/GLRetouchFoggyMergeMaskFilter.h"
#include "effect/retouch/WholeFaceMaterialInfo.h"
#include "effect/smoothing/WholeFrameDraw.h"
#include "service/core/Face2DService.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"
#include "service/filter/GLNormalWarpFilter.h"
#include "service/filter/GLSingleLabelFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"

namespace EffectEngine {

namespace {

#include "effect/retouch/EffectRetouchFoggyFaceTriangles.inc"

constexpr uint32_t kMaterialKeys = kMaterialKeyModelVersion | kMaterialKeySaveOrgData;
constexpr int kSkinMaskIndex = 0;
constexpr int kProtectionMaskIndex = 19;
// The triangle list reads the dense points 0 to this count - 1.
constexpr int32_t kFaceTrianglePointCount = 302;

// Leaves `fbo` bound and the clear colour changed. glClear obeys the scissor box and the colour
// mask, so the whole buffer is filled only while neither restricts it.
void Clear(ServiceEngine::GLFrameBufferObject* fbo, float r, float g, float b, float a) {
  fbo->Bind();
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT);
}

}  // namespace

// With refFactor 0.5 and a frame degree of 0.8, type 0 gives 0.8 * 0.5 = 0.4, or 0.5 when fixed,
// whatever the frame degree. With a smallest face factor of 0.6, type 1 gives 0.8 * 0.6 = 0.48.
float NonFaceDegreeLevel(int32_t type, bool fixedFactor, float refFactor, float frameDegree,
                         const DegreeParam& degree) {
  switch (type) {
    case 0:
      return (fixedFactor ? 1.0f : frameDegree) * refFactor;
    case 1:
      return frameDegree * degree.GetMinFaceFactor();
    case 2:
      return frameDegree * degree.GetMaxFaceFactor();
    default:
      return 0.0f;
  }
}

// The dispatch functions keep the three value pointers, so the values must live as long as the
// controls; passing fields of the cell that owns the controls meets this. The raw control pointers
// are taken before ownership moves to the cell and stay valid, since moving a unique_ptr does not
// move the object it holds.
void GenerateNonFaceDegreeControls(EffectBaseCell& cell, int32_t* type, float* refFactor,
                                   bool* fixedFactor) {
  auto sliderOwned = std::make_unique<ParamSliderControl>();
  ParamSliderControl* factor = sliderOwned.get();
  auto checkOwned = std::make_unique<ParamBoolControl>();
  ParamBoolControl* fixed = checkOwned.get();

  auto comboOwned = std::make_unique<ParamComboBoxControl>();
  ParamComboBoxControl* option = comboOwned.get();
  option->SetLabel("非人脸系数选项");
  option->AddItem(0, "配置系数", true);
  option->AddItem(2, "人脸系数最大值", true);
  option->AddItem(1, "人脸系数最小值", true);
  option->SetDefaultValue(*type);
  // Captures the slider and the switch, which is why both are created before the option list
  // although they join the cell after it. Leaving type 0 disables them but keeps their values, so
  // returning to type 0 brings the old factor back.
  option->SetDispatchFunction([type, option, factor, fixed]() {
    *type = option->GetCurrentValue();
    factor->SetEnabled(*type == 0);
    fixed->SetEnabled(*type == 0);
  });
  cell.AddParamControl(std::move(comboOwned));

  factor->SetLabel("非人脸系数");
  factor->SetKeyName("NonFaceFactor");
  factor->SetRange(0.0f, 1.0f);
  factor->SetDefaultValue(*refFactor);
  factor->SetValue(*refFactor);
  factor->SetEnabled(*type == 0);
  factor->SetDispatchFunction([refFactor, factor]() { *refFactor = factor->GetValue(); });
  cell.AddParamControl(std::move(sliderOwned));

  fixed->SetLabel("是否固定系数");
  fixed->SetKeyName("EnableFixFactor");
  fixed->SetDefaultValue(*fixedFactor);
  fixed->SetValue(*fixedFactor);
  fixed->SetEnabled(*type == 0);
  fixed->SetDispatchFunction([fixedFactor, fixed]() { *fixedFactor = fixed->GetValue(); });
  cell.AddParamControl(std::move(checkOwned));
}

EffectRetouchFoggyAdvanceCell::EffectRetouchFoggyAdvanceCell() {
  m_strType = "Advance";
  // Buffers by index: 0 mean, 1 variance, 2 blur scratch and later the skin-weighted mean, 3 the
  // middle pass of that mean and later the face masks, 4 the degree map. AllocWorkFbos takes this
  // count, and DrawFaceMaps gives up with fewer than five.
  m_nWorkFboCount = 5;
  // Compares bytes, 1638 * 2 = 3276 on both sides, so a table of another length or index type
  // stops the build before the copy could overrun the array.
  static_assert(sizeof(kFoggyFaceTriangles) == sizeof(m_aFaceTriangles), "1638 indices");
  std::copy(std::begin(kFoggyFaceTriangles), std::end(kFoggyFaceTriangles), m_aFaceTriangles);
}

EffectRetouchFoggyAdvanceCell::~EffectRetouchFoggyAdvanceCell() = default;

void EffectRetouchFoggyAdvanceCell::Read(const LVCore::lv_json& json,
                                         const std::string& directory) {
  EffectRetouchFoggyBaseCell::Read(json, directory);
  m_pMaterialInfo = ReadWholeFaceMaterial(json, directory, m_pServiceContextRef, kMaterialKeys);
  ReadJsonInt(json, "NonFaceFactorType", m_nNonFaceFactorType);
  ReadJsonFloat(json, "NonFaceRefFactor", m_fNonFaceRefFactor);
  ReadJsonBool(json, "EnableFixFactor", m_bEnableFixFactor);
  // Comes after all the reads, because the tuning controls take their default and current values
  // from the fields.
  FinishCellRead(*this);
}

void EffectRetouchFoggyAdvanceCell::Write(LVCore::lv_json& json,
                                          const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  json["Type"] = m_strType;
  if (m_pMaterialInfo != nullptr) {
    WriteWholeFaceMaterial(*m_pMaterialInfo, json, outputDirectory, kMaterialKeyModelVersion);
  }
  json["NonFaceFactorType"] = m_nNonFaceFactorType;
  // The other types use neither value, so both keys are left out; reading such a record back
  // leaves the two fields as they were.
  if (m_nNonFaceFactorType == 0) {
    json["NonFaceRefFactor"] = m_fNonFaceRefFactor;
    json["EnableFixFactor"] = m_bEnableFixFactor;
  }
  EffectRetouchFoggyBaseCell::Write(json, outputDirectory);
}

bool EffectRetouchFoggyAdvanceCell::IsReady() const {
  // Covers the base class's filters, this cell's own filters and the loaded material. Render asks
  // again on every frame, because ReInitialize can lose a filter while m_bIsInit stays true.
  return m_pDegreeParam != nullptr && m_pMeanBlurFilter != nullptr &&
         m_pVarianceFilter != nullptr && m_pProcessFilter != nullptr &&
         m_pMaskWarpFilter != nullptr && m_pMergeMaskFilter != nullptr &&
         m_pMaskedMeanBlurFilter != nullptr && m_pDegreeLabelFilter != nullptr &&
         m_pMaterialInfo != nullptr && m_pMaterialInfo->m_bIsInit;
}

bool EffectRetouchFoggyAdvanceCell::Initialize() {
  if (m_bIsInit) return true;
  // A material that fails to load does not stop the filters from being built; IsReady then reports
  // the failure through the material's m_bIsInit. Since m_bIsInit of the cell stays false in that
  // case, the next call tries everything again.
  if (m_pMaterialInfo != nullptr) m_pMaterialInfo->Initialize();
  const bool filters = m_pDegreeParam != nullptr && InitFilter();
  m_bIsInit = filters && IsReady();
  return m_bIsInit;
}

// Rebuilds the filters but leaves the material and m_bIsInit alone, so a cell that was never
// initialized still does not render after this returns true.
bool EffectRetouchFoggyAdvanceCell::ReInitialize() { return InitFilter() && IsReady(); }

bool EffectRetouchFoggyAdvanceCell::InitFilter() {
  // Dropped before the base call, so that a failure there leaves these pointers null and IsReady
  // false, rather than old filters beside new ones.
  m_pMaskWarpFilter.reset();
  m_pMergeMaskFilter.reset();
  m_pMaskedMeanBlurFilter.reset();
  m_pDegreeLabelFilter.reset();
  if (!EffectRetouchFoggyBaseCell::InitFilter()) return false;
  auto warp = std::make_shared<ServiceEngine::GLNormalWarpFilter>();
  warp->m_bWarpToRoi = false;
  m_pMaskWarpFilter = SetUpFilter(std::move(warp));
  m_pMergeMaskFilter = SetUpFilter(std::make_shared<GLRetouchFoggyMergeMaskFilter>());
  auto masked = std::make_shared<GLRetouchFoggy1DMeanBlurFilter>();
  // The merge pass puts the skin mask into alpha, and this flag makes the blur weight its samples
  // by it, so pixels off the skin add little or nothing to the mean.
  masked->m_bUseAlphaWeight = true;
  m_pMaskedMeanBlurFilter = SetUpFilter(std::move(masked));
  m_pDegreeLabelFilter = SetUpFilter(std::make_shared<ServiceEngine::GLSingleLabelFilter>());
  // The faces' degrees accumulate over the cleared non-face degree.
  if (m_pDegreeLabelFilter != nullptr) m_pDegreeLabelFilter->m_bClearTarget = false;
  return m_pMaskWarpFilter != nullptr && m_pMergeMaskFilter != nullptr &&
         m_pMaskedMeanBlurFilter != nullptr && m_pDegreeLabelFilter != nullptr;
}

void EffectRetouchFoggyAdvanceCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  AddUniqueIndex(0);
  AddUniqueIndex(2);
  AddUniqueIndex(1);
  AddUniqueIndex(19);
  AddUniqueIndex(45);
}

float EffectRetouchFoggyAdvanceCell::ComputeNonFaceDegree(float frameDegree) const {
  if (m_pDegreeParam == nullptr) return 0.0f;
  return NonFaceDegreeLevel(m_nNonFaceFactorType, m_bEnableFixFactor, m_fNonFaceRefFactor,
                            frameDegree, *m_pDegreeParam);
}

void EffectRetouchFoggyAdvanceCell::GenerateParamControls() {
  GenerateWholeFaceMaterialControls(*this, m_pMaterialInfo, kMaterialKeys,
                                    [this]() { return IsReady(); });

  GenerateNonFaceDegreeControls(*this, &m_nNonFaceFactorType, &m_fNonFaceRefFactor,
                                &m_bEnableFixFactor);
  EffectRetouchFoggyBaseCell::GenerateParamControls();
}

void EffectRetouchFoggyAdvanceCell::DrawFaceMaps(float frameDegree) {
  // The buffers must have been allocated for this frame, and Render must have set the material
  // coordinate and index buffers, which the warp below uses.
  if (m_vecWorkFbos.size() < 5 || m_pDegreeParam == nullptr || m_pDegreeLabelFilter == nullptr ||
      m_pMaskWarpFilter == nullptr) {
    return;
  }
  ServiceEngine::GLFrameBufferObject* faceMasks = m_vecWorkFbos[3];
  ServiceEngine::GLFrameBufferObject* degreeMap = m_vecWorkFbos[4];
  // Both maps are cleared before the face service is looked up, so a frame without faces still
  // hands the process pass defined contents: no face mask and the non-face degree everywhere.
  Clear(faceMasks, 0.0f, 0.0f, 0.0f, 1.0f);
  const float level = ComputeNonFaceDegree(frameDegree);
  Clear(degreeMap, level, level, level, 1.0f);
  ServiceEngine::Face2DService* faces =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetFace2DService() : nullptr;
  if (faces == nullptr) return;
  // The meshes are projected against the frame size while the canvas has the size of the map, so
  // face points in frame pixels land in the right place at whatever scale the maps are.
  const int32_t frameWidth = m_stScaleOpt.m_nCachedWidth;
  const int32_t frameHeight = m_stScaleOpt.m_nCachedHeight;
  for (int32_t i = 0; i < faces->m_nFaceCount; ++i) {
    ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
    if (face == nullptr) continue;
    const float degree = m_pDegreeParam->GetFaceDegree(face);
    // A face whose degree equals the cleared level would draw the value already there, so its mesh
    // is skipped. The point count matters because the triangles index up to point 301, and with
    // fewer they would use points this face did not fill. Neither case skips the material mask
    // below.
    if (degree != level && face->m_nDensePointCount >= kFaceTrianglePointCount) {
      ServiceEngine::GLSingleLabelFilter& label = *m_pDegreeLabelFilter;
      label.SetCanvasSize(degreeMap->m_nWidth, degreeMap->m_nHeight);
      label.SetProjectionSize(frameWidth, frameHeight);
      degreeMap->Bind();
      label.m_fColor[0] = degree;
      label.m_fColor[1] = degree;
      label.m_fColor[2] = degree;
      label.m_fColor[3] = 1.0f;
      label.m_bExternalFBO = true;
      // Hands the points over as a run of floats starting at the first x, so the mesh depends on
      // the point type staying a packed x, y pair.
      label.FilterMeshTriGrid(&face->m_aDensePoints[0].x, m_aFaceTriangles,
                              kFaceTriangleIndexCount);
    }
    if (m_pMaterialInfo == nullptr || !m_pMaterialInfo->CheckData(face)) continue;
    ServiceEngine::GLNormalWarpFilter& warp = *m_pMaskWarpFilter;
    warp.SetCanvasSize(faceMasks->m_nWidth, faceMasks->m_nHeight);
    warp.SetProjectionSize(frameWidth, frameHeight);
    warp.BindMaterial(m_pMaterialInfo->m_pMaterialTexture.get(), 0);
    // The label draw above may have left the degree map bound, so the mask buffer is bound again
    // for every face. m_bExternalFBO tells the filter to draw into the target bound here.
    faceMasks->Bind();
    warp.m_bExternalFBO = true;
    warp.Warp(m_pMaterialInfo->GetFaceVertexBuffer(face), m_pMaterialCoordBuffer,
              m_pMaterialIndexBuffer);
    warp.BindMaterial(nullptr, 0);
  }
}

void EffectRetouchFoggyAdvanceCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree() || !IsReady()) return;
  const float frameDegree = m_pDegreeParam->GetDegree();
  const ServiceEngine::SegmentMaskService* masks = m_pServiceContextRef->GetSegmentMaskService();
  ServiceEngine::GLTexture* skin = masks != nullptr ? masks->GetTexture(kSkinMaskIndex) : nullptr;
  // Without a skin mask, or with a degree of zero or below, the frame stays as it is and no buffer
  // is taken. The negated comparison also turns away a NaN degree.
  if (skin == nullptr || !(frameDegree > 0.0f)) return;
  if (!ComputeProcessSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight) || !AllocWorkFbos()) {
    return;
  }
  ServiceEngine::GLTexture* src = FrontTexture(doubleBuffer);
  m_pMaterialCoordBuffer = m_pMaterialInfo->GetMaterialCoordBuffer();
  m_pMaterialIndexBuffer = m_pMaterialInfo->GetMaterialIndexBuffer();
  const int32_t width = m_stScaleOpt.m_nProcessWidth;
  const int32_t height = m_stScaleOpt.m_nProcessHeight;
  // Must run before buffer 2 is reused below, since both blurs inside it go through that buffer.
  // Its results stay in buffers 0 and 1 until the process pass.
  ComputeMeanAndVariance(src);

  // Scratch 2 stops being scratch here: the frame with the skin mask as alpha, then Mm.
  ServiceEngine::GLFrameBufferObject* merged = m_vecWorkFbos[2];
  ServiceEngine::GLFrameBufferObject* pass = m_vecWorkFbos[3];
  m_pMergeMaskFilter->SetCanvasSize(width, height);
  m_pMergeMaskFilter->BindSource(src, 0);
  m_pMergeMaskFilter->BindMask(skin, 0);
  merged->Bind();
  m_pMergeMaskFilter->m_bExternalFBO = true;
  m_pMergeMaskFilter->FilterWholeCanvasToFBO();
  m_pMergeMaskFilter->BindSource(nullptr, 0);
  m_pMergeMaskFilter->BindMask(nullptr, 0);

  // Blurs vertically from `merged` into `pass`, then horizontally back into `merged`, so no pass
  // samples the texture it draws into. The offset is the interval in texture coordinates: an
  // interval of 2 at a process height of 400 gives 2 / 400 = 0.005.
  GLRetouchFoggy1DMeanBlurFilter& masked = *m_pMaskedMeanBlurFilter;
  masked.SetCanvasSize(width, height);
  masked.m_bExternalFBO = true;
  masked.BindSource(merged->GetTexture(), 0);
  pass->Bind();
  masked.m_fCoordOffset[0] = 0.0f;
  masked.m_fCoordOffset[1] = m_fSampleInterval / static_cast<float>(height);
  masked.FilterWholeCanvasToFBO();
  masked.BindSource(pass->GetTexture(), 0);
  merged->Bind();
  masked.m_fCoordOffset[0] = m_fSampleInterval / static_cast<float>(width);
  masked.m_fCoordOffset[1] = 0.0f;
  masked.FilterWholeCanvasToFBO();
  masked.BindSource(nullptr, 0);

  // Has to follow the masked blur, because it clears buffer 3, which held that blur's vertical
  // pass until now.
  DrawFaceMaps(frameDegree);

  ServiceEngine::GLTexture* protection =
      masks != nullptr ? masks->GetTexture(kProtectionMaskIndex) : nullptr;
  ServiceEngine::GLResourceService* resources = m_pServiceContextRef->GetGLResourceService();
  // Without a protection mask the white texture is bound, so the process pass reads 1 at every
  // pixel of that slot.
  if (protection == nullptr && resources != nullptr) protection = resources->GetWhiteTexture();
  GLRetouchFoggyBaseProcessFilter& process = *m_pProcessFilter;
  // The process pass draws at the full frame size, while the work buffers it samples have the
  // process size. Source slots 1 to 4 take mean, variance, skin-weighted mean and degree map; mask
  // slots 0 to 2 take skin, face masks and protection.
  process.SetCanvasSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight);
  process.m_fSharpnessAlpha = SharpnessAlpha(frameDegree);
  process.BindSource(m_vecWorkFbos[0]->GetTexture(), 1);
  process.BindSource(m_vecWorkFbos[1]->GetTexture(), 2);
  process.BindSource(merged->GetTexture(), 3);
  process.BindSource(m_vecWorkFbos[4]->GetTexture(), 4);
  process.BindMask(skin, 0);
  process.BindMask(m_vecWorkFbos[3]->GetTexture(), 1);
  process.BindMask(protection, 2);
  // Swaps only after a draw that ran, so an invalid front never turns the back into the frame.
  DrawWholeFrame(process, *doubleBuffer);

  // The buffers belong to the material, so the pointers are dropped with the frame. Filter
  // textures are cleared before the work buffers go back, so that no filter keeps a texture that
  // another user of the pool may then draw into.
  m_pMaterialCoordBuffer = nullptr;
  m_pMaterialIndexBuffer = nullptr;
  ClearFilterTextures();
  RecycleWorkFbos();
}

}  // namespace EffectEngine

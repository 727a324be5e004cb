/*
 * Retouches faces one at a time, each inside its own scissor rectangle and weighted by a material
 * mask warped onto that face. Render checks the material, the filters and the faces, takes the
 * work buffers and clears them, then calls RenderFace for each face whose degree and data pass.
 * RenderFace runs luma, box, guide and mean steps, warps the mask into the second half buffer, and
 * draws the result into the front buffer. All faces share the same work buffers, so one face must
 * be finished before the next begins. The mask channel is fixed when the process filter is made,
 * so changing it means making a new filter.
 */
#include "effect/retouch/EffectRetouchTextureFaceMaterialCell.h"

#include <GLES3/gl32.h>

#include <utility>

#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/retouch/GLRetouchTextureProcessWithMaskFilter.h"
#include "effect/retouch/WholeFaceMaterialInfo.h"
#include "service/core/Face2DService.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLNormalWarpFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLUtils.h"

namespace EffectEngine {

namespace {

constexpr int32_t kMoleMask = 19;
// The parameter controls use this wider set; Read and Write pass the model version and neck keys
// without kMaterialKeySaveOrgData.
constexpr uint32_t kMaterialKeys =
    kMaterialKeyModelVersion | kMaterialKeyContainNeck | kMaterialKeySaveOrgData;

// Leaves the buffer bound and the clear colour changed. glClear obeys the scissor, so a caller
// that wants the whole buffer cleared must have the scissor off.
void Clear(ServiceEngine::GLFrameBufferObject* fbo, float r, float g, float b, float a) {
  if (fbo == nullptr || !fbo->IsValid() || !fbo->Bind()) return;
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT);
}

// A face rectangle (x, y, width, height) scaled per axis and grown by 5 pixels each side.
void ScaledScissor(const LVCore::Rect_<float>& rect, const float scale[2]) {
  // The margin is in target pixels, added after scaling. With x 100, width 200 and scale 0.5 the
  // box starts at 45 and is 110 wide, so it covers 45 to 155 around the scaled face at 50 to 150.
  // The casts drop the fraction.
  ServiceEngine::GLUtils::EnableScissor(static_cast<int>(scale[0] * rect.x - 5.0f),
                                        static_cast<int>(scale[1] * rect.y - 5.0f),
                                        static_cast<int>(scale[0] * rect.width + 10.0f),
                                        static_cast<int>(scale[1] * rect.height + 10.0f));
}

}  // namespace

EffectRetouchTextureFaceMaterialCell::EffectRetouchTextureFaceMaterialCell() {
  m_strType = "FaceMaterial";
  // RenderFace draws the warped mask into the second half buffer, so this must be set before the
  // work buffers are allocated.
  m_bUseSecondHalfBuffer = true;
}

EffectRetouchTextureFaceMaterialCell::~EffectRetouchTextureFaceMaterialCell() {
  RecycleWorkBuffers();
}

void EffectRetouchTextureFaceMaterialCell::Read(const LVCore::lv_json& json,
                                                const std::string& directory) {
  EffectRetouchTextureBaseCell::Read(json, directory);
  m_pMaterialInfo = ReadWholeFaceMaterial(json, directory, m_pServiceContextRef,
                                          kMaterialKeyModelVersion | kMaterialKeyContainNeck);
  ReadJsonInt(json, "ChannelType", m_nMaskChannelType);
  FinishCellRead(*this);
}

void EffectRetouchTextureFaceMaterialCell::Write(LVCore::lv_json& json,
                                                 const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  json["Type"] = m_strType;
  if (m_pMaterialInfo != nullptr) {
    WriteWholeFaceMaterial(*m_pMaterialInfo, json, outputDirectory,
                           kMaterialKeyModelVersion | kMaterialKeyContainNeck);
  }
  json["ChannelType"] = m_nMaskChannelType;
  EffectRetouchTextureBaseCell::Write(json, outputDirectory);
}

void EffectRetouchTextureFaceMaterialCell::DeclareRequireData() {
  m_vecRequireDataIndex.clear();
  for (int32_t item : {0, 2, 1, 45}) AddUniqueIndex(item);
}

// The channel type is copied into the filter before its Initialize. A later change of
// m_nMaskChannelType does not reach an existing filter, which is why the channel control calls
// this again.
std::shared_ptr<GLRetouchTextureProcessWithMaskFilter>
EffectRetouchTextureFaceMaterialCell::MakeProcessFilter() const {
  auto filter = std::make_shared<GLRetouchTextureProcessWithMaskFilter>();
  filter->m_pServiceContextRef = m_pServiceContextRef;
  filter->SetForceDisableFBOFetch(m_bForceDisableFBOFetch);
  filter->m_nMaskChannelType = m_nMaskChannelType;
  if (!filter->Initialize()) return nullptr;
  return filter;
}

bool EffectRetouchTextureFaceMaterialCell::InitializeFilters() {
  if (!EffectRetouchTextureBaseCell::InitializeFilters()) return false;
  m_pWarpFilter = MakeFilter<ServiceEngine::GLNormalWarpFilter>();
  m_pProcessFilter = MakeProcessFilter();
  return m_pWarpFilter != nullptr && m_pProcessFilter != nullptr;
}

// Does not look at m_bIsInit; the channel control uses this result to set that flag anew.
bool EffectRetouchTextureFaceMaterialCell::IsReady() const {
  return m_pLumaFilter && m_pBoxFilter && m_pGuideFilter && m_pMeanFilter && m_pWarpFilter &&
         m_pProcessFilter && m_pDegreeParam && m_pMaterialInfo && m_pMaterialInfo->m_bIsInit;
}

bool EffectRetouchTextureFaceMaterialCell::Initialize() {
  if (m_bIsInit) return true;
  // The outcome is read from the record's own m_bIsInit below, not from a return value here.
  if (m_pMaterialInfo != nullptr) m_pMaterialInfo->Initialize();
  // The degree is tested first, so no filter is made without it. If the material is absent or not
  // initialised, the cell stays uninitialised and the next call makes the filters again.
  if (m_pDegreeParam != nullptr && InitializeFilters() && m_pMaterialInfo != nullptr &&
      m_pMaterialInfo->m_bIsInit) {
    m_bIsInit = true;
  }
  return m_bIsInit;
}

bool EffectRetouchTextureFaceMaterialCell::ReInitialize() {
  // Initialize returns at once while the flag is set, so it has to be dropped for the material and
  // the filters to be gone through again.
  m_bIsInit = false;
  return Initialize();
}

void EffectRetouchTextureFaceMaterialCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bEnable || !HasActiveDegree()) return;
  if (!m_bIsInit || !IsReady()) return;
  ServiceEngine::Face2DService* faces = m_pServiceContextRef->GetFace2DService();
  if (faces == nullptr || faces->m_nFaceCount <= 0) return;
  // A material that includes the neck needs the neck mesh; without it no face is drawn in this
  // frame.
  if (m_pMaterialInfo->m_bContainNeck && !faces->CheckFaceNeckMeshBuf()) return;
  if (!SetProcessSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight) || !AllocWorkBuffers()) {
    return;
  }
  // Borrowed from the material record for the length of this call and set back to null below.
  // RenderFace reads them, so they must be set before the loop.
  m_pMaterialCoordBuffer = m_pMaterialInfo->GetMaterialCoordBuffer();
  m_pMaterialIndexBuffer = m_pMaterialInfo->GetMaterialIndexBuffer();
  // The face steps write only inside their scissors, so without this the rest of each buffer would
  // keep old contents that a filter could sample near a rectangle's edge. The second half buffer
  // is not in the list because RenderFace clears it for each face.
  for (ServiceEngine::GLFrameBufferObject* fbo : {m_pHalfFbo, m_pBoxFbo, m_pGuideFbo, m_pMeanFbo}) {
    Clear(fbo, 0.0f, 0.0f, 0.0f, 0.0f);
  }
  const float frameWidth = static_cast<float>(m_nFrameWidth);
  const float frameHeight = static_cast<float>(m_nFrameHeight);
  // Taken from the real buffer sizes, so any rounding of those sizes is included. A frame 1000
  // wide with a half buffer 500 wide gives 0.5.
  const float halfScale[2] = {static_cast<float>(m_pHalfFbo->m_nWidth) / frameWidth,
                              static_cast<float>(m_pHalfFbo->m_nHeight) / frameHeight};
  const float reducedScale[2] = {static_cast<float>(m_nReducedWidth) / frameWidth,
                                 static_cast<float>(m_nReducedHeight) / frameHeight};
  for (int32_t i = 0; i < faces->m_nFaceCount; ++i) {
    ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
    if (face == nullptr) continue;
    const float degree = m_pDegreeParam->GetFaceDegree(face);
    // Skips this face alone; the loop goes on with the others. The degree tested is the face's
    // own, not the frame's.
    if (degree < kMinDegree || !m_pMaterialInfo->CheckData(face)) continue;
    RenderFace(face, degree, *doubleBuffer, halfScale, reducedScale);
  }
  // The filters let go of the textures before RecycleWorkBuffers gives the buffers back.
  ClearFilterSlots();
  m_pMaterialCoordBuffer = nullptr;
  m_pMaterialIndexBuffer = nullptr;
  RecycleWorkBuffers();
}

void EffectRetouchTextureFaceMaterialCell::RenderFace(ServiceEngine::Face2DInfo* face, float degree,
                                                      ServiceEngine::GLDoubleBuffer& frame,
                                                      const float halfScale[2],
                                                      const float reducedScale[2]) {
  // In frame pixels; each scissor below scales it to its own target.
  const LVCore::Rect_<float> rect = m_pMaterialInfo->GetFaceRoiRect(face);
  const float reach = m_fSharpInterval;

  ScaledScissor(rect, halfScale);
  LumaStep(frame.m_bFrontBound ? frame.m_pFrontFBO : nullptr, m_pHalfFbo);
  ServiceEngine::GLUtils::DisableScissor();

  // One scissor serves the box, guide and mean steps, since they all draw at the reduced size.
  // Each step reads what the one before it wrote, so their order is fixed.
  ScaledScissor(rect, reducedScale);
  BoxStep(m_pHalfFbo->GetTexture(), m_pBoxFbo);
  GuideStep(m_pBoxFbo->GetTexture(), m_pGuideFbo);
  MeanStep(m_pGuideFbo->GetTexture(), m_pMeanFbo);
  ServiceEngine::GLUtils::DisableScissor();

  // The face's material mask over the whole second half buffer.
  Clear(m_pSecondHalfFbo, 0.0f, 0.0f, 0.0f, 1.0f);
  ServiceEngine::GLNormalWarpFilter& warp = *m_pWarpFilter;
  // The canvas takes the size of the half buffer being drawn into, while the projection keeps the
  // size of the frame.
  warp.SetCanvasSize(m_pSecondHalfFbo->m_nWidth, m_pSecondHalfFbo->m_nHeight);
  warp.SetProjectionSize(m_nFrameWidth, m_nFrameHeight);
  warp.BindMaterial(m_pMaterialInfo->m_pMaterialTexture.get(), 0);
  // The warp draws into the buffer bound just below instead of one of its own, so it is skipped
  // when the bind fails.
  warp.m_bExternalFBO = true;
  if (m_pSecondHalfFbo->Bind()) {
    warp.Warp(m_pMaterialInfo->GetFaceVertexBuffer(face), m_pMaterialCoordBuffer,
              m_pMaterialIndexBuffer);
  }

  const ServiceEngine::SegmentMaskService* masks = m_pServiceContextRef->GetSegmentMaskService();
  ServiceEngine::GLTexture* mole = masks != nullptr ? masks->GetTexture(kMoleMask) : nullptr;
  if (mole == nullptr) mole = m_pServiceContextRef->GetGLResourceService()->GetWhiteTexture();

  // The process draw reaches 1 + reach pixels below the rectangle on both axes.
  const float scissor[4] = {rect.x - 1.0f - reach, rect.y - 1.0f - reach, rect.width + 1.0f + reach,
                            rect.height + 1.0f + reach};
  GLRetouchTextureProcessWithMaskFilter& process = *m_pProcessFilter;
  // With framebuffer fetch the shader reads the pixel already in the target. Without it the frame
  // must be copied first, because a texture cannot be safely sampled while it is being drawn into.
  // The copy is made for each face, so a later face sees the earlier ones' result.
  if (!process.m_bUseFBOFetch) {
    // The copy covers the scissored draw too, so no old back pixel can reach the frame.
    frame.ResetRegion();
    frame.ExtendRegion(rect.x, rect.y, rect.x + rect.width, rect.y + rect.height, m_nFrameWidth,
                       m_nFrameHeight);
    frame.ExtendRegion(scissor[0], scissor[1], scissor[0] + scissor[2], scissor[1] + scissor[3],
                       m_nFrameWidth, m_nFrameHeight);
    frame.CopyRegionToBack();
    process.BindSource(frame.m_bIsValid ? frame.m_pBackTexture : nullptr, 0);
  }
  // The warped mask does not carry the degree, so the face's degree is passed as the strength too.
  PrepareProcessFilter(process, degree, degree);
  process.BindMask(m_pSecondHalfFbo->GetTexture(), 0);
  process.BindMask(mole, 1);

  // With x 100, width 200 and m_fSharpInterval 2 the scissor starts at 97 and is 203 wide, so it
  // ends at 300, the rectangle's own right edge.
  ServiceEngine::GLUtils::EnableScissor(scissor);
  process.m_bExternalFBO = true;
  if (frame.BindFront()) {
    process.FilterWholeCanvasToFBO();
    frame.UnbindFront();
  }
  // Has to be off again before the next face, whose clear of the second half buffer must reach all
  // of it.
  ServiceEngine::GLUtils::DisableScissor();
}

void EffectRetouchTextureFaceMaterialCell::ClearFilterSlots() {
  if (m_pWarpFilter) m_pWarpFilter->BindMaterial(nullptr, 0);
  if (m_pProcessFilter) {
    for (int slot = 0; slot < 3; ++slot) m_pProcessFilter->BindSource(nullptr, slot);
    m_pProcessFilter->BindMask(nullptr, 0);
    m_pProcessFilter->BindMask(nullptr, 1);
  }
}

void EffectRetouchTextureFaceMaterialCell::GenerateParamControls() {
  GenerateWholeFaceMaterialControls(*this, m_pMaterialInfo, kMaterialKeys,
                                    [this]() { return IsReady(); });

  auto comboOwned = std::make_unique<ParamComboBoxControl>();
  // The raw pointer stays valid after the move below, since moving a unique_ptr does not move the
  // control. The dispatch function relies on the control still existing when it runs.
  ParamComboBoxControl* channel = comboOwned.get();
  channel->SetLabel("遮罩通道");
  const ServiceEngine::GLProgramService* programs =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLProgramService() : nullptr;
  // Without a program service the list simply stays empty.
  if (programs != nullptr) {
    for (const auto& entry : programs->m_mapChannelTypeDefine) {
      channel->AddItem(entry.first, entry.second, true);
    }
  }
  channel->SetDefaultValue(m_nMaskChannelType);
  channel->SetDispatchFunction([this, channel]() {
    m_nMaskChannelType = channel->GetCurrentValue();
    m_pProcessFilter = MakeProcessFilter();
    // If the new filter cannot initialise, m_pProcessFilter is null and this becomes false, so
    // Render draws nothing until Initialize succeeds.
    m_bIsInit = IsReady();
  });
  AddParamControl(std::move(comboOwned));

  EffectRetouchTextureBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine

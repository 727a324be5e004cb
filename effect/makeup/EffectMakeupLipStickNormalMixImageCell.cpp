/*
 * Lays a material image over the lips of each face with a selectable blend mode, optionally
 * limited by a lip or face-parsing mask. Initialize makes the filter first and loads the material
 * afterwards, which works because the filter depends only on the mask choice, the form and the
 * blend mode. Render binds the image once, then passes callbacks to the base class, which walks
 * the faces and has each one prepared and drawn in turn.
 */
#include "effect/makeup/EffectMakeupLipStickNormalMixImageCell.h"

#include <memory>
#include <utility>

#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/ParamControl.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "service/core/ServiceContext.h"
#include "service/face/LipMeshInfo.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLVertexBufferObject.h"

namespace EffectEngine {

namespace {

// Pooled vertex buffers of two floats a vertex.
constexpr ServiceEngine::VertexBufferObjectType kLipVboType = 8;

}  // namespace

EffectMakeupLipStickNormalMixImageCell::EffectMakeupLipStickNormalMixImageCell() {
  m_strType = "Image";
}

EffectMakeupLipStickNormalMixImageCell::~EffectMakeupLipStickNormalMixImageCell() {
  // The filter is released before the buffer, the reverse of what default member destruction would
  // do.
  m_pFilter.reset();
  m_pVbo.reset();
}

void EffectMakeupLipStickNormalMixImageCell::Read(const LVCore::lv_json& json,
                                                  const std::string& directory) {
  EffectMakeupLipStickNormalBaseCell::Read(json, directory);
  ReadJsonInt(json, "BlendType", m_nBlendType);
  // Has to come before FinishCellRead, because the flags decide which face data the cell declares.
  UpdateSwitchState();
  FinishCellRead(*this);
}

void EffectMakeupLipStickNormalMixImageCell::Write(LVCore::lv_json& json,
                                                   const std::string& outputDirectory) {
  // Tested here as well as in the base so that a disabled cell does not leave its name, type and
  // blend keys behind.
  if (!m_bEnable) return;
  json["EffectName"] = m_strEffectName;
  json["Type"] = m_strType;
  json["BlendType"] = m_nBlendType;
  EffectMakeupLipStickNormalBaseCell::Write(json, outputDirectory);
}

bool EffectMakeupLipStickNormalMixImageCell::Initialize() {
  if (m_bIsInit) return true;
  GetRefineRoiRect();
  // Requested only once: if a later step fails, the next call finds the buffer still held.
  if (m_pVbo == nullptr && m_pServiceContextRef != nullptr &&
      m_pServiceContextRef->GetGLResourceService() != nullptr) {
    m_pVbo = m_pServiceContextRef->GetGLResourceService()->GenIsolateVboAsSharedPtr(kLipVboType);
  }
  if (m_pDegreeParam == nullptr || !InitFilter()) return false;
  // All three conditions must hold. Otherwise m_bIsInit stays false, nothing is drawn, and a later
  // call tries again.
  m_bIsInit = LoadMaterial() && m_pVbo != nullptr && !m_vecMaterialTextures.empty();
  return m_bIsInit;
}

bool EffectMakeupLipStickNormalMixImageCell::InitFilter() {
  // A mask form the cell does not know keeps the filter it has, set up again.
  return SetUpMakeupFilter(MakeMakeupImageLayerFilter(FilterRegionCode(), m_nFaceParsingMaskType),
                           m_pFilter, m_pServiceContextRef, m_bForceDisableFBOFetch,
                           [this](ServiceEngine::GLBlendImageLayerBaseFilter& filter) {
                             // This is the one place where the blend mode reaches the filter, so a
                             // changed m_nBlendType has no effect until InitFilter runs again.
                             filter.m_nBlendMode = m_nBlendType;
                             return true;
                           });
}

void EffectMakeupLipStickNormalMixImageCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (m_pFilter == nullptr || !ShouldRender(doubleBuffer)) return;
  ServiceEngine::GLBlendImageLayerBaseFilter& filter = *m_pFilter;
  filter.SetCanvasSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight);
  // An empty list binds null explicitly, so no texture from an earlier frame stays attached.
  filter.BindMaterial(m_vecMaterialTextures.empty() ? nullptr : m_vecMaterialTextures[0].get(),
                      0);
  auto* roi = dynamic_cast<ServiceEngine::GLBlendImageLayerWithFaceParsingRoiMaskFilter*>(&filter);
  // Region code 0 and above means a mask is expected. Option 3 gives 0 and is masked; options 0, 1
  // and 2 give -1 and are not.
  const bool masked = FilterRegionCode() >= 0;
  LipDraw draw;
  draw.filter = &filter;
  // A parsing form outside 0 to 2 is drawn with the unwarped texture and its matrix, unlike in the
  // look-up variant, which leaves the mask null.
  draw.unknownFormAsNoWarp = true;
  draw.prepare = [&](const LipFace& face, float strength) {
    // The material is bound separately and takes no mask slot here, so the face's mask goes into
    // slot 0. It is bound again for each face because it can differ between them.
    if (masked) filter.BindMask(face.mask, 0);
    if (roi != nullptr && face.hasMatrix) {
      for (int k = 0; k < 9; ++k) roi->m_fMaskMatrix[k] = face.matrix[k];
    }
    filter.m_fAlpha = strength;
  };
  draw.drawMesh = [&](const LipFace& face) {
    filter.FilterMeshTriGrid(face.lips->GetPositionBuffer(), face.templateCoords,
                             masked ? face.maskCoords : nullptr, nullptr, face.elements);
  };
  // The captured locals outlive this call, and the callbacks are not used after it.
  RenderLipFaces(*doubleBuffer, draw);
}

void EffectMakeupLipStickNormalMixImageCell::GenerateParamControls() {
  AddMakeupComboControl(*this, "妆容部位", "MakeUpPart", {{0, "通用-唇彩妆容"}}, 0, nullptr)
      ->SetEnabled(false);
  AddMakeupComboControl(*this, "处理类型", "ProcessType", {{0, "素材图层叠加"}}, 0, nullptr)
      ->SetEnabled(false);
  AddMakeupBlendTypeControl(*this, m_nBlendType, [this](int32_t value) {
    m_nBlendType = value;
    // Rerunning the filter setup carries the new blend mode over, and its result decides whether
    // the cell keeps drawing.
    m_bIsInit = InitFilter();
  });
  EffectMakeupLipStickNormalBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine

/*
 * Recolours the lips of each face through a look-up image, limited by a mask image and, when
 * chosen, by a second mask belonging to the face. Initialize loads the materials before making the
 * filter, because InitFilter picks the table layout from the size of the second one. Render binds
 * both materials once, then gives the base class two callbacks: one sets the per-face mask, matrix
 * and strength, the other draws the lip mesh.
 */
#include "effect/makeup/EffectMakeupLipStickNormalLutCell.h"

#include <memory>
#include <utility>

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/ParamControl.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "service/core/ServiceContext.h"
#include "service/face/LipMeshInfo.h"
#include "service/filter/GLNormalLutWithMaskFilter.h"
#include "service/filter/GLNormalLutWithTwoMaskFilter.h"
#include "service/filter/GLNormalLutWithTwoMaskWithFaceParsingFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLVertexBufferObject.h"

namespace EffectEngine {

namespace {

// Pooled vertex buffers of two floats a vertex.
constexpr ServiceEngine::VertexBufferObjectType kLipVboType = 8;

}  // namespace

EffectMakeupLipStickNormalLutCell::EffectMakeupLipStickNormalLutCell() { m_strType = "Lut"; }

EffectMakeupLipStickNormalLutCell::~EffectMakeupLipStickNormalLutCell() {
  // Reset by hand so that the filter goes before the buffer; members left to themselves are
  // destroyed in reverse order of declaration, m_pVbo first.
  m_pFilter.reset();
  m_pVbo.reset();
}

void EffectMakeupLipStickNormalLutCell::Read(const LVCore::lv_json& json,
                                             const std::string& directory) {
  EffectMakeupLipStickNormalBaseCell::Read(json, directory);
  // The flags must match the option just read before the read is finished, since the face data
  // declared for the cell depends on them.
  UpdateSwitchState();
  FinishCellRead(*this);
}

void EffectMakeupLipStickNormalLutCell::Write(LVCore::lv_json& json,
                                              const std::string& outputDirectory) {
  // The base tests this too, but only after the keys below would have been written.
  if (!m_bEnable) return;
  json["EffectName"] = m_strEffectName;
  json["Type"] = m_strType;
  EffectMakeupLipStickNormalBaseCell::Write(json, outputDirectory);
}

bool EffectMakeupLipStickNormalLutCell::Initialize() {
  if (m_bIsInit) return true;
  GetRefineRoiRect();
  // Both images are required: entry 0 is bound as the mask and entry 1 as the look-up table.
  if (!LoadMaterial() || m_vecMaterialTextures.size() < 2) {
    LV_LOGE(LV_TAG_SERVICE, "EffectMakeupLipStickNormalLutCell::%s:: LoadMaterial return false!",
            "Initialize");
    return false;
  }
  // A buffer obtained by an earlier attempt that failed later on is kept, not requested again.
  if (m_pVbo == nullptr && m_pServiceContextRef != nullptr &&
      m_pServiceContextRef->GetGLResourceService() != nullptr) {
    m_pVbo = m_pServiceContextRef->GetGLResourceService()->GenIsolateVboAsSharedPtr(kLipVboType);
  }
  if (m_pDegreeParam == nullptr) return false;
  m_bIsInit = InitFilter() && m_pVbo != nullptr;
  return m_bIsInit;
}

bool EffectMakeupLipStickNormalLutCell::InitFilter() {
  const ServiceEngine::GLTexture* lut =
      m_vecMaterialTextures.size() < 2 ? nullptr : m_vecMaterialTextures[1].get();
  // A mask form the cell does not know keeps the filter it has, set up again.
  return SetUpMakeupFilter(
      MakeMakeupTwoMaskFilter<ServiceEngine::GLNormalLutBaseFilter,
                              ServiceEngine::GLNormalLutWithMaskFilter,
                              ServiceEngine::GLNormalLutWithTwoMaskFilter,
                              ServiceEngine::GLNormalLutWithTwoMaskWithFaceParsingFilter>(
          FilterRegionCode(), m_nFaceParsingMaskType),
      m_pFilter, m_pServiceContextRef, m_bForceDisableFBOFetch,
                           [lut](ServiceEngine::GLNormalLutBaseFilter& filter) {
                             // Without the look-up image there is no size to derive a layout from,
                             // so the setup reports failure.
                             if (lut == nullptr) return false;
                             filter.m_nLutType =
                                 ServiceEngine::GetNormalLutType(lut->m_nWidth, lut->m_nHeight);
                             return true;
                           });
}

void EffectMakeupLipStickNormalLutCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  // The size test protects the two indexed accesses below, and ShouldRender comes last because its
  // data check can log.
  if (m_pFilter == nullptr || m_vecMaterialTextures.size() < 2 || !ShouldRender(doubleBuffer)) {
    return;
  }
  ServiceEngine::GLNormalLutBaseFilter& filter = *m_pFilter;
  filter.SetCanvasSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight);
  // Mask slot 0 holds the material mask for the whole frame; slot 1 is left for the mask of each
  // face.
  filter.BindMask(m_vecMaterialTextures[0].get(), 0);
  filter.BindMaterial(m_vecMaterialTextures[1].get(), 0);
  auto* parsing = dynamic_cast<ServiceEngine::GLNormalLutWithTwoMaskWithFaceParsingFilter*>(&filter);
  // The filter's real type decides whether a second mask is passed, not the mask option, because
  // an unknown form keeps the earlier filter.
  const bool masked = dynamic_cast<ServiceEngine::GLNormalLutWithTwoMaskFilter*>(&filter) != nullptr;
  LipDraw draw;
  draw.filter = &filter;
  draw.unknownFormAsNoWarp = false;
  // Called for each face just before its mesh is drawn. Filter state persists between faces, so
  // the mask and the alpha are set every time.
  draw.prepare = [&](const LipFace& face, float strength) {
    if (masked) filter.BindMask(face.mask, 1);
    if (parsing != nullptr && face.hasMatrix) {
      for (int k = 0; k < 9; ++k) parsing->m_fMaskMatrix[k] = face.matrix[k];
    }
    filter.m_fAlpha = strength;
  };
  draw.drawMesh = [&](const LipFace& face) {
    filter.FilterMeshTriGrid(face.lips->GetPositionBuffer(), face.templateCoords,
                             masked ? face.maskCoords : nullptr, face.elements);
  };
  // The callbacks capture locals by reference. That holds because RenderLipFaces finishes with
  // them before it returns.
  RenderLipFaces(*doubleBuffer, draw);
}

void EffectMakeupLipStickNormalLutCell::GenerateParamControls() {
  // A single fixed choice with no callback, shown disabled: it informs the user and changes no
  // state.
  AddMakeupComboControl(*this, "妆容部位", "MakeUpPart", {{0, "通用-唇彩妆容"}}, 0, nullptr)
      ->SetEnabled(false);
  AddMakeupComboControl(*this, "处理类型", "ProcessType", {{0, "基准图映射(素材作为蒙版)"}}, 0,
                        nullptr)
      ->SetEnabled(false);
  EffectMakeupLipStickNormalBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine

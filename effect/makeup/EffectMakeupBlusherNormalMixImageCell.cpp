/*
 * Lays the blusher material over the faces with one image-layer filter, while the base supplies
 * the material textures, the render test and the face loop. Read stores the blend type and
 * InitFilter hands it on when the filter is made, so Render does nothing until a filter exists.
 * Render sets what holds for the whole frame, then gives RenderBlushFaces two callbacks through
 * which strength and mesh reach the filter.
 */
#include "effect/makeup/EffectMakeupBlusherNormalMixImageCell.h"

#include <memory>
#include <utility>

#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/ParamControl.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "service/face/Face2DInfo.h"
#include "service/face/WholeFaceRoiMeshBufferInfo.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

EffectMakeupBlusherNormalMixImageCell::EffectMakeupBlusherNormalMixImageCell() {
  m_strType = "Image";
}

EffectMakeupBlusherNormalMixImageCell::~EffectMakeupBlusherNormalMixImageCell() {
  m_pFilter.reset();
}

void EffectMakeupBlusherNormalMixImageCell::Read(const LVCore::lv_json& json,
                                                 const std::string& directory) {
  EffectMakeupBlusherNormalBaseCell::Read(json, directory);
  ReadJsonInt(json, "BlendType", m_nBlendType);
  // Runs once the base's keys and the blend type are stored, so the switches are worked out from
  // the values just read.
  UpdateSwitchState();
  FinishCellRead(*this);
}

void EffectMakeupBlusherNormalMixImageCell::Write(LVCore::lv_json& json,
                                                  const std::string& outputDirectory) {
  // A disabled cell leaves json untouched, its name and type included.
  if (!m_bEnable) return;
  json["EffectName"] = m_strEffectName;
  json["Type"] = m_strType;
  json["BlendType"] = m_nBlendType;
  EffectMakeupBlusherNormalBaseCell::Write(json, outputDirectory);
}

bool EffectMakeupBlusherNormalMixImageCell::Initialize() { return InitializeBlush(); }

bool EffectMakeupBlusherNormalMixImageCell::InitFilter() {
  // A mask choice whose filter form is unknown keeps the filter it has, set up again.
  return SetUpBlendFilter(MakeMakeupImageLayerFilter(GetMaskRegionCode(), MaskFilterForm()), m_pFilter,
                          m_nBlendType);
}

void EffectMakeupBlusherNormalMixImageCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (m_pFilter == nullptr || !ShouldRender(doubleBuffer)) return;
  ServiceEngine::GLBlendImageLayerBaseFilter& filter = *m_pFilter;
  filter.SetCanvasSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight);
  filter.BindMaterial(m_vecMaterialTextures.empty() ? nullptr : m_vecMaterialTextures[0].get(),
                      0);
  BlushDraw draw;
  draw.filter = &filter;
  draw.maskSlot = 0;
  // Only the face-parsing ROI filter is asked for a mask matrix; with another filter
  // draw.maskMatrix stays as BlushDraw starts it.
  if (auto* roi =
          dynamic_cast<ServiceEngine::GLBlendImageLayerWithFaceParsingRoiMaskFilter*>(&filter)) {
    draw.maskMatrix = roi->m_fMaskMatrix;
  }
  // Both callbacks hold the filter by reference, so draw must not be kept beyond this call.
  draw.setStrength = [&filter](float strength) { filter.m_fAlpha = strength; };
  draw.drawMesh = [&filter](ServiceEngine::Face2DInfo& face,
                            ServiceEngine::WholeFaceRoiMeshBufferInfo& mesh) {
    filter.FilterMeshTriGrid(face.GetDensePointBuffer(), mesh.GetVertexBuffer(),
                             face.GetDenseNormalizedBuffer(), nullptr, mesh.GetElementBuffer());
  };
  RenderBlushFaces(*doubleBuffer, draw);
}

void EffectMakeupBlusherNormalMixImageCell::GenerateParamControls() {
  // This combo and the next hold a single item and are disabled, so they only show the kind of
  // cell and need no callback.
  AddMakeupComboControl(*this, "妆容部位", "MakeUpPart", {{0, "通用-腮红妆容"}}, 0, nullptr)
      ->SetEnabled(false);
  AddMakeupComboControl(*this, "处理类型", "ProcessType", {{0, "素材图层叠加"}}, 0, nullptr)
      ->SetEnabled(false);
  AddMakeupBlendTypeControl(*this, m_nBlendType, [this](int32_t value) {
    // Stored before the rebuild because InitFilter reads the blend type from this field.
    m_nBlendType = value;
    RebuildFilter();
  });
  EffectMakeupBlusherNormalBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine

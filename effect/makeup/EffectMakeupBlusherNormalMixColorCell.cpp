/*
 * Draws blush as one flat colour whose shape comes from the first material image, used as a mask.
 * The base class reads the shared keys, prepares meshes and textures and walks the faces; this
 * class adds the colour and blend type, picks the filter and hands the base two callbacks, one for
 * the weight and one for the mesh draw. The colour is passed to the filter on every frame, while
 * the blend type is fixed when the filter is set up and needs a rebuild after a change.
 */
#include "effect/makeup/EffectMakeupBlusherNormalMixColorCell.h"

#include <cmath>
#include <memory>
#include <utility>

#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/ParamControl.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "service/face/Face2DInfo.h"
#include "service/face/WholeFaceRoiMeshBufferInfo.h"
#include "service/filter/GLBlendColorLayerFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

namespace {

constexpr const char* kClassName = "EffectMakeupBlusherNormalMixColorCell";

}  // namespace

EffectMakeupBlusherNormalMixColorCell::EffectMakeupBlusherNormalMixColorCell() {
  m_strType = "Color";
}

EffectMakeupBlusherNormalMixColorCell::~EffectMakeupBlusherNormalMixColorCell() {
  m_pFilter.reset();
}

void EffectMakeupBlusherNormalMixColorCell::Read(const LVCore::lv_json& json,
                                                 const std::string& directory) {
  EffectMakeupBlusherNormalBaseCell::Read(json, directory);
  ReadJsonInt(json, "BlendType", m_nBlendType);
  ReadMakeupMixColor(json, kClassName, m_fMixColor);
  // Needs the mask choice, occlusion list and force flag, all read by now, and has to precede
  // FinishCellRead, since the face data to declare depends on the flags.
  UpdateSwitchState();
  FinishCellRead(*this);
}

void EffectMakeupBlusherNormalMixColorCell::Write(LVCore::lv_json& json,
                                                  const std::string& outputDirectory) {
  // The base makes the same test, but only after the keys below are written; without this one a
  // disabled cell would still leave them in the output.
  if (!m_bEnable) return;
  json["EffectName"] = m_strEffectName;
  json["Type"] = m_strType;
  json["BlendType"] = m_nBlendType;
  json["MixColor"] = MakeupMixColorJson(m_fMixColor);
  EffectMakeupBlusherNormalBaseCell::Write(json, outputDirectory);
}

bool EffectMakeupBlusherNormalMixColorCell::Initialize() { return InitializeBlush(); }

// No mask gives region code -1, the skin mask gives code 0 with form 0, and choice 4 with form 2
// gives code 2 with form 2.
bool EffectMakeupBlusherNormalMixColorCell::InitFilter() {
  // A mask choice whose filter form is unknown keeps the filter it has, set up again.
  return SetUpBlendFilter(
      MakeMakeupTwoMaskFilter<ServiceEngine::GLBlendColorLayerBaseFilter,
                              ServiceEngine::GLBlendColorLayerWithMaskFilter,
                              ServiceEngine::GLBlendColorLayerWithTwoMaskFilter,
                              ServiceEngine::GLBlendColorLayerWithTwoMaskFilterWithRoiFaceParsing>(
          GetMaskRegionCode(), MaskFilterForm()),
      m_pFilter, m_nBlendType);
}

void EffectMakeupBlusherNormalMixColorCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (m_pFilter == nullptr || !ShouldRender(doubleBuffer)) return;
  ServiceEngine::GLBlendColorLayerBaseFilter& filter = *m_pFilter;
  filter.SetCanvasSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight);
  // Copied on every frame, so a colour picked in the controls shows without a new filter.
  for (int c = 0; c < 3; ++c) filter.m_fMixColor[c] = m_fMixColor[c];
  // Slot 0 holds the material, which leaves slot 1 for the skin or face-parsing mask that
  // RenderBlushFaces binds.
  filter.BindMask(m_vecMaterialTextures.empty() ? nullptr : m_vecMaterialTextures[0].get(), 0);
  BlushDraw draw;
  draw.filter = &filter;
  draw.maskSlot = 1;
  // Only this filter class carries a mask matrix. For the others the pointer stays null and the
  // base skips the copy.
  if (auto* roi = dynamic_cast<ServiceEngine::GLBlendColorLayerWithTwoMaskFilterWithRoiFaceParsing*>(
          &filter)) {
    draw.maskMatrix = roi->m_fMaskMatrix;
  }
  draw.setStrength = [&filter](float strength) { filter.m_fAlpha = strength; };
  // The mesh supplies the vertex and element buffers and the face its dense point buffers, which
  // RenderBlushFaces has refreshed before this is called.
  draw.drawMesh = [&filter](ServiceEngine::Face2DInfo& face,
                            ServiceEngine::WholeFaceRoiMeshBufferInfo& mesh) {
    filter.FilterMeshTriGrid(face.GetDensePointBuffer(), mesh.GetVertexBuffer(),
                             face.GetDenseNormalizedBuffer(), mesh.GetElementBuffer());
  };
  RenderBlushFaces(*doubleBuffer, draw);
}

void EffectMakeupBlusherNormalMixColorCell::GenerateParamControls() {
  // A single choice without a callback, disabled because there is nothing to select.
  AddMakeupComboControl(*this, "妆容部位", "MakeUpPart", {{0, "通用-腮红妆容"}}, 0, nullptr)
      ->SetEnabled(false);
  AddMakeupComboControl(*this, "处理类型", "ProcessType", {{0, "纯色图层叠加(素材作为蒙版)"}}, 0,
                        nullptr)
      ->SetEnabled(false);
  AddMakeupBlendTypeControl(*this, m_nBlendType, [this](int32_t value) {
    m_nBlendType = value;
    // The blend mode is assigned during filter set-up, so a new value takes effect only through a
    // rebuild.
    RebuildFilter();
  });
  auto owned = std::make_unique<ParamColorControl>();
  // The raw pointer is taken before ownership moves to the cell at the end, because the callback
  // and the calls below still need the control.
  ParamColorControl* colour = owned.get();
  colour->SetParamFlag(-1);
  colour->SetLabel("纯色图层");
  int rgba[4] = {255, 255, 255, 255};
  for (int c = 0; c < 3; ++c) {
    // Adding 0.5 before truncation rounds to the nearest step: 0.5 becomes 127.5, then 128. The
    // callback divides by 255, so an edited 51 is stored as 0.2. Alpha stays 255 and is not read
    // back.
    rgba[c] = static_cast<int>(std::trunc(m_fMixColor[c] * 255.0f + 0.5f));
  }
  colour->SetDefaultValue(rgba, 4);
  colour->SetValue(rgba, 4);
  colour->SetChanged(false);
  colour->SetFirstOption(true);
  colour->SetSecondOption(false);
  colour->SetDispatchFunction([this, colour]() {
    const int* value = colour->GetColorValue();
    for (int c = 0; c < 3; ++c) m_fMixColor[c] = static_cast<float>(value[c]) * (1.0f / 255.0f);
  });
  AddParamControl(std::move(owned));
  EffectMakeupBlusherNormalBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine

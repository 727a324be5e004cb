/*
 * Retouches skin texture over the frame through a process filter weighted by two segmentation
 * masks, one for the skin and one for moles. Initialize builds the filter once a degree parameter
 * exists, and Render then takes work buffers from the base, builds the guide data, binds both
 * masks, draws, and gives the buffers back. The fill switch is shared state: it picks both the
 * skin mask that Render uses and the data items the cell asks for, so a change in the panel has to
 * register those items again.
 */
#include "effect/retouch/EffectRetouchTextureSkinMaskCell.h"

#include <utility>

#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/retouch/GLRetouchTextureProcessWithMaskFilter.h"
#include "effect/smoothing/WholeFrameDraw.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLResourceService.h"

namespace EffectEngine {

namespace {

constexpr int32_t kSkinMask = 0;
constexpr int32_t kFilledSkinMask = 14;
constexpr int32_t kMoleMask = 19;

}  // namespace

EffectRetouchTextureSkinMaskCell::EffectRetouchTextureSkinMaskCell() { m_strType = "SkinMask"; }

EffectRetouchTextureSkinMaskCell::~EffectRetouchTextureSkinMaskCell() = default;

void EffectRetouchTextureSkinMaskCell::Read(const LVCore::lv_json& json,
                                            const std::string& directory) {
  EffectRetouchTextureBaseCell::Read(json, directory);
  ReadJsonBool(json, "EnableFillFacial", m_bEnableFillFacial);
  FinishCellRead(*this);
}

void EffectRetouchTextureSkinMaskCell::Write(LVCore::lv_json& json,
                                             const std::string& outputDirectory) {
  // A disabled cell leaves the json untouched, without even its name and type.
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  json["Type"] = m_strType;
  json["EnableFillFacial"] = m_bEnableFillFacial;
  EffectRetouchTextureBaseCell::Write(json, outputDirectory);
}

bool EffectRetouchTextureSkinMaskCell::Initialize() {
  // Without a degree parameter the cell stays uninitialised and a later call tries again; after a
  // success further calls keep the existing filter.
  if (!m_bIsInit && m_pDegreeParam != nullptr) m_bIsInit = InitializeFilters();
  return m_bIsInit;
}

bool EffectRetouchTextureSkinMaskCell::InitializeFilters() {
  if (!EffectRetouchTextureBaseCell::InitializeFilters()) return false;
  m_pProcessFilter = MakeFilter<GLRetouchTextureProcessWithMaskFilter>();
  return m_pProcessFilter != nullptr;
}

void EffectRetouchTextureSkinMaskCell::DeclareRequireData() {
  // Start from an empty list, because the last item depends on the switch and the one for its
  // former state must not stay behind.
  m_vecRequireDataIndex.clear();
  for (int32_t item : {0, 2, 1, 45}) AddUniqueIndex(item);
  AddUniqueIndex(m_bEnableFillFacial ? 41 : 19);
}

void EffectRetouchTextureSkinMaskCell::GenerateParamControls() {
  auto owned = std::make_unique<ParamBoolControl>();
  // The raw pointer stays good after the move below, since moving a unique_ptr hands over
  // ownership and leaves the control at its address.
  ParamBoolControl* fill = owned.get();
  fill->SetLabel("填充五官");
  fill->SetKeyName("EnableFillFacial");
  fill->SetDefaultValue(m_bEnableFillFacial);
  fill->SetValue(m_bEnableFillFacial);
  fill->SetDispatchFunction([this, fill]() {
    m_bEnableFillFacial = fill->GetValue();
    // Order matters: unregister while the list still names the old items, then rebuild it, then
    // register the new ones.
    UnregisterRequireData();
    DeclareRequireData();
    RegisterRequireData();
  });
  AddParamControl(std::move(owned));
  EffectRetouchTextureBaseCell::GenerateParamControls();
}

void EffectRetouchTextureSkinMaskCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bEnable || !HasActiveDegree()) return;
  if (!m_bIsInit || m_pDegreeParam == nullptr || m_pProcessFilter == nullptr) return;
  ServiceEngine::SegmentMaskService* masks = m_pServiceContextRef->GetSegmentMaskService();
  ServiceEngine::GLResourceService* resources = m_pServiceContextRef->GetGLResourceService();
  if (masks == nullptr || resources == nullptr) return;
  ServiceEngine::GLTexture* skin =
      masks->GetTexture(m_bEnableFillFacial ? kFilledSkinMask : kSkinMask);
  // The skin mask is required, so without it the frame stays as it is; a missing mole mask is
  // replaced by a white texture further down.
  if (skin == nullptr) return;
  const float degree = m_pDegreeParam->GetDegree();
  if (degree < kMinDegree) return;
  // The size is set before the buffers are requested, and a failure of either step ends the call
  // with nothing drawn.
  if (!SetProcessSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight) || !AllocWorkBuffers()) {
    return;
  }
  BuildGuideData(doubleBuffer->m_bFrontBound ? doubleBuffer->m_pFrontFBO : nullptr);
  ServiceEngine::GLTexture* mole = masks->GetTexture(kMoleMask);
  if (mole == nullptr) mole = resources->GetWhiteTexture();
  PrepareProcessFilter(*m_pProcessFilter, degree, degree);
  m_pProcessFilter->BindMask(skin, 0);
  m_pProcessFilter->BindMask(mole, 1);
  DrawWholeFrame(*m_pProcessFilter, *doubleBuffer);
  // Empty the slots before the buffers go back, so that the filter keeps no pointer to a texture
  // that may be reused or gone by the next frame.
  for (int slot = 0; slot < 3; ++slot) m_pProcessFilter->BindSource(nullptr, slot);
  m_pProcessFilter->BindMask(nullptr, 0);
  m_pProcessFilter->BindMask(nullptr, 1);
  RecycleWorkBuffers();
}

}  // namespace EffectEngine

/*
 * Limits the moisturising retouch by a segmentation skin mask and a mole mask. One extra setting,
 * m_bEnableFillFacial, picks both the skin mask that Render fetches and the face data that
 * DeclareRequireData asks for, so the two have to change together. Render checks its inputs, lets
 * the base build the weights, binds the masks to the process filter, draws over the frame, then
 * unbinds everything and gives the buffers back.
 */
#include "effect/retouch/EffectRetouchMoisturizingSkinMaskCell.h"

#include <utility>

#include "config/log/Log.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/retouch/GLMoisturizingProcessWithMaskFilter.h"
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

EffectRetouchMoisturizingSkinMaskCell::EffectRetouchMoisturizingSkinMaskCell() {
  m_strType = "SkinMask";
  m_nProcessTextureCount = kWorkingBufferCount;
}

EffectRetouchMoisturizingSkinMaskCell::~EffectRetouchMoisturizingSkinMaskCell() = default;

void EffectRetouchMoisturizingSkinMaskCell::Read(const LVCore::lv_json& json,
                                                 const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  // Taken before FinishRead, because the required face data and the control's default value both
  // follow this flag.
  if (const LVCore::lv_json* fill = LVCore::JsonFind(json, "EnableFillFacial")) {
    m_bEnableFillFacial = fill->get<bool>();
  }
  ReadPartConfig(json, directory);
  FinishRead();
}

void EffectRetouchMoisturizingSkinMaskCell::Write(LVCore::lv_json& json,
                                                  const std::string& outputDirectory) {
  // A disabled cell writes nothing, not even its name and type.
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  json["Type"] = m_strType;
  json["EnableFillFacial"] = m_bEnableFillFacial;
  WritePartConfig(json, outputDirectory);
  EffectBaseCell::Write(json, outputDirectory);
}

bool EffectRetouchMoisturizingSkinMaskCell::InitializeFilters() {
  if (!EffectRetouchMoisturizingBaseCell::InitializeFilters()) return false;
  // The channel is set in the configure step, which MakeFilter runs before Initialize.
  m_pProcessFilter = MakeFilter<GLMoisturizingProcessWithMaskFilter>(
      [](GLMoisturizingProcessWithMaskFilter& filter) { filter.m_nMaskChannelType = 0; });
  LogProcessFilter(m_pProcessFilter.get(), "EffectRetouchMoisturizingSkinMaskCell");
  return m_pProcessFilter != nullptr;
}

GLMoisturizingProcessBaseFilter* EffectRetouchMoisturizingSkinMaskCell::ProcessFilter() const {
  return m_pProcessFilter.get();
}

void EffectRetouchMoisturizingSkinMaskCell::DeclareRequireData() {
  // Cleared first so that a later call, made when the switch is flipped, replaces the list instead
  // of adding to it.
  m_vecRequireDataIndex.clear();
  for (int32_t item : {0, 2, 1, 45}) AddUniqueIndex(item);
  AddUniqueIndex(m_bEnableFillFacial ? 41 : 19);
}

void EffectRetouchMoisturizingSkinMaskCell::GenerateParamControls() {
  GeneratePartParamControls();
  auto owned = std::make_unique<ParamBoolControl>();
  ParamBoolControl* fill = owned.get();
  fill->SetLabel("填充五官");
  fill->SetKeyName("EnableFillFacial");
  fill->SetDefaultValue(m_bEnableFillFacial);
  fill->SetValue(m_bEnableFillFacial);
  fill->SetDispatchFunction([this, fill]() {
    m_bEnableFillFacial = fill->GetValue();
    // Unregistering comes first, while the list still holds the old indices; DeclareRequireData
    // then refills it, ending in 41 instead of 19 when the switch goes on.
    UnregisterRequireData();
    DeclareRequireData();
    RegisterRequireData();
  });
  AddParamControl(std::move(owned));
  EffectBaseCell::GenerateParamControls();
}

void EffectRetouchMoisturizingSkinMaskCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree()) return;
  if (m_pProcessFilter == nullptr || m_pDegreeParam == nullptr) return;
  ServiceEngine::SegmentMaskService* masks = m_pServiceContextRef->GetSegmentMaskService();
  ServiceEngine::GLResourceService* resources = m_pServiceContextRef->GetGLResourceService();
  if (masks == nullptr || resources == nullptr) return;
  ServiceEngine::GLTexture* skin =
      masks->GetTexture(m_bEnableFillFacial ? kFilledSkinMask : kSkinMask);
  // Without a skin mask the frame stays as it is. This is decided before BuildWeights, so no
  // working buffer is held on this return.
  if (skin == nullptr) {
    LV_LOGE(LV_TAG_EFFECT,
            "EffectRetouchMoisturizingSkinMaskCell::%s::skin mask texture is "
            "nullptr.",
            "Render");
    return;
  }
  const float degree = m_pDegreeParam->GetDegree();
  if (degree < kMinDegree) return;
  if (!BuildWeights(*doubleBuffer)) return;
  ServiceEngine::GLTexture* mole = masks->GetTexture(kMoleMask);
  // Unlike the skin mask, a missing mole mask does not stop the effect: the white texture takes
  // its slot.
  if (mole == nullptr) mole = resources->GetWhiteTexture();
  GLMoisturizingProcessWithMaskFilter& process = *m_pProcessFilter;
  PrepareProcessFilter(process, degree);
  process.BindMask(skin, 0);
  process.BindMask(mole, 1);
  DrawWholeFrame(process, *doubleBuffer);
  // The filter outlives this frame, so its inputs are unbound before the working buffers go back
  // to the pool.
  process.BindSource(nullptr, 0);
  process.BindSource(nullptr, 1);
  process.BindMask(nullptr, 0);
  process.BindMask(nullptr, 1);
  ReleaseWorkBuffers();
}

}  // namespace EffectEngine

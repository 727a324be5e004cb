/*
 * Holds the common half of smoothing cells that treat spots and overall smoothing as two groups,
 * each with its own degree and high-frequency factor. ReadPart fills the settings,
 * InitializeFilters and InitAdjustLut make the GL objects, and HasPartResources tells whether all
 * of them exist. For a draw, UpdateCanvasSize looks up the skin mask, the two blur passes fill
 * buffers passed in by the caller, and ApplyProcessSettings copies the settings into the process
 * filter. The sliders write into the same fields, so a new value counts from the next pass or
 * ApplyProcessSettings call.
 */
#include "effect/smoothing/EffectRetouchHLFreqBaseCell.h"

#include <GLES3/gl32.h>

#include <array>
#include <cstdint>
#include <functional>
#include <utility>

#include "config/log/Log.h"
#include "core/HardLightCurve.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/smoothing/GLMedianBlur3x3Filter.h"
#include "effect/smoothing/GLRetouchHLFreqProcessBaseFilter.h"
#include "service/core/Face2DService.h"
#include "service/core/GlobalStateService.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLFixGaussKernelWithMask1DFilter.h"
#include "service/filter/GLSkinMaskHSVFilter.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

namespace {

// The segmentation skin mask, and the HSV skin mask used when it is absent.
constexpr int kSkinMaskType = 0;
constexpr int kSkinMaskHSVType = 17;

// Group list items: spot and acne removal, smoothing.
constexpr int32_t kGroupSpot = 0;
constexpr int32_t kGroupRetouch = 1;

// A missing key returns the current value, so a partial configuration changes only the settings it
// names.
float ReadFloat(const LVCore::lv_json& object, const char* key, float current) {
  const LVCore::lv_json* value = LVCore::JsonFind(object, key);
  return value == nullptr ? current : LVCore::JsonToCheckedFloat(*value);
}

}  // namespace

EffectRetouchHLFreqBaseCell::EffectRetouchHLFreqBaseCell() = default;

EffectRetouchHLFreqBaseCell::~EffectRetouchHLFreqBaseCell() = default;

void EffectRetouchHLFreqBaseCell::Dump() {
  // Leaves before the face lookup and the string building unless the most verbose level is on.
  if (LVCore::g_nLogLevel.load() > LVCore::kLogVerbose) return;
  int32_t faceCount = 0;
  if (m_pServiceContextRef != nullptr) {
    if (const ServiceEngine::Face2DService* faces = m_pServiceContextRef->GetFace2DService()) {
      faceCount = faces->m_nFaceCount;
    }
  }
  const std::string name = GetEffectName() + "(" + m_strType + ")";
  LV_LOGV(LV_TAG_SERVICE, "Effect:%s isInit: %d, FaceCount: %d.", name.c_str(), m_bIsInit ? 1 : 0,
          faceCount);
  for (const std::shared_ptr<DegreeParam>& degree : m_vecDegreeParams) degree->LogDegree(name);
}

bool EffectRetouchHLFreqBaseCell::ReInitialize() {
  m_bIsInit = false;
  return Initialize();
}

bool EffectRetouchHLFreqBaseCell::InitializeFilters() {
  // All three filters are made before the test, so a failure in one still replaces the other two
  // and no filter from an earlier call stays behind.
  m_pMedianFilter = MakeHLFreqFilter<ServiceEngine::GLMedianBlur3x3Filter>(*this);
  m_pGaussFilter = MakeHLFreqFilter<ServiceEngine::GLFixGaussKernelWithMask1DFilter>(*this);
  m_pSkinMaskFilter = MakeHLFreqFilter<ServiceEngine::GLSkinMaskHSVFilter>(*this);
  if (m_pMedianFilter && m_pGaussFilter && m_pSkinMaskFilter) return true;
  LV_LOGE(LV_TAG_SERVICE, "EffectRetouchHLFreqBaseCell::%s::return false.", "InitializeFilters");
  return false;
}

bool EffectRetouchHLFreqBaseCell::InitAdjustLut() {
  ServiceEngine::GLResourceService* resources =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLResourceService() : nullptr;
  // The table is made once and then kept across later calls; without a resource service the result
  // is true only if an earlier call has made it.
  if (m_pAdjustLut == nullptr && resources != nullptr) {
    std::array<uint8_t, kAdjustLutSize> table = LVCore::HardLightCurve();
    // One byte per texel, so the texture is exactly as wide as the table has entries.
    m_pAdjustLut =
        resources->GenIsolateTextureAsSharedPtr(kAdjustLutSize, 1, table.data(), GL_LUMINANCE);
  }
  return m_pAdjustLut != nullptr;
}

// Returns true even without a mask, so callers have to test m_pSkinMask themselves. In that case,
// or with an empty canvas, the ratios keep their earlier values.
bool EffectRetouchHLFreqBaseCell::UpdateCanvasSize(int width, int height) {
  // Cleared first, so that a mask found by an earlier call is not used again when there is none
  // now.
  m_pSkinMask = nullptr;
  const ServiceEngine::SegmentMaskService* masks =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetSegmentMaskService() : nullptr;
  if (masks != nullptr) {
    m_pSkinMask = masks->GetTexture(kSkinMaskType);
    if (m_pSkinMask == nullptr) m_pSkinMask = masks->GetTexture(kSkinMaskHSVType);
  }
  if (m_pSkinMask != nullptr && width > 0 && height > 0) {
    // Mask pixels per canvas pixel: a mask 256 wide on a canvas 1024 wide gives 0.25.
    m_aMaskRatio[0] = static_cast<float>(m_pSkinMask->m_nWidth) / static_cast<float>(width);
    m_aMaskRatio[1] = static_cast<float>(m_pSkinMask->m_nHeight) / static_cast<float>(height);
  }
  return true;
}

// Reads the degree nested in one group's block. The object is owned by m_vecDegreeParams and the
// returned pointer only borrows it, so it is valid just as long as its entry there. Null when the
// block has no "DegreeParam", which makes HasPartResources false.
DegreeParam* EffectRetouchHLFreqBaseCell::ReadNestedDegree(const LVCore::lv_json& parent) {
  const LVCore::lv_json* block = LVCore::JsonFind(parent, "DegreeParam");
  if (block == nullptr) return nullptr;
  auto degree = std::make_shared<DegreeParam>();
  degree->SetServiceContext(m_pServiceContextRef);
  degree->Read(*block);
  m_vecDegreeParams.push_back(degree);
  for (ParamControlBase* control : degree->GetParamControls()) {
    // These pointers are borrowed too: the controls belong to the degree, not to the exposed list.
    m_vecExposedParamControls.push_back(control);
  }
  const ServiceEngine::GlobalStateService* state =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGlobalStateService() : nullptr;
  if (state != nullptr && state->m_bParamControl) {
    // A tuned degree may change what the cell needs, so the cell counts its data again.
    degree->m_funcDegreeChanged = [this]() {
      // Unregistering comes first, while the declared needs are still those that were registered;
      // a disabled cell then only declares its new needs and does not register them.
      UnregisterRequireData();
      DeclareRequireData();
      if (m_bEnable) RegisterRequireData();
    };
  }
  return degree.get();
}

void EffectRetouchHLFreqBaseCell::ReadPart(const LVCore::lv_json& json) {
  // Reset before reading, so that a configuration without one of the groups leaves its degree null
  // instead of pointing to the one from an earlier read.
  m_pSpotDegree = nullptr;
  m_pRetouchDegree = nullptr;
  if (const LVCore::lv_json* blur = LVCore::JsonFind(json, "BlurOpt")) {
    m_fMedianInterval = ReadFloat(*blur, "MedianInterval", m_fMedianInterval);
    m_fGaussInterval = ReadFloat(*blur, "GaussInterval", m_fGaussInterval);
  }
  if (const LVCore::lv_json* value = LVCore::JsonFind(json, "DiffRange")) {
    const LVCore::lv_json::array_t& range = value->get_ref<const LVCore::lv_json::array_t&>();
    if (range.size() < 2) {
      LV_LOGW(LV_TAG_EFFECT,
              "EffectRetouchHLFreqBaseCell::%s:: DiffRange has %d values, 2 needed; the range "
              "is kept",
              "ReadPart", static_cast<int>(range.size()));
    } else {
      // Values after the second are ignored: [0.1, 0.9, 0.5] gives a range of 0.1 to 0.9.
      m_fDiffMin = LVCore::JsonToCheckedFloat(range.at(0));
      m_fDiffMax = LVCore::JsonToCheckedFloat(range.at(1));
    }
  }
  if (const LVCore::lv_json* spot = LVCore::JsonFind(json, "SpotParam")) {
    m_fAcneThreshold = ReadFloat(*spot, "Threshold", m_fAcneThreshold);
    m_fSpotHighFreqFactor = ReadFloat(*spot, "HighFreqFactor", m_fSpotHighFreqFactor);
    m_fLowFreqAlpha = ReadFloat(*spot, "LowFreqAlpha", m_fLowFreqAlpha);
    m_pSpotDegree = ReadNestedDegree(*spot);
  }
  if (const LVCore::lv_json* retouch = LVCore::JsonFind(json, "RetouchParam")) {
    m_fRetouchHighFreqFactor = ReadFloat(*retouch, "HighFreqFactor", m_fRetouchHighFreqFactor);
    m_pRetouchDegree = ReadNestedDegree(*retouch);
  }
}

// Writes the keys that ReadPart reads. A group without a degree gets no "DegreeParam" block, so
// reading the result back leaves that degree null again.
void EffectRetouchHLFreqBaseCell::WritePart(LVCore::lv_json& json) const {
  LVCore::lv_json blur = LVCore::lv_json::object();
  blur["MedianInterval"] = m_fMedianInterval;
  blur["GaussInterval"] = m_fGaussInterval;
  json["BlurOpt"] = std::move(blur);
  json["DiffRange"] = {m_fDiffMin, m_fDiffMax};
  LVCore::lv_json spot = LVCore::lv_json::object();
  spot["Threshold"] = m_fAcneThreshold;
  spot["HighFreqFactor"] = m_fSpotHighFreqFactor;
  spot["LowFreqAlpha"] = m_fLowFreqAlpha;
  if (m_pSpotDegree != nullptr) {
    LVCore::lv_json block = LVCore::lv_json::object();
    m_pSpotDegree->Write(block);
    spot["DegreeParam"] = std::move(block);
  }
  json["SpotParam"] = std::move(spot);
  LVCore::lv_json retouch = LVCore::lv_json::object();
  retouch["HighFreqFactor"] = m_fRetouchHighFreqFactor;
  if (m_pRetouchDegree != nullptr) {
    LVCore::lv_json block = LVCore::lv_json::object();
    m_pRetouchDegree->Write(block);
    retouch["DegreeParam"] = std::move(block);
  }
  json["RetouchParam"] = std::move(retouch);
}

void EffectRetouchHLFreqBaseCell::GeneratePartParamControls() {
  // Each slider keeps a raw pointer to a field of this cell and writes to it on dispatch, so the
  // controls must not be used after the cell is gone. The field's present value becomes both the
  // default and the starting value, which is why the configuration should be read before the
  // controls are made.
  const auto addSlider = [this](const char* label, const char* key, float minimum, float maximum,
                                float* member) {
    auto owned = std::make_unique<ParamSliderControl>();
    ParamSliderControl* slider = owned.get();
    slider->SetParamFlag(-1);
    slider->SetLabel(label);
    slider->SetKeyName(key);
    slider->SetRange(minimum, maximum);
    slider->SetDefaultValue(*member);
    slider->SetValue(*member);
    slider->SetDispatchFunction([slider, member]() { *member = slider->GetValue(); });
    return AddParamControl(std::move(owned));
  };
  addSlider("中值采样间隔", "MedianBlurInterval", 0.5f, 15.0f, &m_fMedianInterval);
  addSlider("高斯采样间隔", "GaussBlurInterval", 0.5f, 15.0f, &m_fGaussInterval);

  auto groupOwned = std::make_unique<ParamComboBoxControl>();
  ParamComboBoxControl* group = groupOwned.get();
  group->SetParamFlag(-1);
  group->SetLabel("参数组");
  group->AddItem(kGroupSpot, "祛斑祛痘");
  group->AddItem(kGroupRetouch, "磨皮");
  group->SetDefaultIndex(0);
  group->SelectIndex(0);
  m_pGroupControl = AddParamControl(std::move(groupOwned));

  m_pSpotControls[0] = addSlider("祛痘阈值", "AcneThreshold", 0.0f, 1.0f, &m_fAcneThreshold);
  m_pSpotControls[1] =
      addSlider("祛斑高频系数", "HighFreqFactor", 0.0f, 1.0f, &m_fSpotHighFreqFactor);
  m_pSpotControls[2] = addSlider("祛斑低频系数", "LowFreqAlpha", 0.0f, 1.0f, &m_fLowFreqAlpha);
  // Has the same key as the spot group's slider but writes the smoothing factor, so a lookup by
  // key alone cannot tell the two apart.
  m_pRetouchControl =
      addSlider("磨皮高频系数", "HighFreqFactor", 0.0f, 1.0f, &m_fRetouchHighFreqFactor);
  // The group starts on the spot item and its dispatch function is not set yet, so the starting
  // visibility is set by hand.
  m_pRetouchControl->SetVisible(false);

  // Set after all four sliders exist, because the function uses their pointers without a test.
  // Choosing item 1 hides the three spot sliders and shows the smoothing one.
  group->SetDispatchFunction([this, group]() {
    const bool spot = group->GetCurrentValue() == kGroupSpot;
    for (ParamControlBase* control : m_pSpotControls) control->SetVisible(spot);
    m_pRetouchControl->SetVisible(!spot);
  });
}

// One median pass from source into target. With a missing filter or target, or a size below 1, it
// returns and leaves the target untouched, which also keeps the divisions below from dividing by
// zero.
void EffectRetouchHLFreqBaseCell::MedianBlurPass(ServiceEngine::GLTexture* source,
                                                 ServiceEngine::GLFrameBufferObject* target,
                                                 int width, int height) {
  if (m_pMedianFilter == nullptr || target == nullptr || width < 1 || height < 1) return;
  ServiceEngine::GLMedianBlur3x3Filter& median = *m_pMedianFilter;
  median.SetCanvasSize(width, height);
  median.BindSource(source, 0);
  // The interval is in pixels of the given size: 2.0 at width 400 is a step of 0.005 in texture
  // coordinates.
  median.m_fHorInterval = m_fMedianInterval / static_cast<float>(width);
  median.m_fVerInterval = m_fMedianInterval / static_cast<float>(height);
  target->Bind();
  median.m_bExternalFBO = true;
  median.FilterWholeCanvasToFBO();
  // The source belongs to the caller, so the filter does not hold on to it after the draw.
  median.BindSource(nullptr, 0);
}

// Blurs in two passes, vertically from source into temporary and then horizontally into target,
// with the same mask for both. The temporary buffer must be neither the target nor the buffer
// behind source, since a pass would then sample the texture it draws to.
void EffectRetouchHLFreqBaseCell::GaussBlurPass(ServiceEngine::GLTexture* source,
                                                ServiceEngine::GLTexture* mask,
                                                ServiceEngine::GLFrameBufferObject* target,
                                                ServiceEngine::GLFrameBufferObject* temporary,
                                                int width, int height) {
  if (m_pGaussFilter == nullptr || target == nullptr || temporary == nullptr || width < 1 ||
      height < 1) {
    return;
  }
  ServiceEngine::GLFixGaussKernelWithMask1DFilter& gauss = *m_pGaussFilter;
  gauss.m_bExternalFBO = true;
  gauss.SetCanvasSize(width, height);
  gauss.BindMask(mask, 0);
  gauss.BindSource(source, 0);
  gauss.m_fCoordOffset[0] = 0.0f;
  // Only the vertical step is set here: an interval of 3.0 at height 600 gives (0, 0.005).
  gauss.m_fCoordOffset[1] = m_fGaussInterval / static_cast<float>(height);
  temporary->Bind();
  gauss.FilterWholeCanvasToFBO();
  gauss.SetCanvasSize(width, height);
  // The second pass continues from the first one's result; the mask bound above stays in place.
  gauss.BindSource(temporary->GetTexture(), 0);
  gauss.m_fCoordOffset[0] = m_fGaussInterval / static_cast<float>(width);
  gauss.m_fCoordOffset[1] = 0.0f;
  target->Bind();
  gauss.FilterWholeCanvasToFBO();
  gauss.BindSource(nullptr, 0);
  gauss.BindMask(nullptr, 0);
}

void EffectRetouchHLFreqBaseCell::ApplyProcessSettings(
    GLRetouchHLFreqProcessBaseFilter& filter) const {
  filter.SetAcneThreshold(m_fAcneThreshold);
  filter.SetLowFreqAlpha(m_fLowFreqAlpha);
  // The flag picks the group: false sets the spot factor, true the smoothing factor.
  filter.SetHighFreqFactor(false, m_fSpotHighFreqFactor);
  filter.SetHighFreqFactor(true, m_fRetouchHighFreqFactor);
  filter.SetDiffRange(m_fDiffMin, m_fDiffMax);
}

// The skin mask is left out, because UpdateCanvasSize looks it up again on each call and may find
// none. Both degrees are required, so a configuration that lacks either group's "DegreeParam"
// block gives false even when the filters and the table exist.
bool EffectRetouchHLFreqBaseCell::HasPartResources() const {
  return m_pSpotDegree != nullptr && m_pRetouchDegree != nullptr && m_pMedianFilter &&
         m_pGaussFilter && m_pSkinMaskFilter && m_pAdjustLut;
}

}  // namespace EffectEngine

/*
 * Sharpens the frame from two smaller pictures, a reduced copy and its Gaussian blur, which the
 * process filter takes together with a threshold, an amount and the degree. Threshold and amount
 * are kept as unit values, while the JSON carries whole levels and percent. These two reach the
 * process filter only when it is built or when their sliders move; radius, scale and degree are
 * read again at each Render. The two working buffers belong to a single Render call and go back to
 * the pool at its end.
 */
#include "effect/smoothing/EffectSharpnessCell.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/smoothing/GLSharpnessProcessFilter.h"
#include "effect/smoothing/WholeFrameDraw.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLSimpleGaussFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"

namespace EffectEngine {

namespace {

// Level 51 becomes 0.2 in the unit range.
constexpr float kLevelToUnit = 0.003921569f;  // 1 / 255
constexpr float kPercentToUnit = 0.01f;
// The threshold slider shows levels / 100 (0 to 2.55).
constexpr float kThresholdShown = 2.55f;
constexpr float kShownToThreshold = 0.39215687f;
// The read ranges: the threshold in levels, the amount in percent as far as its slider goes
// (0 to 10), so that Write gives back each value read.
constexpr int32_t kMaxThresholdLevel = 255;
constexpr int32_t kMaxCountPercent = 1000;

// `value` held to [0, maximum], with a log line when it is not there.
int32_t LevelInRange(const char* key, int32_t value, int32_t maximum) {
  // A threshold of 300 is held to 255 and -5 to 0, both logged; reading goes on with the held
  // value.
  const int32_t held = std::clamp(value, 0, maximum);
  if (held != value) {
    LV_LOGE(LV_TAG_EFFECT, "EffectSharpnessCell::%s::%s %d is outside 0 to %d; %d is used",
            "Read", key, value, maximum, held);
  }
  return held;
}

template <class Filter>
std::shared_ptr<Filter> Prepared(std::shared_ptr<Filter> filter,
                                 ServiceEngine::ServiceContext* context, bool forceDisableFetch) {
  // Context and fetch switch are set before Initialize so that it can already use them. A filter
  // that fails is released on return, as the caller has moved or made its pointer into this
  // parameter.
  filter->m_pServiceContextRef = context;
  filter->SetForceDisableFBOFetch(forceDisableFetch);
  if (!filter->Initialize()) return nullptr;
  return filter;
}

ParamSliderControl* AddSlider(EffectBaseCell& cell, const char* label, const char* key, float lower,
                              float upper, float value) {
  auto owned = std::make_unique<ParamSliderControl>();
  // Taken before the move, which hands over ownership but leaves the control at the same address.
  // The caller attaches the dispatch function after this returns, so setting the starting value
  // cannot trigger it.
  ParamSliderControl* slider = owned.get();
  slider->SetLabel(label);
  slider->SetKeyName(key);
  slider->SetRange(lower, upper);
  slider->SetDefaultValue(value);
  slider->SetValue(value);
  cell.AddParamControl(std::move(owned));
  return slider;
}

}  // namespace

EffectSharpnessCell::EffectSharpnessCell() = default;

EffectSharpnessCell::~EffectSharpnessCell() = default;

void EffectSharpnessCell::Read(const LVCore::lv_json& json, const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  ReadJsonFloat(json, "Radius", m_fRadius);
  // A missing key keeps the present value, here and for the two keys below.
  if (const LVCore::lv_json* value = LVCore::JsonFind(json, "Threshold")) {
    const int32_t levels = LevelInRange("Threshold", LVCore::JsonToCheckedInt32(*value),
                                        kMaxThresholdLevel);
    m_fThreshold = static_cast<float>(levels) * kLevelToUnit;
  }
  if (const LVCore::lv_json* value = LVCore::JsonFind(json, "Count")) {
    const int32_t percent =
        LevelInRange("Count", LVCore::JsonToCheckedInt32(*value), kMaxCountPercent);
    // 150 percent is stored as 1.5.
    m_fAmount = static_cast<float>(percent) * kPercentToUnit;
  }
  if (const LVCore::lv_json* value = LVCore::JsonFind(json, "ScaleFactor")) {
    m_stScaleOpt.m_fScaleFactor = ProcessSizeOption::ReadScaleFactor(*value);
  }
  FinishCellRead(*this);
}

void EffectSharpnessCell::Write(LVCore::lv_json& json, const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  json["Radius"] = m_fRadius;
  // Rounding is needed because the stored float may lie just under the whole level, and a plain
  // cast would then write one less. A threshold read as 51 is written as 51; the amount below is
  // treated alike.
  json["Threshold"] = static_cast<int32_t>(std::lround(m_fThreshold * 255.0f));
  json["Count"] = static_cast<int32_t>(std::lround(m_fAmount * 100.0f));
  json["ScaleFactor"] = m_stScaleOpt.m_fScaleFactor;
  EffectBaseCell::Write(json, outputDirectory);
}

bool EffectSharpnessCell::Initialize() {
  // Once ready, further calls keep the filters. After a failure the next call builds both again.
  if (m_bIsInit) return true;
  auto blur = std::make_shared<ServiceEngine::GLSimpleGaussFilter>();
  // Counted once, four times and four times, the weights add to 0.25 + 0.5 + 0.25 = 1, so a flat
  // area keeps its brightness.
  blur->m_fCurWeight = 0.25f;
  blur->m_f4ConWeight = 0.125f;
  blur->m_f8ConWeight = 0.0625f;
  m_pBlurFilter = Prepared(std::move(blur), m_pServiceContextRef, m_bForceDisableFBOFetch);
  m_pProcessFilter = Prepared(std::make_shared<GLSharpnessProcessFilter>(), m_pServiceContextRef,
                              m_bForceDisableFBOFetch);
  if (m_pProcessFilter != nullptr) {
    // Render does not set these two, so code that changes either member later must copy it to the
    // filter as well, as the sliders do.
    m_pProcessFilter->m_fThreshold = m_fThreshold;
    m_pProcessFilter->m_fFactor = m_fAmount;
  }
  m_bIsInit = m_pDegreeParam != nullptr && m_pBlurFilter != nullptr && m_pProcessFilter != nullptr;
  return m_bIsInit;
}

bool EffectSharpnessCell::ReInitialize() {
  // Without clearing the flag, Initialize would return at once and keep the old filters.
  m_bIsInit = false;
  return Initialize();
}

bool EffectSharpnessCell::UpdateProcessSize(int32_t width, int32_t height) {
  if (!m_stScaleOpt.UpdateProcessSize(width, height)) return false;
  // Caps the working size at the frame's: if the option gave 120 for a frame 100 wide, 100 is
  // used. It must happen before the buffers are allocated, since they take their size from these
  // fields.
  m_stScaleOpt.m_nProcessWidth = std::min(m_stScaleOpt.m_nProcessWidth, width);
  m_stScaleOpt.m_nProcessHeight = std::min(m_stScaleOpt.m_nProcessHeight, height);
  return true;
}

void EffectSharpnessCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree()) return;
  if (m_pDegreeParam == nullptr || m_pBlurFilter == nullptr || m_pProcessFilter == nullptr) return;
  const int32_t width = doubleBuffer->m_nWidth;
  const int32_t height = doubleBuffer->m_nHeight;
  if (!UpdateProcessSize(width, height)) return;
  std::vector<ServiceEngine::GLFrameBufferObject*> buffers;
  // On failure no buffer is held, so returning here leaves nothing to recycle.
  if (!m_stScaleOpt.AllocProcessTextures(m_pServiceContextRef, 2, buffers)) return;
  ServiceEngine::GLResourceService* resources = m_pServiceContextRef->GetGLResourceService();
  ServiceEngine::GLFrameBufferObject* reduced = buffers[0];
  ServiceEngine::GLFrameBufferObject* blurred = buffers[1];
  const int32_t processWidth = m_stScaleOpt.m_nProcessWidth;
  const int32_t processHeight = m_stScaleOpt.m_nProcessHeight;

  const bool frontValid = doubleBuffer->m_bFrontBound && doubleBuffer->m_pFrontFBO != nullptr;
  if (frontValid) resources->CopyFbo(doubleBuffer->m_pFrontFBO, reduced);

  m_pBlurFilter->SetCanvasSize(processWidth, processHeight);
  m_pBlurFilter->BindSource(reduced->GetTexture(), 0);
  // Both offsets are set for a single pass, unlike the surface blur's separate passes across and
  // down. A radius of 2 on a width of 400 gives 0.005.
  m_pBlurFilter->m_fCoordOffset[0] = m_fRadius / static_cast<float>(processWidth);
  m_pBlurFilter->m_fCoordOffset[1] = m_fRadius / static_cast<float>(processHeight);
  m_pBlurFilter->m_bExternalFBO = true;
  // Drawing is tied to a successful bind, as it would otherwise land in whichever framebuffer was
  // bound before.
  if (blurred->Bind()) m_pBlurFilter->FilterWholeCanvasToFBO();
  // Takes the blurred buffer off as draw target before the process filter samples its texture.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);

  // From here on the canvas is the full frame; the two smaller pictures are stretched over it by
  // sampling.
  m_pProcessFilter->SetCanvasSize(width, height);
  m_pProcessFilter->BindSource(reduced->GetTexture(), 1);
  m_pProcessFilter->BindSource(blurred->GetTexture(), 2);
  m_pProcessFilter->m_fStrength = m_pDegreeParam->GetDegree();
  DrawWholeFrame(*m_pProcessFilter, *doubleBuffer);

  // No texture of this frame stays in a slot once its buffer is back in the pool.
  m_pBlurFilter->BindSource(nullptr, 0);
  for (int slot = 0; slot < 3; ++slot) m_pProcessFilter->BindSource(nullptr, slot);
  ProcessSizeOption::RecycleProcessTextures(m_pServiceContextRef, buffers);
}

void EffectSharpnessCell::GenerateParamControls() {
  ParamSliderControl* radius =
      AddSlider(*this, "锐化半径", "SharpnessRadius", 0.01f, 10.0f, m_fRadius);
  // Nothing is pushed to the blur filter, because Render works out its offsets from the member
  // each time.
  radius->SetDispatchFunction([this, radius]() { m_fRadius = radius->GetValue(); });

  ParamSliderControl* threshold = AddSlider(*this, "锐化阈值", "SharpnessThreshold", 0.0f,
                                            kThresholdShown, m_fThreshold * kThresholdShown);
  // The value is turned back from the shown scale before it is stored, then copied to the filter,
  // which may still be null if the controls were built before Initialize.
  threshold->SetDispatchFunction([this, threshold]() {
    m_fThreshold = threshold->GetValue() * kShownToThreshold;
    if (m_pProcessFilter != nullptr) m_pProcessFilter->m_fThreshold = m_fThreshold;
  });

  // The slider shows the stored factor itself; its top of 10 equals the 1000 percent that Read
  // accepts.
  ParamSliderControl* amount =
      AddSlider(*this, "锐化强度", "SharpnessCount", 0.0f, 10.0f, m_fAmount);
  amount->SetDispatchFunction([this, amount]() {
    m_fAmount = amount->GetValue();
    if (m_pProcessFilter != nullptr) m_pProcessFilter->m_fFactor = m_fAmount;
  });

  ParamSliderControl* scale =
      AddSlider(*this, "缩小比例", "BlurThresholdPerc", 0.01f, 1.0f, m_stScaleOpt.m_fScaleFactor);
  scale->SetDispatchFunction([this, scale]() {
    m_stScaleOpt.m_fScaleFactor = scale->GetValue();
    // Drops the remembered size so that the new factor takes effect even though the frame size has
    // not changed.
    m_stScaleOpt.ClearCachedSize();
  });

  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine

/*
 * Holds what the foggy retouch cells share: the settings, the work buffers and the filters for
 * mean, variance and the process pass. In a frame, ComputeProcessSize comes first, then
 * AllocWorkFbos, then ComputeMeanAndVariance, as the buffers take the computed size and the blurs
 * draw into them; ClearFilterTextures and RecycleWorkFbos close it. m_strType picks the process
 * filter and must be set before InitFilter. Sample interval, variance factor and sharpness are
 * taken from the fields at each use, while the weight and the sharpening range are copied into the
 * process filter and must be pushed again when they change.
 */
#include "effect/retouch/EffectRetouchFoggyBaseCell.h"

#include <functional>
#include <utility>

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/retouch/GLRetouchFoggy1DMeanBlurFilter.h"
#include "effect/retouch/GLRetouchFoggyAdvanceProcessFilter.h"
#include "effect/retouch/GLRetouchFoggySimpleProcessFilter.h"
#include "effect/retouch/GLRetouchFoggySimpleProcessWithMaskFilter.h"
#include "effect/retouch/GLRetouchFoggyVarianceFilter.h"
#include "effect/retouch/ScopedTextureSampling.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

namespace {

// An unknown type gives null, which makes InitFilter return false, so a new cell type needs its
// line here.
std::shared_ptr<GLRetouchFoggyBaseProcessFilter> NewProcessFilter(const std::string& type) {
  if (type == "Simple") return std::make_shared<GLRetouchFoggySimpleProcessFilter>();
  if (type == "FaceMask") return std::make_shared<GLRetouchFoggySimpleProcessWithMaskFilter>();
  if (type == "Advance") return std::make_shared<GLRetouchFoggyAdvanceProcessFilter>();
  return nullptr;
}

}  // namespace

EffectRetouchFoggyBaseCell::EffectRetouchFoggyBaseCell() = default;

// Gives back work buffers still held, for instance after a frame that was left early. This goes
// through the service context reference, which is therefore still used during destruction.
EffectRetouchFoggyBaseCell::~EffectRetouchFoggyBaseCell() { RecycleWorkFbos(); }

void EffectRetouchFoggyBaseCell::Read(const LVCore::lv_json& json, const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  ReadJsonFloat(json, "SampleInterval", m_fSampleInterval);
  ReadJsonFloat(json, "VarDiffFactor", m_fVarDiffFactor);
  // "ProcWeightFactor" wins when both keys are present. Write stores the value as
  // "ProcWeightMixAlpha", so records written by this cell come back through the second read.
  if (!ReadJsonFloat(json, "ProcWeightFactor", m_fProcWeightMixAlpha)) {
    ReadJsonFloat(json, "ProcWeightMixAlpha", m_fProcWeightMixAlpha);
  }
  m_stScaleOpt.Read(json);
  const LVCore::lv_json* sharp = LVCore::JsonFind(json, "SharpOpt");
  // Returns from the whole method, so any key read after this point would be skipped for a record
  // without "SharpOpt".
  if (sharp == nullptr) return;
  ReadJsonFloat(*sharp, "Factor", m_fSharpnessFactor);
  ReadJsonBool(*sharp, "IsFixedFactor", m_bFixedSharpnessFactor);
  if (const LVCore::lv_json* value = LVCore::JsonFind(*sharp, "DiffRange")) {
    // get_ref raises the reader's type error for anything but an array.
    const LVCore::lv_json::array_t& range = value->get_ref<const LVCore::lv_json::array_t&>();
    if (range.size() < 2) {
      LV_LOGW(LV_TAG_EFFECT,
              "EffectRetouchFoggyBaseCell::%s:: DiffRange has %d values, 2 needed; the range "
              "stays [%f, %f]",
              "Read", static_cast<int>(range.size()), m_fSharpDiffMin, m_fSharpDiffMax);
    } else {
      // Both values are converted before either is stored, so a conversion that raises leaves the
      // old pair whole. Values past the second are ignored.
      const float minimum = LVCore::JsonToCheckedFloat(range.at(0));
      const float maximum = LVCore::JsonToCheckedFloat(range.at(1));
      m_fSharpDiffMin = minimum;
      m_fSharpDiffMax = maximum;
    }
  }
}

void EffectRetouchFoggyBaseCell::Write(LVCore::lv_json& json, const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["SampleInterval"] = m_fSampleInterval;
  json["VarDiffFactor"] = m_fVarDiffFactor;
  json["ProcWeightMixAlpha"] = m_fProcWeightMixAlpha;
  m_stScaleOpt.Write(json);
  LVCore::lv_json sharp = LVCore::lv_json::object();
  sharp["Factor"] = m_fSharpnessFactor;
  sharp["IsFixedFactor"] = m_bFixedSharpnessFactor;
  sharp["DiffRange"] = LVCore::lv_json::array({m_fSharpDiffMin, m_fSharpDiffMax});
  json["SharpOpt"] = std::move(sharp);
  EffectBaseCell::Write(json, outputDirectory);
}

void EffectRetouchFoggyBaseCell::Dump() { DumpTypedCell(*this, m_strType); }

bool EffectRetouchFoggyBaseCell::ReInitialize() {
  return m_pDegreeParam != nullptr && InitFilter();
}

bool EffectRetouchFoggyBaseCell::InitFilter() {
  m_pMeanBlurFilter = SetUpFilter(std::make_shared<GLRetouchFoggy1DMeanBlurFilter>());
  m_pVarianceFilter = SetUpFilter(std::make_shared<GLRetouchFoggyVarianceFilter>());
  // Dropped first, so that an unknown type leaves no process filter from an earlier call behind.
  m_pProcessFilter.reset();
  if (std::shared_ptr<GLRetouchFoggyBaseProcessFilter> process = NewProcessFilter(m_strType)) {
    m_pProcessFilter = SetUpFilter(std::move(process));
  }
  if (m_pProcessFilter != nullptr) {
    // A new filter starts with its own defaults, so the weight and the range have to be copied in
    // after every rebuild, or the settings read from the record would have no effect.
    m_pProcessFilter->m_fWeightMixAlpha = m_fProcWeightMixAlpha;
    ApplyProcessRange();
  }
  return m_pMeanBlurFilter != nullptr && m_pVarianceFilter != nullptr &&
         m_pProcessFilter != nullptr;
}

// Shared by InitFilter and the two range sliders. Before the filters exist it does nothing, and
// InitFilter applies the values later.
void EffectRetouchFoggyBaseCell::ApplyProcessRange() {
  if (m_pProcessFilter == nullptr) return;
  m_pProcessFilter->m_fDiffMinThreshold = m_fSharpDiffMin;
  m_pProcessFilter->m_fDiffMaxThreshold = m_fSharpDiffMax;
}

bool EffectRetouchFoggyBaseCell::ComputeProcessSize(int32_t frameWidth, int32_t frameHeight) {
  return m_stScaleOpt.UpdateProcessSize(frameWidth, frameHeight);
}

bool EffectRetouchFoggyBaseCell::AllocWorkFbos() {
  return m_stScaleOpt.AllocProcessTextures(m_pServiceContextRef, m_nWorkFboCount, m_vecWorkFbos);
}

void EffectRetouchFoggyBaseCell::RecycleWorkFbos() {
  ProcessSizeOption::RecycleProcessTextures(m_pServiceContextRef, m_vecWorkFbos);
}

// Blurs vertically from `src` into `tmp`, then horizontally from `tmp` into `out`. `src` is no
// longer read once the second pass starts, so it may be the texture of `out`, as in the variance
// blur; `tmp` must differ from both. A difference target set by the caller stays set on return.
void EffectRetouchFoggyBaseCell::MeanBlurTwoPass(ServiceEngine::GLTexture* src,
                                                 ServiceEngine::GLFrameBufferObject* out,
                                                 ServiceEngine::GLFrameBufferObject* tmp,
                                                 int32_t width, int32_t height, float interval) {
  if (m_pMeanBlurFilter == nullptr || out == nullptr || tmp == nullptr || width <= 0 ||
      height <= 0) {
    return;
  }
  GLRetouchFoggy1DMeanBlurFilter& filter = *m_pMeanBlurFilter;
  // The scratch buffers are sampled linearly and clamped, so their whole texels may be
  // fetched; a frame texture keeps the linear reads, whatever its sampling.
  bool ownSource = false;
  // Looks for `src` among the cell's own buffers. The front texture of the frame is not one of
  // them, and a null source gives false too, so both keep the linear reads.
  for (ServiceEngine::GLFrameBufferObject* fbo : m_vecWorkFbos) {
    ownSource = ownSource || (src != nullptr && fbo != nullptr && fbo->GetTexture() == src);
  }
  filter.SetCanvasSize(width, height);
  filter.BindSource(src, 0);
  filter.m_bTexelTaps = ownSource;
  // Only the second pass may write the squared difference.
  ServiceEngine::GLTexture* const difference = filter.m_pDifferenceTarget;
  filter.m_pDifferenceTarget = nullptr;
  tmp->Bind();
  filter.m_fCoordOffset[0] = 0.0f;
  // Turns the interval from texels into texture coordinates: an interval of 3 at a height of 600
  // gives 3 / 600 = 0.005. The horizontal pass divides by the width instead, which keeps the reach
  // equal in texels when the canvas is not square.
  filter.m_fCoordOffset[1] = interval / static_cast<float>(height);
  filter.m_bExternalFBO = true;
  filter.FilterWholeCanvasToFBO();
  filter.BindSource(tmp->GetTexture(), 0);
  // The second pass reads `tmp`, a work buffer, so texel reads are allowed here whatever `src`
  // was.
  filter.m_bTexelTaps = true;
  filter.m_pDifferenceTarget = difference;
  out->Bind();
  filter.m_fCoordOffset[0] = interval / static_cast<float>(width);
  filter.m_fCoordOffset[1] = 0.0f;
  filter.m_bExternalFBO = true;
  filter.FilterWholeCanvasToFBO();
  filter.BindSource(nullptr, 0);
  filter.m_bTexelTaps = false;
}

void EffectRetouchFoggyBaseCell::ComputeMeanAndVariance(ServiceEngine::GLTexture* src) {
  // Needs three buffers: 0 receives the mean, 1 the variance, and 2 is scratch whose contents mean
  // nothing afterwards.
  if (m_vecWorkFbos.size() < 3 || m_pVarianceFilter == nullptr) return;
  ServiceEngine::GLFrameBufferObject* mean = m_vecWorkFbos[0];
  ServiceEngine::GLFrameBufferObject* variance = m_vecWorkFbos[1];
  ServiceEngine::GLFrameBufferObject* scratch = m_vecWorkFbos[2];
  const int32_t width = m_stScaleOpt.m_nProcessWidth;
  const int32_t height = m_stScaleOpt.m_nProcessHeight;
  // The second mean pass writes the squared difference beside the mean where it can, which
  // spares the squared-difference pass; its first pass then goes through the third buffer.
  if (m_pMeanBlurFilter != nullptr && src != nullptr) {
    // Source slot 1 gives the second pass the unblurred frame, which it compares with the mean it
    // has just computed. Slot 0 cannot serve for this, since by then it holds the vertically
    // blurred scratch.
    m_pMeanBlurFilter->m_pDifferenceTarget = variance->GetTexture();
    m_pMeanBlurFilter->m_fDiffFactor = m_fVarDiffFactor;
    m_pMeanBlurFilter->BindSource(src, 1);
  }
  MeanBlurTwoPass(src, mean, scratch, width, height, m_fSampleInterval);
  // Asked right after the horizontal pass, because the answer is about the last draw and the
  // variance blur below would replace it.
  const bool fused = m_pMeanBlurFilter != nullptr && m_pMeanBlurFilter->DifferenceWrittenLastDraw();
  if (m_pMeanBlurFilter != nullptr) {
    // The target must be gone before the variance blur: that call reads and writes the same
    // buffer, and would otherwise have it attached as the difference output as well.
    m_pMeanBlurFilter->m_pDifferenceTarget = nullptr;
    m_pMeanBlurFilter->BindSource(nullptr, 1);
  }

  // Fallback for when the mean blur could not write two outputs: a pass of its own computes the
  // squared difference from the frame and the finished mean, with the same factor.
  if (!fused) {
    GLRetouchFoggyVarianceFilter& filter = *m_pVarianceFilter;
    filter.SetCanvasSize(width, height);
    filter.BindSource(src, 0);
    filter.BindSource(mean->GetTexture(), 1);
    filter.m_fDiffFactor = m_fVarDiffFactor;
    variance->Bind();
    filter.m_bExternalFBO = true;
    {
      // The mean is read at its own texels, which nearest sampling gives exactly.
      const ScopedTextureSampling meanTexels(mean->GetTexture()->m_nTextureId, GL_NEAREST,
                                             GL_CLAMP_TO_EDGE);
      filter.FilterWholeCanvasToFBO();
    }
    filter.BindSource(nullptr, 0);
    filter.BindSource(nullptr, 1);
  }

  // Averaging the squared differences over the neighbourhood turns them into a local variance. The
  // result replaces its own input, which works because the first pass moves it into the scratch
  // buffer.
  MeanBlurTwoPass(variance->GetTexture(), variance, scratch, width, height, m_fSampleInterval);
}

// With a factor of 0.5 and a degree of 0.8 the result is 0.8 * 0.5 = 0.4; with the fixed switch on
// it is 0.5 at any degree, so sharpening no longer follows the strength.
float EffectRetouchFoggyBaseCell::SharpnessAlpha(float degree) const {
  return (m_bFixedSharpnessFactor ? 1.0f : degree) * m_fSharpnessFactor;
}

ServiceEngine::GLTexture* EffectRetouchFoggyBaseCell::FrontTexture(
    ServiceEngine::GLDoubleBuffer* frame) {
  // Null means there is no usable frame to read, so callers have to cope with a null source.
  if (frame == nullptr || !frame->m_bFrontBound || frame->m_pFrontFBO == nullptr) return nullptr;
  return frame->m_pFrontFBO->GetTexture();
}

// Empties every source, mask and material slot of the three shared filters. Filters added by a
// derived cell are not reached and have to be unbound where they are used. Call it before
// RecycleWorkFbos, while the bound textures still belong to this cell.
void EffectRetouchFoggyBaseCell::ClearFilterTextures() {
  ServiceEngine::GLBaseFilter* filters[] = {m_pMeanBlurFilter.get(), m_pVarianceFilter.get(),
                                            m_pProcessFilter.get()};
  for (ServiceEngine::GLBaseFilter* filter : filters) {
    if (filter == nullptr) continue;
    for (int slot = 0; slot < ServiceEngine::GLBaseFilter::kTextureSlotCount; ++slot) {
      filter->BindSource(nullptr, slot);
      filter->BindMask(nullptr, slot);
      filter->BindMaterial(nullptr, slot);
    }
  }
}

void EffectRetouchFoggyBaseCell::GenerateParamControls() {
  struct SliderRow {
    const char* pLabel;
    const char* pKey;
    float fMin;
    float fMax;
    float* pValue;
  };
  // The controls keep pointers to the cell's fields, which works because the cell owns them.
  // `after` runs once the new value is stored, so it can push that value on; rows passing nullptr
  // need no push, as their fields are read at the next use.
  auto addSlider = [this](const SliderRow& row, std::function<void()> after) {
    auto owned = std::make_unique<ParamSliderControl>();
    ParamSliderControl* slider = owned.get();
    slider->SetLabel(row.pLabel);
    slider->SetKeyName(row.pKey);
    slider->SetRange(row.fMin, row.fMax);
    slider->SetDefaultValue(*row.pValue);
    slider->SetValue(*row.pValue);
    // Copied out of the row because the row is a temporary that is gone by the time the slider
    // dispatches; capturing the row itself would leave a dangling reference.
    float* value = row.pValue;
    slider->SetDispatchFunction([value, slider, after]() {
      *value = slider->GetValue();
      if (after) after();
    });
    AddParamControl(std::move(owned));
  };
  auto addSwitch = [this](const char* label, const char* key, bool* value) {
    auto owned = std::make_unique<ParamBoolControl>();
    ParamBoolControl* check = owned.get();
    check->SetLabel(label);
    check->SetKeyName(key);
    check->SetDefaultValue(*value);
    check->SetValue(*value);
    check->SetDispatchFunction([value, check]() { *value = check->GetValue(); });
    AddParamControl(std::move(owned));
  };
  const auto applyRange = [this]() { ApplyProcessRange(); };

  addSlider({"羽化采样间隔", "SampleInterval", 0.1f, 15.0f, &m_fSampleInterval}, nullptr);
  addSlider({"方差扩展系数", "VarDiffFactor", 0.0f, 15.0f, &m_fVarDiffFactor}, nullptr);
  // The weight takes effect through the copy in the process filter, so the field alone would not
  // change the picture until the next InitFilter. The null check covers controls built before the
  // filters exist.
  addSlider({"磨皮权重系数", "ProcWeightFactor", 0.01f, 1.0f, &m_fProcWeightMixAlpha}, [this]() {
    if (m_pProcessFilter != nullptr) {
      m_pProcessFilter->m_fWeightMixAlpha = m_fProcWeightMixAlpha;
    }
  });
  addSlider({"锐化系数", "Sharpness", 0.0f, 3.0f, &m_fSharpnessFactor}, nullptr);
  addSwitch("固定锐化系数", "FixSharpFactor", &m_bFixedSharpnessFactor);
  addSlider({"锐化最小差值", "SharpMinDiff", -5.0f, 5.0f, &m_fSharpDiffMin}, applyRange);
  addSlider({"锐化最大差值", "SharpMaxDiff", -5.0f, 5.0f, &m_fSharpDiffMax}, applyRange);
  m_stScaleOpt.GenerateParamControls(*this);
  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine

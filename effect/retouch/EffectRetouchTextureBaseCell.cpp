/*
 * Builds the reduced-size data of a self-guided luma filter and hands it, with the sharpening
 * settings, to a process filter supplied by the caller. The calls depend on each other in this
 * order: SetProcessSize, AllocWorkBuffers, BuildGuideData, PrepareProcessFilter, the caller's
 * draw, RecycleWorkBuffers. They share the cached sizes and the buffer pointers, which the later
 * calls use without checking. Within BuildGuideData each step draws into the buffer that the next
 * one reads, going from half size to the reduced size.
 */
#include "effect/retouch/EffectRetouchTextureBaseCell.h"

#include <utility>

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/retouch/GLBox2x2Filter.h"
#include "effect/retouch/GLLumaToAlphaFilter.h"
#include "effect/retouch/GLMeanFilter.h"
#include "effect/retouch/GLRetouchTextureGuideFilter.h"
#include "effect/retouch/GLRetouchTextureProcessBaseFilter.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"

namespace EffectEngine {

namespace {

// The filter draws into the frame buffer bound here.
void BindTarget(ServiceEngine::GLBaseFilter& filter, ServiceEngine::GLFrameBufferObject* target) {
  filter.m_bExternalFBO = true;
  if (target != nullptr) target->Bind();
}

}  // namespace

EffectRetouchTextureBaseCell::EffectRetouchTextureBaseCell() = default;

EffectRetouchTextureBaseCell::~EffectRetouchTextureBaseCell() { RecycleWorkBuffers(); }

void EffectRetouchTextureBaseCell::Read(const LVCore::lv_json& json, const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  if (const LVCore::lv_json* blur = LVCore::JsonFind(json, "BlurOpt")) {
    ReadJsonFloat(*blur, "BoxBlurInterval", m_fBoxBlurInterval);
    ReadJsonInt(*blur, "KernelSize", m_nKernelSize);
    ReadJsonInt(*blur, "Interval", m_nInterval);
    ReadJsonFloat(*blur, "GuideBlurEpsilon", m_fGuideEpsilon);
  }
  if (const LVCore::lv_json* sharp = LVCore::JsonFind(json, "SharpOpt")) {
    ReadJsonFloat(*sharp, "Factor", m_fSharpFactor);
    ReadJsonBool(*sharp, "IsFixedFactor", m_bFixedSharpFactor);
    ReadJsonFloat(*sharp, "Interval", m_fSharpInterval);
    ReadJsonFloat(*sharp, "DiffFactor", m_fDiffFactor);
    if (const LVCore::lv_json* range = LVCore::JsonFind(*sharp, "DiffRange")) {
      // The order is minimum, then maximum, and further elements are ignored: [-0.5, 0.5, 9] gives
      // -0.5 and 0.5. A shorter array or a value that is no array keeps both old limits.
      if (range->is_array() && range->size() >= 2) {
        m_fDiffMin = LVCore::JsonToCheckedFloat(range->at(0));
        m_fDiffMax = LVCore::JsonToCheckedFloat(range->at(1));
      } else {
        LV_LOGE(LV_TAG_EFFECT,
                "EffectRetouchTextureBaseCell::%s:: DiffRange needs two numbers, keeping "
                "[%f, %f]",
                "Read", m_fDiffMin, m_fDiffMax);
      }
    }
  }
}

void EffectRetouchTextureBaseCell::Write(LVCore::lv_json& json,
                                         const std::string& outputDirectory) {
  LVCore::lv_json blur = LVCore::lv_json::object();
  blur["BoxBlurInterval"] = m_fBoxBlurInterval;
  blur["KernelSize"] = m_nKernelSize;
  blur["Interval"] = m_nInterval;
  blur["GuideBlurEpsilon"] = m_fGuideEpsilon;
  json["BlurOpt"] = std::move(blur);
  LVCore::lv_json sharp = LVCore::lv_json::object();
  sharp["Factor"] = m_fSharpFactor;
  sharp["IsFixedFactor"] = m_bFixedSharpFactor;
  sharp["Interval"] = m_fSharpInterval;
  sharp["DiffFactor"] = m_fDiffFactor;
  sharp["DiffRange"] = LVCore::lv_json::array({m_fDiffMin, m_fDiffMax});
  json["SharpOpt"] = std::move(sharp);
  EffectBaseCell::Write(json, outputDirectory);
}

void EffectRetouchTextureBaseCell::Dump() { DumpTypedCell(*this, m_strType); }

// The keys given here name the panel controls and differ in part from the JSON keys: "GuideSmooth"
// is "GuideBlurEpsilon" in Read, and "FixSharpFactor" is "IsFixedFactor".
void EffectRetouchTextureBaseCell::GenerateParamControls() {
  struct SliderRow {
    const char* pLabel;
    const char* pKey;
    float fMin;
    float fMax;
    float* pValue;
  };
  const auto addSlider = [this](const SliderRow& row) {
    // The member's address is copied out because the row is a temporary, gone by the time the
    // slider calls back.
    float* value = row.pValue;
    AddSliderControl(*this, row.pLabel, row.pKey, row.fMin, row.fMax, *value,
                     [value](float v) { *value = v; });
  };
  addSlider({"盒式模糊间隔", "Box2x2Interval", 0.5f, 10.0f, &m_fBoxBlurInterval});

  // Shown as epsilon x 100.
  auto guideOwned = std::make_unique<ParamSliderControl>();
  ParamSliderControl* guide = guideOwned.get();
  guide->SetLabel("导向平滑");
  guide->SetKeyName("GuideSmooth");
  guide->SetRange(0.0f, 100.0f);
  // The default epsilon of 0.019 shows as 1.9, and the callback's factor of 0.01 turns it back, so
  // the slider covers epsilon 0 to 1.
  guide->SetDefaultValue(m_fGuideEpsilon * 100.0f);
  guide->SetValue(m_fGuideEpsilon * 100.0f);
  guide->SetDispatchFunction([this, guide]() { m_fGuideEpsilon = guide->GetValue() * 0.01f; });
  AddParamControl(std::move(guideOwned));

  addSlider({"锐化强度", "Sharpness", 0.0f, 1.0f, &m_fSharpFactor});

  auto fixedOwned = std::make_unique<ParamBoolControl>();
  ParamBoolControl* fixed = fixedOwned.get();
  fixed->SetLabel("固定锐化强度");
  fixed->SetKeyName("FixSharpFactor");
  fixed->SetDefaultValue(m_bFixedSharpFactor);
  fixed->SetValue(m_bFixedSharpFactor);
  fixed->SetDispatchFunction([this, fixed]() { m_bFixedSharpFactor = fixed->GetValue(); });
  AddParamControl(std::move(fixedOwned));

  addSlider({"差值系数", "DiffFactor", 0.0f, 3.0f, &m_fDiffFactor});
  addSlider({"锐化最小差值", "SharpMinDiff", -5.0f, 5.0f, &m_fDiffMin});
  addSlider({"锐化最大差值", "SharpMaxDiff", -5.0f, 5.0f, &m_fDiffMax});
  EffectBaseCell::GenerateParamControls();
}

bool EffectRetouchTextureBaseCell::ReInitialize() {
  // Without the degree parameter nothing is rebuilt and m_bIsInit keeps its value; otherwise the
  // flag follows the result of the rebuild.
  if (m_pDegreeParam == nullptr) return false;
  m_bIsInit = InitializeFilters();
  return m_bIsInit;
}

// All four filters are attempted even when an early one fails. A failed one is left null, which is
// why each step tests its filter before use.
bool EffectRetouchTextureBaseCell::InitializeFilters() {
  m_pLumaFilter = MakeFilter<ServiceEngine::GLLumaToAlphaFilter>();
  m_pBoxFilter = MakeFilter<ServiceEngine::GLBox2x2Filter>();
  m_pGuideFilter = MakeFilter<GLRetouchTextureGuideFilter>();
  if (m_pGuideFilter) {
    // Starting values only: GuideStep sets all three from the cell's settings before each draw, as
    // MeanStep does with its two.
    m_pGuideFilter->m_nInterval = 8;
    m_pGuideFilter->m_nKernelSize = 15;
    m_pGuideFilter->m_fEpsilon = 0.019f;
  }
  m_pMeanFilter = MakeFilter<ServiceEngine::GLMeanFilter>();
  if (m_pMeanFilter) {
    m_pMeanFilter->m_nInterval = 8;
    m_pMeanFilter->m_nKernelSize = 15;
  }
  return m_pLumaFilter && m_pBoxFilter && m_pGuideFilter && m_pMeanFilter;
}

bool EffectRetouchTextureBaseCell::SetProcessSize(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return false;
  if (width == m_nFrameWidth && height == m_nFrameHeight) return true;
  m_nFrameWidth = width;
  m_nFrameHeight = height;
  // The division rounds down: 1080 x 1920 with an interval of 8 gives 135 x 240, and a width of
  // 1085 also gives 135. An interval of zero or less gives 0 instead of a division by zero.
  m_nReducedWidth = m_nInterval > 0 ? width / m_nInterval : 0;
  m_nReducedHeight = m_nInterval > 0 ? height / m_nInterval : 0;
  return true;
}

// Takes its sizes from SetProcessSize, which has to succeed first. A 1080 x 1920 frame gets a half
// buffer of 540 x 960 and, with an interval of 8, three reduced ones of 135 x 240.
bool EffectRetouchTextureBaseCell::AllocWorkBuffers() {
  ServiceEngine::GLResourceService* resources =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLResourceService() : nullptr;
  if (resources == nullptr) return false;
  const auto valid = [](ServiceEngine::GLFrameBufferObject* fbo) {
    return fbo != nullptr && fbo->IsValid();
  };
  const int32_t halfWidth = m_nFrameWidth / 2;
  const int32_t halfHeight = m_nFrameHeight / 2;
  bool ok = true;
  if (m_bUseSecondHalfBuffer) {
    m_pSecondHalfFbo = resources->AllocFbo(halfWidth, halfHeight, GL_RGBA);
    ok = valid(m_pSecondHalfFbo) && m_pSecondHalfFbo->Bind();
  }
  if (ok) {
    m_pHalfFbo = resources->AllocFbo(halfWidth, halfHeight, GL_RGBA);
    m_pBoxFbo = resources->AllocFbo(m_nReducedWidth, m_nReducedHeight, GL_RGBA);
    m_pGuideFbo = resources->AllocFbo(m_nReducedWidth, m_nReducedHeight, GL_RGBA);
    m_pMeanFbo = resources->AllocFbo(m_nReducedWidth, m_nReducedHeight, GL_RGBA);
    ok = valid(m_pHalfFbo) && valid(m_pBoxFbo) && valid(m_pGuideFbo) && valid(m_pMeanFbo);
  }
  // Some buffers may have been handed out before another failed, so all go back here and the
  // caller has nothing to release after false.
  if (!ok) RecycleWorkBuffers();
  return ok;
}

// Each pointer is cleared once its buffer is given back, so a second call, such as the
// destructor's after a normal release, cannot return a buffer twice. The pointers are cleared even
// when there is no resource service.
void EffectRetouchTextureBaseCell::RecycleWorkBuffers() {
  ServiceEngine::GLResourceService* resources =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLResourceService() : nullptr;
  ServiceEngine::GLFrameBufferObject** buffers[] = {&m_pHalfFbo, &m_pBoxFbo, &m_pGuideFbo,
                                                    &m_pMeanFbo, &m_pSecondHalfFbo};
  for (ServiceEngine::GLFrameBufferObject** buffer : buffers) {
    if (*buffer != nullptr && resources != nullptr) resources->RecycleFbo(*buffer);
    *buffer = nullptr;
  }
}

void EffectRetouchTextureBaseCell::LumaStep(ServiceEngine::GLFrameBufferObject* source,
                                            ServiceEngine::GLFrameBufferObject* target) {
  if (m_pLumaFilter == nullptr || target == nullptr) return;
  m_pLumaFilter->SetCanvasSize(target->m_nWidth, target->m_nHeight);
  // With framebuffer fetch the filter reads the colour already in the target, so the source is
  // copied there first; otherwise it samples the source as a texture.
  if (m_pLumaFilter->m_bUseFBOFetch) {
    ServiceEngine::GLResourceService* resources = m_pServiceContextRef->GetGLResourceService();
    if (resources == nullptr || source == nullptr) return;
    resources->CopyFbo(source, target);
  } else {
    m_pLumaFilter->BindSource(source != nullptr ? source->GetTexture() : nullptr, 0);
  }
  BindTarget(*m_pLumaFilter, target);
  m_pLumaFilter->FilterWholeCanvasToFBO();
  // Unbound after the draw, here and in the other steps, so that the filter does not keep a
  // texture whose buffer goes back to the pool.
  m_pLumaFilter->BindSource(nullptr, 0);
}

void EffectRetouchTextureBaseCell::BoxStep(ServiceEngine::GLTexture* source,
                                           ServiceEngine::GLFrameBufferObject* target) {
  if (m_pBoxFilter == nullptr) return;
  m_pBoxFilter->SetCanvasSize(m_nReducedWidth, m_nReducedHeight);
  // The interval counts frame pixels, so it is divided by the frame size and not by the canvas
  // size. In a frame 1000 pixels wide, 2 pixels give 0.002, which is one texel of the half-size
  // source.
  m_pBoxFilter->m_fCoordOffset[0] = m_fBoxBlurInterval / static_cast<float>(m_nFrameWidth);
  m_pBoxFilter->m_fCoordOffset[1] = m_fBoxBlurInterval / static_cast<float>(m_nFrameHeight);
  m_pBoxFilter->BindSource(source, 0);
  BindTarget(*m_pBoxFilter, target);
  m_pBoxFilter->FilterWholeCanvasToFBO();
  m_pBoxFilter->BindSource(nullptr, 0);
}

void EffectRetouchTextureBaseCell::GuideStep(ServiceEngine::GLTexture* source,
                                             ServiceEngine::GLFrameBufferObject* target) {
  if (m_pGuideFilter == nullptr) return;
  m_pGuideFilter->SetCanvasSize(m_nReducedWidth, m_nReducedHeight);
  // The canvas is the reduced size, but the interval and kernel size count frame pixels, hence the
  // frame size here. An interval of 8 frame pixels is then about one reduced texel.
  m_pGuideFilter->SetProjectionSize(m_nFrameWidth, m_nFrameHeight);
  m_pGuideFilter->m_nInterval = m_nInterval;
  m_pGuideFilter->m_nKernelSize = m_nKernelSize;
  m_pGuideFilter->m_fEpsilon = m_fGuideEpsilon;
  m_pGuideFilter->BindSource(source, 0);
  BindTarget(*m_pGuideFilter, target);
  m_pGuideFilter->FilterWholeCanvasToFBO();
  m_pGuideFilter->BindSource(nullptr, 0);
}

void EffectRetouchTextureBaseCell::MeanStep(ServiceEngine::GLTexture* source,
                                            ServiceEngine::GLFrameBufferObject* target) {
  if (m_pMeanFilter == nullptr) return;
  m_pMeanFilter->SetCanvasSize(m_nReducedWidth, m_nReducedHeight);
  m_pMeanFilter->SetProjectionSize(m_nFrameWidth, m_nFrameHeight);
  // The same interval and kernel size as in GuideStep, so the mean matches the window settings the
  // guide data was made with.
  m_pMeanFilter->m_nInterval = m_nInterval;
  m_pMeanFilter->m_nKernelSize = m_nKernelSize;
  m_pMeanFilter->BindSource(source, 0);
  BindTarget(*m_pMeanFilter, target);
  m_pMeanFilter->FilterWholeCanvasToFBO();
  m_pMeanFilter->BindSource(nullptr, 0);
}

// Needs a successful AllocWorkBuffers, since the buffers are dereferenced unchecked. The order is
// fixed by the data; of the four results, PrepareProcessFilter passes on the mean and the box
// ones.
void EffectRetouchTextureBaseCell::BuildGuideData(ServiceEngine::GLFrameBufferObject* front) {
  LumaStep(front, m_pHalfFbo);
  BoxStep(m_pHalfFbo->GetTexture(), m_pBoxFbo);
  GuideStep(m_pBoxFbo->GetTexture(), m_pGuideFbo);
  MeanStep(m_pGuideFbo->GetTexture(), m_pMeanFbo);
}

// Binds sources 1 and 2 only and leaves source 0 to the caller. The mean and box buffers must stay
// held until the caller has drawn.
void EffectRetouchTextureBaseCell::PrepareProcessFilter(GLRetouchTextureProcessBaseFilter& filter,
                                                        float strength, float degree) const {
  filter.SetCanvasSize(m_nFrameWidth, m_nFrameHeight);
  filter.BindSource(m_pMeanFbo->GetTexture(), 1);
  filter.BindSource(m_pBoxFbo->GetTexture(), 2);
  filter.m_fDegree = strength;
  // With a factor of 0.28 and a frame degree of 0.5 the sharpening is 0.14; when fixed it stays
  // 0.28 at any degree. The strength argument has no part in it.
  filter.m_fSharpenDegree = (m_bFixedSharpFactor ? 1.0f : degree) * m_fSharpFactor;
  filter.m_fSharpenInterval = m_fSharpInterval;
  filter.m_fDiffFactor = m_fDiffFactor;
  filter.m_fDiffMax = m_fDiffMax;
  filter.m_fDiffMin = m_fDiffMin;
}

}  // namespace EffectEngine

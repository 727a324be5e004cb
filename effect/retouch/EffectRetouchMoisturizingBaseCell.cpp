/*
 * Turns the frame into a low-resolution weight image for a skin-smoothing draw that uses it later.
 * Initialize builds the filters first and the lookup textures second, because the texture step
 * also checks the filters. BuildWeights then borrows pooled buffers, stores the frame with its
 * luma in alpha, blurs that luma with a wide and a one-texel pair of passes, and derives the
 * weights from both. PrepareProcessFilter hands the result to the drawing filter, so it must come
 * after a successful BuildWeights and before ReleaseWorkBuffers, which drops every buffer pointer
 * the two share.
 */
#include "effect/retouch/EffectRetouchMoisturizingBaseCell.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include "config/log/Log.h"
#include "core/HardLightCurve.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/retouch/GLLumaToAlphaFilter.h"
#include "effect/retouch/GLMoisturizingLumaBlurFilter.h"
#include "effect/retouch/GLMoisturizingProcessBaseFilter.h"
#include "effect/retouch/GLMoisturizingWeightDataFilter.h"
#include "effect/retouch/GLMoisturizingWeightGatherFilter.h"
#include "effect/retouch/ScopedTextureSampling.h"
#include "effect/retouch/SkinMapTable.h"
#include "service/core/GLStateService.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLFixGaussKernel1DFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLUtils.h"
#include "service/image/Image.h"

namespace EffectEngine {

namespace {

// The filter draws into the frame buffer bound here.
void BindTarget(ServiceEngine::GLBaseFilter& filter, ServiceEngine::GLFrameBufferObject& target) {
  // The flag stays set on the filter after the draw, so later draws with it also need a target
  // bound beforehand.
  filter.m_bExternalFBO = true;
  target.Bind();
}

// The text after the last '/'.
std::string FileNameOf(const std::string& path) {
  // "maps/skin.png" gives "skin.png", a path without a slash comes back whole, and one ending in a
  // slash gives an empty string.
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

EffectRetouchMoisturizingBaseCell::EffectRetouchMoisturizingBaseCell() = default;

// BuildWeights keeps its buffers after success, so a cell destroyed between building and releasing
// would otherwise hold on to pooled buffers. The release goes through the service context.
EffectRetouchMoisturizingBaseCell::~EffectRetouchMoisturizingBaseCell() { ReleaseWorkBuffers(); }

void EffectRetouchMoisturizingBaseCell::Dump() {
  // Leaves before the name is put together, so a quieter log level costs no string work.
  if (LVCore::g_nLogLevel.load() > LVCore::kLogVerbose) return;
  const std::string name = GetEffectName() + "(" + m_strType + ")";
  LV_LOGV(LV_TAG_SERVICE, "Effect:%s isInit: %d.", name.c_str(), m_bIsInit ? 1 : 0);
  if (m_pDegreeParam != nullptr) m_pDegreeParam->LogDegree(name);
}

// Does nothing once it has succeeded, and tries again on each call after a failure. Without a
// degree parameter the flag keeps its value and no filter is created.
bool EffectRetouchMoisturizingBaseCell::Initialize() {
  if (!m_bIsInit && m_pDegreeParam != nullptr) {
    m_bIsInit = InitializeFilters() && InitInnerTexture();
  }
  return m_bIsInit;
}

bool EffectRetouchMoisturizingBaseCell::ReInitialize() {
  // Initialize skips its work while the flag is set, so it has to be cleared first. If rebuilding
  // fails, the cell stays uninitialised.
  m_bIsInit = false;
  return Initialize();
}

void EffectRetouchMoisturizingBaseCell::Write(LVCore::lv_json& json,
                                              const std::string& outputDirectory) {
  // A disabled cell leaves the JSON untouched, without even its name or type, and exports no map
  // file.
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  json["Type"] = m_strType;
  WritePartConfig(json, outputDirectory);
  EffectBaseCell::Write(json, outputDirectory);
}

bool EffectRetouchMoisturizingBaseCell::InitializeFilters() {
  m_pLumaFilter = MakeFilter<ServiceEngine::GLLumaToAlphaFilter>();
  // The weights read only the blurred luma, which the luma pass keeps in alpha.
  m_pBlurFilter = MakeFilter<ServiceEngine::GLFixGaussKernel1DFilter>(
      [](ServiceEngine::GLFixGaussKernel1DFilter& blur) { blur.m_bAlphaOnly = true; });
  m_pWeightFilter = MakeFilter<GLMoisturizingWeightDataFilter>();
  // Optional: without it the weights take a pass of their own.
  m_pWeightGatherFilter = MakeFilter<GLMoisturizingWeightGatherFilter>();
  // Also optional: BuildWeights tests it for null and uses the full-size blur passes instead,
  // which is why only the three filters below decide the result.
  m_pLumaBlurFilter = MakeFilter<GLMoisturizingLumaBlurFilter>();
  if (m_pLumaFilter && m_pBlurFilter && m_pWeightFilter) return true;
  LV_LOGE(LV_TAG_SERVICE, "EffectRetouchMoisturizingBaseCell::%s::return false.",
          "InitializeFilters");
  return false;
}

bool EffectRetouchMoisturizingBaseCell::InitInnerTexture() {
  ServiceEngine::GLResourceService* resources =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLResourceService() : nullptr;
  // Without a resource service the textures keep whatever they held, and the check below judges
  // them as they are.
  if (resources != nullptr) {
    m_pBeautyMapTexture = resources->GenMaterialTextureAsSharedPtr(m_strBeautyMapPath, false);
    // The isolated texture copies the table at creation; the copy keeps the shared one const.
    std::array<uint8_t, 256> hardLight = LVCore::HardLightCurve();
    // One byte per texel, 256 texels wide and one high, so a level from 0 to 255 selects its own
    // entry.
    m_pHardLightMapTexture = resources->GenIsolateTextureAsSharedPtr(
        static_cast<int>(hardLight.size()), 1, hardLight.data(), GL_LUMINANCE);
    m_pSkinMapTexture = GenSkinMapTexture(resources, m_nSkinPivotRed, m_nSkinPivotBlue);
  }
  if (HasGLObjects()) return true;
  LV_LOGE(LV_TAG_SERVICE, "EffectRetouchMoisturizingBaseCell::%s::return false.",
          "InitInnerTexture");
  return false;
}

// Covers what BuildWeights cannot do without, plus the beauty map. The two optional filters and
// the process filter are left out, so callers that depend on those test them separately. A texture
// can exist and still be invalid, hence both checks.
bool EffectRetouchMoisturizingBaseCell::HasGLObjects() const {
  const auto valid = [](const std::shared_ptr<ServiceEngine::GLTexture>& texture) {
    return texture != nullptr && texture->m_bIsValid;
  };
  return m_pLumaFilter && m_pBlurFilter && m_pWeightFilter && valid(m_pBeautyMapTexture) &&
         valid(m_pHardLightMapTexture) && valid(m_pSkinMapTexture);
}

// A missing key keeps the current value. Only the path is stored here; the texture is loaded by
// InitInnerTexture or by the path control.
void EffectRetouchMoisturizingBaseCell::ReadPartConfig(const LVCore::lv_json& json,
                                                       const std::string& directory) {
  if (const LVCore::lv_json* value = LVCore::JsonFind(json, "BeautyMap")) {
    // Plain concatenation, so the directory has to end in a slash: "res/" and "map.png" give
    // "res/map.png".
    m_strBeautyMapPath = directory + value->get<std::string>();
  }
  if (const LVCore::lv_json* value = LVCore::JsonFind(json, "SampleInterval")) {
    m_fSampleInterval = LVCore::JsonToCheckedFloat(*value);
  }
  m_stScaleOpt.Read(json);
}

void EffectRetouchMoisturizingBaseCell::WritePartConfig(LVCore::lv_json& json,
                                                        const std::string& outputDirectory) const {
  // Only the file name is written, because ReadPartConfig puts its own directory in front again.
  const std::string name = FileNameOf(m_strBeautyMapPath);
  json["BeautyMap"] = name;
  if (!outputDirectory.empty() && !name.empty() && m_pBeautyMapTexture != nullptr &&
      m_pBeautyMapTexture->m_bIsValid) {
    const ServiceEngine::GLTexture& texture = *m_pBeautyMapTexture;
    // The map is read back from the GPU rather than copied from its source path, so this needs a
    // current GL context. The name is stored even when no image can be saved.
    std::unique_ptr<ServiceEngine::Image> pixels(ServiceEngine::GLUtils::ReadPixelFull(
        texture.m_nTextureId, GL_RGBA, texture.m_nWidth, texture.m_nHeight));
    if (pixels != nullptr) pixels->Save((outputDirectory + name).c_str());
  }
  json["SampleInterval"] = m_fSampleInterval;
  m_stScaleOpt.Write(json);
}

void EffectRetouchMoisturizingBaseCell::GeneratePartParamControls() {
  auto pathOwned = std::make_unique<ParamPathControl>();
  ParamPathControl* path = pathOwned.get();
  path->SetLabel("美颜曲线路径");
  path->SetPath(m_strBeautyMapPath);
  // The raw pointer stays valid after the move below, since moving the owner does not move the
  // control. The callback also captures the cell, which must outlive the control.
  path->SetDispatchFunction([this, path]() {
    m_strBeautyMapPath = path->GetPath();
    ServiceEngine::GLResourceService* resources =
        m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLResourceService() : nullptr;
    m_pBeautyMapTexture = resources != nullptr
                              ? resources->GenMaterialTextureAsSharedPtr(m_strBeautyMapPath, false)
                              : nullptr;
    // A cell whose filters or tables never came up cannot draw whatever the map.
    m_bIsInit = HasGLObjects() && ProcessFilter() != nullptr;
  });
  AddParamControl(std::move(pathOwned));

  auto sliderOwned = std::make_unique<ParamSliderControl>();
  ParamSliderControl* interval = sliderOwned.get();
  interval->SetLabel("羽化采样间隔");
  interval->SetKeyName("SampleInterval");
  interval->SetRange(0.1f, 15.0f);
  // The default is the interval held when the panel is built, not a fixed constant.
  interval->SetDefaultValue(m_fSampleInterval);
  interval->SetValue(m_fSampleInterval);
  // BuildWeights reads the interval on each call, so a new value needs no reinitialisation.
  interval->SetDispatchFunction([this, interval]() { m_fSampleInterval = interval->GetValue(); });
  AddParamControl(std::move(sliderOwned));

  // The size block appends the factor slider before the fixed-size switch; this panel shows
  // the switch first.
  m_stScaleOpt.GenerateParamControls(*this);
  const std::size_t owned = m_vecParamControls.size();
  const std::size_t exposed = m_vecExposedParamControls.size();
  // Swaps the third and second entries from the end: with five controls, indices 2 and 3. This
  // relies on the size block having just appended its controls last, so nothing may be added
  // between the two steps. Both lists are swapped to keep the same order.
  if (owned >= 3 && exposed >= 3) {
    std::swap(m_vecParamControls[owned - 3], m_vecParamControls[owned - 2]);
    std::swap(m_vecExposedParamControls[exposed - 3], m_vecExposedParamControls[exposed - 2]);
  }
}

// Decides the buffer layout in BuildWeights. Without a context or state service the answer is
// false, which selects the path that reads textures only.
bool EffectRetouchMoisturizingBaseCell::UseFetch() const {
  const ServiceEngine::GLStateService* state =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLStateService() : nullptr;
  return !m_bForceDisableFBOFetch && state != nullptr && state->m_bSupportFramebufferFetch;
}

// Returns true with the weights in m_pWeightOutputFbo and the buffers still held for the process
// draw; the caller releases them afterwards. The blurred luma ends in buffer 1, or in the alpha of
// the weight output when m_bPackedLumaBlur is set.
bool EffectRetouchMoisturizingBaseCell::BuildWeights(ServiceEngine::GLDoubleBuffer& frame) {
  ServiceEngine::GLResourceService* resources =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLResourceService() : nullptr;
  // Cleared before the first return, so a failed call does not leave the previous frame's answer
  // behind.
  m_bPackedLumaBlur = false;
  if (resources == nullptr || !HasGLObjects()) return false;
  if (!m_stScaleOpt.UpdateProcessSize(frame.m_nWidth, frame.m_nHeight) ||
      !m_stScaleOpt.AllocProcessTextures(m_pServiceContextRef, m_nProcessTextureCount,
                                         m_vecProcessFbos)) {
    return false;
  }
  // The number of buffers requested is a separate member, so the list is checked before indices 0
  // to 2 are used.
  if (m_vecProcessFbos.size() < static_cast<std::size_t>(kWorkingBufferCount)) {
    ReleaseWorkBuffers();
    return false;
  }
  const bool fetch = UseFetch();
  m_pBuffer0 = m_vecProcessFbos[0];
  m_pBuffer1 = m_vecProcessFbos[1];
  m_pBuffer2 = m_vecProcessFbos[2];
  // With fetch, the frame copy, its luma and finally the weights all live in buffer 0. Without it,
  // buffer 0 keeps the reduced frame and the weights go to buffer 2, which the blur has finished
  // using as scratch by then.
  m_pSourceCopyFbo = fetch ? m_pBuffer0 : m_pBuffer1;
  m_pWeightOutputFbo = fetch ? m_pBuffer0 : m_pBuffer2;
  const int32_t width = m_stScaleOpt.m_nProcessWidth;
  const int32_t height = m_stScaleOpt.m_nProcessHeight;

  // Sampled linearly at the processing size, the frame gives what its linear blit to that
  // size holds; only a pass that fetches its target in place needs the copy.
  ServiceEngine::GLTexture* lumaSource = m_pSourceCopyFbo->GetTexture();
  if (frame.m_bFrontBound && frame.m_pFrontFBO != nullptr) {
    if (fetch) {
      resources->CopyFbo(frame.m_pFrontFBO, m_pSourceCopyFbo);
    } else {
      lumaSource = frame.m_pFrontFBO->GetTexture();
    }
  }

  ServiceEngine::GLLumaToAlphaFilter& luma = *m_pLumaFilter;
  luma.SetCanvasSize(m_pBuffer0->m_nWidth, m_pBuffer0->m_nHeight);
  luma.BindSource(lumaSource, 0);
  BindTarget(luma, *m_pBuffer0);
  {
    // The front may be a caller's texture with its own sampling state.
    const bool front = lumaSource != nullptr && lumaSource != m_pSourceCopyFbo->GetTexture();
    const ScopedTextureSampling linear(front ? lumaSource->m_nTextureId : 0, GL_LINEAR,
                                       GL_CLAMP_TO_EDGE);
    luma.FilterWholeCanvasToFBO();
  }
  // The slot would otherwise go on pointing at the frame's texture after this call.
  luma.BindSource(nullptr, 0);

  ServiceEngine::GLFixGaussKernel1DFilter& blur = *m_pBlurFilter;
  // The combined pass reads the frame itself and writes its weights to buffer 2. That rules out
  // fetch, where the weights belong in buffer 0, and a luma source in buffer 1, which the blur
  // overwrites.
  const bool withBlur = m_bWeightsWithBlur && m_pWeightGatherFilter != nullptr && !fetch &&
                        lumaSource != m_pSourceCopyFbo->GetTexture() && lumaSource != nullptr &&
                        m_pWeightOutputFbo == m_pBuffer2;
  blur.SetCanvasSize(width, height);
  blur.m_bExternalFBO = true;
  // Blurs across into buffer 2, then down into buffer 1, where the result always ends. The source
  // may be buffer 1 itself, because it has been read completely before it is overwritten. Offsets
  // are in texture coordinates: an interval of 3 at a width of 300 gives 0.01.
  const auto blurPair = [&](ServiceEngine::GLFrameBufferObject& source, float interval) {
    blur.BindSource(source.GetTexture(), 0);
    blur.m_fCoordOffset[0] = interval / static_cast<float>(width);
    blur.m_fCoordOffset[1] = 0.0f;
    m_pBuffer2->Bind();
    blur.FilterWholeCanvasToFBO();
    blur.BindSource(m_pBuffer2->GetTexture(), 0);
    blur.m_fCoordOffset[0] = 0.0f;
    blur.m_fCoordOffset[1] = interval / static_cast<float>(height);
    m_pBuffer1->Bind();
    blur.FilterWholeCanvasToFBO();
  };
  // Four pixels a texel, the three passes before the last draw a quarter of the pixels each;
  // buffer 1's packed luma is read by the second, so the third draws over it and buffer 0
  // keeps the luma copy for the last pass.
  const bool packed = withBlur && m_pLumaBlurFilter != nullptr &&
                      m_pWeightGatherFilter->HasPackedProgram() &&
                      GLMoisturizingLumaBlurFilter::HalfTexelsOf(m_fSampleInterval) > 0;
  // Kept as a member because the choice also decides where the blurred luma can be found after the
  // return.
  m_bPackedLumaBlur = packed;
  if (packed) {
    GLMoisturizingLumaBlurFilter& lumaBlur = *m_pLumaBlurFilter;
    lumaBlur.SetCanvasSize(width, height);
    lumaBlur.m_fSampleInterval = m_fSampleInterval;
    // The kernel is taken from the ordinary blur filter, so the packed and the full-size route use
    // the same weights.
    lumaBlur.m_fCurWeight = blur.m_fCurWeight;
    std::copy(std::begin(blur.m_fNeighborWeight), std::end(blur.m_fNeighborWeight),
              lumaBlur.m_fNeighborWeight);
    const std::pair<GLMoisturizingLumaBlurFilter::Pass, ServiceEngine::GLFrameBufferObject*>
        passes[3] = {{GLMoisturizingLumaBlurFilter::Pass::kAcrossAtInterval, m_pBuffer1},
                     {GLMoisturizingLumaBlurFilter::Pass::kDownAtInterval, m_pBuffer2},
                     {GLMoisturizingLumaBlurFilter::Pass::kAcrossOneTexel, m_pBuffer1}};
    // Each pass reads what the one before wrote: 0 to 1, 1 to 2, 2 to 1. No pass reads its own
    // target, and buffer 0 is never written. The fourth pass, one texel down, is left to the
    // gather filter.
    ServiceEngine::GLFrameBufferObject* source = m_pBuffer0;
    for (const auto& [pass, target] : passes) {
      lumaBlur.m_ePass = pass;
      lumaBlur.BindSource(source->GetTexture(), 0);
      BindTarget(lumaBlur, *target);
      lumaBlur.FilterWholeCanvasToFBO();
      source = target;
    }
    lumaBlur.BindSource(nullptr, 0);
  } else {
    blurPair(*m_pBuffer0, m_fSampleInterval);
  }
  if (withBlur) {
    // The weights read the frame itself, so the luma copy in buffer 0 may take the pass one
    // texel across; the pass down writes the blurred luma and the weights together.
    if (!packed) {
      blur.BindSource(m_pBuffer1->GetTexture(), 0);
      blur.m_fCoordOffset[0] = 1.0f / static_cast<float>(width);
      blur.m_fCoordOffset[1] = 0.0f;
      // Buffer 0 is the only place for this result, as the gather pass below draws into buffers 1
      // and 2 at once.
      m_pBuffer0->Bind();
      blur.FilterWholeCanvasToFBO();
      blur.BindSource(nullptr, 0);
    }
    GLMoisturizingWeightGatherFilter& gather = *m_pWeightGatherFilter;
    // Set on every call, since the interval can change between frames and switch the route.
    gather.m_bPackedSource = packed;
    gather.SetCanvasSize(width, height);
    gather.m_fCurWeight = blur.m_fCurWeight;
    std::copy(std::begin(blur.m_fNeighborWeight), std::end(blur.m_fNeighborWeight),
              gather.m_fNeighborWeight);
    gather.BindMaterial(m_pSkinMapTexture.get(), 0);
    gather.BindMaterial(m_pHardLightMapTexture.get(), 1);
    if (packed) {
      // The column from buffer 1, the reduced frame and its luma from buffer 0 at the pixel's
      // own texel (the frame's linear read at that size, as the luma pass stored it); the
      // weight output takes the blurred luma in alpha.
      gather.BindSource(m_pBuffer1->GetTexture(), 0);
      gather.BindSource(m_pBuffer0->GetTexture(), 1);
      BindTarget(gather, *m_pWeightOutputFbo);
      gather.FilterWholeCanvasToFBO();
    } else {
      gather.BindSource(m_pBuffer0->GetTexture(), 0);
      gather.BindSource(lumaSource, 1);
      // The second output: the blurred luma goes to the bound buffer 1 and the weights to this
      // texture, both in one draw.
      gather.m_pWeightTarget = m_pWeightOutputFbo->GetTexture();
      BindTarget(gather, *m_pBuffer1);
      const ScopedTextureSampling linear(lumaSource->m_nTextureId, GL_LINEAR, GL_CLAMP_TO_EDGE);
      gather.FilterWholeCanvasToFBO();
    }
    gather.BindSource(nullptr, 0);
    gather.BindSource(nullptr, 1);
    // The packed route does not set this member, so a leftover value would carry over into its
    // next draw.
    gather.m_pWeightTarget = nullptr;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
  }
  // The second pair runs over the first pair's result with directly neighbouring texels as taps,
  // going from buffer 1 to 2 and back to 1. Buffer 0 is left alone because the weight pass still
  // needs it.
  blurPair(*m_pBuffer1, 1.0f);
  blur.BindSource(nullptr, 0);

  GLMoisturizingWeightDataFilter& weight = *m_pWeightFilter;
  weight.SetCanvasSize(width, height);
  weight.BindSource(m_pBuffer0->GetTexture(), 0);
  weight.BindSource(m_pBuffer1->GetTexture(), 1);
  weight.BindMaterial(m_pSkinMapTexture.get(), 0);
  weight.BindMaterial(m_pHardLightMapTexture.get(), 1);
  BindTarget(weight, *m_pWeightOutputFbo);
  {
    // Both inputs are read at their own texels, which nearest sampling gives exactly.
    const ScopedTextureSampling frameTexels(m_pBuffer0->GetTexture()->m_nTextureId, GL_NEAREST,
                                            GL_CLAMP_TO_EDGE);
    const ScopedTextureSampling blurTexels(m_pBuffer1->GetTexture()->m_nTextureId, GL_NEAREST,
                                           GL_CLAMP_TO_EDGE);
    weight.FilterWholeCanvasToFBO();
  }
  // The working buffers go back to the pool; no filter may keep a texture of theirs.
  weight.BindSource(nullptr, 0);
  weight.BindSource(nullptr, 1);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return true;
}

// Needs a weight output, which is dereferenced without a check. Source slot 0 is left to the
// caller, and slot 1 keeps a pooled texture until something clears it.
void EffectRetouchMoisturizingBaseCell::PrepareProcessFilter(
    GLMoisturizingProcessBaseFilter& filter, float degree) const {
  // The canvas takes the cached size, not the processing size the weight passes were drawn at.
  filter.SetCanvasSize(m_stScaleOpt.m_nCachedWidth, m_stScaleOpt.m_nCachedHeight);
  filter.BindSource(m_pWeightOutputFbo->GetTexture(), 1);
  filter.BindMaterial(m_pBeautyMapTexture.get(), 0);
  filter.m_fDegree = degree;
}

void EffectRetouchMoisturizingBaseCell::ReleaseWorkBuffers() {
  // These are plain aliases into m_vecProcessFbos, so they are cleared together with the list. The
  // destructor calls this even if BuildWeights never ran, when all of them may already be null.
  m_pSourceCopyFbo = m_pBuffer0 = m_pBuffer1 = m_pBuffer2 = m_pWeightOutputFbo = nullptr;
  ProcessSizeOption::RecycleProcessTextures(m_pServiceContextRef, m_vecProcessFbos);
}

// Silent for a filter that exists. The untyped pointer lets cells with different filter types
// share the one message.
void EffectRetouchMoisturizingBaseCell::LogProcessFilter(const void* filter, const char* cellName) {
  if (filter != nullptr) return;
  LV_LOGE(LV_TAG_EFFECT, "%s::%s:: failed to init m_pProcessFilter.", cellName,
          "InitializeFilters");
}

// Belongs after the values have been read, because the part's path and interval controls copy them
// when created. The panel is built only if parameter control is switched on globally.
void EffectRetouchMoisturizingBaseCell::FinishRead() {
  DeclareRequireData();
  const ServiceEngine::GlobalStateService* state =
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetGlobalStateService();
  if (state != nullptr && state->m_bParamControl) GenerateParamControls();
}

}  // namespace EffectEngine

/*
 * Smooths facial skin inside a square working space, with settings that come from JSON or from the
 * tuning panel. Read loads the settings, Initialize builds five filters from them, and Render runs
 * those filters on the detected faces one after another. Render keeps the working buffers, the
 * skin mask and the material's mesh buffers in members for the length of one call, so RenderFace
 * works only between their set-up and their release there. The panel edits the same members, and a
 * change of channel swaps the process filter in place.
 */
#include "effect/smoothing/EffectFacialSmoothSimpleCell.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/CellFilterSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/retouch/FaceRoiSteps.h"
#include "effect/retouch/WholeFaceMaterialInfo.h"
#include "effect/smoothing/GLFacialSmoothProcessSimpleFilter.h"
#include "effect/smoothing/GLMedianBlur3x3Filter.h"
#include "service/core/Face2DService.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"
#include "service/filter/GLFixGaussKernelWithMask1DFilter.h"
#include "service/filter/GLNormalWarpFilter.h"
#include "service/filter/GLSkinMaskHSVFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

namespace {

// The segmentation skin mask, and the HSV skin mask used when it is absent.
constexpr int kSkinMaskType = 0;
constexpr int kSkinMaskHSVType = 17;

// The same flags go to reading, writing and the panel controls, so the three agree on which
// optional material keys exist.
constexpr uint32_t kMaterialKeys =
    kMaterialKeyModelVersion | kMaterialKeyContainNeck | kMaterialKeySaveOrgData;

// The working buffers by role.
enum Buffer { kFrameCopy = 0, kSkinMask = 1, kBlurredBase = 2, kMedianBase = 3, kRegionMask = 4 };

}  // namespace

EffectFacialSmoothSimpleCell::EffectFacialSmoothSimpleCell() = default;

// Render returns its buffers itself, so this matters after a direct call of AllocProcessTextures.
EffectFacialSmoothSimpleCell::~EffectFacialSmoothSimpleCell() { RecycleProcessTextures(); }

// The service context has to be set before this call, because the material receives it here.
void EffectFacialSmoothSimpleCell::Read(const LVCore::lv_json& json, const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  m_pMaterialInfo = ReadWholeFaceMaterial(json, directory, m_pServiceContextRef, kMaterialKeys);
  ReadJsonInt(json, "ChannelType", m_nChannelType);
  ReadJsonInt(json, "RoiSize", m_nRoiSize);
  ReadJsonFloat(json, "HighFreqFactor", m_fHighFreqFactor);
  ReadJsonFloat(json, "MedianBlurInterval", m_fMedianBlurInterval);
  ReadJsonFloat(json, "GaussBlurInterval", m_fGaussBlurInterval);
  FinishCellRead(*this);
}

// A disabled cell leaves `json` untouched, without even its name.
void EffectFacialSmoothSimpleCell::Write(LVCore::lv_json& json,
                                         const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  if (m_pMaterialInfo != nullptr) {
    WriteWholeFaceMaterial(*m_pMaterialInfo, json, outputDirectory, kMaterialKeys);
  }
  json["ChannelType"] = m_nChannelType;
  json["RoiSize"] = m_nRoiSize;
  json["HighFreqFactor"] = m_fHighFreqFactor;
  json["MedianBlurInterval"] = m_fMedianBlurInterval;
  json["GaussBlurInterval"] = m_fGaussBlurInterval;
  EffectBaseCell::Write(json, outputDirectory);
}

void EffectFacialSmoothSimpleCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  AddUniqueIndex(0);
  AddUniqueIndex(2);
  AddUniqueIndex(1);
}

// Initialize and the channel control both build the filter here. A null result is stored as it is,
// and IsReady then reports the cell as not ready.
std::shared_ptr<GLFacialSmoothProcessSimpleFilter> EffectFacialSmoothSimpleCell::MakeProcessFilter(
    bool passFetch) const {
  auto filter = std::make_shared<GLFacialSmoothProcessSimpleFilter>();
  filter->m_pServiceContextRef = m_pServiceContextRef;
  if (passFetch) filter->SetForceDisableFBOFetch(m_bForceDisableFBOFetch);
  // The channel is set before Initialize because it is compiled into the program. The
  // high-frequency factor is a plain value that the slider also changes on a live filter, so it
  // can follow.
  filter->m_nChannelType = m_nChannelType;
  if (!filter->Initialize()) return nullptr;
  filter->m_fHighFreqFactor = m_fHighFreqFactor;
  return filter;
}

// A second call after success returns at once and builds nothing. After a failure the flag stays
// false, so the next call builds all the filters again.
bool EffectFacialSmoothSimpleCell::Initialize() {
  if (m_bIsInit) return true;
  // The result is not looked at here; IsReady reads the material's own flag below.
  if (m_pMaterialInfo != nullptr) m_pMaterialInfo->Initialize();
  ServiceEngine::ServiceContext* context = m_pServiceContextRef;
  const bool noFetch = m_bForceDisableFBOFetch;
  m_pWarpFilter = MakeInitializedFilter<ServiceEngine::GLNormalWarpFilter>(
      context, noFetch, [](ServiceEngine::GLNormalWarpFilter& f) { f.m_bWarpToRoi = true; });
  m_pMedianFilter = MakeInitializedFilter<ServiceEngine::GLMedianBlur3x3Filter>(
      context, noFetch, [](ServiceEngine::GLMedianBlur3x3Filter&) {});
  m_pGaussFilter = MakeInitializedFilter<ServiceEngine::GLFixGaussKernelWithMask1DFilter>(
      context, noFetch, [](ServiceEngine::GLFixGaussKernelWithMask1DFilter&) {});
  m_pProcessFilter = MakeProcessFilter(true);
  m_pSkinFilter = MakeInitializedFilter<ServiceEngine::GLSkinMaskHSVFilter>(
      context, noFetch, [](ServiceEngine::GLSkinMaskHSVFilter& f) { f.m_bEnableGamma = false; });
  m_bIsInit = IsReady();
  return m_bIsInit;
}

// The flag must drop first, or Initialize would return early and keep the old filters.
bool EffectFacialSmoothSimpleCell::ReInitialize() {
  m_bIsInit = false;
  return Initialize();
}

// Looks at the members themselves and not at m_bIsInit, which lets Initialize and the channel
// control use it to compute that flag. The degree parameter counts too, since RenderFace
// dereferences it.
bool EffectFacialSmoothSimpleCell::IsReady() const {
  return m_pDegreeParam != nullptr && m_pWarpFilter && m_pMedianFilter && m_pGaussFilter &&
         m_pProcessFilter && m_pSkinFilter && m_pMaterialInfo && m_pMaterialInfo->m_bIsInit;
}

bool EffectFacialSmoothSimpleCell::AllocProcessTextures() {
  // Buffers still held go back first, so filling the array again cannot lose them.
  RecycleProcessTextures();
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
  if (resources == nullptr || m_nRoiSize < 1) return false;
  if (!FillSharedFbos(*resources, m_pProcessFbos, m_nRoiSize, m_nRoiSize)) {
    // A partial fill is given back, so a false result means that nothing is held.
    RecycleProcessTextures();
    return false;
  }
  return true;
}

// Also runs with nothing held, as at the start of an ordinary AllocProcessTextures.
void EffectFacialSmoothSimpleCell::RecycleProcessTextures() {
  RecycleFbos(ResourceServiceOf(m_pServiceContextRef), m_pProcessFbos);
}

void EffectFacialSmoothSimpleCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  // m_bIsInit is a snapshot from the last build, while IsReady checks the pointers as they are
  // now; the code below dereferences them without further tests.
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree() || !IsReady()) return;
  if (doubleBuffer->m_nWidth < 1 || doubleBuffer->m_nHeight < 1) return;
  ServiceEngine::Face2DService* faces = m_pServiceContextRef->GetFace2DService();
  if (faces == nullptr || faces->m_nFaceCount <= 0) return;
  // A material that covers the neck needs the neck mesh, and without it the whole frame is
  // skipped.
  if (m_pMaterialInfo->m_bContainNeck && !faces->CheckFaceNeckMeshBuf()) return;
  // Taken after the other checks, so the returns above have nothing to give back.
  if (!AllocProcessTextures()) return;

  // One mask serves all faces of the frame; only the part under each face's rectangle differs.
  m_pSegmentMask = PickSkinMask(*m_pServiceContextRef, kSkinMaskType, kSkinMaskHSVType,
                                doubleBuffer->m_nWidth, doubleBuffer->m_nHeight, m_aMaskScale);
  m_pMaterialCoordBuffer = m_pMaterialInfo->GetMaterialCoordBuffer();
  m_pMaterialIndexBuffer = m_pMaterialInfo->GetMaterialIndexBuffer();
  // A missing mesh buffer skips the faces but still reaches the clean-up below.
  if (m_pMaterialCoordBuffer != nullptr && m_pMaterialIndexBuffer != nullptr) {
    for (int i = 0; i < faces->m_nFaceCount; ++i) {
      ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
      // Each face copies the frame afresh and is drawn back before the next begins, so overlapping
      // rectangles are smoothed one on top of the other.
      if (face != nullptr) RenderFace(face, *doubleBuffer);
    }
  }
  // The slots are emptied before the buffers return to the pool, so no filter keeps pointing at a
  // texture that another user may be given.
  ClearFilterSlots();
  m_pSegmentMask = nullptr;
  m_pMaterialCoordBuffer = nullptr;
  m_pMaterialIndexBuffer = nullptr;
  RecycleProcessTextures();
}

bool EffectFacialSmoothSimpleCell::RenderFace(ServiceEngine::Face2DInfo* face,
                                              ServiceEngine::GLDoubleBuffer& frame) {
  const float degree = m_pDegreeParam->GetFaceDegree(face);
  // Written as a negated comparison so that a NaN degree also skips the face. The same form guards
  // the width and height below.
  if (!(degree >= kMinDegree) || !m_pMaterialInfo->CheckData(face)) return false;
  const LVCore::Rect_<float> roiRect = m_pMaterialInfo->GetFaceRoiRect(face);
  const float x = roiRect.x, y = roiRect.y, w = roiRect.width, h = roiRect.height;
  if (!(w > 0.0f && h > 0.0f)) return false;
  const float right = static_cast<float>(frame.m_nWidth - 1);
  const float bottom = static_cast<float>(frame.m_nHeight - 1);
  // The corners are held to valid pixel positions. In a frame 1080 wide, x = -50 and w = 400 give
  // x0 = 0 and x1 = 350, while `box` keeps -50 and 400.
  const float x0 = std::clamp(x, 0.0f, right);
  const float y0 = std::clamp(y, 0.0f, bottom);
  const float x1 = std::clamp(x + w, 0.0f, right);
  const float y1 = std::clamp(y + h, 0.0f, bottom);

  ServiceEngine::GLResourceService* resources = m_pServiceContextRef->GetGLResourceService();
  const int roi = m_nRoiSize;
  // `box` places the masks, and `corners` serves the copies from and back to the frame.
  const float box[4] = {x, y, w, h};
  const float corners[4] = {x0, y0, x1, y1};
  ServiceEngine::GLFrameBufferObject* const* fbo = m_pProcessFbos;

  // The clamped rectangle of the frame, scaled to the whole square.
  if (frame.m_bFrontBound && frame.m_pFrontFBO != nullptr) {
    resources->CopyFboRegionToWhole(frame.m_pFrontFBO, fbo[kFrameCopy], x0, y0, x1, y1);
  }

  // This step and the median read the frame copy, so both must run before the Gaussian reuses that
  // buffer.
  DrawRoiSkinMask(*resources, m_pSegmentMask, m_aMaskScale, box, *m_pSkinFilter,
                  TextureOf(fbo[kFrameCopy]), roi, fbo[kSkinMask]);

  // The material over the unclamped rectangle, mapped onto the square.
  WarpMaterialToRoi(*m_pWarpFilter, *m_pMaterialInfo, face, m_pMaterialCoordBuffer,
                    m_pMaterialIndexBuffer, box, roi, fbo[kRegionMask]);

  MedianToRoi(*m_pMedianFilter, TextureOf(fbo[kFrameCopy]), m_fMedianBlurInterval, roi,
              fbo[kMedianBase]);

  // Down first, into the frame copy (used up by now), then across.
  MaskedGaussToRoi(*m_pGaussFilter, TextureOf(fbo[kSkinMask]), TextureOf(fbo[kMedianBase]),
                   m_fGaussBlurInterval, roi, fbo[kFrameCopy], fbo[kBlurredBase]);

  GLFacialSmoothProcessSimpleFilter& process = *m_pProcessFilter;
  process.SetCanvasSize(frame.m_nWidth, frame.m_nHeight);
  process.BindMask(TextureOf(fbo[kSkinMask]), 0);
  process.BindMask(TextureOf(fbo[kRegionMask]), 1);
  process.BindSource(TextureOf(fbo[kBlurredBase]), 1);
  process.BindSource(TextureOf(fbo[kMedianBase]), 2);
  // Emptied before the frame is bound, so nothing from the previous face stays in slot 0.
  process.BindSource(nullptr, 0);
  BindRegionBackSource(process, frame, corners);
  // The filter is shared by all faces, so the degree is set again for each draw.
  process.m_fDegree = degree;
  DrawRoiBackToFrame(process, frame, corners);
  return true;
}

void EffectFacialSmoothSimpleCell::ClearFilterSlots() {
  if (m_pSkinFilter) m_pSkinFilter->BindSource(nullptr, 0);
  if (m_pWarpFilter) m_pWarpFilter->BindMaterial(nullptr, 0);
  if (m_pMedianFilter) m_pMedianFilter->BindSource(nullptr, 0);
  if (m_pGaussFilter) {
    m_pGaussFilter->BindSource(nullptr, 0);
    m_pGaussFilter->BindMask(nullptr, 0);
  }
  // Three sources and two masks match what RenderFace binds; a slot added there has to be emptied
  // here too.
  if (m_pProcessFilter) {
    for (int slot = 0; slot < 3; ++slot) m_pProcessFilter->BindSource(nullptr, slot);
    m_pProcessFilter->BindMask(nullptr, 0);
    m_pProcessFilter->BindMask(nullptr, 1);
  }
}

void EffectFacialSmoothSimpleCell::GenerateParamControls() {
  GenerateWholeFaceMaterialControls(*this, m_pMaterialInfo, kMaterialKeys,
                                    [this]() { return IsReady(); });

  auto channelOwned = std::make_unique<ParamComboBoxControl>();
  // Ownership moves to the cell below, so the callback captures this raw pointer, which stays
  // valid as long as the control that holds the callback.
  ParamComboBoxControl* channel = channelOwned.get();
  channel->SetLabel("素材通道选项");
  ServiceEngine::GLProgramService* programs =
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetGLProgramService();
  if (programs != nullptr) {
    for (const auto& entry : programs->m_mapChannelTypeDefine) {
      channel->AddItem(entry.first, entry.second);
    }
  }
  channel->SetDefaultValue(m_nChannelType);
  channel->SelectValue(m_nChannelType);
  channel->SetDispatchFunction([this, channel]() {
    m_nChannelType = channel->GetCurrentValue();
    // The channel is compiled in, so the program is built again; the panel's filter keeps
    // the default fetch switch.
    m_pProcessFilter = MakeProcessFilter(false);
    // A failed build leaves the filter null, so the flag drops and Render does nothing.
    m_bIsInit = IsReady();
  });
  AddParamControl(std::move(channelOwned));

  AddSliderControl(*this, "高频系数", "HighFreqFactor", 0.1f, 5.0f, m_fHighFreqFactor,
                   [this](float v) {
                     m_fHighFreqFactor = v;
                     // The member feeds Write and later rebuilds; the live filter needs its own
                     // copy for the change to show at once.
                     if (m_pProcessFilter != nullptr) m_pProcessFilter->m_fHighFreqFactor = v;
                   });
  AddSliderControl(*this, "中值采样间隔", "MedianBlurInterval", 0.5f, 15.0f, m_fMedianBlurInterval,
                   [this](float v) { m_fMedianBlurInterval = v; });
  AddSliderControl(*this, "高斯采样间隔", "GaussBlurInterval", 0.5f, 15.0f, m_fGaussBlurInterval,
                   [this](float v) { m_fGaussBlurInterval = v; });
  // The slider works in hundreds of pixels: 400 shows as 4.0, and the range covers 200 to 500.
  // Adding 0.5 rounds to the nearest pixel, so 3.456 gives 346. The next Render allocates buffers
  // of the new size.
  AddSliderControl(*this, "ROI尺寸", "RoiSize", 2.0f, 5.0f, static_cast<float>(m_nRoiSize) * 0.01f,
                   [this](float v) { m_nRoiSize = static_cast<int32_t>(v * 100.0f + 0.5f); });
  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine

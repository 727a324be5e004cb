/*
 * Smooths the skin of each detected face on a square working copy of its face box, then blends the
 * result back into the frame. Read fills the settings, and Initialize then builds the filters and
 * the material; Render does nothing until that has succeeded with both degree blocks present. For
 * each frame, Render takes the working buffers, picks one skin mask and the material mesh, and
 * keeps them in members that RenderFace uses for face after face. The passes of a face depend on
 * their order, because the Gaussian reuses the buffer that held the colour copy. Filter slots are
 * emptied before the buffers go back to the pool.
 */
#include "effect/smoothing/EffectFacialSmoothCell.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/CellFilterSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/retouch/FaceRoiSteps.h"
#include "effect/retouch/WholeFaceMaterialInfo.h"
#include "effect/smoothing/GLFacialSmoothFilter.h"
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
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

namespace {

// The segmentation skin mask, and the HSV skin mask used when it is absent.
constexpr int kSkinMaskType = 0;
constexpr int kSkinMaskHSVType = 17;

}  // namespace

// Indices into the dense landmark array. The first entry has a second role: ComputeFaceBox starts
// its bounds from it. An initialiser list shorter than the declared count would compile and pad
// with index 0, so the count must change along with the list.
const int EffectFacialSmoothCell::kFaceBoxPoints[kFaceBoxPointCount] = {
    0,   1,   2,   3,   4,   5,   15,  16,  17,  18,  19,  10,  116, 117,
    118, 119, 120, 121, 122, 123, 124, 125, 137, 138, 139, 140, 141, 142,
    143, 144, 145, 146, 211, 218, 219, 220, 221, 222, 223, 224, 217};

// InitFilter passes this flag to four of its five filter builds, so it has to be set before
// Initialize runs.
EffectFacialSmoothCell::EffectFacialSmoothCell() { m_bForceDisableFBOFetch = true; }

EffectFacialSmoothCell::~EffectFacialSmoothCell() { RecycleProcessTextures(); }

// A null result tells Read that the key is absent, which leaves that degree unset.
std::shared_ptr<DegreeParam> EffectFacialSmoothCell::ReadDegreeBlock(const LVCore::lv_json& json,
                                                                     const char* key) {
  const LVCore::lv_json* block = LVCore::JsonFind(json, key);
  if (block == nullptr) return nullptr;
  return ReadNestedDegree(*this, *block);
}

void EffectFacialSmoothCell::Read(const LVCore::lv_json& json, const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  // The degrees are dropped first, so a configuration without one of the blocks cannot keep the
  // strength of an earlier Read; Initialize then returns false. The ROI size, the two intervals
  // and the range work the other way and keep their value when their key is missing.
  m_pLegalDegree.reset();
  m_pDarkCircleDegree.reset();
  m_pMaterialInfo = ReadWholeFaceMaterial(json, directory, m_pServiceContextRef, 0);
  ReadJsonInt(json, "RoiSize", m_nRoiSize);
  ReadJsonFloat(json, "MedianBlurInterval", m_fMedianBlurInterval);
  ReadJsonFloat(json, "GaussBlurInterval", m_fGaussBlurInterval);
  if (const LVCore::lv_json* value = LVCore::JsonFind(json, "DiffRange")) {
    const LVCore::lv_json::array_t& range = value->get_ref<const LVCore::lv_json::array_t&>();
    // Values after the second are ignored: [-0.5, 0.8, 3] gives -0.5 to 0.8, while [0.2] leaves
    // the current pair alone. The pair is only stored here; InitFilter hands it to the process
    // filter.
    if (range.size() < 2) {
      LV_LOGW(LV_TAG_EFFECT,
              "EffectFacialSmoothCell::%s:: DiffRange has %d values, 2 needed; the range is kept",
              "Read", static_cast<int>(range.size()));
    } else {
      m_aDiffRange[0] = LVCore::JsonToCheckedFloat(range.at(0));
      m_aDiffRange[1] = LVCore::JsonToCheckedFloat(range.at(1));
    }
  }
  if (auto legal = ReadDegreeBlock(json, "LegalDegreeParam")) m_pLegalDegree = legal;
  if (auto dark = ReadDegreeBlock(json, "DarkCircleDegreeParam")) m_pDarkCircleDegree = dark;
  FinishCellRead(*this);
}

// A disabled cell writes nothing at all, not even its name.
void EffectFacialSmoothCell::Write(LVCore::lv_json& json, const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  if (m_pMaterialInfo != nullptr)
    WriteWholeFaceMaterial(*m_pMaterialInfo, json, outputDirectory, 0);
  json["RoiSize"] = m_nRoiSize;
  json["MedianBlurInterval"] = m_fMedianBlurInterval;
  json["GaussBlurInterval"] = m_fGaussBlurInterval;
  json["DiffRange"] = {m_aDiffRange[0], m_aDiffRange[1]};
  const std::pair<const char*, DegreeParam*> degrees[] = {
      {"LegalDegreeParam", m_pLegalDegree.get()},
      {"DarkCircleDegreeParam", m_pDarkCircleDegree.get()}};
  for (const auto& entry : degrees) {
    // A degree that is not set gets no key, so reading the output back leaves it unset again.
    if (entry.second == nullptr) continue;
    LVCore::lv_json block = LVCore::lv_json::object();
    entry.second->Write(block);
    json[entry.first] = std::move(block);
  }
  EffectBaseCell::Write(json, outputDirectory);
}

void EffectFacialSmoothCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  AddUniqueIndex(0);
  AddUniqueIndex(2);
  AddUniqueIndex(1);
}

bool EffectFacialSmoothCell::Initialize() {
  if (m_bIsInit) return true;
  // Both steps run before their results are combined, so a filter failure does not keep the
  // material from being initialised, and each failure logs its own line.
  const bool filters = InitFilter();
  const bool material = InitMaterial();
  m_bIsInit = filters && material && m_pLegalDegree != nullptr && m_pDarkCircleDegree != nullptr;
  return m_bIsInit;
}

bool EffectFacialSmoothCell::ReInitialize() {
  // Without clearing the flag, Initialize would return at once and keep the old filters.
  m_bIsInit = false;
  return Initialize();
}

// Replaces all five filters, so anything set on the old ones is lost and must be set again here.
// After a failure the filters that were built stay in their members.
bool EffectFacialSmoothCell::InitFilter() {
  ServiceEngine::ServiceContext* context = m_pServiceContextRef;
  const bool noFetch = m_bForceDisableFBOFetch;
  m_pWarpFilter = MakeInitializedFilter<ServiceEngine::GLNormalWarpFilter>(
      context, noFetch, [](ServiceEngine::GLNormalWarpFilter& f) { f.m_bWarpToRoi = true; });
  m_pMedianFilter = MakeInitializedFilter<ServiceEngine::GLMedianBlur3x3Filter>(
      context, noFetch, [](ServiceEngine::GLMedianBlur3x3Filter&) {});
  m_pGaussFilter = MakeInitializedFilter<ServiceEngine::GLFixGaussKernelWithMask1DFilter>(
      context, noFetch, [](ServiceEngine::GLFixGaussKernelWithMask1DFilter&) {});
  m_pProcessFilter =
      MakeInitializedFilter<GLFacialSmoothFilter>(context, noFetch, [](GLFacialSmoothFilter&) {});
  if (m_pProcessFilter != nullptr) {
    // The process filter holds its own copy of the range, so a rebuilt filter needs it again. The
    // two threshold sliders repeat this copy when they change it.
    m_pProcessFilter->m_fHighFreqMinThreshold = m_aDiffRange[0];
    m_pProcessFilter->m_fHighFreqMaxThreshold = m_aDiffRange[1];
  }
  // This is the one filter built without the fetch flag.
  m_pSkinFilter = MakeInitializedFilter<ServiceEngine::GLSkinMaskHSVFilter>(
      context, [](ServiceEngine::GLSkinMaskHSVFilter& f) {
        f.m_fGamma = 2.0f;
        f.m_bEnableGamma = false;
      });
  if (m_pWarpFilter && m_pMedianFilter && m_pGaussFilter && m_pProcessFilter && m_pSkinFilter) {
    return true;
  }
  LV_LOGE(LV_TAG_SERVICE, "EffectFacialSmoothCell::%s::return false.", "InitFilter");
  return false;
}

bool EffectFacialSmoothCell::InitMaterial() {
  // Success is judged by the record's own flag on the next line, not by the result of this call.
  if (m_pMaterialInfo != nullptr) m_pMaterialInfo->Initialize();
  if (m_pMaterialInfo != nullptr && m_pMaterialInfo->m_bIsInit) return true;
  LV_LOGE(LV_TAG_SERVICE, "EffectFacialSmoothCell::%s::return false.", "InitMaterial");
  return false;
}

bool EffectFacialSmoothCell::AllocProcessTextures() {
  // Buffers still held go back first, since the fill below stores new pointers in the same
  // members. The size is read on each call, so a changed ROI size takes effect at the next Render.
  RecycleProcessTextures();
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
  if (resources == nullptr || m_nRoiSize < 1) return false;
  if (!FillSharedFbos(
          *resources,
          {&m_pRoiColorFbo, &m_pRoiSkinMaskFbo, &m_pMedianFbo, &m_pSmoothFbo, &m_pRoiMaskFbo},
          m_nRoiSize, m_nRoiSize)) {
    // A partly successful fill must not leave some of the members set.
    RecycleProcessTextures();
    return false;
  }
  return true;
}

// The list must name the same five members as the one in AllocProcessTextures; a buffer added only
// there would never be given back.
void EffectFacialSmoothCell::RecycleProcessTextures() {
  RecycleFbos(ResourceServiceOf(m_pServiceContextRef),
              {&m_pRoiColorFbo, &m_pRoiSkinMaskFbo, &m_pMedianFbo, &m_pSmoothFbo, &m_pRoiMaskFbo});
}

// RenderFace dereferences these pointers without checking them, so Render has to ask this first.
// It tests presence only; whether initialisation succeeded is held in m_bIsInit.
bool EffectFacialSmoothCell::IsReady() const {
  return m_pWarpFilter && m_pMedianFilter && m_pGaussFilter && m_pProcessFilter && m_pSkinFilter &&
         m_pMaterialInfo && m_pLegalDegree && m_pDarkCircleDegree;
}

// The two results serve different steps: the clamped corners say which frame pixels can be read
// and written, while the unclamped box keeps the face's true extent for the masks. The frame must
// be at least 1 x 1, since std::clamp needs its lower bound not to exceed the upper.
bool EffectFacialSmoothCell::ComputeFaceBox(const ServiceEngine::Face2DInfo& face, int width,
                                            int height, float box[4], float corners[4]) {
  if (face.m_nDensePointCount < ServiceEngine::Face2DInfo::kDensePointCount) return false;
  const LVCore::Vector2& first = face.m_aDensePoints[kFaceBoxPoints[0]];
  // Landmark 0 counts unrounded as well.
  float minX = first.x, maxX = first.x, minY = first.y, maxY = first.y;
  // Index 0 is visited again here in rounded form. With x = 100.6 it rounds to 101, but the
  // minimum stays at 100.6 if no other point is lower.
  for (int index : kFaceBoxPoints) {
    const LVCore::Vector2& p = face.m_aDensePoints[index];
    // Halves round upwards, also below zero: 10.5 becomes 11 and -2.5 becomes -2.
    const float x = std::floor(p.x + 0.5f);
    const float y = std::floor(p.y + 0.5f);
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  }
  box[0] = minX;
  box[1] = minY;
  // The 1 makes the last pixel count: points from 100 to 199 give a width of 100.
  box[2] = maxX + 1.0f - minX;
  box[3] = maxY + 1.0f - minY;
  const float right = static_cast<float>(width - 1);
  const float bottom = static_cast<float>(height - 1);
  // In a frame 720 wide, points from -12 to 300 give box x = -12 and width 313, but corners 0 and
  // 301. The upper limit is 719, the last pixel index, not 720.
  corners[0] = std::clamp(minX, 0.0f, right);
  corners[1] = std::clamp(minY, 0.0f, bottom);
  corners[2] = std::clamp(maxX + 1.0f, 0.0f, right);
  corners[3] = std::clamp(maxY + 1.0f, 0.0f, bottom);
  return true;
}

void EffectFacialSmoothCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree() || !IsReady()) return;
  if (doubleBuffer->m_nWidth < 1 || doubleBuffer->m_nHeight < 1) return;
  ServiceEngine::Face2DService* faces = m_pServiceContextRef->GetFace2DService();
  if (faces == nullptr || faces->m_nFaceCount <= 0) return;
  // A material that covers the neck needs the neck mesh; without it the whole frame is left as it
  // is.
  if (m_pMaterialInfo->m_bContainNeck && !faces->CheckFaceNeckMeshBuf()) return;
  // From here on the function must run to its end, because the cleanup at the bottom empties the
  // slots and returns the buffers.
  if (!AllocProcessTextures()) return;

  // Picked once and used for all faces of the frame, together with its scale.
  m_pSegmentMask = PickSkinMask(*m_pServiceContextRef, kSkinMaskType, kSkinMaskHSVType,
                                doubleBuffer->m_nWidth, doubleBuffer->m_nHeight, m_aMaskScale);
  m_pMaterialCoordBuffer = m_pMaterialInfo->GetMaterialCoordBuffer();
  m_pMaterialIndexBuffer = m_pMaterialInfo->GetMaterialIndexBuffer();
  // Missing mesh buffers skip only the loop, so the cleanup below still runs.
  if (m_pMaterialCoordBuffer != nullptr && m_pMaterialIndexBuffer != nullptr) {
    for (int i = 0; i < faces->m_nFaceCount; ++i) {
      ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
      if (face != nullptr) RenderFace(face, *doubleBuffer);
    }
  }
  // Has to come before the buffers are returned, or the filters would keep pointing at textures
  // that the pool may hand to another user.
  ClearFilterSlots();
  m_pSegmentMask = nullptr;
  m_pMaterialCoordBuffer = nullptr;
  m_pMaterialIndexBuffer = nullptr;
  RecycleProcessTextures();
}

bool EffectFacialSmoothCell::RenderFace(ServiceEngine::Face2DInfo* face,
                                        ServiceEngine::GLDoubleBuffer& frame) {
  const float legal = m_pLegalDegree->GetFaceDegree(face);
  const float darkCircle = m_pDarkCircleDegree->GetFaceDegree(face);
  // One strength is enough: general 0 with dark circles 0.3 still renders. Written as a negated
  // test, it also skips a face whose strengths are both NaN.
  if (!(legal >= kMinDegree || darkCircle >= kMinDegree)) return false;
  if (!m_pMaterialInfo->CheckData(face)) return false;
  float box[4];
  float corners[4];
  if (!ComputeFaceBox(*face, frame.m_nWidth, frame.m_nHeight, box, corners)) return false;
  ServiceEngine::GLResourceService* resources = m_pServiceContextRef->GetGLResourceService();
  const int roi = m_nRoiSize;
  ServiceEngine::GLTexture* roiColor = TextureOf(m_pRoiColorFbo);
  ServiceEngine::GLTexture* skinMask = TextureOf(m_pRoiSkinMaskFbo);
  ServiceEngine::GLTexture* median = TextureOf(m_pMedianFbo);
  ServiceEngine::GLTexture* smooth = TextureOf(m_pSmoothFbo);
  ServiceEngine::GLTexture* regionMask = TextureOf(m_pRoiMaskFbo);

  // The clamped face box of the frame, scaled to the whole ROI.
  if (frame.m_bFrontBound && frame.m_pFrontFBO != nullptr) {
    resources->CopyFboRegionToWhole(frame.m_pFrontFBO, m_pRoiColorFbo, corners[0], corners[1],
                                    corners[2], corners[3]);
  }

  // Takes the ROI colour, so it must follow the copy above and precede the Gaussian, which
  // overwrites that buffer.
  DrawRoiSkinMask(*resources, m_pSegmentMask, m_aMaskScale, box, *m_pSkinFilter, roiColor, roi,
                  m_pRoiSkinMaskFbo);

  // The material over the unclamped box, mapped into the ROI.
  WarpMaterialToRoi(*m_pWarpFilter, *m_pMaterialInfo, face, m_pMaterialCoordBuffer,
                    m_pMaterialIndexBuffer, box, roi, m_pRoiMaskFbo);

  // The interval counts ROI pixels, so its reach in the frame depends on the face size: with a box
  // 200 pixels wide in a 400 ROI, 2.5 ROI pixels span 1.25 frame pixels across.
  MedianToRoi(*m_pMedianFilter, roiColor, m_fMedianBlurInterval, roi, m_pMedianFbo);

  // Down first, into the ROI colour buffer (its copy of the frame is used up), then across.
  MaskedGaussToRoi(*m_pGaussFilter, skinMask, median, m_fGaussBlurInterval, roi, m_pRoiColorFbo,
                   m_pSmoothFbo);

  GLFacialSmoothFilter& process = *m_pProcessFilter;
  // The earlier passes fill ROI-sized buffers; this one draws into the frame, so its canvas is the
  // frame size.
  process.SetCanvasSize(frame.m_nWidth, frame.m_nHeight);
  process.BindMask(skinMask, 0);
  process.BindMask(regionMask, 1);
  process.BindSource(smooth, 1);
  process.BindSource(median, 2);
  BindRegionBackSource(process, frame, corners);
  // The filter is shared by all faces, so both strengths are set anew for each one, including one
  // that is below the minimum by itself.
  process.m_fLegalAlpha = legal;
  process.m_fDarkCircleAlpha = darkCircle;
  // Uses the same clamped corners as the copy into the ROI, so the result lands on the pixels it
  // was taken from.
  DrawRoiBackToFrame(process, frame, corners);
  return true;
}

// Must cover each slot that a pass may fill; a texture bound to a further slot in RenderFace needs
// its reset here.
void EffectFacialSmoothCell::ClearFilterSlots() {
  if (m_pSkinFilter) m_pSkinFilter->BindSource(nullptr, 0);
  if (m_pWarpFilter) m_pWarpFilter->BindMaterial(nullptr, 0);
  if (m_pMedianFilter) m_pMedianFilter->BindSource(nullptr, 0);
  if (m_pGaussFilter) {
    m_pGaussFilter->BindSource(nullptr, 0);
    m_pGaussFilter->BindMask(nullptr, 0);
  }
  if (m_pProcessFilter) {
    for (int slot = 0; slot < 3; ++slot) m_pProcessFilter->BindSource(nullptr, slot);
    m_pProcessFilter->BindMask(nullptr, 0);
    m_pProcessFilter->BindMask(nullptr, 1);
  }
}

void EffectFacialSmoothCell::GenerateParamControls() {
  GenerateWholeFaceMaterialControls(*this, m_pMaterialInfo, kMaterialKeySaveOrgData,
                                    [this]() { return IsReady(); });
  ParamControlsBase();
  EffectBaseCell::GenerateParamControls();
}

void EffectFacialSmoothCell::ParamControlsBase() {
  // Looks the filter up when a slider moves, so it reaches the current one even after
  // ReInitialize. With no filter yet, the stored range is enough, as InitFilter copies it.
  const auto copyRange = [this]() {
    if (m_pProcessFilter == nullptr) return;
    m_pProcessFilter->m_fHighFreqMinThreshold = m_aDiffRange[0];
    m_pProcessFilter->m_fHighFreqMaxThreshold = m_aDiffRange[1];
  };
  // The intervals need no copy into a filter, because RenderFace passes the members with each
  // draw.
  AddSliderControl(*this, "中值采样间隔", "MedianBlurInterval", 0.5f, 15.0f, m_fMedianBlurInterval,
                   [this](float v) { m_fMedianBlurInterval = v; });
  AddSliderControl(*this, "高斯采样间隔", "GaussBlurInterval", 0.5f, 15.0f, m_fGaussBlurInterval,
                   [this](float v) { m_fGaussBlurInterval = v; });
  // The slider works in hundreds of pixels, so 400 shows as 4.0 and its range is 200 to 500.
  // Adding 0.5 before the cast rounds to the nearest pixel, so a product just under 256 still
  // gives 256 and not 255.
  AddSliderControl(*this, "ROI尺寸", "RoiSize", 2.0f, 5.0f, static_cast<float>(m_nRoiSize) * 0.01f,
                   [this](float v) { m_nRoiSize = static_cast<int32_t>(v * 100.0f + 0.5f); });
  AddSliderControl(*this, "细节最小阈值", "DiffMinValue", -5.0f, 5.0f, m_aDiffRange[0],
                   [this, copyRange](float v) {
                     // The member must be set first, since copyRange reads the range from there.
                     m_aDiffRange[0] = v;
                     copyRange();
                   });
  AddSliderControl(*this, "细节最大阈值", "DiffMaxValue", -5.0f, 5.0f, m_aDiffRange[1],
                   [this, copyRange](float v) {
                     m_aDiffRange[1] = v;
                     copyRange();
                   });
}

}  // namespace EffectEngine

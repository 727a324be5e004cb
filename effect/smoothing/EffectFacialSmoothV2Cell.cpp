/*
 * Smooths facial skin in two passes per face, extending the base smoothing cell with three
 * materials, three more mask buffers and five more filters. Record 0 masks the Gaussian blurs, and
 * records 1 and 2 limit the first and the second blend. RenderFaceV2 builds the masks, blurs a
 * median layer and blends it into the frame, then copies the blended frame and repeats the blur
 * and blend over a box-filtered layer. Read creates the records, so it has to come before the
 * materials are initialised, and Render holds the shared buffers only while it runs.
 */
#include "effect/smoothing/EffectFacialSmoothV2Cell.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "config/log/Log.h"
#include "effect/engine/CellFilterSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/retouch/FaceRoiSteps.h"
#include "effect/retouch/WholeFaceMaterialInfo.h"
#include "effect/smoothing/GLFacialSmoothBoxBlurFilter.h"
#include "effect/smoothing/GLFacialSmoothFilter.h"
#include "effect/smoothing/GLMedianBlur3x3Filter.h"
#include "service/core/Face2DService.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"
#include "service/filter/GLFixGaussKernelWithMask1DByExtraCoordFilter.h"
#include "service/filter/GLMaskMorphFilter.h"
#include "service/filter/GLNormalWarpFilter.h"
#include "service/filter/GLSkinMaskHSVFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

namespace {

constexpr int kSkinMaskType = 0;
constexpr int kSkinMaskHSVType = 17;
// The morphology radius, in steps of one ROI texel.
constexpr float kMorphRadiusSteps = 4.0f;
// Input landmarks of the turn measure: two eye points and the two outline points beside them.
constexpr int kTurnEyeA = 21;
constexpr int kTurnEyeB = 39;
constexpr int kTurnSideA = 109;
constexpr int kTurnSideB = 141;
constexpr float kTurnRatio = 2.0f;

float Distance(const LVCore::Vector2& a, float x, float y) { return std::hypot(a.x - x, a.y - y); }

}  // namespace

// The nine weights are symmetric about the fifth, with three equal ones at the top. They add up to
// 3.3, not 1.
const float EffectFacialSmoothV2Cell::kSecondPassWeights[9] = {0.2f, 0.3f, 0.4f, 0.5f, 0.5f,
                                                               0.5f, 0.4f, 0.3f, 0.2f};
// Fractions of the mask texture. Unlike the colour step, which SmoothPasses derives from
// m_nRoiSize, they stay the same when the ROI size changes.
const float EffectFacialSmoothV2Cell::kVerticalMaskOffset[2] = {0.0f, 0.006722689f};
const float EffectFacialSmoothV2Cell::kHorizontalMaskOffset[2] = {0.008968610f, 0.0f};

EffectFacialSmoothV2Cell::EffectFacialSmoothV2Cell() = default;

// The base's destructor gives back only its own five buffers.
EffectFacialSmoothV2Cell::~EffectFacialSmoothV2Cell() { RecycleProcessTextures(); }

void EffectFacialSmoothV2Cell::Read(const LVCore::lv_json& json, const std::string& directory) {
  // The records need only the context and the directory, so they are made first and the base
  // cell's Read (whose control building already lists them) follows.
  for (std::shared_ptr<WholeFaceMaterialInfo>& record : m_pMaterials) {
    // Each Read starts from new records, so no path or rectangle from an earlier configuration
    // survives.
    record = std::make_shared<WholeFaceMaterialInfo>();
    record->SetServiceContext(m_pServiceContextRef);
  }
  // Both lists are checked before either is used: a short one rejects the materials, which
  // keep their defaults (no path), so the cell cannot initialise.
  const LVCore::lv_json* paths = LVCore::JsonFind(json, "Paths");
  const LVCore::lv_json* rects = LVCore::JsonFind(json, "RoiRects");
  const std::size_t pathCount =
      paths == nullptr ? 0 : paths->get_ref<const LVCore::lv_json::array_t&>().size();
  const std::size_t rectCount =
      rects == nullptr ? 0 : rects->get_ref<const LVCore::lv_json::array_t&>().size();
  // A missing list is allowed and leaves its part at the defaults, but a short one rejects both.
  // Three materials need 3 paths and 12 numbers, so 11 numbers also discard a complete path list.
  // Entries beyond the needed count are ignored.
  if ((paths != nullptr && pathCount < kMaterialCount) ||
      (rects != nullptr && rectCount < 4 * kMaterialCount)) {
    LV_LOGE(LV_TAG_EFFECT,
            "EffectFacialSmoothV2Cell::%s:: Paths has %d strings (%d needed) and RoiRects %d "
            "numbers (%d needed); the materials keep their defaults",
            "Read", static_cast<int>(pathCount), kMaterialCount, static_cast<int>(rectCount),
            4 * kMaterialCount);
  } else {
    for (int k = 0; k < kMaterialCount; ++k) {
      if (paths != nullptr) {
        m_pMaterials[k]->SetMaterialPath(directory + paths->at(k).get<std::string>());
      }
      if (rects != nullptr) {
        // Each number is truncated toward zero; one beyond the int range is refused.
        float sides[4];
        for (int i = 0; i < 4; ++i) {
          // Material k owns the numbers 4k to 4k + 3, so the third one takes entries 8 to 11.
          sides[i] = static_cast<float>(LVCore::JsonToCheckedInt32(rects->at(4 * k + i), true));
        }
        m_pMaterials[k]->SetRoiRect(sides[0], sides[1], sides[2], sides[3]);
      }
    }
  }
  EffectFacialSmoothCell::Read(json, directory);
  // Set after the base's Read, so that record 0 is what stays in m_pMaterialInfo. The neck check
  // and CheckData below go through this pointer, which shares ownership with the list.
  m_pMaterialInfo = m_pMaterials[0];
}

void EffectFacialSmoothV2Cell::Write(LVCore::lv_json& json, const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  LVCore::lv_json paths = LVCore::lv_json::array();
  LVCore::lv_json rects = LVCore::lv_json::array();
  for (const std::shared_ptr<WholeFaceMaterialInfo>& record : m_pMaterials) {
    if (record == nullptr) continue;
    LVCore::lv_json one = LVCore::lv_json::object();
    // The record is written into a scratch object, from which only the path and the rectangle are
    // taken; the flags are 0, so no optional key is asked for.
    WriteWholeFaceMaterial(*record, one, outputDirectory, 0);
    paths.push_back(one["Path"]);
    // The rectangles are flattened into one list of numbers, the layout that Read indexes by 4k +
    // i.
    for (const LVCore::lv_json& value : one["RoiRect"]) rects.push_back(value);
  }
  json["Paths"] = std::move(paths);
  json["RoiRects"] = std::move(rects);
  // The base cell's keys follow; its single-material keys are the lists above.
  std::shared_ptr<WholeFaceMaterialInfo> feathering = std::move(m_pMaterialInfo);
  // The base must find no single material while it writes. The pointer is put back afterwards
  // because Render depends on it.
  m_pMaterialInfo.reset();
  EffectFacialSmoothCell::Write(json, outputDirectory);
  m_pMaterialInfo = std::move(feathering);
}

bool EffectFacialSmoothV2Cell::InitMaterial() {
  bool ready = true;
  for (const std::shared_ptr<WholeFaceMaterialInfo>& record : m_pMaterials) {
    // Runs before `ready` is updated and whatever its value, so one failed record does not keep
    // the others from being initialised.
    if (record != nullptr) record->Initialize();
    ready = ready && record != nullptr && record->m_bIsInit;
  }
  if (ready) return true;
  LV_LOGE(LV_TAG_SERVICE, "EffectFacialSmoothV2Cell::%s::return false.", "InitMaterial");
  return false;
}

bool EffectFacialSmoothV2Cell::InitFilter() {
  // The result is kept and tested at the end instead of returning here, so this cell's own filters
  // are built even when the base fails.
  const bool base = EffectFacialSmoothCell::InitFilter();
  ServiceEngine::ServiceContext* context = m_pServiceContextRef;
  const bool noFetch = m_bForceDisableFBOFetch;
  m_pV2ProcessFilter = MakeInitializedFilter<GLFacialSmoothV2Filter>(
      context, noFetch, [](GLFacialSmoothV2Filter&) {});
  if (m_pV2ProcessFilter != nullptr) {
    // The two ends of the difference range are copied into the filter here, so a rebuilt filter
    // receives them again.
    m_pV2ProcessFilter->m_fHighFreqMinThreshold = m_aDiffRange[0];
    m_pV2ProcessFilter->m_fHighFreqMaxThreshold = m_aDiffRange[1];
  }
  m_pMorphFilter = MakeInitializedFilter<ServiceEngine::GLMaskMorphFilter>(
      context, noFetch, [](ServiceEngine::GLMaskMorphFilter& f) { f.m_bEnableDilate = false; });
  m_pBoxFilter = MakeInitializedFilter<GLFacialSmoothBoxBlurFilter>(
      context, noFetch, [](GLFacialSmoothBoxBlurFilter&) {});
  m_pFirstGaussFilter =
      MakeInitializedFilter<ServiceEngine::GLFixGaussKernelWithMask1DByExtraCoordFilter>(
          context, noFetch, [](ServiceEngine::GLFixGaussKernelWithMask1DByExtraCoordFilter&) {});
  // Unlike the other filters built here, this one is not given the fetch switch.
  m_pSecondGaussFilter =
      MakeInitializedFilter<ServiceEngine::GLFixGaussKernelWithMask1DByExtraCoordFilter>(
          context, [](ServiceEngine::GLFixGaussKernelWithMask1DByExtraCoordFilter&) {});
  // Initialize loads the default kernel, so the fixed one goes in after it.
  if (m_pSecondGaussFilter != nullptr) m_pSecondGaussFilter->SetWeightList(kSecondPassWeights);
  if (base && m_pV2ProcessFilter && m_pMorphFilter && m_pBoxFilter && m_pFirstGaussFilter &&
      m_pSecondGaussFilter) {
    return true;
  }
  LV_LOGE(LV_TAG_SERVICE, "EffectFacialSmoothV2Cell::%s::return false.", "InitFilter");
  return false;
}

// All or nothing: the three extra masks are requested only once the base has its buffers, and if
// they cannot be filled the base's go back as well. They share the ROI size, so a texture
// coordinate means the same place in each.
bool EffectFacialSmoothV2Cell::AllocProcessTextures() {
  if (!EffectFacialSmoothCell::AllocProcessTextures()) return false;
  if (!FillSharedFbos(*m_pServiceContextRef->GetGLResourceService(),
                      {&m_pMorphMaskFbo, &m_pFirstPassMaskFbo, &m_pSecondPassMaskFbo}, m_nRoiSize,
                      m_nRoiSize)) {
    RecycleProcessTextures();
    return false;
  }
  return true;
}

// Serves the destructor, a failed allocation and the end of Render. A buffer added to
// AllocProcessTextures has to be listed here too, or it never returns to the pool.
void EffectFacialSmoothV2Cell::RecycleProcessTextures() {
  EffectFacialSmoothCell::RecycleProcessTextures();
  RecycleFbos(ResourceServiceOf(m_pServiceContextRef),
              {&m_pMorphMaskFbo, &m_pFirstPassMaskFbo, &m_pSecondPassMaskFbo});
}

bool EffectFacialSmoothV2Cell::IsReadyV2() const {
  if (!IsReady() || !m_pMorphFilter || !m_pBoxFilter || !m_pFirstGaussFilter ||
      !m_pSecondGaussFilter || !m_pV2ProcessFilter) {
    return false;
  }
  // Render and DrawRegionMasks dereference the records without testing them, and they rely on this
  // loop for that.
  for (const std::shared_ptr<WholeFaceMaterialInfo>& record : m_pMaterials) {
    if (record == nullptr || !record->m_bIsInit) return false;
  }
  return true;
}

// Compares the distances from the midpoint between the eyes to the two outline points. They are
// similar on a frontal face, and one shrinks as the head turns.
bool EffectFacialSmoothV2Cell::IsStronglyTurned(const ServiceEngine::Face2DInfo& face) {
  // 141 is the highest index used, so at least 142 landmarks are needed. With fewer the face
  // counts as not turned and takes the ordinary masks.
  if (face.m_nLandmarkCount <= kTurnSideB) return false;
  const LVCore::Vector2& eyeA = face.m_aLandmarks[kTurnEyeA];
  const LVCore::Vector2& eyeB = face.m_aLandmarks[kTurnEyeB];
  const float midX = (eyeA.x + eyeB.x) * 0.5f;
  const float midY = (eyeA.y + eyeB.y) * 0.5f;
  const float a = Distance(face.m_aLandmarks[kTurnSideA], midX, midY);
  const float b = Distance(face.m_aLandmarks[kTurnSideB], midX, midY);
  // max(a / b, b / a) >= 2 without the division; both zero measures nothing.
  if (!(a > 0.0f || b > 0.0f)) return false;
  // Distances of 120 and 50 count as turned, since 120 >= 100; 90 and 50 do not. If just one of
  // them is zero the face also counts as turned, a case in which a quotient would divide by zero.
  return a >= kTurnRatio * b || b >= kTurnRatio * a;
}

void EffectFacialSmoothV2Cell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree() || !IsReadyV2()) return;
  if (doubleBuffer->m_nWidth < 1 || doubleBuffer->m_nHeight < 1) return;
  ServiceEngine::Face2DService* faces = m_pServiceContextRef->GetFace2DService();
  if (faces == nullptr || faces->m_nFaceCount <= 0) return;
  if (m_pMaterialInfo->m_bContainNeck && !faces->CheckFaceNeckMeshBuf()) return;
  // The returns above hold no buffers; from here on the code must run through to the release at
  // the end.
  if (!AllocProcessTextures()) return;

  m_pSegmentMask = PickSkinMask(*m_pServiceContextRef, kSkinMaskType, kSkinMaskHSVType,
                                doubleBuffer->m_nWidth, doubleBuffer->m_nHeight, m_aMaskScale);
  m_pMaterialCoordBuffer = m_pMaterialInfo->GetMaterialCoordBuffer();
  m_pMaterialIndexBuffer = m_pMaterialInfo->GetMaterialIndexBuffer();
  // All records are checked before the first face, so a missing mesh buffer skips the drawing as a
  // whole and not halfway through a face. The clean-up below still runs.
  bool buffers = true;
  for (const std::shared_ptr<WholeFaceMaterialInfo>& record : m_pMaterials) {
    buffers = buffers && record->GetMaterialCoordBuffer() != nullptr &&
              record->GetMaterialIndexBuffer() != nullptr;
  }
  if (buffers) {
    for (int i = 0; i < faces->m_nFaceCount; ++i) {
      ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
      if (face != nullptr) RenderFaceV2(face, *doubleBuffer);
    }
  }
  // Both sets of slots are emptied before the buffers go back, so the base's filters and this
  // cell's own keep no pointer to a pooled texture.
  ClearFilterSlots();
  ClearV2FilterSlots();
  m_pSegmentMask = nullptr;
  m_pMaterialCoordBuffer = nullptr;
  m_pMaterialIndexBuffer = nullptr;
  RecycleProcessTextures();
}

bool EffectFacialSmoothV2Cell::DrawMaterial(const WholeFaceMaterialInfo& material,
                                            ServiceEngine::Face2DInfo* face, const float box[4],
                                            ServiceEngine::GLFrameBufferObject* target) {
  // Each record brings its own mesh buffers, so they are fetched per material. On false nothing
  // has been drawn into `target`.
  ServiceEngine::GLVertexBufferObject* coords = material.GetMaterialCoordBuffer();
  ServiceEngine::GLElementBuffer* indices = material.GetMaterialIndexBuffer();
  if (coords == nullptr || indices == nullptr || target == nullptr) return false;
  WarpMaterialToRoi(*m_pWarpFilter, material, face, coords, indices, box, m_nRoiSize, target);
  return true;
}

// Fills the three region masks of one face. RenderFaceV2 calls it before its first blend, so a
// false result leaves the frame as it was.
bool EffectFacialSmoothV2Cell::DrawRegionMasks(ServiceEngine::Face2DInfo* face,
                                               const float box[4]) {
  if (face == nullptr || !IsReadyV2()) return false;
  if (!DrawMaterial(*m_pMaterials[0], face, box, m_pRoiMaskFbo)) return false;
  if (IsStronglyTurned(*face)) {
    // A strongly turned face takes the second-pass material for both blends.
    if (!DrawMaterial(*m_pMaterials[2], face, box, m_pFirstPassMaskFbo)) return false;
    // Both masks would hold the same picture, so it is copied instead of painting the mesh a
    // second time.
    m_pServiceContextRef->GetGLResourceService()->CopyFbo(m_pFirstPassMaskFbo,
                                                          m_pSecondPassMaskFbo);
    return true;
  }
  return DrawMaterial(*m_pMaterials[1], face, box, m_pFirstPassMaskFbo) &&
         DrawMaterial(*m_pMaterials[2], face, box, m_pSecondPassMaskFbo);
}

// Blurs `source` down and then across, leaving the result in m_pSmoothFbo. The first direction
// lands in m_pRoiColorFbo, so the frame copy is lost and `source` must not be that buffer's
// texture.
void EffectFacialSmoothV2Cell::SmoothPasses(
    ServiceEngine::GLFixGaussKernelWithMask1DByExtraCoordFilter& gauss,
    ServiceEngine::GLTexture* source) {
  // Turns the interval from pixels into a texture coordinate: 3 pixels in a buffer of 400 give
  // 0.0075.
  const float step = m_fGaussBlurInterval / static_cast<float>(m_nRoiSize);
  gauss.SetCanvasSize(m_nRoiSize, m_nRoiSize);
  // Record 0's region mask limits the blur in both directions; the skin mask comes in only at the
  // blend.
  gauss.BindMask(TextureOf(m_pRoiMaskFbo), 0);
  gauss.BindSource(source, 0);
  gauss.m_fCoordOffset[0] = 0.0f;
  gauss.m_fCoordOffset[1] = step;
  gauss.m_fMaskCoordOffset[0] = kVerticalMaskOffset[0];
  gauss.m_fMaskCoordOffset[1] = kVerticalMaskOffset[1];
  DrawInto(gauss, m_pRoiColorFbo);
  gauss.FilterWholeCanvasToFBO();
  // The second direction reads what the first wrote, with the step moved from the vertical to the
  // horizontal component and the mask offset changed along with it.
  gauss.BindSource(TextureOf(m_pRoiColorFbo), 0);
  gauss.m_fCoordOffset[0] = step;
  gauss.m_fCoordOffset[1] = 0.0f;
  gauss.m_fMaskCoordOffset[0] = kHorizontalMaskOffset[0];
  gauss.m_fMaskCoordOffset[1] = kHorizontalMaskOffset[1];
  DrawInto(gauss, m_pSmoothFbo);
  gauss.FilterWholeCanvasToFBO();
}

// Both passes draw through here, the second with a filter passed as its base type. The skin mask
// is the same each time; the region mask and the two layers change.
void EffectFacialSmoothV2Cell::Blend(GLFacialSmoothFilter& process,
                                     ServiceEngine::GLDoubleBuffer& frame, const float corners[4],
                                     ServiceEngine::GLFrameBufferObject* regionMask,
                                     ServiceEngine::GLTexture* smooth,
                                     ServiceEngine::GLTexture* base, float legal,
                                     float darkCircle) {
  process.SetCanvasSize(frame.m_nWidth, frame.m_nHeight);
  process.BindMask(TextureOf(m_pMorphMaskFbo), 0);
  process.BindMask(TextureOf(regionMask), 1);
  process.BindSource(smooth, 1);
  process.BindSource(base, 2);
  // Emptied before the frame is bound, so slot 0 holds nothing from an earlier pass or face.
  process.BindSource(nullptr, 0);
  BindRegionBackSource(process, frame, corners);
  // The filters serve all faces in turn, so both strengths are set again for each draw.
  process.m_fLegalAlpha = legal;
  process.m_fDarkCircleAlpha = darkCircle;
  DrawRoiBackToFrame(process, frame, corners);
}

bool EffectFacialSmoothV2Cell::RenderFaceV2(ServiceEngine::Face2DInfo* face,
                                            ServiceEngine::GLDoubleBuffer& frame) {
  const float legal = m_pLegalDegree->GetFaceDegree(face);
  const float darkCircle = m_pDarkCircleDegree->GetFaceDegree(face);
  // One strength of at least kMinDegree is enough: 0 and 0.3 go on, 0 and 0.005 do not. The
  // negated form also skips the face when both are NaN.
  if (!(legal >= kMinDegree || darkCircle >= kMinDegree)) return false;
  if (!m_pMaterialInfo->CheckData(face)) return false;
  float box[4];
  float corners[4];
  // `box` places the masks, and `corners` bounds the copies from and back to the frame.
  if (!ComputeFaceBox(*face, frame.m_nWidth, frame.m_nHeight, box, corners)) return false;
  ServiceEngine::GLResourceService* resources = m_pServiceContextRef->GetGLResourceService();
  const int roi = m_nRoiSize;
  const float roiSide = static_cast<float>(roi);
  const bool hasFront = frame.m_bFrontBound && frame.m_pFrontFBO != nullptr;

  if (hasFront) {
    resources->CopyFboRegionToWhole(frame.m_pFrontFBO, m_pRoiColorFbo, corners[0], corners[1],
                                    corners[2], corners[3]);
  }
  // Has to come before SmoothPasses, which overwrites the frame copy read here.
  DrawRoiSkinMask(*resources, m_pSegmentMask, m_aMaskScale, box, *m_pSkinFilter,
                  TextureOf(m_pRoiColorFbo), roi, m_pRoiSkinMaskFbo);

  m_pMorphFilter->SetCanvasSize(roi, roi);
  // The radius is a texture coordinate: four texels of a 400 buffer are 0.01. It therefore stays
  // four texels wide at any ROI size.
  m_pMorphFilter->m_fHorRadius = kMorphRadiusSteps / roiSide;
  m_pMorphFilter->m_fVerRadius = kMorphRadiusSteps / roiSide;
  m_pMorphFilter->BindSource(TextureOf(m_pRoiSkinMaskFbo), 0);
  // The result gets its own buffer because a texture cannot be read while it is being drawn into.
  // Both blends use this mask and not the raw one.
  DrawInto(*m_pMorphFilter, m_pMorphMaskFbo);
  m_pMorphFilter->FilterWholeCanvasToFBO();

  if (!DrawRegionMasks(face, box)) return false;

  // The last reader of the first frame copy, so it too must precede SmoothPasses.
  MedianToRoi(*m_pMedianFilter, TextureOf(m_pRoiColorFbo), m_fMedianBlurInterval, roi,
              m_pMedianFbo);

  // The median layer is both the input of the blur and, unblurred, the base layer of the blend, so
  // its buffer must stay intact until the blend is done.
  SmoothPasses(*m_pFirstGaussFilter, TextureOf(m_pMedianFbo));
  Blend(*m_pProcessFilter, frame, corners, m_pFirstPassMaskFbo, TextureOf(m_pSmoothFbo),
        TextureOf(m_pMedianFbo), legal, darkCircle);

  // The second pass starts from the blended frame; the box layer takes the median buffer.
  if (hasFront) {
    // The vertical blur has overwritten this buffer, so it has to be filled again before the box
    // filter reads it.
    resources->CopyFboRegionToWhole(frame.m_pFrontFBO, m_pRoiColorFbo, corners[0], corners[1],
                                    corners[2], corners[3]);
  }
  m_pBoxFilter->SetCanvasSize(roi, roi);
  // Exactly one texel, 0.0025 for a 400 buffer, whatever the blur intervals are.
  m_pBoxFilter->m_fHorStep = 1.0f / roiSide;
  m_pBoxFilter->m_fVerStep = 1.0f / roiSide;
  m_pBoxFilter->BindSource(TextureOf(m_pRoiColorFbo), 0);
  // The first blend has finished with the median layer, so its buffer is free to hold the box
  // layer.
  DrawInto(*m_pBoxFilter, m_pMedianFbo);
  m_pBoxFilter->FilterWholeCanvasToFBO();

  // The masks from the first pass are still valid, since the rectangle is the same and none of
  // their buffers has been drawn into since.
  SmoothPasses(*m_pSecondGaussFilter, TextureOf(m_pMedianFbo));
  Blend(*m_pV2ProcessFilter, frame, corners, m_pSecondPassMaskFbo, TextureOf(m_pSmoothFbo),
        TextureOf(m_pMedianFbo), legal, darkCircle);
  return true;
}

void EffectFacialSmoothV2Cell::ClearV2FilterSlots() {
  if (m_pMorphFilter) m_pMorphFilter->BindSource(nullptr, 0);
  if (m_pBoxFilter) m_pBoxFilter->BindSource(nullptr, 0);
  // The two Gaussians share a type and the same two slots, so one loop empties both and skips one
  // that was never built.
  for (auto* gauss : {m_pFirstGaussFilter.get(), m_pSecondGaussFilter.get()}) {
    if (gauss == nullptr) continue;
    gauss->BindSource(nullptr, 0);
    gauss->BindMask(nullptr, 0);
  }
  if (m_pV2ProcessFilter) {
    // Matches the three sources and two masks that Blend binds.
    for (int slot = 0; slot < 3; ++slot) m_pV2ProcessFilter->BindSource(nullptr, slot);
    m_pV2ProcessFilter->BindMask(nullptr, 0);
    m_pV2ProcessFilter->BindMask(nullptr, 1);
  }
  if (m_pWarpFilter) m_pWarpFilter->BindMaterial(nullptr, 0);
}

void EffectFacialSmoothV2Cell::GenerateParamControls() {
  auto listOwned = std::make_unique<ParamComboBoxControl>();
  ParamComboBoxControl* list = listOwned.get();
  list->SetLabel("素材列表");
  // The item values are the record indices, since the callback compares them directly with k.
  list->AddItem(0, "羽化素材");
  list->AddItem(1, "第一遍素材");
  list->AddItem(2, "第二遍素材");
  list->SetDefaultValue(0);
  list->SelectValue(0);
  AddParamControl(std::move(listOwned));

  // Each record's path, ROI and "SaveOrgData" controls; only the listed record's are shown.
  auto groups = std::make_shared<std::array<std::vector<ParamControlBase*>, kMaterialCount>>();
  for (int k = 0; k < kMaterialCount; ++k) {
    // The helper's new controls are found by position: those from `first` onward belong to record
    // k. This holds only while controls are appended at the end.
    const std::size_t first = m_vecParamControls.size();
    GenerateWholeFaceMaterialControls(*this, m_pMaterials[k], kMaterialKeySaveOrgData,
                                      [this]() { return IsReadyV2(); });
    for (std::size_t i = first; i < m_vecParamControls.size(); ++i) {
      ParamControlBase* control = m_vecParamControls[i].get();
      // Agrees with the initial selection of item 0, because the callback has not run yet.
      control->SetVisible(k == 0);
      (*groups)[k].push_back(control);
    }
  }
  // The groups are held by shared pointer because this function returns long before the callback
  // runs. The list and the grouped controls are raw pointers, kept alive by the cell's own control
  // list.
  list->SetDispatchFunction([list, groups]() {
    const int32_t shown = list->GetCurrentValue();
    for (int k = 0; k < kMaterialCount; ++k) {
      for (ParamControlBase* control : (*groups)[k]) control->SetVisible(k == shown);
    }
  });
  ParamControlsBase();
  // Names EffectBaseCell directly, so this call does not enter a version of the method in
  // EffectFacialSmoothCell.
  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine

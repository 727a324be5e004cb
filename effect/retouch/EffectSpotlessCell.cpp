/*
 * Runs a blemish pass on each face whose degree is high enough, mixing the frame with a blurred
 * copy under a material mask. Render sizes and takes the work buffers, picks one process filter
 * for the whole frame, copies the frame down once, and calls RenderFace per face, which blurs,
 * paints the mask and draws back into the front buffer. The work buffers, the material's mesh
 * buffers and the filters' texture slots are shared by all faces of a frame and released together
 * at the end. Initialize must have succeeded before Render does anything.
 */
#include "effect/retouch/EffectSpotlessCell.h"

#include <GLES3/gl32.h>

#include <cmath>
#include <functional>
#include <utility>

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/CellFilterSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/retouch/GLGaussBilateral1DFilter.h"
#include "effect/retouch/GLSpotlessProcessNormalFilter.h"
#include "effect/retouch/GLSpotlessProcessWithSkinMaskFilter.h"
#include "effect/retouch/WholeFaceMaterialInfo.h"
#include "service/core/Face2DService.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"
#include "service/filter/GLNormalWarpFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLUtils.h"

namespace EffectEngine {

namespace {

constexpr uint32_t kMaterialKeys =
    kMaterialKeyModelVersion | kMaterialKeyContainNeck | kMaterialKeySaveOrgData;

// (int)(side * scale + 0.5), raised to the next even number; saturated inside the int range so
// that no configured scale makes the conversion undefined (so large a canvas is then refused
// when its buffers are taken).
int32_t EvenScaledSide(int side, float scale) {
  const float product = static_cast<float>(side) * scale + 0.5f;
  // Tested first, because a NaN fails both limit compares below and would reach the cast, where
  // its conversion is undefined.
  if (std::isnan(product)) return 0;
  constexpr float kLimit = 2147483520.0f;  // the largest float below 2^31, even
  int32_t scaled = product >= kLimit    ? static_cast<int32_t>(kLimit)
                   : product <= -kLimit ? -static_cast<int32_t>(kLimit)
                                        : static_cast<int32_t>(product);
  // At scale 0.5 a side of 1081 becomes 541 and is raised to 542, while 1080 stays at 540. The
  // saturated values are even already, so the increment cannot overflow.
  if (scaled % 2 != 0) ++scaled;
  return scaled;
}

}  // namespace

EffectSpotlessCell::EffectSpotlessCell() = default;

EffectSpotlessCell::~EffectSpotlessCell() { RecycleBuffers(); }

void EffectSpotlessCell::Read(const LVCore::lv_json& json, const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  m_pMaterialInfo = ReadWholeFaceMaterial(json, directory, m_pServiceContextRef, kMaterialKeys);
  // The block is optional; without it both blur values keep what they had.
  if (const LVCore::lv_json* blur = LVCore::JsonFind(json, "BlurOpt")) {
    ReadJsonFloat(*blur, "Offset", m_fBlurOffset);
    ReadJsonFloat(*blur, "DistFactor", m_fBlurDistFactor);
  }
  ReadJsonFloat(json, "ProcessDistFactor", m_fProcessDistFactor);
  ReadJsonFloat(json, "ScaleFactor", m_fScaleFactor);
  FinishCellRead(*this);
}

void EffectSpotlessCell::Write(LVCore::lv_json& json, const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  if (m_pMaterialInfo != nullptr) {
    WriteWholeFaceMaterial(*m_pMaterialInfo, json, outputDirectory, kMaterialKeys);
  }
  json["BlurOpt"] = {{"Offset", m_fBlurOffset}, {"DistFactor", m_fBlurDistFactor}};
  json["ProcessDistFactor"] = m_fProcessDistFactor;
  json["ScaleFactor"] = m_fScaleFactor;
  EffectBaseCell::Write(json, outputDirectory);
}

void EffectSpotlessCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  AddUniqueIndex(0);
  AddUniqueIndex(2);
  AddUniqueIndex(1);
}

bool EffectSpotlessCell::Initialize() {
  if (m_bIsInit) return true;
  if (m_pMaterialInfo != nullptr) m_pMaterialInfo->Initialize();
  ServiceEngine::ServiceContext* context = m_pServiceContextRef;
  const bool noFetch = m_bForceDisableFBOFetch;
  m_pBlurFilter = MakeInitializedFilter<ServiceEngine::GLGaussBilateral1DFilter>(
      context, noFetch, [](ServiceEngine::GLGaussBilateral1DFilter&) {});
  // The filter holds its own copy of the factor, so it is set again whenever the filter is
  // rebuilt; the same goes for the two process filters below.
  if (m_pBlurFilter != nullptr) m_pBlurFilter->m_fColorDistFactor = m_fBlurDistFactor;
  // With the ROI warp off, the mesh is placed by the projection size that RenderFace sets from the
  // frame.
  m_pWarpFilter = MakeInitializedFilter<ServiceEngine::GLNormalWarpFilter>(
      context, noFetch, [](ServiceEngine::GLNormalWarpFilter& f) { f.m_bWarpToRoi = false; });
  m_pProcessFilter = MakeInitializedFilter<GLSpotlessProcessNormalFilter>(
      context, noFetch, [](GLSpotlessProcessNormalFilter&) {});
  if (m_pProcessFilter != nullptr) m_pProcessFilter->m_fDistFactor = m_fProcessDistFactor;
  m_pProcessWithSkinMaskFilter = MakeInitializedFilter<GLSpotlessProcessWithSkinMaskFilter>(
      context, noFetch, [](GLSpotlessProcessWithSkinMaskFilter&) {});
  if (m_pProcessWithSkinMaskFilter != nullptr) {
    m_pProcessWithSkinMaskFilter->m_fDistFactor = m_fProcessDistFactor;
  }
  // IsReady comes first because it also checks the material pointer, which is dereferenced right
  // after it.
  m_bIsInit = IsReady() && m_pMaterialInfo->m_bIsInit;
  return m_bIsInit;
}

bool EffectSpotlessCell::ReInitialize() {
  // Initialize returns at once while the flag is set, so clearing it is what gets the filters
  // built anew.
  m_bIsInit = false;
  return Initialize();
}

bool EffectSpotlessCell::IsReady() const {
  return m_pDegreeParam != nullptr && m_pBlurFilter && m_pWarpFilter && m_pProcessFilter &&
         m_pProcessWithSkinMaskFilter && m_pMaterialInfo;
}

void EffectSpotlessCell::UpdateCanvasSizes(int width, int height) {
  if (width == m_aFrameSize[0] && height == m_aFrameSize[1]) return;
  m_aFrameSize[0] = width;
  m_aFrameSize[1] = height;
  m_aBlurSize[0] = EvenScaledSide(width, m_fScaleFactor);
  m_aBlurSize[1] = EvenScaledSide(height, m_fScaleFactor);
  // A 1080 x 1920 frame gets a mask canvas of 180 x 240 and a 1920 x 1080 one 240 x 180. With a
  // short side above 2000, as in 2160 x 3840, it is 960 x 1080. A square frame counts as portrait.
  const bool landscape = height < width;
  const bool large = (width < height ? width : height) > 2000;
  const int32_t shortSide = large ? 960 : 180;
  const int32_t longSide = large ? 1080 : 240;
  m_aMaskSize[0] = landscape ? longSide : shortSide;
  m_aMaskSize[1] = landscape ? shortSide : longSide;
}

bool EffectSpotlessCell::AllocBuffers() {
  // Anything still held goes back first, or the assignments below would lose the pointers to it.
  RecycleBuffers();
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
  if (resources == nullptr) return false;
  m_pMaskFbo = resources->AllocFbo(m_aMaskSize[0], m_aMaskSize[1], GL_RGBA);
  m_pHorBlurFbo = resources->AllocFbo(m_aBlurSize[0], m_aBlurSize[1], GL_RGBA);
  m_pVerBlurFbo = resources->AllocFbo(m_aBlurSize[0], m_aBlurSize[1], GL_RGBA);
  m_pScaledFbo = resources->AllocFbo(m_aBlurSize[0], m_aBlurSize[1], GL_RGBA);
  if (!AllBindable({m_pMaskFbo, m_pHorBlurFbo, m_pVerBlurFbo, m_pScaledFbo})) {
    RecycleBuffers();
    return false;
  }
  return true;
}

void EffectSpotlessCell::RecycleBuffers() {
  RecycleFbos(ResourceServiceOf(m_pServiceContextRef),
              {&m_pHorBlurFbo, &m_pVerBlurFbo, &m_pScaledFbo, &m_pMaskFbo}, FboPool::kPlain);
}

void EffectSpotlessCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  // IsReady is asked besides the flag because the filters, the degree parameter and the material
  // are used below without further null checks.
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree() || !IsReady()) return;
  ServiceEngine::Face2DService* faces = m_pServiceContextRef->GetFace2DService();
  if (faces == nullptr || faces->m_nFaceCount <= 0) return;
  if (m_pMaterialInfo->m_bContainNeck && !faces->CheckFaceNeckMeshBuf()) return;
  ServiceEngine::GLDoubleBuffer& frame = *doubleBuffer;
  if (frame.m_nWidth < 1 || frame.m_nHeight < 1) return;
  UpdateCanvasSizes(frame.m_nWidth, frame.m_nHeight);
  // From here on the work buffers are held until the RecycleBuffers at the end. A return added in
  // between would keep them until the next AllocBuffers or the destructor.
  if (!AllocBuffers()) return;

  // The filter without the skin mask is the default; the choice is made once per frame and holds
  // for all faces.
  GLSpotlessProcessBaseFilter* process = m_pProcessFilter.get();
  if (const ServiceEngine::SegmentMaskService* masks =
          m_pServiceContextRef->GetSegmentMaskService()) {
    if (ServiceEngine::GLTexture* skin = masks->GetTexture(kSkinMaskType)) {
      // Slot 1 carries the skin mask for the whole frame, while slot 0 is left for the material
      // mask that RenderFace binds per face.
      m_pProcessWithSkinMaskFilter->BindMask(skin, 1);
      process = m_pProcessWithSkinMaskFilter.get();
    }
  }
  // Fetched once for all faces. The members are only set during this call and are nulled below, so
  // RenderFace must not be used outside it.
  m_pMaterialCoordBuffer = m_pMaterialInfo->GetMaterialCoordBuffer();
  m_pMaterialIndexBuffer = m_pMaterialInfo->GetMaterialIndexBuffer();
  if (frame.m_bIsValid && frame.m_pFrontFBO != nullptr) {
    // Copied once before any face is drawn, so each blur starts from the unretouched frame, even
    // where an earlier face's rectangle overlaps.
    m_pServiceContextRef->GetGLResourceService()->CopyFbo(frame.m_pFrontFBO, m_pScaledFbo);
    for (int i = 0; i < faces->m_nFaceCount; ++i) {
      ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
      if (face == nullptr) continue;
      const float degree = m_pDegreeParam->GetFaceDegree(face);
      // Written as a negated compare so that a NaN degree is skipped as well; a degree of exactly
      // 0.01 is skipped too.
      if (!(degree > kMinDegree) || !m_pMaterialInfo->CheckData(face)) continue;
      RenderFace(face, degree, *process, frame);
    }
  }
  // The slots still point at textures of the work buffers, so they are emptied before those go
  // back.
  ClearFilterSlots();
  m_pMaterialCoordBuffer = nullptr;
  m_pMaterialIndexBuffer = nullptr;
  RecycleBuffers();
}

void EffectSpotlessCell::RenderFace(ServiceEngine::Face2DInfo* face, float degree,
                                    GLSpotlessProcessBaseFilter& process,
                                    ServiceEngine::GLDoubleBuffer& frame) {
  const LVCore::Rect_<float> r = m_pMaterialInfo->GetFaceRoiRect(face);
  const float s = m_fScaleFactor;
  const auto trunc = [](float v) { return static_cast<float>(static_cast<int>(v)); };
  // The face rectangle in blur-canvas pixels, with the origin moved down by half a pixel and the
  // size raised by one. At scale 0.5 an x of 101.7 gives 101 * 0.5 - 0.5 = 50, and a width of
  // 200.9 gives 200 * 0.5 + 1 = 101. An x of 0 gives -0.5, which truncates to 0, not -1.
  const float blurScissor[4] = {trunc(trunc(r.x) * s - 0.5f), trunc(trunc(r.y) * s - 0.5f),
                                trunc(trunc(r.width) * s + 1.0f),
                                trunc(trunc(r.height) * s + 1.0f)};
  const int blurW = m_aBlurSize[0];
  const int blurH = m_aBlurSize[1];

  // Both blur passes draw the whole canvas; the scissor is what limits their cost to the face.
  ServiceEngine::GLUtils::EnableScissor(blurScissor);
  ServiceEngine::GLGaussBilateral1DFilter& blur = *m_pBlurFilter;
  blur.SetCanvasSize(blurW, blurH);
  blur.BindSource(TextureOf(m_pScaledFbo), 0);
  DrawInto(blur, m_pHorBlurFbo);
  // The step is in texture coordinates: an offset of 7 on a canvas 540 wide gives 3.5 / 540, about
  // 0.0065. This pass blurs along x and the next one along y.
  blur.m_fCoordOffset[0] = m_fBlurOffset * 0.5f / static_cast<float>(blurW);
  blur.m_fCoordOffset[1] = 0.0f;
  blur.FilterWholeCanvasToFBO();
  // The second pass reads the first one's result and needs a target of its own, since OpenGL ES
  // does not define sampling a texture while drawing into it.
  blur.BindSource(TextureOf(m_pHorBlurFbo), 0);
  DrawInto(blur, m_pVerBlurFbo);
  blur.m_fCoordOffset[0] = 0.0f;
  blur.m_fCoordOffset[1] = m_fBlurOffset * 0.5f / static_cast<float>(blurH);
  blur.FilterWholeCanvasToFBO();
  // glClear obeys the scissor, so it must be off before the mask canvas is cleared, or parts of
  // the previous face's material would remain.
  ServiceEngine::GLUtils::DisableScissor();

  // The material over the whole frame, drawn small: positions are frame pixels.
  m_pMaskFbo->Bind();
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ServiceEngine::GLNormalWarpFilter& warp = *m_pWarpFilter;
  warp.SetCanvasSize(m_aMaskSize[0], m_aMaskSize[1]);
  warp.SetProjectionSize(frame.m_nWidth, frame.m_nHeight);
  warp.BindMaterial(m_pMaterialInfo->m_pMaterialTexture.get(), 0);
  warp.m_bExternalFBO = true;
  warp.Warp(m_pMaterialInfo->GetFaceVertexBuffer(face), m_pMaterialCoordBuffer,
            m_pMaterialIndexBuffer);

  // With framebuffer fetch the shader reads the pixel it is drawing over. Otherwise the face's
  // part of the frame is copied to the back texture first, because the front cannot be sampled
  // while it is the target.
  if (!process.m_bUseFBOFetch) {
    frame.ResetRegion();
    frame.ExtendRegion(r.x, r.y, r.x + r.width, r.y + r.height, frame.m_nWidth, frame.m_nHeight);
    frame.CopyRegionToBack();
    if (frame.m_pBackTexture != nullptr) process.BindSource(frame.m_pBackTexture, 0);
  }
  process.SetCanvasSize(frame.m_nWidth, frame.m_nHeight);
  process.BindSource(TextureOf(m_pVerBlurFbo), 1);
  process.BindMask(TextureOf(m_pMaskFbo), 0);
  process.m_fDegree = degree;
  // This one is in full frame pixels, unlike the blur scissor. The process pass covers the whole
  // canvas, so the scissor alone keeps it inside the face rectangle.
  const float faceScissor[4] = {r.x, r.y, r.width, r.height};
  ServiceEngine::GLUtils::EnableScissor(faceScissor);
  // If the front cannot be bound, this face is left undrawn and the loop in Render goes on with
  // the next.
  if (frame.BindFront()) {
    process.m_bExternalFBO = true;
    process.FilterWholeCanvasToFBO();
  }
  frame.UnbindFront();
  ServiceEngine::GLUtils::DisableScissor();
}

void EffectSpotlessCell::ClearFilterSlots() {
  if (m_pBlurFilter) m_pBlurFilter->BindSource(nullptr, 0);
  if (m_pWarpFilter) m_pWarpFilter->BindMaterial(nullptr, 0);
  // Both process filters are emptied, whichever one this frame used, so neither keeps a texture
  // from an earlier frame.
  GLSpotlessProcessBaseFilter* processFilters[] = {m_pProcessFilter.get(),
                                                   m_pProcessWithSkinMaskFilter.get()};
  for (GLSpotlessProcessBaseFilter* filter : processFilters) {
    if (filter == nullptr) continue;
    filter->BindSource(nullptr, 0);
    filter->BindSource(nullptr, 1);
    filter->BindMask(nullptr, 0);
    filter->BindMask(nullptr, 1);
  }
}

void EffectSpotlessCell::GenerateParamControls() {
  GenerateWholeFaceMaterialControls(*this, m_pMaterialInfo, kMaterialKeys,
                                    [this]() { return IsReady(); });
  // RenderFace reads the offset from the cell for each face, so no filter needs updating here. The
  // panel key differs from the "Offset" that Read and Write use.
  AddSliderControl(*this, "采样间隔", "SampleInterval", 1.0f, 15.0f, m_fBlurOffset,
                   [this](float v) { m_fBlurOffset = v; });
  AddSliderControl(*this, "模糊距离因子", "BlurDistFactor", 0.01f, 60.0f, m_fBlurDistFactor,
                   [this](float v) {
                     m_fBlurDistFactor = v;
                     // Stored in the cell for Write and for a later rebuild, and in the live
                     // filter so that the next frame shows it.
                     if (m_pBlurFilter) m_pBlurFilter->m_fColorDistFactor = v;
                   });
  AddSliderControl(*this, "处理距离因子", "ProcessDistFactor", 0.01f, 60.0f, m_fProcessDistFactor,
                   [this](float v) {
                     m_fProcessDistFactor = v;
                     if (m_pProcessFilter) m_pProcessFilter->m_fDistFactor = v;
                     if (m_pProcessWithSkinMaskFilter)
                       m_pProcessWithSkinMaskFilter->m_fDistFactor = v;
                   });
  AddSliderControl(*this, "缩放比例", "BlurThresholdPerc", 0.01f, 1.0f, m_fScaleFactor,
                   [this](float v) {
                     // The cached frame size is zeroed below because Render only accepts sides of
                     // at least 1, so the next frame cannot match it and the canvases are computed
                     // again. At the slider's minimum of 0.01 a side of 1080 becomes 11, raised to
                     // 12.
                     m_fScaleFactor = v;
                     // The canvases follow from the next frame on.
                     m_aFrameSize[0] = m_aFrameSize[1] = 0;
                     m_aBlurSize[0] = m_aBlurSize[1] = 0;
                   });
  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine

/*
 * Retouches each face in a square work area of m_nRoiSize and blends the result back into the
 * front buffer. For every face, RenderFace copies the face rectangle into the square, paints the
 * material mask, builds a blurred base layer and a Hessian response, and lets the process filter
 * combine them with a skin map over the face's quad. Render takes the four square buffers once,
 * shares them among the faces and gives them back at the end, so nothing in them lasts beyond a
 * frame. Settings reach the filters in Initialize or through the tuning sliders, except the
 * offsets and the square's side, which are read at each draw.
 */
#include "effect/retouch/EffectRetouchHessianCell.h"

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
#include "effect/retouch/GLHessianBlurFilter.h"
#include "effect/retouch/GLRetouchHessianProcessFilter.h"
#include "effect/retouch/SkinMapTable.h"
#include "effect/retouch/WholeFaceMaterialInfo.h"
#include "service/core/Face2DService.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"
#include "service/filter/GLNormalWarpFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

namespace {

constexpr uint32_t kMaterialKeys =
    kMaterialKeyModelVersion | kMaterialKeyContainNeck | kMaterialKeySaveOrgData;

}  // namespace

EffectRetouchHessianCell::EffectRetouchHessianCell() = default;

// Render gives its buffers back itself; this covers any that are still held when the cell goes.
EffectRetouchHessianCell::~EffectRetouchHessianCell() { RecycleBuffers(); }

void EffectRetouchHessianCell::Read(const LVCore::lv_json& json, const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  m_pMaterialInfo = ReadWholeFaceMaterial(json, directory, m_pServiceContextRef, kMaterialKeys);
  // Without a "BlurOpt" object both blur settings keep their values, and "HessianOpt" below works
  // the same way.
  if (const LVCore::lv_json* blur = LVCore::JsonFind(json, "BlurOpt")) {
    ReadJsonFloat(*blur, "Offset", m_fBlurOffset);
    ReadJsonFloat(*blur, "DistFactor", m_fBlurDistFactor);
  }
  if (const LVCore::lv_json* hessian = LVCore::JsonFind(json, "HessianOpt")) {
    ReadJsonFloat(*hessian, "Param", m_fHessianParam);
    ReadJsonFloat(*hessian, "EccentricityRatio", m_fHessianEccentricityRatio);
    ReadJsonFloat(*hessian, "Offset", m_fHessianOffset);
    ReadJsonFloat(*hessian, "Sigma", m_fHessianSigma);
  }
  ReadJsonInt(json, "SkinMapAvgR", m_nSkinMapAvgR);
  ReadJsonInt(json, "SkinMapAvgB", m_nSkinMapAvgB);
  ReadJsonFloat(json, "SpotlessFactor", m_fSpotlessFactor);
  ReadJsonFloat(json, "RetouchFactor", m_fRetouchFactor);
  ReadJsonInt(json, "RoiSize", m_nRoiSize);
  // Must follow all the reads, since each slider takes its starting value from the member it
  // controls.
  FinishCellRead(*this);
}

void EffectRetouchHessianCell::Write(LVCore::lv_json& json, const std::string& outputDirectory) {
  // Stops before any key is added, so a disabled cell does not leave a half-written entry.
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  if (m_pMaterialInfo != nullptr) {
    WriteWholeFaceMaterial(*m_pMaterialInfo, json, outputDirectory, kMaterialKeys);
  }
  json["BlurOpt"] = {{"Offset", m_fBlurOffset}, {"DistFactor", m_fBlurDistFactor}};
  json["HessianOpt"] = {{"Param", m_fHessianParam},
                        {"EccentricityRatio", m_fHessianEccentricityRatio},
                        {"Offset", m_fHessianOffset},
                        {"Sigma", m_fHessianSigma}};
  json["SkinMapAvgR"] = m_nSkinMapAvgR;
  json["SkinMapAvgB"] = m_nSkinMapAvgB;
  json["SpotlessFactor"] = m_fSpotlessFactor;
  json["RetouchFactor"] = m_fRetouchFactor;
  json["RoiSize"] = m_nRoiSize;
  EffectBaseCell::Write(json, outputDirectory);
}

void EffectRetouchHessianCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  AddUniqueIndex(0);
  AddUniqueIndex(2);
  AddUniqueIndex(1);
}

// Each call before success makes all four filters anew and copies the current settings into them,
// so a failed attempt can simply be repeated. The flag is set only at the end, from the complete
// set.
bool EffectRetouchHessianCell::Initialize() {
  if (m_bIsInit) return true;
  if (m_pMaterialInfo != nullptr) m_pMaterialInfo->Initialize();
  ServiceEngine::ServiceContext* context = m_pServiceContextRef;
  const bool noFetch = m_bForceDisableFBOFetch;
  m_pBlurFilter = MakeInitializedFilter<ServiceEngine::GLGaussBilateral1DFilter>(
      context, noFetch, [](ServiceEngine::GLGaussBilateral1DFilter&) {});
  if (m_pBlurFilter != nullptr) m_pBlurFilter->m_fColorDistFactor = m_fBlurDistFactor;
  // In this mode the mesh is drawn relative to the box given by SetRoiBox, so the mask fills the
  // square just as the copied face does.
  m_pWarpFilter = MakeInitializedFilter<ServiceEngine::GLNormalWarpFilter>(
      context, noFetch, [](ServiceEngine::GLNormalWarpFilter& f) { f.m_bWarpToRoi = true; });
  m_pHessianFilter = MakeInitializedFilter<ServiceEngine::GLHessianBlurFilter>(
      context, noFetch, [](ServiceEngine::GLHessianBlurFilter&) {});
  if (m_pHessianFilter != nullptr) {
    m_pHessianFilter->SetHessianParam(m_fHessianParam);
    m_pHessianFilter->m_fEccentricityRatio = m_fHessianEccentricityRatio;
    // The setting called "Sigma" is the filter's response base, here and in its slider.
    m_pHessianFilter->m_fResponseBase = m_fHessianSigma;
  }
  m_pProcessFilter = MakeInitializedFilter<GLRetouchHessianProcessFilter>(
      context, noFetch, [](GLRetouchHessianProcessFilter&) {});
  if (m_pProcessFilter != nullptr) {
    m_pProcessFilter->m_fRetouchFactor = m_fRetouchFactor;
    m_pProcessFilter->m_fSpotlessFactor = m_fSpotlessFactor;
  }
  // Made only while there is none, so a retry or ReInitialize keeps the existing texture.
  if (m_pSkinMapTexture == nullptr && context != nullptr) {
    m_pSkinMapTexture =
        GenSkinMapTexture(context->GetGLResourceService(), m_nSkinMapAvgR, m_nSkinMapAvgB);
  }
  // IsReady comes first because it checks m_pMaterialInfo, which the second test reads through.
  m_bIsInit = IsReady() && m_pMaterialInfo->m_bIsInit;
  return m_bIsInit;
}

// Initialize returns at once while the flag is set, so it is cleared first. The new filters take
// their settings from the members, which is how slider changes survive.
bool EffectRetouchHessianCell::ReInitialize() {
  m_bIsInit = false;
  return Initialize();
}

bool EffectRetouchHessianCell::IsReady() const {
  return m_pDegreeParam != nullptr && m_pWarpFilter && m_pBlurFilter && m_pHessianFilter &&
         m_pProcessFilter && m_pMaterialInfo;
}

// Ends with either all four buffers or none. It starts by giving back what is held, as the slots
// are about to be overwritten. All four have the same side, so one set of coordinates from 0 to 1
// fits each of them.
bool EffectRetouchHessianCell::AllocBuffers() {
  RecycleBuffers();
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
  if (resources == nullptr || m_nRoiSize < 1) return false;
  ServiceEngine::GLFrameBufferObject** slots[] = {&m_pRoiCopyFbo, &m_pBaseLayerFbo, &m_pWorkFbo,
                                                  &m_pMaskFbo};
  // Every buffer is taken before any is checked.
  for (ServiceEngine::GLFrameBufferObject** slot : slots) {
    *slot = resources->AllocSharedFbo(m_nRoiSize, m_nRoiSize, GL_RGBA);
  }
  if (!AllBindable({m_pRoiCopyFbo, m_pBaseLayerFbo, m_pWorkFbo, m_pMaskFbo})) {
    RecycleBuffers();
    return false;
  }
  return true;
}

// Works through the addresses of the members, on whichever of the four are held at the time: after
// a partly failed allocation, at the end of Render and in the destructor.
void EffectRetouchHessianCell::RecycleBuffers() {
  RecycleFbos(ResourceServiceOf(m_pServiceContextRef),
              {&m_pRoiCopyFbo, &m_pBaseLayerFbo, &m_pWorkFbo, &m_pMaskFbo});
}

void EffectRetouchHessianCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree() || !IsReady()) return;
  ServiceEngine::Face2DService* faces = m_pServiceContextRef->GetFace2DService();
  if (faces == nullptr || faces->m_nFaceCount <= 0) return;
  if (m_pMaterialInfo->m_bContainNeck && !faces->CheckFaceNeckMeshBuf()) return;
  ServiceEngine::GLDoubleBuffer& frame = *doubleBuffer;
  // RenderFace divides by both sides of the frame to get its texture coordinates.
  if (frame.m_nWidth < 1 || frame.m_nHeight < 1) return;
  if (!AllocBuffers()) return;
  m_pMaterialCoordBuffer = m_pMaterialInfo->GetMaterialCoordBuffer();
  m_pMaterialIndexBuffer = m_pMaterialInfo->GetMaterialIndexBuffer();
  // An invalid front skips the faces but not the cleanup below, because the buffers are already
  // taken.
  if (frame.m_bIsValid && frame.m_pFrontFBO != nullptr) {
    for (int i = 0; i < faces->m_nFaceCount; ++i) {
      ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
      if (face == nullptr) continue;
      const float degree = m_pDegreeParam->GetFaceDegree(face);
      // A face that is too weak or lacks the data its material needs is passed over, and the
      // others still draw.
      if (degree < kMinDegree || !m_pMaterialInfo->CheckData(face)) continue;
      RenderFace(face, degree, frame);
    }
  }
  // Must come before RecycleBuffers, while the textures bound in the filters still belong to this
  // cell.
  ClearFilterSlots();
  m_pMaterialCoordBuffer = nullptr;
  m_pMaterialIndexBuffer = nullptr;
  RecycleBuffers();
}

// Returns false only for an empty rectangle. The order of the passes matters because m_pWorkFbo is
// used twice: for the first blur pass, then for the Hessian response.
bool EffectRetouchHessianCell::RenderFace(ServiceEngine::Face2DInfo* face, float degree,
                                          ServiceEngine::GLDoubleBuffer& frame) {
  const LVCore::Rect_<float> r = m_pMaterialInfo->GetFaceRoiRect(face);
  // The warp divides by the rectangle's sides, and an empty copy or quad draws nothing.
  if (!(r.width > 0.0f) || !(r.height > 0.0f)) return false;
  ServiceEngine::GLResourceService* resources = m_pServiceContextRef->GetGLResourceService();
  const int roi = m_nRoiSize;
  const float roiSide = static_cast<float>(roi);
  const float x1 = r.x + r.width;
  const float y1 = r.y + r.height;

  // The rectangle is stretched to the full square, each axis on its own. A 150 x 300 face in a
  // square of 300 gets texels half a frame pixel wide and one pixel high, so a blur offset of 3
  // texels reaches 1.5 pixels across and 3 down. Since faces are drawn into the front, an
  // overlapping later face copies pixels that are already retouched.
  resources->CopyFboRegionToWhole(frame.m_pFrontFBO, m_pRoiCopyFbo, r.x, r.y, x1, y1);

  // The buffer still holds the mask of the previous face, and the mesh does not have to cover the
  // whole square, so it is cleared to black first.
  m_pMaskFbo->Bind();
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ServiceEngine::GLNormalWarpFilter& warp = *m_pWarpFilter;
  // The same rectangle as in the copy above, so that mask and pixels match texel for texel.
  warp.SetRoiBox(r.x, r.y, r.width, r.height, roi);
  warp.BindMaterial(m_pMaterialInfo->m_pMaterialTexture.get(), 0);
  warp.m_bExternalFBO = true;
  warp.Warp(m_pMaterialInfo->GetFaceVertexBuffer(face), m_pMaterialCoordBuffer,
            m_pMaterialIndexBuffer);

  ServiceEngine::GLGaussBilateral1DFilter& blur = *m_pBlurFilter;
  blur.SetCanvasSize(roi, roi);
  blur.BindSource(TextureOf(m_pRoiCopyFbo), 0);
  DrawInto(blur, m_pWorkFbo);
  // Offsets are given in texels and turned into texture coordinates: 3 texels in a square of 300
  // give 0.01. This pass steps along x only and the next along y only, which together make the
  // two-dimensional blur.
  blur.m_fCoordOffset[0] = m_fBlurOffset / roiSide;
  blur.m_fCoordOffset[1] = 0.0f;
  blur.FilterWholeCanvasToFBO();
  // The second pass reads the first one's result, not the copied face. Once it is drawn,
  // m_pWorkFbo is free again.
  blur.BindSource(TextureOf(m_pWorkFbo), 0);
  DrawInto(blur, m_pBaseLayerFbo);
  blur.m_fCoordOffset[0] = 0.0f;
  blur.m_fCoordOffset[1] = m_fBlurOffset / roiSide;
  blur.FilterWholeCanvasToFBO();

  ServiceEngine::GLHessianBlurFilter& hessian = *m_pHessianFilter;
  hessian.SetCanvasSize(roi, roi);
  // Reads the unblurred copy, as the blur would already have weakened the small structures a
  // Hessian responds to. The result replaces the first blur pass in m_pWorkFbo, so this must not
  // move ahead of the second blur pass.
  hessian.BindSource(TextureOf(m_pRoiCopyFbo), 0);
  hessian.m_fHorStep = m_fHessianOffset / roiSide;
  hessian.m_fVerStep = m_fHessianOffset / roiSide;
  DrawInto(hessian, m_pWorkFbo);
  hessian.FilterWholeCanvasToFBO();

  const float w = static_cast<float>(frame.m_nWidth);
  const float h = static_cast<float>(frame.m_nHeight);
  // The corners run (x, y1), (x1, y1), (x, y), (x1, y), and texcoords and roiCoords must keep the
  // same order. In a frame of 1000 x 2000, the corner (100, 400) reads the frame at (0.1, 0.2) and
  // the square's layers at (0, 0).
  const float positions[8] = {r.x, y1, x1, y1, r.x, r.y, x1, r.y};
  float texcoords[8];
  for (int i = 0; i < 8; i += 2) {
    texcoords[i] = positions[i] / w;
    texcoords[i + 1] = positions[i + 1] / h;
  }
  const float roiCoords[8] = {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f};
  // The process pass draws into the front, so it needs its input from elsewhere: only this face's
  // rectangle is copied to the back. The back therefore never holds a full current frame here and
  // must not be swapped in.
  frame.ResetRegion();
  frame.ExtendRegion(r.x, r.y, x1, y1, frame.m_nWidth, frame.m_nHeight);
  frame.CopyRegionToBack();

  GLRetouchHessianProcessFilter& process = *m_pProcessFilter;
  process.m_fDegree = degree;
  process.SetCanvasSize(frame.m_nWidth, frame.m_nHeight);
  process.BindSource(frame.m_pBackTexture, 0);
  // Material slots: 0 the mask, 1 the Hessian response, 2 the blurred base layer, 3 the skin map.
  // ClearFilterSlots empties these four and has to grow with them.
  process.BindMaterial(TextureOf(m_pMaskFbo), 0);
  process.BindMaterial(TextureOf(m_pWorkFbo), 1);
  process.BindMaterial(TextureOf(m_pBaseLayerFbo), 2);
  process.BindMaterial(m_pSkinMapTexture.get(), 3);
  if (frame.BindFront()) {
    process.m_bExternalFBO = true;
    process.FilterToFBO(positions, texcoords, roiCoords);
  }
  frame.UnbindFront();
  return true;
}

// Unbinds the frame's and the square buffers' textures from the filters. The filters live on from
// frame to frame, while those buffers are held for one Render only.
void EffectRetouchHessianCell::ClearFilterSlots() {
  if (m_pWarpFilter) m_pWarpFilter->BindMaterial(nullptr, 0);
  if (m_pBlurFilter) m_pBlurFilter->BindSource(nullptr, 0);
  if (m_pHessianFilter) m_pHessianFilter->BindSource(nullptr, 0);
  if (m_pProcessFilter) {
    m_pProcessFilter->BindSource(nullptr, 0);
    for (int slot = 0; slot < 4; ++slot) m_pProcessFilter->BindMaterial(nullptr, slot);
  }
}

// A slider whose value a filter keeps writes both the member and the filter: the member so that
// Write and a later Initialize see it, the filter so that the next draw does. The filter is tested
// first because the controls can be built during Read, before any filter exists. The two offsets
// and the square's side need only the member, as RenderFace reads them anew.
void EffectRetouchHessianCell::GenerateParamControls() {
  GenerateWholeFaceMaterialControls(*this, m_pMaterialInfo, kMaterialKeys,
                                    [this]() { return IsReady(); });
  AddSliderControl(*this, "采样间隔", "SampleInterval", 1.0f, 15.0f, m_fBlurOffset,
                   [this](float v) { m_fBlurOffset = v; });
  AddSliderControl(*this, "模糊距离因子", "BlurDistFactor", 0.01f, 60.0f, m_fBlurDistFactor,
                   [this](float v) {
                     m_fBlurDistFactor = v;
                     if (m_pBlurFilter) m_pBlurFilter->m_fColorDistFactor = v;
                   });
  AddSliderControl(*this, "磨皮因子", "RetouchFactor", 0.01f, 1.0f, m_fRetouchFactor,
                   [this](float v) {
                     m_fRetouchFactor = v;
                     if (m_pProcessFilter) m_pProcessFilter->m_fRetouchFactor = v;
                   });
  AddSliderControl(*this, "祛斑因子", "SpotlessFactor", 0.01f, 1.0f, m_fSpotlessFactor,
                   [this](float v) {
                     m_fSpotlessFactor = v;
                     if (m_pProcessFilter) m_pProcessFilter->m_fSpotlessFactor = v;
                   });
  AddSliderControl(*this, "Hessian尺度", "HessianParam", 0.5f, 5.0f, m_fHessianParam,
                   [this](float v) {
                     m_fHessianParam = v;
                     if (m_pHessianFilter) m_pHessianFilter->SetHessianParam(v);
                   });
  AddSliderControl(*this, "离心率", "HessianEccRatio", 0.1f, 5.0f, m_fHessianEccentricityRatio,
                   [this](float v) {
                     m_fHessianEccentricityRatio = v;
                     if (m_pHessianFilter) m_pHessianFilter->m_fEccentricityRatio = v;
                   });
  AddSliderControl(*this, "Hessian采样间隔", "HessianOffset", 0.1f, 5.0f, m_fHessianOffset,
                   [this](float v) { m_fHessianOffset = v; });
  AddSliderControl(*this, "响应底数", "HessianSigma", 0.1f, 5.0f, m_fHessianSigma, [this](float v) {
    m_fHessianSigma = v;
    if (m_pHessianFilter) m_pHessianFilter->m_fResponseBase = v;
  });
  // The slider counts in hundreds of texels, so its range of 2 to 5 means 200 to 500. Adding 0.5
  // rounds to the nearest whole side: 2.56 gives 256.5 and then 256. The new side applies from the
  // next Render, which allocates its buffers afresh.
  AddSliderControl(*this, "ROI尺寸", "RoiSize", 2.0f, 5.0f, static_cast<float>(m_nRoiSize) / 100.0f,
                   [this](float v) { m_nRoiSize = static_cast<int32_t>(v * 100.0f + 0.5f); });
  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine

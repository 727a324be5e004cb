/*
 * Retouches skin face by face, each in a square region buffer of fixed size. Render borrows the
 * region buffers once, and RenderFace then reuses them for one face after another: crop, face
 * mask, skin or mouth mask, median, Gaussian, and a composite back into the frame. Each composite
 * lands in the front buffer before the next crop is taken, so overlapping faces build on each
 * other. The buffers, the skin mask pointer and the material buffer pointers last for one Render
 * and are cleared at its end. Read must precede Initialize, which needs the degrees and the
 * material.
 */
#include "effect/smoothing/EffectRetouchHLFreqWithFaceCell.h"

#include <GLES3/gl32.h>

#include <utility>

#include "config/log/Log.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/retouch/WholeFaceMaterialInfo.h"
#include "effect/smoothing/GLRetouchHLFreqProcessWithRoiFilter.h"
#include "service/core/Face2DService.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"
#include "service/face/LipMaskTextureInfo.h"
#include "service/filter/GLNormalWarpFilter.h"
#include "service/filter/GLSkinMaskHSVFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

namespace {

// One constant serves reading, writing and the controls, so the three handle the same set of
// material keys.
constexpr uint32_t kMaterialKeys =
    kMaterialKeyModelVersion | kMaterialKeyContainNeck | kMaterialKeySaveOrgData;

// Region buffer roles.
constexpr int kCrop = 0;
// These are indices into m_pRoiFbos. The crop has two uses in turn: first the face's pixels, later
// the first Gaussian pass.
constexpr int kSkinMask = 1;
constexpr int kMedian = 2;
constexpr int kGauss = 3;
constexpr int kFaceMask = 4;

ServiceEngine::GLTexture* TextureOf(ServiceEngine::GLFrameBufferObject* fbo) {
  return fbo == nullptr ? nullptr : fbo->GetTexture();
}

// Moves the last control of both lists one place forward.
void MoveLastControlForward(EffectBaseCell& cell) {
  auto& owned = cell.m_vecParamControls;
  auto& exposed = cell.m_vecExposedParamControls;
  // With fewer than two entries there is nothing to swap, and size() - 2 would wrap around to a
  // huge index. Both lists get the same swap, so their order stays in step.
  if (owned.size() >= 2) std::swap(owned[owned.size() - 1], owned[owned.size() - 2]);
  if (exposed.size() >= 2) std::swap(exposed[exposed.size() - 1], exposed[exposed.size() - 2]);
}

}  // namespace

EffectRetouchHLFreqWithFaceCell::EffectRetouchHLFreqWithFaceCell() { m_strType = "WithFace"; }

EffectRetouchHLFreqWithFaceCell::~EffectRetouchHLFreqWithFaceCell() {
  m_pProcessFilter.reset();
  m_pWarpFilter.reset();
  // Needs the service context to hand the buffers back; that reference belongs to the base class,
  // so it still exists here.
  RecycleRoiFbos();
  m_pMaterialInfo.reset();
}

void EffectRetouchHLFreqWithFaceCell::Read(const LVCore::lv_json& json,
                                           const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  ReadPart(json);
  m_pMaterialInfo = ReadWholeFaceMaterial(json, directory, m_pServiceContextRef, kMaterialKeys);
  if (const LVCore::lv_json* value = LVCore::JsonFind(json, "RoiSize")) {
    m_nRoiSize = LVCore::JsonToCheckedInt32(*value);
  }
  if (const LVCore::lv_json* value = LVCore::JsonFind(json, "TargetLips")) {
    m_bTargetLips = value->get<bool>();
  }
  if (const LVCore::lv_json* type = LVCore::JsonFind(json, "TypeOpt")) {
    // The single value is taken first and the list second, so the list wins when both are given:
    // "Shelter" 3 with "ShelterList" [1, 2] ends as {1, 2}. With neither key the current list
    // stays.
    if (const LVCore::lv_json* shelter = LVCore::JsonFind(*type, "Shelter")) {
      m_vecShelterList.assign(1, LVCore::JsonToCheckedInt32(*shelter));
    }
    if (const LVCore::lv_json* list = LVCore::JsonFind(*type, "ShelterList")) {
      const LVCore::lv_json::array_t& items = list->get_ref<const LVCore::lv_json::array_t&>();
      m_vecShelterList.clear();
      for (const LVCore::lv_json& item : items) {
        m_vecShelterList.push_back(LVCore::JsonToCheckedInt32(item));
      }
    }
  }
  // Has to follow the reading of "TargetLips", which decides whether index 5 is declared.
  DeclareRequireData();
  const ServiceEngine::GlobalStateService* state =
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetGlobalStateService();
  if (state != nullptr && state->m_bParamControl) GenerateParamControls();
}

void EffectRetouchHLFreqWithFaceCell::Write(LVCore::lv_json& json,
                                            const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  json["Type"] = m_strType;
  if (m_pMaterialInfo != nullptr) {
    WriteWholeFaceMaterial(*m_pMaterialInfo, json, outputDirectory, kMaterialKeys);
  }
  json["RoiSize"] = m_nRoiSize;
  json["TargetLips"] = m_bTargetLips;
  WritePart(json);
  EffectBaseCell::Write(json, outputDirectory);
}

void EffectRetouchHLFreqWithFaceCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  AddUniqueIndex(0);
  AddUniqueIndex(2);
  AddUniqueIndex(1);
  // Index 5 is asked for only in lip mode, so a change of the switch must go through
  // RedeclareRequireData.
  if (m_bTargetLips) AddUniqueIndex(5);
  AddUniqueIndex(45);
}

void EffectRetouchHLFreqWithFaceCell::RedeclareRequireData() {
  // The old registration is withdrawn before the index list is built again, while the list is
  // still the one it was made with. A disabled cell gets the new list but does not register it.
  UnregisterRequireData();
  DeclareRequireData();
  if (m_bEnable) RegisterRequireData();
}

bool EffectRetouchHLFreqWithFaceCell::Initialize() {
  if (m_bIsInit) return true;
  if (m_pSpotDegree == nullptr || m_pRetouchDegree == nullptr) return false;
  // All three steps run whatever the earlier ones return, so one call logs every failing part. The
  // flag stays false unless all succeed, and the next call then repeats them all.
  const bool filters = InitializeFilters();
  const bool material = InitMaterial();
  const bool lut = InitAdjustLut();
  m_bIsInit = filters && material && lut;
  return m_bIsInit;
}

bool EffectRetouchHLFreqWithFaceCell::InitializeFilters() {
  const bool part = EffectRetouchHLFreqBaseCell::InitializeFilters();
  auto warp = std::make_shared<ServiceEngine::GLNormalWarpFilter>();
  // Set before MakeHLFreqFilter, which initialises the filter it is given; this is why the warp
  // filter is passed in ready-made instead of being created there.
  warp->m_bWarpToRoi = true;
  m_pWarpFilter = MakeHLFreqFilter(*this, warp);
  m_pProcessFilter = MakeHLFreqFilter<GLRetouchHLFreqProcessWithRoiFilter>(*this);
  if (part && m_pWarpFilter != nullptr && m_pProcessFilter != nullptr) return true;
  LV_LOGE(LV_TAG_SERVICE, "EffectRetouchHLFreqWithFaceCell::%s::return false.",
          "InitializeFilters");
  return false;
}

bool EffectRetouchHLFreqWithFaceCell::InitMaterial() {
  // Success is judged by the material's own flag after the call, not by a return value. A cell
  // whose Read found no material fails here too.
  if (m_pMaterialInfo != nullptr) m_pMaterialInfo->Initialize();
  if (m_pMaterialInfo != nullptr && m_pMaterialInfo->m_bIsInit) return true;
  LV_LOGE(LV_TAG_SERVICE, "EffectRetouchHLFreqWithFaceCell::%s::return false.", "InitMaterial");
  return false;
}

bool EffectRetouchHLFreqWithFaceCell::UpdateCanvasSize(int width, int height) {
  EffectRetouchHLFreqBaseCell::UpdateCanvasSize(width, height);
  // Cleared first, so a failure cannot leave pointers from an earlier frame. The result depends on
  // these two buffers alone; a missing skin mask is no failure, since DrawRoiSkinMask can draw
  // one.
  m_pMaterialCoordBuffer = nullptr;
  m_pMaterialIndexBuffer = nullptr;
  if (m_pMaterialInfo == nullptr) return false;
  m_pMaterialCoordBuffer = m_pMaterialInfo->GetMaterialCoordBuffer();
  m_pMaterialIndexBuffer = m_pMaterialInfo->GetMaterialIndexBuffer();
  return m_pMaterialCoordBuffer != nullptr && m_pMaterialIndexBuffer != nullptr;
}

bool EffectRetouchHLFreqWithFaceCell::AllocRoiFbos() {
  // Buffers still held are returned first, otherwise the loop would overwrite their pointers and
  // they would never get back to the pool.
  RecycleRoiFbos();
  ServiceEngine::GLResourceService* resources =
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetGLResourceService();
  if (resources == nullptr || m_nRoiSize < 1) return false;
  for (ServiceEngine::GLFrameBufferObject*& fbo : m_pRoiFbos) {
    fbo = resources->AllocSharedFbo(m_nRoiSize, m_nRoiSize, GL_RGBA);
    // The loop variable refers to the array slot, so a buffer that came back invalid is already
    // stored there and is recycled with the others. The outcome is all buffers or none.
    if (fbo == nullptr || !fbo->IsValid()) {
      RecycleRoiFbos();
      return false;
    }
  }
  return true;
}

void EffectRetouchHLFreqWithFaceCell::RecycleRoiFbos() {
  ServiceEngine::GLResourceService* resources =
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetGLResourceService();
  // Can be called repeatedly: empty slots are skipped and each slot is nulled after its return, so
  // no buffer goes back twice. Without a resource service the pointers are just dropped.
  for (ServiceEngine::GLFrameBufferObject*& fbo : m_pRoiFbos) {
    if (fbo != nullptr && resources != nullptr) resources->RecycleSharedFbo(fbo);
    fbo = nullptr;
  }
}

bool EffectRetouchHLFreqWithFaceCell::IsReady() const {
  // Checked on each Render besides m_bIsInit, because InitializeFilters can run again later and
  // leave a filter null.
  return HasPartResources() && m_pWarpFilter && m_pProcessFilter && m_pMaterialInfo;
}

void EffectRetouchHLFreqWithFaceCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree() || !IsReady()) return;
  if (doubleBuffer->m_nWidth < 1 || doubleBuffer->m_nHeight < 1) return;
  ServiceEngine::Face2DService* faces = m_pServiceContextRef->GetFace2DService();
  if (faces == nullptr || faces->m_nFaceCount <= 0) return;
  // A material that covers the neck needs the neck mesh; without it the whole frame is left as it
  // is, not just single faces.
  if (m_pMaterialInfo->m_bContainNeck && !faces->CheckFaceNeckMeshBuf()) return;
  if (!AllocRoiFbos()) return;
  // From here on the region buffers are held, so an early exit has to return them.
  if (!UpdateCanvasSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight)) {
    RecycleRoiFbos();
    return;
  }
  // The same for every face, so set once; the two strengths differ by face and are set in
  // CompositeFace.
  ApplyProcessSettings(*m_pProcessFilter);
  for (int i = 0; i < faces->m_nFaceCount; ++i) {
    ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
    if (face != nullptr) RenderFace(face, *doubleBuffer);
  }
  // No texture may outlive the frame in a filter.
  m_pSkinMaskFilter->BindSource(nullptr, 0);
  m_pWarpFilter->BindMaterial(nullptr, 0);
  ServiceEngine::GLBaseFilter& process = *m_pProcessFilter;
  process.BindSource(nullptr, 0);
  for (int slot = 0; slot < 3; ++slot) {
    process.BindMask(nullptr, slot);
    process.BindMaterial(nullptr, slot);
  }
  m_pSkinMask = nullptr;
  m_pMaterialCoordBuffer = nullptr;
  m_pMaterialIndexBuffer = nullptr;
  RecycleRoiFbos();
}

bool EffectRetouchHLFreqWithFaceCell::RenderFace(ServiceEngine::Face2DInfo* face,
                                                 ServiceEngine::GLDoubleBuffer& frame) {
  // Strengths are asked for per face, so two faces in one frame can be retouched differently, and
  // one of them can be skipped.
  float spot = m_pSpotDegree->GetFaceDegree(face);
  float retouch = m_pRetouchDegree->GetFaceDegree(face);
  if (m_bTargetLips && !m_vecShelterList.empty()) {
    const ServiceEngine::Face2DService* faces = m_pServiceContextRef->GetFace2DService();
    float factor = 1.0f;
    for (int32_t type : m_vecShelterList) {
      // The values multiply, so each listed type can weaken the effect further: 0.5 and 0.8 give
      // 0.4, which turns a spot strength of 0.6 into 0.24. One value of 0 switches the face off.
      factor *= faces->GetShelterSmoothValue(face->m_nFaceId, type);
    }
    spot *= factor;
    retouch *= factor;
  }
  // One strength that reaches the minimum is enough to go on. Written as a negation, the test also
  // turns away a face whose strengths are both NaN.
  if (!(spot >= kMinDegree || retouch >= kMinDegree)) return false;
  if (!m_pMaterialInfo->CheckData(face)) return false;
  const LVCore::Rect_<float> rect = m_pMaterialInfo->GetFaceRoiRect(face);
  // The warp and the region coordinates divide by both sides.
  if (!(rect.width > 0.0f) || !(rect.height > 0.0f)) return false;

  ServiceEngine::GLResourceService* resources = m_pServiceContextRef->GetGLResourceService();
  ServiceEngine::GLFrameBufferObject* front =
      frame.m_bFrontBound && frame.m_pFrontFBO != nullptr ? frame.m_pFrontFBO : nullptr;
  // The rectangle is stretched to the square whatever its shape. A 200 x 300 face in a 300 region
  // is enlarged 1.5 times across and not at all down; CompositeFace undoes this by mapping the
  // whole square back onto the same rectangle.
  resources->CopyFboRegionToWhole(front, m_pRoiFbos[kCrop], rect);

  DrawFaceMask(face, rect);
  // Must come before the Gaussian, because the HSV fallback reads the crop that the Gaussian
  // overwrites.
  DrawRoiSkinMask(rect, frame.m_nWidth, frame.m_nHeight);
  MedianBlurPass(TextureOf(m_pRoiFbos[kCrop]), m_pRoiFbos[kMedian], m_nRoiSize, m_nRoiSize);
  // The crop is used up, so it holds the first Gauss pass.
  GaussBlurPass(TextureOf(m_pRoiFbos[kMedian]), TextureOf(m_pRoiFbos[kSkinMask]),
                m_pRoiFbos[kGauss], m_pRoiFbos[kCrop], m_nRoiSize, m_nRoiSize);
  CompositeFace(frame, rect, spot, retouch);
  return true;
}

void EffectRetouchHLFreqWithFaceCell::DrawFaceMask(ServiceEngine::Face2DInfo* face,
                                                   const LVCore::Rect_<float>& rect) {
  ServiceEngine::GLFrameBufferObject* target = m_pRoiFbos[kFaceMask];
  // Bound before the clear, which acts on the bound framebuffer. The clear is needed because the
  // buffer still holds the previous face's mask and the mesh need not cover the whole square.
  target->Bind();
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ServiceEngine::GLNormalWarpFilter& warp = *m_pWarpFilter;
  // Uses the same rectangle and region size as the crop, so the mask lines up with the face's
  // pixels.
  warp.SetRoiBox(rect.x, rect.y, rect.width, rect.height, m_nRoiSize);
  warp.BindMaterial(m_pMaterialInfo->m_pMaterialTexture.get(), 0);
  warp.m_bExternalFBO = true;
  warp.Warp(m_pMaterialInfo->GetFaceVertexBuffer(face), m_pMaterialCoordBuffer,
            m_pMaterialIndexBuffer);
}

void EffectRetouchHLFreqWithFaceCell::DrawRoiSkinMask(const LVCore::Rect_<float>& rect,
                                                      int frameWidth, int frameHeight) {
  ServiceEngine::GLResourceService* resources = m_pServiceContextRef->GetGLResourceService();
  ServiceEngine::GLFrameBufferObject* target = m_pRoiFbos[kSkinMask];
  // The far edges are kept because the region copies below take two corners, not a corner and a
  // size.
  const float x1 = rect.x + rect.width;
  const float y1 = rect.y + rect.height;
  // Three sources in order of preference: the mouth mask in lip mode, the frame's skin mask, and
  // last an HSV mask computed from the crop. Whichever is used fills the whole square, so the
  // later passes need not know which it was.
  if (m_bTargetLips) {
    // Without this frame's mouth mask the skin mask stands in, so B1 never holds old pixels.
    ServiceEngine::GLTexture* mouth = GetMouthMask();
    if (mouth != nullptr) {
      // Converts frame pixels to mask pixels. For a mask 256 wide and a frame 1024 wide the scale
      // is 0.25, so a face from x = 400 to 600 reads mask columns 100 to 150. Render has already
      // rejected frames with a side below 1, so the divisors are not zero.
      const float sx = static_cast<float>(mouth->m_nWidth) / static_cast<float>(frameWidth);
      const float sy = static_cast<float>(mouth->m_nHeight) / static_cast<float>(frameHeight);
      resources->DrawTextureRegionToWholeFbo(mouth, target, rect.x * sx, rect.y * sy, x1 * sx,
                                             y1 * sy);
      return;
    }
  }
  if (m_pSkinMask != nullptr) {
    // The ratio is mask size over canvas size, filled by the base's UpdateCanvasSize for this
    // frame, and it serves the same conversion as above.
    const float a = m_aMaskRatio[0];
    const float b = m_aMaskRatio[1];
    resources->DrawTextureRegionToWholeFbo(m_pSkinMask, target, rect.x * a, rect.y * b, x1 * a,
                                           y1 * b);
    return;
  }
  ServiceEngine::GLSkinMaskHSVFilter& hsv = *m_pSkinMaskFilter;
  // Works on the crop, so its result is already in region coordinates and needs no scaling.
  hsv.SetCanvasSize(m_nRoiSize, m_nRoiSize);
  hsv.BindSource(TextureOf(m_pRoiFbos[kCrop]), 0);
  target->Bind();
  hsv.m_bExternalFBO = true;
  hsv.FilterWholeCanvasToFBO();
}

ServiceEngine::GLTexture* EffectRetouchHLFreqWithFaceCell::GetMouthMask() const {
  const ServiceEngine::Face2DService* faces =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetFace2DService() : nullptr;
  // Null here makes DrawRoiSkinMask fall back to the skin mask, even in lip mode.
  if (faces == nullptr || faces->m_pLipMaskTexInfo == nullptr) return nullptr;
  return faces->m_pLipMaskTexInfo->GetTexture();
}

void EffectRetouchHLFreqWithFaceCell::CompositeFace(ServiceEngine::GLDoubleBuffer& frame,
                                                    const LVCore::Rect_<float>& rect, float spot,
                                                    float retouch) {
  ServiceEngine::GLResourceService* resources = m_pServiceContextRef->GetGLResourceService();
  const int width = frame.m_nWidth;
  const int height = frame.m_nHeight;
  GLRetouchHLFreqProcessWithRoiFilter& process = *m_pProcessFilter;
  // The canvas is the frame, not the region, because the quad below is placed in frame pixels.
  process.SetCanvasSize(width, height);
  process.BindMask(TextureOf(m_pRoiFbos[kFaceMask]), 0);
  process.BindMask(TextureOf(m_pRoiFbos[kSkinMask]), 1);
  // No mole-protection mask on this platform: white lets every pixel through.
  process.BindMask(resources->GetWhiteTexture(), 2);
  process.BindMaterial(TextureOf(m_pRoiFbos[kGauss]), 0);
  process.BindMaterial(TextureOf(m_pRoiFbos[kMedian]), 1);
  process.BindMaterial(m_pAdjustLut.get(), 2);

  const float x0 = rect.x;
  const float y0 = rect.y;
  const float x1 = rect.x + rect.width;
  const float y1 = rect.y + rect.height;
  // Earlier faces' results are in the front; the back gets this rectangle's current pixels.
  frame.ResetRegion();
  // The region is reset for each face, so only this face's rectangle is copied and not the union
  // with earlier ones.
  frame.ExtendRegion(x0, y0, x1, y1, width, height);
  frame.CopyRegionToBack();
  // The front is the draw target, and OpenGL leaves reading a texture while drawing into it
  // undefined, so the filter reads the copy in the back.
  process.BindSource(frame.m_bIsValid ? frame.m_pBackTexture : nullptr, 0);
  // The flag picks the strength: false for spot removal, true for the smoothing retouch.
  process.SetDegree(false, spot);
  process.SetDegree(true, retouch);

  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  // All three arrays list the corners in the same order: (x0, y1), (x1, y1), (x0, y0), (x1, y0).
  // For a 1000 x 2000 frame and a rectangle at (100, 200) of 300 x 400, positions run from 100 to
  // 400 and 200 to 600, frame coordinates from 0.1 to 0.4 and 0.1 to 0.3, and region coordinates
  // from 0 to 1.
  const float positions[8] = {x0, y1, x1, y1, x0, y0, x1, y0};
  const float texcoords[8] = {x0 / w, y1 / h, x1 / w, y1 / h, x0 / w, y0 / h, x1 / w, y0 / h};
  const float roiTexcoords[8] = {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f};
  // If the front cannot be bound, this face's result is skipped and the frame keeps its pixels.
  if (frame.BindFront()) {
    process.m_bExternalFBO = true;
    process.FilterToFBO(positions, texcoords, roiTexcoords);
  }
  frame.UnbindFront();
}

void EffectRetouchHLFreqWithFaceCell::GenerateParamControls() {
  GenerateWholeFaceMaterialControls(*this, m_pMaterialInfo, kMaterialKeys,
                                    [this]() { return IsReady(); });
  auto lipsOwned = std::make_unique<ParamBoolControl>();
  // The plain pointer is taken before the move below empties lipsOwned, and the callback uses it
  // to read the control's value.
  ParamBoolControl* lips = lipsOwned.get();
  lips->SetParamFlag(-1);
  lips->SetLabel("目标唇部");
  lips->SetKeyName("TargetLips");
  lips->SetDefaultValue(m_bTargetLips);
  lips->SetValue(m_bTargetLips);
  lips->SetDispatchFunction([this, lips]() {
    m_bTargetLips = lips->GetValue();
    // Needed because the switch changes which indices are declared; without it the lip data would
    // not be requested after switching on.
    RedeclareRequireData();
  });
  AddParamControl(std::move(lipsOwned));
  // The switch goes before the material's model-version list.
  if (m_pMaterialInfo != nullptr) MoveLastControlForward(*this);

  auto roiOwned = std::make_unique<ParamSliderControl>();
  ParamSliderControl* roi = roiOwned.get();
  roi->SetParamFlag(-1);
  roi->SetLabel("ROI尺寸");
  roi->SetKeyName("RoiSize");
  // The slider counts in hundreds of texels, so 2 to 5 stands for regions of 200 to 500. Read does
  // not apply this range to "RoiSize"; a value below 1 makes AllocRoiFbos fail and Render draw
  // nothing.
  roi->SetRange(2.0f, 5.0f);
  roi->SetDefaultValue(static_cast<float>(m_nRoiSize) / 100.0f);
  roi->SetValue(static_cast<float>(m_nRoiSize) / 100.0f);
  // Adding 0.5 rounds to the nearest texel before the cast cuts the fraction: 2.566 becomes 257.1
  // and then 257. The new size takes effect with the next Render, which allocates its buffers
  // afresh.
  roi->SetDispatchFunction(
      [this, roi]() { m_nRoiSize = static_cast<int32_t>(roi->GetValue() * 100.0f + 0.5f); });
  AddParamControl(std::move(roiOwned));

  GeneratePartParamControls();
  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine

/*
 * Warps each face through an offset texture built from the configured parts. For one face the part
 * textures are summed by strength, the sum of the non-eye parts is blurred and scaled by
 * landmark-based factors, and the eye offsets, with scales of their own, are added last. The
 * result drives one mesh warp of the frame or of the UV map service's buffer. Read sorts the parts
 * into two lists, Initialize makes filters, textures and private buffers, and Render borrows two
 * pooled buffers per call. The blurred sum outlives the frame and is redone only when a strength
 * changes.
 */
#include "effect/reshape/EffectFacialRefineV2Cell.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/CellFilterSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/reshape/ReshapeCellSupport.h"
#include "effect/reshape/filter/GLFacialRefineV2FuseOffsetEyeFilterOffset.h"
#include "effect/reshape/filter/GLFacialRefineV2FuseOffsetNormalFilter.h"
#include "effect/reshape/filter/GLFacialRefineV2FuseOffsetSplitLRFilter.h"
#include "effect/reshape/filter/GLFacialRefineV2WarpFilter.h"
#include "service/core/Face2DService.h"
#include "service/core/FileManager.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/core/UVMapService.h"
#include "service/face/Face2DInfo.h"
#include "service/face/FacialRefineV2MeshInfo.h"
#include "service/filter/GLFixGaussKernel1DFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLUtils.h"
#include "service/image/Image.h"

namespace EffectEngine {

namespace {

using LVCore::lv_json;
using LVCore::Vector2;
using ServiceEngine::Face2DInfo;
using ServiceEngine::GLDoubleBuffer;
using ServiceEngine::GLFrameBufferObject;

constexpr float kSize = static_cast<float>(EffectFacialRefineV2Cell::kOffsetSize);
// A strength is compared with the one last stored, not with the previous frame's, so a slow drift
// adds up until it passes this limit and brings on a new fuse.
constexpr float kStrengthEpsilon = 1e-5f;

float Distance(const Vector2& a, const Vector2& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The points of one face the neighbour factor is measured against are finite only when the
// face's landmarks are.
bool HasFiniteLandmarks(const Face2DInfo& face) {
  // One bad coordinate is enough to reject the face. NaN compares false with everything, so the
  // min and max calls in the factors could drop it unnoticed or pass it on.
  for (int32_t i = 0; i < Face2DInfo::kLandmarkCount; ++i) {
    if (!std::isfinite(face.m_aLandmarks[i].x) || !std::isfinite(face.m_aLandmarks[i].y)) {
      return false;
    }
  }
  return true;
}

// One fuse draw: `sum` plus `part` over `rect` of the face canvas into `target`.
void FuseInto(GLFacialRefineV2FuseOffsetBaseFilter& filter, ServiceEngine::GLTexture* sum,
              ServiceEngine::GLTexture* part, GLFrameBufferObject* target, const float rect[4]) {
  // `sum` must not be the texture of `target`, because OpenGL leaves sampling a texture while
  // drawing into it undefined; callers copy the running sum to another buffer first. Outside
  // `rect` the target keeps its contents.
  filter.SetCanvasSize(EffectFacialRefineV2Cell::kOffsetSize,
                       EffectFacialRefineV2Cell::kOffsetSize);
  filter.BindSource(sum, 0);
  filter.BindMaterial(part, 0);
  DrawInto(filter, target);
  filter.FilterRoiToFBO(rect[0], rect[1], rect[2], rect[3]);
  filter.m_bExternalFBO = false;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Reads "RoiRect", else "Rectangle"; fewer than four numbers keep the current rectangle.
void ReadRoiRect(const lv_json& entry, float rect[4]) {
  // "Rectangle" is tried only when "RoiRect" is absent; a malformed "RoiRect" does not fall back
  // to it. Numbers after the fourth are ignored.
  const char* key = "RoiRect";
  const lv_json* found = LVCore::JsonFind(entry, key);
  if (found == nullptr) {
    key = "Rectangle";
    found = LVCore::JsonFind(entry, key);
  }
  if (found == nullptr) return;
  if (!found->is_array() || found->size() < 4) {
    LV_LOGW(LV_TAG_EFFECT, "EffectFacialRefineV2Cell::%s:: %s needs 4 numbers, kept %g, %g, %g, %g",
            "Read", key, rect[0], rect[1], rect[2], rect[3]);
    return;
  }
  for (int i = 0; i < 4; ++i)
    rect[i] = LVCore::JsonToCheckedFloat(found->at(static_cast<std::size_t>(i)));
}

}  // namespace

EffectFacialRefineV2Cell::EffectFacialRefineV2Cell() = default;

EffectFacialRefineV2Cell::~EffectFacialRefineV2Cell() {
  // The pooled buffers go back through the resource service; what follows is released by its smart
  // pointers.
  RecycleSharedBuffer();
  m_pSplitLRFilter.reset();
  m_pNormalFilter.reset();
  m_pEyeFilter.reset();
  m_pScaleFilter.reset();
  m_pBlurFilter.reset();
  m_pWarpFilter.reset();
  m_pUVWarpFilter.reset();
  m_pOffsetFbo.reset();
  m_pEyeOffsetFbo.reset();
  m_vecEyeParts.clear();
  m_vecOtherParts.clear();
}

// All four offset buffers take their format from here, so the copies between them are like for
// like.
int EffectFacialRefineV2Cell::TextureFormat() const { return m_bFloatData ? GL_RGBA32F : GL_RGBA; }

void EffectFacialRefineV2Cell::Read(const lv_json& json, const std::string& directory) {
  if (!m_vecEyeParts.empty() || !m_vecOtherParts.empty() || !m_vecDegreeParams.empty()) {
    // A second Read replaces the parts and with them their degrees and controls.
    UnregisterRequireData();
    // The exposed list holds plain pointers to controls of the degrees, so it is emptied before
    // m_vecDegreeParams lets go of them.
    m_vecExposedParamControls.clear();
    m_vecParamControls.clear();
    m_vecPartControls.clear();
    m_vecDegreeParams.clear();
    m_pDegreeParam = nullptr;
    // Without this Initialize would return at once and the new parts would stay without textures.
    m_bIsInit = false;
  }
  m_vecEyeParts.clear();
  m_vecOtherParts.clear();
  m_nEyePartCount = 0;
  m_nOtherPartCount = 0;
  EffectBaseCell::Read(json, directory);

  if (const lv_json* options = LVCore::JsonFind(json, "SwitchOpt")) {
    ReadJsonBool(*options, "CatMullRomSample", m_bCatMullRomSample);
    ReadJsonBool(*options, "ForceDisableUVMap", m_bForceDisableUVMap);
    ReadJsonBool(*options, "EdgeProtection", m_bEdgeProtection);
    ReadJsonBool(*options, "FloatData", m_bFloatData);
  }
  if (const lv_json* parts = LVCore::JsonFind(json, "PartList")) {
    for (std::size_t p = 0; p < parts->size(); ++p) {
      const lv_json& entry = parts->at(p);
      const lv_json* block = LVCore::JsonFind(entry, "DegreeParam");
      // An entry without a degree block makes no part and is not counted.
      if (block == nullptr) continue;
      FacialRefineV2Part part;
      auto degree = std::make_shared<DegreeParam>();
      degree->SetServiceContext(m_pServiceContextRef);
      degree->Read(*block);
      // The cell's list owns the degree and the part only borrows it, so the two must be cleared
      // together, as the start of Read does.
      m_vecDegreeParams.push_back(degree);
      part.m_pDegree = degree.get();
      if (!ReadJsonInt(entry, "PartType", part.m_nPartType)) {
        ReadJsonInt(entry, "BodyParts", part.m_nPartType);
      }
      if (const lv_json* path = LVCore::JsonFind(entry, "Path")) {
        // The two strings are simply joined, so the separator between them has to come from one of
        // them.
        part.m_strPath = m_strDirectory + path->get<std::string>();
      }
      ReadRoiRect(entry, part.m_aRoiRect);
      ReadJsonInt(entry, "GenerateType", part.m_nGenerateType);
      ReadJsonInt(entry, "TransformFacePartType", part.m_nTransformFacePartType);
      if (part.m_nPartType == kEyePartType) {
        m_vecEyeParts.push_back(std::move(part));
        ++m_nEyePartCount;
      } else {
        m_vecOtherParts.push_back(std::move(part));
        ++m_nOtherPartCount;
      }
    }
  }
  // Called once the parts are sorted, since the eye list decides whether kind 15 is asked for, and
  // before the early return, so that a cell without parts declares its data too.
  DeclareRequireData();
  if (m_nEyePartCount + m_nOtherPartCount == 0) return;
  if (IsParamControlOn(m_pServiceContextRef)) {
    GenerateParamControls();
    return;
  }
  for (std::vector<FacialRefineV2Part>* list : {&m_vecEyeParts, &m_vecOtherParts}) {
    for (FacialRefineV2Part& part : *list) {
      part.m_pDegree->m_funcDegreeChanged = [this]() { InvalidateUVMap(); };
      for (ParamControlBase* control : part.m_pDegree->GetParamControls()) {
        m_vecExposedParamControls.push_back(control);
      }
    }
  }
}

void EffectFacialRefineV2Cell::Write(lv_json& json, const std::string& outputDirectory) {
  // A disabled cell writes nothing at all, not even the base keys.
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  lv_json options = lv_json::object();
  options["CatMullRomSample"] = m_bCatMullRomSample;
  options["ForceDisableUVMap"] = m_bForceDisableUVMap;
  options["EdgeProtection"] = m_bEdgeProtection;
  options["FloatData"] = m_bFloatData;
  json["SwitchOpt"] = std::move(options);
  lv_json parts = lv_json::array();
  for (const std::vector<FacialRefineV2Part>* list : {&m_vecEyeParts, &m_vecOtherParts}) {
    for (const FacialRefineV2Part& part : *list) {
      if (!part.m_bLoaded) continue;
      const std::string name =
          part.m_strPath.empty() ? std::string()
                                 : ServiceEngine::FileManager::GetFileNameFromPath(part.m_strPath);
      lv_json entry = lv_json::object();
      entry["PartType"] = part.m_nPartType;
      entry["Path"] = name;
      lv_json rect = lv_json::array();
      for (float value : part.m_aRoiRect) rect.push_back(value);
      entry["RoiRect"] = std::move(rect);
      entry["GenerateType"] = part.m_nGenerateType;
      entry["TransformFacePartType"] = part.m_nTransformFacePartType;
      lv_json block = lv_json::object();
      if (part.m_pDegree != nullptr) part.m_pDegree->Write(block);
      entry["DegreeParam"] = std::move(block);
      parts.push_back(std::move(entry));
      // The entry names the file only, so the folder gets the image beside it.
      if (outputDirectory.empty() || name.empty()) continue;
      const std::string target = outputDirectory + name;
      const ServiceEngine::GLTexture* texture = part.m_pTexture.get();
      // A changed texture exists only on the GPU, so its pixels are read back, which needs the GL
      // context current on this thread. Otherwise the source file still holds the image and is
      // copied, unless its path already is the target.
      if (part.m_bTextureModified && texture != nullptr && texture->m_bIsValid) {
        std::unique_ptr<ServiceEngine::Image> pixels(ServiceEngine::GLUtils::ReadPixelFull(
            texture->m_nTextureId, GL_RGBA, texture->m_nWidth, texture->m_nHeight));
        std::error_code error;
        std::filesystem::create_directories(outputDirectory, error);
        if (pixels != nullptr) pixels->Save(target.c_str());
      } else if (target != part.m_strPath) {
        ServiceEngine::FileManager::CopyFile(part.m_strPath, target);
      }
    }
  }
  json["PartList"] = std::move(parts);
  EffectBaseCell::Write(json, outputDirectory);
}

void EffectFacialRefineV2Cell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  AddUniqueIndex(0);
  AddUniqueIndex(1);
  AddUniqueIndex(2);
  if (!m_vecEyeParts.empty()) AddUniqueIndex(15);
}

// Does nothing once initialised or without parts. The steps stop at the first failure; the cell
// then stays uninitialised and a later call starts again from the filters.
bool EffectFacialRefineV2Cell::Initialize() {
  if (m_bIsInit || m_nEyePartCount + m_nOtherPartCount == 0) return m_bIsInit;
  if (!InitFilters() || !LoadPartTextures() || !GenerateInnerBuffer()) return m_bIsInit;
  // FusePartOffsets leaves this buffer untouched until a strength changes, yet FuseFaceOffsets
  // reads it for each face; cleared, it stands for no offset.
  ClearToTransparent(m_pOffsetFbo.get());
  m_bIsInit = true;
  return true;
}

// Makes only the filters again and keeps textures and buffers. Called before a successful
// Initialize it therefore returns false, because the offset buffers are not there yet.
bool EffectFacialRefineV2Cell::ReInitialize() {
  InitFilters();
  m_bIsInit = IsFullyInitialized();
  return m_bIsInit;
}

bool EffectFacialRefineV2Cell::IsFullyInitialized() const {
  if (!m_pSplitLRFilter || !m_pNormalFilter || !m_pEyeFilter || !m_pScaleFilter || !m_pBlurFilter ||
      !m_pWarpFilter || !m_pUVWarpFilter || !m_pOffsetFbo || !m_pEyeOffsetFbo) {
    return false;
  }
  // One loaded part is enough, the same rule by which LoadPartTextures reports success.
  for (const std::vector<FacialRefineV2Part>* list : {&m_vecEyeParts, &m_vecOtherParts}) {
    for (const FacialRefineV2Part& part : *list) {
      if (part.m_bLoaded) return true;
    }
  }
  return false;
}

bool EffectFacialRefineV2Cell::InitFilters() {
  ServiceEngine::ServiceContext* context = m_pServiceContextRef;
  const bool fetch = m_bForceDisableFBOFetch;
  auto none = [](auto&) {};
  m_pSplitLRFilter =
      MakeInitializedFilter<GLFacialRefineV2FuseOffsetSplitLRFilter>(context, fetch, none);
  m_pNormalFilter =
      MakeInitializedFilter<GLFacialRefineV2FuseOffsetNormalFilter>(context, fetch, none);
  m_pEyeFilter =
      MakeInitializedFilter<GLFacialRefineV2FuseOffsetEyeFilterOffset>(context, fetch, none);
  // Same type as m_pNormalFilter but used over the whole canvas: FuseFaceOffsets sets its degree
  // to the face factor and so scales a finished sum.
  m_pScaleFilter =
      MakeInitializedFilter<GLFacialRefineV2FuseOffsetNormalFilter>(context, fetch, none);
  m_pBlurFilter = MakeInitializedFilter<ServiceEngine::GLFixGaussKernel1DFilter>(
      context, fetch, [](auto& filter) { filter.m_fCurWeight = 0.18f; });
  // The sampling and edge switches are passed in when the filter is made, so changing one of them
  // takes effect through ReInitialize.
  m_pWarpFilter = MakeFrameWarpFilter<GLFacialRefineV2WarpFilter>(
      context, fetch, m_bCatMullRomSample, m_bEdgeProtection);
  m_pUVWarpFilter =
      MakeUVMapWarpFilter<GLFacialRefineV2WarpFilter>(context, fetch, m_bEdgeProtection);
  return m_pSplitLRFilter && m_pNormalFilter && m_pEyeFilter && m_pScaleFilter && m_pBlurFilter &&
         m_pWarpFilter && m_pUVWarpFilter;
}

// Succeeds when at least one part has its texture. Parts that failed stay in their list with
// m_bLoaded false, and the fuse loops and Write pass over them.
bool EffectFacialRefineV2Cell::LoadPartTextures() {
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
  bool any = false;
  for (std::vector<FacialRefineV2Part>* list : {&m_vecEyeParts, &m_vecOtherParts}) {
    for (FacialRefineV2Part& part : *list) {
      if (!part.m_strPath.empty() && part.m_nPartType != -1 && resources != nullptr) {
        part.m_pTexture = resources->GenMaterialTextureAsSharedPtr(part.m_strPath, false);
        part.m_bLoaded = part.m_pTexture != nullptr;
        // The texture matches its file again, so Write may copy the file instead of reading pixels
        // back.
        part.m_bTextureModified = false;
      }
      any = any || part.m_bLoaded;
    }
  }
  return any;
}

// These two buffers belong to the cell rather than to the pool, because m_pOffsetFbo has to keep
// its sum from one face and frame to the next.
bool EffectFacialRefineV2Cell::GenerateInnerBuffer() {
  m_pOffsetFbo.reset();
  m_pEyeOffsetFbo.reset();
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
  if (resources != nullptr) {
    m_pOffsetFbo = resources->GenIsolateFboAsSharedPtr(kOffsetSize, kOffsetSize, TextureFormat());
    m_pEyeOffsetFbo =
        resources->GenIsolateFboAsSharedPtr(kOffsetSize, kOffsetSize, TextureFormat());
  }
  if (!AllBindable({m_pOffsetFbo.get(), m_pEyeOffsetFbo.get()})) {
    LV_LOGE(LV_TAG_EFFECT, "EffectFacialRefineV2Cell::%s:: return false", "GenerateInnerBuffer");
    return false;
  }
  return true;
}

// Gives either both buffers or neither: if one is missing or invalid, the other goes back too, so
// a caller that gets false has nothing to return.
bool EffectFacialRefineV2Cell::AllocSharedBuffer() {
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
  if (resources != nullptr) {
    m_pSharedBuffer0 = resources->AllocSharedFbo(kOffsetSize, kOffsetSize, TextureFormat());
    m_pSharedBuffer1 = resources->AllocSharedFbo(kOffsetSize, kOffsetSize, TextureFormat());
  }
  if (m_pSharedBuffer0 == nullptr || !m_pSharedBuffer0->IsValid() || m_pSharedBuffer1 == nullptr ||
      !m_pSharedBuffer1->IsValid()) {
    LV_LOGE(LV_TAG_EFFECT, "EffectFacialRefineV2Cell::%s:: return false", "AllocSharedBuffer");
    RecycleSharedBuffer();
    return false;
  }
  return true;
}

void EffectFacialRefineV2Cell::RecycleSharedBuffer() {
  RecycleFbos(ResourceServiceOf(m_pServiceContextRef), {&m_pSharedBuffer0, &m_pSharedBuffer1});
}

bool EffectFacialRefineV2Cell::IsUVMapEnabled() const {
  const ServiceEngine::UVMapService* uvMap =
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetUVMapService();
  return uvMap != nullptr && uvMap->m_bEnable;
}

bool EffectFacialRefineV2Cell::IsUVMapActive() const {
  return IsReshapeUVMapActive(m_pServiceContextRef);
}

// IsUVMapEnabled returns true only with a context and a service present, so the call after it
// needs no null test of its own.
void EffectFacialRefineV2Cell::InvalidateUVMap() {
  if (m_bForceDisableUVMap || !IsUVMapEnabled()) return;
  m_pServiceContextRef->GetUVMapService()->Invalidate();
}

bool EffectFacialRefineV2Cell::CheckData() {
  if (m_pServiceContextRef == nullptr) return false;
  if (IsUVMapEnabled() && !m_bForceDisableUVMap) {
    const ServiceEngine::UVMapService* uvMap = m_pServiceContextRef->GetUVMapService();
    const ServiceEngine::GlobalStateService* state = m_pServiceContextRef->GetGlobalStateService();
    const bool capture = state != nullptr && state->m_bCaptureMode;
    // The UV map keeps separate sample types for capture and preview; type 3 in the mode now
    // running means this cell draws nothing.
    const int32_t sampleType = capture ? uvMap->m_nCaptureSampleType : uvMap->m_nPreviewSampleType;
    if (sampleType == 3) return false;
  }
  ServiceEngine::Face2DService* faces = m_pServiceContextRef->GetFace2DService();
  if (faces == nullptr || faces->m_nFaceCount <= 0) return false;
  // RenderFaces uses the shared mesh buffers without testing them, so they have to be confirmed
  // here before any face is drawn.
  if (!faces->CheckFacialRefineV2MeshBuf()) {
    LV_LOGE(LV_TAG_EFFECT, "EffectFacialRefineV2Cell::%s:: FacialRefineV2MeshBuf is invalid.",
            "CheckData");
    return false;
  }
  return true;
}

void EffectFacialRefineV2Cell::Render(GLDoubleBuffer* doubleBuffer) {
  // The draw counters are zeroed ahead of the early returns, so a skipped frame reports 0 and not
  // the figures of an earlier one.
  m_nLastPartFuseDraws = 0;
  m_nLastBlurDraws = 0;
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree()) return;
  if (!doubleBuffer->m_bIsValid || doubleBuffer->m_nWidth < 1 || doubleBuffer->m_nHeight < 1)
    return;
  // The buffers are allocated only after the data check passes, and no return lies between here
  // and RecycleSharedBuffer, so each successful allocation is paired with a recycle.
  if (!CheckData() || !AllocSharedBuffer()) return;
  if (m_bForceDisableUVMap || !IsUVMapActive()) {
    RenderDirect(*doubleBuffer);
  } else {
    RenderToUVMap(*doubleBuffer);
  }
  RecycleSharedBuffer();
}

void EffectFacialRefineV2Cell::RenderDirect(GLDoubleBuffer& output) {
  RenderFaces(output, false, output.m_nWidth, output.m_nHeight);
}

void EffectFacialRefineV2Cell::RenderToUVMap(GLDoubleBuffer& output) {
  ServiceEngine::UVMapService* uvMap = m_pServiceContextRef->GetUVMapService();
  if (uvMap == nullptr || uvMap->m_pDoubleBuffer == nullptr) return;
  // The target is the service's buffer, but the frame's size goes along because the face regions
  // and mesh positions are in frame pixels.
  RenderFaces(*uvMap->m_pDoubleBuffer, true, output.m_nWidth, output.m_nHeight);
  uvMap->MarkWritten();
}

void EffectFacialRefineV2Cell::RenderFaces(GLDoubleBuffer& target, bool uvMap, int32_t outputWidth,
                                           int32_t outputHeight) {
  ServiceEngine::Face2DService* faces = m_pServiceContextRef->GetFace2DService();
  const ServiceEngine::FacialRefineV2MeshBufferInfo* mesh =
      faces->m_pFacialRefineV2MeshBufferInfo.get();
  GLFacialRefineV2WarpFilter& warp = uvMap ? *m_pUVWarpFilter : *m_pWarpFilter;
  // Faces are drawn one after another into the same target. Each copies its region to the back
  // first, so where two faces overlap the later one warps what the earlier one left.
  for (int32_t i = 0; i < faces->m_nFaceCount; ++i) {
    Face2DInfo* face = faces->GetFace2DInfo(i);
    if (face == nullptr) continue;
    if (!HasFiniteLandmarks(*face)) {
      LV_LOGW(LV_TAG_EFFECT,
              "EffectFacialRefineV2Cell::%s:: face %d: a landmark is not finite, not drawn",
              "Render", face->m_nFaceId);
      continue;
    }
    // Leaves this face's offsets in m_pSharedBuffer0, which the next face overwrites, so the warp
    // has to be drawn within the same pass of the loop.
    FuseFaceOffsets(i);
    if (!face->UpdateFacialRefineV2PointInfo()) continue;
    const ServiceEngine::FacialRefineV2PointInfo* info = face->GetFacialRefineV2PointInfo();
    if (info == nullptr) continue;
    const float* roi = info->m_aRoi;
    target.ResetRegion();
    // The region is stored as x, y, width and height but passed on as two corners: {100, 50, 200,
    // 300} becomes (100, 50) to (300, 350).
    target.ExtendRegion(roi[0], roi[1], roi[0] + roi[2], roi[1] + roi[3], outputWidth,
                        outputHeight);
    // The warp samples the back texture while drawing into the front one, so the face's region
    // must be current in the back before the draw.
    target.CopyRegionToBack();

    warp.SetCanvasSize(target.m_nWidth, target.m_nHeight);
    // The mesh's positions are pixels of the output, of which the UV map may be a fraction.
    warp.SetProjectionSize(outputWidth, outputHeight);
    warp.BindSource(target.m_pBackFBO != nullptr && target.m_pBackFBO->IsValid()
                        ? target.m_pBackTexture
                        : nullptr,
                    0);
    warp.BindMaterial(TextureOf(m_pSharedBuffer0), 0);
    // The point info holds 1000 s / H, -1500 s / W, 1500 c / H and 1000 c / W, with s and c
    // of the face's angle as seen (counter-clockwise positive), while image y runs down. The
    // offset is in the face's own axes and the warp takes it as a row vector times the
    // (column-major) matrix: x comes from the two terms over W, y from the two over H, and
    // both sine terms change sign so that the offset turns with the face, not against it:
    //   x = (1000 c ox + 1500 s oy) / W,  y = (-1000 s ox + 1500 c oy) / H.
    const float* m = info->m_aMatrix;
    // For an upright face (s = 0, c = 1) in a 1000 by 2000 output the matrix is {1, 0, 0, 0.75}: x
    // moves by ox and y by 0.75 oy. At s = 1, c = 0 it is {0, 1.5, -0.5, 0}, giving x = 1.5 oy and
    // y = -0.5 ox.
    warp.m_aTransformMatrix[0] = m[3];
    warp.m_aTransformMatrix[1] = -m[1];
    warp.m_aTransformMatrix[2] = -m[0];
    warp.m_aTransformMatrix[3] = m[2];
    if (target.BindFront()) {
      warp.m_bExternalFBO = true;
      warp.FilterMeshTriGrid(info->GetPositionBuffer(), info->GetNormalizedPositionBuffer(),
                             mesh->GetTexCoordBuffer(), info->GetValueBuffer(),
                             mesh->GetIndexBuffer(0));
      warp.m_bExternalFBO = false;
    }
    target.UnbindFront();
  }
}

// Compares the distances from landmark 54 to 141 and to 109. Equal distances give 1, and the more
// they differ the closer the result gets to 0.5: 100 and 60 give 60 * 0.5 / 100 + 0.5 = 0.8.
float EffectFacialRefineV2Cell::ComputeFaceFactor(const Face2DInfo& face) {
  const Vector2* p = face.m_aLandmarks;
  const float a = Distance(p[54], p[141]);
  const float b = Distance(p[54], p[109]);
  const float longest = std::max(a, b);
  // Written as a negated comparison so that NaN as well as zero ends in the neutral factor.
  if (!(longest > 0.0f)) return 1.0f;
  return std::min(a, b) * 0.5f / longest + 0.5f;
}

// Weakens the eye offsets on the narrower side by the ratio of the two widths, and each side by
// its own openness. With widths 30 and 40 and a height of 20, m is capped at 1 and r is 0.75, so
// left becomes 0.75 and right 1, each times its openness.
void EffectFacialRefineV2Cell::ComputeEyeScales(const Face2DInfo& face, float& left, float& right) {
  const Vector2* p = face.m_aLandmarks;
  const float wA = Distance(p[24], p[20]);
  const float wB = Distance(p[42], p[38]);
  const float hA = Distance(p[22], p[18]);
  const float hB = Distance(p[40], p[36]);
  const float tallest = std::max(hA, hB);
  // Only the divisors are tested. A zero wA needs no guard: r is then 0, which turns the left
  // scale to 0 and leaves the right one at its full width ratio.
  if (!(wB > 0.0f) || !(tallest > 0.0f)) {
    left = 1.0f;
    right = 1.0f;
    return;
  }
  // Stays at 1 until the taller eye exceeds about 2.49 times the wider eye's width, then falls in
  // proportion.
  const float m = std::min(std::max(wA, wB) * 2.4863675f / tallest, 1.0f);
  const float r = wA / wB;
  left = std::min(r, 1.0f) * face.GetEyeOpenness(true) * m;
  right = (r > 1.0f ? 1.0f / r : 1.0f) * face.GetEyeOpenness(false) * m;
}

// Reduces the warp when another face is near. The smallest distance d between this face's points
// 109 to 141 and the other faces' points gives 0.2 + 2 d / c, capped at 1. With c = 100, touching
// points give 0.2, d = 10 gives 0.4, and from d = 40 on there is no reduction.
float EffectFacialRefineV2Cell::GetNeighbourFaceFactor(int32_t index) const {
  const ServiceEngine::Face2DService* faces =
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetFace2DService();
  if (faces == nullptr || faces->m_nFaceCount <= 0) return 1.0f;
  const Face2DInfo* self = faces->GetFace2DInfo(index);
  if (self == nullptr) return 1.0f;
  const Vector2* p = self->m_aLandmarks;
  const float c = Distance(p[54], p[141]);
  const float k = c > 0.0f ? 2.0f / c : 0.0f;
  float result = 1.0f;
  std::vector<Vector2> others;
  for (int32_t j = 0; j < faces->m_nFaceCount; ++j) {
    if (j == index) continue;
    const Face2DInfo* other = faces->GetFace2DInfo(j);
    if (other == nullptr || !HasFiniteLandmarks(*other)) continue;
    const Vector2* f = other->m_aLandmarks;
    for (int32_t n = 109; n <= 141; ++n) others.push_back(f[n]);
    // Extends the line from landmark 58 through 54 by 1.8 times its length: with y at 150 and 100,
    // q lies at 100 - 90 = 10.
    const Vector2 q(f[54].x + 1.8f * (f[54].x - f[58].x), f[54].y + 1.8f * (f[54].y - f[58].y));
    others.push_back(q);
    // Two points on each line from q to landmarks 109 and 141 close the outline roughly on that
    // side. Together with the 33 landmarks and q itself, each other face adds 38 points.
    for (int32_t end : {109, 141}) {
      for (float t : {0.33f, 0.66f}) {
        others.push_back(Vector2(q.x + t * (f[end].x - q.x), q.y + t * (f[end].y - q.y)));
      }
    }
  }
  for (int32_t n = 109; n <= 141; ++n) {
    for (const Vector2& x : others) result = std::min(result, 0.2f + k * Distance(p[n], x));
  }
  return std::min(result, 1.0f);
}

// Sums the eye parts into m_pEyeOffsetFbo anew for each face, since the scales depend on its
// landmarks. When it returns false the buffer still holds an earlier face's offsets, so the caller
// must not read it.
bool EffectFacialRefineV2Cell::FuseEyeOffsets(Face2DInfo* face) {
  bool drew = false;
  float left = 1.0f;
  float right = 1.0f;
  for (FacialRefineV2Part& part : m_vecEyeParts) {
    if (!part.m_bLoaded || part.m_nGenerateType != 0 || part.m_pDegree == nullptr) continue;
    const float s = part.m_pDegree->GetFaceDegree(face);
    if (s == 0.0f || !std::isfinite(s)) continue;
    // The clear and the scales wait for the first part with a usable strength, so a face without
    // one costs no draw.
    if (!drew) {
      ClearToTransparent(m_pEyeOffsetFbo.get());
      ComputeEyeScales(*face, left, right);
    }
    ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
    // The fuse cannot read the buffer it writes, so it takes the sum so far from this copy.
    resources->CopyFbo(m_pEyeOffsetFbo.get(), m_pSharedBuffer1);
    GLFacialRefineV2FuseOffsetEyeFilterOffset& eye = *m_pEyeFilter;
    eye.m_fDegree = s;
    // Part type 1 acts on the left eye only and type 2 on the right only; other values use both
    // scales.
    eye.m_fLeftScale = part.m_nTransformFacePartType == 2 ? 0.0f : left;
    eye.m_fRightScale = part.m_nTransformFacePartType == 1 ? 0.0f : right;
    FuseInto(eye, TextureOf(m_pSharedBuffer1), part.m_pTexture.get(), m_pEyeOffsetFbo.get(),
             part.m_aRoiRect);
    part.m_fStrength = s;
    drew = true;
  }
  return drew;
}

// Brings m_pOffsetFbo up to date for this face's strengths. They are compared with those stored
// for whichever face was last, so faces with equal strengths share one sum, while faces with
// different ones cause a new fuse at each turn.
bool EffectFacialRefineV2Cell::FusePartOffsets(Face2DInfo* face) {
  bool changed = false;
  for (FacialRefineV2Part& part : m_vecOtherParts) {
    if (!part.m_bLoaded || part.m_nGenerateType != 0 || part.m_pDegree == nullptr) continue;
    float s = part.m_pDegree->GetFaceDegree(face);
    // NaN would fail the comparison below and leave the old strength in force; as 0 it switches
    // the part off.
    if (!std::isfinite(s)) s = 0.0f;
    if (std::fabs(s - part.m_fStrength) > kStrengthEpsilon) {
      part.m_fStrength = s;
      changed = true;
    }
  }
  // The buffer already holds the blurred sum for these strengths. Going on would gain nothing and
  // cost all fuse and blur draws.
  if (!changed) return false;

  ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
  GLFrameBufferObject* offsets = m_pOffsetFbo.get();
  ClearToTransparent(offsets);
  for (FacialRefineV2Part& part : m_vecOtherParts) {
    // If all strengths are now 0 no part is drawn, and the cleared buffer itself is the right
    // result.
    if (!part.m_bLoaded || part.m_nGenerateType != 0 || part.m_fStrength == 0.0f) continue;
    // The draw covers the part's rectangle only; the sum so far is carried over first.
    resources->CopyFbo(offsets, m_pSharedBuffer1);
    const float s = part.m_fStrength;
    if (part.m_nTransformFacePartType == 0) {
      m_pNormalFilter->m_fDegree = s;
      FuseInto(*m_pNormalFilter, TextureOf(m_pSharedBuffer1), part.m_pTexture.get(), offsets,
               part.m_aRoiRect);
    } else {
      GLFacialRefineV2FuseOffsetSplitLRFilter& split = *m_pSplitLRFilter;
      // The pair is left strength, then right: type 1 with s = 0.5 gives {0.5, 0}, type 2 gives
      // {0, 0.5}, and other nonzero types move both sides alike.
      if (part.m_nTransformFacePartType == 1) {
        split.m_vDegree = {s, 0.0f};
      } else if (part.m_nTransformFacePartType == 2) {
        split.m_vDegree = {0.0f, s};
      } else {
        split.m_vDegree = {s, s};
      }
      FuseInto(split, TextureOf(m_pSharedBuffer1), part.m_pTexture.get(), offsets, part.m_aRoiRect);
    }
    ++m_nLastPartFuseDraws;
  }

  ServiceEngine::GLFixGaussKernel1DFilter& blur = *m_pBlurFilter;
  // One texel along x for the first pass and one along y for the second, in texture coordinates.
  const float steps[2][2] = {{1.0f / static_cast<float>(offsets->m_nWidth), 0.0f},
                             {0.0f, 1.0f / static_cast<float>(offsets->m_nHeight)}};
  // The first pass goes out to the pooled buffer and the second comes back, so the result ends in
  // the buffer that is kept and m_pSharedBuffer1 is free for scratch use again.
  GLFrameBufferObject* passes[2][2] = {{offsets, m_pSharedBuffer1}, {m_pSharedBuffer1, offsets}};
  for (int pass = 0; pass < 2; ++pass) {
    blur.SetCanvasSize(offsets->m_nWidth, offsets->m_nHeight);
    blur.m_fCoordOffset[0] = steps[pass][0];
    blur.m_fCoordOffset[1] = steps[pass][1];
    blur.BindSource(TextureOf(passes[pass][0]), 0);
    DrawInto(blur, passes[pass][1]);
    blur.FilterWholeCanvasToFBO();
    blur.m_bExternalFBO = false;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    ++m_nLastBlurDraws;
  }
  return true;
}

// Leaves the face's finished offsets in m_pSharedBuffer0 and uses m_pSharedBuffer1 as scratch
// throughout. The result of FusePartOffsets is not needed, because m_pOffsetFbo fits the face's
// strengths either way.
void EffectFacialRefineV2Cell::FuseFaceOffsets(int32_t index) {
  Face2DInfo* face = m_pServiceContextRef->GetFace2DService()->GetFace2DInfo(index);
  if (face == nullptr) return;
  const bool eyeChanged = FuseEyeOffsets(face);
  FusePartOffsets(face);
  float factor = ComputeFaceFactor(*face) * GetNeighbourFaceFactor(index);
  if (!std::isfinite(factor)) factor = 1.0f;

  ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
  const float whole[4] = {0.0f, 0.0f, kSize, kSize};
  GLFacialRefineV2FuseOffsetNormalFilter& scale = *m_pScaleFilter;
  scale.m_fDegree = factor;
  // Fusing onto black writes the scaled sum to another buffer and leaves m_pOffsetFbo unscaled, so
  // a face with the same strengths but another factor can start from it again.
  FuseInto(scale, resources->GetBlackTexture(), TextureOf(m_pOffsetFbo.get()), m_pSharedBuffer0,
           whole);
  if (eyeChanged) {
    // The eye offsets keep their own scales: they are added after the face factor.
    resources->CopyFbo(m_pSharedBuffer0, m_pSharedBuffer1);
    // Resets the degree that held the face factor just before: with a factor of 0.8 the part
    // offsets are already reduced, and the eye offsets go in at full weight.
    scale.m_fDegree = 1.0f;
    FuseInto(scale, TextureOf(m_pSharedBuffer1), TextureOf(m_pEyeOffsetFbo.get()), m_pSharedBuffer0,
             whole);
  }
}

}  // namespace EffectEngine

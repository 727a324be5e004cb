/*
 * Blends one image onto the frame face by face, through a mask warped to fit each face. Render
 * holds no face loop of its own: it packs the blend filter and two callbacks into a
 * MaskedFaceFilter and hands that, with the warp filter and the mask record, to
 * RenderMaterialMaskFaces. Read makes the record, and InitFilter initialises it and makes both
 * filters.
 */
#include "effect/filters/EffectFilterBlendImageMaterialMaskCell.h"

#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/CellFilterSupport.h"
#include "effect/retouch/WholeFaceMaterialInfo.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "service/filter/GLNormalWarpFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

namespace {

constexpr int32_t kOfferedBlendModes = 13;

}  // namespace

EffectFilterBlendImageMaterialMaskCell::EffectFilterBlendImageMaterialMaskCell() = default;

EffectFilterBlendImageMaterialMaskCell::~EffectFilterBlendImageMaterialMaskCell() {
  // Both filters go before the textures and the mask record, matching the reverse of the
  // declaration order.
  m_pWarpFilter.reset();
  m_pBlendFilter.reset();
  m_vecMaterialTextures.clear();
  m_pMaterialInfo.reset();
}

void EffectFilterBlendImageMaterialMaskCell::Read(const LVCore::lv_json& json,
                                                  const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  ReadImageLayerPaths(json, m_strDirectory, m_vecMaterialPaths);
  m_pMaterialInfo = ReadMaskMaterial(json, m_strDirectory, m_pServiceContextRef);
  ReadImageLayerKeys(json, m_nBlendType, m_fOpacity);
  FinishCellRead(*this);
}

void EffectFilterBlendImageMaterialMaskCell::Write(LVCore::lv_json& json,
                                                   const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  WriteImageLayerPaths(m_vecMaterialPaths, m_vecMaterialTextures, json, outputDirectory);
  // Without a mask record the mask keys are left out and the remaining keys are still written.
  if (m_pMaterialInfo != nullptr) {
    WriteMaskMaterial(*m_pMaterialInfo, json, outputDirectory);
    // The neck mesh has no clipped ROI: without the keep-source flag that empty one is written.
    if (m_pMaterialInfo->m_bContainNeck && !m_pMaterialInfo->m_bSaveOrgData) {
      const LVCore::Rect_<int>& roi = m_pMaterialInfo->m_RefineRoiRect;
      // Assigned after WriteMaskMaterial, so this value stands whatever that call put under the
      // key.
      json["RoiRect"] = {roi.x, roi.y, roi.width, roi.height};
    }
  }
  WriteImageLayerKeys(json, m_nBlendType, m_fOpacity);
  EffectBaseCell::Write(json, outputDirectory);
}

void EffectFilterBlendImageMaterialMaskCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  DeclareMaterialMaskRequireData(*this);
}

bool EffectFilterBlendImageMaterialMaskCell::InitFilter() {
  // This runs again at each blend mode change, because the blend control calls InitFilter as well.
  if (m_pMaterialInfo != nullptr) m_pMaterialInfo->Initialize();
  const int32_t blendType = m_nBlendType;
  m_pBlendFilter = MakeInitializedFilter<ServiceEngine::GLBlendImageLayerWithMaskFilter>(
      m_pServiceContextRef, m_bForceDisableFBOFetch,
      [blendType](ServiceEngine::GLBlendImageLayerWithMaskFilter& filter) {
        filter.m_nBlendMode = blendType;
        filter.m_nMaskChannelType = 0;  // the canvas's red channel
      });
  // Made even if the blend filter failed; the result below then reports the two together.
  m_pWarpFilter = MakeMaterialMaskWarpFilter(m_pServiceContextRef, m_bForceDisableFBOFetch);
  return m_pBlendFilter != nullptr && m_pWarpFilter != nullptr;
}

bool EffectFilterBlendImageMaterialMaskCell::LoadMaterialTextures() {
  return LoadImageLayerTextures(m_pServiceContextRef, m_vecMaterialPaths, m_vecMaterialTextures);
}

bool EffectFilterBlendImageMaterialMaskCell::Initialize() {
  if (m_bIsInit) return true;
  if (m_pDegreeParam == nullptr) return false;
  m_bIsInit = InitFilter() && LoadMaterialTextures();
  return m_bIsInit;
}

void EffectFilterBlendImageMaterialMaskCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || m_pMaterialInfo == nullptr || m_pBlendFilter == nullptr ||
      m_pWarpFilter == nullptr || m_vecMaterialTextures.empty()) {
    return;
  }
  ServiceEngine::GLBlendImageLayerWithMaskFilter& filter = *m_pBlendFilter;
  ServiceEngine::GLTexture* material = m_vecMaterialTextures.front().get();
  const int width = doubleBuffer->m_nWidth;
  const int height = doubleBuffer->m_nHeight;
  // Both sizes are divisors in drawQuad, so a zero must not get past this line.
  if (width < 1 || height < 1) return;
  MaskedFaceFilter masked;
  masked.pFilter = &filter;
  // The callbacks hold the filter by reference and the image as a bare pointer. They are valid
  // only while m_pBlendFilter and the texture list stay unchanged, so they must not be kept beyond
  // this call.
  masked.prepare = [this, &filter, material, width, height](ServiceEngine::GLTexture* maskCanvas) {
    PrepareImageLayer(*this, filter, material, m_fOpacity, width, height);
    filter.BindMask(maskCanvas, 0);
  };
  masked.drawQuad = [&filter, width, height](const float* positions, const float* maskCoords,
                                             const uint16_t* indices, int32_t indexCount) {
    // The material stays stretched over the frame: each vertex reads it at its frame position.
    float materialCoords[8];
    for (int i = 0; i < 8; ++i) {
      // The eight floats are four x, y pairs in pixels: even indices are x and divide by the
      // width, odd ones are y and divide by the height. On a 1280 x 720 frame the vertex (640,
      // 180) reads the image at (0.5, 0.25).
      materialCoords[i] = positions[i] / static_cast<float>(i % 2 == 0 ? width : height);
    }
    // Two coordinate sets are passed because the image is read by frame position and the mask by
    // its place in the canvas.
    filter.FilterMeshTriGrid(positions, materialCoords, maskCoords, nullptr, indices, indexCount);
  };
  RenderMaterialMaskFaces(*this, *m_pMaterialInfo, *m_pWarpFilter, masked, doubleBuffer);
  filter.BindMaterial(nullptr, 0);
}

void EffectFilterBlendImageMaterialMaskCell::GenerateParamControls() {
  AddImageLayerPathList(*this, m_vecMaterialPaths, [this]() { return LoadMaterialTextures(); });
  GenerateMaskMaterialControls(*this, m_pMaterialInfo, [this]() {
    // Readiness is worked out afresh from the parts. The loader skips images that fail, so equal
    // sizes mean every path loaded: three paths with two textures give false.
    return m_pBlendFilter != nullptr && m_pWarpFilter != nullptr &&
           m_vecMaterialTextures.size() == m_vecMaterialPaths.size();
  });
  // A new blend mode replaces the warp filter too, since InitFilter makes both.
  AddImageLayerBlendControl(*this, m_nBlendType, kOfferedBlendModes,
                            [this]() { return InitFilter(); });
  AddImageLayerOpacityControl(*this, m_fOpacity);
  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine

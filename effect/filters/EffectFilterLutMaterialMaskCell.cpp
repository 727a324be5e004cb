/*
 * Colours each face through a look-up image, weighted by a mask image that is first warped to that
 * face. The cell holds the image, the mask record and two filters, while RenderMaterialMaskFaces
 * runs the loop over the faces. Render gives that loop two callbacks: one sets up the look-up
 * filter for the warped mask, the other draws the face's rectangle. Initialize needs the look-up
 * image before InitFilter can build the filters.
 */
#include "effect/filters/EffectFilterLutMaterialMaskCell.h"

#include "effect/engine/CellConfigSupport.h"
#include "effect/filters/EffectFilterLutCellSupport.h"
#include "effect/filters/FilterCellMasks.h"
#include "effect/retouch/WholeFaceMaterialInfo.h"
#include "service/filter/GLNormalLutWithMaskFilter.h"
#include "service/filter/GLNormalWarpFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

EffectFilterLutMaterialMaskCell::EffectFilterLutMaterialMaskCell() = default;

// Filters are released first, then the look-up image and the mask record whose textures they draw
// with.
EffectFilterLutMaterialMaskCell::~EffectFilterLutMaterialMaskCell() {
  m_pLutFilter.reset();
  m_pWarpFilter.reset();
  m_pLutTexture.reset();
  m_pMaterialInfo.reset();
}

void EffectFilterLutMaterialMaskCell::Read(const LVCore::lv_json& json,
                                           const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  // Uses m_strDirectory and the cell's context, so it follows the base Read. The same
  // MaskMaterialForm is used by Write and the controls, which keeps their keys in agreement.
  m_pMaterialInfo =
      ReadWholeFaceMaterial(json, m_strDirectory, m_pServiceContextRef, MaskMaterialForm());
  ReadLutKeys(json, m_strDirectory, m_strLutPath, m_fOpacity);
  FinishCellRead(*this);
}

void EffectFilterLutMaterialMaskCell::Write(LVCore::lv_json& json,
                                            const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["EffectName"] = m_strEffectName;
  WriteLutPath(json, outputDirectory, m_strLutPath, m_pLutTexture.get());
  // The record is made by Read, so a cell that was never read has none and writes no mask keys.
  if (m_pMaterialInfo != nullptr) {
    WriteWholeFaceMaterial(*m_pMaterialInfo, json, outputDirectory, MaskMaterialForm());
  }
  WriteLutOpacity(json, m_fOpacity);
  EffectBaseCell::Write(json, outputDirectory);
}

bool EffectFilterLutMaterialMaskCell::InitFilter() {
  // The result is not part of the return value: a cell whose mask fails to load still initialises,
  // and RenderMaterialMaskFaces then turns the record down by its own m_bIsInit.
  if (m_pMaterialInfo != nullptr) m_pMaterialInfo->Initialize();
  if (m_pLutTexture == nullptr) return false;
  // Channel type 0 takes the weight from the mask's red channel.
  m_pLutFilter = MakeLutFilter<ServiceEngine::GLNormalLutWithMaskFilter>(
      m_pServiceContextRef, m_bForceDisableFBOFetch, *m_pLutTexture,
      [](ServiceEngine::GLNormalLutWithMaskFilter& filter) { filter.m_nMaskChannelType = 0; });
  m_pWarpFilter = MakeInitializedFilter<ServiceEngine::GLNormalWarpFilter>(
      m_pServiceContextRef, m_bForceDisableFBOFetch,
      [](ServiceEngine::GLNormalWarpFilter& filter) { filter.m_bWarpToRoi = true; });
  return m_pLutFilter != nullptr && m_pWarpFilter != nullptr;
}

bool EffectFilterLutMaterialMaskCell::Initialize() {
  if (m_bIsInit) return true;
  if (!m_strLutPath.empty()) m_pLutTexture = LoadLutTexture(m_pServiceContextRef, m_strLutPath);
  // Without the look-up image InitFilter is not reached, so the mask record is not prepared here
  // either.
  m_bIsInit = m_pLutTexture != nullptr && InitFilter();
  return m_bIsInit;
}

void EffectFilterLutMaterialMaskCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  // Checks only what is dereferenced below; the initialised flag, the degree and the faces are
  // checked by RenderMaterialMaskFaces.
  if (doubleBuffer == nullptr || m_pMaterialInfo == nullptr || m_pLutFilter == nullptr ||
      m_pWarpFilter == nullptr) {
    return;
  }
  ServiceEngine::GLNormalLutWithMaskFilter& filter = *m_pLutFilter;
  MaskedFaceFilter masked;
  masked.pFilter = &filter;
  // Runs once for each face drawn, after its mask is warped. The strength comes from the cell and
  // not from the face, so all faces get the same one. Capturing by reference is fine because both
  // callbacks are used only during the call below.
  masked.prepare = [this, &filter, doubleBuffer](ServiceEngine::GLTexture* maskCanvas) {
    filter.m_fAlpha = LutStrength(*this, m_fOpacity);
    filter.SetCanvasSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight);
    filter.BindMaterial(m_pLutTexture.get(), 0);
    filter.BindMask(maskCanvas, 0);
  };
  masked.drawQuad = [&filter](const float* positions, const float* maskCoords,
                              const uint16_t* indices, int32_t indexCount) {
    filter.FilterMeshTriGrid(positions, maskCoords, nullptr, indices, indexCount);
  };
  RenderMaterialMaskFaces(*this, *m_pMaterialInfo, *m_pWarpFilter, masked, doubleBuffer);
}

void EffectFilterLutMaterialMaskCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  DeclareMaterialMaskRequireData(*this);
}

void EffectFilterLutMaterialMaskCell::GenerateParamControls() {
  AddLutPathControl(*this, m_strLutPath, m_pLutTexture, [this]() { return InitFilter(); });
  if (m_pMaterialInfo != nullptr) {
    GenerateWholeFaceMaterialControls(*this, m_pMaterialInfo, MaskMaterialForm(), [this]() {
      // A new mask image needs no new filters, so this only reports whether the look-up side is
      // ready to draw.
      return m_pLutTexture != nullptr && m_pLutFilter != nullptr && m_pWarpFilter != nullptr;
    });
  }
  AddLutOpacityControl(*this, m_fOpacity);
  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine

/*
 * Draws one image over the whole frame, weighted by a mask that is fetched again for each draw.
 * Read fills the paths, blend mode, opacity and mask type; Initialize turns them into a filter and
 * textures, and Render returns without drawing until both exist. Blend mode and mask channel are
 * set while the filter is being made, so changing either goes through InitFilter again, whereas
 * opacity is picked up at the next draw.
 */
#include "effect/filters/EffectFilterBlendImageDLMaskCell.h"

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/CellFilterSupport.h"
#include "effect/smoothing/WholeFrameDraw.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

namespace {

constexpr const char* kClassName = "EffectFilterBlendImageDLMaskCell";
constexpr int32_t kOfferedBlendModes = 13;

}  // namespace

EffectFilterBlendImageDLMaskCell::EffectFilterBlendImageDLMaskCell() = default;

EffectFilterBlendImageDLMaskCell::~EffectFilterBlendImageDLMaskCell() {
  // Filter first, then textures: the order implicit member destruction would give too, as
  // m_pBlendFilter is declared after the texture list.
  m_pBlendFilter.reset();
  m_vecMaterialTextures.clear();
}

void EffectFilterBlendImageDLMaskCell::Read(const LVCore::lv_json& json,
                                            const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  // The paths are joined to the member m_strDirectory, not to the directory argument.
  ReadImageLayerPaths(json, m_strDirectory, m_vecMaterialPaths);
  ReadImageLayerKeys(json, m_nBlendType, m_fOpacity);
  ReadJsonInt(json, "MaskType", m_nMaskType);
  FinishCellRead(*this);
}

void EffectFilterBlendImageDLMaskCell::Write(LVCore::lv_json& json,
                                             const std::string& outputDirectory) {
  // A disabled cell adds nothing to the JSON, not even its name.
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  WriteImageLayerPaths(m_vecMaterialPaths, m_vecMaterialTextures, json, outputDirectory);
  WriteImageLayerKeys(json, m_nBlendType, m_fOpacity);
  json["MaskType"] = m_nMaskType;
  EffectBaseCell::Write(json, outputDirectory);
}

void EffectFilterBlendImageDLMaskCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  DeclareMaskRequireData(*this, MaskNumbering::kLayer, m_nMaskType);
}

bool EffectFilterBlendImageDLMaskCell::InitFilter() {
  const int32_t channel = GetMaskChannelType(MaskNumbering::kLayer, m_nMaskType);
  // A mask type that is not set stops here, so the channel looked up above is not used and
  // m_pBlendFilter stays as it was. A filter that fails to initialise, by contrast, replaces the
  // old one with null.
  if (!CheckMaskTypeSet(kClassName, m_nMaskType)) return false;
  const int32_t blendType = m_nBlendType;
  m_pBlendFilter = MakeInitializedFilter<ServiceEngine::GLBlendImageLayerWithMaskFilter>(
      m_pServiceContextRef, m_bForceDisableFBOFetch,
      [blendType, channel](ServiceEngine::GLBlendImageLayerWithMaskFilter& filter) {
        filter.m_nBlendMode = blendType;
        filter.m_nMaskChannelType = channel;
      });
  return m_pBlendFilter != nullptr;
}

bool EffectFilterBlendImageDLMaskCell::LoadMaterialTextures() {
  return LoadImageLayerTextures(m_pServiceContextRef, m_vecMaterialPaths, m_vecMaterialTextures);
}

bool EffectFilterBlendImageDLMaskCell::Initialize() {
  if (m_bIsInit) return true;
  if (m_pDegreeParam == nullptr) return false;
  // Textures are loaded only once the filter exists. A failure leaves the flag false, so the next
  // call tries both again.
  m_bIsInit = InitFilter() && LoadMaterialTextures();
  return m_bIsInit;
}

ServiceEngine::GLTexture* EffectFilterBlendImageDLMaskCell::GetMaskTexture() {
  // The namespace qualifier is required: inside this method the plain name would find the member
  // itself, not the free function.
  return EffectEngine::GetMaskTexture(m_pServiceContextRef, kClassName, MaskNumbering::kLayer,
                                      m_nMaskType, nullptr);
}

void EffectFilterBlendImageDLMaskCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree() || m_pBlendFilter == nullptr ||
      m_vecMaterialTextures.empty()) {
    return;
  }
  // Fetched after the guards, so a draw that is skipped anyway asks for no mask and logs no error.
  ServiceEngine::GLTexture* mask = GetMaskTexture();
  if (mask == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::DLMask(%d) Texture is nullptr.", kClassName, "Render",
            m_nMaskType);
    return;
  }
  ServiceEngine::GLBlendImageLayerWithMaskFilter& filter = *m_pBlendFilter;
  PrepareImageLayer(*this, filter, m_vecMaterialTextures.front().get(), m_fOpacity,
                    doubleBuffer->m_nWidth, doubleBuffer->m_nHeight);
  filter.BindMask(mask, 0);
  DrawWholeFrame(filter, *doubleBuffer);
  // The mask lives for this frame only.
  filter.BindMask(nullptr, 0);
  filter.BindMaterial(nullptr, 0);
  filter.BindSource(nullptr, 0);
}

void EffectFilterBlendImageDLMaskCell::GenerateParamControls() {
  AddImageLayerPathList(*this, m_vecMaterialPaths, [this]() { return LoadMaterialTextures(); });
  AddImageLayerBlendControl(*this, m_nBlendType, kOfferedBlendModes,
                            [this]() { return InitFilter(); });
  AddImageLayerOpacityControl(*this, m_fOpacity);
  // Like the blend mode, a new mask type needs a new filter, because its channel is set at
  // creation; the loaded images are left alone.
  AddMaskTypeControl(*this, MaskNumbering::kLayer, m_nMaskType, [this]() { return InitFilter(); });
  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine

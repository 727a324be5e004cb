/*
 * Draws the weight texture in one pass over the canvas from the reduced frame, its blurred luma
 * and two lookup maps. Initialize settles the fetch choice together with the program, and the
 * binding, the defines and the check all follow that choice. With fetch, source 0 is neither bound
 * nor required.
 */
#include "effect/retouch/GLMoisturizingWeightDataFilter.h"

#include "config/log/Log.h"
#include "effect/retouch/GLMoisturizingFilterSupport.h"
#include "service/core/MakeIdPairKey.h"
#include "service/gl/ShaderTable.h"

namespace EffectEngine {

namespace {

constexpr char kClassName[] = "GLMoisturizingWeightDataFilter";
constexpr uint32_t kVertexId = 1205018329u;
constexpr uint32_t kFragmentId = 1189857622u;

// Turns a missing shader into an empty string, so that the result can go straight to
// RegisterProgram.
std::string EmbeddedText(const char* name) {
  const char* text = ServiceEngine::ShaderTable::GetEmbeddedShader(name);
  return text != nullptr ? text : "";
}

}  // namespace

GLMoisturizingWeightDataFilter::GLMoisturizingWeightDataFilter() = default;

GLMoisturizingWeightDataFilter::~GLMoisturizingWeightDataFilter() = default;

bool GLMoisturizingWeightDataFilter::Initialize() {
  if (!CheckMoisturizingContext(*this, kClassName)) return false;
  // Settled before RegisterProgram, so that the program's defines and the later texture binding
  // rest on the same choice.
  m_bUseFBOFetch = MoisturizingFetchAvailable(*this);
  m_pRefProgram = RegisterProgram(
      "RETOUCH_MOISTURIZING_WEIGHT_DATA",
      ServiceEngine::MakeIdPairKey(kMoisturizingShaderFamilyId, kVertexId),
      ServiceEngine::MakeIdPairKey(kMoisturizingShaderFamilyId, kFragmentId),
      EmbeddedText("ResterQuad_vertex"), EmbeddedText("MoisturizingWeightData_fragment"));
  return m_pRefProgram != nullptr;
}

void GLMoisturizingWeightDataFilter::FilterWholeCanvasToFBO() {
  DrawMoisturizingCanvas(*this, kClassName, false);
}

void GLMoisturizingWeightDataFilter::BindTextures() {
  // The other samplers keep units 1 to 3 in both modes, so skipping unit 0 shifts nothing.
  if (!m_bUseFBOFetch) {
    BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_texture");
  }
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pSourceTextures[1], "s_blur_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE2, m_pMaterialTextures[0], "s_skin_map_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE3, m_pMaterialTextures[1],
                       "s_hardlight_map_texture");
}

std::string GLMoisturizingWeightDataFilter::GetDefines() {
  return WithMoisturizingFetchDefine(*this, std::string());
}

bool GLMoisturizingWeightDataFilter::CheckTexture() {
  // The blurred luma and the two maps cannot come from the frame buffer, so a null one fails the
  // check even with fetch.
  if (m_pSourceTextures[1] == nullptr || m_pMaterialTextures[0] == nullptr ||
      m_pMaterialTextures[1] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. Blur/SkinMap/HardLightMap Texture is nullptr!",
            kClassName, "CheckTexture");
    return false;
  }
  if (m_bUseFBOFetch || m_pSourceTextures[0] != nullptr) return true;
  LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. Src Texture is nullptr without Fbo fetch!",
          kClassName, "CheckTexture");
  return false;
}

}  // namespace EffectEngine

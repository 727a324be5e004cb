/*
 * Draws a mesh with image-based lighting, optionally with directional lights, scatter, clear coat
 * and glitter. Initialize picks one of four fragment programs from the light count and the scatter
 * switch, while GetDefines turns the remaining switches into preprocessor definitions. Draw checks
 * its buffers, binds the target, then binds textures and uploads uniforms before issuing the
 * triangles. The same switches steer the definitions, the texture bindings, the uniforms and the
 * texture check, so a new switch has to be handled in each of these. Changing a switch that alters
 * the program calls for another Initialize.
 */
#include "effect/makeup/GLImageBasedLightFilter.h"

#include <array>
#include <vector>

#include "config/log/Log.h"
#include "effect/makeup/ImageBasedLightConfig.h"
#include "service/core/GlobalStateService.h"
#include "service/core/MakeIdPairKey.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLTexture.h"
#include "service/gl/ShaderTable.h"

namespace EffectEngine {

namespace {

constexpr const char kClassName[] = "GLImageBasedLightFilter";
// The compaction scope of the built-in texts of these programs.
constexpr const char kNameScope[] = "ImageBasedLight";
// First id of the shader file names of these programs; every program shares one vertex stage.
constexpr uint32_t kFamilyId = 1002175023u;
// Each of the four forms is registered with this vertex id, so they differ in the fragment stage
// alone.
constexpr uint32_t kVertexId = 3422115270u;

// What tells one program from another: the name it is registered under, the id of its fragment
// file and the name of its built-in fragment text.
struct ProgramForm {
  const char* pName;
  uint32_t nFragmentId;
  const char* pFragmentText;
};
// By [lights][scatter].
const ProgramForm kForms[2][2] = {
    {{"IBL_NORMAL", 3318762337u, "ImageBasedLightNormal_fragment"},
     {"IBL_SCATTER", 2209873255u, "ImageBasedLightScatter_fragment"}},
    {{"IBL_LIGHT", 567730198u, "ImageBasedLightLight_fragment"},
     {"IBL_LIGHT_SCATTER", 2267372546u, "ImageBasedLightLightScatter_fragment"}},
};

std::string EmbeddedText(const char* name) {
  const char* text = ServiceEngine::ShaderTable::GetEmbeddedShader(name);
  // A std::string must not be built from a null pointer, so an unknown name yields an empty text.
  return text != nullptr ? text : "";
}

// While a buffer is bound, GL reads its pointer argument as a byte offset into that buffer, and
// this cast puts the offset into the form the call expects.
const void* BufferOffset(uintptr_t offset) { return reinterpret_cast<const void*>(offset); }

// One vertex input of the draw. Buffer name 0 means that all vertices share the constant instead.
struct Attribute {
  const char* pName;
  GLuint nBuffer;
  GLint nComponents;
  float aConstant[3];  // the value without a buffer
};

// Whether `name` is a buffer object a draw can read, for a name that is not 0.
bool IsBufferName(GLuint name) { return name != 0 && glIsBuffer(name) == GL_TRUE; }

}  // namespace

GLImageBasedLightFilter::GLImageBasedLightFilter() = default;

GLImageBasedLightFilter::~GLImageBasedLightFilter() = default;

const char* GLImageBasedLightFilter::Name(const char* fullName) const {
  // The answer depends on m_bFullNames, which Initialize sets, so uniform and attribute names
  // should be asked for after it has run.
  return ServiceEngine::ShaderTable::GetName(kNameScope, fullName, m_bFullNames);
}

// Missing options and a negative count both come out as 0, so callers can test for lights with a
// single comparison.
int32_t GLImageBasedLightFilter::LightCount() const {
  return m_pSwitchOption != nullptr && m_pSwitchOption->m_nDirectionLightNum > 0
             ? m_pSwitchOption->m_nDirectionLightNum
             : 0;
}

const char* GLImageBasedLightFilter::ProgramName() const {
  const bool scatter = m_pSwitchOption != nullptr && m_pSwitchOption->m_bEnableScatter;
  // Two lights with scatter give row 1, column 1, IBL_LIGHT_SCATTER. Without options both indices
  // are 0 and the name is IBL_NORMAL. The selection has to match the one in Initialize.
  return kForms[LightCount() > 0 ? 1 : 0][scatter ? 1 : 0].pName;
}

bool GLImageBasedLightFilter::Initialize() {
  // Cleared first, so that a failed attempt does not leave the former program in use.
  m_pRefProgram = nullptr;
  if (!HasServiceContext(kClassName)) return false;
  if (m_pSwitchOption == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s:: m_pSwitchOption is nullptr!", kClassName, "Initialize");
    return false;
  }
  const int32_t lights = LightCount();
  const ProgramForm& form = kForms[lights > 0 ? 1 : 0][m_pSwitchOption->m_bEnableScatter ? 1 : 0];
  const ServiceEngine::GlobalStateService* state = m_pServiceContextRef->GetGlobalStateService();
  // Decides which spelling of the shader names Name returns from here on, and is therefore
  // refreshed with each program.
  m_bFullNames = state != nullptr && state->m_bShaderName;
  m_pRefProgram = RegisterProgram(form.pName, ServiceEngine::MakeIdPairKey(kFamilyId, kVertexId),
                                  ServiceEngine::MakeIdPairKey(kFamilyId, form.nFragmentId),
                                  EmbeddedText("ImageBasedLight_vertex"),
                                  EmbeddedText(form.pFragmentText));
  // The light count is compiled into the program as an array size. SetUniforms uses this stored
  // number rather than the current option, so a count changed later does not alter how many
  // elements are uploaded to the existing program.
  m_nProgramLights = lights;
  // Short lists are reported but do not fail the set-up, because SetUniforms fills the gaps.
  if (m_pParam != nullptr && lights > 0 &&
      (m_pParam->m_vecDirLightColors.size() < static_cast<std::size_t>(lights) ||
       m_pParam->m_vecDirLightPositions.size() < static_cast<std::size_t>(lights))) {
    LV_LOGE(LV_TAG_EFFECT,
            "%s::%s::%d lights with %d positions and %d colours; a light without both adds "
            "no light",
            kClassName, "Initialize", static_cast<int>(lights),
            static_cast<int>(m_pParam->m_vecDirLightPositions.size()),
            static_cast<int>(m_pParam->m_vecDirLightColors.size()));
  }
  return m_pRefProgram != nullptr;
}

// Joins the definitions with semicolons. Two lights with clear coat and a packed texture give
// "DIRECTION_LIGHT_NUM 2;CLEAR_COAT;PBR_TEX". Scatter is absent because it selects a different
// fragment text instead.
std::string GLImageBasedLightFilter::GetDefines() {
  if (m_pSwitchOption == nullptr) return std::string();
  const SIBLSwitchOption& option = *m_pSwitchOption;
  std::vector<std::string> defines;
  const int32_t lights = LightCount();
  if (lights > 0) {
    defines.push_back("DIRECTION_LIGHT_NUM " + std::to_string(lights));
    // Clear coat is defined only together with lights, and SetUniforms nests its uniforms in the
    // same way.
    if (option.m_bEnableClearCoat) defines.emplace_back("CLEAR_COAT");
  }
  if (option.m_bFlipPanoTexCoord) defines.emplace_back("FLIP_PANO_TEXCOORD");
  if (option.m_bUseDiffuseTex) defines.emplace_back("DIFFUSE_TEX");
  if (option.m_bUseOpacityTex) defines.emplace_back("OPACITY_TEX");
  // The packed texture takes the place of the roughness, metallic and AO textures, so their own
  // switches are ignored while it is on.
  if (option.m_bUsePBRTex) {
    defines.emplace_back("PBR_TEX");
  } else {
    if (option.m_bUseRoughnessTex) defines.emplace_back("ROUGHNESS_TEX");
    if (option.m_bUseMetallicTex) defines.emplace_back("METALLIC_TEX");
    if (option.m_bUseAOTex) defines.emplace_back("AO_TEX");
  }
  if (option.m_bEnableIrrandiance) defines.emplace_back("NEED_IRRADIANCE");
  if (option.m_bEnableGlitter) defines.emplace_back("NEED_GLITTER");
  std::string joined;
  for (const std::string& define : defines) {
    // The separator goes in front of each entry except the first, which leaves no stray semicolon
    // at either end.
    if (!joined.empty()) joined += ";";
    joined += define;
  }
  return joined;
}

void GLImageBasedLightFilter::BindTextures() {
  if (m_pRefProgram == nullptr || m_pSwitchOption == nullptr) return;
  const SIBLSwitchOption& option = *m_pSwitchOption;
  // A slot number serves both as the index into m_pMaterialTextures and as the texture unit, so
  // one value links the texture, the unit and the sampler.
  const auto bind = [this](int slot, const char* sampler) {
    ServiceEngine::GLTexture* texture = m_pMaterialTextures[slot];
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(slot));
    if (texture != nullptr && texture->m_bIsValid) {
      glBindTexture(GL_TEXTURE_2D, texture->m_nTextureId);
    }
    m_pRefProgram->SetUniform1i(Name(sampler), slot);
  };
  // These three are bound whatever the switches say, and CheckTexture likewise demands them
  // unconditionally.
  bind(kSlotBump, "s_bump_texture");
  bind(kSlotPrefilterEnvMap, "s_prefiltered_env_map");
  bind(kSlotDFG, "s_dfg_texture");
  if (option.m_bUseDiffuseTex) bind(kSlotDiffuse, "s_diffuse_texture");
  if (option.m_bUsePBRTex) {
    bind(kSlotParam, "u_paramTexture");
  } else {
    if (option.m_bUseRoughnessTex) bind(kSlotRoughness, "s_roughness_texture");
    if (option.m_bUseMetallicTex) bind(kSlotMetallic, "s_metallic_texture");
    if (option.m_bUseAOTex) bind(kSlotAO, "s_ao_texture");
  }
  if (option.m_bEnableIrrandiance) bind(kSlotIrradiance, "s_irradiance_map");
  if (option.m_bEnableGlitter) {
    bind(kSlotRainBow, "s_rainbow_texture");
    bind(kSlotGlitterMask, "s_glittermask_texture");
  }
  if (option.m_bUseOpacityTex) bind(kSlotOpacity, "s_opacity_texture");
  // Goes back to unit 0, so that later texture calls do not land on the unit of the last material.
  glActiveTexture(GL_TEXTURE0);
}

void GLImageBasedLightFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  // The matrices are transposed here and the GL flag stays false, since OpenGL ES 2.0 accepts no
  // other value for it.
  program->SetUniformMatrix4fv(Name("u_projection"), 1, false,
                               m_mProjectionMatrix.TransposedCopy());
  program->SetUniformMatrix4fv(Name("u_view"), 1, false, m_mViewMatrix.TransposedCopy());
  program->SetUniformMatrix4fv(Name("u_model"), 1, false, m_mModelMatrix.TransposedCopy());
  program->SetUniformMatrix4fv(Name("u_normalMatrix"), 1, false,
                               m_mNormalMatrix.TransposedCopy());
  // The four matrices are already set at this point; what follows needs both the switches and the
  // parameters.
  if (m_pSwitchOption == nullptr || m_pParam == nullptr) return;
  const SIBLSwitchOption& option = *m_pSwitchOption;
  const SIBLParam& param = *m_pParam;
  program->SetUniform1f(Name("u_bumpTextureAlpha"), param.m_fBumpTextureAlpha);
  // The constant colour is uploaded just when no diffuse texture supplies one. Roughness and
  // metallic follow the same pattern below.
  if (!option.m_bUseDiffuseTex) {
    program->SetUniform4f(Name("u_baseColor"), param.m_aBaseColor[0], param.m_aBaseColor[1],
                          param.m_aBaseColor[2], param.m_aBaseColor[3]);
  }
  if (!option.m_bUsePBRTex) {
    if (!option.m_bUseRoughnessTex) program->SetUniform1f(Name("u_roughness"), param.m_fRoughness);
    if (!option.m_bUseMetallicTex) program->SetUniform1f(Name("u_matallic"), param.m_fMetallic);
    // Sent with or without an AO texture, unlike roughness and metallic, whose constants give way
    // to their textures. The texture adds a strength of its own on the next line.
    program->SetUniform1f(Name("u_ao"), param.m_fAODegree);
    if (option.m_bUseAOTex) program->SetUniform1f(Name("u_aoTextureAlpha"), param.m_fAOTextureAlpha);
  }
  program->SetUniform1f(Name("u_reflectance"), param.m_fReflectance);
  // Uploads nine elements of three floats, so m_aIBLSH has to provide 27 values. It is sent only
  // while the irradiance map is off.
  if (!option.m_bEnableIrrandiance) program->SetUniform3fv(Name("u_iblSH"), 9, param.m_aIBLSH);
  program->SetUniform1f(Name("u_envMapRotate"), param.m_fEnvMapRotate);
  program->SetUniform1f(Name("u_fIBLLuminance"), param.m_fIBLLuminance);
  const int32_t lights = m_nProgramLights;
  if (lights > 0) {
    // The program holds `lights` of each; a light missing from either list gets a harmless
    // direction and no colour, so nothing is read past the lists.
    std::vector<float> directions(static_cast<std::size_t>(lights) * 3, 0.0f);
    // Zero-filled, so a light without an entry in the colour list contributes black.
    std::vector<float> colors(static_cast<std::size_t>(lights) * 4, 0.0f);
    // With three lights, two positions and one colour, light 2 gets the direction (0, 0, 1), and
    // lights 1 and 2 get the colour (0, 0, 0, 0).
    for (std::size_t i = 0; i < static_cast<std::size_t>(lights); ++i) {
      if (i < param.m_vecDirLightPositions.size()) {
        for (std::size_t c = 0; c < 3; ++c) directions[i * 3 + c] = param.m_vecDirLightPositions[i][c];
      } else {
        // Sets the z component, for light 2 the element at index 8. A vector of zeros could not be
        // normalised.
        directions[i * 3 + 2] = 1.0f;
      }
      if (i < param.m_vecDirLightColors.size()) {
        for (std::size_t c = 0; c < 4; ++c) colors[i * 4 + c] = param.m_vecDirLightColors[i][c];
      }
    }
    program->SetUniform3fv(Name("u_directionLight"), lights, directions.data());
    program->SetUniform4fv(Name("u_directionColor"), lights, colors.data());
    program->SetUniform1f(Name("u_light_specular_alpha"), param.m_fLightingSpecularAlpha);
    // Stays inside the light branch because the program defines clear coat only when it has
    // lights.
    if (option.m_bEnableClearCoat) {
      program->SetUniform1f(Name("u_clearCoatRoughness"), param.m_fClearCoatRoughness);
      program->SetUniform1f(Name("u_clearCoat"), param.m_fClearCoat);
    }
  }
  if (option.m_bEnableGlitter) {
    program->SetUniform3f(Name("u_glitterScale"), param.m_aGlitterScale[0],
                          param.m_aGlitterScale[1], param.m_aGlitterScale[2]);
    program->SetUniform3f(Name("u_glitterDepth"), param.m_aGlitterDepth[0],
                          param.m_aGlitterDepth[1], param.m_aGlitterDepth[2]);
    program->SetUniform1f(Name("u_glitterIntensity"), param.m_fGlitterIntensity);
  }
  program->SetUniform3f(Name("u_viewPos"), param.m_aViewPos[0], param.m_aViewPos[1],
                        param.m_aViewPos[2]);
}

// Tests for null pointers alone, not for whether a texture is valid, and names just the first gap
// it meets. Draw does not call it, so it is up to the caller to ask before drawing.
bool GLImageBasedLightFilter::CheckTexture() {
  if (m_pSwitchOption == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s:: m_pSwitchOption is nullptr!", kClassName, "CheckTexture");
    return false;
  }
  const SIBLSwitchOption& option = *m_pSwitchOption;
  const auto missing = [this](int slot) { return m_pMaterialTextures[slot] == nullptr; };
  const char* gap = nullptr;
  // The order of this chain sets which gap is reported. Textures behind a switch that is off are
  // not required.
  if (missing(kSlotBump) || missing(kSlotPrefilterEnvMap) || missing(kSlotDFG)) {
    gap = "Bump/Prefiltered/Dfg";
  } else if (option.m_bUseDiffuseTex && missing(kSlotDiffuse)) {
    gap = "Diffuse";
  } else if (option.m_bUsePBRTex && missing(kSlotParam)) {
    gap = "Param";
  } else if (!option.m_bUsePBRTex && option.m_bUseRoughnessTex && missing(kSlotRoughness)) {
    // The packed texture replaces the three single ones: they are neither defined nor bound.
    gap = "Roughness";
  } else if (!option.m_bUsePBRTex && option.m_bUseMetallicTex && missing(kSlotMetallic)) {
    gap = "Metallic";
  } else if (!option.m_bUsePBRTex && option.m_bUseAOTex && missing(kSlotAO)) {
    gap = "AO";
  } else if (option.m_bEnableIrrandiance && missing(kSlotIrradiance)) {
    gap = "IrradianceMap";
  } else if (option.m_bEnableGlitter && (missing(kSlotRainBow) || missing(kSlotGlitterMask))) {
    gap = "Rainbow/GlitterMask";
  } else if (option.m_bUseOpacityTex && missing(kSlotOpacity)) {
    gap = "Opacity";
  }
  if (gap == nullptr) return true;
  LV_LOGE(LV_TAG_EFFECT, "%s::%s:: %s Texture is nullptr.", kClassName, "CheckTexture", gap);
  return false;
}

// Position, normal and element buffers are mandatory, while texture coordinates, tangents and
// binormals may be 0 and are then replaced by constants. Indices are 16-bit and read as triangles
// from the start of the element buffer. All argument checks run before the framebuffer is bound,
// so their early returns have nothing to undo there.
void GLImageBasedLightFilter::Draw(GLuint positionBuffer, GLuint texcoordBuffer,
                                   GLuint normalBuffer, GLuint tangentBuffer,
                                   GLuint binormalBuffer, GLuint elementBuffer,
                                   int32_t indexCount) {
  if (!IsEnableRender()) return;
  if (indexCount <= 0) return;
  // A name that is no buffer would leave its attribute offset to be read as a client address.
  const bool optionalOk = (texcoordBuffer == 0 || IsBufferName(texcoordBuffer)) &&
                          (tangentBuffer == 0 || IsBufferName(tangentBuffer)) &&
                          (binormalBuffer == 0 || IsBufferName(binormalBuffer));
  // glIsBuffer also rejects a name that was generated but never bound, since such a name has no
  // buffer object yet.
  if (!IsBufferName(positionBuffer) || !IsBufferName(normalBuffer) ||
      !IsBufferName(elementBuffer) || !optionalOk) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::vertex or element buffer is missing, draw skipped.",
            kClassName, "Draw");
    return;
  }
  // The size can be queried only through a bound target, so the buffer is bound briefly for the
  // question and released again.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elementBuffer);
  GLint elementBytes = 0;
  glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, &elementBytes);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  // Each index takes two bytes, so 300 indices need at least 600. The product is formed in 64 bits
  // because doubling a count above 1073741823 would overflow a 32-bit int. Without this test the
  // draw could read past the end of the buffer.
  if (static_cast<int64_t>(elementBytes) < static_cast<int64_t>(indexCount) * 2) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::%d indices asked of an element buffer of %d bytes, draw "
            "skipped.",
            kClassName, "Draw", static_cast<int>(indexCount), static_cast<int>(elementBytes));
    return;
  }
  if (!BindFBO()) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::BindFBO fail", kClassName, "Draw");
    return;
  }
  glViewport(0, 0, m_nCanvasWidth, m_nCanvasHeight);
  ServiceEngine::GLProgram* program = m_pRefProgram;
  // The program has to be current before the next two calls, as plain glUniform calls write to the
  // program in use.
  glUseProgram(program->m_nProgramHandle);
  BindTextures();
  SetUniforms(program);

  // The default tangent (1, 0, 0) and binormal (0, 1, 0) are perpendicular unit vectors, so a mesh
  // without them still has a usable pair. The constants for position and normal are not reached,
  // because a 0 buffer for either was rejected above.
  const Attribute attributes[] = {
      {Name("a_position"), positionBuffer, 3, {0.0f, 0.0f, 0.0f}},
      {Name("a_texCoord"), texcoordBuffer, 2, {0.0f, 0.0f, 0.0f}},
      {Name("a_normal"), normalBuffer, 3, {0.0f, 0.0f, 0.0f}},
      {Name("a_tangent"), tangentBuffer, 3, {1.0f, 0.0f, 0.0f}},
      {Name("a_binormal"), binormalBuffer, 3, {0.0f, 1.0f, 0.0f}},
  };
  for (const Attribute& attribute : attributes) {
    if (attribute.nBuffer != 0) {
      // The attribute call that follows records the buffer bound at that moment, so each buffer is
      // bound directly before its own attribute.
      glBindBuffer(GL_ARRAY_BUFFER, attribute.nBuffer);
      // The data is tightly packed, one attribute to a buffer: the stride is 12 bytes for three
      // floats and 8 for the two of the texture coordinates.
      program->SetVertexAttribPointer(attribute.pName, attribute.nComponents, GL_FLOAT, false,
                                      attribute.nComponents * static_cast<GLsizei>(sizeof(float)),
                                      BufferOffset(0));
      continue;
    }
    const GLint location = program->GetAttribLocation(attribute.pName);
    // The linker drops an attribute the shader does not use, which then has no location and is
    // skipped.
    if (location == -1) continue;
    // GL takes the constant only while the array of that location is disabled, and an earlier draw
    // may have left it enabled.
    glDisableVertexAttribArray(static_cast<GLuint>(location));
    glVertexAttrib4f(static_cast<GLuint>(location), attribute.aConstant[0],
                     attribute.aConstant[1], attribute.aConstant[2], 1.0f);
  }
  // Bound again because the size check above released it.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elementBuffer);
  glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, BufferOffset(0));

  // Attribute state outlives the program, so each location used is disabled to keep a later draw
  // from reading these buffers through it.
  for (const Attribute& attribute : attributes) {
    const GLint location = program->GetAttribLocation(attribute.pName);
    if (location == -1) continue;
    glDisableVertexAttribArray(static_cast<GLuint>(location));
    // Constant inputs go back to the default every other program expects.
    if (attribute.nBuffer == 0) {
      glVertexAttrib4f(static_cast<GLuint>(location), 0.0f, 0.0f, 0.0f, 1.0f);
    }
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  // Pairs with the successful BindFBO above; no path returns between the two.
  UnbindFBO();
}

}  // namespace EffectEngine

/*
 * Draws an indexed sticker mesh over the frame, blending in the shader. Initialize settles how the
 * frame underneath is read, and GetDefines, BindTextures and SetUniforms all follow that one flag.
 * Draw then binds the target, sets the program, textures and uniforms, and issues the triangles
 * from client arrays.
 */
#include "effect/finishing/GLFaceStickerFilter.h"

#include "config/log/Log.h"
#include "service/filter/GLBlendShaderText.h"
#include "service/gl/GLProgram.h"

namespace EffectEngine {

namespace {

constexpr const char kClassName[] = "GLFaceStickerFilter";
constexpr uint32_t kVertexId = 3321473601u;
constexpr uint32_t kFragmentId = 3325069148u;

}  // namespace

GLFaceStickerFilter::GLFaceStickerFilter() = default;

GLFaceStickerFilter::~GLFaceStickerFilter() = default;

bool GLFaceStickerFilter::Initialize() {
  // Cleared first, so a failed second Initialize leaves no program from the earlier one behind.
  m_pRefProgram = nullptr;
  if (!HasServiceContext(kClassName)) return false;
  // Must be settled before the program is registered, because GetDefines reads this flag to pick
  // the variant.
  m_bUseFBOFetch = !m_bForceDisableFBOFetch &&
                   ServiceEngine::GLBlendShaderText::SupportsFramebufferFetch(m_pServiceContextRef);
  m_pRefProgram = RegisterProgram("RULE_FACE_STICKER", kVertexId, kFragmentId,
                                  "FaceSticker_vertex", "FaceSticker_fragment");
  return m_pRefProgram != nullptr;
}

std::string GLFaceStickerFilter::GetDefines() {
  using ServiceEngine::GLBlendShaderText;
  // The blend mode is part of the defines, so a new m_nBlendType needs another Initialize, whereas
  // alpha and matrix are uniforms and may change for each draw.
  const std::string blend =
      GLBlendShaderText::BlendModeDefine(m_pServiceContextRef, false, m_nBlendType);
  const std::string fetch =
      m_bUseFBOFetch ? GLBlendShaderText::FramebufferFetchDefine(m_pServiceContextRef) : "";
  return GLBlendShaderText::JoinDefines({blend, fetch});
}

void GLFaceStickerFilter::BindTextures() {
  // With fetch the shader takes the frame from the framebuffer, so unit 0 is left alone; the
  // sticker stays on unit 1 either way.
  if (!m_bUseFBOFetch) {
    BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], ShaderName("s_texture"));
  }
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pMaterialTextures[0],
                       ShaderName("s_stickertexture"));
}

void GLFaceStickerFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  // The texel size is needed only to turn a window position into a texture coordinate, and the
  // size test prevents a division by zero. A 1000 x 500 canvas gives (0.001, 0.002).
  if (!m_bUseFBOFetch && m_nCanvasWidth > 0 && m_nCanvasHeight > 0) {
    program->SetUniform2f(ShaderName("u_texelSize"), 1.0f / static_cast<float>(m_nCanvasWidth),
                          1.0f / static_cast<float>(m_nCanvasHeight));
  }
  program->SetUniformMatrix4fv(ShaderName("u_mvpMatrix"), 1, false, m_fMvpMatrix);
  program->SetUniform1f(ShaderName("u_alpha"), m_fAlpha);
}

bool GLFaceStickerFilter::CheckTexture() {
  if (m_pSourceTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "GLBaseFilter::%s::return false. Src Texture is nullptr!",
            "CheckTexture");
    return false;
  }
  return true;
}

void GLFaceStickerFilter::Draw(const float* positions, const float* texcoords,
                               const uint16_t* indices, int32_t indexCount) {
  // Tested before the mesh, so a filter that is not enabled to render returns without logging.
  if (!IsEnableRender()) return;
  if (positions == nullptr || texcoords == nullptr || indices == nullptr || indexCount < 1) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::mesh is empty, draw skipped.", kClassName, "Draw");
    return;
  }
  if (!BindFBO()) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::BindFBO fail", kClassName, "Draw");
    return;
  }
  glViewport(0, 0, m_nCanvasWidth, m_nCanvasHeight);
  // Uniform values go to the program in use, so it is made current before the textures and
  // uniforms are set.
  glUseProgram(m_pRefProgram->m_nProgramHandle);
  BindTextures();
  SetUniforms(m_pRefProgram);
  // Client arrays: no buffer object may stay bound, or the pointers read as offsets.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  m_pRefProgram->SetVertexAttribPointer(ShaderName("a_position"), 3, GL_FLOAT, false,
                                        3 * sizeof(float), positions);
  m_pRefProgram->SetVertexAttribPointer(ShaderName("v_materialtexcoord"), 2, GL_FLOAT, false,
                                        2 * sizeof(float), texcoords);
  // With no element buffer bound, the last argument is a real pointer to the indices. Three
  // indices make a triangle, so a count of 6 draws two, and 7 also draws two because GL ignores an
  // incomplete one.
  glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, indices);
  // Disabled again because the pointers refer to arrays that the caller owns and may release after
  // Draw.
  DisableAttribute(m_pRefProgram, "a_position");
  DisableAttribute(m_pRefProgram, "v_materialtexcoord");
  UnbindFBO();
}

}  // namespace EffectEngine

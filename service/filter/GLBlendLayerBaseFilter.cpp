#include "service/filter/GLBlendLayerBaseFilter.h"

#include <GLES3/gl32.h>

#include "config/log/Log.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLBlendColorLayerBaseFilter.h"
#include "service/filter/GLBlendImageLayerBaseFilter.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLVertexBufferObject.h"

namespace ServiceEngine {

namespace {

constexpr GLsizei kPackedStride = 2 * sizeof(float);

// By mask count.
const char* const kCanvasRoutines[] = {"ProcessWholeCanvasNormal", "ProcessWholeCanvasWithMask",
                                       "ProcessWholeCanvasWithTwoMask"};
const char* const kMeshRoutines[] = {"ProcessMeshTriGridNormal", "ProcessMeshTriGridWithMask",
                                     "ProcessMeshTriGridWithTwoMask"};

int ClampMaskCount(int maskCount) { return maskCount < 0 ? 0 : (maskCount > 2 ? 2 : maskCount); }

const char* FamilyName(const BlendProgramInfo& info) {
  return info.bImageLayer ? "GLBlendImageLayerBaseFilter" : "GLBlendColorLayerBaseFilter";
}

const void* BufferOffset(uintptr_t offset) { return reinterpret_cast<const void*>(offset); }

void DisableAttributeArray(GLProgram* program, const char* name) {
  const GLint location = program->GetAttribLocation(name);
  if (location != -1) glDisableVertexAttribArray(static_cast<GLuint>(location));
}

bool IsBindable(GLVertexBufferObject* vbo) {
  return vbo != nullptr && vbo->IsValid() && vbo->m_bIsFilled;
}

// Indexed triangles from vertex buffers of tightly packed float pairs and an element buffer
// of 16-bit indices. A missing or unbindable buffer skips the draw: its attribute offset
// would otherwise be read as a client address.
void MeshFromBuffers(GLProgram* program, const char* const* names,
                     GLVertexBufferObject* const* buffers, int inputCount,
                     GLElementBuffer* elementBuffer, const char* className,
                     const char* operation) {
  if (program == nullptr) return;
  bool complete = elementBuffer != nullptr && elementBuffer->m_nEboId != 0;
  for (int i = 0; i < inputCount && complete; ++i) {
    GLVertexBufferObject* vbo = buffers[i];
    if (vbo != nullptr) vbo->Bind();  // logs an invalid or empty buffer
    if (!IsBindable(vbo)) {
      complete = false;
      break;
    }
    program->SetVertexAttribPointer(names[i], 2, GL_FLOAT, false, kPackedStride,
                                    BufferOffset(0));
  }
  if (complete) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elementBuffer->m_nEboId);
    if (elementBuffer->m_nCount > 0) {
      glDrawElements(GL_TRIANGLES, elementBuffer->m_nCount, GL_UNSIGNED_SHORT, BufferOffset(0));
    }
  } else {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::vertex or element buffer is missing, draw skipped.", className,
            operation);
  }
  for (int i = 0; i < inputCount; ++i) DisableAttributeArray(program, names[i]);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// The same from client arrays and `indexCount` indices; a count of 0 or less draws nothing.
void MeshFromArrays(GLProgram* program, const char* const* names, const float* const* arrays,
                    int inputCount, const uint16_t* indices, int32_t indexCount,
                    const char* className, const char* operation) {
  if (program == nullptr || indexCount <= 0) return;
  bool complete = indices != nullptr;
  for (int i = 0; i < inputCount; ++i) complete = complete && arrays[i] != nullptr;
  if (!complete) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::vertex or index array is nullptr, draw skipped.", className,
            operation);
    return;
  }
  // The pointers are client memory: no array or element buffer may stay bound.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  for (int i = 0; i < inputCount; ++i) {
    program->SetVertexAttribPointer(names[i], 2, GL_FLOAT, false, 0, arrays[i]);
  }
  glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, indices);
  for (int i = 0; i < inputCount; ++i) DisableAttributeArray(program, names[i]);
}

}  // namespace

template <typename Family>
GLBlendLayerBaseFilter<Family>::GLBlendLayerBaseFilter(BlendProgram program)
    : m_eLayerProgram(program) {}

template <typename Family>
GLBlendLayerBaseFilter<Family>::~GLBlendLayerBaseFilter() = default;

template <typename Family>
const BlendProgramInfo& GLBlendLayerBaseFilter<Family>::LayerInfo() const {
  return GLBlendShaderText::GetProgramInfo(m_eLayerProgram);
}

template <typename Family>
bool GLBlendLayerBaseFilter<Family>::Initialize() {
  const BlendProgramInfo& info = LayerInfo();
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s:: m_pServiceContextRef is nullptr!", info.pClassName,
            "Initialize");
    return false;
  }
  m_bUseFBOFetch = false;
  if (!m_bForceDisableFBOFetch) {
    m_bUseFBOFetch = GLBlendShaderText::SupportsFramebufferFetch(m_pServiceContextRef);
  }
  m_pRefProgram = nullptr;
  if (GLBlendShaderText::RegisterProgram(m_pServiceContextRef, m_eLayerProgram, GetDefines()) ==
      nullptr) {
    return false;
  }
  // The base's registration finds the program just built under the same key, and fixes the
  // names by which the draws address its inputs.
  m_pRefProgram = RegisterProgram(info.pFilterKey, info.nVertexId, info.nFragmentId, "", "");
  return m_pRefProgram != nullptr;
}

template <typename Family>
std::string GLBlendLayerBaseFilter<Family>::GetDefines() {
  return BuildDefines(0, 0);
}

template <typename Family>
std::string GLBlendLayerBaseFilter<Family>::BuildDefines(int32_t maskChannelType,
                                                         int32_t extraMaskChannelType) const {
  const BlendProgramInfo& info = LayerInfo();
  ServiceContext* context = m_pServiceContextRef;
  return GLBlendShaderText::JoinDefines(
      {GLBlendShaderText::BlendModeDefine(context, info.bImageLayer, Self().m_nBlendMode),
       Self().RefinesMaterialColor() ? "REFINE_MATERIAL_COLOR" : "",
       info.nMaskCount >= 1
           ? GLBlendShaderText::MaskChannelDefine(context, "MASK_", maskChannelType)
           : "",
       info.nMaskCount >= 2
           ? GLBlendShaderText::MaskChannelDefine(context, "EXTRA_MASK_", extraMaskChannelType)
           : "",
       Self().m_bBlendAlpha ? "BLEND_ALPHA" : "",
       m_bUseFBOFetch ? GLBlendShaderText::FramebufferFetchDefine(context) : ""});
}

template <typename Family>
void GLBlendLayerBaseFilter<Family>::BindTextures() {
  const BlendProgramInfo& info = LayerInfo();
  GLProgram* program = m_pRefProgram;
  if (!m_bUseFBOFetch) {
    BindTextureToSampler(program, GL_TEXTURE0, m_pSourceTextures[0], "s_src_texture");
  }
  GLenum unit = GL_TEXTURE1;
  if (info.bImageLayer) {
    BindTextureToSampler(program, unit++, m_pMaterialTextures[0], "s_material_texture");
  }
  if (info.nMaskCount >= 1) {
    BindTextureToSampler(program, unit++, m_pMaskTextures[0], "s_mask_texture");
  }
  if (info.nMaskCount >= 2) {
    BindTextureToSampler(program, unit, m_pMaskTextures[1], "s_extra_mask_texture");
  }
}

template <typename Family>
bool GLBlendLayerBaseFilter<Family>::CheckTexture() {
  const BlendProgramInfo& info = LayerInfo();
  if (!m_bUseFBOFetch && m_pSourceTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::return false. Src Texture is nullptr!", info.pClassName,
            "CheckTexture");
    return false;
  }
  bool present = !info.bImageLayer || m_pMaterialTextures[0] != nullptr;
  for (int i = 0; i < info.nMaskCount; ++i) present = present && m_pMaskTextures[i] != nullptr;
  if (present) return true;
  LV_LOGE(LV_TAG_SERVICE, "%s::%s::return false. %s Texture is nullptr!", info.pClassName,
          "CheckTexture", info.pMissingTextures);
  return false;
}

template <typename Family>
void GLBlendLayerBaseFilter<Family>::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  GLBaseFilter::SetUniforms(program);
  Self().SetLayerUniforms(program);
}

template <typename Family>
template <typename Draw>
void GLBlendLayerBaseFilter<Family>::RunDraw(const char* operation, Draw&& draw) {
  const bool blendAlpha = Self().m_bBlendAlpha;
  if (!BeginTargetDraw(LayerInfo().pClassName, operation)) return;
  if (blendAlpha) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  draw(m_pRefProgram);
  if (blendAlpha) glDisable(GL_BLEND);
  UnbindFBO();
}

template <typename Family>
void GLBlendLayerBaseFilter<Family>::FilterWholeCanvasToFBO() {
  RunDraw("FilterWholeCanvasToFBO",
          [this](GLProgram* program) { DrawCanvas(program, LayerInfo().nMaskCount); });
}

template <typename Family>
void GLBlendLayerBaseFilter<Family>::FilterMesh(const float* const* arrays,
                                                const uint16_t* indices, int32_t indexCount) {
  RunDraw("FilterMeshTriGrid", [&](GLProgram* program) {
    DrawMesh(program, arrays, LayerInfo().nMaskCount, indices, indexCount);
  });
}

template <typename Family>
void GLBlendLayerBaseFilter<Family>::FilterMesh(GLVertexBufferObject* const* buffers,
                                                GLElementBuffer* elementBuffer) {
  RunDraw("FilterMeshTriGrid", [&](GLProgram* program) {
    DrawMesh(program, buffers, LayerInfo().nMaskCount, elementBuffer);
  });
}

template <typename Family>
int GLBlendLayerBaseFilter<Family>::InputNames(int maskCount, const char* (&names)[4]) const {
  int count = 0;
  names[count++] = ShaderName("a_position");
  if (LayerInfo().bImageLayer) names[count++] = ShaderName("a_material_texcoord");
  if (maskCount >= 1) names[count++] = ShaderName("a_mask_texcoord");
  if (maskCount >= 2) names[count++] = ShaderName("a_extra_mask_texcoord");
  return count;
}

template <typename Family>
void GLBlendLayerBaseFilter<Family>::DrawCanvas(GLProgram* program, int maskCount) {
  maskCount = ClampMaskCount(maskCount);
  const char* names[4];
  const int count = InputNames(maskCount, names);
  DrawCanvasQuad(program, names[0], names + 1, count - 1, kCanvasRoutines[maskCount]);
}

template <typename Family>
void GLBlendLayerBaseFilter<Family>::ProcessWholeCanvasNormal(GLProgram* program) {
  DrawCanvas(program, 0);
}

template <typename Family>
void GLBlendLayerBaseFilter<Family>::ProcessWholeCanvasWithMask(GLProgram* program) {
  DrawCanvas(program, 1);
}

template <typename Family>
void GLBlendLayerBaseFilter<Family>::ProcessWholeCanvasWithTwoMask(GLProgram* program) {
  DrawCanvas(program, 2);
}

template <typename Family>
void GLBlendLayerBaseFilter<Family>::DrawMesh(GLProgram* program, const float* const* arrays,
                                              int maskCount, const uint16_t* indices,
                                              int32_t indexCount) {
  maskCount = ClampMaskCount(maskCount);
  const char* names[4];
  const int count = InputNames(maskCount, names);
  MeshFromArrays(program, names, arrays, count, indices, indexCount, FamilyName(LayerInfo()),
                 kMeshRoutines[maskCount]);
}

template <typename Family>
void GLBlendLayerBaseFilter<Family>::DrawMesh(GLProgram* program,
                                              GLVertexBufferObject* const* buffers, int maskCount,
                                              GLElementBuffer* elementBuffer) {
  maskCount = ClampMaskCount(maskCount);
  const char* names[4];
  const int count = InputNames(maskCount, names);
  MeshFromBuffers(program, names, buffers, count, elementBuffer, FamilyName(LayerInfo()),
                  kMeshRoutines[maskCount]);
}

template class GLBlendLayerBaseFilter<GLBlendColorLayerBaseFilter>;
template class GLBlendLayerBaseFilter<GLBlendImageLayerBaseFilter>;

}  // namespace ServiceEngine

/*
 * Holds the steps the blend-layer filters have in common, as static functions that keep no state
 * of their own and work on the filter passed in. PrepareProgram settles m_bUseFBOFetch, and
 * LayerDefines, BindLayerTextures and CheckLayerTextures all read that flag, so it has to run
 * before them. Meshes are drawn either from buffer objects or from client arrays. Both paths
 * disable the attributes they set up, so that a later draw doesn't inherit them.
 */
#include "service/filter/GLBlendLayerDraw.h"

#include "config/log/Log.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLVertexBufferObject.h"

namespace ServiceEngine {

namespace {

constexpr GLsizei kPackedStride = 2 * sizeof(float);

const void* BufferOffset(uintptr_t offset) { return reinterpret_cast<const void*>(offset); }

// An attribute the linked program doesn't use has location -1, which as a GLuint would be an index
// far out of range.
void DisableAttribute(GLProgram* program, const char* name) {
  const GLint location = program->GetAttribLocation(name);
  if (location != -1) glDisableVertexAttribArray(static_cast<GLuint>(location));
}

bool IsBindable(GLVertexBufferObject* vbo) {
  return vbo != nullptr && vbo->IsValid() && vbo->m_bIsFilled;
}

}  // namespace

const BlendProgramInfo* GLBlendLayerDraw::PrepareProgram(GLBaseFilter& filter, BlendProgram program,
                                                         const char* className) {
  if (filter.m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s:: m_pServiceContextRef is nullptr!", className, "Initialize");
    return nullptr;
  }
  // Cleared before the test, so that a filter initialized again with fetch disabled doesn't keep
  // an earlier true.
  filter.m_bUseFBOFetch = false;
  if (!filter.m_bForceDisableFBOFetch) {
    filter.m_bUseFBOFetch =
        GLBlendShaderText::SupportsFramebufferFetch(filter.m_pServiceContextRef);
  }
  filter.m_pRefProgram = nullptr;
  // The defines are read after the fetch decision because LayerDefines adds the fetch define only
  // when the flag is set. The returned pointer is used here just to tell success from failure;
  // m_pRefProgram stays null.
  if (GLBlendShaderText::RegisterProgram(filter.m_pServiceContextRef, program,
                                         filter.GetDefines()) == nullptr) {
    return nullptr;
  }
  return &GLBlendShaderText::GetProgramInfo(program);
}

std::string GLBlendLayerDraw::LayerDefines(const GLBaseFilter& filter, bool imageLayer,
                                           int32_t blendMode, bool refineMaterialColor,
                                           bool blendAlpha, int maskCount, int32_t maskChannelType,
                                           int32_t extraMaskChannelType) {
  ServiceContext* context = filter.m_pServiceContextRef;
  // Entries that don't apply are empty strings, which JoinDefines drops. With refinement and one
  // mask, but neither blend alpha nor fetch, the list is the blend-mode name,
  // REFINE_MATERIAL_COLOR and the MASK_ entry.
  return GLBlendShaderText::JoinDefines(
      {GLBlendShaderText::BlendModeDefine(context, imageLayer, blendMode),
       refineMaterialColor ? "REFINE_MATERIAL_COLOR" : "",
       maskCount >= 1 ? GLBlendShaderText::MaskChannelDefine(context, "MASK_", maskChannelType)
                      : "",
       maskCount >= 2
           ? GLBlendShaderText::MaskChannelDefine(context, "EXTRA_MASK_", extraMaskChannelType)
           : "",
       blendAlpha ? "BLEND_ALPHA" : "",
       filter.m_bUseFBOFetch ? GLBlendShaderText::FramebufferFetchDefine(context) : ""});
}

void GLBlendLayerDraw::BindLayerTextures(GLBaseFilter& filter, bool withMaterial, int maskCount) {
  GLProgram* program = filter.m_pRefProgram;
  if (!filter.m_bUseFBOFetch) {
    filter.BindTextureToSampler(program, GL_TEXTURE0, filter.m_pSourceTextures[0], "s_src_texture");
  }
  // Unit 0 stays reserved for the source even when framebuffer fetch leaves it out. Material and
  // two masks take units 1, 2 and 3; without a material the masks move up to 1 and 2.
  GLenum unit = GL_TEXTURE1;
  if (withMaterial) {
    filter.BindTextureToSampler(program, unit++, filter.m_pMaterialTextures[0],
                                "s_material_texture");
  }
  if (maskCount >= 1) {
    filter.BindTextureToSampler(program, unit++, filter.m_pMaskTextures[0], "s_mask_texture");
  }
  if (maskCount >= 2) {
    filter.BindTextureToSampler(program, unit, filter.m_pMaskTextures[1], "s_extra_mask_texture");
  }
}

bool GLBlendLayerDraw::CheckLayerTextures(const GLBaseFilter& filter, bool withMaterial,
                                          int maskCount, const char* className,
                                          const char* missingMessage) {
  if (!filter.m_bUseFBOFetch && filter.m_pSourceTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::return false. Src Texture is nullptr!", className,
            "CheckTexture");
    return false;
  }
  // Material and masks share one result and one message, so the log names the whole group and not
  // the texture that is absent.
  bool present = !withMaterial || filter.m_pMaterialTextures[0] != nullptr;
  for (int i = 0; i < maskCount; ++i) present = present && filter.m_pMaskTextures[i] != nullptr;
  if (present) return true;
  LV_LOGE(LV_TAG_SERVICE, "%s::%s::return false. %s Texture is nullptr!", className, "CheckTexture",
          missingMessage);
  return false;
}

void GLBlendLayerDraw::MeshFromBuffers(GLProgram* program, const BlendVertexInput* inputs,
                                       int inputCount, GLElementBuffer* elementBuffer,
                                       const char* className, const char* operation) {
  if (program == nullptr) return;
  bool complete = elementBuffer != nullptr && elementBuffer->m_nEboId != 0;
  for (int i = 0; i < inputCount && complete; ++i) {
    GLVertexBufferObject* vbo = inputs[i].pBuffer;
    if (vbo != nullptr) vbo->Bind();  // logs an invalid or empty buffer
    if (!IsBindable(vbo)) {
      complete = false;
      break;
    }
    // The offset counts from the start of the buffer bound just above: GL stores the current
    // GL_ARRAY_BUFFER with the attribute, so the bind has to come first.
    program->SetVertexAttribPointer(inputs[i].pName, 2, GL_FLOAT, false, kPackedStride,
                                    BufferOffset(0));
  }
  if (complete) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elementBuffer->m_nEboId);
    // An element buffer with an id but no indices is not an error: nothing is drawn or logged, and
    // the clean-up below still runs.
    if (elementBuffer->m_nCount > 0) {
      glDrawElements(GL_TRIANGLES, elementBuffer->m_nCount, GL_UNSIGNED_SHORT, BufferOffset(0));
    }
  } else {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::vertex or element buffer is missing, draw skipped.", className,
            operation);
  }
  // Runs after a skipped draw too, since the loop may have set up some attributes before it met an
  // unusable buffer. Disabling one that was not enabled has no effect.
  for (int i = 0; i < inputCount; ++i) DisableAttribute(program, inputs[i].pName);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void GLBlendLayerDraw::MeshFromArrays(GLProgram* program, const BlendVertexInput* inputs,
                                      int inputCount, const uint16_t* indices, int32_t indexCount,
                                      const char* className, const char* operation) {
  // The count is tested before the pointers, so an empty mesh may pass null arrays without an
  // error in the log.
  if (program == nullptr || indexCount <= 0) return;
  bool complete = indices != nullptr;
  for (int i = 0; i < inputCount; ++i) complete = complete && inputs[i].pArray != nullptr;
  if (!complete) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::vertex or index array is nullptr, draw skipped.", className,
            operation);
    return;
  }
  // The pointers are client memory: no array or element buffer may stay bound.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  for (int i = 0; i < inputCount; ++i) {
    // Stride 0 means tightly packed pairs, the same layout that kPackedStride spells out for
    // buffers.
    program->SetVertexAttribPointer(inputs[i].pName, 2, GL_FLOAT, false, 0, inputs[i].pArray);
  }
  // GL reads the client arrays during this call, so they need to stay alive only until it returns.
  glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, indices);
  for (int i = 0; i < inputCount; ++i) DisableAttribute(program, inputs[i].pName);
}

}  // namespace ServiceEngine

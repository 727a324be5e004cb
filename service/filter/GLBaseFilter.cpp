/*
 * Runs a filter draw from the bound texture slots to the target frame buffer. BeginTargetDraw
 * checks the preconditions, binds the target and loads program, textures and uniforms; a geometry
 * routine then issues the draw, and UnbindFBO ends it. The virtual hooks (GetDefines,
 * CheckTexture, BindTextures, SetUniforms) let a derived filter change its inputs while keeping
 * this sequence. Initialize has to come first, since it supplies the program and settles which
 * shader names are used, and SetCanvasSize must precede a draw. Geometry comes either from GL
 * buffers or from client memory, and the array-buffer binding decides how GL reads each attribute
 * pointer.
 */
#include "service/filter/GLBaseFilter.h"

#include "config/log/Log.h"
#include "service/core/GlobalStateService.h"
#include "service/core/MakeIdPairKey.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLVertexArrayObject.h"
#include "service/gl/GLVertexBufferObject.h"
#include "service/gl/ShaderTable.h"

namespace ServiceEngine {

namespace {

// Both ids are joined with the shader prefix in RegisterProgram to form the shader file names.
constexpr uint32_t kBaseVertexId = 1120721932u;
constexpr uint32_t kBaseFragmentId = 1109389506u;

// Type 0 is requested with the canvas size and read as interleaved position and texture
// coordinate; type 1 is requested with size 0 x 0 and read for its position alone.
constexpr VertexBufferObjectType kNormalQuadType = 0;
constexpr VertexBufferObjectType kResterQuadType = 1;

// Two floats a vertex, tightly packed, as the rectangle draws feed their attributes.
constexpr GLsizei kPackedStride = 2 * sizeof(float);
// The four positions of a 16-float rectangle buffer come before its texture coordinates.
constexpr uintptr_t kRectangleTexcoordOffset = 4 * kPackedStride;
// An interleaved whole-canvas vertex is (x, y, u, v).
constexpr uintptr_t kInterleavedTexcoordOffset = 2 * sizeof(float);

// Listed in strip order, so entry i belongs to the i-th position the caller passes.
const float kDefaultTexcoords[8] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
// Clip-space corners in strip order: top left, top right, bottom left, bottom right.
const float kResterPositions[8] = {-1.0f, 1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f, -1.0f};

// While a buffer is bound, GL takes the pointer argument as a byte offset into that buffer, hence
// the cast from an integer.
const void* BufferOffset(uintptr_t offset) { return reinterpret_cast<const void*>(offset); }

// Four vertices make two triangles, (0, 1, 2) and (1, 2, 3), which share the edge between vertices
// 1 and 2; the vertex data must follow that order to cover a rectangle.
void DrawStrip() { glDrawArrays(GL_TRIANGLE_STRIP, 0, 4); }

// Disables the attribute array of `name`, as the program declares it, when it has one.
void DisableNamedAttribute(GLProgram* program, const char* name) {
  const GLint location = program->GetAttribLocation(name);
  // GL reports -1 for a name that is not an active attribute, for instance one the shader linker
  // dropped as unused. Cast to unsigned, it would be an out-of-range index.
  if (location != -1) glDisableVertexAttribArray(static_cast<GLuint>(location));
}

GLResourceService* ResourceService(ServiceContext* context) {
  return context != nullptr ? context->GetGLResourceService() : nullptr;
}

}  // namespace

GLBaseFilter::GLBaseFilter() = default;

GLBaseFilter::~GLBaseFilter() = default;

void GLBaseFilter::SetCatMullRomSample(bool enable) { m_bCatMullRomSample = enable; }

void GLBaseFilter::SetForceDisableFBOFetch(bool disable) { m_bForceDisableFBOFetch = disable; }

bool GLBaseFilter::Initialize() {
  if (!HasServiceContext("GLBaseFilter")) return false;
  // A derived filter with another program registers it in its own Initialize, as this one does for
  // "BASE".
  m_pRefProgram =
      RegisterProgram("BASE", kBaseVertexId, kBaseFragmentId, "Base_vertex", "Base_fragment");
  return m_pRefProgram != nullptr;
}

GLProgram* GLBaseFilter::RegisterProgram(const char* filterKey, uint32_t vertexId,
                                         uint32_t fragmentId, const char* vertexShader,
                                         const char* fragmentShader) {
  // The embedded texts may be null; they are replaced by empty strings below because constructing
  // a std::string from a null pointer is undefined.
  const char* vertexText = ShaderTable::GetEmbeddedShader(vertexShader);
  const char* fragmentText = ShaderTable::GetEmbeddedShader(fragmentShader);
  return RegisterProgram(filterKey, MakeIdPairKey(kShaderFileIdPrefix, vertexId),
                         MakeIdPairKey(kShaderFileIdPrefix, fragmentId),
                         vertexText != nullptr ? vertexText : "",
                         fragmentText != nullptr ? fragmentText : "");
}

GLProgram* GLBaseFilter::RegisterProgram(const char* filterKey, const std::string& vertexFile,
                                         const std::string& fragmentFile,
                                         const std::string& vertexText,
                                         const std::string& fragmentText) {
  GLProgramService* programs =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLProgramService() : nullptr;
  // Reached without a service context as well, since the lookup above then yields null.
  if (programs == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "GLBaseFilter::%s:: program service is nullptr! (key %s)",
            "RegisterProgram", filterKey);
    return nullptr;
  }
  const GlobalStateService* state = m_pServiceContextRef->GetGlobalStateService();
  // Stored here because every later ShaderName call depends on it. Without a global state service
  // the compacted names are used.
  m_bFullShaderNames = state != nullptr && state->m_bShaderName;
  // A virtual call, so a derived filter's defines apply. They enter both the key and the
  // registration, which is why a filter option expressed as a define has to be set before this
  // point.
  const std::string defines = GetDefines();
  const std::string key = GLProgramService::GenerateProgramKey(filterKey, defines);
  return programs->RegisterProgramByChose(key, vertexFile, fragmentFile, vertexText, fragmentText,
                                          defines);
}

const char* GLBaseFilter::ShaderName(const char* fullName) const {
  // The lookup uses the common scope, and the result depends on the flag set at registration;
  // resolve names after Initialize, not before.
  return ShaderTable::GetName(kShaderScopeCommon, fullName, m_bFullShaderNames);
}

void GLBaseFilter::SetCanvasSize(int width, int height) {
  m_nCanvasWidth = width;
  m_nCanvasHeight = height;
  // The projection follows the canvas here, so a differing projection size must be set after this
  // call or it is overwritten.
  m_nProjectionWidth = width;
  m_nProjectionHeight = height;
}

void GLBaseFilter::SetProjectionSize(int width, int height) {
  m_nProjectionWidth = width;
  m_nProjectionHeight = height;
}

void GLBaseFilter::BindSlot(GLTexture** slots, GLTexture* texture, int slot,
                            const char* operation) {
  // Valid indices are 0 to 14. A refused call leaves the slots as they were, so an earlier texture
  // stays bound.
  if (slot < 0 || slot >= kTextureSlotCount) {
    LV_LOGE(LV_TAG_SERVICE, "%s:: error parameters.(id:%p,slot:%d)", operation,
            static_cast<void*>(texture), slot);
    return;
  }
  // Stores the bare pointer and takes no ownership: the texture has to outlive the draws that use
  // this slot, or be cleared from it with null.
  slots[slot] = texture;
}

void GLBaseFilter::BindSource(GLTexture* texture, int slot) {
  BindSlot(m_pSourceTextures, texture, slot, "BindSource");
}

void GLBaseFilter::BindMaterial(GLTexture* texture, int slot) {
  BindSlot(m_pMaterialTextures, texture, slot, "BindMaterial");
}

void GLBaseFilter::BindMask(GLTexture* texture, int slot) {
  BindSlot(m_pMaskTextures, texture, slot, "BindMask");
}

bool GLBaseFilter::IsEnableRender() {
  // Tested before anything else because BeginTargetDraw dereferences the program once this returns
  // true.
  if (m_pRefProgram == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "IsEnableRender::return false. m_pRefProgram is nullptr!");
    return false;
  }
  // Zero is the initial size, so a filter whose SetCanvasSize was never called stops here, before
  // a frame buffer of that size is requested.
  if (m_nCanvasWidth < 1 || m_nCanvasHeight < 1) {
    LV_LOGE(LV_TAG_SERVICE, "IsEnableRender::return false. please call SetCanvasSize");
    return false;
  }
  // The virtual check comes last; an override needs to deal only with the textures its own program
  // requires.
  return CheckTexture();
}

bool GLBaseFilter::CheckTexture() {
  if (m_pSourceTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "GLBaseFilter::%s::return false. Src Texture is nullptr!",
            "CheckTexture");
    return false;
  }
  return true;
}

std::string GLBaseFilter::GetDefines() { return m_bCatMullRomSample ? "DEF_CATMULL_ROM" : ""; }

bool GLBaseFilter::BindFBO() {
  // With an external target nothing is bound, created or resized; the owner's binding must already
  // be in place, and its size is not compared with the canvas.
  if (m_bExternalFBO) return true;
  // The target is created on the first draw and kept in m_pOutputFBO for later ones. A frame
  // buffer placed there beforehand is used instead.
  if (m_pOutputFBO == nullptr) {
    GLResourceService* resources = ResourceService(m_pServiceContextRef);
    if (resources != nullptr) {
      m_pOutputFBO = resources->GenIsolateFboAsSharedPtr(m_nCanvasWidth, m_nCanvasHeight, GL_RGBA);
    }
  }
  if (m_pOutputFBO == nullptr) return false;
  // The canvas may have changed since the last draw, or the frame buffer may have been supplied
  // with another size; it has to match the viewport that BeginTargetDraw sets.
  if (m_pOutputFBO->m_nWidth != m_nCanvasWidth || m_pOutputFBO->m_nHeight != m_nCanvasHeight) {
    m_pOutputFBO->Resize(m_nCanvasWidth, m_nCanvasHeight);
  }
  return m_pOutputFBO->Bind();
}

void GLBaseFilter::UnbindFBO() {
  // An external target stays bound, so its owner can go on drawing into it.
  if (m_bExternalFBO) return;
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  // Binds frame buffer 0, not whatever was bound before the draw; a caller that needs its earlier
  // binding has to restore it.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void GLBaseFilter::BindTextureToSampler(GLProgram* program, GLenum unit, GLTexture* texture,
                                        const char* name) {
  if (program == nullptr) return;
  if (texture != nullptr && texture->m_bIsValid) {
    // The unit must be made active first, because glBindTexture acts on the active unit. With a
    // null or invalid texture the unit keeps its previous binding.
    glActiveTexture(unit);
    glBindTexture(GL_TEXTURE_2D, texture->m_nTextureId);
  }
  // A sampler uniform takes the unit's index, not its enum: GL_TEXTURE2 is sent as 2.
  program->SetUniform1i(ShaderName(name), static_cast<GLint>(unit - GL_TEXTURE0));
}

void GLBaseFilter::BindTextures() {
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_texture");
}

void GLBaseFilter::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  // The two size uniforms accompany the DEF_CATMULL_ROM define, which GetDefines derives from the
  // same flag.
  if (m_bCatMullRomSample) {
    program->SetUniform1f(ShaderName("u_Width"), static_cast<float>(m_nCanvasWidth));
    program->SetUniform1f(ShaderName("u_Height"), static_cast<float>(m_nCanvasHeight));
  }
  SetMvpMatrix(program, ShaderName("u_mvpMatrix"));
}

void GLBaseFilter::SetMvpMatrix(GLProgram* program, const char* name) const {
  if (program == nullptr) return;
  // Column-major: x in [0, W] and y in [0, H] map to [-1, 1], z is negated.
  const float w = static_cast<float>(m_nProjectionWidth);
  const float h = static_cast<float>(m_nProjectionHeight);
  // Each group of four is one column, the last being the translation. With a 200 x 100 projection,
  // pixel (150, 25) gives x = 150 * 0.01 - 1 = 0.5 and y = 25 * 0.02 - 1 = -0.5.
  const float projection[16] = {2.0f / w, 0.0f,     0.0f,  0.0f,  //
                                0.0f,     2.0f / h, 0.0f,  0.0f,  //
                                0.0f,     0.0f,     -1.0f, 0.0f,  //
                                -1.0f,    -1.0f,    0.0f,  1.0f};
  // No transposition is requested, since the array is already column-major.
  program->SetUniformMatrix4fv(name, 1, false, projection);
}

bool GLBaseFilter::HasServiceContext(const char* className) const {
  if (m_pServiceContextRef != nullptr) return true;
  LV_LOGE(LV_TAG_SERVICE, "%s::%s:: m_pServiceContextRef is nullptr!", className, "Initialize");
  return false;
}

void GLBaseFilter::DisableAttribute(GLProgram* program, const char* fullName) {
  if (program == nullptr) return;
  DisableNamedAttribute(program, ShaderName(fullName));
}

bool GLBaseFilter::BindVertexBuffer(GLVertexBufferObject* vbo, const char* operation) {
  if (vbo != nullptr) {
    vbo->Bind();
    // Validity alone is not enough: a buffer not marked as filled is refused too. The caller must
    // still clear the array-buffer binding after a false, because Bind has already been called.
    if (vbo->IsValid() && vbo->m_bIsFilled) return true;
  }
  LV_LOGE(LV_TAG_SERVICE, "GLBaseFilter::%s::vertex buffer is not bound, draw skipped.", operation);
  return false;
}

void GLBaseFilter::FilterWholeCanvasToFBO() {
  if (!BeginTargetDraw("GLBaseFilter", "FilterWholeCanvasToFBO")) return;
  // The quad is given in canvas pixels, so it relies on the projection that SetUniforms has just
  // sent.
  ProcessWholeCanvasNormal(m_pRefProgram);
  UnbindFBO();
}

bool GLBaseFilter::BeginTargetDraw(const char* className, const char* operation) {
  // Checking first means a refused draw leaves the target and GL state untouched. On false,
  // callers return at once without UnbindFBO.
  if (!IsEnableRender()) return false;
  if (!BindFBO()) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::BindFBO fail", className, operation);
    return false;
  }
  // Covers the canvas, not the projection size; the latter only scales vertex positions.
  glViewport(0, 0, m_nCanvasWidth, m_nCanvasHeight);
  // The program becomes current before the hooks run, since plain glUniform calls write to the
  // program in use.
  glUseProgram(m_pRefProgram->m_nProgramHandle);
  BindTextures();
  SetUniforms(m_pRefProgram);
  return true;
}

void GLBaseFilter::FilterRectangleToFBO(const float* positions, const float* texcoords) {
  // Rejected before the target is bound, so there is nothing to undo.
  if (positions == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "GLBaseFilter::%s::positions is nullptr!", "FilterRectangleToFBO");
    return;
  }
  if (!BeginTargetDraw("GLBaseFilter", "FilterRectangleToFBO")) return;
  GLProgram* program = m_pRefProgram;
  glBindBuffer(GL_ARRAY_BUFFER, 0);  // the pointers below are client memory
  // GL reads client arrays only when the draw is issued, so the caller's memory must stay valid
  // until DrawStrip returns.
  program->SetVertexAttribPointer(ShaderName("a_position"), 2, GL_FLOAT, false, kPackedStride,
                                  positions);
  program->SetVertexAttribPointer(ShaderName("a_texcoord"), 2, GL_FLOAT, false, kPackedStride,
                                  texcoords != nullptr ? texcoords : kDefaultTexcoords);
  DrawStrip();
  // An array left enabled would keep pointing at the caller's memory, and a later draw could read
  // it after it is gone.
  DisableAttribute(program, "a_position");
  DisableAttribute(program, "a_texcoord");
  UnbindFBO();
}

void GLBaseFilter::FilterRectangleToFBO(GLVertexBufferObject* vbo) {
  if (!BeginTargetDraw("GLBaseFilter", "FilterRectangleToFBO")) return;
  GLProgram* program = m_pRefProgram;
  if (BindVertexBuffer(vbo, "FilterRectangleToFBO")) {
    program->SetVertexAttribPointer(ShaderName("a_position"), 2, GL_FLOAT, false, kPackedStride,
                                    BufferOffset(0));
    // The texture coordinates start at byte 32, after four positions of 8 bytes each.
    program->SetVertexAttribPointer(ShaderName("a_texcoord"), 2, GL_FLOAT, false, kPackedStride,
                                    BufferOffset(kRectangleTexcoordOffset));
    DrawStrip();
    DisableAttribute(program, "a_position");
    DisableAttribute(program, "a_texcoord");
  }
  // Runs after a skipped draw as well: the target is already bound by then, so both this cleanup
  // and UnbindFBO are needed.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  UnbindFBO();
}

void GLBaseFilter::FilterRectangleToFBO(GLVertexBufferObject* positions,
                                        GLVertexBufferObject* texcoords) {
  if (!BeginTargetDraw("GLBaseFilter", "FilterRectangleToFBO")) return;
  GLProgram* program = m_pRefProgram;
  if (BindVertexBuffer(positions, "FilterRectangleToFBO")) {
    // The attribute remembers the array buffer bound at this call. It must therefore be set before
    // the texture coordinate buffer is bound, and it keeps reading from the position buffer
    // afterwards.
    program->SetVertexAttribPointer(ShaderName("a_position"), 2, GL_FLOAT, false, kPackedStride,
                                    BufferOffset(0));
    if (BindVertexBuffer(texcoords, "FilterRectangleToFBO")) {
      program->SetVertexAttribPointer(ShaderName("a_texcoord"), 2, GL_FLOAT, false, kPackedStride,
                                      BufferOffset(0));
      DrawStrip();
      DisableAttribute(program, "a_texcoord");
    }
    // Sits outside the inner branch so that the position array is also disabled when the texture
    // coordinate buffer is refused.
    DisableAttribute(program, "a_position");
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  UnbindFBO();
}

void GLBaseFilter::DrawCanvasQuad(GLProgram* program, const char* positionName,
                                  const char* const* texcoordNames, int texcoordCount,
                                  const char* operation) {
  if (program == nullptr) return;
  // Shared by the buffer path and the client-memory path, so both leave the same attributes
  // disabled.
  const auto disableAll = [&]() {
    DisableNamedAttribute(program, positionName);
    for (int i = 0; i < texcoordCount; ++i) DisableNamedAttribute(program, texcoordNames[i]);
  };
  GLResourceService* resources = ResourceService(m_pServiceContextRef);
  GLVertexBufferObject* vbo =
      resources != nullptr ? resources->AllocVbo(m_nCanvasWidth, m_nCanvasHeight, kNormalQuadType)
                           : nullptr;
  if (vbo != nullptr) {
    // Client memory replaces a buffer that could not be allocated, not one that fails to bind; in
    // the latter case nothing is drawn.
    if (BindVertexBuffer(vbo, operation)) {
      // The stride is taken from the buffer, while the offsets assume position first and texture
      // coordinate at byte 8.
      program->SetVertexAttribPointer(positionName, 2, GL_FLOAT, false, vbo->m_nStride,
                                      BufferOffset(0));
      for (int i = 0; i < texcoordCount; ++i) {
        program->SetVertexAttribPointer(texcoordNames[i], 2, GL_FLOAT, false, vbo->m_nStride,
                                        BufferOffset(kInterleavedTexcoordOffset));
      }
      DrawStrip();
      disableAll();
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Each allocated buffer is handed back, drawn or not, and only after it has been unbound. The
    // pointer must not be used past this line.
    resources->RecycleVbo(vbo);
    return;
  }
  const float w = static_cast<float>(m_nCanvasWidth);
  const float h = static_cast<float>(m_nCanvasHeight);
  // Same strip order as the texture coordinates below. For a 640 x 480 canvas the pairs are (0,
  // 480) with (0, 1), (640, 480) with (1, 1), (0, 0) with (0, 0) and (640, 0) with (1, 0).
  const float positions[8] = {0.0f, h, w, h, 0.0f, 0.0f, w, 0.0f};
  const float texcoords[8] = {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f};
  // With a buffer still bound, the addresses of the two local arrays would be taken as offsets
  // into it.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  program->SetVertexAttribPointer(positionName, 2, GL_FLOAT, false, kPackedStride, positions);
  for (int i = 0; i < texcoordCount; ++i) {
    program->SetVertexAttribPointer(texcoordNames[i], 2, GL_FLOAT, false, kPackedStride, texcoords);
  }
  DrawStrip();
  disableAll();
}

void GLBaseFilter::DrawIndexedMesh(GLProgram* program, const char* const* names,
                                   const float* const* arrays, int inputCount,
                                   const uint16_t* indices, int32_t indexCount,
                                   const char* className, const char* operation) {
  // An empty mesh is no error and returns without a log line.
  if (program == nullptr || indexCount <= 0) return;
  bool complete = indices != nullptr;
  // All arrays are examined before any GL state changes, so a refused mesh leaves no attribute
  // half set up.
  for (int i = 0; i < inputCount; ++i) complete = complete && arrays[i] != nullptr;
  if (!complete) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::vertex or index array is nullptr, draw skipped.", className,
            operation);
    return;
  }
  // The pointers are client memory: no array or element buffer may stay bound.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  // The index pointer follows the same rule as the attributes: with an element buffer bound it
  // would be read as an offset.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  for (int i = 0; i < inputCount; ++i) {
    // Stride 0 tells GL the pairs are tightly packed, the same as 8 bytes here.
    program->SetVertexAttribPointer(names[i], 2, GL_FLOAT, false, 0, arrays[i]);
  }
  // The count is in indices, not triangles: 6 indices draw two triangles. Being 16-bit, they can
  // address vertices 0 to 65535.
  glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, indices);
  for (int i = 0; i < inputCount; ++i) DisableNamedAttribute(program, names[i]);
}

void GLBaseFilter::DrawIndexedMesh(GLProgram* program, const char* const* names,
                                   GLVertexBufferObject* const* buffers, int inputCount,
                                   GLElementBuffer* elementBuffer, const char* className,
                                   const char* operation) {
  if (program == nullptr) return;
  // The holder makes its object on the first draw; without one the default object is used.
  GLVertexArrayObject* vertexArray =
      m_pVertexArray != nullptr && m_pVertexArray->Prepare() ? m_pVertexArray.get() : nullptr;
  // Bound before any attribute is set, because pointers, enable flags and the element binding are
  // recorded in whichever vertex-array object is current.
  if (vertexArray != nullptr) vertexArray->Bind();
  bool complete = elementBuffer != nullptr && elementBuffer->m_nEboId != 0;
  // Stops at the first unusable buffer. Inputs before it may already have been set, which the
  // cleanup below allows for by disabling every name.
  for (int i = 0; i < inputCount && complete; ++i) {
    GLVertexBufferObject* vbo = buffers[i];
    if (vbo != nullptr) vbo->Bind();  // logs an invalid or empty buffer
    if (vbo == nullptr || !vbo->IsValid() || !vbo->m_bIsFilled) {
      complete = false;
      break;
    }
    program->SetVertexAttribPointer(names[i], 2, GL_FLOAT, false, kPackedStride,
                                    BufferOffset(0));
  }
  if (complete) {
    // Bound after the vertex-array object, so the binding belongs to that object while it is in
    // use.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elementBuffer->m_nEboId);
    // An element buffer with no indices passes as complete: nothing is drawn and nothing is
    // logged.
    if (elementBuffer->m_nCount > 0) {
      glDrawElements(GL_TRIANGLES, elementBuffer->m_nCount, GL_UNSIGNED_SHORT, BufferOffset(0));
    }
  } else {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::vertex or element buffer is missing, draw skipped.", className,
            operation);
  }
  if (vertexArray != nullptr) {
    // The attribute arrays stay enabled in the object; its element binding is cleared first.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    vertexArray->Unbind();
  } else {
    // On the default object the enabled arrays would carry over to the next draw, so they are
    // disabled one by one.
    for (int i = 0; i < inputCount; ++i) DisableNamedAttribute(program, names[i]);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  }
  // Needed in both branches: the array-buffer binding is global state, not part of a vertex-array
  // object, so unbinding the object does not reset it.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void GLBaseFilter::FilterIndexedMesh(const char* className, const char* operation,
                                     const char* const* names, const float* const* arrays,
                                     int inputCount, const uint16_t* indices, int32_t indexCount) {
  if (!BeginTargetDraw(className, "FilterMeshTriGrid")) return;
  DrawIndexedMesh(m_pRefProgram, names, arrays, inputCount, indices, indexCount, className,
                  operation);
  // DrawIndexedMesh reports no result; the target is released whether it drew or skipped.
  UnbindFBO();
}

void GLBaseFilter::FilterIndexedMesh(const char* className, const char* operation,
                                     const char* const* names,
                                     GLVertexBufferObject* const* buffers, int inputCount,
                                     GLElementBuffer* elementBuffer) {
  // Target set-up comes before the buffers are examined, so a missing buffer still leads to a
  // bound target and must reach UnbindFBO.
  if (!BeginTargetDraw(className, "FilterMeshTriGrid")) return;
  DrawIndexedMesh(m_pRefProgram, names, buffers, inputCount, elementBuffer, className, operation);
  UnbindFBO();
}

void GLBaseFilter::FilterMeshTriGrid(GLVertexBufferObject* positionBuffer,
                                     GLVertexBufferObject* texcoordBuffer,
                                     GLElementBuffer* indexBuffer) {
  // Names and buffers are matched by index, so both lists must keep the same order and the count
  // of 2 must fit both.
  const char* const names[] = {ShaderName("a_position"), ShaderName("a_texcoord")};
  GLVertexBufferObject* const buffers[] = {positionBuffer, texcoordBuffer};
  FilterIndexedMesh("GLBaseFilter", "FilterMeshTriGrid", names, buffers, 2, indexBuffer);
}

void GLBaseFilter::FilterMeshTriGrid(const float* positions, const float* texcoords,
                                     const uint16_t* indices, int32_t indexCount) {
  // Resolved on each call, so the names follow the choice made at the last registration.
  const char* const names[] = {ShaderName("a_position"), ShaderName("a_texcoord")};
  const float* const arrays[] = {positions, texcoords};
  FilterIndexedMesh("GLBaseFilter", "FilterMeshTriGrid", names, arrays, 2, indices, indexCount);
}

void GLBaseFilter::ProcessWholeCanvasNormal(GLProgram* program) {
  const char* texcoords[] = {ShaderName("a_texcoord")};
  // Vertices span the canvas while the matrix uses the projection size. With a canvas 100 wide and
  // a projection 200 wide, x runs from -1 to 100 * 0.01 - 1 = 0, so the quad fills only the left
  // half of the viewport.
  DrawCanvasQuad(program, ShaderName("a_position"), texcoords, 1, "ProcessWholeCanvasNormal");
}

void GLBaseFilter::ProcessWholeCanvasRester(GLProgram* program) {
  if (program == nullptr) return;
  GLResourceService* resources = ResourceService(m_pServiceContextRef);
  GLVertexBufferObject* vbo =
      resources != nullptr ? resources->AllocVbo(0, 0, kResterQuadType) : nullptr;
  if (vbo != nullptr) {
    if (BindVertexBuffer(vbo, "ProcessWholeCanvasRester")) {
      // Position is the only attribute supplied; a program drawn this way has to derive its
      // texture coordinates from it. No projection is involved, so the quad fills the viewport
      // whatever the projection size.
      program->SetVertexAttribPointer(ShaderName("a_position"), 2, GL_FLOAT, false, vbo->m_nStride,
                                      BufferOffset(0));
      DrawStrip();
      DisableAttribute(program, "a_position");
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Returned on the skipped draw too, after the binding is cleared.
    resources->RecycleVbo(vbo);
    return;
  }
  // Fallback for when no buffer is available: the array must be unbound so that kResterPositions
  // is read as an address.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  program->SetVertexAttribPointer(ShaderName("a_position"), 2, GL_FLOAT, false, kPackedStride,
                                  kResterPositions);
  DrawStrip();
  DisableAttribute(program, "a_position");
}

}  // namespace ServiceEngine

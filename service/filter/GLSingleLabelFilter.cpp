/*
 * Draws flat-coloured triangles from client arrays, a point fan or GL buffers. Each public draw
 * validates its pointers, calls BeginDraw to bind, optionally clear and set up the program, issues
 * its geometry, and unbinds the target. An empty client array therefore still clears the target
 * when clearing is on, whereas a rejected pointer leaves it untouched.
 */
#include "service/filter/GLSingleLabelFilter.h"

#include "config/log/Log.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLVertexBufferObject.h"

namespace ServiceEngine {

namespace {

constexpr uint32_t kLabelVertexId = 154679347u;
constexpr uint32_t kLabelFragmentId = 142010567u;

constexpr GLsizei kPackedStride = 2 * sizeof(float);

}  // namespace

GLSingleLabelFilter::GLSingleLabelFilter() = default;

GLSingleLabelFilter::~GLSingleLabelFilter() = default;

bool GLSingleLabelFilter::Initialize() {
  if (!HasServiceContext("GLSingleLabelFilter")) return false;
  m_pRefProgram = RegisterProgram("SINGLE_LABEL", kLabelVertexId, kLabelFragmentId,
                                  "SingleLabel_vertex", "SingleLabel_fragment");
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  const float opaqueBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  for (int i = 0; i < 4; ++i) {
    m_fColor[i] = white[i];
    m_fClearColor[i] = opaqueBlack[i];
  }
  return m_pRefProgram != nullptr;
}

void GLSingleLabelFilter::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  // The base's uniforms are kept and the colour is added to them, because positions here are
  // canvas pixels and not clip-space corners.
  GLBaseFilter::SetUniforms(program);
  program->SetUniform4f(ShaderName("u_color"), m_fColor[0], m_fColor[1], m_fColor[2], m_fColor[3]);
}

bool GLSingleLabelFilter::CheckTexture() { return true; }

// After true the target stays bound and the caller must call UnbindFBO; after false there is
// nothing for it to undo.
bool GLSingleLabelFilter::BeginDraw(const char* operation) {
  if (!IsEnableRender()) return false;
  if (!BindFBO()) {
    LV_LOGE(LV_TAG_SERVICE, "GLSingleLabelFilter::%s::BindFBO fail", operation);
    return false;
  }
  // Clearing is skipped when the flag is off, which keeps the shapes of earlier draws in the
  // target.
  if (m_bClearTarget) {
    glClearColor(m_fClearColor[0], m_fClearColor[1], m_fClearColor[2], m_fClearColor[3]);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  glViewport(0, 0, m_nCanvasWidth, m_nCanvasHeight);
  glUseProgram(m_pRefProgram->m_nProgramHandle);
  SetUniforms(m_pRefProgram);
  return true;
}

void GLSingleLabelFilter::FilterMeshTriGrid(const float* positions, const uint16_t* indices,
                                            uint32_t count) {
  // Null pointers are accepted with a count of 0, which makes a clear-only call possible.
  if (count > 0 && (positions == nullptr || indices == nullptr)) {
    LV_LOGE(LV_TAG_SERVICE, "GLSingleLabelFilter::%s::positions or indices is nullptr!",
            "FilterMeshTriGrid");
    return;
  }
  if (!BeginDraw("FilterMeshTriGrid")) return;
  if (count > 0) {
    // Client memory: no array or element buffer may be bound while the pointers are read.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    m_pRefProgram->SetVertexAttribPointer(ShaderName("a_position"), 2, GL_FLOAT, false, 0,
                                          positions);
    // The count is in indices, not triangles: 6 indices draw two triangles. Being 16-bit, they
    // reach vertices 0 to 65535.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_SHORT, indices);
    DisableAttribute(m_pRefProgram, "a_position");
  }
  UnbindFBO();
}

void GLSingleLabelFilter::FilterToFBO(const LVCore::Vector2* points, int32_t count) {
  if (count > 0 && points == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "GLSingleLabelFilter::%s::points is nullptr!", "FilterToFBO");
    return;
  }
  if (!BeginDraw("FilterToFBO")) return;
  if (count > 0) {
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Stride 0 means tightly packed, so a Vector2 has to be exactly two floats.
    m_pRefProgram->SetVertexAttribPointer(ShaderName("a_position"), 2, GL_FLOAT, false, 0, points);
    // Four points give the triangles (0, 1, 2) and (0, 2, 3); one or two points fill nothing.
    glDrawArrays(GL_TRIANGLE_FAN, 0, count);
    DisableAttribute(m_pRefProgram, "a_position");
  }
  UnbindFBO();
}

void GLSingleLabelFilter::FilterMeshTriGrid(GLVertexBufferObject* vbo, GLElementBuffer* ebo) {
  if (vbo == nullptr || ebo == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "GLSingleLabelFilter::%s::vertex or element buffer is nullptr!",
            "FilterMeshTriGrid");
    return;
  }
  if (!BeginDraw("FilterMeshTriGrid")) return;
  if (BindVertexBuffer(vbo, "FilterMeshTriGrid")) {
    // With the vertex buffer bound, the null pointer means byte offset 0 into it.
    m_pRefProgram->SetVertexAttribPointer(ShaderName("a_position"), 2, GL_FLOAT, false,
                                          kPackedStride, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo->m_nEboId);
    // The id check matters because with no element buffer bound the null below would be read as a
    // client address, not as offset 0.
    if (ebo->m_nEboId != 0 && ebo->m_nCount > 0) {
      glDrawElements(GL_TRIANGLES, ebo->m_nCount, GL_UNSIGNED_SHORT, nullptr);
    }
    DisableAttribute(m_pRefProgram, "a_position");
  }
  // Reached even when the vertex buffer could not be bound. Bindings left behind would turn the
  // pointers of later client-memory draws into buffer offsets.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  UnbindFBO();
}

}  // namespace ServiceEngine

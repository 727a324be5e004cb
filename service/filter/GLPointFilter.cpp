/*
 * Draws points, triangle wireframes and rectangle outlines in one plain colour from points in
 * client memory. Each public draw takes the same path: BeginDraw readies the target and clears it
 * if asked, the upload methods move the data into GL buffers, a Process method sets the position
 * attribute and issues the draw, and the target is unbound. The draws share one kept vertex
 * buffer, which is overwritten while the byte size stays the same and replaced when it changes.
 */
#include "service/filter/GLPointFilter.h"

#include <vector>

#include "config/log/Log.h"
#include "service/core/MakeIdPairKey.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLVertexBufferObject.h"
#include "service/gl/ShaderTable.h"

namespace ServiceEngine {

namespace {

// The shader files carry the ids in signed form.
constexpr int32_t kPointVertexId = -1559577929;
constexpr int32_t kPointFragmentId = -1396539215;

constexpr VertexBufferObjectType kPointVertexType = -1;
constexpr ElementBufferType kPointElementType = -1;

// A vertex is a tightly packed float pair.
constexpr GLsizei kPointStride = 2 * sizeof(float);
// (x0, y0), (x1, y0), (x1, y1), (x0, y1), (x0, y0).
constexpr int32_t kRectangleVertexCount = 5;
// Five vertices of two 4-byte floats make 40 bytes.
constexpr int64_t kRectangleBytes = kRectangleVertexCount * kPointStride;
// 16-bit indices reach this many points.
constexpr int32_t kMaxIndexedPoints = 65536;

const char* TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

GLPointFilter::GLPointFilter() = default;

GLPointFilter::~GLPointFilter() = default;

bool GLPointFilter::Initialize() {
  if (!HasServiceContext("GLPointFilter")) return false;
  m_pRefProgram = RegisterProgram(
      "POINT", MakeBuiltInResourceName(static_cast<int32_t>(kShaderFileIdPrefix), kPointVertexId),
      MakeBuiltInResourceName(static_cast<int32_t>(kShaderFileIdPrefix), kPointFragmentId),
      TextOrEmpty(ShaderTable::GetEmbeddedShader("Point_vertex")),
      TextOrEmpty(ShaderTable::GetEmbeddedShader("Point_fragment")));
  // Both colours return to their defaults at every Initialize that finds a service context, so an
  // owner sets its own afterwards.
  for (float& c : m_fDrawColor) c = 0.0f;
  const float opaqueBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  for (int i = 0; i < 4; ++i) m_fClearColor[i] = opaqueBlack[i];
  return m_pRefProgram != nullptr;
}

// Leaves out the base's uniforms and sets just the colour and the projection.
void GLPointFilter::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  program->SetUniform3f(ShaderName("u_drawColor"), m_fDrawColor[0], m_fDrawColor[1],
                        m_fDrawColor[2]);
  SetMvpMatrix(program, ShaderName("u_mvpMatrix"));
}

// The draws sample no texture, so there is none whose absence could stop them.
bool GLPointFilter::CheckTexture() { return true; }

void GLPointFilter::BindTextures() {}

// After true the caller has to finish with UnbindFBO, even if its upload fails; after false it
// returns at once.
bool GLPointFilter::BeginDraw(const char* operation) {
  if (!BeginTargetDraw("GLPointFilter", operation)) return false;
  if (m_bClearBeforeDraw) {
    // glClear is not limited by the viewport: without a scissor test it covers the whole target,
    // not just the canvas area.
    glClearColor(m_fClearColor[0], m_fClearColor[1], m_fClearColor[2], m_fClearColor[3]);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  return true;
}

// Returns the kept buffer, or null when a new one cannot be made. Reuse needs the exact byte size:
// after 10 points (80 bytes), another 10 overwrite the buffer in place, while 9 points (72 bytes)
// get a new one.
GLVertexBufferObject* GLPointFilter::UploadVertices(const LVCore::Vector2* points, int32_t count) {
  const int64_t bytes = static_cast<int64_t>(count) * kPointStride;
  if (m_pVertexBuffer != nullptr && m_pVertexBuffer->IsValid() && m_pVertexBuffer->m_bIsFilled &&
      m_pVertexBuffer->m_nSize == bytes) {
    m_pVertexBuffer->UpdateData(0, points, bytes);
    return m_pVertexBuffer.get();
  }
  GLResourceService* resources =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLResourceService() : nullptr;
  std::shared_ptr<GLVertexBufferObject> vbo =
      resources != nullptr ? resources->GenIsolateVboAsSharedPtr(kPointVertexType)
                           : std::make_shared<GLVertexBufferObject>(kPointVertexType);
  if (vbo == nullptr ||
      vbo->FillData(bytes, points, kPointStride, count, 1, GL_DYNAMIC_DRAW) != 0) {
    LV_LOGE(LV_TAG_SERVICE, "GLPointFilter::%s::vertex buffer of %lld bytes is not made",
            "UploadVertices", static_cast<long long>(bytes));
    return nullptr;
  }
  // Replaced only once the new buffer is filled, so a failure leaves the previous one in the
  // member.
  m_pVertexBuffer = std::move(vbo);
  return m_pVertexBuffer.get();
}

// Works like UploadVertices, but compares the index count to decide on reuse. The buffer is
// unbound again on return, so the draw has to bind it itself.
GLElementBuffer* GLPointFilter::UploadIndices(const uint16_t* indices, int32_t count) {
  const int64_t bytes = static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(uint16_t));
  const bool reuse = m_pElementBuffer != nullptr && m_pElementBuffer->m_nEboId != 0 &&
                     m_pElementBuffer->m_nCount == count;
  if (!reuse) {
    GLResourceService* resources =
        m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLResourceService() : nullptr;
    std::shared_ptr<GLElementBuffer> ebo =
        resources != nullptr ? resources->GenIsolateEboAsSharedPtr(kPointElementType)
                             : std::make_shared<GLElementBuffer>(kPointElementType);
    if (ebo == nullptr || ebo->m_nEboId == 0) {
      LV_LOGE(LV_TAG_SERVICE, "GLPointFilter::%s::element buffer is not made", "UploadIndices");
      return nullptr;
    }
    m_pElementBuffer = std::move(ebo);
  }
  GLElementBuffer* ebo = m_pElementBuffer.get();
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo->m_nEboId);
  // A reused buffer already has storage of this size, so its contents are overwritten; a new one
  // gets its storage here.
  if (reuse) {
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), indices);
  } else {
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), indices, GL_DYNAMIC_DRAW);
    // The data went in through direct GL calls, so the object's fields are filled in by hand. The
    // next reuse test and the draw in ProcessMeshLine both depend on m_nCount.
    ebo->m_nSize = bytes;
    ebo->m_nCount = count;
    ebo->m_nUsage = GL_DYNAMIC_DRAW;
  }
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  return ebo;
}

// Needs the vertex buffer bound first, because the null pointer stands for offset 0 inside it.
void GLPointFilter::SetPositionAttribute() {
  m_pRefProgram->SetVertexAttribPointer(ShaderName("a_position"), 2, GL_FLOAT, false, kPointStride,
                                        nullptr);
}

void GLPointFilter::DrawPoint(const LVCore::Vector2* points, int32_t count) {
  if (points == nullptr || count <= 0) {
    LV_LOGE(LV_TAG_SERVICE, "GLPointFilter::%s::no points to draw (points %p, count %d)",
            "DrawPoint", static_cast<const void*>(points), static_cast<int>(count));
    return;
  }
  if (!BeginDraw("DrawPoint")) return;
  // A failed upload skips the draw but still reaches UnbindFBO; a clear done by BeginDraw stays in
  // the target.
  if (GLVertexBufferObject* vbo = UploadVertices(points, count)) ProcessNormalPoint(vbo, count);
  UnbindFBO();
}

void GLPointFilter::ProcessNormalPoint(GLVertexBufferObject* vbo, int32_t count) {
  if (BindVertexBuffer(vbo, "ProcessNormalPoint")) {
    SetPositionAttribute();
    glDrawArrays(GL_POINTS, 0, count);
    DisableAttribute(m_pRefProgram, "a_position");
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void GLPointFilter::DrawMeshTriGrid(const LVCore::Vector2* points, int32_t count,
                                    const uint16_t* triangles, int32_t triangleCount) {
  // With 65536 points the highest index is 65535, the largest a 16-bit index can hold.
  if (points == nullptr || triangles == nullptr || count <= 0 || triangleCount <= 0 ||
      count > kMaxIndexedPoints) {
    LV_LOGE(LV_TAG_SERVICE,
            "GLPointFilter::%s::no mesh to draw (points %p, count %d, triangles %p, "
            "triangleCount %d)",
            "DrawMeshTriGrid", static_cast<const void*>(points), static_cast<int>(count),
            static_cast<const void*>(triangles), static_cast<int>(triangleCount));
    return;
  }
  // An index past the points would make the GPU read outside the vertex buffer.
  const int64_t cornerCount = static_cast<int64_t>(triangleCount) * 3;
  // Runs before BeginDraw, so a rejected mesh leaves the target neither bound nor cleared.
  for (int64_t i = 0; i < cornerCount; ++i) {
    if (triangles[i] >= count) {
      LV_LOGE(LV_TAG_SERVICE,
              "GLPointFilter::%s::triangle %lld refers to point %d of %d, nothing is drawn",
              "DrawMeshTriGrid", static_cast<long long>(i / 3), static_cast<int>(triangles[i]),
              static_cast<int>(count));
      return;
    }
  }
  if (!BeginDraw("DrawMeshTriGrid")) return;
  // Each triangle as its three edges: (a, b), (b, c), (c, a).
  std::vector<uint16_t> lines(static_cast<size_t>(triangleCount) * 6);
  // The triangle (4, 7, 9) becomes the pairs 4 7, 7 9, 9 4, so three corners turn into six line
  // indices and triangle t starts at 6 * t. An edge shared by two triangles is drawn twice.
  for (int64_t t = 0; t < triangleCount; ++t) {
    const uint16_t a = triangles[3 * t];
    const uint16_t b = triangles[3 * t + 1];
    const uint16_t c = triangles[3 * t + 2];
    uint16_t* edge = &lines[static_cast<size_t>(6 * t)];
    edge[0] = a;
    edge[1] = b;
    edge[2] = b;
    edge[3] = c;
    edge[4] = c;
    edge[5] = a;
  }
  GLVertexBufferObject* vbo = UploadVertices(points, count);
  // The indices are uploaded only when the vertices were, so a non-null element buffer also means
  // a usable vertex buffer for the draw.
  GLElementBuffer* ebo =
      vbo != nullptr ? UploadIndices(lines.data(), static_cast<int32_t>(lines.size())) : nullptr;
  if (ebo != nullptr) ProcessMeshLine(vbo, ebo);
  UnbindFBO();
}

// Draws at whatever line width is current, since m_nLineWidth is applied by DrawRectangle alone.
void GLPointFilter::ProcessMeshLine(GLVertexBufferObject* vbo, GLElementBuffer* ebo) {
  if (BindVertexBuffer(vbo, "ProcessMeshLine")) {
    SetPositionAttribute();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo->m_nEboId);
    glDrawElements(GL_LINES, ebo->m_nCount, GL_UNSIGNED_SHORT, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    DisableAttribute(m_pRefProgram, "a_position");
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void GLPointFilter::DrawRectangle(const LVCore::Vector2& corner0, const LVCore::Vector2& corner1) {
  if (!BeginDraw("DrawRectangle")) return;
  // Any two opposite corners will do: (10, 20) and (110, 70) give (10, 20), (110, 20), (110, 70),
  // (10, 70) and (10, 20) again. The repeated first point closes the outline, as a line strip does
  // not join its ends.
  const LVCore::Vector2 outline[kRectangleVertexCount] = {{corner0.x, corner0.y},
                                                          {corner1.x, corner0.y},
                                                          {corner1.x, corner1.y},
                                                          {corner0.x, corner1.y},
                                                          {corner0.x, corner0.y}};
  // Line width is context state that outlasts the draw, so it goes back to GL's default of 1
  // below, also after a failed upload.
  glLineWidth(static_cast<GLfloat>(m_nLineWidth));
  if (GLVertexBufferObject* vbo = UploadVertices(outline, kRectangleVertexCount)) {
    ProcessRectangle(vbo);
  }
  glLineWidth(1.0f);
  UnbindFBO();
}

void GLPointFilter::ProcessRectangle(GLVertexBufferObject* vbo) {
  // The draw reads five vertices, so a buffer of another size than the outline's is turned away; a
  // smaller one would be read past its end.
  if (vbo->m_nSize != kRectangleBytes) return;
  if (BindVertexBuffer(vbo, "ProcessRectangle")) {
    SetPositionAttribute();
    glDrawArrays(GL_LINE_STRIP, 0, kRectangleVertexCount);
    DisableAttribute(m_pRefProgram, "a_position");
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

}  // namespace ServiceEngine

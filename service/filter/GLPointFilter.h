#pragma once
// Diagnostic geometry in one flat colour, given in canvas pixels: points 5 pixels wide, the
// edges of a triangle mesh and a rectangle outline. Reads no texture.

#include <cstdint>
#include <memory>

#include "core/Vector2.h"
#include "service/filter/GLBaseFilter.h"

namespace ServiceEngine {

class GLElementBuffer;

class GLPointFilter : public GLBaseFilter {
 public:
  GLPointFilter();
  ~GLPointFilter() override;

  // Registers or fetches the "POINT" program and resets the draw and clear colours.
  bool Initialize() override;
  void SetUniforms(GLProgram* program) override;
  // No texture is needed.
  bool CheckTexture() override;
  // The program has no sampler to point anywhere.
  void BindTextures() override;

  void DrawPoint(const LVCore::Vector2* points, int32_t count);
  // `triangles` holds `triangleCount` triples of indices into the `count` points; every
  // triangle's three edges are drawn.
  void DrawMeshTriGrid(const LVCore::Vector2* points, int32_t count, const uint16_t* triangles,
                       int32_t triangleCount);
  // The closed outline of the axis-aligned rectangle with the two opposite corners.
  void DrawRectangle(const LVCore::Vector2& corner0, const LVCore::Vector2& corner1);

  float m_fDrawColor[3] = {0.0f, 0.0f, 0.0f};  // RGB, drawn opaque
  float m_fClearColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  bool m_bClearBeforeDraw = false;
  int32_t m_nLineWidth = 3;  // pixels, rectangle outlines only
  // Made on first use and kept while a draw needs the same number of bytes.
  std::shared_ptr<GLVertexBufferObject> m_pVertexBuffer;
  std::shared_ptr<GLElementBuffer> m_pElementBuffer;

 protected:
  void ProcessNormalPoint(GLVertexBufferObject* vbo, int32_t count);
  void ProcessMeshLine(GLVertexBufferObject* vbo, GLElementBuffer* ebo);
  void ProcessRectangle(GLVertexBufferObject* vbo);

 private:
  // The draw steps up to the geometry; false, logged, when nothing is to be drawn.
  bool BeginDraw(const char* operation);
  // The points in the filter's vertex buffer, updated in place when the byte size is
  // unchanged; null when no buffer could be made.
  GLVertexBufferObject* UploadVertices(const LVCore::Vector2* points, int32_t count);
  // The indices in the filter's element buffer, likewise.
  GLElementBuffer* UploadIndices(const uint16_t* indices, int32_t count);
  // Points the position attribute at the bound vertex buffer.
  void SetPositionAttribute();
};

}  // namespace ServiceEngine

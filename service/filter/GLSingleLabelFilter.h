#pragma once
// Fills polygons or triangle meshes, given in canvas pixels, with one colour; reads no
// texture. Several draws accumulate in one target when clearing is switched off.

#include <cstdint>

#include "core/Vector2.h"
#include "service/filter/GLBaseFilter.h"

namespace ServiceEngine {

class GLElementBuffer;

class GLSingleLabelFilter : public GLBaseFilter {
 public:
  GLSingleLabelFilter();
  ~GLSingleLabelFilter() override;

  // Registers the program and resets both colours, so owners set colours afterwards.
  bool Initialize() override;
  void SetUniforms(GLProgram* program) override;
  // No texture is needed.
  bool CheckTexture() override;

  // Indexed triangles: `positions` holds a float pair per vertex, `count` 16-bit indices.
  void FilterMeshTriGrid(const float* positions, const uint16_t* indices, uint32_t count);
  // A triangle fan from the first point: fills any polygon star-shaped around it.
  void FilterToFBO(const LVCore::Vector2* points, int32_t count);
  // Positions from a buffer of tightly packed float pairs, indices and their count from the
  // element buffer.
  void FilterMeshTriGrid(GLVertexBufferObject* vbo, GLElementBuffer* ebo);

  float m_fColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float m_fClearColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  bool m_bClearTarget = true;

 private:
  // Steps up to the geometry, shared by the three draws; false when nothing is drawn.
  bool BeginDraw(const char* operation);
};

}  // namespace ServiceEngine

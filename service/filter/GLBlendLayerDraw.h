#pragma once
// The draw steps that the colour-layer and image-layer blend filters share: the frame of
// every draw (target, optional GL blending, program, textures, uniforms) and the geometry
// of the whole-canvas quad and of triangle meshes from buffers or client arrays.

#include <GLES3/gl32.h>

#include <cstdint>

#include "config/log/Log.h"
#include "service/filter/GLBaseFilter.h"
#include "service/gl/GLProgram.h"

namespace ServiceEngine {

class GLElementBuffer;
class GLResourceService;

// One attribute of a mesh: its name as the program declares it and the float pairs that
// feed it, from a vertex buffer or from client memory.
struct BlendVertexInput {
  const char* pName;
  GLVertexBufferObject* pBuffer;
  const float* pArray;
};

class GLBlendLayerDraw {
 public:
  // The frame of every blend draw: stops when the filter cannot render or its target cannot
  // be bound (logged as "<className>::<operation>::BindFBO fail"); with `blendAlpha` GL
  // blending composites the output over the target around `draw` only.
  template <typename Draw>
  static void Run(GLBaseFilter& filter, bool blendAlpha, const char* className,
                  const char* operation, Draw&& draw) {
    if (!filter.IsEnableRender()) return;
    if (!filter.BindFBO()) {
      LV_LOGE(LV_TAG_SERVICE, "%s::%s::BindFBO fail", className, operation);
      return;
    }
    if (blendAlpha) {
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    glViewport(0, 0, filter.m_nCanvasWidth, filter.m_nCanvasHeight);
    glUseProgram(filter.m_pRefProgram->m_nProgramHandle);
    filter.BindTextures();
    filter.SetUniforms(filter.m_pRefProgram);
    draw(filter.m_pRefProgram);
    if (blendAlpha) glDisable(GL_BLEND);
    filter.UnbindFBO();
  }

  // The canvas quad (0..W, 0..H) as a strip of four, from the resource service's cached
  // buffer or, without one, from client memory. Every name in `texcoordNames` reads the
  // canvas-normalised coordinate, (0, 0) at pixel (0, 0) and (1, 1) at (W, H).
  static void WholeCanvas(GLResourceService* resources, GLProgram* program, int width, int height,
                          const char* positionName, const char* const* texcoordNames,
                          int texcoordCount);

  // Indexed triangles from vertex buffers of tightly packed float pairs and an element buffer
  // of 16-bit indices. A missing or unbindable buffer skips the draw, logged with `operation`
  // of `className`: its attribute offset would otherwise be read as a client address.
  static void MeshFromBuffers(GLProgram* program, const BlendVertexInput* inputs, int inputCount,
                              GLElementBuffer* elementBuffer, const char* className,
                              const char* operation);
  // The same from client arrays and `indexCount` indices; a count of 0 or less draws nothing.
  static void MeshFromArrays(GLProgram* program, const BlendVertexInput* inputs, int inputCount,
                             const uint16_t* indices, int32_t indexCount, const char* className,
                             const char* operation);
};

}  // namespace ServiceEngine

#pragma once
// The steps that the colour-layer and image-layer blend filters share: program set-up,
// defines, texture binding and checks, the frame of every draw (target, optional GL
// blending, program, textures, uniforms) and the geometry of triangle meshes from buffers or
// client arrays. An image layer differs from a colour layer by its material texture.

#include <GLES3/gl32.h>

#include <cstdint>
#include <string>

#include "service/filter/GLBaseFilter.h"
#include "service/filter/GLBlendShaderText.h"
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
  // The first steps of a member's Initialize: the framebuffer-fetch decision, then the
  // program of `program` built with the member's defines. The information of `program`, or
  // null (logged with `className`) when there is no context or the program is not built; the
  // member then registers the program under the base's key.
  static const BlendProgramInfo* PrepareProgram(GLBaseFilter& filter, BlendProgram program,
                                                const char* className);
  // The define list of a member with `maskCount` masks and the given channel types;
  // `imageLayer` picks the blend-mode table.
  static std::string LayerDefines(const GLBaseFilter& filter, bool imageLayer, int32_t blendMode,
                                  bool refineMaterialColor, bool blendAlpha, int maskCount,
                                  int32_t maskChannelType, int32_t extraMaskChannelType);
  // Binds the source (without framebuffer fetch), the material (`withMaterial`) and
  // `maskCount` masks to consecutive units from 0.
  static void BindLayerTextures(GLBaseFilter& filter, bool withMaterial, int maskCount);
  // CheckTexture of a member: the source (without framebuffer fetch), then the material
  // (`withMaterial`) and `maskCount` masks, whose absence is logged as `missingMessage`.
  static bool CheckLayerTextures(const GLBaseFilter& filter, bool withMaterial, int maskCount,
                                 const char* className, const char* missingMessage);

  // The frame of every blend draw: stops when the filter cannot render or its target cannot
  // be bound (logged as "<className>::<operation>::BindFBO fail"); with `blendAlpha` GL
  // blending composites the output over the target around `draw` only.
  template <typename Draw>
  static void Run(GLBaseFilter& filter, bool blendAlpha, const char* className,
                  const char* operation, Draw&& draw) {
    if (!filter.BeginTargetDraw(className, operation)) return;
    if (blendAlpha) {
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    draw(filter.m_pRefProgram);
    if (blendAlpha) glDisable(GL_BLEND);
    filter.UnbindFBO();
  }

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

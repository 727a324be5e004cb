#pragma once
// What the colour-layer and image-layer blend filters share. Every member of either family
// draws one of the blend programs, and the program says the rest (colour or image layer, how
// many masks, the name the member logs under), so program set-up, defines, textures,
// uniforms, the frame of every draw and its geometry are written here once. `Family` is the
// family's base, which derives from this one: it holds the fields and gives the two things
// that differ, RefinesMaterialColor() and SetLayerUniforms(program), and the signatures of
// its mesh draws. The common base adds no virtual operation of its own.

#include <cstdint>
#include <string>

#include "service/filter/GLBaseFilter.h"
#include "service/filter/GLBlendShaderText.h"
#include "service/gl/GLProgram.h"

namespace ServiceEngine {

class GLElementBuffer;

template <typename Family>
class GLBlendLayerBaseFilter : public GLBaseFilter {
 public:
  ~GLBlendLayerBaseFilter() override;

  // The framebuffer-fetch decision, then the member's program built with its defines.
  bool Initialize() override;
  void FilterWholeCanvasToFBO() override;
  // The source (without framebuffer fetch), the material of an image layer and the masks,
  // to consecutive units from 0.
  void BindTextures() override;
  // The base's uniforms, then the family's.
  void SetUniforms(GLProgram* program) override;
  // The define list of a member without masks; the masked members add their channel types.
  std::string GetDefines() override;
  bool CheckTexture() override;

  // The canvas quad with positions, the material coordinate of an image layer, and the
  // coordinates of no, one or two masks.
  void ProcessWholeCanvasNormal(GLProgram* program) override;
  void ProcessWholeCanvasWithMask(GLProgram* program);
  void ProcessWholeCanvasWithTwoMask(GLProgram* program);

 protected:
  explicit GLBlendLayerBaseFilter(BlendProgram program);

  const BlendProgramInfo& LayerInfo() const;
  // The define list with the channel types of the member's masks.
  std::string BuildDefines(int32_t maskChannelType, int32_t extraMaskChannelType) const;

  // Mesh inputs come in the family's order: positions, the material coordinates of an image
  // layer, the mask and the extra-mask coordinates; a draw uses as many as it has masks.

  // Both FilterMeshTriGrid forms: the member's mesh inside the frame of a draw.
  void FilterMesh(const float* const* arrays, const uint16_t* indices, int32_t indexCount);
  void FilterMesh(GLVertexBufferObject* const* buffers, GLElementBuffer* elementBuffer);
  // The mesh routines with `maskCount` masks. A missing array or buffer skips the draw,
  // logged under the family base's name and the routine's.
  void DrawMesh(GLProgram* program, const float* const* arrays, int maskCount,
                const uint16_t* indices, int32_t indexCount);
  void DrawMesh(GLProgram* program, GLVertexBufferObject* const* buffers, int maskCount,
                GLElementBuffer* elementBuffer);

 private:
  Family& Self() { return static_cast<Family&>(*this); }
  const Family& Self() const { return static_cast<const Family&>(*this); }
  // Stops when the filter cannot render or its target cannot be bound (logged as
  // "<member>::<operation>::BindFBO fail"); with m_bBlendAlpha GL blending composites the
  // output over the target around `draw` only.
  template <typename Draw>
  void RunDraw(const char* operation, Draw&& draw);
  void DrawCanvas(GLProgram* program, int maskCount);
  // The attribute names of a draw with `maskCount` masks, in the family's input order.
  int InputNames(int maskCount, const char* (&names)[4]) const;

  const BlendProgram m_eLayerProgram;
};

// The parts of a member that depend only on its masks, for either family.

// One mask: its channel type.
template <typename LayerBase>
class GLBlendOneMaskMember : public LayerBase {
 public:
  std::string GetDefines() override { return this->BuildDefines(m_nMaskChannelType, 0); }

  int32_t m_nMaskChannelType = 0;  // key of the registry's channel-type table

 protected:
  using LayerBase::LayerBase;
};

// Two masks: the channel types of the mask and the extra mask.
template <typename LayerBase>
class GLBlendTwoMaskMember : public LayerBase {
 public:
  std::string GetDefines() override {
    return this->BuildDefines(m_nMaskChannelType, m_nExtraMaskChannelType);
  }

  int32_t m_nMaskChannelType = 0;
  int32_t m_nExtraMaskChannelType = 0;

 protected:
  using LayerBase::LayerBase;
};

// A ROI form of `Parent`: its program maps one mask coordinate through m_fMaskMatrix.
template <typename Parent>
class GLBlendRoiMember : public Parent {
 public:
  // The parent's uniforms, then the matrix as "u_mvpMaskMatrix": as it is stored for an
  // affine mapping (column order), transposed for a projective one (row order).
  void SetUniforms(GLProgram* program) override;

  float m_fMaskMatrix[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

 protected:
  using Parent::Parent;
};

template <typename Parent>
void GLBlendRoiMember<Parent>::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  Parent::SetUniforms(program);
  const BlendProgramInfo& info = this->LayerInfo();
  const BlendMaskMapping mapping = info.eMaskMapping != BlendMaskMapping::kPassThrough
                                       ? info.eMaskMapping
                                       : info.eExtraMaskMapping;
  program->SetUniformMatrix3fv(this->ShaderName("u_mvpMaskMatrix"), 1,
                               mapping == BlendMaskMapping::kProjective, m_fMaskMatrix);
}

}  // namespace ServiceEngine

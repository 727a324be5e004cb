#pragma once
// The image-layer blend filters: plain, with one mask (and its affine and face-parsing ROI
// forms, which map the mask coordinate), and with two masks (and its face-parsing ROI form,
// which maps the extra-mask coordinate).

#include <cstdint>
#include <string>

#include "service/filter/GLBlendImageLayerBaseFilter.h"

namespace ServiceEngine {

class GLBlendImageLayerFilter : public GLBlendImageLayerBaseFilter {
 public:
  GLBlendImageLayerFilter();
  ~GLBlendImageLayerFilter() override;

  bool Initialize() override;
  void FilterWholeCanvasToFBO() override;
  void BindTextures() override;
  void SetUniforms(GLProgram* program) override;
  std::string GetDefines() override;
  bool CheckTexture() override;
  void FilterMeshTriGrid(const float* positions, const float* materialCoords,
                         const float* maskCoords, const float* extraMaskCoords,
                         const uint16_t* indices, int32_t indexCount) override;
  void FilterMeshTriGrid(GLVertexBufferObject* positionBuffer, GLVertexBufferObject* materialBuffer,
                         GLVertexBufferObject* maskBuffer, GLVertexBufferObject* extraMaskBuffer,
                         GLElementBuffer* elementBuffer) override;
};

class GLBlendImageLayerWithMaskFilter : public GLBlendImageLayerBaseFilter {
 public:
  GLBlendImageLayerWithMaskFilter();
  ~GLBlendImageLayerWithMaskFilter() override;

  bool Initialize() override;
  void FilterWholeCanvasToFBO() override;
  void BindTextures() override;
  void SetUniforms(GLProgram* program) override;
  std::string GetDefines() override;
  bool CheckTexture() override;
  void FilterMeshTriGrid(const float* positions, const float* materialCoords,
                         const float* maskCoords, const float* extraMaskCoords,
                         const uint16_t* indices, int32_t indexCount) override;
  void FilterMeshTriGrid(GLVertexBufferObject* positionBuffer, GLVertexBufferObject* materialBuffer,
                         GLVertexBufferObject* maskBuffer, GLVertexBufferObject* extraMaskBuffer,
                         GLElementBuffer* elementBuffer) override;

  int32_t m_nMaskChannelType = 0;  // key of the registry's channel-type table
};

class GLBlendImageLayerWithTwoMaskFilter : public GLBlendImageLayerBaseFilter {
 public:
  GLBlendImageLayerWithTwoMaskFilter();
  ~GLBlendImageLayerWithTwoMaskFilter() override;

  bool Initialize() override;
  void FilterWholeCanvasToFBO() override;
  void BindTextures() override;
  void SetUniforms(GLProgram* program) override;
  std::string GetDefines() override;
  bool CheckTexture() override;
  void FilterMeshTriGrid(const float* positions, const float* materialCoords,
                         const float* maskCoords, const float* extraMaskCoords,
                         const uint16_t* indices, int32_t indexCount) override;
  void FilterMeshTriGrid(GLVertexBufferObject* positionBuffer, GLVertexBufferObject* materialBuffer,
                         GLVertexBufferObject* maskBuffer, GLVertexBufferObject* extraMaskBuffer,
                         GLElementBuffer* elementBuffer) override;

  int32_t m_nMaskChannelType = 0;
  int32_t m_nExtraMaskChannelType = 0;
};

class GLBlendImageLayerWithRoiMaskFilter : public GLBlendImageLayerWithMaskFilter {
 public:
  GLBlendImageLayerWithRoiMaskFilter();
  ~GLBlendImageLayerWithRoiMaskFilter() override;

  bool Initialize() override;
  // The family's uniforms, then the ROI matrix as it is stored.
  void SetUniforms(GLProgram* program) override;

  // Column order; only the first two rows matter: the mask coordinate is mapped affinely.
  float m_fMaskMatrix[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
};

class GLBlendImageLayerWithFaceParsingRoiMaskFilter : public GLBlendImageLayerWithMaskFilter {
 public:
  GLBlendImageLayerWithFaceParsingRoiMaskFilter();
  ~GLBlendImageLayerWithFaceParsingRoiMaskFilter() override;

  bool Initialize() override;
  // The family's uniforms, then the ROI matrix transposed.
  void SetUniforms(GLProgram* program) override;

  // Row order; maps the mask coordinate projectively.
  float m_fMaskMatrix[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
};

class GLBlendImageLayerWithFaceParsingRoiTwoMaskFilter : public GLBlendImageLayerWithTwoMaskFilter {
 public:
  GLBlendImageLayerWithFaceParsingRoiTwoMaskFilter();
  ~GLBlendImageLayerWithFaceParsingRoiTwoMaskFilter() override;

  bool Initialize() override;
  // The family's uniforms, then the ROI matrix transposed.
  void SetUniforms(GLProgram* program) override;

  // Row order; maps the extra-mask coordinate projectively.
  float m_fMaskMatrix[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
};

}  // namespace ServiceEngine

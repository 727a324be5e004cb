#pragma once
// The colour-layer blend filters: plain, weighted by one mask, by two masks, and by two masks
// of which the extra one is a face-parsing mask reached through a projective ROI matrix.

#include <cstdint>
#include <string>

#include "service/filter/GLBlendColorLayerBaseFilter.h"

namespace ServiceEngine {

class GLBlendColorLayerFilter : public GLBlendColorLayerBaseFilter {
 public:
  GLBlendColorLayerFilter();
  ~GLBlendColorLayerFilter() override;

  bool Initialize() override;
  void FilterWholeCanvasToFBO() override;
  void BindTextures() override;
  void SetUniforms(GLProgram* program) override;
  std::string GetDefines() override;
  bool CheckTexture() override;
  void FilterMeshTriGrid(const float* positions, const float* maskCoords,
                         const float* extraMaskCoords, const uint16_t* indices,
                         int32_t indexCount) override;
  void FilterMeshTriGrid(GLVertexBufferObject* positionBuffer, GLVertexBufferObject* maskBuffer,
                         GLVertexBufferObject* extraMaskBuffer,
                         GLElementBuffer* elementBuffer) override;
};

class GLBlendColorLayerWithMaskFilter : public GLBlendColorLayerBaseFilter {
 public:
  GLBlendColorLayerWithMaskFilter();
  ~GLBlendColorLayerWithMaskFilter() override;

  bool Initialize() override;
  void FilterWholeCanvasToFBO() override;
  void BindTextures() override;
  void SetUniforms(GLProgram* program) override;
  std::string GetDefines() override;
  bool CheckTexture() override;
  void FilterMeshTriGrid(const float* positions, const float* maskCoords,
                         const float* extraMaskCoords, const uint16_t* indices,
                         int32_t indexCount) override;
  void FilterMeshTriGrid(GLVertexBufferObject* positionBuffer, GLVertexBufferObject* maskBuffer,
                         GLVertexBufferObject* extraMaskBuffer,
                         GLElementBuffer* elementBuffer) override;

  int32_t m_nMaskChannelType = 0;  // key of the registry's channel-type table
};

class GLBlendColorLayerWithTwoMaskFilter : public GLBlendColorLayerBaseFilter {
 public:
  GLBlendColorLayerWithTwoMaskFilter();
  ~GLBlendColorLayerWithTwoMaskFilter() override;

  bool Initialize() override;
  void FilterWholeCanvasToFBO() override;
  void BindTextures() override;
  void SetUniforms(GLProgram* program) override;
  std::string GetDefines() override;
  bool CheckTexture() override;
  void FilterMeshTriGrid(const float* positions, const float* maskCoords,
                         const float* extraMaskCoords, const uint16_t* indices,
                         int32_t indexCount) override;
  void FilterMeshTriGrid(GLVertexBufferObject* positionBuffer, GLVertexBufferObject* maskBuffer,
                         GLVertexBufferObject* extraMaskBuffer,
                         GLElementBuffer* elementBuffer) override;

  int32_t m_nMaskChannelType = 0;
  int32_t m_nExtraMaskChannelType = 0;
};

class GLBlendColorLayerWithTwoMaskFilterWithRoiFaceParsing
    : public GLBlendColorLayerWithTwoMaskFilter {
 public:
  GLBlendColorLayerWithTwoMaskFilterWithRoiFaceParsing();
  ~GLBlendColorLayerWithTwoMaskFilterWithRoiFaceParsing() override;

  bool Initialize() override;
  // The family's uniforms, then the ROI matrix.
  void SetUniforms(GLProgram* program) override;

  // Row order; maps the extra-mask coordinate projectively into the face-parsing mask.
  float m_fMaskMatrix[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
};

}  // namespace ServiceEngine

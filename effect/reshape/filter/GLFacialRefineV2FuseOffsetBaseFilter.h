#pragma once
// Adds one part's offset image (material slot 0), scaled by a strength, into a running sum of
// packed offsets (source slot 0) over a rectangle of the face canvas. The rectangle's pixels
// read the sum at their own canvas position and the part image across the whole image (roi
// coordinates 0..1); the three subclasses differ in how the strength is split.
//
//   filter.SetCanvasSize(280, 280);
//   filter.BindSource(sumSoFar, 0);
//   filter.BindMaterial(partImage, 0);
//   filter.m_fDegree = strength;
//   filter.FilterRoiToFBO(x, y, width, height);   // into the bound target or the filter's own

#include <cstdint>
#include <memory>
#include <string>

#include "service/filter/GLBaseFilter.h"

namespace EffectEngine {

class GLFacialRefineV2FuseOffsetBaseFilter : public ServiceEngine::GLBaseFilter {
 public:
  GLFacialRefineV2FuseOffsetBaseFilter();
  ~GLFacialRefineV2FuseOffsetBaseFilter() override;

  // Each subclass registers its own program.
  bool Initialize() override = 0;
  // The sum so far on unit 0, the part image on unit 1.
  void BindTextures() override;
  // The projection and both expand factors; the subclasses add their strengths.
  void SetUniforms(ServiceEngine::GLProgram* program) override;
  // The programs have no variants.
  std::string GetDefines() override;
  // Both the sum and the part image.
  bool CheckTexture() override;

  // One strip over the canvas rectangle (x, y, width, height) in canvas pixels; outside it the
  // target keeps what it held. A non-finite rectangle is not drawn.
  void FilterRoiToFBO(float x, float y, float width, float height);

  float m_fExpandFactor = 8.0f;
  float m_fInvExpandFactor = 0.125f;
  float m_fDegree = 0.0f;
  // Positions, canvas coordinates and roi coordinates of the strip, 32 bytes each; made on the
  // first draw and rewritten by each.
  std::shared_ptr<ServiceEngine::GLVertexBufferObject> m_pRectangleBuffer;

 protected:
  // The common part of Initialize: the context check (logged under `className`), the expand
  // factor of the global state and the program of `programKey` from the shared vertex text
  // and the fragment text `fragmentShader` (file id `fragmentId`).
  bool InitializeFuseProgram(const char* className, const char* programKey, uint32_t fragmentId,
                             const char* fragmentShader);
};

}  // namespace EffectEngine

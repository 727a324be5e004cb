#pragma once
// What the two bright-eye filters share: the optional extra mask (a face-parsing or
// segmentation texture whose channel a define chooses, read at its own coordinates or, with
// the ROI flag, at the frame point mapped through the mask matrix), the sampling intervals,
// the quad draw of one eye through a vertex buffer of the filter's own, and the eye boxes of a
// face on the frame.
//
//   filter.m_pServiceContextRef = context;
//   filter.m_nExtraMaskChannel = 1;  // optional, read at Initialize
//   filter.Initialize();
//   per eye: filter.SetCanvasSize(w, h); bind textures; filter.FilterToFBO(pos, mask, extra);
//
// Positions are in the projection space (frame pixels), texture coordinates in 0..1; each
// argument of the draw is a strip of four vertices, two floats each.

#include <cstdint>
#include <memory>
#include <string>

#include "core/Rect.h"
#include "service/filter/GLBaseFilter.h"

namespace ServiceEngine {
class Face2DInfo;
class GLVertexBufferObject;
}  // namespace ServiceEngine

namespace EffectEngine {

class GLBrightEyeProcessBaseFilter : public ServiceEngine::GLBaseFilter {
 public:
  GLBrightEyeProcessBaseFilter();
  ~GLBrightEyeProcessBaseFilter() override;

  // Empty without the extra mask; else "EXTRA_MASK_" and the channel type's name ("" for an
  // index the program service's table lacks).
  std::string GetDefines() override;

  // One eye quad into the bound target. `extraMaskTexcoords` is read only with the extra mask
  // and without the ROI flag. A quad that covers no area, or has a coordinate that is not
  // finite, is not drawn.
  void FilterToFBO(const float* positions, const float* maskTexcoords,
                   const float* extraMaskTexcoords);

  // The eye's box on a width x height frame from the face's dense points (x, y, width,
  // height), rounded half away from zero and clamped to the frame; a width or height of 0
  // covers no pixel and is not drawn.
  static LVCore::Rect_<float> GetLeftEyeRect(const ServiceEngine::Face2DInfo* face, int width,
                                             int height);
  static LVCore::Rect_<float> GetRightEyeRect(const ServiceEngine::Face2DInfo* face, int width,
                                              int height);

  float m_fHorizontalInterval = 1.0f;  // pixels; sent divided by the canvas width
  float m_fVerticalInterval = 1.0f;    // pixels; sent divided by the canvas height
  bool m_bUseExtraMask = false;        // set by Initialize
  bool m_bUseRoiExtraMask = false;     // extra mask addressed through m_fMaskMatrix
  // Row order: the frame point (0..1, homogeneous) to extra-mask coordinates.
  float m_fMaskMatrix[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  int32_t m_nExtraMaskChannel = -1;  // channel-type index; -1 is no extra mask
  std::shared_ptr<ServiceEngine::GLVertexBufferObject> m_pVertexBuffer;  // made on first draw

 protected:
  // The registration of Initialize: `m_bUseExtraMask` from the channel, the program under
  // `filterKey` from the built-in texts named (the fragment text after the extra-mask channel
  // selector EXTRA_MASK_VALUE(t)) or, with the shader-name switch, from the files of the two
  // ids. False, logged by the registry, on failure.
  bool RegisterBrightEyeProgram(const char* filterKey, uint32_t vertexId, uint32_t fragmentId,
                                const char* vertexShader, const char* fragmentShader);
  // Set by a subclass's Initialize when its program reads the extra mask at its own
  // coordinates although the ROI flag is set: the draw then maps the quad's frame points
  // through the mask matrix itself (exact for an affine matrix).
  bool m_bMapExtraMaskOnCpu = false;

  // Four vertices from the filter's buffer: positions at byte 0, mask coordinates at 32.
  void RenderNormal(const float* positions, const float* maskTexcoords);
  // The same with extra-mask coordinates at 64, unless the program maps them itself.
  void RenderWithExtraMask(const float* positions, const float* maskTexcoords,
                           const float* extraMaskTexcoords);

 private:
  // Draws the strip with `names[i]` fed from `arrays[i]` (eight floats each) for the first
  // `fed` of `count` arrays, all of them stored in the filter's buffer of count x 32 bytes
  // (a null array leaves its part unwritten); from client memory when no buffer can be made.
  void DrawQuad(const char* const* names, const float* const* arrays, int fed, int count);
};

}  // namespace EffectEngine

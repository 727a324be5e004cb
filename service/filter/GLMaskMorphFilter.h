#pragma once
// Erodes or dilates the red channel of a mask with a nearly circular element of radius four
// steps (rows 0, +-1, +-2, +-3, +-4 of half-widths 4, 3, 3, 1, 0), in two passes of nine
// reads: the horizontal pass packs the extremes over half-widths 0, 1, 3 and 4 into the
// channels of an RGBA intermediate, the vertical pass combines them. The result is written to
// all four channels. Uses two programs of its own, not the base's program member.

#include <memory>
#include <string>

#include "service/filter/GLBaseFilter.h"

namespace ServiceEngine {

class GLMaskMorphFilter : public GLBaseFilter {
 public:
  GLMaskMorphFilter();
  ~GLMaskMorphFilter() override;

  bool Initialize() override;
  void FilterWholeCanvasToFBO() override;
  // "ENABLE_DILATE" for dilation, empty for erosion.
  std::string GetDefines() override;
  bool CheckTexture() override;

  bool m_bEnableDilate = true;  // takes effect at the next Initialize
  float m_fHorRadius = 0.0f;    // texture coordinates; four taps a quarter of it apart
  float m_fVerRadius = 0.0f;
  GLProgram* m_pHorProgram = nullptr;  // owned by the program registry
  GLProgram* m_pVerProgram = nullptr;
  std::shared_ptr<GLFrameBufferObject> m_pMiddleFbo;

 private:
  void DrawPass(GLProgram* program, GLTexture* source, const char* offsetName, float offset);
};

}  // namespace ServiceEngine

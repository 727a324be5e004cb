#pragma once
// Copies the colour and writes its luma (0.2989 r + 0.587 g + 0.114 b) into alpha, over the
// whole canvas (a clip-space quad). With framebuffer fetch it works in place on the bound
// target and needs no source; otherwise source slot 0 is the image.

#include <string>

#include "service/filter/GLBaseFilter.h"

namespace ServiceEngine {

class GLLumaToAlphaFilter : public GLBaseFilter {
 public:
  GLLumaToAlphaFilter();
  ~GLLumaToAlphaFilter() override;

  // Decides framebuffer fetch (until the next Initialize) and registers that program.
  bool Initialize() override;
  // Logged as "GLLumaToAlphaFilter::Warp::BindFBO fail" when the target cannot be bound.
  void FilterWholeCanvasToFBO() override;
  // Source 0 on unit 0, only without fetch.
  void BindTextures() override;
  // The GPU's fetch define while fetch is in use, else none.
  std::string GetDefines() override;
  // Source 0 unless fetch is in use.
  bool CheckTexture() override;
};

}  // namespace ServiceEngine

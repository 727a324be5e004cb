#pragma once
// Inverts an image: every pixel of source slot 0 becomes (1 - r, 1 - g, 1 - b, 1). Used to
// turn a skin mask into a mask of everything but the skin.

#include "service/filter/GLBaseFilter.h"

namespace ServiceEngine {

class GLImageInvertFilter : public GLBaseFilter {
 public:
  GLImageInvertFilter();
  ~GLImageInvertFilter() override;

  // Needs a service context; registers the program "IMAGE_INVERT".
  bool Initialize() override;
  // The whole canvas into the bound target; logs "GLImageInvertFilter::FilterWholeCanvasToFBO::
  // BindFBO fail" and draws nothing when the target cannot be bound.
  void FilterWholeCanvasToFBO() override;
};

}  // namespace ServiceEngine

#include "effect/smoothing/WholeFrameDraw.h"

#include "service/filter/GLBaseFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"

namespace EffectEngine {

bool DrawWholeFrame(ServiceEngine::GLBaseFilter& filter, ServiceEngine::GLDoubleBuffer& frame) {
  filter.m_bExternalFBO = true;
  if (filter.m_bUseFBOFetch) {
    if (!filter.IsEnableRender() || !frame.BindFront()) return false;
    filter.FilterWholeCanvasToFBO();
    frame.UnbindFront();
    return true;
  }
  ServiceEngine::GLTexture* front = frame.m_bFrontBound && frame.m_pFrontFBO != nullptr
                                        ? frame.m_pFrontFBO->GetTexture()
                                        : nullptr;
  filter.BindSource(front, 0);
  if (!filter.IsEnableRender() || !frame.BindBack()) return false;
  filter.FilterWholeCanvasToFBO();
  frame.UnbindBack();
  frame.Swap();
  return true;
}

}  // namespace EffectEngine

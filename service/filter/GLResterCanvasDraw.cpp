#include "service/filter/GLResterCanvasDraw.h"

#include "config/log/Log.h"
#include "service/filter/GLBaseFilter.h"
#include "service/gl/GLProgram.h"

namespace ServiceEngine {

void FilterWholeCanvasRester(GLBaseFilter& filter, const char* className) {
  if (!filter.IsEnableRender()) return;
  if (!filter.BindFBO()) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::BindFBO fail", className, "FilterWholeCanvasToFBO");
    return;
  }
  glViewport(0, 0, filter.m_nCanvasWidth, filter.m_nCanvasHeight);
  glUseProgram(filter.m_pRefProgram->m_nProgramHandle);
  filter.BindTextures();
  filter.SetUniforms(filter.m_pRefProgram);
  filter.ProcessWholeCanvasRester(filter.m_pRefProgram);
  filter.UnbindFBO();
}

}  // namespace ServiceEngine

/*
 * Runs one whole-canvas draw on a filter: once BeginTargetDraw succeeds, the clip-space geometry
 * is drawn with m_pRefProgram and the target is unbound; otherwise nothing further runs.
 */
#include "service/filter/GLResterCanvasDraw.h"

#include "config/log/Log.h"
#include "service/filter/GLBaseFilter.h"
#include "service/gl/GLProgram.h"

namespace ServiceEngine {

void FilterWholeCanvasRester(GLBaseFilter& filter, const char* className, const char* operation) {
  if (!filter.BeginTargetDraw(className, operation)) return;
  filter.ProcessWholeCanvasRester(filter.m_pRefProgram);
  filter.UnbindFBO();
}

}  // namespace ServiceEngine

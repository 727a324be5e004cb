/*
 * Draws source slot 0 over the whole canvas with a fragment stage that inverts the colour.
 * Initialize registers the program and must succeed before a draw; the quad comes from the
 * inherited ProcessWholeCanvasNormal.
 */
#include "service/filter/GLImageInvertFilter.h"

#include "service/gl/GLProgram.h"

namespace ServiceEngine {

namespace {

// The copy filter's vertex stage and the invert fragment stage.
constexpr uint32_t kVertexId = 1120721932u;
constexpr uint32_t kFragmentId = 1597241168u;

}  // namespace

GLImageInvertFilter::GLImageInvertFilter() = default;

GLImageInvertFilter::~GLImageInvertFilter() = default;

bool GLImageInvertFilter::Initialize() {
  if (!HasServiceContext("GLImageInvertFilter")) return false;
  m_pRefProgram = RegisterProgram("IMAGE_INVERT", kVertexId, kFragmentId, "Base_vertex",
                                  "ImageInvert_fragment");
  return m_pRefProgram != nullptr;
}

void GLImageInvertFilter::FilterWholeCanvasToFBO() {
  // Returning here also skips UnbindFBO, which belongs to a draw that has begun.
  if (!BeginTargetDraw("GLImageInvertFilter", "FilterWholeCanvasToFBO")) return;
  ProcessWholeCanvasNormal(m_pRefProgram);
  UnbindFBO();
}

}  // namespace ServiceEngine

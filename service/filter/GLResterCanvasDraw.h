#pragma once
// The whole-canvas draw of the filters whose programs take a clip-space quad: the base's
// draw skeleton with its rester geometry in place of the canvas-pixel quad.

namespace ServiceEngine {

class GLBaseFilter;

// Checks, binds the target (logging "<className>::<operation>::BindFBO fail" when it cannot),
// draws the clip-space quad with the filter's textures and uniforms, unbinds. The affine warp
// filters draw under the operation name "Warp".
void FilterWholeCanvasRester(GLBaseFilter& filter, const char* className,
                             const char* operation = "FilterWholeCanvasToFBO");

}  // namespace ServiceEngine

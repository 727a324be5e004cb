#pragma once
// The draw of the affine warp filters: the base's whole-canvas skeleton with the clip-space
// quad, under the operation name "Warp".

namespace ServiceEngine {

class GLBaseFilter;

// Checks, binds the target (logging "<className>::Warp::BindFBO fail" when it cannot), draws
// the clip-space quad with the filter's textures and uniforms, unbinds.
void WarpWholeCanvasRester(GLBaseFilter& filter, const char* className);

}  // namespace ServiceEngine

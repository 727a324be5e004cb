#pragma once
// Steps the reshape cells share: their warp filters for the frame and for the UV map, whether
// the UV map takes their draws, its refresh when a degree changes, a transparent clear and the
// index upload of a warp mesh.

#include <GLES3/gl32.h>

#include <cstdint>
#include <memory>

#include "effect/engine/CellFilterSupport.h"
#include "service/gl/GLElementBuffer.h"

namespace ServiceEngine {
class GLFrameBufferObject;
class GLResourceService;
class ServiceContext;
}  // namespace ServiceEngine

namespace EffectEngine {

// A warp filter that draws into the frame, reading with the cell's choice of the Catmull-Rom
// kernel and of edge protection; null when it cannot initialise.
template <class Filter>
std::shared_ptr<Filter> MakeFrameWarpFilter(ServiceEngine::ServiceContext* context,
                                            bool forceDisableFetch, bool catMullRom,
                                            bool edgeProtection) {
  return MakeInitializedFilter<Filter>(context, forceDisableFetch, [&](Filter& filter) {
    filter.SetCatMullRomSample(catMullRom);
    filter.m_bEdgeSuppression = edgeProtection;
  });
}

// A warp filter that draws into the UV map's canvas: bilinear reads of the map in its UV-map
// mode; null when it cannot initialise.
template <class Filter>
std::shared_ptr<Filter> MakeUVMapWarpFilter(ServiceEngine::ServiceContext* context,
                                            bool forceDisableFetch, bool edgeProtection) {
  return MakeInitializedFilter<Filter>(context, forceDisableFetch, [&](Filter& filter) {
    filter.SetCatMullRomSample(false);
    filter.m_bUVMap = true;
    filter.m_bEdgeSuppression = edgeProtection;
  });
}

// The UV map is switched on, set up and holds a frame: a reshape cell then draws into its
// canvas instead of the frame.
bool IsReshapeUVMapActive(const ServiceEngine::ServiceContext* context);

// A changed degree makes the UV map redraw, unless the cell keeps out of it.
void InvalidateReshapeUVMap(ServiceEngine::ServiceContext* context, bool forceDisableUVMap);

// `fbo` cleared to transparent black over its whole size; frame buffer 0 is bound afterwards.
void ClearToTransparent(ServiceEngine::GLFrameBufferObject* fbo);

// Uploads `count` indices into `buffer`: in place when it holds the same count, else into a
// new one of pool `type`. The element array binding is left as it was.
bool StoreMeshIndices(ServiceEngine::GLResourceService* resources,
                      std::shared_ptr<ServiceEngine::GLElementBuffer>& buffer,
                      ServiceEngine::ElementBufferType type, const uint16_t* indices,
                      int32_t count, GLenum usage);

}  // namespace EffectEngine

#pragma once
// The per-face strength map of the texture retouch cells that weight the retouch by face:
// a buffer cleared to the level outside the faces, with each face's own degree filled over
// its face region (the 168-index face fan of the 2D face template over the face's dense
// points), read by the process filter as its mask.

#include <cstdint>
#include <memory>

namespace ServiceEngine {
class GLElementBuffer;
class GLFrameBufferObject;
class GLSingleLabelFilter;
class ServiceContext;
}  // namespace ServiceEngine

namespace EffectEngine {

class DegreeParam;

// The face fan triangle count and its index count.
constexpr int kFaceFanIndexCount = 168;

// An element buffer (type 1) holding the 2D face template's face fan; null without a resource
// service, a loaded template or a GL name.
std::shared_ptr<ServiceEngine::GLElementBuffer> MakeFaceFanIndexBuffer(
    ServiceEngine::ServiceContext* context);

// Clears `target` to (level, level, level, 1), then draws every face of the 2D face service
// whose degree is not `level` (all of them unless `skipFacesAtLevel`) in its degree. Face
// positions are frame pixels of a frameWidth x frameHeight frame.
void DrawFaceStrengthMap(ServiceEngine::ServiceContext* context,
                         ServiceEngine::GLSingleLabelFilter& label,
                         ServiceEngine::GLElementBuffer& faceIndices, const DegreeParam& degree,
                         ServiceEngine::GLFrameBufferObject& target, int32_t frameWidth,
                         int32_t frameHeight, float level, bool skipFacesAtLevel);

}  // namespace EffectEngine

#pragma once
// The common part of the per-frame face-part point infos: the positions of one mesh's
// vertices on one face, in image pixels, in the vertex order of its mesh-buffer info, in two
// dynamic buffers (pixels and pixels divided by the image size) with their region of interest.
//
// How a derived info updates, by convention:
//   void Update(landmarks, count, ..., int width, int height, const XMeshBufferInfo* mesh,
//               uint8_t* scratch):
//     if (!NeedsUpdate()) return;
//     ... compute the n positions; on failure return (m_bUpdated stays false) ...
//     UploadPositions(points, n, width, height);
// The owner clears m_bUpdated at the start of each frame, so a second update in one frame
// uploads nothing.

#include <cstdint>
#include <memory>

#include "core/Rect.h"
#include "core/Vector2.h"
#include "service/gl/GLVertexBufferObject.h"

namespace ServiceEngine {

class GLResourceService;

// Region of interest of `count` points in a width x height image: the bounds widened by half
// a pixel, floored and ceiled, clamped to [0, width - 1] and [0, height - 1], written to roi as
// (x, y, width, height). False (roi untouched) for no points or an empty image.
bool MakeRoiRect(const LVCore::Vector2* points, int count, int width, int height, float roi[4]);

// The integer bounds of the four corners of `rect` mapped by the 2 x 3 affine matrix
// (x' = m[0] x + m[1] y + m[2], y' = m[3] x + m[4] y + m[5]), scaled by (sx, sy) and truncated.
LVCore::Rect_<int> TransformRectBounds(const LVCore::Rect_<int>& rect, const float matrix[6],
                                       float sx, float sy);

class FacePartPointInfo {
 public:
  // Makes both position buffers (isolated objects of `resources`, or plain new ones when it is
  // null) with the given layout values; valid when both have a GL name.
  FacePartPointInfo(GLResourceService* resources, VertexBufferObjectType positionLayout,
                    VertexBufferObjectType normalizedLayout);
  virtual ~FacePartPointInfo();

  FacePartPointInfo(const FacePartPointInfo&) = delete;
  FacePartPointInfo& operator=(const FacePartPointInfo&) = delete;

  GLVertexBufferObject* GetPositionBuffer() const { return m_pPositionBuffer.get(); }
  GLVertexBufferObject* GetNormalizedPositionBuffer() const { return m_pNormalizedBuffer.get(); }

  bool m_bUpdated = false;
  bool m_bValid = false;
  float m_aRoi[4] = {};  // x, y, width, height in image pixels
  int32_t m_nPointCount = 0;

 protected:
  // False when this frame needs no upload: the info is invalid (m_bUpdated is then cleared) or
  // already updated.
  bool NeedsUpdate();
  // Uploads the positions and the normalised positions (FillData(8n, ..., 8, n, 1,
  // GL_DYNAMIC_DRAW)), makes the region of interest and sets m_bUpdated. False with nothing
  // set for a null or empty point array or an empty image.
  bool UploadPositions(const LVCore::Vector2* points, int n, int width, int height);

  std::shared_ptr<GLVertexBufferObject> m_pPositionBuffer;
  std::shared_ptr<GLVertexBufferObject> m_pNormalizedBuffer;
};

}  // namespace ServiceEngine

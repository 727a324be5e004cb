/*
 * Builds a greyscale map whose brightness is the retouch degree: a base level everywhere,
 * overdrawn face by face with that face's degree. MakeFaceFanIndexBuffer uploads the template's
 * triangles once, and DrawFaceStrengthMap then uses that buffer for each face's dense points. The
 * caller owns the index buffer, the label filter and the target, and passes them in on every draw.
 */
#include "effect/retouch/EffectRetouchTextureStrengthMap.h"

#include <GLES3/gl32.h>

#include "effect/engine/DegreeParam.h"
#include "service/core/Face2DService.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"
#include "service/face/ModelFace2D.h"
#include "service/filter/GLSingleLabelFilter.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"

namespace EffectEngine {

namespace {

constexpr ServiceEngine::ElementBufferType kFaceFanBufferType = 1;

// 168 indices stand for 56 triangles; a template with another count must fail here, because
// m_nCount is set from the constant while the upload takes its size from the table.
static_assert(kFaceFanIndexCount == 3 * ServiceEngine::ModelFace2D::kFaceFanTriangleCount,
              "three indices a triangle");

}  // namespace

std::shared_ptr<ServiceEngine::GLElementBuffer> MakeFaceFanIndexBuffer(
    ServiceEngine::ServiceContext* context) {
  if (context == nullptr) return nullptr;
  ServiceEngine::GLResourceService* resources = context->GetGLResourceService();
  ServiceEngine::Face2DService* faces = context->GetFace2DService();
  if (resources == nullptr || faces == nullptr || faces->m_pModelFace2D == nullptr) return nullptr;
  std::shared_ptr<ServiceEngine::GLElementBuffer> buffer =
      resources->GenIsolateEboAsSharedPtr(kFaceFanBufferType);
  if (buffer == nullptr || buffer->m_nEboId == 0) return nullptr;
  // Kept as a reference so that sizeof(fan) is the byte size of the whole table; through a pointer
  // it would be the size of the pointer.
  const auto& fan = faces->m_pModelFace2D->m_aFaceFanTriangles;
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer->m_nEboId);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(fan), &fan[0][0], GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  buffer->m_nSize = static_cast<int64_t>(sizeof(fan));
  buffer->m_nCount = kFaceFanIndexCount;
  buffer->m_nUsage = GL_STATIC_DRAW;
  return buffer;
}

void DrawFaceStrengthMap(ServiceEngine::ServiceContext* context,
                         ServiceEngine::GLSingleLabelFilter& label,
                         ServiceEngine::GLElementBuffer& faceIndices, const DegreeParam& degree,
                         ServiceEngine::GLFrameBufferObject& target, int32_t frameWidth,
                         int32_t frameHeight, float level, bool skipFacesAtLevel) {
  if (!target.Bind()) return;
  // Clearing comes before the face lookup, so without a face service or faces the map still holds
  // the level all over.
  glClearColor(level, level, level, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ServiceEngine::Face2DService* faces = context != nullptr ? context->GetFace2DService() : nullptr;
  if (faces == nullptr) return;
  // The map was cleared above; each face adds its region on top.
  label.m_bClearTarget = false;
  label.m_bExternalFBO = true;
  for (int32_t i = 0; i < faces->m_nFaceCount; ++i) {
    ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
    if (face == nullptr) continue;
    const float f = degree.GetFaceDegree(face);
    // The compare is exact. At level 0.4 a face of the same 0.4 is skipped, and where it overlaps
    // a face drawn earlier, the earlier value stays.
    if (skipFacesAtLevel && f == level) continue;
    // The fan indexes the full set of dense points, so a face with fewer would be read past its
    // end.
    if (face->m_nDensePointCount < ServiceEngine::Face2DInfo::kDensePointCount) continue;
    label.SetCanvasSize(target.m_nWidth, target.m_nHeight);
    label.SetProjectionSize(frameWidth, frameHeight);
    label.m_fColor[0] = f;
    label.m_fColor[1] = f;
    label.m_fColor[2] = f;
    label.m_fColor[3] = 1.0f;
    // Bound again for each face, so that the draw does not rely on what the previous one left
    // bound.
    target.Bind();
    label.FilterMeshTriGrid(face->GetDensePointBuffer(), &faceIndices);
  }
}

}  // namespace EffectEngine

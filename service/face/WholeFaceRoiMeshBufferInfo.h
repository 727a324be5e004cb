#pragma once
// The template's triangle mesh cut to a rectangle of interest: every one of the 414 template
// points mapped into the rectangle's unit square (the texture coordinates of a material
// painted over that rectangle), and the triangles that touch the rectangle. Drawn with a
// face's dense points as positions it puts the rectangle's material onto the face.
//
//   WholeFaceRoiMeshBufferInfo mesh;
//   face->m_nMode = 1;                                  // the caller picks the template
//   mesh.Build(face, {360, 792, 292, 132}, scratch, false, 0);   // once; later calls keep it
//   LVCore::Rect_<float> pixels = mesh.GetRoiRect(info);         // per face and frame

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Rect.h"
#include "core/Vector2.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLVertexBufferObject.h"

namespace ServiceEngine {

class Face2DInfo;
class GLResourceService;
class ModelFace2D;

class WholeFaceRoiMeshBufferInfo {
 public:
  // Layout value of the texture-coordinate buffer, and the value the element buffer is
  // created with.
  static constexpr VertexBufferObjectType kVertexLayout = 8;
  static constexpr ElementBufferType kElementType = 1;

  // Which part of the rectangle keeps triangles: the whole, the right half (centre line to
  // the right edge) or the left half (left edge to the centre line).
  enum Half : int32_t { kWholeRect = 0, kRightHalf = 1, kLeftHalf = 2 };

  // Buffers are isolated objects of `resources` when given, else made directly.
  explicit WholeFaceRoiMeshBufferInfo(GLResourceService* resources = nullptr);
  virtual ~WholeFaceRoiMeshBufferInfo();

  WholeFaceRoiMeshBufferInfo(const WholeFaceRoiMeshBufferInfo&) = delete;
  WholeFaceRoiMeshBufferInfo& operator=(const WholeFaceRoiMeshBufferInfo&) = delete;

  // `roi` in template pixels of the template's current mode; `scratch` is the global state's
  // scratch block. True at once when already built. False without a template or scratch
  // block, and, with a log line, for an empty or non-finite rectangle, a `half` other than
  // 0, 1 or 2, or a buffer that GL gave no name.
  bool Build(ModelFace2D* face, const LVCore::Rect_<float>& roi, uint8_t* scratch,
             bool excludeMouth, int half);

  // The pixel rectangle on the face that the kept triangles' vertices cover, padded by half a
  // pixel, rounded outwards and cut to the face's dense box; (0, 0, 0, 0) when nothing was
  // kept or the face has no dense points.
  LVCore::Rect_<float> GetRoiRect(const Face2DInfo* faceInfo) const;

  bool IsBuilt() const { return m_bBuilt; }
  // Null before Build.
  GLVertexBufferObject* GetVertexBuffer() const { return m_pVertexBuffer.get(); }
  GLElementBuffer* GetElementBuffer() const { return m_pElementBuffer.get(); }
  int GetIndexCount() const { return m_pElementBuffer ? m_pElementBuffer->m_nCount : 0; }
  // The kept index list with runs of equal neighbours collapsed: the vertices GetRoiRect
  // measures, not a triangle list.
  const std::vector<uint16_t>& GetIndexCopy() const { return m_vecIndexCopy; }

 private:
  GLResourceService* m_pResources = nullptr;  // not owned
  std::shared_ptr<GLVertexBufferObject> m_pVertexBuffer;
  std::shared_ptr<GLElementBuffer> m_pElementBuffer;
  std::vector<uint16_t> m_vecIndexCopy;
  bool m_bBuilt = false;
};

}  // namespace ServiceEngine

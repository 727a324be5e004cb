#pragma once
// The common part of the static face-part meshes (lipstick, brows, eyes, lashes, pupil, neck,
// face refine): one buffer of texture coordinates in the template canvas and up to two
// element buffers of 16-bit triangle indices. A mesh is built once, on first use, and never
// changes; the matching point info gives the per-frame positions of the same vertices in the
// same order.
//
// How a derived info builds, by convention:
//   bool Build(ModelFace2D* face, uint8_t* scratch, ...):
//     if (m_bBuilt) return true;
//     if (face == nullptr || scratch == nullptr) return false;     // silently
//     ... compute the texture coordinates ...
//     if (!UploadTexCoords(uv, n) || !UploadIndices(0, list, count)) return false;
//     m_bBuilt = true;                                             // only after every upload
//     return true;
// `scratch` is the global state's scratch block (GlobalStateService::kScratchBlockSize bytes);
// ScratchPoints gives typed room in it. Buffers are made on first upload: isolated objects of
// the resource service given at construction, or plain new objects when it is null.

#include <GLES3/gl32.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/Vector2.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLVertexBufferObject.h"

namespace ServiceEngine {

class GLResourceService;

// Layout value of a mesh's texture-coordinate buffer.
constexpr VertexBufferObjectType kFacePartTexCoordLayout = 8;

// A new buffer that is in no pool: from `resources` when given, else made directly.
std::shared_ptr<GLVertexBufferObject> MakeFacePartVertexBuffer(GLResourceService* resources,
                                                               VertexBufferObjectType layout);
std::shared_ptr<GLElementBuffer> MakeFacePartElementBuffer(GLResourceService* resources);

// `count` points at point offset `first` of the scratch block, zeroed; null when the scratch
// is null or the range does not fit in the block.
LVCore::Vector2* ScratchPoints(uint8_t* scratch, int first, int count);

class FacePartMeshBufferInfo {
 public:
  static constexpr int kMaxIndexLists = 2;

  explicit FacePartMeshBufferInfo(GLResourceService* resources = nullptr);
  virtual ~FacePartMeshBufferInfo();

  FacePartMeshBufferInfo(const FacePartMeshBufferInfo&) = delete;
  FacePartMeshBufferInfo& operator=(const FacePartMeshBufferInfo&) = delete;

  bool IsBuilt() const { return m_bBuilt; }
  // Null until the first upload.
  GLVertexBufferObject* GetTexCoordBuffer() const { return m_pTexCoordBuffer.get(); }
  // Null for a slot outside [0, kMaxIndexLists) or never uploaded.
  GLElementBuffer* GetIndexBuffer(int slot = 0) const;
  int GetVertexCount() const { return m_nVertexCount; }
  int GetIndexCount(int slot = 0) const;

 protected:
  // FillData(8n, uv, 8, n, 1, GL_STATIC_DRAW) on the texture buffer; false (nothing stored)
  // for a null or empty array, or when the buffer has no GL name.
  bool UploadTexCoords(const LVCore::Vector2* uv, int n);
  // Uploads `count` indices into element buffer `slot` (GL_STATIC_DRAW) and records its size,
  // count and usage; false for a bad slot, a null or empty list, or a buffer without a name.
  bool UploadIndices(int slot, const uint16_t* indices, int count);

  GLResourceService* m_pResources = nullptr;  // not owned
  std::shared_ptr<GLVertexBufferObject> m_pTexCoordBuffer;
  std::shared_ptr<GLElementBuffer> m_pIndexBuffers[kMaxIndexLists];
  int32_t m_nVertexCount = 0;
  bool m_bBuilt = false;
};

}  // namespace ServiceEngine

/*
 * Creates and fills the GL buffers of a mesh that is uploaded once: texture coordinates in one
 * vertex buffer, triangle indices in element buffers chosen by slot. The upload methods create a
 * buffer on first use, through the resource service or directly, and record the counts that the
 * getters report. ScratchPoints lends typed room in a caller's memory block for computing
 * coordinates before the upload.
 */
#include "service/face/FacePartMeshBufferInfo.h"

#include <new>

#include "service/core/GlobalStateService.h"
#include "service/gl/GLResourceService.h"

namespace ServiceEngine {

std::shared_ptr<GLVertexBufferObject> MakeFacePartVertexBuffer(GLResourceService* resources,
                                                               VertexBufferObjectType layout) {
  if (resources != nullptr) return resources->GenIsolateVboAsSharedPtr(layout);
  return std::make_shared<GLVertexBufferObject>(layout);
}

std::shared_ptr<GLElementBuffer> MakeFacePartElementBuffer(GLResourceService* resources) {
  if (resources != nullptr) return resources->GenIsolateEboAsSharedPtr(0);
  return std::make_shared<GLElementBuffer>(0);
}

LVCore::Vector2* ScratchPoints(uint8_t* scratch, int first, int count) {
  constexpr int64_t kCapacity =
      static_cast<int64_t>(GlobalStateService::kScratchBlockSize / sizeof(LVCore::Vector2));
  // Offsets and counts are in points, not bytes, and are added in 64 bits so that the sum cannot
  // wrap before the test.
  if (scratch == nullptr || first < 0 || count < 0 ||
      static_cast<int64_t>(first) + count > kCapacity) {
    return nullptr;
  }
  // The block is max-aligned (operator new[]); placement new starts each point's lifetime.
  uint8_t* base = scratch + static_cast<size_t>(first) * sizeof(LVCore::Vector2);
  LVCore::Vector2* points = reinterpret_cast<LVCore::Vector2*>(base);
  // Each call starts its points afresh, so ranges in use together must not overlap: after 0 with
  // 100 points, the next begins at 100.
  for (int i = 0; i < count; ++i) {
    new (base + static_cast<size_t>(i) * sizeof(LVCore::Vector2)) LVCore::Vector2();
  }
  return points;
}

FacePartMeshBufferInfo::FacePartMeshBufferInfo(GLResourceService* resources)
    : m_pResources(resources) {}

FacePartMeshBufferInfo::~FacePartMeshBufferInfo() = default;

GLElementBuffer* FacePartMeshBufferInfo::GetIndexBuffer(int slot) const {
  if (slot < 0 || slot >= kMaxIndexLists) return nullptr;
  return m_pIndexBuffers[slot].get();
}

int FacePartMeshBufferInfo::GetIndexCount(int slot) const {
  const GLElementBuffer* buffer = GetIndexBuffer(slot);
  // An empty or invalid slot counts 0 indices.
  return buffer != nullptr ? buffer->m_nCount : 0;
}

bool FacePartMeshBufferInfo::UploadTexCoords(const LVCore::Vector2* uv, int n) {
  if (uv == nullptr || n <= 0) return false;
  if (!m_pTexCoordBuffer) {
    m_pTexCoordBuffer = MakeFacePartVertexBuffer(m_pResources, kFacePartTexCoordLayout);
  }
  if (!m_pTexCoordBuffer) return false;
  const int64_t bytes = static_cast<int64_t>(n) * static_cast<int64_t>(sizeof(LVCore::Vector2));
  if (m_pTexCoordBuffer->FillData(bytes, uv, sizeof(LVCore::Vector2), n, 1, GL_STATIC_DRAW) != 0) {
    return false;
  }
  // Set after the upload succeeds, so a failed one leaves the earlier count in place.
  m_nVertexCount = n;
  return true;
}

bool FacePartMeshBufferInfo::UploadIndices(int slot, const uint16_t* indices, int count) {
  if (slot < 0 || slot >= kMaxIndexLists || indices == nullptr || count <= 0) return false;
  std::shared_ptr<GLElementBuffer>& buffer = m_pIndexBuffers[slot];
  if (!buffer) buffer = MakeFacePartElementBuffer(m_pResources);
  // The element buffer logged its own failure when GL gave no name.
  if (!buffer || buffer->m_nEboId == 0) return false;
  // 300 indices take 600 bytes. Being 16 bits wide, an index reaches vertices 0 to 65535.
  const int64_t bytes = static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(uint16_t));
  // The element binding belongs to the bound vertex array, so it is put back as found.
  GLint previous = 0;
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &previous);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer->m_nEboId);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), indices, GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(previous));
  // The data went to GL directly, not through the wrapper, so its fields are filled in by hand;
  // GetIndexCount reads m_nCount.
  buffer->m_nSize = bytes;
  buffer->m_nCount = count;
  buffer->m_nUsage = GL_STATIC_DRAW;
  return true;
}

}  // namespace ServiceEngine

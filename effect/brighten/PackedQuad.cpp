/*
 * Draws a four-vertex strip from float arrays, through a reusable vertex buffer or, when none can
 * be made, straight from the caller's memory. The buffer is kept in the caller's pointer between
 * draws and refilled on each one.
 */
#include "effect/brighten/PackedQuad.h"

#include <cstdint>

#include "service/core/ServiceContext.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLVertexBufferObject.h"

namespace EffectEngine {

namespace {

constexpr ServiceEngine::VertexBufferObjectType kQuadType = -1;
constexpr GLsizei kPackedStride = 2 * sizeof(float);
// Four vertices of two floats each.
constexpr int64_t kArrayBytes = 4 * kPackedStride;

// With a buffer bound, GL takes the attribute pointer as a byte offset into that buffer.
const void* BufferOffset(int64_t offset) {
  return reinterpret_cast<const void*>(static_cast<uintptr_t>(offset));
}

}  // namespace

void DrawPackedQuad(ServiceEngine::ServiceContext* context,
                    std::shared_ptr<ServiceEngine::GLVertexBufferObject>& buffer,
                    ServiceEngine::GLProgram* program, const char* const* names,
                    const float* const* arrays, int fed, int count) {
  // Two arrays need 64 bytes; a different count on a later call gives another size and so a new
  // buffer.
  const int64_t bytes = count * kArrayBytes;
  if (buffer == nullptr || !buffer->IsValid() || buffer->m_nSize != bytes) {
    ServiceEngine::GLResourceService* resources =
        context != nullptr ? context->GetGLResourceService() : nullptr;
    std::shared_ptr<ServiceEngine::GLVertexBufferObject> vbo =
        resources != nullptr ? resources->GenIsolateVboAsSharedPtr(kQuadType)
                             : std::make_shared<ServiceEngine::GLVertexBufferObject>(kQuadType);
    // The null data only reserves the storage, and a result of 0 counts as success. The contents
    // follow in the update loop below.
    if (vbo != nullptr &&
        vbo->FillData(bytes, nullptr, kPackedStride, 4, count, GL_DYNAMIC_DRAW) == 0) {
      buffer = std::move(vbo);
    } else {
      // Drops the old buffer as well, so this draw takes the client-memory path and the next one
      // tries again.
      buffer.reset();
    }
  }
  if (buffer != nullptr) {
    for (int i = 0; i < count; ++i) buffer->UpdateData(i * kArrayBytes, arrays[i], kArrayBytes);
    buffer->Bind();
    for (int i = 0; i < fed; ++i) {
      program->SetVertexAttribPointer(names[i], 2, GL_FLOAT, false, kPackedStride,
                                      BufferOffset(i * kArrayBytes));
    }
  } else {
    // With a buffer still bound, GL would read the caller's addresses as offsets into it.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    for (int i = 0; i < fed; ++i) {
      program->SetVertexAttribPointer(names[i], 2, GL_FLOAT, false, kPackedStride, arrays[i]);
    }
  }
  // Each attribute has already recorded its buffer when its pointer was set, so unbinding before
  // the draw doesn't affect it.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

}  // namespace EffectEngine

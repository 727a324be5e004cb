#pragma once
// Shared pieces of the pseudo-3D mesh tests: reading a GL buffer back, and a service context
// whose 2D face service holds the synthetic faces of a frame.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "service/core/Face2DService.h"
#include "service/core/FaceDataObj.h"
#include "service/core/GlobalStateService.h"
#include "service/core/RequireDataService.h"
#include "service/core/ServiceContext.h"
#include "service/face/SyntheticFace.h"
#include "support/GLTestEnvironment.h"

namespace lvtest {

// The first `bytes` bytes of the buffer object, through a read mapping.
inline std::vector<uint8_t> ReadBuffer(GLenum target, GLuint name, size_t bytes) {
  std::vector<uint8_t> out(bytes);
  glBindBuffer(target, name);
  void* mapped = glMapBufferRange(target, 0, static_cast<GLsizeiptr>(bytes), GL_MAP_READ_BIT);
  EXPECT_NE(mapped, nullptr) << "buffer " << name << " cannot be mapped";
  if (mapped != nullptr) std::memcpy(out.data(), mapped, bytes);
  glUnmapBuffer(target);
  glBindBuffer(target, 0);
  return out;
}

class Pseudo3DFaceTest : public GLTest {
 protected:
  static constexpr int kWidth = 1000;
  static constexpr int kHeight = 1400;

  void SetUp() override {
    GLTest::SetUp();
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
    m_context->GetRequireDataService()->AddRequire(0);
    m_context->GetGlobalStateService()->m_nMaxStashFaceCount = 4;
    m_context->GetFace2DService()->Initialize();
  }
  void TearDown() override {
    m_context.reset();
    GLTest::TearDown();
  }

  // The synthetic face moved by (dx, dy), with face id `id`; `landmarks` false leaves the
  // item without landmarks.
  ServiceEngine::FaceDataItem Item(int id, float dx = 0.0f, bool landmarks = true) {
    auto points = std::make_unique<FaceLandmarks>(SyntheticFrontalFace());
    for (LVCore::Vector2& p : *points) p = LVCore::Vector2(p.x + dx, p.y);
    ServiceEngine::FaceDataItem item;
    item.m_bHasLandmarks = landmarks ? 1 : 0;
    item.m_bHasForeheadLandmarks = 1;
    item.m_nLandmarkCount = 194;
    item.m_pLandmarks = points->data();
    item.m_bHasFaceId = 1;
    item.m_nFaceId = id;
    m_store.push_back(std::move(points));
    return item;
  }
  // A new frame of the 2D face service at the processing size.
  void Frame2D(const std::vector<ServiceEngine::FaceDataItem>& items) {
    ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
    faces->Reset();
    ASSERT_TRUE(
        faces->Update(items, static_cast<int32_t>(items.size()), kWidth, kHeight, kWidth, kHeight));
    m_context->GetGlobalStateService()->m_nProcWidth = kWidth;
    m_context->GetGlobalStateService()->m_nProcHeight = kHeight;
  }

  std::unique_ptr<ServiceEngine::ServiceContext> m_context;
  std::vector<std::unique_ptr<FaceLandmarks>> m_store;
};

}  // namespace lvtest

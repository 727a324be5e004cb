#pragma once
// What the makeup cell fixtures on the synthetic face share: two faces in one frame, a look-up
// image of a per-channel colour map written into the test folder, and a service context made
// again under a GPU that offers framebuffer fetch.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "service/core/Face2DService.h"
#include "service/core/FaceDataObj.h"
#include "service/image/Image.h"
#include "support/GLTestEnvironment.h"
#include "tests/effect/brighten/SyntheticFaceFixture.h"

namespace lvtest {

class MakeupFaceTest : public SyntheticFaceTest {
 protected:
  // The reference face, and a copy placed by `second`, as two faces (ids 1 and 2).
  void UpdateTwoFaces(const FacePlacement& second) {
    const FaceLandmarks first = m_points;
    Place(second);
    const FaceLandmarks other = m_points;
    m_points = first;
    std::vector<ServiceEngine::FaceDataItem> items(2);
    const FaceLandmarks* points[2] = {&first, &other};
    for (int i = 0; i < 2; ++i) {
      items[i].m_bHasLandmarks = 1;
      items[i].m_bHasForeheadLandmarks = 1;
      items[i].m_nLandmarkCount = 194;
      items[i].m_pLandmarks = points[i]->data();
      items[i].m_bHasFaceId = 1;
      items[i].m_nFaceId = i + 1;
    }
    ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
    faces->Reset();
    EXPECT_TRUE(faces->Update(items, 2, kSyntheticFrameSide, kSyntheticFrameSide,
                              kSyntheticFrameSide, kSyntheticFrameSide));
    EXPECT_EQ(faces->m_nFaceCount, 2);
  }

  // A look-up image of `side` (64: 4 x 4 tiles of 16 levels; 512: 8 x 8 tiles of 64) of
  // `colour(c, channel)` (0..1 to 0..1) in the test folder.
  template <class Colour>
  std::string WriteLookUp(const std::string& name, int side, Colour colour) {
    const int levels = side == 64 ? 16 : 64;
    const int tiles = side == 64 ? 4 : 8;
    ServiceEngine::Image image(side, side, ServiceEngine::ImageFormat::RGBA, 1);
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        const int blue = (y / levels) * tiles + x / levels;
        const float c[3] = {static_cast<float>(x % levels) / (levels - 1),
                            static_cast<float>(y % levels) / (levels - 1),
                            static_cast<float>(blue) / (levels - 1)};
        uint8_t* p = image.m_pPlane[0] + y * image.m_nStride[0] + 4 * x;
        for (int k = 0; k < 3; ++k) {
          p[k] = static_cast<uint8_t>(colour(c[k], k) * 255.0f + 0.5f);
        }
        p[3] = 255;
      }
    }
    EXPECT_TRUE(image.Save((m_dir.Path() + "/" + name).c_str()));
    return name;
  }

  // The service context made again as on an Adreno GPU, which offers framebuffer fetch.
  void UseFetchContext() {
    m_context.reset();
    ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
    m_context->GetFace2DService()->Initialize();
    m_context->GetPathService()->SetPath(m_dir.Path() + "/", ServiceEngine::kPathTypeBuiltIn);
  }
};

}  // namespace lvtest

#pragma once
// The fixture of the material record tests: a GL test with a service context whose 2D face
// service is set up, and a folder for the material files the test writes.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "service/core/Face2DService.h"
#include "service/core/ServiceContext.h"
#include "service/core/ServiceTestSupport.h"
#include "service/image/Image.h"
#include "support/GLTestEnvironment.h"

namespace lvtest {

class MaterialRecordTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
    m_context->GetFace2DService()->Initialize();
  }
  void TearDown() override {
    m_context.reset();
    GLTest::TearDown();
  }
  // A w x h RGBA image file with `level` in every channel; its path.
  std::string SolidMaterial(const std::string& name, int w, int h, uint8_t level) {
    ServiceEngine::Image image(w, h, ServiceEngine::ImageFormat::RGBA, 1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < 4 * w; ++x) image.m_pPlane[0][y * image.m_nStride[0] + x] = level;
    const std::string path = m_dir.Path() + "/" + name;
    EXPECT_TRUE(image.Save(path.c_str()));
    return path;
  }

  TempDir m_dir;
  std::unique_ptr<ServiceEngine::ServiceContext> m_context;
};

}  // namespace lvtest

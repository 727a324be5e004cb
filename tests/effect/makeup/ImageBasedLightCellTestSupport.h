#pragma once
// What the image-based-light cell tests share: a fixture on the shared surfaceless context with
// a scratch folder that holds a square model facing the camera, one-colour PNGs written below
// it, the sampler entries of the configuration and the three textures every draw needs.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/makeup/EffectImageBasedLightCell.h"
#include "service/core/ServiceContext.h"
#include "service/image/Image.h"
#include "service/mesh3d/ModelFileTestSupport.h"
#include "support/GLTestEnvironment.h"

namespace lvtest {

class ImageBasedLightCellTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
    // A square of 40 x 40 model units facing the camera.
    ObjMesh square = SquareMesh("square", 0, 0, true, true);
    square.positions = {{-20, -20, 0}, {20, -20, 0}, {20, 20, 0}, {-20, 20, 0}};
    m_folder.Write("model.obj", ObjText({square}));
  }
  void TearDown() override {
    m_cells.clear();
    m_context.reset();
    GLTest::TearDown();
  }

  // A PNG of one colour (bytes) at `name` below the scratch folder; its full path.
  std::string WritePng(const std::string& name, int size, const std::array<uint8_t, 4>& colour) {
    const std::string path = m_folder.Path() + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ServiceEngine::Image image(size, size, ServiceEngine::ImageFormat::RGBA, 1);
    EXPECT_TRUE(image.IsValid());
    if (!image.IsValid()) return path;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        for (int c = 0; c < 4; ++c) {
          image.m_pPlane[0][y * image.m_nStride[0] + 4 * x + c] = colour[c];
        }
      }
    }
    EXPECT_TRUE(image.Save(path.c_str()));
    return path;
  }

  static LVCore::lv_json Sampler(const std::string& name, const std::string& path) {
    return LVCore::lv_json{{"Name", name}, {"Path", path}};
  }

  // The three textures every draw needs, the bump map at `bump`, written and described.
  LVCore::lv_json BasicSamplers(const std::string& bump = "bump.png") {
    WritePng("dfg.png", 4, {200, 100, 0, 255});
    WritePng("env/spec_0.png", 8, {180, 180, 180, 255});
    WritePng(bump, 4, {128, 128, 255, 255});
    return LVCore::lv_json::array({Sampler("DFG", "dfg.png"),
                                   Sampler("PrefilterEnvMap", "env/spec_0.png"),
                                   Sampler("Bump", bump)});
  }

  ModelScratchFolder m_folder;
  std::unique_ptr<ServiceEngine::ServiceContext> m_context;
  std::vector<std::unique_ptr<EffectEngine::EffectImageBasedLightCell>> m_cells;
};

}  // namespace lvtest

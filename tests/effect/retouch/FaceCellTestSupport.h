#pragma once
// The fixture the per-face cell tests share: a fresh service context with the face service
// set up, one cell of type Cell read from JSON against a temporary folder, material images
// written there, and the synthetic frontal face on a small RGBA8 frame.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "core/Json.h"
#include "service/core/Face2DService.h"
#include "service/core/FaceDataObj.h"
#include "service/core/ServiceContext.h"
#include "service/core/ServiceTestSupport.h"
#include "service/face/SyntheticFace.h"
#include "service/image/Image.h"
#include "support/GLTestEnvironment.h"
#include "tests/effect/smoothing/SmoothingTestSupport.h"

namespace lvtest {

template <class Cell>
class FaceCellTest : public GLTest {
 protected:
  // Cells are made under `effectName`.
  explicit FaceCellTest(std::string effectName) : m_strEffectName(std::move(effectName)) {}

  void SetUp() override {
    GLTest::SetUp();
    NewContext(false);
  }
  void TearDown() override {
    m_cell.reset();
    m_context.reset();
    GLTest::TearDown();
  }
  // Drops the cell and starts a new context, on an Adreno GPU when `adreno`.
  void NewContext(bool adreno) {
    m_cell.reset();
    m_context.reset();
    if (adreno) {
      ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
      m_context = std::make_unique<ServiceEngine::ServiceContext>();
    } else {
      m_context = std::make_unique<ServiceEngine::ServiceContext>();
    }
    m_context->GetFace2DService()->Initialize();
  }
  // A 10 x 15 opaque material image `name` in the folder: `left` where x < 5, `right` beyond.
  std::string Material(const std::string& name, const uint8_t left[3], const uint8_t right[3]) {
    ServiceEngine::Image image(10, 15, ServiceEngine::ImageFormat::RGBA, 1);
    for (int y = 0; y < 15; ++y)
      for (int x = 0; x < 10; ++x) {
        uint8_t* p = image.m_pPlane[0] + y * image.m_nStride[0] + 4 * x;
        const uint8_t* c = x < 5 ? left : right;
        p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
      }
    EXPECT_TRUE(image.Save((m_dir.Path() + "/" + name).c_str()));
    return name;
  }
  // A white material image `name`.
  std::string Material(const std::string& name) {
    static const uint8_t kWhite[3] = {255, 255, 255};
    return Material(name, kWhite, kWhite);
  }
  Cell& MakeCell(const LVCore::lv_json& json) {
    m_cell = std::make_unique<Cell>();
    m_cell->SetEffectName(m_strEffectName);
    m_cell->SetServiceContext(m_context.get());
    m_cell->Read(json, m_dir.Path() + "/");
    m_cell->RegisterRequireData();
    return *m_cell;
  }
  // The synthetic frontal face scaled by `scale` and moved by `shiftX`, into m_points.
  void ScaleFace(float scale, float shiftX = 0.0f) {
    m_points = SyntheticFrontalFace();
    for (LVCore::Vector2& p : m_points) p = LVCore::Vector2(p.x * scale + shiftX, p.y * scale);
  }
  // m_points as the one face of a width x height frame.
  void UpdateOneFace(int width, int height) {
    ServiceEngine::FaceDataItem item;
    item.m_bHasLandmarks = 1;
    item.m_bHasForeheadLandmarks = 1;
    item.m_nLandmarkCount = 194;
    item.m_pLandmarks = m_points.data();
    ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
    faces->Reset();
    ASSERT_TRUE(faces->Update({item}, 1, width, height, width, height));
  }
  FloatImage RenderOnce(const FloatImage& input) {
    TestFrame frame(m_context.get(), input, input);
    m_cell->Render(&frame.Pair());
    return frame.ReadFront();
  }
  // Skin-like noise: red over green over blue, so the hue weight is 1 for most pixels.
  static FloatImage SkinInput(int width, int height) {
    FloatImage image = RandomByteImage(width, height, 5);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const float g = image.At(x, y, 1) * 0.3f + 0.3f;
        image.At(x, y, 0) = g + 0.25f;
        image.At(x, y, 1) = g;
        image.At(x, y, 2) = g * 0.6f;
        image.At(x, y, 3) = 1.0f;
      }
    return Quantise(image);
  }
  // Every value rounded to the nearest 8-bit level.
  static FloatImage Quantise(FloatImage image) {
    for (float& v : image.pixels) v = std::round(v * 255.0f) / 255.0f;
    return image;
  }

  std::string m_strEffectName;
  TempDir m_dir;
  std::unique_ptr<ServiceEngine::ServiceContext> m_context;
  std::unique_ptr<Cell> m_cell;
  FaceLandmarks m_points{};
};

}  // namespace lvtest

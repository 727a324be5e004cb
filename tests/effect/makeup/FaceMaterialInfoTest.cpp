// The face-material record: each type's template rectangle, the material rectangle checked
// against it, the texture cut to it out of the image scaled to the material rectangle (or the
// image loaded whole), the messages of a record that cannot initialise, and the live changes
// that act only after a successful initialisation.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "effect/makeup/FaceMaterialInfo.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLUtils.h"
#include "service/image/Image.h"
#include "support/LogCapture.h"
#include "tests/effect/brighten/SyntheticFaceFixture.h"

namespace {

using EffectEngine::FaceMaterialInfo;
using EffectEngine::FaceMaterialType;

// The ramp material: 200 x 300 texels, red and green rising from 0 at the left and top edge
// to 255 at the right and bottom edge, blue 128 + shift. Scaled to the canvas, a canvas pixel
// (x, y) holds about (x, y) * 255 / (1000, 1500), whatever texel centres the scaler uses.
constexpr int kRampWidth = 200;
constexpr int kRampHeight = 300;
std::array<int, 3> CanvasColour(int x, int y, int shift = 0) {
  return {x * 255 / 1000, y * 255 / 1500, 128 + shift};
}
std::array<int, 3> RampTexel(int i, int j, int shift = 0) {
  return {(i * 255 + (kRampWidth - 1) / 2) / (kRampWidth - 1),
          (j * 255 + (kRampHeight - 1) / 2) / (kRampHeight - 1), 128 + shift};
}

class FaceMaterialInfoTest : public lvtest::SyntheticFaceTest {
 protected:
  void SetUp() override {
    SyntheticFaceTest::SetUp();
    WriteGrid("grid.png", 0);
  }
  // The ramp with `shift` added to blue.
  std::string WriteGrid(const std::string& name, int shift) {
    ServiceEngine::Image image(kRampWidth, kRampHeight, ServiceEngine::ImageFormat::RGBA, 1);
    for (int j = 0; j < kRampHeight; ++j) {
      for (int i = 0; i < kRampWidth; ++i) {
        uint8_t* p = image.m_pPlane[0] + j * image.m_nStride[0] + 4 * i;
        const std::array<int, 3> c = RampTexel(i, j, shift);
        for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(c[k]);
        p[3] = 255;
      }
    }
    EXPECT_TRUE(image.Save((m_dir.Path() + "/" + name).c_str()));
    return m_dir.Path() + "/" + name;
  }
  std::shared_ptr<FaceMaterialInfo> Make(int32_t type, const std::string& path) {
    auto info = std::make_shared<FaceMaterialInfo>();
    info->SetServiceContext(m_context.get());
    info->SetType(static_cast<FaceMaterialType>(type));
    info->SetPath(path);
    return info;
  }
  // The texture's texel at (x, y), read back.
  static std::array<int, 3> TexelOf(const ServiceEngine::GLTexture& texture, int x, int y) {
    std::unique_ptr<ServiceEngine::Image> pixels(ServiceEngine::GLUtils::ReadPixelFull(
        texture.m_nTextureId, GL_RGBA, texture.m_nWidth, texture.m_nHeight));
    if (pixels == nullptr) return {-1, -1, -1};
    const uint8_t* p = pixels->m_pPlane[0] + y * pixels->m_nStride[0] + 4 * x;
    return {p[0], p[1], p[2]};
  }
  static void ExpectNear(const std::array<int, 3>& actual, const std::array<int, 3>& expected) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(actual[k], expected[k], 2) << "channel " << k;
  }
};

TEST_F(FaceMaterialInfoTest, EachTypeReachesItsOwnTemplateRectangle) {
  struct Case {
    int32_t type;
    std::array<int, 4> rect;
  };
  const std::vector<Case> cases = {
      {0, {70, 50, 850, 1120}},   {1, {210, 410, 290, 110}},  {2, {210, 410, 260, 110}},
      {3, {540, 410, 260, 110}},  {4, {200, 400, 300, 300}},  {5, {500, 400, 300, 300}},
      {6, {200, 400, 300, 300}},  {7, {500, 400, 300, 300}},  {8, {200, 400, 300, 300}},
      {9, {500, 400, 300, 300}},  {10, {350, 800, 300, 120}}, {11, {260, 535, 180, 90}},
      {12, {575, 535, 180, 90}},
  };
  ASSERT_EQ(cases.size(), 13u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto info = Make(c.type, "");
    info->RefineRoiRect();
    const LVCore::Rect_<int>& r = info->m_refineRoiRect;
    EXPECT_EQ((std::array<int, 4>{r.x, r.y, r.width, r.height}), c.rect);
    EXPECT_TRUE(info->m_bIsRoiValid);
    EXPECT_TRUE(info->m_bNeedRefineRoi);
  }
  // A type outside the list keeps the last template rectangle.
  auto info = Make(4, "");
  info->RefineRoiRect();
  info->SetType(static_cast<FaceMaterialType>(13));
  info->RefineRoiRect();
  EXPECT_EQ(info->m_refineRoiRect.x, 200);
  EXPECT_EQ(info->m_refineRoiRect.width, 300);
  EXPECT_EQ(EffectEngine::FaceMaterialRegionIndex(13), -1);
  EXPECT_EQ(EffectEngine::FaceMaterialRegionIndex(-1), -1);
}

TEST_F(FaceMaterialInfoTest, InitializeCutsOrLoadsWholeOrFailsWithItsMessage) {
  struct Case {
    const char* name;
    int32_t type;
    bool pathSet;
    std::vector<float> rect;  // empty: the default whole canvas
    bool ok;
    int width, height;          // of the texture
    std::array<int, 3> corner;  // its top-left texel
    std::array<int, 3> centre;  // its centre texel
    const char* message;        // logged (error, "EffectEngine" for the record's own)
  };
  const std::vector<Case> cases = {
      {"left eye cut from the whole canvas", 4, true, {}, true, 300, 300, CanvasColour(200, 400),
       CanvasColour(350, 550), nullptr},
      {"right eye equal to its template: whole image", 5, true, {500, 400, 300, 300}, true,
       kRampWidth, kRampHeight, RampTexel(0, 0), RampTexel(kRampWidth / 2, kRampHeight / 2),
       nullptr},
      {"too narrow", 4, true, {0, 0, 250, 1500}, false, 0, 0, {}, {},
       "FaceMaterialInfo::RefineRoiRect(FaceMaterialType:4):: OrgRoi = [0, 0, 250, 1500] is "
       "invalid!"},
      {"cut needed but not at the origin", 4, true, {100, 0, 1000, 1500}, false, 0, 0, {}, {},
       "Org Roi top or left is not zero"},
      {"template past the material's right edge", 5, true, {0, 0, 700, 1500}, false, 0, 0, {}, {},
       "is outside the canvas"},
      {"no type", -1, true, {}, false, 0, 0, {}, {}, "FaceMaterialInfo::Initialize:: Invalid Type"},
      {"no path", 4, false, {}, false, 0, 0, {}, {},
       "FaceMaterialInfo::Initialize:: Material path is empty"},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto info = Make(c.type, c.pathSet ? m_dir.Path() + "/grid.png" : std::string());
    if (!c.rect.empty()) info->SetRoiRect(c.rect[0], c.rect[1], c.rect[2], c.rect[3]);
    lvtest::LogCapture log(LVCore::kLogError);
    EXPECT_EQ(info->Initialize(), c.ok);
    EXPECT_EQ(info->m_bIsInit, c.ok);
    if (c.message != nullptr) {
      EXPECT_TRUE(log.Contains(c.message));
      for (const lvtest::LogEntry& e : log.Entries()) {
        if (e.text.rfind("FaceMaterialInfo::", 0) == 0) {
          EXPECT_EQ(e.tag, "EffectEngine");
        }
      }
    } else {
      EXPECT_TRUE(log.Entries().empty());
    }
    if (!c.ok) {
      EXPECT_EQ(info->m_pMaterialTexture, nullptr);
      continue;
    }
    ASSERT_NE(info->m_pMaterialTexture, nullptr);
    EXPECT_EQ(info->m_pMaterialTexture->m_nWidth, c.width);
    EXPECT_EQ(info->m_pMaterialTexture->m_nHeight, c.height);
    ExpectNear(TexelOf(*info->m_pMaterialTexture, 0, 0), c.corner);
    ExpectNear(TexelOf(*info->m_pMaterialTexture, c.width / 2, c.height / 2), c.centre);
    // A second Initialize reloads nothing.
    const ServiceEngine::GLTexture* loaded = info->m_pMaterialTexture.get();
    EXPECT_TRUE(info->Initialize());
    EXPECT_EQ(info->m_pMaterialTexture.get(), loaded);
  }
}

TEST_F(FaceMaterialInfoTest, SettersActBeforeInitializeAndUpdatesAfter) {
  auto info = Make(4, m_dir.Path() + "/grid.png");
  info->SetRoiRect(10.9f, 0.5f, 999.99f, 1500.2f);
  EXPECT_EQ((std::array<int, 4>{info->m_orgRoiRect.x, info->m_orgRoiRect.y,
                                info->m_orgRoiRect.width, info->m_orgRoiRect.height}),
            (std::array<int, 4>{10, 0, 999, 1500}));
  info->SetRoiRect(0, 0, 1000, 1500);
  // Not initialised yet: the updates do nothing.
  info->UpdatePath(WriteGrid("early.png", 7));
  info->UpdateRoiRect(1, 2, 3, 4);
  EXPECT_EQ(info->m_strPath, m_dir.Path() + "/grid.png");
  EXPECT_EQ(info->m_orgRoiRect.x, 0);
  EXPECT_EQ(info->m_orgRoiRect.width, 1000);
  ASSERT_TRUE(info->Initialize());

  // Initialised: the setters do nothing.
  info->SetPath(m_dir.Path() + "/other.png");
  info->SetRoiRect(5, 5, 5, 5);
  EXPECT_EQ(info->m_strPath, m_dir.Path() + "/grid.png");
  EXPECT_EQ(info->m_orgRoiRect.width, 1000);

  // UpdatePath reloads with the last fit: it does not fit again, so a type changed behind
  // the record's back keeps the old template rectangle.
  const std::string shifted = WriteGrid("shifted.png", 3);
  info->m_nType = EffectEngine::MATERIAL_NORMAL_EYE_RIGHT;
  info->UpdatePath(shifted);
  EXPECT_TRUE(info->m_bIsInit);
  EXPECT_EQ(info->m_strPath, shifted);
  EXPECT_EQ(info->m_refineRoiRect.x, 200);
  ASSERT_NE(info->m_pMaterialTexture, nullptr);
  ExpectNear(TexelOf(*info->m_pMaterialTexture, 150, 150), CanvasColour(350, 550, 3));
  info->m_nType = EffectEngine::MATERIAL_NORMAL_EYE_LEFT;

  // An empty path is ignored.
  info->UpdatePath("");
  EXPECT_EQ(info->m_strPath, shifted);
  EXPECT_TRUE(info->m_bIsInit);

  // SetType on a live record fits and cuts again.
  info->SetType(EffectEngine::MATERIAL_NORMAL_EYE_RIGHT);
  EXPECT_TRUE(info->m_bIsInit);
  EXPECT_EQ(info->m_refineRoiRect.x, 500);
  ASSERT_NE(info->m_pMaterialTexture, nullptr);
  ExpectNear(TexelOf(*info->m_pMaterialTexture, 150, 150), CanvasColour(650, 550, 3));

  // UpdateRoiRect fits again: a rectangle that no longer holds the template fails.
  {
    lvtest::LogCapture log(LVCore::kLogError);
    info->UpdateRoiRect(0, 0, 250.7f, 1500);
    EXPECT_TRUE(log.Contains("FaceMaterialInfo::RefineRoiRect(FaceMaterialType:5):: OrgRoi = "
                             "[0, 0, 250, 1500] is invalid!"));
  }
  EXPECT_FALSE(info->m_bIsInit);
  EXPECT_EQ(info->m_pMaterialTexture, nullptr);
  // Uninitialised again: the updates do nothing and the setters act.
  info->UpdateRoiRect(0, 0, 1000, 1500);
  EXPECT_EQ(info->m_orgRoiRect.width, 250);
  info->SetRoiRect(0, 0, 1000, 1500);
  ASSERT_TRUE(info->Initialize());

  // A missing file clears the flag; a later good path is then ignored.
  info->UpdatePath(m_dir.Path() + "/missing.png");
  EXPECT_FALSE(info->m_bIsInit);
  EXPECT_EQ(info->m_pMaterialTexture, nullptr);
  info->UpdatePath(shifted);
  EXPECT_FALSE(info->m_bIsInit);
  EXPECT_EQ(info->m_strPath, m_dir.Path() + "/missing.png");
}

}  // namespace

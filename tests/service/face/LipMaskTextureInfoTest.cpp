// The lip masks on the shared surfaceless context, with the built-in lip materials loaded
// from the resource tree as the renderers load them: the frame texture of all faces (network
// masks warped into place, the closed or open material drawn through the template mesh) and
// the per-face mask textures with their matrices.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/Vector2.h"
#include "service/core/Face2DService.h"
#include "service/core/FaceDataObj.h"
#include "service/core/GlobalStateService.h"
#include "service/core/PathService.h"
#include "service/core/RequireDataService.h"
#include "service/core/ServiceContext.h"
#include "service/core/ServiceTestSupport.h"
#include "service/face/Face2DInfo.h"
#include "service/face/LipMaskTextureInfo.h"
#include "service/face/ModelFace2D.h"
#include "service/gl/GLTexture.h"
#include "service/gl/PixelTestSupport.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace {

using LVCore::Vector2;
using ServiceEngine::FaceDataItem;
using ServiceEngine::LipMaskRoiTextureInfo;
using ServiceEngine::LipMaskTextureInfo;

// The renderers' built-in root in the source tree.
std::string BuiltInRoot() {
  return std::string(LV_SERVICE_SHADER_DIR) + "/../../../resources/render/BuildIn/";
}

constexpr int kImageSize = 256;
// The template's mouth centre, moved to the middle of the image.
constexpr float kMouthX = 508.0f;
// Moving (508, 872) to the image centre (128, 128) shifts template points by -380 and -744.
constexpr float kMouthY = 872.0f;

class LipMaskTextureInfoTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    // The context is created after the GL set-up. Its built-in path is set before an info
    // initialises, because the materials are looked up under that path.
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
    m_context->GetPathService()->SetPath(BuiltInRoot(), ServiceEngine::kPathTypeBuiltIn);
    m_context->GetGlobalStateService()->m_nMaxStashFaceCount = 2;
    m_context->GetRequireDataService()->AddRequire(0);
    Faces()->Initialize();
  }
  void TearDown() override {
    // The services are released before the base class takes the GL context down, since they may
    // still hold GL objects.
    m_context.reset();
    lvtest::GLTest::TearDown();
  }

  ServiceEngine::Face2DService* Faces() { return m_context->GetFace2DService(); }

  // The template face (mode 1) with its mouth centre at (128, 128) of the image; `closeBy`
  // pulls the inner lip lines towards the mouth line by that share.
  FaceDataItem TemplateFace(int id, float closeBy) {
    ServiceEngine::ModelFace2D model(true);
    model.LoadTemplate();
    model.m_nMode = 1;
    auto points = std::make_unique<std::array<Vector2, 194>>();
    const Vector2* source = model.GetLandmarksPixels();
    const float dx = kImageSize / 2.0f - kMouthX;
    const float dy = kImageSize / 2.0f - kMouthY;
    for (int i = 0; i < 194; ++i) {
      float y = source[i].y;
      // Landmarks 95 to 106 are the inner lip lines. With closeBy at 0.6 a point 10 pixels below
      // the mouth line ends up 4 below it; at 0 nothing moves.
      if (i >= 95 && i <= 106) y = kMouthY + (y - kMouthY) * (1.0f - closeBy);
      (*points)[i] = Vector2(source[i].x + dx, y + dy);
    }
    FaceDataItem item;
    item.m_bHasLandmarks = 1;
    item.m_bHasForeheadLandmarks = 1;
    item.m_nLandmarkCount = 194;
    // The item keeps a bare pointer, so the fixture owns the array. Each array has its own
    // allocation, which stays in place when the vector of owners grows.
    item.m_pLandmarks = points->data();
    item.m_bHasFaceId = 1;
    item.m_nFaceId = id;
    m_landmarks.push_back(std::move(points));
    return item;
  }

  // A face item that carries only a network mouth mask.
  FaceDataItem MaskItem(int id, const std::vector<uint8_t>& mask, int width, int height,
                        const std::array<float, 6>& mapping) {
    FaceDataItem item;
    item.m_bHasFaceId = 1;
    item.m_nFaceId = id;
    item.m_bHasLipMask = 1;
    // The mask is not copied into the item, so the caller's vector has to live as long as the item
    // is used.
    item.m_pLipMaskData = mask.data();
    item.m_nLipMaskWidth = width;
    item.m_nLipMaskHeight = height;
    // The six values are two rows that map mask pixels to detection pixels: x = m[0] * u + m[1] *
    // v + m[2], and likewise y from m[3] to m[5].
    std::copy(mapping.begin(), mapping.end(), item.m_arrLipMaskTransform);
    return item;
  }

  // The 2D face service's frame for `items`, at detection size = image size.
  void FaceFrame(const std::vector<FaceDataItem>& items) {
    Faces()->Reset();
    // Detection size and image size are both 256, so landmark coordinates can be read directly as
    // output pixels.
    ASSERT_TRUE(Faces()->Update(items, static_cast<int32_t>(items.size()), kImageSize, kImageSize,
                                kImageSize, kImageSize));
  }

  std::unique_ptr<LipMaskTextureInfo> MakeLipMask() {
    auto info = std::make_unique<LipMaskTextureInfo>();
    // The context has to be set before Initialize, which refuses to run without one. A non-fatal
    // expectation is used because the fatal kind cannot stand in a function that returns a value.
    info->SetServiceContext(m_context.get());
    EXPECT_TRUE(info->Initialize());
    return info;
  }

  std::unique_ptr<ServiceEngine::ServiceContext> m_context;
  std::vector<std::unique_ptr<std::array<Vector2, 194>>> m_landmarks;
};

lvtest::Pixels ReadOutput(LipMaskTextureInfo& info) {
  const ServiceEngine::GLTexture* texture = info.GetTexture();
  // No texture gives an empty result, which tests rule out before they look up pixels.
  if (texture == nullptr) return {};
  return lvtest::ReadTexture(texture->m_nTextureId, texture->m_nWidth, texture->m_nHeight);
}

TEST_F(LipMaskTextureInfoTest, BothInfosNeedAContext) {
  lvtest::LogCapture log(LVCore::kLogError);
  LipMaskTextureInfo lips;
  LipMaskRoiTextureInfo roi;
  EXPECT_FALSE(lips.Initialize());
  EXPECT_FALSE(roi.Initialize());
  // Both infos log the same text, prefix included, so two identical entries are expected, one from
  // each.
  const std::vector<std::string> expected(
      2, "LipMaskTextureInfo::Initialize:: m_pServiceContextRef is nullptr!");
  EXPECT_EQ(log.Texts(), expected);
  EXPECT_FALSE(lips.IsInitialized());
  EXPECT_FALSE(roi.IsInitialized());
}

TEST_F(LipMaskTextureInfoTest, WithoutTheMaterialsNeitherInfoInitialises) {
  lvtest::TempDir empty;
  m_context->GetPathService()->SetPath(empty.Path() + "/", ServiceEngine::kPathTypeBuiltIn);
  const char* const message =
      "LipMaskTextureInfo::Initialize:: inner material or normal warp filter is nullptr!";
  {
    // Each info gets its own capture in its own block. With a shared one, the first message would
    // satisfy the check for the second info as well.
    lvtest::LogCapture log(LVCore::kLogError);
    LipMaskTextureInfo lips;
    lips.SetServiceContext(m_context.get());
    EXPECT_FALSE(lips.Initialize());
    EXPECT_TRUE(log.Contains(message));
  }
  {
    lvtest::LogCapture log(LVCore::kLogError);
    LipMaskRoiTextureInfo roi;
    roi.SetServiceContext(m_context.get());
    EXPECT_FALSE(roi.Initialize());
    EXPECT_TRUE(log.Contains(message));
  }
  // The materials of the built-in root make both ready.
  m_context->GetPathService()->SetPath(BuiltInRoot(), ServiceEngine::kPathTypeBuiltIn);
  lvtest::LogCapture log(LVCore::kLogError);
  LipMaskTextureInfo lips;
  lips.SetServiceContext(m_context.get());
  EXPECT_TRUE(lips.Initialize());
  // Initialising an object that is already ready succeeds again and logs no material error.
  EXPECT_TRUE(lips.Initialize());
  LipMaskRoiTextureInfo roi;
  roi.SetServiceContext(m_context.get());
  EXPECT_TRUE(roi.Initialize());
  EXPECT_FALSE(log.Contains(message));
}

TEST_F(LipMaskTextureInfoTest, SetSizeTakesAFrameBufferOnlyForANewSize) {
  LipMaskTextureInfo notReady;
  // Before Initialize the size is dropped rather than remembered, so the width stays 0.
  notReady.SetSize(64, 32);
  EXPECT_EQ(notReady.GetWidth(), 0);

  auto info = MakeLipMask();
  info->SetSize(64, 32);
  const std::vector<uint8_t> mask(4, 255);
  const FaceDataItem item = MaskItem(1, mask, 2, 2, {1, 0, 0, 0, 1, 0});
  // No face frame is run in this test, so the detection size that the mask mapping relies on is
  // set on the service by hand.
  Faces()->m_nDetectWidth = 64;
  Faces()->m_nDetectHeight = 32;
  ASSERT_TRUE(info->Update({item}, 1));
  const ServiceEngine::GLTexture* first = info->GetTexture();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->m_nWidth, 64);
  EXPECT_EQ(first->m_nHeight, 32);
  // Asking for the size already in use keeps the same texture, and with it the picture drawn a
  // moment ago.
  info->SetSize(64, 32);
  EXPECT_EQ(info->GetTexture(), first);

  info->SetSize(48, 40);
  // The info draws once a frame, so without this reset the next Update would return early and
  // nothing would be drawn at the new size.
  info->Reset();
  ASSERT_TRUE(info->Update({item}, 1));
  ASSERT_NE(info->GetTexture(), nullptr);
  EXPECT_EQ(info->GetTexture()->m_nWidth, 48);
  EXPECT_EQ(info->GetTexture()->m_nHeight, 40);
}

TEST_F(LipMaskTextureInfoTest, TheTextureExistsOnlyBetweenUpdateAndTheFrameReset) {
  auto info = MakeLipMask();
  info->SetSize(32, 32);
  EXPECT_EQ(info->GetTexture(), nullptr);
  // Without items nothing is drawn.
  EXPECT_FALSE(info->Update({}, 0));
  EXPECT_EQ(info->GetTexture(), nullptr);

  Faces()->m_nDetectWidth = 32;
  Faces()->m_nDetectHeight = 32;
  const std::vector<uint8_t> mask(4, 200);
  // The empty update above returned false but did not use up the frame, so this call still draws
  // without a reset in between.
  ASSERT_TRUE(info->Update({MaskItem(1, mask, 2, 2, {1, 0, 0, 0, 1, 0})}, 1));
  EXPECT_NE(info->GetTexture(), nullptr);
  // Drawn once a frame: a second update changes nothing.
  EXPECT_TRUE(info->Update({}, 0));
  EXPECT_NE(info->GetTexture(), nullptr);
  info->Reset();
  EXPECT_EQ(info->GetTexture(), nullptr);
}

// The network mask through the affine warp: a CPU warp of the same mapping with bilinear
// sampling, opaque black outside the mask.
TEST_F(LipMaskTextureInfoTest, ANetworkMaskIsWarpedIntoItsRectangle) {
  // Detection pixels are twice as large as output pixels on both axes. The 40 by 24 mask covers 80
  // by 72 detection pixels from (40, 20), which is 40 by 36 output pixels from (20, 10).
  constexpr int kOutW = 96, kOutH = 64;
  constexpr int kDetectW = 192, kDetectH = 128;
  constexpr int kMaskW = 40, kMaskH = 24;
  std::vector<uint8_t> mask(kMaskW * kMaskH);
  for (int j = 0; j < kMaskH; ++j) {
    for (int i = 0; i < kMaskW; ++i)
      mask[j * kMaskW + i] = static_cast<uint8_t>(10 + 4 * i + 3 * j);
  }
  // Mask pixels to detection pixels: twice as wide, three times as high, moved.
  const std::array<float, 6> m = {2.0f, 0.0f, 40.0f, 0.0f, 3.0f, 20.0f};
  auto info = MakeLipMask();
  info->SetSize(kOutW, kOutH);
  Faces()->m_nDetectWidth = kDetectW;
  Faces()->m_nDetectHeight = kDetectH;
  ASSERT_TRUE(info->Update({MaskItem(3, mask, kMaskW, kMaskH, m)}, 1));
  const lvtest::Pixels out = ReadOutput(*info);
  ASSERT_EQ(out.size(), static_cast<size_t>(kOutW * kOutH * 4));

  auto texel = [&](int i, int j) {
    // Clamping repeats the border texels, as edge clamping does on the GPU, so the outermost half
    // texel blends with itself and not with black.
    i = std::clamp(i, 0, kMaskW - 1);
    j = std::clamp(j, 0, kMaskH - 1);
    return static_cast<float>(mask[j * kMaskW + i]);
  };
  int inside = 0;
  for (int y = 0; y < kOutH; ++y) {
    for (int x = 0; x < kOutW; ++x) {
      // Output pixel centre -> detection pixels -> mask pixels.
      const float px = (x + 0.5f) * kDetectW / kOutW;
      const float py = (y + 0.5f) * kDetectH / kOutH;
      // Output pixel (20, 10) has its centre at detection (41, 21), hence u = 0.5 and v = 1/3.
      // Pixel 19 on the same row gives u = -0.5 and falls outside.
      const float u = (px - m[2]) / m[0];
      const float v = (py - m[5]) / m[4];
      float expected = 0.0f;
      if (u >= 0.0f && u <= kMaskW && v >= 0.0f && v <= kMaskH) {
        const float s = u - 0.5f, t = v - 0.5f;
        // Floor is needed because s and t can be negative near the border: v = 1/3 gives t = -0.17
        // and row -1, whereas a plain cast would give row 0 and a negative blend factor.
        const int i0 = static_cast<int>(std::floor(s)), j0 = static_cast<int>(std::floor(t));
        const float fx = s - i0, fy = t - j0;
        expected = (texel(i0, j0) * (1 - fx) + texel(i0 + 1, j0) * fx) * (1 - fy) +
                   (texel(i0, j0 + 1) * (1 - fx) + texel(i0 + 1, j0 + 1) * fx) * fy;
        ++inside;
      }
      const uint8_t* p = lvtest::PixelAt(out, kOutW, x, y);
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      // One grey level of tolerance absorbs the rounding of GPU filtering. The largest mask value
      // is 10 + 4 * 39 + 3 * 23 = 235, so the gradient never wraps around.
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(p[c], expected, 1.0);
      ASSERT_EQ(p[3], 255);
    }
  }
  // The count must be 40 * 36 = 1440 pixels, which shows that the loop really compared the whole
  // mask rectangle and not only background.
  EXPECT_EQ(inside, (kMaskW * 2 * kOutW / kDetectW) * (kMaskH * 3 * kOutH / kDetectH));
}

// Without a network mask the face's lips come from the material of its mouth state: the
// mouth centre is black when open and white when closed; the lips are white either way.
TEST_F(LipMaskTextureInfoTest, WithoutAMaskTheMouthStatePicksTheMaterial) {
  struct Case {
    const char* name;
    float closeBy;
    uint8_t mouthCentre;
  };
  const Case cases[] = {{"open", 0.0f, 0}, {"closed", 0.6f, 255}};
  ASSERT_FALSE(std::empty(cases));
  auto info = MakeLipMask();
  info->SetSize(kImageSize, kImageSize);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaceFrame({TemplateFace(7, c.closeBy)});
    // Confirms that the landmarks produce the intended mouth state before the pixels are judged,
    // so a wrong input is not mistaken for a wrong material.
    ASSERT_EQ(Faces()->GetFace2DInfoByFaceId(7)->IsMouthOpen(0.325f), c.mouthCentre == 0);
    // Clears the previous case's drawing; otherwise Update would return early and the closed case
    // would read the open mouth's pixels.
    info->Reset();
    ASSERT_TRUE(info->Update({TemplateFace(7, c.closeBy)}, 1));
    const lvtest::Pixels out = ReadOutput(*info);
    ASSERT_FALSE(out.empty());
    // Takes template coordinates and applies the same shift as the landmarks: (508, 852) is read
    // at pixel (128, 108) and (460, 860) at (80, 116).
    auto at = [&](float templateX, float templateY) {
      return lvtest::PixelAt(out, kImageSize, static_cast<int>(templateX - kMouthX + 128.0f),
                             static_cast<int>(templateY - kMouthY + 128.0f));
    };
    EXPECT_NEAR(at(kMouthX, kMouthY)[0], c.mouthCentre, 2);
    // Upper and lower lip bodies at the middle, and a point left of the upper lip.
    EXPECT_GE(at(kMouthX, 852.0f)[0], 253);
    // Each of the three lip points checks another colour channel, so a mask written to red alone
    // would fail.
    EXPECT_GE(at(kMouthX, 894.0f)[1], 253);
    EXPECT_GE(at(460.0f, 860.0f)[2], 253);
    // Away from the lips: opaque black.
    for (const auto& xy : {std::array<float, 2>{kMouthX, 800.0f},
                           {400.0f, 920.0f},
                           {kMouthX - 120.0f, 760.0f},
                           {kMouthX + 120.0f, 990.0f}}) {
      // The four points map to pixels (128, 56), (20, 176), (8, 16) and (248, 246), which lie
      // inside the 256 by 256 image.
      const uint8_t* p = at(xy[0], xy[1]);
      EXPECT_LE(p[0], 2) << xy[0] << "," << xy[1];
      EXPECT_EQ(p[3], 255);
    }
  }
}

// ---- the per-face mask textures -------------------------------------------------------------

class LipMaskRoiTextureInfoTest : public LipMaskTextureInfoTest {
 protected:
  std::unique_ptr<LipMaskRoiTextureInfo> MakeRoi() {
    auto info = std::make_unique<LipMaskRoiTextureInfo>();
    // Follows the same order as for the frame texture: the context first, then Initialize.
    info->SetServiceContext(m_context.get());
    EXPECT_TRUE(info->Initialize());
    return info;
  }
};

TEST_F(LipMaskRoiTextureInfoTest, TheMatrixMapsNormalisedFramePositionsIntoTheMask) {
  auto info = MakeRoi();
  Faces()->m_nDetectWidth = 1000;
  Faces()->m_nDetectHeight = 800;
  const std::vector<uint8_t> mask(64 * 32, 128);
  ASSERT_TRUE(info->Update({MaskItem(4, mask, 64, 32, {2, 0, 100, 0, 2, 50})}, 1));
  // A normalised position goes to detection pixels, back through the mask mapping and is divided
  // by the mask size. For x that is 1000 / (2 * 64) = 7.8125 with offset -100 / 128 = -0.78125;
  // for y it is 800 / (2 * 32) = 12.5 with offset -50 / 64. A frame x of 0.1 is detection pixel
  // 100, the mask's left edge, and gives 0.
  const LipMaskRoiTextureInfo::Matrix3 expected = {7.8125f,   0.0f, -0.78125f, 0.0f, 12.5f,
                                                   -0.78125f, 0.0f, 0.0f,      1.0f};
  const LipMaskRoiTextureInfo::Matrix3 got = info->GetMatrix(4);
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(got[k], expected[k], 1e-5f) << k;
  const ServiceEngine::GLTexture* texture = info->GetTexture(4);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->m_nWidth, 64);
  EXPECT_EQ(texture->m_nHeight, 32);
  EXPECT_EQ(texture->m_nFormat, GL_LUMINANCE);
}

TEST_F(LipMaskRoiTextureInfoTest, AMaskOfANewSizeKeepsItsTextureWithNewStorage) {
  auto info = MakeRoi();
  Faces()->m_nDetectWidth = 200;
  Faces()->m_nDetectHeight = 200;
  const std::vector<uint8_t> small(16 * 8, 10);
  // A width of 37 is not a multiple of four. Under GL's default unpack alignment each row would
  // count as 40 bytes, and the read would run past the 777 bytes of this mask.
  const std::vector<uint8_t> large(37 * 21, 20);
  ASSERT_TRUE(info->Update({MaskItem(2, small, 16, 8, {1, 0, 0, 0, 1, 0})}, 1));
  ServiceEngine::GLTexture* texture = info->GetTexture(2);
  ASSERT_NE(texture, nullptr);
  const GLuint name = texture->m_nTextureId;
  info->Reset();
  ASSERT_TRUE(info->Update({MaskItem(2, large, 37, 21, {1, 0, 0, 0, 1, 0})}, 1));
  // The same object and the same GL name stay in use for the face, so a pointer fetched in an
  // earlier frame still shows the current mask.
  EXPECT_EQ(info->GetTexture(2), texture);
  EXPECT_EQ(texture->m_nTextureId, name);
  EXPECT_EQ(texture->m_nWidth, 37);
  EXPECT_EQ(texture->m_nHeight, 21);
  GLint width = 0, height = 0;
  glBindTexture(GL_TEXTURE_2D, name);
  // The size is also asked of GL itself, because the fields above are only the wrapper's record
  // and would not reveal storage left at 16 by 8.
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(width, 37);
  EXPECT_EQ(height, 21);
  // Detection pixels 1:1: the matrix follows the new size.
  EXPECT_NEAR(info->GetMatrix(2)[0], 200.0f / 37.0f, 1e-4f);
  EXPECT_NEAR(info->GetMatrix(2)[4], 200.0f / 21.0f, 1e-4f);
}

TEST_F(LipMaskRoiTextureInfoTest, UnknownIdsGetTheIdentityAndAbsentIdsAreForgotten) {
  auto info = MakeRoi();
  const LipMaskRoiTextureInfo::Matrix3 identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // An id without a mask gets a matrix that can be used as it is, while its texture is null, so
  // callers have to test the texture.
  EXPECT_EQ(info->GetMatrix(9), identity);
  EXPECT_EQ(info->GetTexture(9), nullptr);

  Faces()->m_nDetectWidth = 100;
  Faces()->m_nDetectHeight = 100;
  const std::vector<uint8_t> mask(12 * 12, 90);
  const std::array<float, 6> m = {2, 0, 10, 0, 2, 10};
  ASSERT_TRUE(info->Update({MaskItem(1, mask, 12, 12, m), MaskItem(2, mask, 12, 12, m)}, 2));
  ASSERT_NE(info->GetTexture(1), nullptr);
  ASSERT_NE(info->GetTexture(2), nullptr);
  EXPECT_NE(info->GetMatrix(1), identity);

  info->Reset();
  // Face 1 is missing from this frame, so both its texture and its matrix are dropped, while face
  // 2 keeps its entry.
  ASSERT_TRUE(info->Update({MaskItem(2, mask, 12, 12, m)}, 1));
  EXPECT_NE(info->GetMatrix(2), identity);
  EXPECT_EQ(info->GetTexture(1), nullptr);
  EXPECT_EQ(info->GetMatrix(1), identity);
}

TEST_F(LipMaskRoiTextureInfoTest, UpdateReportsWhetherAFaceWasProcessed) {
  LipMaskRoiTextureInfo notReady;
  const std::vector<uint8_t> mask(12 * 12, 90);
  const FaceDataItem withMask = MaskItem(1, mask, 12, 12, {1, 0, 0, 0, 1, 0});
  EXPECT_FALSE(notReady.Update({withMask}, 1));

  auto info = MakeRoi();
  Faces()->m_nDetectWidth = 100;
  Faces()->m_nDetectHeight = 100;
  FaceDataItem noMask;
  noMask.m_nFaceId = 1;
  // Flag and data pointer stay set and only the width is 0, so this row tests the size check and
  // not the missing-mask check.
  FaceDataItem emptyMask = withMask;
  emptyMask.m_nLipMaskWidth = 0;
  struct Case {
    const char* name;
    std::vector<FaceDataItem> items;
    bool processed;
  };
  const Case cases[] = {{"no mask", {noMask}, false},
                        {"empty mask", {emptyMask}, false},
                        {"mask", {noMask, withMask}, true},
                        {"no items", {}, false}};
  ASSERT_FALSE(std::empty(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts a new frame for each row, because the call at the end of the previous row would
    // otherwise still count as this frame's update.
    info->Reset();
    EXPECT_EQ(info->Update(c.items, static_cast<int32_t>(c.items.size())), c.processed);
    // Later in the frame: true at once.
    EXPECT_TRUE(info->Update(c.items, static_cast<int32_t>(c.items.size())));
  }
}

}  // namespace

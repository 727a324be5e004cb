/*
 * Exercises the segment mask service on a live GL context. A typical test registers required kinds
 * with the required-data service, hands in images, buffers or faces, calls Update and asks
 * GetTexture for an output by its index. Kinds and output indices are separate numberings: kind 34
 * leads to output 6, kind 19 to output 0. Pixels are checked by drawing the output into an RGBA
 * frame buffer and reading it back as floats. ResetFrameData marks the end of a frame, and several
 * tests use it to tell what lasts for one frame from what is kept for reuse.
 */
#include <android/log.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "service/core/Face2DService.h"
#include "service/core/FaceDataObj.h"
#include "service/core/GlobalStateService.h"
#include "service/core/RequireDataService.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "service/face/SyntheticFace.h"
#include "service/filter/GLGaussTwoPassFilter.h"
#include "service/filter/GLMaskThresholdFilter.h"
#include "service/filter/GLSingleLabelFilter.h"
#include "service/filter/GLSkinMaskHSVFilter.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/image/Image.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

using ServiceEngine::GLTexture;
using ServiceEngine::Image;
using ServiceEngine::ImageFormat;
using ServiceEngine::SegmentMaskService;

namespace {

// Accepts a difference of one 8-bit level, so an expected 200 may read back as 201. The extra 1e-6
// keeps a difference of exactly one level from failing through float rounding.
constexpr float kTolerance = 1.0f / 255.0f + 1e-6f;
// The synthetic face lives in a frame of this size.
constexpr int kFrameWidth = 1000;
constexpr int kFrameHeight = 1200;

// RGBA pixels read back from a texture, row 0 first, as floats in [0, 1].
struct Pixels {
  // A zero size with empty values is what Read returns for a null texture. There is no pixel to
  // ask for in that state.
  int width = 0;
  int height = 0;
  std::vector<float> values;
  // Four floats per pixel, rows packed without gaps. With width 24, the green value at (3, 2) is
  // at (2 * 24 + 3) * 4 + 1 = 205. The indices are not range-checked, so x, y and c must lie
  // inside the image.
  float At(int x, int y, int c) const {
    return values[(static_cast<std::size_t>(y) * width + x) * 4 + c];
  }
  // The red channel at the pixel of frame position (fx, fy).
  float AtFrame(float fx, float fy) const {
    // Each axis is scaled by itself, because an output need not have the frame's proportions. In a
    // 500 x 600 mask the frame position (385, 620) becomes (192, 310), 192.5 being cut down. A
    // position equal to the frame size would land one pixel past the edge.
    const int x = static_cast<int>(fx * width / kFrameWidth);
    const int y = static_cast<int>(fy * height / kFrameHeight);
    return At(x, y, 0);
  }
};

class SegmentMaskServiceTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    // Built after the base SetUp because the context's GL services create GL objects and need a
    // current GL context.
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
  }
  void TearDown() override {
    // Destroyed before the base TearDown, so the services delete their GL objects while the GL
    // context is still there.
    m_context.reset();
    lvtest::GLTest::TearDown();
  }

  // The service belongs to m_context, so the pointer is good only until TearDown.
  SegmentMaskService* Masks() { return m_context->GetSegmentMaskService(); }
  ServiceEngine::RequireDataService* Require() { return m_context->GetRequireDataService(); }

  // An owning image of `format` with every byte `value`.
  static std::unique_ptr<Image> Flat(int w, int h, ImageFormat format, uint8_t value) {
    auto image = std::make_unique<Image>(w, h, format, 1);
    // The stride is counted in bytes, so filling whole rows covers all the channels of a
    // multi-byte format and any padding as well.
    const int rowBytes = image->m_nStride[0];
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < rowBytes; ++x) image->m_pPlane[0][y * rowBytes + x] = value;
    }
    return image;
  }

  // Any texture, luminance ones too, drawn into an RGBA8 frame buffer and read back.
  Pixels Read(GLTexture* texture) {
    Pixels out;
    if (texture == nullptr) {
      // A fatal ASSERT cannot be used in a function that returns a value, so the failure is
      // recorded and an empty result goes back.
      ADD_FAILURE() << "no texture";
      return out;
    }
    ServiceEngine::GLFrameBufferObject fbo(texture->m_nWidth, texture->m_nHeight, GL_RGBA);
    // Sampling a luminance texture gives its value in red, green and blue, so tests can compare
    // channel 0 whatever the source format is.
    m_context->GetGLResourceService()->DrawTextureToFbo(texture, &fbo);
    out.width = texture->m_nWidth;
    out.height = texture->m_nHeight;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(out.width) * out.height * 4);
    // glReadPixels reads from the bound frame buffer, so this one is bound explicitly and not
    // taken to be still bound after the draw.
    fbo.Bind();
    // RGBA rows are a multiple of four bytes for any width, so the default pack alignment adds no
    // padding and the tightly sized vector is enough.
    glReadPixels(0, 0, out.width, out.height, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (uint8_t b : bytes) out.values.push_back(b / 255.0f);
    return out;
  }

  // The frame's faces: the synthetic face moved by each (dx, dy), through the 2D face service.
  void SetFaces(const std::vector<LVCore::Vector2>& offsets) {
    ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
    // Only the first call in a test initialises the face service. The limit of two faces is
    // written first so that it is in place when Initialize runs.
    if (faces->m_pModelFace2D == nullptr) {
      m_context->GetGlobalStateService()->m_nMaxStashFaceCount = 2;
      faces->Initialize();
    }
    std::vector<ServiceEngine::FaceDataItem> items;
    m_points.clear();
    for (const LVCore::Vector2& offset : offsets) {
      // Each landmark set has its own allocation, so growing m_points does not move the data that
      // earlier items already point at.
      m_points.push_back(std::make_unique<lvtest::FaceLandmarks>(lvtest::SyntheticFrontalFace()));
      for (LVCore::Vector2& p : *m_points.back()) p = {p.x + offset.x, p.y + offset.y};
      ServiceEngine::FaceDataItem item;
      item.m_bHasLandmarks = 1;
      item.m_bHasForeheadLandmarks = 1;
      item.m_nLandmarkCount = 194;
      item.m_pLandmarks = m_points.back()->data();
      items.push_back(item);
    }
    faces->Reset();
    // Both pairs of sizes are the frame size, so the landmarks are given in frame pixels. A fatal
    // failure here only leaves SetFaces: the calling test is marked as failed but carries on.
    ASSERT_TRUE(faces->Update(items, static_cast<int32_t>(items.size()), kFrameWidth, kFrameHeight,
                              kFrameWidth, kFrameHeight));
    ASSERT_EQ(faces->m_nFaceCount, static_cast<int32_t>(offsets.size()));
  }

  std::unique_ptr<ServiceEngine::ServiceContext> m_context;
  // Backing storage for the m_pLandmarks pointers in the items. It is a member so that the
  // landmarks outlast SetFaces and are still there when the masks are drawn.
  std::vector<std::unique_ptr<lvtest::FaceLandmarks>> m_points;
};

TEST_F(SegmentMaskServiceTest, ThresholdOutputIsOneFromEightyOverTwoFiftyFiveUp) {
  struct Case {
    uint8_t value;
    float expected;
  };
  // The values bracket the step: 79 must give 0 and 90 must give 1, while 80 to 89 are not tested.
  // The source images are flat, so the result depends on the value alone and each pixel can be
  // held to the same number.
  const Case cases[] = {{0, 0.0f}, {70, 0.0f}, {79, 0.0f}, {90, 1.0f}, {255, 1.0f}};
  // An empty table would let the loop pass without checking anything.
  ASSERT_FALSE(std::empty(cases));
  Require()->AddRequire(34);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.value));
    // An output that exists in the current frame is not rebuilt, so without this reset the second
    // case would still see the mask of the first.
    Masks()->ResetFrameData();
    std::unique_ptr<Image> image = Flat(24, 16, ImageFormat::GRAY, c.value);
    // The service stores the pointer and reads the pixels in Update, so the image has to stay
    // alive until then.
    ASSERT_TRUE(Masks()->SetImageData(6, image.get()));
    Masks()->Update();
    GLTexture* output = Masks()->GetTexture(6);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->m_nWidth, 24);
    EXPECT_EQ(output->m_nHeight, 16);
    const Pixels pixels = Read(output);
    for (int y = 0; y < pixels.height; ++y)
      for (int x = 0; x < pixels.width; ++x)
        ASSERT_NEAR(pixels.At(x, y, 0), c.expected, kTolerance) << x << ", " << y;
  }
}

TEST_F(SegmentMaskServiceTest, SettersRefuseMissingDataAndBadSizes) {
  // A valid buffer, so in the first two calls only the zero width or height can be the reason for
  // the refusal.
  const uint8_t bytes[16] = {};
  EXPECT_FALSE(Masks()->SetTextureData(0, bytes, 0, 4));
  EXPECT_FALSE(Masks()->SetTextureData(0, bytes, 4, 0));
  EXPECT_FALSE(Masks()->SetTextureData(0, nullptr, 4, 4));
  EXPECT_EQ(Masks()->GetTexture(0), nullptr);
  EXPECT_FALSE(Masks()->SetImageData(0, nullptr));
  Image invalid;
  EXPECT_FALSE(Masks()->SetImageData(0, &invalid));
  // A refused image leaves no entry behind, so a later Update finds nothing for index 0.
  EXPECT_TRUE(Masks()->m_mapImageData.empty());
}

TEST_F(SegmentMaskServiceTest, RawMaskBufferBecomesTheOutputUntilTheFrameReset) {
  const int w = 5;  // odd: rows of one-byte texels are not 4-aligned
  const int h = 3;
  std::vector<uint8_t> bytes(w * h);
  // The fifteen texels get 0, 17, 34 up to 238. Neighbours differ by far more than the tolerance,
  // so a skewed or shifted row would show.
  for (int i = 0; i < w * h; ++i) bytes[i] = static_cast<uint8_t>(i * 17);
  ASSERT_TRUE(Masks()->SetTextureData(2, bytes.data(), w, h));
  // The raw buffer is available at once: no kind has been required and Update has not run.
  GLTexture* texture = Masks()->GetTexture(2);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->m_nFormat, GL_LUMINANCE);
  const Pixels pixels = Read(texture);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      EXPECT_NEAR(pixels.At(x, y, 0), bytes[y * w + x] / 255.0f, kTolerance);

  // An output present this frame is not rebuilt from an image of the same index.
  Require()->AddRequire(24);
  std::unique_ptr<Image> image = Flat(8, 8, ImageFormat::GRAY, 200);
  ASSERT_TRUE(Masks()->SetImageData(2, image.get()));
  Masks()->Update();
  // The same pointer shows that the raw texture won. An image-built one would be 8 x 8 and have
  // the value 200.
  EXPECT_EQ(Masks()->GetTexture(2), texture);

  Masks()->ResetFrameData();
  EXPECT_EQ(Masks()->GetTexture(2), nullptr);
  EXPECT_TRUE(Masks()->m_mapRawTexture.empty());
}

TEST_F(SegmentMaskServiceTest, InstanceSkinMasksNeedEqualListsAndSizesAboveTen) {
  // 11 x 12 bytes: 11 is the smallest side the test expects to be accepted, and 10 is refused
  // below.
  std::vector<uint8_t> a(11 * 12, 7);
  std::vector<uint8_t> b(11 * 12, 9);
  struct Case {
    const char* name;
    std::vector<const uint8_t*> buffers;
    std::vector<int32_t> ids;
    int width, height;
  };
  // Each row breaks a single condition and keeps the others valid, so a refusal can be traced to
  // that condition.
  const Case cases[] = {
      {"unequal lists", {a.data(), b.data()}, {1}, 11, 12},
      {"width 10", {a.data()}, {1}, 10, 12},
      {"height 10", {a.data()}, {1}, 11, 10},
      {"empty lists", {}, {}, 11, 12},
      {"null buffer", {a.data(), nullptr}, {1, 2}, 11, 12},
  };
  ASSERT_FALSE(std::empty(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh capture per case, so the count of exactly one entry covers this call alone.
    lvtest::LogCapture log;
    EXPECT_FALSE(Masks()->SetInsSkinMaskData(c.buffers, c.ids, c.width, c.height));
    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "SegmentMaskService::SetInsSkinMaskData::Invalid param");
    EXPECT_EQ(entries[0].priority, ANDROID_LOG_WARN);
    EXPECT_FALSE(Masks()->m_bInsSkinMaskValid);
  }

  ASSERT_TRUE(Masks()->SetInsSkinMaskData({a.data(), b.data()}, {4, 8}, 11, 12));
  EXPECT_TRUE(Masks()->m_bInsSkinMaskValid);
  ASSERT_EQ(Masks()->m_mapInsSkinMask.size(), 2u);
  // Compares contents, not addresses: the map holds its own bytes, filed under the id given at the
  // same position in the list.
  EXPECT_EQ(Masks()->m_mapInsSkinMask.at(8), b);  // a copy: the caller's buffers may go
  EXPECT_EQ(Masks()->m_nInsSkinMaskWidth, 11);
  EXPECT_EQ(Masks()->m_nInsSkinMaskHeight, 12);
  ASSERT_TRUE(Masks()->SetInsSkinMaskData({a.data()}, {5}, 11, 12));
  ASSERT_EQ(Masks()->m_mapInsSkinMask.size(), 1u);  // replaced, not merged
  EXPECT_EQ(Masks()->m_mapInsSkinMask.count(5), 1u);
  Masks()->ResetFrameData();
  EXPECT_FALSE(Masks()->m_bInsSkinMaskValid);
}

TEST_F(SegmentMaskServiceTest, RequiredIndexWithoutImageIsLoggedAndAbsent) {
  // Kind 26 asks for output 3. With no image handed in, Update logs the gap and the output stays
  // null; it is not treated as a fatal error.
  Require()->AddRequire(26);
  lvtest::LogCapture log;
  Masks()->Update();
  EXPECT_TRUE(log.Contains(
      "SegmentMaskService::UpdateTextureFromImageData::(SegmentMaskType)3 Image Data is nullptr"));
  EXPECT_EQ(Masks()->GetTexture(3), nullptr);
}

TEST_F(SegmentMaskServiceTest, ImageTexturesTakeTheFormatAndAreReusedWhileTheSizeStays) {
  Require()->AddRequire(19);  // output 0
  Require()->AddRequire(22);  // output 1
  std::unique_ptr<Image> rgba = Flat(6, 4, ImageFormat::RGBA, 0);
  // Red rises by 10 per pixel, so pixel (5, 3), number 3 * 6 + 5 = 23, holds 230. The index runs
  // straight through all rows, which relies on rows of exactly 24 bytes.
  for (int i = 0; i < 6 * 4; ++i) {
    uint8_t* p = rgba->m_pPlane[0] + 4 * i;
    p[0] = static_cast<uint8_t>(10 * i);
    p[1] = 20;
    p[2] = 30;
    p[3] = 255;
  }
  // A gray image whose rows are wider than its pixels: the padding must not be uploaded.
  std::vector<uint8_t> padded(5 * 9, 255);
  // Real pixels reach at most 4 * 40 + 6 = 166, so a padding byte of 255 that slipped into the
  // upload would stand out.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) padded[y * 9 + x] = static_cast<uint8_t>(y * 40 + x);
  Image gray(7, 5, padded.data(), ImageFormat::GRAY, 9, 1);

  ASSERT_TRUE(Masks()->SetImageData(0, rgba.get()));
  ASSERT_TRUE(Masks()->SetImageData(1, &gray));
  Masks()->Update();
  GLTexture* first0 = Masks()->GetTexture(0);
  GLTexture* first1 = Masks()->GetTexture(1);
  ASSERT_NE(first0, nullptr);
  ASSERT_NE(first1, nullptr);
  EXPECT_EQ(first0->m_nFormat, GL_RGBA);
  EXPECT_EQ(first1->m_nFormat, GL_LUMINANCE);
  const Pixels colour = Read(first0);
  EXPECT_NEAR(colour.At(5, 3, 0), 230 / 255.0f, kTolerance);
  EXPECT_NEAR(colour.At(5, 3, 1), 20 / 255.0f, kTolerance);
  const Pixels luma = Read(first1);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) ASSERT_NEAR(luma.At(x, y, 0), (y * 40 + x) / 255.0f, kTolerance);

  // Next frame, same sizes: the same texture objects with the new pixels.
  const GLuint name0 = first0->m_nTextureId;
  Masks()->ResetFrameData();
  std::unique_ptr<Image> rgba2 = Flat(6, 4, ImageFormat::RGBA, 99);
  ASSERT_TRUE(Masks()->SetImageData(0, rgba2.get()));
  ASSERT_TRUE(Masks()->SetImageData(1, &gray));
  Masks()->Update();
  // The object and its GL name must both survive the new frame; the read-back of 99 then shows
  // that the pixels were replaced inside it.
  EXPECT_EQ(Masks()->GetTexture(0), first0);
  EXPECT_EQ(Masks()->GetTexture(0)->m_nTextureId, name0);
  EXPECT_NEAR(Read(Masks()->GetTexture(0)).At(0, 0, 0), 99 / 255.0f, kTolerance);
  EXPECT_EQ(Masks()->GetTexture(1), first1);

  // A new size makes a new texture.
  Masks()->ResetFrameData();
  // One changed side is enough for a new texture. The width is checked, not the address, since an
  // allocator may hand out the same address again.
  std::unique_ptr<Image> bigger = Flat(8, 4, ImageFormat::RGBA, 1);
  ASSERT_TRUE(Masks()->SetImageData(0, bigger.get()));
  Masks()->Update();
  ASSERT_NE(Masks()->GetTexture(0), nullptr);
  EXPECT_EQ(Masks()->GetTexture(0)->m_nWidth, 8);
  EXPECT_EQ(Masks()->GetTexture(1), nullptr);  // no image this frame
}

TEST_F(SegmentMaskServiceTest, FaceShapeOutputsAreBlackWithoutFacesAndWhiteInsideAFace) {
  Require()->AddRequire(42);
  Require()->AddRequire(43);
  // The point (500, 1000) is inside for output 15 but outside for output 16, which separates the
  // jaw fill from the lips-only fill. In the 256 x 256 output it falls on pixel (128, 213), and
  // the lip point (500, 910) on (128, 194).
  struct Case {
    int index, width, height;
    float insideX, insideY;    // frame pixels inside the shape
    float outsideX, outsideY;  // inside the face, outside the shape
  };
  // Output 15 fills the jaw and the lips, output 16 the lips only.
  const Case cases[] = {{15, 1000, 1000, 500, 1000, 500, 300}, {16, 256, 256, 500, 910, 500, 1000}};
  ASSERT_FALSE(std::empty(cases));

  // Runs with no faces set: both outputs must still exist, at their fixed sizes.
  Masks()->Update();
  std::map<int, ServiceEngine::GLFrameBufferObject*> buffers;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    GLTexture* output = Masks()->GetTexture(c.index);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->m_nWidth, c.width);
    EXPECT_EQ(output->m_nHeight, c.height);
    const Pixels pixels = Read(output);
    // Samples each seventh pixel per axis, which is 143 x 143 positions for the 1000 x 1000
    // output. Alpha must be 1, so the empty mask is opaque black and not transparent.
    for (int y = 0; y < pixels.height; y += 7)
      for (int x = 0; x < pixels.width; x += 7)
        for (int ch = 0; ch < 4; ++ch)
          ASSERT_NEAR(pixels.At(x, y, ch), ch == 3 ? 1.0f : 0.0f, kTolerance);
    buffers[c.index] = Masks()->m_mapFbo.at(c.index).get();
  }

  // Ends the frame in which the black outputs were made, so that the next Update draws them again
  // with the face.
  Masks()->ResetFrameData();
  SetFaces({{0.0f, 0.0f}});
  Masks()->Update();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(Masks()->m_mapFbo.at(c.index).get(), buffers[c.index]);  // kept between frames
    const Pixels pixels = Read(Masks()->GetTexture(c.index));
    EXPECT_NEAR(pixels.AtFrame(c.insideX, c.insideY), 1.0f, kTolerance);
    EXPECT_NEAR(pixels.AtFrame(c.outsideX, c.outsideY), 0.0f, kTolerance);
    EXPECT_NEAR(pixels.AtFrame(50, 50), 0.0f, kTolerance);
  }
}

TEST_F(SegmentMaskServiceTest, HSVSkinMaskOfRedIsOneAndOfGreenZero) {
  struct Case {
    uint8_t r, g, b;
    float expected;
  };
  const Case cases[] = {{255, 0, 0, 1.0f}, {0, 255, 0, 0.0f}, {0, 0, 20, 0.0f}};
  ASSERT_FALSE(std::empty(cases));
  std::vector<uint8_t> pixels(8 * 8 * 4);
  auto frame = std::make_unique<GLTexture>(8, 8, pixels.data(), GL_RGBA);
  // Not required: nothing is built and nothing is logged.
  {
    // Even the null texture passes without a log line here, so the check for a required kind comes
    // before the check of the texture.
    lvtest::LogCapture log;
    EXPECT_FALSE(Masks()->UpdateSkinMaskHSV(frame.get()));
    EXPECT_FALSE(Masks()->UpdateSkinMaskHSV(nullptr));
    EXPECT_TRUE(log.Entries().empty());
  }
  Require()->AddRequire(20);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b));
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      pixels[i] = c.r;
      pixels[i + 1] = c.g;
      pixels[i + 2] = c.b;
      pixels[i + 3] = 255;
    }
    ASSERT_TRUE(frame->ReloadTexture(8, 8, pixels.data(), GL_RGBA));
    Masks()->ResetFrameData();
    // Output 17 is built by this call itself from the frame texture; Update is not involved.
    ASSERT_TRUE(Masks()->UpdateSkinMaskHSV(frame.get()));
    GLTexture* output = Masks()->GetTexture(17);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->m_nWidth, 8);
    const Pixels mask = Read(output);
    EXPECT_NEAR(mask.At(3, 4, 0), c.expected, kTolerance);
  }
  Masks()->ResetFrameData();
  lvtest::LogCapture log;
  // Now that kind 20 is required, a null texture is reported. The mask of the last case went with
  // the reset, so output 17 is null.
  EXPECT_FALSE(Masks()->UpdateSkinMaskHSV(nullptr));
  EXPECT_TRUE(log.Contains("SegmentMaskService::UpdateSkinMaskHSV::Image Texture is invalid."));
  EXPECT_EQ(Masks()->GetTexture(17), nullptr);
}

TEST_F(SegmentMaskServiceTest, SkinFillOutputsAreWhiteOverTheFilledShapes) {
  Require()->AddRequire(41);  // output 14
  Require()->AddRequire(44);  // output 18
  // The skin image is all zero, so any white in the outputs comes from the fill and not from the
  // input. Its 500 x 600 size, half the frame on each side, is also the size expected of output
  // 14.
  std::unique_ptr<Image> skin = Flat(500, 600, ImageFormat::GRAY, 0);
  SetFaces({{0.0f, 0.0f}});
  ASSERT_TRUE(Masks()->SetImageData(0, skin.get()));
  Masks()->Update();
  // Kinds 41 and 44 also cause the skin texture of output 0 to be built, although kind 19 is not
  // required.
  ASSERT_NE(Masks()->GetTexture(0), nullptr);

  const Pixels filled = Read(Masks()->GetTexture(14));
  EXPECT_EQ(filled.width, 500);
  EXPECT_NEAR(filled.AtFrame(500, 650), 1.0f, kTolerance);  // the face centre
  EXPECT_NEAR(filled.AtFrame(385, 620), 1.0f, kTolerance);  // an eye
  EXPECT_NEAR(filled.AtFrame(50, 50), 0.0f, kTolerance);

  const Pixels eyes = Read(Masks()->GetTexture(18));
  // Lower bounds leave room for soft edges. The brows are held to 0.8 and the eye centres to 0.9.
  EXPECT_GT(eyes.AtFrame(385, 620), 0.9f);  // the eye centres
  EXPECT_GT(eyes.AtFrame(615, 620), 0.9f);
  EXPECT_GT(eyes.AtFrame(380, 540), 0.8f);  // the brows
  EXPECT_GT(eyes.AtFrame(620, 540), 0.8f);
  EXPECT_NEAR(eyes.AtFrame(300, 800), 0.0f, kTolerance);  // a cheek
  EXPECT_NEAR(eyes.AtFrame(500, 900), 0.0f, kTolerance);  // the mouth
}

TEST_F(SegmentMaskServiceTest, SkinFillOutputsNeedTheSkinImage) {
  Require()->AddRequire(41);
  Require()->AddRequire(44);
  lvtest::LogCapture log;
  // Both steps that depend on the skin image report it missing: the plain image upload for index 0
  // and the fill of eyes and brows.
  Masks()->Update();
  EXPECT_TRUE(log.Contains(
      "SegmentMaskService::UpdateTextureFromImageData::(SegmentMaskType)0 Image Data is nullptr"));
  EXPECT_TRUE(
      log.Contains("SegmentMaskService::UpdateSkinFillEyeAndEyebrowTexture::Skin Image Data is "
                   "nullptr"));
  EXPECT_EQ(Masks()->GetTexture(14), nullptr);
  EXPECT_EQ(Masks()->GetTexture(18), nullptr);
}

TEST_F(SegmentMaskServiceTest, OutputNineteenIsNeverGiven) {
  Require()->AddRequire(45);
  Require()->AddRequire(19);
  std::unique_ptr<Image> image = Flat(4, 4, ImageFormat::GRAY, 50);
  // The same image is filed under 19 and 0. Output 0 appears, which proves that Update ran and the
  // image was usable, so the null at 19 belongs to that index.
  ASSERT_TRUE(Masks()->SetImageData(19, image.get()));
  ASSERT_TRUE(Masks()->SetImageData(0, image.get()));
  Masks()->Update();
  EXPECT_NE(Masks()->GetTexture(0), nullptr);
  EXPECT_EQ(Masks()->GetTexture(19), nullptr);
}

TEST_F(SegmentMaskServiceTest, PrepareCreatesTheFiltersOfTheRequiredKindsOnce) {
  SegmentMaskService* masks = Masks();
  // With nothing required, Prepare makes no filters.
  masks->Prepare();
  EXPECT_EQ(masks->m_pMaskThresholdFilter, nullptr);
  EXPECT_EQ(masks->m_pSingleLabelFilter, nullptr);
  Require()->AddRequire(34);  // the refresh prepares
  ASSERT_NE(masks->m_pMaskThresholdFilter, nullptr);
  ASSERT_NE(masks->m_pThresholdGaussFilter, nullptr);
  EXPECT_EQ(masks->m_pThresholdGaussFilter->m_fSigma, 2.0f);
  EXPECT_EQ(masks->m_pFaceGaussFilter, nullptr);
  EXPECT_EQ(masks->m_pSkinMaskHSVFilter, nullptr);
  // Kept to show that preparing again for kind 41 adds the missing filters and leaves the existing
  // threshold filter in place.
  const auto* threshold = masks->m_pMaskThresholdFilter.get();
  Require()->AddRequire(41);
  EXPECT_EQ(masks->m_pMaskThresholdFilter.get(), threshold);
  ASSERT_NE(masks->m_pFaceGaussFilter, nullptr);
  EXPECT_EQ(masks->m_pFaceGaussFilter->m_fSigma, 4.0f);
  EXPECT_NE(masks->m_pSingleLabelFilter, nullptr);
  EXPECT_EQ(masks->m_pThresholdGaussFilter->m_pServiceContextRef, m_context.get());
}

TEST_F(SegmentMaskServiceTest, FrameResetKeepsTheImageTexturesAndDerivedBuffers) {
  Require()->AddRequire(19);
  Require()->AddRequire(42);
  std::unique_ptr<Image> image = Flat(4, 4, ImageFormat::GRAY, 50);
  ASSERT_TRUE(Masks()->SetImageData(0, image.get()));
  Masks()->Update();
  ASSERT_NE(Masks()->GetTexture(0), nullptr);
  ASSERT_NE(Masks()->GetTexture(15), nullptr);
  Masks()->ResetFrameData();
  EXPECT_TRUE(Masks()->m_mapImageData.empty());
  // GetTexture answers for the current frame only. The objects stay in m_mapImageTexture and
  // m_mapFbo, where a later frame can pick them up again.
  EXPECT_EQ(Masks()->GetTexture(0), nullptr);
  EXPECT_EQ(Masks()->GetTexture(15), nullptr);
  EXPECT_EQ(Masks()->m_mapImageTexture.count(0), 1u);
  EXPECT_EQ(Masks()->m_mapFbo.count(15), 1u);
}

}  // namespace

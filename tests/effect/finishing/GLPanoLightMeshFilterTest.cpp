// The relighting mesh filters on RGBA16F targets: the face-mask pass keeps the larger value of
// overlapping faces, the face-normal pass turns a known normal by the transposed pose matrix
// and blends it by the depth ramp, and both leave blending and depth testing off.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "effect/finishing/GLPanoLightFaceMaskFilter.h"
#include "effect/finishing/GLPanoLightFaceNormalPseudo3DFilter.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLVertexBufferObject.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"
#include "tests/effect/finishing/PanoLightTestSupport.h"
#include "tests/service/filter/BlendTestSupport.h"
#include "tests/service/filter/FilterTestSupport.h"

namespace {

using EffectEngine::GLPanoLightFaceMaskFilter;
using EffectEngine::GLPanoLightFaceNormalPseudo3DFilter;
using lvtest::FloatImage;

// Rectangles are drawn through the face-mask and face-normal mesh filters into 32 x 32 half-float
// targets and each pixel is checked against a formula. Quad uploads a rectangle as GL buffers,
// while Rect tells which pixel centres it covers. DrawMasks runs the mask filter face by face,
// copying the target to a scratch image before each draw so that earlier faces can be read. The
// normal test sets up its own filter and also checks the blend state left behind. The last test
// goes through the refusals and their log lines.
constexpr int kSide = 32;
// Half floats just below 1 are 1/2048 apart, so this allows about four steps of rounding.
constexpr float kTolerance = 2e-3f;

// A clip-space rectangle at one depth with one weight on every vertex: positions, texture
// coordinates over the rectangle, weights (0, 0, 0, w) and its two triangles.
struct Quad {
  // A GL context must be current, since the constructor uploads at once.
  Quad(float x0, float y0, float x1, float y1, float z, float weight)
      : positions(std::make_shared<ServiceEngine::GLVertexBufferObject>(-1)),
        texcoords(std::make_shared<ServiceEngine::GLVertexBufferObject>(-1)),
        weights(std::make_shared<ServiceEngine::GLVertexBufferObject>(-1)),
        indices(std::make_shared<ServiceEngine::GLElementBuffer>(-1)) {
    const float p[12] = {x0, y0, z, x1, y0, z, x0, y1, z, x1, y1, z};
    const float t[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    // The weight sits in the fourth component alone, so reading any other component would give 0.
    const float w[16] = {0, 0, 0, weight, 0, 0, 0, weight, 0, 0, 0, weight, 0, 0, 0, weight};
    // Both triangles run counter-clockwise when x0 < x1 and y0 < y1, which is front-facing under
    // the GL default.
    const uint16_t i[6] = {0, 1, 2, 1, 3, 2};
    positions->FillData(sizeof(p), p, 12, 4, 1, GL_STATIC_DRAW);
    texcoords->FillData(sizeof(t), t, 8, 4, 1, GL_STATIC_DRAW);
    weights->FillData(sizeof(w), w, 16, 4, 1, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->m_nEboId);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(i), i, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // The indices were uploaded with plain GL calls, so the buffer object has not seen them and
    // its count and byte size (6 and 12) are set by hand.
    indices->m_nCount = 6;
    indices->m_nSize = sizeof(i);
  }
  std::shared_ptr<ServiceEngine::GLVertexBufferObject> positions, texcoords, weights;
  std::shared_ptr<ServiceEngine::GLElementBuffer> indices;
};

// The same rectangle as a Quad, kept as plain numbers for the expected image.
struct Rect {
  float x0, y0, x1, y1, z, weight;
  bool Covers(int x, int y) const {
    // The pixel centre in clip space: x = 0 gives 2 * 0.5 / 32 - 1 = -0.96875.
    const float u = 2.0f * (x + 0.5f) / kSide - 1.0f;
    const float v = 2.0f * (y + 0.5f) / kSide - 1.0f;
    // No edge used in these tests meets a pixel centre, so the strict comparison agrees with the
    // rasteriser. An edge at -0.5 falls at 8.0, between pixels 7 and 8, and -0.5 to 0.5 covers
    // pixels 8 to 23.
    return u > x0 && u < x1 && v > y0 && v < y1;
  }
};

class PanoLightMeshFilterTest : public lvtest::FilterTest {
 protected:
  // Each face in turn as the cell draws it: the target copied into the scratch, the scratch as
  // source 0, the mesh drawn into the target.
  FloatImage DrawMasks(const std::vector<Rect>& faces) {
    GLPanoLightFaceMaskFilter filter;
    filter.m_pServiceContextRef = m_context.get();
    EXPECT_TRUE(filter.Initialize());
    filter.SetCanvasSize(kSide, kSide);
    filter.m_bExternalFBO = true;
    lvtest::HalfTarget target(kSide, kSide, 0.0f);
    lvtest::HalfTarget scratch(kSide, kSide, 0.0f);
    ServiceEngine::GLResourceService* resources = m_context->GetGLResourceService();
    for (const Rect& r : faces) {
      Quad quad(r.x0, r.y0, r.x1, r.y1, r.z, r.weight);
      // A draw may not sample the texture it is writing to, so the faces drawn so far are read
      // from this copy. Leaving it out would lose the earlier faces' values from the source.
      resources->CopyFbo(&target.Fbo(), &scratch.Fbo());
      filter.BindSource(scratch.Fbo().GetTexture(), 0);
      // Binding after the copy makes the draw land in the target whatever the copy left bound.
      target.Bind();
      filter.Draw3DMesh(quad.positions.get(), quad.weights.get(), quad.indices.get());
    }
    return target.Read();
  }
};

TEST_F(PanoLightMeshFilterTest, OverlappingFacesKeepTheLargerMaskValue) {
  const Rect a{-0.8f, -0.8f, 0.3f, 0.3f, 0.6f, 0.8f};  // ramp 0.75 x 0.8 = 0.6
  const Rect b{-0.2f, -0.2f, 0.9f, 0.9f, 0.7f, 1.0f};  // ramp 0.5
  const FloatImage alone[2] = {DrawMasks({a}), DrawMasks({b})};
  // Both orders are needed. With b last, plain overwriting would leave 0.5 in the overlap instead
  // of 0.6, while with a last it would go unnoticed. Adding the two would give 1.1 either way.
  for (const std::vector<Rect>& order : {std::vector<Rect>{a, b}, std::vector<Rect>{b, a}}) {
    const FloatImage both = DrawMasks(order);
    int overlap = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const float expected = std::max(alone[0].At(x, y, 0), alone[1].At(x, y, 0));
        EXPECT_NEAR(both.At(x, y, 0), expected, kTolerance) << x << "," << y;
        // Alpha marks the union of the faces and carries neither ramp nor weight.
        EXPECT_NEAR(both.At(x, y, 3), a.Covers(x, y) || b.Covers(x, y) ? 1.0f : 0.0f, kTolerance);
        if (a.Covers(x, y) && b.Covers(x, y)) {
          ++overlap;
          // A fixed number, 0.75 * 0.8, so the overlap is not judged only against the filter's own
          // single-face output.
          EXPECT_NEAR(both.At(x, y, 0), 0.6f, kTolerance);
        }
      }
    // The rectangles share pixels 13 to 20 on both axes. Without any shared pixel the check above
    // would never run.
    EXPECT_GT(overlap, 0);
  }
  // Each face alone holds its ramp times its weight, and nothing outside.
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      // Green is read here and blue below, after red above, so all three colour channels are shown
      // to hold the mask.
      EXPECT_NEAR(alone[0].At(x, y, 1), a.Covers(x, y) ? lvtest::DepthRamp(0.6f) * 0.8f : 0.0f,
                  kTolerance);
      EXPECT_NEAR(alone[1].At(x, y, 2), b.Covers(x, y) ? lvtest::DepthRamp(0.7f) : 0.0f,
                  kTolerance);
    }
}

TEST_F(PanoLightMeshFilterTest, FaceNormalIsTurnedByTheTransposedPoseAndBlendedByDepth) {
  // One known normal, coded into a flat face normal image.
  const float raw[3] = {0.3f, -0.2f, 0.9f};
  const float len = std::sqrt(raw[0] * raw[0] + raw[1] * raw[1] + raw[2] * raw[2]);
  FloatImage image(4, 4, 1.0f);
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) image.pixels[4 * i + c] = raw[c] / len * 0.5f + 0.5f;
  auto normalTexture = lvtest::MakeTexture(image, GL_RGBA32F);
  std::array<float, 3> coded{};
  // Decoding the stored floats puts the rounding of the coding into the reference too. The image
  // is flat, so its first pixel stands for all of them.
  for (int c = 0; c < 3; ++c) coded[c] = 2.0f * image.pixels[c] - 1.0f;

  struct Case {
    float ax, ay, az, z, weight;
  };
  // The last case has a weight below 1, which separates the weight's effect on the normal from the
  // depth's effect on the blend.
  const std::vector<Case> cases = {{0.0f, 0.0f, 0.0f, 0.5f, 1.0f},
                                   {0.2f, -0.3f, 0.1f, 0.6f, 1.0f},
                                   {-0.4f, 0.5f, 0.7f, 0.8f, 0.6f}};
  ASSERT_FALSE(cases.empty());
  // Three different values above 0, so a swapped channel or a missing background share shows up.
  const float background[3] = {0.2f, 0.4f, 0.6f};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ax << " " << c.ay << " " << c.az);
    GLPanoLightFaceNormalPseudo3DFilter filter;
    filter.m_pServiceContextRef = m_context.get();
    ASSERT_TRUE(filter.Initialize());
    const std::array<float, 9> m = lvtest::PoseRows(c.ax, c.ay, c.az);
    for (int i = 0; i < 9; ++i) filter.m_fNormalMatrix[i] = m[i];
    filter.SetCanvasSize(kSide, kSide);
    filter.BindMaterial(normalTexture.get(), 0);
    filter.m_bExternalFBO = true;
    lvtest::HalfTarget target(kSide, kSide, 0.0f);
    glClearColor(background[0], background[1], background[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The clear colour is context state and would otherwise carry over into later clears.
    glClearColor(0, 0, 0, 0);
    const Rect r{-0.5f, -0.5f, 0.5f, 0.5f, c.z, c.weight};
    Quad quad(r.x0, r.y0, r.x1, r.y1, r.z, r.weight);
    filter.Draw3DMesh(quad.positions.get(), quad.texcoords.get(), quad.weights.get(),
                      quad.indices.get());

    // The rows of the pose applied as columns: the transpose turns the normal.
    float n[3];
    // Component i takes m[i], m[3 + i] and m[6 + i], a column of the row-ordered pose. Using m[3 *
    // i] onwards would apply the opposite rotation.
    for (int i = 0; i < 3; ++i) n[i] = m[i] * coded[0] + m[3 + i] * coded[1] + m[6 + i] * coded[2];
    const float nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const float alpha = lvtest::DepthRamp(c.z);
    const FloatImage out = target.Read();
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x)
        for (int k = 0; k < 3; ++k) {
          // The weight shortens the unit normal before it is coded to 0..1, so a component of 1 at
          // weight 0.6 is written as 0.8, and at weight 0 it would be 0.5.
          const float drawn = n[k] / nl * c.weight * 0.5f + 0.5f;
          // Ordinary source-alpha blending, with the alpha taken from the depth ramp alone.
          const float expected =
              r.Covers(x, y) ? drawn * alpha + background[k] * (1.0f - alpha) : background[k];
          ASSERT_NEAR(out.At(x, y, k), expected, kTolerance) << x << "," << y << "," << k;
        }

    // Blend factors and enables belong to the whole context, so whatever the draw changed must be
    // back at one, zero and disabled before other filters run.
    GLint source = 0, destination = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &source);
    glGetIntegerv(GL_BLEND_DST_RGB, &destination);
    EXPECT_EQ(source, GL_ONE);
    EXPECT_EQ(destination, GL_ZERO);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  }
}

TEST_F(PanoLightMeshFilterTest, MissingInputsAndTargetsAreLogged) {
  lvtest::LogCapture log;
  GLPanoLightFaceMaskFilter mask;
  GLPanoLightFaceNormalPseudo3DFilter normal;
  EXPECT_FALSE(mask.Initialize());
  EXPECT_FALSE(normal.Initialize());
  EXPECT_TRUE(
      log.Contains("GLPanoLightFaceMaskFilter::Initialize:: m_pServiceContextRef is nullptr!"));
  EXPECT_TRUE(log.Contains(
      "GLPanoLightFaceNormalPseudo3DFilter::Initialize:: m_pServiceContextRef is nullptr!"));
  mask.m_pServiceContextRef = m_context.get();
  normal.m_pServiceContextRef = m_context.get();
  ASSERT_TRUE(mask.Initialize());
  ASSERT_TRUE(normal.Initialize());
  // The two filters need different inputs: the mask filter a source, the normal filter a material.
  EXPECT_FALSE(mask.CheckTexture());
  EXPECT_FALSE(normal.CheckTexture());
  EXPECT_TRUE(log.Contains(
      "GLPanoLightFaceMaskFilter::CheckTexture::return false. Src Texture is nullptr!"));
  EXPECT_TRUE(
      log.Contains("GLPanoLightFaceNormalPseudo3DFilter::CheckTexture::return false. Normal "
                   "Texture is nullptr!"));

  const FloatImage image(4, 4, 0.5f);
  auto texture = lvtest::MakeTexture(image);
  mask.BindSource(texture.get(), 0);
  normal.BindMaterial(texture.get(), 0);
  mask.SetCanvasSize(kSide, kSide);
  normal.SetCanvasSize(kSide, kSide);
  // m_bExternalFBO is not set on either filter at this point, so the draw has to bind its own
  // output and runs into the failure.
  mask.m_pOutputFBO = std::make_shared<lvtest::UnbindableFbo>();
  normal.m_pOutputFBO = std::make_shared<lvtest::UnbindableFbo>();
  Quad quad(-1, -1, 1, 1, 0.5f, 1.0f);
  // Drops the earlier messages, so the tag loop below looks only at what the two draws logged.
  log.Clear();
  mask.Draw3DMesh(quad.positions.get(), quad.weights.get(), quad.indices.get());
  normal.Draw3DMesh(quad.positions.get(), quad.texcoords.get(), quad.weights.get(),
                    quad.indices.get());
  EXPECT_TRUE(log.Contains("GLPanoLightFaceMaskFilter::Draw3DMesh::BindFBO fail"));
  EXPECT_TRUE(log.Contains("GLPanoLightFaceNormalPseudo3DFilter::Draw3DMesh::BindFBO fail"));
  for (const lvtest::LogEntry& e : log.Entries()) {
    // rfind with position 0 can match only at the start, which makes this a prefix test. Lines
    // from other classes may carry another tag.
    if (e.text.rfind("GLPanoLight", 0) == 0) {
      EXPECT_EQ(e.tag, "EffectEngine") << e.text;
    }
  }

  // A missing buffer skips the draw and leaves the target as it was.
  mask.m_pOutputFBO.reset();
  // With its own output gone, the filter draws into whatever the test has bound.
  mask.m_bExternalFBO = true;
  lvtest::HalfTarget target(kSide, kSide, 0.25f);
  // The quad spans the whole canvas and the source holds 0.5, so a draw that went ahead would lift
  // the target visibly above 0.25.
  mask.Draw3DMesh(nullptr, quad.weights.get(), quad.indices.get());
  EXPECT_LE(lvtest::MaxDifference(target.Read(), FloatImage(kSide, kSide, 0.25f)), 1e-3f);
}

}  // namespace

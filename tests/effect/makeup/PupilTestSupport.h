#pragma once
// What the coloured-lens cell tests share: the synthetic face placed large enough for its
// irises to cover many pixels, a flat lens material, an eye-opening material white inside
// each template eye's material contour on that eye's template rectangle, the CPU mix of the
// lens over the frame, and the pixel regions the checks read.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "service/core/Face2DService.h"
#include "service/core/FaceDataObj.h"
#include "service/core/GLStateService.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/image/Image.h"
#include "tests/effect/brighten/SyntheticFaceFixture.h"

namespace lvtest {

constexpr uint8_t kLensMaterial[4] = {40, 200, 90, 255};
constexpr float kPupilTolerance = 2.0f / 255.0f;

// The material eye contours of the standard face canvas (outer corner, upper lid, inner
// corner, lower lid) that the eye meshes are fitted to, image-left eye then image-right.
constexpr float kMaterialEyes[2][8][2] = {
    {{293, 553}, {325, 528}, {361, 521}, {397, 536}, {424, 569}, {390, 571}, {355, 576.92f},
     {321.04f, 570.41f}},
    {{723, 546}, {686, 521}, {649, 516}, {616, 534}, {590, 567}, {622.1f, 565.5f},
     {657.2f, 568.5f}, {690, 560}}};
// The template rectangles of the eyes (x, y; both 300 x 300).
constexpr int kEyeTemplateOrigin[2][2] = {{200, 400}, {500, 400}};

class PupilTest : public SyntheticFaceTest {
 protected:
  void SetUp() override {
    SyntheticFaceTest::SetUp();
    FacePlacement placement;
    placement.scale = 0.5f;
    placement.centreY = 150.0f;
    Place(placement);
    WriteMaterial("lens.png", 30, 30, kLensMaterial);
    WriteOpening("opening_left.png", 0);
    WriteOpening("opening_right.png", 1);
  }

  // A 300 x 300 image on one eye's template rectangle: opaque white inside the eye's material
  // contour, transparent black elsewhere.
  void WriteOpening(const std::string& name, int eye) {
    std::vector<LVCore::Vector2> contour;
    for (const auto& p : kMaterialEyes[eye]) {
      contour.push_back({p[0] - kEyeTemplateOrigin[eye][0], p[1] - kEyeTemplateOrigin[eye][1]});
    }
    ServiceEngine::Image image(300, 300, ServiceEngine::ImageFormat::RGBA, 1);
    for (int y = 0; y < 300; ++y) {
      for (int x = 0; x < 300; ++x) {
        const uint8_t v = InsidePolygon(contour, x + 0.5f, y + 0.5f) ? 255 : 0;
        uint8_t* p = image.m_pPlane[0] + y * image.m_nStride[0] + 4 * x;
        p[0] = p[1] = p[2] = p[3] = v;
      }
    }
    ASSERT_TRUE(image.Save((m_dir.Path() + "/" + name).c_str()));
  }

  // The faces placed by `placements` as the frame's faces (ids 1, 2, ...), face i with
  // parsing[i] as its face-parsing planes when given and not null; m_points and m_placement
  // are left on the first.
  void UpdateFaces(const std::vector<FacePlacement>& placements,
                   const std::vector<const ParsingPlanes*>& parsing = {}) {
    m_faces.clear();
    m_facePlacements = placements;
    for (const FacePlacement& placement : placements) {
      Place(placement);
      m_faces.push_back(m_points);
    }
    std::vector<ServiceEngine::FaceDataItem> items(m_faces.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      items[i].m_bHasLandmarks = 1;
      items[i].m_bHasForeheadLandmarks = 1;
      items[i].m_nLandmarkCount = 194;
      items[i].m_pLandmarks = m_faces[i].data();
      items[i].m_bHasFaceId = 1;
      items[i].m_nFaceId = static_cast<int32_t>(i) + 1;
      const ParsingPlanes* planes = i < parsing.size() ? parsing[i] : nullptr;
      if (planes == nullptr) continue;
      items[i].m_bHasFaceParsing = 1;
      items[i].m_nFaceParsingWidth = kParsingSide;
      items[i].m_nFaceParsingHeight = kParsingSide;
      for (int k = 0; k < ServiceEngine::kFaceParsingPlaneCount; ++k) {
        items[i].m_arrFaceParsingPlanes[k] = (*planes)[k].data();
      }
      // Parsing texels to frame pixels.
      const float scale = static_cast<float>(kSyntheticFrameSide) / kParsingSide;
      const float m[6] = {scale, 0.0f, 0.0f, 0.0f, scale, 0.0f};
      std::memcpy(items[i].m_arrFaceParsingDescriptor, m, sizeof(m));
    }
    ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
    faces->Reset();
    EXPECT_TRUE(faces->Update(items, static_cast<int32_t>(items.size()), kSyntheticFrameSide,
                              kSyntheticFrameSide, kSyntheticFrameSide, kSyntheticFrameSide));
    EXPECT_EQ(faces->m_nFaceCount, static_cast<int32_t>(items.size()));
    UseFace(0);
  }
  // A new service context in place of the fixture's, so that no face data of earlier frames
  // (a face's isolated parsing mask is kept while its id stays in the frame) carries over.
  void RenewContext() {
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
    m_context->GetFace2DService()->Initialize();
    m_context->GetPathService()->SetPath(m_dir.Path() + "/", ServiceEngine::kPathTypeBuiltIn);
  }
  // Points the outline and iris helpers at face k of UpdateFaces.
  void UseFace(std::size_t k) {
    m_points = m_faces.at(k);
    m_placement = m_facePlacements.at(k);
  }
  // Skin with the eyes and pupils of every face of UpdateFaces.
  FloatImage PaintFaces() {
    FloatImage image(kSyntheticFrameSide, kSyntheticFrameSide);
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        for (int c = 0; c < 3; ++c) image.At(x, y, c) = kSkinColour[c];
        image.At(x, y, 3) = 1.0f;
      }
    }
    for (std::size_t k = 0; k < m_faces.size(); ++k) {
      UseFace(k);
      for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
          for (const bool left : {true, false}) {
            if (!InEye(left, x, y)) continue;
            const float* colour = InPupil(left, x, y) ? kPupilColour : kEyeColour;
            for (int c = 0; c < 3; ++c) image.At(x, y, c) = colour[c];
          }
        }
      }
    }
    UseFace(0);
    return image;
  }

  // The frame colour c mixed towards the lens by strength s.
  static float Mixed(float frame, int channel, float s) {
    return frame + (kLensMaterial[channel] / 255.0f - frame) * s;
  }

  // Pixels whose centre lies within `fraction` of the iris radius of the eye's iris centre.
  bool InIris(bool imageLeft, int x, int y, float fraction) const {
    const LVCore::Vector2 c = PupilCentre(imageLeft);
    return std::hypot(x + 0.5f - c.x, y + 0.5f - c.y) <= fraction * PupilRadius();
  }
  // Whether the pixel centre lies at least `margin` pixels outside the eye's outline.
  bool OutsideEyeBy(bool imageLeft, int x, int y, float margin) const {
    const std::vector<LVCore::Vector2> outline = EyeOutline(imageLeft);
    for (float dy = -margin; dy <= margin; dy += margin) {
      for (float dx = -margin; dx <= margin; dx += margin) {
        if (InsidePolygon(outline, x + 0.5f + dx, y + 0.5f + dy)) return false;
      }
    }
    return true;
  }
  // The eye outline's box grown by `grow` pixels contains the pixel.
  bool InEyeBox(bool imageLeft, int x, int y, float grow) const {
    const std::vector<LVCore::Vector2> outline = EyeOutline(imageLeft);
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (const LVCore::Vector2& p : outline) {
      x0 = std::min(x0, p.x);
      y0 = std::min(y0, p.y);
      x1 = std::max(x1, p.x);
      y1 = std::max(y1, p.y);
    }
    return x + 0.5f >= x0 - grow && x + 0.5f <= x1 + grow && y + 0.5f >= y0 - grow &&
           y + 0.5f <= y1 + grow;
  }

  // The largest channel difference of pixel (x, y) between two frames.
  static float Apart(const FloatImage& a, const FloatImage& b, int x, int y) {
    float worst = 0.0f;
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a.At(x, y, c) - b.At(x, y, c)));
    return worst;
  }

  struct EyeCheck {
    int irisPixels = 0;        // pixels of the iris core checked against the mix
    float worstIris = 0.0f;    // largest difference there from the mix
    int changedOutside = 0;    // pixels changed well outside the eye (by the cut)
    int changedBeyondBox = 0;  // pixels changed outside the eye's box
  };
  // One eye of `out` against `frame`: the iris core (0.7 of its radius) against the mix at
  // strength s; the pixels at least 1.5 pixels outside the eye outline, and those outside the
  // eye's box grown by 1, unchanged (more than 1/255 apart counts as changed).
  EyeCheck CheckEye(const FloatImage& frame, const FloatImage& out, bool imageLeft,
                    float s) const {
    EyeCheck check;
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        const bool near = std::hypot(x + 0.5f - PupilCentre(imageLeft).x,
                                     y + 0.5f - PupilCentre(imageLeft).y) < 3.0f * PupilRadius();
        if (!near) continue;
        if (InIris(imageLeft, x, y, 0.7f) && InEye(imageLeft, x, y)) {
          ++check.irisPixels;
          for (int c = 0; c < 3; ++c) {
            check.worstIris = std::max(
                check.worstIris, std::abs(out.At(x, y, c) - Mixed(frame.At(x, y, c), c, s)));
          }
        }
        const bool changed = Apart(frame, out, x, y) > 1.0f / 255.0f;
        if (changed && OutsideEyeBy(imageLeft, x, y, 1.5f)) ++check.changedOutside;
        if (changed && !InEyeBox(imageLeft, x, y, 1.0f)) ++check.changedBeyondBox;
      }
    }
    return check;
  }

  void UseFetch(bool fetch) {
    ServiceEngine::GLStateService* state = m_context->GetGLStateService();
    state->m_bSupportFramebufferFetch = fetch;
    state->m_strFramebufferFetchDefine = fetch ? "FRAMEBUFFER_FETCH_ADRENO" : "";
  }

  // Whether the side x side RGBA buffers of the plain pool that `draw` takes come back to it.
  template <class Draw>
  bool PlainBufferComesBack(int side, Draw draw) {
    ServiceEngine::GLResourceService* pool = m_context->GetGLResourceService();
    ServiceEngine::GLFrameBufferObject* before = pool->AllocFbo(side, side, GL_RGBA);
    ServiceEngine::GLFrameBufferObject* held = before;
    pool->RecycleFbo(held);
    draw();
    ServiceEngine::GLFrameBufferObject* after = pool->AllocFbo(side, side, GL_RGBA);
    const bool same = before != nullptr && after == before;
    pool->RecycleFbo(after);
    return same;
  }

  std::vector<FaceLandmarks> m_faces;
  std::vector<FacePlacement> m_facePlacements;
};

}  // namespace lvtest

// The local warp filter on a coordinate texture (x and y of each texel's centre in red and
// green, RGBA32F, read linearly): the colour a pixel receives is the point it sampled,
// compared with a CPU model of the node moves written from their description. Each kind,
// elliptic areas, nodes applied in order, the radius limits, edge suppression, the mask, the
// offset-map form, Catmull-Rom resampling, the program chosen for one kind or for mixed
// kinds, the twelve-node limit, the defines and the log lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effect/reshape/localwarp/GLLocalWarpFilter.h"
#include "service/core/GlobalStateService.h"
#include "service/core/PathService.h"
#include "service/core/ServiceTestSupport.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLProgramService.h"
#include "support/LogCapture.h"
#include "tests/effect/reshape/ReshapeFilterTestSupport.h"
#include "tests/service/filter/FilterTestSupport.h"

namespace {

using lvtest::CoordinateImage;
using lvtest::FloatImage;
using lvtest::LinearFloatTexture;
using ServiceEngine::GLLocalWarpFilter;
using ServiceEngine::LocalWarpNode;

constexpr float kTolerance = 1e-3f;
constexpr int kScale = ServiceEngine::kLocalWarpScale;
constexpr int kRotate = ServiceEngine::kLocalWarpRotate;
constexpr int kTranslate = ServiceEngine::kLocalWarpTranslate;

// A placed node. `amount` is the strength (translate), the angle (rotate, strength 1) or the
// scale factor (scale); (dx, dy) the direction, stored times the radius.
LocalWarpNode MakeNode(int kind, float cx, float cy, float radius, float amount,
                       float eccentricity = 1.0f, float dx = 0.0f, float dy = 0.0f) {
  LocalWarpNode node;
  node.m_nType = kind;
  node.m_fCenterX = cx;
  node.m_fCenterY = cy;
  node.m_fRadius = radius;
  node.m_fSquaredRadius = radius * radius;
  node.m_fEccentricity = eccentricity;
  node.m_fDirX = dx;
  node.m_fDirY = dy;
  node.m_fDirXRadius = dx * radius;
  node.m_fDirYRadius = dy * radius;
  if (kind == kScale) node.m_fScale = amount;
  if (kind == kRotate) node.m_fAngle = amount;
  if (kind == kTranslate) node.m_fStrength = amount;
  return node;
}

struct Model {
  std::vector<LocalWarpNode> nodes;
  float edgeFactor = 0.0f;       // 0: no edge suppression
  const FloatImage* mask = nullptr;
};

struct Point {
  double x, y;
};

// The texture coordinate the pixel (x, y) of a w x h canvas samples. Each node moves the
// pixel position inside its ellipse (y offsets times the eccentricity): a scale node to
// centre + (1 - s (v - 1)^2) a with v the normalised distance, a rotate node by the angle
// (1 - v^2)^2 times its amount, a translate node back along its direction by
// ((R^2 - v^2 R^2) / (|a - d|^2 + R^2 - v^2 R^2))^2 times its strength; the moved y offset is
// mapped back by the eccentricity. Then the mask blends back to the pixel, and the
// displacement is damped toward the border.
// `w` x `h` is the pixel grid of the node positions, (ux, uy) the pixel's texture
// coordinate.
Point SamplePointAt(const Model& model, int w, int h, double ux, double uy, int maskX = 0,
                    int maskY = 0) {
  const double px = ux * w;
  const double py = uy * h;
  double bx = px;
  double by = py;
  const std::size_t count = std::min<std::size_t>(model.nodes.size(), 12);
  for (std::size_t i = 0; i < count; ++i) {
    const LocalWarpNode& n = model.nodes[i];
    const double r2 = n.m_fSquaredRadius;
    if (r2 < 0.0001) continue;
    const double e = n.m_fEccentricity;
    const double ax = bx - n.m_fCenterX;
    const double ay = (by - n.m_fCenterY) * e;
    const double s = ax * ax + ay * ay;
    if (!(s < r2)) continue;
    if (n.m_nType == kScale) {
      const double v = std::sqrt(s / r2);
      const double k = 1.0 - n.m_fScale * (v - 1.0) * (v - 1.0);
      bx = n.m_fCenterX + k * ax;
      by = n.m_fCenterY + k * ay / e;
    } else if (n.m_nType == kRotate) {
      const double v = 1.0 - s / r2;
      const double q = v * v * n.m_fStrength * n.m_fAngle;
      bx = n.m_fCenterX + ax * std::cos(q) + ay * std::sin(q);
      by = n.m_fCenterY + (ay * std::cos(q) - ax * std::sin(q)) / e;
    } else if (n.m_nType == kTranslate) {
      const double qx = n.m_fDirXRadius;
      const double qy = n.m_fDirYRadius;
      const double f = (ax - qx) * (ax - qx) + (ay - qy) * (ay - qy);
      const double b = r2 - s;
      const double r = (b / (f + b)) * (b / (f + b));
      bx -= r * qx * n.m_fStrength;
      by -= r * qy * n.m_fStrength;
    }
  }
  if (model.mask != nullptr) {
    const double k = model.mask->At(maskX, maskY, 0);
    bx = bx * (1.0 - k) + px * k;
    by = by * (1.0 - k) + py * k;
  }
  double mx = bx / w - ux;
  double my = by / h - uy;
  if (model.edgeFactor > 0.0f) {
    const double f = model.edgeFactor;
    const double damp = std::clamp(
        std::min(f / 2 - std::fabs(f * (ux - 0.5)), f / 2 - std::fabs(f * (uy - 0.5))), 0.0, 1.0);
    mx *= damp;
    my *= damp;
  }
  return {ux + mx, uy + my};
}

Point SamplePoint(const Model& model, int w, int h, int x, int y) {
  return SamplePointAt(model, w, h, (x + 0.5) / w, (y + 0.5) / h, x, y);
}

// The largest difference of red and green to the model's sample points, held to the
// coordinate texture's range; `skipBorder` texels of sample points next to the border are
// left out (resampling filters reach past it there).
float WorstAgainstModel(const FloatImage& out, const Model& model, int skipBorder = 0) {
  float worst = 0.0f;
  const int w = out.width;
  const int h = out.height;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Point p = SamplePoint(model, w, h, x, y);
      if (skipBorder > 0 && (p.x * w < skipBorder || p.x * w > w - skipBorder ||
                             p.y * h < skipBorder || p.y * h > h - skipBorder)) {
        continue;
      }
      const double ex = std::clamp(p.x, 0.5 / w, 1.0 - 0.5 / w);
      const double ey = std::clamp(p.y, 0.5 / h, 1.0 - 0.5 / h);
      worst = std::max(worst, static_cast<float>(std::fabs(out.At(x, y, 0) - ex)));
      worst = std::max(worst, static_cast<float>(std::fabs(out.At(x, y, 1) - ey)));
    }
  return worst;
}

// The largest move of any pixel, in pixels.
float LargestMove(const FloatImage& out) {
  float worst = 0.0f;
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      worst = std::max(worst, std::fabs(out.At(x, y, 0) * out.width - (x + 0.5f)));
      worst = std::max(worst, std::fabs(out.At(x, y, 1) * out.height - (y + 0.5f)));
    }
  return worst;
}

struct Flags {
  bool catmullRom = false;
  bool edge = false;
  bool mask = false;
  bool uvMap = false;
};

class LocalWarpFilterTest : public lvtest::FilterTest {
 protected:
  std::unique_ptr<GLLocalWarpFilter> Make(const Flags& flags = Flags()) {
    auto filter = std::make_unique<GLLocalWarpFilter>();
    filter->m_pServiceContextRef = m_context.get();
    filter->SetCatMullRomSample(flags.catmullRom);
    filter->m_bEdgeSuppression = flags.edge;
    filter->m_bUseMask = flags.mask;
    filter->m_bUVMap = flags.uvMap;
    EXPECT_TRUE(filter->Initialize());
    return filter;
  }

  // Draws `source` through the nodes into an RGBA32F target cleared to `clear`.
  FloatImage Draw(GLLocalWarpFilter& filter, const std::vector<LocalWarpNode>& nodes,
                  const FloatImage& source, const FloatImage* mask = nullptr,
                  float clear = 0.0f) {
    const auto texture = LinearFloatTexture(source);
    std::unique_ptr<ServiceEngine::GLTexture> maskTexture;
    if (mask != nullptr) maskTexture = lvtest::MakeTexture(*mask, GL_RGBA32F);
    lvtest::FloatTarget target(source.width, source.height, clear);
    filter.SetCanvasSize(source.width, source.height);
    filter.SetTextureSize(source.width, source.height);
    filter.BindSource(texture.get(), 0);
    filter.BindMask(maskTexture.get(), 0);
    filter.SetWarpNodes(nodes.data(), static_cast<int32_t>(nodes.size()));
    filter.m_bExternalFBO = true;
    target.Bind();
    filter.FilterWholeCanvasToFBO();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return target.Read();
  }

  // The program the registry holds for `name` under `defines`.
  ServiceEngine::GLProgram* Registered(const char* name, const std::string& defines) {
    return m_context->GetGLProgramService()->RegisterProgramByChose(
        ServiceEngine::GLProgramService::GenerateProgramKey(name, defines), "", "", "", "",
        defines);
  }
};

TEST_F(LocalWarpFilterTest, EachKindMatchesItsCpuModel) {
  struct Case {
    const char* name;
    std::vector<LocalWarpNode> nodes;
    const char* program;
  };
  const Case cases[] = {
      {"scale", {MakeNode(kScale, 40.0f, 30.0f, 20.0f, 1.0f)}, "LOCAL_WARP_SCALE"},
      {"scale, half amount, flat ellipse",
       {MakeNode(kScale, 50.0f, 32.0f, 24.0f, 0.5f, 1.6f)},
       "LOCAL_WARP_SCALE"},
      {"rotate", {MakeNode(kRotate, 48.0f, 30.0f, 22.0f, 0.8f)}, "LOCAL_WARP_ROTATE"},
      {"rotate backwards, tall ellipse",
       {MakeNode(kRotate, 44.0f, 34.0f, 14.0f, -1.2f, 0.6f)},
       "LOCAL_WARP_ROTATE"},
      {"translate",
       {MakeNode(kTranslate, 40.0f, 30.0f, 20.0f, 0.6f, 1.0f, 0.8f, 0.6f)},
       "LOCAL_WARP_TRANSLATE"},
      {"translate, flat ellipse, two nodes in order",
       {MakeNode(kTranslate, 40.0f, 30.0f, 20.0f, 0.5f, 1.4f, -0.2f, 0.3f),
        MakeNode(kTranslate, 52.0f, 34.0f, 16.0f, 0.9f, 1.0f, 0.0f, -1.0f)},
       "LOCAL_WARP_TRANSLATE"},
      {"mixed, overlapping",
       {MakeNode(kTranslate, 36.0f, 30.0f, 18.0f, 0.7f, 1.0f, 1.0f, 0.0f),
        MakeNode(kScale, 48.0f, 30.0f, 16.0f, 1.0f, 1.2f),
        MakeNode(kRotate, 58.0f, 36.0f, 15.0f, 0.9f)},
       "LOCAL_WARP"},
  };
  ASSERT_GT(std::size(cases), 0u);
  auto filter = Make();
  const FloatImage source = CoordinateImage(96, 64);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lvtest::LogCapture log;
    const FloatImage out = Draw(*filter, c.nodes, source);
    EXPECT_EQ(filter->m_strProgramName, c.program);
    EXPECT_LE(WorstAgainstModel(out, Model{c.nodes}), kTolerance);
    EXPECT_GT(LargestMove(out), 1.5f);
    // Every uniform the chosen program declares, and only those, is sent.
    EXPECT_TRUE(log.Entries().empty()) << (log.Texts().empty() ? "" : log.Texts()[0]);
  }
}

TEST_F(LocalWarpFilterTest, EllipticAreasFadeOutAtTheirEdgeWithoutATear) {
  // The y offset is stretched by the eccentricity to test the area and shrunk back after the
  // move; without the shrink the edge of an ellipse would jump by (e - 1) times its half
  // height.
  auto filter = Make();
  const FloatImage source = CoordinateImage(96, 64);
  for (const LocalWarpNode& node : {MakeNode(kScale, 48.0f, 32.0f, 24.0f, 1.0f, 1.6f),
                                    MakeNode(kScale, 48.0f, 32.0f, 12.0f, 1.0f, 0.5f),
                                    MakeNode(kRotate, 48.0f, 32.0f, 24.0f, 1.0f, 1.6f),
                                    MakeNode(kRotate, 48.0f, 32.0f, 12.0f, -1.0f, 0.5f)}) {
    SCOPED_TRACE(std::to_string(node.m_nType) + ", eccentricity " +
                 std::to_string(node.m_fEccentricity));
    const FloatImage out = Draw(*filter, {node}, source);
    EXPECT_GT(LargestMove(out), 2.0f);
    float step = 0.0f;
    for (int y = 0; y + 1 < 64; ++y)
      for (int x = 0; x + 1 < 96; ++x) {
        for (const auto& next : {std::make_pair(x + 1, y), std::make_pair(x, y + 1)}) {
          const float dx = (out.At(next.first, next.second, 0) - out.At(x, y, 0)) * 96;
          const float dy = (out.At(next.first, next.second, 1) - out.At(x, y, 1)) * 64;
          step = std::max(step, std::hypot(dx, dy));
        }
      }
    EXPECT_LT(step, 2.0f);
  }
}

TEST_F(LocalWarpFilterTest, TinyRadiiAndPixelsAtOrBeyondTheRadiusStay) {
  auto filter = Make();
  const FloatImage source = CoordinateImage(64, 48);
  // A squared radius below 0.0001 moves nothing, however strong.
  const FloatImage tiny =
      Draw(*filter, {MakeNode(kTranslate, 20.5f, 20.5f, 0.009f, 50.0f, 1.0f, 1.0f, 0.0f)}, source);
  EXPECT_LE(lvtest::MaxDifference(tiny, source, 0, 1), 1e-6f);

  // Radius 10 about a pixel centre: the pixel 10 to the right lies on the circle.
  for (const int kind : {kScale, kRotate, kTranslate}) {
    SCOPED_TRACE(kind);
    const LocalWarpNode node = MakeNode(kind, 30.5f, 20.5f, 10.0f, 1.0f, 1.0f, 0.6f, 0.8f);
    const FloatImage out = Draw(*filter, {node}, source);
    int inside = 0;
    int moved = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        const float ax = x + 0.5f - node.m_fCenterX;
        const float ay = y + 0.5f - node.m_fCenterY;
        const bool within = ax * ax + ay * ay < 100.0f;
        const bool same = std::fabs(out.At(x, y, 0) - source.At(x, y, 0)) <= 1e-6f &&
                          std::fabs(out.At(x, y, 1) - source.At(x, y, 1)) <= 1e-6f;
        if (within) {
          ++inside;
          moved += same ? 0 : 1;
        } else {
          ASSERT_TRUE(same) << x << ", " << y;
        }
      }
    EXPECT_GT(moved, inside / 2);
    EXPECT_LE(WorstAgainstModel(out, Model{{node}}), kTolerance);
  }
}

TEST_F(LocalWarpFilterTest, EdgeSuppressionKeepsTheBorder) {
  // A pull from inside across the left border and the top-left corner.
  const std::vector<LocalWarpNode> nodes = {
      MakeNode(kTranslate, 4.0f, 30.0f, 24.0f, 1.5f, 1.0f, -1.0f, 0.0f),
      MakeNode(kTranslate, 6.0f, 6.0f, 16.0f, 1.0f, 1.0f, -0.6f, -0.8f)};
  const FloatImage source = CoordinateImage(96, 64);
  auto plain = Make();
  const FloatImage free = Draw(*plain, nodes, source);
  auto damped = Make({false, true, false, false});
  EXPECT_EQ(damped->m_fEdgeSuppressionFactor, 4.9f);
  const FloatImage out = Draw(*damped, nodes, source);
  Model model{nodes};
  model.edgeFactor = 4.9f;
  EXPECT_LE(WorstAgainstModel(out, model), kTolerance);
  // The border column moves by pixels without the damping and keeps its place with it: at
  // a border texel's centre the damping leaves 4.9 * 0.5 / 96 of the move.
  float freeMove = 0.0f;
  for (int y = 0; y < 64; ++y) {
    const float freeX = std::fabs(free.At(0, y, 0) - source.At(0, y, 0)) * 96;
    const float freeY = std::fabs(free.At(0, y, 1) - source.At(0, y, 1)) * 64;
    freeMove = std::max(freeMove, freeX);
    EXPECT_LE(std::fabs(out.At(0, y, 0) - source.At(0, y, 0)) * 96, 0.026f * freeX + 1e-3f) << y;
    EXPECT_LE(std::fabs(out.At(0, y, 1) - source.At(0, y, 1)) * 64, 0.026f * freeY + 1e-3f) << y;
  }
  EXPECT_GT(freeMove, 5.0f);
  // More than 1 / 4.9 from every border the damping is gone.
  EXPECT_NEAR(out.At(24, 30, 0), free.At(24, 30, 0), 1e-5f);
}

TEST_F(LocalWarpFilterTest, MaskBlendsTheMoveOut) {
  FloatImage mask(96, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 96; ++x) mask.At(x, y, 0) = x < 48 ? 1.0f : (x < 56 ? 0.5f : 0.0f);
  const std::vector<LocalWarpNode> nodes = {
      MakeNode(kTranslate, 48.0f, 32.0f, 26.0f, 1.0f, 1.0f, 0.0f, 1.0f)};
  auto filter = Make({false, false, true, false});
  const FloatImage source = CoordinateImage(96, 64);
  const FloatImage out = Draw(*filter, nodes, source, &mask);
  Model model{nodes};
  model.mask = &mask;
  EXPECT_LE(WorstAgainstModel(out, model), kTolerance);
  EXPECT_NEAR(out.At(40, 30, 1), source.At(40, 30, 1), 1e-6f);  // fully masked
  EXPECT_GT(std::fabs(out.At(60, 30, 1) - source.At(60, 30, 1)) * 64, 1.0f);
}

TEST_F(LocalWarpFilterTest, OffsetMapModeAddsTheMoveToTheStoredOffsets) {
  m_context->GetGlobalStateService()->m_fOffsetExpandFactor = 4.0f;
  auto filter = Make({false, false, false, true});
  EXPECT_EQ(filter->m_fExpandFactor, 4.0f);
  EXPECT_EQ(filter->m_fInvExpandFactor, 0.25f);
  const float factor = 4.0f;
  const FloatImage map = lvtest::OffsetImage(96, 64, factor, [](float u, float v) {
    return lvtest::Offset{0.02f * std::sin(6.0f * u), -0.015f * std::cos(5.0f * v)};
  });
  const std::vector<LocalWarpNode> nodes = {
      MakeNode(kTranslate, 40.0f, 30.0f, 20.0f, 0.8f, 1.0f, 0.8f, -0.6f),
      MakeNode(kRotate, 60.0f, 34.0f, 18.0f, 0.7f)};
  const FloatImage out = Draw(*filter, nodes, map);
  const Model model{nodes};
  float worst = 0.0f;
  float largest = 0.0f;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 96; ++x) {
      const Point p = SamplePoint(model, 96, 64, x, y);
      const double ux = (x + 0.5) / 96;
      const double uy = (y + 0.5) / 64;
      const lvtest::Offset stored = lvtest::DecodeBilinear(map, static_cast<float>(p.x),
                                                           static_cast<float>(p.y), factor);
      float expected[4];
      lvtest::EncodeOffset({static_cast<float>(stored.x + p.x - ux),
                            static_cast<float>(stored.y + p.y - uy)},
                           factor, expected);
      for (int c = 0; c < 4; ++c) worst = std::max(worst, std::fabs(out.At(x, y, c) - expected[c]));
      largest = std::max(largest, static_cast<float>(std::hypot(p.x - ux, p.y - uy)));
    }
  EXPECT_LE(worst, kTolerance);
  EXPECT_GT(largest * 96, 1.5f);

  // A factor of 0 or below leaves the default.
  m_context->GetGlobalStateService()->m_fOffsetExpandFactor = 0.0f;
  auto fallback = Make({false, false, false, true});
  EXPECT_EQ(fallback->m_fExpandFactor, 8.0f);
  EXPECT_EQ(fallback->m_fInvExpandFactor, 0.125f);
}

TEST_F(LocalWarpFilterTest, NodesAreGivenInTheTextureSizeWhateverTheCanvasSize) {
  // An offset map of half the frame's size is drawn with the frame's node positions.
  const std::vector<LocalWarpNode> nodes = {
      MakeNode(kTranslate, 40.0f, 30.0f, 20.0f, 0.8f, 1.0f, 0.8f, -0.6f),
      MakeNode(kScale, 64.0f, 36.0f, 14.0f, 1.0f)};
  auto filter = Make();
  const FloatImage source = CoordinateImage(48, 32);
  const auto texture = LinearFloatTexture(source);
  lvtest::FloatTarget target(48, 32);
  filter->SetCanvasSize(48, 32);
  filter->SetTextureSize(96, 64);
  filter->BindSource(texture.get(), 0);
  filter->SetWarpNodes(nodes.data(), 2);
  filter->m_bExternalFBO = true;
  target.Bind();
  filter->FilterWholeCanvasToFBO();
  const FloatImage out = target.Read();
  const Model model{nodes};
  float worst = 0.0f;
  float largest = 0.0f;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 48; ++x) {
      const double ux = (x + 0.5) / 48;
      const double uy = (y + 0.5) / 32;
      const Point p = SamplePointAt(model, 96, 64, ux, uy);
      worst = std::max(worst, static_cast<float>(std::fabs(
                                  out.At(x, y, 0) - std::clamp(p.x, 0.5 / 48, 1.0 - 0.5 / 48))));
      worst = std::max(worst, static_cast<float>(std::fabs(
                                  out.At(x, y, 1) - std::clamp(p.y, 0.5 / 32, 1.0 - 0.5 / 32))));
      largest = std::max(largest, static_cast<float>(std::hypot(p.x - ux, p.y - uy)));
    }
  EXPECT_LE(worst, kTolerance);
  EXPECT_GT(largest * 96, 1.5f);
}

TEST_F(LocalWarpFilterTest, CatmullRomResamplingKeepsTheModelAwayFromTheBorder) {
  const std::vector<LocalWarpNode> nodes = {
      MakeNode(kScale, 40.0f, 30.0f, 20.0f, 1.0f),
      MakeNode(kTranslate, 62.0f, 32.0f, 16.0f, 0.8f, 1.0f, -1.0f, 0.0f)};
  auto filter = Make({true, false, false, false});
  const FloatImage source = CoordinateImage(96, 64);
  lvtest::LogCapture log;
  const FloatImage out = Draw(*filter, nodes, source);
  EXPECT_TRUE(log.Entries().empty()) << (log.Texts().empty() ? "" : log.Texts()[0]);
  // A linear ramp is reproduced exactly by the cubic filter, except where its taps clamp.
  EXPECT_LE(WorstAgainstModel(out, Model{nodes}, 3), kTolerance);
  EXPECT_GT(LargestMove(out), 1.5f);
}

TEST_F(LocalWarpFilterTest, OneKindSelectsItsProgramAndMixedKindsTheCommonOne) {
  struct Case {
    std::vector<int> kinds;
    const char* program;
    bool uniform;
  };
  const Case cases[] = {
      {{kScale, kScale}, "LOCAL_WARP_SCALE", true},
      {{kRotate}, "LOCAL_WARP_ROTATE", true},
      {{kTranslate, kTranslate, kTranslate}, "LOCAL_WARP_TRANSLATE", true},
      {{kScale, kTranslate}, "LOCAL_WARP", false},
      {{kTranslate, kTranslate, kRotate}, "LOCAL_WARP", false},
      // Kinds the programs do not know are skipped by the common program.
      {{7, 7}, "LOCAL_WARP", false},
      {{}, "LOCAL_WARP", false},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const bool edge : {false, true}) {
    auto filter = Make({false, edge, false, false});
    const std::string defines = edge ? "ENABLE_EG_SUPPRESSION" : "";
    const FloatImage source = CoordinateImage(48, 32);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.program) + " of " + std::to_string(c.kinds.size()) +
                   (edge ? ", edge suppression" : ""));
      std::vector<LocalWarpNode> nodes;
      for (std::size_t i = 0; i < c.kinds.size(); ++i) {
        nodes.push_back(MakeNode(c.kinds[i], 12.0f + 8.0f * i, 16.0f, 9.0f, 0.5f, 1.0f, 1.0f, 0.0f));
      }
      lvtest::LogCapture log;
      const FloatImage out = Draw(*filter, nodes, source);
      EXPECT_EQ(filter->m_strProgramName, c.program);
      EXPECT_EQ(filter->m_bUniformWarpType, c.uniform);
      EXPECT_EQ(filter->m_nNodeNum, static_cast<int32_t>(c.kinds.size()));
      ASSERT_NE(filter->m_pRefProgram, nullptr);
      EXPECT_EQ(filter->m_pRefProgram, Registered(c.program, defines));
      // A program of one kind has no kind list: sending one would be logged.
      EXPECT_TRUE(log.Entries().empty()) << (log.Texts().empty() ? "" : log.Texts()[0]);
      Model model{nodes};
      model.edgeFactor = edge ? 4.9f : 0.0f;
      EXPECT_LE(WorstAgainstModel(out, model), kTolerance);
      if (!c.uniform) {
        // The common program reads each node's kind.
        const GLuint handle = filter->m_pRefProgram->m_nProgramHandle;
        for (std::size_t i = 0; i < c.kinds.size(); ++i) {
          const std::string element = "ci[" + std::to_string(i) + "]";
          GLint kind = -1;
          glGetUniformiv(handle, glGetUniformLocation(handle, element.c_str()), &kind);
          EXPECT_EQ(kind, c.kinds[i]) << element;
        }
      }
    }
  }
}

TEST_F(LocalWarpFilterTest, ThirteenNodesDrawTwelve) {
  std::vector<LocalWarpNode> nodes;
  for (int i = 0; i < 12; ++i) {
    nodes.push_back(MakeNode(kTranslate, 10.0f + 14.0f * (i % 6), 12.0f + 20.0f * (i / 6), 6.0f,
                             0.8f, 1.0f, 1.0f, 0.0f));
  }
  // The thirteenth sits alone in the bottom row.
  nodes.push_back(MakeNode(kTranslate, 48.0f, 56.0f, 6.0f, 0.8f, 1.0f, 1.0f, 0.0f));
  auto filter = Make();
  const FloatImage source = CoordinateImage(96, 64);
  lvtest::LogCapture log;
  const FloatImage out = Draw(*filter, nodes, source);
  EXPECT_TRUE(log.Contains("GLLocalWarpFilter::SetWarpNodes:: 13 nodes given; the first 12 are "
                           "drawn."));
  EXPECT_EQ(filter->m_nNodeNum, 12);
  EXPECT_LE(WorstAgainstModel(out, Model{nodes}), kTolerance);  // the model reads twelve
  for (int y = 50; y < 63; ++y)
    for (int x = 40; x < 56; ++x) {
      ASSERT_NEAR(out.At(x, y, 0), source.At(x, y, 0), 1e-6f) << x << ", " << y;
    }
  EXPECT_GT(LargestMove(out), 1.0f);
}

TEST_F(LocalWarpFilterTest, NodesThatCannotBeDrawnAreLeftOutWithoutNaN) {
  auto filter = Make();
  const FloatImage source = CoordinateImage(48, 32);
  LocalWarpNode flat = MakeNode(kScale, 20.0f, 16.0f, 10.0f, 1.0f, 0.0f);
  LocalWarpNode lost = MakeNode(kTranslate, NAN, 16.0f, 10.0f, 1.0f, 1.0f, 1.0f, 0.0f);
  lvtest::LogCapture log;
  const FloatImage out = Draw(*filter, {flat, lost}, source);
  EXPECT_TRUE(log.Contains("node 0 is not finite or has no positive eccentricity"));
  EXPECT_TRUE(log.Contains("node 1 is not finite or has no positive eccentricity"));
  for (float value : out.pixels) ASSERT_TRUE(std::isfinite(value));
  EXPECT_LE(lvtest::MaxDifference(out, source, 0, 1), 1e-6f);
  // Nodes given without their array are none.
  log.Clear();
  filter->SetWarpNodes(nullptr, 3);
  EXPECT_EQ(filter->m_nNodeNum, 0);
  EXPECT_TRUE(log.Contains("3 nodes given without their array"));
}

TEST_F(LocalWarpFilterTest, DefinesAndTheFourProgramsInTheirOrder) {
  struct Case {
    Flags flags;
    const char* defines;
  };
  const Case cases[] = {
      {{false, false, false, false}, ""},
      {{true, false, false, false}, "DEF_CATMULL_ROM"},
      {{false, true, false, false}, "ENABLE_EG_SUPPRESSION"},
      {{false, false, true, false}, "USE_MASK"},
      {{false, false, false, true}, "ENABLE_UVMAP"},
      {{true, true, false, false}, "DEF_CATMULL_ROM;ENABLE_EG_SUPPRESSION"},
      {{false, true, true, true}, "ENABLE_EG_SUPPRESSION;USE_MASK;ENABLE_UVMAP"},
      {{true, true, true, true}, "DEF_CATMULL_ROM;ENABLE_EG_SUPPRESSION;USE_MASK;ENABLE_UVMAP"},
  };
  ASSERT_GT(std::size(cases), 0u);
  const char* names[] = {"LOCAL_WARP", "LOCAL_WARP_SCALE", "LOCAL_WARP_ROTATE",
                         "LOCAL_WARP_TRANSLATE"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.defines);
    lvtest::LogCapture log;
    auto filter = Make(c.flags);
    EXPECT_EQ(filter->GetDefines(), c.defines);
    EXPECT_EQ(filter->m_strProgramName, "LOCAL_WARP");
    // Registered one after the other, the common program first; it is the one selected.
    std::vector<std::string> made;
    for (const std::string& text : log.Texts()) {
      const std::size_t at = text.find("Success to create GLProgram(");
      if (at == std::string::npos) continue;
      made.push_back(text.substr(text.find("Key: ") + 5));
    }
    ASSERT_EQ(made.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      const std::string key =
          ServiceEngine::GLProgramService::GenerateProgramKey(names[i], c.defines);
      EXPECT_EQ(made[i], key + ")");
      EXPECT_NE(Registered(names[i], c.defines), nullptr);
    }
    EXPECT_EQ(filter->m_pRefProgram, Registered("LOCAL_WARP", c.defines));
  }

  // From shader files, which this test does not have: the first program fails and the
  // others are not tried.
  ServiceEngine::ServiceContext files;
  files.GetGlobalStateService()->m_bShaderName = true;
  GLLocalWarpFilter fromFiles;
  fromFiles.m_pServiceContextRef = &files;
  lvtest::LogCapture log;
  EXPECT_FALSE(fromFiles.Initialize());
  EXPECT_EQ(fromFiles.m_pRefProgram, nullptr);
  int failures = 0;
  for (const std::string& text : log.Texts()) {
    if (text.find("Failed to create GLProgram(Key: ") != std::string::npos) {
      ++failures;
      const std::string key = ServiceEngine::GLProgramService::GenerateProgramKey("LOCAL_WARP", "");
      EXPECT_NE(text.find("Key: " + key + ")"), std::string::npos) << text;
    }
  }
  EXPECT_EQ(failures, 1);
}

TEST_F(LocalWarpFilterTest, ShaderFilesAreAddressedByFullNames) {
  // The built-in texts with every compacted name spelt out, as shader files give them.
  lvtest::TempDir dir;
  dir.File("BuildIn/OGL/1166466556_1120721932", lvtest::WithFullNames("Base_vertex"));
  dir.File("BuildIn/OGL/1166466556_2467106341", lvtest::WithFullNames("LocalWarp_fragment"));
  dir.File("BuildIn/OGL/1166466556_2467106342", lvtest::WithFullNames("LocalWarpScale_fragment"));
  dir.File("BuildIn/OGL/1166466556_2467106343", lvtest::WithFullNames("LocalWarpRotate_fragment"));
  dir.File("BuildIn/OGL/1166466556_2467106344",
           lvtest::WithFullNames("LocalWarpTranslate_fragment"));
  ServiceEngine::ServiceContext files;
  files.GetPathService()->SetPath(dir.Path() + "/BuildIn", ServiceEngine::kPathTypeBuiltIn);
  files.GetGlobalStateService()->m_bShaderName = true;
  const FloatImage source = CoordinateImage(48, 32);
  const FloatImage map = lvtest::OffsetImage(48, 32, 8.0f, [](float u, float v) {
    return lvtest::Offset{0.01f * u, -0.01f * v};
  });
  const std::vector<std::vector<LocalWarpNode>> lists = {
      {MakeNode(kScale, 20.0f, 16.0f, 10.0f, 1.0f)},
      {MakeNode(kRotate, 20.0f, 16.0f, 10.0f, 1.0f)},
      {MakeNode(kTranslate, 20.0f, 16.0f, 10.0f, 1.0f, 1.0f, 1.0f, 0.0f)},
      {MakeNode(kScale, 14.0f, 16.0f, 9.0f, 1.0f), MakeNode(kRotate, 30.0f, 16.0f, 9.0f, 1.0f)}};
  for (const Flags& flags : {Flags{true, true, false, false}, Flags{false, true, false, true}}) {
    auto builtIn = Make(flags);
    GLLocalWarpFilter fromFiles;
    fromFiles.m_pServiceContextRef = &files;
    fromFiles.SetCatMullRomSample(flags.catmullRom);
    fromFiles.m_bEdgeSuppression = flags.edge;
    fromFiles.m_bUVMap = flags.uvMap;
    ASSERT_TRUE(fromFiles.Initialize());
    const FloatImage& input = flags.uvMap ? map : source;
    for (const auto& nodes : lists) {
      SCOPED_TRACE(std::to_string(nodes.size()) + " nodes of kind " +
                   std::to_string(nodes[0].m_nType) + (flags.uvMap ? ", offset map" : ""));
      const FloatImage expected = Draw(*builtIn, nodes, input);
      lvtest::LogCapture log;
      const FloatImage out = Draw(fromFiles, nodes, input);
      EXPECT_FALSE(log.Contains("there is no"));
      EXPECT_EQ(lvtest::MaxDifference(out, expected), 0.0f);
      EXPECT_GT(lvtest::MaxDifference(out, input), 1e-3f);
    }
  }
}

TEST_F(LocalWarpFilterTest, EveryUniformReachesItsProgramUnderEachDefineSet) {
  // A uniform the program lacks would be logged by its setter at each draw.
  const FloatImage source = CoordinateImage(32, 32);
  FloatImage mask(32, 32);
  for (const bool catmullRom : {false, true})
    for (const bool edge : {false, true})
      for (const bool useMask : {false, true})
        for (const bool uvMap : {false, true}) {
          SCOPED_TRACE(std::string(catmullRom ? "catmull-rom " : "") + (edge ? "edge " : "") +
                       (useMask ? "mask " : "") + (uvMap ? "uv" : ""));
          auto filter = Make({catmullRom, edge, useMask, uvMap});
          for (const std::vector<int>& kinds : std::vector<std::vector<int>>{
                   {kScale}, {kRotate}, {kTranslate}, {kScale, kRotate, kTranslate}}) {
            std::vector<LocalWarpNode> nodes;
            for (int kind : kinds) nodes.push_back(MakeNode(kind, 16.0f, 16.0f, 8.0f, 0.5f));
            lvtest::LogCapture log;
            Draw(*filter, nodes, source, useMask ? &mask : nullptr);
            EXPECT_TRUE(log.Entries().empty()) << (log.Texts().empty() ? "" : log.Texts()[0]);
          }
        }
}

TEST_F(LocalWarpFilterTest, LogLinesOfTheContextTexturesAndTarget) {
  {
    GLLocalWarpFilter filter;
    lvtest::LogCapture log;
    EXPECT_FALSE(filter.Initialize());
    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].tag, "ServiceEngine");
    EXPECT_EQ(entries[0].text, "GLLocalWarpFilter::Initialize:: m_pServiceContextRef is nullptr!");
  }
  const FloatImage source = CoordinateImage(16, 16);
  const auto texture = LinearFloatTexture(source);
  const std::vector<LocalWarpNode> nodes = {MakeNode(kScale, 8.0f, 8.0f, 5.0f, 1.0f)};
  struct Case {
    bool mask;
    bool bindSource;
    const char* line;
  };
  const Case cases[] = {
      {false, false, "GLLocalWarpFilter::CheckTexture::return false. Src Texture is nullptr!"},
      {true, false, "GLLocalWarpFilter::CheckTexture::return false. Src Texture is nullptr!"},
      {true, true, "GLLocalWarpFilter::CheckTexture::return false. Mask Texture is nullptr!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto filter = Make({false, false, c.mask, false});
    lvtest::FloatTarget target(16, 16, 0.25f);
    filter->SetCanvasSize(16, 16);
    filter->BindSource(c.bindSource ? texture.get() : nullptr, 0);
    filter->SetWarpNodes(nodes.data(), 1);
    filter->m_bExternalFBO = true;
    lvtest::LogCapture log;
    EXPECT_FALSE(filter->CheckTexture());
    target.Bind();
    filter->FilterWholeCanvasToFBO();
    EXPECT_TRUE(log.Contains(c.line));
    // Nothing was drawn.
    const FloatImage out = target.Read();
    for (float value : out.pixels) ASSERT_EQ(value, 0.25f);
  }
  {
    // Without the context's resource service the filter has no target of its own.
    auto filter = Make();
    filter->SetCanvasSize(16, 16);
    filter->BindSource(texture.get(), 0);
    filter->SetWarpNodes(nodes.data(), 1);
    EXPECT_TRUE(filter->CheckTexture());
    filter->m_pServiceContextRef = nullptr;
    lvtest::LogCapture log;
    filter->FilterWholeCanvasToFBO();
    EXPECT_TRUE(log.Contains("GLLocalWarpFilter::FilterWholeCanvasToFBO::BindFBO fail"));
  }
}

}  // namespace

// The brow symmetry deformation cell on the synthetic face: its keys and their export, the
// face data it asks for, when it initialises, its controls, and its draw: the brows' mesh
// against a CPU warp of the same triangles, nothing outside the mesh's bounds, nothing at
// degree 0 or for a face whose brow cannot be meshed, the occlusion of one brow, and the GL
// buffers kept from frame to frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Json.h"
#include "effect/engine/ParamControl.h"
#include "effect/makeup/EffectEyeBrowSymmetryDeformCell.h"
#include "service/core/GLStateService.h"
#include "service/face/SymEyeBrowDeformGenerator.h"
#include "service/filter/GLBaseFilter.h"
#include "support/LogCapture.h"
#include "tests/effect/brighten/SyntheticFaceFixture.h"

namespace lvtest {
namespace {

using EffectEngine::EffectEyeBrowSymmetryDeformCell;
using LVCore::Vector2;

// Each test turns a JSON entry into a cell, and the drawing tests go on to initialise it, update
// the face and render a patterned frame. That order matters, because the face service fills in
// face data after a cell has asked for it. Results are checked on two sides: the pixels that come
// back, and the generator's own position, texcoord, index and bounds arrays. The mesh holds the
// points of both brows in one array, the first kBrow for the left and the next kBrow for the
// right, so a change to that layout reaches several tests.
constexpr int kBrow = ServiceEngine::SymEyeBrowDeformGenerator::kBrowPointCount;

// An arched image-left brow on the template, as a flat x, y list.
const std::vector<float> kArchedBrow = {264.2125f, 475.34976f, 300.0f, 452.0f,  345.0f, 440.0f,
                                        395.0f,    445.0f,     435.41074f, 467.32492f,
                                        429.51123f, 493.24194f, 390.0f, 478.0f, 345.0f, 472.0f,
                                        300.0f,    474.0f};

// The strength goes in as the default of the degree parameter, so a test can set it without
// building controls. kArchedBrow has 18 floats, which makes nine x, y pairs, the one count with
// which Initialize succeeds here.
LVCore::lv_json DeformEntry(double degree = 1.0) {
  return {{"EffectName", "EyeBrowSymmetryDeform"},
          {"Opacity", 100},
          {"DeformPoints", kArchedBrow},
          {"DegreeParam", {{"ParamFlag", 221}, {"Default", degree}}}};
}

// A smooth pattern in exact 8-bit levels: any pixel the warp moves shows it.
FloatImage PatternFrame() {
  FloatImage image(kSyntheticFrameSide, kSyntheticFrameSide);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        // An amplitude of 0.35 around 0.5 keeps the values between 0.15 and 0.85, so nothing
        // clips. The phase shifts with the channel, so a place where one channel is flat still
        // shows movement in another.
        const double v = 0.5 + 0.35 * std::sin(0.45 * x + 1.3 * c) * std::cos(0.37 * y - 0.7 * c);
        // Rounding to n/255 means an 8-bit store adds no error of its own, which is what lets
        // other tests demand a difference of exactly 0. At x = 0, y = 0, c = 0 the value 0.5
        // becomes 128/255.
        image.At(x, y, c) = static_cast<float>(std::lround(v * 255.0)) / 255.0f;
      }
      image.At(x, y, 3) = 1.0f;
    }
  }
  return image;
}

// Takes the largest difference over the four channels, alpha included, so a draw that changes
// coverage alone is noticed as well.
float PixelDifference(const FloatImage& a, const FloatImage& b, int x, int y) {
  float worst = 0.0f;
  for (int c = 0; c < 4; ++c) worst = std::max(worst, std::fabs(a.At(x, y, c) - b.At(x, y, c)));
  return worst;
}

// Offers three stages because the tests stop at different points: reading the keys, being ready to
// draw with face data, and drawing.
class EffectEyeBrowSymmetryDeformCellTest : public SyntheticFaceTest {
 protected:
  // Stops before Initialize, so the caller can look at the parsed values or expect the start to
  // fail.
  std::unique_ptr<EffectEyeBrowSymmetryDeformCell> Read(const LVCore::lv_json& entry,
                                                        bool controls = false) {
    return ReadCell<EffectEyeBrowSymmetryDeformCell>("EyeBrowSymmetryDeform", entry, controls);
  }
  std::unique_ptr<EffectEyeBrowSymmetryDeformCell> Ready(const LVCore::lv_json& entry,
                                                         bool controls = false) {
    auto cell = Read(entry, controls);
    // This is EXPECT and not ASSERT because gtest's fatal checks need a function that returns
    // void, and this one returns the cell.
    EXPECT_TRUE(cell->Initialize());
    // The face service builds faces once a cell asks for face data.
    EXPECT_NE(UpdateFace(), nullptr);
    return cell;
  }
  // The same frame serves as front and back image, so pixels the cell leaves alone come back equal
  // to the input.
  FloatImage Render(EffectEyeBrowSymmetryDeformCell& cell, const FloatImage& input) {
    FloatImage out;
    RenderCell(cell, input, input, &out);
    return out;
  }
};

// A row lays its extra keys over a base entry and lists the state expected after reading. Defaults
// are covered by the rows that leave a key out.
TEST_F(EffectEyeBrowSymmetryDeformCellTest, ReadsItsKeys) {
  lvtest::LogCapture log;
  struct Case {
    const char* name;
    LVCore::lv_json extra;
    float opacity;
    std::vector<int32_t> left, right;
    bool catmullRom;
    // Zero stands for a fresh cell whose odd list was refused, which leaves it with no pairs at
    // all.
    std::size_t pairs;
    // A null here means the log is not looked at, not that it has to be empty.
    const char* logged;
  };
  // "Shelters" gives the left index first and the right one second, and a list for one side
  // replaces that side alone: {3, 4} with a left list {1, 2} ends as left {1, 2}, right {4}. With
  // one number it is reported and sets neither side.
  const Case cases[] = {
      {"plain", LVCore::lv_json::object(), 1.0f, {}, {}, false, 9, nullptr},
      {"shelters", {{"TypeOpt", {{"Shelters", {3, 4}}}}}, 1.0f, {3}, {4}, false, 9, nullptr},
      {"lists win",
       {{"TypeOpt", {{"Shelters", {3, 4}}, {"LeftShelterList", {1, 2}}}}},
       1.0f, {1, 2}, {4}, false, 9, nullptr},
      {"right list", {{"TypeOpt", {{"RightShelterList", {7}}}}}, 1.0f, {}, {7}, false, 9, nullptr},
      {"short shelters", {{"TypeOpt", {{"Shelters", {3}}}}}, 1.0f, {}, {}, false, 9,
       "Shelters holds 1 numbers"},
      {"odd points", {{"DeformPoints", {1.0, 2.0, 3.0}}}, 1.0f, {}, {}, false, 0,
       "DeformPoints holds 3 numbers"},
      {"eight pairs", {{"DeformPoints", std::vector<float>(16, 400.0f)}}, 1.0f, {}, {}, false, 8,
       nullptr},
      {"switch", {{"SwitchOpt", {{"CatMullRomSample", true}}}}, 1.0f, {}, {}, true, 9, nullptr},
      {"opacity", {{"Opacity", 40}}, 0.4f, {}, {}, false, 9, nullptr},
      {"null type", {{"TypeOpt", nullptr}}, 1.0f, {}, {}, false, 9, nullptr},
  };
  ASSERT_GT(sizeof(cases), 0u);
  for (const Case& c : cases) {
    // Cleared for each row, so a message from an earlier row cannot satisfy a later one.
    log.Clear();
    LVCore::lv_json entry = DeformEntry();
    // With the key gone, the rows without their own value prove the default of 1.0. The "opacity"
    // row puts it back as 40 and expects 0.4.
    entry.erase("Opacity");
    if (c.pairs == 0) entry.erase("DeformPoints");
    // Top-level keys are replaced whole, not merged, so a row with its own DeformPoints drops the
    // arched brow completely.
    for (auto it = c.extra.begin(); it != c.extra.end(); ++it) entry[it.key()] = it.value();
    auto cell = Read(entry);
    EXPECT_FLOAT_EQ(cell->m_fOpacity, c.opacity) << c.name;
    EXPECT_EQ(cell->m_vecLeftShelterList, c.left) << c.name;
    EXPECT_EQ(cell->m_vecRightShelterList, c.right) << c.name;
    // The use flags must agree with the lists: a side is in use exactly when its list has entries.
    EXPECT_EQ(cell->m_bUseLeftShelter, !c.left.empty()) << c.name;
    EXPECT_EQ(cell->m_bUseRightShelter, !c.right.empty()) << c.name;
    EXPECT_EQ(cell->m_bCatMullRomSample, c.catmullRom) << c.name;
    EXPECT_EQ(cell->m_vecDeformPoints.size(), c.pairs) << c.name;
    EXPECT_EQ(cell->m_vecRequireDataIndex, std::vector<int32_t>({0, 1, 2})) << c.name;
    if (c.logged != nullptr) {
      EXPECT_TRUE(log.Contains(c.logged)) << c.name;
    }
    // Nine pairs and a degree initialise; any other count does not.
    EXPECT_EQ(cell->Initialize(), c.pairs == 9) << c.name;
  }
  auto cell = Read(DeformEntry());
  ASSERT_EQ(cell->m_vecDeformPoints.size(), 9u);
  // Pair 2 comes from flat elements 4 and 5, which proves that the list is split as x, y, x, y.
  EXPECT_EQ(cell->m_vecDeformPoints[2], std::make_pair(345.0f, 440.0f));
  // A second read with an odd list keeps the pairs it has.
  cell->Read({{"DeformPoints", {1, 2, 3}}}, m_dir.Path() + "/");
  EXPECT_EQ(cell->m_vecDeformPoints.size(), 9u);
}

// Goes through read, write, read and write again. Both the fields and the two written documents
// have to agree.
TEST_F(EffectEyeBrowSymmetryDeformCellTest, WritesItsKeysInOrderAndReadsThemBack) {
  struct Case {
    const char* name;
    LVCore::lv_json typeOpt;
    // Null is an expected value too: without lists the TypeOpt key is still written, holding null.
    LVCore::lv_json written;
  };
  // "Shelters" is accepted as input but comes out as the list of its side, so {6, 0} with an empty
  // right list is written as LeftShelterList {6}. A side without entries gets no key.
  const Case cases[] = {
      {"no lists", nullptr, nullptr},
      {"both", {{"LeftShelterList", {1, 2}}, {"RightShelterList", {5}}},
       {{"LeftShelterList", {1, 2}}, {"RightShelterList", {5}}}},
      {"left only", {{"Shelters", {6, 0}}, {"RightShelterList", LVCore::lv_json::array()}},
       {{"LeftShelterList", {6}}}},
  };
  ASSERT_GT(sizeof(cases), 0u);
  for (const Case& c : cases) {
    LVCore::lv_json entry = DeformEntry(0.75);
    // The cell holds the percent as the fraction 0.37 and has to give back the whole number 37, so
    // the conversion must not lose a unit to float rounding.
    entry["Opacity"] = 37;
    entry["SwitchOpt"] = {{"CatMullRomSample", true}};
    if (!c.typeOpt.is_null()) entry["TypeOpt"] = c.typeOpt;
    auto cell = Read(entry);
    LVCore::lv_json written = LVCore::lv_json::object();
    cell->Write(written);
    // The names are collected by iterating, so their order is compared as well. The expected order
    // is not alphabetical, which relies on lv_json keeping the order of insertion.
    std::vector<std::string> keys;
    for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, std::vector<std::string>({"EffectName", "Opacity", "DeformPoints", "TypeOpt",
                                              "SwitchOpt", "ForceDisableFBOFetch", "DegreeParam"}))
        << c.name;
    EXPECT_EQ(written["EffectName"], "EyeBrowSymmetryDeform");
    EXPECT_EQ(written["Opacity"], 37);
    ASSERT_EQ(written["DeformPoints"].size(), kArchedBrow.size());
    for (std::size_t i = 0; i < kArchedBrow.size(); ++i) {
      // An exact comparison is fair, because a float widened to the double of a JSON number and
      // narrowed again keeps its value.
      EXPECT_EQ(written["DeformPoints"][i].get<float>(), kArchedBrow[i]) << i;
    }
    EXPECT_EQ(written["TypeOpt"], c.written) << c.name;
    EXPECT_EQ(written["SwitchOpt"], LVCore::lv_json({{"CatMullRomSample", true}}));

    // Read back, the cell is the same.
    auto again = Read(written);
    EXPECT_FLOAT_EQ(again->m_fOpacity, cell->m_fOpacity);
    EXPECT_EQ(again->m_vecDeformPoints, cell->m_vecDeformPoints);
    EXPECT_EQ(again->m_vecLeftShelterList, cell->m_vecLeftShelterList) << c.name;
    EXPECT_EQ(again->m_vecRightShelterList, cell->m_vecRightShelterList) << c.name;
    EXPECT_TRUE(again->m_bCatMullRomSample);
    LVCore::lv_json rewritten = LVCore::lv_json::object();
    again->Write(rewritten);
    // Comparing whole documents also covers keys that have no field check above, such as the
    // degree and ForceDisableFBOFetch.
    EXPECT_EQ(rewritten, written) << c.name;
  }
  // A disabled cell writes nothing.
  auto cell = Read(DeformEntry());
  cell->m_bEnable = false;
  LVCore::lv_json none = LVCore::lv_json::object();
  cell->Write(none);
  EXPECT_TRUE(none.empty());
}

TEST_F(EffectEyeBrowSymmetryDeformCellTest, WithoutTheModelFaceTheCellNeverInitialises) {
  lvtest::LogCapture log;
  m_context->GetFace2DService()->m_pModelFace2D.reset();
  // The model face has been dropped before this point because the generator looks for its
  // reference model during Initialize.
  auto cell = Read(DeformEntry());
  EXPECT_FALSE(cell->Initialize());
  // The start fails with a filter present and no generator, so a non-null filter is no proof that
  // the cell can draw.
  EXPECT_EQ(cell->m_pGenerator, nullptr);
  EXPECT_NE(cell->m_pFilter, nullptr);
  EXPECT_TRUE(log.Contains("SymEyeBrowDeformGenerator::Initialize::m_pRefModel2D is nullptr."));
}

// Repeats the draw on the CPU. For a pixel centre it finds the moved triangle around it, blends
// that triangle's source coordinates and samples the input there, then compares the sample with
// what the cell drew.
TEST_F(EffectEyeBrowSymmetryDeformCellTest, BrowsFollowTheMovedMeshAndNothingElseChanges) {
  auto cell = Ready(DeformEntry());
  const FloatImage input = PatternFrame();
  const FloatImage out = Render(*cell, input);

  const ServiceEngine::SymEyeBrowDeformGenerator& mesh = *cell->m_pGenerator;
  ASSERT_GT(mesh.m_nIndexCount, 0);
  // Used below as x, y, width and height, in pixels.
  const float* bounds = mesh.m_aBounds;
  std::vector<std::array<int, 3>> triangles;
  for (int i = 0; i < mesh.m_nIndexCount; i += 3) {
    triangles.push_back({mesh.m_pIndices[i], mesh.m_pIndices[i + 1], mesh.m_pIndices[i + 2]});
  }
  // Gives twice the signed area of a, b, c, and the sign tells the turn: (0,0), (1,0), (0,1) gives
  // 1, and swapping two corners gives -1.
  auto cross = [](const Vector2& a, const Vector2& b, const Vector2& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  };
  // The moved positions are in pixels while the source coordinates run from 0 to 1 across the
  // frame. The two cannot be subtracted without scaling by the frame side.
  const Vector2* moved = mesh.m_pPositions.get();
  const Vector2* source = mesh.m_pTexcoords.get();
  // The warp keeps every triangle's turn, so the moved triangles do not overlap.
  for (const std::array<int, 3>& t : triangles) {
    // A product above zero means equal turns and also that neither area is zero, so the division
    // by the moved area further down is defined.
    ASSERT_GT(cross(moved[t[0]], moved[t[1]], moved[t[2]]) *
                  cross(source[t[0]], source[t[1]], source[t[2]]),
              0.0f);
  }

  // These counts keep the test from passing on nothing, for instance if no pixel fell inside the
  // mesh.
  int compared = 0, changed = 0;
  float worstInside = 0.0f, worstOutside = 0.0f;
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const float px = x + 0.5f, py = y + 0.5f;
      const bool inBounds = px >= bounds[0] && px <= bounds[0] + bounds[2] && py >= bounds[1] &&
                            py <= bounds[1] + bounds[3];
      // The triangle that holds the pixel centre best, by its smallest barycentric weight.
      float best = -1e9f;
      float u = 0.0f, v = 0.0f;
      const std::array<int, 3>* holder = nullptr;
      for (const std::array<int, 3>& t : triangles) {
        const Vector2 &a = moved[t[0]], &b = moved[t[1]], &c = moved[t[2]];
        const float area = cross(a, b, c);
        // Dividing by the signed area makes the weights positive inside for either turn. At the
        // centroid each of the three is 1/3.
        const float w0 = cross(b, c, {px, py}) / area;
        const float w1 = cross(c, a, {px, py}) / area;
        const float w2 = 1.0f - w0 - w1;
        // The smallest weight is negative outside a triangle, so the triangle with the greatest
        // smallest weight is the one that holds the point, if one does.
        const float least = std::min({w0, w1, w2});
        if (least > best) {
          best = least;
          u = w0 * source[t[0]].x + w1 * source[t[1]].x + w2 * source[t[2]].x;
          v = w0 * source[t[0]].y + w1 * source[t[1]].y + w2 * source[t[2]].y;
          holder = &t;
        }
      }
      const float d = PixelDifference(out, input, x, y);
      if (d > 2.0f / 255.0f) ++changed;
      // Beyond the bounds or clearly outside the mesh, the output has to equal the input, with no
      // tolerance.
      if (!inBounds || best < -1e-3f) {
        worstOutside = std::max(worstOutside, d);
        continue;
      }
      // Within a thousandth of an edge the rasteriser and this arithmetic may choose differently.
      // Edges shared by two triangles fall into this band too, so those pixels are not judged
      // either.
      if (best < 1e-3f || holder == nullptr) continue;  // on an edge of the mesh
      ++compared;
      for (int c = 0; c < 3; ++c) {
        worstInside = std::max(worstInside, std::fabs(out.At(x, y, c) - SampleBilinear(input, u, v, c)));
      }
    }
  }
  EXPECT_GT(compared, 400);
  EXPECT_GT(changed, 100);
  // Two 8-bit steps leave room for the GPU's filtering precision and the rounding of the stored
  // result.
  EXPECT_LE(worstInside, 2.0f / 255.0f);
  EXPECT_EQ(worstOutside, 0.0f);
}

TEST_F(EffectEyeBrowSymmetryDeformCellTest, BoundsAreCopiedToTheBackWhateverTheFetchSupport) {
  const FloatImage input = PatternFrame();
  FloatImage plainFront;
  {
    // The enclosing block ends this cell's life before the context it refers to is replaced.
    auto cell = Ready(DeformEntry());
    RenderCell(*cell, input, input, &plainFront);
  }
  // A context whose GPU reports itself an Adreno, so that framebuffer fetch is supported.
  m_context.reset();
  {
    lvtest::ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
    // The GPU identity is needed while the context is being built. The support flag stays set
    // after the override ends, as the assertion below confirms.
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
  }
  // The new context takes the place of the one the fixture had set up, so face service and path
  // have to be prepared again before a cell is read.
  m_context->GetFace2DService()->Initialize();
  m_context->GetPathService()->SetPath(m_dir.Path() + "/", ServiceEngine::kPathTypeBuiltIn);
  ASSERT_TRUE(m_context->GetGLStateService()->m_bSupportFramebufferFetch);
  LVCore::lv_json entry = DeformEntry();
  entry["ForceDisableFBOFetch"] = false;
  auto cell = Ready(entry);
  FloatImage front, back;
  // The back image starts at zero, alpha included, so a pixel with non-zero alpha shows where the
  // copy has written.
  RenderCell(*cell, input, FloatImage(kSyntheticFrameSide, kSyntheticFrameSide, 0.0f), &front,
             &back);
  EXPECT_EQ(front.pixels, plainFront.pixels);
  const float* bounds = cell->m_pGenerator->m_aBounds;
  int copied = 0, stray = 0;
  for (int y = 0; y < back.height; ++y) {
    for (int x = 0; x < back.width; ++x) {
      // Counts a pixel when its whole square lies in the box. For a box from 10.3 to 50.7 that is
      // x = 11 up to x = 49.
      const bool inside = x >= std::ceil(bounds[0]) && x + 1 <= std::floor(bounds[0] + bounds[2]) &&
                          y >= std::ceil(bounds[1]) && y + 1 <= std::floor(bounds[1] + bounds[3]);
      // The region copy rounds the box outwards and adds a few pixels of margin.
      const bool outside = x + 4 < bounds[0] || x > bounds[0] + bounds[2] + 4.0f ||
                            y + 4 < bounds[1] || y > bounds[1] + bounds[3] + 4.0f;
      // Pixels in the band between `inside` and `outside` are not judged, since the copy may or
      // may not reach them.
      if (inside && PixelDifference(back, input, x, y) == 0.0f) ++copied;
      if (inside && PixelDifference(back, input, x, y) != 0.0f) ++stray;
      if (outside && back.At(x, y, 3) != 0.0f) ++stray;
    }
  }
  EXPECT_GT(copied, 1000);
  EXPECT_EQ(stray, 0);
}

TEST_F(EffectEyeBrowSymmetryDeformCellTest, NothingChangesWithoutStrength) {
  const FloatImage input = PatternFrame();
  struct Case {
    const char* name;
    double degree;
    int opacity;
  };
  // The last row looks like full strength; its opacity is lowered further down, where the row is
  // picked out by its name.
  const Case cases[] = {{"degree 0", 0.0, 100}, {"opacity 0", 1.0, 0}, {"just under", 1.0, 100}};
  ASSERT_GT(sizeof(cases), 0u);
  for (const Case& c : cases) {
    LVCore::lv_json entry = DeformEntry(c.degree);
    entry["Opacity"] = c.opacity;
    auto cell = Ready(entry);
    // The table holds whole percents, and 1 would already be 0.01, so a value just below that has
    // to be set on the cell itself.
    if (std::string(c.name) == "just under") cell->m_fOpacity = 0.0099f;
    const FloatImage out = Render(*cell, input);
    float worst = 0.0f;
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x) worst = std::max(worst, PixelDifference(out, input, x, y));
    EXPECT_EQ(worst, 0.0f) << c.name;
  }
}

TEST_F(EffectEyeBrowSymmetryDeformCellTest, FaceWithADoubledBrowLandmarkIsLeftAlone) {
  // The image-left brow's inner end on its lower neighbour: two mesh points at one place.
  m_points[5] = m_points[4];
  // The landmark is changed before this call because Ready runs the face update that uses the
  // points.
  auto cell = Ready(DeformEntry());
  const FloatImage input = PatternFrame();
  const FloatImage out = Render(*cell, input);
  float worst = 0.0f;
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) worst = std::max(worst, PixelDifference(out, input, x, y));
  EXPECT_EQ(worst, 0.0f);
  // Covers both brows. The picture would not reveal a NaN or an infinity left in the arrays of a
  // mesh that was not drawn.
  for (int i = 0; i < 2 * kBrow; ++i) {
    EXPECT_TRUE(std::isfinite(cell->m_pGenerator->m_pTexcoords[i].x) &&
                std::isfinite(cell->m_pGenerator->m_pTexcoords[i].y))
        << i;
  }
}

TEST_F(EffectEyeBrowSymmetryDeformCellTest, OccludedBrowStaysWhereItIs) {
  LVCore::lv_json entry = DeformEntry();
  entry["TypeOpt"] = {{"LeftShelterList", {3}}};
  auto cell = Ready(entry);
  // Index 3 is the one in LeftShelterList. With its weight at 0 the left brow is held in place,
  // while the right side has no list and still moves.
  SetShelterWeight(1, 3, 0.0f);
  // The picture is not needed; rendering is what fills the mesh arrays read below.
  Render(*cell, PatternFrame());
  const ServiceEngine::SymEyeBrowDeformGenerator& mesh = *cell->m_pGenerator;
  float leftMoved = 0.0f, rightMoved = 0.0f;
  for (int i = 0; i < 2 * kBrow; ++i) {
    // Scaling the source coordinate by the frame side brings it to pixels, the unit of the
    // positions.
    const float dx = mesh.m_pPositions[i].x - mesh.m_pTexcoords[i].x * kSyntheticFrameSide;
    const float dy = mesh.m_pPositions[i].y - mesh.m_pTexcoords[i].y * kSyntheticFrameSide;
    float& moved = i < kBrow ? leftMoved : rightMoved;
    moved = std::max(moved, std::hypot(dx, dy));
  }
  // A thousandth of a pixel allows for rounding in that scaling, whereas the free brow has to move
  // by more than a whole pixel.
  EXPECT_LT(leftMoved, 1e-3f);
  EXPECT_GT(rightMoved, 1.0f);
}

TEST_F(EffectEyeBrowSymmetryDeformCellTest, BuffersAreKeptFromFrameToFrame) {
  auto cell = Ready(DeformEntry());
  const FloatImage input = PatternFrame();
  const FloatImage first = Render(*cell, input);
  // Raw pointers kept for their addresses; the cell still owns the buffers.
  const auto* texcoords = cell->m_pTexcoordBuffer.get();
  const auto* positions = cell->m_pPositionBuffer.get();
  const auto* indices = cell->m_pIndexBuffer.get();
  ASSERT_NE(texcoords, nullptr);
  ASSERT_NE(positions, nullptr);
  ASSERT_NE(indices, nullptr);
  // Two brows of kBrow points with two 4-byte floats each, hence 8 bytes a point.
  EXPECT_EQ(texcoords->m_nSize, 2 * kBrow * 8);
  EXPECT_EQ(indices->m_nCount, cell->m_pGenerator->m_nIndexCount);
  const FloatImage second = Render(*cell, input);
  EXPECT_EQ(cell->m_pTexcoordBuffer.get(), texcoords);
  EXPECT_EQ(cell->m_pPositionBuffer.get(), positions);
  EXPECT_EQ(cell->m_pIndexBuffer.get(), indices);
  EXPECT_EQ(first.pixels, second.pixels);
  // No array or element buffer is left bound.
  GLint array = -1, element = -1;
  // Both variables start at -1, so a query that wrote nothing could not pass for "unbound". A
  // buffer left bound would make later code that passes client arrays read them as offsets.
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array);
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &element);
  EXPECT_EQ(array, 0);
  EXPECT_EQ(element, 0);
}

TEST_F(EffectEyeBrowSymmetryDeformCellTest, ControlsChangeTheCellAtOnce) {
  LVCore::lv_json entry = DeformEntry();
  entry["SwitchOpt"] = {{"CatMullRomSample", true}};
  auto cell = Ready(entry, true);
  ASSERT_NE(cell->m_pFilter, nullptr);
  EXPECT_EQ(cell->m_pFilter->GetDefines(), "DEF_CATMULL_ROM");

  std::vector<std::string> labels;
  for (const auto& control : cell->m_vecParamControls) labels.push_back(control->GetLabel());
  // Further controls may follow, so the size is a lower bound and the first four labels alone are
  // compared.
  ASSERT_GE(labels.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + 4),
            std::vector<std::string>({"透明度", "遮挡平滑-左", "遮挡平滑-右", "CatMullRom采样"}));
  EXPECT_EQ(cell->m_vecParamControls[0]->GetKeyName(), "Opacity");
  // The control's key differs from the "LeftShelterList" key of the entry, so the two cannot be
  // used in place of each other.
  EXPECT_EQ(cell->m_vecParamControls[1]->GetKeyName(), "LeftShelterType");
  EXPECT_EQ(cell->m_vecParamControls[2]->GetKeyName(), "RightShelterType");

  auto* slider = dynamic_cast<EffectEngine::ParamSliderControl*>(Control(*cell, "透明度"));
  ASSERT_NE(slider, nullptr);
  slider->SetValue(0.3f);
  Dispatch(slider);
  // The slider works in fractions, unlike the percent in the entry.
  EXPECT_FLOAT_EQ(cell->m_fOpacity, 0.3f);

  auto* right = dynamic_cast<EffectEngine::ParamSelectItemControl*>(Control(*cell, "遮挡平滑-右"));
  ASSERT_NE(right, nullptr);
  right->m_vecSelectedItems = {2, 5};
  Dispatch(right);
  EXPECT_EQ(cell->m_vecRightShelterList, std::vector<int32_t>({2, 5}));
  // The action has to refresh the use flag together with the list, as reading does.
  EXPECT_TRUE(cell->m_bUseRightShelter);
  EXPECT_FALSE(cell->m_bUseLeftShelter);

  auto* sampling = dynamic_cast<EffectEngine::ParamCheckControl*>(Control(*cell, "CatMullRom采样"));
  ASSERT_NE(sampling, nullptr);
  const ServiceEngine::GLBaseFilter* before = cell->m_pFilter.get();
  sampling->SetValue(false);
  Dispatch(sampling);
  EXPECT_FALSE(cell->m_bCatMullRomSample);
  ASSERT_NE(cell->m_pFilter, nullptr);
  // Sampling is chosen by a shader define, so switching it means a new filter. The cell must stay
  // initialised through the exchange.
  EXPECT_NE(cell->m_pFilter.get(), before);
  EXPECT_EQ(cell->m_pFilter->GetDefines(), "");
  EXPECT_TRUE(cell->m_bIsInit);
}

}  // namespace
}  // namespace lvtest

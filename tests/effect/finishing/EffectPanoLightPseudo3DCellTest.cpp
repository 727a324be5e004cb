// The relighting cells on the synthetic face: the keys and their write-back, the processing
// size, the mesh weights, the blur passes, both variants with and without faces, the mask
// view, the skipped faces, the material failure and the work textures' return.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "effect/finishing/EffectPanoLightPseudo3DFaceMaskCell.h"
#include "effect/finishing/EffectPanoLightPseudo3DNormalCell.h"
#include "effect/finishing/GLPanoLightBaseProcessFilter.h"
#include "effect/retouch/GLMean1DFilter.h"
#include "service/face/Face2DInfo.h"
#include "service/gl/GLVertexBufferObject.h"
#include "support/LogCapture.h"
#include "tests/effect/finishing/PanoLightCellTestSupport.h"

namespace {

using EffectEngine::EffectPanoLightPseudo3DBaseCell;
using EffectEngine::EffectPanoLightPseudo3DFaceMaskCell;
using EffectEngine::EffectPanoLightPseudo3DNormalCell;
using lvtest::FloatImage;

// Three 8-bit levels, about 0.0118: the tolerance for lit pixels, wide enough for rounding in the
// passes and far below the ten levels by which the light has to move the frame.
constexpr float kLevels = 3.0f / 255.0f;

// The mean filter of a cell, counting its passes.
class CountingMeanFilter : public ServiceEngine::GLMean1DFilter {
 public:
  // Counts and then hands on to the real filter, so a counted cell still blurs and its picture can
  // be checked in the same render.
  void FilterWholeCanvasToFBO() override {
    ++m_nPasses;
    GLMean1DFilter::FilterWholeCanvasToFBO();
  }
  int m_nPasses = 0;
};

// Shares its name with the base fixture and hides it inside this namespace, so calls to the base
// have to be qualified with lvtest.
class PanoLightCellTest : public lvtest::PanoLightCellTest {
 protected:
  void SetUp() override {
    lvtest::PanoLightCellTest::SetUp();
    WriteNormals();
  }
  // Replaces the cell's mean filter by a counting one.
  CountingMeanFilter* CountPasses(EffectPanoLightPseudo3DBaseCell& cell) {
    // The cell ends up holding the filter through m_pMeanFilter, and the returned raw pointer is
    // good only while the cell lives and keeps that filter. Call this on a finished cell before
    // rendering, since passes of an earlier filter are not counted.
    auto counting = std::make_shared<CountingMeanFilter>();
    counting->m_pServiceContextRef = m_context.get();
    EXPECT_TRUE(counting->Initialize());
    cell.m_pMeanFilter = counting;
    return counting.get();
  }
  // Compares the three colour channels and leaves alpha out; a failure prints the pixel's
  // position.
  static void ExpectGrey(const FloatImage& out, const lvtest::Vec3& colour, int x, int y) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out.At(x, y, c), colour[c], kLevels) << x << "," << y;
  }
};

TEST_F(PanoLightCellTest, LightsApplyOnlyWhenBothListsDescribeTheSameCount) {
  struct Case {
    int colourNumbers;
    int filterLights;
  };
  // Colours are read in groups of four, positions in groups of three. With two positions, 8
  // numbers give 2 colours and 2 lights; 9 give 9 / 4 = 2 colours, the odd number being dropped; 4
  // give 1 colour, and the mismatch with 2 positions turns off both lights instead of keeping one.
  const std::vector<Case> cases = {{8, 2}, {4, 0}, {9, 2}, {0, 0}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colourNumbers);
    LVCore::lv_json json = Entry("FaceMask", {"whole.png"});
    json["DirLightPos"] = {1, 0, 1, 0, 1, 1, 5};  // a trailing incomplete triple
    LVCore::lv_json colours = LVCore::lv_json::array();
    for (int i = 0; i < c.colourNumbers; ++i) colours.push_back(200);
    json["DirLightColor"] = colours;
    auto cell = MakeCell<EffectPanoLightPseudo3DFaceMaskCell>(json);
    // Seven numbers make two whole triples; the trailing 5 is dropped and does not invalidate the
    // list.
    EXPECT_EQ(cell->m_vecDirLightPos.size(), 2u);
    EXPECT_EQ(cell->m_vecDirLightColor.size(), static_cast<std::size_t>(c.colourNumbers / 4));
    ASSERT_NE(cell->m_pProcessFilter, nullptr);
    EXPECT_EQ(cell->m_pProcessFilter->m_nLightCount, c.filterLights);
  }
}

TEST_F(PanoLightCellTest, BaseColourIsReadInLevelsAndHandedOnTimesItsAlpha) {
  LVCore::lv_json json = Entry("FaceMask", {"whole.png"});
  // The first three numbers are levels from 0 to 255, the fourth is already a fraction. So 128 is
  // read as 128 / 255 = 0.502, and the filter receives 0.502 * 0.5 = 0.251, while the cell itself
  // keeps the colour without the alpha applied.
  json["BaseColor"] = {255, 128, 0, 0.5};
  auto cell = MakeCell<EffectPanoLightPseudo3DFaceMaskCell>(json);
  EXPECT_FLOAT_EQ(cell->m_vBaseColor[0], 1.0f);
  EXPECT_NEAR(cell->m_vBaseColor[1], 0.502f, 1e-3f);
  EXPECT_FLOAT_EQ(cell->m_vBaseColor[2], 0.0f);
  EXPECT_FLOAT_EQ(cell->m_vBaseColor[3], 0.5f);
  ASSERT_NE(cell->m_pProcessFilter, nullptr);
  EXPECT_FLOAT_EQ(cell->m_pProcessFilter->m_vBaseColor[0], 0.5f);
  EXPECT_NEAR(cell->m_pProcessFilter->m_vBaseColor[1], 0.251f, 1e-3f);
  EXPECT_FLOAT_EQ(cell->m_pProcessFilter->m_vBaseColor[2], 0.0f);

  // Too few numbers keep the colour, with a line; a wrong element type is the reader's error.
  lvtest::LogCapture log;
  // A short list is not applied in part: the first component stays at its default 1.0 and does not
  // become 10 / 255.
  json["BaseColor"] = {10, 20};
  auto shortColour = ReadCell<EffectPanoLightPseudo3DFaceMaskCell>("PanoLightPseudo3D", json);
  EXPECT_FLOAT_EQ(shortColour->m_vBaseColor[0], 1.0f);
  EXPECT_FLOAT_EQ(shortColour->m_vBaseColor[3], 1.0f);
  EXPECT_TRUE(log.Contains("BaseColor has 2 values, 4 needed"));
  json["BaseColor"] = {10, "twenty", 30, 1};
  EXPECT_THROW(ReadCell<EffectPanoLightPseudo3DFaceMaskCell>("PanoLightPseudo3D", json),
               LVCore::lv_json::type_error);
}

TEST_F(PanoLightCellTest, ProcessingSizeIsTheScaledEvenSideWithinTheFrame) {
  struct Case {
    int w, h;
    float scale;
    bool valid;
    int pw, ph;
  };
  // 1080 * 0.3 = 324 and 1920 * 0.3 = 576 are taken as they are. At 0.001 the sides shrink to 1.08
  // and 1.92, which end as 2 x 2 and are reported as not valid. The odd 101 stays, because the
  // next even side, 102, would pass the frame's width. A frame with a zero side gives 0 x 0.
  const std::vector<Case> cases = {{1080, 1920, 0.5f, true, 540, 960},
                                   {1080, 1920, 0.3f, true, 324, 576},
                                   {1080, 1920, 0.001f, false, 2, 2},
                                   {101, 60, 1.0f, true, 101, 60},
                                   {0, 60, 1.0f, false, 0, 0}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.scale);
    EffectPanoLightPseudo3DFaceMaskCell cell;
    cell.m_fScaleFactor = c.scale;
    // Asked twice on the same cell, so that an unchanged size cannot turn a refused size into an
    // accepted one on the next frame.
    EXPECT_EQ(cell.UpdateProcessSize(c.w, c.h), c.valid);
    EXPECT_EQ(cell.UpdateProcessSize(c.w, c.h), c.valid);  // every frame of that size alike
    EXPECT_EQ(cell.m_nProcessWidth, c.pw);
    EXPECT_EQ(cell.m_nProcessHeight, c.ph);
  }
}

TEST_F(PanoLightCellTest, WeightBufferHoldsTheContourRows) {
  LVCore::lv_json json = Entry("Normal", {"whole.png", "face.png"});
  json["FaceNormalOpt"] = {{"FaceContourFactor", 0.7}, {"ForeheadContourFactor", 0.3}};
  auto cell = MakeCell<EffectPanoLightPseudo3DNormalCell>(json);
  // Two different factors, so that swapping contour and forehead in a blend shows up in the
  // expected weights.
  const float f = 0.7f, r = 0.3f;
  struct Row {
    std::vector<int> vertices;
    float w;
  };
  // The weights slide from the forehead factor r to the contour factor f along both ends of the
  // contour. With r = 0.3 and f = 0.7, vertices 0 and 32 get 0.24 + 0.14 = 0.38, then come 0.46,
  // 0.54, 0.62 and 0.66, until 5 to 27 hold the plain 0.7. Vertices 106, 109 and 112 get 0.27 +
  // 0.07 = 0.34.
  std::vector<Row> rows = {{{0, 32}, 0.8f * r + 0.2f * f}, {{1, 31}, 0.6f * r + 0.4f * f},
                           {{2, 30}, 0.4f * r + 0.6f * f}, {{3, 29}, 0.2f * r + 0.8f * f},
                           {{4, 28}, 0.1f * r + 0.9f * f}, {{106, 109, 112}, 0.9f * r + 0.1f * f},
                           {{107, 108, 110, 111}, r}};
  // Inner vertices keep full weight whatever the factors are; the last 48 vertices, 235 to 282,
  // have weight 0.
  Row contour{{}, f}, inner{{}, 1.0f}, rest{{}, 0.0f};
  for (int i = 5; i <= 27; ++i) contour.vertices.push_back(i);
  for (int i = 33; i <= 105; ++i) inner.vertices.push_back(i);
  for (int i = 113; i <= 234; ++i) inner.vertices.push_back(i);
  for (int i = 235; i <= 282; ++i) rest.vertices.push_back(i);
  rows.push_back(contour);
  rows.push_back(inner);
  rows.push_back(rest);
  ASSERT_NE(cell->m_pPointWeightBuffer, nullptr);
  const ServiceEngine::GLVertexBufferObject& buffer = *cell->m_pPointWeightBuffer;
  // 283 vertices of four floats: 283 * 16 = 4528 bytes.
  EXPECT_EQ(buffer.m_nSize, 4528);
  EXPECT_EQ(buffer.m_nStride, 16);
  std::vector<float> uploaded(283 * 4);
  glBindBuffer(GL_ARRAY_BUFFER, buffer.m_nVboId);
  GLint usage = 0;
  glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
  // Reads the data back from GL, so the test sees what was uploaded and not a copy kept by the
  // cell. The usage query above and this mapping both act on the buffer bound to GL_ARRAY_BUFFER.
  const void* mapped = glMapBufferRange(GL_ARRAY_BUFFER, 0, 4528, GL_MAP_READ_BIT);
  ASSERT_NE(mapped, nullptr);
  // The copy has to come before glUnmapBuffer, after which the mapped pointer is no longer valid.
  std::memcpy(uploaded.data(), mapped, 4528);
  glUnmapBuffer(GL_ARRAY_BUFFER);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  EXPECT_EQ(usage, GL_STATIC_DRAW);
  int covered = 0;
  for (const Row& row : rows) {
    for (int v : row.vertices) {
      ++covered;
      // The weight sits in the fourth float of each vertex; the first three are expected to be
      // exactly zero.
      EXPECT_FLOAT_EQ(uploaded[4 * v + 3], row.w) << v;
      for (int k = 0; k < 3; ++k) EXPECT_EQ(uploaded[4 * v + k], 0.0f) << v;
    }
  }
  // The rows do not overlap, so a count of 283 shows that no vertex was left out of the table.
  EXPECT_EQ(covered, 283);

  // A contour change through its control rebuilds the buffer.
  auto tuned = MakeCell<EffectPanoLightPseudo3DNormalCell>(json, true);
  EffectEngine::ParamControlBase* control = Control(*tuned, "脸轮廓系数");
  ASSERT_NE(control, nullptr);
  static_cast<EffectEngine::ParamSliderControl*>(control)->SetValue(0.2f);
  // Taken after SetValue and before Dispatch, so the comparison below watches the rebuild that the
  // dispatch triggers.
  ServiceEngine::GLVertexBufferObject* old = tuned->m_pPointWeightBuffer.get();
  Dispatch(control);
  EXPECT_NE(tuned->m_pPointWeightBuffer.get(), old);
  // Vertex 10 lies in the plain contour row, 5 to 27, so its weight is the new factor itself with
  // no forehead share mixed in.
  EXPECT_FLOAT_EQ(tuned->PointWeights()[4 * 10 + 3], 0.2f);
  EXPECT_TRUE(tuned->m_bIsInit);
}

TEST_F(PanoLightCellTest, WriteFollowsTheKeyOrder) {
  // The trailing slash matters here, as the check further down appends the file name directly to
  // this string.
  const std::string out = m_dir.Path() + "/export/";
  LVCore::lv_json written;
  auto normal = MakeCell<EffectPanoLightPseudo3DNormalCell>(Entry("Normal", {"whole.png", "face.png"}));
  normal->Write(written, out);
  std::vector<std::string> keys;
  for (const auto& item : written.items()) keys.push_back(item.key());
  // The keys are compared in iteration order, and the expected list is not alphabetical, so this
  // relies on lv_json keeping the order of insertion.
  EXPECT_EQ(keys, (std::vector<std::string>{"EffectName", "Type", "Paths", "BlendType",
                                            "BlurInterval", "ScaleFactor", "BaseColor",
                                            "DirLightPos", "DirLightColor", "ShadowOpt",
                                            "FaceNormalOpt", "NormalMixWeight",
                                            "ForceDisableFBOFetch", "DegreeParam"}));
  EXPECT_EQ(written["Paths"], (LVCore::lv_json{"whole.png", "face.png"}));
  EXPECT_EQ(written["BaseColor"], (LVCore::lv_json{60, 60, 60, 1.0}));
  EXPECT_EQ(written["DirLightColor"].size(), 8u);
  // Colour levels are held as fractions and scaled back on writing, hence a tolerance; the fourth
  // number of a group is written without that scaling.
  EXPECT_NEAR(written["DirLightColor"][1].get<double>(), 230.0, 1e-3);
  EXPECT_NEAR(written["DirLightColor"][3].get<double>(), 0.5, 1e-6);
  // Write also puts the material files into the target directory, next to returning the keys.
  EXPECT_TRUE(std::ifstream(out + "face.png").good());

  // Without lights the light keys are left out; the face-mask cell has no mix weight.
  LVCore::lv_json json = Entry("FaceMask", {"whole.png"});
  // Only the positions are erased, yet neither light key may appear in the written entry.
  json.erase("DirLightPos");
  LVCore::lv_json unlit;
  MakeCell<EffectPanoLightPseudo3DFaceMaskCell>(json)->Write(unlit, out);
  keys.clear();
  for (const auto& item : unlit.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"EffectName", "Type", "Paths", "BlendType",
                                            "BlurInterval", "ScaleFactor", "BaseColor",
                                            "ShadowOpt", "FaceNormalOpt",
                                            "ForceDisableFBOFetch", "DegreeParam"}));
}

TEST_F(PanoLightCellTest, DumpLogsTheTypedNameAtVerboseOnly) {
  auto cell = MakeCell<EffectPanoLightPseudo3DFaceMaskCell>(Entry("FaceMask", {"whole.png"}));
  // Read declared the 2D faces and the pseudo-3D meshes.
  EXPECT_EQ(cell->m_vecRequireDataIndex, (std::vector<int32_t>{0, 4}));
  {
    // Captures down to debug level, where the dump must stay silent. The inner scope ends this
    // capture before the verbose one starts.
    lvtest::LogCapture quiet(LVCore::kLogDebug);
    cell->Dump();
    EXPECT_FALSE(quiet.Contains("isInit"));
  }
  lvtest::LogCapture log(LVCore::kLogVerbose);
  cell->Dump();
  bool found = false;
  for (const lvtest::LogEntry& e : log.Entries()) {
    // Text and tag must match in the same log entry; the type in brackets tells the variants
    // apart.
    found = found || (e.text == "Effect:PanoLightPseudo3D(FaceMask) isInit: 1." &&
                      e.tag == "ServiceEngine");
  }
  EXPECT_TRUE(found);
}

TEST_F(PanoLightCellTest, WithoutFacesBothVariantsLightTheWholeFrame) {
  // Clears the faces, so neither variant has a face to draw and the expected colour is the grey
  // lit at full weight over the whole frame.
  UpdateFaces({});
  const lvtest::Vec3 expected = LitGrey(1.0f);
  auto mask = MakeCell<EffectPanoLightPseudo3DFaceMaskCell>(Entry("FaceMask", {"whole.png"}));
  auto normal = MakeCell<EffectPanoLightPseudo3DNormalCell>(Entry("Normal", {"whole.png", "face.png"}));
  for (EffectPanoLightPseudo3DBaseCell* cell :
       std::initializer_list<EffectPanoLightPseudo3DBaseCell*>{mask.get(), normal.get()}) {
    SCOPED_TRACE(cell->m_strType);
    // The filter is replaced before the render, so the count below covers exactly one frame.
    CountingMeanFilter* passes = CountPasses(*cell);
    bool swapped = false;
    const FloatImage out = RenderGrey(*cell, &swapped);
    EXPECT_TRUE(swapped);
    // One render runs the mean filter twice; a change in the number of blur passes shows here even
    // if the picture still looks right.
    EXPECT_EQ(passes->m_nPasses, 2);
    // Samples a coarse grid with unequal steps; on a flat grey frame with even light each sampled
    // pixel has the same expected colour.
    for (int y = 0; y < out.height; y += 17)
      for (int x = 0; x < out.width; x += 13) ExpectGrey(out, expected, x, y);
  }
  // The light moved the frame: the check above is not the input.
  EXPECT_GT(std::abs(expected[0] - lvtest::kMidGrey), 10.0f / 255.0f);
}

TEST_F(PanoLightCellTest, BlurIntervalZeroSkipsBothPasses) {
  UpdateFaces({});
  LVCore::lv_json json = Entry("FaceMask", {"whole.png"});
  // An interval of 0 turns the blur off, and the lighting must still be applied to the unblurred
  // result.
  json["BlurInterval"] = 0;
  auto cell = MakeCell<EffectPanoLightPseudo3DFaceMaskCell>(json);
  CountingMeanFilter* passes = CountPasses(*cell);
  const FloatImage out = RenderGrey(*cell);
  EXPECT_EQ(passes->m_nPasses, 0);
  ExpectGrey(out, LitGrey(1.0f), 5, 5);
}

TEST_F(PanoLightCellTest, LowDegreeLeavesTheFrameAndTakesNoWorkTexture) {
  // The last argument is the degree. At 0.005 the effect counts as off, although a face is present
  // that could be lit.
  auto cell = MakeCell<EffectPanoLightPseudo3DFaceMaskCell>(Entry("FaceMask", {"whole.png"}, 0.005));
  UpdateFaces({lvtest::FacePlacement()});
  CountingMeanFilter* passes = CountPasses(*cell);
  // Starts as true so that the check for false proves that the render wrote the flag.
  bool swapped = true;
  FloatImage out;
  // 256 x 256 at scale 0.5.
  EXPECT_TRUE(WorkTexturesComeBack(128, 128, [&]() { out = RenderGrey(*cell, &swapped); }));
  EXPECT_FALSE(swapped);
  EXPECT_EQ(passes->m_nPasses, 0);
  // Half a level means that no pixel changed its 8-bit value.
  EXPECT_LE(lvtest::MaxDifference(out, Flat(lvtest::kMidGrey)), 0.5f / 255.0f);
  EXPECT_TRUE(cell->m_vecWorkTextures.empty());
}

TEST_F(PanoLightCellTest, WorkTexturesGoBackOnEveryPath) {
  auto mask = MakeCell<EffectPanoLightPseudo3DFaceMaskCell>(Entry("FaceMask", {"whole.png"}));
  auto normal = MakeCell<EffectPanoLightPseudo3DNormalCell>(Entry("Normal", {"whole.png", "face.png"}));
  // The faces are updated after the cells are made, because the cells' registration is what
  // requests the pseudo-3D meshes.
  UpdateFaces({lvtest::FacePlacement()});
  // Without mesh data the renders below would take the path without faces and the test would miss
  // the drawing it is meant to cover.
  ASSERT_NE(Pseudo3D(1), nullptr);
  EXPECT_TRUE(WorkTexturesComeBack(128, 128, [&]() { RenderGrey(*mask); }));
  EXPECT_TRUE(WorkTexturesComeBack(128, 128, [&]() { RenderGrey(*normal); }));
  // The mask view leaves the render before the lighting, so its textures have to go back on that
  // path as well.
  mask->m_bShowMask = true;
  EXPECT_TRUE(WorkTexturesComeBack(128, 128, [&]() { RenderGrey(*mask); }));
  EXPECT_TRUE(mask->m_vecWorkTextures.empty());
  EXPECT_TRUE(normal->m_vecWorkTextures.empty());
}

TEST_F(PanoLightCellTest, ShowMaskShowsTheBlurredMaskAndSkipsTheLighting) {
  const lvtest::FacePlacement placement;
  auto cell = MakeCell<EffectPanoLightPseudo3DFaceMaskCell>(Entry("FaceMask", {"whole.png"}));
  UpdateFaces({placement});  // the cell's registration asks for the pseudo-3D meshes
  cell->m_bShowMask = true;
  bool swapped = true;
  const FloatImage out = RenderGrey(*cell, &swapped);
  EXPECT_FALSE(swapped);
  // The face's middle holds the full mask, the corners none, and the mask is grey.
  const int cx = static_cast<int>(placement.centreX), cy = static_cast<int>(placement.centreY);
  // Nearly 1 and not exactly 1, since the blur may pull the middle down slightly.
  EXPECT_GT(out.At(cx, cy, 0), 0.95f);
  EXPECT_LT(out.At(2, 2, 0), 1.0f / 255.0f);
  EXPECT_NEAR(out.At(cx, cy, 1), out.At(cx, cy, 0), 1.0f / 255.0f);
  // Blurred: some edge pixel lies strictly between 0 and 1.
  int between = 0;
  // Walks one row through the face's centre, which crosses the mask's edges. A hard edge would
  // leave hardly any pixel between 0.1 and 0.9.
  for (int x = 0; x < out.width; ++x) {
    const float v = out.At(x, cy, 0);
    between += v > 0.1f && v < 0.9f ? 1 : 0;
  }
  EXPECT_GT(between, 2);
}

TEST_F(PanoLightCellTest, FaceMaskKeepsTheLargerValueOfOverlappingFaces) {
  lvtest::FacePlacement a, b;
  b.centreX = 150.0f;
  b.turnDegrees = -6.0f;
  LVCore::lv_json json = Entry("FaceMask", {"whole.png"});
  // The blur has to be off: the blur of a maximum is not the maximum of two blurs, so the
  // comparison per pixel would fail near the edges.
  json["BlurInterval"] = 0;
  auto cell = MakeCell<EffectPanoLightPseudo3DFaceMaskCell>(json);
  cell->m_bShowMask = true;
  // Each face is first drawn alone with the same cell, giving the two masks from which the
  // expected picture is built.
  FloatImage alone[2];
  UpdateFaces({a});
  alone[0] = RenderGrey(*cell);
  UpdateFaces({b});
  alone[1] = RenderGrey(*cell);
  UpdateFaces({a, b});
  const FloatImage both = RenderGrey(*cell);
  int overlap = 0;
  for (int y = 0; y < both.height; ++y)
    for (int x = 0; x < both.width; ++x) {
      // Where one face gives 0.3 and the other 0.8 the result must be 0.8, not their sum and not
      // the value of the face drawn last.
      const float expected = std::max(alone[0].At(x, y, 0), alone[1].At(x, y, 0));
      ASSERT_NEAR(both.At(x, y, 0), expected, 1.5f / 255.0f) << x << "," << y;
      overlap += alone[0].At(x, y, 0) > 0.05f && alone[1].At(x, y, 0) > 0.05f ? 1 : 0;
    }
  // Guards the test itself: without a real overlap, other ways of combining the faces would pass
  // too.
  EXPECT_GT(overlap, 100);
}

TEST_F(PanoLightCellTest, FacesWithoutPseudo3DDataOrPoseAreSkipped) {
  lvtest::FacePlacement a, b;
  a.centreX = 70.0f;
  b.centreX = 186.0f;
  // The face-mask cell: face 2 without its information draws as face 1 alone.
  LVCore::lv_json json = Entry("FaceMask", {"whole.png"});
  auto mask = MakeCell<EffectPanoLightPseudo3DFaceMaskCell>(json);
  // The mask view makes a wrongly drawn second face visible directly, without depending on the
  // light.
  mask->m_bShowMask = true;
  UpdateFaces({a});
  const FloatImage first = RenderGrey(*mask);
  UpdateFaces({a, b});
  ASSERT_NE(Pseudo3D(2), nullptr);
  // Marks the second face's data as not updated after UpdateFaces has filled it; the face itself
  // is still detected. Pseudo3D counts faces from 1, whereas GetFace2DInfo below counts from 0.
  Pseudo3D(2)->ResetUpdated();
  EXPECT_LE(lvtest::MaxDifference(RenderGrey(*mask), first), 1.0f / 255.0f);

  // The normal cell: a face whose pose cannot be solved is left out.
  const uint8_t tilted[4] = {200, 128, 200, 255};
  WriteMaterial("tilted.png", 32, 32, tilted);
  auto normal = MakeCell<EffectPanoLightPseudo3DNormalCell>(Entry("Normal", {"whole.png", "tilted.png"}));
  UpdateFaces({a});
  // The reference with one face, drawn by the same cell; both comparisons below are made against
  // it.
  const FloatImage single = RenderGrey(*normal);
  UpdateFaces({a, b});
  ServiceEngine::Face2DInfo* second = m_context->GetFace2DService()->GetFace2DInfo(1);
  ASSERT_NE(second, nullptr);
  // Changed after UpdateFaces, which would otherwise fill the face information again.
  second->m_nImageWidth = 0;  // no pose for it
  EXPECT_LE(lvtest::MaxDifference(RenderGrey(*normal), single), 1.0f / 255.0f);
  // With its pose both faces change the frame.
  UpdateFaces({a, b});
  // The counterpart to the skip: the second face moves the frame by more than 4 levels when it is
  // drawn, so staying within 1 level above means that it was left out.
  EXPECT_GT(lvtest::MaxDifference(RenderGrey(*normal), single), 4.0f / 255.0f);
}

TEST_F(PanoLightCellTest, MaterialsMustLoad) {
  lvtest::LogCapture log;
  // ReadCell is used here so that the test can call Initialize itself and look at its result.
  auto one = ReadCell<EffectPanoLightPseudo3DNormalCell>("PanoLightPseudo3D",
                                                         Entry("Normal", {"whole.png"}));
  // The normal cell needs a second material for the faces; with one path the loading fails and the
  // log names the cell's class.
  EXPECT_FALSE(one->Initialize());
  EXPECT_TRUE(log.Contains("EffectPanoLightPseudo3DNormalCell::LoadMaterial::LoadMaterial return false"));
  // Cleared between the cases, so a line from an earlier cell cannot satisfy or spoil a later
  // check.
  log.Clear();
  auto missing = ReadCell<EffectPanoLightPseudo3DFaceMaskCell>("PanoLightPseudo3D",
                                                               Entry("FaceMask", {"none.png"}));
  EXPECT_FALSE(missing->Initialize());
  EXPECT_TRUE(log.Contains("EffectPanoLightPseudo3DFaceMaskCell::LoadMaterial::LoadMaterial return false"));
  log.Clear();
  LVCore::lv_json json = Entry("FaceMask", {});
  json.erase("Paths");
  auto none = ReadCell<EffectPanoLightPseudo3DFaceMaskCell>("PanoLightPseudo3D", json);
  EXPECT_FALSE(none->Initialize());
  // With no Paths key the cell fails without the loading message, which tells this case from a
  // file that could not be loaded.
  EXPECT_FALSE(log.Contains("LoadMaterial return false"));
  // No degree parameter: never initialised.
  json = Entry("FaceMask", {"whole.png"});
  json.erase("DegreeParam");
  EXPECT_FALSE(ReadCell<EffectPanoLightPseudo3DFaceMaskCell>("PanoLightPseudo3D", json)->Initialize());
  // An uninitialised cell leaves the frame.
  UpdateFaces({});
  // This cell's Initialize failed above; rendering with it must pass the frame through unchanged.
  EXPECT_LE(lvtest::MaxDifference(RenderGrey(*one), Flat(lvtest::kMidGrey)), 0.5f / 255.0f);
}

}  // namespace

// Placing a material quad by its anchor: the scale rules, truncation of the quad size, the
// normalised position and the record the owner draws from.

#include <gtest/gtest.h>

#include <cstdint>

#include "service/filter/AnchorLocationAlgo.h"

namespace {

using ServiceEngine::AnchorLocationAlgo;
using ServiceEngine::AnchorQuadRecord;

// Two opposite corners of a quad, which are enough because its sides are parallel to the axes.
struct Quad {
  float x0, y0, x1, y1;
};

// The record stores x, y pairs in the order upper left, upper right, lower left, lower right, so
// the last corner starts at element 6.
Quad Corners(const AnchorQuadRecord& record) {
  return {record.m_fPositions[0], record.m_fPositions[1], record.m_fPositions[6],
          record.m_fPositions[7]};
}

// Scale type 2 takes the longer canvas side: 2160 / 1080 = 2 turns the 200 x 100 material into 400
// x 200. The position (0.5, 0.5) is pixel (1080, 540), and the centre anchor moves the quad back
// by (200, 100), so it runs from (880, 440) to (1280, 640).
TEST(AnchorLocationAlgoTest, RecordHoldsTheFourCornersAndTwoTriangles) {
  AnchorLocationAlgo algo;
  algo.m_nScaleType = 2;
  algo.m_nMaterialWidth = 200;
  algo.m_nMaterialHeight = 100;
  algo.m_fPosition[0] = 0.5f;
  algo.m_fPosition[1] = 0.5f;
  algo.m_fAnchorPoint[0] = 0.5f;
  algo.m_fAnchorPoint[1] = 0.5f;
  // Runs after the position is set and before the quad is generated, since it derives the
  // normalised position from m_fPosition.
  algo.UpdateNormalizedPosition();
  AnchorQuadRecord record;
  algo.GenerateAnchorQuad(2160, 1080, record);

  EXPECT_EQ(record.m_nVertexCount, 4);
  EXPECT_EQ(record.m_nTriangleCount, 2);
  EXPECT_EQ(record.m_nIndexCount, 6);
  const float positions[8] = {880, 440, 1280, 440, 880, 640, 1280, 640};
  const float texcoords[8] = {0, 0, 1, 0, 0, 1, 1, 1};
  // The two triangles share the diagonal from corner 1 to corner 2 and turn the same way.
  const uint16_t indices[6] = {0, 1, 2, 1, 3, 2};
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(record.m_fPositions[i], positions[i]);
    // Even elements are x and divide by the canvas width, odd ones are y and divide by its height.
    EXPECT_FLOAT_EQ(record.m_fNormalizedPositions[i], positions[i] / (i % 2 == 0 ? 2160 : 1080));
    EXPECT_FLOAT_EQ(record.m_fTexcoords[i], texcoords[i]);
  }
  for (int i = 0; i < 6; ++i) EXPECT_EQ(record.m_nIndices[i], indices[i]);
}

TEST(AnchorLocationAlgoTest, ScaleTypesDivideByTheReferenceWidthAndSizesAreTruncated) {
  struct Case {
    const char* name;
    int scaleType;
    int refWidth, refHeight;
    int material;  // square material of this side
    int canvasWidth, canvasHeight;
    float side;  // expected quad side
  };
  // Worked sides: type 1 gives 100 * 1920 / 1080 = 177.8, cut to 177, and 101 * 540 / 1080 = 50.5
  // is cut to 50. With a reference width of 0 the material keeps its own size instead of being
  // divided by zero.
  const Case cases[] = {
      {"type 0, canvas width", 0, 1080, 1080, 100, 2160, 1080, 200},
      // 1920 / 1080 of the reference width, not 1920 / 1920 of its height.
      {"type 1, canvas height", 1, 1080, 1920, 100, 1080, 1920, 177},
      {"type 2, longer side", 2, 1080, 1080, 100, 1080, 2160, 200},
      {"type 3, shorter side", 3, 1080, 1080, 100, 2160, 540, 50},
      {"type 7, no scaling", 7, 1080, 1080, 100, 2160, 2160, 100},
      {"truncated, not rounded", 0, 1080, 1080, 101, 540, 540, 50},
      {"no reference width", 0, 0, 1080, 100, 2160, 1080, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnchorLocationAlgo algo;
    algo.m_nScaleType = c.scaleType;
    algo.m_nRefWidth = c.refWidth;
    algo.m_nRefHeight = c.refHeight;
    algo.m_nMaterialWidth = c.material;
    algo.m_nMaterialHeight = c.material;
    AnchorQuadRecord record;
    algo.GenerateAnchorQuad(c.canvasWidth, c.canvasHeight, record);
    const Quad quad = Corners(record);
    // Position and anchor stay at their defaults, which puts the upper left corner at the origin,
    // so x1 and y1 are directly the quad's sides.
    EXPECT_FLOAT_EQ(quad.x0, 0.0f);
    EXPECT_FLOAT_EQ(quad.y0, 0.0f);
    EXPECT_FLOAT_EQ(quad.x1, c.side);
    EXPECT_FLOAT_EQ(quad.y1, c.side);
  }
}

// No material size is set, so all four corners fall on one point: 0.25 * 400 = 100 and 0.75 * 200
// = 150.
TEST(AnchorLocationAlgoTest, DefaultsGiveAnEmptyQuadAtThePosition) {
  AnchorLocationAlgo algo;
  EXPECT_EQ(algo.m_nRefWidth, 1080);
  EXPECT_EQ(algo.m_nRefHeight, 1080);
  EXPECT_TRUE(algo.m_bPositionNormalized);
  algo.m_fPosition[0] = 0.25f;
  algo.m_fPosition[1] = 0.75f;
  algo.UpdateNormalizedPosition();
  AnchorQuadRecord record;
  algo.GenerateAnchorQuad(400, 200, record);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(record.m_fPositions[2 * i], 100.0f);
    EXPECT_FLOAT_EQ(record.m_fPositions[2 * i + 1], 150.0f);
  }
}

TEST(AnchorLocationAlgoTest, PositionInReferencePixelsIsNormalisedByTheReferenceSize) {
  AnchorLocationAlgo algo;
  algo.m_nRefWidth = 1080;
  algo.m_nRefHeight = 1920;
  // With the flag off, the position counts in reference pixels and each axis divides by its own
  // reference side: 540 / 1080 and 960 / 1920.
  algo.m_bPositionNormalized = false;
  algo.m_fPosition[0] = 540.0f;
  algo.m_fPosition[1] = 960.0f;
  algo.UpdateNormalizedPosition();
  EXPECT_FLOAT_EQ(algo.m_fNormalizedPosition[0], 0.5f);
  EXPECT_FLOAT_EQ(algo.m_fNormalizedPosition[1], 0.5f);
  // The anchor at the material's lower-right corner puts that corner on the position.
  algo.m_nMaterialWidth = 108;
  // The canvas equals the reference size, so the material keeps its 108 x 54 pixels and the upper
  // left corner is (540 - 108, 960 - 54) = (432, 906).
  algo.m_nMaterialHeight = 54;
  algo.m_fAnchorPoint[0] = 1.0f;
  algo.m_fAnchorPoint[1] = 1.0f;
  AnchorQuadRecord record;
  algo.GenerateAnchorQuad(1080, 1920, record);
  const Quad quad = Corners(record);
  EXPECT_FLOAT_EQ(quad.x1, 540.0f);
  EXPECT_FLOAT_EQ(quad.y1, 960.0f);
  EXPECT_FLOAT_EQ(quad.x0, 432.0f);
  EXPECT_FLOAT_EQ(quad.y0, 906.0f);
}

}  // namespace

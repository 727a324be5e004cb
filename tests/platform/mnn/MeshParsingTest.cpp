// The mesh_parsing glue on a synthetic mesh: classes painted where the mesh's polygons put
// them, soft planes that sum to 1, the logarithm form, and refusals of bad parameters,
// inputs and sub-graph outputs.
#include "platform/mnn/MeshFit3DTestSupport.h"
#include "MeshParsing.h"

#include <gtest/gtest.h>
#include <opencv2/dnn.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace {

namespace mp = lv_mnn::parsing;

constexpr int kSide = 64;         // the crop
constexpr int kMeshSide = 48;     // the mesh's input
constexpr double kWindow = 1.5;   // the mesh sees 1.5 crop sides
constexpr int kSegmentSide = 32;  // the segmentation's input

// Mesh indices of the test's regions: the oval 0-15, brows 16-23, eyes 24-31, lips 32-35,
// the inner mouth 36-39; every other point at the crop's centre.
nlohmann::json TestRegions() {
  // Consecutive indices, so range(16, 4) is 16, 17, 18, 19.
  auto range = [](int from, int count) {
    nlohmann::json out = nlohmann::json::array();
    for (int k = 0; k < count; ++k) out.push_back(from + k);
    return out;
  };
  // The oval is a single flat list of indices, while the other regions are lists of polygons, with
  // two each for brows and eyes. The paths in the refusal test rely on this: "/regions/oval/3" is
  // an index, "/regions/eyes/0/0" the first index of the first eye.
  return {{"oval", range(0, 16)},
          {"brows", {range(16, 4), range(20, 4)}},
          {"eyes", {range(24, 4), range(28, 4)}},
          {"lips", {range(32, 4)}},
          {"mouth", {range(36, 4)}}};
}

// Builds the valid setup that the refusal cases alter one value at a time, so it has to stay
// acceptable to the glue.
nlohmann::json Parameters(double blur = 2.0, bool logarithms = false) {
  return {{"mesh", {{"graph", "mesh"}, {"output", "mesh"}, {"side", kMeshSide}, {"window", kWindow}}},
          {"segmentation", {{"graph", "selfie"}, {"output", "mask"}, {"side", kSegmentSide}}},
          {"regions", TestRegions()},
          {"output", "2294125226"},
          {"blur", blur},
          {"log", logarithms}};
}

void Rectangle(std::vector<cv::Point2f>& mesh, int first, float x0, float y0, float x1, float y1) {
  // The corners go round the edge from the top left, so the four points form a simple polygon and
  // not a crossed one. The caller must leave room for first + 3.
  mesh[first] = {x0, y0}, mesh[first + 1] = {x1, y0}, mesh[first + 2] = {x1, y1}, mesh[first + 3] = {x0, y1};
}

// The test mesh in crop pixels.
std::vector<cv::Point2f> CropMesh() {
  // Points outside the regions stay at the centre, so one painted by mistake would fall inside the
  // mouth.
  std::vector<cv::Point2f> mesh(mp::kMeshPoints, cv::Point2f(32, 32));
  for (int k = 0; k < 16; ++k) {
    const double a = 2 * M_PI * k / 16;
    // A circle of radius 26 about the centre: point 0 is at (58, 32), point 4 at (32, 58). It
    // leaves a margin of 6 pixels to the crop's sides, and its corners for hair and background.
    mesh[k] = cv::Point2f(float(32 + 26 * std::cos(a)), float(32 + 26 * std::sin(a)));
  }
  Rectangle(mesh, 16, 14, 15, 26, 20);
  Rectangle(mesh, 20, 38, 15, 50, 20);
  Rectangle(mesh, 24, 16, 22, 26, 29);
  Rectangle(mesh, 28, 38, 22, 48, 29);
  Rectangle(mesh, 32, 20, 38, 44, 52);
  // The inner mouth lies wholly within the lips' rectangle, so pixels there belong to both
  // polygons and the mouth must win over the lips.
  Rectangle(mesh, 36, 25, 42, 39, 48);
  return mesh;
}

// The person mask: 1 over the crop's upper half.
std::vector<float> SegmentValues() {
  std::vector<float> values(size_t(kSegmentSide) * kSegmentSide, 0.0f);
  // The values run row by row, so the first 512 of 1024 are rows 0 to 15 of 32, which cover rows 0
  // to 31 of the 64-pixel crop.
  std::fill(values.begin(), values.begin() + values.size() / 2, 1.0f);
  return values;
}

struct GlueRun {
  std::vector<lv_mnn::GlueGraph> graphs;
  std::map<std::string, cv::Mat> inputs;
};

// The point count and the mask are parameters so that the refusal test can make sub-graphs whose
// outputs have the wrong length.
GlueRun MakeRun(const std::vector<cv::Point2f>& cropMesh, size_t meshPoints = mp::kMeshPoints,
                std::vector<float> segment = SegmentValues()) {
  // The window is 1.5 * 64 = 96 crop pixels over 48 mesh pixels, so scale is 2, and it is centred
  // on the crop, so origin is 32 - 48 = -16.
  const double scale = kWindow * kSide / kMeshSide, origin = kSide / 2.0 - kWindow * kSide / 2.0;
  std::vector<float> mesh;
  for (size_t k = 0; k < meshPoints; ++k) {
    const cv::Point2f p = cropMesh[k % cropMesh.size()];
    // Takes crop pixels to the mesh's input, the inverse of what the glue must do. The centre 32
    // becomes (32 + 16) / 2 = 24, and the oval's rightmost 58 becomes 37.
    mesh.insert(mesh.end(), {float((p.x - origin) / scale), float((p.y - origin) / scale), 0.0f});
  }
  GlueRun run;
  const std::string meshBytes = lvtest::mesh3d::ConstGraph("x", kMeshSide, {{"mesh", mesh}});
  const std::string segmentBytes = lvtest::mesh3d::ConstGraph("x", kSegmentSide, {{"mask", segment}});
  for (const auto& [name, bytes, output] :
       {std::make_tuple("mesh", meshBytes, "mesh"), std::make_tuple("selfie", segmentBytes, "mask")}) {
    lv_mnn::GlueGraph graph;
    graph.name = name;
    graph.net = cv::dnn::readNetFromONNX(bytes.data(), bytes.size());
    graph.inputs = {"x"};
    graph.outputs = {output};
    run.graphs.push_back(std::move(graph));
  }
  const int dims[4] = {1, 3, kSide, kSide};
  // The graphs' outputs do not depend on the pixels, so any constant will do.
  run.inputs["3597708705"] = cv::Mat(4, dims, CV_32F, cv::Scalar(0.5));
  return run;
}

cv::Mat Parse(GlueRun& run, const nlohmann::json& parameters) {
  std::map<std::string, cv::Mat> outputs;
  mp::MeshParsingGlue(run.graphs, parameters, run.inputs, {"2294125226"}, outputs);
  // A missing output is reported here, and the next line then returns an empty matrix. The matrix
  // counts references to its data, so it outlives the local map.
  EXPECT_EQ(outputs.count("2294125226"), 1u);
  return outputs["2294125226"];
}

// Planes follow one another, each row by row: k 2, x 3, y 5 is element (2 * 64 + 5) * 64 + 3 =
// 8515. The output must be continuous floats of the crop's side; nothing is checked here.
float At(const cv::Mat& out, int k, int x, int y) { return out.ptr<float>()[(size_t(k) * kSide + y) * kSide + x]; }

int Argmax(const cv::Mat& out, int x, int y) {
  int best = 0;
  for (int k = 1; k < mp::kClasses; ++k)
    if (At(out, k, x, y) > At(out, best, x, y)) best = k;
  return best;
}

struct Spot {
  const char* name;
  int x, y, label;
};

const std::vector<Spot>& Spots() {
  // The spots sit inside their regions, away from the edges where the blur mixes classes. The lip
  // corner at x 22 is between the lips' edge at 20 and the mouth's at 25; hair and background are
  // both outside the oval, the first in the mask's upper half and the second in its lower.
  static const std::vector<Spot> spots = {
      {"cheek", 14, 35, mp::kSkin},        {"forehead", 32, 10, mp::kSkin},  {"first brow", 20, 17, mp::kBrows},
      {"second brow", 44, 17, mp::kBrows}, {"first eye", 21, 25, mp::kEyes}, {"second eye", 43, 25, mp::kEyes},
      {"upper lip", 32, 39, mp::kLips},    {"lip corner", 22, 45, mp::kLips}, {"inner mouth", 32, 45, mp::kMouth},
      {"hair", 3, 3, mp::kHair},           {"background", 3, 60, mp::kBackground},
  };
  return spots;
}

TEST(MeshParsing, ClassesLieWhereTheMeshPutsThemAndThePlanesSumToOne) {
  GlueRun run = MakeRun(CropMesh());
  const cv::Mat out = Parse(run, Parameters());
  // The shape is asserted before any pixel is read, because At works out its offset from kSide and
  // would run past a smaller output.
  ASSERT_EQ(out.dims, 4);
  ASSERT_EQ(out.size[0], 1);
  ASSERT_EQ(out.size[1], mp::kClasses);
  ASSERT_EQ(out.size[2], kSide);
  ASSERT_EQ(out.size[3], kSide);
  ASSERT_FALSE(Spots().empty());
  for (const Spot& spot : Spots()) EXPECT_EQ(Argmax(out, spot.x, spot.y), spot.label) << spot.name;
  // Far from every edge the class holds nearly all the weight.
  EXPECT_GT(At(out, mp::kHair, 3, 3), 0.99f);
  EXPECT_GT(At(out, mp::kBackground, 3, 60), 0.99f);
  // The bound is lower for the cheek because it lies only about 6 pixels from the eye's corner,
  // while the other two spots are some 14 pixels from the oval.
  EXPECT_GT(At(out, mp::kSkin, 14, 35), 0.95f);
  double softest = 1.0, worstSum = 0.0;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      double sum = 0.0;
      for (int k = 0; k < mp::kClasses; ++k) {
        const float v = At(out, k, x, y);
        // The small negative allowance leaves room for float rounding.
        EXPECT_GE(v, -1e-6f);
        sum += v;
      }
      worstSum = std::max(worstSum, std::fabs(sum - 1.0));
      // Keeps the smallest distance of the skin plane from 1/2. Planes of 0 and 1 alone would
      // leave it at 0.5, so a result under 0.1, a weight between 0.4 and 0.6, shows that the blur
      // took effect.
      softest = std::min(softest, std::fabs(At(out, mp::kSkin, x, y) - 0.5));
    }
  EXPECT_LT(worstSum, 1e-5);
  // The blur leaves the oval's edge soft: some pixel has skin near 1/2.
  EXPECT_LT(softest, 0.1);
  EXPECT_EQ(lv_mnn::FindGlue("mesh_parsing"), &mp::MeshParsingGlue);
}

TEST(MeshParsing, WithoutBlurThePlanesAreOneHotAndTheLogarithmsGiveThemBack) {
  GlueRun run = MakeRun(CropMesh());
  const cv::Mat hard = Parse(run, Parameters(0.0));
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      // Inside the oval one class holds the pixel; outside, hair and background share it as
      // the person mask does.
      for (int k = mp::kSkin; k <= mp::kMouth; ++k) {
        const float v = At(hard, k, x, y);
        EXPECT_TRUE(v == 0.0f || v == 1.0f) << k << " at " << x << ", " << y << ": " << v;
      }
      EXPECT_FLOAT_EQ(At(hard, mp::kBackground, x, y) + At(hard, mp::kSkin, x, y) + At(hard, mp::kBrows, x, y) +
                          At(hard, mp::kEyes, x, y) + At(hard, mp::kLips, x, y) + At(hard, mp::kMouth, x, y) +
                          At(hard, mp::kHair, x, y),
                      1.0f);
    }
  for (const Spot& spot : Spots()) EXPECT_EQ(Argmax(hard, spot.x, spot.y), spot.label) << spot.name;

  // The same run is used again, so the nets must give the same constants on repeated calls.
  const cv::Mat soft = Parse(run, Parameters(2.0));
  // A channel-last crop gives the same planes.
  GlueRun last = MakeRun(CropMesh());
  const int lastDims[4] = {1, kSide, kSide, 3};
  // Both crops hold 0.5 throughout and the graphs ignore pixel values, so the results must match
  // exactly. What differs is where the glue finds the sides and the channels, here 64, 64, 3 in
  // place of 3, 64, 64.
  last.inputs["3597708705"] = cv::Mat(4, lastDims, CV_32F, cv::Scalar(0.5));
  nlohmann::json channelLast = Parameters(2.0);
  channelLast["input"] = "nhwc";
  const cv::Mat fromLast = Parse(last, channelLast);
  // The sizes have to agree first, as cv::norm throws on matrices of different shape. The reshape
  // then lays each 4-dimensional output out as a single row.
  ASSERT_EQ(fromLast.total(), soft.total());
  EXPECT_EQ(cv::norm(fromLast.reshape(1, 1), soft.reshape(1, 1), cv::NORM_INF), 0.0);
  const cv::Mat logs = Parse(run, Parameters(2.0, true));
  ASSERT_EQ(logs.total(), soft.total());
  double worst = 0.0;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      double sum = 0.0;
      // Dividing by the sum of the exponentials makes this a softmax, so the logarithms may be off
      // by a constant per pixel. Weights 0.75 and 0.25 with 1 added to their logarithms give 0.75e
      // and 0.25e, and the sum e divides out.
      for (int k = 0; k < mp::kClasses; ++k) sum += std::exp(double(At(logs, k, x, y)));
      for (int k = 0; k < mp::kClasses; ++k)
        worst = std::max(worst, std::fabs(std::exp(double(At(logs, k, x, y))) / sum - At(soft, k, x, y)));
    }
  EXPECT_LT(worst, 1e-5);
}

TEST(MeshParsing, RefusesBadParametersInputsAndSubGraphOutputs) {
  struct Bad {
    const char* name;
    nlohmann::json parameters;
    int inputSide, inputChannels, inputType;
    size_t meshPoints, segmentValues;
  };
  const size_t plane = size_t(kSegmentSide) * kSegmentSide;
  // Copies the valid parameters and sets the value at a JSON pointer. A member that is not there
  // yet, such as "/input", is created.
  auto with = [](const char* path, nlohmann::json value) {
    nlohmann::json p = Parameters();
    p[nlohmann::json::json_pointer(path)] = std::move(value);
    return p;
  };
  // Removing a key cannot be done with the helper above, which only sets values.
  nlohmann::json noRegions = Parameters();
  noRegions.erase("regions");
  // Each entry has one thing wrong. Valid mesh indices are 0 to 467, so 468 is the first one past
  // the end, and a polygon needs more than two points.
  const std::vector<Bad> cases = {
      {"no mesh graph name", with("/mesh/graph", ""), kSide, 3, CV_32F, 468, plane},
      {"unknown mesh graph", with("/mesh/graph", "nosuch"), kSide, 3, CV_32F, 468, plane},
      {"unknown segmentation graph", with("/segmentation/graph", "nosuch"), kSide, 3, CV_32F, 468, plane},
      {"no output name", with("/output", 7), kSide, 3, CV_32F, 468, plane},
      {"window 0", with("/mesh/window", 0), kSide, 3, CV_32F, 468, plane},
      {"mesh side 0", with("/mesh/side", 0), kSide, 3, CV_32F, 468, plane},
      {"negative blur", with("/blur", -1), kSide, 3, CV_32F, 468, plane},
      {"blur not a number", with("/blur", "2"), kSide, 3, CV_32F, 468, plane},
      {"huge blur", with("/blur", 100), kSide, 3, CV_32F, 468, plane},
      {"log not a flag", with("/log", "yes"), kSide, 3, CV_32F, 468, plane},
      {"unknown layout", with("/input", "nchw4"), kSide, 3, CV_32F, 468, plane},
      {"planar crop read channel-last", with("/input", "nhwc"), kSide, 3, CV_32F, 468, plane},
      {"no regions", noRegions, kSide, 3, CV_32F, 468, plane},
      {"index past the mesh", with("/regions/oval/3", 468), kSide, 3, CV_32F, 468, plane},
      {"negative index", with("/regions/eyes/0/0", -1), kSide, 3, CV_32F, 468, plane},
      {"polygon of two points", with("/regions/lips/0", {1, 2}), kSide, 3, CV_32F, 468, plane},
      {"no mouth polygons", with("/regions/mouth", nlohmann::json::array()), kSide, 3, CV_32F, 468, plane},
      {"four-plane input", Parameters(), kSide, 4, CV_32F, 468, plane},
      {"byte input", Parameters(), kSide, 3, CV_8U, 468, plane},
      {"empty input", Parameters(), 0, 3, CV_32F, 468, plane},
      {"mesh of 467 points", Parameters(), kSide, 3, CV_32F, 467, plane},
      {"short segmentation", Parameters(), kSide, 3, CV_32F, 468, plane - 1},
  };
  ASSERT_FALSE(cases.empty());
  for (const Bad& bad : cases) {
    SCOPED_TRACE(bad.name);
    std::vector<float> segment(bad.segmentValues, 0.5f);
    GlueRun run = MakeRun(CropMesh(), bad.meshPoints, segment);
    // The crop from MakeRun is kept unless the entry changes its side, channels or type. A side of
    // 0 stands for an empty matrix.
    if (bad.inputSide != kSide || bad.inputChannels != 3 || bad.inputType != CV_32F) {
      const int dims[4] = {1, bad.inputChannels, bad.inputSide, bad.inputSide};
      run.inputs["3597708705"] = bad.inputSide > 0 ? cv::Mat(4, dims, bad.inputType, cv::Scalar(0)) : cv::Mat();
    }
    std::map<std::string, cv::Mat> outputs;
    EXPECT_THROW(mp::MeshParsingGlue(run.graphs, bad.parameters, run.inputs, {"2294125226"}, outputs),
                 cv::Exception);
    // A refused call must leave the caller's map untouched, so no partial result can be taken for
    // a real one.
    EXPECT_TRUE(outputs.empty());
  }
  // A non-square crop and two inputs.
  GlueRun run = MakeRun(CropMesh());
  const int dims[4] = {1, 3, kSide, kSide / 2};
  std::map<std::string, cv::Mat> outputs;
  run.inputs["3597708705"] = cv::Mat(4, dims, CV_32F, cv::Scalar(0));
  EXPECT_THROW(mp::MeshParsingGlue(run.graphs, Parameters(), run.inputs, {"2294125226"}, outputs), cv::Exception);
  GlueRun twice = MakeRun(CropMesh());
  // The second input is the same valid crop under another name, so the number of inputs is the
  // only thing to refuse.
  twice.inputs["other"] = twice.inputs["3597708705"];
  EXPECT_THROW(mp::MeshParsingGlue(twice.graphs, Parameters(), twice.inputs, {"2294125226"}, outputs), cv::Exception);
  // Mesh points that are not finite.
  std::vector<cv::Point2f> broken = CropMesh();
  // Point 5 is not among the indices 0, 1, 2 passed below, yet the call must throw: a coordinate
  // that is not finite counts even where no polygon uses it.
  broken[5].x = NAN;
  EXPECT_THROW(mp::Rasterise(broken, cv::Mat::zeros(kSide, kSide, CV_32F), mp::Regions{{0, 1, 2}, {}, {}, {}, {}},
                             kSide, 2.0),
               cv::Exception);
}

}  // namespace

// The mesh_fit3d glue on a synthetic face model: the crop chain against the pinhole it
// stands for, the fit recovering known poses and coefficients from their own projections,
// the glue's sub-graphs and outputs, and its refusals.
#include "platform/mnn/MeshFit3DTestSupport.h"

#include <gtest/gtest.h>
#include <opencv2/dnn.hpp>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace lvtest::mesh3d;
namespace m3 = lv_mnn::mesh3d;

// The crop pixels of the model's vertices under a pose, from the pinhole written out here:
// c = 0.01 R v + t with R the transpose of the quaternion's rotation, seen from distance 1
// down -z with 1 / tan(30 degrees) as the focal length in half crops, y down in the crop.
std::vector<cv::Point2d> Pinhole(const std::array<float, 7>& pose, const std::vector<float>& vertices, int side) {
  // The pose is laid out w, x, y, z, tx, ty, tz. The quaternion is scaled to length 1 first, so
  // its length has no effect on the pixels; it must not be all zeros, since n is a divisor.
  double w = pose[0], x = pose[1], y = pose[2], z = pose[3];
  const double n = std::sqrt(w * w + x * x + y * y + z * z);
  w /= n, x /= n, y /= n, z /= n;
  const double q[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                          {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                          {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
  // For a side of 192, h is 96 and f about 1.732, so one unit sideways at depth 1 spans about 166
  // pixels.
  const double f = 1.0 / std::tan(M_PI / 6), h = side / 2.0;
  std::vector<cv::Point2d> out;
  for (size_t k = 0; k + 2 < vertices.size(); k += 3) {
    double c[3];
    // The sum runs down column r of q, which applies the transpose without building it. The factor
    // 0.01 takes model units to camera units, so a vertex at x 60 lies 0.6 from the axis; t is
    // added unscaled.
    for (int r = 0; r < 3; ++r)
      c[r] = 0.01 * (q[0][r] * vertices[k] + q[1][r] * vertices[k + 1] + q[2][r] * vertices[k + 2]) + pose[4 + r];
    // The camera sits at z 1 and looks down -z, so depth shrinks as a point comes nearer. With tz
    // -0.6 the model's origin has depth 1.6, and the depth must stay above 0 for the division to
    // mean anything.
    const double d = 1.0 - c[2];
    // Vertex (60, 0, 0) unrotated at tz -0.6, side 192: c is (0.6, 0, -0.6) and d is 1.6, so x is
    // 96 + 166.3 * 0.375, about 158.4. The minus sign on y turns the model's y-up into the crop's
    // y-down.
    out.emplace_back(h + h * f * c[0] / d, h - h * f * c[1] / d);
  }
  return out;
}

double Largest(const std::vector<cv::Point2d>& a, const std::vector<cv::Point2d>& b) {
  // Lists of different lengths start at 1e30, so a missing point fails the callers' bounds instead
  // of being hidden by a good match over the shared part.
  double worst = a.size() == b.size() ? 0.0 : 1e30;
  for (size_t k = 0; k < a.size() && k < b.size(); ++k) worst = std::max(worst, cv::norm(a[k] - b[k]));
  return worst;
}

// The three angles form one axis-angle vector for Pose, not turns applied in sequence. Synthesize
// gets bare pointers, so identity must hold the model's 6 values and expression its 4.
struct Case {
  const char* name;
  double ax, ay, az;   // rotation, radians
  double tx, ty, tz;
  std::vector<float> identity, expression;
  int side;
};

// The order matters: the glue test takes entry 1 by index. The entries range from the mean face
// unrotated to a roll of 3.0 radians, about 172 degrees, which leaves w at only 0.07, and the last
// one has another side so that 192 is not taken for granted.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"frontal", 0, 0, 0, 0, 0, -0.6, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0}, 192},
      {"turned 40 degrees", 0, 0.7, 0, 0.05, -0.02, -0.7, {0.5, -0.3, 0.8, 0.2, -0.6, 0.4}, {0.7, 0.1, -0.4, 0.3}, 192},
      {"tilted and rolled", 0.35, -0.2, 0.5, -0.08, 0.06, -0.4, {-1.0, 0.4, 0.0, 0.6, 0.3, -0.2}, {0.0, 0.9, 0.5, -0.6}, 192},
      {"upside down", 0, 0, 3.0, 0.0, 0.0, -0.9, {0.2, 0.2, 0.2, 0.2, 0.2, 0.2}, {0.3, 0.3, 0.3, 0.3}, 128},
  };
  return cases;
}

TEST(MeshFit3D, CropChainIsThePinholeOfTheCropCamera) {
  const FaceModel model = SyntheticModel();
  // A loop over an empty list would pass without checking anything.
  ASSERT_FALSE(Cases().empty());
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::array<float, 7> pose = Pose(c.ax, c.ay, c.az, c.tx, c.ty, c.tz);
    const std::vector<float> vertices = m3::Synthesize(model, c.identity.data(), c.expression.data());
    const std::vector<cv::Point2d> chain = m3::Project(m3::CropChain(pose.data(), c.side), vertices.data(), kMeshPoints);
    EXPECT_LT(Largest(chain, Pinhole(pose, vertices, c.side)), 1e-4);
  }
  // An unnormalised quaternion is normalised first; one of zeros leaves 0.01 on the diagonal.
  std::array<float, 7> twice = Pose(0.3, 0.2, 0.1, 0, 0, -0.5);
  const std::array<double, 16> unit = m3::CropChain(twice.data(), 192);
  // The chain for the unit quaternion is taken before this loop changes the array. Only the first
  // four values are doubled; the translation must stay, or the two matrices would rightly differ.
  for (int k = 0; k < 4; ++k) twice[k] *= 2;
  const std::array<double, 16> doubled = m3::CropChain(twice.data(), 192);
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(unit[k], doubled[k], 1e-6) << k;
  const float zeros[7] = {0, 0, 0, 0, 0, 0, -0.5f};
  // The vertex is the model's origin, so the rotation part adds nothing and the point falls on the
  // optical axis: half of 192 is 96 in both directions. A division by the quaternion's zero length
  // would show here as NaN. The temporary vector lives until Project returns.
  const std::vector<cv::Point2d> centre = m3::Project(m3::CropChain(zeros, 192), std::vector<float>{0, 0, 0}.data(), 1);
  EXPECT_NEAR(centre[0].x, 96.0, 1e-9);
  EXPECT_NEAR(centre[0].y, 96.0, 1e-9);
}

TEST(MeshFit3D, FitRecoversThePoseAndCoefficientsOfItsOwnProjection) {
  const FaceModel model = SyntheticModel();
  ASSERT_FALSE(Cases().empty());
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::array<float, 7> truth = Pose(c.ax, c.ay, c.az, c.tx, c.ty, c.tz);
    const std::vector<float> vertices = m3::Synthesize(model, c.identity.data(), c.expression.data());
    std::vector<cv::Point2f> points;
    // The points come from Pinhole rather than Project, so an error shared by the fit and the
    // chain cannot cancel out. Narrowing to float rounds them by up to about 1e-5 pixels at this
    // size, one reason why the bounds below are not tighter.
    for (const cv::Point2d& p : Pinhole(truth, vertices, c.side)) points.emplace_back(p);
    // The prior is 0 because any pull toward 0 would move the coefficients off the true values
    // that are compared below.
    const m3::Fit fit = m3::FitModel(model, points, c.side, 40, 0.0);
    EXPECT_LT(fit.rmsError, 1e-3);
    // A quaternion and its negative are the same rotation, and the fit is expected to return the
    // one with w not negative. A vector of 3.0 radians has w = cos(1.5), about 0.07, and keeps its
    // sign; one of 4 radians would have w about -0.42 and be flipped.
    const float sign = truth[0] < 0 ? -1.0f : 1.0f;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(fit.pose[k], sign * truth[k], 1e-4) << k;
    for (int k = 4; k < 7; ++k) EXPECT_NEAR(fit.pose[k], truth[k], 1e-4) << k;
    // The sizes are asserted, not just expected, because the loops below index up to them.
    ASSERT_EQ(fit.identity.size(), 6u);
    ASSERT_EQ(fit.expression.size(), 4u);
    // Coefficients get a wider bound than the pose because they move the points little: a basis
    // column peaks at 6 units, so 2e-3 of it is 0.012 units, about 0.01 pixels at depth 1.6 and
    // side 192.
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(fit.identity[k], c.identity[k], 2e-3) << k;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(fit.expression[k], c.expression[k], 2e-3) << k;
    // The fitted outputs through the chain land where the points are.
    const std::vector<float> fitted = m3::Synthesize(model, fit.identity.data(), fit.expression.data());
    std::vector<cv::Point2d> target(points.begin(), points.end());
    EXPECT_LT(Largest(m3::Project(m3::CropChain(fit.pose.data(), c.side), fitted.data(), kMeshPoints), target), 5e-3);
  }
}

// The prior holds coefficients the points do not ask for at 0 and costs little on points
// that need none.
TEST(MeshFit3D, PriorKeepsCoefficientsSmallWithoutChangingTheFit) {
  const FaceModel model = SyntheticModel();
  const std::array<float, 7> truth = Pose(0.1, 0.3, -0.05, 0.02, 0.0, -0.6);
  // Six zeros serve both calls' arguments: the identity needs 6 and the expression the first 4.
  const std::vector<float> zeros(6, 0.0f);
  const std::vector<float> vertices = m3::Synthesize(model, zeros.data(), zeros.data());
  std::vector<cv::Point2f> points;
  for (const cv::Point2d& p : Pinhole(truth, vertices, 192)) points.emplace_back(p);
  // The true coefficients are all 0, so even a weight of 10 pulls toward the right answer and the
  // error bound can stay as strict as without a prior.
  const m3::Fit fit = m3::FitModel(model, points, 192, 30, 10.0);
  EXPECT_LT(fit.rmsError, 1e-3);
  for (float a : fit.identity) EXPECT_NEAR(a, 0.0f, 1e-4);
  for (float a : fit.expression) EXPECT_NEAR(a, 0.0f, 1e-4);
}

struct GlueRun {
  std::vector<lv_mnn::GlueGraph> graphs;
  std::map<std::string, cv::Mat> inputs;
};

// The glue's two sub-graphs: the mesh (constant points of its side, z 0) and the model.
GlueRun MakeRun(const FaceModel& model, const std::vector<cv::Point2d>& meshPixels, int side, int meshSide) {
  GlueRun run;
  std::vector<float> mesh;
  // Three floats per point, so 468 points make the 1404 values of the "mesh" output.
  for (const cv::Point2d& p : meshPixels) mesh.insert(mesh.end(), {float(p.x), float(p.y), 0.0f});
  const std::string meshBytes = ConstGraph("x", meshSide, {{"mesh", mesh}});
  const std::string modelBytes = ModelGraph(model, "x", side);
  for (const auto& [name, bytes, graphSide] :
       {std::make_tuple("mesh", meshBytes, meshSide), std::make_tuple("face3d", modelBytes, side)}) {
    lv_mnn::GlueGraph graph;
    graph.name = name;
    graph.net = cv::dnn::readNetFromONNX(bytes.data(), bytes.size());
    graph.inputs = {"x"};
    // The name is a plain character pointer here, so one side is made a std::string to compare the
    // text and not the addresses.
    graph.outputs = name == std::string("mesh") ? std::vector<std::string>{"mesh"}
                                                : std::vector<std::string>{"mean", "identity", "expression"};
    run.graphs.push_back(std::move(graph));
    (void)graphSide;
  }
  const int dims[4] = {1, 3, side, side};
  // The crop's values do not matter, since the graphs multiply the image's means by zero weights
  // and add constants; only its shape and type count.
  cv::Mat crop(4, dims, CV_32F, cv::Scalar(0.5));
  run.inputs["3597708705"] = crop;
  return run;
}

TEST(MeshFit3D, GlueFitsTheMeshOfItsSubGraphAndNamesItsOutputs) {
  const FaceModel model = SyntheticModel();
  // This case has a turn, a shift and mostly distinct non-zero coefficients, so swapped or dropped
  // outputs would show. Its own side is not used; the loop sets the crop's.
  const Case& c = Cases()[1];
  const std::array<float, 7> truth = Pose(c.ax, c.ay, c.az, c.tx, c.ty, c.tz);
  const std::vector<float> vertices = m3::Synthesize(model, c.identity.data(), c.expression.data());
  // A crop of the mesh's own side, and one of half of it that the glue resizes for the mesh.
  for (const int side : {192, 96}) {
    SCOPED_TRACE(side);
    std::vector<cv::Point2d> meshPixels = Pinhole(truth, vertices, side);
    // The mesh graph reports points in pixels of its own 192 input. For a crop of 96 the factor is
    // 2, so the crop's centre 48 becomes 96, and the glue has to undo this before the fit.
    for (cv::Point2d& p : meshPixels) p *= 192.0 / side;
    GlueRun run = MakeRun(model, meshPixels, side, 192);
    std::map<std::string, cv::Mat> outputs;
    lv_mnn::mesh3d::MeshFit3DGlue(run.graphs, GlueParameters(192, 40, 0.0), run.inputs,
                                  {"2297057791", "781131034", "4210155766"}, outputs);
    // The names are counted first because operator[] below would insert an empty matrix for a
    // missing one.
    ASSERT_EQ(outputs.count("4210155766"), 1u);
    ASSERT_EQ(outputs.count("2297057791"), 1u);
    ASSERT_EQ(outputs.count("781131034"), 1u);
    const cv::Mat& pose = outputs["4210155766"];
    ASSERT_EQ(pose.total(), 7u);
    ASSERT_EQ(outputs["2297057791"].total(), 6u);
    ASSERT_EQ(outputs["781131034"].total(), 4u);
    for (int k = 0; k < 7; ++k) EXPECT_NEAR(pose.at<float>(k), truth[k], 2e-4) << k;
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(outputs["2297057791"].at<float>(k), c.identity[k], 5e-3) << k;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(outputs["781131034"].at<float>(k), c.expression[k], 5e-3) << k;
  }
  EXPECT_EQ(lv_mnn::FindGlue("mesh_fit3d"), &lv_mnn::mesh3d::MeshFit3DGlue);
}

TEST(MeshFit3D, GlueRefusesBadParametersInputsAndModels) {
  const FaceModel model = SyntheticModel();
  const std::vector<float> zeros(6, 0.0f);
  const std::vector<float> vertices = m3::Synthesize(model, zeros.data(), zeros.data());
  const std::vector<cv::Point2d> pixels = Pinhole(Pose(0, 0, 0, 0, 0, -0.6), vertices, 192);
  FaceModel short1 = model;
  // One vertex is 3 floats, so the mean drops from 1404 to 1401. It has to shrink first, as the
  // next two lines size the bases from it; the three arrays then agree and the vertex count is the
  // one thing wrong.
  short1.mean.resize(short1.mean.size() - 3);
  short1.identity.resize(short1.mean.size() * 6);
  short1.expression.resize(short1.mean.size() * 4);
  FaceModel ragged = model;
  // One value less leaves 8423, which cannot be 6 columns of 1404 rows.
  ragged.identity.pop_back();
  struct Bad {
    const char* name;
    nlohmann::json parameters;
    FaceModel model;
    std::vector<cv::Point2d> mesh;
    int side;
  };
  nlohmann::json noMesh = GlueParameters(192);
  noMesh.erase("mesh");
  nlohmann::json noPose = GlueParameters(192);
  noPose["outputs"].erase("pose");
  nlohmann::json badSide = GlueParameters(0);
  nlohmann::json badPrior = GlueParameters(192);
  badPrior["prior"] = -1;
  nlohmann::json unknownGraph = GlueParameters(192);
  unknownGraph["model"]["graph"] = "nothing";
  // Each entry departs from a working setup in one respect, so a throw points at that entry's
  // check. Dropping the first pixel leaves 467 mesh points.
  const std::vector<Bad> cases = {
      {"no mesh entry", noMesh, model, pixels, 192},
      {"no pose name", noPose, model, pixels, 192},
      {"mesh side 0", badSide, model, pixels, 192},
      {"negative prior", badPrior, model, pixels, 192},
      {"unknown model graph", unknownGraph, model, pixels, 192},
      {"467 vertices", GlueParameters(192), short1, pixels, 192},
      {"basis without the mean's rows", GlueParameters(192), ragged, pixels, 192},
      {"467 mesh points", GlueParameters(192), model, std::vector<cv::Point2d>(pixels.begin() + 1, pixels.end()), 192},
  };
  ASSERT_FALSE(cases.empty());
  for (const Bad& b : cases) {
    SCOPED_TRACE(b.name);
    GlueRun run = MakeRun(b.model, b.mesh, b.side, 192);
    std::map<std::string, cv::Mat> outputs;
    EXPECT_THROW(lv_mnn::mesh3d::MeshFit3DGlue(run.graphs, b.parameters, run.inputs, {}, outputs), cv::Exception);
  }
  // A crop that is not square, or not one image, is refused before any sub-graph runs.
  GlueRun run = MakeRun(model, pixels, 192, 192);
  // The graphs and parameters are good here, so the shape is what must be refused: a crop half as
  // high or wide as it should be, a batch of two, and four planes instead of three.
  for (const std::vector<int>& dims : {std::vector<int>{1, 3, 192, 96}, std::vector<int>{2, 3, 192, 192},
                                       std::vector<int>{1, 4, 192, 192}}) {
    std::map<std::string, cv::Mat> inputs = {{"3597708705", cv::Mat(dims, CV_32F, cv::Scalar(0))}};
    std::map<std::string, cv::Mat> outputs;
    EXPECT_THROW(lv_mnn::mesh3d::MeshFit3DGlue(run.graphs, GlueParameters(192), inputs, {}, outputs), cv::Exception);
  }
  // Mesh points that are not numbers are refused by the fit.
  std::vector<cv::Point2f> points(kMeshPoints, cv::Point2f(96, 96));
  // The count is right and the other coordinates are finite, so a single NaN must be enough.
  points[7].x = std::nanf("");
  EXPECT_THROW(m3::FitModel(model, points, 192, 10, 1.0), cv::Exception);
}

}  // namespace

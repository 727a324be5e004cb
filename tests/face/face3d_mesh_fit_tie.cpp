// The 3D face alignmentor on a composite 3D network of the mesh-fit glue (a constant mesh
// and a synthetic face model) and the same model as the face model archive: the face matrix
// and vertices it writes put the model on the frame pixels where the glue's own crop camera
// puts its fitted model, carried into the frame by the crop-to-frame map, so the two copies
// of the camera chain cannot drift apart.
#include "platform/mnn/MeshFit3DTestSupport.h"

#include <gtest/gtest.h>
#include <opencv2/dnn.hpp>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "face/Face3DAlignmentor.h"
#include "face/geometry/BoxTransforms.h"
#include "face/options/OptionsInternal.h"

namespace {

using namespace lvtest::mesh3d;
namespace m3 = lv_mnn::mesh3d;

constexpr int kSide = 160;
constexpr int kFrameWidth = 1280;
constexpr int kFrameHeight = 720;

struct Network {
  std::string meshGraph;
  std::string modelGraph;
  std::string composite;
  std::string archive;
};

Network MakeNetwork(const FaceModel& model) {
  const std::array<float, 7> pose = Pose(0.2, 0.5, 0.3, 0.03, -0.02, -0.6);
  const std::vector<float> identity = {0.4, -0.2, 0.3, 0.1, -0.5, 0.2}, expression = {0.3, 0.2, -0.1, 0.4};
  const std::vector<float> vertices = m3::Synthesize(model, identity.data(), expression.data());
  std::vector<float> mesh;
  for (const cv::Point2d& p : m3::Project(m3::CropChain(pose.data(), kSide), vertices.data(), kMeshPoints))
    // A little off the model, so the fit's residual is not zero.
    mesh.insert(mesh.end(), {float(p.x + 0.3 * std::sin(mesh.size())), float(p.y), 0.0f});
  Network n;
  const std::string input = "3597708705";
  n.meshGraph = ConstGraph(input, kSide, {{"mesh", mesh}});
  n.modelGraph = ModelGraph(model, input, kSide);
  n.composite = Composite(GlueParameters(kSide, 30, 1.0), kSide, 6, 4,
                          {{"mesh", n.meshGraph, input, kSide, {{"mesh", {1, 1404}}}},
                           {"face3d", n.modelGraph, input, kSide,
                            {{"mean", {1, 1404}}, {"identity", {1, 8424}}, {"expression", {1, 5616}}}}});
  n.archive = Archive(model);
  return n;
}

// The glue's outputs on the network's sub-graphs, its fitted model through its own crop
// camera, and those crop pixels through the crop-to-frame map.
std::vector<cv::Point2d> GlueFramePixels(const FaceModel& model, const Network& n, const LVAI::Affine6f& a,
                                         std::vector<float>& pose) {
  std::vector<lv_mnn::GlueGraph> graphs(2);
  graphs[0].name = "mesh";
  graphs[0].net = cv::dnn::readNetFromONNX(n.meshGraph.data(), n.meshGraph.size());
  graphs[1].name = "face3d";
  graphs[1].net = cv::dnn::readNetFromONNX(n.modelGraph.data(), n.modelGraph.size());
  for (lv_mnn::GlueGraph& g : graphs) g.inputs = {"3597708705"};
  const int dims[4] = {1, 3, kSide, kSide};
  std::map<std::string, cv::Mat> inputs = {{"3597708705", cv::Mat(4, dims, CV_32F, cv::Scalar(0.25))}}, outputs;
  m3::MeshFit3DGlue(graphs, GlueParameters(kSide, 30, 1.0), inputs, {}, outputs);
  const cv::Mat& p = outputs.at("4210155766");
  pose.assign(p.ptr<float>(), p.ptr<float>() + 7);
  const std::vector<float> vertices =
      m3::Synthesize(model, outputs.at("2297057791").ptr<float>(), outputs.at("781131034").ptr<float>());
  std::vector<cv::Point2d> out;
  for (const cv::Point2d& c : m3::Project(m3::CropChain(pose.data(), kSide), vertices.data(), kMeshPoints))
    out.emplace_back(a[0] * c.x + a[1] * c.y + a[2], a[3] * c.x + a[4] * c.y + a[5]);
  return out;
}

// The record's vertices through its face matrix to clip space, then to frame pixels.
std::vector<cv::Point2d> RecordFramePixels(const LVAI::Face3DRecord& record) {
  std::vector<cv::Point2d> out;
  for (Eigen::Index k = 0; k < record.vertices.cols(); ++k) {
    const Eigen::Vector4d clip =
        record.matrix.cast<double>() * Eigen::Vector4d(record.vertices(0, k), record.vertices(1, k), record.vertices(2, k), 1.0);
    out.emplace_back((clip.x() / clip.w() + 1.0) * kFrameWidth / 2.0, (clip.y() / clip.w() + 1.0) * kFrameHeight / 2.0);
  }
  return out;
}

TEST(Face3DMeshFit, FaceMatrixPutsTheModelWhereTheGluesCropCameraDoes) {
  const FaceModel model = SyntheticModel();
  const Network n = MakeNetwork(model);
  LVAI::ModelRegistry registry;
  ASSERT_EQ(registry.appendFromBuffer(74, n.composite.data(), n.composite.size(), true), 0);
  ASSERT_EQ(registry.appendFromBuffer(75, n.archive.data(), n.archive.size(), true), 0);
  LVAI::OptionsInternal options;
  options.reuseWarpAffine = true;
  LVAI::Face3DAlignmentor alignmentor;
  ASSERT_EQ(alignmentor.init(options, registry), 0);
  ASSERT_EQ(alignmentor.sessionCount(), 1u);
  ASSERT_EQ(alignmentor.inputSize(), kSide);

  LVAI::Image frame(kFrameWidth, kFrameHeight, LVAI::BGR, 1);
  for (int y = 0; y < kFrameHeight; ++y)
    for (int x = 0; x < kFrameWidth * 3; ++x) frame.plane0[int64_t(y) * frame.stride0 + x] = uint8_t((x + 3 * y) % 251);

  struct Case {
    const char* name;
    bool keptCrop;
  };
  const Case cases[] = {{"the kept crop of a rotated, scaled map", true}, {"its own crop of a rolled box", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LVAI::FaceInternal face;
    face.face3D = std::make_shared<LVAI::Face3DRecord>();
    LVAI::Affine6f a{};
    if (c.keptCrop) {
      const double angle = 0.35, scale = 1.7;
      a = {float(scale * std::cos(angle)), float(-scale * std::sin(angle)), 610.0f,
           float(scale * std::sin(angle)), float(scale * std::cos(angle)), 240.0f};
      face.keptCrop() = LVAI::Image(kSide, kSide, LVAI::BGR, 1);
      face.keptCropInverse() = a;
    } else {
      face.faceBox() = {520.0f, 180.0f, 210.0f, 250.0f};
      face.rollRadian() = -0.4f;
      const std::array<float, 4>& m = options.cropMargins;
      a = LVAI::InvertAffine(LVAI::BoxToCropAffine(kSide, kSide, 520.0f, 180.0f, 210.0f, 250.0f, -0.4f, m[0], m[1],
                                                  m[2], m[3]));
    }
    LVAI::FaceFeaturesInternal features;
    features.faces.push_back(face);
    alignmentor.detect(frame, features, options);
    const LVAI::Face3DRecord& record = *features.faces[0].face3D;
    ASSERT_EQ(record.vertices.cols(), kMeshPoints);

    std::vector<float> pose;
    const std::vector<cv::Point2d> glue = GlueFramePixels(model, n, a, pose);
    ASSERT_EQ(record.smoothedPose.size(), 7u);
    for (int k = 0; k < 7; ++k) EXPECT_FLOAT_EQ(record.smoothedPose[k], pose[k]) << k;
    const std::vector<cv::Point2d> detector = RecordFramePixels(record);
    ASSERT_EQ(detector.size(), glue.size());
    double worst = 0;
    for (size_t k = 0; k < glue.size(); ++k) worst = std::max(worst, cv::norm(detector[k] - glue[k]));
    EXPECT_LT(worst, 1e-3) << "px";
  }
}

}  // namespace

#pragma once
// The "mesh_fit3d" glue: runs the 468-point face mesh on the container's face crop (BGR 0..1
// planes, [1, 3, S, S]) and fits the linear 3D face model to the mesh's points: the pose
// (unit quaternion w, x, y, z, then the translation), the identity and the expression
// coefficients. The fit starts from cv::solvePnP of the points against the model's mean and
// then minimises the reprojection error through the crop camera by damped Gauss-Newton.
//
// The crop camera is the chain W_c·K·P·V·M that the 3D face alignment builds its face matrix
// from: M the model matrix of the pose (rotation x 0.01 laid out as the transpose of the
// quaternion's rotation, translation in the last column), V the view at distance 1, P the
// perspective of 60 degrees (near 1, far 100), K the aspect of the square crop (y flipped)
// and W_c the crop's viewport. This layer cannot call the face code, so it keeps its own copy.
//
// Header parameters:
//   "mesh"       {"graph", "output", "side"}: the mesh sub-graph (RGB order and scale already
//                in front of it), its output of 468 x (x, y, z) in pixels of its side x side
//                input; a crop of another side is resized for it
//   "model"      {"graph"}: the sub-graph whose outputs "mean" [1, R], "identity" [1, R K_id]
//                and "expression" [1, R K_exp] hold the face model (bases column by column)
//   "outputs"    {"pose", "identity", "expression"}: the container's output names
//   "iterations" most Gauss-Newton steps (default 20)
//   "prior"      weight of the squared coefficients against squared pixels (default 1)

#include "Glue.h"

#include <opencv2/core.hpp>

#include <array>
#include <vector>

namespace lv_mnn {
namespace mesh3d {

constexpr int kMeshPoints = 468;
constexpr int kPoseValues = 7;

// The linear face model: vertices mean + B_id · a + B_exp · e, in model units.
struct FaceModel {
  std::vector<float> mean;        // R = 3N values: x0, y0, z0, x1, ...
  std::vector<float> identity;    // R x identityCount, column by column
  std::vector<float> expression;  // R x expressionCount, column by column
  int identityCount = 0;
  int expressionCount = 0;
};

struct Fit {
  std::array<float, kPoseValues> pose{};  // w, x, y, z, tx, ty, tz
  std::vector<float> identity;
  std::vector<float> expression;
  double rmsError = 0.0;  // crop pixels, over the points' two coordinates
};

// The chain W_c·K·P·V·M of a pose for an S x S crop, column-major (element (r, c) at 4c + r).
// The quaternion is normalised first when its length is not 0, as the face matrix takes it.
std::array<double, 16> CropChain(const float pose[kPoseValues], int side);

// mean + B_id · identity + B_exp · expression (identityCount and expressionCount values).
std::vector<float> Synthesize(const FaceModel& model, const float* identity, const float* expression);

// Vertices (x, y, z triples) through a chain into crop pixels, after the perspective divide.
std::vector<cv::Point2d> Project(const std::array<double, 16>& chain, const float* vertices, size_t count);

// The model fitted to 468 mesh points of an S x S crop. Throws cv::Exception when the model
// does not have 468 vertices or its bases do not have its rows.
Fit FitModel(const FaceModel& model, const std::vector<cv::Point2f>& points, int side, int iterations,
             double prior);

void MeshFit3DGlue(std::vector<GlueGraph>& graphs, const nlohmann::json& parameters,
                   const std::map<std::string, cv::Mat>& inputs, const std::vector<std::string>& wanted,
                   std::map<std::string, cv::Mat>& outputs);

}  // namespace mesh3d
}  // namespace lv_mnn

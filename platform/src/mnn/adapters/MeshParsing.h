#pragma once
// The "mesh_parsing" glue: face parsing from the 468-point face mesh and the selfie
// segmentation. The container's input is the face crop (BGR 0..1, [1, 3, S, S] or channel-last); the
// mesh runs on the crop's centred window (zoomed out so the face fills the mesh's framing,
// zeros outside the crop) and the segmentation on the whole crop. The classes are painted
// from the mesh's polygons: 0 background, 1 skin (the face oval minus brows, eyes and lips),
// 2 brows, 3 eyes, 4 lips, 5 inner mouth, 6 hair (the segmentation's person mask outside the
// oval). Each one-hot plane is blurred by a Gaussian of the same sigma, so the planes are soft
// and still sum to 1 at every pixel. The output is [1, 7, S, S], as probabilities or, with
// "log", as their logarithms (then a softmax over the planes gives the probabilities back).
//
// Header parameters:
//   "mesh"          {"graph", "output", "side", "window"}: the mesh sub-graph, its output of
//                   468 x (x, y, z) in pixels of its side x side input, and the side of the
//                   crop's centred square it sees, in crop sides (> 0; 1 is the crop itself)
//   "segmentation"  {"graph", "output", "side"}: the sub-graph whose output holds side x side
//                   person probabilities of its side x side input
//   "regions"       {"oval", "brows", "eyes", "lips", "mouth"}: mesh indices; "oval" one
//                   polygon, the others lists of polygons (the outer lips for "lips", the
//                   inner lip line for "mouth"), each of at least 3 points
//   "output"        the container's output name
//   "blur"          the Gaussian's sigma in crop pixels (0 to 64; 0 keeps the planes hard)
//   "log"           true to write the logarithms of the probabilities
//   "input"         "nchw" (the default) or "nhwc" for a channel-last crop [1, S, S, 3]

#include "Glue.h"

#include <opencv2/core.hpp>

#include <vector>

namespace lv_mnn {
namespace parsing {

constexpr int kMeshPoints = 468;
constexpr int kClasses = 7;
enum Class { kBackground = 0, kSkin, kBrows, kEyes, kLips, kMouth, kHair };

// Mesh-index polygons of the classes.
struct Regions {
  std::vector<int> oval;
  std::vector<std::vector<int>> brows, eyes, lips, mouth;
};

// The 7 class planes (CV_32F, side x side each) from mesh points in crop pixels and a person
// mask (CV_32F 0..1, side x side), blurred by `sigma`. Throws cv::Exception on points that
// are not 468 finite pairs, a mask of another size or indices out of the mesh.
std::vector<cv::Mat> Rasterise(const std::vector<cv::Point2f>& mesh, const cv::Mat& person, const Regions& regions,
                               int side, double sigma);

void MeshParsingGlue(std::vector<GlueGraph>& graphs, const nlohmann::json& parameters,
                     const std::map<std::string, cv::Mat>& inputs, const std::vector<std::string>& wanted,
                     std::map<std::string, cv::Mat>& outputs);

}  // namespace parsing
}  // namespace lv_mnn

#pragma once
// The "blaze2heads" glue: runs a BlazeFace network (back 256 x 256 or front 128 x 128) on the
// container's RGB 0..1 planar input and writes what it finds as the three anchor heads
// (strides 8, 16 and 32, three anchors each) the box detectors decode.
//
// Header parameters:
//   "anchors"   "small", "large" or "head": the anchor set of the heads
//   "layout"    "interleaved" ([1, 3, R, C, 6]), "planar" ([1, 18, R, C]) or "oriented"
//               ([1, 3, R, C, 9], the four orientation classes after objectness, class 0 set)
//   "min_score" BlazeFace score below which a box is not written
//   "heads"     the three output names, strides 8, 16 and 32
//   "input"     "nchw" (default, [1, 3, H, W]) or "nhwc" ([1, H, W, 3])
//   "output"    "nchw" (default) or, for planar heads, "nhwc" ([1, R, C, 18])
//   "box_scale" factor on each box's sides about its centre (default 1)
// Sub-graphs: "back256" and "front128", input NHWC in -1..1, outputs "scores_0", "boxes_0"
// (16 x 16 cells of 2 anchors) and "scores_1", "boxes_1" (8 x 8 cells of 6 anchors).

#include "Glue.h"

#include <array>
#include <vector>

namespace lv_mnn {
namespace blaze {

// A box in the coordinates of the container's input.
struct Box {
  float score = 0.f;
  float x = 0.f;  // left
  float y = 0.f;  // top
  float width = 0.f;
  float height = 0.f;
};

enum class HeadLayout { Interleaved, Planar, Oriented };

struct AnchorSet {
  std::array<std::array<float, 2>, 9> sizes;  // (w, h), three per stride 8, 16, 32
};
const AnchorSet& SmallAnchors();
const AnchorSet& LargeAnchors();
const AnchorSet& HeadAnchors();

// Objectness of a cell and anchor no box takes; the orientation classes a box does not have.
constexpr int kObjectnessEmpty = -20;
constexpr int kClassSet = 20;

// Decodes the network's two anchor groups (side 256: strides 16 and 32; side 128: 8 and 16;
// 2 and 6 anchors a cell) into boxes of the side x side network input, scores above
// `minScore`. `scores` hold one logit per anchor, `boxes` 16 values per anchor.
std::vector<Box> DecodeNetwork(int side, const float* scores0, const float* boxes0,
                               const float* scores1, const float* boxes1, float minScore);

// Weighted suppression: clusters of IoU above `threshold` around the best box become the
// score-weighted mean of their corners, with the best score.
std::vector<Box> WeightedSuppression(std::vector<Box> boxes, float threshold);

// The three heads of an H x W input, every cell and anchor empty but the ones the boxes take.
// Boxes are written in the order given; a box whose cell and anchor are taken moves to its
// next eligible pair; a box with no free pair, or with its centre outside the input, is left out.
void EncodeHeads(const std::vector<Box>& boxes, int height, int width, const AnchorSet& anchors,
                 HeadLayout layout, std::array<cv::Mat, 3>& heads);

void Blaze2HeadsGlue(std::vector<GlueGraph>& graphs, const nlohmann::json& parameters,
                     const std::map<std::string, cv::Mat>& inputs, const std::vector<std::string>& wanted,
                     std::map<std::string, cv::Mat>& outputs);

}  // namespace blaze
}  // namespace lv_mnn

/*
 * Turns a BlazeFace network's raw scores and boxes into three anchor-grid tensors, in effect
 * running one detector's decoding and then the inverse of another's. Control starts in
 * Blaze2HeadsGlue, which checks the parameters, letterboxes the one input image, runs the
 * sub-graph that matches its size and sends the results through DecodeNetwork, WeightedSuppression
 * and EncodeHeads. Boxes stay in network pixels until suppression is done and are then mapped back
 * to input pixels. Suppression hands boxes over by falling score, so in EncodeHeads the stronger
 * ones claim cells first. Parameters or shapes that do not fit raise cv::Exception.
 */
#include "Blaze2Heads.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace lv_mnn {
namespace blaze {

namespace {

constexpr int kStrides[3] = {8, 16, 32};
constexpr int kValuesPerAnchor = 16;  // box (4) and six key points (12)
// The network's two anchor groups: a 16 x 16 grid of 2 anchors and an 8 x 8 grid of 6.
constexpr int kGroupGrid[2] = {16, 8};
// Grid and anchor counts give 16 x 16 x 2 = 512 and 8 x 8 x 6 = 384 anchors. Blaze2HeadsGlue
// spells out the same products as n0 and n1 for its size check, so both places must change
// together.
constexpr int kGroupAnchors[2] = {2, 6};
constexpr float kSuppression = 0.3f;
// Lowest and highest eligible ratio of a box side to an anchor side.
constexpr float kRatioLow = 0.3f;
constexpr float kRatioHigh = 3.5f;

float Logit(double p) {
  p = std::min(std::max(p, 1e-7), 1.0 - 1e-7);
  return static_cast<float>(std::log(p / (1.0 - p)));
}

// A NaN passes through the clamp unchanged and comes out as NaN; DecodeNetwork's score test then
// drops it.
float Sigmoid(float v) {
  v = std::min(std::max(v, -100.f), 100.f);
  return 1.f / (1.f + std::exp(-v));
}

float Iou(const Box& a, const Box& b) {
  const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const float x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  // Boxes that are apart or just touch share no area. Leaving here also keeps two negative extents
  // from multiplying into a positive overlap.
  if (x1 <= x0 || y1 <= y0) return 0.f;
  const float inter = (x1 - x0) * (y1 - y0);
  const float uni = a.width * a.height + b.width * b.height - inter;
  return uni > 0.f ? inter / uni : 0.f;
}

// Returns a reference into `results`, so the map must outlive it. The exact count and the
// continuity check are what allow DecodeNetwork to index the data as one flat array without
// further bounds tests.
const cv::Mat& NetOutput(const std::map<std::string, cv::Mat>& results, const std::string& name,
                         size_t count) {
  const auto found = results.find(name);
  if (found == results.end() || found->second.type() != CV_32F || found->second.total() != count ||
      !found->second.isContinuous())
    CV_Error(cv::Error::StsUnmatchedSizes, "blaze2heads: network output " + name + " is not of " +
                                               std::to_string(count) + " floats");
  return found->second;
}

}  // namespace

const AnchorSet& SmallAnchors() {
  // Built on the first call and shared afterwards. The order of the rows carries meaning:
  // EncodeHeads takes row p as anchor p % 3 of stride index p / 3, so row 5, 23 x 32, is the third
  // anchor of stride 16.
  static const AnchorSet set{{{{4, 4}, {5, 7}, {8, 10}, {11, 14}, {16, 20}, {23, 32}, {40, 53}, {76, 93},
                               {123, 170}}}};
  return set;
}

const AnchorSet& HeadAnchors() {
  static const AnchorSet set{{{{4, 4}, {7, 7}, {11, 12}, {16, 18}, {22, 27}, {31, 38}, {48, 58}, {102, 117},
                               {263, 256}}}};
  return set;
}

const AnchorSet& LargeAnchors() {
  static const AnchorSet set{{{{4, 4}, {6, 7}, {9, 11}, {14, 18}, {24, 33}, {45, 62}, {75, 97}, {100, 138},
                               {177, 189}}}};
  return set;
}

std::vector<Box> DecodeNetwork(int side, const float* scores0, const float* boxes0, const float* scores1,
                               const float* boxes1, float minScore) {
  std::vector<Box> boxes;
  const float* scores[2] = {scores0, scores1};
  const float* values[2] = {boxes0, boxes1};
  const float fside = static_cast<float>(side);
  for (int g = 0; g < 2; ++g) {
    const int grid = kGroupGrid[g];
    // k numbers the anchors of one group, row by row, then column, then anchor within the cell,
    // and restarts at 0 for the second group. It has to advance for skipped anchors too, which is
    // why it sits in the loop header.
    int k = 0;
    for (int y = 0; y < grid; ++y)
      for (int x = 0; x < grid; ++x)
        for (int a = 0; a < kGroupAnchors[g]; ++a, ++k) {
          const float score = Sigmoid(scores[g][k]);
          // Written as a negated >= so that a NaN score is skipped as well.
          if (!(score >= minScore)) continue;
          const float* v = values[g] + static_cast<size_t>(k) * kValuesPerAnchor;
          // The network gives centres as pixel offsets from the middle of their cell. With side
          // 256 and grid 16, column 3 has its middle at 3.5 / 16 x 256 = 56, so an offset of 5
          // puts the centre at 61.
          const float cx = v[0] + (x + 0.5f) / grid * fside;
          const float cy = v[1] + (y + 0.5f) / grid * fside;
          const float w = v[2], h = v[3];
          if (!(w > 0.f) || !(h > 0.f) || !std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(w) ||
              !std::isfinite(h))
            continue;
          boxes.push_back({score, cx - w / 2, cy - h / 2, w, h});
        }
  }
  return boxes;
}

// Takes the boxes by value because it sorts them. Each unused box in score order opens a cluster,
// and the result keeps falling score order since a merged box retains its leader's score. Empty
// input gives an empty result.
std::vector<Box> WeightedSuppression(std::vector<Box> boxes, float threshold) {
  std::stable_sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.score > b.score; });
  std::vector<Box> kept;
  std::vector<bool> used(boxes.size(), false);
  for (size_t i = 0; i < boxes.size(); ++i) {
    if (used[i]) continue;
    double total = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (size_t j = i; j < boxes.size(); ++j) {
      // Overlap is measured against the leader's original box, not the running mean, so a cluster
      // cannot drift along a chain of overlapping boxes. The leader joins without an IoU test,
      // which guarantees that it is counted.
      if (used[j] || (j != i && !(Iou(boxes[i], boxes[j]) > threshold))) continue;
      used[j] = true;
      const Box& b = boxes[j];
      total += b.score;
      // Corners are summed in double and weighted by score. Left edges 10 and 13 with scores 0.9
      // and 0.6 give (9 + 7.8) / 1.5 = 11.2.
      x0 += b.score * double(b.x);
      y0 += b.score * double(b.y);
      x1 += b.score * double(b.x + b.width);
      y1 += b.score * double(b.y + b.height);
    }
    Box merged = boxes[i];
    // The total is zero when every score in the cluster is zero, which a minimum score of zero
    // lets through. The leader then keeps its own sides and the division is avoided.
    if (total > 0) {
      merged.x = static_cast<float>(x0 / total);
      merged.y = static_cast<float>(y0 / total);
      merged.width = static_cast<float>((x1 - x0) / total);
      merged.height = static_cast<float>((y1 - y0) / total);
    }
    kept.push_back(merged);
  }
  return kept;
}

void EncodeHeads(const std::vector<Box>& boxes, int height, int width, const AnchorSet& anchors,
                 HeadLayout layout, std::array<cv::Mat, 3>& heads) {
  const int channels = layout == HeadLayout::Oriented ? 9 : 6;
  int rows[3], cols[3];
  for (int si = 0; si < 3; ++si) {
    // Rounded up so that the grid covers the whole input: 100 pixels at stride 8 give 13 cells,
    // which reach to 104.
    rows[si] = (height + kStrides[si] - 1) / kStrides[si];
    cols[si] = (width + kStrides[si] - 1) / kStrides[si];
    if (layout != HeadLayout::Planar) {
      const int dims[5] = {1, 3, rows[si], cols[si], channels};
      heads[si].create(5, dims, CV_32F);
    } else {
      const int dims[4] = {1, 3 * channels, rows[si], cols[si]};
      heads[si].create(4, dims, CV_32F);
    }
    heads[si].setTo(0);
  }
  // Maps anchor, row, column and channel to the flat offset of the chosen layout, so the code
  // below is the same for all three. Planar puts the channel ahead of the cell: anchor 2, channel
  // 4 of 6 lies in plane 2 x 6 + 4 = 16.
  auto at = [&](int si, int a, int r, int c, int ch) -> float& {
    float* data = heads[si].ptr<float>();
    const size_t R = rows[si], C = cols[si];
    if (layout != HeadLayout::Planar) return data[((a * R + r) * C + c) * channels + ch];
    return data[((size_t(a) * channels + ch) * R + r) * C + c];
  };
  // Channel 4 starts as empty in every layout. Channels 5 to 8 start at the same value in the
  // oriented layout, while channel 5 of the six-channel layouts stays 0.
  for (int si = 0; si < 3; ++si)
    for (int a = 0; a < 3; ++a)
      for (int r = 0; r < rows[si]; ++r)
        for (int c = 0; c < cols[si]; ++c)
          for (int ch = 4; ch < channels; ++ch)
            at(si, a, r, c, ch) = ch == 4 || layout == HeadLayout::Oriented ? kObjectnessEmpty : 0;

  for (const Box& box : boxes) {
    const double w = box.width, h = box.height;
    const double cx = box.x + w / 2, cy = box.y + h / 2;
    if (!(w > 0) || !(h > 0) || !std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(w) ||
        !std::isfinite(h))
      continue;
    // Eligible (stride, anchor) pairs, the closest width ratio first.
    struct Pair {
      int si, a;
      double rw, rh, key;
    };
    std::vector<Pair> pairs;
    for (int p = 0; p < 9; ++p) {
      const double rw = w / anchors.sizes[p][0], rh = h / anchors.sizes[p][1];
      if (rw > kRatioLow && rw < kRatioHigh && rh > kRatioLow && rh < kRatioHigh)
        pairs.push_back({p / 3, p % 3, rw, rh, std::fabs(std::log(rw))});
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& l, const Pair& r) { return l.key < r.key; });
    for (const Pair& p : pairs) {
      const double s = kStrides[p.si];
      const double c = std::floor(cx / s), r = std::floor(cy / s);
      // The range is tested while the cell is still a double, since converting a very large value
      // to int would be undefined.
      if (c < 0 || r < 0 || c >= cols[p.si] || r >= rows[p.si]) continue;
      const int ci = static_cast<int>(c), ri = static_cast<int>(r);
      float& objectness = at(p.si, p.a, ri, ci, 4);
      // Objectness doubles as the occupied mark. Logit cannot go below about -16.1, so a written
      // cell never equals the empty value of -20, however low its score.
      if (objectness != kObjectnessEmpty) continue;
      // Inverse of (2 x sigmoid - 0.5 + cell) x stride. A centre at 100 with stride 16 is 6.25
      // cells, so cell 6 stores the logit of (0.25 + 0.5) / 2 = 0.375, and 2 x 0.375 - 0.5 + 6
      // gives 6.25 again.
      at(p.si, p.a, ri, ci, 0) = Logit((cx / s - c + 0.5) / 2);
      at(p.si, p.a, ri, ci, 1) = Logit((cy / s - r + 0.5) / 2);
      // Inverse of (2 x sigmoid) squared x anchor side.
      at(p.si, p.a, ri, ci, 2) = Logit(std::sqrt(p.rw) / 2);
      at(p.si, p.a, ri, ci, 3) = Logit(std::sqrt(p.rh) / 2);
      objectness = Logit(box.score);
      if (layout == HeadLayout::Oriented) at(p.si, p.a, ri, ci, 5) = kClassSet;
      // One box fills one cell and anchor; the remaining pairs serve as fallbacks when a cell is
      // taken.
      break;
    }
  }
}

// The list of wanted outputs is ignored: all three heads are computed and written on each call.
void Blaze2HeadsGlue(std::vector<GlueGraph>& graphs, const nlohmann::json& parameters,
                     const std::map<std::string, cv::Mat>& inputs, const std::vector<std::string>&,
                     std::map<std::string, cv::Mat>& outputs) {
  const std::string anchorName = parameters.value("anchors", std::string());
  const std::string layoutName = parameters.value("layout", std::string());
  const std::string inputName = parameters.value("input", std::string("nchw"));
  const std::string outputName = parameters.value("output", std::string("nchw"));
  const AnchorSet* anchors = anchorName == "small"   ? &SmallAnchors()
                             : anchorName == "large" ? &LargeAnchors()
                             : anchorName == "head"  ? &HeadAnchors()
                                                     : nullptr;
  const bool knownLayout = layoutName == "interleaved" || layoutName == "planar" || layoutName == "oriented";
  const bool channelLast = outputName == "nhwc";
  if (!anchors || !knownLayout || (inputName != "nchw" && inputName != "nhwc") ||
      (outputName != "nchw" && !(channelLast && layoutName == "planar")))
    CV_Error(cv::Error::StsBadArg,
             "blaze2heads: anchors must be small, large or head, layout interleaved, planar or oriented, "
             "input nchw or nhwc, output nchw or (planar) nhwc");
  const HeadLayout layout = layoutName == "planar"     ? HeadLayout::Planar
                            : layoutName == "oriented" ? HeadLayout::Oriented
                                                       : HeadLayout::Interleaved;
  const auto headsEntry = parameters.find("heads");
  if (headsEntry == parameters.end() || !headsEntry->is_array() || headsEntry->size() != 3 ||
      !std::all_of(headsEntry->begin(), headsEntry->end(), [](const nlohmann::json& j) { return j.is_string(); }))
    CV_Error(cv::Error::StsBadArg, "blaze2heads: heads must name three outputs");
  const auto scoreEntry = parameters.find("min_score");
  const float minScore =
      scoreEntry != parameters.end() && scoreEntry->is_number() ? scoreEntry->get<float>() : 0.5f;
  const auto scaleEntry = parameters.find("box_scale");
  const float boxScale = scaleEntry != parameters.end() && scaleEntry->is_number() ? scaleEntry->get<float>() : 1.f;
  if (!(boxScale > 0.f) || !std::isfinite(boxScale)) CV_Error(cv::Error::StsBadArg, "blaze2heads: box_scale must be positive");

  if (inputs.size() != 1) CV_Error(cv::Error::StsBadArg, "blaze2heads: the container has one input");
  const cv::Mat& input = inputs.begin()->second;
  const bool nhwc = inputName == "nhwc";
  const int channelAxis = nhwc ? 3 : 1;
  if (input.dims != 4 || input.size[0] != 1 || input.size[channelAxis] != 3 || input.type() != CV_32F ||
      !input.isContinuous())
    CV_Error(cv::Error::StsBadSize, "blaze2heads: the input is not a one-image RGB float tensor");
  const int height = nhwc ? input.size[1] : input.size[2], width = nhwc ? input.size[2] : input.size[3];
  if (height <= 0 || width <= 0) CV_Error(cv::Error::StsBadSize, "blaze2heads: the input is empty");

  // Front network for small crops, back network for whole frames.
  const int longest = std::max(height, width);
  const int side = longest <= 128 ? 128 : 256;
  const std::string graphName = side == 128 ? "front128" : "back256";
  GlueGraph* graph = nullptr;
  for (GlueGraph& g : graphs)
    if (g.name == graphName) graph = &g;
  if (!graph || graph->inputs.size() != 1)
    CV_Error(cv::Error::StsObjectNotFound, "blaze2heads: no one-input sub-graph " + graphName);

  // RGB 0..1 planes -> interleaved -1..1, letterboxed into the centre of the side x side input.
  cv::Mat rgb;
  if (nhwc) {
    // A view on the caller's pixels without a copy. The const_cast is there because cv::Mat takes
    // a non-const pointer, so nothing may write through this Mat.
    rgb = cv::Mat(height, width, CV_32FC3, const_cast<float*>(input.ptr<float>()));
  } else {
    std::vector<cv::Mat> planes;
    for (int ch = 0; ch < 3; ++ch)
      planes.emplace_back(height, width, CV_32F,
                          const_cast<float*>(input.ptr<float>()) + static_cast<size_t>(ch) * height * width);
    cv::merge(planes, rgb);
  }
  cv::Mat signedRgb;  // never in place: an NHWC view shares the caller's input
  rgb.convertTo(signedRgb, CV_32FC3, 2.0, -1.0);
  rgb = signedRgb;
  const double scale = static_cast<double>(side) / longest;
  // The longer side fills the network input and the other is rounded: 1920 x 1080 becomes 256 x
  // 144. The lower bound of 1 keeps a very thin image from vanishing.
  const int nw = std::max(1, std::min(side, static_cast<int>(std::lround(width * scale))));
  const int nh = std::max(1, std::min(side, static_cast<int>(std::lround(height * scale))));
  if (nw != width || nh != height) cv::resize(rgb, rgb, cv::Size(nw, nh), 0, 0, cv::INTER_LINEAR);
  const int px = (side - nw) / 2, py = (side - nh) / 2;
  // The padding is -1, the value black has after the 2v - 1 mapping.
  cv::Mat canvas(side, side, CV_32FC3, cv::Scalar::all(-1.0));
  rgb.copyTo(canvas(cv::Rect(px, py, nw, nh)));
  const int blobDims[4] = {1, side, side, 3};
  // The blob is a view on the canvas, which therefore has to stay alive until forward has run.
  cv::Mat blob(4, blobDims, CV_32F, canvas.ptr<float>());

  const std::vector<std::string> names = {"scores_0", "boxes_0", "scores_1", "boxes_1"};
  graph->net.setInput(blob, graph->inputs[0]);
  std::vector<cv::Mat> results;
  graph->net.forward(results, names);
  std::map<std::string, cv::Mat> named;
  for (size_t k = 0; k < names.size() && k < results.size(); ++k) named[names[k]] = results[k];
  const size_t n0 = 16 * 16 * 2, n1 = 8 * 8 * 6;
  const cv::Mat& s0 = NetOutput(named, names[0], n0);
  const cv::Mat& b0 = NetOutput(named, names[1], n0 * kValuesPerAnchor);
  const cv::Mat& s1 = NetOutput(named, names[2], n1);
  const cv::Mat& b1 = NetOutput(named, names[3], n1 * kValuesPerAnchor);

  std::vector<Box> boxes =
      WeightedSuppression(DecodeNetwork(side, s0.ptr<float>(), b0.ptr<float>(), s1.ptr<float>(), b1.ptr<float>(),
                                        minScore),
                          kSuppression);
  // Back from the network input into the container input.
  const float sx = static_cast<float>(nw) / width, sy = static_cast<float>(nh) / height;
  for (Box& box : boxes) {
    box.x = (box.x - px) / sx;
    box.y = (box.y - py) / sy;
    box.width /= sx;
    box.height /= sy;
    if (boxScale != 1.f) {
      // The corner moves by half the growth and must do so before the sides change: x = 100, width
      // 40 and factor 1.5 give x = 90 and width 60.
      box.x -= box.width * (boxScale - 1) / 2;
      box.y -= box.height * (boxScale - 1) / 2;
      box.width *= boxScale;
      box.height *= boxScale;
    }
  }
  std::array<cv::Mat, 3> heads;
  EncodeHeads(boxes, height, width, *anchors, layout, heads);
  for (int si = 0; si < 3; ++si) {
    cv::Mat head = heads[si];
    if (channelLast) {
      // [1, K, R, C] -> [1, R, C, K]: the runtimes of channel-last networks hand it back planar.
      const int k = head.size[1], r = head.size[2], c = head.size[3];
      // Viewed as K rows of R x C values, the planar head needs one plain matrix transpose to
      // become R x C rows of K values.
      const cv::Mat transposed = cv::Mat(k, r * c, CV_32F, head.ptr<float>()).t();
      const int dims[4] = {1, r, c, k};
      head = cv::Mat(4, dims, CV_32F);
      transposed.copyTo(cv::Mat(r * c, k, CV_32F, head.ptr<float>()));
    }
    outputs[(*headsEntry)[si].get<std::string>()] = head;
  }
}

}  // namespace blaze
}  // namespace lv_mnn

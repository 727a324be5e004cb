/*
 * Turns a square face crop into seven class planes by painting face-mesh polygons and filling what
 * they leave uncovered from a person mask. MeshParsingGlue checks the parameters, brings the crop
 * to planar order, runs the mesh and the segmentation sub-graphs on resampled views of it, and
 * maps both results back to crop pixels. Rasterise then needs no network: it works only on points,
 * mask and polygons, and its planes are packed into one tensor. Problems found here leave through
 * Fail as an exception, and the outputs map is written only in the last statement, so a failed run
 * leaves it unchanged.
 */
#include "MeshParsing.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <string>

namespace lv_mnn {
namespace parsing {

namespace {

// Sub-pixel bits of the polygon fill.
constexpr int kShift = 4;
// The smallest probability written as a logarithm.
constexpr float kLogFloor = 1e-7f;

// Never returns, because CV_Error throws. Callers rely on this: they dereference iterators
// straight after a failed check would have left, and FindGraph ends without a return.
[[noreturn]] void Fail(int code, const std::string& what) { CV_Error(code, "mesh_parsing: " + what); }

// Reads a required, non-empty string. A value that is not an object takes the same path as a
// missing key, so callers may pass an empty object for an absent section and still get the error
// naming the key.
std::string Text(const nlohmann::json& object, const char* key) {
  const auto found = object.is_object() ? object.find(key) : object.end();
  if (found == object.end() || !found->is_string() || found->get<std::string>().empty())
    Fail(cv::Error::StsBadArg, std::string("parameter ") + key + " must be a name");
  return found->get<std::string>();
}

// Reads a required number with both bounds included. A missing or non-numeric entry becomes NAN,
// which fails every comparison; the negated test below therefore rejects it together with values
// out of range, while testing value < low || value > high would let it pass.
double Number(const nlohmann::json& object, const char* key, double low, double high) {
  const auto found = object.is_object() ? object.find(key) : object.end();
  const double value = found != object.end() && found->is_number() ? found->get<double>() : NAN;
  if (!(value >= low && value <= high))
    Fail(cv::Error::StsBadArg, std::string("parameter ") + key + " must be a number from " + std::to_string(low) +
                                   " to " + std::to_string(high));
  return value;
}

std::vector<int> Polygon(const nlohmann::json& value, const std::string& what) {
  if (!value.is_array() || value.size() < 3) Fail(cv::Error::StsBadArg, what + " must list at least 3 mesh points");
  std::vector<int> out;
  for (const nlohmann::json& index : value) {
    // The range is tested at 64 bits before the value is narrowed to int. Narrowed first, an index
    // such as 4294967301 could wrap to 5 and pass as a valid point.
    if (!index.is_number_integer() || index.get<int64_t>() < 0 || index.get<int64_t>() >= kMeshPoints)
      Fail(cv::Error::StsBadArg, what + " holds an index outside the mesh");
    out.push_back(index.get<int>());
  }
  return out;
}

// An empty list is refused as well as a missing one, so each of these classes has at least one
// polygon.
std::vector<std::vector<int>> Polygons(const nlohmann::json& regions, const char* key) {
  const auto found = regions.find(key);
  if (found == regions.end() || !found->is_array() || found->empty())
    Fail(cv::Error::StsBadArg, std::string("regions.") + key + " must be a list of polygons");
  std::vector<std::vector<int>> out;
  for (const nlohmann::json& polygon : *found) out.push_back(Polygon(polygon, std::string("regions.") + key));
  return out;
}

Regions ReadRegions(const nlohmann::json& parameters) {
  const auto found = parameters.find("regions");
  if (found == parameters.end() || !found->is_object()) Fail(cv::Error::StsBadArg, "parameter regions is missing");
  Regions regions;
  // A missing oval is passed on as a null value, which Polygon rejects because it is not an array.
  regions.oval = Polygon(found->contains("oval") ? (*found)["oval"] : nlohmann::json(), "regions.oval");
  regions.brows = Polygons(*found, "brows");
  regions.eyes = Polygons(*found, "eyes");
  regions.lips = Polygons(*found, "lips");
  regions.mouth = Polygons(*found, "mouth");
  return regions;
}

// Fills the polygons of mesh indices into an 8-bit mask with the value 255.
void Fill(cv::Mat& mask, const std::vector<cv::Point2f>& mesh, const std::vector<std::vector<int>>& polygons) {
  std::vector<std::vector<cv::Point>> contours;
  for (const std::vector<int>& polygon : polygons) {
    std::vector<cv::Point> contour;
    for (int index : polygon) {
      if (index < 0 || index >= static_cast<int>(mesh.size())) Fail(cv::Error::StsBadArg, "a region index is outside the mesh");
      // Points far outside the crop are held where the fill's fixed point cannot overflow.
      const float limit = 4.0f * std::max(mask.cols, mask.rows) + 16.0f;
      // For a 256-pixel mask the limit is 1040, so a coordinate is at most about 16640 after the
      // shift below. Points moderately outside the crop keep their place, which preserves the
      // slope of edges that cross the border.
      const float x = std::min(std::max(mesh[index].x, -limit), limit);
      const float y = std::min(std::max(mesh[index].y, -limit), limit);
      // Mesh coordinates put the centre of the first pixel at 0.5, while fillPoly puts it at 0,
      // hence the half-pixel shift. With 4 fractional bits, x = 10.75 becomes 10.25 * 16 = 164.
      contour.emplace_back(cvRound((x - 0.5f) * (1 << kShift)), cvRound((y - 0.5f) * (1 << kShift)));
    }
    contours.push_back(std::move(contour));
  }
  // All polygons go into one call, which fills by the even-odd rule: where two polygons of the
  // same class overlap, the shared area is left unfilled.
  cv::fillPoly(mask, contours, cv::Scalar(255), cv::LINE_8, kShift);
}

cv::Mat Mask(int side, const std::vector<cv::Point2f>& mesh, const std::vector<std::vector<int>>& polygons) {
  cv::Mat mask = cv::Mat::zeros(side, side, CV_8U);
  Fill(mask, mesh, polygons);
  return mask;
}

// Returns the first graph of that name, as a reference into the vector, so it is valid only while
// the vector is not resized.
GlueGraph& FindGraph(std::vector<GlueGraph>& graphs, const std::string& name) {
  for (GlueGraph& graph : graphs)
    if (graph.name == name) return graph;
  Fail(cv::Error::StsObjectNotFound, "no sub-graph " + name);
}

// Type and continuity are checked here because the callers walk the result through one float
// pointer. The element count depends on the graph, so each caller checks it itself.
cv::Mat RunGraph(GlueGraph& graph, const cv::Mat& input, const std::string& output) {
  if (graph.inputs.size() != 1) Fail(cv::Error::StsBadArg, "sub-graph " + graph.name + " does not have one input");
  graph.net.setInput(input, graph.inputs[0]);
  cv::Mat result = graph.net.forward(output);
  if (result.type() != CV_32F || !result.isContinuous())
    Fail(cv::Error::StsUnmatchedSizes, "sub-graph output " + output + " is not a float tensor");
  return result;
}

// The crop's square of `window` crop sides about its centre, resized to side x side per
// plane; zeros outside the crop.
cv::Mat Window(const cv::Mat& crop, int cropSide, double window, int side) {
  const int dims[4] = {1, 3, side, side};
  cv::Mat out(4, dims, CV_32F);
  // With window 1.5, a 256-pixel crop and side 192, scale is 2 and origin is -64: the window
  // starts 64 pixels before the crop and ends 64 after it.
  const double scale = window * cropSide / side;  // crop pixels per window pixel
  const double origin = cropSide / 2.0 - window * cropSide / 2.0;
  // Pixel centres: crop x + 0.5 = origin + (u + 0.5) scale.
  const cv::Matx23d toCrop(scale, 0, origin + 0.5 * scale - 0.5, 0, scale, origin + 0.5 * scale - 0.5);
  for (int c = 0; c < 3; ++c) {
    // A header over the crop's own data, without a copy. The cast is needed only because the
    // constructor takes a non-const pointer; the plane is just read.
    const cv::Mat plane(cropSide, cropSide, CV_32F,
                        const_cast<float*>(crop.ptr<float>()) + size_t(c) * cropSide * cropSide);
    // Another header, onto this channel's part of the result. It already has the size and type
    // warpAffine produces, so the pixels are written in place rather than into a new buffer.
    cv::Mat resized(side, side, CV_32F, out.ptr<float>() + size_t(c) * side * side);
    // The matrix maps window pixels to crop pixels, which is what WARP_INVERSE_MAP declares;
    // without the flag OpenCV would invert it first.
    cv::warpAffine(plane, resized, toCrop, resized.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_CONSTANT, cv::Scalar(0));
  }
  return out;
}

}  // namespace

// Paints each class into its own mask, settles overlaps pixel by pixel, then blurs. Before the
// blur the planes sum to 1 at each pixel, which the shared kernel then preserves.
std::vector<cv::Mat> Rasterise(const std::vector<cv::Point2f>& mesh, const cv::Mat& person, const Regions& regions,
                               int side, double sigma) {
  if (mesh.size() != size_t(kMeshPoints)) Fail(cv::Error::StsUnmatchedSizes, "the mesh does not hold 468 points");
  // The clamp in Fill does not stop a NaN, which would reach the rounding to integers, so such
  // points are refused here.
  for (const cv::Point2f& p : mesh)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) Fail(cv::Error::StsBadArg, "a mesh point is not finite");
  if (side <= 0 || person.type() != CV_32F || person.rows != side || person.cols != side)
    Fail(cv::Error::StsUnmatchedSizes, "the person mask is not a float plane of the crop's size");
  if (!(sigma >= 0 && sigma <= 64)) Fail(cv::Error::StsBadArg, "the blur must be 0 to 64 pixels");

  const cv::Mat oval = Mask(side, mesh, {regions.oval});
  const cv::Mat brows = Mask(side, mesh, regions.brows);
  const cv::Mat eyes = Mask(side, mesh, regions.eyes);
  const cv::Mat lips = Mask(side, mesh, regions.lips);
  const cv::Mat mouth = Mask(side, mesh, regions.mouth);

  std::vector<cv::Mat> planes(kClasses);
  // Each plane gets its own buffer. Copies of one zero Mat would share their data, and all classes
  // would write to the same pixels.
  for (cv::Mat& plane : planes) plane = cv::Mat::zeros(side, side, CV_32F);
  for (int y = 0; y < side; ++y) {
    const uchar *o = oval.ptr<uchar>(y), *b = brows.ptr<uchar>(y), *e = eyes.ptr<uchar>(y),
                *l = lips.ptr<uchar>(y), *m = mouth.ptr<uchar>(y);
    const float* p = person.ptr<float>(y);
    float* out[kClasses];
    for (int k = 0; k < kClasses; ++k) out[k] = planes[k].ptr<float>(y);
    for (int x = 0; x < side; ++x) {
      // The order of the tests is the priority where masks overlap: mouth, lips, eyes, brows,
      // skin. The mouth counts only inside the lips or the oval; a stray mouth pixel outside both
      // falls through to the later tests.
      if (m[x] && (l[x] || o[x])) {
        out[kMouth][x] = 1;
      } else if (l[x]) {
        out[kLips][x] = 1;
      } else if (e[x]) {
        out[kEyes][x] = 1;
      } else if (b[x]) {
        out[kBrows][x] = 1;
      } else if (o[x]) {
        out[kSkin][x] = 1;
      } else {
        // Outside all regions the person probability is split between two classes: 0.8 gives hair
        // 0.8 and background 0.2. A value that is not finite counts as 0, so the pixel is pure
        // background.
        const float v = std::isfinite(p[x]) ? std::min(std::max(p[x], 0.0f), 1.0f) : 0.0f;
        out[kHair][x] = v;
        out[kBackground][x] = 1.0f - v;
      }
    }
  }
  // One kernel for every plane keeps their sum at 1; the border repeats the edge pixels.
  if (sigma > 0)
    for (cv::Mat& plane : planes) cv::GaussianBlur(plane, plane, cv::Size(), sigma, sigma, cv::BORDER_REPLICATE);
  return planes;
}

// Reads every parameter before running a network, so a bad header fails early. The list of wanted
// outputs is ignored: the one output is written regardless.
void MeshParsingGlue(std::vector<GlueGraph>& graphs, const nlohmann::json& parameters,
                     const std::map<std::string, cv::Mat>& inputs, const std::vector<std::string>&,
                     std::map<std::string, cv::Mat>& outputs) {
  if (!parameters.is_object()) Fail(cv::Error::StsBadArg, "the parameters are not an object");
  // Stands in for absent sections. The two references below may bind to it, so it has to live as
  // long as they do.
  const nlohmann::json none = nlohmann::json::object();
  const nlohmann::json& meshEntry = parameters.contains("mesh") ? parameters["mesh"] : none;
  const nlohmann::json& segmentEntry = parameters.contains("segmentation") ? parameters["segmentation"] : none;
  const std::string meshGraph = Text(meshEntry, "graph"), meshOutput = Text(meshEntry, "output");
  const std::string segmentGraph = Text(segmentEntry, "graph"), segmentOutput = Text(segmentEntry, "output");
  const std::string outputName = Text(parameters, "output");
  // A fractional side is truncated, so 192.7 is used as 192.
  const int meshSide = static_cast<int>(Number(meshEntry, "side", 1, 4096));
  const double window = Number(meshEntry, "window", 0.05, 20.0);
  const int segmentSide = static_cast<int>(Number(segmentEntry, "side", 1, 4096));
  const double sigma = Number(parameters, "blur", 0.0, 64.0);
  const auto logEntry = parameters.find("log");
  if (logEntry != parameters.end() && !logEntry->is_boolean()) Fail(cv::Error::StsBadArg, "parameter log must be true or false");
  const bool logarithms = logEntry != parameters.end() && logEntry->get<bool>();
  const Regions regions = ReadRegions(parameters);

  const auto layoutEntry = parameters.find("input");
  // A missing entry selects nchw; an entry that is not a string is turned into a name that the
  // next check rejects.
  const std::string layout = layoutEntry == parameters.end() ? "nchw" : layoutEntry->is_string() ? layoutEntry->get<std::string>() : "";
  if (layout != "nchw" && layout != "nhwc") Fail(cv::Error::StsBadArg, "parameter input must be nchw or nhwc");
  const bool channelLast = layout == "nhwc";
  // Networks of channel-last engines give their class scores channel-last as well.
  const auto outputLayoutEntry = parameters.find("output_layout");
  const std::string outputLayout = outputLayoutEntry == parameters.end() ? "nchw"
                                   : outputLayoutEntry->is_string() ? outputLayoutEntry->get<std::string>()
                                                                    : "";
  if (outputLayout != "nchw" && outputLayout != "nhwc")
    Fail(cv::Error::StsBadArg, "parameter output_layout must be nchw or nhwc");
  const bool outputChannelLast = outputLayout == "nhwc";

  if (inputs.size() != 1) Fail(cv::Error::StsBadArg, "the container has one input");
  // The single input is taken whatever its name.
  const cv::Mat& given = inputs.begin()->second;
  const int channelAxis = channelLast ? 3 : 1, rowAxis = channelLast ? 1 : 2, columnAxis = channelLast ? 2 : 3;
  if (given.dims != 4 || given.size[0] != 1 || given.size[channelAxis] != 3 ||
      given.size[rowAxis] != given.size[columnAxis] || given.size[rowAxis] <= 0 || given.size[rowAxis] > 4096 ||
      given.type() != CV_32F || !given.isContinuous())
    Fail(cv::Error::StsBadSize, "the input is not one square 3-channel float crop");
  const int side = given.size[rowAxis];
  cv::Mat input = given;
  if (channelLast) {
    const int dims[4] = {1, 3, side, side};
    input.create(4, dims, CV_32F);
    const float* from = given.ptr<float>();
    float* to = input.ptr<float>();
    const size_t pixels = size_t(side) * side;
    // Interleaved to planar: for a 256-pixel crop, channel 2 of pixel 1 moves from index 5 to 2 *
    // 65536 + 1 = 131073.
    for (size_t i = 0; i < pixels; ++i)
      for (int c = 0; c < 3; ++c) to[c * pixels + i] = from[3 * i + c];
  }

  // The mesh on its framing of the crop, its points back in crop pixels.
  const cv::Mat mesh = RunGraph(FindGraph(graphs, meshGraph), Window(input, side, window, meshSide), meshOutput);
  if (mesh.total() != size_t(3) * kMeshPoints)
    Fail(cv::Error::StsUnmatchedSizes, "the mesh output " + meshOutput + " does not hold 468 points");
  // The same scale and origin as in Window, now applied to points. With window 1.5, side 256 and
  // meshSide 192, a mesh x of 96 maps to -64 + 96 * 2 = 128, the crop's centre. No half-pixel term
  // appears because both sides count from the pixel's edge; Fill removes it later. The z of each
  // point is dropped.
  const double scale = window * side / meshSide, origin = side / 2.0 - window * side / 2.0;
  std::vector<cv::Point2f> points(kMeshPoints);
  const float* m = mesh.ptr<float>();
  for (int k = 0; k < kMeshPoints; ++k)
    points[k] = cv::Point2f(static_cast<float>(origin + m[3 * k] * scale), static_cast<float>(origin + m[3 * k + 1] * scale));

  // The person mask on the whole crop, resized back to the crop.
  const cv::Mat segmentInput = Window(input, side, 1.0, segmentSide);
  const cv::Mat segmented = RunGraph(FindGraph(graphs, segmentGraph), segmentInput, segmentOutput);
  if (segmented.total() != size_t(segmentSide) * segmentSide)
    Fail(cv::Error::StsUnmatchedSizes, "the segmentation output " + segmentOutput + " is not one plane of its side");
  // A view onto the network's result, which must stay alive until the mask has been cloned or
  // resized from it.
  const cv::Mat plane(segmentSide, segmentSide, CV_32F, const_cast<float*>(segmented.ptr<float>()));
  cv::Mat person;
  if (segmentSide == side)
    person = plane.clone();
  else
    cv::resize(plane, person, cv::Size(side, side), 0, 0, cv::INTER_LINEAR);

  const std::vector<cv::Mat> planes = Rasterise(points, person, regions, side, sigma);
  const int dims[4] = {1, kClasses, side, side};
  cv::Mat out(4, dims, CV_32F);
  for (int k = 0; k < kClasses; ++k) {
    // A header onto class k's part of the output tensor, so the calls below fill the tensor
    // directly.
    cv::Mat target(side, side, CV_32F, out.ptr<float>() + size_t(k) * side * side);
    if (logarithms) {
      // Hard planes hold exact zeros, whose logarithm is minus infinity; the floor limits the
      // result to about -16.1.
      cv::max(planes[k], kLogFloor, target);
      cv::log(target, target);
    } else {
      planes[k].copyTo(target);
    }
  }
  if (outputChannelLast) {
    const int lastDims[4] = {1, side, side, kClasses};
    cv::Mat last(4, lastDims, CV_32F);
    const float* from = out.ptr<float>();
    float* to = last.ptr<float>();
    const size_t pixels = size_t(side) * side;
    // Planar to interleaved: with side 256, class 6 of pixel 1 moves from index 393217 to 1 * 7 +
    // 6 = 13.
    for (size_t i = 0; i < pixels; ++i)
      for (int k = 0; k < kClasses; ++k) to[i * kClasses + k] = from[k * pixels + i];
    out = last;
  }
  outputs[outputName] = out;
}

}  // namespace parsing
}  // namespace lv_mnn

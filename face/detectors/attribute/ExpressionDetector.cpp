#include "face/detectors/attribute/ExpressionDetector.h"

#include <algorithm>
#include <cmath>

#include "core/LvaiError.h"
#include "face/geometry/LandmarkGeometry.h"
#include "face/image/ImageOps.h"

namespace LVAI {

namespace {

// The head box's longer side in the straightened image.
constexpr double kStraightFaceSide = 204.8;
constexpr float kStraightCentre = 128.0f;
// Network samples: (x - 127.5) * 2/255 on every channel.
constexpr float kInputMean = 127.5f;
constexpr float kInputScale = 0.007843138f;
// The landmark rows the head box is taken over, those of the reference face shape.
constexpr std::size_t kHeadBoxRows = 142;

// Truncated toward zero, then held to 0..limit; the double is clamped first so that the
// conversion stays in range (the same result for every finite value).
int32_t truncateInto(double value, double limit) {
  return static_cast<int32_t>(std::trunc(std::min(limit, std::max(0.0, value))));
}

}  // namespace

ExpressionDetector::~ExpressionDetector() = default;

SimilarityMatrix ExpressionDetector::straighteningTransform(const FaceInternal& face) {
  // A roll that was never estimated counts as upright.
  const float roll = std::isnan(face.roll) ? 0.0f : face.roll;
  const Box4f box = face.landmarks.rows() >= 1
                        ? headBoxFromLandmarks(face.landmarks,
                                               std::min(kHeadBoxRows,
                                                        static_cast<std::size_t>(face.landmarks.rows())),
                                               roll)
                        : face.box;
  const float s = static_cast<float>(kStraightFaceSide /
                                     static_cast<double>(std::max(box[2], box[3])));
  const float cx = box[0] + box[2] / 2.0f;
  const float cy = box[1] + box[3] / 2.0f;
  const float c = std::cos(roll);
  const float n = std::sin(roll);
  SimilarityMatrix t;
  t << s * c, s * n, kStraightCentre - s * (c * cx + n * cy),
      -s * n, s * c, kStraightCentre - s * (-n * cx + c * cy);
  return t;
}

Image ExpressionDetector::straighten(const Image& frame, const SimilarityMatrix& transform) {
  if (frame.empty()) return Image();
  const float matrix[6] = {transform(0, 0), transform(0, 1), transform(0, 2),
                           transform(1, 0), transform(1, 1), transform(1, 2)};
  const PixelFormat format = frame.format == RGBA ? RGBA : RGB;
  Image straight;
  warpAffineToFormat(frame, straight, format, kStraightSide, kStraightSide, matrix);
  if (straight.empty() || straight.format != format || straight.width != kStraightSide ||
      straight.height != kStraightSide) {
    return Image();
  }
  return straight;
}

ExpressionDetector::Square ExpressionDetector::mouthSquare(
    const PointMatrix& straightenedLandmarks) {
  if (straightenedLandmarks.rows() < kFirstMouthRow + kMouthRows ||
      straightenedLandmarks.cols() != 2) {
    return Square{};
  }
  const auto mouth = straightenedLandmarks.block(kFirstMouthRow, 0, kMouthRows, 2);
  if (!mouth.allFinite()) return Square{};
  const float mx = mouth.col(0).minCoeff();
  const float my = mouth.col(1).minCoeff();
  const float ex = mouth.col(0).maxCoeff() - mx;
  const float ey = mouth.col(1).maxCoeff() - my;
  const float m = std::max(ex, ey);
  const float qx = mx + ex / 2.0f;
  const float qy = my + ey / 2.0f;
  const double side = static_cast<double>(kStraightSide);
  const int32_t ox = truncateInto(static_cast<double>(qx) - 0.75 * m, side);
  const int32_t oy = truncateInto(static_cast<double>(qy) - 0.75 * m, side);
  const double n = 1.5 * static_cast<double>(m);
  return Square{ox, oy, truncateInto(n, side - ox), truncateInto(n, side - oy)};
}

void ExpressionDetector::detect(const Image& image, FaceFeaturesInternal& features,
                                const OptionsInternal& options) {
  for (FaceInternal& face : features.faces) detectFace(image, face, options);
}

void ExpressionDetector::detectFace(const Image& image, FaceInternal& face,
                                    const OptionsInternal&) {
  NetRunner* net = m_pNet.get();
  if (net == nullptr || image.empty()) return;
  if (face.landmarks.rows() < kFirstMouthRow + kMouthRows || face.landmarks.cols() != 2) return;
  // Points that are not numbers give the face no box.
  const auto rows = std::min<Eigen::Index>(face.landmarks.rows(), kHeadBoxRows);
  if (!face.landmarks.topRows(rows).allFinite()) return;
  const SimilarityMatrix transform = straighteningTransform(face);
  if (!transform.allFinite()) return;
  const Square square = mouthSquare(transformPoints(face.landmarks, transform));
  if (square[2] <= 0 || square[3] <= 0) return;
  const Image straight = straighten(image, transform);
  if (straight.empty()) return;

  const int bytesPerPixel = straight.format == RGBA ? 4 : 3;
  unsigned char* origin = straight.plane0 + static_cast<std::ptrdiff_t>(square[1]) * straight.stride0 +
                          static_cast<std::ptrdiff_t>(square[0]) * bytesPerPixel;
  const Image view = Image::Wrap(square[2], square[3], straight.format, image.orientation, origin,
                                 straight.stride0);
  if (view.empty()) return;
  Image scaled;
  resize(view, scaled, kInputSide, kInputSide);
  if (scaled.empty()) return;
  Tensor input;
  cvtToFp(scaled, input, RGB);
  const int64_t count = 3LL * kInputSide * kInputSide;
  if (input.data == nullptr || input.count != count || input.end - input.data < count) return;
  const float mean[3] = {kInputMean, kInputMean, kInputMean};
  const float scale[3] = {kInputScale, kInputScale, kInputScale};
  normalizePlanes(input.data, 3, kInputSide, kInputSide, mean, scale);

  // A network that takes another input would run on what its input last held.
  if (net->sessionCount(0) == 0) return;
  const MNN::Tensor* session = net->GetInput(kInputId, 0, 0);
  if (session == nullptr || session->elementSize() != input.count) {
    logError("input %s size mismatch", tensorName(kInputId).c_str());
    return;
  }
  Tensor output;
  net->setInput(kInputId, &input).setOutput(kOutputId, &output);
  net->forward(0, 0);
  if (output.data == nullptr || output.count < 1 || output.end - output.data < 1) return;
  face.attributes[kAttributeExpression] = output.data[0];
}

}  // namespace LVAI

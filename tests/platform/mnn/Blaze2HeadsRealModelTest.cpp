// The BlazeFace-backed face box networks of the model cache through the stand-in: the heads
// they give, read back as the detectors read them, hold BlazeFace's own boxes (the raw
// network run here on the same letterbox) within half a pixel, for the back network on
// whole photos and the front network on face crops of 128 and 64 pixels.
#include <MNN/Interpreter.hpp>

#include "BlazeHeadsDecode.h"
#include "StandInModels.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <memory>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace lv_mnn_test;
using namespace lv_blaze_test;

namespace {

constexpr const char* kInput = "2401085726";
// Ordered by stride: entry si is the head of stride 8 << si, the order in which DecodeHeads pairs
// heads with anchor rows si * 3 + a.
const char* const kHeads[3] = {"1848155827", "1657366476", "1571965587"};

// Directory that holds the manifest, so "/a/cache/manifest.json" gives "/a/cache". An unset
// variable gives an empty string, which the test turns into a failure.
std::string CacheRoot() {
  const char* manifest = std::getenv("LV_MODEL_MANIFEST");
  if (!manifest) return std::string();
  const std::string path(manifest);
  return path.substr(0, path.rfind('/'));
}

// RGB 0..1 planes of an 8-bit BGR image.
cv::Mat Planes(const cv::Mat& bgr) {
  const int dims[4] = {1, 3, bgr.rows, bgr.cols};
  cv::Mat planes(4, dims, CV_32F);
  // The planes lie one after another, and 2 - c turns the BGR pixel into RGB order. In a 2 x 4
  // image, c = 1, y = 1, x = 3 lands at (1 * 2 + 1) * 4 + 3 = 15.
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < bgr.rows; ++y)
      for (int x = 0; x < bgr.cols; ++x)
        planes.ptr<float>()[(size_t(c) * bgr.rows + y) * bgr.cols + x] = bgr.at<cv::Vec3b>(y, x)[2 - c] / 255.f;
  return planes;
}

// BlazeFace's own boxes in the image: the raw network on the centred letterbox, its anchors
// decoded and suppressed.
std::vector<Box> BlazeFaceBoxes(const std::string& source, int side, const cv::Mat& bgr) {
  cv::dnn::Net net = cv::dnn::readNetFromONNX(source);
  const double scale = double(side) / std::max(bgr.rows, bgr.cols);
  // The longer side becomes the network side and the shorter one follows, with at least one pixel
  // left. A 512 x 384 photo at side 256 gives 256 x 192.
  const int nw = std::max(1, int(std::lround(bgr.cols * scale))), nh = std::max(1, int(std::lround(bgr.rows * scale)));
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  // Maps 0..255 to -1..1, which makes the canvas fill of -1 black. Resizing after this step
  // interpolates in float, without rounding to 8 bits.
  rgb.convertTo(rgb, CV_32FC3, 2.0 / 255, -1.0);
  if (nw != bgr.cols || nh != bgr.rows) cv::resize(rgb, rgb, cv::Size(nw, nh), 0, 0, cv::INTER_LINEAR);
  cv::Mat canvas(side, side, CV_32FC3, cv::Scalar::all(-1.0));
  const int px = (side - nw) / 2, py = (side - nh) / 2;
  rgb.copyTo(canvas(cv::Rect(px, py, nw, nh)));
  // A channel-last header over the canvas memory, not a copy; the canvas was allocated whole, so
  // its rows are contiguous.
  const int dims[4] = {1, side, side, 3};
  net.setInput(cv::Mat(4, dims, CV_32F, canvas.ptr<float>()));
  std::vector<cv::Mat> out;
  // The outputs are asked for as both score tensors, then both box tensors. DecodeNetwork takes
  // them group by group, hence the order 0, 2, 1, 3 below.
  net.forward(out, std::vector<std::string>{"Identity:0", "Identity_1:0", "Identity_2:0", "Identity_3:0"});
  EXPECT_EQ(out.size(), 4u);
  if (out.size() != 4) return {};
  std::vector<Box> boxes = lv_mnn::blaze::WeightedSuppression(
      lv_mnn::blaze::DecodeNetwork(side, out[0].ptr<float>(), out[2].ptr<float>(), out[1].ptr<float>(),
                                   out[3].ptr<float>(), 0.5f),
      0.3f);
  // Undoes the letterbox. Each axis has its own factor because nw and nh were rounded separately.
  // For 512 x 384 at 256, py is 32 and sy is 0.5, so y = 80 becomes (80 - 32) / 0.5 = 96.
  const float sx = float(nw) / bgr.cols, sy = float(nh) / bgr.rows;
  for (Box& b : boxes) b = {b.score, (b.x - px) / sx, (b.y - py) / sy, b.width / sx, b.height / sy};
  return boxes;
}

// Runs one model container on the image at its own size, without a letterbox, and decodes its
// three heads. It returns a value, so ASSERT macros can't be used: a failed step records an EXPECT
// failure and returns an empty list.
std::vector<Decoded> RunContainer(const std::string& path, const cv::Mat& bgr, const AnchorSet& anchors,
                                  HeadLayout layout) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  InterpreterPtr net(MNN::Interpreter::createFromBuffer(bytes.data(), bytes.size()));
  EXPECT_NE(net, nullptr) << path;
  if (!net) return {};
  MNN::ScheduleConfig config;
  MNN::Session* session = net->createSession(config);
  EXPECT_NE(session, nullptr);
  if (!session) return {};
  MNN::Tensor* input = net->getSessionInput(session, kInput);
  EXPECT_NE(input, nullptr);
  if (!input) return {};
  const cv::Mat planes = Planes(bgr);
  // The shape has to be set before the data goes in, because the copy below fills the input at its
  // new size.
  net->resizeTensor(input, {1, 3, bgr.rows, bgr.cols});
  net->resizeSession(session);
  // The host tensor wraps the memory of planes, so planes must live until the copy is done. The
  // cast is there because create takes a non-const pointer.
  std::unique_ptr<MNN::Tensor> host(MNN::Tensor::create<float>(
      {1, 3, bgr.rows, bgr.cols}, const_cast<float*>(planes.ptr<float>()), MNN::Tensor::CAFFE));
  EXPECT_TRUE(input->copyFromHostTensor(host.get()));
  EXPECT_EQ(net->runSession(session), MNN::NO_ERROR);
  std::array<cv::Mat, 3> heads;
  for (int si = 0; si < 3; ++si) {
    MNN::Tensor* out = net->getSessionOutput(session, kHeads[si]);
    EXPECT_NE(out, nullptr) << kHeads[si];
    if (!out) return {};
    // The clone is needed because the Mat header points into memory of the session, which goes
    // away with net at the end of this function.
    heads[si] = cv::Mat(out->shape(), CV_32F, out->host<float>()).clone();
    const int s = 8 << si;
    EXPECT_EQ(heads[si].size[2], (bgr.rows + s - 1) / s);  // rows and columns, both layouts
    EXPECT_EQ(heads[si].size[3], (bgr.cols + s - 1) / s);
  }
  return DecodeHeads(heads, anchors, layout);
}

// Every box of BlazeFace has one decoded box within half a pixel, and there are no others.
void ExpectSameBoxes(const std::vector<Box>& want, const std::vector<Decoded>& got) {
  // The search below goes from BlazeFace's boxes to the decoded ones, so a surplus decoded box
  // shows up in this count alone. ASSERT leaves this helper, not the calling test.
  ASSERT_EQ(got.size(), want.size());
  for (const Box& w : want) {
    const auto near = std::find_if(got.begin(), got.end(), [&](const Decoded& d) {
      return std::fabs(d.box.x - w.x) <= 0.5f && std::fabs(d.box.y - w.y) <= 0.5f &&
             std::fabs(d.box.width - w.width) <= 0.5f && std::fabs(d.box.height - w.height) <= 0.5f;
    });
    EXPECT_NE(near, got.end()) << "BlazeFace box " << w.x << ", " << w.y << ", " << w.width << " x " << w.height;
    if (near != got.end()) {
      EXPECT_NEAR(near->box.score, w.score, 1e-4);
    }
  }
}

// One container under resources/model, named by its number. Anchors and layout must match what the
// container writes, or DecodeHeads reads the wrong channels and sizes.
struct Model {
  int number;
  const AnchorSet* anchors;
  HeadLayout layout;
};

// For each photo the reference boxes are computed once and compared with the three containers. The
// best face then gives two crops, which go through the same comparison against the front network.
TEST(Blaze2HeadsRealModel, HeadsHoldBlazeFaceBoxesOnPhotosAndFaceCrops) {
  const std::string root = CacheRoot();
  ASSERT_FALSE(root.empty()) << "LV_MODEL_MANIFEST is not set";
  const std::string back = root + "/src/face_detection_back_256x256_barracuda.onnx";
  const std::string front = root + "/src/face_detection_front_128x128_barracuda.onnx";
  const Model models[] = {{1, &lv_mnn::blaze::SmallAnchors(), HeadLayout::Interleaved},
                          {2, &lv_mnn::blaze::LargeAnchors(), HeadLayout::Interleaved},
                          {4, &lv_mnn::blaze::LargeAnchors(), HeadLayout::Planar}};
  const char* const photos[] = {"grace_hopper_512x512.jpg", "astronaut.png", "messi5.jpg"};
  ASSERT_GT(std::size(photos), 0u);
  for (const char* photo : photos) {
    SCOPED_TRACE(photo);
    cv::Mat image = cv::imread(std::string(LV_BLAZE_SAMPLES) + "/" + photo, cv::IMREAD_COLOR);
    ASSERT_FALSE(image.empty());
    // The detectors' sizes are multiples of 32.
    image = image(cv::Rect(0, 0, image.cols / 32 * 32, image.rows / 32 * 32)).clone();
    const std::vector<Box> whole = BlazeFaceBoxes(back, 256, image);
    // Two empty lists would compare as equal, and front() below needs an element.
    ASSERT_FALSE(whole.empty());
    for (const Model& m : models) {
      SCOPED_TRACE("model " + std::to_string(m.number) + " on the whole photo");
      ExpectSameBoxes(whole, RunContainer(root + "/resources/model/" + std::to_string(m.number), image,
                                          *m.anchors, m.layout));
    }
    // A square crop about the best face at 128 and at 64 pixels: the front network.
    const Box& face = whole.front();
    // The suppression returns its boxes by falling score, so the front one is the best. The crop
    // spans twice its longer side: a 100 x 80 face gives 200 pixels, and s = 0.64 for a crop of
    // 128.
    const float side = 2.f * std::max(face.width, face.height);
    const cv::Point2f centre(face.x + face.width / 2, face.y + face.height / 2);
    for (int crop : {128, 64}) {
      SCOPED_TRACE("crop of " + std::to_string(crop));
      const double s = crop / side;
      // Maps photo to patch, with the face centre landing in the middle. For s = 0.64, crop 128
      // and centre.x = 300 the shift is 64 - 192 = -128, so x = 300 goes to 64 and x = 200 to 0.
      // Parts outside the photo become black.
      const cv::Matx23d warp(s, 0, crop / 2.0 - s * centre.x, 0, s, crop / 2.0 - s * centre.y);
      cv::Mat patch;
      cv::warpAffine(image, patch, warp, cv::Size(crop, crop), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
      // The reference network enlarges the 64 pixel patch to 128, while the containers get it at
      // 64. Both sets of boxes are in patch pixels, so they compare directly.
      const std::vector<Box> own = BlazeFaceBoxes(front, 128, patch);
      ASSERT_FALSE(own.empty());
      for (const Model& m : models) {
        SCOPED_TRACE("model " + std::to_string(m.number));
        ExpectSameBoxes(own, RunContainer(root + "/resources/model/" + std::to_string(m.number), patch, *m.anchors,
                                          m.layout));
      }
    }
  }
}

}  // namespace

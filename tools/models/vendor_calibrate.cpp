// vendor_calibrate: the float range of each output of a channel-last network over photos,
// for the ranges the vendor model packer writes into a container.
//
//   vendor_calibrate <graph.onnx> <N,H,W,C> <mean> <scale> rgb|bgr <photo>...
//
// Each photo is read, turned to RGB for "rgb", resized to W x H (bilinear), each value made
// (value - mean) * scale and given to the network as one channel-last [1, H, W, C] blob
// (N must be 1, C 1 or 3; one channel takes the photo's grey). One line per output, in the
// network's order: "<name>\t<min>\t<max>" over every photo. Exit 1 with one line on standard
// error on any failure.
// Build: g++ -O1 -std=c++17 vendor_calibrate.cpp -lopencv_dnn -lopencv_imgcodecs
//        -lopencv_imgproc -lopencv_core

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool ParseDims(const std::string& text, std::vector<int>& dims) {
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) {
    char* end = nullptr;
    const long v = std::strtol(part.c_str(), &end, 10);
    if (part.empty() || *end != '\0' || v <= 0 || v > 1 << 16) return false;
    dims.push_back(static_cast<int>(v));
  }
  return dims.size() == 4;
}

bool ParseNumber(const char* text, double& value) {
  char* end = nullptr;
  value = std::strtod(text, &end);
  return end != text && *end == '\0' && std::isfinite(value);
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "vendor_calibrate: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) {
    return Fail("usage: vendor_calibrate <graph.onnx> <N,H,W,C> <mean> <scale> rgb|bgr "
                "<photo>...");
  }
  std::vector<int> dims;
  double mean = 0, scale = 0;
  const std::string order = argv[5];
  if (!ParseDims(argv[2], dims) || dims[0] != 1 || (dims[3] != 1 && dims[3] != 3)) {
    return Fail(std::string("dims ") + argv[2] + " are not 1,H,W,C with C 1 or 3");
  }
  if (!ParseNumber(argv[3], mean) || !ParseNumber(argv[4], scale)) {
    return Fail("mean and scale must be finite numbers");
  }
  if (order != "rgb" && order != "bgr") return Fail("the order is rgb or bgr");
  try {
    cv::dnn::Net net = cv::dnn::readNetFromONNX(argv[1]);
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    const std::vector<std::string> names = net.getUnconnectedOutLayersNames();
    std::vector<double> low(names.size(), std::numeric_limits<double>::infinity());
    std::vector<double> high(names.size(), -std::numeric_limits<double>::infinity());
    for (int i = 6; i < argc; ++i) {
      cv::Mat photo = cv::imread(argv[i], cv::IMREAD_COLOR);
      if (photo.empty()) return Fail(std::string(argv[i]) + " cannot be read as a photo");
      if (dims[3] == 1) {
        cv::cvtColor(photo, photo, cv::COLOR_BGR2GRAY);
      } else if (order == "rgb") {
        cv::cvtColor(photo, photo, cv::COLOR_BGR2RGB);
      }
      cv::Mat sized;
      cv::resize(photo, sized, cv::Size(dims[2], dims[1]), 0, 0, cv::INTER_LINEAR);
      cv::Mat values;
      sized.convertTo(values, CV_32F, scale, -mean * scale);
      const int shape[4] = {dims[0], dims[1], dims[2], dims[3]};
      cv::Mat blob(4, shape, CV_32F);
      std::memcpy(blob.ptr<float>(), values.ptr<float>(), values.total() * values.elemSize());
      net.setInput(blob);
      std::vector<cv::Mat> outs;
      net.forward(outs, names);
      for (size_t k = 0; k < outs.size() && k < names.size(); ++k) {
        cv::Mat flat = outs[k].reshape(1, 1);
        double lo = 0, hi = 0;
        cv::minMaxLoc(flat, &lo, &hi);
        if (!std::isfinite(lo) || !std::isfinite(hi)) {
          return Fail("output " + names[k] + " is not finite on " + argv[i]);
        }
        low[k] = std::min(low[k], lo);
        high[k] = std::max(high[k], hi);
      }
    }
    for (size_t k = 0; k < names.size(); ++k) {
      std::printf("%s\t%.9g\t%.9g\n", names[k].c_str(), low[k], high[k]);
    }
  } catch (const cv::Exception& e) {
    return Fail(std::string("OpenCV: ") + e.what());
  }
  return 0;
}

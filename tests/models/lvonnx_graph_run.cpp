// Runs one ONNX graph on OpenCV DNN for the adapter tests:
//   lvonnx_graph_run MODEL.onnx IN_NAME D0,D1,... IN.f32 OUT_NAME OUT.f32 [OUT_NAME OUT.f32 ...]
// IN.f32 holds the input's floats (little-endian, row-major); each OUT.f32 receives an
// output's floats and its shape is printed as "NAME D0,D1,..." on one line.

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 7 || (argc - 5) % 2 != 0) {
    std::fprintf(stderr, "usage: lvonnx_graph_run MODEL IN_NAME SHAPE IN.f32 OUT_NAME OUT.f32 ...\n");
    return 2;
  }
  std::vector<int> shape;
  std::stringstream dims(argv[3]);
  size_t count = 1;
  for (std::string d; std::getline(dims, d, ',');) {
    shape.push_back(std::stoi(d));
    count *= size_t(shape.back());
  }
  std::ifstream in(argv[4], std::ios::binary);
  std::vector<float> values(count);
  if (!in.read(reinterpret_cast<char*>(values.data()), std::streamsize(count * sizeof(float)))) {
    std::fprintf(stderr, "%s: fewer than %zu floats\n", argv[4], count);
    return 2;
  }
  try {
    cv::dnn::Net net = cv::dnn::readNetFromONNX(argv[1]);
    cv::setNumThreads(1);
    net.setInput(cv::Mat(int(shape.size()), shape.data(), CV_32F, values.data()), argv[2]);
    std::vector<cv::String> names;
    for (int i = 5; i < argc; i += 2) names.push_back(argv[i]);
    std::vector<cv::Mat> outs;
    net.forward(outs, names);
    for (size_t k = 0; k < outs.size(); ++k) {
      cv::Mat m = outs[k].isContinuous() ? outs[k] : outs[k].clone();
      std::ofstream out(argv[6 + 2 * k], std::ios::binary);
      out.write(reinterpret_cast<const char*>(m.ptr<float>()), std::streamsize(m.total() * 4));
      std::printf("%s ", names[k].c_str());
      for (int d = 0; d < m.dims; ++d) std::printf(d ? ",%d" : "%d", m.size[d]);
      std::printf("\n");
    }
  } catch (const cv::Exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[1], e.err.c_str());
    return 1;
  }
  return 0;
}

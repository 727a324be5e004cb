// face3d_mesh: the 468-point face mesh on one crop and the Delaunay triangles of its points,
// for make_face3d.py (Debian's python has no OpenCV).
//
//   face3d_mesh MESH.onnx IN.f32 SIDE MESH.f32 TRIANGLES.i32
//
// IN.f32 holds the RGB 0..1 planes of a SIDE x SIDE crop (1 x 3 x SIDE x SIDE floats); the
// mesh's input "t0" and output "t213" (468 x (x, y, z) in crop pixels) are the converted
// network's. TRIANGLES.i32 receives the triangles of cv::Subdiv2D over the (x, y) of the
// points as index triples, in the order getTriangleList gives them, those touching the
// subdivision's outer vertices left out. Exit 0 on success; else one line on stderr, exit 1.
// Build: g++ -O1 -std=c++17 face3d_mesh.cpp -lopencv_dnn -lopencv_imgproc -lopencv_core

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kPoints = 468;

int Fail(const std::string& text) {
  std::fprintf(stderr, "face3d_mesh: %s\n", text.c_str());
  return 1;
}

bool WriteAll(const std::string& path, const void* data, size_t bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return Fail("usage: face3d_mesh MESH.onnx IN.f32 SIDE MESH.f32 TRIANGLES.i32");
  const int side = std::atoi(argv[3]);
  if (side <= 0 || side > 4096) return Fail(std::string("side ") + argv[3] + " is not a positive size");
  const size_t count = size_t(3) * side * side;
  std::vector<float> input(count);
  {
    std::ifstream in(argv[2], std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(input.data()), std::streamsize(count * sizeof(float))))
      return Fail(std::string(argv[2]) + ": fewer than " + std::to_string(count) + " floats");
  }
  std::vector<float> mesh;
  try {
    cv::setNumThreads(1);
    cv::dnn::Net net = cv::dnn::readNetFromONNX(argv[1]);
    const int dims[4] = {1, 3, side, side};
    net.setInput(cv::Mat(4, dims, CV_32F, input.data()), "t0");
    const cv::Mat out = net.forward("t213");
    if (out.total() != size_t(kPoints) * 3 || out.type() != CV_32F)
      return Fail(std::string(argv[1]) + ": t213 holds " + std::to_string(out.total()) + " values, not " +
                  std::to_string(kPoints * 3));
    const cv::Mat flat = out.isContinuous() ? out : out.clone();
    mesh.assign(flat.ptr<float>(), flat.ptr<float>() + kPoints * 3);
  } catch (const cv::Exception& e) {
    return Fail(std::string(argv[1]) + ": " + e.what());
  }

  // The subdivision's rectangle holds every point with room to spare; its outer vertices lie
  // beyond it and the triangles that use them are not the mesh's.
  float x0 = mesh[0], y0 = mesh[1], x1 = mesh[0], y1 = mesh[1];
  for (int k = 0; k < kPoints; ++k) {
    const float x = mesh[3 * k], y = mesh[3 * k + 1];
    if (!std::isfinite(x) || !std::isfinite(y)) return Fail("mesh point " + std::to_string(k) + " is not finite");
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  const cv::Rect rect(int(std::floor(x0)) - side, int(std::floor(y0)) - side,
                      int(std::ceil(x1 - x0)) + 2 * side + 1, int(std::ceil(y1 - y0)) + 2 * side + 1);
  cv::Subdiv2D subdiv(rect);
  std::map<std::pair<float, float>, int> index;
  for (int k = 0; k < kPoints; ++k) {
    const std::pair<float, float> at(mesh[3 * k], mesh[3 * k + 1]);
    if (index.count(at)) return Fail("mesh points " + std::to_string(index[at]) + " and " + std::to_string(k) +
                                     " coincide");
    index[at] = k;
    subdiv.insert(cv::Point2f(at.first, at.second));
  }
  std::vector<cv::Vec6f> list;
  subdiv.getTriangleList(list);
  std::vector<int32_t> triangles;
  for (const cv::Vec6f& t : list) {
    int32_t ids[3];
    bool inner = true;
    for (int c = 0; c < 3 && inner; ++c) {
      const auto found = index.find({t[2 * c], t[2 * c + 1]});
      inner = found != index.end();
      if (inner) ids[c] = found->second;
    }
    if (inner) triangles.insert(triangles.end(), ids, ids + 3);
  }
  if (triangles.empty()) return Fail("the subdivision gave no triangle of mesh points");
  if (!WriteAll(argv[4], mesh.data(), mesh.size() * sizeof(float)))
    return Fail(std::string(argv[4]) + ": cannot write");
  if (!WriteAll(argv[5], triangles.data(), triangles.size() * sizeof(int32_t)))
    return Fail(std::string(argv[5]) + ": cannot write");
  std::printf("%d points, %zu triangles\n", kPoints, triangles.size() / 3);
  return 0;
}

#pragma once
// A small synthetic face model, constant-output ONNX graphs and the composite and archive
// files of the 3D face network, for the mesh-fit glue's tests and the 3D alignment's.
#include "face/net/OnnxModels.h"
#include "MeshFit3D.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace lvtest::mesh3d {

using lv_mnn::mesh3d::FaceModel;
using lv_mnn::mesh3d::kMeshPoints;

// A face-like surface of 468 vertices in model units (x right, y up, z toward the camera):
// a 18 x 26 grid over an oval with a nose bump, about 120 units wide; bases of smooth
// fields (6 identity, 4 expression), each moving a vertex by at most 6 units; none of their
// sums scales the whole face, which the distance would stand in for.
inline FaceModel SyntheticModel() {
  FaceModel model;
  const int columns = 18, rows = 26;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const double u = (c + 0.5) / columns * 2 - 1, v = (r + 0.5) / rows * 2 - 1;
      const double x = 60 * u * std::sqrt(1 - 0.5 * v * v), y = -80 * v;
      const double z = 45 * (1 - 0.6 * u * u - 0.4 * v * v) + 25 * std::exp(-(u * u + v * v) / 0.05);
      model.mean.insert(model.mean.end(), {float(x), float(y), float(z)});
    }
  const size_t n = model.mean.size() / 3;
  auto field = [&](std::vector<float>& basis, auto move) {
    std::vector<double> d(3 * n);
    double peak = 0;
    for (size_t k = 0; k < n; ++k) {
      const double x = model.mean[3 * k] / 60.0, y = model.mean[3 * k + 1] / 80.0, z = model.mean[3 * k + 2] / 70.0;
      move(x, y, z, &d[3 * k]);
      peak = std::max(peak, std::sqrt(d[3 * k] * d[3 * k] + d[3 * k + 1] * d[3 * k + 1] + d[3 * k + 2] * d[3 * k + 2]));
    }
    for (double v : d) basis.push_back(static_cast<float>(v * 6.0 / peak));
  };
  field(model.identity, [](double x, double, double, double* d) { d[0] = x, d[1] = 0, d[2] = 0; });
  field(model.identity, [](double, double y, double, double* d) { d[0] = 0, d[1] = y, d[2] = 0; });
  field(model.identity, [](double x, double y, double, double* d) { d[0] = 0, d[1] = 0, d[2] = std::exp(-((std::fabs(x) - 0.5) * (std::fabs(x) - 0.5) + y * y) / 0.05); });
  field(model.identity, [](double x, double y, double, double* d) { d[0] = x * (y < 0 ? y * y : 0), d[1] = 0, d[2] = 0; });
  field(model.identity, [](double x, double y, double, double* d) { d[0] = 0, d[1] = 0, d[2] = std::exp(-(x * x + y * y) / 0.1); });
  field(model.identity, [](double x, double y, double, double* d) { d[0] = std::tanh(3 * x) * std::exp(-(y - 0.3) * (y - 0.3) / 0.1), d[1] = 0, d[2] = 0; });
  field(model.expression, [](double x, double y, double, double* d) { d[0] = 0, d[1] = y < -0.3 ? -std::exp(-x * x) : 0, d[2] = 0; });
  field(model.expression, [](double x, double y, double, double* d) { const double b = std::exp(-((std::fabs(x) - 0.4) * (std::fabs(x) - 0.4) + (y + 0.5) * (y + 0.5)) / 0.03); d[0] = (x < 0 ? -0.5 : 0.5) * b, d[1] = 0.8 * b, d[2] = 0; });
  field(model.expression, [](double x, double y, double, double* d) { d[0] = 0, d[1] = (y > 0.4 ? 1 : 0) * std::exp(-x * x / 0.5), d[2] = 0; });
  field(model.expression, [](double x, double y, double, double* d) { d[0] = 0, d[1] = -(y - 0.3) * std::exp(-((std::fabs(x) - 0.4) * (std::fabs(x) - 0.4) + (y - 0.3) * (y - 0.3)) / 0.02), d[2] = 0; });
  model.identityCount = 6;
  model.expressionCount = 4;
  return model;
}

// x [1, 3, side, side] -> each output [1, n] its values (0 x the input's means + values).
inline std::string ConstGraph(const std::string& input, int side,
                              const std::vector<std::pair<std::string, std::vector<float>>>& outputs) {
  OnnxGraph g;
  g.inputs.push_back({input, {1, 3, side, side}});
  g.nodes.push_back({"GlobalAveragePool", {input}, {"pooled"}, {}});
  g.nodes.push_back({"Flatten", {"pooled"}, {"flat"}, {}});
  for (size_t k = 0; k < outputs.size(); ++k) {
    const auto& [name, values] = outputs[k];
    const int64_t n = static_cast<int64_t>(values.size());
    g.initializers.push_back({"w" + std::to_string(k), {3, n}, std::vector<float>(size_t(3 * n), 0.0f)});
    g.initializers.push_back({"b" + std::to_string(k), {n}, values});
    g.nodes.push_back({"MatMul", {"flat", "w" + std::to_string(k)}, {"m" + std::to_string(k)}, {}});
    g.nodes.push_back({"Add", {"m" + std::to_string(k), "b" + std::to_string(k)}, {name}, {}});
    g.outputs.push_back({name, {1, n}});
  }
  return OnnxModelBytes(g);
}

// The model's arrays sub-graph: "mean", "identity", "expression".
inline std::string ModelGraph(const FaceModel& model, const std::string& input, int side) {
  return ConstGraph(input, side, {{"mean", model.mean}, {"identity", model.identity}, {"expression", model.expression}});
}

// The glue's header parameters for sub-graphs "mesh" (output "mesh") and "face3d".
inline nlohmann::json GlueParameters(int meshSide, int iterations = 30, double prior = 0.0) {
  return {{"mesh", {{"graph", "mesh"}, {"output", "mesh"}, {"side", meshSide}}},
          {"model", {{"graph", "face3d"}}},
          {"outputs", {{"pose", "4210155766"}, {"identity", "2297057791"}, {"expression", "781131034"}}},
          {"iterations", iterations},
          {"prior", prior}};
}

// An LVCM composite: input "3597708705" [1, 3, side, side], outputs identity, expression and
// pose; sub-graphs (name, ONNX bytes, input name, output names and shapes).
struct SubGraph {
  std::string name;
  std::string bytes;
  std::string input;
  int side = 0;
  std::vector<std::pair<std::string, std::vector<int>>> outputs;
};

inline std::string Composite(const nlohmann::json& parameters, int side, int identityCount, int expressionCount,
                             const std::vector<SubGraph>& graphs) {
  const std::string input = "3597708705";
  std::string header;
  size_t length = 0;
  // The header holds the sub-graphs' offsets, which depend on its own length.
  for (;;) {
    nlohmann::json h;
    h["glue"] = {{"name", "mesh_fit3d"}, {"parameters", parameters}};
    h["inputs"] = nlohmann::json::array({{{"name", input}, {"shape", {1, 3, side, side}}}});
    h["outputs"] = nlohmann::json::array({{{"name", "2297057791"}, {"shape", {1, identityCount}}},
                                          {{"name", "781131034"}, {"shape", {1, expressionCount}}},
                                          {{"name", "4210155766"}, {"shape", {1, 7}}}});
    h["graphs"] = nlohmann::json::array();
    size_t offset = 12 + length;
    for (const SubGraph& g : graphs) {
      nlohmann::json outs = nlohmann::json::array();
      for (const auto& [name, shape] : g.outputs) outs.push_back({{"name", name}, {"shape", shape}});
      h["graphs"].push_back({{"name", g.name}, {"offset", offset}, {"size", g.bytes.size()},
                             {"inputs", nlohmann::json::array({{{"name", g.input}, {"shape", {1, 3, g.side, g.side}}}})},
                             {"outputs", outs}});
      offset += g.bytes.size();
    }
    header = h.dump();
    if (header.size() == length) break;
    length = header.size();
  }
  std::string out = "LVCM";
  const uint32_t words[2] = {1, static_cast<uint32_t>(header.size())};
  out.append(reinterpret_cast<const char*>(words), sizeof(words));
  out += header;
  for (const SubGraph& g : graphs) out += g.bytes;
  return out;
}

// The face model archive: identity and expression bases, mean (float), an index matrix
// (int16, 3 x triangles), nose vertices and nose triangles (uint16); each array rows, cols
// (int32) and its column-major elements.
inline std::string Archive(const FaceModel& model, const std::vector<int16_t>& triangles = {0, 1, 2},
                           const std::vector<uint16_t>& noseVertices = {0, 1, 2},
                           const std::vector<uint16_t>& noseTriangles = {0}) {
  std::string out;
  auto array = [&](int32_t rows, int32_t cols, const void* data, size_t bytes) {
    out.append(reinterpret_cast<const char*>(&rows), 4);
    out.append(reinterpret_cast<const char*>(&cols), 4);
    out.append(static_cast<const char*>(data), bytes);
  };
  const int32_t r = static_cast<int32_t>(model.mean.size());
  array(r, model.identityCount, model.identity.data(), model.identity.size() * 4);
  array(r, model.expressionCount, model.expression.data(), model.expression.size() * 4);
  array(r, 1, model.mean.data(), model.mean.size() * 4);
  array(3, static_cast<int32_t>(triangles.size() / 3), triangles.data(), triangles.size() * 2);
  array(static_cast<int32_t>(noseVertices.size()), 1, noseVertices.data(), noseVertices.size() * 2);
  array(static_cast<int32_t>(noseTriangles.size()), 1, noseTriangles.data(), noseTriangles.size() * 2);
  return out;
}

// A pose (w, x, y, z, tx, ty, tz) from a rotation axis-angle (radians) and a translation.
inline std::array<float, 7> Pose(double ax, double ay, double az, double tx, double ty, double tz) {
  const double angle = std::sqrt(ax * ax + ay * ay + az * az);
  std::array<float, 7> pose{1, 0, 0, 0, float(tx), float(ty), float(tz)};
  if (angle > 0) {
    const double s = std::sin(angle / 2) / angle;
    pose[0] = float(std::cos(angle / 2)), pose[1] = float(ax * s), pose[2] = float(ay * s), pose[3] = float(az * s);
  }
  return pose;
}

}  // namespace lvtest::mesh3d

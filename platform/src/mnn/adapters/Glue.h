#pragma once
// Glue functions of composite models: each joins a container's ONNX sub-graphs into the
// container's interface. A container names its glue; an unknown name fails session creation.

#include <opencv2/dnn.hpp>

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace lv_mnn {

struct GlueGraph {
  std::string name;
  cv::dnn::Net net;
  std::vector<std::string> inputs;   // the sub-graph's own input names
  std::vector<std::string> outputs;  // and output names
};

// Computes at least the `wanted` container outputs from the container `inputs` (both by
// name). Throws cv::Exception when it cannot.
using GlueFunction = void (*)(std::vector<GlueGraph>& graphs, const nlohmann::json& parameters,
                              const std::map<std::string, cv::Mat>& inputs,
                              const std::vector<std::string>& wanted,
                              std::map<std::string, cv::Mat>& outputs);

// Null for a name no glue function has.
GlueFunction FindGlue(const std::string& name);

}  // namespace lv_mnn

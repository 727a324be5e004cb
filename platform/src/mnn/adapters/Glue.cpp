#include "Glue.h"

#include "Blaze2Heads.h"
#include "MeshFit3D.h"
#include "MeshParsing.h"

#include <algorithm>
#include <utility>

namespace lv_mnn {

namespace {

// Every sub-graph runs on the container inputs of its input names; the container outputs
// are the sub-graphs' outputs as they are. Sub-graphs that give no wanted output are not run.
void IdentityGlue(std::vector<GlueGraph>& graphs, const nlohmann::json&,
                  const std::map<std::string, cv::Mat>& inputs, const std::vector<std::string>& wanted,
                  std::map<std::string, cv::Mat>& outputs) {
  for (GlueGraph& graph : graphs) {
    std::vector<std::string> names;
    for (const std::string& output : graph.outputs)
      if (std::find(wanted.begin(), wanted.end(), output) != wanted.end()) names.push_back(output);
    if (names.empty()) continue;
    for (const std::string& input : graph.inputs) {
      const auto found = inputs.find(input);
      if (found == inputs.end())
        CV_Error(cv::Error::StsObjectNotFound, "sub-graph " + graph.name + " needs input " + input);
      graph.net.setInput(found->second, input);
    }
    std::vector<cv::Mat> results;
    graph.net.forward(results, names);
    for (size_t k = 0; k < names.size() && k < results.size(); ++k) outputs[names[k]] = results[k];
  }
  for (const std::string& name : wanted)
    if (!outputs.count(name)) CV_Error(cv::Error::StsObjectNotFound, "no sub-graph gives output " + name);
}

const std::pair<const char*, GlueFunction> kGlues[] = {
    {"identity", IdentityGlue},
    {"blaze2heads", blaze::Blaze2HeadsGlue},
    {"mesh_fit3d", mesh3d::MeshFit3DGlue},
    {"mesh_parsing", parsing::MeshParsingGlue},
};

}  // namespace

GlueFunction FindGlue(const std::string& name) {
  for (const auto& glue : kGlues)
    if (name == glue.first) return glue.second;
  return nullptr;
}

}  // namespace lv_mnn

#pragma once
// A network of the stand-in runtimes: an ONNX graph or an LVCM composite, read through the
// inference stand-in's checked readers and run on its own OpenCV DNN session (one net per
// network, so networks share no state). Every input and output has a float buffer in the
// graph's own dimensions, found by name; the vendor models are packed with channel-last
// graphs, so their buffers are NHWC as the vendor runtimes present them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace MNN {
class Interpreter;
class Session;
}  // namespace MNN

namespace lv_standin {

struct TensorBuffer {
  std::string name;
  std::vector<int> dims;  // a dimension without a value runs as 1
  std::vector<float> data;
};

class StandInNetwork {
 public:
  // Null, with `error` saying why, unless the bytes are a complete ONNX model or LVCM
  // composite whose tensors stay below 2^29 elements each. The bytes are copied.
  static std::unique_ptr<StandInNetwork> FromBytes(const uint8_t* data, size_t size,
                                                   std::string& error);
  ~StandInNetwork();

  const std::vector<TensorBuffer>& inputs() const { return m_inputs; }
  const std::vector<TensorBuffer>& outputs() const { return m_outputs; }
  TensorBuffer* FindInput(const std::string& name);
  TensorBuffer* FindOutput(const std::string& name);
  // The buffer at that place in graph order, or null past the end.
  TensorBuffer* InputAt(size_t index) {
    return index < m_inputs.size() ? &m_inputs[index] : nullptr;
  }
  TensorBuffer* OutputAt(size_t index) {
    return index < m_outputs.size() ? &m_outputs[index] : nullptr;
  }

  // Runs the graph from the input buffers into the output buffers; false with `error` when
  // the session cannot be made or a tensor does not arrive.
  bool Run(std::string& error);

  StandInNetwork(const StandInNetwork&) = delete;
  StandInNetwork& operator=(const StandInNetwork&) = delete;

 private:
  StandInNetwork() = default;

  MNN::Interpreter* m_pNet = nullptr;
  MNN::Session* m_pSession = nullptr;
  std::vector<TensorBuffer> m_inputs;
  std::vector<TensorBuffer> m_outputs;
};

}  // namespace lv_standin

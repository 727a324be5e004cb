#pragma once
// Small ONNX graphs for the capture network holder, written here byte by byte: a 1x1
// convolution from the three input planes to one output plane under the holder's tensor
// names, and a few malformed variants.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace lv_capture_test {

inline constexpr const char* kInputName = "2987570319";
inline constexpr const char* kOutputName = "1228729426";

// Protocol-buffer fields, just the wire forms an ONNX model needs.
class Message {
 public:
  Message& Int(int field, uint64_t value) {
    Key(field, 0);
    Varint(value);
    return *this;
  }
  Message& Bytes(int field, const std::string& bytes) {
    Key(field, 2);
    Varint(bytes.size());
    m_strBytes += bytes;
    return *this;
  }
  Message& Child(int field, const Message& child) { return Bytes(field, child.str()); }
  Message& Floats(int field, const std::vector<float>& values) {
    std::string raw(values.size() * sizeof(float), '\0');
    if (!values.empty()) std::memcpy(&raw[0], values.data(), raw.size());
    return Bytes(field, raw);
  }
  const std::string& str() const { return m_strBytes; }

 private:
  void Key(int field, int wire) { Varint(static_cast<uint64_t>(field) << 3 | static_cast<uint64_t>(wire)); }
  void Varint(uint64_t value) {
    while (value >= 0x80) {
      m_strBytes += static_cast<char>((value & 0x7F) | 0x80);
      value >>= 7;
    }
    m_strBytes += static_cast<char>(value);
  }
  std::string m_strBytes;
};

inline Message FloatTensorInfo(const std::string& name, const std::vector<int>& shape) {
  Message dims;
  for (int d : shape) dims.Child(1, Message().Int(1, static_cast<uint64_t>(d)));
  Message tensor;
  tensor.Int(1, 1).Child(2, dims);
  return Message().Bytes(1, name).Child(2, Message().Child(1, tensor));
}

inline Message Initializer(const std::string& name, const std::vector<int>& shape,
                           const std::vector<float>& values) {
  Message tensor;
  for (int d : shape) tensor.Int(1, static_cast<uint64_t>(d));
  tensor.Int(2, 1).Floats(4, values).Bytes(8, name);
  return tensor;
}

inline Message Node(const std::string& op, const std::vector<std::string>& inputs,
                    const std::string& output) {
  Message node;
  for (const std::string& in : inputs) node.Bytes(1, in);
  node.Bytes(2, output).Bytes(3, op + "_" + output).Bytes(4, op);
  return node;
}

inline std::vector<uint8_t> Model(const Message& graph) {
  Message model;
  model.Int(1, 7).Bytes(2, "lv_capture_test").Child(7, graph).Child(8, Message().Bytes(1, "").Int(2, 11));
  const std::string& bytes = model.str();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// out = weights . (R, G, B) + bias at every pixel of a [1, 3, height, width] input.
inline std::vector<uint8_t> ConvModel(int height, int width, const std::vector<float>& weights,
                                      float bias, const std::string& inputName = kInputName) {
  Message graph;
  Message conv = Node("Conv", {inputName, "w", "b"}, kOutputName);
  Message kernel;
  kernel.Bytes(1, "kernel_shape").Int(20, 7).Int(8, 1).Int(8, 1);
  conv.Child(5, kernel);
  graph.Child(1, conv)
      .Bytes(2, "capture")
      .Child(5, Initializer("w", {1, 3, 1, 1}, weights))
      .Child(5, Initializer("b", {1}, {bias}))
      .Child(11, FloatTensorInfo(inputName, {1, 3, height, width}))
      .Child(12, FloatTensorInfo(kOutputName, {1, 1, height, width}));
  return Model(graph);
}

// A network whose every output value is `value`.
inline std::vector<uint8_t> ConstantModel(int height, int width, float value) {
  return ConvModel(height, width, {0.0f, 0.0f, 0.0f}, value);
}

// A [1, 3, height, width] input whose output is flattened to [1, 3 * height * width].
inline std::vector<uint8_t> FlatOutputModel(int height, int width) {
  Message graph;
  Message flatten = Node("Flatten", {kInputName}, kOutputName);
  flatten.Child(5, Message().Bytes(1, "axis").Int(20, 2).Int(3, 1));
  graph.Child(1, flatten)
      .Bytes(2, "flat")
      .Child(11, FloatTensorInfo(kInputName, {1, 3, height, width}))
      .Child(12, FloatTensorInfo(kOutputName, {1, 3 * height * width}));
  return Model(graph);
}

// A three-dimensional input [1, 3, length] passed through to the output.
inline std::vector<uint8_t> ThreeDimensionalModel(int length) {
  Message graph;
  graph.Child(1, Node("Relu", {kInputName}, kOutputName))
      .Bytes(2, "line")
      .Child(11, FloatTensorInfo(kInputName, {1, 3, length}))
      .Child(12, FloatTensorInfo(kOutputName, {1, 3, length}));
  return Model(graph);
}

}  // namespace lv_capture_test

#pragma once
// Small ONNX graphs written as protobuf bytes at test time, for the network runner's tests.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace lvtest {

// Protobuf wire format: varints, and length-delimited fields.
class ProtoWriter {
 public:
  ProtoWriter& varint(int field, uint64_t value) {
    key(field, 0);
    raw(value);
    return *this;
  }
  ProtoWriter& bytes(int field, const std::string& value) {
    key(field, 2);
    raw(value.size());
    m_text += value;
    return *this;
  }
  ProtoWriter& message(int field, const ProtoWriter& inner) { return bytes(field, inner.m_text); }
  const std::string& text() const { return m_text; }

 private:
  void key(int field, int wire) { raw(static_cast<uint64_t>(field) << 3 | static_cast<uint64_t>(wire)); }
  void raw(uint64_t value) {
    while (value >= 0x80) {
      m_text.push_back(static_cast<char>((value & 0x7F) | 0x80));
      value >>= 7;
    }
    m_text.push_back(static_cast<char>(value));
  }
  std::string m_text;
};

struct OnnxValue {
  std::string name;
  std::vector<int64_t> dims;
};

struct OnnxInitializer {
  std::string name;
  std::vector<int64_t> dims;
  std::vector<float> values;
};

struct OnnxAttribute {
  std::string name;
  std::vector<int64_t> ints;  // written as INTS
};

struct OnnxNode {
  std::string op;
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  std::vector<OnnxAttribute> attributes;
};

struct OnnxGraph {
  std::vector<OnnxNode> nodes;
  std::vector<OnnxInitializer> initializers;
  std::vector<OnnxValue> inputs;
  std::vector<OnnxValue> outputs;
};

// A float tensor's ValueInfoProto.
inline ProtoWriter OnnxValueInfo(const OnnxValue& value) {
  ProtoWriter shape;
  for (const int64_t d : value.dims) shape.message(1, ProtoWriter().varint(1, static_cast<uint64_t>(d)));
  ProtoWriter tensorType;
  tensorType.varint(1, 1).message(2, shape);
  ProtoWriter type;
  type.message(1, tensorType);
  ProtoWriter info;
  info.bytes(1, value.name).message(2, type);
  return info;
}

// ModelProto bytes: IR version 4, opset 9.
inline std::string OnnxModelBytes(const OnnxGraph& g) {
  ProtoWriter graph;
  for (const OnnxNode& n : g.nodes) {
    ProtoWriter node;
    for (const std::string& in : n.inputs) node.bytes(1, in);
    for (const std::string& out : n.outputs) node.bytes(2, out);
    node.bytes(4, n.op);
    for (const OnnxAttribute& a : n.attributes) {
      ProtoWriter attr;
      attr.bytes(1, a.name);
      for (const int64_t v : a.ints) attr.varint(8, static_cast<uint64_t>(v));
      attr.varint(20, 7);
      node.message(5, attr);
    }
    graph.message(1, node);
  }
  graph.bytes(2, "g");
  for (const OnnxInitializer& init : g.initializers) {
    ProtoWriter t;
    for (const int64_t d : init.dims) t.varint(1, static_cast<uint64_t>(d));
    t.varint(2, 1);
    t.bytes(8, init.name);
    std::string raw(init.values.size() * sizeof(float), '\0');
    if (!raw.empty()) std::memcpy(&raw[0], init.values.data(), raw.size());
    t.bytes(9, raw);
    graph.message(5, t);
  }
  for (const OnnxValue& v : g.inputs) graph.message(11, OnnxValueInfo(v));
  for (const OnnxValue& v : g.outputs) graph.message(12, OnnxValueInfo(v));
  ProtoWriter model;
  model.varint(1, 4).bytes(2, "lvtest").message(7, graph).message(8, ProtoWriter().bytes(1, "").varint(2, 9));
  return model.text();
}

// Input "1001" of 1 x 3 x 4 x 4; outputs "2297057791" = 2 x input and "781131034" =
// max(input, 0), both of the input's shape.
inline std::string TwoOutputModel() {
  OnnxGraph g;
  g.nodes.push_back({"Add", {"1001", "1001"}, {"2297057791"}, {}});
  g.nodes.push_back({"Relu", {"1001"}, {"781131034"}, {}});
  g.inputs.push_back({"1001", {1, 3, 4, 4}});
  g.outputs.push_back({"2297057791", {1, 3, 4, 4}});
  g.outputs.push_back({"781131034", {1, 3, 4, 4}});
  return OnnxModelBytes(g);
}

// Input "1001" of 1 x 3 x 8 x 8 through a 3 x 3 convolution (padding 1, four output
// channels, fixed weights and bias) and a ReLU: output "2002" of 1 x 4 x 8 x 8.
inline std::string ConvModel() {
  OnnxGraph g;
  OnnxInitializer w{"w", {4, 3, 3, 3}, {}};
  for (int k = 0; k < 4 * 3 * 3 * 3; ++k) w.values.push_back(static_cast<float>((k * 37) % 19 - 9) / 16.0f);
  OnnxInitializer b{"b", {4}, {0.5f, -0.25f, 0.0f, 1.0f}};
  g.initializers = {w, b};
  g.nodes.push_back({"Conv", {"1001", "w", "b"}, {"c"},
                     {{"kernel_shape", {3, 3}}, {"pads", {1, 1, 1, 1}}, {"strides", {1, 1}}}});
  g.nodes.push_back({"Relu", {"c"}, {"2002"}, {}});
  g.inputs.push_back({"1001", {1, 3, 8, 8}});
  g.outputs.push_back({"2002", {1, 4, 8, 8}});
  return OnnxModelBytes(g);
}

}  // namespace lvtest

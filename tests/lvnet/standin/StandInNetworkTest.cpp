// Networks of the stand-in runtimes: graphs read through the inference stand-in, buffers by
// name in the graph's own dimensions, one session per network, and bad bytes refused at load.

#include "StandInNetwork.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lvnet/neuropilot/TFLiteTestSupport.h"

namespace {

using lv_standin::StandInNetwork;
using lv_standin::TensorBuffer;
using LVNetTest::OnnxModel;
using LVNetTest::ValueInfo;

// Copies every byte of the string, embedded zeros included, as serialized models contain them.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Channel-last x (1, 2, 3, 4) and y of the same shape: sum = x + y, planar = x as NCHW.
std::vector<uint8_t> AddAndTranspose() {
  // The permutation {0, 3, 1, 2} names the source axis of each output axis, so (1, 2, 3, 4)
  // becomes (1, 4, 2, 3).
  return Bytes(OnnxModel({ValueInfo("x", {1, 2, 3, 4}), ValueInfo("y", {1, 2, 3, 4})},
                         {ValueInfo("sum", {1, 2, 3, 4}), ValueInfo("planar", {1, 4, 2, 3})},
                         {{"Add", {"x", "y"}, {"sum"}, {}},
                          {"Transpose", {"x"}, {"planar"}, {0, 3, 1, 2}}}));
}

TEST(LVNetStandInNetworkTest, BuffersByNameRunThroughTheGraph) {
  const std::vector<uint8_t> model = AddAndTranspose();
  std::string error;
  std::unique_ptr<StandInNetwork> network =
      StandInNetwork::FromBytes(model.data(), model.size(), error);
  ASSERT_NE(network, nullptr) << error;
  ASSERT_EQ(network->inputs().size(), 2u);
  ASSERT_EQ(network->outputs().size(), 2u);
  EXPECT_EQ(network->outputs()[1].dims, (std::vector<int>{1, 4, 2, 3}));
  TensorBuffer* x = network->FindInput("x");
  TensorBuffer* y = network->FindInput("y");
  ASSERT_NE(x, nullptr);
  ASSERT_NE(y, nullptr);
  // Names are looked up on one side only: an output is not found among the inputs, nor an input
  // among the outputs.
  EXPECT_EQ(network->FindInput("sum"), nullptr);
  EXPECT_EQ(network->FindOutput("x"), nullptr);
  ASSERT_EQ(x->data.size(), 24u);
  for (int run = 0; run < 2; ++run) {  // the second run reuses the session with new inputs
    for (size_t i = 0; i < 24; ++i) {
      // The second run shifts x by 100, so outputs left over from the first run would not match.
      x->data[i] = static_cast<float>(i) + 100.0f * run;
      y->data[i] = 0.5f * static_cast<float>(i);
    }
    ASSERT_TRUE(network->Run(error)) << error;
    const TensorBuffer* sum = network->FindOutput("sum");
    const TensorBuffer* planar = network->FindOutput("planar");
    ASSERT_NE(sum, nullptr);
    ASSERT_NE(planar, nullptr);
    for (size_t i = 0; i < 24; ++i) EXPECT_FLOAT_EQ(sum->data[i], x->data[i] + y->data[i]);
    for (int c = 0; c < 4; ++c) {
      for (int h = 0; h < 2; ++h) {
        for (int w = 0; w < 3; ++w) {
          // Both sides address the same element in their own order. For c 1, h 0, w 2 the planar
          // index is (1 * 2 + 0) * 3 + 2 = 8 and the channel-last one is (0 * 3 + 2) * 4 + 1 = 9.
          EXPECT_FLOAT_EQ(planar->data[(c * 2 + h) * 3 + w], x->data[(h * 3 + w) * 4 + c])
              << "run " << run << " c " << c << " h " << h << " w " << w;
        }
      }
    }
  }
}

// Both inputs are filled before either network runs; with shared buffers the second fill would
// overwrite the first, and both sums would be 2. The input y is never written, so the expected
// sums also rely on buffers that start at zero.
TEST(LVNetStandInNetworkTest, NetworksOfOneModelKeepTheirOwnBuffers) {
  const std::vector<uint8_t> model = AddAndTranspose();
  std::string error;
  auto first = StandInNetwork::FromBytes(model.data(), model.size(), error);
  auto second = StandInNetwork::FromBytes(model.data(), model.size(), error);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  for (float& v : first->FindInput("x")->data) v = 1.0f;
  for (float& v : second->FindInput("x")->data) v = 2.0f;
  ASSERT_TRUE(first->Run(error)) << error;
  ASSERT_TRUE(second->Run(error)) << error;
  EXPECT_FLOAT_EQ(first->FindOutput("sum")->data[5], 1.0f);
  EXPECT_FLOAT_EQ(second->FindOutput("sum")->data[5], 2.0f);
}

TEST(LVNetStandInNetworkTest, CutOrForeignBytesFailTheLoad) {
  const std::vector<uint8_t> model = AddAndTranspose();
  std::string error;
  // A null pointer has to be refused even when the length claims 10 bytes.
  EXPECT_EQ(StandInNetwork::FromBytes(nullptr, 10, error), nullptr);
  EXPECT_FALSE(error.empty());
  const std::vector<uint8_t> foreign = Bytes("converter-version=2. not a graph");
  EXPECT_EQ(StandInNetwork::FromBytes(foreign.data(), foreign.size(), error), nullptr);
  // A few bytes of model can declare a huge tensor: 4096 * 4096 * 64 = 2^12 * 2^12 * 2^6 = 2^30
  // elements, or 4 GiB of floats. The load has to fail on the declared shape, with the limit in
  // its message.
  const std::vector<uint8_t> huge =
      Bytes(OnnxModel({ValueInfo("x", {4096, 4096, 64})}, {ValueInfo("y", {4096, 4096, 64})},
                      {{"Identity", {"x"}, {"y"}, {}}}));
  EXPECT_EQ(StandInNetwork::FromBytes(huge.data(), huge.size(), error), nullptr);
  EXPECT_NE(error.find("2^29"), std::string::npos) << error;
  // Here a single dimension carries all 2^30 elements and the output is tiny, so the input's shape
  // alone has to trigger the limit.
  const std::vector<uint8_t> wide =
      Bytes(OnnxModel({ValueInfo("x", {1, int64_t{1} << 30})}, {ValueInfo("y", {1, 1})},
                      {{"Identity", {"x"}, {"y"}, {}}}));
  // The previous message also holds "2^29"; without clearing it, this check could pass on the old
  // text.
  error.clear();
  EXPECT_EQ(StandInNetwork::FromBytes(wide.data(), wide.size(), error), nullptr);
  EXPECT_NE(error.find("2^29"), std::string::npos) << error;
  // Every proper prefix is tried, from one byte up to one byte short of the whole model, and each
  // must leave a reason.
  for (size_t size = 1; size < model.size(); ++size) {
    // A copy of exactly the cut length, so the sanitizers see any read past it.
    const std::vector<uint8_t> cut(model.begin(),
                                   model.begin() + static_cast<std::ptrdiff_t>(size));
    error.clear();
    EXPECT_EQ(StandInNetwork::FromBytes(cut.data(), cut.size(), error), nullptr)
        << "cut at " << size;
    EXPECT_FALSE(error.empty()) << "cut at " << size;
  }
}

}  // namespace

// The runner, its model front and the registry entry under the names their callers use.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "face/net/ModelNet.h"
#include "face/net/Net.h"
#include "face/net/OnnxModels.h"

namespace {

static_assert(std::is_same<LVAI::NetRunner, LVAI::Net>::value, "");
static_assert(std::is_same<LVAI::NetOptions, LVAI::NetConfig>::value, "");
static_assert(std::is_same<LVAI::NetModel, LVAI::ModelNet>::value, "");
static_assert(std::is_same<LVAI::DataBuffer, LVAI::ModelEntry>::value, "");

TEST(NetAliasesTest, EveryOtherNameReachesItsOperation) {
  const std::string model = lvtest::TwoOutputModel();
  LVAI::ModelRegistry registry;
  ASSERT_EQ(registry.appendFromBuffer(1, model.data(), model.size(), false), 0);
  const LVAI::DataBuffer& entry = registry.at(1);
  LVAI::NetOptions options;
  options.addPath("all", {"1001"}, {"2297057791", "781131034"});

  std::unique_ptr<LVAI::Net> net = LVAI::Net::Create(entry, 1, options);
  net->CreateContexts(2, options);
  EXPECT_EQ(net->GetContextCount(-1), 2u);
  std::unique_ptr<LVAI::NetRunner> runner = LVAI::NetRunner::create(entry, 0, options);
  runner->addSessions(1, options);
  EXPECT_EQ(runner->GetContextCount(0), 1u);
  EXPECT_EQ(net->GetInputShape(1001), (std::vector<int>{1, 3, 4, 4}));

  LVAI::Tensor input({1, 3, 4, 4});
  for (int k = 0; k < input.count; ++k) input.data[k] = static_cast<float>(k - 24);
  LVAI::Tensor doubled, relu;
  net->SetInput(1001, &input)
      .SetOutputCallback(2297057791u, &doubled)
      .SetOutputCallback(781131034u, [&relu](LVAI::Tensor& t) { relu = t; });
  net->Run(1, 0);
  ASSERT_EQ(doubled.count, 48);
  ASSERT_EQ(relu.count, 48);
  EXPECT_EQ(doubled.data[0], -48.0f);
  EXPECT_EQ(relu.data[47], 23.0f);

  MNN::Tensor* in = net->GetInput(1001, 0, 0);
  MNN::Tensor* out = net->GetOutput(2297057791u, 0, 0);
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(net->GetBackendType(in, 0, 0), 0);
  LVAI::Tensor listed, again;
  net->Forward({{in, &input}}, {{out, &listed}}, 0, 0);
  net->ForwardWithoutCopy({}, {{out, &again}}, 0, 0);
  EXPECT_EQ(std::vector<float>(listed.data, listed.data + 48), std::vector<float>(doubled.data, doubled.data + 48));
  EXPECT_EQ(std::vector<float>(again.data, again.data + 48), std::vector<float>(doubled.data, doubled.data + 48));

  EXPECT_EQ(LVAI::ProbeModelFormat(entry), 0);
  LVAI::ModelNetOptions frontOptions;
  frontOptions.releaseAfterForward = true;
  LVAI::NetModel front(entry, frontOptions);
  EXPECT_EQ(front.GetInputShape(1001), (std::vector<int>{1, 3, 4, 4}));
  LVAI::Tensor fromFront;
  front.SetInput(1001, &input);
  front.SetOutputCallback(781131034u, &fromFront);
  front.Release();
  EXPECT_EQ(fromFront.count, 48);
  EXPECT_EQ(front.net(), nullptr);
}

}  // namespace

#include "face/net/ModelNet.h"

#include <gtest/gtest.h>
#include <lv_platform/MnnStandInTest.h>
#include <unistd.h>

#include <cstddef>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "face/net/OnnxModels.h"
#include "support/LogCapture.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kOrt = "error: current lvai doesn't support ort mode!";
constexpr const char* kMeg = "error: current lvai doesn't support meg mode!";

std::string Header(std::size_t offset, uint64_t word, std::size_t width, std::size_t size = 16) {
  std::string bytes(size, '\x5a');
  for (std::size_t k = 0; k < width && offset + k < size; ++k)
    bytes[offset + k] = static_cast<char>((word >> (8 * k)) & 0xFF);
  return bytes;
}

class ModelNetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("lv_modelnet_" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = (m_dir / name).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }

  fs::path m_dir;
};

TEST_F(ModelNetTest, FormatsAreRecognisedFromTheFirstSixteenBytes) {
  std::string lvcm = std::string("LVCM") + std::string("\x01\0\0\0\x02\0\0\0{}", 10);
  struct Case {
    const char* what;
    std::string bytes;
    int32_t format;
  };
  const Case cases[] = {
      {"ONNX", lvtest::TwoOutputModel(), 0},
      {"LVCM", lvcm, 0},
      {"ort word at 4", Header(4, 0xC2B7B584u, 4), 1},
      {"other ort word at 4", Header(4, 0xDAB3BF3Au, 4), 1},
      {"ort word at 0", Header(0, 0x1DDCA1FEFAD8D41Eull, 8), 2},
      {"meg word at 8", Header(8, 0x9591BC81u, 4), 3},
      {"other meg word at 8", Header(8, 0xC989AE81u, 4), 3},
      // Tested in order: the word at 4 wins over the one at 8.
      {"ort and meg", Header(4, 0xC2B7B584u, 4) .replace(8, 4, Header(8, 0x9591BC81u, 4).substr(8, 4)), 1},
      // Shorter models read as zero-filled.
      {"8 bytes ending in the ort word", Header(4, 0xC2B7B584u, 4, 8), 1},
      {"10 bytes with half a meg word", Header(8, 0x9591BC81u, 4, 10), 0},
      {"one byte", std::string(1, '\x08'), 0},
  };
  ASSERT_GT(std::size(cases), 0u);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LVAI::ModelRegistry registry;
    ASSERT_EQ(registry.appendFromBuffer(1, c.bytes.data(), c.bytes.size(), false), 0);
    const std::string path = write("m" + std::to_string(n++), c.bytes);
    ASSERT_EQ(registry.appendFilePath(2, path.c_str(), path.size()), 0);
    for (const int id : {1, 2}) {
      const LVAI::ModelEntry& entry = registry.at(id);
      EXPECT_EQ(LVAI::ProbeModelFormat(entry), c.format);
      LVAI::ModelNet front(entry, LVAI::ModelNetOptions());
      EXPECT_EQ(front.format(), c.format);
      if (c.format == 0) continue;
      // Refused at the first use that makes the net; the others do nothing.
      LVAI::Tensor t({1, 3, 4, 4}), out;
      EXPECT_TRUE(front.getInputShape(1001).empty());
      front.setOutput(2297057791u, &out);
      front.forward();
      try {
        front.setInput(1001, &t);
        ADD_FAILURE() << "no exception";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), c.format == 3 ? kMeg : kOrt);
      }
      EXPECT_EQ(front.net(), nullptr);
    }
  }
}

TEST_F(ModelNetTest, FolderIsTheSecondFormatAndAMissingFileThrows) {
  LVAI::ModelRegistry registry;
  ASSERT_EQ(registry.appendFilePath(1, m_dir.c_str(), m_dir.string().size()), 0);
  LVAI::ModelNet folder(registry.at(1), LVAI::ModelNetOptions());
  EXPECT_EQ(folder.format(), 2);
  LVAI::Tensor t({1, 3, 4, 4});
  EXPECT_THROW(folder.setInput(1001, &t), std::runtime_error);

  const std::string path = write("gone.onnx", lvtest::TwoOutputModel());
  ASSERT_EQ(registry.appendFilePath(2, path.c_str(), path.size()), 0);
  fs::remove(path);
  try {
    LVAI::ModelNet missing(registry.at(2), LVAI::ModelNetOptions());
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "error: file doesn't exist!");
  }
}

TEST_F(ModelNetTest, RunsAModelAndMakesTheNetAgainAfterARelease) {
  const std::string model = lvtest::TwoOutputModel();
  const std::string path = write("two.onnx", model);
  std::string bytes = model;
  LVAI::ModelRegistry registry;
  ASSERT_EQ(registry.appendFromBuffer(1, bytes.data(), bytes.size(), false), 0);
  ASSERT_EQ(registry.appendFilePath(2, path.c_str(), path.size()), 0);
  struct Case {
    const char* what;
    int id;
    bool copyModel, release;
  };
  const Case cases[] = {{"memory", 1, false, false}, {"own copy", 1, true, true}, {"file", 2, false, true}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LVAI::ModelNetOptions options;
    options.copyModel = c.copyModel;
    options.releaseAfterForward = c.release;
    LVAI::ModelNet front(registry.at(c.id), options);
    ASSERT_EQ(front.format(), 0);
    // With its own copy the front no longer needs the registered bytes.
    if (c.copyModel) std::memset(&bytes[0], 0, bytes.size());
    EXPECT_EQ(front.getInputShape(1001), (std::vector<int>{1, 3, 4, 4}));
    for (int round = 0; round < 2; ++round) {
      LVAI::Tensor input({1, 3, 4, 4});
      for (int k = 0; k < input.count; ++k) input.data[k] = static_cast<float>(k - 20 + round);
      LVAI::Tensor doubled, relu;
      front.setInput(1001, &input);
      front.setOutput(2297057791u, &doubled);
      front.setOutput(781131034u, &relu);
      front.forward();
      ASSERT_EQ(doubled.count, 48);
      ASSERT_EQ(relu.count, 48);
      EXPECT_EQ(doubled.data[3], 2.0f * input.data[3]);
      EXPECT_EQ(relu.data[3], 0.0f);
      EXPECT_EQ(relu.data[47], input.data[47]);
      EXPECT_EQ(front.net() == nullptr, c.release);
    }
    bytes = model;
  }
}

TEST_F(ModelNetTest, OptionsSitAtTheirBytesAndReachTheSessionsAndABrokenModelIsReported) {
  EXPECT_EQ(offsetof(LVAI::ModelNetOptions, copyModel), 2u);
  EXPECT_EQ(offsetof(LVAI::ModelNetOptions, releaseAfterForward), 3u);
  EXPECT_EQ(offsetof(LVAI::ModelNetOptions, numThread), 4u);
  EXPECT_EQ(offsetof(LVAI::ModelNetOptions, lowMemory), 32u);

  // Low precision selects the half-precision backend where the processor has one.
  const std::string model = lvtest::TwoOutputModel();
  LVAI::ModelRegistry models;
  ASSERT_EQ(models.appendFromBuffer(1, model.data(), model.size(), false), 0);
  lv_platform::SetMnnHalfPrecisionArithmetic(true);
  for (const bool low : {false, true}) {
    LVAI::ModelNetOptions options;
    options.lowPrecision = low;
    LVAI::ModelNet precise(models.at(1), options);
    ASSERT_FALSE(precise.getInputShape(1001).empty());
    const LVAI::Net* net = precise.net();
    EXPECT_EQ(net->getBackendType(net->getInput("1001", 0, 0), 0, 0), low ? 1 : 0);
  }
  lv_platform::ResetMnnStandInTestState();

  const std::string broken = lvtest::TwoOutputModel().substr(0, 40);
  LVAI::ModelRegistry registry;
  ASSERT_EQ(registry.appendFromBuffer(1, broken.data(), broken.size(), true), 0);
  LVAI::ModelNet front(registry.at(1), LVAI::ModelNetOptions());
  lvtest::LogCapture log;
  LVAI::Tensor t({1, 3, 4, 4}), out;
  front.setInput(1001, &t);
  front.setOutput(2297057791u, &out);
  front.forward();
  EXPECT_TRUE(front.getInputShape(1001).empty());
  ASSERT_NE(front.net(), nullptr);
  EXPECT_FALSE(front.net()->hasInterpreter());
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"failed to create Net", "forward error", "getInputShape error"}));
  EXPECT_EQ(out.count, 0);
}

}  // namespace

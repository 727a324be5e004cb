// The Neuron session over the DLA muxer on the Neuron stand-in runtime. The runtime table
// loads once per process and the session's warnings are once per process, so every case runs
// in a fresh copy of the test binary (EXPECT_EXIT, "threadsafe") whose working folder is the
// test-library folder, where the table finds the stand-in as "./libneuron_runtime.7.so"; the
// dma-buf heap test library is opened first, so kind-7 Mats exist. The packages are the
// build's muxer fixtures; outputs are checked against cv::dnn on the networks' graphs.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv_platform/StandInRuntime.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <opencv2/dnn.hpp>
#include <random>
#include <string>
#include <vector>

#include "NeuronStandInControl.h"
#include "NeuronTestSupport.h"
#include "lvnet/backends/neuron/NeuronMuxerSession.h"
#include "lvnet/backends/neuron/NeuronRuntime.h"
#include "lvnet/core/Engine.h"
#include "lvnet/core/Mat.h"
#include "support/LogCapture.h"

namespace {

using namespace lvneurontest;

using LVNet::Mat;
using LVNet::NeuronMuxerSession;
using LVNet::Tensor;

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  PutU16(out, static_cast<uint16_t>(v));
  PutU16(out, static_cast<uint16_t>(v >> 16));
}

uint32_t Crc32(const std::vector<uint8_t>& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t byte : data) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A stored zip of the members with version 0 in its headers, as the packer writes muxer
// packages; `statedSize`, when set, replaces the first member's stated size.
std::vector<uint8_t> StoredZip(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& members,
                               int64_t statedSize = -1) {
  std::vector<uint8_t> local, central;
  bool first = true;
  for (const auto& member : members) {
    const uint32_t size = first && statedSize >= 0 ? static_cast<uint32_t>(statedSize)
                                                   : static_cast<uint32_t>(member.second.size());
    const uint32_t crc = Crc32(member.second);
    const uint32_t offset = static_cast<uint32_t>(local.size());
    PutU32(local, 0x04034B50u);
    for (uint16_t v : {0, 0, 0, 0, 0x21}) PutU16(local, v);
    PutU32(local, crc);
    PutU32(local, size);
    PutU32(local, size);
    PutU16(local, static_cast<uint16_t>(member.first.size()));
    PutU16(local, 0);
    local.insert(local.end(), member.first.begin(), member.first.end());
    local.insert(local.end(), member.second.begin(), member.second.end());
    PutU32(central, 0x02014B50u);
    for (uint16_t v : {20, 0, 0, 0, 0, 0x21}) PutU16(central, v);
    PutU32(central, crc);
    PutU32(central, size);
    PutU32(central, size);
    PutU16(central, static_cast<uint16_t>(member.first.size()));
    for (uint16_t v : {0, 0, 0, 0}) PutU16(central, v);
    PutU32(central, 0);
    PutU32(central, offset);
    central.insert(central.end(), member.first.begin(), member.first.end());
    first = false;
  }
  std::vector<uint8_t> zip = local;
  zip.insert(zip.end(), central.begin(), central.end());
  PutU32(zip, 0x06054B50u);
  PutU16(zip, 0);
  PutU16(zip, 0);
  PutU16(zip, static_cast<uint16_t>(members.size()));
  PutU16(zip, static_cast<uint16_t>(members.size()));
  PutU32(zip, static_cast<uint32_t>(central.size()));
  PutU32(zip, static_cast<uint32_t>(local.size()));
  PutU16(zip, 0);
  return zip;
}

LVNet::EngineConfig MuxerConfig(int32_t device = 5) {
  LVNet::EngineConfig config;
  config.backendType = 5;
  config.device = device;
  return config;
}

// ---- fresh processes ----------------------------------------------------------------------

// Runs body in a fresh process: with the stand-in when `withRuntime` is set, else in an
// empty folder where no runtime library is found.
template <typename Body>
void InFreshProcess(bool withRuntime, Body body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string folder;
        if (withRuntime) {
          folder = LV_TESTLIB_DIR;
          if (access((folder + "/libneuron_runtime.7.so").c_str(), R_OK) != 0) _exit(3);
          if (dlopen((folder + "/libdmabufheap.so").c_str(), RTLD_NOW) == nullptr) _exit(6);
        } else {
          char empty[] = "/tmp/lv_neuron_muxer_none_XXXXXX";
          if (mkdtemp(empty) == nullptr) _exit(4);
          folder = empty;
        }
        if (chdir(folder.c_str()) != 0) _exit(5);
        body();
        if (!withRuntime) rmdir(folder.c_str());
        PrintFailures();
        _exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

bool Logged(const lvtest::LogCapture& log, int priority, const std::string& text) {
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.priority == priority && e.text == text) return true;
  }
  return false;
}

constexpr int kWarn = 5;   // Android warning priority
constexpr int kError = 6;  // Android error priority

Mat SeededImage(int32_t rows, int32_t cols, LVNet::MatFormat format, unsigned seed,
                int32_t batch = 1, LVNet::MemType kind = LVNet::MEM_CPU) {
  Mat image(batch, rows, cols, format, kind);
  std::mt19937 random(seed);
  for (int64_t i = 0; i < image.byteSize(); ++i) image.data()[i] = static_cast<uint8_t>(random());
  return image;
}

// The 8-bit codes of a one-input graph's output on v / 255 of an image's first `channels`
// channels, quantised with the compiled network's first output record.
std::vector<float> DnnCodes(const std::string& network, const Mat& image, int32_t channels) {
  const std::vector<uint8_t> net = ReadBytes(network);
  if (net.size() < 32) return {};
  uint32_t nin = 0;
  std::memcpy(&nin, &net[16], 4);
  float scale = 1.0f;
  int32_t zero = 0;
  const size_t record = 32 + 32 * size_t{nin};
  if (net.size() < record + 32) return {};
  std::memcpy(&scale, &net[record + 24], 4);
  std::memcpy(&zero, &net[record + 28], 4);
  cv::dnn::Net dnn = cv::dnn::readNetFromONNX(network + ".onnx");
  if (dnn.empty()) return {};
  const int32_t h = image.rows().count, w = image.cols().count;
  const int32_t pitch = image.channelDim().step;
  const int dims[4] = {1, h, w, channels};
  cv::Mat blob(4, dims, CV_32F);
  for (int64_t p = 0; p < int64_t{h} * w; ++p) {
    for (int32_t c = 0; c < channels; ++c) {
      blob.ptr<float>()[p * channels + c] = image.data()[p * pitch + c] / 255.0f;
    }
  }
  dnn.setInput(blob);
  const cv::Mat out = dnn.forward();
  std::vector<float> codes;
  for (size_t i = 0; i < out.total(); ++i) {
    codes.push_back(std::fmin(255.0f, std::fmax(0.0f, std::round(out.ptr<float>()[i] / scale +
                                                                  static_cast<float>(zero)))));
  }
  return codes;
}

// ---- loading ------------------------------------------------------------------------------

TEST(LVNetNeuronMuxerSessionTest, NetworksSelectedByNameOrFirst) {
  struct Case {
    const char* name;
    int code;
    int32_t channels;  // of the selected network's input
  };
  const std::vector<Case> cases = {
      {nullptr, 0, 3}, {"", 0, 3},          {"rgba", 0, 4},        {"two", 0, 2},
      {"conv", 0, 3},  {"rgb", -150003, 0}, {"rgbax", -150003, 0}, {"RGBA", -150003, 0},
  };
  ASSERT_FALSE(cases.empty());
  InFreshProcess(true, [&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
      NeuronMuxerSession session(MuxerConfig());
      ASSERT_EQ(session.LoadNamedModel(Fixture("muxer_three.zip").c_str(), c.name), c.code);
      if (c.code != 0) continue;
      ASSERT_EQ(session.InitWithSize(0, 0), 0);
      EXPECT_EQ(session.GetInputChannels(), c.channels);
      EXPECT_EQ(session.GetInputHeight(), 8);
      EXPECT_GT(session.GetLoadTime(), 0.0f);
    }
    NeuronMuxerSession first(MuxerConfig());
    ASSERT_EQ(first.LoadModel(Fixture("muxer_three.zip").c_str()), 0);
    ASSERT_EQ(first.InitWithSize(0, 0), 0);
    EXPECT_EQ(first.GetInputChannels(), 3);
  });
}

TEST(LVNetNeuronMuxerSessionTest, LoadAndInitialisationFailures) {
  struct Case {
    const char* entry;  // made to answer 3; null: none
    const char* file;
    int32_t device;
    int load;
    int init;  // when the load succeeded
  };
  const std::vector<Case> cases = {
      {nullptr, "muxer_three.zip", 0, -150000, 0},
      {nullptr, "missing.zip", 5, -150003, 0},
      {nullptr, "u8_conv.nbg", 5, -150003, 0},  // a single network is no package
      {"NeuronDLAMuxer_createWithOptions", "muxer_three.zip", 5, -150003, 0},
      {"NeuronDLAMuxer_getDLACount", "muxer_three.zip", 5, -150003, 0},
      {"NeuronDLAMuxer_selectDLA", "muxer_three.zip", 5, -150003, 0},
      {"NeuronDLAMuxer_getDLANameSize", "muxer_three.zip", 5, -150003, 0},
      {"NeuronDLAMuxer_getDLAName", "muxer_three.zip", 5, -150003, 0},
      {"NeuronDLAMuxer_getInputSize", "muxer_three.zip", 5, 0, -150004},
      {"NeuronDLAMuxer_getInputPaddedSize", "muxer_three.zip", 5, 0, -150004},
      {"NeuronDLAMuxer_getInputPaddedDimensions", "muxer_three.zip", 5, 0, -150004},
      {"NeuronDLAMuxer_getOutputSize", "muxer_three.zip", 5, 0, -150008},
  };
  ASSERT_FALSE(cases.empty());
  InFreshProcess(true, [&] {
    const LvStandInControl* control = Control();
    ASSERT_NE(control, nullptr);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.entry != nullptr ? c.entry : "-") + " " + c.file);
      control->reset();
      NeuronMuxerSession session(MuxerConfig(c.device));
      if (c.entry != nullptr) control->failEntry(c.entry, 3, 0);
      EXPECT_EQ(session.LoadModel(Fixture(c.file).c_str()), c.load);
      if (c.load == 0) {
        EXPECT_EQ(session.InitWithSize(0, 0), c.init);
      }
      control->reset();
    }
    NeuronMuxerSession session(MuxerConfig());
    ASSERT_EQ(session.LoadModel(Fixture("muxer_three.zip").c_str()), 0);
    EXPECT_EQ(session.InitWithSize(8, 8), -5);
    EXPECT_EQ(session.InitWithSize(8, 0), 0);
  });
  // Without a runtime every load, initialisation and run says so.
  InFreshProcess(false, [] {
    NeuronMuxerSession session(MuxerConfig());
    EXPECT_EQ(session.LoadModel(Fixture("muxer_three.zip").c_str()), -150001);
    EXPECT_EQ(session.InitWithSize(0, 0), -150001);
    EXPECT_EQ(session.RunMat(SeededImage(8, 8, LVNet::MAT_RGB, 1), nullptr, nullptr), -150001);
    EXPECT_EQ(session.GetOutputCount(), 0);
    EXPECT_STREQ(session.GetOutputName(0), "");
    EXPECT_TRUE(session.GetOutputTensor("0").empty());
    lvtest::LogCapture log;
    EXPECT_FALSE(session.SupportsDevice(5));
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"1"});
    char version[200] = "x";
    session.GetVersionText(version);
    EXPECT_STREQ(version, "");
  });
}

// A package cut anywhere, one whose member is stated past the end of the archive, and one
// whose member is a truncated network: the muxer refuses each, and the load says -150003.
TEST(LVNetNeuronMuxerSessionTest, DamagedPackagesAreRefused) {
  InFreshProcess(true, [] {
    const std::vector<uint8_t> package = ReadBytes(Fixture("muxer_sum.zip"));
    const std::vector<uint8_t> network = ReadBytes(Fixture("muxer_sum.nbg"));
    ASSERT_GT(package.size(), 100u);
    ASSERT_GT(network.size(), 100u);
    const std::string path = "/tmp/lv_neuron_muxer_cut_" + std::to_string(getpid()) + ".zip";
    // The rebuilt package is the fixture itself, so the damaged ones below differ by one fault.
    ASSERT_EQ(StoredZip({{"sum", network}}), package);
    for (size_t cut = 0; cut < package.size(); ++cut) {
      SCOPED_TRACE(cut);
      ASSERT_TRUE(WriteBytes(path, std::vector<uint8_t>(package.begin(),
                                                        package.begin() + static_cast<long>(cut))));
      NeuronMuxerSession session(MuxerConfig());
      ASSERT_EQ(session.LoadModel(path.c_str()), -150003);
    }
    const std::vector<std::vector<uint8_t>> damaged = {
        StoredZip({{"sum", network}}, static_cast<int64_t>(network.size()) + 4096),
        StoredZip({{"sum", std::vector<uint8_t>(network.begin(), network.end() - 9)}}),
        StoredZip({{"sum", network}, {"cut", std::vector<uint8_t>(network.begin(),
                                                                 network.begin() + 40)}}),
        StoredZip({}),
    };
    for (size_t i = 0; i < damaged.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(WriteBytes(path, damaged[i]));
      NeuronMuxerSession session(MuxerConfig());
      EXPECT_EQ(session.LoadModel(path.c_str()), -150003);
    }
    ASSERT_TRUE(WriteBytes(path, package));
    NeuronMuxerSession whole(MuxerConfig());
    EXPECT_EQ(whole.LoadModel(path.c_str()), 0);
    unlink(path.c_str());
  });
}

// ---- inputs and outputs -------------------------------------------------------------------

TEST(LVNetNeuronMuxerSessionTest, CountsStopAtTheFirstMissingIndex) {
  InFreshProcess(true, [] {
    NeuronMuxerSession session(MuxerConfig());
    ASSERT_EQ(session.LoadModel(Fixture("muxer_sum.zip").c_str()), 0);
    const uint64_t inputSizes = Calls("NeuronDLAMuxer_getInputSize");
    const uint64_t outputSizes = Calls("NeuronDLAMuxer_getOutputSize");
    const uint64_t outputDims = Calls("NeuronDLAMuxer_getOutputPaddedDimensions");
    ASSERT_EQ(session.InitWithSize(0, 0), 0);
    // Indexes 0, 1 and 2 (no such index) counted, then one size query per input.
    EXPECT_EQ(Calls("NeuronDLAMuxer_getInputSize") - inputSizes, 3u + 2u);
    EXPECT_EQ(Calls("NeuronDLAMuxer_getInputPaddedDimensions"), 2u);
    // Indexes 0 and 1 counted; every output image made asks once more.
    EXPECT_EQ(Calls("NeuronDLAMuxer_getOutputSize") - outputSizes,
              2u + (Calls("NeuronDLAMuxer_getOutputPaddedDimensions") - outputDims));
    EXPECT_EQ(session.GetOutputCount(), 1);
    EXPECT_STREQ(session.GetOutputName(0), "0");
    EXPECT_STREQ(session.GetOutputName(1), "");
    EXPECT_STREQ(session.GetOutputName(-1), "");
    EXPECT_EQ(session.GetInputBatch(), 1);
    EXPECT_EQ(session.GetInputWidth(), 4);
  });
}

TEST(LVNetNeuronMuxerSessionTest, OutputImagesByChannelsAndPixelSize) {
  InFreshProcess(true, [] {
    NeuronMuxerSession session(MuxerConfig());
    ASSERT_EQ(session.LoadModel(Fixture("muxer_formats.zip").c_str()), 0);
    ASSERT_EQ(session.InitWithSize(0, 0), 0);
    ASSERT_EQ(session.GetOutputCount(), 2);
    float zero = 1.0f, scale = 1.0f;
    // Four bytes in a pixel of eight padded channels: four 16-bit channels.
    EXPECT_EQ(session.GetOutputMat("0", &zero, &scale).format(), LVNet::MAT_16SC4);
    EXPECT_TRUE(std::isnan(zero) && std::isnan(scale));
    // Eight bytes in a pixel of four padded channels: the generic layout of eight channels.
    const Mat eight = session.GetOutputMat("1", nullptr, nullptr);
    EXPECT_EQ(eight.channelDim().count, 8);
    EXPECT_EQ(eight.channelDim().step, 8);
    EXPECT_EQ(eight.batch(), 1);
    zero = scale = 2.0f;
    EXPECT_TRUE(session.GetOutputMat("2", &zero, &scale).empty());
    EXPECT_EQ(zero, 2.0f);
    EXPECT_EQ(scale, 2.0f);

    // Only input 0 is registered, so a network of two inputs does not run.
    const Mat pixel = SeededImage(1, 1, LVNet::MAT_RGBA, 3);
    EXPECT_EQ(session.RunMat(pixel, nullptr, nullptr), -150007);

    // The echo's codes come back as the bytes of the image, the tensor's floats are those
    // bytes (no dequantisation), channel-major.
    NeuronMuxerSession echo(MuxerConfig());
    ASSERT_EQ(echo.LoadModel(Fixture("muxer_echo4.zip").c_str()), 0);
    ASSERT_EQ(echo.InitWithSize(0, 0), 0);
    ASSERT_EQ(echo.RunMat(pixel, nullptr, nullptr), 0);
    const Mat four = echo.GetOutputMat("0", nullptr, nullptr);
    EXPECT_EQ(four.format(), LVNet::MAT_16SC4);
    const Tensor t = echo.GetOutputTensor("0");
    ASSERT_FALSE(t.empty());
    ASSERT_EQ(t.count(), 4);
    EXPECT_EQ(t.dim(0), 1);
    EXPECT_EQ(t.dim(3), 4);
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(t.data()[c], static_cast<float>(pixel.data()[c])) << c;
      EXPECT_EQ(four.data()[c], pixel.data()[c]) << c;
    }
    EXPECT_TRUE(echo.GetOutputTensor("7").empty());
  });
}

// ---- running ------------------------------------------------------------------------------

TEST(LVNetNeuronMuxerSessionTest, SynchronousAndFencedRunsMatchDnn) {
  InFreshProcess(true, [] {
    const LvNeuronStandInControl* neuron = Neuron();
    ASSERT_NE(neuron, nullptr);
    NeuronMuxerSession session(MuxerConfig());
    ASSERT_EQ(session.LoadModel(Fixture("muxer_three.zip").c_str()), 0);
    ASSERT_EQ(session.InitWithSize(0, 0), 0);
    const Mat image = SeededImage(8, 8, LVNet::MAT_RGB, 11);
    const std::vector<float> want = DnnCodes(Fixture("u8_conv.nbg"), image, 3);
    ASSERT_EQ(want.size(), 8u * 8u * 2u);
    for (const bool fenced : {false, true}) {
      SCOPED_TRACE(fenced ? "fenced" : "synchronous");
      std::memset(session.GetOutputMat("0", nullptr, nullptr).data(), 0, 128);
      ASSERT_EQ(session.InferMatAsync(image, nullptr, nullptr, !fenced), 0);
      if (fenced) {
        EXPECT_EQ(neuron->fenceCallbackCount(), 0u);
        ASSERT_EQ(session.Wait(), 0);
        EXPECT_EQ(neuron->fenceCallbackCount(), 1u);
      }
      EXPECT_EQ(session.Wait(), 0);
      const Mat out = session.GetOutputMat("0", nullptr, nullptr);
      ASSERT_GE(out.byteSize(), 128);
      int worst = 0;
      for (size_t i = 0; i < want.size(); ++i) {
        worst = std::max(worst, std::abs(out.data()[i] - static_cast<int>(want[i])));
      }
      EXPECT_LE(worst, 1);
      // Channel-major floats of the same bytes.
      const Tensor t = session.GetOutputTensor("0");
      ASSERT_EQ(t.count(), 128);
      EXPECT_EQ(t.dim(1), 2);
      EXPECT_EQ(t.data()[0], out.data()[0]);
      EXPECT_EQ(t.data()[64 + 9], out.data()[9 * 2 + 1]);
    }
    EXPECT_EQ(Calls("NeuronDLAMuxer_inference"), 1u);
    EXPECT_EQ(Calls("NeuronDLAMuxer_inferenceFenced"), 1u);
    EXPECT_EQ(session.GetInputChannels(), 3);
  });
}

TEST(LVNetNeuronMuxerSessionTest, FailedFenceKeepsTheRunPending) {
  InFreshProcess(true, [] {
    const LvNeuronStandInControl* neuron = Neuron();
    const LvStandInControl* control = Control();
    ASSERT_NE(neuron, nullptr);
    ASSERT_NE(control, nullptr);
    NeuronMuxerSession session(MuxerConfig());
    ASSERT_EQ(session.LoadModel(Fixture("muxer_three.zip").c_str()), 0);
    ASSERT_EQ(session.InitWithSize(0, 0), 0);
    const Mat image = SeededImage(8, 8, LVNet::MAT_RGB, 12);
    // A fence that never signals: the wait times out, and so does every wait after it.
    neuron->setFenceMode(LV_NEURON_FENCE_NEVER);
    ASSERT_EQ(session.InferMatAsync(image, nullptr, nullptr, false), 0);
    EXPECT_EQ(session.Wait(), -150007);
    EXPECT_EQ(session.Wait(), -150007);
    // A fence reporting an error fails the same way; a good one ends it.
    neuron->setFenceMode(LV_NEURON_FENCE_ERROR);
    ASSERT_EQ(session.InferMatAsync(image, nullptr, nullptr, false), 0);
    EXPECT_EQ(session.Wait(), -150007);
    EXPECT_EQ(session.Wait(), -150007);
    neuron->setFenceMode(LV_NEURON_FENCE_SIGNALS);
    ASSERT_EQ(session.InferMatAsync(image, nullptr, nullptr, false), 0);
    EXPECT_EQ(session.Wait(), 0);
    EXPECT_EQ(session.Wait(), 0);
    EXPECT_EQ(neuron->fenceCallbackCount(), 1u);
    // Refused runs: nothing is pending after them.
    control->failEntry("NeuronDLAMuxer_inferenceFenced", 3, 0);
    EXPECT_EQ(session.InferMatAsync(image, nullptr, nullptr, false), -150007);
    EXPECT_EQ(session.Wait(), 0);
    control->failEntry("NeuronDLAMuxer_inference", 3, 0);
    EXPECT_EQ(session.RunMat(image, nullptr, nullptr), -150007);
    control->failEntry("NeuronDLAMuxer_setOutput", 3, 0);
    EXPECT_EQ(session.RunMat(image, nullptr, nullptr), -150006);
  });
}

TEST(LVNetNeuronMuxerSessionTest, InputRegisteredOnlyWhenItChanges) {
  InFreshProcess(true, [] {
    const LvNeuronStandInControl* neuron = Neuron();
    const LvStandInControl* control = Control();
    ASSERT_NE(neuron, nullptr);
    ASSERT_NE(control, nullptr);
    NeuronMuxerSession session(MuxerConfig());
    ASSERT_EQ(session.LoadModel(Fixture("muxer_three.zip").c_str()), 0);
    ASSERT_EQ(session.InitWithSize(0, 0), 0);
    const Mat image = SeededImage(8, 8, LVNet::MAT_RGB, 13);
    ASSERT_EQ(session.RunMat(image, nullptr, nullptr), 0);
    ASSERT_EQ(session.RunMat(SeededImage(8, 8, LVNet::MAT_RGB, 14), nullptr, nullptr), 0);
    EXPECT_EQ(Calls("NeuronDLAMuxer_setInput"), 1u);
    EXPECT_EQ(Calls("NeuronDLAMuxer_setOutput"), 2u);  // every run
    // A device image of the network's batch is bound in place, once while it stays.
    Mat device = SeededImage(8, 8, LVNet::MAT_RGB, 15, 1, LVNet::MEM_DMABUF_MTK_MM);
    ASSERT_FALSE(device.empty());
    ASSERT_GE(device.fd(), 0);
    ASSERT_EQ(session.RunMat(device, nullptr, nullptr), 0);
    ASSERT_EQ(session.RunMat(device, nullptr, nullptr), 0);
    EXPECT_EQ(Calls("NeuronDLAMuxer_setInput"), 2u);
    LvNeuronStandInSet set = {};
    ASSERT_EQ(neuron->lastSet(0, 0, &set), 0);
    EXPECT_EQ(set.fd, device.fd());
    EXPECT_EQ(set.data, device.data());
    // A refused registration is offered again by the next run.
    control->failEntry("NeuronDLAMuxer_setInput", 3, 0);
    EXPECT_EQ(session.RunMat(image, nullptr, nullptr), -150005);
    control->reset();
    const std::vector<uint8_t> before(device.data(), device.data() + device.byteSize());
    ASSERT_EQ(session.RunMat(image, nullptr, nullptr), 0);
    ASSERT_EQ(neuron->lastSet(0, 0, &set), 0);
    EXPECT_NE(set.data, device.data());
    EXPECT_EQ(Calls("NeuronDLAMuxer_setInput"), 1u);
    // The copy went to the session's own input, not over the caller's image bound before.
    EXPECT_EQ(std::vector<uint8_t>(device.data(), device.data() + device.byteSize()), before);
  });
}

TEST(LVNetNeuronMuxerSessionTest, ImagesAdaptedOrCopiedWithTheirWarnings) {
  InFreshProcess(true, [] {
    NeuronMuxerSession session(MuxerConfig());
    ASSERT_EQ(session.LoadModel(Fixture("muxer_three.zip").c_str()), 0);
    ASSERT_EQ(session.InitWithSize(0, 0), 0);
    const Mat first = SeededImage(8, 8, LVNet::MAT_RGB, 21);
    Mat pair = SeededImage(8, 8, LVNet::MAT_RGB, 22, 2);
    std::memcpy(pair.data(), first.data(), static_cast<size_t>(first.byteSize()));
    lvtest::LogCapture log;
    // Two images on a network of one: the first is copied, the batch and copy warned once.
    ASSERT_EQ(session.RunMat(pair, nullptr, nullptr), 0);
    const Mat out = session.GetOutputMat("0", nullptr, nullptr);
    const std::vector<uint8_t> fromPair(out.data(), out.data() + out.byteSize());
    ASSERT_EQ(session.RunMat(first, nullptr, nullptr), 0);
    EXPECT_EQ(std::vector<uint8_t>(out.data(), out.data() + out.byteSize()), fromPair);
    EXPECT_TRUE(Logged(log, kWarn, "Warning code: -1000006"));
    EXPECT_TRUE(Logged(log, kWarn, "Warning code: -1000004"));
    // A bigger four-channel image is resized and converted, each warned once.
    ASSERT_EQ(session.RunMat(SeededImage(16, 12, LVNet::MAT_RGBA, 23), nullptr, nullptr), 0);
    ASSERT_EQ(session.RunMat(SeededImage(16, 12, LVNet::MAT_RGBA, 24), nullptr, nullptr), 0);
    size_t resized = 0, converted = 0, copied = 0;
    for (const std::string& t : log.Texts()) {
      resized += t == "Warning code: -1000000";
      converted += t == "Warning code: -1000003";
      copied += t == "Warning code: -1000004";
    }
    EXPECT_EQ(resized, 1u);
    EXPECT_EQ(converted, 1u);
    EXPECT_EQ(copied, 1u);
    // The wrapped pixels of RunImage take the same road.
    const Mat again = SeededImage(8, 8, LVNet::MAT_RGB, 21);
    ASSERT_EQ(session.RunImage(again.data(), LVNet::MAT_RGB, 8, 8), 0);
    EXPECT_EQ(std::vector<uint8_t>(out.data(), out.data() + out.byteSize()), fromPair);
    const float mean[3] = {1, 2, 3}, scale[3] = {4, 5, 6};
    ASSERT_EQ(session.RunImageNormalized(again.data(), LVNet::MAT_RGB, 8, 8, mean, scale), 0);
    EXPECT_EQ(std::vector<uint8_t>(out.data(), out.data() + out.byteSize()), fromPair);
  });
}

// Inputs whose bytes per pixel are not their channels: the image is used as it comes
// ("Unsupported"), copied when it fits input 0 and refused when it does not.
TEST(LVNetNeuronMuxerSessionTest, ImagesThatDoNotFitTheInputAreRefused) {
  struct Case {
    const char* package;
    int32_t rows, cols;
    LVNet::MatFormat format;
    int code;
  };
  const std::vector<Case> cases = {
      {"muxer_i16.zip", 8, 8, LVNet::MAT_RGB, 0},            // 3 bytes into pixels of 6
      {"muxer_i16.zip", 8, 8, LVNet::MAT_RGBA, 0},           // 4 into 6
      {"muxer_i16.zip", 4, 4, LVNet::MAT_RGB, -150005},      // too few rows and columns
      {"muxer_narrow.zip", 8, 8, LVNet::MAT_RGB, 0},         // 3 bytes into 3 channels
      {"muxer_narrow.zip", 8, 8, LVNet::MAT_RGBA, -150005},  // 4 bytes into 3 channels
      {"muxer_narrow.zip", 8, 8, LVNet::MAT_8UC2, 0},        // 2 into 2
      {"muxer_narrow.zip", 9, 9, LVNet::MAT_8UC2, 0},        // the first rows and columns
  };
  ASSERT_FALSE(cases.empty());
  InFreshProcess(true, [&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.package) + " " + std::to_string(c.rows) + " " +
                   std::to_string(c.format));
      NeuronMuxerSession session(MuxerConfig());
      ASSERT_EQ(session.LoadModel(Fixture(c.package).c_str()), 0);
      ASSERT_EQ(session.InitWithSize(0, 0), 0);
      lvtest::LogCapture log;
      EXPECT_EQ(session.RunMat(SeededImage(c.rows, c.cols, c.format, 31), nullptr, nullptr),
                c.code);
      EXPECT_TRUE(Logged(log, kError, "Unsupported"));
    }
    // Three channels at the start of 16-byte pixels are placed one pixel apart.
    NeuronMuxerSession session(MuxerConfig());
    ASSERT_EQ(session.LoadModel(Fixture("muxer_px16.zip").c_str()), 0);
    ASSERT_EQ(session.InitWithSize(0, 0), 0);
    const Mat image = SeededImage(8, 8, LVNet::MAT_RGB, 32);
    ASSERT_EQ(session.RunMat(image, nullptr, nullptr), 0);
    const std::vector<float> want = DnnCodes(Fixture("px16_conv.nbg"), image, 3);
    const Mat out = session.GetOutputMat("0", nullptr, nullptr);
    ASSERT_FALSE(want.empty());
    ASSERT_GE(out.byteSize(), static_cast<int64_t>(want.size()));
    int worst = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      worst = std::max(worst, std::abs(out.data()[i] - static_cast<int>(want[i])));
    }
    EXPECT_LE(worst, 1);
  });
}

TEST(LVNetNeuronMuxerSessionTest, QueriesAndFixedAnswers) {
  InFreshProcess(true, [] {
    NeuronMuxerSession session(MuxerConfig());
    lvtest::LogCapture log;
    EXPECT_TRUE(session.SupportsDevice(5));
    EXPECT_FALSE(session.SupportsDevice(0));
    ASSERT_EQ(log.Entries().size(), 4u);
    for (const lvtest::LogEntry& e : log.Entries()) EXPECT_EQ(e.priority, kError);
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"1", "2", "1", "2"}));
    char version[200];
    session.GetVersionText(version);
    EXPECT_STREQ(version, "version: 7.1.2");
    EXPECT_EQ(session.SetPerformanceMode(1102), 0);
    EXPECT_TRUE(session.IsQuantizedInput());
    // Before a load and initialisation there is nothing to run or read.
    EXPECT_EQ(session.RunMat(SeededImage(8, 8, LVNet::MAT_RGB, 1), nullptr, nullptr), -150005);
    EXPECT_EQ(session.InitWithSize(0, 0), -150004);
    EXPECT_EQ(session.BindOutput("0", 0), -150006);
    EXPECT_TRUE(session.GetOutputMat("0", nullptr, nullptr).empty());
    EXPECT_EQ(NeuronMuxerSession::IndexOfName(nullptr), 0);
    EXPECT_EQ(NeuronMuxerSession::IndexOfName("3"), 3);
    EXPECT_GE(NeuronMuxerSession::IndexOfName("99999999999999999999"), 10);
  });
}

}  // namespace

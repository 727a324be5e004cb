// The SNPE test models the packer writes at build time: each container read back by the
// stand-ins' stored-zip reader with its version marker where the loaders look for it and its
// tensor list; the scrambled ones equal to this library's scrambling of the plain ones, for
// every tail length; the convolution graphs channel-last and inside their declared ranges when
// run.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "StandInNetwork.h"
#include "StoredZip.h"
#include "lvnet/backends/common/ContainerKeys.h"
#include "lvnet/backends/common/Scramble.h"

namespace {

using Bytes = std::vector<uint8_t>;
using lv_standin::StandInNetwork;
using lv_standin::TensorBuffer;
using lv_standin::ZipMember;

// A scrambled file starts with this many header bytes; the scrambled container follows directly.
constexpr size_t kHeaderSize = 32;
// The marker is the data of the first member: a local header of 30 bytes plus the 13 characters of
// "model.version" gives 43.
constexpr size_t kMarkerOffset = 43;
// In a marker such as "converter-version=2" the text up to and including the equals sign is 18
// characters long, so the major digit has index 18.
constexpr size_t kDigitPosition = 18;

std::string FixturePath(const std::string& name) {
  return std::string(LV_VENDOR_FIXTURE_DIR) + "/snpe/" + name;
}

// A file that cannot be opened yields an empty vector, which the callers' size checks or the zip
// reader then report.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Starts at the highest byte and shifts downwards, so the lowest address ends up least
// significant: 3D 28 00 00 reads as 0x283D = 10301. The caller must make sure that at + bytes lies
// inside the data.
uint64_t Le(const Bytes& d, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | d[at + i];
  return v;
}

// The plain container inside a file: the file itself, or what follows a scrambled header,
// unscrambled with this library's rule.
Bytes PlainOf(const Bytes& file, bool scrambled) {
  // Applying scrambleWords a second time with the same key and length undoes it, so one function
  // serves both directions. The file must hold at least kHeaderSize bytes, which the tests assert
  // before calling.
  if (!scrambled) return file;
  Bytes plain(file.begin() + kHeaderSize, file.end());
  LVNet::scrambleWords(plain.data(), plain.size(), LVNet::kSnpeContainerKey);
  return plain;
}

struct Tensor {
  std::string name;
  std::vector<int> dims;
};

// What one packed file is expected to contain; the tests compare the file with this, never the
// other way round.
struct Fixture {
  std::string file;
  bool scrambled;
  int major;  // 0: no version member
  std::vector<Tensor> inputs;
  std::vector<Tensor> outputs;
  bool echo;  // range [-1, 1] on both sides
};

// The table is static, so the returned reference stays valid for the whole run. Names and shapes
// are written out by hand and not read from the files, so a packer that changes both a container
// and its tensor list still fails.
const std::vector<Fixture>& Fixtures() {
  const Tensor rgbIn{"input", {1, 8, 8, 3}}, rgbOut{"output", {1, 8, 8, 3}};
  static const std::vector<Fixture> fixtures = {
      {"echo_rgb8.dlc", false, 2, {rgbIn}, {rgbOut}, true},
      {"echo_rgb8_scrambled.dlc", true, 2, {rgbIn}, {rgbOut}, true},
      {"echo_gray8.dlc", false, 2, {{"input", {1, 8, 8, 1}}}, {{"output", {1, 8, 8, 1}}}, true},
      {"echo_gray8_scrambled.dlc", true, 2, {{"input", {1, 8, 8, 1}}},
       {{"output", {1, 8, 8, 1}}}, true},
      {"echo_1x7x7x1.dlc", false, 2, {{"input", {1, 7, 7, 1}}}, {{"output", {1, 7, 7, 1}}},
       true},
      {"echo_5x1x1x1.dlc", false, 2, {{"input", {5, 1, 1, 1}}}, {{"output", {5, 1, 1, 1}}},
       true},
      {"echo_1x5.dlc", false, 2, {{"input", {1, 5}}}, {{"output", {1, 5}}}, true},
      {"echo_two_inputs.dlc", false, 2, {rgbIn, {"input_1", {1, 4, 4, 1}}},
       {rgbOut, {"output_1", {1, 4, 4, 1}}}, true},
      {"echo_rgb8_major1.dlc", false, 1, {rgbIn}, {rgbOut}, true},
      {"echo_rgb8_major1_scrambled.dlc", true, 1, {rgbIn}, {rgbOut}, true},
      {"echo_rgb8_nomarker.dlc", false, 0, {rgbIn}, {rgbOut}, true},
      {"echo_rgb8_nomarker_scrambled.dlc", true, 0, {rgbIn}, {rgbOut}, true},
      {"echo_rgb8_scrambled_mod0.dlc", true, 2, {rgbIn}, {rgbOut}, true},
      {"echo_rgb8_scrambled_mod1.dlc", true, 2, {rgbIn}, {rgbOut}, true},
      {"echo_rgb8_scrambled_mod2.dlc", true, 2, {rgbIn}, {rgbOut}, true},
      {"echo_rgb8_scrambled_mod3.dlc", true, 2, {rgbIn}, {rgbOut}, true},
      {"conv_rgb16.dlc", false, 2, {{"input", {1, 16, 16, 3}}}, {{"output", {1, 16, 16, 4}}},
       false},
      {"conv_rgb16_scrambled.dlc", true, 2, {{"input", {1, 16, 16, 3}}},
       {{"output", {1, 16, 16, 4}}}, false},
      {"out10.dlc", false, 2, {{"input", {1, 8, 8, 3}}}, {{"output", {1, 1, 1, 10}}}, false},
  };
  return fixtures;
}

// The ASSERT lines leave only this helper, not the calling test, and keep the loop from indexing
// past a shorter list. A missing key makes at() throw, which GoogleTest reports as a failure of
// the test.
void ExpectTensors(const nlohmann::json& list, const std::vector<Tensor>& want, bool echo,
                   const std::string& what) {
  ASSERT_TRUE(list.is_array()) << what;
  ASSERT_EQ(list.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    const nlohmann::json& e = list[i];
    EXPECT_EQ(e.at("name").get<std::string>(), want[i].name) << what;
    EXPECT_EQ(e.at("dims").get<std::vector<int>>(), want[i].dims) << what;
    const double lo = e.at("min").get<double>(), hi = e.at("max").get<double>();
    // A range needs two finite ends with lo strictly below hi; with equal ends it would have no
    // width to divide into steps.
    EXPECT_TRUE(std::isfinite(lo) && std::isfinite(hi) && lo < hi) << what;
    if (echo) {
      EXPECT_EQ(lo, -1.0) << what;
      EXPECT_EQ(hi, 1.0) << what;
    }
  }
}

TEST(PackVendorFixtureTest, EveryContainerReadsBackWithItsMarkerAndTensors) {
  ASSERT_FALSE(Fixtures().empty());
  for (const Fixture& f : Fixtures()) {
    SCOPED_TRACE(f.file);
    const Bytes file = ReadFile(FixturePath(f.file));
    // Makes the header reads below valid: they reach byte 31 at most.
    ASSERT_GT(file.size(), kHeaderSize);
    const bool hasHeader =
        Bytes(file.begin(), file.begin() + 8) ==
        Bytes{0xFF, 0xFA, 0xFF, 0xFB, 0xFF, 0xFC, 0xFF, 0xFD};
    EXPECT_EQ(hasHeader, f.scrambled);
    if (f.scrambled) {
      EXPECT_EQ(Le(file, 8, 4), 0u);
      EXPECT_EQ(Le(file, 12, 4), 10301u);
      // The header stores the length of the container alone: a file of 1032 bytes would hold 1000
      // here.
      EXPECT_EQ(Le(file, 16, 8), file.size() - kHeaderSize);
      EXPECT_EQ(Le(file, 24, 8), 0u);
    }
    const Bytes plain = PlainOf(file, f.scrambled);
    // The members filled in below point into plain, which therefore has to stay alive and
    // unchanged for the rest of this pass.
    std::vector<ZipMember> members;
    std::string error;
    ASSERT_TRUE(lv_standin::ReadStoredZip(plain.data(), plain.size(), members, error)) << error;
    std::vector<std::string> names;
    for (const ZipMember& m : members) names.push_back(m.name);
    // The marker is searched only in the first 2048 bytes, or in the whole container if it is
    // shorter.
    const std::string text(plain.begin(), plain.begin() + std::min<size_t>(plain.size(), 2048));
    if (f.major == 0) {
      EXPECT_EQ(names, (std::vector<std::string>{"model.onnx", "model.json"}));
      // Without a version member the marker text must not turn up by chance in the searched part
      // either.
      EXPECT_EQ(text.find("converter-versio"), std::string::npos);
    } else {
      EXPECT_EQ(names, (std::vector<std::string>{"model.version", "model.onnx", "model.json"}));
      // find returns the first occurrence, so this also rules out an earlier copy of the text.
      EXPECT_EQ(text.find("converter-versio"), kMarkerOffset);
      // Position 43 + 18 = 61 holds an ASCII digit; subtracting '0' turns '2' into 2.
      EXPECT_EQ(plain[kMarkerOffset + kDigitPosition] - '0', f.major);
      const ZipMember* version = lv_standin::FindZipMember(members, "model.version");
      ASSERT_NE(version, nullptr);
      // The zip reader and the fixed offset have to agree on the same byte. This holds only while
      // model.version comes first and its local header has no extra field.
      EXPECT_EQ(version->data, plain.data() + kMarkerOffset);
    }
    const ZipMember* tensors = lv_standin::FindZipMember(members, "model.json");
    ASSERT_NE(tensors, nullptr);
    const nlohmann::json list = nlohmann::json::parse(
        std::string(reinterpret_cast<const char*>(tensors->data), tensors->size));
    ExpectTensors(list.at("inputs"), f.inputs, f.echo, f.file + " inputs");
    ExpectTensors(list.at("outputs"), f.outputs, f.echo, f.file + " outputs");
    // The graph has the same interface, channel-last.
    const ZipMember* graph = lv_standin::FindZipMember(members, "model.onnx");
    ASSERT_NE(graph, nullptr);
    // The graph is loaded from the member's bytes in place, which proves that the packed model is
    // usable and not merely present.
    std::unique_ptr<StandInNetwork> network =
        StandInNetwork::FromBytes(graph->data, graph->size, error);
    ASSERT_NE(network, nullptr) << error;
    // The counts are asserted first, because the loops below index both lists by the fixture's
    // length.
    ASSERT_EQ(network->inputs().size(), f.inputs.size());
    ASSERT_EQ(network->outputs().size(), f.outputs.size());
    for (size_t i = 0; i < f.inputs.size(); ++i) {
      EXPECT_EQ(network->inputs()[i].name, f.inputs[i].name);
      EXPECT_EQ(network->inputs()[i].dims, f.inputs[i].dims);
    }
    for (size_t i = 0; i < f.outputs.size(); ++i) {
      EXPECT_EQ(network->outputs()[i].name, f.outputs[i].name);
      EXPECT_EQ(network->outputs()[i].dims, f.outputs[i].dims);
    }
  }
}

TEST(PackVendorFixtureTest, ScrambledFilesAreThisLibrarysScramblingOfThePlainOnes) {
  // The packer's table for bytes 0..n-1 under the SNPE key (its own test holds the same).
  const std::vector<std::string> table = {"",           "5d",           "935c",
                                          "935c78",     "937b2e5e",     "937b2e5e59",
                                          "937b2e5e9758", "937b2e5e97587c", "937b2e5e977f2a5a",
                                          "937b2e5e977f2a5a55"};
  // The index is the length. Bytes depend on how much data follows them: the second byte is 5c at
  // lengths 2 and 3 but 7b once a full word of 4 is there. Scrambling and unscrambling therefore
  // have to see the same total length.
  for (size_t n = 0; n < table.size(); ++n) {
    Bytes data(n);
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i);
    LVNet::scrambleWords(data.data(), data.size(), LVNet::kSnpeContainerKey);
    std::string hex;
    for (uint8_t b : data) {
      static const char kDigits[] = "0123456789abcdef";
      hex += kDigits[b >> 4];
      hex += kDigits[b & 15];
    }
    EXPECT_EQ(hex, table[n]) << "size " << n;
  }

  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"echo_rgb8.dlc", "echo_rgb8_scrambled.dlc"},
      {"echo_gray8.dlc", "echo_gray8_scrambled.dlc"},
      {"echo_rgb8_major1.dlc", "echo_rgb8_major1_scrambled.dlc"},
      {"echo_rgb8_nomarker.dlc", "echo_rgb8_nomarker_scrambled.dlc"},
      {"conv_rgb16.dlc", "conv_rgb16_scrambled.dlc"},
  };
  for (const auto& [plainName, scrambledName] : pairs) {
    const Bytes plain = ReadFile(FixturePath(plainName));
    const Bytes scrambled = ReadFile(FixturePath(scrambledName));
    // The size check must come first: std::equal takes only a start for the second range and would
    // read past a shorter file.
    ASSERT_EQ(scrambled.size(), plain.size() + kHeaderSize) << scrambledName;
    // This time the plain file is scrambled and compared, so the packer's bytes themselves are
    // checked, not just that they can be undone.
    Bytes expected = plain;
    LVNet::scrambleWords(expected.data(), expected.size(), LVNet::kSnpeContainerKey);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), scrambled.begin() + kHeaderSize))
        << scrambledName;
  }

  // 32 + n byte files for n modulo 4 = 0..3: the same container padded with an archive
  // comment of spaces, so each tail rule is checked byte for byte.
  const Bytes base = ReadFile(FixturePath("echo_rgb8.dlc"));
  // The comparison below steps back two bytes from the end of base.
  ASSERT_GT(base.size(), 2u);
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    const Bytes file = ReadFile(FixturePath("echo_rgb8_scrambled_mod" + std::to_string(r) +
                                            ".dlc"));
    // Also keeps the unsigned subtraction for pad from wrapping below zero.
    ASSERT_GE(file.size(), kHeaderSize + base.size());
    EXPECT_EQ((file.size() - kHeaderSize) % 4, static_cast<size_t>(r));
    const Bytes plain = PlainOf(file, true);
    const size_t pad = plain.size() - base.size();
    // At most 3 spaces are ever needed to reach a given remainder. If base.size() modulo 4 were 1,
    // the file for r = 3 would have a pad of 2.
    EXPECT_LT(pad, 4u);
    // The last two bytes of base are the comment length of its end record, the one field that
    // padding changes, so they are left out here and checked on the next line.
    EXPECT_TRUE(std::equal(base.begin(), base.end() - 2, plain.begin()));
    EXPECT_EQ(Le(plain, base.size() - 2, 2), pad);
    // Round brackets matter: Bytes(pad, ' ') is pad spaces, while braces would make a list of two
    // bytes.
    EXPECT_EQ(Bytes(plain.begin() + base.size(), plain.end()), Bytes(pad, ' '));
  }
}

// The graph and declared output range of a convolution fixture.
struct Conv {
  // Stays null when the container could not be opened; callers assert it before use.
  std::unique_ptr<StandInNetwork> network;
  double lo = 0, hi = 0;
};

// Opens an unscrambled fixture. The function returns a value, so it cannot use ASSERT; failures
// are recorded with EXPECT and reach the caller as a null network.
Conv OpenConv(const std::string& name) {
  Conv conv;
  const Bytes plain = ReadFile(FixturePath(name));
  std::vector<ZipMember> members;
  std::string error;
  EXPECT_TRUE(lv_standin::ReadStoredZip(plain.data(), plain.size(), members, error)) << error;
  const ZipMember* graph = lv_standin::FindZipMember(members, "model.onnx");
  const ZipMember* tensors = lv_standin::FindZipMember(members, "model.json");
  if (graph == nullptr || tensors == nullptr) return conv;
  const nlohmann::json list = nlohmann::json::parse(
      std::string(reinterpret_cast<const char*>(tensors->data), tensors->size));
  // Only the first output's range is kept, as the convolution fixtures have a single output.
  conv.lo = list.at("outputs")[0].at("min").get<double>();
  conv.hi = list.at("outputs")[0].at("max").get<double>();
  // The network leaves this function while plain is destroyed here, so it must not depend on these
  // bytes after loading.
  conv.network = StandInNetwork::FromBytes(graph->data, graph->size, error);
  EXPECT_NE(conv.network, nullptr) << error;
  // The graph beside the container is the one inside it.
  const Bytes beside = ReadFile(FixturePath(name.substr(0, name.size() - 4) + ".onnx"));
  // Cutting the 4 characters of ".dlc" gives the name of the loose graph: conv_rgb16.dlc is
  // compared with conv_rgb16.onnx.
  EXPECT_EQ(beside, Bytes(graph->data, graph->data + graph->size)) << name;
  return conv;
}

// Returns an empty vector if a buffer is missing or the input has the wrong length, so the
// network's buffer never changes size. The result is a copy, which lets a caller keep one run's
// output while the same network runs again.
std::vector<float> RunGraph(StandInNetwork& network, const std::vector<float>& input) {
  TensorBuffer* in = network.InputAt(0);
  TensorBuffer* out = network.OutputAt(0);
  if (in == nullptr || out == nullptr || in->data.size() != input.size()) return {};
  in->data = input;
  std::string error;
  EXPECT_TRUE(network.Run(error)) << error;
  return out->data;
}

TEST(PackVendorFixtureTest, ConvGraphsAreChannelLastAndStayInTheirDeclaredRange) {
  for (const std::string name : {"conv_rgb16.dlc", "out10.dlc"}) {
    SCOPED_TRACE(name);
    Conv conv = OpenConv(name);
    ASSERT_NE(conv.network, nullptr);
    const size_t count = conv.network->inputs()[0].data.size();
    // The fixed seed keeps the random inputs repeatable, so a failure can be reproduced.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    // All -1 and all 1 are the ends of the input range; the four random inputs mix values between
    // them.
    std::vector<std::vector<float>> inputs = {std::vector<float>(count, -1.0f),
                                              std::vector<float>(count, 1.0f)};
    for (int k = 0; k < 4; ++k) {
      std::vector<float> v(count);
      for (float& x : v) x = uniform(random);
      inputs.push_back(v);
    }
    for (const std::vector<float>& input : inputs) {
      const std::vector<float> out = RunGraph(*conv.network, input);
      ASSERT_FALSE(out.empty());
      for (float v : out) {
        // The slack of 1e-5 allows for float rounding at the declared limits.
        EXPECT_GE(v, conv.lo - 1e-5);
        EXPECT_LE(v, conv.hi + 1e-5);
      }
    }
  }

  // A single channel-last impulse at (y 5, x 9, channel 1) moves only the 3 x 3 outputs
  // around (5, 9), in every output channel: rows, columns and channels are where an NHWC
  // buffer has them.
  Conv conv = OpenConv("conv_rgb16.dlc");
  ASSERT_NE(conv.network, nullptr);
  const int h = 16, w = 16, c = 3, k = 4;
  // The response to all zeros is the baseline: whatever the graph adds regardless of input cancels
  // in the comparison, leaving the impulse's effect.
  const std::vector<float> zero = RunGraph(*conv.network, std::vector<float>(h * w * c, 0.0f));
  std::vector<float> impulse(h * w * c, 0.0f);
  // Channel-last index (5 * 16 + 9) * 3 + 1 = 268. Read as planar data, 268 would be channel 1,
  // row 0, column 12, and the wrong outputs would move.
  impulse[(5 * w + 9) * c + 1] = 1.0f;
  const std::vector<float> moved = RunGraph(*conv.network, impulse);
  ASSERT_EQ(zero.size(), static_cast<size_t>(h * w * k));
  ASSERT_EQ(moved.size(), zero.size());
  int changed = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int o = 0; o < k; ++o) {
        const size_t i = (static_cast<size_t>(y) * w + x) * k + o;
        const bool near = std::abs(y - 5) <= 1 && std::abs(x - 9) <= 1;
        if (!near) {
          // Exact equality is right here, without a tolerance: outputs outside the block do not
          // see the impulse, so both runs compute them from identical values.
          EXPECT_EQ(moved[i], zero[i]) << y << "," << x << "," << o;
        } else if (moved[i] != zero[i]) {
          ++changed;
        }
      }
    }
  }
  // The point (5, 9) is away from the borders, so the full block of 9 positions exists and all 9 *
  // 4 = 36 values must differ from the baseline.
  EXPECT_EQ(changed, 9 * k);
}

}  // namespace

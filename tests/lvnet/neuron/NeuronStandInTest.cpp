// The Neuron stand-in runtime driven through its own entries, as the Neuron sessions drive it:
// the synthetic test networks against cv::dnn on the same dequantised input, buffers by
// address and by mapped descriptor, the fence modes and record layouts, the size and padded
// dimension queries, every cut and corruption of a compiled network, and the packed models
// the packer wraps around the same networks.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv_platform/StandInRuntime.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <opencv2/dnn.hpp>
#include <random>
#include <string>
#include <vector>

#include "NeuronStandInControl.h"
#include "lv_vendor/Neuron.h"

namespace {

std::string FixturePath(const std::string& name) {
  return std::string(LV_VENDOR_FIXTURE_DIR) + "/neuron/" + name;
}

// A path that can't be opened gives an empty vector, not an error, so a missing fixture shows up
// later as an empty layout, a null runtime or a failed size check.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
}

// Little-endian, built byte by byte, so p needs no alignment and the host's byte order doesn't
// matter: 74 27 00 00 reads as 0x2774, which is 10100.
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The inverse of U32, overwriting four bytes in place; the caller must have that much room at p.
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The bits are copied into the float rather than converted, so NaN patterns and exact scales
// survive.
float F32(const uint8_t* p) {
  const uint32_t bits = U32(p);
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

// A tensor record of a compiled network, read independently of the stand-in.
struct Record {
  // The first three multiply to the pixel count; the fourth is the channel dimension and is left
  // out of it, because pixel already covers the channels.
  uint32_t dims[4];
  // Bytes from one pixel to the next. It can be larger than the graph's channels need, and the
  // rest of the pixel is then padding.
  uint32_t pixel;
  uint32_t type;  // 0 u8, 1 i16, 2 f32
  // A stored code q stands for (q - zero) * scale; neither field is applied to f32 elements.
  float scale;
  int32_t zero;
};

struct Layout {
  std::vector<Record> inputs, outputs;
};

// Expects a 32-byte header with the input count at byte 16 and the output count at 20, then one
// 32-byte record per tensor, inputs first. A network too short for that gives an empty layout,
// which the tests catch by asserting the number of inputs or outputs before indexing.
Layout ReadLayout(const std::vector<uint8_t>& net) {
  Layout layout;
  if (net.size() < 32) return layout;
  const uint32_t nin = U32(&net[16]), nout = U32(&net[20]);
  if (net.size() < 32 + 32 * size_t{nin + nout}) return layout;
  for (uint32_t i = 0; i < nin + nout; ++i) {
    // With one input and one output the records start at bytes 32 and 64, so the network must hold
    // at least 96 bytes. The corruption test below writes to these same offsets.
    const uint8_t* p = &net[32 + 32 * i];
    Record r = {{U32(p), U32(p + 4), U32(p + 8), U32(p + 12)}, U32(p + 16), U32(p + 20),
                F32(p + 24), static_cast<int32_t>(U32(p + 28))};
    (i < nin ? layout.inputs : layout.outputs).push_back(r);
  }
  return layout;
}

// Widening the first factor makes the whole product size_t arithmetic instead of 32-bit.
size_t Pixels(const Record& r) { return size_t{r.dims[0]} * r.dims[1] * r.dims[2]; }
// Padding is included, so this is the length to bind: 8 x 8 pixels of 16 bytes give 1024, however
// few channels the graph reads.
size_t Bytes(const Record& r) { return Pixels(r) * r.pixel; }

// Element c of pixel p as a float, through the record's encoding.
float Value(const Record& r, const uint8_t* bytes, size_t p, size_t c) {
  // Stepping by the pixel size, not by channels times element size, is what skips the padding.
  const uint8_t* at = bytes + p * r.pixel;
  if (r.type == 2) {
    float v;
    std::memcpy(&v, at + 4 * c, 4);
    return v;
  }
  // The cast to int16_t brings the sign back: bytes 00 80 join to 0x8000 and become -32768.
  const double q = r.type == 0 ? at[c] : static_cast<int16_t>(at[2 * c] | at[2 * c + 1] << 8);
  // Worked out in double and narrowed once at the end. Code 130 with zero 128 and scale 0.5 gives
  // 1.0.
  return static_cast<float>((q - r.zero) * static_cast<double>(r.scale));
}

// Declares a member pointer of the same name and exact type as the header's function, so the entry
// lists in the header drive both the members and their lookup.
#define LV_NEURON_MEMBER(name) decltype(&::name) name = nullptr;
// An entry the library lacks becomes null here without any report; ready() looks at only three of
// them.
#define LV_NEURON_RESOLVE(name) name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));

// Owns one dlopen reference to the library for the length of a test. The members hide the global
// functions of the same names, so lib.NeuronRuntime_x calls what dlsym found. Check ready() before
// anything else, and release every runtime before this object goes out of scope.
struct StandIn {
  StandIn() {
    // RTLD_LOCAL keeps the library's symbols out of global lookup, so they are reached through
    // this handle alone.
    handle = dlopen((std::string(LV_TESTLIB_DIR) + "/libneuron_runtime.7.so").c_str(),
                    RTLD_NOW | RTLD_LOCAL);
    // Leaves every pointer at its null default, which makes ready() false; the tests then print
    // dlerror() as the reason.
    if (handle == nullptr) return;
    LV_NEURON_ALWAYS_ENTRIES(LV_NEURON_RESOLVE)
    LV_NEURON_FIRST_ENTRIES(LV_NEURON_RESOLVE)
    const auto entry =
        reinterpret_cast<LvStandInControlEntry>(dlsym(handle, LV_STANDIN_CONTROL_ENTRY));
    const auto extra = reinterpret_cast<LvNeuronStandInControlEntry>(
        dlsym(handle, LV_NEURON_STANDIN_CONTROL_ENTRY));
    // The exported symbol is a function that returns the control table, so it takes a lookup and
    // then a call.
    control = entry != nullptr ? entry() : nullptr;
    neuron = extra != nullptr ? extra() : nullptr;
    // The tests expect exact counts, such as two setInput calls or four creates, so counters and
    // steering must start afresh even if the library stayed loaded since an earlier test.
    if (control != nullptr) control->reset();
    if (neuron != nullptr) neuron->reset();
  }
  ~StandIn() {
    // Both tables belong to the library, so the resets have to come before dlclose.
    if (control != nullptr) control->reset();
    if (neuron != nullptr) neuron->reset();
    if (handle != nullptr) dlclose(handle);
  }
  bool ready() const {
    // The null tests come first because the size test reads through the pointer. Comparing sizes
    // catches a library built with another shape of the control struct than this header.
    return control != nullptr && neuron != nullptr &&
           neuron->size == sizeof(LvNeuronStandInControl) && NeuronRuntime_create != nullptr &&
           NeuronRuntime_inferenceFenced != nullptr && NeuronRuntime_release != nullptr;
  }
  // A runtime with the network loaded, or null.
  void* Load(const std::vector<uint8_t>& net) {
    const NeuronCreateOptions options = {4, 1, 0, 1, 1, 0};
    void* runtime = nullptr;
    if (NeuronRuntime_create(&options, &runtime) != 0) return nullptr;
    if (NeuronRuntime_loadNetworkFromBuffer(runtime, net.data(), net.size()) != 0) {
      // A failed load still leaves a live handle from create, which would leak without this
      // release. On success the handle passes to the caller, who must release it.
      NeuronRuntime_release(runtime);
      return nullptr;
    }
    return runtime;
  }

  void* handle = nullptr;
  const LvStandInControl* control = nullptr;
  const LvNeuronStandInControl* neuron = nullptr;
  LV_NEURON_ALWAYS_ENTRIES(LV_NEURON_MEMBER)
  LV_NEURON_FIRST_ENTRIES(LV_NEURON_MEMBER)
};

// Buffers for every input and output of a network, inputs filled with seeded codes that
// stay inside each encoding (floats in [0, 1)).
struct Buffers {
  // Both lists run parallel to those of the Layout they were made from: index i here is record i
  // there.
  std::vector<std::vector<uint8_t>> inputs, outputs;
};

// The seed fixes the generator's sequence, so the same layout and seed give the same inputs on
// every run and a mismatch can be reproduced.
Buffers MakeBuffers(const Layout& layout, unsigned seed) {
  Buffers b;
  std::mt19937 random(seed);
  for (const Record& r : layout.inputs) {
    std::vector<uint8_t> bytes(Bytes(r), 0xEE);
    for (size_t p = 0; p < Pixels(r); ++p) {
      // c counts bytes over the whole pixel, padding included. Padding therefore holds random
      // codes too, and a runtime that took it for channel data would drift from the reference.
      for (uint32_t c = 0; c < r.pixel; ++c) {
        // Each wider element is written whole at its first byte; the remaining bytes of that
        // element match no branch and are passed over.
        if (r.type == 2 && c % 4 == 0) {
          const float v = static_cast<float>(random() % 1000) / 1000.0f;
          std::memcpy(&bytes[p * r.pixel + c], &v, 4);
        } else if (r.type == 1 && c % 2 == 0) {
          // As the sessions write a byte x: (x - 128) x 256.
          const int16_t q = static_cast<int16_t>((static_cast<int>(random() & 0xFF) - 128) * 256);
          // Low byte first. A drawn byte of 200 gives (200 - 128) * 256 = 18432, or 0x4800, stored
          // as 00 48; 0 and 255 give -32768 and 32512, so the value always fits.
          bytes[p * r.pixel + c] = static_cast<uint8_t>(q & 0xFF);
          bytes[p * r.pixel + c + 1] = static_cast<uint8_t>((q >> 8) & 0xFF);
        } else if (r.type == 0) {
          bytes[p * r.pixel + c] = static_cast<uint8_t>(random() & 0xFF);
        }
      }
    }
    b.inputs.push_back(bytes);
  }
  // 0xAB marks bytes nothing has written, which the padding check after an inference relies on.
  for (const Record& r : layout.outputs) b.outputs.emplace_back(Bytes(r), 0xAB);
  return b;
}

// cv::dnn's output 0 on the dequantised inputs (channel-last, graph channels first in each
// pixel).
cv::Mat Reference(const std::string& onnx, const Layout& layout, const Buffers& b,
                  const std::vector<int>& graphChannels) {
  cv::dnn::Net net = cv::dnn::readNetFromONNX(onnx);
  // An empty Mat has a total of 0, so the caller's element count assertion stops the test before
  // any pointer is read.
  if (net.empty()) return cv::Mat();
  std::vector<cv::String> names = net.getUnconnectedOutLayersNames();
  for (size_t i = 0; i < layout.inputs.size(); ++i) {
    const Record& r = layout.inputs[i];
    // The last dimension is the graph's own channel count, not the padded one in the record.
    const int dims[4] = {static_cast<int>(r.dims[0]), static_cast<int>(r.dims[1]),
                         static_cast<int>(r.dims[2]), graphChannels[i]};
    cv::Mat blob(4, dims, CV_32F);
    float* out = blob.ptr<float>();
    for (size_t p = 0; p < Pixels(r); ++p) {
      for (int c = 0; c < graphChannels[i]; ++c) {
        // The source moves by padded pixels while the blob is dense. With three channels in
        // 16-byte u8 pixels, pixel 1 channel 0 is read from byte 16 and written to float 3.
        out[p * graphChannels[i] + c] = Value(r, b.inputs[i].data(), p, c);
      }
    }
    // Several inputs are told apart by name, in0, in1 and so on, which must follow the order of
    // the records in the compiled network.
    net.setInput(blob, layout.inputs.size() == 1 ? "" : "in" + std::to_string(i));
  }
  // The deep copy keeps the result independent of the net, which is destroyed on return.
  return net.forward().clone();
}

// The channel counts are those of the ONNX graph. The compiled records may carry more because of
// padding, so the counts can't be taken from the layout.
struct NetworkCase {
  const char* file;
  std::vector<int> graphInputChannels;
  int graphOutputChannels;
};

TEST(LVNetNeuronStandInTest, SyntheticNetworksGiveOpenCvDnnOutputsWithinOneOutputStep) {
  StandIn lib;
  ASSERT_TRUE(lib.ready()) << dlerror();
  const std::vector<NetworkCase> cases = {
      {"u8_conv.nbg", {3}, 2},  {"i16_conv.nbg", {3}, 2},  {"f32_conv.nbg", {3}, 2},
      {"px16_conv.nbg", {3}, 2}, {"rgba_conv.nbg", {3}, 2}, {"pool_u8.nbg", {3}, 5},
      {"u8_conv_batch2.nbg", {3}, 2}, {"u8_two_channel.nbg", {2}, 2},
  };
  ASSERT_FALSE(cases.empty());
  for (const NetworkCase& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> net = ReadFile(FixturePath(c.file));
    const Layout layout = ReadLayout(net);
    ASSERT_EQ(layout.inputs.size(), 1u);
    ASSERT_EQ(layout.outputs.size(), 1u);
    void* runtime = lib.Load(net);
    ASSERT_NE(runtime, nullptr);
    Buffers b = MakeBuffers(layout, 11);
    const Record& out = layout.outputs[0];
    // The length is the padded buffer size, and -1 says there is no descriptor, so the address is
    // used.
    ASSERT_EQ(lib.NeuronRuntime_setInput(runtime, 0, b.inputs[0].data(), b.inputs[0].size(), -1),
              0);
    ASSERT_EQ(lib.NeuronRuntime_setOutput(runtime, 0, b.outputs[0].data(), b.outputs[0].size(),
                                          -1),
              0);
    ASSERT_EQ(lib.NeuronRuntime_inference(runtime), 0);
    const cv::Mat expected =
        Reference(FixturePath(c.file) + ".onnx", layout, b, c.graphInputChannels);
    // Guards the raw pointer reads below: for 8 x 8 pixels and two channels the reference must
    // hold exactly 128 floats.
    ASSERT_EQ(expected.total(), Pixels(out) * c.graphOutputChannels);
    // Rounding may land one code away from the reference, so quantised outputs get one scale step
    // plus a sliver for float error: a scale of 0.5 allows 0.50005. Float outputs have no step and
    // get a fixed absolute bound.
    const float tolerance = out.type == 2 ? 1e-5f : out.scale * 1.0001f;
    const float* want = expected.ptr<float>();
    // Only the largest difference is kept, so a bad network fails once with a telling number
    // instead of once per element.
    double worst = 0.0;
    for (size_t p = 0; p < Pixels(out); ++p) {
      for (int ch = 0; ch < c.graphOutputChannels; ++ch) {
        const float got = Value(out, b.outputs[0].data(), p, ch);
        worst = std::max(worst, std::fabs(static_cast<double>(got) -
                                          want[p * c.graphOutputChannels + ch]));
      }
      // Padding after the graph's channels is left alone.
      for (uint32_t byte = c.graphOutputChannels * (out.type == 0 ? 1 : out.type == 1 ? 2 : 4);
           byte < out.pixel; ++byte) {
        // Two graph channels make padding start at byte 2 for u8, 4 for i16 and 8 for f32. When
        // the pixel is no wider than that, the loop has nothing to check.
        EXPECT_EQ(b.outputs[0][p * out.pixel + byte], 0xAB);
      }
    }
    EXPECT_LE(worst, tolerance);
    // The stand-in records the buffers it ran on.
    ASSERT_EQ(lib.control->boundCount(), 2u);
    // Slot 1 is the output, after the input in slot 0. The count stays at two for every network
    // although nothing is reset in between, so it describes the latest run and does not add up.
    LvStandInBoundBuffer bound;
    ASSERT_EQ(lib.control->bound(1, &bound), 0);
    EXPECT_EQ(bound.data, b.outputs[0].data());
    EXPECT_EQ(bound.isOutput, 1);
    lib.NeuronRuntime_release(runtime);
  }
}

// A new memfd is empty, so it is sized before use; touching mapped pages beyond the end of a file
// raises SIGBUS. Returns -1 on failure, otherwise a descriptor the caller must close.
int Memfd(size_t size) {
  const int fd = memfd_create("neuron-test", MFD_CLOEXEC);
  if (fd >= 0 && ftruncate(fd, static_cast<off_t>(size)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(LVNetNeuronStandInTest, DescriptorsAreMappedAndReadOrWrittenInPlaceOfTheAddress) {
  StandIn lib;
  ASSERT_TRUE(lib.ready()) << dlerror();
  const std::vector<uint8_t> net = ReadFile(FixturePath("u8_conv.nbg"));
  const Layout layout = ReadLayout(net);
  ASSERT_EQ(layout.inputs.size(), 1u);
  void* runtime = lib.Load(net);
  ASSERT_NE(runtime, nullptr);
  Buffers b = MakeBuffers(layout, 5);
  const size_t inSize = b.inputs[0].size(), outSize = b.outputs[0].size();
  const int inFd = Memfd(inSize), outFd = Memfd(outSize);
  ASSERT_GE(inFd, 0);
  ASSERT_GE(outFd, 0);
  void* inMap = mmap(nullptr, inSize, PROT_READ | PROT_WRITE, MAP_SHARED, inFd, 0);
  void* outMap = mmap(nullptr, outSize, PROT_READ | PROT_WRITE, MAP_SHARED, outFd, 0);
  ASSERT_NE(inMap, MAP_FAILED);
  ASSERT_NE(outMap, MAP_FAILED);
  std::memcpy(inMap, b.inputs[0].data(), inSize);

  // The reference: the same input by address.
  std::vector<uint8_t> byAddress(outSize, 0);
  ASSERT_EQ(lib.NeuronRuntime_setInput(runtime, 0, b.inputs[0].data(), inSize, -1), 0);
  ASSERT_EQ(lib.NeuronRuntime_setOutput(runtime, 0, byAddress.data(), outSize, -1), 0);
  ASSERT_EQ(lib.NeuronRuntime_inference(runtime), 0);

  // By descriptor, with no address at all.
  ASSERT_EQ(lib.NeuronRuntime_setInput(runtime, 0, nullptr, inSize, inFd), 0);
  // Setting an index again replaces its binding, so this run no longer uses the addresses given
  // above.
  ASSERT_EQ(lib.NeuronRuntime_setOutput(runtime, 0, nullptr, outSize, outFd), 0);
  ASSERT_EQ(lib.NeuronRuntime_inference(runtime), 0);
  EXPECT_EQ(std::memcmp(outMap, byAddress.data(), outSize), 0);
  LvNeuronStandInSet set;
  // The first argument picks the side, 0 for inputs and 1 for outputs, and the second the index.
  // An index that was never set gives -1, as the query for input 1 shows below.
  ASSERT_EQ(lib.neuron->lastSet(0, 0, &set), 0);
  EXPECT_EQ(set.fd, inFd);
  EXPECT_EQ(set.mapped, 1);
  EXPECT_EQ(set.length, inSize);
  ASSERT_EQ(lib.neuron->lastSet(1, 0, &set), 0);
  EXPECT_EQ(set.fd, outFd);
  EXPECT_EQ(lib.neuron->lastSet(0, 1, &set), -1);
  // One call by address and one by descriptor. This has to come before the refusals, which call
  // the same entry again.
  EXPECT_EQ(lib.control->callCount("NeuronRuntime_setInput"), 2u);

  // Refusals: too short, a descriptor smaller than the length, no memory at all, no index.
  EXPECT_NE(lib.NeuronRuntime_setInput(runtime, 0, b.inputs[0].data(), inSize - 1, -1), 0);
  // The file holds inSize bytes, so a claim of twice that can't be backed by it.
  EXPECT_NE(lib.NeuronRuntime_setInput(runtime, 0, nullptr, inSize * 2, inFd), 0);
  EXPECT_NE(lib.NeuronRuntime_setInput(runtime, 0, nullptr, inSize, -1), 0);
  // A wrong index must return exactly 4, while the refusals above may return any nonzero status.
  EXPECT_EQ(lib.NeuronRuntime_setInput(runtime, 1, b.inputs[0].data(), inSize, -1), 4);
  EXPECT_EQ(lib.NeuronRuntime_setOutput(runtime, 1, byAddress.data(), outSize, -1), 4);
  // The runtime goes before the mappings and descriptors it was bound to.
  lib.NeuronRuntime_release(runtime);
  munmap(inMap, inSize);
  munmap(outMap, outSize);
  close(inFd);
  close(outFd);
}

TEST(LVNetNeuronStandInTest, SizesPaddedDimensionsOptionsAndQosAsTheNetworkAndCallerGaveThem) {
  StandIn lib;
  ASSERT_TRUE(lib.ready()) << dlerror();
  struct Query {
    const char* file;
    int inputs, outputs;
    uint32_t outDims[4];
    // Can exceed the product of the dimensions: output 0 of pitch16.nbg is 1 x 4 x 4 x 1 but has
    // 16 bytes per pixel, so its size is 256 and not 16.
    size_t outSize;  // of output 0
  };
  const std::vector<Query> cases = {
      {"pitch16.nbg", 2, 2, {1, 4, 4, 1}, 4 * 4 * 16},
      {"echo11.nbg", 11, 11, {1, 2, 2, 1}, 4},
      {"px16_conv.nbg", 1, 1, {1, 8, 8, 2}, 8 * 8 * 2},
  };
  ASSERT_FALSE(cases.empty());
  for (const Query& q : cases) {
    SCOPED_TRACE(q.file);
    void* runtime = lib.Load(ReadFile(FixturePath(q.file)));
    ASSERT_NE(runtime, nullptr);
    size_t size = 0;
    NeuronDims dims;
    for (int i = 0; i < q.inputs; ++i) {
      EXPECT_EQ(lib.NeuronRuntime_getInputSize(runtime, i, &size), 0);
      EXPECT_EQ(lib.NeuronRuntime_getInputPaddedDimensions(runtime, i, &dims), 0);
    }
    // Valid indices run from 0 to the count less one, so the count itself is the first that must
    // be refused.
    EXPECT_EQ(lib.NeuronRuntime_getInputSize(runtime, q.inputs, &size), NEURON_NO_SUCH_INDEX);
    EXPECT_EQ(lib.NeuronRuntime_getOutputSize(runtime, q.outputs, &size), NEURON_NO_SUCH_INDEX);
    EXPECT_EQ(lib.NeuronRuntime_getOutputPaddedDimensions(runtime, q.outputs, &dims),
              NEURON_NO_SUCH_INDEX);
    ASSERT_EQ(lib.NeuronRuntime_getOutputSize(runtime, 0, &size), 0);
    EXPECT_EQ(size, q.outSize);
    ASSERT_EQ(lib.NeuronRuntime_getOutputPaddedDimensions(runtime, 0, &dims), 0);
    // Copied into vectors because gtest then compares and prints the elements, where bare arrays
    // would be compared as pointers.
    EXPECT_EQ(std::vector<uint32_t>(dims.dims, dims.dims + 4),
              std::vector<uint32_t>(q.outDims, q.outDims + 4));
    // Starts false, so the check below passes only if the call really writes the flag.
    bool supported = false;
    EXPECT_EQ(lib.NeuronRuntime_isFenceSupported(runtime, &supported), 0);
    EXPECT_TRUE(supported);
    lib.NeuronRuntime_release(runtime);
  }
  // The 16-byte pixels of the padded input.
  void* runtime = lib.Load(ReadFile(FixturePath("px16_conv.nbg")));
  ASSERT_NE(runtime, nullptr);
  size_t size = 0;
  NeuronDims dims;
  ASSERT_EQ(lib.NeuronRuntime_getInputSize(runtime, 0, &size), 0);
  EXPECT_EQ(size, 8u * 8u * 16u);
  ASSERT_EQ(lib.NeuronRuntime_getInputPaddedDimensions(runtime, 0, &dims), 0);
  EXPECT_EQ(dims.dims[3], 16u);

  // Options and QoS records come back byte for byte, in call order.
  NeuronQoSOptions qos;
  // Clears any padding inside the struct as well, since the record is compared with memcmp further
  // down.
  std::memset(&qos, 0, sizeof(qos));
  qos.preference = 1;
  qos.priority = 2;
  qos.boost = 75;
  qos.powerOffDelay = 40;
  qos.profiledIndex = -1;
  EXPECT_EQ(lib.NeuronRuntime_setQoSOption(runtime, &qos), 0);
  ASSERT_EQ(lib.neuron->qosCount(), 1u);
  NeuronQoSOptions back;
  ASSERT_EQ(lib.neuron->qos(0, &back), 0);
  EXPECT_EQ(std::memcmp(&back, &qos, sizeof(qos)), 0);
  EXPECT_EQ(lib.neuron->qos(1, &back), -1);
  // Three creates from the query cases and one for px16_conv.nbg, so index 3 is the latest.
  ASSERT_EQ(lib.neuron->createCount(), 4u);
  NeuronCreateOptions options;
  ASSERT_EQ(lib.neuron->createOptions(3, &options), 0);
  const NeuronCreateOptions given = {4, 1, 0, 1, 1, 0};
  EXPECT_EQ(std::memcmp(&options, &given, sizeof(options)), 0);
  lib.NeuronRuntime_release(runtime);

  // Steering: a failing create makes no handle; queries without a network are refused.
  lib.control->failEntry("NeuronRuntime_create", 9, 0);
  void* none = nullptr;
  const NeuronCreateOptions plain = {4, 1, 0, 0, 0, 0};
  EXPECT_EQ(lib.NeuronRuntime_create(&plain, &none), 9);
  EXPECT_EQ(none, nullptr);
  // Lifts the forced failure; without it the next create would not be certain to succeed.
  lib.control->reset();
  ASSERT_EQ(lib.NeuronRuntime_create(&plain, &none), 0);
  EXPECT_NE(lib.NeuronRuntime_getInputSize(none, 0, &size), 0);
  EXPECT_NE(lib.NeuronRuntime_inference(none), 0);
  EXPECT_NE(lib.NeuronRuntime_loadNetworkFromFile(none, FixturePath("missing.nbg").c_str()), 0);
  // The same handle loads a good file after a failed attempt, so a refused load does not spoil the
  // runtime.
  EXPECT_EQ(lib.NeuronRuntime_loadNetworkFromFile(none, FixturePath("u8_conv.nbg").c_str()), 0);
  EXPECT_NE(lib.NeuronRuntime_inference(none), 0) << "nothing bound";
  lib.NeuronRuntime_release(none);
}

// The two parts shared by both fence record layouts, so the checks after the call need not care
// which one was filled.
struct FenceRun {
  int fd = -1;
  NeuronFenceCallback callback = nullptr;
};

TEST(LVNetNeuronStandInTest, FencesSignalNeverOrFailOnDemandInTheRecordOfTheMajor) {
  StandIn lib;
  ASSERT_TRUE(lib.ready()) << dlerror();
  const std::vector<uint8_t> net = ReadFile(FixturePath("u8_conv.nbg"));
  const Layout layout = ReadLayout(net);
  ASSERT_EQ(layout.outputs.size(), 1u);
  Buffers b = MakeBuffers(layout, 3);
  // Holds the result of a plain inference on the same input, which the fenced runs must reproduce.
  std::vector<uint8_t> synchronous(b.outputs[0].size());
  void* runtime = lib.Load(net);
  ASSERT_NE(runtime, nullptr);
  ASSERT_EQ(lib.NeuronRuntime_setInput(runtime, 0, b.inputs[0].data(), b.inputs[0].size(), -1),
            0);
  ASSERT_EQ(lib.NeuronRuntime_setOutput(runtime, 0, synchronous.data(), synchronous.size(), -1),
            0);
  ASSERT_EQ(lib.NeuronRuntime_inference(runtime), 0);
  // Only the output is rebound; the input set above stays in force for every fenced run below.
  ASSERT_EQ(lib.NeuronRuntime_setOutput(runtime, 0, b.outputs[0].data(), b.outputs[0].size(),
                                        -1),
            0);

  struct ModeCase {
    const char* what;
    int32_t mode;
    int major;
    short revents;  // what a poll of 300 ms sees (0: nothing)
  };
  const std::vector<ModeCase> cases = {
      {"signals, major 7", LV_NEURON_FENCE_SIGNALS, 7, POLLIN},
      {"signals, major 4", LV_NEURON_FENCE_SIGNALS, 4, POLLIN},
      {"never", LV_NEURON_FENCE_NEVER, 7, 0},
      {"error", LV_NEURON_FENCE_ERROR, 6, POLLERR},
  };
  ASSERT_FALSE(cases.empty());
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.what);
    lib.neuron->setFenceMode(c.mode);
    lib.control->setVersion(c.major, 0, 0, nullptr);
    // The delay keeps the work unfinished for a while after the call returns, so the poll has
    // something to wait for.
    lib.control->setExecutionDelayMs(c.mode == LV_NEURON_FENCE_SIGNALS ? 50 : 0);
    // Wipes the previous case's result, which would otherwise satisfy the comparison even if this
    // run wrote nothing.
    std::fill(b.outputs[0].begin(), b.outputs[0].end(), 0);
    NeuronFence4 record4 = {-1, nullptr};
    // The descriptor starts at -1 because 0 is a valid one; a record left unfilled then fails the
    // check on run.fd.
    NeuronFence record = {0, -1, nullptr};
    FenceRun run;
    if (c.major == 4) {
      ASSERT_EQ(lib.NeuronRuntime_inferenceFenced(runtime, &record4), 0);
      run = {static_cast<int>(record4.fd), record4.callback};
      EXPECT_EQ(record.fd, -1);
    } else {
      ASSERT_EQ(lib.NeuronRuntime_inferenceFenced(runtime, &record), 0);
      run = {static_cast<int>(record.fd), record.callback};
      EXPECT_EQ(record.word, 0u);
    }
    ASSERT_GE(run.fd, 0);
    ASSERT_NE(run.callback, nullptr);
    pollfd p = {run.fd, POLLIN, 0};
    // A signalling fence gets a generous 5 s limit and normally returns far sooner. The other
    // modes wait at most 300 ms, and a fence that never signals makes poll return 0.
    const int ready = poll(&p, 1, c.mode == LV_NEURON_FENCE_SIGNALS ? 5000 : 300);
    EXPECT_EQ(ready, c.revents == 0 ? 0 : 1);
    // POLLERR is reported without being asked for, so an error also counts as one ready
    // descriptor. The mask drops other bits, such as POLLHUP.
    EXPECT_EQ(p.revents & (POLLIN | POLLERR), c.revents);
    if (c.mode == LV_NEURON_FENCE_SIGNALS) {
      EXPECT_EQ(b.outputs[0], synchronous) << "the work is done once the fence signals";
    }
    const uint64_t before = lib.neuron->fenceCallbackCount();
    // The callback takes the address of the very record that was filled, so it has to be the one
    // matching the major version.
    void* address = c.major == 4 ? static_cast<void*>(&record4) : static_cast<void*>(&record);
    run.callback(address);
    EXPECT_EQ(lib.neuron->fenceCallbackCount(), before + 1);
    EXPECT_EQ(lib.neuron->lastFenceCallbackRecord(), address);
    // The descriptor belongs to the caller once the call succeeds, and the callback is run before
    // it is closed.
    close(run.fd);
    // A synchronous run first waits for the fenced work.
    ASSERT_EQ(lib.NeuronRuntime_inference(runtime), 0);
  }
  // A failing fenced inference leaves the record alone.
  lib.control->failEntry("NeuronRuntime_inferenceFenced", 13, 0);
  NeuronFence record = {0, -1, nullptr};
  EXPECT_EQ(lib.NeuronRuntime_inferenceFenced(runtime, &record), 13);
  EXPECT_EQ(record.fd, -1);
  lib.NeuronRuntime_release(runtime);
}

TEST(LVNetNeuronStandInTest, EveryCutAndCorruptionOfACompiledNetworkFailsItsLoad) {
  StandIn lib;
  ASSERT_TRUE(lib.ready()) << dlerror();
  const std::vector<uint8_t> net = ReadFile(FixturePath("u8_conv.nbg"));
  ASSERT_GT(net.size(), 64u);
  // Shows that the untouched network loads, so the failures below come from the cuts and changes
  // alone.
  void* whole = lib.Load(net);
  ASSERT_NE(whole, nullptr);
  lib.NeuronRuntime_release(whole);
  const NeuronCreateOptions options = {4, 1, 0, 1, 1, 0};
  // Covers every length from 0 to one byte short of the whole, each on a fresh runtime so that no
  // state carries over.
  for (size_t cut = 0; cut < net.size(); ++cut) {
    void* runtime = nullptr;
    ASSERT_EQ(lib.NeuronRuntime_create(&options, &runtime), 0);
    // A copy of exactly the cut length, so a read past it is seen by the sanitizers.
    std::vector<uint8_t> part(net.begin(), net.begin() + static_cast<long>(cut));
    EXPECT_NE(lib.NeuronRuntime_loadNetworkFromBuffer(runtime, cut ? part.data() : net.data(),
                                                      cut),
              0)
        << "cut at " << cut;
    lib.NeuronRuntime_release(runtime);
  }
  // One 32-bit word replaced at a byte offset, with the file length unchanged. Offsets from 32
  // fall in the input record and from 64 in the output record.
  struct Corruption {
    const char* what;
    size_t offset;
    uint32_t value;
  };
  const uint32_t graphSize = U32(&net[24]);
  // A quiet NaN. Every ordered comparison with it is false, so a test such as scale <= 0 alone
  // would let it through.
  const uint32_t nanBits = 0x7FC00000u;
  const std::vector<Corruption> cases = {
      {"lead word", 0, 0x314AFD1Bu},       {"second lead word", 4, 13},
      {"graph size one more", 24, graphSize + 1},
      {"graph size one less", 24, graphSize - 1},
      {"graph size high word", 28, 1},     {"no inputs", 16, 0},
      {"33 inputs", 16, 33},               {"two inputs for a graph of one", 16, 2},
      {"a zero padded dimension", 32 + 4, 0}, {"a zero channel dimension", 32 + 12, 0},
      {"too few channels for the graph", 32 + 12, 2},
      {"a pixel too small for the channels", 32 + 16, 2},
      {"no bytes per pixel", 32 + 16, 0},  {"element type 3", 32 + 20, 3},
      {"a zero scale", 32 + 24, 0},        {"a NaN scale", 32 + 24, nanBits},
      {"more than 2^31 bytes", 32, 0x08000000u}, {"2^32 - 1 outputs pixels", 32 + 32, 0xFFFFFFFFu},
      {"an output of other dims", 32 + 32 + 8, 9},
  };
  ASSERT_FALSE(cases.empty());
  for (const Corruption& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy each time, so every case differs from the good network in a single word.
    std::vector<uint8_t> bad = net;
    PutU32(&bad[c.offset], c.value);
    void* runtime = nullptr;
    ASSERT_EQ(lib.NeuronRuntime_create(&options, &runtime), 0);
    EXPECT_NE(lib.NeuronRuntime_loadNetworkFromBuffer(runtime, bad.data(), bad.size()), 0);
    lib.NeuronRuntime_release(runtime);
  }
}

// The packed models around the same networks: header, description block carrying the
// network's output encodings, the network itself byte for byte, and the stand-in loads it.
TEST(LVNetNeuronStandInTest, PackedModelsCarryTheNetworkAndItsOutputEncodings) {
  StandIn lib;
  ASSERT_TRUE(lib.ready()) << dlerror();
  struct PackedCase {
    const char* packed;
    const char* network;
    uint32_t layout;
    // Where the network starts in the package: 304 bytes in for layout 10100 and 32 more for
    // 10101.
    size_t networkOffset;
  };
  const std::vector<PackedCase> cases = {
      {"u8_conv_10100.pkg", "u8_conv.nbg", 10100, 304},
      {"u8_conv_10101.pkg", "u8_conv.nbg", 10101, 336},
      {"i16_conv_10100.pkg", "i16_conv.nbg", 10100, 304},
      {"rgba_conv_10100.pkg", "rgba_conv.nbg", 10100, 304},
  };
  ASSERT_FALSE(cases.empty());
  static const uint8_t kSignature[8] = {0xFF, 0xFA, 0xFF, 0xFB, 0xFF, 0xFC, 0xFF, 0xFD};
  for (const PackedCase& c : cases) {
    SCOPED_TRACE(c.packed);
    const std::vector<uint8_t> packed = ReadFile(FixturePath(c.packed));
    const std::vector<uint8_t> net = ReadFile(FixturePath(c.network));
    // Makes the header and block reads below stay inside the package.
    ASSERT_GT(packed.size(), c.networkOffset);
    ASSERT_FALSE(net.empty());
    EXPECT_EQ(std::memcmp(packed.data(), kSignature, 8), 0);
    EXPECT_EQ(U32(&packed[8]), 100400u);
    EXPECT_EQ(U32(&packed[12]), c.layout);
    // Integer division maps both 10100 and 10101 to 5050, so one value covers the two layouts.
    EXPECT_EQ(U32(&packed[12]) / 2, 5050u);
    EXPECT_EQ(U32(&packed[16]), net.size());
    EXPECT_EQ(U32(&packed[20]), 0u);
    EXPECT_EQ(packed.size(), c.networkOffset + net.size());
    EXPECT_TRUE(std::equal(net.begin(), net.end(), packed.begin() + c.networkOffset));
    for (size_t i = 24; i < c.networkOffset; ++i) {
      // Bytes 32 to 39 hold the two counts and 112 to 303 the output encodings. All else from 24
      // up to the network must be zero, including the extra 32 bytes of layout 10101.
      const bool described = (i >= 32 && i < 40) || (i >= 112 && i < 304);
      if (!described) {
        EXPECT_EQ(packed[i], 0) << "byte " << i;
      }
    }
    const uint8_t* block = &packed[32];
    EXPECT_EQ(U32(block), 1u);
    EXPECT_EQ(U32(block + 4), 1u);
    const Layout layout = ReadLayout(net);
    ASSERT_EQ(layout.outputs.size(), 1u);
    // Scales start at block + 80, which is byte 112 of the package, and zero points at block +
    // 208, byte 240.
    EXPECT_EQ(F32(block + 80), layout.outputs[0].scale);
    // The package stores the zero point as a float while the network stores it as an integer,
    // hence the cast.
    EXPECT_EQ(F32(block + 208), static_cast<float>(layout.outputs[0].zero));
    // The slot for a second output's scale, which must stay zero because these networks have one
    // output.
    EXPECT_EQ(F32(block + 84), 0.0f);
    void* runtime = nullptr;
    const NeuronCreateOptions options = {4, 1, 0, 1, 1, 0};
    ASSERT_EQ(lib.NeuronRuntime_create(&options, &runtime), 0);
    EXPECT_EQ(lib.NeuronRuntime_loadNetworkFromBuffer(runtime, &packed[c.networkOffset],
                                                      packed.size() - c.networkOffset),
              0);
    lib.NeuronRuntime_release(runtime);
    // The stand-in takes networks, not packages.
    ASSERT_EQ(lib.NeuronRuntime_create(&options, &runtime), 0);
    // The same bytes loaded above when the pointer skipped the header, so this refusal is due to
    // the package header in front.
    EXPECT_NE(lib.NeuronRuntime_loadNetworkFromBuffer(runtime, packed.data(), packed.size()), 0);
    lib.NeuronRuntime_release(runtime);
  }
}

}  // namespace

// The Neuron session of the runtime's first interface on the Neuron stand-in runtime. The
// runtime table loads once per process and the session's warnings are once per process, so
// every case runs in a fresh copy of the test binary (EXPECT_EXIT, "threadsafe") whose
// working folder is the test-library folder, where the table finds the stand-in as
// "./libneuron_runtime.7.so"; the dma-buf heap test library is opened first, so kind-7 Mats
// exist (MediaTek ION does not, so its fallbacks run). The synthetic networks are checked
// against cv::dnn on their channel-last graphs.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv_platform/StandInRuntime.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/time.h>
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
#include "lvnet/backends/neuron/NeuronImagePrep.h"
#include "lvnet/backends/neuron/NeuronRuntime.h"
#include "lvnet/backends/neuron/NeuronSession4.h"
#include "lvnet/core/Engine.h"
#include "lvnet/core/Mat.h"
#include "support/LogCapture.h"

namespace {

using namespace lvneurontest;

using LVNet::Mat;
using LVNet::NeuronSession4;
using LVNet::Tensor;

// Copying the bytes allows any offset, aligned or not, and reads the value in the machine's own
// byte order.
uint32_t U32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void PutU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void PutU64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// A tensor record of a compiled network, read here independently of the session.
struct Record {
  // In the order n, h, w, c, with the channel count as padded by the compiled network.
  uint32_t dims[4];
  uint32_t pixel;
  uint32_t type;  // 0 u8, 1 i16, 2 f32
  // A stored code stands for (code - zero) * scale.
  float scale;
  int32_t zero;
};

// The layout read here is a 32-byte header with the input count at 16 and the output count at 20,
// then 32 bytes per tensor, inputs first. With one input and one output the file needs at least 96
// bytes and the output's record starts at 64. A file too short for its counts gives an empty list.
std::vector<Record> Records(const std::vector<uint8_t>& net, bool outputs) {
  std::vector<Record> records;
  if (net.size() < 32) return records;
  const uint32_t nin = U32(&net[16]), nout = U32(&net[20]);
  if (net.size() < 32 + 32 * size_t{nin + nout}) return records;
  for (uint32_t i = outputs ? nin : 0; i < (outputs ? nin + nout : nin); ++i) {
    const uint8_t* p = &net[32 + 32 * i];
    Record r;
    std::memcpy(r.dims, p, 16);
    r.pixel = U32(p + 16);
    r.type = U32(p + 20);
    std::memcpy(&r.scale, p + 24, 4);
    std::memcpy(&r.zero, p + 28, 4);
    records.push_back(r);
  }
  return records;
}

// The network inside a packed model (or the file itself when it is not packed).
std::vector<uint8_t> NetworkOf(const std::vector<uint8_t>& file) {
  if (file.size() < 32 || U32(&file[0]) != 0xFBFFFAFFu) return file;
  // The layout code at offset 12 decides where the network starts: code 10101 has 32 bytes more in
  // front of it than the other packed layout, 336 against 304.
  const size_t offset = U32(&file[12]) == 10101 ? 336 : 304;
  return std::vector<uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(offset), file.end());
}

// Device 5 is the kind the session accepts, while 0 makes its loads fail with kErrorDevice. Mode 0
// takes the default quality-of-service record.
LVNet::EngineConfig NeuronConfig(int32_t device = 5, int32_t mode = 0) {
  LVNet::EngineConfig config;
  config.backendType = 11;
  config.device = device;
  config.performanceMode = mode;
  return config;
}

// ---- fresh processes ----------------------------------------------------------------------

// Runs body in a fresh process: with the stand-in (reporting `major` when it is not 0) when
// `withRuntime` is set, else in an empty folder where no runtime library is found.
template <typename Body>
void InFreshProcess(bool withRuntime, int major, Body body) {
  // In this style the child starts the test binary again and runs the test from its beginning up
  // to its own EXPECT_EXIT. Code in a test ahead of InFreshProcess therefore runs in the child as
  // well, and in a loop the child passes over the statements that are not its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Expectations that fail in the child are invisible to the parent, so the result travels as the
  // exit code: 0 for success, 1 for failed expectations, and 3 to 7 for a setup step that went
  // wrong.
  EXPECT_EXIT(
      {
        std::string folder;
        if (withRuntime) {
          folder = LV_TESTLIB_DIR;
          if (access((folder + "/libneuron_runtime.7.so").c_str(), R_OK) != 0) {
            std::fprintf(stderr, "no stand-in in %s\n", folder.c_str());
            _exit(3);
          }
          // The handle is never closed, so the heap library stays loaded for the whole life of the
          // child.
          if (dlopen((folder + "/libdmabufheap.so").c_str(), RTLD_NOW) == nullptr) _exit(6);
        } else {
          // The folder is new and empty, so the table's "./" names find nothing in it.
          char empty[] = "/tmp/lv_neuron4_none_XXXXXX";
          if (mkdtemp(empty) == nullptr) _exit(4);
          folder = empty;
        }
        if (chdir(folder.c_str()) != 0) _exit(5);
        if (withRuntime && major != 0) {
          LVNet::NeuronRuntime::instance();
          // RTLD_NOLOAD gives a handle only if the library is already in the process, so the
          // control entry is that of the copy the table opened. A null result ends the child with
          // 7.
          void* lib = dlopen("./libneuron_runtime.7.so", RTLD_NOW | RTLD_NOLOAD);
          const auto entry = lib != nullptr ? reinterpret_cast<LvStandInControlEntry>(
                                                  dlsym(lib, LV_STANDIN_CONTROL_ENTRY))
                                            : nullptr;
          if (entry == nullptr) _exit(7);
          entry()->setVersion(major, 2, 1, nullptr);
        }
        body();
        if (!withRuntime) rmdir(folder.c_str());
        PrintFailures();
        _exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Every entry point of the first interface the session calls, summed.
uint64_t RuntimeCalls() {
  // The list macro turns each entry into a lookup by its name, and the two fence entries are added
  // by hand. The sum is compared with 0 to show that a load gave up before it reached the runtime.
  uint64_t total = 0;
#define LV_NEURON_TEST_COUNT(name) total += Calls(#name);
  LV_NEURON_FIRST_ENTRIES(LV_NEURON_TEST_COUNT)
#undef LV_NEURON_TEST_COUNT
  return total + Calls("NeuronRuntime_isFenceSupported") + Calls("NeuronRuntime_inferenceFenced");
}

// Counts texts that are equal as a whole, so a test can tell a warning given once from one that
// was repeated.
size_t CountText(const lvtest::LogCapture& log, const std::string& text) {
  size_t n = 0;
  for (const std::string& t : log.Texts()) n += t == text ? 1 : 0;
  return n;
}

// A seeded 8-bit CPU image.
Mat SeededImage(int32_t rows, int32_t cols, LVNet::MatFormat format, unsigned seed,
                int32_t batch = 1) {
  Mat image(batch, rows, cols, format, LVNet::MEM_CPU);
  // The standard fixes the sequence of mt19937, so a seed gives the same image on every run and a
  // failing comparison can be repeated.
  std::mt19937 random(seed);
  for (int64_t i = 0; i < image.byteSize(); ++i) image.data()[i] = static_cast<uint8_t>(random());
  return image;
}

// cv::dnn's output of a one-input graph on v / 255 of an 8-bit image's first `channels`
// channels, channel last; the image's first item fills every batch item.
cv::Mat DnnReference(const std::string& onnx, const Mat& image, int32_t batch,
                     int32_t channels) {
  cv::dnn::Net net = cv::dnn::readNetFromONNX(onnx);
  if (net.empty()) return cv::Mat();
  const int32_t h = image.rows().count, w = image.cols().count;
  // The step from pixel to pixel comes from the image and not from `channels`. An RGBA image read
  // for a three-channel graph takes bytes 4p to 4p + 2 of pixel p and passes over the fourth.
  const int32_t pitch = image.channelDim().step;
  const int dims[4] = {batch, h, w, channels};
  cv::Mat blob(4, dims, CV_32F);
  float* out = blob.ptr<float>();
  // Each batch item receives the same pixels, which matches a session that spreads one image over
  // its batch.
  for (int32_t b = 0; b < batch; ++b) {
    for (int64_t p = 0; p < int64_t{h} * w; ++p) {
      for (int32_t c = 0; c < channels; ++c) {
        // In an 8-pixel-wide image with 3 channels, row 1, column 0, channel 1 of the first item
        // is p = 8 and lands at 8 * 3 + 1 = 25.
        out[(b * int64_t{h} * w + p) * channels + c] = image.data()[p * pitch + c] / 255.0f;
      }
    }
  }
  net.setInput(blob);
  // The copy keeps the result independent of the network, which is destroyed on return.
  return net.forward().clone();
}

// ---- the session's own arithmetic ---------------------------------------------------------

TEST(LVNetNeuronSession4Test, QoSRecordOfEveryModeCode) {
  struct Row {
    int32_t mode;
    uint32_t a, b, boost, d;
  };
  // The last digit picks the step. Digits 0 to 4 raise the boost from 0 to 100 by 25 with priority
  // 2 and delay 40; digits 5 to 9 do the same with priority 1 and delay 0. The 12xx codes set the
  // preference to 1, and the 10xx and 11xx codes agree. Codes outside the list, such as 0, 1210
  // and -3, get the record of 1007.
  const std::vector<Row> table = {
      {1000, 0, 2, 0, 40},  {1100, 0, 2, 0, 40},  {1001, 0, 2, 25, 40}, {1101, 0, 2, 25, 40},
      {1002, 0, 2, 50, 40}, {1102, 0, 2, 50, 40}, {1003, 0, 2, 75, 40}, {1103, 0, 2, 75, 40},
      {1004, 0, 2, 100, 40}, {1104, 0, 2, 100, 40}, {1005, 0, 1, 0, 0}, {1105, 0, 1, 0, 0},
      {1006, 0, 1, 25, 0},  {1106, 0, 1, 25, 0},  {1008, 0, 1, 75, 0},  {1108, 0, 1, 75, 0},
      {1, 0, 1, 100, 0},    {1009, 0, 1, 100, 0}, {1109, 0, 1, 100, 0}, {1200, 1, 2, 0, 40},
      {1201, 1, 2, 25, 40}, {1202, 1, 2, 50, 40}, {1203, 1, 2, 75, 40}, {1204, 1, 2, 100, 40},
      {2, 1, 1, 0, 0},      {1205, 1, 1, 0, 0},   {1206, 1, 1, 25, 0},  {1207, 1, 1, 50, 0},
      {1208, 1, 1, 75, 0},  {1209, 1, 1, 100, 0}, {1007, 0, 1, 50, 0},  {1107, 0, 1, 50, 0},
      {0, 0, 1, 50, 0},     {1210, 0, 1, 50, 0},  {-3, 0, 1, 50, 0},
  };
  ASSERT_FALSE(table.empty());
  InFreshProcess(true, 0, [&] {
    const LvNeuronStandInControl* neuron = Neuron();
    ASSERT_NE(neuron, nullptr);
    for (const Row& row : table) {
      SCOPED_TRACE(row.mode);
      // Initialisation applies the record of the creation record's mode code.
      NeuronSession4 session(NeuronConfig(5, row.mode));
      ASSERT_EQ(session.LoadModel(Fixture("u8_conv.nbg").c_str()), 0);
      // The count before initialisation is also the index of the record that initialisation adds,
      // and the one after it belongs to SetPerformanceMode.
      const size_t before = neuron->qosCount();
      ASSERT_EQ(session.InitWithSize(0, 0), 0);
      ASSERT_EQ(neuron->qosCount(), before + 1);
      NeuronQoSOptions got;
      ASSERT_EQ(neuron->qos(before, &got), 0);
      NeuronQoSOptions want;
      // The whole record is compared by its bytes, so fields not set here, and any padding, must
      // reach the runtime as zero.
      std::memset(&want, 0, sizeof(want));
      want.preference = row.a;
      want.priority = row.b;
      want.boost = static_cast<uint8_t>(row.boost);
      want.powerOffDelay = static_cast<uint16_t>(row.d);
      EXPECT_EQ(std::memcmp(&got, &want, sizeof(got)), 0);
      // The operation applies the mode it is given.
      ASSERT_EQ(session.SetPerformanceMode(row.mode), 0);
      // Setting the mode that is already in force still sends a record; if the session skipped it,
      // there would be nothing at this index.
      ASSERT_EQ(neuron->qos(before + 1, &got), 0);
      EXPECT_EQ(std::memcmp(&got, &want, sizeof(got)), 0);
    }
  });
}

TEST(LVNetNeuronSession4Test, OutputBatchPlacementAndNames) {
  struct Case {
    uint32_t dims[4];
    int32_t batch;
    int32_t placed[4];
  };
  // Dims and result are both in the order n, h, w, c. With dims 1,2,8,3 and batch 2, n is not the
  // batch but h is, so the 2 moves to n and h becomes 1, giving 2,1,8,3. The number of elements
  // stays the same in every row.
  const std::vector<Case> cases = {
      {{1, 8, 8, 3}, 1, {1, 8, 8, 3}},   // the batch where it belongs
      {{1, 2, 8, 3}, 2, {2, 1, 8, 3}},   // batch in the height
      {{1, 1, 2, 5}, 2, {2, 1, 1, 5}},   // in the width of a one-row output
      {{1, 1, 1, 2}, 2, {2, 1, 1, 1}},   // in the channels of a single pixel
      {{1, 1, 1, 7}, 2, {1, 1, 1, 7}},   // a single pixel of other channels
      {{2, 2, 4, 3}, 2, {2, 2, 4, 3}},   // n and h both the batch: nothing moves
      {{3, 1, 5, 3}, 2, {3, 1, 5, 3}},   // nothing fits
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    int32_t placed[4];
    NeuronSession4::PlaceBatch(c.dims, c.batch, placed);
    EXPECT_EQ(std::vector<int32_t>(placed, placed + 4),
              std::vector<int32_t>(c.placed, c.placed + 4))
        << c.dims[0] << "," << c.dims[1] << "," << c.dims[2] << "," << c.dims[3];
  }
  struct ShapeCase {
    uint32_t dims[4];
    int32_t batch;
    int32_t shape[4];  // n, c, h, w as given
  };
  // Dims come in as n, h, w, c and the shape goes out as n, c, h, w. An output one pixel wide is
  // folded: 1,5,1,4 becomes c 1, h 4, w 5. A channel count equal to a batch of 2 moves to n, so
  // 1,3,1,2 becomes 2,1,1,3.
  const std::vector<ShapeCase> shapes = {
      {{1, 8, 8, 3}, 1, {1, 3, 8, 8}},  {{1, 1, 1, 10}, 1, {1, 1, 1, 10}},
      {{1, 5, 1, 4}, 1, {1, 1, 4, 5}},  {{1, 1, 2, 3}, 2, {1, 3, 1, 2}},
      {{1, 4, 4, 2}, 2, {2, 1, 4, 4}},  {{1, 2, 1, 6}, 2, {1, 1, 6, 2}},
      {{1, 1, 1, 2}, 2, {2, 1, 1, 1}},  {{1, 3, 1, 2}, 2, {2, 1, 1, 3}},
      {{2, 8, 8, 3}, 2, {2, 3, 8, 8}},
  };
  ASSERT_FALSE(shapes.empty());
  for (const ShapeCase& c : shapes) {
    // This does not follow PlaceBatch in every case: for dims 1,1,2,3 and batch 2 the width keeps
    // its 2 and n stays 1.
    const LVNet::Shape4 got = NeuronSession4::ShapeOfDims(c.dims, c.batch);
    EXPECT_EQ((std::vector<int32_t>{got.n, got.c, got.h, got.w}),
              std::vector<int32_t>(c.shape, c.shape + 4))
        << c.dims[0] << "," << c.dims[1] << "," << c.dims[2] << "," << c.dims[3] << " B "
        << c.batch;
  }
  // A missing or empty name means the first output, which the output getters rely on.
  EXPECT_EQ(NeuronSession4::IndexOfName(nullptr), 0);
  EXPECT_EQ(NeuronSession4::IndexOfName(""), 0);
  EXPECT_EQ(NeuronSession4::IndexOfName("7"), 7);
  EXPECT_EQ(NeuronSession4::IndexOfName("12"), 12);
  // A number too large for an int must land past the ten output slots. If it wrapped round, it
  // could name a real output.
  EXPECT_GE(NeuronSession4::IndexOfName("99999999999999999999"), 10);
}

TEST(LVNetNeuronSession4Test, KernelsMatchTheirFormulas) {
  // 37 is no multiple of 4, 8 or 16, so a kernel that works in blocks of such a size also has a
  // remainder to finish.
  std::vector<uint8_t> bytes(37);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  // The lowest, highest and middle byte are planted, since the ends of the range and the sign
  // change are where a conversion goes wrong.
  bytes[5] = 0;
  bytes[6] = 255;
  bytes[7] = 128;
  std::vector<float> floats(bytes.size());
  std::vector<int16_t> codes(bytes.size());
  LVNet::NeuronNormalizeRow(bytes.data(), floats.data(), 37, 10.0f, 0.5f);
  LVNet::NeuronToInt16Row(bytes.data(), codes.data(), 37);
  for (size_t i = 0; i < bytes.size(); ++i) {
    EXPECT_FLOAT_EQ(floats[i], (bytes[i] - 10.0f) * 0.5f);
    // Byte 0 gives -32768, 128 gives 0 and 255 gives 32512, so the result always fits 16 bits.
    EXPECT_EQ(codes[i], (bytes[i] - 128) * 256);
  }
  std::vector<float> out(bytes.size());
  LVNet::NeuronDequantizeU8Row(bytes.data(), 1, out.data(), 37, 3.0f, 0.25f);
  for (size_t i = 0; i < bytes.size(); ++i) EXPECT_FLOAT_EQ(out[i], (bytes[i] - 3.0f) * 0.25f);
  // Starts at the second byte and takes every third one, as for one channel of interleaved pixels.
  // The last read is 1 + 3 * 11 = 34, inside the 37 bytes.
  LVNet::NeuronDequantizeU8Row(bytes.data() + 1, 3, out.data(), 12, 0.0f, 1.0f);
  for (size_t i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(out[i], bytes[1 + 3 * i]);
  // A zero point at the bottom of the 16-bit range shifts every code to zero or above: -32768
  // gives 0 and 32512 gives 65280 * 2 = 130560.
  LVNet::NeuronDequantizeS16Row(codes.data(), 1, out.data(), 37, -32768.0f, 2.0f);
  for (size_t i = 0; i < codes.size(); ++i) EXPECT_FLOAT_EQ(out[i], (codes[i] + 32768.0f) * 2.0f);
}

// ---- without a runtime --------------------------------------------------------------------

TEST(LVNetNeuronSession4Test, WithoutARuntimeEveryOperationAnswersNotLoaded) {
  InFreshProcess(false, 0, [] {
    // A runtime library found elsewhere on the machine would make the rest of the case
    // meaningless, so it stops here.
    ASSERT_FALSE(LVNet::NeuronRuntime::instance().isLoaded());
    NeuronSession4 session(NeuronConfig());
    const int notLoaded = NeuronSession4::kErrorNotLoaded;
    EXPECT_EQ(session.LoadModel(Fixture("u8_conv.nbg").c_str()), notLoaded);
    // The network is a valid one, so the error can only come from the absent runtime and not from
    // the bytes.
    const std::vector<uint8_t> net = ReadBytes(Fixture("u8_conv.nbg"));
    EXPECT_EQ(session.LoadModelFromMemory(net.data(), net.size()), notLoaded);
    EXPECT_EQ(session.InitWithSize(0, 0), notLoaded);
    EXPECT_EQ(session.BindInputs(), notLoaded);
    EXPECT_EQ(session.BindOutput("0", 0), notLoaded);
    const Mat image = SeededImage(8, 8, LVNet::MAT_RGB, 1);
    EXPECT_EQ(session.RunMat(image, nullptr, nullptr), notLoaded);
    EXPECT_EQ(session.InferMatAsync(image, nullptr, nullptr, false), notLoaded);
    EXPECT_EQ(session.RunImage(image.data(), LVNet::MAT_RGB, 8, 8), notLoaded);
    EXPECT_EQ(session.Wait(), notLoaded);
    // The synchronous form is used, because a background load would return 0 here and give its
    // error only later.
    EXPECT_EQ(session.LoadAndInit(Fixture("u8_conv.nbg").c_str(), true), notLoaded);
    EXPECT_EQ(session.SetPerformanceMode(1001), notLoaded);
    // These calls have no error code to return, so they must give their empty values instead.
    EXPECT_EQ(session.GetOutputCount(), 0);
    EXPECT_STREQ(session.GetOutputName(0), "");
    EXPECT_FALSE(session.SupportsDevice(5));
    // Filled beforehand, so an empty result proves that the call wrote the terminator and did not
    // simply leave the buffer alone.
    char version[200] = "unchanged";
    session.GetVersionText(version);
    EXPECT_STREQ(version, "");
    EXPECT_TRUE(session.GetOutputTensor("0").empty());
    EXPECT_TRUE(session.GetOutputMat("0", nullptr, nullptr).empty());
    EXPECT_EQ(session.GetOutputDesc("0").data, nullptr);
    EXPECT_TRUE(session.IsQuantizedInput());
  });
}

// ---- loading ------------------------------------------------------------------------------

TEST(LVNetNeuronSession4Test, FilesAreRecognisedByTheirFirstBytes) {
  InFreshProcess(true, 0, [] {
    const std::vector<uint8_t> packed = ReadBytes(Fixture("u8_conv_10100.pkg"));
    ASSERT_GT(packed.size(), 304u);
    std::vector<uint8_t> wrongLayout = packed;
    // Offset 12 holds the layout code. The signature stays intact, so this file tests an unknown
    // code and nothing else.
    PutU32(&wrongLayout[12], 10102);
    // One byte less than the 32-byte header, the longest file that must not be read as packed.
    std::vector<uint8_t> shortFile(packed.begin(), packed.begin() + 31);
    const std::string dir = std::string(LV_VENDOR_FIXTURE_DIR) + "/neuron";
    char tmp[] = "/tmp/lv_neuron4_files_XXXXXX";
    ASSERT_NE(mkdtemp(tmp), nullptr);
    const std::string folder = tmp;
    ASSERT_TRUE(WriteBytes(folder + "/short", shortFile));
    ASSERT_TRUE(WriteBytes(folder + "/10102", wrongLayout));

    struct Case {
      std::string path;
      int result;
      // A file not recognised as packed is handed to the runtime by its path; a packed one is
      // handed over from memory, because its network begins only after the header and the block.
      uint64_t byPath, byBuffer;  // the two loads' calls
      bool packed;
    };
    const std::vector<Case> cases = {
        {Fixture("u8_conv.nbg"), 0, 1, 0, false},           // no signature: by path
        {folder + "/short", NeuronSession4::kErrorLoad, 1, 0, false},  // under 32 bytes
        {Fixture("u8_conv_10100.pkg"), 0, 0, 1, true},
        {Fixture("u8_conv_10101.pkg"), 0, 0, 1, true},      // 32 bytes skipped
        {folder + "/10102", NeuronSession4::kErrorLoad, 1, 0, false},  // not a packed code
    };
    ASSERT_FALSE(cases.empty());
    const LvStandInControl* control = Control();
    ASSERT_NE(control, nullptr);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.path);
      // Clears the call counts, so the numbers below belong to this one load.
      control->reset();
      NeuronSession4 session(NeuronConfig());
      EXPECT_EQ(session.LoadModel(c.path.c_str()), c.result);
      EXPECT_EQ(Calls("NeuronRuntime_loadNetworkFromFile"), c.byPath);
      EXPECT_EQ(Calls("NeuronRuntime_loadNetworkFromBuffer"), c.byBuffer);
      // A refused model has no outputs to look at, so only the error and the calls are checked for
      // it.
      if (c.result != 0) continue;
      ASSERT_EQ(session.InitWithSize(0, 0), 0);
      float zero = 0.0f, scale = 0.0f;
      EXPECT_FALSE(session.GetOutputMat("0", &zero, &scale).empty());
      // NaN marks quantisation values that are not known: a raw network gives none, while a packed
      // model brings them in its block.
      EXPECT_EQ(std::isnan(zero), !c.packed);
      EXPECT_EQ(std::isnan(scale), !c.packed);
      EXPECT_GT(session.GetLoadTime(), 0.0f);
    }
    unlink((folder + "/short").c_str());
    unlink((folder + "/10102").c_str());
    rmdir(folder.c_str());

    // A second load releases the first handle; destruction the last one.
    control->reset();
    {
      // The inner scope ends the session before the last count, so its destructor's release is
      // included.
      NeuronSession4 twice(NeuronConfig());
      ASSERT_EQ(twice.LoadModel(Fixture("u8_conv.nbg").c_str()), 0);
      ASSERT_EQ(twice.LoadModel(Fixture("u8_conv_10100.pkg").c_str()), 0);
      // One release so far, for the handle that the second load replaced; the second handle must
      // still work for the run below.
      EXPECT_EQ(Calls("NeuronRuntime_release"), 1u);
      ASSERT_EQ(twice.InitWithSize(0, 0), 0);
      const Mat image = SeededImage(8, 8, LVNet::MAT_RGB, 12);
      EXPECT_EQ(twice.RunMat(image, nullptr, nullptr), 0);
    }
    EXPECT_EQ(Calls("NeuronRuntime_release"), 2u);

    // The device kind, a file that does not open.
    NeuronSession4 cpu(NeuronConfig(0));
    // The device kind is checked in both ways of loading, with a model that would otherwise load.
    EXPECT_EQ(cpu.LoadModel(Fixture("u8_conv.nbg").c_str()), NeuronSession4::kErrorDevice);
    std::vector<uint8_t> net = ReadBytes(Fixture("u8_conv.nbg"));
    EXPECT_EQ(cpu.LoadModelFromMemory(net.data(), net.size()), NeuronSession4::kErrorDevice);
    NeuronSession4 session(NeuronConfig());
    EXPECT_EQ(session.LoadModel((dir + "/missing.nbg").c_str()), NeuronSession4::kErrorOpen);
    // A null path gets the same answer as a file that can't be opened.
    EXPECT_EQ(session.LoadModel(nullptr), NeuronSession4::kErrorOpen);
  });
}

TEST(LVNetNeuronSession4Test, MemoryLoadsTakeTheBlockFlagsAndOffsets) {
  InFreshProcess(true, 0, [] {
    const LvStandInControl* control = Control();
    const LvNeuronStandInControl* neuron = Neuron();
    ASSERT_NE(control, nullptr);
    ASSERT_NE(neuron, nullptr);
    struct Case {
      const char* file;
      uint32_t flag0, flag1;  // written into the block; raw bytes take the probe's (none)
      int result;
      // A packed model carries its flags in the block, so the runtime is not asked about fences; a
      // raw one costs one query.
      uint64_t fenceQueries;
    };
    const std::vector<Case> cases = {
        {"u8_conv_10100.pkg", 1, 0, 0, 0},
        {"u8_conv_10101.pkg", 0, 1, 0, 0},
        {"u8_conv.nbg", 0, 0, 0, 1},
    };
    ASSERT_FALSE(cases.empty());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.file);
      control->reset();
      neuron->reset();
      std::vector<uint8_t> bytes = ReadBytes(Fixture(c.file));
      const bool packed = U32(&bytes[0]) == 0xFBFFFAFFu;
      if (packed) {
        // The block begins right after the 32-byte header, so its two flags lie at 32 and 36. Only
        // this copy of the file is changed.
        PutU32(&bytes[32], c.flag0);
        PutU32(&bytes[36], c.flag1);
      }
      NeuronSession4 session(NeuronConfig());
      ASSERT_EQ(session.LoadModelFromMemory(bytes.data(), bytes.size()), c.result);
      EXPECT_EQ(Calls("NeuronRuntime_isFenceSupported"), c.fenceQueries);
      ASSERT_EQ(neuron->createCount(), 1u);
      NeuronCreateOptions options;
      ASSERT_EQ(neuron->createOptions(0, &options), 0);
      EXPECT_EQ(options.device, 4u);
      EXPECT_EQ(options.coreOption, 1u);
      EXPECT_EQ(options.cpuThreads, 0u);
      // The flags must arrive one by one: the first case sets only the input flag and the second
      // only the output flag, so a swap would show.
      EXPECT_EQ(options.keepInputLayout, c.flag0);
      EXPECT_EQ(options.keepOutputLayout, c.flag1);
      ASSERT_EQ(session.InitWithSize(0, 0), 0);
      float zero = 0.0f, scale = 0.0f;
      // A null name stands for output 0.
      session.GetOutputMat(nullptr, &zero, &scale);
      EXPECT_EQ(std::isnan(scale), !packed);
      if (packed) {
        // The block's output 0: the zero point negated, the scale as it is.
        float blockScale = 0.0f, blockZero = 0.0f;
        // Offsets 80 and 208 count from the start of the block, which puts the scale at byte 112
        // of the file and the zero point at 240.
        std::memcpy(&blockScale, &bytes[32 + 80], 4);
        std::memcpy(&blockZero, &bytes[32 + 208], 4);
        // Exact comparison is right here, because copying a float or changing its sign does not
        // round.
        EXPECT_EQ(scale, blockScale);
        EXPECT_EQ(zero, -blockZero);
      }
    }
    // A packed 16-bit output: its zero point is not 0.
    const std::vector<uint8_t> wide = ReadBytes(Fixture("i16_conv_10100.pkg"));
    float blockZero = 0.0f;
    std::memcpy(&blockZero, &wide[32 + 208], 4);
    // With a stored 0 a forgotten negation would go unnoticed, since 0 equals -0.
    ASSERT_NE(blockZero, 0.0f);
    NeuronSession4 wideSession(NeuronConfig());
    ASSERT_EQ(wideSession.LoadModelFromMemory(wide.data(), wide.size()), 0);
    ASSERT_EQ(wideSession.InitWithSize(0, 0), 0);
    float zero = 0.0f;
    EXPECT_FALSE(wideSession.GetOutputMat("0", &zero, nullptr).empty());
    EXPECT_EQ(zero, -blockZero);
    // A packed model the runtime refuses: -5.
    std::vector<uint8_t> bad = ReadBytes(Fixture("u8_conv_10100.pkg"));
    // Byte 304 is the first byte of the network in this layout. The header and its size stay
    // correct, so the load gets past the session's own checks and it is the runtime that refuses,
    // with a different error from that of a cut file.
    bad[304] ^= 0xFF;
    NeuronSession4 session(NeuronConfig());
    EXPECT_EQ(session.LoadModelFromMemory(bad.data(), bad.size()), NeuronSession4::kErrorInitSize);
    // Memory under 32 bytes is raw: the runtime gets it and refuses it.
    control->reset();
    EXPECT_EQ(session.LoadModelFromMemory(bad.data(), 31), NeuronSession4::kErrorLoad);
    // The count is taken from the reset above: the 31 bytes did reach the runtime.
    EXPECT_EQ(Calls("NeuronRuntime_loadNetworkFromBuffer"), 1u);
    EXPECT_EQ(session.LoadModelFromMemory(nullptr, 100), NeuronSession4::kErrorLoad);
  });
}

TEST(LVNetNeuronSession4Test, EveryCutAndOverstatedSizeFailsBeforeTheRuntime) {
  InFreshProcess(true, 0, [] {
    const LvStandInControl* control = Control();
    ASSERT_NE(control, nullptr);
    char tmp[] = "/tmp/lv_neuron4_cuts_XXXXXX";
    ASSERT_NE(mkdtemp(tmp), nullptr);
    const std::string path = std::string(tmp) + "/model";
    for (const char* file : {"u8_conv_10100.pkg", "u8_conv_10101.pkg"}) {
      SCOPED_TRACE(file);
      const std::vector<uint8_t> whole = ReadBytes(Fixture(file));
      // Longer than the larger of the two offsets, so each layout has a header, a block and some
      // network to cut.
      ASSERT_GT(whole.size(), 336u);
      std::vector<std::vector<uint8_t>> variants;
      // Every length from nothing to one byte short is tried, which puts a cut inside each field
      // and on each boundary.
      for (size_t cut = 0; cut < whole.size(); ++cut) {
        variants.emplace_back(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
      }
      // Offset 16 holds the network's size in 8 bytes. These values catch a bounds check that
      // overflows: 304 plus the largest 64-bit number wraps to 303, which would seem to fit the
      // file, and a size of 2^63 turns negative when read as signed.
      for (uint64_t size : {uint64_t{1} << 63, ~uint64_t{0}, uint64_t{1} << 40}) {
        std::vector<uint8_t> corrupt = whole;
        PutU64(&corrupt[16], size);
        variants.push_back(corrupt);
      }
      std::vector<uint8_t> oneMore = whole;
      // The true size plus one, the smallest overstatement there is.
      PutU64(&oneMore[16], whole.size() - (U32(&whole[12]) == 10101 ? 336 : 304) + 1);
      variants.push_back(oneMore);
      ASSERT_FALSE(variants.empty());
      for (const std::vector<uint8_t>& bytes : variants) {
        SCOPED_TRACE(bytes.size());
        // Anything shorter than the header counts as raw and does go to the runtime, which refuses
        // it; the check for no calls therefore applies only from 32 bytes on.
        const bool packedHeader = bytes.size() >= 32;
        for (bool fromFile : {true, false}) {
          control->reset();
          NeuronSession4 session(NeuronConfig());
          int result = 0;
          if (fromFile) {
            ASSERT_TRUE(WriteBytes(path, bytes));
            result = session.LoadModel(path.c_str());
          } else {
            // A copy of its own size, so a read past the end shows under the sanitizers.
            std::vector<uint8_t> copy(bytes);
            // An empty vector may return any pointer from data(), so the cut of length 0 is passed
            // as null with size 0.
            result = session.LoadModelFromMemory(copy.empty() ? nullptr : copy.data(), copy.size());
          }
          // Both ways of loading must give the same error for the same bytes.
          EXPECT_EQ(result, NeuronSession4::kErrorLoad) << (fromFile ? "file" : "memory");
          // A packed header that promises more than is there reaches no runtime entry.
          if (packedHeader) {
            EXPECT_EQ(RuntimeCalls(), 0u) << (fromFile ? "file" : "memory");
          }
        }
      }
    }
    unlink(path.c_str());
    rmdir(tmp);
  });
}

// ---- initialisation -----------------------------------------------------------------------

TEST(LVNetNeuronSession4Test, InitialisationSizesCountsAndGeometry) {
  InFreshProcess(true, 0, [] {
    struct SizeCase {
      int32_t width, height;
      int result;
    };
    // A zero in either place is accepted whatever the other number is, and any other pair is
    // refused for this model. For 65536 x 65536 the product is 2^32, which is 0 in 32 bits and
    // would pass for "no size given" if it were computed that way.
    const std::vector<SizeCase> sizes = {
        {0, 0, 0}, {3, 0, 0}, {0, 5, 0}, {2, 2, -5}, {-1, 1, -5}, {65536, 65536, -5}};
    ASSERT_FALSE(sizes.empty());
    for (const SizeCase& c : sizes) {
      // Each size gets a new session, so a refused initialisation can't affect the next case.
      NeuronSession4 session(NeuronConfig());
      ASSERT_EQ(session.LoadModel(Fixture("u8_conv.nbg").c_str()), 0);
      EXPECT_EQ(session.InitWithSize(c.width, c.height), c.result) << c.width << "x" << c.height;
    }

    // Geometry from input 0's padded dims; counting resumes from the current counts.
    const LvStandInControl* control = Control();
    control->reset();
    NeuronSession4 session(NeuronConfig());
    ASSERT_EQ(session.LoadModel(Fixture("px16_conv.nbg").c_str()), 0);
    ASSERT_EQ(session.InitWithSize(0, 0), 0);
    EXPECT_EQ(session.GetInputBatch(), 1);
    EXPECT_EQ(session.GetInputHeight(), 8);
    EXPECT_EQ(session.GetInputWidth(), 8);
    // The padded count of 16, although the graph behind this network takes 3 channels.
    EXPECT_EQ(session.GetInputChannels(), 16);
    EXPECT_EQ(session.GetOutputCount(), 1);
    // Counting asks indexes 0 and 1, the buffer index 0.
    EXPECT_EQ(Calls("NeuronRuntime_getInputSize"), 3u);
    ASSERT_EQ(session.InitWithSize(0, 0), 0);
    // The first initialisation left a count of 1, so this one asks only index 1 for the count and
    // index 0 for the buffer: 3 + 2 = 5.
    EXPECT_EQ(Calls("NeuronRuntime_getInputSize"), 5u);
    EXPECT_EQ(session.GetOutputCount(), 1);

    // Eleven inputs and outputs count as ten.
    NeuronSession4 eleven(NeuronConfig());
    ASSERT_EQ(eleven.LoadModel(Fixture("echo11.nbg").c_str()), 0);
    ASSERT_EQ(eleven.InitWithSize(0, 0), 0);
    // The session holds ten slots, so index 9 is the last output that can be read and "10" is
    // answered as unknown.
    EXPECT_EQ(eleven.GetOutputCount(), 10);
    EXPECT_STREQ(eleven.GetOutputName(7), "7");
    EXPECT_FALSE(eleven.GetOutputMat("7", nullptr, nullptr).empty());
    EXPECT_EQ(eleven.GetOutputDesc("9").n, 1);
    EXPECT_EQ(eleven.GetOutputDesc("10").data, nullptr);

    // A failing size query.
    control->failEntry("NeuronRuntime_getInputSize", 9, 0);
    NeuronSession4 failing(NeuronConfig());
    ASSERT_EQ(failing.LoadModel(Fixture("u8_conv.nbg").c_str()), 0);
    // If the very first size query fails, no input is counted, and initialisation must report that
    // instead of going on with none.
    EXPECT_EQ(failing.InitWithSize(0, 0), NeuronSession4::kErrorQuery);
    control->reset();
    // The input side works here and only the output's dimensions fail, which has an error code of
    // its own.
    control->failEntry("NeuronRuntime_getOutputPaddedDimensions", 9, 0);
    NeuronSession4 noOutput(NeuronConfig());
    ASSERT_EQ(noOutput.LoadModel(Fixture("u8_conv.nbg").c_str()), 0);
    EXPECT_EQ(noOutput.InitWithSize(0, 0), NeuronSession4::kErrorOutput);
    control->reset();

    // BindInputs sets the geometry without a buffer for input 0.
    NeuronSession4 bound(NeuronConfig());
    ASSERT_EQ(bound.LoadModel(Fixture("rgba_conv.nbg").c_str()), 0);
    // Called in place of InitWithSize; the geometry and the output count must be there all the
    // same.
    ASSERT_EQ(bound.BindInputs(), 0);
    EXPECT_EQ(bound.GetInputChannels(), 4);
    EXPECT_EQ(bound.GetOutputCount(), 1);
  });
}

// ---- outputs ------------------------------------------------------------------------------

TEST(LVNetNeuronSession4Test, OutputNamesIndexesAndPitch) {
  InFreshProcess(true, 0, [] {
    // Opened ahead of the session, so no text it logs is missed.
    lvtest::LogCapture log;
    NeuronSession4 session(NeuronConfig());
    ASSERT_EQ(session.LoadModel(Fixture("pitch16.nbg").c_str()), 0);
    ASSERT_EQ(session.InitWithSize(0, 0), 0);
    ASSERT_EQ(session.GetOutputCount(), 2);
    // Names are checked against the ten slots and not against the outputs in use: index 9 has a
    // name although the network has two outputs.
    EXPECT_STREQ(session.GetOutputName(9), "9");
    EXPECT_STREQ(session.GetOutputName(10), "");
    EXPECT_STREQ(session.GetOutputName(-1), "");
    const Mat image = SeededImage(4, 4, LVNet::MAT_GRAY, 5);
    ASSERT_EQ(session.RunMat(image, nullptr, nullptr), 0);

    // Output 0: one channel in 16-byte pixels gives the first byte of each pixel.
    for (const char* name : {static_cast<const char*>(nullptr), "", "0"}) {
      const LVNet::OutputBlob blob = session.GetOutputDesc(name);
      EXPECT_EQ(blob.n, 1);
      EXPECT_EQ(blob.c, 1);
      EXPECT_EQ(blob.h, 4);
      EXPECT_EQ(blob.w, 4);
      ASSERT_NE(blob.data, nullptr);
      // Value i comes from byte 16 * i of the output buffer, so pixel 3 is read at byte 48 and the
      // 15 bytes after each value are skipped.
      for (int i = 0; i < 16; ++i) EXPECT_EQ(blob.data[i], image.data()[i]) << i;
    }
    const Tensor tensor = session.GetOutputTensor("0");
    ASSERT_EQ(tensor.count(), 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(tensor.data()[i], image.data()[i]);

    // Output 1: three channels in 16-byte pixels are not read into the record.
    EXPECT_FALSE(log.Contains("getOutput can't support"));
    session.GetOutputDesc("1");
    EXPECT_EQ(CountText(log, "getOutput can't support org_c = 3, c_ = 16"), 1u);
    // 4 * 4 pixels of 3 channels. The tensor leaves out the 13 padding bytes of each pixel,
    // although the record for this output can't be filled.
    EXPECT_EQ(session.GetOutputTensor("1").count(), 48);

    // Past the count: the zero record, an empty tensor, an empty Mat.
    const LVNet::OutputBlob none = session.GetOutputDesc("2");
    EXPECT_EQ(none.n, 0);
    EXPECT_EQ(none.data, nullptr);
    EXPECT_TRUE(session.GetOutputTensor("2").empty());
    EXPECT_TRUE(session.GetOutputMat("2", nullptr, nullptr).empty());
    // A negative index must be refused and not taken as output 0 or as a position before the first
    // slot.
    EXPECT_TRUE(session.GetOutputTensor("-1").empty());

    // A raw network's Mat carries no quantisation.
    float zero = 0.0f, scale = 0.0f;
    ASSERT_FALSE(session.GetOutputMat("1", &zero, &scale).empty());
    uint32_t bits = 0;
    // NaN is not equal to itself, so the bits are compared; this also fixes which NaN callers
    // receive.
    std::memcpy(&bits, &zero, 4);
    EXPECT_EQ(bits, 0x7FC00000u);
    std::memcpy(&bits, &scale, 4);
    EXPECT_EQ(bits, 0x7FC00000u);

    // Output dims (n, c, h, w) of the padded (n, h, w, c).
    const LVNet::Shape4 dims = session.GetOutputDims(1);
    EXPECT_EQ(dims.n, 1);
    EXPECT_EQ(dims.c, 3);
    EXPECT_EQ(dims.h, 4);
    EXPECT_EQ(dims.w, 4);
    EXPECT_EQ(session.GetOutputDims(2).n, 0);
    Control()->failEntry("NeuronRuntime_getOutputPaddedDimensions", 3, 0);
    // The dimensions are asked from the runtime on each call, so a failure after initialisation
    // still shows, as a zero shape.
    EXPECT_EQ(session.GetOutputDims(1).n, 0);
    EXPECT_EQ(CountText(log, "1 NeuronRuntime_getOutputPaddedDimensions failed!"), 1u);
    Control()->reset();

    EXPECT_TRUE(session.SupportsDevice(5));
    EXPECT_FALSE(session.SupportsDevice(0));
    EXPECT_TRUE(session.IsQuantizedInput());
  });
}

TEST(LVNetNeuronSession4Test, VersionTextAndFenceLayoutFollowTheMajor) {
  // The table lives as long as its process, so each major needs a child of its own.
  for (int major : {4, 7}) {
    SCOPED_TRACE(major);
    InFreshProcess(true, major, [major] {
      NeuronSession4 session(NeuronConfig());
      char version[200];
      session.GetVersionText(version);
      EXPECT_EQ(std::string(version), "version: " + std::to_string(major) + ".2.1");
      ASSERT_EQ(session.LoadModel(Fixture("u8_conv.nbg").c_str()), 0);
      ASSERT_EQ(session.InitWithSize(0, 0), 0);
      const Mat image = SeededImage(8, 8, LVNet::MAT_RGB, 9);
      ASSERT_EQ(session.RunMat(image, nullptr, nullptr), 0);
      const Tensor sync = session.GetOutputTensor("0");
      // The values are copied out before the next run fills the output again.
      const std::vector<float> want(sync.data(), sync.data() + sync.count());
      const LvNeuronStandInControl* neuron = Neuron();
      ASSERT_NE(neuron, nullptr);
      // The record the runtime filled is read at the offsets of its major.
      ASSERT_EQ(session.InferMatAsync(image, nullptr, nullptr, false), 0);
      EXPECT_EQ(session.Wait(), 0);
      // The completion callback belongs to the wait: one run that is waited for gives exactly one
      // callback.
      EXPECT_EQ(neuron->fenceCallbackCount(), 1u);
      const Tensor async = session.GetOutputTensor("0");
      EXPECT_EQ(std::vector<float>(async.data(), async.data() + async.count()), want);
      // Nothing is pending any more.
      EXPECT_EQ(session.Wait(), 0);
      EXPECT_EQ(neuron->fenceCallbackCount(), 1u);

      // A second run before a wait fills the record anew; one wait collects it.
      ASSERT_EQ(session.InferMatAsync(image, nullptr, nullptr, false), 0);
      // No callback has happened since the first wait, so this is still the record that wait used.
      // Finding the same address after the next wait shows that the session reuses one record and
      // does not make a new one per run.
      const void* first = neuron->lastFenceCallbackRecord();
      ASSERT_EQ(session.InferMatAsync(image, nullptr, nullptr, false), 0);
      EXPECT_EQ(session.Wait(), 0);
      // Two runs and one wait add a single callback, so the count goes from 1 to 2 and not to 3.
      EXPECT_EQ(neuron->fenceCallbackCount(), 2u);
      EXPECT_EQ(neuron->lastFenceCallbackRecord(), first);
      EXPECT_EQ(session.Wait(), 0);

      // A fence reporting an error fails this wait and every later one until the next run.
      neuron->setFenceMode(LV_NEURON_FENCE_ERROR);
      ASSERT_EQ(session.InferMatAsync(image, nullptr, nullptr, false), 0);
      EXPECT_EQ(session.Wait(), NeuronSession4::kErrorInference);
      // The error is kept after it has been reported, so a caller who waits twice can't take the
      // failed run for a finished one.
      EXPECT_EQ(session.Wait(), NeuronSession4::kErrorInference);
      // A fence that failed gets no callback.
      EXPECT_EQ(neuron->fenceCallbackCount(), 2u);
      neuron->setFenceMode(LV_NEURON_FENCE_SIGNALS);
      // A new run clears the error kept from the last one.
      ASSERT_EQ(session.InferMatAsync(image, nullptr, nullptr, false), 0);
      EXPECT_EQ(session.Wait(), 0);

      // A refused fenced inference.
      Control()->failEntry("NeuronRuntime_inferenceFenced", 3, 0);
      // When the runtime refuses to start the work, the run itself returns the error and there is
      // nothing to wait for.
      EXPECT_EQ(session.InferMatAsync(image, nullptr, nullptr, false), NeuronSession4::kErrorInference);
      Control()->failEntry("NeuronRuntime_inference", 3, 0);
      EXPECT_EQ(session.RunMat(image, nullptr, nullptr), NeuronSession4::kErrorInference);
      Control()->reset();
    });
  }
}

TEST(LVNetNeuronSession4Test, AFenceThatNeverSignalsTimesOut) {
  InFreshProcess(true, 0, [] {
    NeuronSession4 session(NeuronConfig());
    ASSERT_EQ(session.LoadAndInit(Fixture("u8_conv.nbg").c_str(), true), 0);
    const LvNeuronStandInControl* neuron = Neuron();
    ASSERT_NE(neuron, nullptr);
    neuron->setFenceMode(LV_NEURON_FENCE_NEVER);
    const Mat image = SeededImage(8, 8, LVNet::MAT_RGB, 2);
    ASSERT_EQ(session.InferMatAsync(image, nullptr, nullptr, false), 0);
    // Wait has to give up by itself here; without a time limit the child would hang and never
    // report a result.
    EXPECT_EQ(session.Wait(), NeuronSession4::kErrorInference);
    EXPECT_EQ(session.Wait(), NeuronSession4::kErrorInference);
    // The results of work that never finished must not be collected.
    EXPECT_EQ(neuron->fenceCallbackCount(), 0u);
    neuron->setFenceMode(LV_NEURON_FENCE_SIGNALS);
  });
}

// The handler may be empty, but it has to exist: by default SIGALRM ends the process, and an
// ignored signal would not interrupt the poll.
void OnAlarm(int) {}

TEST(LVNetNeuronSession4Test, AnInterruptedWaitPollsAgain) {
  InFreshProcess(true, 0, [] {
    NeuronSession4 session(NeuronConfig());
    ASSERT_EQ(session.LoadAndInit(Fixture("u8_conv.nbg").c_str(), true), 0);
    // The work ends 400 ms after the run; a signal without restart interrupts the poll at
    // 100 ms.
    Control()->setExecutionDelayMs(400);
    struct sigaction action = {};
    action.sa_handler = OnAlarm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ASSERT_EQ(sigaction(SIGALRM, &action, nullptr), 0);
    const Mat image = SeededImage(8, 8, LVNet::MAT_RGB, 8);
    ASSERT_EQ(session.InferMatAsync(image, nullptr, nullptr, false), 0);
    // The repeat interval stays zero, so the alarm goes off once.
    itimerval timer = {};
    timer.it_value.tv_usec = 100000;
    ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);
    // The poll returns early at about 100 ms with some 300 ms of work left. Taking that return as
    // an error would fail here, and taking it as completion would collect too soon.
    EXPECT_EQ(session.Wait(), 0);
    EXPECT_EQ(Neuron()->fenceCallbackCount(), 1u);
    Control()->reset();
  });
}

// ---- runs against cv::dnn -----------------------------------------------------------------

TEST(LVNetNeuronSession4Test, SyntheticNetworksGiveOpenCvDnnOutputs) {
  // Each case runs one image through the session and through cv::dnn and compares every value. The
  // image may have more or fewer channels than the network's input pixel, which is what draws the
  // conversion warnings.
  struct Case {
    const char* file;
    LVNet::MatFormat format;  // of the image given
    int32_t graphChannels;    // of the graph's input
    int32_t batch;
    const char* warning;      // the conversion's warning, or none
  };
  const std::vector<Case> cases = {
      {"u8_conv.nbg", LVNet::MAT_RGB, 3, 1, nullptr},
      {"i16_conv.nbg", LVNet::MAT_RGB, 3, 1, nullptr},
      {"f32_conv.nbg", LVNet::MAT_RGB, 3, 1, nullptr},
      {"px16_conv.nbg", LVNet::MAT_RGBA, 3, 1, "Warning code: -1000003"},
      {"rgba_conv.nbg", LVNet::MAT_RGB, 3, 1, "Warning code: -1000002"},
      {"pool_u8.nbg", LVNet::MAT_RGB, 3, 1, nullptr},
      {"u8_conv_batch2.nbg", LVNet::MAT_RGB, 3, 2, "Warning code: -1000006"},
      {"u8_conv_10100.pkg", LVNet::MAT_RGB, 3, 1, nullptr},
      {"u8_conv_10101.pkg", LVNet::MAT_RGB, 3, 1, nullptr},
      {"i16_conv_10100.pkg", LVNet::MAT_RGB, 3, 1, nullptr},
  };
  ASSERT_FALSE(cases.empty());
  InFreshProcess(true, 0, [&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.file);
      // A new capture for each case. The warnings come once per process, so each code may appear
      // in only one case of this table; a second case with the same code would count 0.
      lvtest::LogCapture log;
      const std::vector<uint8_t> file = ReadBytes(Fixture(c.file));
      const bool packed = U32(&file[0]) == 0xFBFFFAFFu;
      // The output's dims, type, scale and zero point are read from the file, so an error in the
      // session's own reading can't hide itself in the comparison.
      const std::vector<Record> outputs = Records(NetworkOf(file), true);
      ASSERT_EQ(outputs.size(), 1u);
      const Record& out = outputs[0];
      NeuronSession4 session(NeuronConfig());
      ASSERT_EQ(session.LoadAndInit(Fixture(c.file).c_str(), true), 0);
      // Float inputs take the mean and scale; the others are fixed by their encodings.
      const float mean[3] = {0.0f, 0.0f, 0.0f};
      const float scale[3] = {1.0f / 255.0f, 1.0f / 255.0f, 1.0f / 255.0f};
      const Mat image = SeededImage(8, 8, c.format, 21);
      ASSERT_EQ(session.RunMat(image, mean, scale), 0);
      if (c.warning != nullptr) {
        EXPECT_EQ(CountText(log, c.warning), 1u);
      }

      const cv::Mat want =
          DnnReference(Fixture(c.file) + ".onnx", image, c.batch, c.graphChannels);
      ASSERT_FALSE(want.empty());
      // The channels the graph really has, without padding: 192 values over 1 * 8 * 8 pixels make
      // 3.
      const int32_t channels = static_cast<int32_t>(want.total() / (size_t{out.dims[0]} *
                                                                    out.dims[1] * out.dims[2]));
      const Tensor got = session.GetOutputTensor("0");
      ASSERT_FALSE(got.empty());
      const int32_t padded = static_cast<int32_t>(out.dims[3]);
      // The tensor contains the padded channels as well; the loops below compare just the first
      // `channels` of them.
      ASSERT_EQ(got.count(), int64_t{out.dims[0]} * out.dims[1] * out.dims[2] * padded);
      const int64_t plane = int64_t{out.dims[1]} * out.dims[2];
      // A quantised output may be off by one step of its scale, with a little added for float
      // rounding. A float output has no such step and gets a small fixed limit.
      const float tolerance = out.type == 2 ? 1e-5f : out.scale * 1.0001f;
      double worst = 0.0;
      for (int64_t b = 0; b < out.dims[0]; ++b) {
        for (int32_t ch = 0; ch < channels; ++ch) {
          for (int64_t p = 0; p < plane; ++p) {
            // The tensor has its channels first and the reference has them last. With 64 pixels
            // per plane and 3 channels, pixel 5 of channel 1 is value 64 + 5 = 69 here and 5 * 3 +
            // 1 = 16 there.
            float value = got.data()[(b * padded + ch) * plane + p];
            // A raw network's codes are given plainly.
            if (!packed && out.type != 2) value = (value - out.zero) * out.scale;
            const float expected = want.ptr<float>()[(b * plane + p) * channels + ch];
            worst = std::max(worst, std::fabs(static_cast<double>(value) - expected));
          }
        }
      }
      // One check on the largest difference, so a wrong network gives one failure per case and not
      // one per value.
      EXPECT_LE(worst, tolerance);
    }
  });
}

TEST(LVNetNeuronSession4Test, DeviceImagesAreBoundInPlaceAndUnchangedBuffersNotRebound) {
  InFreshProcess(true, 0, [] {
    lvtest::LogCapture log;
    const LvNeuronStandInControl* neuron = Neuron();
    ASSERT_NE(neuron, nullptr);
    NeuronSession4 session(NeuronConfig());
    ASSERT_EQ(session.LoadAndInit(Fixture("rgba_conv.nbg").c_str(), true), 0);
    Mat device(1, 8, 8, LVNet::MAT_RGBA, LVNet::MEM_DMABUF_MTK_MM);
    ASSERT_FALSE(device.empty());
    ASSERT_GE(device.fd(), 0);
    const Mat cpu = SeededImage(8, 8, LVNet::MAT_RGBA, 4);
    // Both images hold the same pixels, so the outputs of the two runs below must be equal and any
    // difference lies in how the input got there.
    std::memcpy(device.data(), cpu.data(), static_cast<size_t>(cpu.byteSize()));
    const std::vector<uint8_t> deviceBytes(device.data(), device.data() + device.byteSize());

    ASSERT_EQ(session.RunMat(device, nullptr, nullptr), 0);
    EXPECT_EQ(CountText(log, "Warning code: -1000004"), 0u);
    LvNeuronStandInSet set;
    ASSERT_EQ(neuron->lastSet(0, 0, &set), 0);
    // The runtime was given the caller's own buffer, so nothing was copied, which fits the missing
    // warning above.
    EXPECT_EQ(set.fd, device.fd());
    EXPECT_EQ(set.mapped, 1);
    const Tensor inPlace = session.GetOutputTensor("0");
    const std::vector<float> want(inPlace.data(), inPlace.data() + inPlace.count());

    // A heap image is copied into the session's own buffer, in the dma-buf heap.
    ASSERT_EQ(session.RunMat(cpu, nullptr, nullptr), 0);
    EXPECT_EQ(CountText(log, "Warning code: -1000004"), 1u);
    ASSERT_EQ(neuron->lastSet(0, 0, &set), 0);
    // The input must have been bound again: leaving the device buffer in place would have the
    // runtime read the wrong memory, or the copy written over the caller's image.
    EXPECT_NE(set.fd, device.fd());
    EXPECT_GE(set.fd, 0);
    const Tensor copied = session.GetOutputTensor("0");
    EXPECT_EQ(std::vector<float>(copied.data(), copied.data() + copied.count()), want);
    // The caller's device image is never written to.
    EXPECT_EQ(std::vector<uint8_t>(device.data(), device.data() + device.byteSize()), deviceBytes);

    // The same buffers again: nothing is bound, the warning stays once per process.
    const uint64_t inputs = Calls("NeuronRuntime_setInput");
    const uint64_t outputs = Calls("NeuronRuntime_setOutput");
    ASSERT_EQ(session.RunMat(cpu, nullptr, nullptr), 0);
    EXPECT_EQ(Calls("NeuronRuntime_setInput"), inputs);
    EXPECT_EQ(Calls("NeuronRuntime_setOutput"), outputs);
    EXPECT_EQ(CountText(log, "Warning code: -1000004"), 1u);

    // A refused binding is offered again by the next run.
    Control()->failEntry("NeuronRuntime_setOutput", 3, 0);
    NeuronSession4 refused(NeuronConfig());
    ASSERT_EQ(refused.LoadAndInit(Fixture("rgba_conv.nbg").c_str(), true), 0);
    // The session must not note a binding as done until the runtime has accepted it; otherwise the
    // next run would skip it and leave the output unbound.
    EXPECT_EQ(refused.RunMat(cpu, nullptr, nullptr), NeuronSession4::kErrorOutput);
    Control()->reset();
    EXPECT_EQ(refused.RunMat(cpu, nullptr, nullptr), 0);
    // The reset cleared the count, so this is the one binding made by the second attempt.
    EXPECT_EQ(Calls("NeuronRuntime_setOutput"), 1u);
    Control()->failEntry("NeuronRuntime_setInput", 3, 0);
    NeuronSession4 noInput(NeuronConfig());
    ASSERT_EQ(noInput.LoadAndInit(Fixture("rgba_conv.nbg").c_str(), true), 0);
    // A refused input has its own error code, different from that of a refused output.
    EXPECT_EQ(noInput.RunMat(cpu, nullptr, nullptr), NeuronSession4::kErrorSetInput);
    Control()->reset();
  });
}

TEST(LVNetNeuronSession4Test, AnImageWiderThanTheInputPixelIsRefusedUnwritten) {
  InFreshProcess(true, 0, [] {
    NeuronSession4 session(NeuronConfig());
    ASSERT_EQ(session.LoadAndInit(Fixture("u8_two_channel.nbg").c_str(), true), 0);
    ASSERT_EQ(session.GetInputChannels(), 2);
    const Mat two = SeededImage(8, 8, LVNet::MAT_8UC2, 6);
    ASSERT_EQ(session.RunMat(two, nullptr, nullptr), 0);
    LvNeuronStandInSet set;
    ASSERT_EQ(Neuron()->lastSet(0, 0, &set), 0);
    ASSERT_EQ(set.length, 8u * 8u * 2u);
    // This points to the buffer the session bound for input 0, which lets the test look at the
    // session's memory directly after later runs.
    const uint8_t* input = static_cast<const uint8_t*>(set.data);
    ASSERT_NE(input, nullptr);
    // The successful run leaves known bytes in the buffer, 8 * 8 * 2 = 128 of them, so even a
    // partial write by a refused run would show.
    EXPECT_EQ(std::memcmp(input, two.data(), set.length), 0);
    // Three channels have no conversion to two: nothing is written.
    for (LVNet::MatFormat format : {LVNet::MAT_RGB, LVNet::MAT_RGBA}) {
      const Mat wide = SeededImage(8, 8, format, 7);
      EXPECT_EQ(session.RunMat(wide, nullptr, nullptr), NeuronSession4::kErrorSetInput);
      EXPECT_EQ(std::memcmp(input, two.data(), set.length), 0);
    }
  });
}

TEST(LVNetNeuronSession4Test, BackgroundLoadsAreJoinedByTheNextRunOrWait) {
  InFreshProcess(true, 0, [] {
    const std::vector<uint8_t> packed = ReadBytes(Fixture("u8_conv_10100.pkg"));
    NeuronSession4 session(NeuronConfig());
    // With false as the last argument the call returns 0 once the load has started, which says
    // nothing yet about how it ends.
    ASSERT_EQ(session.LoadAndInitFromMemory(packed.data(), packed.size(), false), 0);
    // Before the load is joined, the time reads as a fixed 0.001.
    EXPECT_FLOAT_EQ(session.GetInitTime(), 0.001f);
    // Wait joins the load even though no run is pending, and only after it is the output count
    // below sure to be there.
    EXPECT_EQ(session.Wait(), 0);
    EXPECT_EQ(session.GetOutputCount(), 1);
    const Mat image = SeededImage(8, 8, LVNet::MAT_RGB, 3);
    EXPECT_EQ(session.RunMat(image, nullptr, nullptr), 0);
    // A second background load while the first is unjoined waits for it.
    ASSERT_EQ(session.LoadAndInit(Fixture("u8_conv.nbg").c_str(), false), 0);
    ASSERT_EQ(session.LoadAndInit(Fixture("u8_conv.nbg").c_str(), false), 0);
    EXPECT_EQ(session.RunMat(image, nullptr, nullptr), 0);

    // A failed background load answers every later run and wait.
    NeuronSession4 failed(NeuronConfig());
    // The file does not exist, yet the start still reports 0; the error comes out with the first
    // call that joins.
    ASSERT_EQ(failed.LoadAndInit("/nonexistent/model.nbg", false), 0);
    EXPECT_EQ(failed.RunMat(image, nullptr, nullptr), NeuronSession4::kErrorOpen);
    // The run has already joined the load and returned its error, so the session must have kept it
    // to give the same answer here.
    EXPECT_EQ(failed.Wait(), NeuronSession4::kErrorOpen);
    // This session ends without a run or a wait, so its destructor meets a load that nobody has
    // joined; the child must still exit with 0.
    NeuronSession4 destroyed(NeuronConfig());
    ASSERT_EQ(destroyed.LoadAndInit(Fixture("u8_conv.nbg").c_str(), false), 0);
  });
}

}  // namespace

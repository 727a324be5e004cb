// The Neuron session of the runtime's second interface on the Neuron stand-in runtime. The
// runtime table loads once per process and the preparation warnings are once per process, so
// every case runs in a fresh copy of the test binary (EXPECT_EXIT, "threadsafe") whose
// working folder is the test-library folder, where the table finds the stand-in as
// "./libneuron_runtime.7.so"; the stand-in then reports the major the case asks for, which
// also sets the record layout it reads. The dma-buf heap test library is opened first, so
// kind-7 Mats exist. The synthetic networks are checked against cv::dnn on their channel-last
// graphs.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv_platform/StandInRuntime.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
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
#include "lvnet/backends/neuron/NeuronRuntime.h"
#include "lvnet/backends/neuron/NeuronSession5.h"
#include "lvnet/core/Engine.h"
#include "lvnet/core/Mat.h"
#include "support/LogCapture.h"

namespace {

using namespace lvneurontest;

using LVNet::Mat;
using LVNet::NeuronSession5;
using LVNet::Tensor;

// The number Android's log uses for its WARN priority; the loading case compares captured entries
// with it.
constexpr int kAndroidWarning = 5;

// Copies through memcpy because the fields sit at byte offsets with no promised alignment. The
// word is in the host's byte order, and the caller must make sure four bytes exist at p.
uint32_t U32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// These two patch fields in copies of the fixture bytes, so one fixture file can serve many
// malformed or differently tagged variants.
void PutU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void PutU64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// The size test comes first so that the marker word is not read from a shorter buffer. The same
// 32-byte limit separates raw from packed in the cut-model case below.
bool IsPacked(const std::vector<uint8_t>& file) {
  return file.size() >= 32 && U32(&file[0]) == 0xFBFFFAFFu;
}

// A raw network starts at byte 0. In a packed file the word at byte 12 decides the header's
// length: 10101 puts the network at 336, another value at 304. The cases that patch or cut the
// 10100 package use 304 directly.
size_t NetworkOffset(const std::vector<uint8_t>& file) {
  if (!IsPacked(file)) return 0;
  return U32(&file[12]) == 10101 ? 336 : 304;
}

// An output tensor record of a compiled network, read here independently of the session.
struct Record {
  // Ordered batch, height, width, padded channels. The comparison with cv::dnn relies on this
  // order when it takes dims[1] * dims[2] as the plane and dims[3] as the stored channel count.
  uint32_t dims[4];
  uint32_t pixel;
  uint32_t type;  // 0 u8, 1 i16, 2 f32
  // With the zero point below it, a stored code stands for (code - zero) * scale; scale 0.5 and
  // zero 10 make code 14 stand for 2.0.
  float scale;
  int32_t zero;
};

// The network has a 32-byte header with the input count at byte 16 and the output count at byte
// 20, followed by 32-byte tensor records, inputs first. With two inputs, the first output record
// is at 32 + 2 * 32 = 96. Bytes too short for the header or the table give an empty list, so
// callers check the size before indexing.
std::vector<Record> OutputRecords(const std::vector<uint8_t>& file) {
  std::vector<Record> records;
  const size_t at = NetworkOffset(file);
  if (file.size() < at + 32) return records;
  const uint8_t* net = &file[at];
  const uint32_t nin = U32(net + 16), nout = U32(net + 20);
  // Checks the whole table before a record is read; two inputs and two outputs need 32 + 4 * 32 =
  // 160 bytes from the network's start.
  if (file.size() < at + 32 + 32 * size_t{nin + nout}) return records;
  for (uint32_t i = nin; i < nin + nout; ++i) {
    const uint8_t* p = net + 32 + 32 * i;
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

// Device kind 5 is the one the session accepts here, while kind 0 makes loading answer
// kErrorDevice. Mode 0 is the code whose QoS row is the balanced record.
LVNet::EngineConfig NeuronConfig(int32_t device = 5, int32_t mode = 0) {
  LVNet::EngineConfig config;
  config.backendType = 5;
  config.device = device;
  config.performanceMode = mode;
  return config;
}

// ---- fresh processes ----------------------------------------------------------------------

// Runs body in a fresh process: with the stand-in reporting `major` (7, 6 or 5), or, for
// major 0, in an empty folder where no runtime library is found.
template <typename Body>
void InFreshProcess(int major, Body body) {
  // In this style the child starts the test binary again and runs the test from its beginning up
  // to this statement. Tables and loop variables set up before the call therefore exist in the
  // child too, and bodies can capture them by reference.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code is what carries the child's result back: 0 for success, 1 for failed
  // expectations, and 3 to 7 for the setup steps, a different number for each so that a broken
  // environment is not mistaken for a failing case.
  EXPECT_EXIT(
      {
        std::string folder;
        if (major != 0) {
          folder = LV_TESTLIB_DIR;
          if (access((folder + "/libneuron_runtime.7.so").c_str(), R_OK) != 0) {
            std::fprintf(stderr, "no stand-in in %s\n", folder.c_str());
            _exit(3);
          }
          // The handle is dropped without a dlclose, so the library stays loaded until the child
          // exits.
          if (dlopen((folder + "/libdmabufheap.so").c_str(), RTLD_NOW) == nullptr) _exit(6);
        } else {
          // mkdtemp writes the chosen name over the trailing X characters, so this must be a
          // writable array and not a pointer to a literal.
          char empty[] = "/tmp/lv_neuron5_none_XXXXXX";
          if (mkdtemp(empty) == nullptr) _exit(4);
          folder = empty;
        }
        if (chdir(folder.c_str()) != 0) _exit(5);
        if (major != 0) {
          const LvStandInControl* control = Control();
          if (control == nullptr) _exit(7);
          // Must come before the body, since the session picks its record layout and its warnings
          // by the reported major. The 3 and 1 complete the version text, so major 6 reads
          // "version: 6.3.1" in the last case.
          control->setVersion(major, 3, 1, nullptr);
        }
        body();
        if (major == 0) rmdir(folder.c_str());
        PrintFailures();
        _exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Counts entries equal to the whole text, not those that merely contain it, so a message with
// extra words does not add to the count.
size_t CountText(const lvtest::LogCapture& log, const std::string& text) {
  size_t n = 0;
  for (const std::string& t : log.Texts()) n += t == text ? 1 : 0;
  return n;
}

// A seeded 8-bit CPU image.
Mat SeededImage(int32_t rows, int32_t cols, LVNet::MatFormat format, unsigned seed,
                int32_t batch = 1) {
  Mat image(batch, rows, cols, format, LVNet::MEM_CPU);
  std::mt19937 random(seed);
  // The cast keeps the low 8 bits of a 32-bit draw. The sequence of mt19937 is fixed by the C++
  // standard, so a given seed yields the same pixels in every run and process.
  for (int64_t i = 0; i < image.byteSize(); ++i) image.data()[i] = static_cast<uint8_t>(random());
  return image;
}

// cv::dnn's output of a one-input graph on v / 255 of an 8-bit image's first `channels`
// channels, channel last; the image's first item fills every batch item.
cv::Mat DnnReference(const std::string& onnx, const Mat& image, int32_t batch,
                     int32_t channels) {
  cv::dnn::Net net = cv::dnn::readNetFromONNX(onnx);
  // An empty Mat tells the caller that the graph held no network; the caller asserts on it before
  // using the result.
  if (net.empty()) return cv::Mat();
  const int32_t h = image.rows().count, w = image.cols().count;
  // Bytes from one pixel to the next, which may exceed the channels the graph reads: an RGBA image
  // feeding a three-channel graph steps over its fourth byte.
  const int32_t pitch = image.channelDim().step;
  const int dims[4] = {batch, h, w, channels};
  cv::Mat blob(4, dims, CV_32F);
  float* out = blob.ptr<float>();
  for (int32_t b = 0; b < batch; ++b) {
    for (int64_t p = 0; p < int64_t{h} * w; ++p) {
      for (int32_t c = 0; c < channels; ++c) {
        // The target index counts batch items, then pixels, then channels. For an 8x8 image with
        // three channels, b = 1, p = 2 and c = 1 give (64 + 2) * 3 + 1 = 199. The source index
        // leaves b out, which is how one image fills the batch.
        out[(b * int64_t{h} * w + p) * channels + c] = image.data()[p * pitch + c] / 255.0f;
      }
    }
  }
  net.setInput(blob);
  // The clone gives the result its own memory, since what forward returns may share the blob of a
  // net that is local to this function.
  return net.forward().clone();
}

NeuronQoSOptions QoS(uint32_t a, uint32_t b, uint8_t boost, uint16_t d) {
  NeuronQoSOptions qos;
  // Clears padding and fields not named here as well, because SameQoS compares raw bytes and
  // leftover stack contents would make equal records differ.
  std::memset(&qos, 0, sizeof(qos));
  qos.preference = a;
  qos.priority = b;
  qos.boost = boost;
  qos.powerOffDelay = d;
  // The expected records of both QoS tables carry -1 here, so a session that leaves the field at 0
  // fails the comparison.
  qos.profiledIndex = -1;
  return qos;
}

bool SameQoS(const NeuronQoSOptions& x, const NeuronQoSOptions& y) {
  // A byte comparison also covers fields that Describe does not print, and it needs the padding on
  // both sides to be zeroed. A mismatch between two identical descriptions therefore points at
  // those other bytes.
  return std::memcmp(&x, &y, sizeof(x)) == 0;
}

// Text for failure messages. std::to_string takes the 8-bit boost as an integer, so it prints as a
// number and not as a character.
std::string Describe(const NeuronQoSOptions& q) {
  return std::to_string(q.preference) + "," + std::to_string(q.priority) + "," +
         std::to_string(q.boost) + "," + std::to_string(q.powerOffDelay) + "," +
         std::to_string(q.profiledIndex);
}

// A folder of its own for files a case writes; removed with its files.
class TempFolder {
 public:
  TempFolder() {
    char folder[] = "/tmp/lv_neuron5_XXXXXX";
    if (mkdtemp(folder) != nullptr) m_path = folder;
  }
  // The files go first because rmdir refuses a folder that is not empty. Cases keep the object
  // local to the body, so this runs before the child's _exit, which would skip the destructors of
  // anything still alive.
  ~TempFolder() {
    for (const std::string& file : m_files) unlink(file.c_str());
    if (!m_path.empty()) rmdir(m_path.c_str());
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = m_path + "/" + name;
    // ADD_FAILURE is used because the ASSERT macros need a function returning void. The path is
    // still returned, and the recorded failure makes the child exit with 1.
    if (!WriteBytes(path, bytes)) ADD_FAILURE() << "cannot write " << path;
    m_files.push_back(path);
    return path;
  }

 private:
  std::string m_path;
  std::vector<std::string> m_files;
};

// ---- without a runtime --------------------------------------------------------------------

TEST(LVNetNeuronSession5Test, WithoutARuntimeEveryOperationAnswersNotLoaded) {
  InFreshProcess(0, [] {
    // Stops here if a runtime was found after all, since the answers below would then mean
    // something else.
    ASSERT_FALSE(LVNet::NeuronRuntime::instance().isLoaded());
    NeuronSession5 session(NeuronConfig());
    const int notLoaded = NeuronSession5::kErrorNotLoaded;
    EXPECT_EQ(session.LoadModel(Fixture("u8_conv.nbg").c_str()), notLoaded);
    const std::vector<uint8_t> net = ReadBytes(Fixture("u8_conv.nbg"));
    EXPECT_EQ(session.LoadModelFromMemory(net.data(), net.size()), notLoaded);
    EXPECT_EQ(session.InitWithSize(0, 0), notLoaded);
    EXPECT_EQ(session.BindInputs(), notLoaded);
    EXPECT_EQ(session.BindOutput("0", 0), notLoaded);
    const Mat image = SeededImage(8, 8, LVNet::MAT_RGB, 1);
    EXPECT_EQ(session.RunMat(image, nullptr, nullptr), notLoaded);
    EXPECT_EQ(session.InferMatAsync(image, nullptr, nullptr, false), notLoaded);
    EXPECT_EQ(session.Wait(), notLoaded);
    EXPECT_EQ(session.SetPerformanceMode(1001), notLoaded);
    EXPECT_EQ(session.SetPerformanceLevel(1, 10), notLoaded);
    EXPECT_EQ(session.GetOutputCount(), 0);
    EXPECT_STREQ(session.GetOutputName(0), "");
    EXPECT_FALSE(session.SupportsDevice(5));
    // Filled beforehand so that the empty string expected after the call proves it was written and
    // not just left alone.
    char version[200] = "unchanged";
    session.GetVersionText(version);
    EXPECT_STREQ(version, "");
    EXPECT_TRUE(session.GetOutputTensor("0").empty());
    EXPECT_TRUE(session.GetOutputMat("0", nullptr, nullptr).empty());
    const LVNet::Shape4 dims = session.GetOutputDims(0);
    // One sum checks four fields at once; with extents that are not negative, a total of 0 means
    // that each of them is 0.
    EXPECT_EQ(dims.n + dims.c + dims.h + dims.w, 0);
    // True is also what a session says before a network is loaded when a runtime is present; the
    // input-flag case below starts from the same value.
    EXPECT_TRUE(session.IsQuantizedInput());
  });
}

// ---- loading ------------------------------------------------------------------------------

// The first 16 bytes a runtime of major 5 or 6 expects, on every road a network takes.
TEST(LVNetNeuronSession5Test, CompatibilityWarningsOfRuntimesFiveAndSix) {
  struct Case {
    int major;
    uint32_t words[3];  // bytes 4 to 15 of the network
    int warned;         // the major in the warning, or 0 for none
    bool loads;
  };
  // The rows keep two decisions apart. A third word that differs from the one the major expects
  // gives a warning but still loads, while a wrong first or second word is warned about and then
  // refused by the runtime. Major 7 does neither.
  const std::vector<Case> cases = {
      {7, {12, 8, 0xDEADBEEFu}, 0, true},  // 7 checks nothing
      {7, {12, 8, 0x33F42D1Au}, 0, true},
      {7, {12, 8, 0}, 0, true},
      {5, {12, 8, 0x33F42D1Au}, 0, true},
      {5, {12, 8, 0x36398D1Au}, 5, true},  // the version-6 words: warned, still loaded
      {5, {12, 8, 0}, 5, true},
      {6, {12, 8, 0x36398D1Au}, 0, true},
      {6, {12, 8, 0x33F42D1Au}, 6, true},
      {6, {13, 8, 0x36398D1Au}, 6, false},  // warned; the runtime refuses it
      {5, {12, 9, 0x33F42D1Au}, 5, false},
  };
  // Guards the loops below, which would pass without checking anything if the table were emptied.
  ASSERT_FALSE(cases.empty());
  for (int major : {5, 6, 7}) {
    SCOPED_TRACE(major);
    // The major is fixed for a whole process, so the rows are grouped by it and each group gets
    // its own child.
    InFreshProcess(major, [&] {
      const std::vector<uint8_t> raw = ReadBytes(Fixture("u8_conv.nbg"));
      const std::vector<uint8_t> packed = ReadBytes(Fixture("u8_conv_10100.pkg"));
      ASSERT_GT(raw.size(), 16u);
      // The patch below writes bytes 4 to 15 of a network that starts at 304, so its last byte is
      // 319 and the package must reach past that.
      ASSERT_GT(packed.size(), 320u);
      TempFolder folder;
      int ran = 0;
      for (const Case& c : cases) {
        if (c.major != major) continue;
        // Counts the rows of this major, which keeps the file names distinct and lets the end of
        // the body prove that at least one row was tried.
        ++ran;
        SCOPED_TRACE(std::to_string(c.words[0]) + "," + std::to_string(c.words[1]) + "," +
                     std::to_string(c.words[2]));
        std::vector<uint8_t> net = raw, pkg = packed;
        for (int w = 0; w < 3; ++w) {
          // Changes the same three words in the raw network and in the one behind the package's
          // 304-byte header, leaving the network's first word as it was.
          PutU32(&net[4 + 4 * w], c.words[w]);
          PutU32(&pkg[304 + 4 + 4 * w], c.words[w]);
        }
        const std::string netPath = folder.Write("net" + std::to_string(ran), net);
        const std::string pkgPath = folder.Write("pkg" + std::to_string(ran), pkg);
        const std::string text = "The model maybe incompatible " + std::to_string(c.warned);
        // File raw, file packed, memory raw, memory packed.
        for (int road = 0; road < 4; ++road) {
          SCOPED_TRACE(road);
          // A new capture and a new session for each road. The warning is expected once on every
          // road, so unlike the preparation warnings it is not limited to once per process.
          lvtest::LogCapture log;
          NeuronSession5 session(NeuronConfig());
          int result = 0;
          if (road == 0) result = session.LoadModel(netPath.c_str());
          if (road == 1) result = session.LoadModel(pkgPath.c_str());
          if (road == 2) result = session.LoadModelFromMemory(net.data(), net.size());
          if (road == 3) result = session.LoadModelFromMemory(pkg.data(), pkg.size());
          const bool packedRoad = road == 1 || road == 3;
          // The code for a refused network tells the form of the model and not where it came from:
          // packed file and packed memory share one code, raw file and raw memory the other.
          EXPECT_EQ(result, c.loads ? 0
                            : packedRoad ? NeuronSession5::kErrorCreatePacked
                                         : NeuronSession5::kErrorCreate);
          size_t warnings = 0;
          for (const lvtest::LogEntry& e : log.Entries()) {
            // Other messages may be logged during a load, so the count and the comparisons look at
            // the compatibility warnings alone.
            if (e.text.find("incompatible") == std::string::npos) continue;
            ++warnings;
            EXPECT_EQ(e.text, text);
            EXPECT_EQ(e.priority, kAndroidWarning);
          }
          EXPECT_EQ(warnings, c.warned != 0 ? 1u : 0u);
          if (c.loads) {
            // A network that was warned about must also get through discovery, which shows the
            // warning does not leave the session half loaded.
            EXPECT_EQ(session.InitWithSize(0, 0), 0);
          }
        }
      }
      EXPECT_GT(ran, 0);
    });
  }
}

TEST(LVNetNeuronSession5Test, CreationCallsTakeOneThreadAndABacklogOf2048) {
  InFreshProcess(7, [] {
    const LvNeuronStandInControl* neuron = Neuron();
    ASSERT_NE(neuron, nullptr);
    const std::vector<uint8_t> raw = ReadBytes(Fixture("u8_conv.nbg"));
    const std::vector<uint8_t> packed = ReadBytes(Fixture("u8_conv_10101.pkg"));
    struct Road {
      std::string what;
      // Whether the network reached the runtime as memory. This is 1 for a packed file too: its
      // network lies behind a header, so the session hands over bytes, while a raw file goes by
      // its path.
      int fromBuffer;
      bool packed;
    };
    const std::vector<Road> roads = {
        {"raw file", 0, false}, {"packed file", 1, true}, {"raw memory", 1, false},
        {"packed memory", 1, true}};
    ASSERT_FALSE(roads.empty());
    for (size_t i = 0; i < roads.size(); ++i) {
      SCOPED_TRACE(roads[i].what);
      NeuronSession5 session(NeuronConfig());
      int result = -1;
      if (i == 0) result = session.LoadModel(Fixture("u8_conv.nbg").c_str());
      if (i == 1) result = session.LoadModel(Fixture("u8_conv_10101.pkg").c_str());
      if (i == 2) result = session.LoadModelFromMemory(raw.data(), raw.size());
      if (i == 3) result = session.LoadModelFromMemory(packed.data(), packed.size());
      ASSERT_EQ(result, 0);
      ASSERT_EQ(neuron->secondCreateCount(), i + 1);
      LvNeuronStandInSecondCreate create;
      ASSERT_EQ(neuron->secondCreate(i, &create), 0);
      EXPECT_EQ(create.threads, 1u);
      EXPECT_EQ(create.backlog, 2048u);
      EXPECT_EQ(create.fromBuffer, roads[i].fromBuffer);
      ASSERT_EQ(session.InitWithSize(0, 0), 0);
      float zero = 0.0f, scale = 0.0f;
      EXPECT_FALSE(session.GetOutputMat("0", &zero, &scale).empty());
      // The scale comes from the package. A raw network has none to offer, and the session says so
      // with NaN rather than with 0 or 1.
      EXPECT_EQ(std::isnan(scale), !roads[i].packed);
      EXPECT_GT(session.GetLoadTime(), 0.0f);
    }
    // The first interface is never used.
    EXPECT_EQ(Calls("NeuronRuntime_create"), 0u);
    EXPECT_EQ(neuron->createCount(), 0u);

    // The device kind, a file that does not open, refused creations.
    NeuronSession5 cpu(NeuronConfig(0));
    // The file and its bytes are the ones that loaded above, so the refusal comes from the device
    // kind and not from the model.
    EXPECT_EQ(cpu.LoadModel(Fixture("u8_conv.nbg").c_str()), NeuronSession5::kErrorDevice);
    EXPECT_EQ(cpu.LoadModelFromMemory(raw.data(), raw.size()), NeuronSession5::kErrorDevice);
    NeuronSession5 session(NeuronConfig());
    EXPECT_EQ(session.LoadModel("/nonexistent/model.nbg"), NeuronSession5::kErrorOpen);
    Control()->failEntry("NeuronRuntimeV2_create", 1, 0);
    EXPECT_EQ(session.LoadModel(Fixture("u8_conv.nbg").c_str()), NeuronSession5::kErrorCreate);
    // The refusal stays in force for the three loads that follow, so the reset has to come after
    // them. The first of them also confirms that a packed file is created through the buffer
    // entry.
    Control()->failEntry("NeuronRuntimeV2_createFromBuffer", 1, 0);
    EXPECT_EQ(session.LoadModel(Fixture("u8_conv_10101.pkg").c_str()),
              NeuronSession5::kErrorCreatePacked);
    EXPECT_EQ(session.LoadModelFromMemory(packed.data(), packed.size()),
              NeuronSession5::kErrorCreatePacked);
    // Fails in the same runtime entry as the packed loads but answers the raw code, so the code
    // follows the model's form and not the entry that was called.
    EXPECT_EQ(session.LoadModelFromMemory(raw.data(), raw.size()), NeuronSession5::kErrorCreate);
    Control()->reset();
  });
}

TEST(LVNetNeuronSession5Test, EveryCutAndOverstatedSizeOfAPackedModelIsRefused) {
  InFreshProcess(7, [] {
    const std::vector<uint8_t> packed = ReadBytes(Fixture("u8_conv_10100.pkg"));
    ASSERT_GT(packed.size(), 304u);
    std::vector<size_t> cuts;
    // Tries each length up to 340, which covers the whole 304-byte header and the first bytes of
    // the network, then moves on in steps of 97 to keep the number of loads small. The full length
    // is left out because it would load.
    for (size_t cut = 0; cut < packed.size(); cut += (cut < 340 ? 1 : 97)) cuts.push_back(cut);
    ASSERT_FALSE(cuts.empty());
    TempFolder folder;
    for (size_t cut : cuts) {
      SCOPED_TRACE(cut);
      const std::vector<uint8_t> bytes(packed.begin(), packed.begin() + static_cast<long>(cut));
      // Sums both creation entries, as a raw network from memory uses one and a raw file the
      // other. The counters run for the whole process, so the case works with differences.
      const uint64_t before = Calls("NeuronRuntimeV2_createFromBuffer") +
                              Calls("NeuronRuntimeV2_create");
      NeuronSession5 session(NeuronConfig());
      // Under 32 bytes the bytes are a raw network, which the runtime refuses; past the
      // header the stated size exceeds what is there, and nothing reaches the runtime.
      EXPECT_EQ(session.LoadModelFromMemory(bytes.data(), bytes.size()),
                NeuronSession5::kErrorCreate);
      const uint64_t memoryCalls = Calls("NeuronRuntimeV2_createFromBuffer") +
                                   Calls("NeuronRuntimeV2_create") - before;
      // With no bytes at all the memory road is refused before the runtime is called. Cuts of 1 to
      // 31 bytes are passed on as raw networks, and longer ones are stopped by the size check.
      EXPECT_EQ(memoryCalls, cut > 0 && cut < 32 ? 1u : 0u);
      const std::string path = folder.Write("cut" + std::to_string(cut), bytes);
      EXPECT_EQ(session.LoadModel(path.c_str()), NeuronSession5::kErrorCreate);
      const uint64_t fileCalls = Calls("NeuronRuntimeV2_createFromBuffer") +
                                 Calls("NeuronRuntimeV2_create") - before - memoryCalls;
      // Unlike the memory road, an empty file does reach the runtime, since a raw file is handed
      // over by its path; cut 0 therefore counts one call here and none above.
      EXPECT_EQ(fileCalls, cut < 32 ? 1u : 0u);
    }
    // A stated size one past the network.
    std::vector<uint8_t> overstated = packed;
    // The 64-bit field at byte 16 states the network's length. The true value is the file's size
    // less the 304-byte header, so adding 1 is the smallest overstatement.
    PutU64(&overstated[16], packed.size() - 304 + 1);
    const uint64_t before = Calls("NeuronRuntimeV2_createFromBuffer");
    NeuronSession5 session(NeuronConfig());
    EXPECT_EQ(session.LoadModelFromMemory(overstated.data(), overstated.size()),
              NeuronSession5::kErrorCreate);
    const std::string path = folder.Write("overstated", overstated);
    EXPECT_EQ(session.LoadModel(path.c_str()), NeuronSession5::kErrorCreate);
    EXPECT_EQ(Calls("NeuronRuntimeV2_createFromBuffer"), before);
  });
}

// ---- QoS ----------------------------------------------------------------------------------

TEST(LVNetNeuronSession5Test, QoSOfModeCodesAndOfModeAndBoost) {
  struct Row {
    int32_t mode;
    NeuronQoSOptions want;
  };
  const NeuronQoSOptions start = QoS(1, 1, 0, 0);
  const NeuronQoSOptions balanced = QoS(0, 1, 50, 0);
  // The four-digit codes follow a pattern. The hundreds choose the preference: 0 for 10xx and
  // 11xx, 1 for 12xx. Last digits 0 to 4 give priority 2, delay 40 and a boost of digit * 25;
  // digits 5 to 9 give priority 1, delay 0 and (digit - 5) * 25. So 1104 has boost 100, and 1207
  // has (7 - 5) * 25 = 50. Codes outside the known set fall back to the start record.
  const std::vector<Row> modes = {
      {1000, QoS(0, 2, 0, 40)},   {1100, QoS(0, 2, 0, 40)},  {1001, QoS(0, 2, 25, 40)},
      {1102, QoS(0, 2, 50, 40)},  {1003, QoS(0, 2, 75, 40)}, {1104, QoS(0, 2, 100, 40)},
      {1005, QoS(0, 1, 0, 0)},    {1106, QoS(0, 1, 25, 0)},  {1008, QoS(0, 1, 75, 0)},
      {1, QoS(0, 1, 100, 0)},     {1109, QoS(0, 1, 100, 0)}, {1200, QoS(1, 2, 0, 40)},
      {1204, QoS(1, 2, 100, 40)}, {2, QoS(1, 1, 0, 0)},      {1205, QoS(1, 1, 0, 0)},
      {1207, QoS(1, 1, 50, 0)},   {1209, QoS(1, 1, 100, 0)},
      {0, balanced},              {1007, balanced},          {1107, balanced},
      {1210, start},              {-3, start},               {5, start},
  };
  struct Level {
    int mode, boost;
    NeuronQoSOptions want;
  };
  // Mode 1 gives preference 0 and priority 2, mode 2 gives 1 and 1. A boost of -1 asks for the
  // mode's default, 100 for mode 1 and 0 for mode 2, whereas an explicit 0 is kept as 0. Mode 0
  // gives the start record.
  const std::vector<Level> levels = {
      {1, -1, QoS(0, 2, 100, 0)}, {2, 30, QoS(1, 1, 30, 0)}, {1, 30, QoS(0, 2, 30, 0)},
      {2, -1, start},             {0, 0, start},             {1, 0, QoS(0, 2, 0, 0)},
  };
  ASSERT_FALSE(modes.empty());
  ASSERT_FALSE(levels.empty());
  InFreshProcess(7, [&] {
    const LvNeuronStandInControl* neuron = Neuron();
    ASSERT_NE(neuron, nullptr);
    for (const Row& row : modes) {
      SCOPED_TRACE(row.mode);
      // Initialisation applies the record of the creation record's mode code, then the
      // operation the mode it is given.
      NeuronSession5 session(NeuronConfig(5, row.mode));
      ASSERT_EQ(session.LoadModel(Fixture("u8_conv.nbg").c_str()), 0);
      // Taken after the load, so the two records counted below are those of the initialisation and
      // of the explicit call.
      const size_t before = neuron->qosCount();
      ASSERT_EQ(session.InitWithSize(0, 0), 0);
      ASSERT_EQ(session.SetPerformanceMode(row.mode), 0);
      // One record from InitWithSize and one from SetPerformanceMode. Both were given the same
      // mode, so both must equal the row's record.
      ASSERT_EQ(neuron->qosCount(), before + 2);
      for (size_t i = before; i < before + 2; ++i) {
        NeuronQoSOptions got;
        ASSERT_EQ(neuron->qos(i, &got), 0);
        EXPECT_TRUE(SameQoS(got, row.want)) << Describe(got) << " for " << Describe(row.want);
      }
    }
    // One session serves all the levels and is never initialised, so setting a level needs a
    // loaded network but no tensor records.
    NeuronSession5 session(NeuronConfig());
    ASSERT_EQ(session.LoadModel(Fixture("u8_conv.nbg").c_str()), 0);
    for (const Level& level : levels) {
      SCOPED_TRACE(std::to_string(level.mode) + "," + std::to_string(level.boost));
      const size_t before = neuron->qosCount();
      ASSERT_EQ(session.SetPerformanceLevel(level.mode, level.boost), 0);
      ASSERT_EQ(neuron->qosCount(), before + 1);
      NeuronQoSOptions got;
      ASSERT_EQ(neuron->qos(before, &got), 0);
      EXPECT_TRUE(SameQoS(got, level.want)) << Describe(got) << " for " << Describe(level.want);
    }
  });
}

// ---- discovery ----------------------------------------------------------------------------

TEST(LVNetNeuronSession5Test, TwelveOutputsAreFoundAndOnlyTenNamed) {
  InFreshProcess(7, [] {
    NeuronSession5 session(NeuronConfig());
    // With true the load and the initialisation finish before the call returns, so the result
    // covers both. The background case at the end passes false.
    ASSERT_EQ(session.LoadAndInit(Fixture("echo12.nbg").c_str(), true), 0);
    ASSERT_EQ(session.GetOutputCount(), 12);
    for (int i = 0; i < 10; ++i) EXPECT_STREQ(session.GetOutputName(i), std::to_string(i).c_str());
    EXPECT_STREQ(session.GetOutputName(10), "");
    EXPECT_STREQ(session.GetOutputName(11), "");
    EXPECT_STREQ(session.GetOutputName(-1), "");
    // Every output has its buffer and dims, including those without a name.
    EXPECT_FALSE(session.GetOutputMat("11", nullptr, nullptr).empty());
    EXPECT_TRUE(session.GetOutputMat("12", nullptr, nullptr).empty());
    const LVNet::Shape4 dims = session.GetOutputDims(11);
    EXPECT_EQ(dims.n, 1);
    EXPECT_EQ(dims.c, 1);
    EXPECT_EQ(dims.h, 2);
    EXPECT_EQ(dims.w, 2);
    const LVNet::Shape4 past = session.GetOutputDims(12);
    EXPECT_EQ(past.n + past.c + past.h + past.w, 0);
    // Handing out the output Mat records no output time; the description record is the
    // base's.
    EXPECT_EQ(session.GetFirstOutputTime(), 0.0f);
    lvtest::LogCapture log;
    const LVNet::OutputBlob blob = session.GetOutputDesc("0");
    EXPECT_EQ(blob.data, nullptr);
    EXPECT_EQ(blob.n + blob.c + blob.h + blob.w, 0);
    EXPECT_EQ(CountText(log, "Unsupported API 117"), 1u);
    // Converting to a tensor is what records the output time, so this must come after the check
    // that the time is still zero. It also shows that an unnamed output can be read by its index
    // text.
    EXPECT_FALSE(session.GetOutputTensor("11").empty());
    EXPECT_GT(session.GetFirstOutputTime(), 0.0f);
  });
}

TEST(LVNetNeuronSession5Test, DiscoveryFailuresAndARunBeforeInitialisation) {
  struct Case {
    const char* entry;
    int result;
  };
  // The failing entry decides the code: trouble with an input's size or dims answers kErrorQuery,
  // trouble with an output's answers kErrorOutput.
  const std::vector<Case> cases = {
      {"NeuronRuntimeV2_getInputSize", NeuronSession5::kErrorQuery},
      {"NeuronRuntimeV2_getInputPaddedSize", NeuronSession5::kErrorQuery},
      {"NeuronRuntimeV2_getInputPaddedDimensions", NeuronSession5::kErrorQuery},
      {"NeuronRuntimeV2_getOutputSize", NeuronSession5::kErrorOutput},
      {"NeuronRuntimeV2_getOutputPaddedDimensions", NeuronSession5::kErrorOutput},
  };
  ASSERT_FALSE(cases.empty());
  InFreshProcess(7, [&] {
    lvtest::LogCapture log;
    const Mat image = SeededImage(8, 8, LVNet::MAT_RGB, 3);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.entry);
      NeuronSession5 session(NeuronConfig());
      ASSERT_EQ(session.LoadModel(Fixture("u8_conv.nbg").c_str()), 0);
      // No records exist before initialisation: the run is refused, nothing is called.
      EXPECT_EQ(session.RunMat(image, nullptr, nullptr), NeuronSession5::kErrorInference);
      EXPECT_EQ(Calls("NeuronRuntimeV2_run"), 0u);
      // Set after the load so that discovery is the step that fails, and cleared at the end of the
      // round so that the next entry is tested alone.
      Control()->failEntry(c.entry, 3, 0);
      EXPECT_EQ(session.InitWithSize(0, 0), c.result);
      Control()->reset();
    }
    // This session has no network loaded, yet the answer is the size error, so the refusal of a
    // non-zero size does not depend on a model.
    EXPECT_EQ(NeuronSession5(NeuronConfig()).InitWithSize(2, 2), NeuronSession5::kErrorInitSize);

    // The number queries are not checked: a refused one leaves no tensors of that kind.
    NeuronSession5 session(NeuronConfig());
    ASSERT_EQ(session.LoadModel(Fixture("u8_conv.nbg").c_str()), 0);
    Control()->failEntry("NeuronRuntimeV2_getOutputNumber", 3, 0);
    EXPECT_EQ(session.InitWithSize(0, 0), 0);
    EXPECT_EQ(session.GetOutputCount(), 0);
    Control()->reset();
    // Initialising again on the same session discovers the output that the refused number query
    // had hidden.
    ASSERT_EQ(session.InitWithSize(0, 0), 0);
    ASSERT_EQ(session.GetOutputCount(), 1);
    // A failing dims query gives zeros and no message.
    log.Clear();
    Control()->failEntry("NeuronRuntimeV2_getOutputPaddedDimensions", 3, 0);
    // The session is already initialised, and still a failing query changes the answer: dims are
    // asked from the runtime on each call and not remembered. After the reset below the same call
    // gives real values again.
    const LVNet::Shape4 dims = session.GetOutputDims(0);
    EXPECT_EQ(dims.n + dims.c + dims.h + dims.w, 0);
    EXPECT_TRUE(log.Texts().empty());
    // A refused output preparation.
    EXPECT_EQ(session.BindOutput("0", 0), NeuronSession5::kErrorOutput);
    Control()->reset();
    EXPECT_EQ(session.BindOutput("1", 0), NeuronSession5::kErrorOutput);  // no output 1
    const LVNet::Shape4 good = session.GetOutputDims(0);
    EXPECT_EQ(good.n, 1);
    EXPECT_GT(good.h * good.w * good.c, 0);
  });
}

TEST(LVNetNeuronSession5Test, QuantisedInputFlagFollowsInputZero) {
  struct Case {
    const char* file;
    bool afterInit;
    bool afterRun;
  };
  // Integer inputs keep the flag true through initialisation and run. The float network turns it
  // off during initialisation, and a run with mean and scale leaves it off.
  const std::vector<Case> cases = {
      {"u8_conv.nbg", true, true},      // 8-bit
      {"i16_conv.nbg", true, true},     // 16-bit
      {"rgba_conv.nbg", true, true},    // four 8-bit channels
      {"f32_conv.nbg", false, false},   // float: neither, then normalised
      {"px16_conv.nbg", true, true},    // sixteen padded 8-bit channels a pixel
  };
  ASSERT_FALSE(cases.empty());
  InFreshProcess(7, [&] {
    const float mean[3] = {0.0f, 0.0f, 0.0f};
    const float scale[3] = {1.0f / 255.0f, 1.0f / 255.0f, 1.0f / 255.0f};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.file);
      NeuronSession5 session(NeuronConfig());
      // The value before loading is true, so for the float row the change must come from
      // LoadAndInit.
      EXPECT_TRUE(session.IsQuantizedInput());
      ASSERT_EQ(session.LoadAndInit(Fixture(c.file).c_str(), true), 0);
      EXPECT_EQ(session.IsQuantizedInput(), c.afterInit);
      const Mat image = SeededImage(8, 8, LVNet::MAT_RGB, 5);
      ASSERT_EQ(session.RunMat(image, mean, scale), 0);
      EXPECT_EQ(session.IsQuantizedInput(), c.afterRun);
    }
  });
}

// The stand-in's second interface through the table's slots, as a session would call it.
TEST(LVNetNeuronSession5Test, StandInSecondInterfaceChecksItsRecords) {
  // One major for each record layout: 7 reads the short record and 6 the long one.
  for (int major : {6, 7}) {
    SCOPED_TRACE(major);
    InFreshProcess(major, [&] {
      using Rt = LVNet::NeuronRuntime;
      const Rt& rt = Rt::instance();
      const std::vector<uint8_t> net = ReadBytes(Fixture("pitch16.nbg"));
      void* handle = nullptr;
      // Uses the thread count 1 and the backlog 2048 that the session passes. The byte vector is
      // kept until after the release.
      ASSERT_EQ(rt.get<Rt::NeuronRuntimeV2_createFromBuffer>()(net.data(), net.size(), 1,
                                                                &handle, 2048),
                0);
      ASSERT_NE(handle, nullptr);
      size_t inputs = 0, outputs = 0, size = 0, padded = 0;
      ASSERT_EQ(rt.get<Rt::NeuronRuntimeV2_getInputNumber>()(handle, &inputs), 0);
      ASSERT_EQ(rt.get<Rt::NeuronRuntimeV2_getOutputNumber>()(handle, &outputs), 0);
      ASSERT_EQ(inputs, 2u);
      ASSERT_EQ(outputs, 2u);
      EXPECT_EQ(rt.get<Rt::NeuronRuntimeV2_getOutputSize>()(handle, 1, &size), 0);
      EXPECT_EQ(rt.get<Rt::NeuronRuntimeV2_getOutputPaddedSize>()(handle, 1, &padded), 0);
      // The size counts whole 16-byte pixels, 4 * 4 * 16 = 256. Multiplying the dims instead would
      // give 4 * 4 * 3 = 48, so buffers must be sized by the size query.
      EXPECT_EQ(size, 4u * 4u * 16u);
      EXPECT_EQ(padded, size);
      NeuronDims dims = {};
      EXPECT_EQ(rt.get<Rt::NeuronRuntimeV2_getOutputPaddedDimensions>()(handle, 1, &dims), 0);
      EXPECT_EQ(dims.dims[3], 3u);  // three channels in 16-byte pixels
      EXPECT_EQ(rt.get<Rt::NeuronRuntimeV2_getInputSize>()(handle, 2, &size), 4);
      EXPECT_EQ(rt.get<Rt::NeuronRuntimeV2_getInputPaddedDimensions>()(handle, 2, &dims), 4);
      EXPECT_EQ(rt.get<Rt::NeuronRuntimeV2_getOutputPaddedSize>()(handle, 2, &padded), 4);

      // Records of the reported layout over heap buffers.
      std::vector<std::vector<uint8_t>> in(2), out(2);
      // Both layouts are built over the same buffers, so the wrong one can be offered later with
      // valid addresses and lengths, and the layout is the one thing that differs.
      std::vector<NeuronIORecord> shortIn(2), shortOut(2);
      std::vector<NeuronIORecordLong> longIn(2), longOut(2);
      for (size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(rt.get<Rt::NeuronRuntimeV2_getInputSize>()(handle, i, &size), 0);
        // Gives the inputs different fill values, 10 and 11, so that the echo checked in output 1
        // can be traced to input 1.
        in[i].assign(size, static_cast<uint8_t>(10 + i));
        ASSERT_EQ(rt.get<Rt::NeuronRuntimeV2_getOutputSize>()(handle, i, &size), 0);
        out[i].assign(size, 0);
        // The -1 stands where a file descriptor would go, since these buffers are plain heap
        // memory.
        shortIn[i] = NeuronIORecord{in[i].data(), in[i].size(), -1, {}};
        shortOut[i] = NeuronIORecord{out[i].data(), out[i].size(), -1, {}};
        longIn[i] = NeuronIORecordLong{in[i].data(), in[i].size(), -1, 0, 0, {}};
        longOut[i] = NeuronIORecordLong{out[i].data(), out[i].size(), -1, 0, 0, {}};
      }
      const bool brief = major == 7;
      // The branches have different pointer types, so one of them is cast to const void* to give
      // the conditional expression a common type.
      NeuronSyncRequest request = {brief ? static_cast<const void*>(shortIn.data()) : longIn.data(),
                                   brief ? static_cast<const void*>(shortOut.data())
                                         : longOut.data()};
      const auto run = rt.get<Rt::NeuronRuntimeV2_run>();
      ASSERT_EQ(run(handle, request), 0);
      // The echo: output 1's first byte of each 16-byte pixel is input 1's code.
      EXPECT_EQ(out[1][0], 11);
      EXPECT_EQ(out[1][16], 11);
      // The other layout, or a zero word that is not zero, is refused.
      NeuronSyncRequest other = {brief ? static_cast<const void*>(longIn.data()) : shortIn.data(),
                                 brief ? static_cast<const void*>(longOut.data())
                                       : shortOut.data()};
      EXPECT_NE(run(handle, other), 0);
      if (brief) {
        // The request points at this vector's storage, so the change is seen by the next run
        // without building the request again.
        shortOut[1].zero[3] = 1;
      } else {
        longOut[1].word1 = 1;
      }
      EXPECT_NE(run(handle, request), 0);
      // An enqueue needs a completion function.
      uint64_t job = 0;
      NeuronAsyncRequest noDone = {request.inputs, request.outputs, nullptr, nullptr};
      EXPECT_NE(rt.get<Rt::NeuronRuntimeV2_enqueue>()(handle, noDone, &job), 0);
      // No session owns this handle, so it is released by hand once the last refused call has
      // returned.
      rt.get<Rt::NeuronRuntimeV2_release>()(handle);
    });
  }
}

// ---- the run ------------------------------------------------------------------------------

// Twelve echoed tensors at every major, run and enqueued: the records of the layout the
// runtime reads carry every buffer, refreshed when a buffer is replaced.
TEST(LVNetNeuronSession5Test, RecordsOfTheMajorsLayoutReachTheRuntime) {
  for (int major : {5, 6, 7}) {
    for (bool enqueued : {false, true}) {
      SCOPED_TRACE(std::to_string(major) + (enqueued ? " enqueued" : " run"));
      InFreshProcess(major, [&] {
        const LvNeuronStandInControl* neuron = Neuron();
        ASSERT_NE(neuron, nullptr);
        NeuronSession5 session(NeuronConfig());
        ASSERT_EQ(session.LoadAndInit(Fixture("echo12.nbg").c_str(), true), 0);
        const Mat image = SeededImage(2, 2, LVNet::MAT_GRAY, 9);
        // An ASSERT inside a lambda leaves the lambda and not the surrounding body; the checks
        // after the call still run and the failure is recorded.
        const auto runOnce = [&] {
          ASSERT_EQ(session.InferMatAsync(image, nullptr, nullptr, !enqueued), 0);
          if (enqueued) {
            ASSERT_EQ(session.Wait(), 0);
          }
        };
        runOnce();
        // Majors 5 and 6 read the 48-byte record and major 7 the 40-byte one.
        EXPECT_EQ(neuron->lastRecordSize(), major == 7 ? 40u : 48u);
        EXPECT_EQ(Calls(enqueued ? "NeuronRuntimeV2_enqueue" : "NeuronRuntimeV2_run"), 1u);
        EXPECT_EQ(neuron->completionCount(), enqueued ? 1u : 0u);
        for (uint32_t i = 0; i < 12; ++i) {
          SCOPED_TRACE(i);
          const Mat out = session.GetOutputMat(std::to_string(i).c_str(), nullptr, nullptr);
          ASSERT_FALSE(out.empty());
          LvNeuronStandInSet set;
          // The first argument selects the side, 1 for outputs and 0 for inputs. The Mat the
          // session hands out must describe the same memory, length and descriptor that the
          // runtime received.
          ASSERT_EQ(neuron->lastSet(1, i, &set), 0);
          EXPECT_EQ(set.data, out.data());
          EXPECT_EQ(set.length, static_cast<size_t>(out.byteSize()));
          EXPECT_EQ(set.fd, out.fd());
          ASSERT_EQ(neuron->lastSet(0, i, &set), 0);
          // One byte for each pixel of a 2x2 single-channel input.
          EXPECT_EQ(set.length, 4u);
        }
        // Output 0 echoes the image.
        const Mat echoed = session.GetOutputMat("0", nullptr, nullptr);
        EXPECT_EQ(std::memcmp(echoed.data(), image.data(), 4), 0);

        // A replaced output buffer is described by the next run's records.
        ASSERT_EQ(session.BindOutput("3", LVNet::MEM_CPU), 0);
        const Mat replaced = session.GetOutputMat("3", nullptr, nullptr);
        runOnce();
        LvNeuronStandInSet set;
        ASSERT_EQ(neuron->lastSet(1, 3, &set), 0);
        EXPECT_EQ(set.data, replaced.data());
        // A heap buffer has no descriptor, so a stale one from the replaced buffer would show
        // here.
        EXPECT_EQ(set.fd, -1);
      });
    }
  }
}

TEST(LVNetNeuronSession5Test, DeviceImagesAreBoundInPlaceAndRecordsFollowInputZero) {
  InFreshProcess(7, [] {
    lvtest::LogCapture log;
    const LvNeuronStandInControl* neuron = Neuron();
    ASSERT_NE(neuron, nullptr);
    NeuronSession5 session(NeuronConfig());
    ASSERT_EQ(session.LoadAndInit(Fixture("rgba_conv.nbg").c_str(), true), 0);
    LvNeuronStandInSet set;
    const Mat cpu = SeededImage(8, 8, LVNet::MAT_RGBA, 4);
    ASSERT_EQ(session.RunMat(cpu, nullptr, nullptr), 0);
    EXPECT_EQ(CountText(log, "Warning code: -1000004"), 1u);
    ASSERT_EQ(neuron->lastSet(0, 0, &set), 0);
    // The descriptor of the buffer the session copies CPU images into. It is kept so the end of
    // the case can confirm that the buffer really was device memory.
    const int ownFd = set.fd;
    const Tensor copied = session.GetOutputTensor("0");
    // Copies the values out so that later runs have a fixed result to be compared with.
    const std::vector<float> want(copied.data(), copied.data() + copied.count());

    Mat device(1, 8, 8, LVNet::MAT_RGBA, LVNet::MEM_DMABUF_MTK_MM);
    ASSERT_FALSE(device.empty());
    ASSERT_GE(device.fd(), 0);
    // The same pixels in a buffer of the other kind: the result must stay equal, and the way the
    // input reaches the runtime is what changes.
    std::memcpy(device.data(), cpu.data(), static_cast<size_t>(cpu.byteSize()));
    ASSERT_EQ(session.InferMatAsync(device, nullptr, nullptr, false), 0);
    ASSERT_EQ(session.Wait(), 0);
    ASSERT_EQ(neuron->lastSet(0, 0, &set), 0);
    EXPECT_EQ(set.fd, device.fd());
    EXPECT_EQ(set.mapped, 1);
    const Tensor inPlace = session.GetOutputTensor("0");
    EXPECT_EQ(std::vector<float>(inPlace.data(), inPlace.data() + inPlace.count()), want);
    EXPECT_EQ(CountText(log, "Warning code: -1000004"), 1u);

    // A heap image again: the session's own buffer, never the caller's device image.
    const std::vector<uint8_t> deviceBytes(device.data(), device.data() + device.byteSize());
    // Another seed, so that a copy landing in the device image would change its bytes and show up
    // in the comparison below.
    const Mat other = SeededImage(8, 8, LVNet::MAT_RGBA, 5);
    ASSERT_EQ(session.RunMat(other, nullptr, nullptr), 0);
    ASSERT_EQ(neuron->lastSet(0, 0, &set), 0);
    EXPECT_NE(set.fd, device.fd());
    EXPECT_GE(ownFd, 0);
    EXPECT_EQ(std::vector<uint8_t>(device.data(), device.data() + device.byteSize()), deviceBytes);
    // Still once per process.
    EXPECT_EQ(CountText(log, "Warning code: -1000004"), 1u);
  });
}

TEST(LVNetNeuronSession5Test, WaitsCollectOneEnqueuedRunAndReturnAtOnceOtherwise) {
  InFreshProcess(7, [] {
    const LvStandInControl* control = Control();
    const LvNeuronStandInControl* neuron = Neuron();
    ASSERT_NE(control, nullptr);
    ASSERT_NE(neuron, nullptr);
    NeuronSession5 session(NeuronConfig());
    ASSERT_EQ(session.LoadAndInit(Fixture("u8_conv.nbg").c_str(), true), 0);
    // A wait without any run.
    EXPECT_EQ(session.Wait(), 0);

    const Mat image = SeededImage(8, 8, LVNet::MAT_RGB, 11);
    ASSERT_EQ(session.RunMat(image, nullptr, nullptr), 0);
    const Tensor sync = session.GetOutputTensor("0");
    const std::vector<float> want(sync.data(), sync.data() + sync.count());
    Mat out = session.GetOutputMat("0", nullptr, nullptr);
    // Clears the session's output buffer through the Mat, so the values compared later must come
    // from the enqueued run and not from the synchronous one before it.
    std::memset(out.data(), 0, static_cast<size_t>(out.byteSize()));

    // Long enough that the enqueue returns well before the work ends, which is what lets the
    // completion count of 0 be seen.
    control->setExecutionDelayMs(300);
    ASSERT_EQ(session.InferMatAsync(image, nullptr, nullptr, false), 0);
    // The work waits for its delay: not complete when the enqueue returned.
    EXPECT_EQ(neuron->completionCount(), 0u);
    EXPECT_EQ(session.Wait(), 0);
    EXPECT_EQ(neuron->completionCount(), 1u);
    // The completion function runs on a thread other than the caller's, so whatever state it
    // shares with Wait has to be synchronised.
    EXPECT_EQ(neuron->completionsOnCallerThread(), 0u);
    const Tensor got = session.GetOutputTensor("0");
    EXPECT_EQ(std::vector<float>(got.data(), got.data() + got.count()), want);
    // The second wait: nothing outstanding.
    EXPECT_EQ(session.Wait(), 0);
    // The count has not moved, so this wait returned without collecting or starting a run.
    EXPECT_EQ(neuron->completionCount(), 1u);
    control->setExecutionDelayMs(0);

    // Two enqueued runs without a wait between: the second waits for the first.
    ASSERT_EQ(session.InferMatAsync(image, nullptr, nullptr, false), 0);
    ASSERT_EQ(session.InferMatAsync(image, nullptr, nullptr, false), 0);
    EXPECT_EQ(session.Wait(), 0);
    // One run from before plus these two. A single wait is enough because the second enqueue has
    // already waited for the first run.
    EXPECT_EQ(neuron->completionCount(), 3u);

    // Buffers the runtime is still writing are not replaced under it: initialising, binding
    // an output or loading again first waits for the outstanding run.
    ASSERT_EQ(session.BindOutput("0", LVNet::MEM_CPU), 0);
    control->setExecutionDelayMs(200);
    for (int step = 0; step < 3; ++step) {
      SCOPED_TRACE(step);
      // Read before the enqueue, so that done + 1 straight after the step proves that the step
      // itself waited out the 200 ms.
      const uint64_t done = neuron->completionCount();
      ASSERT_EQ(session.InferMatAsync(image, nullptr, nullptr, false), 0);
      if (step == 0) {
        EXPECT_EQ(session.InitWithSize(0, 0), 0);
      }
      if (step == 1) {
        EXPECT_EQ(session.BindOutput("0", LVNet::MEM_CPU), 0);
      }
      if (step == 2) {
        EXPECT_EQ(session.LoadModel(Fixture("u8_conv.nbg").c_str()), 0);
      }
      EXPECT_EQ(neuron->completionCount(), done + 1);
      if (step < 2) {
        // Brings the session back to a state in which it can run. Initialising or binding keeps
        // the network, so binding output 0 is enough, but after a new load the tensor records must
        // be built again by InitWithSize.
        ASSERT_EQ(session.BindOutput("0", LVNet::MEM_CPU), 0);
      } else {
        ASSERT_EQ(session.InitWithSize(0, 0), 0);
      }
    }
    control->setExecutionDelayMs(0);

    // A refused enqueue or run fails, and leaves nothing to wait for.
    control->failEntry("NeuronRuntimeV2_enqueue", 3, 0);
    EXPECT_EQ(session.InferMatAsync(image, nullptr, nullptr, false),
              NeuronSession5::kErrorInference);
    // Had the refused enqueue been marked as outstanding, this wait would have no completion to
    // collect.
    EXPECT_EQ(session.Wait(), 0);
    control->failEntry("NeuronRuntimeV2_run", 3, 0);
    EXPECT_EQ(session.RunMat(image, nullptr, nullptr), NeuronSession5::kErrorInference);
    control->reset();
    // The same session runs normally once the refusals are lifted, so a failed run or enqueue does
    // not spoil it.
    EXPECT_EQ(session.RunMat(image, nullptr, nullptr), 0);
    EXPECT_GT(session.GetFirstInferenceTime(), 0.0f);
  });
}

TEST(LVNetNeuronSession5Test, SyntheticNetworksGiveOpenCvDnnOutputsRunAndEnqueued) {
  struct Case {
    const char* file;
    LVNet::MatFormat format;  // of the image given
    int32_t graphChannels;    // of the graph's input
    int32_t batch;
  };
  // The image's format need not match the network's input: an RGBA image feeds a three-channel
  // graph whose input has 16-byte pixels, and an RGB one feeds a four-channel input. The reference
  // reads graphChannels channels in each case.
  const std::vector<Case> cases = {
      {"u8_conv.nbg", LVNet::MAT_RGB, 3, 1},        {"i16_conv.nbg", LVNet::MAT_RGB, 3, 1},
      {"f32_conv.nbg", LVNet::MAT_RGB, 3, 1},       {"px16_conv.nbg", LVNet::MAT_RGBA, 3, 1},
      {"rgba_conv.nbg", LVNet::MAT_RGB, 3, 1},      {"pool_u8.nbg", LVNet::MAT_RGB, 3, 1},
      {"u8_conv_batch2.nbg", LVNet::MAT_RGB, 3, 2}, {"u8_conv_10100.pkg", LVNet::MAT_RGB, 3, 1},
      {"u8_conv_10101.pkg", LVNet::MAT_RGB, 3, 1},  {"i16_conv_10100.pkg", LVNet::MAT_RGB, 3, 1},
  };
  ASSERT_FALSE(cases.empty());
  // Majors 5 and 7 between them use both record layouts.
  for (int major : {5, 7}) {
    SCOPED_TRACE(major);
    InFreshProcess(major, [&] {
      for (const Case& c : cases) {
        for (bool enqueued : {false, true}) {
          SCOPED_TRACE(std::string(c.file) + (enqueued ? " enqueued" : " run"));
          const std::vector<uint8_t> file = ReadBytes(Fixture(c.file));
          const bool packed = IsPacked(file);
          const std::vector<Record> outputs = OutputRecords(file);
          ASSERT_EQ(outputs.size(), 1u);
          const Record& out = outputs[0];
          NeuronSession5 session(NeuronConfig());
          ASSERT_EQ(session.LoadAndInit(Fixture(c.file).c_str(), true), 0);
          const float mean[3] = {0.0f, 0.0f, 0.0f};
          const float scale[3] = {1.0f / 255.0f, 1.0f / 255.0f, 1.0f / 255.0f};
          const Mat image = SeededImage(8, 8, c.format, 21);
          ASSERT_EQ(session.InferMatAsync(image, mean, scale, !enqueued), 0);
          if (enqueued) {
            ASSERT_EQ(session.Wait(), 0);
          }

          // The graph lies beside the compiled network under its full name with .onnx added, as in
          // u8_conv.nbg.onnx.
          const cv::Mat want =
              DnnReference(Fixture(c.file) + ".onnx", image, c.batch, c.graphChannels);
          ASSERT_FALSE(want.empty());
          const int64_t plane = int64_t{out.dims[1]} * out.dims[2];
          // The reference has no padding, so its element count gives the real channels. A
          // reference of 384 values with batch 2 and an 8x8 plane has 384 / (2 * 64) = 3.
          const int32_t channels =
              static_cast<int32_t>(want.total() / (size_t{out.dims[0]} * plane));
          const Tensor got = session.GetOutputTensor("0");
          ASSERT_FALSE(got.empty());
          const int32_t padded = static_cast<int32_t>(out.dims[3]);
          ASSERT_EQ(got.count(), int64_t{out.dims[0]} * plane * padded);
          // A quantised output may be off by one code step, with a little slack for float rounding
          // in the comparison; float outputs must agree to 1e-5.
          const float tolerance = out.type == 2 ? 1e-5f : out.scale * 1.0001f;
          double worst = 0.0;
          for (int64_t b = 0; b < out.dims[0]; ++b) {
            for (int32_t ch = 0; ch < channels; ++ch) {
              for (int64_t p = 0; p < plane; ++p) {
                // The session's tensor is channel first with padded channels, the reference
                // channel last without them. With plane 64, padded 4, three real channels, b = 1,
                // ch = 2 and p = 5, this reads (4 + 2) * 64 + 5 = 389 while the reference reads
                // (64 + 5) * 3 + 2 = 209. The channel loop ends before the padding, which is not
                // compared.
                float value = got.data()[(b * padded + ch) * plane + p];
                // A raw network's codes are given plainly.
                if (!packed && out.type != 2) value = (value - out.zero) * out.scale;
                const float expected = want.ptr<float>()[(b * plane + p) * channels + ch];
                worst = std::max(worst, std::fabs(static_cast<double>(value) - expected));
              }
            }
          }
          EXPECT_LE(worst, tolerance);
          // The output Mat's zero point negated and the scale, or NaN for a raw network.
          float zero = 0.0f, step = 0.0f;
          ASSERT_FALSE(session.GetOutputMat("0", &zero, &step).empty());
          if (packed) {
            // With the sign turned, a caller gets the real value as (code + zero) * step; a zero
            // point of 128 is reported as -128.
            EXPECT_EQ(zero, -static_cast<float>(out.zero));
            EXPECT_FLOAT_EQ(step, out.scale);
          } else {
            EXPECT_TRUE(std::isnan(zero));
            EXPECT_TRUE(std::isnan(step));
          }
        }
      }
    });
  }
}

TEST(LVNetNeuronSession5Test, BackgroundLoadsAreJoinedByTheNextRunOrWait) {
  InFreshProcess(6, [] {
    const std::vector<uint8_t> packed = ReadBytes(Fixture("u8_conv_t6_10100.pkg"));
    ASSERT_FALSE(packed.empty());
    lvtest::LogCapture log;
    NeuronSession5 session(NeuronConfig());
    // With false the call answers 0 once the background work is started, so this result says
    // nothing about the load itself.
    ASSERT_EQ(session.LoadAndInitFromMemory(packed.data(), packed.size(), false), 0);
    // A background start reports this fixed figure in place of a measured time.
    EXPECT_FLOAT_EQ(session.GetInitTime(), 0.001f);
    // Joins the load and returns its result. The output count below depends on this, since
    // discovery may not have finished before it.
    EXPECT_EQ(session.Wait(), 0);
    EXPECT_EQ(session.GetOutputCount(), 1);
    const Mat image = SeededImage(8, 8, LVNet::MAT_RGB, 2);
    EXPECT_EQ(session.RunMat(image, nullptr, nullptr), 0);
    // Tagged for runtime 6: no warning.
    EXPECT_FALSE(log.Contains("incompatible"));

    NeuronSession5 failing(NeuronConfig());
    // Starting succeeds although the file does not exist; the error surfaces at the next call that
    // joins the load.
    ASSERT_EQ(failing.LoadAndInit("/nonexistent/model.nbg", false), 0);
    EXPECT_EQ(failing.RunMat(image, nullptr, nullptr), NeuronSession5::kErrorOpen);
    // The load's error is kept after the run has reported it, so a later wait gives the same code
    // and not 0.
    EXPECT_EQ(failing.Wait(), NeuronSession5::kErrorOpen);

    NeuronSession5 fromFile(NeuronConfig());
    ASSERT_EQ(fromFile.LoadAndInit(Fixture("u8_conv_t6.nbg").c_str(), false), 0);
    // No wait in between: the run itself joins the load before it uses the tensor records.
    EXPECT_EQ(fromFile.RunMat(image, nullptr, nullptr), 0);
    char version[200] = "";
    fromFile.GetVersionText(version);
    EXPECT_STREQ(version, "version: 6.3.1");
    EXPECT_TRUE(fromFile.SupportsDevice(5));
    EXPECT_FALSE(fromFile.SupportsDevice(0));
  });
}

}  // namespace

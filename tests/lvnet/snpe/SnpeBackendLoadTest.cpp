// Loading and initialisation of the direct SNPE engine on the stand-in "libSNPE.so". Every
// case runs in a fresh process: the runtime table and the version warnings are once per
// process.

#include "lvnet/backends/snpe/SnpeBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lvnet/core/Engine.h"
#include "lvnet/snpe/SnpeBackendTestSupport.h"
#include "lvnet/snpe/SnpeSelectorEngine.h"

namespace {

using LVNet::Mat;
using LVNet::SnpeBackend;
using namespace SnpeTest;

// Drives SnpeBackend through loading, initialising, binding and running, and checks its return
// codes, shapes, warnings and use of the library. Containers are built from a plan or read as
// fixtures, scrambled where needed, and loaded by path or from memory. Cases that steer the
// library share its control object: reset it, make a named entry answer a chosen value, act, then
// compare call counts. A successful initialisation uses up the loaded container, so most tables
// take a new backend for each row.
constexpr const char* kMaybe = "The model maybe unmatch library!";
// The first number is the major version found in the model, the second that of the library. The
// text is compared whole, so a model of another major would not match it.
constexpr const char* kUnmatch1 = "The model unmatch library 1 != 2";
constexpr int kWarningPriority = 5;

class LVNetSnpeBackendLoadTest : public ::testing::Test {
 protected:
  void SetUp() override { UseFreshProcesses(); }
};

// Resetting drops both the steered answers and the call counts left by earlier steps. Without a
// control object the result is null, which callers must check before they steer or count.
const LvStandInControl* FreshControl() {
  const LvStandInControl* control = Control();
  if (control != nullptr) control->reset();
  return control;
}

// The order is batch, rows, columns, channels, the same for an output matrix and for the base
// input sizes, so that both can be written as plain braces in the tables.
struct MatShape {
  int32_t batch, rows, cols, channels;
  bool operator==(const MatShape& o) const {
    return batch == o.batch && rows == o.rows && cols == o.cols && channels == o.channels;
  }
};

MatShape ShapeOf(const Mat& mat) {
  return {mat.batch(), mat.rows().count, mat.cols().count, mat.channels()};
}

// The test framework finds this operator through the namespace of MatShape and uses it to print
// both shapes when a comparison fails.
std::ostream& operator<<(std::ostream& out, const MatShape& s) {
  return out << "(" << s.batch << ", " << s.rows << ", " << s.cols << ", " << s.channels << ")";
}

// Counts exact matches of the whole line. A match with another priority fails the test but is
// still counted, so a wrong priority does not also show up as a wrong number of warnings.
size_t Warnings(const std::vector<lvtest::LogEntry>& lines, const std::string& text) {
  size_t count = 0;
  for (const lvtest::LogEntry& line : lines) {
    if (line.text == text) {
      EXPECT_EQ(line.priority, kWarningPriority) << text;
      ++count;
    }
  }
  return count;
}

TEST_F(LVNetSnpeBackendLoadTest, InitialisesOnlyAtTheModelsOwnSizeAndOtherwiseCallsNothing) {
  InFreshProcess(kMajor2, [] {
    ASSERT_NE(FreshControl(), nullptr);
    const std::vector<uint8_t> model = PlainContainer(EchoPlan(8, 6, 3));
    struct Case {
      int32_t width, height;
      int expected;
    };
    // A zero in either dimension selects the model's own size, so 640 x 0 gives height 8 and width
    // 6. Two non-zero values are refused. 65536 x 65536 is 2^32, which wraps to 0 in 32 bits, so a
    // test of the 32-bit product for zero would wrongly accept it.
    const std::vector<Case> cases = {{0, 0, 0}, {640, 0, 0}, {0, 480, 0}, {320, 240, -1},
                                     {65536, 65536, -1}};
    ASSERT_FALSE(cases.empty());
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
      SnpeBackend backend(SnpeConfig());
      ASSERT_EQ(backend.LoadModelFromMemory(model.data(), model.size()), 0);
      // Taken after the load, which calls the library itself, so that the difference belongs to
      // the initialisation alone.
      const uint64_t before = TotalCalls();
      EXPECT_EQ(backend.InitWithSize(c.width, c.height), c.expected);
      if (c.expected != 0) {
        EXPECT_EQ(TotalCalls(), before);
        EXPECT_EQ(backend.GetInputChannels(), 0);
        continue;
      }
      EXPECT_EQ(backend.GetInputBatch(), 1);
      EXPECT_EQ(backend.GetInputHeight(), 8);
      EXPECT_EQ(backend.GetInputWidth(), 6);
      EXPECT_EQ(backend.GetInputChannels(), 3);
      EXPECT_EQ(backend.GetOutputCount(), 1);
      EXPECT_GT(backend.GetInitTime(), 0.0f);
    }
  });
}

// Each sequence runs in its own process; the four once-marks (plain file road: no marker,
// other major; memory check: no marker, other major) are told apart by which loads still warn.
TEST_F(LVNetSnpeBackendLoadTest, VersionWarningsComeOncePerProcessPerCheck) {
  enum Road { kFile, kMemory };
  struct Load {
    Road road;
    bool scrambled;
    const char* converter;  // "" for no marker
    int expected;
  };
  // The two counts are for the whole sequence, not for one load, because a mark set by one load
  // silences later ones.
  struct Sequence {
    const char* what;
    std::vector<Load> loads;
    size_t maybe;
    size_t unmatch;
  };
  // In the third sequence the scrambled file sets the memory mark, the two memory loads stay
  // silent and the plain file sets the file mark: two warnings. In the fifth, the plain file and
  // the plain memory model warn once each, and both scrambled loads find the memory mark set,
  // again two. A refused load still returns its code when its warning is suppressed.
  const std::vector<Sequence> sequences = {
      {"plain files without the marker warn once",
       {{kFile, false, "", 0}, {kFile, false, "", 0}},
       1, 0},
      {"the memory check has a mark of its own",
       {{kFile, false, "", 0}, {kMemory, false, "", 0}, {kMemory, false, "", 0}},
       2, 0},
      {"a scrambled file is checked in memory, as a memory model is",
       {{kFile, true, "", 0}, {kMemory, true, "", 0}, {kMemory, false, "", 0},
        {kFile, false, "", 0}},
       2, 0},
      {"major 1: plain files refused with -1, warned once",
       {{kFile, false, "1.68.0", -1}, {kFile, false, "1.68.0", -1}},
       0, 1},
      {"major 1 in memory: -1 plain, -120002 scrambled, one more warning",
       {{kFile, false, "1.68.0", -1}, {kMemory, false, "1.68.0", -1},
        {kMemory, true, "1.68.0", -120002}, {kFile, true, "1.68.0", -120002}},
       0, 2},
      {"major 2 never warns",
       {{kFile, false, "2.7.0", 0}, {kMemory, false, "2.10.1", 0}, {kFile, true, "2.0.0", 0}},
       0, 0},
  };
  ASSERT_FALSE(sequences.empty());
  for (const Sequence& sequence : sequences) {
    SCOPED_TRACE(sequence.what);
    InFreshProcess(kMajor2, [&sequence] {
      lvtest::LogCapture log;
      TempFolder folder;
      int index = 0;
      for (const Load& load : sequence.loads) {
        SCOPED_TRACE(index);
        ContainerPlan plan = EchoPlan();
        plan.converter = load.converter;
        std::vector<uint8_t> bytes = PlainContainer(plan);
        if (load.scrambled) bytes = ScrambledContainer(bytes);
        // A new backend for each load shows that the marks belong to the process and not to the
        // object.
        SnpeBackend backend(SnpeConfig());
        if (load.road == kFile) {
          const std::string path = folder.Write("m" + std::to_string(index) + ".dlc", bytes);
          EXPECT_EQ(backend.LoadModel(path.c_str()), load.expected);
        } else {
          EXPECT_EQ(backend.LoadModelFromMemory(bytes.data(), bytes.size()), load.expected);
        }
        // A model without a marker is merely warned about, so it must still initialise after the
        // load.
        if (load.expected == 0) { EXPECT_EQ(backend.InitWithSize(0, 0), 0); }
        ++index;
      }
      const std::vector<lvtest::LogEntry> lines = log.Entries();
      EXPECT_EQ(Warnings(lines, kMaybe), sequence.maybe);
      EXPECT_EQ(Warnings(lines, kUnmatch1), sequence.unmatch);
    });
  }
}

TEST_F(LVNetSnpeBackendLoadTest, ScansTheFirstMarkerThatFitsInTheFirst2048Bytes) {
  struct Case {
    const char* what;
    std::string bytes;
    int32_t version;
  };
  const std::string marker = "converter-version=";
  // The marker has 18 characters and the digit follows at offset 18, but only the first 16 are
  // compared. With 2048 - 19 = 2029 characters in front, the digit falls on byte 2047 and is read.
  // With one more it falls on byte 2048, outside the scanned part, and the answer is 0 as for no
  // marker.
  const std::vector<Case> cases = {
      {"the digit after the marker", marker + "2.1", 2},
      {"the two characters between are not looked at", "converter-versioXY7", 7},
      {"the first of two markers", marker + "1." + marker + "2.", 1},
      {"the digit must lie inside the bytes", marker, 0},
      {"a marker starting past 2048 bytes", std::string(2040, 'a') + marker + "1", 0},
      {"a digit at byte 2047", std::string(2048 - 19, 'a') + marker + "3", 3},
      {"a digit at byte 2048", std::string(2048 - 18, 'a') + marker + "3", 0},
      {"no marker", "converter-versi0n=1", 0},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    EXPECT_EQ(SnpeBackend::ScanVersionMarker(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                             c.bytes.size()),
              c.version)
        << c.what;
  }
  const std::vector<uint8_t> plain = PlainContainer(EchoPlan());
  // The marker of a built container starts at byte 43, which puts its digit at byte 43 + 18 = 61.
  // The size is checked first so that the bytes read below exist.
  ASSERT_GT(plain.size(), 62u);
  EXPECT_EQ(std::string(plain.begin() + 43, plain.begin() + 59), "converter-versio");
  EXPECT_EQ(SnpeBackend::ScanVersionMarker(plain.data(), plain.size()), 2);
  // A null pointer gives 0 even with a length of 100, so the length is not relied on alone.
  EXPECT_EQ(SnpeBackend::ScanVersionMarker(nullptr, 100), 0);
}

// The zip reader finds the end record only at the very last byte, so a tail unscrambled
// with the wrong rule fails the open.
TEST_F(LVNetSnpeBackendLoadTest, ScrambledModelsOfEveryTailLengthOpenOnBothRoads) {
  InFreshProcess(kMajor2, [] {
    TempFolder folder;
    // The padding varies the length of the container and with it the 0 to 3 bytes left over after
    // the last whole 32-bit word, which follow a rule of their own.
    for (size_t padding = 0; padding < 4; ++padding) {
      ContainerPlan plan = EchoPlan();
      plan.jsonPadding = padding;
      const std::vector<uint8_t> plain = PlainContainer(plan);
      const std::vector<uint8_t> scrambled = ScrambledContainer(plain);
      SCOPED_TRACE("n mod 4 = " + std::to_string(plain.size() % 4));
      const std::string path = folder.Write("s" + std::to_string(padding) + ".dlc", scrambled);
      SnpeBackend fromFile(SnpeConfig());
      EXPECT_EQ(fromFile.LoadAndInit(path.c_str(), true), 0);
      EXPECT_EQ(fromFile.GetOutputCount(), 1);
      SnpeBackend fromMemory(SnpeConfig());
      EXPECT_EQ(fromMemory.LoadAndInitFromMemory(scrambled.data(), scrambled.size(), true), 0);
      EXPECT_EQ(fromMemory.GetOutputCount(), 1);
      // The same file with its tail bytes scrambled as whole-word bytes instead.
      if (plain.size() % 4 != 0) {
        std::vector<uint8_t> wrong = scrambled;
        const uint32_t key = LVNet::kSnpeContainerKey;
        // The model ends the scrambled bytes, so its tail is the last n mod 4 bytes of the file as
        // well. k counts within the tail and picks the key byte.
        for (size_t i = wrong.size() - plain.size() % 4, k = 0; i < wrong.size(); ++i, ++k) {
          // The proper key byte for the tail position, given as a shift: a tail of one uses 24, a
          // tail of two uses 0 and 24, a tail of three uses 0, 24 and 8. Whole words use 0, 8, 16
          // and 24 in order.
          const uint8_t right = static_cast<uint8_t>(
              k == 0 ? (plain.size() % 4 == 1 ? key >> 24 : key) : (k == 1 ? key >> 24 : key >> 8));
          // A scrambled byte is p ^ right, so this XOR removes the proper key byte and applies the
          // whole-word one in a single step, without needing p.
          wrong[i] ^= right ^ static_cast<uint8_t>(key >> (8 * k));
        }
        // Where the two key bytes are equal the tail comes out unchanged, and there is no wrong
        // file to refuse.
        if (wrong != scrambled) {
          SnpeBackend bad(SnpeConfig());
          EXPECT_EQ(bad.LoadModelFromMemory(wrong.data(), wrong.size()), -120002);
        }
      }
    }
    // The packer's containers of 32 + n bytes.
    for (int r = 0; r < 4; ++r) {
      const std::string path = Fixture("snpe/echo_rgb8_scrambled_mod" + std::to_string(r) + ".dlc");
      const std::vector<uint8_t> bytes = ReadBytes(path);
      // The 32 bytes in front are a multiple of 4, so the file length and the model length have
      // the same remainder.
      ASSERT_EQ(bytes.size() % 4, static_cast<size_t>(r)) << path;
      SnpeBackend fromFile(SnpeConfig());
      EXPECT_EQ(fromFile.LoadAndInit(path.c_str(), true), 0) << path;
      SnpeBackend fromMemory(SnpeConfig());
      EXPECT_EQ(fromMemory.LoadAndInitFromMemory(bytes.data(), bytes.size(), true), 0) << path;
    }
  });
}

// The packer's containers, as the engine reads them on both roads.
TEST_F(LVNetSnpeBackendLoadTest, PackedContainersLoadWithTheirCodes) {
  InFreshProcess(kMajor2, [] {
    struct Case {
      const char* name;
      int load;  // both roads
      MatShape base;
      int32_t outputs;
    };
    // The same model of major 1 is refused with -1 when plain and with -120002 when scrambled.
    // Rows with a failing load leave shape and outputs empty, because the loop moves on before
    // reading them.
    const std::vector<Case> cases = {
        {"snpe/echo_rgb8.dlc", 0, {1, 8, 8, 3}, 1},
        {"snpe/echo_rgb8_scrambled.dlc", 0, {1, 8, 8, 3}, 1},
        {"snpe/echo_gray8_scrambled.dlc", 0, {1, 8, 8, 1}, 1},
        {"snpe/echo_rgb8_nomarker.dlc", 0, {1, 8, 8, 3}, 1},
        {"snpe/echo_rgb8_nomarker_scrambled.dlc", 0, {1, 8, 8, 3}, 1},
        {"snpe/echo_rgb8_major1.dlc", -1, {}, 0},
        {"snpe/echo_rgb8_major1_scrambled.dlc", -120002, {}, 0},
        {"snpe/echo_two_inputs.dlc", 0, {1, 8, 8, 3}, 2},
        {"snpe/conv_rgb16_scrambled.dlc", 0, {1, 16, 16, 3}, 1},
        {"snpe/out10.dlc", 0, {1, 8, 8, 3}, 1},
    };
    ASSERT_FALSE(cases.empty());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string path = Fixture(c.name);
      const std::vector<uint8_t> bytes = ReadBytes(path);
      ASSERT_FALSE(bytes.empty()) << path;
      // Both backends live at the same time and are initialised one after the other, so each must
      // hold a container and a network independent of the other's.
      SnpeBackend fromFile(SnpeConfig());
      SnpeBackend fromMemory(SnpeConfig());
      EXPECT_EQ(fromFile.LoadModel(path.c_str()), c.load);
      EXPECT_EQ(fromMemory.LoadModelFromMemory(bytes.data(), bytes.size()), c.load);
      if (c.load != 0) continue;
      for (SnpeBackend* backend : {&fromFile, &fromMemory}) {
        EXPECT_EQ(backend->InitWithSize(0, 0), 0);
        EXPECT_EQ((MatShape{backend->GetInputBatch(), backend->GetInputHeight(),
                            backend->GetInputWidth(), backend->GetInputChannels()}),
                  c.base);
        EXPECT_EQ(backend->GetOutputCount(), c.outputs);
      }
    }
  });
}

TEST_F(LVNetSnpeBackendLoadTest, CutAndCorruptedContainersFailCleanlyOnBothRoads) {
  InFreshProcess(kMajor2, [] {
    ASSERT_NE(FreshControl(), nullptr);
    TempFolder folder;
    // The smallest shapes keep the container short, since the loop below loads it twice for every
    // possible cut.
    const std::vector<uint8_t> plain = PlainContainer(EchoPlan(2, 2, 1));
    const std::vector<uint8_t> scrambled = ScrambledContainer(plain);
    struct Source {
      const char* what;
      std::vector<uint8_t> bytes;
    };
    for (const Source& source : {Source{"plain", plain}, Source{"scrambled", scrambled}}) {
      for (size_t cut = 0; cut < source.bytes.size(); ++cut) {
        SCOPED_TRACE(std::string(source.what) + " cut at " + std::to_string(cut));
        const std::vector<uint8_t> bytes(source.bytes.begin(), source.bytes.begin() + cut);
        SnpeBackend fromMemory(SnpeConfig());
        // A cut scrambled file states more model than it holds: refused before SNPE sees it.
        const uint64_t before = TotalCalls();
        // An empty vector may give a null pointer, and a null pointer is answered with -1. A valid
        // pointer with length 0 tests the length itself and must give -120002.
        const uint8_t* data = bytes.empty() ? plain.data() : bytes.data();
        EXPECT_EQ(fromMemory.LoadModelFromMemory(data, bytes.size()), -120002);
        // From 32 bytes on the header is complete and its stated size can be held against the
        // data. Shorter pieces are passed to the library as they stand, so no such promise holds
        // for them.
        if (cut >= 32 && std::strcmp(source.what, "scrambled") == 0) {
          EXPECT_EQ(TotalCalls(), before);
        }
        const std::string path = folder.Write("cut.dlc", bytes);
        SnpeBackend fromFile(SnpeConfig());
        EXPECT_EQ(fromFile.LoadModel(path.c_str()), -120002);
        EXPECT_EQ(fromFile.InitWithSize(0, 0), -120003);  // nothing was opened
      }
    }

    struct Corrupt {
      const char* what;
      std::vector<uint8_t> bytes;
      int expected;
      // Tells the two kinds of refusal apart, since both return -120002: by the header check, with
      // no library call, or by the library, after an attempt to open.
      bool reachesSnpe;
    };
    std::vector<Corrupt> corrupt;
    {
      std::vector<uint8_t> bytes = ScrambledContainer(plain, plain.size() + 1);
      corrupt.push_back({"model size one past the data", bytes, -120002, false});
      // The stated size is 2^64 - 8. Adding the 32 header bytes in 64 bits wraps to 24, so a check
      // that compares the sum with the data length would let it through.
      bytes = ScrambledContainer(plain, UINT64_MAX - 7);
      corrupt.push_back({"model size near 2^64", bytes, -120002, false});
      bytes = ScrambledContainer(plain, 0);
      corrupt.push_back({"model size 0", bytes, -120002, false});
      // One byte less still fits the data, so the header check lets it pass, and it is the library
      // that refuses the shortened zip.
      bytes = ScrambledContainer(plain, plain.size() - 1);
      corrupt.push_back({"model size one short", bytes, -120002, true});
      // The first member's stated size, in its local header and its directory entry,
      // reaches past the end of the bytes.
      bytes = plain;
      // The zip end record takes 22 bytes when it has no comment, and its bytes 16 to 19 hold the
      // start of the central directory, lowest byte first.
      const size_t end = plain.size() - 22;
      // The bytes 34 12 00 00 in hexadecimal give 0x1234. The last one is widened before its
      // shift, because a value of 0x80 or more shifted by 24 does not fit a signed int.
      const size_t directory = bytes[end + 16] | bytes[end + 17] << 8 | bytes[end + 18] << 16 |
                               static_cast<size_t>(bytes[end + 19]) << 24;
      const uint32_t size = 0x7FFFFFF0u;
      // The compressed and the uncompressed size are at 18 and 22 in the local header, which
      // starts at byte 0, and at 20 and 24 in the directory entry. Changing the four alike keeps
      // the two records in agreement, so the length is what fails.
      for (size_t at : {size_t{18}, size_t{22}, directory + 20, directory + 24}) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(size >> (8 * i));
      }
      corrupt.push_back({"a zip member past the end", bytes, -120002, true});
      corrupt.push_back({"the same scrambled", ScrambledContainer(bytes), -120002, true});
      bytes = plain;
      // Position size - 3 is byte 19 of the end record, the highest byte of that offset, which
      // raises it to at least 0x7F000000.
      bytes[plain.size() - 3] = 0x7F;  // the central directory's offset
      corrupt.push_back({"a central directory past the end", bytes, -120002, true});
    }
    ASSERT_FALSE(corrupt.empty());
    for (const Corrupt& c : corrupt) {
      SCOPED_TRACE(c.what);
      SnpeBackend fromMemory(SnpeConfig());
      const uint64_t before = TotalCalls();
      EXPECT_EQ(fromMemory.LoadModelFromMemory(c.bytes.data(), c.bytes.size()), c.expected);
      EXPECT_EQ(TotalCalls() != before, c.reachesSnpe);
      const std::string path = folder.Write("corrupt.dlc", c.bytes);
      SnpeBackend fromFile(SnpeConfig());
      EXPECT_EQ(fromFile.LoadModel(path.c_str()), c.expected);
    }

    // Fewer than 32 bytes are never taken for a header, even when they start like one.
    const std::vector<uint8_t> shortHeader(scrambled.begin(), scrambled.begin() + 31);
    SnpeBackend shortOne(SnpeConfig());
    const uint64_t opened = CallCount("Snpe_DlContainer_OpenBuffer");
    EXPECT_EQ(shortOne.LoadModelFromMemory(shortHeader.data(), shortHeader.size()), -120002);
    EXPECT_EQ(CallCount("Snpe_DlContainer_OpenBuffer"), opened + 1);  // opened as it stands

    SnpeBackend other(SnpeConfig());
    // Null arguments and a file that cannot be read give -1, while content that was read but did
    // not open gives -120002.
    EXPECT_EQ(other.LoadModelFromMemory(nullptr, 10), -1);
    EXPECT_EQ(other.LoadModel(nullptr), -1);
    EXPECT_EQ(other.LoadModel((folder.path() + "/missing.dlc").c_str()), -1);
  });
}

TEST_F(LVNetSnpeBackendLoadTest, AContainerThatDidNotOpenFailsTheLoadWhateverTheErrorState) {
  InFreshProcess(kMajor2, [] {
    const LvStandInControl* control = FreshControl();
    ASSERT_NE(control, nullptr);
    TempFolder folder;
    const std::vector<uint8_t> plain = PlainContainer(EchoPlan());
    const std::vector<uint8_t> scrambled = ScrambledContainer(plain);
    const std::string plainPath = folder.Write("p.dlc", plain);
    const std::string scrambledPath = folder.Write("s.dlc", scrambled);
    // Fetched from the runtime table so that the test can read the library's own error state next
    // to the codes of the backend.
    const auto lastError = LVNet::SnpeRuntime::instance()
                               .get<LVNet::SnpeRuntime::Snpe_ErrorCode_getLastErrorCode>();
    ASSERT_NE(lastError, nullptr);
    // The steered entries answer null without recording an error.
    control->failEntry("Snpe_DlContainer_Open", 0, 0);
    // The arguments are the entry's name, its answer and the number of calls to let through first.
    // Zero here means that the very next call fails.
    control->failEntry("Snpe_DlContainer_OpenBuffer", 0, 0);
    SnpeBackend backend(SnpeConfig());
    EXPECT_EQ(backend.LoadModel(plainPath.c_str()), -120002);
    EXPECT_EQ(backend.LoadModel(scrambledPath.c_str()), -120002);
    EXPECT_EQ(backend.LoadModelFromMemory(plain.data(), plain.size()), -120002);
    EXPECT_EQ(backend.LoadModelFromMemory(scrambled.data(), scrambled.size()), -120002);
    // The library reports no error although four opens gave nothing, so a load that relied on the
    // error code instead of the null handle would have returned success.
    EXPECT_EQ(lastError(), 0);
    EXPECT_EQ(backend.GetLoadTime(), 0.0f);
  });
}

TEST_F(LVNetSnpeBackendLoadTest, OutputsLoseTrailingUnitDimensionsAndTakeTheNetworkBatch) {
  InFreshProcess(kMajor2, [] {
    struct Case {
      std::vector<int64_t> input, output;
      MatShape mat;  // batch, rows, cols, channels
      MatShape base;
    };
    // The output {1, 7, 7, 1} loses its last 1, and the rest fills the shape from the right: 7
    // channels, 7 columns, 1 row. The batch comes from the network, so {1, 5} under an input batch
    // of 5 becomes five batches of one element. Inputs of lower rank get ones in front: {8, 8, 2}
    // is read as 1 x 8 x 8 x 2.
    const std::vector<Case> cases = {
        {{1, 7, 7, 1}, {1, 7, 7, 1}, {1, 1, 7, 7}, {1, 7, 7, 1}},
        {{5, 1, 1, 1}, {5, 1, 1, 1}, {5, 1, 1, 1}, {5, 1, 1, 1}},
        {{5, 1, 1, 1}, {1, 5}, {5, 1, 1, 1}, {5, 1, 1, 1}},
        {{5, 1, 1, 1}, {1, 5, 1, 1}, {5, 1, 1, 1}, {5, 1, 1, 1}},
        {{1, 8, 8, 3}, {1, 8, 8, 3}, {1, 8, 8, 3}, {1, 8, 8, 3}},
        {{8, 8, 2}, {1, 64, 2}, {1, 1, 64, 2}, {1, 8, 8, 2}},
        {{1, 1, 1, 10}, {10}, {1, 1, 1, 10}, {1, 1, 1, 10}},
        {{4}, {1, 1, 2, 2}, {1, 1, 2, 2}, {1, 1, 1, 4}},
    };
    ASSERT_FALSE(cases.empty());
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::PrintToString(c.output));
      ContainerPlan plan;
      plan.inputs = {{"in", c.input, -1.0f, 1.0f}};
      plan.outputs = {{"out", c.output, -1.0f, 1.0f}};
      const std::vector<uint8_t> bytes = PlainContainer(plan);
      SnpeBackend backend(SnpeConfig());
      ASSERT_EQ(backend.LoadAndInitFromMemory(bytes.data(), bytes.size(), true), 0);
      EXPECT_EQ((MatShape{backend.GetInputBatch(), backend.GetInputHeight(),
                          backend.GetInputWidth(), backend.GetInputChannels()}),
                c.base);
      float offset = -1.0f, step = -1.0f;
      const Mat out = backend.GetOutputMat("out", &offset, &step);
      ASSERT_FALSE(out.empty());
      EXPECT_EQ(ShapeOf(out), c.mat);
      // The size equals the element count, which means one byte per element. The cast on the first
      // factor makes the whole product 64-bit.
      EXPECT_EQ(out.byteSize(), static_cast<int64_t>(c.mat.batch) * c.mat.rows * c.mat.cols *
                                    c.mat.channels);
    }
  });
}

TEST(LVNetSnpeBackendModeTest, ModeCodesGiveTheirPerformanceProfiles) {
  struct Case {
    int32_t mode, profile;
  };
  // Codes that belong to no group fall back to 8, as 3, -1, 1001, 1110 and 1210 do. The groups
  // 1100 to 1104 and 1105 to 1109 are probed at both ends, where a shifted boundary would show:
  // 1104 gives 4 and 1105 gives 5.
  const std::vector<Case> cases = {
      {0, 0},    {1, 1},    {2, 2},    {3, 8},    {-1, 8},   {1001, 8}, {1002, 0}, {1003, 3},
      {1004, 3}, {1005, 8}, {1006, 8}, {1007, 0}, {1008, 3}, {1009, 3}, {1010, 8}, {1099, 8},
      {1100, 4}, {1104, 4}, {1105, 5}, {1109, 5}, {1110, 8}, {1199, 8}, {1200, 6}, {1201, 6},
      {1202, 2}, {1203, 7}, {1204, 7}, {1205, 6}, {1206, 6}, {1207, 2}, {1208, 7}, {1209, 7},
      {1210, 8},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) EXPECT_EQ(SnpeBackend::ProfileForMode(c.mode), c.profile) << c.mode;
  // A GPU kind asks about the GPU runtime it adds, not the DSP's.
  const std::vector<std::pair<int, int32_t>> runtimes = {{0, 0}, {4, 1}, {5, 2}, {2, -1},
                                                         {6, -1}, {-1, -1}};
  // The answer -1 means that the kind has no runtime here. Such a kind is refused without a
  // question to the library, as the device cases below show for 2 and 6.
  for (const auto& r : runtimes) EXPECT_EQ(SnpeBackend::RuntimeForDevice(r.first), r.second);
  SnpeBackend backend(SnpeConfig());
  // Mode and input type are settings of the object and need no loaded model.
  EXPECT_EQ(backend.SetPerformanceMode(1105), 0);
  EXPECT_TRUE(backend.IsQuantizedInput());
}

TEST_F(LVNetSnpeBackendLoadTest, DeviceKindsRunOnlyOnAvailableRuntimes) {
  InFreshProcess(kMajor2, [] {
    const LvStandInControl* control = FreshControl();
    ASSERT_NE(control, nullptr);
    const std::vector<uint8_t> model = PlainContainer(EchoPlan());
    struct Case {
      int32_t device;
      bool available;
      const char* failing;  // an entry made to answer 1, or null
      int init;
      bool supported;
      bool asks;  // whether SupportsDevice asks the library
    };
    // Support and initialisation are separate answers: when the runtime is available but cannot be
    // added to the list, the kind counts as supported and the initialisation still fails with
    // -120006.
    const std::vector<Case> cases = {
        {0, true, nullptr, 0, true, true},
        {0, false, nullptr, -120006, false, true},
        {4, true, nullptr, 0, true, true},
        {4, false, nullptr, -120006, false, true},
        {5, true, nullptr, 0, true, true},
        {5, false, nullptr, -120006, false, true},
        {5, true, "Snpe_RuntimeList_Add", -120006, true, true},
        {2, true, nullptr, -120006, false, false},
        {6, true, nullptr, -120006, false, false},
    };
    ASSERT_FALSE(cases.empty());
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.device) + (c.available ? " available" : " unavailable") +
                   (c.failing != nullptr ? std::string(", ") + c.failing + " fails" : ""));
      // Each row starts clean, otherwise an unavailable runtime would carry over into the next one
      // and the builder count below would include networks of earlier rows.
      control->reset();
      if (!c.available) control->failEntry("Snpe_Util_IsRuntimeAvailable", 0, 0);
      if (c.failing != nullptr) control->failEntry(c.failing, 1, 0);
      SnpeBackend backend(SnpeConfig(c.device));
      const uint64_t asked = CallCount("Snpe_Util_IsRuntimeAvailable");
      EXPECT_EQ(backend.SupportsDevice(c.device), c.supported);
      // A difference of 0 shows that the refusal was made from the device number alone.
      EXPECT_EQ(CallCount("Snpe_Util_IsRuntimeAvailable") - asked, c.asks ? 1u : 0u);
      ASSERT_EQ(backend.LoadModelFromMemory(model.data(), model.size()), 0);
      EXPECT_EQ(backend.InitWithSize(0, 0), c.init);
      // An unusable device has to be noticed before a builder is made.
      if (c.init != 0) { EXPECT_EQ(CallCount("Snpe_SNPEBuilder_Create"), 0u); }
    }
  });
}

TEST_F(LVNetSnpeBackendLoadTest, InitialisationFailuresGiveTheirCodes) {
  InFreshProcess(kMajor2, [] {
    const LvStandInControl* control = FreshControl();
    ASSERT_NE(control, nullptr);
    const std::vector<uint8_t> model = PlainContainer(EchoPlan());
    struct Case {
      const char* entry;
      int64_t result;
      uint32_t skip;
      int expected;
      int32_t outputs;  // prepared outputs after the initialisation
    };
    // Ranks 0 and 5 for the input fail, as does a shape entry that answers 0, which has the code
    // -1012. The error code 9 is met after the output was prepared, so that row fails and still
    // counts one output. A skip of 1 spares the input's call and hits the output's.
    const std::vector<Case> cases = {
        {"Snpe_SNPEBuilder_Create", 0, 0, -120003, 0},
        {"Snpe_SNPEBuilder_Build", 0, 0, -120003, 0},
        {"Snpe_DlContainer_Delete", 3, 0, -120002, 0},
        {"Snpe_SNPE_GetInputOutputBufferAttributes", 0, 0, -120002, 0},
        {"Snpe_TensorShape_Rank", 0, 0, -120002, 0},
        {"Snpe_TensorShape_Rank", 5, 0, -120002, 0},
        {"Snpe_TensorShape_At", 0, 0, -1012, 0},
        {"Snpe_UserBufferMap_Create", 0, 0, -120003, 0},
        {"Snpe_Util_CreateUserBuffer", 0, 0, -120003, 0},
        {"Snpe_ErrorCode_getLastErrorCode", 9, 0, -120003, 1},
        // The output's preparation is not checked: the network initialises without it.
        {"Snpe_SNPE_GetInputOutputBufferAttributes", 0, 1, 0, 0},
        {"Snpe_TensorShape_Rank", 7, 1, 0, 0},
        {nullptr, 0, 0, 0, 1},
    };
    ASSERT_FALSE(cases.empty());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.entry != nullptr ? c.entry : "nothing fails");
      control->reset();
      SnpeBackend backend(SnpeConfig());
      ASSERT_EQ(backend.LoadModelFromMemory(model.data(), model.size()), 0);
      // Steered after the load, so that entries which loading may use as well, such as the error
      // code, fail in the initialisation and not before.
      if (c.entry != nullptr) control->failEntry(c.entry, c.result, c.skip);
      EXPECT_EQ(backend.InitWithSize(0, 0), c.expected);
      EXPECT_EQ(backend.GetOutputCount(), c.outputs);
    }

    // Clears the counts of the networks built in the table, so that the builder counts below start
    // from zero.
    control->reset();
    SnpeBackend notLoaded(SnpeConfig());
    EXPECT_EQ(notLoaded.InitWithSize(0, 0), -120003);
    EXPECT_EQ(CallCount("Snpe_SNPEBuilder_Create"), 0u);
    // Without a network a binding gives -120002, whereas the initialisation without a container
    // gives -120003.
    EXPECT_EQ(notLoaded.BindOutput("output", 0), -120002);
    SnpeBackend twice(SnpeConfig());
    ASSERT_EQ(twice.LoadModelFromMemory(model.data(), model.size()), 0);
    EXPECT_EQ(twice.InitWithSize(0, 0), 0);
    EXPECT_EQ(twice.InitWithSize(0, 0), -120003);  // the container went into the first network
    EXPECT_EQ(CallCount("Snpe_SNPEBuilder_Create"), 1u);
  });
}

TEST_F(LVNetSnpeBackendLoadTest, ReplacedAndDestroyedHandlesAreAllReleased) {
  InFreshProcess(kMajor2, [] {
    const LvStandInControl* control = FreshControl();
    ASSERT_NE(control, nullptr);
    TempFolder folder;
    ContainerPlan plan;
    plan.inputs = {{"a", {1, 4, 4, 3}, 0.0f, 1.0f}, {"b", {1, 4, 4, 1}, 0.0f, 1.0f}};
    plan.outputs = {{"x", {1, 4, 4, 3}, 0.0f, 1.0f}, {"y", {1, 4, 4, 1}, 0.0f, 1.0f}};
    const std::vector<uint8_t> plain = PlainContainer(plan);
    const std::vector<uint8_t> scrambled = ScrambledContainer(plain);
    const std::string path = folder.Write("two.dlc", plain);
    {
      // The surrounding braces end the backend before the counts are compared, so its destructor
      // must have released the last network and its buffers by then.
      SnpeBackend backend(SnpeConfig(0, 1105));
      EXPECT_EQ(backend.LoadAndInit(path.c_str(), true), 0);
      EXPECT_EQ(backend.LoadAndInitFromMemory(scrambled.data(), scrambled.size(), true), 0);
      EXPECT_EQ(backend.LoadModelFromMemory(plain.data(), plain.size()), 0);
      EXPECT_EQ(backend.LoadModel(path.c_str()), 0);  // replaces an unused container
      // Builds the third network from the container loaded last. It leaves out the first input, so
      // it makes three user buffers where a full initialisation makes four.
      EXPECT_EQ(backend.BindInputs(), 0);
      EXPECT_EQ(backend.GetOutputCount(), 2);
    }
    struct Pair {
      const char* made;
      const char* released;
      uint64_t count;  // handles made
    };
    // Three networks were built, with two buffer maps each, one for inputs and one for outputs,
    // hence 6. The first two prepare two inputs and two outputs, the third one input less: 4 + 4 +
    // 3 = 11 buffers with an encoding each.
    const std::vector<Pair> pairs = {
        {"Snpe_DlContainer_Open", "Snpe_DlContainer_Delete", 2},
        {"Snpe_RuntimeList_Create", "Snpe_RuntimeList_Delete", 3},
        {"Snpe_PlatformConfig_Create", "Snpe_PlatformConfig_Delete", 3},
        {"Snpe_SNPEBuilder_Create", "Snpe_SNPEBuilder_Delete", 3},
        {"Snpe_SNPEBuilder_Build", "Snpe_SNPE_Delete", 3},
        {"Snpe_UserBufferMap_Create", "Snpe_UserBufferMap_Delete", 6},
        {"Snpe_Util_CreateUserBuffer", "Snpe_IUserBuffer_Delete", 4 + 4 + 3},
        {"Snpe_UserBufferEncodingTfN_Create", "Snpe_UserBufferEncodingTfN_Delete", 4 + 4 + 3},
    };
    ASSERT_FALSE(pairs.empty());
    for (const Pair& p : pairs) {
      uint64_t made = control->callCount(p.made);
      // Containers come from two entries, by file and from memory, but go through one delete
      // entry, so the two counts are added: 2 + 2 = 4.
      if (std::strcmp(p.made, "Snpe_DlContainer_Open") == 0) {
        made += control->callCount("Snpe_DlContainer_OpenBuffer");
        EXPECT_EQ(made, 4u);
      } else {
        EXPECT_EQ(made, p.count) << p.made;
      }
      EXPECT_EQ(control->callCount(p.released), made) << p.released;
    }
    EXPECT_EQ(control->callCount("Snpe_PlatformConfig_SetPlatformOptions"), 3u);
    EXPECT_EQ(control->callCount("Snpe_SNPEBuilder_SetPlatformConfig"), 0u);
    EXPECT_GE(control->callCount("Snpe_ErrorCode_clearLastErrorCode"), 1u);
  });
}

TEST_F(LVNetSnpeBackendLoadTest, BindInputsPreparesInputsFromTheSecondAndEveryOutput) {
  InFreshProcess(kMajor2, [] {
    ASSERT_NE(FreshControl(), nullptr);
    ContainerPlan plan;
    plan.inputs = {{"a", {1, 4, 4, 3}, 0.0f, 1.0f}, {"b", {1, 2, 2, 1}, 0.0f, 1.0f}};
    plan.outputs = {{"x", {1, 4, 4, 3}, 0.0f, 1.0f}, {"y", {1, 2, 2, 1}, 0.0f, 1.0f}};
    const std::vector<uint8_t> bytes = PlainContainer(plan);
    SnpeBackend backend(SnpeConfig());
    EXPECT_EQ(backend.BindOutput("x", 0), -120002);  // no network yet
    ASSERT_EQ(backend.LoadModelFromMemory(bytes.data(), bytes.size()), 0);
    // No initialisation comes first: the binding builds the network itself out of the loaded
    // container.
    EXPECT_EQ(backend.BindInputs(), 0);
    EXPECT_EQ(CallCount("Snpe_Util_CreateUserBuffer"), 3u);  // b, x, y
    // The batch is known from the network, while height, width and channels stay 0 because the
    // first input was not prepared.
    EXPECT_EQ(backend.GetInputBatch(), 1);
    EXPECT_EQ(backend.GetInputChannels(), 0);
    EXPECT_EQ(backend.GetInputHeight(), 0);
    EXPECT_EQ(backend.GetInputWidth(), 0);
    EXPECT_EQ(backend.GetOutputCount(), 2);
    EXPECT_EQ(backend.BindOutput("x", 0), 0);  // already prepared: kept as it is
    EXPECT_EQ(CallCount("Snpe_Util_CreateUserBuffer"), 3u);
    EXPECT_EQ(backend.BindOutput("b", 0), -120002);  // an input's name
    EXPECT_EQ(backend.BindOutput("nothing", 0), -120002);
    EXPECT_EQ(backend.BindOutput(nullptr, 0), -120002);
    // The refused names must leave the two prepared outputs as they were.
    EXPECT_EQ(backend.GetOutputCount(), 2);
  });
}

TEST_F(LVNetSnpeBackendLoadTest, AsynchronousLoadReturnsAtOnceAndShowsItsFailureLater) {
  InFreshProcess(kMajor2, [] {
    ASSERT_NE(FreshControl(), nullptr);
    TempFolder folder;
    const std::vector<uint8_t> plain = PlainContainer(EchoPlan(4, 4, 3));
    const std::vector<uint8_t> scrambled = ScrambledContainer(plain);
    const std::string path = folder.Write("a.dlc", plain);
    const std::string missing = folder.path() + "/missing.dlc";
    const float mean[3] = {0.0f, 0.0f, 0.0f};
    const float scale[3] = {1.0f, 1.0f, 1.0f};
    Mat image(1, 4, 4, LVNet::MAT_RGB, LVNet::MEM_CPU);
    ASSERT_FALSE(image.empty());

    SnpeBackend backend(SnpeConfig());
    std::string kept = path;  // the worker works on its own copy of the path
    EXPECT_EQ(backend.LoadAndInit(&kept[0], false), 0);
    kept.assign(kept.size(), 'x');
    // An asynchronous call reports this small fixed time, as the real work has not been waited
    // for.
    EXPECT_FLOAT_EQ(backend.GetInitTime(), 0.001f);
    EXPECT_EQ(backend.Wait(), 0);
    EXPECT_EQ(backend.GetInputHeight(), 4);
    EXPECT_EQ(backend.GetOutputCount(), 1);
    EXPECT_EQ(backend.RunMat(image, mean, scale), 0);

    // A failing worker shows at the next wait and the next run; a new load clears it.
    EXPECT_EQ(backend.LoadAndInit(missing.c_str(), false), 0);
    EXPECT_EQ(backend.Wait(), -1);
    // The failure is kept after the wait has reported it, so the run returns the same code again
    // instead of working on a missing network.
    EXPECT_EQ(backend.RunMat(image, mean, scale), -1);
    // Ten bytes are no container and fail with -120002, a code other than the -1 before it, so the
    // next run shows that the old failure was replaced. That run has no wait in front of it and
    // must wait for the worker itself.
    EXPECT_EQ(backend.LoadAndInitFromMemory(plain.data(), 10, false), 0);
    EXPECT_EQ(backend.RunMat(image, mean, scale), -120002);
    EXPECT_EQ(backend.LoadAndInitFromMemory(scrambled.data(), scrambled.size(), false), 0);
    EXPECT_EQ(backend.Wait(), 0);
    EXPECT_EQ(backend.RunMat(image, mean, scale), 0);
    // So does a synchronous load.
    EXPECT_EQ(backend.LoadAndInit(missing.c_str(), false), 0);
    EXPECT_EQ(backend.Wait(), -1);
    EXPECT_EQ(backend.LoadAndInit(path.c_str(), true), 0);
    EXPECT_EQ(backend.Wait(), 0);
    EXPECT_EQ(backend.RunMat(image, mean, scale), 0);
    EXPECT_EQ(backend.LoadAndInit(missing.c_str(), false), 0);
    EXPECT_EQ(backend.RunMat(image, mean, scale), -1);
    // Loading and initialising in two separate calls clears the worker's failure as well, not just
    // the combined call.
    EXPECT_EQ(backend.LoadModel(path.c_str()), 0);
    EXPECT_EQ(backend.InitWithSize(0, 0), 0);
    EXPECT_EQ(backend.RunMat(image, mean, scale), 0);

    // Synchronous: the codes come back at once.
    SnpeBackend sync(SnpeConfig());
    EXPECT_EQ(sync.LoadAndInit(missing.c_str(), true), -1);
    EXPECT_EQ(sync.LoadAndInitFromMemory(plain.data(), plain.size(), true), 0);
    // The file loads, but device kind 2 has no runtime, so the code that comes back is the one of
    // the initialisation step.
    SnpeBackend badDevice(SnpeConfig(2));
    EXPECT_EQ(badDevice.LoadAndInit(path.c_str(), true), -120006);

    // Destroyed, or loaded again, while a worker is attached: the worker is joined first.
    for (int i = 0; i < 4; ++i) {
      std::unique_ptr<SnpeBackend> dropped(new SnpeBackend(SnpeConfig()));
      EXPECT_EQ(dropped->LoadAndInit(path.c_str(), false), 0);
      // The second load may arrive while the first worker is still busy. Rounds 0 and 2 then
      // destroy the backend without a wait, rounds 1 and 3 wait first.
      EXPECT_EQ(dropped->LoadAndInit(path.c_str(), false), 0);
      if (i % 2 == 1) { EXPECT_EQ(dropped->Wait(), 0); }
    }
  });
}

TEST_F(LVNetSnpeBackendLoadTest, KindTwoRunsTheDirectEngineOnlyOnAMajorTwoLibrary) {
  struct Case {
    const char* variant;  // null: no "libSNPE.so" at all
    bool direct;
    const char* version;
  };
  // A library of major 1, one under the kNoQuery variant and no library lead to the same choice,
  // the wrapper engine. The version text is checked for the direct engine alone.
  const std::vector<Case> cases = {
      {kMajor2, true, "api: 20000, core: 2.7.3, build id: 2.7.3.test"},
      {kMajor1, false, nullptr},
      {kNoQuery, false, nullptr},
      {nullptr, false, nullptr},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant != nullptr ? c.variant : "no library");
    InFreshProcess(c.variant, [&c] {
      TempFolder folder;
      const std::vector<uint8_t> plain = PlainContainer(EchoPlan());
      const std::string path = folder.Write("m.dlc", plain);
      std::unique_ptr<LVNet::Engine> engine(LVNet::CreateEngine(SnpeConfig()));
      ASSERT_NE(engine, nullptr);
      auto* selector = dynamic_cast<LVNet::SnpeSelectorEngine*>(engine.get());
      ASSERT_NE(selector, nullptr);
      // Exactly one of the two engines may exist, so the two checks use opposite conditions.
      EXPECT_EQ(selector->snpeEngine != nullptr, c.direct);
      EXPECT_EQ(selector->wrapperEngine != nullptr, !c.direct);
      if (c.direct) {
        EXPECT_NE(dynamic_cast<SnpeBackend*>(selector->snpeEngine.get()), nullptr);
        EXPECT_EQ(engine->LoadModel(path.c_str()), 0);
        EXPECT_EQ(engine->InitWithSize(0, 0), 0);
        EXPECT_EQ(engine->GetInputWidth(), 8);
        EXPECT_EQ(engine->SetPerformanceMode(1105), 0);
        EXPECT_EQ(engine->BindOutput("echo", 0), 0);  // forwarded: prepared already
        EXPECT_EQ(engine->BindOutput("other", 0), -120002);
        EXPECT_EQ(engine->BindInputs(), -120003);  // the container went into the network
        char version[200] = {};
        engine->GetVersionText(version);
        EXPECT_STREQ(version, c.version);
        // Leaves the child's body here, because the checks below hold for the wrapper engine only.
        return;
      }
      // The wrapper library is absent here too: its engine answers with its own codes.
      EXPECT_EQ(engine->LoadModel(path.c_str()), -120000);
      EXPECT_EQ(engine->InitWithSize(0, 0), -120000);
      EXPECT_EQ(engine->SetPerformanceMode(1105), -1009);
      EXPECT_EQ(engine->BindInputs(), -1000);
      // The direct engine made anyway meets a table that is not loaded: nothing is called.
      SnpeBackend direct(SnpeConfig());
      // An unloaded table is reported before the arguments or the state of the object matter:
      // bindings and initialisation without a model give -120000 here, not the -120002 or -120003
      // they give with a loaded library.
      EXPECT_EQ(direct.LoadModel(path.c_str()), -120000);
      EXPECT_EQ(direct.LoadModelFromMemory(plain.data(), plain.size()), -120000);
      EXPECT_EQ(direct.InitWithSize(0, 0), -120000);
      EXPECT_EQ(direct.BindInputs(), -120000);
      EXPECT_EQ(direct.BindOutput("output", 0), -120000);
      EXPECT_FALSE(direct.SupportsDevice(0));
      EXPECT_FALSE(direct.SupportsDevice(5));
    });
  }
}

// A library of major 2 lacking names the loading, initialisation or run calls: the table has
// null slots there, which are never called; the operations needing them fail with -120000.
TEST_F(LVNetSnpeBackendLoadTest, MissingEntryPointsAreNeverCalled) {
  InFreshProcess("2noinit", [] {
    // The library counts as loaded although one of its slots is null, so a check of the loaded
    // state does not replace the check of each entry that is about to be called.
    ASSERT_TRUE(LVNet::SnpeRuntime::instance().isLoaded());
    ASSERT_EQ(LVNet::SnpeRuntime::instance().entry(LVNet::SnpeRuntime::Snpe_DlContainer_OpenBuffer),
              nullptr);
    ASSERT_NE(FreshControl(), nullptr);
    TempFolder folder;
    const std::vector<uint8_t> plain = PlainContainer(EchoPlan());
    const std::vector<uint8_t> scrambled = ScrambledContainer(plain);
    const std::string plainPath = folder.Write("p.dlc", plain);
    const std::string scrambledPath = folder.Write("s.dlc", scrambled);
    SnpeBackend backend(SnpeConfig());
    const uint64_t before = TotalCalls();
    EXPECT_EQ(backend.LoadModelFromMemory(plain.data(), plain.size()), -120000);
    // A scrambled file is opened from memory after it was unscrambled, so it needs the same absent
    // entry as the memory load, although it comes as a path.
    EXPECT_EQ(backend.LoadModel(scrambledPath.c_str()), -120000);
    EXPECT_FALSE(backend.SupportsDevice(0));
    EXPECT_EQ(TotalCalls(), before);
    EXPECT_EQ(backend.LoadModel(plainPath.c_str()), 0);  // the file road has its names
    // A second baseline, since the file load did call the library. The two operations after it
    // must find their missing entries before making a first call, or a half-built network could be
    // left behind.
    const uint64_t loaded = TotalCalls();
    EXPECT_EQ(backend.InitWithSize(0, 0), -120000);
    EXPECT_EQ(backend.BindInputs(), -120000);
    EXPECT_EQ(TotalCalls(), loaded);
    char version[200] = {};
    backend.GetVersionText(version);
    EXPECT_STREQ(version, "api: 20000, core: 2.7.3, build id: 2.7.3.noinit");
  });
  InFreshProcess(kPartial, [] {
    ASSERT_TRUE(LVNet::SnpeRuntime::instance().isLoaded());
    ASSERT_NE(FreshControl(), nullptr);
    const std::vector<uint8_t> plain = PlainContainer(EchoPlan(4, 4, 3));
    SnpeBackend backend(SnpeConfig());
    // This variant has what loading and initialising need, so the gap shows up no earlier than at
    // the run, which fails with -120000 without executing the network.
    ASSERT_EQ(backend.LoadAndInitFromMemory(plain.data(), plain.size(), true), 0);
    Mat image(1, 4, 4, LVNet::MAT_RGB, LVNet::MEM_CPU);
    const float mean[3] = {0.0f, 0.0f, 0.0f};
    const float scale[3] = {1.0f, 1.0f, 1.0f};
    EXPECT_EQ(backend.RunMat(image, mean, scale), -120000);
    EXPECT_EQ(CallCount("Snpe_SNPE_ExecuteUserBuffers"), 0u);
  });
}

}  // namespace

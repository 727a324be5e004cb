// Shared-memory tensor buffers over a function table filled here by hand: what is handed to
// memory registration (context, the four-dimension descriptor, a descriptor that maps the
// Mat's own bytes), when a buffer registers at all, and that copies deregister exactly once,
// on the last release. Device memory comes from the memfd-backed rpcmem test library; rpcmem
// availability is decided once per process, so those cases run in a fresh process (gtest's
// threadsafe death-test style).

#include "lvnet/backends/qnn/QnnSharedBuffer.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lv_vendor/Qnn.h"
#include "lvnet/backends/common/VendorCalls.h"
#include "lvnet/backends/qnn/QnnRuntime2.h"
#include "lvnet/core/WrapperSettingsTesting.h"
#include "QnnStandInControl.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace {

using namespace LVNet;

// What the hand-filled register and deregister entries saw.
struct Registry {
  // The defaults describe a registration that succeeds: code 0 with a handle written. UseTable
  // assigns a fresh Registry, so a case that wants a refusal has to change these fields after
  // calling it; set earlier, they would be lost.
  QnnErrorCode result = 0;
  bool giveHandle = true;
  int registerCalls = 0;
  void* context = nullptr;
  uint32_t count = 0;
  uint32_t rank = 0;
  std::vector<uint32_t> dims;
  // Starts as a non-null value that is never dereferenced, so the check for nullptr passes only
  // once FakeRegister has copied a null out of a real descriptor.
  const void* shapeConfig = reinterpret_cast<const void*>(1);
  uint32_t dataType = 0;
  uint32_t memType = 0;
  int32_t fd = -2;
  std::vector<uint8_t> mappedBytes;  // the first bytes the descriptor's fd maps
  std::vector<void*> handed;         // handles given out, in order
  std::vector<void*> deregistered;
  std::vector<uint32_t> deregisterCounts;
};

// Global because the table holds plain function pointers, which carry no state of their own. There
// is no lock: the case with eight threads expects a single deregistration and reads the lists only
// after joining.
Registry g_registry;
// Only the addresses serve, as distinct non-null handles; the bytes are never read or written. The
// seventeenth handle after a reset would equal the first, so a case that compares handles must
// stay within 16 registrations per UseTable.
char g_handleSlots[16];

QnnErrorCode FakeRegister(QnnContextHandle context, const QnnMemDescriptor* descriptors,
                          uint32_t count, QnnMemHandle* handles) {
  Registry& r = g_registry;
  ++r.registerCalls;
  r.context = context;
  r.count = count;
  const QnnMemDescriptor& d = descriptors[0];
  r.rank = d.rank;
  // Copied rather than kept as a pointer, since the array belongs to the caller and the checks run
  // after the call has returned.
  r.dims.assign(d.dimensions, d.dimensions + d.rank);
  r.shapeConfig = d.shapeConfig;
  r.dataType = d.dataType;
  r.memType = d.memType;
  r.fd = d.info.ionFd;
  r.mappedBytes.clear();
  struct stat st {};
  // The size comes from the file behind the descriptor, not from the dimensions. A descriptor that
  // cannot be queried, or a file of size 0 (a length mmap refuses), leaves mappedBytes empty, and
  // a comparison with the Mat's bytes then fails.
  if (fstat(d.info.ionFd, &st) == 0 && st.st_size > 0) {
    void* map = mmap(nullptr, st.st_size, PROT_READ, MAP_SHARED, d.info.ionFd, 0);
    if (map != MAP_FAILED) {
      const auto* bytes = static_cast<const uint8_t*>(map);
      // At most 16 bytes are kept, and they are copied before munmap makes the pointer invalid. A
      // Mat of 96 bytes gives 16 here; a shorter file gives all it has.
      r.mappedBytes.assign(bytes, bytes + std::min<off_t>(st.st_size, 16));
      munmap(map, st.st_size);
    }
  }
  // The handle and the return code are independent, so both odd answers can be played: a handle
  // written together with an error code, and code 0 with handles[0] left untouched.
  if (r.giveHandle) {
    handles[0] = &g_handleSlots[r.handed.size() % sizeof(g_handleSlots)];
    r.handed.push_back(handles[0]);
  }
  return r.result;
}

// Handles are appended in call order, so a case can compare the sequence of deregistrations as
// well as their number. The count of each call sits at the same index in deregisterCounts.
QnnErrorCode FakeDeregister(const QnnMemHandle* handles, uint32_t count) {
  g_registry.deregistered.push_back(handles[0]);
  g_registry.deregisterCounts.push_back(count);
  return 7;  // ignored by the buffers
}

QnnFunctionTable g_table;

// Fills positions 31 and 32 (or leaves 31 out) and hands the table to the buffers.
void UseTable(bool initialised, bool withRegister = true) {
  // Clears the registry, the table and the vendor call counts together, so one process can run
  // several rounds. No registered buffer may live across this call: its later release would be
  // recorded in the new round.
  g_registry = Registry();
  g_table = QnnFunctionTable();
  if (withRegister) g_table.entries[31] = reinterpret_cast<void*>(&FakeRegister);
  g_table.entries[32] = reinterpret_cast<void*>(&FakeDeregister);
  setQnnSharedBufferTableForTesting(&g_table, initialised);
  resetVendorCalls();
}

class LVNetQnnSharedBufferTest : public ::testing::Test {
 protected:
  // Takes the table away again so that the fakes do not stay installed for later cases. The
  // fresh-process bodies do not get here, as the child leaves through _Exit.
  void TearDown() override { setQnnSharedBufferTableForTesting(nullptr, false); }
};

// ---- in this process: memory that is never registered ---------------------------------------

TEST_F(LVNetQnnSharedBufferTest, CpuMatIsSharedNotRegistered) {
  // The table is complete and marked initialised, so registration would be possible; the zero
  // calls checked below are then due to the memory kind alone.
  UseTable(true);
  lvtest::LogCapture log;
  Mat source(1, 4, 4, MAT_RGBA, MEM_CPU);
  ASSERT_FALSE(source.empty());
  {
    QnnSharedBuffer buffer(reinterpret_cast<void*>(0x51), source);
    EXPECT_FALSE(buffer.empty());
    EXPECT_EQ(buffer.memHandle(), nullptr);
    EXPECT_EQ(buffer.data(), source.data());
    EXPECT_EQ(buffer.byteSize(), source.byteSize());
    EXPECT_FALSE(buffer.mat() != source) << "the buffer shares the source's storage";
    // The buffer is released by hand and then destroyed at the end of the scope. The checks after
    // the scope cover both, so a destructor that acted on an already released buffer would show up
    // there.
    buffer.release();
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(buffer.data(), nullptr);
  }
  EXPECT_EQ(g_registry.registerCalls, 0);
  EXPECT_TRUE(g_registry.deregistered.empty());
  EXPECT_FALSE(source.empty());
  EXPECT_TRUE(log.Entries().empty());
}

TEST_F(LVNetQnnSharedBufferTest, EmptyBuffersHoldNothing) {
  UseTable(true);
  lvtest::LogCapture log;
  QnnSharedBuffer none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.byteSize(), 0);
  EXPECT_EQ(none.data(), nullptr);
  EXPECT_EQ(none.memHandle(), nullptr);
  EXPECT_TRUE(none.mat().empty());
  // Releasing a buffer that never held anything must be harmless, and so must destroying it
  // afterwards.
  none.release();
  QnnSharedBuffer fromEmpty(nullptr, Mat());
  EXPECT_TRUE(fromEmpty.empty());
  QnnSharedBuffer copy(fromEmpty);
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(g_registry.registerCalls, 0);
  EXPECT_TRUE(log.Entries().empty());
}

TEST_F(LVNetQnnSharedBufferTest, ShapeConstructorsAcceptMemoryKindsByClass) {
  struct Case {
    int32_t kind;
    bool filled;     // a Mat was allocated
    bool unmatched;  // "Unmatched Memory %d"
  };
  // Three outcomes are told apart: memory allocated, an empty buffer without a message, and an
  // empty buffer with an error line. Kinds 1 and 14 are turned down silently, while 10, 19 and -1
  // are reported.
  const std::vector<Case> cases = {
      {MEM_CPU, true, false}, {1, false, false},  {14, false, false}, {MEM_GL_TEXTURE, false, false},
      {10, false, true},      {19, false, true},  {-1, false, true},
  };
  ASSERT_FALSE(cases.empty());
  UseTable(true);
  for (const Case& c : cases) {
    for (int shape = 0; shape < 2; ++shape) {
      // A new capture for each buffer, so the expected single message belongs to this one
      // constructor call and not to an earlier kind or shape.
      lvtest::LogCapture log;
      QnnSharedBuffer buffer =
          shape == 0 ? QnnSharedBuffer(nullptr, 1, 3, 5, MAT_RGBA, c.kind)
                     : QnnSharedBuffer(nullptr, 1, 3, 5, 3, 4, ELEM_8U, c.kind);
      EXPECT_EQ(!buffer.empty(), c.filled) << "kind " << c.kind << " shape " << shape;
      EXPECT_EQ(buffer.memHandle(), nullptr);
      if (c.filled) {
        // Both shapes come to 60 bytes, 1 * 3 * 5 * 4. In the second constructor it is the
        // argument 4 that enters the size, not the 3 before it, which would give 45.
        EXPECT_EQ(buffer.byteSize(), 3 * 5 * 4) << "kind " << c.kind;
        EXPECT_NE(buffer.data(), nullptr);
      }
      const std::string message = "Unmatched Memory " + std::to_string(c.kind);
      int matches = 0;
      for (const lvtest::LogEntry& e : log.Entries())
        if (e.priority == 6 && e.tag == "[LVNet]" && e.text == message) ++matches;
      EXPECT_EQ(matches, c.unmatched ? 1 : 0) << "kind " << c.kind << " shape " << shape;
      // The total is checked besides the matches, so a kind that is turned down silently may not
      // log some other text, and a reported one may not log anything extra.
      EXPECT_EQ(log.Entries().size(), c.unmatched ? 1u : 0u) << "kind " << c.kind;
    }
  }
  EXPECT_EQ(g_registry.registerCalls, 0);
}

class LVNetQnnSharedBufferGlTest : public lvtest::GLTest {
 protected:
  // This override hides the base class's TearDown, so the base has to be called explicitly; the
  // table is detached first.
  void TearDown() override {
    setQnnSharedBufferTableForTesting(nullptr, false);
    lvtest::GLTest::TearDown();
  }
};

TEST_F(LVNetQnnSharedBufferGlTest, GlMemoryIsWrappedOverItsCpuAddressNotRegistered) {
  UseTable(true);
  const std::vector<int32_t> kinds = {MEM_GL_TEXTURE, MEM_GL_HARDWARE_BUFFER};
  ASSERT_FALSE(kinds.empty());
  for (int32_t kind : kinds) {
    Mat source(1, 4, 4, MAT_RGBA, static_cast<MemType>(kind));
    ASSERT_FALSE(source.empty()) << "kind " << kind;
    // Makes sure the Mat really has the requested kind; with memory of another kind the checks
    // below would say nothing about GL memory.
    ASSERT_EQ(source.memType(), kind);
    uint8_t* pixels = source.data();
    ASSERT_NE(pixels, nullptr);
    // Declared after source and therefore destroyed before it, which matters because the buffer's
    // Mat points at the source's pixels.
    QnnSharedBuffer buffer(nullptr, source);
    ASSERT_FALSE(buffer.empty()) << "kind " << kind;
    const Mat wrapped = buffer.mat();
    EXPECT_EQ(wrapped.memType(), MEM_CPU) << "kind " << kind;
    // The Mats compare as different although the next check finds the same pixel address, so the
    // comparison looks at more than the address.
    EXPECT_TRUE(wrapped != source) << "a new Mat over the source's pixels";
    EXPECT_EQ(buffer.data(), pixels);
    EXPECT_EQ(std::vector<int32_t>({wrapped.batch(), wrapped.rows().count, wrapped.cols().count,
                                    wrapped.format()}),
              std::vector<int32_t>({1, 4, 4, MAT_RGBA}));
    EXPECT_EQ(buffer.memHandle(), nullptr);
  }
  EXPECT_EQ(g_registry.registerCalls, 0);
}

// ---- in a fresh process: rpcmem device memory --------------------------------------------------

int g_childFailures = 0;
// Stands in for EXPECT_* inside the child, where the parent judges only the exit code. A failed
// check is printed and counted but does not stop the body, so one run can report several
// mismatches.
void ChildCheck(bool ok, const std::string& what) {
  if (ok) return;
  std::fprintf(stderr, "mismatch: %s\n", what.c_str());
  ++g_childFailures;
}
// Runs `body` in a re-executed test binary; the case passes when no check in it failed.
#define RUN_IN_FRESH_PROCESS(body)                 \
  GTEST_FLAG_SET(death_test_style, "threadsafe"); \
  EXPECT_EXIT(                                     \
      {                                            \
        body();                                    \
        std::fflush(stderr);                       \
        std::_Exit(g_childFailures);               \
      },                                           \
      ::testing::ExitedWithCode(0), "")

// Loads the rpcmem test library so that device Mats of kind 5 come from it.
bool LoadRpcMem() {
  // The handle is not closed, so the library stays loaded for the rest of the process. Each child
  // body calls this before it creates its first device Mat.
  const std::string path = std::string(LV_TESTLIB_DIR) + "/libcdsprpc.so";
  return dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL) != nullptr;
}

Mat PatternedDeviceMat(int32_t rows, int32_t cols) {
  Mat mat(1, rows, cols, MAT_RGBA, MEM_RPCMEM);
  if (!mat.empty()) {
    // Gives 3, 10, 17 and so on, wrapping at 256: byte 36 is 255 and byte 37 is 6. The bytes
    // differ from their neighbours and do not start at zero, so cleared or shifted memory does not
    // match. An empty Mat is returned as it is for the caller to check.
    for (int64_t i = 0; i < mat.byteSize(); ++i) mat.data()[i] = static_cast<uint8_t>(i * 7 + 3);
  }
  return mat;
}

void RegistersADeviceMatWithItsFourDimensionDescriptorInChild() {
  ChildCheck(LoadRpcMem(), "rpcmem test library");
  UseTable(true);
  Mat source = PatternedDeviceMat(4, 6);
  ChildCheck(!source.empty() && source.memType() == MEM_RPCMEM && source.fd() >= 0,
             "rpcmem Mat with a descriptor");
  // An opaque value that the fake only records, so any recognisable non-null number will do here.
  void* context = reinterpret_cast<void*>(0xc0);
  QnnSharedBuffer buffer(context, source);
  // A reference, so the checks further down see the later registrations too. Each call overwrites
  // the recorded descriptor, while registerCalls adds up.
  const Registry& r = g_registry;
  ChildCheck(r.registerCalls == 1, "one registration");
  ChildCheck(r.context == context, "context");
  ChildCheck(r.count == 1, "one descriptor");
  ChildCheck(r.rank == 4, "four dimensions");
  // With 4 rows and 4 channels the two middle values are equal; the gray shape below, which gives
  // {2, 1, 3, 5}, is what tells channels from rows.
  ChildCheck(r.dims == std::vector<uint32_t>({1, 4, 4, 6}), "batch, channels, rows, cols");
  ChildCheck(r.shapeConfig == nullptr, "no shape configuration");
  ChildCheck(r.dataType == 0x408, "8-bit unsigned fixed point");
  ChildCheck(r.memType == 1, "ION memory");
  ChildCheck(r.fd == source.fd(), "the Mat's descriptor");
  // The Mat has 4 * 6 * 4 = 96 bytes, so 16 can be read on both sides. They run from 3 to 15 * 7 +
  // 3 = 108.
  std::vector<uint8_t> expected(source.data(), source.data() + 16);
  ChildCheck(r.mappedBytes == expected, "the descriptor maps the Mat's bytes");
  ChildCheck(buffer.memHandle() != nullptr && buffer.memHandle() == r.handed.at(0),
             "handle kept");
  ChildCheck(!buffer.empty() && buffer.data() == source.data() &&
                 buffer.byteSize() == source.byteSize() && !(buffer.mat() != source),
             "storage shared");
  // Read while only one buffer has been registered; after the two allocating constructors below
  // the count would cover their calls as well.
  ChildCheck(vendorCallCount(6, 31) == 2, "position 31 noted before the test and the call");

  // The two allocating constructors register what they allocate.
  QnnSharedBuffer gray(context, 2, 3, 5, MAT_GRAY, MEM_RPCMEM);
  ChildCheck(!gray.empty() && gray.memHandle() != nullptr, "pixel-format shape registered");
  ChildCheck(r.dims == std::vector<uint32_t>({2, 1, 3, 5}), "pixel-format dims");
  ChildCheck(r.fd == gray.mat().fd(), "pixel-format fd");
  QnnSharedBuffer tensor(context, 1, 2, 3, 3, 4, ELEM_8U, MEM_RPCMEM);
  const Mat t = tensor.mat();
  ChildCheck(!tensor.empty() && tensor.memHandle() != nullptr, "tensor shape registered");
  // The channel value is taken from the Mat itself, so this check fixes the order of the
  // dimensions and not how the constructor arrives at the channel count.
  ChildCheck(r.dims == std::vector<uint32_t>({1, static_cast<uint32_t>(t.channels()), 2, 3}),
             "tensor dims");
  ChildCheck(r.registerCalls == 3, "three registrations");
}

TEST_F(LVNetQnnSharedBufferTest, RegistersADeviceMatWithItsFourDimensionDescriptor) {
  // The threadsafe style starts the test binary again for this statement, so g_childFailures
  // begins at 0 and no earlier case has already settled whether rpcmem is available.
  RUN_IN_FRESH_PROCESS(RegistersADeviceMatWithItsFourDimensionDescriptorInChild);
}

void ThreeCopiesDeregisterOnceOnTheLastReleaseInAnyOrderInChild() {
  ChildCheck(LoadRpcMem(), "rpcmem test library");
  // Must start sorted: next_permutation returns false after the last order, so only from the
  // lowest one does the loop visit all 3! = 6.
  std::vector<int> order = {0, 1, 2};
  int permutations = 0;
  do {
    ++permutations;
    UseTable(true);
    const std::string which = "order " + std::to_string(order[0]) +
                              std::to_string(order[1]) + std::to_string(order[2]);
    Mat source = PatternedDeviceMat(2, 2);
    std::vector<QnnSharedBuffer> holders;
    // Keeps the vector from growing, which would move or copy the buffers and destroy the old
    // ones. Only the three intended holders then take part in the sharing.
    holders.reserve(3);
    holders.emplace_back(nullptr, source);
    holders.emplace_back(holders[0]);
    // Copied from the second holder rather than the first, so a copy of a copy has to join the
    // same share.
    holders.emplace_back(holders[1]);
    void* handle = holders[0].memHandle();
    ChildCheck(handle != nullptr && holders[2].memHandle() == handle, which + " shared handle");
    for (int step = 0; step < 3; ++step) {
      QnnSharedBuffer& released = holders[order[step]];
      released.release();
      ChildCheck(released.empty() && released.memHandle() == nullptr,
                 which + " released holder is empty");
      for (int other = step + 1; other < 3; ++other) {
        const QnnSharedBuffer& kept = holders[order[other]];
        ChildCheck(!kept.empty() && kept.data() != nullptr && kept.data()[3] == source.data()[3],
                   which + " other holders keep their storage");
      }
      // For order 2, 0, 1 the holders at index 2 and 0 go first and nothing may be deregistered;
      // releasing index 1 at step 2 brings the count to 1.
      const size_t expected = step == 2 ? 1 : 0;
      ChildCheck(g_registry.deregistered.size() == expected,
                 which + " deregistrations after step " + std::to_string(step));
    }
    ChildCheck(g_registry.deregistered == std::vector<void*>{handle}, which + " the handle");
    ChildCheck(g_registry.deregisterCounts == std::vector<uint32_t>{1}, which + " count 1");
    ChildCheck(vendorCallCount(6, 32) == 2, which + " position 32 noted twice");
    ChildCheck(!source.empty(), which + " source kept");
  } while (std::next_permutation(order.begin(), order.end()));
  ChildCheck(permutations == 6, "six orders");

  // Copies going out of scope behave the same.
  UseTable(true);
  {
    Mat source = PatternedDeviceMat(2, 2);
    QnnSharedBuffer a(nullptr, source);
    {
      QnnSharedBuffer b(a);
      QnnSharedBuffer c(b);
    }
    ChildCheck(g_registry.deregistered.empty(), "two copies gone, one left");
  }
  ChildCheck(g_registry.deregistered.size() == 1, "last one gone");

  // Copies released on different threads at once: still one deregistration.
  UseTable(true);
  {
    Mat source = PatternedDeviceMat(2, 2);
    std::vector<QnnSharedBuffer> copies;
    // Needed for more than speed: emplace_back copies from copies[0], an element of the same
    // vector, and the eight holders must stay the only ones.
    copies.reserve(8);
    copies.emplace_back(nullptr, source);
    for (int i = 1; i < 8; ++i) copies.emplace_back(copies[0]);
    std::vector<std::thread> threads;
    // Each thread releases its own holder, captured by reference to the vector element, so the
    // threads meet only in the state the copies share. The joins come before the vector is
    // destroyed.
    for (QnnSharedBuffer& copy : copies) threads.emplace_back([&copy] { copy.release(); });
    for (std::thread& thread : threads) thread.join();
  }
  ChildCheck(g_registry.deregistered.size() == 1, "threads: one deregistration");
}

TEST_F(LVNetQnnSharedBufferTest, ThreeCopiesDeregisterOnceOnTheLastReleaseInAnyOrder) {
  RUN_IN_FRESH_PROCESS(ThreeCopiesDeregisterOnceOnTheLastReleaseInAnyOrderInChild);
}

void MoveAssignmentTakesOverTheRegistrationInChild() {
  ChildCheck(LoadRpcMem(), "rpcmem test library");
  UseTable(true);
  Mat first = PatternedDeviceMat(2, 3);
  Mat second = PatternedDeviceMat(2, 3);
  QnnSharedBuffer a(nullptr, first);
  QnnSharedBuffer b(nullptr, second);
  void* handleA = a.memHandle();
  void* handleB = b.memHandle();
  ChildCheck(handleA != nullptr && handleB != nullptr && handleA != handleB, "two handles");

  // The reference lets a buffer be moved into itself without a compiler warning about a self-move.
  // An assignment that released its target first would deregister handleA here and leave the
  // buffer empty.
  QnnSharedBuffer& self = a;
  a = std::move(self);
  ChildCheck(!a.empty() && a.memHandle() == handleA && g_registry.deregistered.empty(),
             "moving into itself changes nothing");

  // b's own registration goes first; then b holds a's.
  b = std::move(a);
  ChildCheck(a.empty() && a.memHandle() == nullptr, "source emptied");
  ChildCheck(g_registry.deregistered == std::vector<void*>{handleB}, "b's registration released");
  ChildCheck(!b.empty() && b.memHandle() == handleA && b.data() == first.data(), "taken over");
  a.release();
  ChildCheck(g_registry.deregistered.size() == 1, "the moved-from buffer deregisters nothing");
  b.release();
  // The whole order is compared: handleB went when b was overwritten, handleA only when b let go
  // of what it had taken over. Releasing a in between added nothing.
  ChildCheck(g_registry.deregistered == std::vector<void*>({handleB, handleA}),
             "the new holder deregisters once");
}

TEST_F(LVNetQnnSharedBufferTest, MoveAssignmentTakesOverTheRegistration) {
  RUN_IN_FRESH_PROCESS(MoveAssignmentTakesOverTheRegistrationInChild);
}

void RefusedOrImpossibleRegistrationLeavesTheSourceAloneInChild() {
  ChildCheck(LoadRpcMem(), "rpcmem test library");
  // One capture spans all four cases, so a refused registration has to stay as silent as one that
  // is never attempted.
  lvtest::LogCapture log;
  Mat source = PatternedDeviceMat(2, 2);
  const uint8_t firstByte = source.data()[0];

  struct Case {
    const char* what;
    bool initialised;
    bool withRegister;
    QnnErrorCode result;
    bool giveHandle;
    bool empty;       // the buffer comes out empty
    int registered;   // calls of position 31
  };
  // An attempt that fails empties the buffer, whereas one that cannot be made leaves it sharing
  // the Mat without a handle. In the refused case the fake writes a handle and returns 5, and that
  // handle must be neither kept nor deregistered.
  const std::vector<Case> cases = {
      {"refused", true, true, 5, true, true, 1},
      {"no handle", true, true, 0, false, true, 1},
      {"device not initialised", false, true, 0, true, false, 0},
      {"no register entry", true, false, 0, true, false, 0},
  };
  ChildCheck(!cases.empty(), "cases");
  for (const Case& c : cases) {
    UseTable(c.initialised, c.withRegister);
    // Set after UseTable, which has just put the defaults back.
    g_registry.result = c.result;
    g_registry.giveHandle = c.giveHandle;
    {
      QnnSharedBuffer buffer(nullptr, source);
      ChildCheck(buffer.empty() == c.empty, std::string(c.what) + ": empty");
      ChildCheck(buffer.memHandle() == nullptr, std::string(c.what) + ": no handle");
      ChildCheck(g_registry.registerCalls == c.registered, std::string(c.what) + ": calls");
      if (!c.empty) ChildCheck(buffer.data() == source.data(), std::string(c.what) + ": shared");
    }
    // Checked after the scope, so the buffer's destructor is covered too.
    ChildCheck(g_registry.deregistered.empty(), std::string(c.what) + ": no deregistration");
    ChildCheck(!source.empty() && source.data()[0] == firstByte,
               std::string(c.what) + ": source keeps its storage");
  }
  ChildCheck(log.Entries().empty(), "no message");
}

TEST_F(LVNetQnnSharedBufferTest, RefusedOrImpossibleRegistrationLeavesTheSourceAlone) {
  RUN_IN_FRESH_PROCESS(RefusedOrImpossibleRegistrationLeavesTheSourceAloneInChild);
}

// ---- in a fresh process: the QNN stand-in behind the real runtime ----------------------------

void TheStandInRegistersAnRpcMemMatThroughTheRuntimeInChild() {
  ChildCheck(LoadRpcMem(), "rpcmem test library");
  const std::string library = std::string(LV_TESTLIB_DIR) + "/qnn/htp/libQnnHtp.so";
  SetLibraryPathsForTesting({library});
  QnnRuntime2& runtime = QnnRuntime2::instance(5);
  ChildCheck(runtime.status() == 0, "runtime status");
  // RTLD_NOLOAD returns a handle only for a library that is already loaded. A result therefore
  // shows that the runtime opened this very file, and the control entry belongs to the copy in
  // use.
  void* standIn = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  auto entry = standIn != nullptr ? reinterpret_cast<LvQnnStandInControlEntry>(
                                        dlsym(standIn, LV_QNN_STANDIN_CONTROL_ENTRY))
                                  : nullptr;
  ChildCheck(entry != nullptr, "the stand-in's control entry");
  // Leaving early still fails the case, since the check above has already been counted.
  if (entry == nullptr) return;
  const LvQnnStandInControl& control = *entry();

  // Before the device is initialised a device Mat is shared, not registered.
  Mat source = PatternedDeviceMat(4, 6);
  ChildCheck(!source.empty() && source.fd() >= 0, "rpcmem Mat");
  {
    QnnSharedBuffer early(nullptr, source);
    ChildCheck(!early.empty() && early.memHandle() == nullptr, "not registered before init");
  }
  ChildCheck(control.registrationCount() == 0, "no registration before init");

  ChildCheck(runtime.initDevice(false) == 0, "device initialised");
  const QnnFunctionTable table = runtime.functionTable();
  // The test creates and frees the context itself through positions 8 and 13 of the runtime's
  // table, because the buffer only takes a context handed to it.
  auto createContext = reinterpret_cast<QnnContextCreateFn>(table.entries[8]);
  auto freeContext = reinterpret_cast<QnnContextFreeFn>(table.entries[13]);
  QnnContextHandle context = nullptr;
  ChildCheck(createContext != nullptr &&
                 createContext(runtime.backendHandle(), runtime.deviceHandle(), nullptr,
                               &context) == 0,
             "context");
  {
    QnnSharedBuffer buffer(context, source);
    ChildCheck(!buffer.empty() && buffer.memHandle() != nullptr, "registered");
    LvQnnStandInRegistration seen{};
    ChildCheck(control.lastRegistration(&seen) == 0, "the stand-in saw a registration");
    ChildCheck(seen.rank == 4, "four dimensions");
    ChildCheck(std::vector<uint32_t>(seen.dims, seen.dims + 4) ==
                   std::vector<uint32_t>({1, 4, 4, 6}),
               "batch, channels, rows, cols");
    ChildCheck(seen.dataType == 0x408 && seen.memType == 1, "0x408 in ION memory");
    ChildCheck(seen.fd == source.fd(), "the Mat's descriptor");
    // At least 4 * 6 * 4 = 96 bytes; the comparison allows a mapping larger than the Mat.
    ChildCheck(seen.mappedBytes >= static_cast<uint64_t>(source.byteSize()), "mapped whole");
    QnnSharedBuffer copy(buffer);
    QnnSharedBuffer another(copy);
    // The original and the last copy let go first, leaving only the middle one. The registration
    // must outlive the buffer that made it and end when copy leaves the scope.
    buffer.release();
    another.release();
    ChildCheck(control.liveMemHandles() == 1, "registered while a copy holds it");
  }
  ChildCheck(control.liveMemHandles() == 0, "deregistered by the last holder");
  ChildCheck(control.positionCount(32) == 1, "one deregistration");
  ChildCheck(control.trapCount() == 0, "no trap");
  // The order of teardown matters: the buffers registered in this context are gone with the scope
  // above, then the context is freed, and the device is released last.
  if (freeContext != nullptr) freeContext(context, nullptr);
  ChildCheck(runtime.releaseDevice() == 0, "device released");
}

TEST_F(LVNetQnnSharedBufferTest, TheStandInRegistersAnRpcMemMatThroughTheRuntime) {
  RUN_IN_FRESH_PROCESS(TheStandInRegistersAnRpcMemMatThroughTheRuntimeInChild);
}

}  // namespace

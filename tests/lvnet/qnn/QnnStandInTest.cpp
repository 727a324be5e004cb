// The QNN stand-in driven through its own entries: providers and function records per core API
// version, traps, context binaries run against cv::dnn, registered memory, signals and
// configuration answers, device domains, power votes, the system interface's binary
// information, refused binaries at every cut, and the test model library.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "lvnet/backends/common/ContainerKeys.h"
#include "lvnet/backends/common/Scramble.h"
#include "lvnet/qnn/QnnStandInTestSupport.h"

namespace {

using namespace QnnStandInTest;

const Version kVersions[] = {
    {2, 7, 1, ""},        {2, 7, 2, ""},   {2, 8, 0, "v2.14.7.lv"}, {2, 8, 0, "v2.8.0.lv"},
    {2, 9, 0, ""},        {2, 10, 3, ""},  {2, 11, 0, ""},          {2, 12, 0, ""},
    {2, 13, 0, ""},       {2, 14, 0, ""},  {2, 15, 0, ""},          {2, 17, 1, ""},
};

// The table positions the backends call, with their role names.
const std::pair<int, const char*> kRoles[] = {
    {1, "backendCreate"},       {3, "backendGetBuildId"},     {7, "backendFree"},
    {8, "contextCreate"},       {12, "contextCreateFromBinary"}, {13, "contextFree"},
    {15, "graphSetConfig"},     {17, "graphFinalize"},        {18, "graphRetrieve"},
    {19, "graphExecute"},       {23, "logCreate"},            {25, "logFree"},
    {31, "memRegister"},        {32, "memDeregister"},        {33, "deviceGetPlatformInfo"},
    {34, "deviceFreePlatformInfo"}, {35, "deviceGetInfrastructure"}, {36, "deviceCreate"},
    {39, "deviceFree"},         {40, "signalCreate"},         {43, "signalFree"},
    {53, "contextCreateFromBinaryWithSignal"},
};

// Calls the entry of a role position with null and zero arguments, typed as its role.
void CallWithNothing(int p, void* fn) {
  // Each cast has to name the exact function type of its position, because a call through a
  // pointer of another type is undefined. The arguments are all null or zero, so an entry must
  // return from them without dereferencing anything. The results are dropped: the caller checks
  // the call counters instead. A role added to kRoles needs a case here, or the default branch
  // fails the test.
  switch (p) {
    case 1: reinterpret_cast<QnnBackendCreateFn>(fn)(nullptr, nullptr, nullptr); break;
    case 3: reinterpret_cast<QnnBackendGetBuildIdFn>(fn)(nullptr); break;
    case 7: reinterpret_cast<QnnBackendFreeFn>(fn)(nullptr); break;
    case 8: reinterpret_cast<QnnContextCreateFn>(fn)(nullptr, nullptr, nullptr, nullptr); break;
    case 12:
      reinterpret_cast<QnnContextCreateFromBinaryFn>(fn)(nullptr, nullptr, nullptr, nullptr, 0,
                                                         nullptr, nullptr);
      break;
    case 13: reinterpret_cast<QnnContextFreeFn>(fn)(nullptr, nullptr); break;
    case 15: reinterpret_cast<QnnGraphSetConfigFn>(fn)(nullptr, nullptr); break;
    case 17: reinterpret_cast<QnnGraphFinalizeFn>(fn)(nullptr, nullptr, nullptr); break;
    case 18: reinterpret_cast<QnnGraphRetrieveFn>(fn)(nullptr, nullptr, nullptr); break;
    case 19:
      reinterpret_cast<QnnGraphExecuteFn>(fn)(nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr);
      break;
    case 23: reinterpret_cast<QnnLogCreateFn>(fn)(nullptr, 0, nullptr); break;
    case 25: reinterpret_cast<QnnLogFreeFn>(fn)(nullptr); break;
    case 31: reinterpret_cast<QnnMemRegisterFn>(fn)(nullptr, nullptr, 0, nullptr); break;
    case 32: reinterpret_cast<QnnMemDeregisterFn>(fn)(nullptr, 0); break;
    case 33: reinterpret_cast<QnnDeviceGetPlatformInfoFn>(fn)(nullptr, nullptr); break;
    case 34: reinterpret_cast<QnnDeviceFreePlatformInfoFn>(fn)(nullptr, nullptr); break;
    case 35: reinterpret_cast<QnnDeviceGetInfrastructureFn>(fn)(nullptr); break;
    case 36: reinterpret_cast<QnnDeviceCreateFn>(fn)(nullptr, nullptr, nullptr); break;
    case 39: reinterpret_cast<QnnDeviceFreeFn>(fn)(nullptr); break;
    case 40: reinterpret_cast<QnnSignalCreateFn>(fn)(nullptr, nullptr, nullptr); break;
    case 43: reinterpret_cast<QnnSignalFreeFn>(fn)(nullptr); break;
    case 53:
      reinterpret_cast<QnnContextCreateFromBinaryWithSignalFn>(fn)(nullptr, nullptr, nullptr,
                                                                   nullptr, 0, nullptr, nullptr,
                                                                   nullptr);
      break;
    default: FAIL() << "no role at " << p;
  }
}

std::string Fixture(const char* name) { return std::string(LV_VENDOR_FIXTURE_DIR) + "/qnn/" + name; }

// Fixture that owns the loaded library, the current version's tables and the handles to free. The
// helpers read `version` and `table`, so they follow the latest call of Use.
class QnnStandInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body, but TearDown still runs, which is why TearDown
    // tests lib.ready() again before it touches the library.
    ASSERT_TRUE(lib.ready()) << dlerror();
    Use({2, 15, 0, ""});
  }
  void TearDown() override {
    if (!lib.ready()) return;
    // A test that calls trap entries deliberately has to reset the recorder itself, otherwise this
    // check fails it. What is left here is a call that went to a table position no role should
    // reach.
    EXPECT_TRUE(lib.Traps().empty()) << "a trap fired";
    FreeAll();
  }

  // Reports a version and fills the table from the provider it now hands out.
  void Use(const Version& v) {
    // The order matters: Stride reads `version`, and the provider has to be fetched after
    // SetVersion because its record layout depends on the version set there. Table and system
    // roles are both refilled, so no pointer from the former version stays in use. The assertion
    // leaves this helper but not the calling test.
    version = v;
    lib.SetVersion(v);
    const QnnInterfaceProvider* provider = Provider(lib);
    ASSERT_NE(provider, nullptr);
    table = FillTable(*provider, v);
    system = SystemOf(lib, v);
  }
  // Tensor records grow at minor version 14: 2.13 steps by sizeof(QnnTensorV1), 2.14 and 2.15 by
  // sizeof(QnnTensorSlot). An array packed with the wrong stride would still have a readable first
  // tensor, but the second would be read from the wrong address. The major version is not looked
  // at.
  size_t Stride() const { return version.minor >= 14 ? sizeof(QnnTensorSlot) : sizeof(QnnTensorV1); }

  // Overwrites `backend` without freeing the old one, so a test that calls this more than once
  // needs FreeAll in between.
  void MakeBackend() {
    ASSERT_EQ(At<QnnBackendCreateFn>(table, 1)(nullptr, nullptr, &backend), 0u);
  }
  // A context from one of our binaries.
  QnnErrorCode Restore(const std::vector<uint8_t>& bytes, QnnContextHandle* out) {
    // Returns the code unchecked because some tests expect a refusal. The new context is not
    // recorded either: a caller that succeeds must push it to `contexts`, which is how FreeAll
    // finds it.
    return At<QnnContextCreateFromBinaryFn>(table, 12)(backend, nullptr, nullptr, bytes.data(),
                                                       bytes.size(), out, nullptr);
  }
  QnnGraphHandle Retrieve(QnnContextHandle c, const std::string& name) {
    QnnGraphHandle g = nullptr;
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value. When retrieval fails the test goes on with whatever handle is in `g`, null unless
    // the entry wrote one.
    EXPECT_EQ(At<QnnGraphRetrieveFn>(table, 18)(c, name.c_str(), &g), 0u) << lib.qnn->lastError();
    return g;
  }
  QnnErrorCode Execute(QnnGraphHandle g, const std::vector<TensorRecord>& in,
                       const std::vector<TensorRecord>& out) {
    // The records are laid end to end at the current version's stride, as the entry takes a
    // pointer and a count. The packed arrays live until this call returns. The data buffers named
    // by the records belong to the caller and are where the output lands.
    std::vector<unsigned char> ins = Pack(in, Stride());
    std::vector<unsigned char> outs = Pack(out, Stride());
    return At<QnnGraphExecuteFn>(table, 19)(g, ins.data(), static_cast<uint32_t>(in.size()),
                                            outs.data(), static_cast<uint32_t>(out.size()),
                                            nullptr, nullptr);
  }
  void FreeAll() {
    // Contexts go before the backend they were created on. Clearing the list and nulling the
    // backend makes a second call do nothing, so a test may free early and TearDown can still call
    // this. The frees go through the current table, so it has to run while the table is filled.
    for (QnnContextHandle c : contexts) At<QnnContextFreeFn>(table, 13)(c, nullptr);
    contexts.clear();
    if (backend != nullptr) At<QnnBackendFreeFn>(table, 7)(backend);
    backend = nullptr;
  }

  // Runs the single-input, single-output graph of a binary on `batch` items of seeded inputs
  // over [-1, 1], and checks each output value against cv::dnn within `tolerance` output
  // steps (float: `tolerance` itself) wherever the reference lies inside the output's range.
  void RunAgainstReference(const std::vector<uint8_t>& bytes, uint32_t batch, double tolerance) {
    // The graph's name, shapes and quantisation all come from parsing the binary, so the same
    // check serves float, 8-bit and 16-bit fixtures. The context is pushed for FreeAll, and the
    // caller frees it before running another binary.
    const lv_qnn::ContextBinary binary = Parse(bytes);
    ASSERT_EQ(binary.graphs.size(), 1u);
    const lv_qnn::BinaryGraph& graph = binary.graphs[0];
    ASSERT_EQ(graph.inputs.size(), 1u);
    ASSERT_EQ(graph.outputs.size(), 1u);
    const lv_qnn::BinaryTensor& in = graph.inputs[0];
    const lv_qnn::BinaryTensor& out = graph.outputs[0];
    MakeBackend();
    QnnContextHandle c = nullptr;
    ASSERT_EQ(Restore(bytes, &c), 0u) << lib.qnn->lastError();
    contexts.push_back(c);
    const QnnGraphHandle g = Retrieve(c, graph.name);

    std::mt19937 rng(11);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    // One flat buffer holds all items back to back: an input of 192 elements and a batch of 3 give
    // 576 values. The fixed seed makes a failure repeatable.
    std::vector<float> values(Elements(in.dims) * batch);
    for (float& v : values) v = value(rng);
    std::vector<uint8_t> inCodes = Encode(in, values);
    // The reference is fed the decoded codes, not the original floats. Otherwise the rounding of
    // the input to its own steps would count against the output tolerance.
    const std::vector<float> seen = Decode(in, inCodes);  // what the graph is given
    std::vector<uint8_t> outCodes(Elements(out.dims) * batch * lv_qnn::ElementBytes(out.dataType));
    ASSERT_EQ(Execute(g, {TensorRecord(in, batch, inCodes.data(), inCodes.size())},
                      {TensorRecord(out, batch, outCodes.data(), outCodes.size())}),
              0u)
        << lib.qnn->lastError();
    const std::vector<float> got = Decode(out, outCodes);

    // For fixed point the tolerance is in output steps: 1.0 with a scale of 0.05 allows a
    // difference of 0.05. For float the step is 1, which leaves the tolerance absolute.
    const float step = out.dataType == QNN_DATA_TYPE_FLOAT_32 ? 1.0f : out.scale;
    const double top = out.dataType == QNN_DATA_TYPE_UFIXED_POINT_8 ? 255.0 : 65535.0;
    // A code stands for scale * (code + offset), so these are the values of the lowest and highest
    // code. With scale 0.5, offset -128 and 8 bits the range is -64 to 63.5. For float output the
    // bounds are computed but not used.
    const double lo = out.scale * out.offset, hi = out.scale * (top + out.offset);
    size_t compared = 0;
    // The reference runs one item at a time while the graph ran the whole batch at once. Item i is
    // therefore compared with the slice of n inputs and m outputs that starts at i * n and i * m,
    // which also catches items that were mixed up or left out.
    for (uint32_t item = 0; item < batch; ++item) {
      const size_t n = Elements(in.dims), m = Elements(out.dims);
      const std::vector<float> itemIn(seen.begin() + item * n, seen.begin() + (item + 1) * n);
      const std::vector<float> ref = Reference(graph, {itemIn})[0];
      ASSERT_EQ(ref.size(), m);
      for (size_t i = 0; i < m; ++i) {
        // A reference value outside the range has no code that represents it, so the distance to
        // it says nothing about the graph's accuracy.
        if (out.dataType != QNN_DATA_TYPE_FLOAT_32 && (ref[i] < lo || ref[i] > hi)) continue;
        ++compared;
        ASSERT_NEAR(got[item * m + i], ref[i], tolerance * step) << "item " << item << " at " << i;
      }
    }
    // Keeps the skipping above from emptying the test: more than half of the outputs must really
    // have been compared, for example at least 65 of 128.
    EXPECT_GT(compared, Elements(out.dims) * batch / 2);
  }

  // Declared first, so it is constructed before and destroyed after the members below, which hold
  // pointers into the library.
  Library lib{TestlibDir() + "/htp/libQnnHtp.so"};
  Version version{};
  // Indexed by role position, 0 to 57, and not by entry number in the provider's record. A null
  // element means that the version has no entry for that role.
  std::array<void*, 58> table{};
  SystemRoles system;
  QnnBackendHandle backend = nullptr;
  std::vector<QnnContextHandle> contexts;
};

TEST_F(QnnStandInTest, EveryRolePositionReachesItsRoleAndEveryOtherEntryIsATrap) {
  for (const Version& v : kVersions) {
    SCOPED_TRACE(std::to_string(v.minor) + "." + std::to_string(v.patch) + " " + v.build);
    // Counters start again for each version, because the checks below expect exactly one call per
    // role. SetUp has already selected a version, so this precedes the new Use.
    lib.Reset();
    Use(v);
    EXPECT_EQ(lib.qnn->functionRecordBytes(), RecordBytes(v));
    const QnnInterfaceProvider* provider = Provider(lib);
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->coreApiMajor, 2u);
    EXPECT_EQ(provider->coreApiMinor, static_cast<uint32_t>(v.minor));
    EXPECT_EQ(provider->coreApiPatch, static_cast<uint32_t>(v.patch));
    EXPECT_EQ(provider->backendId, 6u);
    EXPECT_NE(provider->providerName, nullptr);
    // The record is an array of pointers, so its size gives the entry count: 440 bytes are 55
    // entries where a pointer takes 8 bytes.
    const size_t entries = RecordBytes(v) / sizeof(void*);
    EXPECT_EQ(std::memcmp(lib.qnn->functionRecord(), provider->functions, RecordBytes(v)), 0);
    std::vector<bool> reached(entries, false);
    size_t called = 0;
    for (const auto& role : kRoles) {
      if (table[role.first] == nullptr) {
        // Only the positions later versions add may be missing.
        EXPECT_TRUE((role.first >= 40 && v.minor < 8) || (role.first == 53 && v.minor < 15))
            << "no entry at " << role.first;
        continue;
      }
      CallWithNothing(role.first, table[role.first]);
      // Two independent counters have to agree: one by table position and one by role name. A
      // table that swapped two roles would still reach real functions, but the name counted would
      // be the wrong one.
      EXPECT_EQ(lib.qnn->positionCount(role.first), 1u) << role.second;
      EXPECT_EQ(lib.control->callCount(role.second), 1u) << role.second;
      ++called;
    }
    // kRoles has 22 positions. The three that may be missing are 40, 43 and 53, so the oldest
    // versions must still reach 19.
    EXPECT_GE(called, 19u);
    EXPECT_TRUE(lib.Traps().empty());
    // Every entry the fill rule reads for a role is that role's; all the others trap, each
    // recording its own entry number.
    for (const auto& role : kRoles) {
      // A row maps the positions first to last onto consecutive entries starting at row.entry.
      // With first 10, last 14 and entry 20, position 12 sits at entry 22. Marking the entries
      // from the rule, instead of from the pointers found, keeps the trap check independent of the
      // table.
      for (const FillRow& row : FillRule(v)) {
        if (role.first >= row.first && role.first <= row.last) {
          reached[row.entry + role.first - row.first] = true;
        }
      }
    }
    std::vector<uint32_t> expected;
    for (size_t e = 0; e < entries; ++e) {
      if (reached[e]) continue;
      expected.push_back(static_cast<uint32_t>(e));
      // The entries are called in ascending order, so the recorded list can be compared with
      // `expected` directly, order included. 3999 is the answer that marks a trap.
      EXPECT_EQ(reinterpret_cast<QnnErrorCode (*)()>(provider->functions[e])(), 3999u);
    }
    EXPECT_EQ(lib.Traps(), expected);
    for (size_t e = entries; e < QNN_FUNCTION_RECORD_MAX_ENTRIES; ++e) {
      EXPECT_EQ(provider->functions[e], nullptr) << "entry " << e << " past the record";
    }
    // These traps were meant to fire. Without the reset TearDown would report them as failures.
    lib.qnn->reset();
  }
}

TEST_F(QnnStandInTest, TheListIsFollowedByRoomForARecordAndMajorOneHandsOutRecords) {
  // With major version 2 the answer is an array of pointers to records. With major version 1 the
  // same out parameter holds the address of the records themselves, hence the casts below.
  const QnnInterfaceProvider** list = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(lib.getProviders(&list, &count), 0u);
  ASSERT_EQ(count, 1u);
  // Read as one record, as the first-generation test does: no backend id, no name.
  const auto* asRecord = reinterpret_cast<const QnnInterfaceProvider*>(list);
  EXPECT_EQ(asRecord->providerName, nullptr);
  EXPECT_EQ(asRecord->coreApiMajor, 0u);
  // A caller that takes the list for a record reads sizeof(QnnInterfaceProvider) bytes from its
  // start, far beyond the single pointer stored there. Those bytes have to be readable and zero,
  // so that such a caller sees an empty record and not stray data.
  const auto* room = reinterpret_cast<const unsigned char*>(list) + sizeof(void*);
  EXPECT_TRUE(std::all_of(room, room + sizeof(QnnInterfaceProvider) - sizeof(void*),
                          [](unsigned char b) { return b == 0; }));

  lib.SetVersion({1, 12, 0, ""});
  ASSERT_EQ(lib.getProviders(&list, &count), 0u);
  const auto* records = reinterpret_cast<const QnnInterfaceProvider*>(list);
  EXPECT_EQ(records->backendId, 6u);
  EXPECT_NE(records->providerName, nullptr);
  EXPECT_EQ(records->coreApiMajor, 1u);
  EXPECT_EQ(records->coreApiMinor, 12u);

  // Steered answers: a failure, a null list, no provider.
  lib.control->failEntry("QnnInterface_getProviders", 7, 0);
  EXPECT_EQ(lib.getProviders(&list, &count), 7u);
  // Steering with the answer 0 gives success together with a null list, a different case from the
  // error code before it. A caller that tests the return value alone would go on to dereference
  // null.
  lib.control->failEntry("QnnInterface_getProviders", 0, 0);
  EXPECT_EQ(lib.getProviders(&list, &count), 0u);
  EXPECT_EQ(list, nullptr);
  // Removes the steering of the plain name, so that the next answer comes from the `.none`
  // steering alone: success with a count of zero.
  lib.control->reset();
  lib.control->failEntry("QnnInterface_getProviders.none", 0, 0);
  EXPECT_EQ(lib.getProviders(&list, &count), 0u);
  EXPECT_EQ(count, 0u);
  lib.control->reset();
}

TEST_F(QnnStandInTest, TheSystemRecordFollowsTheVersionVariant) {
  struct Case {
    Version v;
    int freeAt;     // entry of the free role
    int trapAt;     // entry of the trap, -1 for a three-entry record
  };
  // The two-way split is between a free role at entry 2 and one at entry 3. 2.7.1 has three
  // entries with free in the last. The listed 2.8.0 build keeps free at 2 and has its trap at 3,
  // while the rest have the trap at 2, before free. Calling the wrong one of the two therefore
  // shows up as a trap.
  const Case cases[] = {
      {{2, 8, 0, "v2.14.7.lv"}, 2, 3}, {{2, 9, 0, ""}, 3, 2}, {{2, 7, 2, ""}, 3, 2},
      {{2, 7, 1, ""}, 2, -1},          {{2, 15, 0, ""}, 3, 2},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.v.minor) + "." + std::to_string(c.v.patch) + c.v.build);
    lib.qnn->reset();
    Use(c.v);
    const std::array<void*, 4> r = SystemRecord(lib);
    QnnSystemContextHandle h = nullptr;
    ASSERT_EQ(reinterpret_cast<QnnSystemContextCreateFn>(r[0])(&h), 0u);
    EXPECT_EQ(reinterpret_cast<QnnSystemContextFreeFn>(r[c.freeAt])(h), 0u);
    // System context creation and freeing are counted as positions 54 and 57 whatever entry they
    // were reached through. The reset at the top of the loop is what makes exactly one call the
    // right count.
    EXPECT_EQ(lib.qnn->positionCount(54), 1u);
    EXPECT_EQ(lib.qnn->positionCount(57), 1u);
    if (c.trapAt < 0) {
      EXPECT_EQ(r[3], nullptr);
    } else {
      EXPECT_EQ(reinterpret_cast<QnnErrorCode (*)()>(r[c.trapAt])(), 3999u);
      // Traps of the system record are numbered from 100, which keeps them apart from entries of
      // the interface record: a trap at entry 2 is reported as 102.
      EXPECT_EQ(lib.Traps(), std::vector<uint32_t>{100u + c.trapAt});
      lib.qnn->reset();
    }
  }
}

TEST_F(QnnStandInTest, FloatGraphMatchesCvDnnForEveryBatchItem) {
  // One version on each side of the change of tensor stride at 2.14, so both record layouts are
  // executed.
  for (const Version& v : {Version{2, 13, 0, ""}, Version{2, 15, 0, ""}}) {
    SCOPED_TRACE(v.minor);
    Use(v);
    RunAgainstReference(ReadFile(Fixture("conv_float.bin")), 3, 1e-5);
    // RunAgainstReference creates a backend on each call, so the former one and its context have
    // to go first, while the table still belongs to the version that made them.
    FreeAll();
  }
  // The CPU binary has no device lead.
  RunAgainstReference(ReadFile(Fixture("conv_float_cpu.bin")), 1, 1e-5);
}

TEST_F(QnnStandInTest, FixedPointGraphsStayWithinOneOutputStep) {
  for (const char* name : {"conv_u8.bin", "conv_u16.bin"}) {
    for (const Version& v : {Version{2, 13, 0, ""}, Version{2, 15, 0, ""}}) {
      SCOPED_TRACE(std::string(name) + " 2." + std::to_string(v.minor));
      Use(v);
      // The tolerance of 1.0 is one step of the output's own scale, so the 16-bit graph is held to
      // its own step size and not to that of the 8-bit graph.
      RunAgainstReference(ReadFile(Fixture(name)), 2, 1.0);
      FreeAll();
    }
  }
}

TEST_F(QnnStandInTest, RegisteredMemoryIsTheDescriptorsFdMapped) {
  const std::vector<uint8_t> bytes = ReadFile(Fixture("conv_u8.bin"));
  const lv_qnn::BinaryGraph graph = Parse(bytes).graphs.at(0);
  const lv_qnn::BinaryTensor& in = graph.inputs[0];
  const lv_qnn::BinaryTensor& out = graph.outputs[0];
  MakeBackend();
  QnnContextHandle c = nullptr;
  ASSERT_EQ(Restore(bytes, &c), 0u);
  contexts.push_back(c);
  const QnnGraphHandle g = Retrieve(c, graph.name);

  // The input's codes in a memfd, as the rpcmem library hands out device memory.
  const size_t n = Elements(in.dims);
  const int fd = memfd_create("qnn-input", 0);
  ASSERT_GE(fd, 0);
  // A new memfd is empty. It needs its length before the mapping is written, as touching pages
  // beyond the end of the file raises SIGBUS. With 8-bit codes the number of elements is also the
  // number of bytes, 1 * 3 * 8 * 8 = 192.
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(n)), 0);
  // MAP_SHARED puts the writes into the file itself, where another mapping of the same fd can see
  // them. With a private mapping the graph would read zeros.
  auto* mapped = static_cast<uint8_t*>(mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  ASSERT_NE(mapped, MAP_FAILED);
  std::vector<float> values(n);
  for (size_t i = 0; i < n; ++i) values[i] = std::sin(0.37f * static_cast<float>(i));
  const std::vector<uint8_t> codes = Encode(in, values);
  std::memcpy(mapped, codes.data(), n);

  uint32_t dims[4] = {1, 3, 8, 8};
  QnnMemDescriptor d{};
  d.rank = 4;
  d.dimensions = dims;
  d.dataType = QNN_DATA_TYPE_UFIXED_POINT_8;
  d.memType = QNN_MEM_TYPE_ION;
  d.info.ionFd = fd;
  QnnMemHandle handle = nullptr;
  ASSERT_EQ(At<QnnMemRegisterFn>(table, 31)(c, &d, 1, &handle), 0u) << lib.qnn->lastError();
  ASSERT_NE(handle, nullptr);
  LvQnnStandInRegistration seen{};
  ASSERT_EQ(lib.qnn->lastRegistration(&seen), 0);
  EXPECT_EQ(seen.rank, 4u);
  EXPECT_EQ(std::vector<uint32_t>(seen.dims, seen.dims + 4), (std::vector<uint32_t>{1, 3, 8, 8}));
  EXPECT_EQ(seen.dataType, QNN_DATA_TYPE_UFIXED_POINT_8);
  EXPECT_EQ(seen.memType, QNN_MEM_TYPE_ION);
  EXPECT_EQ(seen.fd, fd);
  EXPECT_EQ(seen.mappedBytes, n);
  EXPECT_EQ(lib.qnn->liveMemHandles(), 1u);

  // The record starts without a client buffer and is then switched to the registered handle. The
  // codes can thus reach the graph through the fd alone, and the comparison below would fail if it
  // were not mapped.
  TensorRecord input(in, 1, nullptr, 0);
  input.slot.head.memType = QNN_TENSOR_MEM_HANDLE;
  input.slot.head.memory.memHandle = handle;
  std::vector<uint8_t> outCodes(Elements(out.dims));
  ASSERT_EQ(Execute(g, {input}, {TensorRecord(out, 1, outCodes.data(), outCodes.size())}), 0u)
      << lib.qnn->lastError();
  const std::vector<float> ref = Reference(graph, {Decode(in, codes)})[0];
  const std::vector<float> got = Decode(out, outCodes);
  for (size_t i = 0; i < ref.size(); ++i) {
    if (std::fabs(ref[i]) < 7.9f) {
      ASSERT_NEAR(got[i], ref[i], out.scale) << i;
    }
  }
  // The bound buffer is the mapping, not the caller's memory.
  LvStandInBoundBuffer bound{};
  ASSERT_EQ(lib.control->bound(0, &bound), 0);
  EXPECT_STREQ(bound.name, "input");
  // A different address shows that registration made its own mapping of the fd. Equal output could
  // not show this, since both mappings have the same contents.
  EXPECT_NE(bound.data, static_cast<const void*>(mapped));
  EXPECT_EQ(bound.size, n);

  ASSERT_EQ(At<QnnMemDeregisterFn>(table, 32)(&handle, 1), 0u);
  EXPECT_EQ(lib.qnn->liveMemHandles(), 0u);
  // A handle that is no longer registered is refused by execution and deregistration.
  EXPECT_NE(Execute(g, {input}, {TensorRecord(out, 1, outCodes.data(), outCodes.size())}), 0u);
  // `input` still carries the old handle value, so both calls present a stale handle. It has to be
  // recognised by lookup, because the mapping behind it is gone.
  EXPECT_NE(At<QnnMemDeregisterFn>(table, 32)(&handle, 1), 0u);
  munmap(mapped, n);
  close(fd);
}

TEST_F(QnnStandInTest, RegistrationRefusesADescriptorItCannotMap) {
  MakeBackend();
  QnnContextHandle c = nullptr;
  ASSERT_EQ(Restore(ReadFile(Fixture("conv_u8.bin")), &c), 0u);
  contexts.push_back(c);
  const int fd = memfd_create("qnn-small", 0);
  ASSERT_GE(fd, 0);
  // 100 bytes are fewer than the 192 the dimensions ask for, so a mapping of the full size would
  // reach beyond the end of the file.
  ASSERT_EQ(ftruncate(fd, 100), 0);
  uint32_t dims[4] = {1, 3, 8, 8};  // 192 bytes, more than the file
  struct Case {
    const char* what;
    uint32_t rank, dataType, memType;
    int32_t fd;
  };
  const Case cases[] = {
      {"fd smaller than the dims", 4, QNN_DATA_TYPE_UFIXED_POINT_8, QNN_MEM_TYPE_ION, fd},
      {"no fd", 4, QNN_DATA_TYPE_UFIXED_POINT_8, QNN_MEM_TYPE_ION, -1},
      {"rank 0", 0, QNN_DATA_TYPE_UFIXED_POINT_8, QNN_MEM_TYPE_ION, fd},
      {"unknown data type", 4, 0x216, QNN_MEM_TYPE_ION, fd},
      {"memory type 2", 4, QNN_DATA_TYPE_UFIXED_POINT_8, 2, fd},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& k : cases) {
    QnnMemDescriptor d{};
    d.rank = k.rank;
    d.dimensions = dims;
    d.dataType = k.dataType;
    d.memType = k.memType;
    d.info.ionFd = k.fd;
    // Starts as a non-null dummy so that the null check after the call proves the entry cleared
    // it. A handle that began as null would pass even if the entry left it alone.
    QnnMemHandle handle = reinterpret_cast<QnnMemHandle>(0x1);
    EXPECT_NE(At<QnnMemRegisterFn>(table, 31)(c, &d, 1, &handle), 0u) << k.what;
    EXPECT_EQ(handle, nullptr) << k.what;
  }
  // A refused descriptor must leave no trace: no live handle and no recorded registration.
  EXPECT_EQ(lib.qnn->liveMemHandles(), 0u);
  EXPECT_EQ(lib.qnn->registrationCount(), 0u);
  close(fd);
}

TEST_F(QnnStandInTest, ACutOrCorruptedBinaryIsRefusedAtEveryByte) {
  const std::vector<uint8_t> whole = ReadFile(Fixture("conv_u8.bin"));
  ASSERT_GT(whole.size(), 100u);
  MakeBackend();
  QnnSystemContextHandle sys = nullptr;
  ASSERT_EQ(system.create(&sys), 0u);
  size_t refused = 0;
  // The loop stops one byte short of the full size, so each length tried is a real cut. Both
  // readers of the format get the same bytes: context creation and the system interface's
  // information call.
  for (size_t n = 0; n < whole.size(); ++n) {
    // As cut, and cut with the stated size made to agree, so the inner counts are what fail.
    for (int patched = 0; patched < 2; ++patched) {
      std::vector<uint8_t> cut(whole.begin(), whole.begin() + n);
      // The stated size is a 4-byte field at offset 24, so it exists from a cut of 28 bytes on. A
      // cut to 100 bytes then claims to be 100 bytes long and gets past a plain comparison of
      // sizes. Below 28 bytes both passes use the same data.
      if (patched && n >= 28) {
        const uint32_t size = static_cast<uint32_t>(n);
        std::memcpy(&cut[8 + 16], &size, 4);
      }
      // A copy of exactly the cut, so reading past it is a fault the sanitizers see.
      std::unique_ptr<uint8_t[]> bytes(new uint8_t[std::max<size_t>(n, 1)]);
      if (n > 0) std::memcpy(bytes.get(), cut.data(), n);
      QnnContextHandle c = nullptr;
      EXPECT_NE(At<QnnContextCreateFromBinaryFn>(table, 12)(backend, nullptr, nullptr,
                                                            n ? bytes.get() : nullptr, n, &c,
                                                            nullptr),
                0u)
          << "cut at " << n;
      EXPECT_EQ(c, nullptr);
      const QnnContextBinaryInfo* info = nullptr;
      uint64_t infoSize = 0;
      EXPECT_NE(system.info(sys, n ? bytes.get() : nullptr, n, &info, &infoSize), 0u);
      ++refused;
    }
  }
  EXPECT_EQ(refused, 2 * whole.size());
  // A context created partway and then abandoned on an error would still be counted here.
  EXPECT_EQ(lib.qnn->liveContexts(), 0u);
  // Corrupted fields of a whole binary: the lead's device, a data type, a dimension.
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
  };
  const Case cases[] = {{"backend code", 16, 1}, {"magic", 9, 'X'}, {"layout version", 12, 2}};
  for (const Case& k : cases) {
    // Each case changes one byte of an otherwise valid binary. The answer must be exactly 3003,
    // whereas a cut may be refused with any code other than 0.
    std::vector<uint8_t> bad = whole;
    bad[k.at] = k.value;
    QnnContextHandle c = nullptr;
    EXPECT_EQ(Restore(bad, &c), 3003u) << k.what;
  }
  EXPECT_EQ(system.free(sys), 0u);
}

TEST_F(QnnStandInTest, ContextRestoreAnswersAsSteeredWithAndWithoutConfiguration) {
  const std::vector<uint8_t> bytes = ReadFile(Fixture("conv_float.bin"));
  MakeBackend();
  QnnSignalHandle signal = nullptr;
  QnnSignalConfig timeout{};
  timeout.option = QNN_SIGNAL_CONFIG_OPTION_TIMEOUT;
  timeout.value.u64 = 5000000;
  // Configuration lists are arrays of pointers that end with null. No count is passed, so without
  // the terminator the entry would read past the array.
  const QnnSignalConfig* signalList[] = {&timeout, nullptr};
  ASSERT_EQ(At<QnnSignalCreateFn>(table, 40)(backend, signalList, &signal), 0u);
  QnnContextConfig option{};
  option.option = QNN_CONTEXT_CONFIG_OPTION_8;
  option.value.u32 = 1;
  const QnnContextConfig* list[] = {&option, nullptr};
  const auto withSignal = At<QnnContextCreateFromBinaryWithSignalFn>(table, 53);
  const auto plain = At<QnnContextCreateFromBinaryFn>(table, 12);
  struct Case {
    const char* steer;
    uint64_t answer;
  };
  // A name ending in `.config` affects calls that pass a configuration list, and the bare name
  // affects calls with or without one. In the first case the call with a list answers 5011 and the
  // call without one succeeds. In the second both answer 5013. The empty name steers nothing, so
  // both succeed.
  const Case cases[] = {{"contextCreateFromBinaryWithSignal.config", 5011},
                        {"contextCreateFromBinaryWithSignal", 5013},
                        {"contextCreateFromBinaryWithSignal", 1000},
                        {"", 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.steer);
    lib.control->reset();
    if (*k.steer) lib.control->failEntry(k.steer, static_cast<int64_t>(k.answer), 0);
    QnnContextHandle c = nullptr;
    EXPECT_EQ(withSignal(backend, nullptr, list, bytes.data(), bytes.size(), &c, nullptr, signal),
              k.answer);
    // A refused call leaves `c` null, so what is collected here is exactly what FreeAll must
    // release.
    if (c != nullptr) contexts.push_back(c);
    // Without a list only the steering of every call still answers.
    c = nullptr;
    const bool everyCall = std::string(k.steer) == "contextCreateFromBinaryWithSignal";
    EXPECT_EQ(withSignal(backend, nullptr, nullptr, bytes.data(), bytes.size(), &c, nullptr, signal),
              everyCall ? k.answer : 0u);
    if (c != nullptr) contexts.push_back(c);
  }
  lib.control->reset();
  lib.control->failEntry("contextCreateFromBinary.config", 77, 0);
  QnnContextHandle c = nullptr;
  EXPECT_EQ(plain(backend, nullptr, list, bytes.data(), bytes.size(), &c, nullptr), 77u);
  EXPECT_EQ(plain(backend, nullptr, nullptr, bytes.data(), bytes.size(), &c, nullptr), 0u);
  contexts.push_back(c);
  // One context comes from the first case's call without a list, none from the second and third
  // cases, two from the unsteered case and one from the plain call without a list, which makes
  // four. Any other number means that a refused call left a context behind.
  EXPECT_EQ(lib.qnn->liveContexts(), 4u);
  lib.control->reset();
  EXPECT_EQ(At<QnnSignalFreeFn>(table, 43)(signal), 0u);
}

TEST_F(QnnStandInTest, SignedDeviceCreationIsRefusedOnDemand) {
  const auto create = At<QnnDeviceCreateFn>(table, 36);
  const auto release = At<QnnDeviceFreeFn>(table, 39);
  QnnHtpCustomFlag signedPd{QNN_HTP_DEVICE_OPTION_SIGNED_PD, 1, {}};
  QnnDeviceConfig config{};
  config.option = QNN_CONFIG_OPTION_CUSTOM;
  config.value.custom = &signedPd;
  const QnnDeviceConfig* list[] = {&config, nullptr};
  // Before any device is created the domain reads -1. Afterwards it is 1 for a device that asked
  // for the signed domain and 0 for one created without configuration.
  EXPECT_EQ(lib.qnn->lastDeviceDomain(), -1);
  QnnDeviceHandle device = nullptr;
  ASSERT_EQ(create(nullptr, list, &device), 0u);
  EXPECT_EQ(lib.qnn->lastDeviceDomain(), 1);
  EXPECT_EQ(release(device), 0u);
  // This steering hits creation with the signed flag and leaves other creation alone. A caller can
  // therefore be refused the signed domain and then fall back, as the next calls do.
  lib.control->failEntry("deviceCreate.signed", 14001, 0);
  device = nullptr;
  EXPECT_EQ(create(nullptr, list, &device), 14001u);
  EXPECT_EQ(device, nullptr);
  ASSERT_EQ(create(nullptr, nullptr, &device), 0u);  // the unsigned domain still works
  EXPECT_EQ(lib.qnn->lastDeviceDomain(), 0);
  EXPECT_EQ(release(device), 0u);
  EXPECT_EQ(release(nullptr), 0u);  // kinds without a device free the null handle
  EXPECT_NE(release(device), 0u);   // freed already
  lib.control->reset();
}

TEST_F(QnnStandInTest, PowerVotesAreRecorded) {
  const QnnPerfInfrastructure* infra = nullptr;
  ASSERT_EQ(At<QnnDeviceGetInfrastructureFn>(table, 35)(&infra), 0u);
  ASSERT_NE(infra, nullptr);
  uint32_t id = 0;
  ASSERT_EQ(infra->createPowerConfigId(0, 0, &id), 0u);
  // The fields are filled by position, so their order must match the struct. The second is the id
  // just created. The later values are arbitrary for this test, which checks that they arrive
  // unchanged.
  QnnHtpPowerConfig vote{1, id, 1, 1, 4, 1, 1000, 0, 0, 1, 80, 80, 80, 1, 80, 80, 80};
  const QnnHtpPowerConfig* list[] = {&vote, nullptr};
  ASSERT_EQ(infra->setPowerConfig(id, list), 0u);
  // The refused vote must not be stored either: the count on the next line is still 1.
  EXPECT_NE(infra->setPowerConfig(id + 1, list), 0u);  // an id never made
  ASSERT_EQ(lib.qnn->voteCount(), 1u);
  LvQnnStandInVote seen{};
  ASSERT_EQ(lib.qnn->vote(0, &seen), 0);
  EXPECT_EQ(seen.powerConfigId, id);
  EXPECT_EQ(std::memcmp(&seen.config, &vote, sizeof(vote)), 0);
  EXPECT_EQ(infra->destroyPowerConfigId(id), 0u);
  // An id can be destroyed once. The second attempt is answered with an error.
  EXPECT_NE(infra->destroyPowerConfigId(id), 0u);
}

TEST_F(QnnStandInTest, BinaryInformationDescribesEveryTensorInTheVersionsLayout) {
  const std::vector<uint8_t> bytes = ReadFile(Fixture("conv_u16.bin"));
  const lv_qnn::BinaryGraph graph = Parse(bytes).graphs.at(0);
  for (const Version& v : {Version{2, 13, 0, ""}, Version{2, 14, 0, ""}}) {
    // The layout of the information block and that of the tensor records vary independently, so
    // both information versions are tried with a core version on each side of 2.14.
    for (uint32_t infoVersion : {1u, 2u}) {
      SCOPED_TRACE(std::to_string(v.minor) + " info " + std::to_string(infoVersion));
      Use(v);
      lib.qnn->setBinaryInfoVersion(infoVersion);
      QnnSystemContextHandle sys = nullptr;
      ASSERT_EQ(system.create(&sys), 0u);
      const QnnContextBinaryInfo* info = nullptr;
      uint64_t infoSize = 0;
      // The buffer stays alive until the end of the pass and the information is read before
      // system.free. The checks therefore do not depend on names or dimension arrays outliving
      // either of them.
      std::vector<uint8_t> copy = bytes;
      ASSERT_EQ(system.info(sys, copy.data(), copy.size(), &info, &infoSize), 0u);
      EXPECT_EQ(info->version, infoVersion);
      ASSERT_EQ(info->graphCount, 1u);
      const QnnBinaryGraphInfo& g = info->graphs[0];
      EXPECT_EQ(g.version, 1u);
      EXPECT_STREQ(g.name, graph.name.c_str());
      ASSERT_EQ(g.inputCount, 1u);
      ASSERT_EQ(g.outputCount, 1u);
      const size_t stride = v.minor >= 14 ? sizeof(QnnTensorSlot) : sizeof(QnnTensorV1);
      for (const auto& side : {std::make_pair(g.inputs, graph.inputs[0]),
                               std::make_pair(g.outputs, graph.outputs[0])}) {
        const QnnTensorV1& r = *side.first;
        const lv_qnn::BinaryTensor& t = side.second;
        // The tensor record's own version number changes with its layout, 1 before 2.14 and 2 from
        // there on. It is separate from the information version set above.
        EXPECT_EQ(r.version, v.minor >= 14 ? 2u : 1u);
        EXPECT_EQ(r.id, t.id);
        EXPECT_STREQ(r.name, t.name.c_str());
        EXPECT_EQ(r.dataType, QNN_DATA_TYPE_UFIXED_POINT_16);
        EXPECT_EQ(r.quantizeParams.encoding, QNN_ENCODING_SCALE_OFFSET);
        EXPECT_EQ(r.quantizeParams.data.scaleOffset.scale, t.scale);
        EXPECT_EQ(r.quantizeParams.data.scaleOffset.offset, t.offset);
        EXPECT_EQ(std::vector<uint32_t>(r.dimensions, r.dimensions + r.rank), t.dims);
        if (stride == sizeof(QnnTensorSlot)) {
          // The cast is valid for the larger record alone, since dynamicDimensions lies beyond the
          // end of a QnnTensorV1. The stride test above guards it.
          const auto& slot = reinterpret_cast<const QnnTensorSlot&>(r);
          ASSERT_NE(slot.dynamicDimensions, nullptr);
          EXPECT_EQ(slot.dynamicDimensions[0], 0);
        }
      }
      EXPECT_EQ(system.free(sys), 0u);
    }
  }
}

TEST_F(QnnStandInTest, ExecutionRefusesWhatItCannotRunAndAnswers6033OnDemand) {
  const std::vector<uint8_t> bytes = ReadFile(Fixture("conv_float.bin"));
  const lv_qnn::BinaryGraph graph = Parse(bytes).graphs.at(0);
  const lv_qnn::BinaryTensor& in = graph.inputs[0];
  const lv_qnn::BinaryTensor& out = graph.outputs[0];
  MakeBackend();
  QnnContextHandle c = nullptr;
  ASSERT_EQ(Restore(bytes, &c), 0u);
  contexts.push_back(c);
  const QnnGraphHandle g = Retrieve(c, graph.name);
  // Both buffers have room for two items although the good records describe one. A buffer larger
  // than needed is accepted, and the two-item output further down fails for its batch and not for
  // lack of space.
  std::vector<float> input(Elements(in.dims) * 2), output(Elements(out.dims) * 2);
  const TensorRecord goodIn(in, 1, input.data(), input.size() * 4);
  const TensorRecord goodOut(out, 1, output.data(), output.size() * 4);
  ASSERT_EQ(Execute(g, {goodIn}, {goodOut}), 0u);

  // Each faulty record is a copy of the good one with a single field changed, so a refusal can be
  // traced to that field. The good pair has already run successfully just before.
  TensorRecord shortBuffer = goodIn;
  shortBuffer.slot.head.memory.clientBuffer.dataSize = 10;
  TensorRecord otherType = goodIn;
  otherType.slot.head.dataType = QNN_DATA_TYPE_UFIXED_POINT_8;
  TensorRecord otherId = goodIn;
  otherId.slot.head.id = 99;
  TensorRecord otherDims = goodIn;
  otherDims.dims[2] = 9;
  const TensorRecord twoItems(out, 2, output.data(), output.size() * 4);
  struct Case {
    const char* what;
    std::vector<TensorRecord> ins, outs;
  };
  const Case cases[] = {{"short buffer", {shortBuffer}, {goodOut}},
                        {"data type", {otherType}, {goodOut}},
                        {"unknown id", {otherId}, {goodOut}},
                        {"dims", {otherDims}, {goodOut}},
                        {"batches differ", {goodIn}, {twoItems}}};
  for (const Case& k : cases) EXPECT_EQ(Execute(g, k.ins, k.outs), 3004u) << k.what;
  // A missing input is told apart from a faulty one: 3001 here against 3004 in the cases above.
  EXPECT_EQ(Execute(g, {}, {goodOut}), 3001u);
  lib.control->failEntry("graphExecute", 6033, 0);
  EXPECT_EQ(Execute(g, {goodIn}, {goodOut}), 6033u);
  lib.control->reset();
  // The address of a local vector is a non-null pointer that was not handed out as a graph. It
  // must be answered with 3002 and not be used as one.
  EXPECT_EQ(At<QnnGraphExecuteFn>(table, 19)(reinterpret_cast<QnnGraphHandle>(&input), nullptr, 0,
                                             nullptr, 0, nullptr, nullptr),
            3002u);
}

// The model library of the record size a version hands out.
using ComposeCall = int32_t (*)(void* fn, QnnBackendHandle, const void* record, QnnContextHandle,
                                QnnModelGraphInfo***, uint32_t*);
// The compose entry takes the function record by value, so its size is part of the calling
// convention and each size needs its own function type. The template hides that type behind one
// common signature. Exactly sizeof(Record) bytes are copied from `record`, which must be at least
// that long.
template <typename Record, typename Fn>
int32_t ComposeAs(void* fn, QnnBackendHandle backend, const void* record, QnnContextHandle c,
                  QnnModelGraphInfo*** graphs, uint32_t* count) {
  Record r;
  std::memcpy(&r, record, sizeof(r));
  return reinterpret_cast<Fn>(fn)(backend, r, c, nullptr, 0, graphs, count, false, nullptr, 1);
}
ComposeCall ComposeFor(size_t bytes) {
  // The size must be the one the loaded model library was built for. With another, the arguments
  // after the record would be read from the wrong places. A size that is not listed falls to the
  // 448-byte form, which then reads 448 bytes from the record.
  switch (bytes) {
    case 320: return ComposeAs<QnnFunctionRecord320, QnnModelComposeGraphsFn320>;
    case 368: return ComposeAs<QnnFunctionRecord368, QnnModelComposeGraphsFn368>;
    case 384: return ComposeAs<QnnFunctionRecord384, QnnModelComposeGraphsFn384>;
    case 408: return ComposeAs<QnnFunctionRecord408, QnnModelComposeGraphsFn408>;
    case 432: return ComposeAs<QnnFunctionRecord432, QnnModelComposeGraphsFn432>;
    case 440: return ComposeAs<QnnFunctionRecord440, QnnModelComposeGraphsFn440>;
    default: return ComposeAs<QnnFunctionRecord448, QnnModelComposeGraphsFn448>;
  }
}

TEST_F(QnnStandInTest, TheTestModelLibraryComposesItsGraphWithTheProvidersRecord) {
  const std::vector<uint8_t> reference = ReadFile(Fixture("model_graph.bin"));
  const lv_qnn::BinaryGraph graph = Parse(reference).graphs.at(0);
  for (const Version& v : {Version{2, 7, 1, ""}, Version{2, 8, 0, "v2.14.7.lv"},
                           Version{2, 11, 0, ""}, Version{2, 13, 0, ""}, Version{2, 15, 0, ""}}) {
    // Model libraries of the third form take the first 440 bytes of larger records.
    const size_t bytes = std::min<size_t>(RecordBytes(v), 440);
    SCOPED_TRACE("2." + std::to_string(v.minor) + " record " + std::to_string(bytes));
    Use(v);
    lib.qnn->reset();
    // There is one build of the model library per record size, in a directory named after it.
    // RTLD_LOCAL keeps the symbols of these libraries, which share their names, out of the global
    // scope.
    const std::string path = TestlibDir() + "/model/" + std::to_string(bytes) + "/libLvQnnTestModel.so";
    void* model = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(model, nullptr) << dlerror();
    void* compose = dlsym(model, "QnnModel_composeGraphs");
    const auto freeInfo = reinterpret_cast<QnnModelFreeGraphsInfoFn>(dlsym(model, "QnnModel_freeGraphsInfo"));
    ASSERT_NE(compose, nullptr);
    ASSERT_NE(freeInfo, nullptr);
    MakeBackend();
    QnnContextHandle c = nullptr;
    ASSERT_EQ(At<QnnContextCreateFn>(table, 8)(backend, nullptr, nullptr, &c), 0u);
    contexts.push_back(c);

    // A record that is not the provider's is refused.
    std::vector<unsigned char> zeros(448, 0);
    QnnModelGraphInfo** graphs = nullptr;
    uint32_t count = 0;
    // The zeroed buffer has 448 bytes, enough for the largest record ComposeFor can copy. The
    // attempt is recorded even though it is refused, which lets recordMatches be checked for the
    // mismatch and again for the real record.
    EXPECT_NE(ComposeFor(bytes)(compose, backend, zeros.data(), c, &graphs, &count), 0);
    LvQnnStandInCompose last{};
    ASSERT_EQ(lib.qnn->lastCompose(&last), 0);
    EXPECT_EQ(last.recordMatches, 0);

    ASSERT_EQ(ComposeFor(bytes)(compose, backend, lib.qnn->functionRecord(), c, &graphs, &count), 0)
        << lib.qnn->lastError();
    ASSERT_EQ(lib.qnn->lastCompose(&last), 0);
    EXPECT_EQ(last.recordBytes, bytes);
    EXPECT_EQ(last.recordMatches, 1);
    ASSERT_EQ(count, 1u);
    // A reference into memory owned by the model library. It is valid until freeInfo is called, so
    // the graph is finalised and run before that.
    const QnnModelGraphInfo& info = *graphs[0];
    EXPECT_STREQ(info.name, "model_graph");
    ASSERT_EQ(info.inputCount, 1u);
    ASSERT_EQ(info.outputCount, 1u);
    EXPECT_STREQ(info.inputs[0].name, "input");
    EXPECT_EQ(std::vector<uint32_t>(info.inputs[0].dimensions, info.inputs[0].dimensions + 4),
              graph.inputs[0].dims);

    std::vector<float> input(Elements(graph.inputs[0].dims));
    for (size_t i = 0; i < input.size(); ++i) input[i] = std::cos(0.21f * static_cast<float>(i));
    std::vector<float> output(Elements(graph.outputs[0].dims));
    const TensorRecord in(graph.inputs[0], 1, input.data(), input.size() * 4);
    const TensorRecord out(graph.outputs[0], 1, output.data(), output.size() * 4);
    // A composed graph runs once it is finalised.
    EXPECT_EQ(Execute(info.graph, {in}, {out}), 3004u);
    ASSERT_EQ(At<QnnGraphFinalizeFn>(table, 17)(info.graph, nullptr, nullptr), 0u);
    ASSERT_EQ(Execute(info.graph, {in}, {out}), 0u) << lib.qnn->lastError();
    const std::vector<float> ref = Reference(graph, {input})[0];
    for (size_t i = 0; i < ref.size(); ++i) ASSERT_NEAR(output[i], ref[i], 1e-5) << i;

    EXPECT_EQ(freeInfo(&graphs, count), 0);
    // The call takes the address of the pointer and clears it, so a stale array cannot be used by
    // accident afterwards.
    EXPECT_EQ(graphs, nullptr);
    // Releases the context that holds the composed graph while the model library is still loaded,
    // and the backend before the next pass creates another.
    FreeAll();
    dlclose(model);
  }
}

TEST(QnnStandInContainerTest, TheScrambledContainerHoldsTheBinaryUnderTheLibrarysOwnRule) {
  const std::vector<uint8_t> plain = ReadFile(Fixture("conv_u8.bin"));
  std::vector<uint8_t> box = ReadFile(Fixture("conv_u8_10203.bin"));
  // A header of 36 bytes comes before the payload, and the scrambling keeps the payload's length.
  // Read here are the signature at 0, the version at 8, the format at 12, the payload size at 16
  // and a code at 32.
  ASSERT_EQ(box.size(), 36 + plain.size());
  const uint8_t signature[8] = {0xFF, 0xFA, 0xFF, 0xFB, 0xFF, 0xFC, 0xFF, 0xFD};
  EXPECT_EQ(std::memcmp(box.data(), signature, 8), 0);
  uint32_t version = 0, format = 0;
  uint64_t size = 0;
  int32_t code = 0;
  // The fields are copied out with memcpy, as the buffer is plain bytes and reading it through an
  // integer pointer would break the aliasing rules. The values are taken in the machine's own byte
  // order.
  std::memcpy(&version, &box[8], 4);
  std::memcpy(&format, &box[12], 4);
  std::memcpy(&size, &box[16], 8);
  std::memcpy(&code, &box[32], 4);
  EXPECT_EQ(version, 100400u);
  EXPECT_EQ(format, 10203u);
  EXPECT_EQ(size, plain.size());
  EXPECT_EQ(code, 3);
  // Works in place on the part after the header. The call with the library's own key must turn the
  // stored payload back into the plain binary byte for byte.
  LVNet::scrambleWords(box.data() + 36, box.size() - 36, LVNet::kQnnContainerKey);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), box.begin() + 36));
}

TEST(QnnStandInVariantTest, VariantsLackTheirProviderName) {
  // These libraries are opened with dlopen directly, as what matters is which symbols they export.
  // The null result of dlsym is the expected answer. The second lookup shows that the system name
  // is still there, so only one of the two is withheld.
  for (const char* path : {"/nointerface/libQnnHtp.so", "/nointerface/libQnnCpu.so"}) {
    void* h = dlopen((TestlibDir() + path).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    EXPECT_EQ(dlsym(h, "QnnInterface_getProviders"), nullptr) << path;
    EXPECT_NE(dlsym(h, "QnnSystemInterface_getProviders"), nullptr) << path;
    dlclose(h);
  }
  void* h = dlopen((TestlibDir() + "/nosystem/libQnnSystem.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  EXPECT_EQ(dlsym(h, "QnnSystemInterface_getProviders"), nullptr);
  dlclose(h);
  // The CPU name reports the CPU backend.
  Library cpu(TestlibDir() + "/cpu/libQnnCpu.so");
  ASSERT_TRUE(cpu.ready());
  const QnnInterfaceProvider* provider = Provider(cpu);
  ASSERT_NE(provider, nullptr);
  EXPECT_EQ(provider->backendId, 3u);
}

}  // namespace

// The QNN stand-in as a first-generation provider (core API 1.x) through its own entries: the
// record's size by minor version, backend initialisation and termination guarding contexts and
// memory, graphs of our context binaries run over 88-byte tensor records against cv::dnn,
// memory registered without a context, and the first-generation test model libraries.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <random>

#include "lvnet/qnn/QnnStandInTestSupport.h"

namespace {

using namespace QnnStandInTest;

std::string Fixture(const char* name) {
  return std::string(LV_VENDOR_FIXTURE_DIR) + "/qnn/" + name;
}

// A first-generation tensor record over a client buffer or a memory handle, owning its dims.
struct Tensor1 {
  // The binary's dims are copied and the leading one is replaced by the batch, so t needs at least
  // one dimension. Both dimension pointers borrow this object's own vector. No memory is attached
  // until Client or Handle is called.
  Tensor1(const lv_qnn::BinaryTensor& t, uint32_t batch) : dims(t.dims) {
    dims[0] = batch;
    std::memset(&record, 0, sizeof(record));
    record.id = t.id;
    record.dataType = t.dataType;
    record.rank = static_cast<uint32_t>(dims.size());
    record.currentDimensions = dims.data();
    record.maxDimensions = dims.data();
  }
  // The record holds raw pointers into dims, so a plain memberwise copy would leave them aimed at
  // the other object's vector. Declaring this constructor also rules out an implicit move, so
  // brace lists and vectors of Tensor1 come through here as well.
  Tensor1(const Tensor1& other) : record(other.record), dims(other.dims) {
    // A record whose dimensions were taken away stays without them.
    if (record.currentDimensions != nullptr) record.currentDimensions = dims.data();
    // The maximum dimensions are set again in every copy, even when the current ones stay null.
    record.maxDimensions = dims.data();
  }
  // The buffer is borrowed and must outlive the execution. Returning a reference lets a call chain
  // on a temporary, and the result is then copied into the list or variable that keeps it.
  Tensor1& Client(void* data, size_t bytes) {
    record.memType = QNN_TENSOR_MEM_CLIENT_BUFFER;
    record.memory.clientBuffer.data = data;
    record.memory.clientBuffer.dataSize = static_cast<uint32_t>(bytes);
    return *this;
  }
  Tensor1& Handle(QnnMemHandle handle) {
    record.memType = QNN_TENSOR_MEM_HANDLE;
    record.memory.memHandle = handle;
    return *this;
  }
  QnnTensor1 record;
  std::vector<uint32_t> dims;
};

// A test calls Use first, because Entry resolves positions through the table Use copied.
// Initialise follows before contexts or memory are made. Restore queues its contexts for TearDown,
// while a test that creates one directly has to free it or add it to contexts itself.
class QnnStandIn1Test : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(lib.ready()) << dlerror(); }
  // One test also calls this by hand between rounds, so it must bear being run twice: the context
  // list is emptied and the backend is terminated only while it is initialised. Contexts are freed
  // before the backend ends. A failed SetUp still leads here, hence the ready check.
  void TearDown() override {
    if (!lib.ready()) return;
    EXPECT_TRUE(lib.Traps().empty()) << "a trap fired";
    for (QnnContextHandle c : contexts) Entry<QnnContextFree1Fn>(15)(c, nullptr);
    contexts.clear();
    if (lib.qnn->backendInitialized1() == 1) Entry<QnnBackendTerminate1Fn>(9)();
  }

  // Reports core API 1.<minor> and reads the record the provider hands out.
  void Use(int minor) {
    // The version has to be set before the providers are asked for, since the record's length and
    // layout depend on it.
    lib.SetVersion({1, minor, 0, ""});
    const QnnInterfaceProvider** list = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(lib.getProviders(&list, &count), 0u);
    ASSERT_EQ(count, 1u);
    // The returned list is read as the address of the provider structure itself, not as an array
    // of pointers to providers.
    const auto* provider = reinterpret_cast<const QnnInterfaceProvider1*>(list);
    ASSERT_EQ(provider->coreApiMajor, 1u);
    // The byte size decides how many pointers are copied; record has room for 35. After a longer
    // record, old pointers may remain past entries, and Entry's bound check keeps them from being
    // used.
    entries = lib.qnn->functionRecordBytes() / sizeof(void*);
    std::memcpy(record.data(), provider->functions, entries * sizeof(void*));
  }
  // The entry at a first-generation table position, by the fill rule of the version.
  template <typename Fn>
  Fn Entry(int position) {
    // Tables of 32 or 34 entries use the position as it is. With 35 entries, position 34 sits at
    // entry 15 and positions 15 to 33 move up by one: context free goes from 15 to 16 and memory
    // registration from 32 to 33, while 14 stays at 14.
    int entry = position;
    if (entries == 35 && position >= 15) entry = position == 34 ? 15 : position + 1;
    EXPECT_LT(static_cast<size_t>(entry), entries) << "position " << position;
    // EXPECT_LT records a failure but does not return, so the bound is tested again here and an
    // absent position yields null instead of a read past the table.
    return reinterpret_cast<Fn>(static_cast<size_t>(entry) < entries ? record[entry] : nullptr);
  }
  void Initialise() { ASSERT_EQ(Entry<QnnBackendInitialize1Fn>(3)(nullptr), 0u); }
  // A failed restore is recorded as a test failure and returns null without being queued, so
  // TearDown frees only contexts that exist.
  QnnContextHandle Restore(const std::vector<uint8_t>& bytes) {
    QnnContextHandle c = nullptr;
    EXPECT_EQ(Entry<QnnContextCreateFromBinary1Fn>(14)(bytes.data(),
                                                       static_cast<uint32_t>(bytes.size()), &c,
                                                       nullptr),
              0u)
        << lib.qnn->lastError();
    if (c != nullptr) contexts.push_back(c);
    return c;
  }
  QnnGraphHandle Retrieve(QnnContextHandle c, const std::string& name) {
    QnnGraphHandle g = nullptr;
    EXPECT_EQ(Entry<QnnGraphRetrieve1Fn>(19)(c, name.c_str(), &g), 0u) << lib.qnn->lastError();
    return g;
  }
  // The entry takes contiguous arrays of bare records, so they are gathered out of the Tensor1
  // objects. Their dimension pointers still lead into in and out, which live through the call. The
  // code is returned unchecked because some tests expect a refusal.
  QnnErrorCode Execute(QnnGraphHandle g, const std::vector<Tensor1>& in,
                       const std::vector<Tensor1>& out) {
    std::vector<QnnTensor1> ins, outs;
    for (const Tensor1& t : in) ins.push_back(t.record);
    for (const Tensor1& t : out) outs.push_back(t.record);
    return Entry<QnnGraphExecute1Fn>(20)(g, ins.data(), static_cast<uint32_t>(ins.size()),
                                         outs.data(), static_cast<uint32_t>(outs.size()), nullptr,
                                         nullptr);
  }

  // Runs a single-input, single-output graph on `batch` seeded items over client buffers and
  // checks every output within `tolerance` output steps of cv::dnn (float: `tolerance`).
  void RunAgainstReference(QnnGraphHandle g, const lv_qnn::BinaryGraph& graph, uint32_t batch,
                           double tolerance) {
    const lv_qnn::BinaryTensor& in = graph.inputs.at(0);
    const lv_qnn::BinaryTensor& out = graph.outputs.at(0);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    // The buffers hold Elements(dims) times batch values while Tensor1 overwrites dims[0] with
    // batch, so the sizes agree only for a graph whose own leading dimension is 1.
    std::vector<float> values(Elements(in.dims) * batch);
    for (float& v : values) v = value(rng);
    std::vector<uint8_t> inCodes = Encode(in, values);
    // The reference is fed the decoded codes, not the original floats. Otherwise the rounding of a
    // quantised input would be counted as an error of the output.
    const std::vector<float> seen = Decode(in, inCodes);
    std::vector<uint8_t> outCodes(Elements(out.dims) * batch * lv_qnn::ElementBytes(out.dataType));
    ASSERT_EQ(Execute(g, {Tensor1(in, batch).Client(inCodes.data(), inCodes.size())},
                      {Tensor1(out, batch).Client(outCodes.data(), outCodes.size())}),
              0u)
        << lib.qnn->lastError();
    const std::vector<float> got = Decode(out, outCodes);
    const float step = out.dataType == QNN_DATA_TYPE_FLOAT_32 ? 1.0f : out.scale;
    const double top = out.dataType == QNN_DATA_TYPE_UFIXED_POINT_8 ? 255.0 : 65535.0;
    // These are the real values of the lowest and highest code, from real = scale * (code +
    // offset). For example, an 8-bit output with scale 0.5 and offset -128 spans -64 to 63.5.
    // Float outputs never use these bounds.
    const double lo = out.scale * out.offset, hi = out.scale * (top + out.offset);
    size_t compared = 0;
    const size_t n = Elements(in.dims), m = Elements(out.dims);
    for (uint32_t item = 0; item < batch; ++item) {
      const std::vector<float> itemIn(seen.begin() + item * n, seen.begin() + (item + 1) * n);
      // cv::dnn runs one item at a time, so a batched run must give each item the result it would
      // have alone, with the items lying one after another in the output.
      const std::vector<float> ref = Reference(graph, {itemIn})[0];
      ASSERT_EQ(ref.size(), m);
      for (size_t i = 0; i < m; ++i) {
        // A reference value beyond the quantised range has no code that could match it, so it is
        // left out of the comparison.
        if (out.dataType != QNN_DATA_TYPE_FLOAT_32 && (ref[i] < lo || ref[i] > hi)) continue;
        ++compared;
        ASSERT_NEAR(got[item * m + i], ref[i], tolerance * step) << "item " << item << " at " << i;
      }
    }
    // More than half of the values must really have been compared; without this, a reference lying
    // wholly out of range would pass with nothing checked.
    EXPECT_GT(compared, m * batch / 2);
  }

  Library lib{TestlibDir() + "/htp/libQnnHtp.so"};
  std::array<void*, 35> record{};
  // Zero until Use has run, so Entry rejects every position before that.
  size_t entries = 0;
  std::vector<QnnContextHandle> contexts;
};

TEST_F(QnnStandIn1Test, TheRecordHasThirtyTwoThirtyFourOrThirtyFiveEntriesByMinor) {
  // The pairs 4 and 5, and 11 and 12, sit on either side of the two changes of size.
  const std::vector<std::pair<int, size_t>> cases = {{0, 32}, {4, 32}, {5, 34}, {11, 34},
                                                     {12, 35}, {20, 35}};
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    Use(c.first);
    EXPECT_EQ(entries, c.second);
    // Every role the first form calls answers, none is a trap; the rest are traps.
    Initialise();
    QnnContextHandle context = nullptr;
    EXPECT_EQ(Entry<QnnContextCreate1Fn>(10)(nullptr, &context), 0u);
    // This context is freed here and never put in contexts, so TearDown does not free it a second
    // time.
    EXPECT_EQ(Entry<QnnContextFree1Fn>(15)(context, nullptr), 0u);
    const QnnPerfInfrastructure* infra = nullptr;
    EXPECT_EQ(Entry<QnnPerfInfrastructure1Fn>(6)(&infra), 0u);
    EXPECT_NE(infra, nullptr);
    EXPECT_EQ(Entry<QnnBackendTerminate1Fn>(9)(), 0u);
    for (int p : {3, 6, 9, 10, 15}) EXPECT_EQ(lib.qnn->positionCount1(p), 1u) << p;
    EXPECT_TRUE(lib.Traps().empty());
    // Position 0 lies below the shifted range, so it is entry 0 in all three layouts. It is called
    // only after the check that no trap has fired yet.
    EXPECT_EQ(reinterpret_cast<QnnErrorCode (*)()>(Entry<void*>(0))(), 3999u);
    EXPECT_EQ(lib.Traps().size(), 1u);
    // The trap was fired on purpose and would fail the check in TearDown. The reset also lets the
    // next round expect a call count of exactly one again.
    lib.Reset();
  }
}

// Each call is first made without a backend and must give 3002, including termination itself.
// Minor 6 has 34 entries; the 32-entry record would have no position 32 for registering memory.
TEST_F(QnnStandIn1Test, ContextsAndMemoryNeedAnInitialisedBackend) {
  Use(6);
  const std::vector<uint8_t> bytes = ReadFile(Fixture("conv_float.bin"));
  QnnContextHandle c = nullptr;
  EXPECT_EQ(Entry<QnnContextCreate1Fn>(10)(nullptr, &c), 3002u);
  EXPECT_EQ(Entry<QnnContextCreateFromBinary1Fn>(14)(bytes.data(),
                                                     static_cast<uint32_t>(bytes.size()), &c,
                                                     nullptr),
            3002u);
  EXPECT_EQ(Entry<QnnBackendTerminate1Fn>(9)(), 3002u);
  const int fd = memfd_create("qnn1-early", 0);
  ASSERT_GE(fd, 0);
  // A new memfd is empty, so it is given the 64 bytes the descriptor declares. With the descriptor
  // filled in, the missing backend is what the refusal is meant to show.
  ASSERT_EQ(ftruncate(fd, 64), 0);
  uint32_t dims[1] = {64};
  QnnMemDescriptor1 descriptor{};
  descriptor.rank = 1;
  descriptor.dimensions = dims;
  descriptor.dataType = QNN_DATA_TYPE_UFIXED_POINT_8;
  descriptor.memType = QNN_MEM_TYPE_ION;
  descriptor.info.ionFd = fd;
  QnnMemHandle handle = nullptr;
  EXPECT_EQ(Entry<QnnMemRegister1Fn>(32)(&descriptor, 1, &handle), 3002u);
  EXPECT_EQ(handle, nullptr);
  close(fd);
  // The configuration list it received is recorded; 4001 on demand still initialises.
  QnnHtpBackendCustomConfig1 custom{};
  custom.option = QNN1_HTP_BACKEND_OPTION_2;
  custom.value = 1;
  QnnBackendConfig1 config{};
  config.option = QNN_CONFIG_OPTION_CUSTOM;
  config.value.custom = &custom;
  // The list ends with a null pointer, which is not counted: one configuration is recorded below.
  const QnnBackendConfig1* configs[] = {&config, nullptr};
  lib.control->failEntry("backendInitialize", 4001, 0);
  EXPECT_EQ(Entry<QnnBackendInitialize1Fn>(3)(configs), 4001u);
  EXPECT_EQ(lib.qnn->backendInitialized1(), 1);
  LvQnnStandInBackendInit1 init{};
  ASSERT_EQ(lib.qnn->lastBackendInit1(&init), 0);
  EXPECT_EQ(init.configCount, 1u);
  EXPECT_EQ(init.hasCustom, 1);
  EXPECT_EQ(init.customOption, 2u);
  EXPECT_EQ(init.customValue, 1u);
  // A restore that works shows that the backend is usable although initialisation returned 4001.
  EXPECT_NE(Restore(bytes), nullptr);
}

TEST_F(QnnStandIn1Test, GraphsRunOverEightyEightByteRecordsLikeCvDnn) {
  struct Case {
    const char* fixture;
    uint32_t batch;
    double tolerance;
  };
  // The float tolerance is absolute, while 1.0 for the quantised graphs means one step of the
  // output scale. Batches of 2 and 3 exercise the replaced leading dimension.
  const std::vector<Case> cases = {
      {"conv_float.bin", 1, 1e-5}, {"conv_float.bin", 3, 1e-5}, {"conv_u8.bin", 2, 1.0},
      {"conv_u16.bin", 1, 1.0}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " x" + std::to_string(c.batch));
    // Minor 12 selects the 35-entry layout, so retrieval and execution go through the shifted
    // entries 20 and 21.
    Use(12);
    Initialise();
    const std::vector<uint8_t> bytes = ReadFile(Fixture(c.fixture));
    const lv_qnn::ContextBinary binary = Parse(bytes);
    ASSERT_EQ(binary.graphs.size(), 1u);
    const QnnContextHandle context = Restore(bytes);
    ASSERT_NE(context, nullptr);
    RunAgainstReference(Retrieve(context, binary.graphs[0].name), binary.graphs[0], c.batch,
                        c.tolerance);
    // Frees this round's context and terminates the backend, so the next round can initialise
    // again. The framework's own call at the end then finds nothing left to free.
    TearDown();
  }
}

TEST_F(QnnStandIn1Test, RecordsThatDoNotFitTheGraphAreRefused) {
  Use(6);
  Initialise();
  const std::vector<uint8_t> bytes = ReadFile(Fixture("conv_float.bin"));
  const lv_qnn::BinaryGraph graph = Parse(bytes).graphs.at(0);
  const QnnGraphHandle g = Retrieve(Restore(bytes), graph.name);
  std::vector<float> in(Elements(graph.inputs[0].dims)), out(Elements(graph.outputs[0].dims));
  const Tensor1 input = Tensor1(graph.inputs[0], 1).Client(in.data(), in.size() * 4);
  const Tensor1 output = Tensor1(graph.outputs[0], 1).Client(out.data(), out.size() * 4);
  // Each variant changes one aspect of a valid record. Here the declared size is one float short,
  // although the real buffer is still whole.
  Tensor1 small = output;
  small.record.memory.clientBuffer.dataSize -= 4;
  Tensor1 noDims = input;
  noDims.record.currentDimensions = nullptr;
  Tensor1 wrongType = input;
  wrongType.record.dataType = QNN_DATA_TYPE_UFIXED_POINT_8;
  Tensor1 unregistered = input;
  // Nothing is registered in this test, so this made-up handle cannot be a known one; it has to be
  // refused without being followed as a pointer.
  unregistered.Handle(reinterpret_cast<QnnMemHandle>(0x10));
  struct Case {
    const char* what;
    Tensor1 in;
    Tensor1 out;
  };
  const std::vector<Case> cases = {{"small output", input, small},
                                   {"no current dimensions", noDims, output},
                                   {"data type", wrongType, output},
                                   {"unregistered handle", unregistered, output}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Execute(g, {c.in}, {c.out}), 3004u);
  }
  // The unchanged pair still runs, which ties the refusals to the altered fields and shows that
  // they did not spoil the graph.
  EXPECT_EQ(Execute(g, {input}, {output}), 0u) << lib.qnn->lastError();
}

TEST_F(QnnStandIn1Test, MemoryRegisteredWithoutAContextServesEveryGraph) {
  Use(6);
  Initialise();
  const std::vector<uint8_t> bytes = ReadFile(Fixture("conv_u8.bin"));
  const lv_qnn::BinaryGraph graph = Parse(bytes).graphs.at(0);
  const lv_qnn::BinaryTensor& in = graph.inputs[0];
  // The input is 8-bit, so its element count is also its size in bytes.
  const size_t inBytes = Elements(in.dims);
  const int fd = memfd_create("qnn1-input", 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(inBytes)), 0);
  void* map = mmap(nullptr, inBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ASSERT_NE(map, MAP_FAILED);
  // The pattern wraps at 256, so index 52 gives 260 and is stored as 4.
  for (size_t i = 0; i < inBytes; ++i) static_cast<uint8_t*>(map)[i] = static_cast<uint8_t>(i * 5);

  // Memory is described as a flat run of bytes; the tensor's real shape comes from the record
  // passed at execution.
  uint32_t dims[1] = {static_cast<uint32_t>(inBytes)};
  QnnMemDescriptor1 descriptor{};
  descriptor.rank = 1;
  descriptor.dimensions = dims;
  descriptor.dataType = QNN_DATA_TYPE_UFIXED_POINT_8;
  descriptor.memType = QNN_MEM_TYPE_ION;
  descriptor.info.ionFd = fd;
  QnnMemHandle handle = nullptr;
  // Registration happens before any context exists, so the handle cannot belong to one.
  ASSERT_EQ(Entry<QnnMemRegister1Fn>(32)(&descriptor, 1, &handle), 0u) << lib.qnn->lastError();
  ASSERT_NE(handle, nullptr);

  // Two contexts of the same binary both read the registered input.
  std::vector<std::vector<uint8_t>> outputs;
  for (int i = 0; i < 2; ++i) {
    const QnnGraphHandle g = Retrieve(Restore(bytes), graph.name);
    std::vector<uint8_t> out(Elements(graph.outputs[0].dims));
    ASSERT_EQ(Execute(g, {Tensor1(in, 1).Handle(handle)},
                      {Tensor1(graph.outputs[0], 1).Client(out.data(), out.size())}),
              0u)
        << lib.qnn->lastError();
    outputs.push_back(out);
  }
  EXPECT_EQ(outputs[0], outputs[1]);
  // The same bytes at another address, passed as a client buffer, must give the same output as the
  // handle. This catches a handle path that reads wrong data equally in both contexts.
  std::vector<uint8_t> copy(static_cast<uint8_t*>(map), static_cast<uint8_t*>(map) + inBytes);
  const QnnGraphHandle g = Retrieve(contexts.back(), graph.name);
  std::vector<uint8_t> viaClient(Elements(graph.outputs[0].dims));
  ASSERT_EQ(Execute(g, {Tensor1(in, 1).Client(copy.data(), copy.size())},
                    {Tensor1(graph.outputs[0], 1).Client(viaClient.data(), viaClient.size())}),
            0u);
  EXPECT_EQ(outputs[0], viaClient);

  // The handle is given up before the mapping and the descriptor, while both contexts are still
  // alive until TearDown.
  EXPECT_EQ(Entry<QnnMemDeregister1Fn>(33)(&handle, 1), 0u);
  EXPECT_EQ(lib.qnn->liveMemHandles(), 0u);
  munmap(map, inBytes);
  close(fd);
}

TEST_F(QnnStandIn1Test, TheFirstGenerationModelLibraryComposesItsGraphUnfinalised) {
  Use(6);
  Initialise();
  const std::vector<uint8_t> bytes = ReadFile(Fixture("model_graph.bin"));
  const lv_qnn::ContextBinary reference = Parse(bytes);  // its models point into bytes
  ASSERT_EQ(reference.graphs.size(), 1u);
  const lv_qnn::BinaryGraph& source = reference.graphs[0];
  void* model = dlopen((TestlibDir() + "/model/first/libLvQnnTestModel.so").c_str(), RTLD_NOW);
  ASSERT_NE(model, nullptr) << dlerror();
  const auto compose =
      reinterpret_cast<QnnModelComposeGraphs1Fn>(dlsym(model, "QnnModel_composeGraphs"));
  const auto release =
      reinterpret_cast<QnnModelFreeGraphsInfo1Fn>(dlsym(model, "QnnModel_freeGraphsInfo"));
  ASSERT_TRUE(compose != nullptr && release != nullptr);
  QnnContextHandle context = nullptr;
  ASSERT_EQ(Entry<QnnContextCreate1Fn>(10)(nullptr, &context), 0u);
  // The library composes into a context the test made, so the test queues it for release in
  // TearDown.
  contexts.push_back(context);
  const QnnGraphConfig1 option = {3, 1};
  const QnnGraphConfigInfo1 info = {nullptr, &option};
  const QnnGraphConfigInfo1* configs[] = {&info, nullptr};
  QnnModelGraphInfo1** graphs = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(compose(lib.handle, context, configs, 0, &graphs, &count, false), 0)
      << lib.qnn->lastError();
  ASSERT_EQ(count, 1u);
  // This refers to storage the library handed out, so it is valid only until release is called
  // below.
  const QnnModelGraphInfo1& graph = *graphs[0];
  EXPECT_EQ(std::string(graph.name), source.name);
  ASSERT_EQ(graph.inputCount, source.inputs.size());
  ASSERT_EQ(graph.outputCount, source.outputs.size());
  const QnnModelTensorWrapper1& in = graph.inputs[0];
  EXPECT_EQ(std::string(in.name), source.inputs[0].name);
  EXPECT_EQ(in.tensor.id, source.inputs[0].id);
  EXPECT_EQ(in.tensor.dataType, source.inputs[0].dataType);
  ASSERT_EQ(in.tensor.rank, source.inputs[0].dims.size());
  EXPECT_EQ(std::vector<uint32_t>(in.tensor.currentDimensions,
                                  in.tensor.currentDimensions + in.tensor.rank),
            source.inputs[0].dims);
  // The model keeps separate arrays for the two sets of dimensions, unlike Tensor1, where both
  // pointers share one.
  EXPECT_NE(in.tensor.maxDimensions, in.tensor.currentDimensions);

  // Unfinalised, it does not run; finalised, it runs like cv::dnn and retrieves by name.
  std::vector<float> x(Elements(source.inputs[0].dims)), y(Elements(source.outputs[0].dims));
  EXPECT_EQ(Execute(graph.graph, {Tensor1(source.inputs[0], 1).Client(x.data(), x.size() * 4)},
                    {Tensor1(source.outputs[0], 1).Client(y.data(), y.size() * 4)}),
            3004u);
  ASSERT_EQ(Entry<QnnGraphFinalize1Fn>(18)(graph.graph, nullptr, nullptr), 0u);
  // Retrieval by name must return the very handle that composing gave, not a second graph.
  EXPECT_EQ(Retrieve(context, source.name), graph.graph);
  RunAgainstReference(graph.graph, source, 1, 1e-5);
  // Release runs after the last use of graph and before dlclose, because its code lives in the
  // library. It takes the address of graphs so that it can set the pointer to null.
  EXPECT_EQ(release(&graphs, count), 0);
  EXPECT_EQ(graphs, nullptr);
  dlclose(model);

  void* empty =
      dlopen((TestlibDir() + "/model/first-empty/libLvQnnTestModel.so").c_str(), RTLD_NOW);
  ASSERT_NE(empty, nullptr) << dlerror();
  const auto composeNone =
      reinterpret_cast<QnnModelComposeGraphs1Fn>(dlsym(empty, "QnnModel_composeGraphs"));
  ASSERT_NE(composeNone, nullptr);
  // A non-zero start value proves that the empty library writes the count itself. The graphs
  // pointer is already null from the release above and must still be null afterwards.
  count = 7;
  EXPECT_EQ(composeNone(lib.handle, context, nullptr, 0, &graphs, &count, false), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(graphs, nullptr);
  dlclose(empty);
}

}  // namespace

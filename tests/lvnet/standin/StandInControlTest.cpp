// The stand-in runtimes' test control, reached as tests reach it: dlopen the library, dlsym its
// control entry. Two libraries built on the core from one source keep their own state.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv_platform/StandInRuntime.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "lvnet/neuropilot/TFLiteTestSupport.h"

namespace {

using ExecuteFn = int64_t (*)(const float*, size_t, float*, size_t);
using MajorFn = int32_t (*)();
using BuildFn = const char* (*)();

// Opens one library for the length of a test and resolves its entry points. The state behind the
// control belongs to the loaded library, and dlopen of a library already loaded returns that same
// instance, so the state is reset both on opening and on closing: a test neither inherits nor
// leaves behind failures, counts or versions.
struct ControlLibrary {
  explicit ControlLibrary(const char* path) {
    // RTLD_NOW makes an unresolved symbol fail here instead of at the first call; RTLD_LOCAL keeps
    // the Probe_ names, which both control libraries export, out of the global scope.
    handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    // The pointers keep their null defaults, so ready() is false and the test can print dlerror().
    if (handle == nullptr) return;
    const auto entry =
        reinterpret_cast<LvStandInControlEntry>(dlsym(handle, LV_STANDIN_CONTROL_ENTRY));
    control = entry != nullptr ? entry() : nullptr;
    execute = reinterpret_cast<ExecuteFn>(dlsym(handle, "Probe_Execute"));
    major = reinterpret_cast<MajorFn>(dlsym(handle, "Probe_Major"));
    build = reinterpret_cast<BuildFn>(dlsym(handle, "Probe_Build"));
    if (control != nullptr) control->reset();
  }
  ~ControlLibrary() {
    // The reset must come before dlclose, because the control table and its functions live in the
    // library that may be unmapped.
    if (control != nullptr) control->reset();
    if (handle != nullptr) dlclose(handle);
  }
  // The size field is compared with the struct this test was compiled with, so a control table of
  // another layout is not called through.
  bool ready() const {
    return control != nullptr && control->size == sizeof(LvStandInControl) && execute != nullptr &&
           major != nullptr && build != nullptr;
  }
  void* handle = nullptr;
  const LvStandInControl* control = nullptr;
  ExecuteFn execute = nullptr;
  MajorFn major = nullptr;
  BuildFn build = nullptr;
};

// The third argument of failEntry counts the calls that still succeed after it is set, whatever
// came before. One call precedes it, two more work and two fail, so the count is 1 + 2 + 2 = 5:
// failing calls are counted too.
TEST(LVNetStandInControlTest, EntriesFailFromTheChosenCallAndCountEveryCall) {
  ControlLibrary lib(LV_STANDIN_CONTROL_A);
  ASSERT_TRUE(lib.ready()) << dlerror();
  float in[3] = {}, out[2] = {};
  EXPECT_EQ(lib.execute(in, 3, out, 2), 0);
  lib.control->failEntry("Probe_Execute", -42, 2);  // two more calls work, then -42
  EXPECT_EQ(lib.execute(in, 3, out, 2), 0);
  EXPECT_EQ(lib.execute(in, 3, out, 2), 0);
  EXPECT_EQ(lib.execute(in, 3, out, 2), -42);
  EXPECT_EQ(lib.execute(in, 3, out, 2), -42);
  EXPECT_EQ(lib.control->callCount("Probe_Execute"), 5u);
  EXPECT_EQ(lib.control->callCount("Probe_Other"), 0u);
  // A null name is answered with 0, like a name that was never called.
  EXPECT_EQ(lib.control->callCount(nullptr), 0u);
  // One reset clears the count and lifts the failure, so the next call works again.
  lib.control->reset();
  EXPECT_EQ(lib.control->callCount("Probe_Execute"), 0u);
  EXPECT_EQ(lib.execute(in, 3, out, 2), 0);
}

TEST(LVNetStandInControlTest, LastBoundBuffersVersionAndDelayAreReported) {
  ControlLibrary lib(LV_STANDIN_CONTROL_A);
  ASSERT_TRUE(lib.ready()) << dlerror();
  EXPECT_EQ(lib.control->boundCount(), 0u);
  float in[3] = {}, out[2] = {};
  // Probe_Execute records the sizes as numbers and never reads the buffers, so byte sizes can be
  // passed here: 12 for in and 8 for out.
  ASSERT_EQ(lib.execute(in, sizeof(in), out, sizeof(out)), 0);
  ASSERT_EQ(lib.control->boundCount(), 2u);
  LvStandInBoundBuffer bound{};
  // Indices follow the order in which Probe_Execute records its buffers: in is 0, out is 1.
  ASSERT_EQ(lib.control->bound(1, &bound), 0);
  EXPECT_EQ(std::string(bound.name), "out");
  EXPECT_EQ(bound.data, out);
  EXPECT_EQ(bound.size, sizeof(out));
  EXPECT_EQ(bound.isOutput, 1);
  ASSERT_EQ(lib.control->bound(0, &bound), 0);
  EXPECT_EQ(bound.data, in);
  EXPECT_EQ(bound.isOutput, 0);
  // With two buffers recorded, index 2 is the first one out of range; a null target is refused
  // with the same -1.
  EXPECT_EQ(lib.control->bound(2, &bound), -1);
  EXPECT_EQ(lib.control->bound(0, nullptr), -1);

  // Until a test sets a version, the library reports its own.
  EXPECT_EQ(lib.major(), 2);
  EXPECT_EQ(std::string(lib.build()), "probe");
  lib.control->setVersion(1, 0, 0, nullptr);  // the build text stays the library's own
  EXPECT_EQ(lib.major(), 1);
  EXPECT_EQ(std::string(lib.build()), "probe");
  lib.control->setVersion(3, 0, 0, "other");
  EXPECT_EQ(std::string(lib.build()), "other");

  lib.control->setExecutionDelayMs(30);
  // Only a lower bound is checked, since a sleep may overrun on a busy machine; the steady clock
  // is not moved by changes of the system time.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(lib.execute(in, 3, out, 2), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  // The version and the recorded buffers go back to their initial state as well.
  lib.control->reset();
  EXPECT_EQ(lib.major(), 2);
  EXPECT_EQ(lib.control->boundCount(), 0u);
}

TEST(LVNetStandInControlTest, EachLibraryOnTheCoreKeepsItsOwnState) {
  ControlLibrary a(LV_STANDIN_CONTROL_A);
  ControlLibrary b(LV_STANDIN_CONTROL_B);
  ASSERT_TRUE(a.ready());
  ASSERT_TRUE(b.ready());
  // Different table addresses show that two separate copies of the core are loaded; the checks
  // below would mean little with one.
  ASSERT_NE(a.control, b.control);
  // With 0 calls left to succeed, the very next call returns 7.
  a.control->failEntry("Probe_Execute", 7, 0);
  float in[1] = {}, out[1] = {};
  EXPECT_EQ(a.execute(in, 1, out, 1), 7);
  EXPECT_EQ(b.execute(in, 1, out, 1), 0);
  EXPECT_EQ(a.control->callCount("Probe_Execute"), 1u);
  EXPECT_EQ(b.control->callCount("Probe_Execute"), 1u);
  EXPECT_EQ(a.control->boundCount(), 0u);  // the failed call did no work
  EXPECT_EQ(b.control->boundCount(), 2u);
}

}  // namespace

namespace {

// The NeuroPilot TFLite test runtime is built on the core: its control entry steers invoke.
TEST(LVNetStandInControlTest, TheTFLiteTestRuntimeExportsTheControlOfItsInvoke) {
  // Only handle and control are checked here, not ready(), because that also demands the Probe_
  // entry points.
  const std::string path = std::string(LV_TESTLIB_DIR) + "/libtflite_mtk.so";
  ControlLibrary lib(path.c_str());
  ASSERT_NE(lib.handle, nullptr) << dlerror();
  ASSERT_NE(lib.control, nullptr);
  using CreateFn = int (*)(void**, const char*, size_t, void*);
  using OptionsFn = int (*)(void**);
  using FreeFn = void (*)(void*);
  using InvokeFn = int (*)(void*);
  const auto optionsCreate =
      reinterpret_cast<OptionsFn>(dlsym(lib.handle, "ANeuroPilotTFLiteOptions_create"));
  const auto optionsFree =
      reinterpret_cast<FreeFn>(dlsym(lib.handle, "ANeuroPilotTFLiteOptions_free"));
  const auto create =
      reinterpret_cast<CreateFn>(dlsym(lib.handle, "ANeuroPilotTFLite_createAdvWithBuffer"));
  const auto invoke = reinterpret_cast<InvokeFn>(dlsym(lib.handle, "ANeuroPilotTFLite_invoke"));
  const auto release = reinterpret_cast<FreeFn>(dlsym(lib.handle, "ANeuroPilotTFLite_free"));
  ASSERT_TRUE(optionsCreate && optionsFree && create && invoke && release);
  void* options = nullptr;
  ASSERT_EQ(optionsCreate(&options), 0);
  // The shape 1 x 2 x 2 x 3 holds 12 floats, the 48 bytes expected of the bound input below.
  const std::vector<uint8_t> model = LVNetTest::IdentityEnvelope({1, 2, 2, 3});
  void* interpreter = nullptr;
  ASSERT_EQ(create(&interpreter, reinterpret_cast<const char*>(model.data()), model.size(),
                   options),
            0);
  EXPECT_EQ(invoke(interpreter), 0);
  ASSERT_EQ(lib.control->boundCount(), 2u);
  LvStandInBoundBuffer bound{};
  ASSERT_EQ(lib.control->bound(0, &bound), 0);
  EXPECT_EQ(std::string(bound.name), "x");
  EXPECT_EQ(bound.size, 12 * sizeof(float));
  lib.control->failEntry("ANeuroPilotTFLite_invoke", 3, 0);
  EXPECT_EQ(invoke(interpreter), 3);
  // Both the invoke that worked and the one made to fail are counted.
  EXPECT_EQ(lib.control->callCount("ANeuroPilotTFLite_invoke"), 2u);
  // The interpreter and options are freed by functions of the library, so this has to happen
  // before lib goes out of scope and closes it.
  release(interpreter);
  optionsFree(options);
}

}  // namespace

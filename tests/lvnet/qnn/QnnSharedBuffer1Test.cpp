// Shared tensor buffers of the first QNN generation behind the first-generation runtime on the
// QNN stand-in: when device memory registers (minor version, flavour, an initialised backend),
// the one-dimension descriptor the stand-in maps, a refused registration, copies deregistering
// once, and the memory kinds each constructor takes. Every case runs in a fresh process, since
// the runtime and rpcmem are set up once per process.

#include "lvnet/backends/qnn/QnnSharedBuffer1.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "QnnStandInControl.h"
#include "lv_platform/StandInRuntime.h"
#include "lvnet/backends/qnn/QnnRuntime1.h"
#include "lvnet/core/WrapperSettingsTesting.h"
#include "lvnet/qnn/QnnRuntime2TestSupport.h"

namespace {

using namespace LVNet;
using namespace lvqnntest;

struct Library {
  const LvStandInControl* common = nullptr;
  const LvQnnStandInControl* qnn = nullptr;
};

// Loads the rpcmem test library (device Mats of kind 5) and the stand-in as `linkName` in a
// fresh folder, reporting core API 1.<minor>, and starts the runtime with one holder.
Library StartRuntime(const std::string& linkName, int minor) {
  Library lib;
  const std::string rpcmem = std::string(LV_TESTLIB_DIR) + "/libcdsprpc.so";
  LVQ_TRUE(dlopen(rpcmem.c_str(), RTLD_NOW | RTLD_GLOBAL) != nullptr);
  const std::string dir = MakeFolder("lv_qnn_buffer1");
  const std::string path = dir + "/" + linkName;
  const std::string target = std::string(LV_TESTLIB_DIR) + "/qnn/htp/libQnnHtp.so";
  LVQ_EQ(symlink(target.c_str(), path.c_str()), 0);
  ChildCleanups().push_back([dir, path] {
    unlink(path.c_str());
    rmdir(dir.c_str());
  });
  CaptureLog();
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  LVQ_TRUE(library != nullptr);
  if (library == nullptr) return lib;
  lib.common = reinterpret_cast<LvStandInControlEntry>(dlsym(library, LV_STANDIN_CONTROL_ENTRY))();
  lib.qnn =
      reinterpret_cast<LvQnnStandInControlEntry>(dlsym(library, LV_QNN_STANDIN_CONTROL_ENTRY))();
  lib.common->setVersion(1, minor, 0, nullptr);
  SetLibraryPathsForTesting({path});
  QnnRuntime1& runtime = QnnRuntime1::instance(5);
  LVQ_EQ(runtime.status(), 0);
  LVQ_EQ(runtime.acquire(), 0);
  return lib;
}

Mat DeviceMat() {
  Mat mat(1, 4, 6, MAT_RGBA, MEM_RPCMEM);
  LVQ_TRUE(!mat.empty() && mat.fd() >= 0);
  return mat;
}

class LVNetQnnSharedBuffer1Test : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(LVNetQnnSharedBuffer1Test, DeviceMemoryRegistersOnlyFromMinorFiveOnAnHtpLibrary) {
  struct Case {
    const char* name;
    int minor;
    bool registered;
  };
  const std::vector<Case> cases = {
      {"libQnnHtp.so", 4, false},      // minor 4: no registration entry
      {"libQnnHtp.so", 6, true},       // flavour 5
      {"libQnnHtpStub.so", 6, true},   // flavour 3
      {"libQnnDspV66Stub.so", 6, false},  // flavour 2
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " 1." + std::to_string(c.minor));
    LVQ_IN_FRESH_PROCESS({
      Library lib = StartRuntime(c.name, c.minor);
      if (lib.qnn == nullptr) return;
      Mat source = DeviceMat();
      {
        QnnSharedBuffer1 buffer(source);
        LVQ_EQ(buffer.empty(), false);
        LVQ_TRUE(buffer.data() == source.data());
        LVQ_EQ(buffer.fd(), source.fd());
        LVQ_EQ(buffer.byteSize(), source.byteSize());
        LVQ_EQ(buffer.memHandle() != nullptr, c.registered);
        LVQ_EQ(lib.qnn->registrationCount(), c.registered ? 1u : 0u);
        if (c.registered) {
          LvQnnStandInRegistration r{};
          LVQ_EQ(lib.qnn->lastRegistration(&r), 0);
          LVQ_EQ(r.rank, 1u);
          LVQ_EQ(r.dims[0], static_cast<uint32_t>(source.byteSize()));
          LVQ_EQ(r.dataType, 0x408u);
          LVQ_EQ(r.memType, 1u);
          LVQ_EQ(r.fd, source.fd());
          LVQ_EQ(lib.qnn->liveMemHandles(), 1u);
        }
        // CPU memory is shared and never registered, even now.
        Mat cpu(1, 4, 6, MAT_RGBA, MEM_CPU);
        QnnSharedBuffer1 plain(cpu);
        LVQ_EQ(plain.empty(), false);
        LVQ_TRUE(plain.memHandle() == nullptr);
        LVQ_TRUE(plain.data() == cpu.data());
      }
      LVQ_EQ(lib.qnn->liveMemHandles(), 0u);
      LVQ_EQ(lib.qnn->positionCount1(33), c.registered ? 1u : 0u);
    });
  }
}

TEST_F(LVNetQnnSharedBuffer1Test, NoRegistrationWithoutAHolder) {
  LVQ_IN_FRESH_PROCESS({
    Library lib = StartRuntime("libQnnHtp.so", 6);
    if (lib.qnn == nullptr) return;
    QnnRuntime1::instance(5).release();
    LVQ_EQ(QnnRuntime1::inUse(), false);
    Mat source = DeviceMat();
    QnnSharedBuffer1 buffer(source);
    LVQ_EQ(buffer.empty(), false);
    LVQ_TRUE(buffer.memHandle() == nullptr);
    LVQ_EQ(lib.qnn->positionCount1(32), 0u);
  });
}

TEST_F(LVNetQnnSharedBuffer1Test, ARefusedRegistrationEmptiesTheBufferButNotTheSource) {
  LVQ_IN_FRESH_PROCESS({
    Library lib = StartRuntime("libQnnHtp.so", 6);
    if (lib.qnn == nullptr) return;
    lib.common->failEntry("memRegister", 5, 0);
    Mat source = DeviceMat();
    const uint8_t* bytes = source.data();
    {
      QnnSharedBuffer1 buffer(source);
      LVQ_EQ(buffer.empty(), true);
      LVQ_TRUE(buffer.memHandle() == nullptr);
      LVQ_EQ(lib.qnn->positionCount1(32), 1u);
      // A copy shares the count the attempt created; both releases free it once.
      QnnSharedBuffer1 copy(buffer);
      copy.release();
      copy.release();
    }
    LVQ_EQ(lib.qnn->positionCount1(33), 0u);
    LVQ_EQ(source.empty(), false);
    LVQ_TRUE(source.data() == bytes);
    // Shapes whose registration is refused come out empty too.
    QnnSharedBuffer1 shaped(1, 4, 4, MAT_RGBA, MEM_RPCMEM);
    LVQ_EQ(shaped.empty(), true);
  });
}

TEST_F(LVNetQnnSharedBuffer1Test, CopiesDeregisterOnceOnTheLastRelease) {
  LVQ_IN_FRESH_PROCESS({
    Library lib = StartRuntime("libQnnHtp.so", 6);
    if (lib.qnn == nullptr) return;
    Mat source = DeviceMat();
    QnnSharedBuffer1 first(source);
    LVQ_TRUE(first.memHandle() != nullptr);
    QnnSharedBuffer1 second(first);
    QnnSharedBuffer1 third(second);
    LVQ_TRUE(third.memHandle() == first.memHandle());
    LVQ_TRUE(third.data() == first.data());
    second.release();
    second.release();  // a holder lets go once however often it releases
    first.release();
    LVQ_EQ(lib.qnn->positionCount1(33), 0u);
    LVQ_EQ(lib.qnn->liveMemHandles(), 1u);
    // Moving hands the share over without counting.
    QnnSharedBuffer1 moved;
    moved = std::move(third);
    LVQ_EQ(third.empty(), true);
    LVQ_TRUE(third.memHandle() == nullptr);
    LVQ_EQ(lib.qnn->positionCount1(33), 0u);
    moved.release();
    LVQ_EQ(lib.qnn->positionCount1(33), 1u);
    LVQ_EQ(lib.qnn->liveMemHandles(), 0u);
  });
}

TEST_F(LVNetQnnSharedBuffer1Test, ShapeConstructorsTakeDeviceAndCpuKindsOnly) {
  struct Case {
    int32_t kind;
    bool made;
    bool registered;
    bool message;
  };
  const std::vector<Case> cases = {
      {MEM_RPCMEM, true, true, false}, {MEM_CPU, true, false, false},
      {MEM_GL_TEXTURE, false, false, false}, {1, false, false, true},
      {10, false, false, true},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    LVQ_IN_FRESH_PROCESS({
      Library lib = StartRuntime("libQnnHtp.so", 6);
      if (lib.qnn == nullptr) return;
      const std::string message = "Unmatched Memory " + std::to_string(c.kind);
      QnnSharedBuffer1 image(2, 3, 5, MAT_GRAY, c.kind);
      LVQ_EQ(image.empty(), !c.made);
      LVQ_EQ(image.memHandle() != nullptr, c.registered);
      if (c.made) LVQ_EQ(image.byteSize(), int64_t{2 * 3 * 5});
      QnnSharedBuffer1 tensor(1, 2, 3, 3, 4, ELEM_8U, c.kind);
      LVQ_EQ(tensor.empty(), !c.made);
      LVQ_EQ(tensor.memHandle() != nullptr, c.registered);
      LVQ_EQ(CountLogged(kLogError, message), c.message ? 2 : 0);
    });
  }
}

TEST_F(LVNetQnnSharedBuffer1Test, AnEmptyMatGivesAnEmptyBufferSilently) {
  LVQ_IN_FRESH_PROCESS({
    Library lib = StartRuntime("libQnnHtp.so", 6);
    if (lib.qnn == nullptr) return;
    // An empty Mat gives an empty buffer without a message.
    QnnSharedBuffer1 none{Mat()};
    LVQ_EQ(none.empty(), true);
    LVQ_EQ(lib.qnn->positionCount1(32), 0u);
    LVQ_EQ(static_cast<int>(Logged().size()), 0);
  });
}

}  // namespace

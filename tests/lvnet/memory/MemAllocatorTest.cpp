// Device memory through the test libraries "libdmabufheap.so" (memfd) and "libcdsprpc.so"
// (malloc). Library loading and the rpcmem test are process-wide, so each case runs in a
// child process; a child that wants a library loads it from the test-library folder first,
// and the allocators' own dlopen of the plain name then finds it by its soname.

#include "lvnet/memory/MemAllocator.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>

#include "lvnet/core/Mat.h"
#include "lvnet/memory/MatDeviceBuffer.h"
#include "support/LogCapture.h"

namespace {

using namespace LVNet;

// Runs `body` in a forked child and returns what it reported; "child failed" when the child
// did not end normally.
std::string RunInChild(const std::function<std::string()>& body) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "pipe failed";
  // Libraries that the body loads and process-wide state that it sets end with the child, so the
  // next case starts from the parent's untouched state.
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    const std::string report = body();
    const ssize_t written = write(pipeFds[1], report.data(), report.size());
    // Leaving through _exit skips the exit handlers and stream flushing inherited from the test
    // runner, which would otherwise run a second time in the child. A report that was not written
    // in full ends with status 3.
    _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 3);
  }
  // The parent must close its own write end, or the read loop would never see end of file after
  // the child exits.
  close(pipeFds[1]);
  std::string report;
  char buffer[512];
  ssize_t got;
  while ((got = read(pipeFds[0], buffer, sizeof(buffer))) > 0) report.append(buffer, got);
  // The pipe is drained before the wait. In the opposite order a report larger than the pipe's
  // buffer would leave the child stuck in write and the parent stuck in waitpid.
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A crash and a non-zero status are reported the same way, with whatever text arrived; the
  // prefix makes the caller's comparison fail and shows that text.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: " + report;
  return report;
}

void* LoadTestLibrary(const char* name) {
  const std::string path = std::string(LV_TESTLIB_DIR) + "/" + name;
  // The handle is never closed, so the library stays loaded for the rest of the child and can be
  // found by name later. On failure the result is null and dlerror() has the reason.
  return dlopen(path.c_str(), RTLD_NOW);
}

template <typename Fn>
Fn TestSymbol(void* handle, const char* name) {
  // The null check matters because dlsym treats a null handle as a request to search the default
  // scope on some platforms, not as an error.
  return handle == nullptr ? nullptr : reinterpret_cast<Fn>(dlsym(handle, name));
}

// Counts messages, not occurrences: a text that contains the fragment twice still adds one.
int Count(const lvtest::LogCapture& log, const std::string& fragment) {
  int n = 0;
  for (const std::string& text : log.Texts()) n += text.find(fragment) != std::string::npos;
  return n;
}

TEST(LVNetMemAllocatorTest, DmabufHeapServesDeviceMatsFromTheSystemHeap) {
  const std::string report = RunInChild([] {
    std::ostringstream out;
    void* lib = LoadTestLibrary("libdmabufheap.so");
    if (lib == nullptr) return std::string("no test library: ") + dlerror();
    auto lastHeap = TestSymbol<const char* (*)()>(lib, "lvtest_dmabufheap_last_heap");
    auto live = TestSymbol<int (*)()>(lib, "lvtest_dmabufheap_live_allocators");
    lvtest::LogCapture log;
    {
      // 4 x 6 pixels of 4 bytes are 96 bytes with a 24-byte row, the figures expected in the
      // report below.
      Mat device(1, 4, 6, MAT_RGBA, MEM_DEVICE);
      out << "device empty=" << device.empty() << " kind=" << device.memType()
          << " heap=" << lastHeap() << " fd>0=" << (device.fd() > 0)
          << " bytes=" << device.byteSize() << " colsStep=" << device.cols().step << "\n";
      // Writing the last byte, index 95, shows that the mapping covers the whole image and is
      // writable.
      if (!device.empty()) device.data()[device.byteSize() - 1] = 9;
      // The same request with an any-channel shape reports kind 6, whereas the RGBA Mat above
      // reports kind 2. Both come from the system heap.
      Mat any(1, 4, 6, 3, 3, ELEM_8U, MEM_DEVICE);
      out << "any kind=" << any.memType() << " heap=" << lastHeap() << "\n";
      Mat mm(1, 2, 2, MAT_GRAY, MEM_DMABUF_MTK_MM);
      out << "mm kind=" << mm.memType() << " heap=" << lastHeap() << "\n";
      Mat uncached(1, 2, 2, MAT_GRAY, MEM_DMABUF_MTK_MM_UNCACHED);
      out << "uncached heap=" << lastHeap() << "\n";
      Mat dmabuf(1, 2, 2, MAT_GRAY, MEM_DMABUF);
      out << "dmabuf kind=" << dmabuf.memType() << " heap=" << lastHeap() << "\n";
      Tensor tensor(1, 2, 3, 4, MEM_DEVICE);
      out << "tensor empty=" << tensor.empty() << " count=" << tensor.count() << "\n";
      if (!tensor.empty()) tensor.data()[23] = 1.0f;
      // Five Mats and one Tensor are alive at this point and each holds its own allocator, hence
      // 6. The count must be read before the block closes, after which it has to be 0.
      out << "live=" << live() << "\n";
    }
    out << "after live=" << live() << "\n";
    // Six buffers were created, yet the warning about the name is expected just once.
    out << "name warnings=" << Count(log, "Failed to set dma name") << "\n";
    return out.str();
  });
  EXPECT_EQ(report,
            "device empty=0 kind=2 heap=system fd>0=1 bytes=96 colsStep=24\n"
            "any kind=6 heap=system\n"
            "mm kind=7 heap=mtk_mm\n"
            "uncached heap=mtk_mm-uncached\n"
            "dmabuf kind=6 heap=system\n"
            "tensor empty=0 count=24\n"
            "live=6\n"
            "after live=0\n"
            "name warnings=1\n");
}

TEST(LVNetMemAllocatorTest, WithoutLibrariesDeviceMatsAreEmpty) {
  const std::string report = RunInChild([] {
    std::ostringstream out;
    lvtest::LogCapture log;
    // No test library is loaded in this child, so each request must end as an empty object without
    // a message; a missing library is not treated as an error worth logging.
    Mat uncached(1, 2, 2, MAT_GRAY, MEM_DMABUF_MTK_MM_UNCACHED);
    Mat device(1, 2, 2, MAT_GRAY, MEM_DEVICE);
    Mat ion(1, 2, 2, MAT_GRAY, MEM_ION);
    Tensor tensor(1, 1, 1, 4, MEM_DEVICE);
    out << uncached.empty() << device.empty() << ion.empty() << tensor.empty()
        << " fd=" << device.fd() << " messages=" << log.Entries().size();
    return out.str();
  });
  EXPECT_EQ(report, "1111 fd=-1 messages=0");
}

TEST(LVNetMemAllocatorTest, FailedRpcMemTestIsNotRepeated) {
  const std::string report = RunInChild([] {
    std::ostringstream out;
    void* lib = LoadTestLibrary("libcdsprpc.so");
    if (lib == nullptr) return std::string("no test library: ") + dlerror();
    // Allocations of 64 bytes are made to fail before the first Mat, because the outcome of the
    // availability test is kept for the life of the process.
    TestSymbol<void (*)(int)>(lib, "lvtest_rpcmem_fail_size")(64);
    auto calls = TestSymbol<int (*)()>(lib, "lvtest_rpcmem_alloc_calls");
    Mat first(1, 4, 4, MAT_RGBA, MEM_RPCMEM);
    out << "first empty=" << first.empty() << " calls=" << calls() << "\n";
    // The forced failure is lifted, yet the count of calls stays at 1: the second Mat is turned
    // away by the remembered result and does not reach the library.
    TestSymbol<void (*)(int)>(lib, "lvtest_rpcmem_fail_size")(-1);
    Mat second(1, 4, 4, MAT_RGBA, MEM_RPCMEM);
    out << "second empty=" << second.empty() << " calls=" << calls()
        << " available=" << RpcMemAvailable() << "\n";
    return out.str();
  });
  EXPECT_EQ(report,
            "first empty=1 calls=1\n"
            "second empty=1 calls=1 available=0\n");
}

TEST(LVNetMemAllocatorTest, RpcMemBuffersAndForeignPointers) {
  const std::string report = RunInChild([] {
    std::ostringstream out;
    void* lib = LoadTestLibrary("libcdsprpc.so");
    if (lib == nullptr) return std::string("no test library: ") + dlerror();
    auto liveBuffers = TestSymbol<int (*)()>(lib, "lvtest_rpcmem_live");
    lvtest::LogCapture log;
    {
      Mat mat(1, 4, 4, MAT_RGBA, MEM_RPCMEM);
      out << "empty=" << mat.empty() << " kind=" << mat.memType()
          << " fd>=1000=" << (mat.fd() >= 1000) << " live=" << liveBuffers() << "\n";
      // With only this library loaded, a general device request ends up with the same kind 5 as
      // the explicit one above.
      Mat viaDevice(1, 4, 4, MAT_GRAY, MEM_DEVICE);
      out << "device kind=" << viaDevice.memType() << "\n";
    }
    out << "after live=" << liveBuffers() << "\n";
    // A pointer the allocator never handed out.
    RpcMemAllocator allocator;
    void* own = allocator.Alloc(16);
    // The address of a local variable is a valid pointer that the allocator does not know, so the
    // lookup must answer -1 and log it.
    int foreign = 0;
    out << "own fd ok=" << (allocator.ToFd(own) >= 1000) << " foreign fd=" << allocator.ToFd(&foreign)
        << "\n";
    char expected[64];
    std::snprintf(expected, sizeof(expected), "ToFd failed, data: %p\n",
                  static_cast<void*>(&foreign));
    // The comparison is exact, including the newline at the end, and asks for a single text. It
    // thus also shows that the two Mats above logged nothing.
    out << "message=" << (log.Texts().size() == 1 && log.Texts()[0] == expected) << "\n";
    allocator.Free(own);
    // The live count is read after Free, and a request for zero bytes must give null instead of an
    // empty allocation.
    out << "end live=" << liveBuffers() << " zero-size=" << (allocator.Alloc(0) == nullptr) << "\n";
    return out.str();
  });
  EXPECT_EQ(report,
            "empty=0 kind=5 fd>=1000=1 live=1\n"
            "device kind=5\n"
            "after live=0\n"
            "own fd ok=1 foreign fd=-1\n"
            "message=1\n"
            "end live=0 zero-size=1\n");
}

TEST(LVNetMemAllocatorTest, DmabufToFdOfAForeignPointer) {
  const std::string report = RunInChild([] {
    std::ostringstream out;
    if (LoadTestLibrary("libdmabufheap.so") == nullptr) return std::string("no test library");
    lvtest::LogCapture log;
    DmabufHeapAllocator allocator(MEM_DMABUF);
    void* own = allocator.Alloc(32);
    int foreign = 0;
    out << (allocator.ToFd(own) > 0) << " " << allocator.ToFd(&foreign) << " ";
    char expected[64];
    std::snprintf(expected, sizeof(expected), "ToFd failed, data: %p",
                  static_cast<void*>(&foreign));
    // Only messages with this fragment are counted, so other lines logged while allocating do not
    // disturb the result.
    out << Count(log, expected);
    allocator.Free(own);
    return out.str();
  });
  EXPECT_EQ(report, "1 -1 1");
}

TEST(LVNetMemAllocatorTest, ZeroSizeCreatesNoAllocator) {
  // Zero rows are settled before an allocator is chosen, so this case loads no library and can run
  // in the test process itself. The buffer still reports the memory type it was asked for.
  MatDeviceBuffer buffer(1, 0, 4, MAT_RGBA, MEM_DEVICE);
  EXPECT_EQ(buffer.allocator(), nullptr);
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(buffer.memType(), MEM_DEVICE);
  EXPECT_EQ(buffer.fd(), -1);
}

}  // namespace

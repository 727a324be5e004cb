// A DMA-BUF heap library over memfd: every allocation is a memfd of the asked size, named
// after its heap. The heap of the last allocation and the live allocators can be read back.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>

namespace {

struct Allocator {
  int magic = 0x64626866;
};

std::mutex g_mutex;
std::string g_lastHeap;
int g_liveAllocators = 0;
int g_allocations = 0;

}  // namespace

extern "C" {

void* CreateDmabufHeapBufferAllocator() {
  std::lock_guard<std::mutex> lock(g_mutex);
  ++g_liveAllocators;
  return new Allocator();
}

void FreeDmabufHeapBufferAllocator(void* allocator) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (allocator != nullptr) --g_liveAllocators;
  delete static_cast<Allocator*>(allocator);
}

int DmabufHeapAlloc(void* allocator, const char* heapName, size_t length, unsigned int,
                    size_t) {
  if (allocator == nullptr || heapName == nullptr || length == 0) return -1;
  const int fd = memfd_create(heapName, MFD_CLOEXEC);
  if (fd < 0) return -1;
  if (ftruncate(fd, static_cast<off_t>(length)) != 0) {
    close(fd);
    return -1;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lastHeap = heapName;
  ++g_allocations;
  return fd;
}

int DmabufHeapAllocSystem(void* allocator, bool, size_t length, unsigned int flags,
                          size_t align) {
  return DmabufHeapAlloc(allocator, "system", length, flags, align);
}

int MapDmabufHeapNameToIonHeap(void*, const char*, const char*, unsigned int, unsigned int,
                               unsigned int) {
  return 0;
}

int DmabufHeapCpuSyncStart(void*, unsigned int, int, void*, void*) { return 0; }
int DmabufHeapCpuSyncEnd(void*, unsigned int, int, void*, void*) { return 0; }
bool CheckIonSupport() { return false; }

// Test read-back.
const char* lvtest_dmabufheap_last_heap() {
  static std::string copy;
  std::lock_guard<std::mutex> lock(g_mutex);
  copy = g_lastHeap;
  return copy.c_str();
}
int lvtest_dmabufheap_live_allocators() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_liveAllocators;
}
int lvtest_dmabufheap_allocations() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_allocations;
}

}  // extern "C"

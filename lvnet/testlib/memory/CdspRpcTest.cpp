// An rpcmem library over memfd: every allocation is a shared mapping of its own memfd, so
// rpcmem_to_fd gives a descriptor that maps the same bytes (moved to 1000 or above when the
// descriptor limit allows). A switch makes allocations of one size fail, so that the 64-byte
// availability test can be failed.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <map>
#include <mutex>

namespace {

struct Allocation {
  int fd;
  size_t size;
};

std::mutex g_mutex;
std::map<void*, Allocation> g_allocations;
int g_failSize = -1;
int g_allocCalls = 0;

constexpr int kLowestFd = 1000;

// A memfd of `size` bytes, at kLowestFd or above when possible; -1 on failure.
int makeMemfd(size_t size) {
  const int fd = memfd_create("rpcmem", MFD_CLOEXEC);
  if (fd < 0) return -1;
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    close(fd);
    return -1;
  }
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kLowestFd);
  if (moved < 0) return fd;
  close(fd);
  return moved;
}

}  // namespace

extern "C" {

void rpcmem_init() {}
void rpcmem_deinit() {}

void* rpcmem_alloc(int, unsigned int, int size) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ++g_allocCalls;
  if (size <= 0 || size == g_failSize) return nullptr;
  const size_t bytes = static_cast<size_t>(size);
  const int fd = makeMemfd(bytes);
  if (fd < 0) return nullptr;
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  g_allocations[p] = Allocation{fd, bytes};
  return p;
}

// Pointers this library did not hand out are left alone.
void rpcmem_free(void* p) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_allocations.find(p);
  if (it == g_allocations.end()) return;
  munmap(p, it->second.size);
  close(it->second.fd);
  g_allocations.erase(it);
}

int rpcmem_to_fd(void* p) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_allocations.find(p);
  return it == g_allocations.end() ? -1 : it->second.fd;
}

// Test switches and read-back.
void lvtest_rpcmem_fail_size(int size) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_failSize = size;
}
int lvtest_rpcmem_alloc_calls() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_allocCalls;
}
int lvtest_rpcmem_live() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return static_cast<int>(g_allocations.size());
}

}  // extern "C"

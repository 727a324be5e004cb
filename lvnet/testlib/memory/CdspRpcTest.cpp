// An rpcmem library over malloc: allocations carry made-up descriptors. A switch makes
// allocations of one size fail, so that the 64-byte availability test can be failed.

#include <cstdlib>
#include <map>
#include <mutex>

namespace {

std::mutex g_mutex;
std::map<void*, int> g_fds;
int g_nextFd = 1000;
int g_failSize = -1;
int g_allocCalls = 0;

}  // namespace

extern "C" {

void rpcmem_init() {}
void rpcmem_deinit() {}

void* rpcmem_alloc(int, unsigned int, int size) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ++g_allocCalls;
  if (size <= 0 || size == g_failSize) return nullptr;
  void* p = std::malloc(static_cast<size_t>(size));
  if (p != nullptr) g_fds[p] = g_nextFd++;
  return p;
}

void rpcmem_free(void* p) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_fds.erase(p);
  std::free(p);
}

int rpcmem_to_fd(void* p) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_fds.find(p);
  return it == g_fds.end() ? -1 : it->second;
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
  return static_cast<int>(g_fds.size());
}

}  // extern "C"

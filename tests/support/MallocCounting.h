#pragma once
// Sees every malloc-family request of the process: through the sanitizer's allocator hooks in
// a sanitized build, else by replacing the C library's allocator with forwards to glibc's own
// entry points. Include it from exactly one source of a binary, and define
// lvtest::NoteAllocation there; it is called with each request's size, on any thread, so it
// must not allocate.

#include <cstddef>

namespace lvtest {
void NoteAllocation(size_t bytes);
}  // namespace lvtest

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

// From the sanitizer runtime (GCC installs no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*,
                                                                            size_t),
                                                         void (*freeHook)(const volatile void*));

namespace lvtest {
namespace {
void MallocHook(const volatile void*, size_t bytes) { NoteAllocation(bytes); }
void FreeHook(const volatile void*) {}
}  // namespace
// Whether the requests are seen at all.
[[maybe_unused]] const bool kAllocationsSeen =
    __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook) != 0;
}  // namespace lvtest

#else

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t bytes) {
  lvtest::NoteAllocation(bytes);
  return __libc_malloc(bytes);
}
void* calloc(size_t count, size_t bytes) {
  lvtest::NoteAllocation(count * bytes);
  return __libc_calloc(count, bytes);
}
void* realloc(void* p, size_t bytes) {
  lvtest::NoteAllocation(bytes);
  return __libc_realloc(p, bytes);
}
void* memalign(size_t alignment, size_t bytes) {
  lvtest::NoteAllocation(bytes);
  return __libc_memalign(alignment, bytes);
}
void* aligned_alloc(size_t alignment, size_t bytes) {
  lvtest::NoteAllocation(bytes);
  return __libc_memalign(alignment, bytes);
}
int posix_memalign(void** out, size_t alignment, size_t bytes) {
  lvtest::NoteAllocation(bytes);
  void* p = __libc_memalign(alignment, bytes);
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}
void free(void* p) { __libc_free(p); }
}

namespace lvtest {
[[maybe_unused]] const bool kAllocationsSeen = true;
}  // namespace lvtest

#endif

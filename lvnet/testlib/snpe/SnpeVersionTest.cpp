// A "libSNPE.so" with only the version family, its major version fixed at build time
// (LV_SNPE_TEST_MAJOR). LV_SNPE_TEST_NO_VERSION_QUERY leaves Snpe_Util_GetLibraryVersion out.
// When LV_SNPE_TEST_LOG names a file, the library appends one line per event to it: "open",
// "close", "version" (the version query), "delete" (a version object deleted), each followed
// by the major version. LV_SNPE_TEST_NULL_VERSION=1 makes the version query return null.

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct TestVersion {
  int major, minor, teeny;
  const char* build;
};

[[maybe_unused]] TestVersion g_version = {LV_SNPE_TEST_MAJOR, 7, 3, LV_SNPE_TEST_BUILD};

void Note(const char* event) {
  const char* path = std::getenv("LV_SNPE_TEST_LOG");
  if (path == nullptr || path[0] == '\0') return;
  if (FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s %d\n", event, LV_SNPE_TEST_MAJOR);
    std::fclose(file);
  }
}

__attribute__((constructor)) void Opened() { Note("open"); }
__attribute__((destructor)) void Closed() { Note("close"); }

TestVersion* Version(void* handle) { return static_cast<TestVersion*>(handle); }

}  // namespace

extern "C" {

#ifndef LV_SNPE_TEST_NO_VERSION_QUERY
void* Snpe_Util_GetLibraryVersion() {
  Note("version");
  const char* null = std::getenv("LV_SNPE_TEST_NULL_VERSION");
  if (null != nullptr && std::strcmp(null, "1") == 0) return nullptr;
  return &g_version;
}
#endif

int Snpe_DlVersion_Delete(void*) {
  Note("delete");
  return 0;
}
int Snpe_DlVersion_GetMajor(void* handle) { return Version(handle)->major; }
int Snpe_DlVersion_GetMinor(void* handle) { return Version(handle)->minor; }
int Snpe_DlVersion_GetTeeny(void* handle) { return Version(handle)->teeny; }
const char* Snpe_DlVersion_GetBuild(void* handle) { return Version(handle)->build; }
const char* Snpe_DlVersion_ToString(void* handle) { return Version(handle)->build; }

}  // extern "C"

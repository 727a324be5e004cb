/*
 * Forwards static calls to C functions found with dlopen and dlsym, so the program starts even on
 * devices without the runtime. Each wrapper uses LVNET_TFLITE_ENTRY to get a typed pointer from
 * its own slot; the first call fills the slot through resolve, which asks libraryHandle for the
 * library. Later calls reuse the pointer, including a null one, so an entry point that was not
 * found stays missing for the life of the process. The library handle is shared under a mutex,
 * while each slot has its own once flag.
 */
#include "lvnet/backends/neuropilot/NeuroPilotTFLiteShim.h"

#include <android/log.h>
#include <dlfcn.h>
#include <sys/system_properties.h>

#include <cstdlib>
#include <mutex>

#include "lvnet/backends/neuropilot/NeuroPilotTFLiteApi.h"

namespace LVNet {

namespace {

const char* const kShimTag = "NeuroPilotTFLiteShim";
const char* const kLibraryName = "libtflite_mtk.so";

std::mutex& HandleMutex() {
  static std::mutex* mutex = new std::mutex();  // never destroyed: used until process exit
  return *mutex;
}

// Guarded by HandleMutex. It goes from null to a handle once and is never replaced after that.
void* g_pLibrary = nullptr;

// With RTLD_LAZY the library's function references are bound when first used, so this can succeed
// although some function inside it cannot be resolved yet.
void* OpenLibrary(const char* name) {
  void* handle = dlopen(name, RTLD_LAZY);
  if (handle != nullptr) {
    __android_log_print(ANDROID_LOG_DEBUG, kShimTag, "TFLite : open library %s\n", name);
  } else {
    __android_log_print(ANDROID_LOG_ERROR, kShimTag, "TFLite error: unable to open library %s\n",
                        name);
  }
  return handle;
}

// One slot per entry point, filled by its first caller.
template <typename Fn>
struct EntrySlot {
  // call_once makes concurrent first callers wait until the lookup has ended, so fn can be read
  // afterwards without a lock.
  std::once_flag once;
  Fn fn = nullptr;
};

template <typename Fn>
Fn Lookup(EntrySlot<Fn>& slot, const char* name) {
  std::call_once(slot.once, [&] {
    slot.fn = reinterpret_cast<Fn>(NeuroPilotTFLiteShim::resolve(name));
  });
  return slot.fn;
}

// Declares `slot` and `entry` in the calling function, so it fits once per scope. The static slot
// belongs to that one wrapper. decltype does not evaluate &::fn, so no link-time reference to the
// runtime arises, and #fn yields the symbol name exactly as declared.
#define LVNET_TFLITE_ENTRY(fn)                              \
  static EntrySlot<decltype(&::fn)>* slot = new EntrySlot<decltype(&::fn)>(); \
  const auto entry = Lookup(*slot, #fn)

}  // namespace

// Parses the digits by hand so that any other character can be told apart: "34" gives 34, while
// "3x" gives 65535. The zero-filled buffers make an unset property read as empty.
int androidSdkLevel() {
  char value[PROP_VALUE_MAX + 1] = {};
  __system_property_get("ro.build.version.sdk", value);
  if (value[0] == '\0') return 0;
  long level = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return 65535;
    level = level * 10 + (*p - '0');
    // Tested after each digit: "99999" passes 9999 and stops at 99999, long before a 32-bit long
    // could overflow.
    if (level > 65535) return 65535;  // far beyond any SDK level; keeps the sum in range
  }
  // Preview builds of Android 10 (Q, level 29) still report 28, so the codename decides.
  if (level == 28) {
    char codename[PROP_VALUE_MAX + 1] = {};
    __system_property_get("ro.build.version.codename", codename);
    return codename[0] == 'Q' ? 29 : 28;
  }
  return static_cast<int>(level);
}

// The lock is held across dlopen, so two threads cannot both open the library. A failure is not
// remembered: while the handle is null, the next call tries both names again.
void* NeuroPilotTFLiteShim::libraryHandle() {
  std::lock_guard<std::mutex> lock(HandleMutex());
  if (g_pLibrary == nullptr) g_pLibrary = OpenLibrary(kLibraryName);
  // Level 30 and up, including the 65535 answer, picks the first name; 29, 28 and the unknown
  // level 0 pick the second.
  const char* fallback =
      androidSdkLevel() > 29 ? "libtflite_static_mtk.so" : "libtflite_mtk_static.so";
  if (g_pLibrary != nullptr) return g_pLibrary;
  g_pLibrary = OpenLibrary(fallback);
  return g_pLibrary;
}

void* NeuroPilotTFLiteShim::resolve(const char* name) {
  void* address = nullptr;
  // The null test matters because on 64-bit Android a null handle equals RTLD_DEFAULT, and dlsym
  // would search libraries that are already loaded. The second libraryHandle call returns the same
  // handle, as one that is set never changes.
  if (libraryHandle() != nullptr) address = dlsym(libraryHandle(), name);
  if (address == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kShimTag, "TFLite error: unable to open function %s\n",
                        name);
  }
  return address;
}

// The pattern of the status wrappers: the runtime's own status is passed through, and a missing
// entry gives a non-zero one, so callers need only compare with 0.
int NeuroPilotTFLiteShim::OptionsCreate(void** options) {
  LVNET_TFLITE_ENTRY(ANeuroPilotTFLiteOptions_create);
  return entry != nullptr ? entry(options) : kMissingEntryStatus;
}

// Nothing is reported when the entry is missing; the call then does nothing.
void NeuroPilotTFLiteShim::OptionsFree(void* options) {
  LVNET_TFLITE_ENTRY(ANeuroPilotTFLiteOptions_free);
  if (entry != nullptr) entry(options);
}

void NeuroPilotTFLiteShim::InterpreterFree(void* interpreter) {
  LVNET_TFLITE_ENTRY(ANeuroPilotTFLite_free);
  if (entry != nullptr) entry(interpreter);
}

int NeuroPilotTFLiteShim::SetAllowFp16PrecisionForFp32(void* options, bool allow) {
  LVNET_TFLITE_ENTRY(ANeuroPilotTFLiteOptions_setAllowFp16PrecisionForFp32);
  return entry != nullptr ? entry(options, allow) : kMissingEntryStatus;
}

int NeuroPilotTFLiteShim::SetPreference(void* options, int preference) {
  LVNET_TFLITE_ENTRY(ANeuroPilotTFLiteOptions_setPreference);
  return entry != nullptr ? entry(options, preference) : kMissingEntryStatus;
}

int NeuroPilotTFLiteShim::SetCacheDir(void* options, const char* dir) {
  LVNET_TFLITE_ENTRY(ANeuroPilotTFLiteOptions_setCacheDir);
  return entry != nullptr ? entry(options, dir) : kMissingEntryStatus;
}

int NeuroPilotTFLiteShim::SetAccelerationMode(void* options, int mode) {
  LVNET_TFLITE_ENTRY(ANeuroPilotTFLiteOptions_setAccelerationMode);
  return entry != nullptr ? entry(options, mode) : kMissingEntryStatus;
}

int NeuroPilotTFLiteShim::CreateAdv(void** interpreter, const char* path, void* options) {
  LVNET_TFLITE_ENTRY(ANeuroPilotTFLite_createAdv);
  return entry != nullptr ? entry(interpreter, path, options) : kMissingEntryStatus;
}

int NeuroPilotTFLiteShim::CreateAdvWithBuffer(void** interpreter, const char* data, size_t size,
                                              void* options) {
  LVNET_TFLITE_ENTRY(ANeuroPilotTFLite_createAdvWithBuffer);
  return entry != nullptr ? entry(interpreter, data, size, options) : kMissingEntryStatus;
}

// When the entry is missing, `count` is left untouched, as are the outputs of the queries below.
// Callers therefore set a starting value before they ask.
int NeuroPilotTFLiteShim::GetTensorCount(void* interpreter, int kind, int32_t* count) {
  LVNET_TFLITE_ENTRY(ANeuroPilotTFLite_getTensorCount);
  return entry != nullptr ? entry(interpreter, kind, count) : kMissingEntryStatus;
}

int NeuroPilotTFLiteShim::GetTensorRank(void* interpreter, int kind, int index, int* rank) {
  LVNET_TFLITE_ENTRY(ANeuroPilotTFLite_getTensorRank);
  return entry != nullptr ? entry(interpreter, kind, index, rank) : kMissingEntryStatus;
}

int NeuroPilotTFLiteShim::GetTensorDimensions(void* interpreter, int kind, int index, int* dims) {
  LVNET_TFLITE_ENTRY(ANeuroPilotTFLite_getTensorDimensions);
  return entry != nullptr ? entry(interpreter, kind, index, dims) : kMissingEntryStatus;
}

int NeuroPilotTFLiteShim::GetTensorByteSize(void* interpreter, int kind, int index,
                                            size_t* size) {
  LVNET_TFLITE_ENTRY(ANeuroPilotTFLite_getTensorByteSize);
  return entry != nullptr ? entry(interpreter, kind, index, size) : kMissingEntryStatus;
}

int NeuroPilotTFLiteShim::GetTensorType(void* interpreter, int kind, int index, int* type) {
  LVNET_TFLITE_ENTRY(ANeuroPilotTFLite_getTensorType);
  return entry != nullptr ? entry(interpreter, kind, index, type) : kMissingEntryStatus;
}

int NeuroPilotTFLiteShim::SetInputTensorData(void* interpreter, int index, const void* data,
                                             size_t size) {
  LVNET_TFLITE_ENTRY(ANeuroPilotTFLite_setInputTensorData);
  return entry != nullptr ? entry(interpreter, index, data, size) : kMissingEntryStatus;
}

int NeuroPilotTFLiteShim::Invoke(void* interpreter) {
  LVNET_TFLITE_ENTRY(ANeuroPilotTFLite_invoke);
  return entry != nullptr ? entry(interpreter) : kMissingEntryStatus;
}

int NeuroPilotTFLiteShim::GetOutputTensorData(void* interpreter, int index, void* data,
                                              size_t size) {
  LVNET_TFLITE_ENTRY(ANeuroPilotTFLite_getOutputTensorData);
  return entry != nullptr ? entry(interpreter, index, data, size) : kMissingEntryStatus;
}

// `size` is the room in `buffer` in bytes; the backend passes four bytes for each byte of a
// quantised output, one float per element.
int NeuroPilotTFLiteShim::GetDequantizedOutputByIndex(void* interpreter, void* buffer,
                                                      size_t size, int index) {
  LVNET_TFLITE_ENTRY(ANeuroPilotTFLite_getDequantizedOutputByIndex);
  return entry != nullptr ? entry(interpreter, buffer, size, index) : kMissingEntryStatus;
}

}  // namespace LVNet

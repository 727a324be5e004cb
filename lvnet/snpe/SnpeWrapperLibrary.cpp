#include "lvnet/snpe/SnpeWrapperLibrary.h"

#include <dlfcn.h>

#include "lvnet/backends/common/EnvPathList.h"


namespace LVNet {

namespace {

constexpr const char* kSearchList[] = {
    "./liblvwrapper.so", "./lib/liblvwrapper.so", "/system/lib64/liblvwrapper.so",
    "/vendor/lib64/liblvwrapper.so", "liblvwrapper.so"};

template <typename T>
void Resolve(void* library, const char* name, T& slot) {
  slot = reinterpret_cast<T>(dlsym(library, name));
}

// The DSP's skeleton libraries are searched in the system's two folders before the old value.
void PrependAdspPaths() {
  EnvPathList("ADSP_LIBRARY_PATH")
      .prepend("/system/lib/rfsa/adsp")
      .prepend("/system/vendor/lib/rfsa/adsp")
      .apply();
}

}  // namespace

SnpeWrapperLibrary& SnpeWrapperLibrary::Instance() {
  static SnpeWrapperLibrary* library = new SnpeWrapperLibrary();  // lives for the process
  return *library;
}

int SnpeWrapperLibrary::Bind() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_nRefCount.load() == 0) {
    void* library = nullptr;
    for (const char* path : kSearchList) {
      library = dlopen(path, RTLD_LAZY);
      if (library != nullptr) break;
    }
    if (library == nullptr) return kErrorWrapperNotBound;
    m_pHandle = library;
    PrependAdspPaths();
    SnpeWrapperFunctions& f = m_functions;
    Resolve(library, "lvnet_snpe_wrapper_version", f.version);
    Resolve(library, "lvnet_snpe_wrapper_create", f.create);
    Resolve(library, "lvnet_snpe_wrapper_release", f.release);
    Resolve(library, "lvnet_snpe_wrapper_load_from_file", f.load_from_file);
    Resolve(library, "lvnet_snpe_wrapper_load_from_buffer", f.load_from_buffer);
    Resolve(library, "lvnet_snpe_wrapper_init", f.init);
    Resolve(library, "lvnet_snpe_wrapper_init_device", f.init_device);
    Resolve(library, "lvnet_snpe_wrapper_init_device_prefer", f.init_device_prefer);
    Resolve(library, "lvnet_snpe_wrapper_net_batch", f.net_batch);
    Resolve(library, "lvnet_snpe_wrapper_net_channel", f.net_channel);
    Resolve(library, "lvnet_snpe_wrapper_net_height", f.net_height);
    Resolve(library, "lvnet_snpe_wrapper_net_width", f.net_width);
    Resolve(library, "lvnet_snpe_wrapper_infer", f.infer);
    Resolve(library, "lvnet_snpe_wrapper_infer_with_float", f.infer_with_float);
    Resolve(library, "lvnet_snpe_wrapper_get_tensor", f.get_tensor);
    Resolve(library, "lvnet_snpe_wrapper_get_tensor_num", f.get_tensor_num);
    Resolve(library, "lvnet_snpe_wrapper_get_tensor_name", f.get_tensor_name);
    Resolve(library, "lvnet_snpe_wrapper_valid_device", f.valid_device);
    Resolve(library, "lvnet_snpe_wrapper_save", f.save);
  }
  m_nRefCount.fetch_add(1);
  return 0;
}

void SnpeWrapperLibrary::Unbind() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_nRefCount.load() <= 0) return;
  if (m_nRefCount.fetch_sub(1) == 1) {
    m_functions = SnpeWrapperFunctions();
    if (m_pHandle != nullptr) dlclose(m_pHandle);
    m_pHandle = nullptr;
  }
}

}  // namespace LVNet

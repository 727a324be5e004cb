#pragma once
// The process-wide binding of the SNPE wrapper library "liblvwrapper.so", opened at run time
// and driven through its plain lvnet_snpe_wrapper_ entry points.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace LVNet {

constexpr int kErrorWrapperNotBound = -120000;

struct SnpeWrapperFunctions {
  int (*version)(char* text) = nullptr;  // 50-byte buffer
  void* (*create)(int) = nullptr;
  void (*release)(void* handle) = nullptr;
  int (*load_from_file)(void* handle, const char* path) = nullptr;
  int (*load_from_buffer)(void* handle, const void* data, size_t size) = nullptr;
  void* init = nullptr;  // bound, never called
  int (*init_device)(void* handle, int a, int b, int runtime, int profile) = nullptr;
  int (*init_device_prefer)(void* handle, int a, int b, int runtime, int profile) = nullptr;
  int (*net_batch)(void* handle) = nullptr;
  int (*net_channel)(void* handle) = nullptr;
  int (*net_height)(void* handle) = nullptr;
  int (*net_width)(void* handle) = nullptr;
  int (*infer)(void* handle, const uint8_t* data, int batch, int channels, int height, int width,
               const float* mean, const float* scale) = nullptr;
  int (*infer_with_float)(void* handle, const float* data, int batch, int channels, int height,
                          int width, const float* mean, const float* scale) = nullptr;
  // Raw 8-bit data and four channel-last dims, with the offset and scale of its values.
  int (*get_tensor)(void* handle, const char* name, uint8_t** data, int* d1, int* d2, int* d3,
                    int* d4, float* offset, float* scale) = nullptr;
  int (*get_tensor_num)(void* handle) = nullptr;
  int (*get_tensor_name)(void* handle, int index, char* name) = nullptr;
  int (*valid_device)(int runtime) = nullptr;
  void* save = nullptr;  // bound, never called
};

class SnpeWrapperLibrary {
 public:
  static SnpeWrapperLibrary& Instance();

  // Opens the library on the first reference; 0, or -120000 when no path opens.
  int Bind();
  // Drops one reference; the last one closes the library.
  void Unbind();
  bool IsBound() const { return m_nRefCount.load() > 0; }
  const SnpeWrapperFunctions& Functions() const { return m_functions; }

  // Buffer size handed to get_tensor_name.
  static constexpr size_t kNameBufferSize = 1024;

 private:
  SnpeWrapperLibrary() = default;

  std::mutex m_mutex;
  void* m_pHandle = nullptr;
  std::atomic<int32_t> m_nRefCount{0};
  SnpeWrapperFunctions m_functions;
};

}  // namespace LVNet

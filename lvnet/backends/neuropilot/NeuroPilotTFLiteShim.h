#pragma once
// The NeuroPilot TFLite runtime reached through the entry points of a library opened at run
// time: each entry point is looked up once per process, and a missing one makes every call
// through it return kMissingEntryStatus.

#include <cstddef>
#include <cstdint>

namespace LVNet {

// Tensor kinds of the count and shape queries.
constexpr int kTFLiteInputTensor = 0;
constexpr int kTFLiteOutputTensor = 1;
// Element types the backend handles: 32-bit float and the two 8-bit types.
constexpr int kTFLiteFloat32 = 1;
constexpr int kTFLiteUInt8 = 2;
constexpr int kTFLiteInt8 = 9;

// Android SDK level from "ro.build.version.sdk": 0 when empty, 65535 when not all digits,
// 29 for 28 with a codename starting with 'Q'.
int androidSdkLevel();

class NeuroPilotTFLiteShim {
 public:
  static constexpr int kMissingEntryStatus = 6;

  // The process-wide library handle, opening "libtflite_mtk.so" or the SDK level's fallback
  // while none is held; never closed.
  static void* libraryHandle();
  // The entry point's address, or null after logging "TFLite error: unable to open function".
  static void* resolve(const char* name);

  static int OptionsCreate(void** options);
  static void OptionsFree(void* options);
  static void InterpreterFree(void* interpreter);
  static int SetAllowFp16PrecisionForFp32(void* options, bool allow);
  static int SetPreference(void* options, int preference);
  static int SetCacheDir(void* options, const char* dir);
  static int SetAccelerationMode(void* options, int mode);
  static int CreateAdv(void** interpreter, const char* path, void* options);
  static int CreateAdvWithBuffer(void** interpreter, const char* data, size_t size,
                                 void* options);
  static int GetTensorCount(void* interpreter, int kind, int32_t* count);
  static int GetTensorRank(void* interpreter, int kind, int index, int* rank);
  static int GetTensorDimensions(void* interpreter, int kind, int index, int* dims);
  static int GetTensorByteSize(void* interpreter, int kind, int index, size_t* size);
  static int GetTensorType(void* interpreter, int kind, int index, int* type);
  static int SetInputTensorData(void* interpreter, int index, const void* data, size_t size);
  static int Invoke(void* interpreter);
  static int GetOutputTensorData(void* interpreter, int index, void* data, size_t size);
  // Destination and size come before the output index.
  static int GetDequantizedOutputByIndex(void* interpreter, void* buffer, size_t size,
                                         int index);
};

}  // namespace LVNet

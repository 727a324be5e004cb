/*
 * These declarations give the shim its function pointer types and symbol names: it takes decltype
 * of each one and turns the same identifier into the string handed to dlsym. A name or parameter
 * changed here therefore changes the lookup or the call itself, with no linker to notice a
 * mismatch. In use, options are created and set first, an interpreter is created from them, and it
 * is then queried, fed, invoked and read.
 */
#pragma once
// The C entry points of the NeuroPilot TFLite runtime as this library calls them. The runtime
// is never linked: the shim looks these names up at run time.

#include <cstddef>
#include <cstdint>

extern "C" {

int ANeuroPilotTFLiteOptions_create(void** options);
void ANeuroPilotTFLiteOptions_free(void* options);
void ANeuroPilotTFLite_free(void* interpreter);
int ANeuroPilotTFLiteOptions_setAllowFp16PrecisionForFp32(void* options, bool allow);
int ANeuroPilotTFLiteOptions_setPreference(void* options, int preference);
int ANeuroPilotTFLiteOptions_setCacheDir(void* options, const char* dir);
int ANeuroPilotTFLiteOptions_setAccelerationMode(void* options, int mode);
int ANeuroPilotTFLite_createAdv(void** interpreter, const char* path, void* options);
int ANeuroPilotTFLite_createAdvWithBuffer(void** interpreter, const char* data, size_t size,
                                          void* options);
int ANeuroPilotTFLite_getTensorCount(void* interpreter, int kind, int32_t* count);
int ANeuroPilotTFLite_getTensorRank(void* interpreter, int kind, int index, int* rank);
int ANeuroPilotTFLite_getTensorDimensions(void* interpreter, int kind, int index, int* dims);
int ANeuroPilotTFLite_getTensorByteSize(void* interpreter, int kind, int index, size_t* size);
int ANeuroPilotTFLite_getTensorType(void* interpreter, int kind, int index, int* type);
int ANeuroPilotTFLite_setInputTensorData(void* interpreter, int index, const void* data,
                                         size_t size);
int ANeuroPilotTFLite_invoke(void* interpreter);
int ANeuroPilotTFLite_getOutputTensorData(void* interpreter, int index, void* data,
                                          size_t size);
// Index and size trade places compared with getOutputTensorData; both are integers, so swapped
// arguments would still compile.
int ANeuroPilotTFLite_getDequantizedOutputByIndex(void* interpreter, void* buffer, size_t size,
                                                  int index);

}  // extern "C"

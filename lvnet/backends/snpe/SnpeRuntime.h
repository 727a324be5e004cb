#pragma once
// The process-wide table of entry points of Qualcomm's SNPE library ("libSNPE.so", its plain
// function interface). The library is not linked: the first instance() call opens it from a
// fixed search list and looks every entry point up by name. Only a library of major version
// 2 is kept open and reported as loaded; the version numbers of any library that answered
// the version query stay readable.

#include <cstdint>
#include <string>

#include "lv_vendor/Snpe.h"

namespace LVNet {

// The seven names looked up in every library that opens, in table order.
#define LVNET_SNPE_VERSION_ENTRIES(X) \
  X(Snpe_Util_GetLibraryVersion) \
  X(Snpe_DlVersion_Delete) \
  X(Snpe_DlVersion_GetMajor) \
  X(Snpe_DlVersion_GetMinor) \
  X(Snpe_DlVersion_GetTeeny) \
  X(Snpe_DlVersion_GetBuild) \
  X(Snpe_DlVersion_ToString)

#define LVNET_SNPE_LATER_ENTRIES(X) \
  X(Snpe_Util_IsRuntimeAvailable) \
  X(Snpe_Util_CreateUserBuffer) \
  X(Snpe_ErrorCode_clearLastErrorCode) \
  X(Snpe_ErrorCode_getLastErrorCode) \
  X(Snpe_ErrorCode_GetLastErrorString) \
  X(Snpe_ErrorCode_getLastInfoString) \
  X(Snpe_ErrorCode_enumToUInt32) \
  X(Snpe_StringList_Create) \
  X(Snpe_StringList_CreateSize) \
  X(Snpe_StringList_CreateCopy) \
  X(Snpe_StringList_Delete) \
  X(Snpe_StringList_Append) \
  X(Snpe_StringList_At) \
  X(Snpe_StringList_Begin) \
  X(Snpe_StringList_End) \
  X(Snpe_StringList_Size) \
  X(Snpe_StringList_Assign) \
  X(Snpe_UserBufferMap_Create) \
  X(Snpe_UserBufferMap_CreateCopy) \
  X(Snpe_UserBufferMap_Add) \
  X(Snpe_UserBufferMap_Remove) \
  X(Snpe_UserBufferMap_Size) \
  X(Snpe_UserBufferMap_Clear) \
  X(Snpe_UserBufferMap_GetUserBuffer_Ref) \
  X(Snpe_UserBufferMap_GetUserBufferNames) \
  X(Snpe_UserBufferMap_Assign) \
  X(Snpe_UserBufferMap_Delete) \
  X(Snpe_PlatformConfig_Create) \
  X(Snpe_PlatformConfig_Delete) \
  X(Snpe_PlatformConfig_IsOptionsValid) \
  X(Snpe_PlatformConfig_SetPlatformOptions) \
  X(Snpe_PlatformConfig_GetPlatformOptions) \
  X(Snpe_RuntimeList_Create) \
  X(Snpe_RuntimeList_Delete) \
  X(Snpe_RuntimeList_GetRuntime) \
  X(Snpe_RuntimeList_Add) \
  X(Snpe_RuntimeList_Remove) \
  X(Snpe_RuntimeList_Size) \
  X(Snpe_RuntimeList_Empty) \
  X(Snpe_RuntimeList_Clear) \
  X(Snpe_RuntimeList_StringToRuntime) \
  X(Snpe_RuntimeList_RuntimeToString) \
  X(Snpe_IBufferAttributes_GetElementSize) \
  X(Snpe_IBufferAttributes_GetEncodingType) \
  X(Snpe_IBufferAttributes_GetDims) \
  X(Snpe_IBufferAttributes_GetAlignments) \
  X(Snpe_IBufferAttributes_GetEncoding_Ref) \
  X(Snpe_IBufferAttributes_Delete) \
  X(Snpe_TensorShape_CreateDimsSize) \
  X(Snpe_TensorShape_CreateCopy) \
  X(Snpe_TensorShape_Delete) \
  X(Snpe_TensorShape_Assign) \
  X(Snpe_TensorShape_Concatenate) \
  X(Snpe_TensorShape_Rank) \
  X(Snpe_TensorShape_At) \
  X(Snpe_TensorShape_GetDimensions) \
  X(Snpe_UserBufferEncoding_GetElementType) \
  X(Snpe_UserBufferSource_GetSourceType) \
  X(Snpe_UserBufferSourceGLBuffer_Create) \
  X(Snpe_UserBufferSourceGLBuffer_Delete) \
  X(Snpe_UserBufferEncodingUnsigned8Bit_Delete) \
  X(Snpe_UserBufferEncodingUnsigned8Bit_GetElementSize) \
  X(Snpe_UserBufferEncodingFloat_Create) \
  X(Snpe_UserBufferEncodingFloat_Delete) \
  X(Snpe_UserBufferEncodingFloat_GetElementSize) \
  X(Snpe_UserBufferEncodingTfN_Create) \
  X(Snpe_UserBufferEncodingTfN_Delete) \
  X(Snpe_UserBufferEncodingTfN_GetElementSize) \
  X(Snpe_UserBufferEncodingTfN_SetStepExactly0) \
  X(Snpe_UserBufferEncodingTfN_SetQuantizedStepSize) \
  X(Snpe_UserBufferEncodingTfN_GetStepExactly0) \
  X(Snpe_UserBufferEncodingTfN_GetQuantizedStepSize) \
  X(Snpe_UserBufferEncodingTfN_GetMin) \
  X(Snpe_UserBufferEncodingTfN_GetMax) \
  X(Snpe_UserBufferEncodingTfN_GetTypeFromWidth) \
  X(Snpe_UserBufferEncodingIntN_Create) \
  X(Snpe_UserBufferEncodingIntN_Delete) \
  X(Snpe_UserBufferEncodingIntN_GetElementSize) \
  X(Snpe_UserBufferEncodingUintN_Create) \
  X(Snpe_UserBufferEncodingUintN_Delete) \
  X(Snpe_UserBufferEncodingUintN_GetElementSize) \
  X(Snpe_IUserBuffer_Delete) \
  X(Snpe_IUserBuffer_GetStrides_Ref) \
  X(Snpe_IUserBuffer_GetSize) \
  X(Snpe_IUserBuffer_GetOutputSize) \
  X(Snpe_IUserBuffer_SetBufferAddress) \
  X(Snpe_IUserBuffer_GetEncoding_Ref) \
  X(Snpe_TensorMap_Create) \
  X(Snpe_TensorMap_Delete) \
  X(Snpe_TensorMap_Add) \
  X(Snpe_TensorMap_Remove) \
  X(Snpe_TensorMap_Size) \
  X(Snpe_TensorMap_Clear) \
  X(Snpe_TensorMap_GetTensor_Ref) \
  X(Snpe_TensorMap_GetTensorNames) \
  X(Snpe_DlcRecord_Create) \
  X(Snpe_DlcRecord_Delete) \
  X(Snpe_DlcRecord_Size) \
  X(Snpe_DlcRecord_Data) \
  X(Snpe_DlContainer_Delete) \
  X(Snpe_DlContainer_Open) \
  X(Snpe_DlContainer_OpenBuffer) \
  X(Snpe_DlContainer_GetCatalog) \
  X(Snpe_DlContainer_GetRecord) \
  X(Snpe_DlContainer_Save) \
  X(Snpe_SNPEBuilder_Create) \
  X(Snpe_SNPEBuilder_Delete) \
  X(Snpe_SNPEBuilder_SetPerformanceProfile) \
  X(Snpe_SNPEBuilder_SetProfilingLevel) \
  X(Snpe_SNPEBuilder_SetExecutionPriorityHint) \
  X(Snpe_SNPEBuilder_SetOutputLayers) \
  X(Snpe_SNPEBuilder_SetOutputTensors) \
  X(Snpe_SNPEBuilder_SetUseUserSuppliedBuffers) \
  X(Snpe_SNPEBuilder_SetDebugMode) \
  X(Snpe_SNPEBuilder_SetInputDimensions) \
  X(Snpe_SNPEBuilder_SetInitCacheMode) \
  X(Snpe_SNPEBuilder_Build) \
  X(Snpe_SNPEBuilder_SetPlatformConfig) \
  X(Snpe_SNPEBuilder_SetRuntimeProcessorOrder) \
  X(Snpe_SNPEBuilder_SetUnconsumedTensorsAsOutputs) \
  X(Snpe_SNPEBuilder_SetTimeOut) \
  X(Snpe_SNPEBuilder_SetBufferDataType) \
  X(Snpe_SNPEBuilder_SetSingleThreadedInit) \
  X(Snpe_SNPE_Delete) \
  X(Snpe_SNPE_GetInputTensorNames) \
  X(Snpe_SNPE_GetOutputTensorNames) \
  X(Snpe_SNPE_GetOutputTensorNamesByLayerName) \
  X(Snpe_SNPE_ExecuteITensors) \
  X(Snpe_SNPE_ExecuteUserBuffers) \
  X(Snpe_SNPE_RegisterIonBuffers) \
  X(Snpe_SNPE_DeregisterIonBuffers) \
  X(Snpe_SNPE_GetInputDimensions) \
  X(Snpe_SNPE_GetOutputLayerNames) \
  X(Snpe_SNPE_GetInputOutputBufferAttributes) \
  X(Snpe_SNPE_GetDiagLogInterface_Ref)

class SnpeRuntime {
 public:
  // Slot numbers, in table order: the version family first, then the 135 later names.
  enum Entry : int {
#define LVNET_SNPE_ENTRY_ENUM(name) name,
    LVNET_SNPE_VERSION_ENTRIES(LVNET_SNPE_ENTRY_ENUM)
    LVNET_SNPE_LATER_ENTRIES(LVNET_SNPE_ENTRY_ENUM)
#undef LVNET_SNPE_ENTRY_ENUM
    kEntryCount
  };
  static constexpr int kVersionEntryCount = Snpe_DlVersion_ToString + 1;

  // A slot's type: the pointer type of the entry point as lv_vendor/Snpe.h declares it, or
  // void* for a name that is resolved and never called.
  template <Entry slot>
  struct Slot {
    using Fn = void*;
  };

  // Created, and the library loaded, by the first call from any thread; never destroyed.
  static SnpeRuntime& instance();

  bool isLoaded() const;
  int32_t majorVersion() const { return m_nMajor; }
  int32_t minorVersion() const { return m_nMinor; }
  int32_t teenyVersion() const { return m_nTeeny; }
  const std::string& buildText() const { return m_strBuild; }

  // The resolved address of a slot; null when the name is missing or no library was kept.
  void* entry(Entry slot) const { return m_pEntries[slot]; }
  // The slot with its declared type, called as `runtime.get<SnpeRuntime::Snpe_SNPE_Delete>()(...)`;
  // null as entry() is.
  template <Entry slot>
  typename Slot<slot>::Fn get() const {
    return reinterpret_cast<typename Slot<slot>::Fn>(m_pEntries[slot]);
  }
  static const char* entryName(Entry slot);

  SnpeRuntime(const SnpeRuntime&) = delete;
  SnpeRuntime& operator=(const SnpeRuntime&) = delete;

 private:
  SnpeRuntime() = default;
  void load();

  int32_t m_nMajor = 0;
  int32_t m_nMinor = 0;
  int32_t m_nTeeny = 0;
  std::string m_strBuild;
  // The library's version object; kept alive, as the library may hand out its texts.
  Snpe_DlVersionHandle m_pVersionHandle = nullptr;
  void* m_pEntries[kEntryCount] = {};
};

// Every declared name is a slot of the table, typed by its declaration.
#define LVNET_SNPE_TYPED_SLOT(name)              \
  template <>                                    \
  struct SnpeRuntime::Slot<SnpeRuntime::name> {  \
    using Fn = decltype(&::name);                \
  };
LV_SNPE_DECLARED_ENTRIES(LVNET_SNPE_TYPED_SLOT)
#undef LVNET_SNPE_TYPED_SLOT

}  // namespace LVNet

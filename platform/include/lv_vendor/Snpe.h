#ifndef LV_VENDOR_SNPE_H
#define LV_VENDOR_SNPE_H
/* The plain function interface of "libSNPE.so" as this program calls it: opaque handles and
 * the entry points the SNPE backend and its runtime table use, with the behaviour they rely on.
 * The library is never linked; the runtime table opens it at run time and resolves each name,
 * so these prototypes give the slots their types (and let a stand-in library that defines the
 * names check its signatures against them).
 *
 * Ownership: a handle returned by a _Create, _Open, _OpenBuffer or _Build call, or by
 * Snpe_Util_GetLibraryVersion or Snpe_Util_CreateUserBuffer, belongs to the caller and is
 * released by the matching _Delete. Handles returned by a _Ref call, by Snpe_SNPE_Get...Names,
 * Snpe_SNPE_GetInputOutputBufferAttributes and Snpe_IBufferAttributes_GetDims belong to the
 * object they were read from and stay valid as long as it does. A built network does not
 * depend on its container or builder. Deleting a user-buffer map leaves its buffers alone.
 *
 * Error state: a failing call records a non-zero code that Snpe_ErrorCode_getLastErrorCode
 * reads until Snpe_ErrorCode_clearLastErrorCode; calls that return Snpe_ErrorCode give 0 on
 * success. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t Snpe_ErrorCode;

/* Processor a network runs on; Snpe_Util_IsRuntimeAvailable and Snpe_RuntimeList_Add take it. */
typedef int32_t Snpe_Runtime;
#define SNPE_RUNTIME_CPU 0
#define SNPE_RUNTIME_GPU 1
#define SNPE_RUNTIME_DSP 2

/* Performance profile given to the builder: 0 balanced, 2 power saver, 3 system settings,
 * 4 sustained high performance, 5 burst, 6 low power saver, 7 high power saver, 8 low
 * balanced; 1 is passed through from the caller's mode code as it stands. */
typedef int32_t Snpe_PerformanceProfile;

typedef struct Snpe_DlVersion* Snpe_DlVersionHandle;
typedef struct Snpe_DlContainer* Snpe_DlContainerHandle;
typedef struct Snpe_RuntimeList* Snpe_RuntimeListHandle;
typedef struct Snpe_PlatformConfig* Snpe_PlatformConfigHandle;
typedef struct Snpe_SNPEBuilder* Snpe_SNPEBuilderHandle;
typedef struct Snpe_SNPE* Snpe_SNPEHandle;
typedef struct Snpe_StringList* Snpe_StringListHandle;
typedef struct Snpe_IBufferAttributes* Snpe_IBufferAttributesHandle;
typedef struct Snpe_TensorShape* Snpe_TensorShapeHandle;
/* Every user-buffer encoding; the TfN calls read and change an 8- or 16-bit affine one, whose
 * quantised value q stands for (q - stepExactly0) * quantizedStepSize. */
typedef struct Snpe_UserBufferEncoding* Snpe_UserBufferEncodingHandle;
typedef struct Snpe_IUserBuffer* Snpe_IUserBufferHandle;
typedef struct Snpe_UserBufferMap* Snpe_UserBufferMapHandle;

/* Version and utilities. */
Snpe_DlVersionHandle Snpe_Util_GetLibraryVersion(void); /* null when the library cannot say */
Snpe_ErrorCode Snpe_DlVersion_Delete(Snpe_DlVersionHandle version);
int32_t Snpe_DlVersion_GetMajor(Snpe_DlVersionHandle version);
int32_t Snpe_DlVersion_GetMinor(Snpe_DlVersionHandle version);
int32_t Snpe_DlVersion_GetTeeny(Snpe_DlVersionHandle version);
const char* Snpe_DlVersion_GetBuild(Snpe_DlVersionHandle version);
const char* Snpe_DlVersion_ToString(Snpe_DlVersionHandle version);
int32_t Snpe_Util_IsRuntimeAvailable(Snpe_Runtime runtime); /* non-zero when available */
/* A user buffer over size bytes at data (the caller's memory, never copied), laid out densely
 * by dims (channels last) with the given encoding; dims and encoding are copied. */
Snpe_IUserBufferHandle Snpe_Util_CreateUserBuffer(void* data, size_t size,
                                                  Snpe_TensorShapeHandle dims,
                                                  Snpe_UserBufferEncodingHandle encoding);

/* Error state. */
void Snpe_ErrorCode_clearLastErrorCode(void);
Snpe_ErrorCode Snpe_ErrorCode_getLastErrorCode(void);

/* String lists. */
size_t Snpe_StringList_Size(Snpe_StringListHandle list);
const char* Snpe_StringList_At(Snpe_StringListHandle list, size_t index); /* null past the end */

/* User-buffer maps: name to user buffer, ordered by byte-wise name comparison. */
Snpe_UserBufferMapHandle Snpe_UserBufferMap_Create(void);
Snpe_ErrorCode Snpe_UserBufferMap_Add(Snpe_UserBufferMapHandle map, const char* name,
                                      Snpe_IUserBufferHandle buffer);
Snpe_IUserBufferHandle Snpe_UserBufferMap_GetUserBuffer_Ref(Snpe_UserBufferMapHandle map,
                                                            const char* name);
Snpe_ErrorCode Snpe_UserBufferMap_Delete(Snpe_UserBufferMapHandle map);

/* Platform configuration. */
Snpe_PlatformConfigHandle Snpe_PlatformConfig_Create(void);
Snpe_ErrorCode Snpe_PlatformConfig_Delete(Snpe_PlatformConfigHandle config);
/* Non-zero when the options text ("key:value" pairs) was taken. */
int32_t Snpe_PlatformConfig_SetPlatformOptions(Snpe_PlatformConfigHandle config,
                                               const char* options);
int32_t Snpe_PlatformConfig_IsOptionsValid(Snpe_PlatformConfigHandle config);

/* Runtime lists: the processor order given to the builder. */
Snpe_RuntimeListHandle Snpe_RuntimeList_Create(void);
Snpe_ErrorCode Snpe_RuntimeList_Delete(Snpe_RuntimeListHandle list);
Snpe_ErrorCode Snpe_RuntimeList_Add(Snpe_RuntimeListHandle list, Snpe_Runtime runtime);

/* Buffer attributes of a network's input or output. */
Snpe_TensorShapeHandle Snpe_IBufferAttributes_GetDims(Snpe_IBufferAttributesHandle attributes);
Snpe_UserBufferEncodingHandle Snpe_IBufferAttributes_GetEncoding_Ref(
    Snpe_IBufferAttributesHandle attributes);

/* Tensor shapes. */
size_t Snpe_TensorShape_Rank(Snpe_TensorShapeHandle shape);
size_t Snpe_TensorShape_At(Snpe_TensorShapeHandle shape, size_t index);

/* TfN (affine integer) user-buffer encodings. */
Snpe_UserBufferEncodingHandle Snpe_UserBufferEncodingTfN_Create(uint64_t stepExactly0,
                                                                float quantizedStepSize,
                                                                uint8_t bitWidth);
Snpe_ErrorCode Snpe_UserBufferEncodingTfN_Delete(Snpe_UserBufferEncodingHandle encoding);
void Snpe_UserBufferEncodingTfN_SetStepExactly0(Snpe_UserBufferEncodingHandle encoding,
                                                uint64_t stepExactly0);
void Snpe_UserBufferEncodingTfN_SetQuantizedStepSize(Snpe_UserBufferEncodingHandle encoding,
                                                     float quantizedStepSize);
uint64_t Snpe_UserBufferEncodingTfN_GetStepExactly0(Snpe_UserBufferEncodingHandle encoding);
float Snpe_UserBufferEncodingTfN_GetQuantizedStepSize(Snpe_UserBufferEncodingHandle encoding);

/* User buffers. */
Snpe_ErrorCode Snpe_IUserBuffer_Delete(Snpe_IUserBufferHandle buffer);
Snpe_UserBufferEncodingHandle Snpe_IUserBuffer_GetEncoding_Ref(Snpe_IUserBufferHandle buffer);

/* Model containers: null when the model cannot be opened (the error state says why). */
Snpe_DlContainerHandle Snpe_DlContainer_Open(const char* path);
Snpe_DlContainerHandle Snpe_DlContainer_OpenBuffer(const uint8_t* data, size_t size);
Snpe_ErrorCode Snpe_DlContainer_Delete(Snpe_DlContainerHandle container);

/* Network builder. */
Snpe_SNPEBuilderHandle Snpe_SNPEBuilder_Create(Snpe_DlContainerHandle container);
Snpe_ErrorCode Snpe_SNPEBuilder_Delete(Snpe_SNPEBuilderHandle builder);
Snpe_ErrorCode Snpe_SNPEBuilder_SetPerformanceProfile(Snpe_SNPEBuilderHandle builder,
                                                      Snpe_PerformanceProfile profile);
Snpe_ErrorCode Snpe_SNPEBuilder_SetRuntimeProcessorOrder(Snpe_SNPEBuilderHandle builder,
                                                         Snpe_RuntimeListHandle runtimes);
Snpe_ErrorCode Snpe_SNPEBuilder_SetUnconsumedTensorsAsOutputs(Snpe_SNPEBuilderHandle builder,
                                                              int32_t on);
Snpe_ErrorCode Snpe_SNPEBuilder_SetUseUserSuppliedBuffers(Snpe_SNPEBuilderHandle builder,
                                                          int32_t on);
Snpe_ErrorCode Snpe_SNPEBuilder_SetInitCacheMode(Snpe_SNPEBuilderHandle builder, int32_t on);
Snpe_SNPEHandle Snpe_SNPEBuilder_Build(Snpe_SNPEBuilderHandle builder); /* null on failure */

/* Networks. */
Snpe_ErrorCode Snpe_SNPE_Delete(Snpe_SNPEHandle network);
Snpe_StringListHandle Snpe_SNPE_GetInputTensorNames(Snpe_SNPEHandle network);
Snpe_StringListHandle Snpe_SNPE_GetOutputTensorNames(Snpe_SNPEHandle network);
/* Null for a name the network has no tensor of. */
Snpe_IBufferAttributesHandle Snpe_SNPE_GetInputOutputBufferAttributes(Snpe_SNPEHandle network,
                                                                      const char* name);
/* Reads every input buffer through its encoding and writes every output buffer through its. */
Snpe_ErrorCode Snpe_SNPE_ExecuteUserBuffers(Snpe_SNPEHandle network,
                                            Snpe_UserBufferMapHandle inputs,
                                            Snpe_UserBufferMapHandle outputs);

#ifdef __cplusplus
}  /* extern "C" */
#endif

/* Every name declared above, in the order of the runtime table, for per-name code such as
 * the table's typed slots: X(name). */
#define LV_SNPE_DECLARED_ENTRIES(X)                   \
  X(Snpe_Util_GetLibraryVersion)                      \
  X(Snpe_DlVersion_Delete)                            \
  X(Snpe_DlVersion_GetMajor)                          \
  X(Snpe_DlVersion_GetMinor)                          \
  X(Snpe_DlVersion_GetTeeny)                          \
  X(Snpe_DlVersion_GetBuild)                          \
  X(Snpe_DlVersion_ToString)                          \
  X(Snpe_Util_IsRuntimeAvailable)                     \
  X(Snpe_Util_CreateUserBuffer)                       \
  X(Snpe_ErrorCode_clearLastErrorCode)                \
  X(Snpe_ErrorCode_getLastErrorCode)                  \
  X(Snpe_StringList_At)                               \
  X(Snpe_StringList_Size)                             \
  X(Snpe_UserBufferMap_Create)                        \
  X(Snpe_UserBufferMap_Add)                           \
  X(Snpe_UserBufferMap_GetUserBuffer_Ref)             \
  X(Snpe_UserBufferMap_Delete)                        \
  X(Snpe_PlatformConfig_Create)                       \
  X(Snpe_PlatformConfig_Delete)                       \
  X(Snpe_PlatformConfig_IsOptionsValid)               \
  X(Snpe_PlatformConfig_SetPlatformOptions)           \
  X(Snpe_RuntimeList_Create)                          \
  X(Snpe_RuntimeList_Delete)                          \
  X(Snpe_RuntimeList_Add)                             \
  X(Snpe_IBufferAttributes_GetDims)                   \
  X(Snpe_IBufferAttributes_GetEncoding_Ref)           \
  X(Snpe_TensorShape_Rank)                            \
  X(Snpe_TensorShape_At)                              \
  X(Snpe_UserBufferEncodingTfN_Create)                \
  X(Snpe_UserBufferEncodingTfN_Delete)                \
  X(Snpe_UserBufferEncodingTfN_SetStepExactly0)       \
  X(Snpe_UserBufferEncodingTfN_SetQuantizedStepSize)  \
  X(Snpe_UserBufferEncodingTfN_GetStepExactly0)       \
  X(Snpe_UserBufferEncodingTfN_GetQuantizedStepSize)  \
  X(Snpe_IUserBuffer_Delete)                          \
  X(Snpe_IUserBuffer_GetEncoding_Ref)                 \
  X(Snpe_DlContainer_Delete)                          \
  X(Snpe_DlContainer_Open)                            \
  X(Snpe_DlContainer_OpenBuffer)                      \
  X(Snpe_SNPEBuilder_Create)                          \
  X(Snpe_SNPEBuilder_Delete)                          \
  X(Snpe_SNPEBuilder_SetPerformanceProfile)           \
  X(Snpe_SNPEBuilder_SetUseUserSuppliedBuffers)       \
  X(Snpe_SNPEBuilder_SetInitCacheMode)                \
  X(Snpe_SNPEBuilder_Build)                           \
  X(Snpe_SNPEBuilder_SetRuntimeProcessorOrder)        \
  X(Snpe_SNPEBuilder_SetUnconsumedTensorsAsOutputs)   \
  X(Snpe_SNPE_Delete)                                 \
  X(Snpe_SNPE_GetInputTensorNames)                    \
  X(Snpe_SNPE_GetOutputTensorNames)                   \
  X(Snpe_SNPE_ExecuteUserBuffers)                     \
  X(Snpe_SNPE_GetInputOutputBufferAttributes)

#endif /* LV_VENDOR_SNPE_H */

#ifndef LV_VENDOR_QNN_H
#define LV_VENDOR_QNN_H
/* The records and entry points of Qualcomm's QNN libraries as this program uses them: the
 * interface providers that "QnnInterface_getProviders" and "QnnSystemInterface_getProviders"
 * hand out, the tensor, memory, configuration and context-binary records passed through their
 * function records, the entry-point types of the function-record roles the backends call, and
 * the two entry points of a compiled model library. The libraries are never linked; they are
 * opened at run time and every entry point is reached through the provider's function record,
 * so these declarations fix only byte layouts and call types (a stand-in library that defines
 * the names checks its signatures against them). Offsets are in bytes on a 64-bit target and
 * are asserted below.
 *
 * Results: every entry point gives 0 on success. The backends compare the low 32 bits with the
 * few codes they act on (1000, 5011, 5013, 6033); anything else non-zero is a failure.
 *
 * Lists: configuration lists are arrays of pointers ended by a null entry. Tensor arrays are
 * contiguous records: 120-byte QnnTensorV1 records below core API 2.14, 144-byte QnnTensorSlot
 * records from 2.14 on. */

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint64_t QnnErrorCode;

typedef void* QnnLogHandle;
typedef void* QnnBackendHandle;
typedef void* QnnDeviceHandle;
typedef void* QnnContextHandle;
typedef void* QnnGraphHandle;
typedef void* QnnMemHandle;
typedef void* QnnSignalHandle;
typedef void* QnnProfileHandle;
typedef void* QnnSystemContextHandle;
/* Platform information: only fetched and freed, never read. */
typedef struct QnnPlatformInfo QnnPlatformInfo;

/* Data types of tensors and memory descriptors. */
#define QNN_DATA_TYPE_FLOAT_32 0x232u
#define QNN_DATA_TYPE_UFIXED_POINT_8 0x408u
#define QNN_DATA_TYPE_UFIXED_POINT_16 0x416u
#define QNN_UNDEFINED 0x7fffffffu

/* Quantisation encodings. */
#define QNN_ENCODING_SCALE_OFFSET 0u
#define QNN_ENCODING_AXIS_SCALE_OFFSET 1u

/* Where a tensor's data lies (QnnTensorV1::memType). */
#define QNN_TENSOR_MEM_CLIENT_BUFFER 0u
#define QNN_TENSOR_MEM_HANDLE 1u

/* Memory type of a memory descriptor. */
#define QNN_MEM_TYPE_ION 1u

/* Log: level 1 error up to 5 debug; the callback receives the message's format and arguments. */
typedef void (*QnnLogCallback)(const char* format, uint32_t level, uint64_t timestamp,
                               va_list args);

/* ------------------------------------------------------------------ providers */

/* Bytes of the provider's function record, by core API version (8 bytes an entry). */
#define QNN_FUNCTION_RECORD_BYTES_2_7 320u  /* 40 entries: every version before 2.8 */
#define QNN_FUNCTION_RECORD_BYTES_2_8 368u  /* 46 entries: 2.8, either build */
#define QNN_FUNCTION_RECORD_BYTES_2_9 384u  /* 48 entries: 2.9 and 2.10 */
#define QNN_FUNCTION_RECORD_BYTES_2_11 408u /* 51 entries */
#define QNN_FUNCTION_RECORD_BYTES_2_12 432u /* 54 entries */
#define QNN_FUNCTION_RECORD_BYTES_2_13 440u /* 55 entries: 2.13 and 2.14 */
#define QNN_FUNCTION_RECORD_BYTES_2_15 448u /* 56 entries: 2.15 and later */
#define QNN_FUNCTION_RECORD_MAX_ENTRIES 56u

/* One entry of "QnnInterface_getProviders"' list. The first generation (core API 1.x)
 * returns an array of these records where later ones return an array of pointers to them.
 * Only as much of `functions` exists as the core API version's record size says. */
typedef struct QnnInterfaceProvider {
  uint32_t backendId;
  uint32_t reserved0;
  const char* providerName;
  uint32_t coreApiMajor;
  uint32_t coreApiMinor;
  uint32_t coreApiPatch;
  uint32_t backendApiMajor;
  uint32_t backendApiMinor;
  uint32_t backendApiPatch;
  void* functions[QNN_FUNCTION_RECORD_MAX_ENTRIES];
} QnnInterfaceProvider;

/* Entries of the system provider's function record: three in the oldest layout (create a
 * system context, get context-binary information, free the system context), four later. */
#define QNN_SYSTEM_RECORD_MAX_ENTRIES 4u

typedef struct QnnSystemProvider {
  uint32_t backendId;
  uint32_t reserved0;
  const char* providerName;
  uint32_t systemApiMajor;
  uint32_t systemApiMinor;
  uint32_t systemApiPatch;
  uint32_t reserved1;
  void* functions[QNN_SYSTEM_RECORD_MAX_ENTRIES];
} QnnSystemProvider;

typedef QnnErrorCode (*QnnInterfaceGetProvidersFn)(const QnnInterfaceProvider*** providers,
                                                   uint32_t* count);
typedef QnnErrorCode (*QnnSystemInterfaceGetProvidersFn)(const QnnSystemProvider*** providers,
                                                         uint32_t* count);

/* The provider's function record passed by value to a model library: one type per record
 * size, since the callee's view of every later argument depends on the size it was built for. */
typedef struct QnnFunctionRecord320 { void* entries[40]; } QnnFunctionRecord320;
typedef struct QnnFunctionRecord368 { void* entries[46]; } QnnFunctionRecord368;
typedef struct QnnFunctionRecord384 { void* entries[48]; } QnnFunctionRecord384;
typedef struct QnnFunctionRecord408 { void* entries[51]; } QnnFunctionRecord408;
typedef struct QnnFunctionRecord432 { void* entries[54]; } QnnFunctionRecord432;
typedef struct QnnFunctionRecord440 { void* entries[55]; } QnnFunctionRecord440;
typedef struct QnnFunctionRecord448 { void* entries[56]; } QnnFunctionRecord448;

/* ------------------------------------------------------------------ tensors */

typedef struct QnnScaleOffset {
  float scale;
  int32_t offset;
} QnnScaleOffset;

typedef struct QnnAxisScaleOffset {
  int32_t axis;
  uint32_t pairCount;
  QnnScaleOffset* pairs;
} QnnAxisScaleOffset;

typedef struct QnnQuantizeParams {
  uint32_t encodingDefinition;
  uint32_t encoding; /* QNN_ENCODING_..., QNN_UNDEFINED */
  union {
    QnnScaleOffset scaleOffset;
    QnnAxisScaleOffset axisScaleOffset;
    uint8_t bytes[32];
  } data;
} QnnQuantizeParams;

typedef struct QnnClientBuffer {
  void* data;
  uint32_t dataSize;
  uint32_t reserved0;
} QnnClientBuffer;

/* Tensor record of version 1. The name and the dimensions belong to whoever built the record. */
typedef struct QnnTensorV1 {
  uint32_t version; /* 1 */
  uint32_t reserved0;
  uint32_t id;
  uint32_t reserved1;
  const char* name;
  uint32_t type;       /* QNN_UNDEFINED when not set */
  uint32_t dataFormat;
  uint32_t dataType;   /* QNN_DATA_TYPE_..., QNN_UNDEFINED */
  uint32_t reserved2;
  QnnQuantizeParams quantizeParams;
  uint32_t rank;
  uint32_t reserved3;
  uint32_t* dimensions; /* rank values, channels last */
  uint32_t memType;     /* QNN_TENSOR_MEM_... */
  uint32_t reserved4;
  union {
    QnnClientBuffer clientBuffer;
    QnnMemHandle memHandle;
  } memory;
} QnnTensorV1;

/* The tensor slot from core API 2.14 on: a version-1 record, or a version-2 record, which adds
 * the dynamic-dimension flags, twelve bytes of sparse-tensor parameters and a produced flag. */
typedef struct QnnTensorSlot {
  QnnTensorV1 head;
  uint8_t* dynamicDimensions; /* version 2: one byte per dimension, or null */
  uint8_t sparseParams[12];
  uint8_t isProduced;
  uint8_t reserved0[3];
} QnnTensorSlot;

/* ------------------------------------------------------------------ memory */

typedef struct QnnMemDescriptor {
  uint32_t rank;
  uint32_t reserved0;
  uint32_t* dimensions;
  const void* shapeConfig;
  uint32_t dataType;
  uint32_t memType; /* QNN_MEM_TYPE_ION */
  union {
    int32_t ionFd;
    void* custom;
  } info;
} QnnMemDescriptor;

/* ------------------------------------------------------------------ configurations */

/* One configuration of a backend, device, graph, context or signal list: an option code and
 * its value, which for option 0 (custom) is the address of a backend-specific record. */
typedef struct QnnConfig {
  uint32_t option;
  uint32_t reserved0;
  union {
    const void* custom;
    uint32_t u32;
    uint64_t u64;
  } value;
} QnnConfig;
typedef QnnConfig QnnBackendConfig;
typedef QnnConfig QnnDeviceConfig;
typedef QnnConfig QnnGraphConfig;
typedef QnnConfig QnnContextConfig;
typedef QnnConfig QnnSignalConfig;

#define QNN_CONFIG_OPTION_CUSTOM 0u
#define QNN_CONTEXT_CONFIG_OPTION_8 8u    /* the context option the sessions set to 1 */
#define QNN_SIGNAL_CONFIG_OPTION_TIMEOUT 2u /* 64-bit value in microseconds */

/* HTP custom records of backend and device configurations: an option and a one-byte value. */
typedef struct QnnHtpCustomFlag {
  uint32_t option;
  uint8_t value;
  uint8_t reserved0[3];
} QnnHtpCustomFlag;
#define QNN_HTP_DEVICE_OPTION_SIGNED_PD 2u

/* HTP custom record of a graph configuration. */
typedef struct QnnHtpGraphCustomConfig {
  uint32_t option;
  uint32_t reserved0;
  uint64_t value;
} QnnHtpGraphCustomConfig;
#define QNN_HTP_GRAPH_OPTION_HVX_THREADS 6u

/* ------------------------------------------------------------------ performance */

/* The HTP power vote sent through the performance infrastructure (DCVS version 3). */
typedef struct QnnHtpPowerConfig {
  uint32_t option; /* QNN_HTP_POWER_OPTION_DCVS_V3 */
  uint32_t contextId;
  uint32_t setDcvsEnable;
  uint32_t dcvsEnable;
  uint32_t powerMode;
  uint32_t setSleepLatency;
  uint32_t sleepLatency; /* microseconds */
  uint32_t setSleepDisable;
  uint32_t sleepDisable;
  uint32_t setBusParams;
  uint32_t busVoltageCornerMin;
  uint32_t busVoltageCornerTarget;
  uint32_t busVoltageCornerMax;
  uint32_t setCoreParams;
  uint32_t coreVoltageCornerMin;
  uint32_t coreVoltageCornerTarget;
  uint32_t coreVoltageCornerMax;
} QnnHtpPowerConfig;
#define QNN_HTP_POWER_OPTION_DCVS_V3 1u

typedef QnnErrorCode (*QnnPerfCreatePowerConfigIdFn)(uint32_t deviceId, uint32_t coreId,
                                                     uint32_t* powerConfigId);
typedef QnnErrorCode (*QnnPerfDestroyPowerConfigIdFn)(uint32_t powerConfigId);
typedef QnnErrorCode (*QnnPerfSetPowerConfigFn)(uint32_t powerConfigId,
                                                const QnnHtpPowerConfig* const* configs);
typedef QnnErrorCode (*QnnPerfSetMemoryConfigFn)(uint32_t deviceId, uint32_t coreId,
                                                 const void* const* configs);

/* What the device-infrastructure entry hands back: a type word and four operations. */
typedef struct QnnPerfInfrastructure {
  uint32_t type;
  uint32_t reserved0;
  QnnPerfCreatePowerConfigIdFn createPowerConfigId;
  QnnPerfDestroyPowerConfigIdFn destroyPowerConfigId;
  QnnPerfSetPowerConfigFn setPowerConfig;
  QnnPerfSetMemoryConfigFn setMemoryConfig;
} QnnPerfInfrastructure;

/* ------------------------------------------------------------------ context binaries */

/* A graph of a context binary's information. */
typedef struct QnnBinaryGraphInfo {
  uint32_t version; /* 1 */
  uint32_t reserved0;
  const char* name;
  uint32_t inputCount;
  uint32_t reserved1;
  QnnTensorV1* inputs; /* 144-byte slots from core API 2.14 on */
  uint32_t outputCount;
  uint32_t reserved2;
  QnnTensorV1* outputs;
} QnnBinaryGraphInfo;

/* What the system interface reads from a context binary (versions 1 and 2 alike in the fields
 * used here; the bytes between belong to the library). */
typedef struct QnnContextBinaryInfo {
  uint32_t version;
  uint8_t reserved0[116];
  uint32_t graphCount;
  uint32_t reserved1;
  QnnBinaryGraphInfo* graphs;
} QnnContextBinaryInfo;

/* ------------------------------------------------------------------ model libraries */

/* A graph composed by a model library. The library returns an array of pointers to these
 * records; all records of one array live in one allocation, which the first pointer addresses. */
typedef struct QnnModelGraphInfo {
  QnnGraphHandle graph;
  char* name;
  QnnTensorV1* inputs; /* 144-byte slots from core API 2.14 on */
  uint32_t inputCount;
  uint32_t reserved0;
  QnnTensorV1* outputs;
  uint32_t outputCount;
  uint32_t reserved1;
} QnnModelGraphInfo;

/* "QnnModel_composeGraphs", by the size of the function record it was built for. */
#define LV_QNN_COMPOSE_GRAPHS_FN(bytes)                                                     \
  typedef int32_t (*QnnModelComposeGraphsFn##bytes)(                                        \
      QnnBackendHandle backend, QnnFunctionRecord##bytes functions, QnnContextHandle context, \
      const QnnGraphConfig** graphConfigs, uint32_t graphConfigCount,                       \
      QnnModelGraphInfo*** graphs, uint32_t* graphCount, bool debug, QnnLogCallback log,    \
      uint32_t maxLogLevel);
LV_QNN_COMPOSE_GRAPHS_FN(320)
LV_QNN_COMPOSE_GRAPHS_FN(368)
LV_QNN_COMPOSE_GRAPHS_FN(384)
LV_QNN_COMPOSE_GRAPHS_FN(408)
LV_QNN_COMPOSE_GRAPHS_FN(432)
LV_QNN_COMPOSE_GRAPHS_FN(440)
LV_QNN_COMPOSE_GRAPHS_FN(448)
#undef LV_QNN_COMPOSE_GRAPHS_FN

/* "QnnModel_freeGraphsInfo": frees the list composeGraphs returned and clears the pointer. */
typedef int32_t (*QnnModelFreeGraphsInfoFn)(QnnModelGraphInfo*** graphs, uint32_t graphCount);

/* ------------------------------------------------------------------ entry-point types */

/* By the role of each position of the backends' function table that they call. */
typedef QnnErrorCode (*QnnBackendCreateFn)(QnnLogHandle log, const QnnBackendConfig** configs,
                                           QnnBackendHandle* backend);
typedef QnnErrorCode (*QnnBackendGetBuildIdFn)(const char** buildId);
typedef QnnErrorCode (*QnnBackendFreeFn)(QnnBackendHandle backend);
typedef QnnErrorCode (*QnnContextCreateFn)(QnnBackendHandle backend, QnnDeviceHandle device,
                                           const QnnContextConfig** configs,
                                           QnnContextHandle* context);
typedef QnnErrorCode (*QnnContextCreateFromBinaryFn)(QnnBackendHandle backend,
                                                     QnnDeviceHandle device,
                                                     const QnnContextConfig** configs,
                                                     const void* binary, uint64_t binarySize,
                                                     QnnContextHandle* context,
                                                     QnnProfileHandle profile);
typedef QnnErrorCode (*QnnContextFreeFn)(QnnContextHandle context, QnnProfileHandle profile);
typedef QnnErrorCode (*QnnGraphSetConfigFn)(QnnGraphHandle graph, const QnnGraphConfig** configs);
typedef QnnErrorCode (*QnnGraphFinalizeFn)(QnnGraphHandle graph, QnnProfileHandle profile,
                                           QnnSignalHandle signal);
typedef QnnErrorCode (*QnnGraphRetrieveFn)(QnnContextHandle context, const char* graphName,
                                           QnnGraphHandle* graph);
/* Tensor arrays of 120-byte records or 144-byte slots, by core API version. */
typedef QnnErrorCode (*QnnGraphExecuteFn)(QnnGraphHandle graph, const void* inputs,
                                          uint32_t inputCount, void* outputs,
                                          uint32_t outputCount, QnnProfileHandle profile,
                                          QnnSignalHandle signal);
typedef QnnErrorCode (*QnnLogCreateFn)(QnnLogCallback callback, uint32_t maxLogLevel,
                                       QnnLogHandle* log);
typedef QnnErrorCode (*QnnLogFreeFn)(QnnLogHandle log);
typedef QnnErrorCode (*QnnMemRegisterFn)(QnnContextHandle context,
                                         const QnnMemDescriptor* descriptors, uint32_t count,
                                         QnnMemHandle* memHandles);
typedef QnnErrorCode (*QnnMemDeregisterFn)(const QnnMemHandle* memHandles, uint32_t count);
typedef QnnErrorCode (*QnnDeviceGetPlatformInfoFn)(QnnLogHandle log,
                                                   const QnnPlatformInfo** info);
typedef QnnErrorCode (*QnnDeviceFreePlatformInfoFn)(QnnLogHandle log,
                                                    const QnnPlatformInfo* info);
typedef QnnErrorCode (*QnnDeviceGetInfrastructureFn)(const QnnPerfInfrastructure** infra);
typedef QnnErrorCode (*QnnDeviceCreateFn)(QnnLogHandle log, const QnnDeviceConfig** configs,
                                          QnnDeviceHandle* device);
typedef QnnErrorCode (*QnnDeviceFreeFn)(QnnDeviceHandle device);
typedef QnnErrorCode (*QnnSignalCreateFn)(QnnBackendHandle backend,
                                          const QnnSignalConfig** configs,
                                          QnnSignalHandle* signal);
typedef QnnErrorCode (*QnnSignalFreeFn)(QnnSignalHandle signal);
typedef QnnErrorCode (*QnnContextCreateFromBinaryWithSignalFn)(
    QnnBackendHandle backend, QnnDeviceHandle device, const QnnContextConfig** configs,
    const void* binary, uint64_t binarySize, QnnContextHandle* context,
    QnnProfileHandle profile, QnnSignalHandle signal);
typedef QnnErrorCode (*QnnSystemContextCreateFn)(QnnSystemContextHandle* system);
typedef QnnErrorCode (*QnnSystemContextGetBinaryInfoFn)(QnnSystemContextHandle system,
                                                        void* binary, uint64_t binarySize,
                                                        const QnnContextBinaryInfo** info,
                                                        uint64_t* infoSize);
typedef QnnErrorCode (*QnnSystemContextFreeFn)(QnnSystemContextHandle system);

/* ================================================================== first generation */
/* Core API major version 1. "QnnInterface_getProviders" hands out an array of provider records
 * themselves (not pointers to them); only the first is read. Its function record has 32
 * entries for minor versions 0 to 4, 34 for 5 to 11 and 35 from 12 on; the array's stride
 * is the library's business. */
#define QNN1_FUNCTION_ENTRIES_OLDEST 32u
#define QNN1_FUNCTION_ENTRIES_MIDDLE 34u
#define QNN1_FUNCTION_ENTRIES_NEWEST 35u

typedef struct QnnInterfaceProvider1 {
  uint32_t backendId;
  uint32_t reserved0;
  const char* providerName;
  uint32_t coreApiMajor;
  uint32_t coreApiMinor;
  uint32_t coreApiPatch;
  uint32_t backendApiMajor;
  uint32_t backendApiMinor;
  uint32_t backendApiPatch;
  void* functions[QNN1_FUNCTION_ENTRIES_NEWEST];
} QnnInterfaceProvider1;

typedef QnnErrorCode (*QnnInterfaceGetProviders1Fn)(const QnnInterfaceProvider1** providers,
                                                    uint32_t* count);

/* Tensor record of the first generation, 88 bytes. The dimension arrays hold rank values,
 * channels last, and belong to whoever built the record. */
typedef struct QnnTensor1 {
  uint32_t id;
  uint32_t type;
  uint32_t dataFormat;
  uint32_t dataType; /* QNN_DATA_TYPE_... */
  uint32_t encodingDefinition;
  uint32_t encoding; /* QNN_ENCODING_..., QNN_UNDEFINED */
  union {
    QnnScaleOffset scaleOffset;
    QnnAxisScaleOffset axisScaleOffset;
  } quant;
  uint32_t rank;
  uint32_t reserved0;
  uint32_t* maxDimensions;
  uint32_t* currentDimensions;
  uint32_t memType; /* QNN_TENSOR_MEM_... */
  uint32_t reserved1;
  union {
    QnnClientBuffer clientBuffer;
    QnnMemHandle memHandle;
  } memory;
} QnnTensor1;

/* A tensor of a first-generation graph description: an owned name (or null) and the record. */
typedef struct QnnModelTensorWrapper1 {
  char* name;
  QnnTensor1 tensor;
} QnnModelTensorWrapper1;

/* A first-generation graph description. A list of them is an array of pointers to records
 * that all live in one allocation, addressed by the first pointer. */
typedef struct QnnModelGraphInfo1 {
  QnnGraphHandle graph;
  char* name;
  QnnModelTensorWrapper1* inputs;
  uint32_t inputCount;
  uint32_t reserved0;
  QnnModelTensorWrapper1* outputs;
  uint32_t outputCount;
  uint32_t reserved1;
} QnnModelGraphInfo1;

/* Memory descriptor of the first generation's registration: the later layout, one per call. */
typedef QnnMemDescriptor QnnMemDescriptor1;

/* Backend configuration record: option (QNN_CONFIG_OPTION_CUSTOM) and the address of a custom
 * record; the HTP custom record is an option and a one-byte value (QnnHtpCustomFlag). */
typedef QnnConfig QnnBackendConfig1;
typedef QnnHtpCustomFlag QnnHtpBackendCustomConfig1;
#define QNN1_HTP_BACKEND_OPTION_2 2u /* given the value 1, from minor version 5 on */
#define QNN1_HTP_BACKEND_OPTION_4 4u /* given no value, minor versions 2 to 4 */
/* Backend initialisation's answer for a backend that is already initialised elsewhere. */
#define QNN1_BACKEND_ALREADY_INITIALIZED 4001u

/* A graph configuration handed to a first-generation model library: a graph name (null for
 * every graph) and the address of an option and its value. */
typedef struct QnnGraphConfig1 {
  uint32_t option;
  uint32_t value;
} QnnGraphConfig1;
typedef struct QnnGraphConfigInfo1 {
  const char* graphName;
  const QnnGraphConfig1* config;
} QnnGraphConfigInfo1;

/* Context-binary information of the first generation (version 1), layout ours. */
typedef struct QnnBinaryGraphInfo1 {
  uint32_t version; /* 1 */
  uint32_t reserved0;
  const char* name;
  uint32_t inputCount;
  uint32_t reserved1;
  QnnTensor1* inputs;
  uint32_t outputCount;
  uint32_t reserved2;
  QnnTensor1* outputs;
} QnnBinaryGraphInfo1;
typedef struct QnnContextBinaryInfo1 {
  uint32_t version; /* 1 */
  uint32_t graphCount;
  QnnBinaryGraphInfo1* graphs;
} QnnContextBinaryInfo1;

/* The first generation's performance settings: records of an option and a value, handed over
 * as null-terminated lists of pointers. Its position 6 makes the pointer it is given designate
 * a table of four operations (no type word in front). */
typedef struct QnnPerfSetting1 {
  uint32_t option;
  uint32_t value;
} QnnPerfSetting1;
typedef QnnErrorCode (*QnnPerfCreatePowerConfigId1Fn)(uint32_t* powerConfigId);
typedef QnnErrorCode (*QnnPerfDestroyPowerConfigId1Fn)(uint32_t powerConfigId);
typedef QnnErrorCode (*QnnPerfSetPowerConfig1Fn)(uint32_t powerConfigId,
                                                 const QnnPerfSetting1* const* settings);
typedef QnnErrorCode (*QnnPerfSetMemoryConfig1Fn)(const QnnPerfSetting1* const* settings);
typedef struct QnnPerfInfrastructure1 {
  QnnPerfCreatePowerConfigId1Fn createPowerConfigId;
  QnnPerfDestroyPowerConfigId1Fn destroyPowerConfigId;
  QnnPerfSetPowerConfig1Fn setPowerConfig;
  QnnPerfSetMemoryConfig1Fn setMemoryConfig;
} QnnPerfInfrastructure1;

/* Entry-point types of the first generation's function-table positions that are called. */
typedef QnnErrorCode (*QnnBackendInitialize1Fn)(const QnnBackendConfig1** configs); /* 3 */
typedef QnnErrorCode (*QnnPerfInfrastructure1Fn)(const QnnPerfInfrastructure** infra); /* 6 */
typedef QnnErrorCode (*QnnBackendTerminate1Fn)(void); /* 9 */
typedef QnnErrorCode (*QnnContextCreate1Fn)(const QnnContextConfig** configs,
                                            QnnContextHandle* context); /* 10 */
typedef QnnErrorCode (*QnnContextCreateFromBinary1Fn)(const void* binary, uint32_t binarySize,
                                                      QnnContextHandle* context,
                                                      QnnProfileHandle profile); /* 14 */
typedef QnnErrorCode (*QnnContextFree1Fn)(QnnContextHandle context,
                                          QnnProfileHandle profile); /* 15 */
typedef QnnErrorCode (*QnnGraphFinalize1Fn)(QnnGraphHandle graph, QnnProfileHandle profile,
                                            QnnSignalHandle signal); /* 18 */
typedef QnnErrorCode (*QnnGraphRetrieve1Fn)(QnnContextHandle context, const char* graphName,
                                            QnnGraphHandle* graph); /* 19 */
typedef QnnErrorCode (*QnnGraphExecute1Fn)(QnnGraphHandle graph, const QnnTensor1* inputs,
                                           uint32_t inputCount, QnnTensor1* outputs,
                                           uint32_t outputCount, QnnProfileHandle profile,
                                           QnnSignalHandle signal); /* 20 */
typedef QnnErrorCode (*QnnMemRegister1Fn)(const QnnMemDescriptor1* descriptors, uint32_t count,
                                          QnnMemHandle* memHandles); /* 32 */
typedef QnnErrorCode (*QnnMemDeregister1Fn)(const QnnMemHandle* memHandles,
                                            uint32_t count); /* 33 */

/* "QnnModel_composeGraphs" and "QnnModel_freeGraphsInfo" of a first-generation model library:
 * the backend library's handle, the context, the configurations (null-terminated; the count
 * passed is not their number), the graph list and its count, and the debug flag. */
typedef int32_t (*QnnModelComposeGraphs1Fn)(void* backendLibrary, QnnContextHandle context,
                                            const QnnGraphConfigInfo1** graphConfigs,
                                            uint32_t graphConfigCount,
                                            QnnModelGraphInfo1*** graphs, uint32_t* graphCount,
                                            bool debug);
typedef int32_t (*QnnModelFreeGraphsInfo1Fn)(QnnModelGraphInfo1*** graphs, uint32_t graphCount);

/* The names the libraries export. */
QnnErrorCode QnnInterface_getProviders(const QnnInterfaceProvider*** providers, uint32_t* count);
QnnErrorCode QnnSystemInterface_getProviders(const QnnSystemProvider*** providers,
                                             uint32_t* count);
int32_t QnnModel_freeGraphsInfo(QnnModelGraphInfo*** graphs, uint32_t graphCount);

#ifdef __cplusplus
}
#endif

/* ------------------------------------------------------------------ layouts */

#ifdef __cplusplus
#define LV_QNN_ASSERT(cond) static_assert(cond, #cond)
#else
#define LV_QNN_ASSERT(cond) _Static_assert(cond, #cond)
#endif

LV_QNN_ASSERT(sizeof(void*) == 8);
LV_QNN_ASSERT(offsetof(QnnInterfaceProvider, backendId) == 0);
LV_QNN_ASSERT(offsetof(QnnInterfaceProvider, providerName) == 8);
LV_QNN_ASSERT(offsetof(QnnInterfaceProvider, coreApiMajor) == 16);
LV_QNN_ASSERT(offsetof(QnnInterfaceProvider, coreApiMinor) == 20);
LV_QNN_ASSERT(offsetof(QnnInterfaceProvider, coreApiPatch) == 24);
LV_QNN_ASSERT(offsetof(QnnInterfaceProvider, backendApiMajor) == 28);
LV_QNN_ASSERT(offsetof(QnnInterfaceProvider, backendApiMinor) == 32);
LV_QNN_ASSERT(offsetof(QnnInterfaceProvider, backendApiPatch) == 36);
LV_QNN_ASSERT(offsetof(QnnInterfaceProvider, functions) == 40);
LV_QNN_ASSERT(sizeof(QnnInterfaceProvider) == 40 + QNN_FUNCTION_RECORD_BYTES_2_15);
LV_QNN_ASSERT(offsetof(QnnSystemProvider, functions) == 32);
LV_QNN_ASSERT(sizeof(QnnSystemProvider) == 64);

LV_QNN_ASSERT(sizeof(QnnFunctionRecord320) == QNN_FUNCTION_RECORD_BYTES_2_7);
LV_QNN_ASSERT(sizeof(QnnFunctionRecord368) == QNN_FUNCTION_RECORD_BYTES_2_8);
LV_QNN_ASSERT(sizeof(QnnFunctionRecord384) == QNN_FUNCTION_RECORD_BYTES_2_9);
LV_QNN_ASSERT(sizeof(QnnFunctionRecord408) == QNN_FUNCTION_RECORD_BYTES_2_11);
LV_QNN_ASSERT(sizeof(QnnFunctionRecord432) == QNN_FUNCTION_RECORD_BYTES_2_12);
LV_QNN_ASSERT(sizeof(QnnFunctionRecord440) == QNN_FUNCTION_RECORD_BYTES_2_13);
LV_QNN_ASSERT(sizeof(QnnFunctionRecord448) == QNN_FUNCTION_RECORD_BYTES_2_15);

LV_QNN_ASSERT(offsetof(QnnTensorV1, version) == 0);
LV_QNN_ASSERT(offsetof(QnnTensorV1, id) == 8);
LV_QNN_ASSERT(offsetof(QnnTensorV1, name) == 16);
LV_QNN_ASSERT(offsetof(QnnTensorV1, type) == 24);
LV_QNN_ASSERT(offsetof(QnnTensorV1, dataFormat) == 28);
LV_QNN_ASSERT(offsetof(QnnTensorV1, dataType) == 32);
LV_QNN_ASSERT(offsetof(QnnTensorV1, quantizeParams) + offsetof(QnnQuantizeParams, encodingDefinition) == 40);
LV_QNN_ASSERT(offsetof(QnnTensorV1, quantizeParams) + offsetof(QnnQuantizeParams, encoding) == 44);
LV_QNN_ASSERT(offsetof(QnnTensorV1, quantizeParams) + offsetof(QnnQuantizeParams, data) == 48);
LV_QNN_ASSERT(sizeof(QnnQuantizeParams) == 40);
LV_QNN_ASSERT(offsetof(QnnScaleOffset, offset) == 4);
LV_QNN_ASSERT(offsetof(QnnAxisScaleOffset, pairCount) == 4);
LV_QNN_ASSERT(offsetof(QnnAxisScaleOffset, pairs) == 8);
LV_QNN_ASSERT(offsetof(QnnTensorV1, rank) == 80);
LV_QNN_ASSERT(offsetof(QnnTensorV1, dimensions) == 88);
LV_QNN_ASSERT(offsetof(QnnTensorV1, memType) == 96);
LV_QNN_ASSERT(offsetof(QnnTensorV1, memory) == 104);
LV_QNN_ASSERT(offsetof(QnnTensorV1, memory) + offsetof(QnnClientBuffer, dataSize) == 112);
LV_QNN_ASSERT(sizeof(QnnTensorV1) == 120);
LV_QNN_ASSERT(offsetof(QnnTensorSlot, dynamicDimensions) == 120);
LV_QNN_ASSERT(offsetof(QnnTensorSlot, sparseParams) == 128);
LV_QNN_ASSERT(offsetof(QnnTensorSlot, isProduced) == 140);
LV_QNN_ASSERT(sizeof(QnnTensorSlot) == 144);

LV_QNN_ASSERT(offsetof(QnnMemDescriptor, rank) == 0);
LV_QNN_ASSERT(offsetof(QnnMemDescriptor, dimensions) == 8);
LV_QNN_ASSERT(offsetof(QnnMemDescriptor, shapeConfig) == 16);
LV_QNN_ASSERT(offsetof(QnnMemDescriptor, dataType) == 24);
LV_QNN_ASSERT(offsetof(QnnMemDescriptor, memType) == 28);
LV_QNN_ASSERT(offsetof(QnnMemDescriptor, info) == 32);
LV_QNN_ASSERT(sizeof(QnnMemDescriptor) == 40);

LV_QNN_ASSERT(offsetof(QnnConfig, value) == 8);
LV_QNN_ASSERT(sizeof(QnnConfig) == 16);
LV_QNN_ASSERT(offsetof(QnnHtpCustomFlag, value) == 4);
LV_QNN_ASSERT(offsetof(QnnHtpGraphCustomConfig, value) == 8);
LV_QNN_ASSERT(sizeof(QnnHtpPowerConfig) == 17 * 4);
LV_QNN_ASSERT(offsetof(QnnPerfInfrastructure, createPowerConfigId) == 8);
LV_QNN_ASSERT(offsetof(QnnPerfInfrastructure, setMemoryConfig) == 32);

LV_QNN_ASSERT(offsetof(QnnBinaryGraphInfo, version) == 0);
LV_QNN_ASSERT(offsetof(QnnBinaryGraphInfo, name) == 8);
LV_QNN_ASSERT(offsetof(QnnBinaryGraphInfo, inputCount) == 16);
LV_QNN_ASSERT(offsetof(QnnBinaryGraphInfo, inputs) == 24);
LV_QNN_ASSERT(offsetof(QnnBinaryGraphInfo, outputCount) == 32);
LV_QNN_ASSERT(offsetof(QnnBinaryGraphInfo, outputs) == 40);
LV_QNN_ASSERT(sizeof(QnnBinaryGraphInfo) == 48);
LV_QNN_ASSERT(offsetof(QnnContextBinaryInfo, version) == 0);
LV_QNN_ASSERT(offsetof(QnnContextBinaryInfo, graphCount) == 120);
LV_QNN_ASSERT(offsetof(QnnContextBinaryInfo, graphs) == 128);

LV_QNN_ASSERT(offsetof(QnnModelGraphInfo, graph) == 0);
LV_QNN_ASSERT(offsetof(QnnModelGraphInfo, name) == 8);
LV_QNN_ASSERT(offsetof(QnnModelGraphInfo, inputs) == 16);
LV_QNN_ASSERT(offsetof(QnnModelGraphInfo, inputCount) == 24);
LV_QNN_ASSERT(offsetof(QnnModelGraphInfo, outputs) == 32);
LV_QNN_ASSERT(offsetof(QnnModelGraphInfo, outputCount) == 40);
LV_QNN_ASSERT(sizeof(QnnModelGraphInfo) == 48);

LV_QNN_ASSERT(offsetof(QnnInterfaceProvider1, providerName) == 8);
LV_QNN_ASSERT(offsetof(QnnInterfaceProvider1, coreApiMajor) == 16);
LV_QNN_ASSERT(offsetof(QnnInterfaceProvider1, coreApiMinor) == 20);
LV_QNN_ASSERT(offsetof(QnnInterfaceProvider1, coreApiPatch) == 24);
LV_QNN_ASSERT(offsetof(QnnInterfaceProvider1, functions) == 40);
LV_QNN_ASSERT(sizeof(QnnInterfaceProvider1) == 40 + 8 * QNN1_FUNCTION_ENTRIES_NEWEST);
LV_QNN_ASSERT(offsetof(QnnTensor1, id) == 0);
LV_QNN_ASSERT(offsetof(QnnTensor1, type) == 4);
LV_QNN_ASSERT(offsetof(QnnTensor1, dataFormat) == 8);
LV_QNN_ASSERT(offsetof(QnnTensor1, dataType) == 12);
LV_QNN_ASSERT(offsetof(QnnTensor1, encodingDefinition) == 16);
LV_QNN_ASSERT(offsetof(QnnTensor1, encoding) == 20);
LV_QNN_ASSERT(offsetof(QnnTensor1, quant) == 24);
LV_QNN_ASSERT(offsetof(QnnTensor1, rank) == 40);
LV_QNN_ASSERT(offsetof(QnnTensor1, maxDimensions) == 48);
LV_QNN_ASSERT(offsetof(QnnTensor1, currentDimensions) == 56);
LV_QNN_ASSERT(offsetof(QnnTensor1, memType) == 64);
LV_QNN_ASSERT(offsetof(QnnTensor1, memory) == 72);
LV_QNN_ASSERT(sizeof(QnnTensor1) == 88);
LV_QNN_ASSERT(offsetof(QnnModelTensorWrapper1, tensor) == 8);
LV_QNN_ASSERT(sizeof(QnnModelTensorWrapper1) == 96);
LV_QNN_ASSERT(offsetof(QnnModelGraphInfo1, name) == 8);
LV_QNN_ASSERT(offsetof(QnnModelGraphInfo1, inputs) == 16);
LV_QNN_ASSERT(offsetof(QnnModelGraphInfo1, inputCount) == 24);
LV_QNN_ASSERT(offsetof(QnnModelGraphInfo1, outputs) == 32);
LV_QNN_ASSERT(offsetof(QnnModelGraphInfo1, outputCount) == 40);
LV_QNN_ASSERT(sizeof(QnnModelGraphInfo1) == 48);
LV_QNN_ASSERT(offsetof(QnnGraphConfigInfo1, config) == 8);
LV_QNN_ASSERT(sizeof(QnnGraphConfig1) == 8);
LV_QNN_ASSERT(offsetof(QnnBinaryGraphInfo1, inputs) == 24);
LV_QNN_ASSERT(offsetof(QnnBinaryGraphInfo1, outputs) == 40);
LV_QNN_ASSERT(offsetof(QnnContextBinaryInfo1, graphs) == 8);

#undef LV_QNN_ASSERT

#endif /* LV_VENDOR_QNN_H */

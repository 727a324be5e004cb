#ifndef LV_VENDOR_NEURON_H
#define LV_VENDOR_NEURON_H
/* MediaTek's Neuron runtime ("libneuron_runtime.7.so" and older) as this program calls it: the
 * records passed to it and the entry points of its three families, the first runtime interface
 * (NeuronRuntime_), the second (NeuronRuntimeV2_) and the DLA muxer (NeuronDLAMuxer_). The
 * library is never linked; the runtime table opens it at run time and resolves each name, so
 * these prototypes give the slots their types (and let a stand-in library that defines the
 * names check its signatures against them).
 *
 * Every entry point returns 0 on success. While inputs or outputs are counted by index, the
 * size queries return NEURON_NO_SUCH_INDEX for the first index past the last one. Handles
 * ("runtime", "muxer") belong to the caller and are freed by the family's _release. All
 * records are little-endian with the sizes and offsets asserted below. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#include <stdbool.h>
#endif

#define NEURON_NO_ERROR 0
#define NEURON_NO_SUCH_INDEX 4

/* Version as NeuronRuntime_getVersion fills it. */
typedef struct NeuronRuntimeVersion {
  uint8_t major;
  uint8_t minor;
  uint8_t patch;
} NeuronRuntimeVersion;

/* Creation options of NeuronRuntime_create (12 bytes). */
typedef struct NeuronCreateOptions {
  uint32_t device;        /* 0: 4, the accelerator */
  uint32_t coreOption;    /* 4: 1 */
  uint8_t cpuThreads;     /* 8: 0 */
  uint8_t keepInputLayout;  /* 9: the first option flag; the caller lays inputs out padded */
  uint8_t keepOutputLayout; /* 10: the second option flag; outputs stay padded */
  uint8_t reserved;       /* 11 */
} NeuronCreateOptions;

/* Quality-of-service record of the setQoSOption calls (40 bytes); bytes not named are zero. */
typedef struct NeuronQoSOptions {
  uint32_t preference;    /* 0: 0 performance-first, 1 power-first */
  uint32_t priority;      /* 4: 1 or 2 */
  uint8_t boost;          /* 8: 0 to 100 */
  uint8_t reserved0[3];
  uint16_t powerOffDelay; /* 12: 0 or 40 */
  uint8_t reserved1[2];
  int32_t profiledIndex;  /* 16: -1 for the second interface, else 0 */
  uint8_t reserved2[20];
} NeuronQoSOptions;

/* Completion callback of a fence record: called once with the record's address when the
 * caller has seen the fence signal. */
typedef void (*NeuronFenceCallback)(void* record);

/* Fence record of NeuronRuntime_inferenceFenced on a runtime of major version 4 (16 bytes). */
typedef struct NeuronFence4 {
  int64_t fd;                   /* 0: -1 until the runtime fills it */
  NeuronFenceCallback callback; /* 8 */
} NeuronFence4;

/* Fence record of NeuronRuntime_inferenceFenced on every other major version (24 bytes). */
typedef struct NeuronFence {
  uint64_t word;                /* 0: 0 */
  int64_t fd;                   /* 8 */
  NeuronFenceCallback callback; /* 16 */
} NeuronFence;

/* Fence record of NeuronDLAMuxer_inferenceFenced (32 bytes). */
typedef struct NeuronMuxerFence {
  uint64_t word0;               /* 0: 0 */
  int64_t fd;                   /* 8 */
  NeuronFenceCallback callback; /* 16 */
  uint64_t word1;               /* 24: 0 */
} NeuronMuxerFence;

/* Padded dimensions of an input or output, channel last: n, h, w, c. */
typedef struct NeuronDims {
  uint32_t dims[4];
} NeuronDims;

/* Input or output record of the second interface on a runtime of major version 7 (40 bytes). */
typedef struct NeuronIORecord {
  void* data;        /* 0 */
  uint64_t length;   /* 8: bytes */
  int32_t fd;        /* 16: -1 for ordinary memory */
  uint8_t zero[20];  /* 20 */
} NeuronIORecord;

/* The same record for every other major version (48 bytes). */
typedef struct NeuronIORecordLong {
  void* data;        /* 0 */
  uint64_t length;   /* 8 */
  int32_t fd;        /* 16 */
  int32_t word0;     /* 20: 0 */
  int32_t word1;     /* 24: 0 */
  uint8_t zero[20];  /* 28 */
} NeuronIORecordLong;

/* Request of NeuronRuntimeV2_run: arrays of NeuronIORecord or NeuronIORecordLong by major. */
typedef struct NeuronSyncRequest {
  const void* inputs;
  const void* outputs;
} NeuronSyncRequest;

/* Called by the runtime on a thread of its own once an enqueued job finished. */
typedef void (*NeuronJobDone)(uint64_t jobId, void* context);

/* Request of NeuronRuntimeV2_enqueue. */
typedef struct NeuronAsyncRequest {
  const void* inputs;
  const void* outputs;
  NeuronJobDone done;
  void* context;
} NeuronAsyncRequest;

/* Model description block of a packed model (272 bytes). A quantised output value q (8-bit
 * unsigned or 16-bit signed) of output i means (q - zeroPoints[i]) * scales[i]. */
typedef struct NeuronModelDescription {
  uint32_t keepInputLayout;  /* 0: first option flag */
  uint32_t keepOutputLayout; /* 4: second option flag */
  uint8_t reserved[72];      /* 8 */
  float scales[32];          /* 80 */
  float zeroPoints[16];      /* 208 */
} NeuronModelDescription;

/* Always looked up. The fence record is a NeuronFence4 on a runtime of major 4, else a
 * NeuronFence; the runtime fills its fd (readable once the work ended) and callback. */
int NeuronRuntime_getVersion(NeuronRuntimeVersion* version);
int NeuronRuntime_isFenceSupported(void* runtime, bool* supported);
int NeuronRuntime_inferenceFenced(void* runtime, void* fence);

/* First runtime interface (major 4 to 7). Indexes count from 0; sizes are bytes of the padded
 * layout. The fd of a buffer is -1 for ordinary memory, else its device buffer. */
int NeuronRuntime_create(const NeuronCreateOptions* options, void** runtime);
int NeuronRuntime_loadNetworkFromFile(void* runtime, const char* path);
int NeuronRuntime_loadNetworkFromBuffer(void* runtime, const void* buffer, size_t size);
int NeuronRuntime_setInput(void* runtime, uint64_t index, const void* buffer, size_t length,
                           int32_t fd);
int NeuronRuntime_setSingleInput(void* runtime, const void* buffer, size_t length, int32_t fd);
int NeuronRuntime_setOutput(void* runtime, uint64_t index, void* buffer, size_t length,
                            int32_t fd);
int NeuronRuntime_setSingleOutput(void* runtime, void* buffer, size_t length, int32_t fd);
int NeuronRuntime_setQoSOption(void* runtime, const NeuronQoSOptions* qos);
int NeuronRuntime_getInputSize(void* runtime, uint64_t index, size_t* size);
int NeuronRuntime_getSingleInputSize(void* runtime, size_t* size);
int NeuronRuntime_getOutputSize(void* runtime, uint64_t index, size_t* size);
int NeuronRuntime_getSingleOutputSize(void* runtime, size_t* size);
int NeuronRuntime_getProfiledQoSData(void* runtime, void** data, uint8_t* boost);
int NeuronRuntime_getInputPaddedDimensions(void* runtime, uint64_t index, NeuronDims* dims);
int NeuronRuntime_getOutputPaddedDimensions(void* runtime, uint64_t index, NeuronDims* dims);
int NeuronRuntime_inference(void* runtime);
void NeuronRuntime_release(void* runtime);

/* Second runtime interface (major 5 to 7). threads and backlog are passed as 1 and 2048. */
int NeuronRuntimeV2_create(const char* path, size_t threads, void** runtime, size_t backlog);
int NeuronRuntimeV2_create_with_options(const char* path, size_t threads, void** runtime,
                                        size_t backlog, const char* options);
int NeuronRuntimeV2_createFromBuffer(const void* buffer, size_t size, size_t threads,
                                     void** runtime, size_t backlog);
int NeuronRuntimeV2_createFromBuffer_with_options(const void* buffer, size_t size,
                                                  size_t threads, void** runtime,
                                                  size_t backlog, const char* options);
void NeuronRuntimeV2_release(void* runtime);
int NeuronRuntimeV2_enqueue(void* runtime, NeuronAsyncRequest request, uint64_t* jobId);
int NeuronRuntimeV2_run(void* runtime, NeuronSyncRequest request);
int NeuronRuntimeV2_getInputNumber(void* runtime, size_t* count);
int NeuronRuntimeV2_getOutputNumber(void* runtime, size_t* count);
int NeuronRuntimeV2_getInputSize(void* runtime, uint64_t index, size_t* size);
int NeuronRuntimeV2_getOutputSize(void* runtime, uint64_t index, size_t* size);
int NeuronRuntimeV2_getInputPaddedSize(void* runtime, uint64_t index, size_t* size);
int NeuronRuntimeV2_getInputPaddedDimensions(void* runtime, uint64_t index, NeuronDims* dims);
int NeuronRuntimeV2_getOutputPaddedSize(void* runtime, uint64_t index, size_t* size);
int NeuronRuntimeV2_getOutputPaddedDimensions(void* runtime, uint64_t index,
                                              NeuronDims* dims);
int NeuronRuntimeV2_setQoSOption(void* runtime, const NeuronQoSOptions* qos);
int NeuronRuntimeV2_getProfiledQoSData(void* runtime, void** data, uint8_t* boost);

/* DLA muxer (major 6 and 7): one package of several compiled networks, one selected at a
 * time. options is passed as null. */
int NeuronDLAMuxer_createWithOptions(const char* path, const void* options, void** muxer);
int NeuronDLAMuxer_getDLACount(void* muxer, size_t* count);
int NeuronDLAMuxer_getIndexByName(void* muxer, const char* name, size_t* index);
int NeuronDLAMuxer_inference(void* muxer);
int NeuronDLAMuxer_setStaticData(void* muxer, const void* data, size_t size);
int NeuronDLAMuxer_selectDLA(void* muxer, size_t index);
int NeuronDLAMuxer_getDLANameSize(void* muxer, size_t* size);
int NeuronDLAMuxer_getDLAName(void* muxer, char* name, size_t size);
int NeuronDLAMuxer_setInput(void* muxer, uint64_t index, const void* buffer, size_t length,
                            int32_t fd);
int NeuronDLAMuxer_setOffsetedInput(void* muxer, uint64_t index, const void* buffer,
                                    size_t length, int32_t fd, size_t offset);
int NeuronDLAMuxer_setOutput(void* muxer, uint64_t index, void* buffer, size_t length,
                             int32_t fd);
int NeuronDLAMuxer_setOffsetedOutput(void* muxer, uint64_t index, void* buffer, size_t length,
                                     int32_t fd, size_t offset);
int NeuronDLAMuxer_getMetadataInfo(void* muxer, const char* key, size_t* size);
int NeuronDLAMuxer_getMetadata(void* muxer, const char* key, char* data, size_t size);
int NeuronDLAMuxer_setQoSOption(void* muxer, const NeuronQoSOptions* qos);
int NeuronDLAMuxer_getProfiledQoSData(void* muxer, void** data, uint8_t* boost);
int NeuronDLAMuxer_getInputSize(void* muxer, uint64_t index, size_t* size);
int NeuronDLAMuxer_getInputRank(void* muxer, uint64_t index, uint32_t* rank);
int NeuronDLAMuxer_getInputPaddedSize(void* muxer, uint64_t index, size_t* size);
int NeuronDLAMuxer_getInputPaddedDimensions(void* muxer, uint64_t index, NeuronDims* dims);
int NeuronDLAMuxer_getOutputSize(void* muxer, uint64_t index, size_t* size);
int NeuronDLAMuxer_getOutputPaddedSize(void* muxer, uint64_t index, size_t* size);
int NeuronDLAMuxer_getOutputPaddedDimensions(void* muxer, uint64_t index, NeuronDims* dims);
void NeuronDLAMuxer_release(void* muxer);
int NeuronDLAMuxer_isFenceSupported(void* muxer, bool* supported);
int NeuronDLAMuxer_inferenceFenced(void* muxer, NeuronMuxerFence* fence);

#ifdef __cplusplus
}  /* extern "C" */

static_assert(sizeof(NeuronRuntimeVersion) == 3, "version record");
static_assert(sizeof(NeuronCreateOptions) == 12, "creation options");
static_assert(offsetof(NeuronCreateOptions, coreOption) == 4, "creation options");
static_assert(offsetof(NeuronCreateOptions, cpuThreads) == 8, "creation options");
static_assert(offsetof(NeuronCreateOptions, keepInputLayout) == 9, "creation options");
static_assert(offsetof(NeuronCreateOptions, keepOutputLayout) == 10, "creation options");
static_assert(sizeof(NeuronQoSOptions) == 40, "QoS record");
static_assert(offsetof(NeuronQoSOptions, priority) == 4, "QoS record");
static_assert(offsetof(NeuronQoSOptions, boost) == 8, "QoS record");
static_assert(offsetof(NeuronQoSOptions, powerOffDelay) == 12, "QoS record");
static_assert(offsetof(NeuronQoSOptions, profiledIndex) == 16, "QoS record");
static_assert(sizeof(NeuronFence4) == 16 && offsetof(NeuronFence4, callback) == 8,
              "version-4 fence record");
static_assert(sizeof(NeuronFence) == 24 && offsetof(NeuronFence, fd) == 8 &&
                  offsetof(NeuronFence, callback) == 16,
              "fence record");
static_assert(sizeof(NeuronMuxerFence) == 32 && offsetof(NeuronMuxerFence, fd) == 8 &&
                  offsetof(NeuronMuxerFence, callback) == 16,
              "muxer fence record");
static_assert(sizeof(NeuronDims) == 16, "padded dimensions");
static_assert(sizeof(NeuronIORecord) == 40 && offsetof(NeuronIORecord, length) == 8 &&
                  offsetof(NeuronIORecord, fd) == 16,
              "short I/O record");
static_assert(sizeof(NeuronIORecordLong) == 48 && offsetof(NeuronIORecordLong, fd) == 16 &&
                  offsetof(NeuronIORecordLong, word0) == 20 &&
                  offsetof(NeuronIORecordLong, word1) == 24,
              "long I/O record");
static_assert(sizeof(NeuronModelDescription) == 272, "description block");
static_assert(offsetof(NeuronModelDescription, keepOutputLayout) == 4, "description block");
static_assert(offsetof(NeuronModelDescription, scales) == 80, "description block");
static_assert(offsetof(NeuronModelDescription, zeroPoints) == 208, "description block");
#endif

/* Every name declared above, in the order of the runtime table (the table's one unresolved
 * slot between NeuronRuntimeV2_getOutputNumber and NeuronRuntimeV2_getInputSize is not a
 * name): X(name). */
#define LV_NEURON_ALWAYS_ENTRIES(X) \
  X(NeuronRuntime_getVersion)       \
  X(NeuronRuntime_isFenceSupported) \
  X(NeuronRuntime_inferenceFenced)

#define LV_NEURON_FIRST_ENTRIES(X)             \
  X(NeuronRuntime_create)                      \
  X(NeuronRuntime_loadNetworkFromFile)         \
  X(NeuronRuntime_loadNetworkFromBuffer)       \
  X(NeuronRuntime_setInput)                    \
  X(NeuronRuntime_setSingleInput)              \
  X(NeuronRuntime_setOutput)                   \
  X(NeuronRuntime_setSingleOutput)             \
  X(NeuronRuntime_setQoSOption)                \
  X(NeuronRuntime_getInputSize)                \
  X(NeuronRuntime_getSingleInputSize)          \
  X(NeuronRuntime_getOutputSize)               \
  X(NeuronRuntime_getSingleOutputSize)         \
  X(NeuronRuntime_getProfiledQoSData)          \
  X(NeuronRuntime_getInputPaddedDimensions)    \
  X(NeuronRuntime_getOutputPaddedDimensions)   \
  X(NeuronRuntime_inference)                   \
  X(NeuronRuntime_release)

#define LV_NEURON_SECOND_ENTRIES_A(X)                  \
  X(NeuronRuntimeV2_create)                            \
  X(NeuronRuntimeV2_create_with_options)               \
  X(NeuronRuntimeV2_createFromBuffer)                  \
  X(NeuronRuntimeV2_createFromBuffer_with_options)     \
  X(NeuronRuntimeV2_release)                           \
  X(NeuronRuntimeV2_enqueue)                           \
  X(NeuronRuntimeV2_run)                               \
  X(NeuronRuntimeV2_getInputNumber)                    \
  X(NeuronRuntimeV2_getOutputNumber)

#define LV_NEURON_SECOND_ENTRIES_B(X)               \
  X(NeuronRuntimeV2_getInputSize)                   \
  X(NeuronRuntimeV2_getOutputSize)                  \
  X(NeuronRuntimeV2_getInputPaddedSize)             \
  X(NeuronRuntimeV2_getInputPaddedDimensions)       \
  X(NeuronRuntimeV2_getOutputPaddedSize)            \
  X(NeuronRuntimeV2_getOutputPaddedDimensions)      \
  X(NeuronRuntimeV2_setQoSOption)                   \
  X(NeuronRuntimeV2_getProfiledQoSData)

#define LV_NEURON_MUXER_ENTRIES(X)                 \
  X(NeuronDLAMuxer_createWithOptions)              \
  X(NeuronDLAMuxer_getDLACount)                    \
  X(NeuronDLAMuxer_getIndexByName)                 \
  X(NeuronDLAMuxer_inference)                      \
  X(NeuronDLAMuxer_setStaticData)                  \
  X(NeuronDLAMuxer_selectDLA)                      \
  X(NeuronDLAMuxer_getDLANameSize)                 \
  X(NeuronDLAMuxer_getDLAName)                     \
  X(NeuronDLAMuxer_setInput)                       \
  X(NeuronDLAMuxer_setOffsetedInput)               \
  X(NeuronDLAMuxer_setOutput)                      \
  X(NeuronDLAMuxer_setOffsetedOutput)              \
  X(NeuronDLAMuxer_getMetadataInfo)                \
  X(NeuronDLAMuxer_getMetadata)                    \
  X(NeuronDLAMuxer_setQoSOption)                   \
  X(NeuronDLAMuxer_getProfiledQoSData)             \
  X(NeuronDLAMuxer_getInputSize)                   \
  X(NeuronDLAMuxer_getInputRank)                   \
  X(NeuronDLAMuxer_getInputPaddedSize)             \
  X(NeuronDLAMuxer_getInputPaddedDimensions)       \
  X(NeuronDLAMuxer_getOutputSize)                  \
  X(NeuronDLAMuxer_getOutputPaddedSize)            \
  X(NeuronDLAMuxer_getOutputPaddedDimensions)      \
  X(NeuronDLAMuxer_release)                        \
  X(NeuronDLAMuxer_isFenceSupported)               \
  X(NeuronDLAMuxer_inferenceFenced)

#define LV_NEURON_DECLARED_ENTRIES(X) \
  LV_NEURON_ALWAYS_ENTRIES(X)         \
  LV_NEURON_FIRST_ENTRIES(X)          \
  LV_NEURON_SECOND_ENTRIES_A(X)       \
  LV_NEURON_SECOND_ENTRIES_B(X)       \
  LV_NEURON_MUXER_ENTRIES(X)

#endif /* LV_VENDOR_NEURON_H */

#ifndef LV_NEURON_STANDIN_CONTROL_H
#define LV_NEURON_STANDIN_CONTROL_H
/* The Neuron stand-in runtime's own test control, beside the common one
 * (lv_platform/StandInRuntime.h, whose setVersion sets what NeuronRuntime_getVersion reports
 * and whose failEntry makes any Neuron entry answer a status). Tests reach it with dlsym on
 * the library's handle. */

#include <stddef.h>
#include <stdint.h>

#include "lv_vendor/Neuron.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LV_NEURON_STANDIN_CONTROL_ENTRY "LvNeuronStandIn_Control"

/* What the fence of a fenced inference does. */
#define LV_NEURON_FENCE_SIGNALS 0 /* readable once the work has ended */
#define LV_NEURON_FENCE_NEVER 1   /* the work runs, the fence never becomes readable */
#define LV_NEURON_FENCE_ERROR 2   /* the fence reports an error (POLLERR) at once */

/* The buffer last handed to setInput or setOutput for one index, by any runtime handle. */
typedef struct LvNeuronStandInSet {
  const void* data;
  size_t length;
  int32_t fd;
  int32_t mapped; /* 1 when the fd was mapped and is read or written in place of data */
} LvNeuronStandInSet;

/* Arguments of a successful NeuronRuntimeV2_create (fromBuffer 0) or createFromBuffer (1). */
typedef struct LvNeuronStandInSecondCreate {
  size_t threads;
  size_t backlog;
  int32_t fromBuffer;
} LvNeuronStandInSecondCreate;

typedef struct LvNeuronStandInControl {
  uint32_t size; /* sizeof(LvNeuronStandInControl) of the library's build */
  void (*setFenceMode)(int32_t mode);
  /* The options of every successful NeuronRuntime_create, in call order. */
  size_t (*createCount)(void);
  int32_t (*createOptions)(size_t index, NeuronCreateOptions* out); /* 0, or -1 past the end */
  /* Every QoS record received, in call order. */
  size_t (*qosCount)(void);
  int32_t (*qos)(size_t index, NeuronQoSOptions* out); /* 0, or -1 past the end */
  /* Calls of the completion callback the fenced inference put into fence records. */
  uint64_t (*fenceCallbackCount)(void);
  /* The record address the callback was last called with (null before). */
  const void* (*lastFenceCallbackRecord)(void);
  int32_t (*lastSet)(int32_t isOutput, uint32_t index, LvNeuronStandInSet* out); /* 0 or -1 */
  /* Fence mode "signals", no records. */
  void (*reset)(void);
  /* The second interface: every successful creation's arguments, in call order. */
  size_t (*secondCreateCount)(void);
  int32_t (*secondCreate)(size_t index, LvNeuronStandInSecondCreate* out); /* 0 or -1 */
  /* Completion functions called by enqueued jobs, and how many of those calls ran on the
   * thread that enqueued the job (the runtime calls them from a thread of its own). */
  uint64_t (*completionCount)(void);
  uint64_t (*completionsOnCallerThread)(void);
  /* Bytes per input or output record the last run or enqueue read: 40 when the library
   * reports major 7, else 48 (0 before). Its records' buffers show in lastSet. */
  uint32_t (*lastRecordSize)(void);
} LvNeuronStandInControl;

typedef const LvNeuronStandInControl* (*LvNeuronStandInControlEntry)(void);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* LV_NEURON_STANDIN_CONTROL_H */

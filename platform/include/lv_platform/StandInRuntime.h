#ifndef LV_PLATFORM_STANDIN_RUNTIME_H
#define LV_PLATFORM_STANDIN_RUNTIME_H
/* The test control of a stand-in vendor runtime. Every stand-in library exports one entry,
 * LvStandInRuntime_Control, that returns its control table; tests reach it with dlsym on the
 * library's handle (the library's own state, never an environment variable). Entries are
 * named by the vendor entry point they steer, e.g. "Snpe_SNPE_ExecuteUserBuffers". */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LV_STANDIN_CONTROL_ENTRY "LvStandInRuntime_Control"

/* A buffer handed to the runtime's last execution: the tensor's name and the caller's memory. */
typedef struct LvStandInBoundBuffer {
  const char* name; /* valid until the next execution or reset */
  const void* data;
  size_t size;
  int32_t isOutput;
} LvStandInBoundBuffer;

typedef struct LvStandInControl {
  uint32_t size; /* sizeof(LvStandInControl) of the library's build */
  /* The version the library reports from now on, in place of its own; a null build keeps it. */
  void (*setVersion)(int32_t major, int32_t minor, int32_t teeny, const char* build);
  /* From the (skipCalls + 1)-th call of the entry on, it answers result without doing its
   * work (a handle-returning entry answers null for any result). */
  void (*failEntry)(const char* entry, int64_t result, uint32_t skipCalls);
  /* Every execution first waits this many milliseconds. */
  void (*setExecutionDelayMs)(uint32_t ms);
  /* Calls of the entry since the library was loaded or reset. */
  uint64_t (*callCount)(const char* entry);
  /* Buffers of the last execution, inputs then outputs in their maps' order. */
  size_t (*boundCount)(void);
  int32_t (*bound)(size_t index, LvStandInBoundBuffer* out); /* 0, or -1 past the end */
  /* Own version, no failing entry, no delay, counts and bound buffers cleared. */
  void (*reset)(void);
} LvStandInControl;

typedef const LvStandInControl* (*LvStandInControlEntry)(void);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* LV_PLATFORM_STANDIN_RUNTIME_H */

#pragma once
// What the first-generation probe model library was handed, read by the session tests through
// LvCompose1Probe_Record.

#include <stdint.h>

struct LvCompose1Probe {
  int32_t composeCalls;
  int32_t hadBackendLibrary;  // a non-null backend library handle
  int32_t hadContext;
  uint32_t configCount;       // the count argument
  uint32_t configEntries;     // entries before the list's null
  int32_t firstHasName;       // the first entry names a graph
  uint32_t firstOption;
  uint32_t firstValue;
  int32_t debug;
  int32_t freeCalls;
  uint32_t freeGraphCount;
  // The stand-in's state when the graph list was freed: live contexts, and 1 while the
  // backend is initialised.
  int32_t liveContextsAtFree;
  int32_t backendInitializedAtFree;
};

typedef const LvCompose1Probe* (*LvCompose1ProbeRecordFn)(void);

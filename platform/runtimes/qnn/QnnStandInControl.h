#ifndef LV_QNN_STANDIN_CONTROL_H
#define LV_QNN_STANDIN_CONTROL_H
/* The QNN stand-in's own test control, beside the common one (lv_platform/StandInRuntime.h):
 * what the common table cannot say about a QNN library. Tests reach it with dlsym on the
 * library's handle under LV_QNN_STANDIN_CONTROL_ENTRY. QnnStandIn.cpp documents the steering. */

#include <stddef.h>
#include <stdint.h>

#include <lv_vendor/Qnn.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LV_QNN_STANDIN_CONTROL_ENTRY "LvQnnStandIn_Control"
/* The private entry test model libraries compose their graphs through. */
#define LV_QNN_STANDIN_COMPOSE_ENTRY "LvQnnStandIn_ComposeGraph"

/* The private entry first-generation test model libraries compose their graphs through. */
#define LV_QNN_STANDIN_COMPOSE1_ENTRY "LvQnnStandIn_ComposeGraph1"

/* Trap numbers: a core function-record entry records its entry number (0 to 55), a system
 * record entry 100 plus its entry number. */
#define LV_QNN_STANDIN_SYSTEM_TRAP_BASE 100u

/* The last successful memory registration, as the descriptor gave it. */
typedef struct LvQnnStandInRegistration {
  uint32_t rank;
  uint32_t dims[8];
  uint32_t dataType;
  uint32_t memType;
  int32_t fd;
  uint64_t mappedBytes; /* the file's size, mapped whole */
} LvQnnStandInRegistration;

/* One power vote sent through the performance infrastructure. */
typedef struct LvQnnStandInVote {
  uint32_t powerConfigId; /* the id the vote was sent for */
  QnnHtpPowerConfig config;
} LvQnnStandInVote;

/* What the last call of the private compose entry was handed. */
typedef struct LvQnnStandInCompose {
  uint32_t recordBytes;  /* the size the model library was built for */
  int32_t recordMatches; /* 1 when those bytes equal the provider's record */
  int32_t result;        /* what the entry answered */
} LvQnnStandInCompose;

/* One graph set-configuration call, refused ones included, as its list gave it. */
typedef struct LvQnnStandInGraphConfig {
  int32_t liveGraph;     /* 1 when the handle was one of this library's graphs */
  uint32_t configCount;  /* records before the null entry */
  uint32_t option;       /* the first record's option */
  uint32_t customOption; /* a custom first record's HTP option */
  uint64_t customValue;  /* and its value */
} LvQnnStandInGraphConfig;

/* The configuration list of one context-from-binary call (positions 12 and 53). */
typedef struct LvQnnStandInContextConfig {
  uint32_t position;    /* 12 or 53 */
  uint32_t configCount; /* records before the null entry; 0 for a null list */
  uint32_t option;      /* the first record's option */
  uint32_t value;       /* its 32-bit value */
  int32_t hasSignal;    /* 1 when a signal was passed */
} LvQnnStandInContextConfig;

/* The configuration list the last first-generation backend initialisation received. */
typedef struct LvQnnStandInBackendInit1 {
  uint32_t configCount;  /* records before the null entry */
  uint32_t option;       /* the first record's option */
  int32_t hasCustom;     /* 1 when the first record is custom with a record */
  uint32_t customOption; /* its HTP option */
  uint32_t customValue;  /* its one-byte value */
} LvQnnStandInBackendInit1;

/* One setting a first-generation power or memory list carried, in the order received. */
typedef struct LvQnnStandInSetting1 {
  uint32_t call;          /* 1 for the first list received since reset, then 2, ... */
  uint32_t memory;        /* 0 a power list, 1 a memory list */
  uint32_t powerConfigId; /* the id a power list was sent for; 0 for memory lists */
  uint32_t option;
  uint32_t value;
} LvQnnStandInSetting1;

typedef struct LvQnnStandInControl {
  uint32_t size; /* sizeof(LvQnnStandInControl) of the library's build */
  /* Calls that reached the role of a table position (0 to 57) since load or reset. */
  uint64_t (*positionCount)(uint32_t position);
  /* Trap calls in the order they came. */
  size_t (*trapCount)(void);
  int32_t (*trap)(size_t index, uint32_t* number); /* 0, or -1 past the end */
  /* Power votes in the order they came. */
  size_t (*voteCount)(void);
  int32_t (*vote)(size_t index, LvQnnStandInVote* out);
  /* Successful registrations since reset, the last one, and handles still registered. */
  uint64_t (*registrationCount)(void);
  int32_t (*lastRegistration)(LvQnnStandInRegistration* out); /* -1 when none */
  uint32_t (*liveMemHandles)(void);
  /* Protection domain of the last device created: -1 none yet, 0 unsigned, 1 signed. */
  int32_t (*lastDeviceDomain)(void);
  /* Version of the context-binary information the system interface fills (1 at start). */
  void (*setBinaryInfoVersion)(uint32_t version);
  /* The function record the provider hands out for the version now reported. */
  uint32_t (*functionRecordBytes)(void);
  const void* (*functionRecord)(void);
  int32_t (*lastCompose)(LvQnnStandInCompose* out); /* -1 when the entry was never called */
  /* Contexts, graphs' owners, that are alive. */
  uint32_t (*liveContexts)(void);
  /* What the library last refused, in words ("" when nothing yet). */
  const char* (*lastError)(void);
  /* Own protection-domain record, binary-information version, no records; with the common
   * table's reset, the library is as loaded. */
  void (*reset)(void);
  /* The first generation: calls that reached the role of a table position (0 to 34), the
   * last backend initialisation's list (-1 when none yet), and whether the backend is
   * initialised now. */
  uint64_t (*positionCount1)(uint32_t position);
  int32_t (*lastBackendInit1)(LvQnnStandInBackendInit1* out);
  int32_t (*backendInitialized1)(void);
  /* The first generation's performance settings since reset: how many, and one by index
   * (0, or -1 past the end). */
  size_t (*settingCount1)(void);
  int32_t (*setting1)(size_t index, LvQnnStandInSetting1* out);
  /* Graph set-configuration calls and context-from-binary lists since reset, in the order
   * they came (0, or -1 past the end). */
  size_t (*graphConfigCount)(void);
  int32_t (*graphConfig)(size_t index, LvQnnStandInGraphConfig* out);
  size_t (*contextConfigCount)(void);
  int32_t (*contextConfig)(size_t index, LvQnnStandInContextConfig* out);
  /* Signals alive, and the time-out (microseconds) the last created one was given, 0 when
   * none was given or none was created since reset. */
  uint32_t (*liveSignals)(void);
  uint64_t (*lastSignalTimeoutUs)(void);
} LvQnnStandInControl;

typedef const LvQnnStandInControl* (*LvQnnStandInControlEntry)(void);

/* The first generation's compose: the graphs of one of our context binaries into a context
 * made by the first generation's context-create role, unfinalised, their handles in binary
 * order. 0, or non-zero for a bad context, a bad binary or more graphs than graphCapacity. */
typedef QnnErrorCode (*LvQnnStandInComposeGraph1Fn)(QnnContextHandle context, const void* binary,
                                                    uint64_t binarySize, QnnGraphHandle* graphs,
                                                    uint32_t graphCapacity, uint32_t* graphCount);

/* Composes the graphs of one of our context binaries into a context made by the
 * context-create role, unfinalised, and hands out their handles in binary order. record and
 * recordBytes are the function record the model library received; tensorRecordBytes receives
 * the stride of tensor arrays for the reported core version (120, or 144 from 2.14 on).
 * Returns 0, or non-zero for a bad context, a record that is not the provider's, a bad
 * binary or more graphs than graphCapacity. */
typedef QnnErrorCode (*LvQnnStandInComposeGraphFn)(QnnContextHandle context, const void* record,
                                                   uint32_t recordBytes, const void* binary,
                                                   uint64_t binarySize, QnnGraphHandle* graphs,
                                                   uint32_t graphCapacity, uint32_t* graphCount,
                                                   uint32_t* tensorRecordBytes);

#ifdef __cplusplus
}
#endif

#endif /* LV_QNN_STANDIN_CONTROL_H */

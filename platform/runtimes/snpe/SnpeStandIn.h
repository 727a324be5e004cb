#ifndef LV_SNPE_STANDIN_H
#define LV_SNPE_STANDIN_H
/* What the SNPE stand-in library exports beside the SNPE entry points and its control entry
 * (lv_platform/StandInRuntime.h): the input values of its last execution, for tests that need
 * to see what a network was fed. Reached with dlsym, like the control entry. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LV_SNPE_STANDIN_LAST_INPUT_ENTRY "LvSnpeStandIn_LastInput"

/* The floats the last Snpe_SNPE_ExecuteUserBuffers of any network read from input `name`,
 * dequantised with the encoding its user buffer had at that moment, and that encoding; valid
 * until the next execution. 0, or -1 when no execution has fed an input of that name. */
typedef int32_t (*LvSnpeStandInLastInputFn)(const char* name, const float** values,
                                             size_t* count, uint64_t* stepExactly0,
                                             float* quantizedStepSize);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* LV_SNPE_STANDIN_H */

#pragma once

#include "Lucernova/Export.h"

namespace Lucernova {

// Log thresholds of SetLogLevel. Values outside 0..6 switch logging off.
enum LUCERNOVA_EXPORT LogLevel : int {
  LOG_LEVEL_ALL = 0,  // the same as LOG_LEVEL_VERBOSE
  LOG_LEVEL_VERBOSE = 1,
  LOG_LEVEL_DEBUG = 2,
  LOG_LEVEL_INFO = 3,
  LOG_LEVEL_WARN = 4,
  LOG_LEVEL_ERROR = 5,
  LOG_LEVEL_FATAL = 6,
  LOG_LEVEL_OFF = 7,
};

// Sets the threshold below which messages are dropped; may raise it as well as lower it.
// Any thread, any time.
LUCERNOVA_EXPORT void SetLogLevel(LogLevel level);

// The local date and time of the build, "YYYY-MM-DDTHH:MM:SS"; the same pointer on every call.
LUCERNOVA_EXPORT const char* GetVersion();

// The build information in scrambled form, as "\xNN" groups; the same pointer on every call.
LUCERNOVA_EXPORT const char* GetPrivateVersion();

// Names the resources directory, with its trailing "/", and loads the debug configuration
// from it. Only the first call that completes has an effect; later calls return at once,
// whatever directory they name. An exception of the loading reaches the caller and leaves
// the set-up to be run again by the next call. A null `path` does nothing.
LUCERNOVA_EXPORT void SetSetGlobalResourcesPath(const char* path);

}  // namespace Lucernova

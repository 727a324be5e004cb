/*
 * Names the calling thread by handing the string to the core helper.
 */
#include "face/thread/ThreadPool.h"

#include "core/AsyncUtils.h"

namespace LVAI {

void setThreadName(const std::string& name) {
  LVCore::SetCurrentThreadName(name);
}

}  // namespace LVAI

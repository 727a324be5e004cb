/*
 * Logs the begin of a call from the constructor and its end from the destructor, so a local record
 * covers every return and exception.
 */
#include "config/LifeCycleAutoPrint.h"

#include <pthread.h>

#include <sstream>

#include "config/DebugConfig.h"
#include "config/log/Log.h"

namespace LVCore {

namespace {

bool LifeCycleLogOn() { return DebugConfig::GetInstance().EnableLifeCycleLog; }

// pthread_self as decimal text.
std::string CurrentThreadText() {
  std::ostringstream text;
  text << pthread_self();
  return text.str();
}

}  // namespace

LifeCycleAutoPrint::LifeCycleAutoPrint(const void* instance, const char* function,
                                       const std::string& extra)
    : m_pInstance(instance), m_pFunction(function != nullptr ? function : "") {
  if (!LifeCycleLogOn()) return;
  // The level stays lowered after the record ends; the destructor does not restore it.
  if (g_nLogLevel.load() > kLogError) LogFacade::GetInstance().SetLevel(kLogError);
  LV_LOGE(LV_TAG_SDK, "LifeCycleAutoPrint ThreadID[%s] Instance[%p] : %s begin %s",
          CurrentThreadText().c_str(), m_pInstance, m_pFunction, extra.c_str());
}

LifeCycleAutoPrint::~LifeCycleAutoPrint() {
  // The switch is read again here, so flipping it during a call leaves one line without its
  // partner.
  if (!LifeCycleLogOn()) return;
  LV_LOGE(LV_TAG_SDK, "LifeCycleAutoPrint ThreadID[%s] Instance[%p] : %s end",
          CurrentThreadText().c_str(), m_pInstance, m_pFunction);
}

}  // namespace LVCore

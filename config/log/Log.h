#pragma once
// The call-site rule of every log statement: below the threshold a message costs one
// atomic load and its arguments are not evaluated; otherwise it goes through the logger
// when file logging is on, or straight to the Android log at priority level + 2.
//
//   LV_LOGE("ServiceEngine", "[%s][%d] program %d failed", __FUNCTION__, __LINE__, id);

#include <android/log.h>

#include "config/log/LogFacade.h"

#define LV_LOG_AT(level, tag, ...)                                                         \
  do {                                                                                     \
    if (::LVCore::g_nLogLevel.load() <= (level)) {                                         \
      if (::LVCore::g_bFileLogOn.load()) {                                                 \
        ::LVCore::LogFacade::GetInstance().Log((tag), (level), "FILE", __LINE__, "FUNCTION", \
                                               __VA_ARGS__);                               \
      } else {                                                                             \
        __android_log_print((level) + 2, (tag), __VA_ARGS__);                              \
      }                                                                                    \
    }                                                                                      \
  } while (0)

#define LV_LOGV(tag, ...) LV_LOG_AT(::LVCore::kLogVerbose, tag, __VA_ARGS__)
#define LV_LOGD(tag, ...) LV_LOG_AT(::LVCore::kLogDebug, tag, __VA_ARGS__)
#define LV_LOGI(tag, ...) LV_LOG_AT(::LVCore::kLogInfo, tag, __VA_ARGS__)
#define LV_LOGW(tag, ...) LV_LOG_AT(::LVCore::kLogWarn, tag, __VA_ARGS__)
#define LV_LOGE(tag, ...) LV_LOG_AT(::LVCore::kLogError, tag, __VA_ARGS__)
#define LV_LOGF(tag, ...) LV_LOG_AT(::LVCore::kLogFatal, tag, __VA_ARGS__)

// The component tags.
#define LV_TAG_SDK "LucernovaSDK"
#define LV_TAG_SERVICE "ServiceEngine"
#define LV_TAG_EFFECT "EffectEngine"

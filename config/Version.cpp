#include "Lucernova/Version.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "LvBuildInfo.h"
#include "Lucernova/TimeUtils.h"
#include "config/DebugConfig.h"
#include "config/log/Log.h"

namespace Lucernova {

namespace {

constexpr char kVersionText[] = LV_BUILD_TIME;
static_assert(sizeof(kVersionText) == 20, "the version text is an ISO 8601 local time");

// The scramble key, stored reversed.
constexpr char kStoredKey[] = LV_KEY_STORED;
static_assert(sizeof(kStoredKey) == 9, "the scramble key has 8 digits");

// Holds the scrambled build information once it has been asked for.
std::vector<char> g_privateVersion;
std::once_flag g_privateVersionOnce;

std::mutex g_setupMutex;
std::atomic<bool> g_bSetupDone{false};

std::string BuildInformationText() {
  std::string text;
  const char* const fields[][2] = {
      {"GIT_VERSION", LV_GIT_VERSION},   {"GIT_BRANCH", LV_GIT_BRANCH},
      {"GIT_HEAD", LV_GIT_HEAD},         {"BUILD_TIMEZ", LV_BUILD_TIMEZ},
      {"BUILD_TIME", LV_BUILD_TIME},     {"COMPILE_INFO", LV_COMPILE_INFO},
      {"TOOLCHAIN_INFO", LV_TOOLCHAIN_INFO},
  };
  for (const auto& field : fields) {
    text += field[0];
    text += ':';
    text += field[1];
    text += ',';
  }
  return text;
}

void BuildPrivateVersion() {
  const std::string text = BuildInformationText();
  std::string key(kStoredKey);
  std::reverse(key.begin(), key.end());
  std::string scrambled;
  scrambled.reserve(text.size() * 4);
  char group[5];
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto mask = static_cast<unsigned char>(~static_cast<unsigned char>(key[i % 8]));
    const auto byte = static_cast<unsigned char>(static_cast<unsigned char>(text[i]) ^ mask);
    std::snprintf(group, sizeof(group), "\\x%02x", static_cast<unsigned>(byte));
    scrambled += group;
  }
  g_privateVersion.assign(scrambled.begin(), scrambled.end());
  g_privateVersion.push_back('\0');
}

}  // namespace

void SetLogLevel(LogLevel level) {
  LVCore::LogFacade::GetInstance().SetLevel(
      LVCore::LoggerLevelFromLogLevel(static_cast<int>(level)));
}

const char* GetVersion() { return kVersionText; }

const char* GetPrivateVersion() {
  std::call_once(g_privateVersionOnce, BuildPrivateVersion);
  return g_privateVersion.data();
}

void SetSetGlobalResourcesPath(const char* path) {
  if (g_bSetupDone.load(std::memory_order_acquire)) return;
  if (path == nullptr) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] the resources path is null", __FUNCTION__, __LINE__);
    return;
  }
  // A concurrent first caller waits here; an exception leaves the flag unset for a retry.
  std::lock_guard<std::mutex> lock(g_setupMutex);
  if (g_bSetupDone.load(std::memory_order_relaxed)) return;
  const std::string resourcesPath(path);
  LVCore::DebugConfig::GetInstance().LoadParamDebugJson(resourcesPath);
  init_trace();
  g_bSetupDone.store(true, std::memory_order_release);
}

}  // namespace Lucernova

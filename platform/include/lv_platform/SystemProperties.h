#pragma once
// Test seam of the system-property stand-in. The table is seeded once from the
// environment variable LV_SYSTEM_PROPERTIES ("key=value;key=value").

#include <string>

namespace lv_platform {

void SetSystemProperty(const std::string& key, const std::string& value);
void ClearSystemProperty(const std::string& key);
// Drops every entry, including the seeded ones.
void ClearSystemProperties();

}  // namespace lv_platform

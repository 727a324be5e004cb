#include "Lucernova/Version.h"

namespace Lucernova {

namespace {
constexpr char kVersionText[] = LV_BUILD_TIME;
static_assert(sizeof(kVersionText) == 20, "the version text is an ISO 8601 local time");
}  // namespace

const char* GetVersion() { return kVersionText; }

}  // namespace Lucernova

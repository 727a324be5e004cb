#pragma once
// The face-analysis thread pool and the naming of its threads.

#include <string>

namespace LVAI {

// Names the calling thread; a name longer than 15 characters keeps its last 15.
void setThreadName(const std::string& name);

}  // namespace LVAI

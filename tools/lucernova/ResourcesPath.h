// Where `lucernova beautify` reads the shipped resources when no --resources is given.
#pragma once

#include <string>

namespace lucernova_tool {

// The installed layout first: <prefix>/bin/lucernova reads <prefix>/share/lucernova/resources,
// found from the tool's own place, so an installed tree can move. A tool in its build tree
// has no such folder beside it and reads the folder named by the one-line file its build
// wrote next to it (the source tree's resources/); that file is never installed. When
// neither is there, the installed path, so that the error names where it looked.
std::string DefaultResourcesPath();

}  // namespace lucernova_tool

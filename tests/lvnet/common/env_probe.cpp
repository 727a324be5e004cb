// Drives environment path lists in a fresh process (the table of applied texts is
// process-wide). Each argument is one step:
//   "set:NAME=VALUE"          setenv before any list reads it
//   "long:NAME=C*N"           setenv NAME to N copies of the character C
//   "list:NAME[:TEXT]..."     a list for NAME, each TEXT prepended in turn, then applied
//   "fill:PREFIX:N"           lists for PREFIX0 .. PREFIX<N-1>, each prepending "v", applied
//   "get:NAME"                prints "NAME=<value>" or "NAME unset"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lvnet/backends/common/EnvPathList.h"

namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t begin = 0;
  for (size_t end; (end = text.find(separator, begin)) != std::string::npos; begin = end + 1) {
    parts.push_back(text.substr(begin, end - begin));
  }
  parts.push_back(text.substr(begin));
  return parts;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string step = argv[i];
    const size_t colon = step.find(':');
    const std::string verb = step.substr(0, colon);
    const std::string rest = colon == std::string::npos ? "" : step.substr(colon + 1);
    if (verb == "set" || verb == "long") {
      const size_t eq = rest.find('=');
      std::string value = rest.substr(eq + 1);
      if (verb == "long") value = std::string(std::stoul(value.substr(2)), value[0]);
      setenv(rest.substr(0, eq).c_str(), value.c_str(), 1);
    } else if (verb == "list") {
      const std::vector<std::string> parts = Split(rest, ':');
      LVNet::EnvPathList list(parts[0].c_str());
      for (size_t p = 1; p < parts.size(); ++p) list.prepend(parts[p].c_str());
      list.apply();
    } else if (verb == "fill") {
      const std::vector<std::string> parts = Split(rest, ':');
      for (int n = 0, count = std::stoi(parts[1]); n < count; ++n) {
        LVNet::EnvPathList((parts[0] + std::to_string(n)).c_str()).prepend("v").apply();
      }
    } else if (verb == "get") {
      const char* value = std::getenv(rest.c_str());
      if (value == nullptr) {
        std::printf("%s unset\n", rest.c_str());
      } else {
        std::printf("%s=%s\n", rest.c_str(), value);
      }
    } else {
      std::fprintf(stderr, "unknown step %s\n", step.c_str());
      return 2;
    }
  }
  return 0;
}

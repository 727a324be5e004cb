// Runs CPU-control calls named on the command line in a fresh process (the CPU tables
// are read once per process) and prints, per call, one line:
//   "<call> -> <return> mode=<get_cpu_powersave()> cpus=<affinity of this thread>"
// Calls: "enable:<mask>" for set_cpu_enable, "powersave:<mode>" for set_cpu_powersave.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Lucernova/TimeUtils.h"
#include "support/CpuNumbering.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    int ret = 0;
    if (std::strncmp(arg, "enable:", 7) == 0) {
      ret = Lucernova::set_cpu_enable(static_cast<unsigned char>(std::atoi(arg + 7)));
    } else if (std::strncmp(arg, "powersave:", 10) == 0) {
      ret = Lucernova::set_cpu_powersave(std::atoi(arg + 10));
    } else {
      std::fprintf(stderr, "unknown call %s\n", arg);
      return 2;
    }
    std::printf("%s -> %d mode=%d cpus=%s\n", arg, ret, Lucernova::get_cpu_powersave(),
                lvtest::ThreadAffinityText().c_str());
    std::fflush(stdout);
  }
  return 0;
}

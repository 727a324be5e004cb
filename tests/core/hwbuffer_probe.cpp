// Runs hardware-buffer allocations named on the command line in a fresh process (the SoC
// model is read once per process) and prints, per allocation, one line:
//   "<call> -> buffer=<0|1> format=0x<requested format> usage=0x<requested usage>"
// Calls: "create:<texture type>" allocates 64 x 64; "soc:<model>" sets "ro.soc.model".

#include <android/hardware_buffer.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/HardwareBufferUtils.h"
#include "lv_platform/HardwareBufferTest.h"
#include "lv_platform/SystemProperties.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strncmp(arg, "soc:", 4) == 0) {
      lv_platform::SetSystemProperty("ro.soc.model", arg + 4);
      continue;
    }
    if (std::strncmp(arg, "create:", 7) != 0) {
      std::fprintf(stderr, "unknown call %s\n", arg);
      return 2;
    }
    const LVCore::HardwareBufferInfo info = LVCore::createAHardwareBuffer(std::atoi(arg + 7), 64, 64);
    AHardwareBuffer_Desc request{};
    lv_platform::LastHardwareBufferAllocateRequest(&request);
    std::printf("%s -> buffer=%d format=0x%x usage=0x%llx\n", arg, info.buffer != nullptr ? 1 : 0,
                request.format, static_cast<unsigned long long>(request.usage));
    std::fflush(stdout);
    AHardwareBuffer_release(info.buffer);
  }
  return 0;
}

// lucernova: the library's command-line tool.
//
//   lucernova version     prints the library version

#include <Lucernova/Lucernova.h>

#include <cstdio>
#include <cstring>

namespace {

int Usage(FILE* out) {
  std::fprintf(out,
               "usage: lucernova <command>\n"
               "commands:\n"
               "  version    print the library version\n");
  return out == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage(stderr);
  const char* command = argv[1];
  if (std::strcmp(command, "version") == 0 || std::strcmp(command, "--version") == 0) {
    std::printf("%s\n", Lucernova::GetVersion());
    return 0;
  }
  if (std::strcmp(command, "help") == 0 || std::strcmp(command, "--help") == 0) return Usage(stdout);
  std::fprintf(stderr, "lucernova: unknown command '%s'\n", command);
  return Usage(stderr);
}

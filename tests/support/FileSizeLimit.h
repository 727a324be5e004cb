#pragma once
// Runs a piece of code in a child process whose files may not grow past a given size, so
// that writes fail part-way as they do on a full storage device.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace lvtest {

// Forks; the child ignores SIGXFSZ (so a write past the limit fails with EFBIG instead of
// ending it), sets RLIMIT_FSIZE to `limitBytes`, runs `body` and exits with its result.
// Returns the child's exit code, or -1 when it could not be run or did not exit normally.
inline int RunUnderFileSizeLimit(rlim_t limitBytes, const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {limitBytes, limitBytes};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(100);
    _exit(body());
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace lvtest

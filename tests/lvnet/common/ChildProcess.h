#pragma once
// Runs a probe program in a fresh process with a chosen working folder and environment and
// returns its standard output. The child keeps only the sanitizers' settings and PATH of this
// process's environment, so library search paths never leak in from the test runner.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace lvtest {

struct ChildResult {
  int exitCode = -1;  // -1 when the child did not exit normally
  std::string out;
};

inline ChildResult RunProbe(const std::string& program, const std::vector<std::string>& args,
                            const std::vector<std::pair<std::string, std::string>>& env,
                            const std::string& workingDir) {
  std::vector<std::string> envText;
  for (const char* kept : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(kept)) envText.push_back(std::string(kept) + "=" + value);
  }
  for (const auto& entry : env) envText.push_back(entry.first + "=" + entry.second);
  std::vector<std::string> argText = {program};
  argText.insert(argText.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (std::string& text : argText) argv.push_back(&text[0]);
  for (std::string& text : envText) envp.push_back(&text[0]);
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  ChildResult result;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return result;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    if (chdir(workingDir.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(pipeFds[1]);
  char buffer[512];
  ssize_t got;
  while ((got = read(pipeFds[0], buffer, sizeof(buffer))) > 0) result.out.append(buffer, got);
  close(pipeFds[0]);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  }
  return result;
}

}  // namespace lvtest

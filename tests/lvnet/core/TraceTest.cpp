// The memory trace keeps no records in this library; what it must never do is fail on the
// sizes its callers hand it, which are byte counts cut to 32 bits (2 GiB reads as INT32_MIN).

#include "lvnet/core/Trace.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

using namespace LVNet;

TEST(LVNetTraceTest, EverySizeIsAcceptedFromAnyThread) {
  const std::vector<int32_t> sizes = {0, 1, -1, 4096, INT32_MAX, INT32_MIN, INT32_MIN + 1};
  ASSERT_FALSE(sizes.empty());
  // In a child, so that a sanitizer's abort shows as this test's failure.
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&sizes] {
        for (int32_t bytes : sizes) {
          TraceAlloc(bytes, 0);
          TraceFree(bytes, 5);
          TraceMatAlloc(bytes, 2, 1, 480, 640, 4, 1);
          TraceMatFree(bytes, 2, 1, 480, 640, 4, 1);
          TraceMemory(bytes, 9, 0, 0, 0, 0, 9);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    _exit(0);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace

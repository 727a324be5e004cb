#include "lvnet/backends/qnn/QnnExecWorker.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using LVNet::QnnExecWorker;

// The kernel's thread id: unlike std::thread::id it is not handed to the next thread at once.
long ThreadId() { return static_cast<long>(syscall(SYS_gettid)); }

TEST(LVNetQnnExecWorkerTest, JobsInARowAndAfterAWaitRunOnOneThread) {
  QnnExecWorker worker;
  EXPECT_FALSE(worker.pending());
  worker.wait();  // nothing outstanding
  std::vector<long> ran(4, 0);
  // Two posts in a row: the second waits for the first.
  ASSERT_TRUE(worker.post([&ran] { ran[0] = ThreadId(); }));
  EXPECT_TRUE(worker.pending());
  ASSERT_TRUE(worker.post([&ran] { ran[1] = ThreadId(); }));
  worker.wait();
  EXPECT_FALSE(worker.pending());
  ASSERT_TRUE(worker.post([&ran] { ran[2] = ThreadId(); }));
  worker.wait();
  EXPECT_NE(ran[0], 0);
  EXPECT_NE(ran[0], ThreadId());
  EXPECT_EQ(ran[1], ran[0]);
  EXPECT_EQ(ran[2], ran[0]);
  // After stop a post starts a new thread.
  worker.stop();
  EXPECT_FALSE(worker.pending());
  ASSERT_TRUE(worker.post([&ran] { ran[3] = ThreadId(); }));
  worker.wait();
  EXPECT_NE(ran[3], 0);
  EXPECT_NE(ran[3], ThreadId());
  EXPECT_NE(ran[3], ran[0]);
}

TEST(LVNetQnnExecWorkerTest, WaitPostAndDestructionWaitForTheJobInHand) {
  std::atomic<int> done{0};
  auto slow = [&done] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    done.fetch_add(1);
  };
  {
    QnnExecWorker worker;
    ASSERT_TRUE(worker.post(slow));
    worker.wait();
    EXPECT_EQ(done.load(), 1);
    ASSERT_TRUE(worker.post(slow));
    ASSERT_TRUE(worker.post(slow));  // waits for the one before
    EXPECT_GE(done.load(), 2);
    ASSERT_TRUE(worker.post(slow));
  }  // destruction with a job outstanding
  EXPECT_EQ(done.load(), 4);
}

}  // namespace

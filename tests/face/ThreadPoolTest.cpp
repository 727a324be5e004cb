#include "face/thread/ThreadPool.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <thread>

namespace {

std::string NameOfThread(pthread_t thread) {
  char name[32] = {};
  pthread_getname_np(thread, name, sizeof(name));
  return name;
}

TEST(FaceThreadName, LongNameKeepsItsLast15Characters) {
  std::string seen;
  std::thread worker([&] {
    LVAI::setThreadName("FaceDetector_Sync_12");
    seen = NameOfThread(pthread_self());
  });
  worker.join();
  EXPECT_EQ(seen, "etector_Sync_12");
}

}  // namespace

#include "face/detectors/FaceLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using LVAI::Box4f;
using LVAI::FaceFeaturesInternal;
using LVAI::ThreadPool;

// Which thread ran each item, and how often each item ran.
struct Record {
  explicit Record(int32_t count) : thread(std::max(count, 0)), calls(std::max(count, 0)) {}
  std::vector<std::thread::id> thread;
  std::vector<std::atomic<int>> calls;
};

void RunRecorded(ThreadPool* pool, Record& record, int32_t count, int32_t limit) {
  ThreadPool::RunParallel(
      pool,
      [&record](int32_t i) {
        // Items off the calling thread finish late, so an early return would show.
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        record.thread[i] = std::this_thread::get_id();
        ++record.calls[i];
      },
      count, limit);
}

TEST(FaceLoopTest, RunParallelRunsEveryItemOnceAndReturnsWhenAllAreDone) {
  struct Case {
    int threads;   // the pool's thread count, the calling thread included
    int32_t count;
    int32_t limit;
    int expectedThreads;
  };
  const std::vector<Case> cases = {
      {3, 7, 0, 3},  // fewer threads than items: runs of consecutive items
      {3, 8, 0, 3},
      {4, 2, 0, 2},  // fewer items than threads: the caller item 0, a worker item 1
      {4, 9, 2, 2},  // a limit below the pool
      {4, 9, 1, 1},  // a limit of 1: everything on the caller
      {1, 6, 0, 1},  // a pool without workers
      {4, 1, 0, 1},
  };
  ASSERT_FALSE(cases.empty());
  const std::thread::id caller = std::this_thread::get_id();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " items on " << c.threads << " threads, limit "
                                    << c.limit);
    ThreadPool pool;
    pool.resize(c.threads, "loop");
    ASSERT_EQ(pool.workerCount(), c.threads - 1);
    Record record(c.count);
    RunRecorded(&pool, record, c.count, c.limit);
    std::set<std::thread::id> used;
    for (int32_t i = 0; i < c.count; ++i) {
      EXPECT_EQ(record.calls[i].load(), 1) << "item " << i;
      used.insert(record.thread[i]);
      // Each thread runs one run of consecutive items.
      if (i > 0 && record.thread[i] != record.thread[i - 1]) {
        for (int32_t j = 0; j < i - 1; ++j) EXPECT_NE(record.thread[j], record.thread[i]) << i;
      }
    }
    EXPECT_EQ(record.thread[0], caller);
    EXPECT_EQ(static_cast<int>(used.size()), c.expectedThreads);
  }
}

TEST(FaceLoopTest, RunParallelWithoutPoolOrWorkRunsInOrderOnTheCaller) {
  std::vector<int32_t> order;
  std::vector<std::thread::id> threads;
  const auto task = [&](int32_t i) {
    order.push_back(i);
    threads.push_back(std::this_thread::get_id());
  };
  ThreadPool::RunParallel(nullptr, task, 5, 0);
  EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 2, 3, 4}));
  for (const std::thread::id& id : threads) EXPECT_EQ(id, std::this_thread::get_id());

  ThreadPool pool;
  pool.resize(3, "loop");
  order.clear();
  ThreadPool::RunParallel(&pool, task, 4, 1);
  EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 2, 3}));
  order.clear();
  ThreadPool::RunParallel(&pool, task, 0, 0);
  ThreadPool::RunParallel(&pool, task, -3, 0);
  EXPECT_TRUE(order.empty());
}

struct Face {
  Box4f box;
  float confidence;
};

FaceFeaturesInternal ListOf(const std::vector<Face>& faces) {
  FaceFeaturesInternal list;
  list.faces.resize(faces.size());
  for (std::size_t i = 0; i < faces.size(); ++i) {
    list.faces[i].id = static_cast<int32_t>(i);
    list.faces[i].box = faces[i].box;
    list.faces[i].confidence = faces[i].confidence;
    // A record moves whole: its points go with its id.
    list.faces[i].landmarks = LVAI::PointMatrix::Constant(3, 2, static_cast<float>(i));
  }
  return list;
}

TEST(FaceLoopTest, DuplicateFacesMergeIntoTheMoreConfident) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<Face> faces;
    float threshold;
    std::vector<int32_t> ids;  // the ids left, in list order
  };
  const std::vector<Case> cases = {
      {"identical boxes, the second less confident",
       {{{10, 10, 20, 20}, 0.9f}, {{10, 10, 20, 20}, 0.5f}}, 0.5f, {0}},
      {"identical boxes, the second more confident takes the first slot",
       {{{10, 10, 20, 20}, 0.5f}, {{10, 10, 20, 20}, 0.9f}}, 0.5f, {1}},
      {"a tie keeps the earlier face",
       {{{10, 10, 20, 20}, 0.7f}, {{10, 10, 20, 20}, 0.7f}}, 0.5f, {0}},
      {"an unknown confidence never wins",
       {{{10, 10, 20, 20}, 0.7f}, {{10, 10, 20, 20}, nan}}, 0.5f, {0}},
      {"boxes that share only an edge both stay",
       {{{0, 0, 10, 10}, 0.5f}, {{10, 0, 10, 10}, 0.9f}, {{0, 10, 10, 10}, 0.9f}}, 0.0f,
       {0, 1, 2}},
      // Overlap 25 over the bounding square 225 (not over the union 175).
      {"the overlap is measured against the bounding rectangle",
       {{{0, 0, 10, 10}, 0.5f}, {{5, 5, 10, 10}, 0.9f}}, 0.12f, {0, 1}},
      {"just below the overlap is a duplicate",
       {{{0, 0, 10, 10}, 0.5f}, {{5, 5, 10, 10}, 0.9f}}, 0.11f, {1}},
      {"half overlapping boxes: 50 over 150",
       {{{0, 0, 10, 10}, 0.5f}, {{5, 0, 10, 10}, 0.4f}}, 0.33f, {0}},
      {"a threshold below 0 merges every later face with area into the first",
       {{{0, 0, 10, 10}, 0.2f}, {{50, 50, 5, 5}, 0.8f}, {{90, 0, 4, 4}, 0.6f}, {{7, 7, 0, 3}, 1.0f}},
       -0.5f, {1}},
      {"a box without width goes whatever the threshold",
       {{{0, 0, 10, 10}, 0.2f}, {{50, 50, 0, 5}, 0.8f}, {{60, 60, 5, -1}, 0.8f},
        {{70, 70, 5, 5}, 0.1f}},
       2.0f, {0, 3}},
      {"the first face stays even without area, and overlaps nothing",
       {{{10, 10, 0, 0}, 0.1f}, {{10, 10, 20, 20}, 0.9f}}, 0.5f, {0, 1}},
      {"negative width and height: positive area that overlaps nothing",
       {{{10, 10, 20, 20}, 0.1f}, {{30, 30, -20, -20}, 0.9f}}, 0.5f, {0, 1}},
      {"a face duplicates the first kept face over the threshold, in kept order",
       {{{0, 0, 10, 10}, 0.9f}, {{100, 0, 10, 10}, 0.3f}, {{101, 0, 10, 10}, 0.6f},
        {{1, 0, 10, 10}, 0.95f}},
       0.5f, {3, 2}},
      {"kept faces keep their order when others between them go",
       {{{0, 0, 10, 10}, 0.9f}, {{0, 0, 10, 10}, 0.1f}, {{40, 0, 10, 10}, 0.5f},
        {{80, 0, 10, 10}, 0.5f}},
       0.5f, {0, 2, 3}},
      {"boxes left of the frame still overlap",
       {{{-20, -20, 15, 15}, 0.5f}, {{-19, -20, 15, 15}, 0.6f}}, 0.5f, {1}},
      {"one face", {{{0, 0, 1, 1}, 0.5f}}, 0.5f, {0}},
      {"no face", {}, 0.5f, {}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaceFeaturesInternal list = ListOf(c.faces);
    LVAI::RemoveDuplicateFaces(list, c.threshold);
    std::vector<int32_t> ids;
    for (const LVAI::FaceInternal& face : list.faces) {
      ids.push_back(face.id);
      EXPECT_EQ(face.box, c.faces[face.id].box);
      EXPECT_EQ(face.landmarks(0, 0), static_cast<float>(face.id));
    }
    EXPECT_EQ(ids, c.ids);
  }
}

}  // namespace

/*
 * Runs attribute tasks on copies of a face list with a detector that records the ids it is given,
 * then runs queue workers on plain lambdas. The task tests share one set of four faces and one set
 * of expected results, so the two have to change together. The worker tests whose tasks should run
 * announce them with expect before a worker starts, because a worker returns as soon as nothing is
 * pending. The pushes themselves may come before or after the start.
 */
#include "face/detectors/attribute/AsyncAttributeTasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/LogCapture.h"

namespace {

// Writes attribute 7 with the face's id and counts its calls.
class CountingDetector : public LVAI::Detector {
 public:
  int init(const LVAI::OptionsInternal&, const LVAI::ModelRegistry&) override { return 0; }
  void detect(const LVAI::Image&, LVAI::FaceFeaturesInternal&, const LVAI::OptionsInternal&) override {}
  void detectFace(const LVAI::Image&, LVAI::FaceInternal& face,
                  const LVAI::OptionsInternal&) override {
    // Only key 7 is written and nothing is cleared here, so a face that ends with key 7 alone
    // shows that the task emptied the attributes before the call.
    face.attributes[7] = static_cast<float>(face.faceId());
    std::lock_guard<std::mutex> hold(m_mutex);
    m_vecIds.push_back(face.faceId());
  }
  std::string name() const override { return "counting"; }
  std::vector<int32_t> ids() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_vecIds;
  }

 private:
  // Guards m_vecIds for the append in detectFace and for the copy made by ids(); mutable because
  // ids() is const.
  mutable std::mutex m_mutex;
  std::vector<int32_t> m_vecIds;
};

constexpr int32_t kKey = 101;

// Face 0 does not qualify, face 1 has the detector's result already, faces 2 and 3 get it
// (face 3 is marked for another detector only). Every face holds a stale attribute.
LVAI::FaceVector Faces() {
  LVAI::FaceVector faces(4);
  // Level 0 is the one that does not qualify; 1 and 2 both do, so the rule cannot be a match on a
  // single level.
  const int32_t quality[4] = {0, 1, 2, 1};
  for (int32_t i = 0; i < 4; ++i) {
    faces[i].faceId() = i;
    faces[i].qualityLevel() = quality[i];
    faces[i].attributes[3] = 0.5f;
  }
  faces[0].attributeStatus()[kKey] = false;
  faces[1].attributeStatus()[kKey] = true;
  faces[3].attributeStatus()[55] = true;
  return faces;
}

void ExpectTaskResult(const LVAI::FaceVector& faces, const CountingDetector& detector) {
  // The comparison covers order as well: the task visits the faces in list order.
  EXPECT_EQ(detector.ids(), (std::vector<int32_t>{2, 3}));
  EXPECT_TRUE(faces[0].attributes.empty());
  EXPECT_TRUE(faces[1].attributes.empty());
  ASSERT_EQ(faces[2].attributes.size(), 1u);
  EXPECT_EQ(faces[2].attributes.at(7), 2.0f);
  EXPECT_EQ(faces[3].attributes.at(7), 3.0f);
  EXPECT_EQ(faces[1].attributeStatus().at(kKey), true);
  // The status of a face that had none for the key now says false.
  EXPECT_EQ(faces[2].attributeStatus().at(kKey), false);
  // Face 3 gains a false entry for kKey beside its entry for 55, so a status under another key
  // neither counts as done nor gets lost.
  EXPECT_EQ(faces[3].attributeStatus().at(kKey), false);
  EXPECT_EQ(faces[3].attributeStatus().at(55), true);
  // A face that does not qualify is not looked up.
  EXPECT_EQ(faces[0].attributeStatus().size(), 1u);
}

TEST(AttributeTask, BothVariantsRunTheDetectorOnQualifiedFacesNotYetDoneOfTheirCopyOnly) {
  const LVAI::Image image(8, 8, LVAI::BGR, 1);
  const LVAI::OptionsInternal options = LVAI::OptionsInternal::defaults(true);
  {
    CountingDetector detector;
    LVAI::FaceListCopies copies = {Faces(), Faces()};
    const std::function<void()> task =
        LVAI::AttributeTask{copies, 1, {kKey, &detector}, image, options};
    task();
    ExpectTaskResult(copies[1], detector);
    EXPECT_EQ(copies[0][2].attributes.at(3), 0.5f);  // the other copy is untouched
  }
  {
    CountingDetector detector;
    LVAI::AsyncAttributeState state{{Faces()}, image, options};
    const std::function<void()> task = LVAI::KeptAttributeTask{state, 0, {kKey, &detector}};
    // The copy has to act on the same state as the original, or state.copies[0] would still hold
    // the stale faces when it is checked.
    const std::function<void()> copy = task;
    copy();
    ExpectTaskResult(state.copies[0], detector);
  }
}

TEST(AttributeTask, ACopyIndexPastTheListOrNoDetectorChangesNothingElse) {
  const LVAI::Image image;
  const LVAI::OptionsInternal options = LVAI::OptionsInternal::defaults(true);
  CountingDetector detector;
  LVAI::FaceListCopies copies = {Faces()};
  lvtest::LogCapture log;
  // Index 1 is one past the single copy: the task logs and leaves the faces alone, stale
  // attributes included.
  LVAI::AttributeTask{copies, 1, {kKey, &detector}, image, options}();
  EXPECT_FALSE(log.Texts().empty());
  EXPECT_TRUE(detector.ids().empty());
  EXPECT_EQ(copies[0][2].attributes.at(3), 0.5f);
  // Without a detector the task still does its preparation, clearing the attributes and adding the
  // false status.
  LVAI::AttributeTask{copies, 0, {kKey, nullptr}, image, options}();
  EXPECT_TRUE(copies[0][2].attributes.empty());
  EXPECT_EQ(copies[0][2].attributeStatus().at(kKey), false);
}

// Runs `body` on two threads with worker indices 0 and 1 and joins them.
template <typename Body>
void RunTwoWorkers(const Body& body) {
  // std::thread calls its own copy of body, so both copies must reach the same queue for the tasks
  // to be shared out.
  std::thread a(body, 0);
  std::thread b(body, 1);
  a.join();
  b.join();
}

TEST(TaskQueueWorkers, TwoWorkersRunThreeQueuedTasksOnceEachAndBothReturn) {
  for (const bool stateForm : {false, true}) {
    LVAI::TaskQueue queue;
    std::atomic<int> runs[3] = {{0}, {0}, {0}};
    std::atomic<int> badWorker{0};
    queue.expect(0, 3);
    for (int t = 0; t < 3; ++t) {
      queue.push(0, [&runs, &badWorker, t](int32_t worker) {
        if (worker != 0 && worker != 1) ++badWorker;
        ++runs[t];
      });
    }
    if (stateForm) {
      RunTwoWorkers(LVAI::StateWorkerBody{queue});
    } else {
      RunTwoWorkers(LVAI::QueueWorkerBody{queue});
    }
    for (int t = 0; t < 3; ++t) EXPECT_EQ(runs[t].load(), 1) << t << " " << stateForm;
    EXPECT_EQ(badWorker.load(), 0);
    EXPECT_EQ(queue.phase(0).remaining.load(), 0);
    EXPECT_TRUE(queue.phase(0).queue.empty());
  }
}

TEST(TaskQueueWorkers, AWorkerStartedWithNothingPendingReturnsAtOnce) {
  LVAI::TaskQueue queue;
  bool ran = false;
  // A task nobody counted is left where it is.
  queue.push(0, [&ran](int32_t) { ran = true; });
  // Called on the test's own thread, so a worker that waited here would hang the test.
  LVAI::QueueWorkerBody{queue}(0);
  LVAI::StateWorkerBody{queue}(1);
  EXPECT_FALSE(ran);
  EXPECT_EQ(queue.phase(0).queue.size(), 1u);
}

TEST(TaskQueueWorkers, WorkersWaitForAnnouncedTasksAndAThrowingTaskIsLoggedAndSkipped) {
  lvtest::LogCapture log;
  LVAI::TaskQueue queue;
  std::atomic<int> runs{0};
  queue.expect(0, 4);
  std::thread a(LVAI::QueueWorkerBody{queue}, 0);
  std::thread b(LVAI::StateWorkerBody{queue}, 1);
  // The workers find no task at first and wait for them.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  queue.push(0, [&runs](int32_t) { ++runs; });
  // This task is one of the four announced. It has to be counted as finished although it throws,
  // or the workers would wait for a fourth task and the joins would not return.
  queue.push(0, [](int32_t) { throw std::runtime_error("boom"); });
  queue.push(0, [&runs](int32_t) { ++runs; });
  queue.push(0, [&runs](int32_t) { ++runs; });
  a.join();
  b.join();
  EXPECT_EQ(runs.load(), 3);
  EXPECT_TRUE(log.Contains("concurrency exception boom"));
}

}  // namespace

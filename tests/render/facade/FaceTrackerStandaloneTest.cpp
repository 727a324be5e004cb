// The exported FaceTracker over the real tracker: a tracking step that throws on the
// tracker's own worker reaches the caller as the facade's failure result and line.

#include <gtest/gtest.h>
#include <pthread.h>

#include <memory>
#include <string>
#include <vector>

#include "Lucernova/FaceTracker.h"
#include "config/DebugConfig.h"
#include "face/impl/FaceTrackerImpl.h"
#include "face/pipelines/ScriptedDetector.h"
#include "support/LogCapture.h"

namespace Lucernova {
namespace {

// Installs a tracker factory whose detector with id 12 runs a script that records its thread's
// name and then throws. The exported FaceTracker has to carry that exception from the worker back
// to the caller as -1 plus a log text holding the exception's message. The factory outlives any
// one tracker, so it is set before the tracker is built and cleared at the end.
TEST(FaceTrackerStandaloneTest, AStepThatThrowsOnTheTrackersWorkerReachesTheCallerAsMinusOne) {
  LVCore::DebugConfig::GetInstance().ResetForTesting();
  auto record = std::make_shared<LVTest::ScriptedRecord>();
  record->name = "box stage";
  std::string threadName;
  record->onDetect = [&threadName](const LVAI::Image&, LVAI::FaceFeaturesInternal&,
                                   const LVAI::OptionsInternal&) {
    char name[32] = {0};
    // The buffer holds 32 bytes; Linux thread names take at most 15 characters and a terminator,
    // so the 13 of LVFaceTracker arrive whole.
    pthread_getname_np(pthread_self(), name, sizeof(name));
    threadName = name;
    throw std::runtime_error("box stage failed");
  };
  SetFaceTrackerFactory([record] {
    return std::make_unique<FaceTrackerImpl>(
        [record](int id, unsigned) -> std::unique_ptr<LVAI::Detector> {
          if (id == 12) return std::make_unique<LVTest::ScriptedDetector>(record);
          return std::make_unique<LVTest::ScriptedDetector>();
        },
        CompiledModelSource());
  });
  {
    FaceTracker tracker;
    tracker.initialize();  // no models: false, the pipeline still runs
    std::vector<unsigned char> pixels(64 * 48 * 4, 80);
    const Image image = Image::create_rgba(64, 48, pixels.data(), 1);
    FaceFeatures faces;
    // Capture starts before detect, since the failure line is written during that call.
    lvtest::LogCapture log;
    EXPECT_EQ(tracker.detect(image, faces), -1);
    EXPECT_EQ(threadName, "LVFaceTracker");
    bool logged = false;
    for (const std::string& text : log.Texts()) {
      logged = logged || text.find("FaceTracker::detect failed with exceptions box stage failed.") !=
                             std::string::npos;
    }
    EXPECT_TRUE(logged);
  }
  SetFaceTrackerFactory(nullptr);
}

}  // namespace
}  // namespace Lucernova

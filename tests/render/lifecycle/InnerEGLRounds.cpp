// Renderers with their own EGL context made, initialised and destroyed in quick rounds, in a
// process where nothing else holds the display: each destruction ends the display on a
// release thread of its own while the next renderer opens it again.
//
// This binary has no shared GL fixture on purpose; a context held for the whole run would
// keep the display initialised and hide the hand-over between the two threads.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Lucernova/PrismoraImage.h"
#include "Lucernova/PrismoraPreview.h"

namespace {

const std::string kResources = LV_RESOURCES_DIR;

TEST(InnerEGLRounds, InitializeNeverMissesTheDisplayWhileAReleaseThreadEndsIt) {
  constexpr int kRounds = 200;
  std::vector<int> failures;  // the round and its result, for every failed Initialize
  for (int round = 0; round < kRounds; ++round) {
    int result = 0;
    if (round % 2 == 0) {
      Lucernova::PrismoraPreview preview;
      preview.SetResourcesPath(kResources.c_str()).SetUseInnerEGLEnv(true);
      result = preview.Initialize();
    } else {
      Lucernova::PrismoraImage capture;
      capture.SetResourcesPath(kResources.c_str()).SetUseInnerEGLEnv(true);
      result = capture.Initialize();
    }
    if (result != 0) failures.insert(failures.end(), {round, result});
    // 0 to 1.8 ms before the next renderer, so it meets the release thread at every stage.
    std::this_thread::sleep_for(std::chrono::microseconds((round * 7 % 19) * 100));
  }
  EXPECT_TRUE(failures.empty()) << failures.size() / 2 << " of " << kRounds
                                << " rounds failed; first round " << failures.front()
                                << " gave " << failures[1];
}

}  // namespace

#pragma once

#include "Lucernova/Export.h"
#include "Lucernova/FaceFeatures.h"
#include "Lucernova/FaceScheduleConfig.h"
#include "Lucernova/Image.h"

namespace Lucernova {

class FaceTrackerImpl;

// Follows the faces of a frame stream (camera preview, video): set the schedule through
// getScheduleConfig, call initialize, then detect on each frame in order. Faces keep
// their ids from frame to frame; reset forgets them before an unrelated frame.
//
// One thread at a time: a call that overlaps another thread's unfinished call on the same
// object is refused with the method's failure result, leaving the object as it was. No
// standard exception leaves a method; it is logged and reported as the failure result.
class LUCERNOVA_EXPORT FaceTracker {
 public:
  // Without memory for the tracker, or with the debug switches "EnableAllReturn" or
  // "EnableBypass" on, the object has no tracker behind it.
  FaceTracker();
  // The tracker is torn down on a thread of its own, which may still run after the
  // destructor has returned.
  ~FaceTracker();
  FaceTracker(const FaceTracker&) = delete;
  FaceTracker& operator=(const FaceTracker&) = delete;

  // The schedule the next initialize reads, changed in place. Without a tracker behind the
  // object (or while another thread is inside it), one default schedule shared by all
  // FaceTracker objects.
  FaceScheduleConfig& getScheduleConfig();
  // Sets the tracker up from its schedule; false on failure or without a tracker. True
  // without work under the bypass switches.
  bool initialize();
  // The faces of the next frame of the stream into `faces`: 0 on success, -1 on failure or
  // without a tracker, another negative code for a frame the tracker cannot read. Under the
  // bypass switches `faces` is emptied and the result is 0. A P010 frame is analysed as
  // RGBA.
  int detect(const Image& image, FaceFeatures& faces);
  // Forgets the tracked faces; nothing without a tracker.
  void reset();

 private:
  FaceTrackerImpl* m_pImpl;
};

}  // namespace Lucernova

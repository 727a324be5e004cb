#pragma once

#include "Lucernova/Export.h"
#include "Lucernova/FaceFeatures.h"
#include "Lucernova/FaceScheduleConfig.h"
#include "Lucernova/Image.h"

namespace Lucernova {

class FaceDetectorImpl;

// Finds the faces of single frames (still captures, frames with no history): set the
// schedule through getScheduleConfig, call initialize, then detect on each frame. Every
// frame is analysed from scratch; FaceTracker follows faces across a stream instead.
//
// One thread at a time: a call that overlaps another thread's unfinished call on the same
// object is refused with the method's failure result, leaving the object as it was. No
// standard exception leaves a method; it is logged and reported as the failure result.
class LUCERNOVA_EXPORT FaceDetector {
 public:
  // Without memory for the detector, or with the debug switches "EnableAllReturn" or
  // "EnableBypass" on, the object has no detector behind it.
  FaceDetector();
  // The detector is torn down on a thread of its own, which may still run after the
  // destructor has returned.
  ~FaceDetector();
  FaceDetector(const FaceDetector&) = delete;
  FaceDetector& operator=(const FaceDetector&) = delete;

  // The schedule the next initialize reads, changed in place. Without a detector behind
  // the object (or while another thread is inside it), one default schedule shared by all
  // FaceDetector objects.
  FaceScheduleConfig& getScheduleConfig();
  // Sets the detector up from its schedule; false on failure or without a detector. True
  // without work under the bypass switches.
  bool initialize();
  // The faces of `image` into `faces`: 0 on success, -1 on failure or without a detector,
  // another negative code for a frame the detector cannot read. Under the bypass switches
  // `faces` is emptied and the result is 0. A P010 frame is analysed as RGBA.
  int detect(const Image& image, FaceFeatures& faces);

 private:
  FaceDetectorImpl* m_pImpl;
};

}  // namespace Lucernova

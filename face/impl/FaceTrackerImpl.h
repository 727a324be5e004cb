#pragma once
// The face tracker that the asynchronous preview fusion renderer owns and runs on its frames.
// Until the face-analysis pipeline is built in, this is a stand-in with the tracker's
// interface: its initialize fails and its detect finds no faces. A renderer makes its tracker
// through CreateFaceTrackerImpl, so a real tracker (or a test's fake) takes its place without a
// change to the renderer.

#include <functional>
#include <memory>

#include "Lucernova/FaceFeatures.h"
#include "Lucernova/FaceScheduleConfig.h"
#include "Lucernova/Image.h"

namespace Lucernova {

class FaceTrackerImpl {
 public:
  FaceTrackerImpl();
  virtual ~FaceTrackerImpl();
  FaceTrackerImpl(const FaceTrackerImpl&) = delete;
  FaceTrackerImpl& operator=(const FaceTrackerImpl&) = delete;

  // The live schedule, changed in place by the owner; the next initialize reads it.
  virtual FaceScheduleConfig& getScheduleConfig();
  // (Re)reads the models and the schedule; false on failure. The stand-in has no models and
  // always fails.
  virtual bool initialize();
  // Tracks the faces of `image` into `faces`; 0 on success. The stand-in leaves the record
  // without faces and returns -1.
  virtual int detect(const Image& image, FaceFeatures& faces);
  // Forgets the tracked faces.
  virtual void reset();

 protected:
  FaceScheduleConfig m_scheduleConfig;
};

using FaceTrackerFactory = std::function<std::unique_ptr<FaceTrackerImpl>()>;

// A new tracker for a renderer: the installed factory's, else the stand-in.
std::unique_ptr<FaceTrackerImpl> CreateFaceTrackerImpl();
// Installs the factory CreateFaceTrackerImpl uses; an empty one restores the stand-in. Not for
// use while renderers are being created on other threads.
void SetFaceTrackerFactory(FaceTrackerFactory factory);

}  // namespace Lucernova

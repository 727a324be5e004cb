#pragma once
// The face detector that the fusion renderers own and run on their frames. Until the
// face-analysis pipeline is built in, this is a stand-in with the detector's interface: its
// initialize fails and its detect finds no faces. A renderer makes its detector through
// CreateFaceDetectorImpl, so a real detector (or a test's fake) takes its place without a
// change to the renderers.
//
// One thread at a time: the guarded operations throw LVCore::ThreadOwnerConflict when they
// overlap another thread's unfinished call.

#include <array>
#include <functional>
#include <memory>

#include "Lucernova/FaceFeatures.h"
#include "Lucernova/FaceScheduleConfig.h"
#include "Lucernova/Image.h"
#include "core/ThreadOwnerGuard.h"

namespace Lucernova {

class FaceDetectorImpl {
 public:
  // Made empty: a default schedule and no model; initialize sets it up.
  FaceDetectorImpl();
  virtual ~FaceDetectorImpl();
  FaceDetectorImpl(const FaceDetectorImpl&) = delete;
  FaceDetectorImpl& operator=(const FaceDetectorImpl&) = delete;

  // The live schedule, changed in place by the owner; the next initialize reads it.
  virtual FaceScheduleConfig& getScheduleConfig();
  // (Re)initialises the detector from its schedule; false on failure. The stand-in has no
  // models and always fails.
  virtual bool initialize();
  // Detects the faces of `image` into `faces`, overwriting the record; 0 on success. The
  // stand-in is never initialised: the record is left without faces and the result is -1.
  virtual int detect(const Image& image, FaceFeatures& faces);
  // Margins of the face-box stage on the left, top, right and bottom, as fractions of the
  // box: 1/18 for adjust type 3, 0.214 for every other type, the top one plus `extra`.
  virtual void widenFaceBox(int faceboxAdjustType, float extra);

  // The margins last set by widenFaceBox; all 0 before.
  const std::array<float, 4>& GetFaceBoxMargins() const { return m_faceBoxMargins; }

 protected:
  LVCore::ThreadOwnerSlot m_ownerThread{0};
  FaceScheduleConfig m_scheduleConfig;
  std::array<float, 4> m_faceBoxMargins{};
};

using FaceDetectorFactory = std::function<std::unique_ptr<FaceDetectorImpl>()>;

// A new detector for a renderer: the installed factory's, else the stand-in.
std::unique_ptr<FaceDetectorImpl> CreateFaceDetectorImpl();
// Installs the factory CreateFaceDetectorImpl uses; an empty one restores the stand-in.
// Not for use while renderers are being created on other threads.
void SetFaceDetectorFactory(FaceDetectorFactory factory);

}  // namespace Lucernova

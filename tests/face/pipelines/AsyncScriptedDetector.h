#pragma once
// A detector double for the asynchronous wrapper tests. It may run on a worker thread while
// the test reads it, so its record is guarded by a mutex. Each detect call writes a scripted
// face list (or leaves the list), notes the options, the face count and the thread it saw,
// may hold until the test opens its gate, and may throw. Its record outlives the detector.

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/FaceFeaturesInternal.h"
#include "face/detectors/Detector.h"
#include "face/options/OptionsInternal.h"

namespace LVTest {

// A face with a box and bit 0 of stageFlags (a valid detection) set.
inline LVAI::FaceInternal DetectedFace(float x, float y, float w, float h) {
  LVAI::FaceInternal face;
  face.box = {x, y, w, h};
  face.confidence = 1.f;
  face.stageFlags = 1;
  return face;
}

// One call as the double saw it.
struct AsyncCall {
  std::size_t facesSeen = 0;
  int32_t numThreads = 0;
  bool hadThreadPool = false;
  bool asyncDetection = false;
  std::thread::id thread;
  std::string threadName;
};

struct AsyncScript {
  // Script: each detect replaces the list by `faces` unless leaveFaces is set; with
  // appendFaces it keeps the list it was given and appends `faces`, as a box detector does
  // while tracking.
  std::string name;
  int initResult = 0;
  LVAI::FaceVector faces;
  bool leaveFaces = false;
  bool appendFaces = false;
  bool throwOnDetect = false;
  bool gated = false;  // detect holds until openGate

  std::vector<AsyncCall> calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }
  std::size_t callCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls.size();
  }
  std::vector<LVAI::OptionsInternal> initOptions() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_initOptions;
  }
  // Waits (at most 10 s, so a fault fails instead of hanging) until `count` detect calls
  // have started.
  bool waitCalls(std::size_t count) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10),
                              [&] { return m_calls.size() >= count; });
  }
  void openGate() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bGateOpen = true;
    }
    m_changed.notify_all();
  }

  // Called by the double.
  void noteInit(const LVAI::OptionsInternal& options) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_initOptions.push_back(options);
  }
  void noteDetect(const LVAI::FaceFeaturesInternal& features,
                  const LVAI::OptionsInternal& options) {
    AsyncCall call;
    call.facesSeen = features.faces.size();
    call.numThreads = options.numThreads;
    call.hadThreadPool = options.threadPool != nullptr;
    call.asyncDetection = options.asyncDetection;
    call.thread = std::this_thread::get_id();
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    call.threadName = name;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_calls.push_back(call);
    m_changed.notify_all();
    if (gated) m_changed.wait(lock, [&] { return m_bGateOpen; });
  }

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<AsyncCall> m_calls;
  std::vector<LVAI::OptionsInternal> m_initOptions;
  bool m_bGateOpen = false;
};

class AsyncScriptedDetector : public LVAI::Detector {
 public:
  explicit AsyncScriptedDetector(std::shared_ptr<AsyncScript> script)
      : m_pScript(std::move(script)) {}

  int init(const LVAI::OptionsInternal& options, const LVAI::ModelRegistry&) override {
    m_pScript->noteInit(options);
    return m_pScript->initResult;
  }
  void detect(const LVAI::Image&, LVAI::FaceFeaturesInternal& features,
              const LVAI::OptionsInternal& options) override {
    m_pScript->noteDetect(features, options);
    if (m_pScript->throwOnDetect) throw std::runtime_error(m_pScript->name + " failed");
    if (m_pScript->appendFaces) {
      features.faces.insert(features.faces.end(), m_pScript->faces.begin(), m_pScript->faces.end());
    } else if (!m_pScript->leaveFaces) {
      features.faces = m_pScript->faces;
    }
  }
  void detectFace(const LVAI::Image&, LVAI::FaceInternal&, const LVAI::OptionsInternal&) override {}
  std::string name() const override { return m_pScript->name; }

 private:
  std::shared_ptr<AsyncScript> m_pScript;
};

}  // namespace LVTest

#pragma once
// A scripted attribute classifier for the attribute tracker's tests: it writes values derived
// from the face it is given (so a result tells which face and which frame it came from),
// marks the attribute finished from a chosen track frame on, can throw on a chosen face, and
// counts its calls with the worker indices, threads and options it saw.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "face/detectors/Detector.h"

namespace lvtest {

class ScriptedClassifier : public LVAI::Detector {
 public:
  // `id` is the detector id the classifier stands for: 101 writes keys 3 and 4, 97 and 98
  // key 0, 99 keys 1 and 2.
  explicit ScriptedClassifier(int32_t id, std::string label = std::string())
      : m_nId(id), m_strLabel(std::move(label)) {}

  // The value written under `key` for a face of `faceId` on track frame `trackCount`.
  static float ValueFor(int32_t faceId, int32_t trackCount, uint32_t key) {
    return static_cast<float>(faceId * 100 + trackCount) + static_cast<float>(key) / 10.0f;
  }
  std::vector<uint32_t> Keys() const {
    if (m_nId == 101) return {3, 4};
    if (m_nId == 99) return {1, 2};
    return {0};
  }

  int init(const LVAI::OptionsInternal& options, const LVAI::ModelRegistry&) override {
    std::lock_guard<std::mutex> hold(m_mutex);
    ++initCalls;
    initOptions.push_back(options);
    return initResult;
  }
  void detect(const LVAI::Image& image, LVAI::FaceFeaturesInternal& features,
              const LVAI::OptionsInternal& options) override {
    for (LVAI::FaceInternal& face : features.faces) detectFace(image, face, options);
  }
  void detectFace(const LVAI::Image&, LVAI::FaceInternal& face,
                  const LVAI::OptionsInternal&) override {
    Classify(face, -1);
  }
  void detectFaceOnWorker(const LVAI::Image&, LVAI::FaceInternal& face,
                          const LVAI::OptionsInternal&, int32_t worker) override {
    Classify(face, worker);
  }
  std::string name() const override { return m_strLabel; }

  // Script.
  std::atomic<int32_t> doneFromTrack{1 << 30};  // marks the id finished from this frame on
  std::atomic<int32_t> throwOnFace{-1};         // throws on the face of this id
  std::atomic<int32_t> delayMicroseconds{0};
  int initResult = 0;

  // What was seen.
  std::atomic<int> initCalls{0};
  std::atomic<int> faceCalls{0};
  std::atomic<int> workerCalls{0};

  std::vector<LVAI::OptionsInternal> InitOptions() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return initOptions;
  }
  std::set<int32_t> Workers() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_workers;
  }
  std::set<std::thread::id> Threads() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_threads;
  }
  // The labels of every classifier in call order, when several share one list.
  std::vector<std::string>* callOrder = nullptr;

 private:
  void Classify(LVAI::FaceInternal& face, int32_t worker) {
    ++faceCalls;
    if (worker >= 0) ++workerCalls;
    {
      std::lock_guard<std::mutex> hold(m_mutex);
      if (worker >= 0) m_workers.insert(worker);
      m_threads.insert(std::this_thread::get_id());
      if (callOrder != nullptr) callOrder->push_back(m_strLabel);
    }
    if (delayMicroseconds > 0)
      std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds.load()));
    if (face.faceId() == throwOnFace) throw std::runtime_error("scripted failure");
    for (const uint32_t key : Keys()) face.attributes[key] = ValueFor(face.faceId(), face.trackCount(), key);
    face.attributeVotes[m_nId] = face.trackCount();
    if (face.trackCount() >= doneFromTrack) face.attributeStatus()[m_nId] = true;
  }

  int32_t m_nId;
  std::string m_strLabel;
  mutable std::mutex m_mutex;
  std::vector<LVAI::OptionsInternal> initOptions;
  std::set<int32_t> m_workers;
  std::set<std::thread::id> m_threads;
};

}  // namespace lvtest

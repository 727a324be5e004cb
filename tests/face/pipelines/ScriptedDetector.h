#pragma once
// A detector double for the pipeline tests: it writes scripted face lists, counts its calls,
// keeps copies of the options it was handed and notes its calls in a shared journal. Its
// record outlives the detector, so a test still reads it after the pipeline has taken the
// detector over and destroyed it.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/FaceFeaturesInternal.h"
#include "face/detectors/Detector.h"
#include "face/options/OptionsInternal.h"

namespace LVTest {

// One face with a box and a confidence, every other field at its default.
inline LVAI::FaceInternal ScriptedFace(float x, float y, float w, float h, float confidence = 1.f,
                                       int32_t id = 0) {
  LVAI::FaceInternal face;
  face.id = id;
  face.box = {x, y, w, h};
  face.confidence = confidence;
  return face;
}

// What a scripted detector does and what happened to it.
struct ScriptedRecord {
  // Script.
  std::string name;
  int initResult = 0;
  std::size_t concurrency = 0;
  // detect call k writes frames[min(k, size - 1)]: it replaces the face list, or is
  // appended to it with append set. No frames leave the list as it is.
  std::vector<LVAI::FaceVector> frames;
  bool append = false;
  // Runs after the scripted frame on detect, and on detectFace; may change the faces.
  std::function<void(const LVAI::Image&, LVAI::FaceFeaturesInternal&,
                     const LVAI::OptionsInternal&)>
      onDetect;
  std::function<void(const LVAI::Image&, LVAI::FaceInternal&, const LVAI::OptionsInternal&)>
      onDetectFace;
  bool throwOnInit = false;
  bool throwOnDetect = false;

  // Observations.
  int initCalls = 0;
  int detectCalls = 0;
  int detectFaceCalls = 0;
  bool destroyed = false;
  std::vector<LVAI::OptionsInternal> initOptions;
  std::vector<LVAI::OptionsInternal> detectOptions;
  std::vector<const LVAI::ModelRegistry*> initModels;
  std::vector<std::size_t> facesSeen;  // face count at the start of each detect
  // Shared by several detectors: "name:init", "name:detect", "name:detectFace", "name:~".
  std::shared_ptr<std::vector<std::string>> journal;

  void note(const std::string& what) {
    if (journal) journal->push_back(name + ":" + what);
  }
};

class ScriptedDetector : public LVAI::Detector {
 public:
  explicit ScriptedDetector(std::shared_ptr<ScriptedRecord> record = nullptr)
      : m_pRecord(record ? std::move(record) : std::make_shared<ScriptedRecord>()) {}
  ~ScriptedDetector() override {
    m_pRecord->destroyed = true;
    m_pRecord->note("~");
  }

  int init(const LVAI::OptionsInternal& options, const LVAI::ModelRegistry& models) override {
    ScriptedRecord& r = *m_pRecord;
    ++r.initCalls;
    r.initOptions.push_back(options);
    r.initModels.push_back(&models);
    r.note("init");
    if (r.throwOnInit) throw std::runtime_error(r.name + " init failed");
    return r.initResult;
  }

  std::size_t concurrency() const override { return m_pRecord->concurrency; }

  void detect(const LVAI::Image& image, LVAI::FaceFeaturesInternal& features,
              const LVAI::OptionsInternal& options) override {
    ScriptedRecord& r = *m_pRecord;
    const std::size_t call = static_cast<std::size_t>(r.detectCalls++);
    r.detectOptions.push_back(options);
    r.facesSeen.push_back(features.faces.size());
    r.note("detect");
    if (r.throwOnDetect) throw std::runtime_error(r.name + " detect failed");
    if (!r.frames.empty()) {
      const LVAI::FaceVector& frame = r.frames[std::min(call, r.frames.size() - 1)];
      if (!r.append) features.faces.clear();
      features.faces.insert(features.faces.end(), frame.begin(), frame.end());
    }
    if (r.onDetect) r.onDetect(image, features, options);
  }

  void detectFace(const LVAI::Image& image, LVAI::FaceInternal& face,
                  const LVAI::OptionsInternal& options) override {
    ScriptedRecord& r = *m_pRecord;
    ++r.detectFaceCalls;
    r.detectOptions.push_back(options);
    r.note("detectFace");
    if (r.throwOnDetect) throw std::runtime_error(r.name + " detect failed");
    if (r.onDetectFace) r.onDetectFace(image, face, options);
  }

  std::string name() const override { return m_pRecord->name; }

  const std::shared_ptr<ScriptedRecord>& record() const { return m_pRecord; }

 private:
  std::shared_ptr<ScriptedRecord> m_pRecord;
};

}  // namespace LVTest

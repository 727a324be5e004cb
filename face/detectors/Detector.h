#pragma once
// The interface of every face-analysis detector, with the defaults most detectors keep.
// The pipelines call init once, read concurrency, then run the detection operations per frame.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/FaceFeaturesInternal.h"
#include "core/LvaiImage.h"
#include "face/net/ModelRegistry.h"
#include "face/options/OptionsInternal.h"

namespace LVAI {

class Detector {
 public:
  virtual ~Detector();

  // Loads the detector's networks and prepares its worker instances: 0, or -1 on failure.
  virtual int init(const OptionsInternal& options, const ModelRegistry& models) = 0;
  // How many faces the detector can process at once under distinct worker indices.
  virtual std::size_t concurrency() const { return 0; }
  virtual void detect(const Image& image, FaceFeaturesInternal& features,
                      const OptionsInternal& options) = 0;
  virtual void detectFace(const Image& image, FaceInternal& face,
                          const OptionsInternal& options) = 0;
  // The face at index when the list has it, else the whole list (all bits set included).
  virtual void detectAt(const Image& image, FaceFeaturesInternal& features, std::size_t index,
                        const OptionsInternal& options);
  // The three phases of one face on one worker instance: input, network run, outputs.
  virtual void prepareFace(const Image& image, FaceInternal& face,
                           const OptionsInternal& options, int32_t worker);
  virtual void detectFaceOnWorker(const Image& image, FaceInternal& face,
                                  const OptionsInternal& options, int32_t worker);
  virtual void finishFace(const Image& image, FaceInternal& face, const OptionsInternal& options,
                          int32_t worker);
  virtual std::string name() const = 0;
  // Runs (or waits for) the worker's network: its status in the detectors that override it.
  virtual int runWorker(int32_t worker);

  std::size_t workerCount() const { return concurrency(); }
  void waitWorker(int32_t worker) { runWorker(worker); }
};

// The log texts of the detectors: printf with one int, or with a text and two ints;
// "Error occurred during formatting." when the format yields nothing.
std::string formatMessage(const char* format, int value);
std::string formatMessage(const char* format, const char* text, int first, int second);

}  // namespace LVAI

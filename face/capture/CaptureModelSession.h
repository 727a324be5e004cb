#pragma once
// The capture renderer's own image-to-mask network: one interpreter and exactly one
// session with a fixed configuration (low precision, two threads, CPU), run on a
// face-analysis image. The input is RGB in NCHW order normalised to -1..1; the output is
// one plane in 0..1, stored as an 8-bit mask 0..255.

#include <MNN/Interpreter.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/LvaiImage.h"

namespace LVAI {

class CaptureModelSession {
 public:
  CaptureModelSession();
  ~CaptureModelSession();
  CaptureModelSession(const CaptureModelSession&) = delete;
  CaptureModelSession& operator=(const CaptureModelSession&) = delete;

  // 0 when a session was made, -1 when the runtime could not read the model, -2 when it
  // made no session. A new interpreter replaces any earlier one.
  int32_t loadFile(const std::string& path);
  // The runtime keeps its own copy of the bytes.
  int32_t loadBuffer(const void* data, size_t size);

  // The session input's dimensions; empty without an interpreter, a session or the input.
  std::vector<int> getInputShape() const;
  // Gives the input new dimensions; nothing without an interpreter, a session or the input.
  void resizeInput(const std::vector<int>& shape);

  // The mask of `input`. With `output` holding pixels the mask is written into them (an
  // output smaller than the network's output throws LVAI::Exception); an empty `output` is
  // first created as a GRAY image of the output tensor's size with the input's
  // orientation. The result shares the written pixels; it is empty when the network did
  // not run (no session, input or output tensor, an input or output of fewer than four
  // dimensions, an input that does not convert, a failed run).
  Image run(const Image& input, Image* output = nullptr);

  std::shared_ptr<MNN::Interpreter> interpreter;
  MNN::Session* session = nullptr;
  MNN::BackendConfig backendConfig;
  MNN::ScheduleConfig scheduleConfig;
  std::string inputName;
  std::string outputName;

 private:
  int32_t adopt(MNN::Interpreter* created);
};

}  // namespace LVAI

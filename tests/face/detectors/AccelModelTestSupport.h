#pragma once
// Model bytes, outputs and frames for the tests of the accelerator detectors: short headers
// that the model probe reads as one kind, the float outputs scripted engines give, a registry entry on a file or in a buffer, and a frame whose
// bytes tell where a warp sampled it.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/LvaiImage.h"
#include "face/net/ModelRegistry.h"

namespace accel_test {

// A float output [d0, d1, d2, d3] of a scripted engine.
struct FloatOutput {
  std::vector<int> dims;
  std::vector<float> values;
};

// 64 bytes that the model probe reads as one kind, led by `lead`; with `put12` the 32-bit
// `at12` at byte 12.
inline std::string Header(std::initializer_list<uint8_t> lead, uint32_t at12 = 0,
                          bool put12 = false) {
  std::string bytes(64, '\x11');
  std::size_t k = 0;
  for (const uint8_t b : lead) bytes[k++] = static_cast<char>(b);
  if (put12) std::memcpy(&bytes[12], &at12, 4);
  return bytes;
}

inline const std::string& Tflite() {
  static const std::string bytes = Header({0x1C, 0, 0, 0, 'T', 'F', 'L', '3'});
  return bytes;
}
inline const std::string& NeuronRaw() {
  static const std::string bytes = Header({0x1A, 0xFD, 0x4A, 0x31});
  return bytes;
}
// A Neuron model in the wrapper's own container of `version`.
inline std::string NeuronContainer(uint32_t version) {
  return Header({0xFF, 0xFA, 0xFF, 0xFB, 0xFF, 0xFC, 0xFF, 0xFD}, version, true);
}
inline const std::string& NeuronContainer() {
  static const std::string bytes = NeuronContainer(10100);
  return bytes;
}
inline const std::string& Qnn() {
  static const std::string bytes = Header({0x10, 0, 0, 0, 0x0C, 0x14, 0x04, 0});
  return bytes;
}

// Adds `model` as entry `id`: written to the file `path` and added by its path, or added
// from a copy of the buffer.
inline testing::AssertionResult AddModel(LVAI::ModelRegistry& registry, int32_t id,
                                         const std::string& model, bool onFile,
                                         const std::string& path) {
  if (!onFile) {
    if (registry.appendFromBuffer(id, model.data(), model.size(), true) != 0)
      return testing::AssertionFailure() << "the buffer of model " << id << " was not added";
    return testing::AssertionSuccess();
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return testing::AssertionFailure() << "cannot write " << path;
  const std::size_t written = std::fwrite(model.data(), 1, model.size(), f);
  std::fclose(f);
  if (written != model.size()) return testing::AssertionFailure() << "short write to " << path;
  if (registry.appendFilePath(id, path.c_str(), path.size()) != 0)
    return testing::AssertionFailure() << "the file of model " << id << " was not added";
  return testing::AssertionSuccess();
}

// A registry with `model` as entry `id`, from a buffer.
inline LVAI::ModelRegistry Registry(int32_t id, const std::string& model) {
  LVAI::ModelRegistry registry;
  EXPECT_EQ(registry.appendFromBuffer(id, model.data(), model.size(), true), 0);
  return registry;
}

// A BGR frame whose blue byte is x and green byte y, red 77: any warp of it can be checked
// against the mapped pixel position.
inline LVAI::Image Ramp(int width, int height) {
  LVAI::Image image(width, height, LVAI::BGR, 1);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = image.plane0 + static_cast<int64_t>(y) * image.stride0 + 3 * x;
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = 77;
    }
  return image;
}

}  // namespace accel_test

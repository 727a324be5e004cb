/*
 * Helpers shared by the tests: locating and reading model files, owning an interpreter, and
 * computing in plain C++ what the small convolution must return. Inputs, weights and biases are
 * small integers given by formulas, so expected values are exact in float.
 */
#pragma once
// The small models of make_models.py and their arithmetic.

#include <MNN/Interpreter.hpp>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace lv_mnn_test {

inline std::string ModelPath(const char* name) { return std::string(LV_MNN_TEST_MODELS) + "/" + name; }

// A file that can't be opened gives an empty vector, not an error.
inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Interpreters are released through MNN's own destroy, so a plain delete must not replace this.
struct InterpreterDeleter {
  void operator()(MNN::Interpreter* net) const { MNN::Interpreter::destroy(net); }
};
using InterpreterPtr = std::unique_ptr<MNN::Interpreter, InterpreterDeleter>;

// "in" is [1, 3, H, W]; small integers, exact in half precision.
inline float InputValue(int c, int y, int x) { return static_cast<float>((c * 7 + y * 5 + x * 3) % 9 - 4); }
// Ranges from -2 to 2 for the indices used here.
inline float Weight(int o, int c) { return static_cast<float>((3 * o + c) % 5 - 2); }
inline float Bias(int o) { return static_cast<float>(o - 3); }

inline std::vector<float> SmallInput(int h, int w) {
  std::vector<float> in(static_cast<size_t>(3 * h * w));
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) in[static_cast<size_t>((c * h + y) * w + x)] = InputValue(c, y, x);
  return in;
}

// A 1x1 convolution from 3 to 6 channels over planar data. For o = 1 at pixel 0, inputs -4, 3, 1
// and weights 1, 2, -2 with bias -2 give -2.
inline std::vector<float> SmallConv(const std::vector<float>& in, int h, int w) {
  std::vector<float> out(static_cast<size_t>(6 * h * w));
  for (int o = 0; o < 6; ++o)
    for (int i = 0; i < h * w; ++i) {
      float sum = Bias(o);
      for (int c = 0; c < 3; ++c) sum += Weight(o, c) * in[static_cast<size_t>(c * h * w + i)];
      out[static_cast<size_t>(o * h * w + i)] = sum;
    }
  return out;
}

}  // namespace lv_mnn_test

#pragma once
// Linear face model archives written by the tests: six arrays, each 32-bit rows, 32-bit
// columns and the elements column by column, little-endian.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace lvtest {

class Face3DArchive {
 public:
  // A float array of rows x cols given column by column (values may be shorter or longer
  // than rows x cols, to write cut or inconsistent archives).
  Face3DArchive& floats(int32_t rows, int32_t cols, const std::vector<float>& values) {
    header(rows, cols);
    raw(values.data(), values.size() * sizeof(float));
    return *this;
  }
  Face3DArchive& shorts(int32_t rows, int32_t cols, const std::vector<int16_t>& values) {
    header(rows, cols);
    raw(values.data(), values.size() * sizeof(int16_t));
    return *this;
  }
  Face3DArchive& header(int32_t rows, int32_t cols) {
    raw(&rows, sizeof(rows));
    raw(&cols, sizeof(cols));
    return *this;
  }
  const std::string& bytes() const { return m_bytes; }

 private:
  void raw(const void* data, std::size_t size) {
    if (size > 0) m_bytes.append(static_cast<const char*>(data), size);
  }
  std::string m_bytes;
};

// A small well-formed model: `vertices` vertices, identity and expression bases of
// kId and kExp columns with distinct values, and short index lists.
struct SmallFace3DModel {
  int vertices = 4;
  int kId = 2;
  int kExp = 3;

  int rows() const { return 3 * vertices; }
  float mean(int r) const {
    return 0.1f * static_cast<float>(r % 3 + 1) * (r / 3 % 2 ? -1.0f : 1.0f) + 0.01f * r;
  }
  float identity(int r, int c) const {
    return 0.02f * static_cast<float>((r * 7 + c * 3) % 11) - 0.1f;
  }
  float expression(int r, int c) const {
    return 0.015f * static_cast<float>((r * 5 + c * 13) % 9) - 0.05f;
  }

  std::string archive() const {
    std::vector<float> id, exp, m;
    for (int c = 0; c < kId; ++c)
      for (int r = 0; r < rows(); ++r) id.push_back(identity(r, c));
    for (int c = 0; c < kExp; ++c)
      for (int r = 0; r < rows(); ++r) exp.push_back(expression(r, c));
    for (int r = 0; r < rows(); ++r) m.push_back(mean(r));
    Face3DArchive a;
    a.floats(rows(), kId, id).floats(rows(), kExp, exp).floats(rows(), 1, m);
    a.shorts(2, 3, {0, 1, 2, 1, 2, 3}).shorts(2, 1, {1, 2}).shorts(1, 1, {0});
    return a.bytes();
  }
};

}  // namespace lvtest

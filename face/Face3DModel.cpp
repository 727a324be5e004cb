/*
 * Loads the six arrays of the face model from a file or from memory. Both sources become a stream
 * for one parser, which pulls the arrays one after another through a bounded reader. That reader
 * keeps a single count of the bytes left for all arrays, so an oversized dimension is caught
 * before it can cause a huge allocation. Failures during parsing leave as exceptions, while false
 * means there was nothing to parse.
 */
#include "face/Face3DModel.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <istream>
#include <limits>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/LvaiError.h"

namespace LVAI {

namespace {

// Reads the archive's arrays from a stream whose remaining length is known up front, so
// that no stated size is believed before the bytes for it are there.
class ArchiveReader {
 public:
  // Measures the rest of the stream by seeking to its end and back. If a position cannot be had,
  // the count stays 0 and the first read throws instead of running unbounded.
  explicit ArchiveReader(std::istream& in) : m_in(in) {
    const std::istream::pos_type start = in.tellg();
    in.seekg(0, std::ios::end);
    const std::istream::pos_type stop = in.tellg();
    in.seekg(start);
    if (start != std::istream::pos_type(-1) && stop != std::istream::pos_type(-1) &&
        stop >= start) {
      m_nLeft = static_cast<uint64_t>(stop - start);
    }
  }

  // A column-major rows x cols matrix.
  template <typename Matrix>
  void matrix(Matrix& out) {
    // The matrix types are column-major like the archive, so a straight copy is enough: for 2 x 3,
    // the first two elements become column 0. A matrix with one zero dimension keeps its shape.
    int32_t rows = 0;
    int32_t cols = 0;
    std::vector<typename Matrix::Scalar> elements = array<typename Matrix::Scalar>(rows, cols);
    Matrix m(rows, cols);
    if (!elements.empty()) std::copy(elements.begin(), elements.end(), m.data());
    out = std::move(m);
  }

  // A vector stored as a matrix: rows x cols elements are read and the first `rows` kept
  // (cols is 1 in a well-formed archive; with cols 0 there are none).
  template <typename Vector>
  void vector(Vector& out) {
    int32_t rows = 0;
    int32_t cols = 0;
    std::vector<typename Vector::Scalar> elements = array<typename Vector::Scalar>(rows, cols);
    // All elements are consumed even when only some are kept, so the next array starts at the
    // right byte. With rows 4 and cols 2, eight are read and the first four stay.
    const Eigen::Index length = cols > 0 ? rows : 0;
    Vector v(length);
    for (Eigen::Index k = 0; k < length; ++k) v[k] = elements[static_cast<std::size_t>(k)];
    out = std::move(v);
  }

 private:
  template <typename T>
  std::vector<T> array(int32_t& rows, int32_t& cols) {
    bytes(&rows, sizeof(rows));
    bytes(&cols, sizeof(cols));
    if (rows < 0 || cols < 0) {
      throw Exception("Negative array dimensions: rows " + std::to_string(rows) + ", cols " +
                      std::to_string(cols));
    }
    if (rows != 0 && cols != 0 && std::numeric_limits<int64_t>::max() / cols < rows)
      throw std::bad_alloc();
    // At most (2^31 - 1)^2 elements of at most 4 bytes: the byte count fits 64 bits.
    const uint64_t asked = static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols) * sizeof(T);
    // Must come before the vector is made: 1000 x 1000 floats ask for 4,000,000 bytes, and with
    // 100 left this throws without allocating.
    if (asked > m_nLeft) Short(asked, m_nLeft);
    std::vector<T> elements(static_cast<std::size_t>(asked / sizeof(T)));
    if (asked > 0) bytes(elements.data(), asked);
    return elements;
  }

  void bytes(void* destination, uint64_t count) {
    if (count > m_nLeft) Short(count, m_nLeft);
    m_in.read(static_cast<char*>(destination), static_cast<std::streamsize>(count));
    const uint64_t read = static_cast<uint64_t>(m_in.gcount());
    // Catches a stream that delivers less than its measured length; the count is lowered only
    // after a full read.
    if (read != count) Short(count, read);
    m_nLeft -= count;
  }

  [[noreturn]] static void Short(uint64_t asked, uint64_t read) {
    throw Exception("Failed to read " + std::to_string(asked) + " bytes from input stream! Read " +
                    std::to_string(read));
  }

  std::istream& m_in;
  uint64_t m_nLeft = 0;
};

}  // namespace

bool Face3DModel::load(const ModelEntry& entry) {
  if (entry.kind == ModelEntry::kFilePath) {
    const std::string path = entry.pathText();
    // An entry without bytes becomes a null path, so it ends as false and not as the exception for
    // a file that cannot be opened.
    return loadFromFile(entry.bytes.data != nullptr ? path.c_str() : nullptr);
  }
  if (entry.kind == ModelEntry::kMemory)
    return loadFromBuffer(entry.bytes.data, entry.bytes.size());
  return false;
}

bool Face3DModel::loadFromFile(const char* path) {
  if (path == nullptr) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) throw Exception(std::string("Error opening given file: ") + path);
  readArchive(in);
  return true;
}

bool Face3DModel::loadFromBuffer(const void* data, std::size_t length) {
  if (data == nullptr || length == 0) return false;
  std::istringstream in(std::string(static_cast<const char*>(data), length), std::ios::binary);
  readArchive(in);
  return true;
}

void Face3DModel::readArchive(std::istream& in) {
  Face3DModel read;
  ArchiveReader archive(in);
  // The archive carries no names or tags, so the order of these calls is the format. Swapping two
  // of the same type would load without an error.
  archive.matrix(read.m_identityBasis);
  archive.matrix(read.m_expressionBasis);
  archive.vector(read.m_mean);
  archive.matrix(read.m_indexMatrix);
  archive.vector(read.m_noseVertexIndices);
  archive.vector(read.m_noseTriangleIndices);
  *this = std::move(read);
}

}  // namespace LVAI

#pragma once
// The linear 3D face model of the 3D alignment: a mean shape plus an identity and an
// expression basis (vertex coordinates x0, y0, z0, x1, ... down each column), with the
// mesh's 16-bit index matrix and nose index lists kept beside them. It is read from a
// binary archive of six arrays, each 32-bit rows, 32-bit columns and then the elements in
// column-major order, little-endian, with no header.

#include <eigen3/Eigen/Core>

#include <cstddef>
#include <cstdint>
#include <iosfwd>

#include "face/net/ModelRegistry.h"

namespace LVAI {

class Face3DModel {
 public:
  using Basis = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic>;
  using Shape = Eigen::Matrix<float, Eigen::Dynamic, 1>;
  using IndexMatrix = Eigen::Matrix<int16_t, Eigen::Dynamic, Eigen::Dynamic>;
  using IndexList = Eigen::Matrix<uint16_t, Eigen::Dynamic, 1>;

  // A file-path entry through loadFromFile, a memory entry through loadFromBuffer; false for
  // any other kind, with nothing read.
  bool load(const ModelEntry& entry);
  // False for a null path. A file that cannot be opened throws LVAI::Exception
  // "Error opening given file: <path>"; an archive that is cut short or states more
  // elements than its bytes hold throws LVAI::Exception "Failed to read N bytes from input
  // stream! Read M", negative dimensions LVAI::Exception as well, and an element count
  // beyond 64 bits std::bad_alloc. A model that throws keeps what it held before.
  bool loadFromFile(const char* path);
  // False for null data or length 0; reads a copy of the bytes, with the failures above.
  bool loadFromBuffer(const void* data, std::size_t length);

  const Basis& identityBasis() const { return m_identityBasis; }      // R x K_id
  const Basis& expressionBasis() const { return m_expressionBasis; }  // R x K_exp
  const Shape& mean() const { return m_mean; }                        // R
  const IndexMatrix& indexMatrix() const { return m_indexMatrix; }
  const IndexList& noseVertexIndices() const { return m_noseVertexIndices; }
  const IndexList& noseTriangleIndices() const { return m_noseTriangleIndices; }

 private:
  // The six arrays in archive order; replaces the model only once all were read.
  void readArchive(std::istream& in);

  Basis m_identityBasis;
  Basis m_expressionBasis;
  Shape m_mean;
  IndexMatrix m_indexMatrix;
  IndexList m_noseVertexIndices;    // archived as nose_vertices_indexs_
  IndexList m_noseTriangleIndices;  // archived as nose_tri_indexs_
};

}  // namespace LVAI

/*
 * Multiplies two column-major 4 x 4 matrices, finishing the product in a local array before
 * copying it out, so the output may alias an input.
 */
#include "service/mesh3d/MeshMatrix.h"

namespace ServiceEngine {

void MultiplyMatrix4x4(const float a[16], const float b[16], float result[16]) {
  float product[16];
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[column * 4 + k];
      product[column * 4 + row] = sum;
    }
  }
  for (int i = 0; i < 16; ++i) result[i] = product[i];
}

}  // namespace ServiceEngine

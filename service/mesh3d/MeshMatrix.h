#pragma once
// Products of the column-major 4 x 4 float matrices the 3D renderers hand to GL.

namespace ServiceEngine {

// result = a * b for column-major matrices (column j of the result is a times column j of b),
// which is b * a for matrices stored row by row. `result` may be `a` or `b`.
void MultiplyMatrix4x4(const float a[16], const float b[16], float result[16]);

}  // namespace ServiceEngine

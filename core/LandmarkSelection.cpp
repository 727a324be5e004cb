#include "core/LandmarkSelection.h"

namespace LVAI {

PointMatrix selectLandmarks(const PointMatrix& points, const int32_t* table, std::size_t count) {
  if (table == nullptr || points.cols() < 2) return PointMatrix(0, 2);
  // The layout is told by the point count a model produced, so the whole table is checked
  // against the rows before anything is read.
  for (std::size_t k = 0; k < count; ++k) {
    if (table[k] < 0 || table[k] >= points.rows()) return PointMatrix(0, 2);
  }
  PointMatrix selected(static_cast<Eigen::Index>(count), 2);
  for (std::size_t k = 0; k < count; ++k) {
    selected.row(static_cast<Eigen::Index>(k)) = points.row(table[k]).leftCols(2);
  }
  return selected;
}

}  // namespace LVAI

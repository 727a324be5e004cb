#pragma once
// Fixed key-point subsets of the landmark layouts: the index tables, and the selection that
// picks their rows out of a point set.

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/FaceFeaturesInternal.h"

namespace LVAI {

namespace detail {
template <std::size_t N>
constexpr std::array<int32_t, N> IndexRun() {
  std::array<int32_t, N> table{};
  for (std::size_t i = 0; i < N; ++i) table[i] = static_cast<int32_t>(i);
  return table;
}
}  // namespace detail

// Row i of a reduced set is row table[i] of the larger set; the reduced set keeps table order.
// Eyes, nose tip and mouth corners of the 130-point layout.
inline constexpr std::array<int32_t, 5> kLandmarkIndex5 = {26, 44, 57, 73, 83};
// Rows 5 .. 16 of the 17-point layout.
inline constexpr std::array<int32_t, 12> kLandmarkIndex12 = {5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                                                             15, 16};
// Key points of the 118-, 130-, 142- and 194-point layouts.
inline constexpr std::array<int32_t, 15> kLandmarkIndex15 = {0,  4,  9,  13, 18, 26, 22, 36,
                                                             44, 40, 63, 57, 70, 73, 83};
// The 17-point layout inside sets of at least 142 points.
inline constexpr std::array<int32_t, 17> kLandmarkIndex17 = {
    109, 117, 125, 133, 141, 0, 4, 13, 9, 18, 22, 40, 36, 54, 57, 73, 83};
// The 118-point layout: the first 118 rows of a 130-point set.
inline constexpr std::array<int32_t, 118> kLandmarkIndex118 = detail::IndexRun<118>();

// A new (count x 2) matrix whose row k is row table[k] of points. Points with fewer than two
// columns, or too few rows for an index of the table, give an empty (0 x 2) selection.
PointMatrix selectLandmarks(const PointMatrix& points, const int32_t* table, std::size_t count);

template <std::size_t N>
PointMatrix selectLandmarks(const PointMatrix& points, const std::array<int32_t, N>& table) {
  return selectLandmarks(points, table.data(), N);
}

}  // namespace LVAI

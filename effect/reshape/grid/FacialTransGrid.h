#pragma once
// The warp grid of one face part: source points laid from the landmarks, the same points
// moved by the sliders, and 16-bit triangle indices over them. The image is sampled at the
// source points and drawn at the destination points.

#include <cstdint>
#include <memory>

#include "core/Vector2.h"

namespace ServiceEngine {

struct FacialTransGrid {
  // Both point arrays zero-filled, no triangles yet; a negative count is taken as 0.
  explicit FacialTransGrid(int32_t pointCount);
  ~FacialTransGrid();
  FacialTransGrid(const FacialTransGrid&) = delete;
  FacialTransGrid& operator=(const FacialTransGrid&) = delete;

  // Stores `count` indices; the array is reallocated only when its length changes.
  void SetIndices(const uint16_t* indices, int32_t count);

  std::unique_ptr<LVCore::Vector2[]> m_pSrcPoints;
  std::unique_ptr<LVCore::Vector2[]> m_pDstPoints;
  int32_t m_nPointCount = 0;
  std::unique_ptr<uint16_t[]> m_pIndices;
  int32_t m_nIndexCount = 0;  // a multiple of 3
};

}  // namespace ServiceEngine

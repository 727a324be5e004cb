#pragma once
// The typed view of the global state service's scratch block that the mesh builders share:
// six point arrays as large as the model face, a point count, a triangle index list as
// large as the whole-face template's, and its triangle and index counts. Cells fill it one
// after another on the rendering thread, so nothing in it survives the cell that wrote it.

#include <cstddef>
#include <cstdint>

namespace ServiceEngine {

struct ScratchMeshRecord {
  static constexpr int kArrayCount = 6;
  static constexpr int kMaxPoints = 414;   // the model face's vertex count
  static constexpr int kMaxIndices = 2286;  // 762 triangles

  float m_aPoints[kArrayCount][kMaxPoints][2];  // (x, y) per point
  int32_t m_nPointCount;
  uint16_t m_aIndices[kMaxIndices];
  int32_t m_nTriangleCount;
  int32_t m_nIndexCount;
};

static_assert(sizeof(ScratchMeshRecord) == 24456, "the record must fill the scratch block");
static_assert(offsetof(ScratchMeshRecord, m_nPointCount) == 19872, "no padding after the points");
static_assert(offsetof(ScratchMeshRecord, m_aIndices) == 19876, "no padding after the count");
static_assert(offsetof(ScratchMeshRecord, m_nTriangleCount) == 24448,
              "no padding after the indices");
static_assert(alignof(ScratchMeshRecord) == 4, "the block's allocation is aligned for it");

}  // namespace ServiceEngine

#pragma once
// What the renderer configuration needs of an effect engine: the cells of its loaded
// effect configurations and, per cell, which face data it requires. The effect engine
// implements it; tests fake it.

#include <cstddef>
#include <cstdint>

namespace Lucernova {

// Face-data categories of the cells' required-data query that decide which face attributes
// the face analysis computes.
enum FaceDataCategory : int32_t {
  kFaceDataCategory_Age = 1,
  kFaceDataCategory_Gender = 2,
  kFaceDataCategory_MouthMask = 3,
  kFaceDataCategory_Forehead = 4,
  kFaceDataCategory_FaceParsing = 5,
  kFaceDataCategory_Face3D = 6,
  kFaceDataCategory_EyeRobust = 21,    // eye-robust landmarks
  kFaceDataCategory_MouthRobust = 22,  // mouth-robust landmarks
};

class IEffectFaceDataQuery {
 public:
  virtual ~IEffectFaceDataQuery() = default;

  // The number of cells of the loaded effect configurations; 0 before any load.
  virtual size_t GetLoadedCellCount() = 0;
  // Whether loaded cell `index` (in load order, below GetLoadedCellCount) requires face data
  // of `category`.
  virtual bool CellHasRequireData(size_t index, int32_t category) = 0;
};

}  // namespace Lucernova

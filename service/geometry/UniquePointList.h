#pragma once
// A growable list of 2D points that refuses exact duplicates, kept in insertion order. Mesh
// builders drop repeated points through it before triangulating and number the points they
// pass on by their place in it.

#include <utility>
#include <vector>

namespace ServiceEngine {

struct GeometryPoint2f {
  float x = 0.0f;
  float y = 0.0f;
};

class UniquePointList {
 public:
  // An empty list on the heap; give it back with Destroy.
  static UniquePointList* Create();
  // False, storing nothing, when a stored point equals `point` exactly in both coordinates
  // (or the list is null); otherwise appends it.
  static bool AddUnique(UniquePointList* list, const GeometryPoint2f& point);
  // The first and the past-the-last stored point; both null for a null or empty list.
  static std::pair<const GeometryPoint2f*, const GeometryPoint2f*> Points(
      const UniquePointList* list);
  // Frees the list and its points; a null list is ignored.
  static void Destroy(UniquePointList* list);

  std::vector<GeometryPoint2f> m_vPoints;

 private:
  UniquePointList() = default;
};

}  // namespace ServiceEngine

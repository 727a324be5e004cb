/*
 * Stores points in order of arrival and finds repeats by comparing with each stored one, so
 * filling grows with the square of the count.
 */
#include "service/geometry/UniquePointList.h"

namespace ServiceEngine {

UniquePointList* UniquePointList::Create() { return new UniquePointList(); }

bool UniquePointList::AddUnique(UniquePointList* list, const GeometryPoint2f& point) {
  if (list == nullptr) return false;
  for (const GeometryPoint2f& stored : list->m_vPoints) {
    if (stored.x == point.x && stored.y == point.y) return false;
  }
  list->m_vPoints.push_back(point);
  return true;
}

std::pair<const GeometryPoint2f*, const GeometryPoint2f*> UniquePointList::Points(
    const UniquePointList* list) {
  if (list == nullptr || list->m_vPoints.empty()) return {nullptr, nullptr};
  // These pointers hold only until the next append, which may move the storage, or Destroy.
  const GeometryPoint2f* first = list->m_vPoints.data();
  return {first, first + list->m_vPoints.size()};
}

void UniquePointList::Destroy(UniquePointList* list) { delete list; }

}  // namespace ServiceEngine

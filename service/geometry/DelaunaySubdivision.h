#pragma once
// An incremental Delaunay triangulation on a quad-edge structure: each point is located by a
// walk from the edge where the previous walk ended, inserted by splitting the triangle (or
// the edge) that holds it, and the neighbouring edges are flipped by the in-circle test. The
// triangles of the inserted points cover their convex hull and come back as triplets of point
// numbers in insertion order.
//
// Orientation and in-circle tests run in double from the float coordinates. A point within
// an L1 distance of 2^-23 of a vertex creates no vertex: Insert returns that vertex's number.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "service/geometry/UniquePointList.h"

namespace ServiceEngine {

struct DelaunayVertex {
  int32_t m_nFirstEdge = 0;  // a directed edge leaving the vertex, or the next free slot
  int32_t m_nType = -1;      // -1 the dummy entry 0, 0 every created point
  float m_fX = 0.0f;
  float m_fY = 0.0f;
};

// Quad edge q holds the directed edges 4q..4q+3; rotations 1 and 3 are the dual edges.
struct DelaunayQuadEdge {
  int32_t m_nNext[4] = {};   // per rotation: the next edge counter-clockwise around its origin
  int32_t m_nPoint[4] = {};  // per rotation: the origin vertex (0 on the dual edges)
};

class DelaunaySubdivision {
 public:
  enum class Location { kError = -2, kInside = 0, kOnEdge = 2, kVertex = 3 };

  // Allocates both arrays and runs InitDelaunay over the rectangle.
  DelaunaySubdivision(float x, float y, float width, float height);
  ~DelaunaySubdivision();
  DelaunaySubdivision(const DelaunaySubdivision&) = delete;
  DelaunaySubdivision& operator=(const DelaunaySubdivision&) = delete;

  // Starts over with only the outer triangle (vertices 1-3), its corners 3 x the larger side
  // of the rectangle away. Any point inside that triangle can be inserted.
  void InitDelaunay(float x, float y, float width, float height);
  // The vertex number of the point (4 for the first inserted point), the number of the vertex
  // it coincides with, or -1, with nothing changed, when it cannot be located (a non-finite
  // coordinate, a point outside the outer triangle, or a walk that ran past its step limit).
  int Insert(float x, float y);
  // Insert for each point in order.
  void InsertAll(const GeometryPoint2f* points, size_t count);
  // Where the point lies: in a triangle left of `edge`, on `edge`, on `vertex`, or an error
  // (edge and vertex 0). The final edge of the walk becomes the recent edge.
  Location Locate(float x, float y, int* edge, int* vertex);

  // An upper bound on the triangle count: twice the quad edges apart from the dummy.
  int GetTriangleCapacity() const;
  // Three point numbers (vertex − 4) per triangle, skipping the triangles that touch the outer
  // triangle; the triangle count, or -1 when more than `capacity` triangles exist.
  int GetTriangleIndices(int32_t* out, int capacity) const;

  // Directed edge arithmetic and navigation of the quad-edge structure.
  static int RotateEdge(int edge, int rotate) { return (edge & ~3) + ((edge + rotate) & 3); }
  static int SymEdge(int edge) { return edge ^ 2; }
  int NextAroundOrg(int edge) const;
  int NextAroundLeft(int edge) const;
  int PrevAroundOrg(int edge) const;
  int PrevAroundDst(int edge) const;
  int PrevAroundLeft(int edge) const;
  int EdgeOrg(int edge) const;
  int EdgeDst(int edge) const;

  const std::vector<DelaunayVertex>& Vertices() const { return *m_pVertices; }
  const std::vector<DelaunayQuadEdge>& QuadEdges() const { return *m_pQuadEdges; }

 private:
  int NewEdge();
  void DeleteEdge(int edge);
  int NewPoint(float x, float y);
  void SetEdgePoints(int edge, int orgPoint, int dstPoint);
  void Splice(int edgeA, int edgeB);
  int Connect(int edgeA, int edgeB);
  void Swap(int edge);
  // Whether the edge (org, dst), with the new vertex `point` on its left and `opposite` on its
  // right, gives way to the edge (point, opposite): by the in-circle test, except that the
  // outer corners stand for points far away. An edge between inserted points never gives way
  // to an edge to a corner, and an edge to a corner gives way to one between inserted points
  // whenever the four make a convex quadrilateral, so that the triangles of the inserted
  // points cover their convex hull.
  bool ShouldSwap(int org, int dst, int opposite, int point) const;
  // +1 when the point is right of the edge, 0 on its line, -1 left of it.
  int IsRightOf(float x, float y, int edge) const;

  std::unique_ptr<std::vector<DelaunayVertex>> m_pVertices;
  std::unique_ptr<std::vector<DelaunayQuadEdge>> m_pQuadEdges;
  int m_nFreeQuadEdge = 0;
  int m_nFreePoint = 0;
  int m_nRecentEdge = 0;
};

}  // namespace ServiceEngine

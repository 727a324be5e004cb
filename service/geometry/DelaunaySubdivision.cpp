/*
 * Builds a Delaunay triangulation one point at a time over records of four linked rotations,
 * addressed by plain ints as record * 4 + rotation. Insert asks Locate what lies at the point,
 * ties a new vertex to the surrounding corners with Connect, then walks the sides around it while
 * ShouldSwap and Swap restore the circle property. Rings are joined and parted through Splice.
 * Locate starts from m_nRecentEdge, so that field has to name a live edge. InitDelaunay comes
 * before any insertion, since its outer triangle supplies vertices 1-3 and the first walk's start.
 * GetTriangleIndices relies on each face being a triangle.
 */
#include "service/geometry/DelaunaySubdivision.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ServiceEngine {

namespace {

// The float epsilon: the coincidence and on-edge tolerance of a located point.
constexpr double kLocateTolerance = 1.0 / 8388608.0;  // 2^-23
// Vertices 1-3 are the corners of the outer triangle.
constexpr int kLastOuterVertex = 3;
// In-circle values within this band count as zero, so co-circular points cause no flip.
constexpr double kInCircleDeadBand = kLocateTolerance / 8.0;  // 2^-26

// Twice the signed area of (a, b, c), positive when they turn counter-clockwise.
double TriangleArea(double ax, double ay, double bx, double by, double cx, double cy) {
  // For (0,0), (1,0), (0,1) this gives 1 * 1 - 0 * 0 = 1; exchanging two corners flips the sign.
  return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

double TriangleArea(const DelaunayVertex& a, const DelaunayVertex& b, const DelaunayVertex& c) {
  return TriangleArea(a.m_fX, a.m_fY, b.m_fX, b.m_fY, c.m_fX, c.m_fY);
}

double SquaredNorm(const DelaunayVertex& v) {
  const double x = v.m_fX;
  const double y = v.m_fY;
  return x * x + y * y;
}

// -1 when `p` lies inside the circle through a, b, c (counter-clockwise), +1 outside, 0 on it
// within the dead band.
int InCircle(const DelaunayVertex& p, const DelaunayVertex& a, const DelaunayVertex& b,
             const DelaunayVertex& c) {
  // For a, b, c counter-clockwise the sum is positive when p is inside: a = (1,0), b = (0,1), c =
  // (-1,0), p = (0,0) gives 1 * 1 - 1 * 0 + 1 * 1 - 0 * 2 = 2. ShouldSwap depends on this sign.
  double value = SquaredNorm(a) * TriangleArea(b, c, p);
  value -= SquaredNorm(b) * TriangleArea(a, c, p);
  value += SquaredNorm(c) * TriangleArea(a, b, p);
  value -= SquaredNorm(p) * TriangleArea(a, b, c);
  if (value > kInCircleDeadBand) return 1;
  if (value < -kInCircleDeadBand) return -1;
  return 0;
}

double L1Distance(double ax, double ay, double bx, double by) {
  return std::fabs(ax - bx) + std::fabs(ay - by);
}

// A fresh quad edge q: each rotation alone in its ring.
DelaunayQuadEdge MakeQuadEdge(int q) {
  DelaunayQuadEdge quad;
  const int edge = q * 4;
  quad.m_nNext[0] = edge;
  // Rotations 1 and 3 name each other because a lone edge has the same face on both sides;
  // rotations 0 and 2 name themselves as the single edge at either end.
  quad.m_nNext[1] = edge + 3;
  quad.m_nNext[2] = edge + 2;
  quad.m_nNext[3] = edge + 1;
  return quad;
}

}  // namespace

DelaunaySubdivision::DelaunaySubdivision(float x, float y, float width, float height)
    : m_pVertices(new std::vector<DelaunayVertex>()),
      m_pQuadEdges(new std::vector<DelaunayQuadEdge>()) {
  InitDelaunay(x, y, width, height);
}

DelaunaySubdivision::~DelaunaySubdivision() = default;

void DelaunaySubdivision::InitDelaunay(float x, float y, float width, float height) {
  m_pVertices->clear();
  m_pQuadEdges->clear();
  m_nFreeQuadEdge = 0;
  m_nFreePoint = 0;
  m_nRecentEdge = 0;

  // Entry 0 of both arrays is taken up first so that 0 can mean "no edge", "no vertex" and "end of
  // the free list". The corners must be the next three points made, as other code tests for
  // numbers up to 3.
  m_pVertices->push_back(DelaunayVertex());     // the dummy: first edge 0, type -1
  m_pQuadEdges->push_back(DelaunayQuadEdge());  // the dummy: all zero

  // A 100 x 50 rectangle at (0,0) gives big = 300 and the corners (300,0), (0,300) and
  // (-300,-300), which run counter-clockwise.
  const float big = 3.0f * std::max(width, height);
  const int p1 = NewPoint(x + big, y);
  const int p2 = NewPoint(x, y + big);
  const int p3 = NewPoint(x - big, y - big);
  const int e12 = NewEdge();
  const int e23 = NewEdge();
  const int e31 = NewEdge();
  SetEdgePoints(e12, p1, p2);
  SetEdgePoints(e23, p2, p3);
  SetEdgePoints(e31, p3, p1);
  // Each Splice joins the two edges leaving one corner: e12 and the reverse of e31 both start at
  // p1. Without them the edges would stay three separate pieces with no triangle to walk in.
  Splice(e12, SymEdge(e31));
  Splice(e23, SymEdge(e12));
  Splice(e31, SymEdge(e23));
  m_nRecentEdge = e12;
}

int DelaunaySubdivision::NextAroundOrg(int edge) const {
  return (*m_pQuadEdges)[edge >> 2].m_nNext[edge & 3];
}

int DelaunaySubdivision::NextAroundLeft(int edge) const {
  // The edges around the left face form the origin ring of the dual edge at rotation 3; turning
  // the result by 1 brings it back from a dual edge to a primal one.
  return RotateEdge((*m_pQuadEdges)[edge >> 2].m_nNext[(edge + 3) & 3], 1);
}

int DelaunaySubdivision::PrevAroundOrg(int edge) const {
  return RotateEdge((*m_pQuadEdges)[edge >> 2].m_nNext[(edge + 1) & 3], 1);
}

int DelaunaySubdivision::PrevAroundDst(int edge) const {
  return RotateEdge((*m_pQuadEdges)[edge >> 2].m_nNext[(edge + 3) & 3], 3);
}

int DelaunaySubdivision::PrevAroundLeft(int edge) const {
  // The next edge around the origin, reversed, ends where this edge starts and has the same face
  // on its left.
  return RotateEdge((*m_pQuadEdges)[edge >> 2].m_nNext[edge & 3], 2);
}

int DelaunaySubdivision::EdgeOrg(int edge) const {
  return (*m_pQuadEdges)[edge >> 2].m_nPoint[edge & 3];
}

int DelaunaySubdivision::EdgeDst(int edge) const {
  return (*m_pQuadEdges)[edge >> 2].m_nPoint[(edge + 2) & 3];
}

int DelaunaySubdivision::NewEdge() {
  std::vector<DelaunayQuadEdge>& quads = *m_pQuadEdges;
  if (m_nFreeQuadEdge <= 0) {
    quads.push_back(DelaunayQuadEdge());
    m_nFreeQuadEdge = static_cast<int>(quads.size() - 1);
  }
  const int q = m_nFreeQuadEdge;
  // The free list is chained through m_nNext[1], so the link is read before MakeQuadEdge
  // overwrites it. A record just appended is all zero, which leaves the list empty again.
  m_nFreeQuadEdge = quads[q].m_nNext[1];
  quads[q] = MakeQuadEdge(q);
  return q * 4;
}

void DelaunaySubdivision::DeleteEdge(int edge) {
  // Splicing an edge with its predecessor takes it out of that origin's ring; both ends need this
  // before the record can be reused.
  Splice(edge, PrevAroundOrg(edge));
  const int sym = SymEdge(edge);
  Splice(sym, PrevAroundOrg(sym));
  DelaunayQuadEdge& quad = (*m_pQuadEdges)[edge >> 2];
  // The 0 marks the record as free for GetTriangleIndices. No live edge holds it, because edge 0
  // belongs to the dummy.
  quad.m_nNext[0] = 0;
  quad.m_nNext[1] = m_nFreeQuadEdge;
  m_nFreeQuadEdge = edge >> 2;
}

int DelaunaySubdivision::NewPoint(float x, float y) {
  std::vector<DelaunayVertex>& vertices = *m_pVertices;
  if (m_nFreePoint == 0) {
    vertices.push_back(DelaunayVertex());
    m_nFreePoint = static_cast<int>(vertices.size() - 1);
  }
  const int index = m_nFreePoint;
  // A freed slot would keep its link in m_nFirstEdge. A fresh entry holds 0 there, so the next
  // call appends again and numbers follow the order of creation.
  m_nFreePoint = vertices[index].m_nFirstEdge;
  DelaunayVertex& vertex = vertices[index];
  vertex.m_nFirstEdge = 0;
  vertex.m_nType = 0;
  vertex.m_fX = x;
  vertex.m_fY = y;
  return index;
}

void DelaunaySubdivision::SetEdgePoints(int edge, int orgPoint, int dstPoint) {
  DelaunayQuadEdge& quad = (*m_pQuadEdges)[edge >> 2];
  quad.m_nPoint[edge & 3] = orgPoint;
  quad.m_nPoint[(edge + 2) & 3] = dstPoint;
  (*m_pVertices)[orgPoint].m_nFirstEdge = edge;
  (*m_pVertices)[dstPoint].m_nFirstEdge = SymEdge(edge);
}

// Exchanges the successors of two edges and of the matching dual edges: two separate origin rings
// become one, and one shared ring becomes two. Repeating the call undoes it. All four references
// are taken before the first exchange, since the dual positions are derived from the old
// successors.
void DelaunaySubdivision::Splice(int edgeA, int edgeB) {
  std::vector<DelaunayQuadEdge>& quads = *m_pQuadEdges;
  int& aNext = quads[edgeA >> 2].m_nNext[edgeA & 3];
  int& bNext = quads[edgeB >> 2].m_nNext[edgeB & 3];
  const int aRot = RotateEdge(aNext, 1);
  const int bRot = RotateEdge(bNext, 1);
  int& aRotNext = quads[aRot >> 2].m_nNext[aRot & 3];
  int& bRotNext = quads[bRot >> 2].m_nNext[bRot & 3];
  std::swap(aNext, bNext);
  std::swap(aRotNext, bRotNext);
}

// Adds an edge from the destination of edgeA to the origin of edgeB. Both must have the same face
// on their left, which the new edge then cuts in two.
int DelaunaySubdivision::Connect(int edgeA, int edgeB) {
  const int edge = NewEdge();
  Splice(edge, NextAroundLeft(edgeA));
  Splice(SymEdge(edge), edgeB);
  SetEdgePoints(edge, EdgeDst(edgeA), EdgeOrg(edgeB));
  return edge;
}

void DelaunaySubdivision::Swap(int edge) {
  const int sym = SymEdge(edge);
  // Both neighbours are read before the edge is detached, since afterwards its ring no longer
  // leads to them. The record is reused, so the edge number stays valid but now runs from the
  // corner on its former right to the one on its former left.
  const int a = PrevAroundOrg(edge);
  const int b = PrevAroundOrg(sym);
  Splice(edge, a);
  Splice(sym, b);
  SetEdgePoints(edge, EdgeDst(a), EdgeDst(b));
  Splice(edge, NextAroundLeft(a));
  Splice(sym, NextAroundLeft(b));
}

bool DelaunaySubdivision::ShouldSwap(int org, int dst, int opposite, int point) const {
  const std::vector<DelaunayVertex>& vertices = *m_pVertices;
  const bool outerOrg = org <= kLastOuterVertex;
  const bool outerDst = dst <= kLastOuterVertex;
  const bool outerOpposite = opposite <= kLastOuterVertex;
  // Vertex numbers alone decide here: an edge between inserted points stays, however the circle
  // through the outer corner falls.
  if (!outerOrg && !outerDst && outerOpposite) return false;
  if (outerOrg != outerDst && !outerOpposite) {
    // Convex when org and dst lie strictly on either side of the new diagonal.
    const DelaunayVertex& p = vertices[point];
    const DelaunayVertex& q = vertices[opposite];
    const double sideOrg = TriangleArea(p, q, vertices[org]);
    const double sideDst = TriangleArea(p, q, vertices[dst]);
    return (sideOrg > 0.0 && sideDst < 0.0) || (sideOrg < 0.0 && sideDst > 0.0);
  }
  // Flips when org is outside the circle through opposite, dst and point. With org (0,0), dst
  // (1,0), point (0.5,0.1) and opposite (0.5,-0.1) the value is 0.026 - 0.1 + 0.026 = -0.048, so
  // the long diagonal gives way to the short one.
  return InCircle(vertices[org], vertices[opposite], vertices[dst], vertices[point]) < 0;
}

int DelaunaySubdivision::IsRightOf(float x, float y, int edge) const {
  const DelaunayVertex& org = (*m_pVertices)[EdgeOrg(edge)];
  const DelaunayVertex& dst = (*m_pVertices)[EdgeDst(edge)];
  // The edge is passed in reverse to make right positive: for (0,0) to (1,0) and the point (0,-1)
  // the area is 1. The sign is taken without a tolerance.
  const double area = TriangleArea(x, y, dst.m_fX, dst.m_fY, org.m_fX, org.m_fY);
  return (area > 0.0) - (area < 0.0);
}

DelaunaySubdivision::Location DelaunaySubdivision::Locate(float x, float y, int* outEdge,
                                                          int* outVertex) {
  int edge = m_nRecentEdge;
  int vertex = 0;
  Location location = Location::kError;
  // A non-finite coordinate has no side of any edge: the walk could only stop at random.
  if (std::isfinite(x) && std::isfinite(y) && edge > 0) {
    // Bounds the walk, which would otherwise circle without end for a point outside the outer
    // triangle; running out leaves the location at kError.
    const int maxSteps = static_cast<int>(m_pQuadEdges->size() * 4);
    int rightOfCurrent = IsRightOf(x, y, edge);
    // From here on the point is left of the current edge or on its line. Each step keeps this, so
    // the triangle to examine is the one on the left.
    if (rightOfCurrent > 0) {
      edge = SymEdge(edge);
      rightOfCurrent = -rightOfCurrent;
    }
    for (int step = 0; step < maxSteps; ++step) {
      const int onext = NextAroundOrg(edge);
      const int dprev = PrevAroundDst(edge);
      const int rightOfOnext = IsRightOf(x, y, onext);
      const int rightOfDprev = IsRightOf(x, y, dprev);
      if (rightOfDprev > 0) {
        // The other two sides, onext and dprev, have the triangle on their right, so being right
        // of both means inside. Zero for onext and the current edge together means the point sits
        // on their common origin.
        if (rightOfOnext > 0 || (rightOfOnext == 0 && rightOfCurrent == 0)) {
          location = Location::kInside;
          break;
        }
        rightOfCurrent = rightOfOnext;
        edge = onext;
      } else if (rightOfOnext > 0) {
        if (rightOfDprev == 0 && rightOfCurrent == 0) {
          location = Location::kInside;
          break;
        }
        rightOfCurrent = rightOfDprev;
        edge = dprev;
      } else if (rightOfCurrent == 0) {
        const DelaunayVertex& onextDst = (*m_pVertices)[EdgeDst(onext)];
        // The point is on the edge's line. If the next corner is not to the left, the outside of
        // the triangulation is, and the walk turns round.
        if (IsRightOf(onextDst.m_fX, onextDst.m_fY, edge) >= 0) {
          edge = SymEdge(edge);
        } else {
          rightOfCurrent = rightOfOnext;
          edge = onext;
        }
      } else {
        rightOfCurrent = rightOfOnext;
        edge = onext;
      }
    }
    m_nRecentEdge = edge;
  }

  if (location == Location::kInside) {
    const DelaunayVertex& org = (*m_pVertices)[EdgeOrg(edge)];
    const DelaunayVertex& dst = (*m_pVertices)[EdgeDst(edge)];
    // The third corner of the triangle left of the edge: a point this close to it is that
    // vertex too, whichever side of the triangle the walk ended on.
    const int apexIndex = EdgeDst(NextAroundOrg(edge));
    const DelaunayVertex& apex = (*m_pVertices)[apexIndex];
    const double t1 = L1Distance(x, y, org.m_fX, org.m_fY);
    const double t2 = L1Distance(x, y, dst.m_fX, dst.m_fY);
    const double t3 = L1Distance(org.m_fX, org.m_fY, dst.m_fX, dst.m_fY);
    if (t1 < kLocateTolerance) {
      location = Location::kVertex;
      vertex = EdgeOrg(edge);
      edge = 0;
    } else if (t2 < kLocateTolerance) {
      location = Location::kVertex;
      vertex = EdgeDst(edge);
      // The bound applies to twice the area, so the allowed distance shrinks with length: an edge
      // of length 8 takes points within 2^-26 of it. Testing this one edge is enough, as the walk
      // ends strictly inside the other two sides except at a corner.
      edge = 0;
    } else if ((t1 < t3 || t2 < t3) && std::fabs(TriangleArea(x, y, org.m_fX, org.m_fY, dst.m_fX,
                                                              dst.m_fY)) < kLocateTolerance) {
      location = Location::kOnEdge;
      vertex = 0;
    } else if (apexIndex > 0 && L1Distance(x, y, apex.m_fX, apex.m_fY) < kLocateTolerance) {
      location = Location::kVertex;
      vertex = apexIndex;
      edge = 0;
    }
  }
  if (location == Location::kError) {
    edge = 0;
    vertex = 0;
  }
  if (outEdge != nullptr) *outEdge = edge;
  if (outVertex != nullptr) *outVertex = vertex;
  return location;
}

int DelaunaySubdivision::Insert(float x, float y) {
  const int recentEdge = m_nRecentEdge;
  int currentEdge = 0;
  int currentPoint = 0;
  const Location location = Locate(x, y, &currentEdge, &currentPoint);
  if (location == Location::kError || (location != Location::kVertex && currentEdge == 0)) {
    // Locate moves the recent edge even when it fails, so the earlier one is put back.
    m_nRecentEdge = recentEdge;
    return -1;
  }
  if (location == Location::kVertex) return currentPoint;
  if (location == Location::kOnEdge) {
    const int deletedEdge = currentEdge;
    // The neighbour is fetched while the edge is still linked, and the recent edge moves to it so
    // that the next walk does not start from a freed record. Deleting the edge merges its two
    // triangles into a four-sided face.
    currentEdge = PrevAroundOrg(currentEdge);
    m_nRecentEdge = currentEdge;
    DeleteEdge(deletedEdge);
  }

  currentPoint = NewPoint(x, y);
  int baseEdge = NewEdge();
  const int firstPoint = EdgeOrg(currentEdge);
  SetEdgePoints(baseEdge, firstPoint, currentPoint);
  Splice(baseEdge, currentEdge);

  // Goes round the face counter-clockwise, tying each further corner to the new vertex, until the
  // side that returns to firstPoint is reached. A triangle takes two rounds, a four-sided face
  // three, besides the first spoke above.
  do {
    baseEdge = Connect(currentEdge, SymEdge(baseEdge));
    currentEdge = PrevAroundOrg(baseEdge);
  } while (EdgeDst(currentEdge) != firstPoint);

  currentEdge = PrevAroundOrg(baseEdge);
  const std::vector<DelaunayVertex>& vertices = *m_pVertices;
  const int maxSteps = static_cast<int>(m_pQuadEdges->size() * 4);
  for (int step = 0; step < maxSteps; ++step) {
    const int tempEdge = PrevAroundOrg(currentEdge);
    const int tempDst = EdgeDst(tempEdge);
    const int currentOrg = EdgeOrg(currentEdge);
    const int currentDst = EdgeDst(currentEdge);
    const DelaunayVertex& t = vertices[tempDst];
    // The new vertex is left of currentEdge and t is the corner across it. For a side of the outer
    // triangle t comes out on the left, so this test keeps that side from being flipped.
    if (IsRightOf(t.m_fX, t.m_fY, currentEdge) > 0 &&
        ShouldSwap(currentOrg, currentDst, tempDst, currentPoint)) {
      Swap(currentEdge);
      // A flip exposes two new outer sides; this takes the one ending at the old destination, and
      // the other follows through the step below.
      currentEdge = PrevAroundOrg(currentEdge);
    } else if (currentOrg == firstPoint) {
      break;
    } else {
      // Moves clockwise to the side that ends at this one's origin, again with the new vertex on
      // its left.
      currentEdge = PrevAroundLeft(NextAroundOrg(currentEdge));
    }
  }
  return currentPoint;
}

void DelaunaySubdivision::InsertAll(const GeometryPoint2f* points, size_t count) {
  if (points == nullptr) return;
  // Results are dropped, and a repeated or refused point takes no vertex. For A, A, B the last
  // point becomes vertex 5, reported as 1 although its array index is 2.
  for (size_t i = 0; i < count; ++i) Insert(points[i].x, points[i].y);
}

int DelaunaySubdivision::GetTriangleCapacity() const {
  return 2 * (static_cast<int>(m_pQuadEdges->size()) - 1);
}

int DelaunaySubdivision::GetTriangleIndices(int32_t* out, int capacity) const {
  const int total = static_cast<int>(m_pQuadEdges->size() * 4);
  std::vector<bool> visited(static_cast<size_t>(total), false);
  if (out == nullptr) capacity = 0;
  int count = 0;
  // Steps over the dual edges: only rotations 0 and 2 run between vertices. Quad edge 0 is the
  // dummy.
  for (int edge = 4; edge < total; edge += 2) {
    if (visited[edge]) continue;
    // A quad edge on the free list is linked to nothing.
    if ((*m_pQuadEdges)[edge >> 2].m_nNext[0] == 0) continue;
    const int edgeB = NextAroundLeft(edge);
    const int edgeC = NextAroundLeft(edgeB);
    const int a = EdgeOrg(edge);
    const int b = EdgeOrg(edgeB);
    const int c = EdgeOrg(edgeC);
    // Marking all three sides reports a triangle once, though the loop meets each of its directed
    // edges.
    visited[edge] = true;
    visited[edgeB] = true;
    visited[edgeC] = true;
    // This also drops the outside face, whose three corners are vertices 1-3.
    if (a <= 3 || b <= 3 || c <= 3) continue;
    // By now the first `capacity` triplets are already written. A null `out` has capacity 0, so it
    // gives -1 as soon as one triangle exists and 0 otherwise.
    if (count >= capacity) return -1;
    out[count * 3 + 0] = a - 4;
    out[count * 3 + 1] = b - 4;
    out[count * 3 + 2] = c - 4;
    ++count;
  }
  return count;
}

}  // namespace ServiceEngine

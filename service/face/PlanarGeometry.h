#pragma once
// Small plane-geometry routines over frame-pixel points: the side-face landmark repair, the
// triangle-against-quadrilateral edge test, and line intersection, projection, distance and
// triangle area.

#include "core/Vector2.h"

namespace ServiceEngine {

// The line u x + v y + w = 0. Callers' records end in these three floats.
struct LineCoefficients {
  float u;
  float v;
  float w;
};

// Copies count landmarks to output, then, for a 194-point set, pulls the nose side of the
// narrow half back towards the nose and shifts that half's outline clear of the nose wing.
// A shorter set or a zero face width is only copied.
void RepairSideFaceLandmarks(const LVCore::Vector2* landmarks, LVCore::Vector2* output, int count);

// True when an edge of triangle (a, b, d) meets an edge of the quadrilateral quad[0..3];
// a triangle wholly inside the quadrilateral does not count.
bool TriangleIntersectsQuad(const LVCore::Vector2& a, const LVCore::Vector2& b, const LVCore::Vector2& d,
                            const LVCore::Vector2* quad);

// The crossing point of two lines; false, with out untouched, for (nearly) parallel lines.
bool IntersectLines(const LineCoefficients& line1, const LineCoefficients& line2, LVCore::Vector2& out);

// The foot of p on the line through segment[0] and segment[1]; segment[0] itself when the two
// coincide. False only for a null segment.
bool ProjectPointOnSegmentLine(const LVCore::Vector2* segment, const LVCore::Vector2& p, LVCore::Vector2& out);

// Distance from p to the line; 0 for a line with u = v = 0.
float PointLineDistance(const LineCoefficients& line, const LVCore::Vector2& p);

float TriangleArea(const LVCore::Vector2& a, const LVCore::Vector2& b, const LVCore::Vector2& c);

}  // namespace ServiceEngine

#pragma once
// Curve tools of the face-geometry builders: a natural cubic spline, samplers of the spline
// through a polyline (parametrised by chord length), a cardinal-spline sampler and a
// polynomial curve sampled along the chord of its end points. Output arrays belong to the
// caller and must not overlap the input.

#include <vector>

#include "core/Vector2.h"

namespace ServiceEngine {

// Natural cubic spline y(x) over strictly increasing knots; straight lines beyond both ends.
class CubicSpline {
 public:
  // Fits the spline through (x[i], y[i]). A knot not above its predecessor is moved just
  // above it, so coincident knots give no NaN. Lists of different lengths leave the spline
  // empty (an error is logged).
  void SetPoints(const std::vector<float>& x, const std::vector<float>& y);

  // The spline value at x; 0 for an empty spline.
  float Evaluate(float x) const;

 private:
  std::vector<float> m_vX;
  std::vector<float> m_vY;
  std::vector<float> m_vB;
  std::vector<float> m_vC;
  std::vector<float> m_vD;
  // Working lists of the fit, kept so that refitting reuses their storage.
  std::vector<float> m_vH;
  std::vector<float> m_vUpper[2];
  std::vector<float> m_vLower;
  std::vector<float> m_vRhs;
  float m_fC0 = 0.0f;  // quadratic coefficient left of the first knot (0: natural spline)
};

// For each span of the spline through points[0..count-1], its start and insertCount points
// evenly spaced in its parameter interval, then the last point copied exactly:
// SplineInsertCount(count, insertCount) points. A negative insertCount writes only the last
// point. Nothing is written for a null pointer or fewer than 2 points.
void SplineInsertPoints(const LVCore::Vector2* points, int count, LVCore::Vector2* out,
                        int insertCount);

// count + insertCount (count - 1), 1 for a negative insertCount, and 0 for fewer than 3
// points or a total beyond int.
int SplineInsertCount(int count, int insertCount);

// outCount samples of the spline through the points, evenly spaced in its parameter with
// both ends included; outCount 1 gives the first point, outCount <= 0 writes nothing.
void SplineResample(const LVCore::Vector2* points, int count, LVCore::Vector2* out, int outCount);

// The samples at the given fractions of the parameter range, in list order, when the list
// holds exactly outCount values; SplineResample otherwise.
void SplineResampleAtFractions(const LVCore::Vector2* points, int count, LVCore::Vector2* out,
                               int outCount, const std::vector<float>& fractions);

// The outCount points that divide the spline's parameter range into outCount + 1 equal
// parts, without its ends.
void SplineInteriorPoints(const LVCore::Vector2* points, int count, LVCore::Vector2* out,
                          int outCount);

// Cardinal spline through the points (tension 0.5: Catmull-Rom): points[0], then
// stepsPerSpan points per span, each span ending on its end point. Writes
// CatmullRomSampleCount(count, stepsPerSpan) points, nothing when that is 0.
void CatmullRomSample(const LVCore::Vector2* points, int count, LVCore::Vector2* out,
                      int stepsPerSpan, float tension);

// stepsPerSpan (count - 1) + 1; 0 for fewer than 4 points, fewer than 1 step or a total
// beyond int.
int CatmullRomSampleCount(int count, int stepsPerSpan);

// outCount samples, evenly spaced along the chord from the first to the last point, of the
// Lagrange polynomial through all the points taken across that chord. The points are
// rewritten in place into the chord frame (first point at the origin, x along the chord).
// Nothing is written, input included, for a null pointer, fewer than 2 points or fewer
// than 2 samples.
void LagrangeChordSample(LVCore::Vector2* points, int count, LVCore::Vector2* out, int outCount);

}  // namespace ServiceEngine

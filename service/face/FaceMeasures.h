#pragma once
// Small measures of one face that the 2D face info computes on demand: the side-face test,
// the boundary factor, the mouth-open test, the half-face measure, the eye-contour test and
// the pupil measures. Landmarks are the 194-point set and dense points the 414-point mesh
// set, in image pixels (x to the right, y down).

#include "core/Vector2.h"

namespace ServiceEngine {

// True when the face is turned far enough that one half hides part of the other: an eye
// corner, the lip centre, a nose wing or a lip corner lies beyond the jaw outline, or the
// point between the eyes is more than 2 (3.5 when `degrees` > 70) times nearer one jaw end
// than the other. False for a face whose nose line lies within 0.2 rad of the horizontal (pointing
// image-right) or of the vertical, and for a set that is not 194 points.
bool IsSideFace(const LVCore::Vector2* landmarks, int count, float degrees);

// 1 for a frontal face falling to 0 as the ratio r >= 1 of the distances from the point
// between the eyes to the two jaw ends grows from lo to hi; -1 for a set that is not 194 points. r
// is 1 when both distances are 0.
float GetBoundaryFactor(const LVCore::Vector2* landmarks, int count, float lo, float hi);

// True when the lip gap exceeds `threshold` times the smaller of the mouth width (times
// 0.22222222) and the mean lip thickness. False for a set that is not 194 points and for a
// mouth whose width or thickness is 0.
bool IsMouthOpen(const LVCore::Vector2* landmarks, int count, float threshold);

// The area in square pixels of the triangle of dense points 54, 131 and 118 (left) or 144
// (right), at least 1; -1 for a set that is not 414 points.
float GetHalfFaceMeasure(const LVCore::Vector2* densePoints, int count, bool isLeft);

// True when an eye's lids look irregular: a Catmull-Rom sample of a lid that turns away from
// the lid's expected bend (taken from the side the brow lies on) or not at all, a fold
// sharper than 2 degrees, or two middle samples 0.1 pixels or closer. The upper lid is
// checked from the outer corner to the middle, the lower lid from the middle to the outer
// corner (near the inner corner a lower lid may bend either way). False for a landmark set
// that is not 194 points or a dense set that is not 414.
bool IsEyeContourIrregular(const LVCore::Vector2* landmarks, int count,
                           const LVCore::Vector2* densePoints, int denseCount, bool isLeft);

struct PupilMeasures {
  LVCore::Vector2 centre;  // mean of two opposite iris ring points and the iris centre
  float radius = 0.0f;     // mean distance from the centre to those two ring points
  float angle = 0.0f;      // degrees of the inner-corner line against the horizontal
};

// False, with `out` untouched, for a set that is not 194 points.
bool GetPupilMeasures(const LVCore::Vector2* landmarks, int count, bool isLeft, PupilMeasures& out);

}  // namespace ServiceEngine

#pragma once
// Head pose of one face from its landmarks: the rotation and translation that carry the
// built-in 3D head model (FacePoseModel.h) into the camera frame so that its points project
// onto the landmarks, for a camera with focal length max(width, height) pixels and the
// principal point at the image centre.

#include "core/Vector2.h"

namespace ServiceEngine {

// Translation (x, y, z) of the model origin in camera coordinates, in model units, then the
// rotation vector (axis times angle, radians); camera point = R * model point + t. Index 3
// and 4 are the turns about the horizontal and the vertical image axes.
struct PosEstimatorData {
  float m_fValues[6] = {};
};

// `landmarks` is the face's 194-point set in image pixels. 1 with `out` filled; 0 with `out`
// untouched when landmarks is null, a landmark the model reads holds NaN or infinity, the
// image size is not positive or the solved pose is not finite.
int EstimatePose16(const LVCore::Vector2* landmarks, int width, int height, PosEstimatorData& out);
int EstimatePose19(const LVCore::Vector2* landmarks, int width, int height, PosEstimatorData& out);

// n correspondences of model points (n x 3) and image points (n x 2); cameraMatrix is 3 x 3
// row-major, of which [0][0], [0][2], [1][1] and [1][2] are read. Writes the rotation vector
// and the translation. Needs 4 correspondences in general position; fewer or degenerate ones
// still give the solver's best candidate. False, outputs untouched, for n <= 0 or a null
// pointer.
bool SolvePoseEPnP(int n, const double* modelPoints, const double* imagePoints,
                   const double cameraMatrix[9], double rvec[3], double tvec[3]);

}  // namespace ServiceEngine

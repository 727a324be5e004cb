#pragma once
// Moving face results between the eight stored frame orientations (EXIF codes 1..8), and
// carrying them into a scaled or affinely warped frame. Codes outside 1..8 act as 1.

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/FaceFeaturesInternal.h"

namespace LVAI {

// True for 2, 4, 5 and 7.
bool isMirrored(int code);

// The code that undoes `from` and then applies `to`; codes outside 1..8 count as 1.
int relativeOrientation(int from, int to);

// a - 2pi * floor(a / 2pi + 0.5) in single precision: the result lies in [-pi, pi).
float wrapAngle(float a);

// The in-plane angle after code's map, not wrapped.
float rotateAngle(int code, float a);

// The rectangle (x, y, w, h) in a W x H frame after code's map.
void rotateRect(Box4f& rect, unsigned width, unsigned height, int code);

// Rewrites a 2 x 3 matrix so that it yields code's map of the point it yielded before.
void rotateAffine(Affine6f& matrix, int width, int height, int code);

// The left/right mirror order for a point count (17, 40, 52, 118, 130, 142, 194): entry i
// is the input point that becomes output point i. Null, with length 0, for other counts.
const int* mirrorOrder(std::size_t count, std::size_t& length);

// x becomes W-1-x; rows are reordered when the count has a mirror order.
void mirrorPoints(PointMatrix& points, int width);

// Points of an N x 2 set after code's map; mirroring codes reorder as mirrorPoints does.
void rotatePoints(PointMatrix& points, unsigned width, unsigned height, int code);

// Reorders a visibility vector of 118, 130, 142 or 194 values; any other length stays and
// a line goes to standard output.
void mirrorVisibility(FloatVector& visibility);

// rotateRect with the relative code from `from` to `to`; W x H is the frame in `from`.
Box4f rotateBox(int from, int to, unsigned width, unsigned height, float x, float y, float w,
                float h);

// (pitch, yaw, roll) after the relative code from `from` to `to`, each wrapped.
std::array<float, 3> rotateEuler(int from, int to, float pitch, float yaw, float roll);

// Maps a whole face list from orientation `from` to `to`; W x H is the source frame in
// `from`. Source and destination may be the same list; a different source is left as it
// was (the destination owns every record it changes).
void rotateFaces(const FaceFeaturesInternal& source, FaceFeaturesInternal& destination,
                 int from, int to, unsigned width, unsigned height);

// Destination becomes a copy of the source scaled from W x H to W' x H'. Like rotateFaces
// and warpFaces, a copy into another list owns its own 3D face records.
void resizeFaces(const FaceFeaturesInternal& source, FaceFeaturesInternal& destination,
                 unsigned width, unsigned height, unsigned newWidth, unsigned newHeight);
// Scales in place; a zero old size is the caller's to refuse.
void scaleFaces(FaceFeaturesInternal& list, unsigned width, unsigned height,
                unsigned newWidth, unsigned newHeight);

// Destination becomes a copy of the source mapped through the 2 x 3 matrix (six floats,
// row by row) from a W x H frame into a W' x H' frame.
void warpFaces(const FaceFeaturesInternal& source, FaceFeaturesInternal& destination,
               int32_t width, int32_t height, unsigned newWidth, unsigned newHeight,
               const float* matrix);

// The entry points the exported record uses: nothing when a list is missing or a size is 0
// (rotate, resize) or the matrix is missing (warp). One list as both source and destination
// is transformed through a fresh list that then takes its place.
void rotateFaceFeatures(const FaceFeaturesInternal* source, FaceFeaturesInternal* destination,
                        unsigned width, unsigned height, int from, int to);
void resizeFaceFeatures(const FaceFeaturesInternal* source, FaceFeaturesInternal* destination,
                        unsigned width, unsigned height, unsigned newWidth, unsigned newHeight);
void warpFaceFeatures(const FaceFeaturesInternal* source, FaceFeaturesInternal* destination,
                      int32_t width, int32_t height, unsigned newWidth, unsigned newHeight,
                      const float* matrix);

// Record management for the owned face lists of the exported record. assignFaces does
// nothing when both handles hold the same list; otherwise the destination's list is
// replaced by a copyFaceList of the source (or dropped when the source holds none).
void assignFaces(FaceListHandle& destination, const FaceListHandle& source);
// The source's faces and list values into `destination`, each face then made independent:
// its images (crop, mouth mask, aligned crop), state tensors, 3D face, identity and
// face-parsing records are copies of their own. Only the opaque extraShared attachment,
// whose contents this layer cannot copy, stays shared. Throws std::bad_alloc; the
// destination is then unchanged.
void deepCopyFaces(const FaceFeaturesInternal& source, FaceFeaturesInternal& destination);
// A new list, filled by deepCopyFaces when the source is given (empty otherwise).
FaceListHandle cloneFaces(const FaceFeaturesInternal* source);
// Destroys the faces from the last to the first, then the list; the handle is left empty.
void destroyFaces(FaceListHandle& list);

// In place: every row (x, y) becomes (m0 x + m1 y + m2, m3 x + m4 y + m5) for the row-major
// 2 x 3 matrix m, or (sx x, sy y); point sets narrower than two columns stay as they are.
void MapPoints(PointMatrix& points, const float* m);
void ScalePoints(PointMatrix& points, float sx, float sy);

// (min x, min y, max x - min x, max y - min y) of the first `rows` rows (bounded by the
// rows present); all zero without points.
Box4f pointsBoundingBox(const PointMatrix& points, std::size_t rows);
Box4f pointsBoundingBox(const PointMatrix& points);
// The square of the larger extent centred on the points' bounding box: (x, y, side, side).
Box4f squareBoundingBox(const PointMatrix& points);

}  // namespace LVAI

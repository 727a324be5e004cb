/*
 * Copies face lists and moves their geometry between image frames: by one of eight orientation
 * codes, by scaling, or by a 2 x 3 matrix. The pointer-taking entry points check their arguments
 * and hand over to rotateFaces, resizeFaces or warpFaces, which copy the source through
 * CopyForTransform when the lists differ and then change the destination in place. A turn is
 * reduced to a single code by relativeOrientation, and boxes, points, matrices and angles each
 * have a helper that applies it. Those helpers must agree on what each code does, or the parts of
 * a face would drift apart.
 */
#include "core/FaceTransforms.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>

#include "core/LandmarkSelection.h"
#include "core/Orientation.h"

namespace LVAI {

namespace {

#include "core/FaceMirrorTables.inc"

// Angles are in radians. Three half pi stands for the same direction as minus half pi, and
// rotateEuler wraps the sum afterwards.
constexpr float kPi = 3.14159274f;
constexpr float kHalfPi = 1.57079637f;
constexpr float kThreeHalfPi = 4.71238899f;

// A code outside 1 to 8, such as 0 or 9, counts as 1, which changes nothing.
int NormalizedCode(int code) { return code >= 1 && code <= 8 ? code : 1; }

// W - 1 formed as an integer, then converted.
float LastIndex(int64_t size) { return static_cast<float>(size - 1); }

// Transforms read column 0 and 1 of every row; anything narrower is left alone.
bool HasPoints(const PointMatrix& points) { return points.rows() > 0 && points.cols() >= 2; }

// Output row i becomes input row order[i].
void ReorderRows(PointMatrix& points, const int* order, std::size_t length) {
  // The lengths must match because order[i] is used directly as a row index; without a fitting
  // order the rows stay where they are.
  if (order == nullptr || static_cast<std::size_t>(points.rows()) != length) return;
  // A copy is needed since rows are overwritten as the loop goes: with order {1, 0}, row 1 would
  // otherwise get back its own old value from the new row 0.
  const PointMatrix source = points;
  for (std::size_t i = 0; i < length; ++i) points.row(i) = source.row(order[i]);
}

// The 2 x 3 matrix as a 3 x 3 with third row (0, 0, 1): product = left * right.
Affine6f Compose(const float* left, const Affine6f& right) {
  // The product applies `right` first and then `left`. It is built in a separate matrix, so a
  // caller can assign it back to the one it passed as `right`.
  Affine6f out;
  for (int r = 0; r < 2; ++r) {
    const float* l = left + 3 * r;
    out[3 * r + 0] = l[0] * right[0] + l[1] * right[3];
    out[3 * r + 1] = l[0] * right[1] + l[1] * right[4];
    // Only this column takes left's shift: scaling by 2 and adding 10 after a shift of 5 gives 2 *
    // 5 + 10 = 20.
    out[3 * r + 2] = l[0] * right[2] + l[1] * right[5] + l[2];
  }
  return out;
}

// The faces that the transforms change must not share their 3D face with the source list.
// Gives what `destination = cloneFaceList(source)` gives, in the storage the destination
// already holds: its point matrices, vectors and maps take the new values in place, and the
// records it alone owns (face parsing, identity, 3D face) are assigned, not made anew, so a
// list turned every frame allocates nothing once it has seen its faces.
void CopyForTransform(const FaceFeaturesInternal& source, FaceFeaturesInternal& destination) {
  destination.faces.resize(source.faces.size());
  for (std::size_t i = 0; i < source.faces.size(); ++i) {
    const FaceInternal& from = source.faces[i];
    FaceInternal& to = destination.faces[i];
    // The old records are taken out before `to = from`, which would otherwise replace these
    // pointers and lose the storage to be reused. A record the source does not have is released at
    // the end of the round.
    std::shared_ptr<FaceParsingRecord> parsing = std::move(to.faceParsing);
    std::shared_ptr<IdentityRecord> identity = std::move(to.identity);
    std::shared_ptr<Face3DRecord> face3D = std::move(to.face3D);
    to = from;
    to.mouthMask = to.mouthMask.clone();
    if (from.faceParsing) {
      // A use count of 1 means that nobody else holds the record; writing into a shared one would
      // change another holder's face.
      if (parsing && parsing.use_count() == 1) {
        *parsing = *from.faceParsing;
      } else {
        parsing = std::make_shared<FaceParsingRecord>(*from.faceParsing);
      }
      for (Image& image : parsing->images) image = image.clone();
      to.faceParsing = std::move(parsing);
    }
    if (from.identity) {
      if (identity && identity.use_count() == 1) {
        *identity = *from.identity;
      } else {
        identity = std::make_shared<IdentityRecord>(*from.identity);
      }
      identity->faceCrop = identity->faceCrop.clone();
      to.identity = std::move(identity);
    }
    // After `to = from` both faces point at the same record, and the transforms write its matrix
    // and angles through that pointer, so it must be replaced by a private one.
    if (from.face3D) {
      if (face3D && face3D.use_count() == 1) {
        *face3D = *from.face3D;
      } else {
        face3D = std::make_shared<Face3DRecord>(*from.face3D);
      }
      to.face3D = std::move(face3D);
    }
  }
  destination.listFlags = source.listFlags;
  destination.listState = source.listState;
  destination.frameWidth = source.frameWidth;
  destination.frameHeight = source.frameHeight;
}

// A tensor with its own copy of the source's floats and the same shape.
Tensor CopyTensor(const Tensor& source) {
  Tensor copy;
  copy.shape = source.shape;
  copy.count = source.count;
  // The number of floats comes from the pointers and not from `count`; a tensor without data keeps
  // its shape and count and gets no buffer.
  const std::ptrdiff_t n = source.data != nullptr ? source.end - source.data : 0;
  if (n <= 0) return copy;
  copy.allocate(static_cast<int>(n), false, 16);
  // Stops a failed allocation here, before std::copy would write through a null pointer.
  if (copy.data == nullptr) throw std::bad_alloc();
  std::copy(source.data, source.end, copy.data);
  return copy;
}

}  // namespace

void assignFaces(FaceListHandle& destination, const FaceListHandle& source) {
  if (destination.get() == source.get()) return;
  // The copy is complete before the old list is destroyed, so a throw leaves the destination as it
  // was. A null source makes the destination null.
  FaceListHandle copy =
      source ? std::make_unique<FaceFeaturesInternal>(copyFaceList(*source)) : nullptr;
  destroyFaces(destination);
  destination = std::move(copy);
}

// Goes further than CopyForTransform: the crop image, the aligned image and the state tensors get
// their own storage too. All the work is done on a local copy, so a throw leaves the destination
// untouched, and source and destination may be the same list.
void deepCopyFaces(const FaceFeaturesInternal& source, FaceFeaturesInternal& destination) {
  FaceFeaturesInternal copy(source);
  for (FaceInternal& face : copy.faces) {
    face.cropImage = face.cropImage.clone();
    face.mouthMask = face.mouthMask.clone();
    face.alignedImage = face.alignedImage.clone();
    for (Tensor& tensor : face.stateTensors) tensor = CopyTensor(tensor);
    if (face.face3D) face.face3D = std::make_shared<Face3DRecord>(*face.face3D);
    if (face.identity) {
      auto identity = std::make_shared<IdentityRecord>(*face.identity);
      identity->faceCrop = identity->faceCrop.clone();
      face.identity = std::move(identity);
    }
    if (face.faceParsing) {
      auto parsing = std::make_shared<FaceParsingRecord>(*face.faceParsing);
      for (Image& image : parsing->images) image = image.clone();
      face.faceParsing = std::move(parsing);
    }
  }
  // The swap hands over the finished faces, and the old ones are freed together with `copy`.
  destination.faces.swap(copy.faces);
  destination.listFlags = copy.listFlags;
  destination.listState = copy.listState;
  destination.frameWidth = copy.frameWidth;
  destination.frameHeight = copy.frameHeight;
}

// A null source gives an empty list and not a null handle.
FaceListHandle cloneFaces(const FaceFeaturesInternal* source) {
  FaceListHandle list = CreateFaceList();
  if (source != nullptr) deepCopyFaces(*source, *list);
  return list;
}

// Faces are destroyed from last to first, then the list itself, and the handle ends up null; a
// null handle is accepted.
void destroyFaces(FaceListHandle& list) {
  if (!list) return;
  while (!list->faces.empty()) list->faces.pop_back();
  list.reset();
}

void MapPoints(PointMatrix& points, const float* m) {
  if (!HasPoints(points)) return;
  for (Eigen::Index r = 0; r < points.rows(); ++r) {
    // Both coordinates are read before either is written, because the new y also depends on the
    // old x.
    const float x = points(r, 0);
    const float y = points(r, 1);
    points(r, 0) = m[0] * x + m[1] * y + m[2];
    points(r, 1) = m[3] * x + m[4] * y + m[5];
  }
}

void ScalePoints(PointMatrix& points, float sx, float sy) {
  if (!HasPoints(points)) return;
  points.col(0) *= sx;
  points.col(1) *= sy;
}

// These four codes contain a reflection, so left and right trade places; 3, 6 and 8 are pure
// turns.
bool isMirrored(int code) { return code == 2 || code == 4 || code == 5 || code == 7; }

int relativeOrientation(int from, int to) {
  return LVCore::OrientationTransition(NormalizedCode(from), NormalizedCode(to));
}

// Takes off the nearest whole number of turns, which brings the angle to between minus pi and pi:
// 7.0 * 0.159 + 0.5 is about 1.61, floor 1, and 7.0 - 6.283 is about 0.717.
float wrapAngle(float a) {
  constexpr float kInvTwoPi = 0.159154937f;
  constexpr float kTwoPi = 6.28318548f;
  const float turns = std::floor(std::fmaf(a, kInvTwoPi, 0.5f));
  return std::fmaf(-kTwoPi, turns, a);
}

// The mirrored codes negate the angle and the others only add to it. The result is not wrapped:
// code 6 turns 0 into 4.712, which wrapAngle then makes -1.571.
float rotateAngle(int code, float a) {
  switch (code) {
    case 2: return -a;
    case 3: return a + kPi;
    case 4: return kPi - a;
    case 5: return kThreeHalfPi - a;
    case 6: return a + kThreeHalfPi;
    case 7: return kHalfPi - a;
    case 8: return a + kHalfPi;
    default: return a;
  }
}

// The rectangle is x, y, width, height, and the frame size is the one before the turn. After a
// flip the far edge becomes the near one, hence W - 1 - (x + w). Code 6 in a 640 x 480 frame turns
// {100, 50, 200, 80} into {50, 339, 80, 200}.
void rotateRect(Box4f& rect, unsigned width, unsigned height, int code) {
  const float wm = LastIndex(width);
  const float hm = LastIndex(height);
  const float x = rect[0], y = rect[1], w = rect[2], h = rect[3];
  switch (code) {
    case 2: rect = {wm - (x + w), y, w, h}; break;
    case 3: rect = {wm - (x + w), hm - (y + h), w, h}; break;
    case 4: rect = {x, hm - (y + h), w, h}; break;
    case 5: rect = {y, x, h, w}; break;
    case 6: rect = {y, wm - (x + w), h, w}; break;
    case 7: rect = {hm - (y + h), wm - (x + w), h, w}; break;
    case 8: rect = {hm - (y + h), x, h, w}; break;
    default: break;
  }
}

// The matrix's first row yields x and its second y, so turning its output means flipping or
// swapping whole rows, case by case as rotatePoints does with x and y. With code 2 and width 640,
// the row {1, 0, 10} becomes {-1, 0, 629}.
void rotateAffine(Affine6f& m, int width, int height, int code) {
  const float wm = LastIndex(width);
  const float hm = LastIndex(height);
  const Affine6f a = m;
  const auto flipA = [&](float* out) {
    out[0] = -a[0];
    out[1] = -a[1];
    out[2] = wm - a[2];
  };
  const auto flipB = [&](float* out) {
    out[0] = -a[3];
    out[1] = -a[4];
    out[2] = hm - a[5];
  };
  const auto keepA = [&](float* out) { std::copy(a.begin(), a.begin() + 3, out); };
  const auto keepB = [&](float* out) { std::copy(a.begin() + 3, a.end(), out); };
  float* first = m.data();
  float* second = m.data() + 3;
  switch (code) {
    case 2: flipA(first); break;
    case 3: flipA(first); flipB(second); break;
    case 4: flipB(second); break;
    case 5: keepB(first); keepA(second); break;
    case 6: keepB(first); flipA(second); break;
    case 7: flipB(first); flipA(second); break;
    case 8: flipB(first); keepA(second); break;
    default: break;
  }
}

// Tables are found by exact point count. A count without one gives null and length 0; the returned
// order points into the table and is not the caller's to free.
const int* mirrorOrder(std::size_t count, std::size_t& length) {
  for (const MirrorOrderEntry& entry : kMirrorOrders) {
    if (entry.count == count) {
      length = entry.count;
      return entry.order;
    }
  }
  length = 0;
  return nullptr;
}

// Flipping x alone would leave each point under the index of its mirror partner, so the rows are
// reordered as well. With a point count that has no table, only the coordinates change.
void mirrorPoints(PointMatrix& points, int width) {
  if (!HasPoints(points)) return;
  const float wm = LastIndex(width);
  points.col(0) = (wm - points.col(0).array()).matrix();
  std::size_t length = 0;
  const int* order = mirrorOrder(static_cast<std::size_t>(points.rows()), length);
  ReorderRows(points, order, length);
}

void rotatePoints(PointMatrix& points, unsigned width, unsigned height, int code) {
  if (!HasPoints(points)) return;
  const float wm = LastIndex(width);
  const float hm = LastIndex(height);
  for (Eigen::Index r = 0; r < points.rows(); ++r) {
    const float x = points(r, 0);
    const float y = points(r, 1);
    float nx = x, ny = y;
    switch (code) {
      case 2: nx = wm - x; break;
      case 3: nx = wm - x; ny = hm - y; break;
      case 4: ny = hm - y; break;
      case 5: nx = y; ny = x; break;
      case 6: nx = y; ny = wm - x; break;
      case 7: nx = hm - y; ny = wm - x; break;
      case 8: nx = hm - y; ny = x; break;
      default: break;
    }
    points(r, 0) = nx;
    points(r, 1) = ny;
  }
  // Pure turns keep left and right, so only mirrored codes need the reordering.
  if (isMirrored(code)) {
    std::size_t length = 0;
    const int* order = mirrorOrder(static_cast<std::size_t>(points.rows()), length);
    ReorderRows(points, order, length);
  }
}

void mirrorVisibility(FloatVector& visibility) {
  const std::size_t n = static_cast<std::size_t>(visibility.size());
  std::size_t length = 0;
  // Only these four sizes are reordered; any other prints the message and leaves the values as
  // they are.
  const int* order = (n == 118 || n == 130 || n == 142 || n == 194) ? mirrorOrder(n, length)
                                                                      : nullptr;
  if (order == nullptr) {
    std::fputs("mirrorVisibility maybe something went wrong. \n", stdout);
    std::fflush(stdout);
    return;
  }
  const FloatVector source = visibility;
  for (std::size_t i = 0; i < length; ++i) visibility[i] = source[order[i]];
}

Box4f rotateBox(int from, int to, unsigned width, unsigned height, float x, float y, float w,
                float h) {
  Box4f rect = {x, y, w, h};
  rotateRect(rect, width, height, relativeOrientation(from, to));
  return rect;
}

// Pitch is only wrapped, yaw changes sign under a mirrored code, and roll follows the turn through
// rotateAngle.
std::array<float, 3> rotateEuler(int from, int to, float pitch, float yaw, float roll) {
  const int e = relativeOrientation(from, to);
  if (isMirrored(e)) yaw = -yaw;
  return {wrapAngle(pitch), wrapAngle(yaw), wrapAngle(rotateAngle(e, roll))};
}

void rotateFaces(const FaceFeaturesInternal& source, FaceFeaturesInternal& destination,
                 int from, int to, unsigned width, unsigned height) {
  if (&source != &destination) CopyForTransform(source, destination);
  const int e = relativeOrientation(from, to);
  const bool mirrored = isMirrored(e);
  // Codes 5 to 8 exchange the axes: a 640 x 480 frame becomes 480 x 640.
  const bool swaps = e > 4;
  destination.frameWidth = static_cast<float>(swaps ? height : width);
  destination.frameHeight = static_cast<float>(swaps ? width : height);

  for (FaceInternal& face : destination.faces) {
    rotateRect(face.box, width, height, e);
    for (PointMatrix* set : {&face.landmarks, &face.pointSets[0], &face.pointSets[1],
                             &face.pointSets[kForeheadPointSet]}) {
      rotatePoints(*set, width, height, e);
    }
    if (!face.mouthMask.empty()) {
      rotateAffine(face.mouthMaskTransform, static_cast<int>(width), static_cast<int>(height), e);
    }
    if (face.faceParsing && !face.faceParsing->images.empty()) {
      rotateAffine(face.faceParsing->matrix, static_cast<int>(width), static_cast<int>(height), e);
      face.faceParsing->width = static_cast<int32_t>(destination.frameWidth);
      face.faceParsing->height = static_cast<int32_t>(destination.frameHeight);
    }
    if (face.face3D) {
      Face3DRecord& record = *face.face3D;
      float* g = record.matrix.data();
      // Only the first two floats of each group of four change. There is no W - 1 term as there is
      // for pixels, because these coordinates are centred on the frame and a flip is a plain
      // negation.
      for (int k = 0; k < 4; ++k, g += 4) {
        const float g0 = g[0];
        const float g1 = g[1];
        switch (e) {
          case 2: g[0] = -g0; g[1] = g1; break;
          case 3: g[0] = -g0; g[1] = -g1; break;
          case 4: g[0] = g0; g[1] = -g1; break;
          case 5: g[0] = g1; g[1] = g0; break;
          case 6: g[0] = g1; g[1] = -g0; break;
          case 7: g[0] = -g1; g[1] = -g0; break;
          case 8: g[0] = -g1; g[1] = g0; break;
          default: break;
        }
      }
      const std::array<float, 3> euler =
          rotateEuler(from, to, record.pitch, record.yaw, record.roll);
      record.pitch = euler[0];
      record.yaw = euler[1];
      record.roll = euler[2];
    }
    const std::array<float, 3> pose = rotateEuler(from, to, face.pitch, face.yaw, face.roll);
    face.pitch = pose[0];
    face.yaw = pose[1];
    face.roll = pose[2];
  }

  if (!mirrored) return;
  for (FaceInternal& face : destination.faces) {
    // An empty vector is skipped, as mirrorVisibility would report its size as a problem.
    if (face.visibility.size() > 0) mirrorVisibility(face.visibility);
    // Both sets have been turned by now; under a mirror each one takes the other's place.
    face.pointSets[0].swap(face.pointSets[1]);
  }
}

void resizeFaces(const FaceFeaturesInternal& source, FaceFeaturesInternal& destination,
                 unsigned width, unsigned height, unsigned newWidth, unsigned newHeight) {
  if (&source != &destination) CopyForTransform(source, destination);
  scaleFaces(destination, width, height, newWidth, newHeight);
}

// Changes the list in place by plain factors: going from 640 to 320 wide makes sx 0.5, and a box
// at x 100 moves to 50. The old width and height must not be zero, since they are divisors.
void scaleFaces(FaceFeaturesInternal& list, unsigned width, unsigned height, unsigned newWidth,
                unsigned newHeight) {
  const float sx = static_cast<float>(newWidth) / static_cast<float>(width);
  const float sy = static_cast<float>(newHeight) / static_cast<float>(height);
  for (FaceInternal& face : list.faces) {
    face.box[0] *= sx;
    face.box[2] *= sx;
    face.box[1] *= sy;
    face.box[3] *= sy;
    ScalePoints(face.landmarks, sx, sy);
    ScalePoints(face.pointSets[0], sx, sy);
    ScalePoints(face.pointSets[1], sx, sy);
    ScalePoints(face.pointSets[kForeheadPointSet], sx, sy);
    // Scaling a whole row, shift included, scales the coordinate that the matrix puts out.
    for (int k = 0; k < 3; ++k) {
      face.mouthMaskTransform[k] *= sx;
      face.mouthMaskTransform[3 + k] *= sy;
    }
    // Sets 0, 1 and kForeheadPointSet are done above; repeating one of them here would scale it
    // twice.
    for (int set : {2, 3, 4, 5, 6, 7, 9, 10}) ScalePoints(face.pointSets[set], sx, sy);
    if (face.faceParsing) {
      FaceParsingRecord& parsing = *face.faceParsing;
      parsing.width = static_cast<int32_t>(newWidth);
      parsing.height = static_cast<int32_t>(newHeight);
      for (int k = 0; k < 3; ++k) {
        parsing.matrix[k] *= sx;
        parsing.matrix[3 + k] *= sy;
      }
    }
  }
  list.frameWidth = static_cast<float>(newWidth);
  list.frameHeight = static_cast<float>(newHeight);
}

void warpFaces(const FaceFeaturesInternal& source, FaceFeaturesInternal& destination,
               int32_t width, int32_t height, unsigned newWidth, unsigned newHeight,
               const float* m) {
  if (&source != &destination) CopyForTransform(source, destination);
  // For a rotation matrix this is its angle: m[3] = 0.5 and m[4] = 0.866 give about 0.524, or 30
  // degrees.
  const float rollShift = std::atan2(m[3], m[4]);
  const float halfW = static_cast<float>(width / 2.0);
  const float halfH = static_cast<float>(height / 2.0);
  const float a = static_cast<float>(newWidth / 2.0);
  const float b = static_cast<float>(newHeight / 2.0);

  for (FaceInternal& face : destination.faces) {
    MapPoints(face.landmarks, m);
    // The box is rebuilt from the mapped points, since a turned rectangle is no longer upright.
    // Rows past kFacePointCount do not count, and a face without points keeps its old box.
    if (HasPoints(face.landmarks)) {
      const Eigen::Index rows = std::min<Eigen::Index>(face.landmarks.rows(), kFacePointCount);
      face.box = pointsBoundingBox(face.landmarks, static_cast<std::size_t>(rows));
      // Only these two landmark layouts have an index list for the key points; with other counts
      // keyPointBox stays as it was.
      if (face.landmarks.rows() == 130) {
        face.keyPointBox = squareBoundingBox(selectLandmarks(face.landmarks, kLandmarkIndex15));
      } else if (face.landmarks.rows() == 17) {
        face.keyPointBox = squareBoundingBox(selectLandmarks(face.landmarks, kLandmarkIndex12));
      }
    }
    MapPoints(face.pointSets[0], m);
    MapPoints(face.pointSets[1], m);
    MapPoints(face.pointSets[kForeheadPointSet], m);
    face.mouthMaskTransform = Compose(m, face.mouthMaskTransform);
    for (int set : {2, 3, 4, 5, 6, 7, 9, 10}) MapPoints(face.pointSets[set], m);
    if (face.face3D) {
      Face3DRecord& record = *face.face3D;
      float* g = record.matrix.data();
      for (int k = 0; k < 4; ++k, g += 4) {
        const float g0 = g[0], g1 = g[1], g3 = g[3];
        // x and y run from -1 to 1 across the frame, scaled by g3. The formula goes to old pixels,
        // through m, and back by the new half size. With an identity m and equal sizes it leaves
        // g0 as it is; a shift of 32 in a 640-wide frame adds 0.1 * g3.
        g[0] = g0 * (m[0] * halfW) / a + g1 * (m[1] * halfH) / a +
               g3 * ((m[0] * halfW + m[1] * halfH + m[2]) / a - 1.0f);
        g[1] = g0 * (m[3] * halfW) / b + g1 * (m[4] * halfH) / b +
               g3 * ((m[3] * halfW + m[4] * halfH + m[5]) / b - 1.0f);
      }
      record.roll = wrapAngle(record.roll + rollShift);
    }
    face.roll = wrapAngle(face.roll + rollShift);
    face.alignedTransform = Compose(m, face.alignedTransform);
    if (face.faceParsing) {
      face.faceParsing->matrix = Compose(m, face.faceParsing->matrix);
      face.faceParsing->width = static_cast<int32_t>(newWidth);
      face.faceParsing->height = static_cast<int32_t>(newHeight);
    }
  }
  destination.frameWidth = static_cast<float>(newWidth);
  destination.frameHeight = static_cast<float>(newHeight);
}

void rotateFaceFeatures(const FaceFeaturesInternal* source, FaceFeaturesInternal* destination,
                        unsigned width, unsigned height, int from, int to) {
  // Bad arguments are ignored without a report, and the destination keeps what it held.
  if (source == nullptr || destination == nullptr || width == 0 || height == 0) return;
  if (source != destination) {
    rotateFaces(*source, *destination, from, to, width, height);
    return;
  }
  // When both pointers name one list, the result is built aside and moved in at the end, so a
  // throw midway cannot leave the list half turned.
  FaceFeaturesInternal fresh;
  rotateFaces(*source, fresh, from, to, width, height);
  *destination = std::move(fresh);
}

void resizeFaceFeatures(const FaceFeaturesInternal* source, FaceFeaturesInternal* destination,
                        unsigned width, unsigned height, unsigned newWidth,
                        unsigned newHeight) {
  // All four sizes must be non-zero here: the old ones are divisors in scaleFaces, and a zero new
  // one would collapse the faces to a line or a point.
  if (source == nullptr || destination == nullptr || width == 0 || height == 0 ||
      newWidth == 0 || newHeight == 0) {
    return;
  }
  if (source != destination) {
    resizeFaces(*source, *destination, width, height, newWidth, newHeight);
    return;
  }
  FaceFeaturesInternal fresh;
  resizeFaces(*source, fresh, width, height, newWidth, newHeight);
  *destination = std::move(fresh);
}

void warpFaceFeatures(const FaceFeaturesInternal* source, FaceFeaturesInternal* destination,
                      int32_t width, int32_t height, unsigned newWidth, unsigned newHeight,
                      const float* matrix) {
  if (source == nullptr || destination == nullptr || matrix == nullptr) return;
  if (source != destination) {
    warpFaces(*source, *destination, width, height, newWidth, newHeight, matrix);
    return;
  }
  FaceFeaturesInternal fresh;
  warpFaces(*source, fresh, width, height, newWidth, newHeight, matrix);
  *destination = std::move(fresh);
}

Box4f pointsBoundingBox(const PointMatrix& points, std::size_t rows) {
  // `rows` is an upper limit, cut to what the matrix holds. With no rows the result is a zero box,
  // as there is no minimum to take.
  rows = std::min(rows, static_cast<std::size_t>(points.rows()));
  if (rows == 0 || points.cols() < 2) return Box4f{};
  const auto block = points.topLeftCorner(static_cast<Eigen::Index>(rows), 2);
  const Eigen::RowVector2f lo = block.colwise().minCoeff();
  const Eigen::RowVector2f hi = block.colwise().maxCoeff();
  return {lo[0], lo[1], hi[0] - lo[0], hi[1] - lo[1]};
}

Box4f pointsBoundingBox(const PointMatrix& points) {
  return pointsBoundingBox(points, static_cast<std::size_t>(points.rows()));
}

// The square shares its centre with the plain bounding box and takes the longer side: points from
// (10, 20) to (50, 40) give side 40 and {10, 10, 40, 40}.
Box4f squareBoundingBox(const PointMatrix& points) {
  if (!HasPoints(points)) return Box4f{};
  const auto block = points.leftCols(2);
  const Eigen::RowVector2f lo = block.colwise().minCoeff();
  const Eigen::RowVector2f hi = block.colwise().maxCoeff();
  const Eigen::RowVector2f extent = hi - lo;
  const float side = std::max(extent[0], extent[1]);
  return {(lo[0] + hi[0] - side) / 2.0f, (lo[1] + hi[1] - side) / 2.0f, side, side};
}

}  // namespace LVAI

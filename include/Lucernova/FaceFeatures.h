#pragma once

#include <cstddef>

#include "Lucernova/Export.h"
#include "Lucernova/FaceScheduleConfig.h"
#include "Lucernova/IPoint.h"
#include "Lucernova/IVector.h"
#include "Lucernova/Image.h"

namespace LVCore {
class FaceFeaturesImpl;
}

namespace Lucernova {

// A plain rectangle: left, top, width and height.
template <typename T>
struct LUCERNOVA_EXPORT Rect_ {
  T x;
  T y;
  T width;
  T height;

  Rect_() : x(0), y(0), width(0), height(0) {}
  Rect_(T px, T py, T w, T h) : x(px), y(py), width(w), height(h) {}
};

// Where a face box came from. Accepted by setFaceBoxSourceType and otherwise unused.
enum LUCERNOVA_EXPORT FACEBOX_SOURCE_TYPE : int {
  FACEBOX_SOURCE_TYPE_NONE = 0,
};

// The faces found in one image: per face its id, confidence, box, head pose (radians),
// 2D landmarks with visibility, forehead landmarks, mouth mask, face-parsing masks, 3D face
// and attribute scores; for the whole record the detection shape (width, height and EXIF
// orientation of the image the faces refer to).
//
// The object is a handle to a library-owned record. If that record could not be allocated
// the object stays usable: getters return their placeholders (-1, -1.0 or NaN, null, 0)
// and setters do nothing.
//
// An index is a position in the stored face list. getFaceCount() reports at most 10 faces,
// but every stored face stays reachable by index. A bad index never fails loudly: getters
// return their placeholders and setters do nothing.
//
// Lists, images and point arrays returned by pointer stay owned by the record; they stay
// valid until the record rebuilds them (after setDetectionShape, deserialize or when it is
// the destination of rotate/resize/warp), the face changes, or the record is destroyed.
// The per-face setters write the faces only: call setDetectionShape afterwards so that the
// derived lists are rebuilt. A record has no lock; the caller serialises all access, reads
// included.
class LUCERNOVA_EXPORT FaceFeatures {
 public:
  FaceFeatures();
  // A complete, independent copy; copying a record-less object gives a record-less object.
  FaceFeatures(const FaceFeatures& o);
  FaceFeatures& operator=(const FaceFeatures& o);
  ~FaceFeatures();

  size_t getFaceCount() const;
  // Discards every face, then adds n faces with default values.
  void setFaceCount(size_t n);

  int getFaceID(size_t i) const;
  void setFaceID(size_t i, int id);
  // The first position below getFaceCount() holding this id, -1 when none.
  long getIndexByFaceID(int id) const;

  float getFaceConfidence(size_t i) const;
  void setFaceConfidence(size_t i, float confidence);

  // Without a record 0, 0, 0, 0; for a bad index -1, -1, 0, 0.
  Rect_<float> getFaceBox(size_t i) const;
  void setFaceBox(size_t i, Rect_<float>& box);

  // Angles read back normalised to [-pi, pi). A setter stores its angle as given and the
  // other two normalised.
  float getPitchRadian(size_t i) const;
  float getYawRadian(size_t i) const;
  float getRollRadian(size_t i) const;
  void setPitchRadian(size_t i, float radian);
  void setYawRadian(size_t i, float radian);
  void setRollRadian(size_t i, float radian);

  // 142 points (or 118 for a face with a smaller set); all (-1, -1) for a face whose
  // confidence the record filters. Null for a bad index.
  IVector<IPoint_<float>>* getFaceLandmark2D(size_t i);
  // Needs at least 118 points; fewer are logged and change nothing.
  void setFaceLandmark2D(size_t i, const IVector<IPoint_<float>>* points);
  IVector<float>* getFaceLandmark2DVisable(size_t i);
  void setFaceLandmark2DVisable(size_t i, const IVector<float>* visibility);

  // The 52 forehead points of a face that has them (n = 52), otherwise null and n = 0.
  IPoint_<float>* getForeheadLandmark2D(size_t i, size_t& n);
  // `points` holds n points as x, y pairs; they follow the face's 142 landmarks.
  void setForeheadLandmark2D(size_t i, const float* points, size_t n);

  // An 8-bit gray view of the face's mouth mask, and in m[0..5] the 2x3 transform from mask
  // pixels to image pixels. With a null m the returned image is empty.
  Image* getMouthMask(size_t i, float* m);
  // Stores a private copy of the mask (rows of exactly `width` bytes) and m[0..5].
  void setMouthMask(size_t i, const Image* mask, float* m);

  // Gray views of the face's parsing masks, and in m[0..5] (when not null) their transform.
  IVector<Image>* getFaceParsing(size_t i, float* m);
  // Needs exactly 7 masks and a transform. The masks are not copied: the caller keeps their
  // pixels valid while the record uses them.
  void setFaceParsing(size_t i, const IVector<Image>* masks, float* m);

  // The vertices (x, y, z per vertex) and their count; pose (when not null) gets the 16
  // floats of the 4x4 pose matrix.
  float* getFace3D(size_t i, size_t& count, float* pose);
  // e[0..2] = pitch, yaw, roll of the 3D pose.
  void getFace3DPoseEuler(size_t i, float* e);
  // A null v with count 0 clears the vertices; exactly one of them missing keeps them.
  void setFace3D(size_t i, const float* v, size_t count, float* pose);
  void setFace3DPoseEuler(size_t i, const float* e);

  // Attribute getters return 0 when every score exists, otherwise -1 with -1.0 in the
  // outputs not found. Setters return 0, or -1 without a record.
  int getGender(size_t i, float& male, float& female);
  int setGender(size_t i, float male, float female);
  int getAgeDivide(size_t i, float& first, float& second);
  int setAgeDivide(size_t i, float first, float second);
  float getAge(size_t i);
  int setAge(size_t i, float age);

  ALG_ACC_TYPE getFaceLandmarkAccuracyType(size_t i);
  // Accepted and ignored.
  void setFaceLandmarkAccuracyType(size_t i, ALG_ACC_TYPE type);
  void setFaceBoxSourceType(size_t i, FACEBOX_SOURCE_TYPE type);

  // Stores the shape and marks every derived list stale.
  void setDetectionShape(int width, int height, int orientation);
  // Without a record -1, -1 and 0.
  void getDetectionShape(int& width, int& height, int& orientation);

  // Whether the faces belong to a preview frame: the preview renderer sets the mark and the
  // capture renderer clears it. Copies carry it; without a record it reads false.
  void setPreviewMark(bool preview);
  bool getPreviewMark() const;

  // 0 on success; -1 without a record, with a null path or a bad file; -2 when the file
  // cannot be created or opened. A failed deserialize leaves the record as it was.
  int serialize(const char* path);
  int deserialize(const char* path);

  // Make dst a copy of src whose faces are re-expressed for another image orientation,
  // scaled to another image size, or mapped through the 2x3 affine transform m[0..5]
  // (row by row). src and dst may be the same object; src is never changed otherwise.
  // 0 on success, -1 when either object has no record (warp: or m is null) or the work
  // failed (logged; dst may then be a plain copy of src).
  static int rotate(const FaceFeatures& src, FaceFeatures& dst, int orientation);
  static int resize(const FaceFeatures& src, FaceFeatures& dst, int srcWidth, int srcHeight,
                    int dstWidth, int dstHeight);
  static int warp(const FaceFeatures& src, FaceFeatures& dst, float* m);

 private:
  friend class LVCore::FaceFeaturesImpl;
  LVCore::FaceFeaturesImpl* m_pImpl;
};

}  // namespace Lucernova

#pragma once
// The face-analysis per-frame result: the face list, the face record with its shared
// sub-records, and the index-checked accessors the exported face record goes through.
// Accessors take the list by pointer; a null list reads as a result without faces.

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include <eigen3/Eigen/Core>

#include "core/LvaiImage.h"
#include "core/LvaiTensor.h"

namespace LVAI {

// One point a row: column 0 x, column 1 y.
using PointMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using FloatMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic>;
using FloatVector = Eigen::Matrix<float, Eigen::Dynamic, 1>;
// One column a vertex (x, y, z).
using VertexMatrix = Eigen::Matrix<float, 3, Eigen::Dynamic>;

// x, y, width, height.
using Box4f = std::array<float, 4>;
// 2 x 3 affine matrix, row by row: (a0 a1 a2; b0 b1 b2).
using Affine6f = std::array<float, 6>;

struct Face3DRecord {
  Face3DRecord();

  Eigen::Matrix4f matrix;   // sixteen floats in (column-major) storage order
  VertexMatrix vertices;    // 3 x N
  float extraData[32];      // zeroed; read by stages outside this library layer
  float pitch = 0.0f;
  float yaw = 0.0f;
  float roll = 0.0f;
  // The 3D alignment's state from this record's previous frame; not stored in face-list
  // files. The pose is the quaternion w, x, y, z and the translation.
  std::vector<float> identityCoefficients;    // smoothed
  std::vector<float> expressionCoefficients;  // latest
  std::vector<float> smoothedPose;
  std::vector<float> poseVelocity;            // empty until the record's second frame

  EIGEN_MAKE_ALIGNED_OPERATOR_NEW
};

struct IdentityRecord {
  int32_t identityId = -2;
  FloatVector embedding;
  Image faceCrop;
  int32_t embeddingValid = 0;  // 1 once an embedding is stored
  uint8_t flags = 0;
};

struct FaceParsingRecord {
  int32_t width = 0;   // detection shape
  int32_t height = 0;
  Affine6f matrix{};
  std::vector<Image> images;
};

// Names the exported layer uses for the same records.
using Face3DInternal = Face3DRecord;
using Face3DData = Face3DRecord;
using FaceParsingInternal = FaceParsingRecord;

using AttributeMap = std::map<uint32_t, float>;

// Attribute keys.
enum AttributeKey : uint32_t {
  kAttributeAge = 0,
  kAttributeAgeDivide1 = 1,
  kAttributeAgeDivide2 = 2,
  kAttributeGender3 = 3,
  kAttributeGender4 = 4,
  kAttributeExpression = 5,
};

constexpr int kPointSetCount = 11;
constexpr int kForeheadPointSet = 8;
constexpr int kFacePointCount = 142;
constexpr int kForeheadPointCount = 52;

class FaceInternal {
 public:
  FaceInternal();
  FaceInternal(const FaceInternal&) = default;
  FaceInternal& operator=(const FaceInternal&) = default;
  FaceInternal(FaceInternal&&) = default;
  // Exchanges matrix and vector storage with the source, takes over containers and shared
  // pointers, and copy-assigns (shares) the three images.
  FaceInternal& operator=(FaceInternal&& o);
  ~FaceInternal() = default;

  int32_t id;
  int32_t trackFrameCount;
  float confidence;
  float previousConfidence;
  Box4f box;
  Box4f extraBox1;
  Box4f extraBox2;           // tracking reference box; used only when its area is above 0
  FloatMatrix extraPoints;   // 2 x 2 corner offsets of box from extraBox2
  Box4f keyPointBox;         // x, y, side, side
  PointMatrix landmarks;     // 118, 130, 142 or 194 rows (142 face + 52 forehead)
  FloatMatrix extraMatrix;
  Affine6f cropTransform;
  Image cropImage;
  std::array<Tensor, 2> stateTensors;
  PointMatrix alternateLandmarks;
  std::array<PointMatrix, kPointSetCount> pointSets;  // 0 and 1 swap under mirroring, 8 forehead
  FloatVector visibility;
  std::array<FloatVector, 2> extraVectors;
  std::shared_ptr<Face3DRecord> face3D;
  float pitch;
  float yaw;
  float roll;
  AttributeMap attributes;
  std::list<AttributeMap> attributeHistory;
  std::unordered_map<int32_t, int32_t> attributeVotes;
  std::unordered_map<int32_t, bool> attributeDone;
  std::shared_ptr<IdentityRecord> identity;
  int32_t attributeState;
  std::array<PointMatrix, 2> eyePoints;
  PointMatrix mouthPoints;
  Image mouthMask;           // single-channel
  Affine6f mouthMaskTransform;
  int32_t stageFlags;        // bit 0: the per-face stages run on this face
  std::shared_ptr<FaceParsingRecord> faceParsing;
  std::shared_ptr<void> extraShared;
  Image alignedImage;
  Affine6f alignedTransform;
  int32_t accuracyType;      // 33, 34, 35 are reported outside as 16, 17, 32

  // The names the detectors know these fields by; confidence, landmarks, attributes,
  // mouthMask, faceParsing and face3D keep their own.
#define LV_FACE_FIELD_NAME(name, field)            \
  auto& name() { return field; }                   \
  const auto& name() const { return field; }
  LV_FACE_FIELD_NAME(faceId, id)
  LV_FACE_FIELD_NAME(trackCount, trackFrameCount)
  LV_FACE_FIELD_NAME(prevConfidence, previousConfidence)
  LV_FACE_FIELD_NAME(faceBox, box)
  LV_FACE_FIELD_NAME(squareBox, keyPointBox)
  LV_FACE_FIELD_NAME(landmarkVisibility, visibility)
  LV_FACE_FIELD_NAME(foreheadLandmarks, pointSets[kForeheadPointSet])
  LV_FACE_FIELD_NAME(pitchRadian, pitch)
  LV_FACE_FIELD_NAME(yawRadian, yaw)
  LV_FACE_FIELD_NAME(rollRadian, roll)
  LV_FACE_FIELD_NAME(attributeStatus, attributeDone)
  LV_FACE_FIELD_NAME(qualityLevel, attributeState)
  LV_FACE_FIELD_NAME(mouthMaskAffine, mouthMaskTransform)
  LV_FACE_FIELD_NAME(processFlags, stageFlags)
  LV_FACE_FIELD_NAME(alignedCrop, alignedImage)
  LV_FACE_FIELD_NAME(alignedCropAffine, alignedTransform)
  LV_FACE_FIELD_NAME(landmarkAccuracyType, accuracyType)
  LV_FACE_FIELD_NAME(keptCrop, cropImage)
  LV_FACE_FIELD_NAME(keptCropInverse, cropTransform)
  LV_FACE_FIELD_NAME(landmarkOutput, stateTensors[0])
  LV_FACE_FIELD_NAME(featureMap, stateTensors[1])
  LV_FACE_FIELD_NAME(eyeRefinePoints0, eyePoints[0])
  LV_FACE_FIELD_NAME(eyeRefinePoints1, eyePoints[1])
  LV_FACE_FIELD_NAME(mouthRefinePoints, mouthPoints)
  LV_FACE_FIELD_NAME(pendingLandmarks, alternateLandmarks)
  LV_FACE_FIELD_NAME(prevVisibility, extraVectors[0])
  LV_FACE_FIELD_NAME(visibilityMotion, extraVectors[1])
#undef LV_FACE_FIELD_NAME
};

// The face record under the name the detectors use.
using FaceInfo = FaceInternal;

using FaceVector = std::vector<FaceInternal, Eigen::aligned_allocator<FaceInternal>>;

class FaceFeaturesInternal {
 public:
  // Null and count 0 when index is out of range.
  float* GetLandmarks(std::size_t index, std::size_t& count);

  FaceVector faces;
  int32_t listFlags = 0;   // next face id the box-detector merge hands out
  int32_t listState = -1;  // negative reads as unset outside
  float frameWidth = 0.0f;
  float frameHeight = 0.0f;
};

// The result handle: may be null.
using FaceListHandle = std::unique_ptr<FaceFeaturesInternal>;
FaceListHandle CreateFaceList();

// Deep copy: additionally clones the mouth mask, the face-parsing record (with its images)
// and the identity record; face3D, cropImage, alignedImage, stateTensors and extraShared
// stay shared with the source.
FaceFeaturesInternal copyFaceList(const FaceFeaturesInternal& source);
// copyFaceList that also gives every face its own copy of the 3D face record, so that the
// copy can be changed without reaching the source. Copies of exported records use this.
FaceFeaturesInternal cloneFaceList(const FaceFeaturesInternal& source);

// ---- Accessors. "No list" is a null pointer; an index at or past the face count is out
// of range. Point data passes as consecutive (x, y) float pairs.

int GetFaceCount(const FaceFeaturesInternal* list);                     // -1
int SetFaceCount(FaceFeaturesInternal* list, std::size_t count);        // 0, or -1
int32_t GetFaceId(const FaceFeaturesInternal* list, std::size_t index);  // -1
void SetFaceId(FaceFeaturesInternal* list, std::size_t index, int32_t id);
float GetConfidence(const FaceFeaturesInternal* list, std::size_t index);  // -1.0
void SetConfidence(FaceFeaturesInternal* list, std::size_t index, float confidence);
Box4f GetBox(const FaceFeaturesInternal* list, std::size_t index);  // (-1, -1, 0, 0)
void SetBox(FaceFeaturesInternal* list, std::size_t index, float x, float y, float width,
            float height);

// Pointer to the landmark points and their row count; null and 0 otherwise.
float* GetLandmarks(FaceFeaturesInternal* list, std::size_t index, std::size_t& count);
// Null points with count 0 empties; exactly one of them null or 0 does nothing; otherwise
// count x 2 floats are copied in.
void SetLandmarks(FaceFeaturesInternal* list, std::size_t index, const float* points,
                  std::size_t count);
// Row 142 and count 52 when the face has exactly 194 landmarks; otherwise null and 0.
float* GetForeheadLandmarks(FaceFeaturesInternal* list, std::size_t index,
                            std::size_t& count);
float* GetVisibility(FaceFeaturesInternal* list, std::size_t index, std::size_t& count);
void SetVisibility(FaceFeaturesInternal* list, std::size_t index, const float* values,
                   std::size_t count);

// Writes pitch, yaw, roll wrapped into [-pi, pi); nothing for a null out pointer.
void GetPoseAngles(const FaceFeaturesInternal* list, std::size_t index, float* angles);
// Stored as passed, without wrapping.
void SetPoseAngles(FaceFeaturesInternal* list, std::size_t index, float pitch, float yaw,
                   float roll);

// Vertex data (x, y, z per vertex) and the vertex count.
float* GetFace3DVertices(FaceFeaturesInternal* list, std::size_t index, std::size_t& count);
void SetFace3DVertices(FaceFeaturesInternal* list, std::size_t index, const float* xyz,
                       std::size_t count);
// Sixteen floats in storage order; nothing for a null pointer.
void GetFace3DMatrix(const FaceFeaturesInternal* list, std::size_t index, float* matrix);
void SetFace3DMatrix(FaceFeaturesInternal* list, std::size_t index, const float* matrix);
// pitch, yaw, roll of the 3D record; nothing for a null pointer.
void GetFace3DPoseEuler(const FaceFeaturesInternal* list, std::size_t index, float* euler);
void SetFace3DPoseEuler(FaceFeaturesInternal* list, std::size_t index, const float* euler);

// Plane-0 pixels of the mouth mask, its size, and the six transform floats; null with
// width and height 0 when out of range or when transform is null.
unsigned char* GetMouthMask(FaceFeaturesInternal* list, std::size_t index, int& width,
                            int& height, float* transform);
// Pixels (rows of exactly width bytes) and transform both given: a private gray copy and
// the transform are stored. Both null: the mask is emptied, the transform kept. One null:
// nothing.
void SetMouthMask(FaceFeaturesInternal* list, std::size_t index, const unsigned char* pixels,
                  int width, int height, const float* transform);

// 0 when every key is present (values written in key order); -1 at the first missing key,
// for count 0, a null pointer, no list or out of range.
int GetAttributes(const FaceFeaturesInternal* list, std::size_t index, const uint32_t* keys,
                  float* values, std::size_t count);
// Sets (inserting) each key; with null values erases the keys.
void SetAttributes(FaceFeaturesInternal* list, std::size_t index, const uint32_t* keys,
                   const float* values, std::size_t count);

// Face-parsing handle: a shared record the caller owns.
using FaceParsingHandle = std::shared_ptr<FaceParsingRecord>;
FaceParsingHandle CreateFaceParsing();
// Same width, height and matrix; image copies share their pixels.
FaceParsingHandle CopyFaceParsing(const FaceParsingRecord& record);
void ReleaseFaceParsing(FaceParsingHandle& handle);
std::vector<Image> GetFaceParsingImages(const FaceParsingHandle& handle);
void SetFaceParsingImages(const FaceParsingHandle& handle, std::vector<Image> images);
void GetFaceParsingMatrix(const FaceParsingHandle& handle, float* matrix);
void SetFaceParsingMatrix(const FaceParsingHandle& handle, const float* matrix);
void SetFaceParsingSize(const FaceParsingHandle& handle, int32_t width, int32_t height);

// A new copy of the face's record, or a new empty record.
FaceParsingHandle GetFaceParsing(const FaceFeaturesInternal* list, std::size_t index);
// Stores a new copy of the handle's record; 0, or -1 (no list, out of range, null handle).
int SetFaceParsing(FaceFeaturesInternal* list, std::size_t index,
                   const FaceParsingHandle& handle);

int32_t GetListState(const FaceFeaturesInternal* list);                       // -1
int32_t GetAccuracyType(const FaceFeaturesInternal* list, std::size_t index);  // 0

}  // namespace LVAI

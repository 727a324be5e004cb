#include "core/FaceFeaturesInternal.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

#include "config/log/Log.h"
#include "core/FaceTransforms.h"

namespace LVAI {

namespace {

constexpr const char* kTag = "KelAI";

// Growth of the face vector must move records, not copy them.
static_assert(std::is_nothrow_move_constructible<FaceInternal>::value,
              "face records are moved into grown storage");

FaceInternal* FaceAt(FaceFeaturesInternal* list, std::size_t index) {
  if (list == nullptr || index >= list->faces.size()) return nullptr;
  return &list->faces[index];
}

const FaceInternal* FaceAt(const FaceFeaturesInternal* list, std::size_t index) {
  if (list == nullptr || index >= list->faces.size()) return nullptr;
  return &list->faces[index];
}

// Rows x cols elements must stay addressable as one Eigen index.
void CheckElementCount(std::size_t rows, std::size_t cols) {
  constexpr std::size_t kMax = static_cast<std::size_t>(std::numeric_limits<Eigen::Index>::max());
  if (rows > kMax || cols > kMax || (cols != 0 && rows > kMax / cols)) throw std::bad_alloc();
}

// The storage rule of the point setters: null data with count 0 frees; exactly one of them
// missing keeps the matrix; otherwise the matrix takes the wanted shape and the elements.
template <typename MatrixT>
void StoreElements(MatrixT& target, const float* data, std::size_t count, Eigen::Index rows,
                   Eigen::Index cols, std::size_t perItem) {
  if (data == nullptr && count == 0) {
    target.resize(MatrixT::RowsAtCompileTime == Eigen::Dynamic ? 0 : MatrixT::RowsAtCompileTime,
                  MatrixT::ColsAtCompileTime == Eigen::Dynamic ? 0 : MatrixT::ColsAtCompileTime);
    return;
  }
  if (data == nullptr || count == 0) return;
  CheckElementCount(count, perItem);
  if (target.rows() != rows || target.cols() != cols) target.resize(rows, cols);
  std::memcpy(target.data(), data, count * perItem * sizeof(float));
}

}  // namespace

// ---- Records

Face3DRecord::Face3DRecord() : matrix(Eigen::Matrix4f::Zero()), vertices(3, 0) {
  std::memset(extraData, 0, sizeof(extraData));
}

FaceInternal::FaceInternal()
    : id(-1),
      trackFrameCount(0),
      confidence(std::numeric_limits<float>::quiet_NaN()),
      previousConfidence(-1.0f),
      box{},
      extraBox1{},
      extraBox2{},
      keyPointBox{},
      cropTransform{},
      face3D(std::make_shared<Face3DRecord>()),
      pitch(std::numeric_limits<float>::quiet_NaN()),
      yaw(std::numeric_limits<float>::quiet_NaN()),
      roll(std::numeric_limits<float>::quiet_NaN()),
      identity(std::make_shared<IdentityRecord>()),
      attributeState(0),
      mouthMaskTransform{},
      stageFlags(15),
      alignedTransform{},
      accuracyType(-1) {}

FaceInternal& FaceInternal::operator=(FaceInternal&& o) {
  if (this == &o) return *this;
  // Eigen's move assignment of dynamic storage swaps buffers, so the source ends up with
  // this record's former matrices.
  id = o.id;
  trackFrameCount = o.trackFrameCount;
  confidence = o.confidence;
  previousConfidence = o.previousConfidence;
  box = o.box;
  extraBox1 = o.extraBox1;
  extraBox2 = o.extraBox2;
  extraPoints = std::move(o.extraPoints);
  keyPointBox = o.keyPointBox;
  landmarks = std::move(o.landmarks);
  extraMatrix = std::move(o.extraMatrix);
  cropTransform = o.cropTransform;
  cropImage = o.cropImage;
  stateTensors = std::move(o.stateTensors);
  alternateLandmarks = std::move(o.alternateLandmarks);
  for (int k = 0; k < kPointSetCount; ++k) pointSets[k] = std::move(o.pointSets[k]);
  visibility = std::move(o.visibility);
  extraVectors[0] = std::move(o.extraVectors[0]);
  extraVectors[1] = std::move(o.extraVectors[1]);
  face3D = std::move(o.face3D);
  pitch = o.pitch;
  yaw = o.yaw;
  roll = o.roll;
  attributes = std::move(o.attributes);
  attributeHistory = std::move(o.attributeHistory);
  attributeVotes = std::move(o.attributeVotes);
  attributeDone = std::move(o.attributeDone);
  identity = std::move(o.identity);
  attributeState = o.attributeState;
  eyePoints[0] = std::move(o.eyePoints[0]);
  eyePoints[1] = std::move(o.eyePoints[1]);
  mouthPoints = std::move(o.mouthPoints);
  mouthMask = o.mouthMask;
  mouthMaskTransform = o.mouthMaskTransform;
  stageFlags = o.stageFlags;
  faceParsing = std::move(o.faceParsing);
  extraShared = std::move(o.extraShared);
  alignedImage = o.alignedImage;
  alignedTransform = o.alignedTransform;
  accuracyType = o.accuracyType;
  return *this;
}

float* FaceFeaturesInternal::GetLandmarks(std::size_t index, std::size_t& count) {
  count = 0;
  if (index >= faces.size()) return nullptr;
  PointMatrix& points = faces[index].landmarks;
  if (points.size() == 0) return nullptr;
  count = static_cast<std::size_t>(points.rows());
  return points.data();
}

FaceListHandle CreateFaceList() { return FaceListHandle(new FaceFeaturesInternal()); }

FaceFeaturesInternal copyFaceList(const FaceFeaturesInternal& source) {
  FaceFeaturesInternal copy(source);
  for (FaceInternal& face : copy.faces) {
    face.mouthMask = face.mouthMask.clone();
    if (face.faceParsing) {
      auto parsing = std::make_shared<FaceParsingRecord>(*face.faceParsing);
      for (Image& image : parsing->images) image = image.clone();
      face.faceParsing = std::move(parsing);
    }
    if (face.identity) {
      auto identity = std::make_shared<IdentityRecord>(*face.identity);
      identity->faceCrop = identity->faceCrop.clone();
      face.identity = std::move(identity);
    }
  }
  return copy;
}

FaceFeaturesInternal cloneFaceList(const FaceFeaturesInternal& source) {
  FaceFeaturesInternal copy = copyFaceList(source);
  for (FaceInternal& face : copy.faces) {
    if (face.face3D) face.face3D = std::make_shared<Face3DRecord>(*face.face3D);
  }
  return copy;
}

// ---- Accessors

int GetFaceCount(const FaceFeaturesInternal* list) {
  return list == nullptr ? -1 : static_cast<int>(list->faces.size());
}

int SetFaceCount(FaceFeaturesInternal* list, std::size_t count) {
  if (list == nullptr) return -1;
  list->faces.resize(count);
  return 0;
}

int32_t GetFaceId(const FaceFeaturesInternal* list, std::size_t index) {
  const FaceInternal* face = FaceAt(list, index);
  return face == nullptr ? -1 : face->id;
}

void SetFaceId(FaceFeaturesInternal* list, std::size_t index, int32_t id) {
  if (FaceInternal* face = FaceAt(list, index)) face->id = id;
}

float GetConfidence(const FaceFeaturesInternal* list, std::size_t index) {
  const FaceInternal* face = FaceAt(list, index);
  return face == nullptr ? -1.0f : face->confidence;
}

void SetConfidence(FaceFeaturesInternal* list, std::size_t index, float confidence) {
  if (FaceInternal* face = FaceAt(list, index)) face->confidence = confidence;
}

Box4f GetBox(const FaceFeaturesInternal* list, std::size_t index) {
  const FaceInternal* face = FaceAt(list, index);
  return face == nullptr ? Box4f{-1.0f, -1.0f, 0.0f, 0.0f} : face->box;
}

void SetBox(FaceFeaturesInternal* list, std::size_t index, float x, float y, float width,
            float height) {
  if (FaceInternal* face = FaceAt(list, index)) face->box = {x, y, width, height};
}

float* GetLandmarks(FaceFeaturesInternal* list, std::size_t index, std::size_t& count) {
  count = 0;
  return list == nullptr ? nullptr : list->GetLandmarks(index, count);
}

void SetLandmarks(FaceFeaturesInternal* list, std::size_t index, const float* points,
                  std::size_t count) {
  FaceInternal* face = FaceAt(list, index);
  if (face == nullptr) return;
  CheckElementCount(count, 2);
  StoreElements(face->landmarks, points, count, static_cast<Eigen::Index>(count), 2, 2);
}

float* GetForeheadLandmarks(FaceFeaturesInternal* list, std::size_t index,
                            std::size_t& count) {
  count = 0;
  FaceInternal* face = FaceAt(list, index);
  if (face == nullptr || face->landmarks.rows() != kFacePointCount + kForeheadPointCount ||
      face->landmarks.cols() != 2) {
    return nullptr;
  }
  count = kForeheadPointCount;
  return face->landmarks.row(kFacePointCount).data();
}

float* GetVisibility(FaceFeaturesInternal* list, std::size_t index, std::size_t& count) {
  count = 0;
  FaceInternal* face = FaceAt(list, index);
  if (face == nullptr || face->visibility.size() == 0) return nullptr;
  count = static_cast<std::size_t>(face->visibility.size());
  return face->visibility.data();
}

void SetVisibility(FaceFeaturesInternal* list, std::size_t index, const float* values,
                   std::size_t count) {
  FaceInternal* face = FaceAt(list, index);
  if (face == nullptr) return;
  CheckElementCount(count, 1);
  StoreElements(face->visibility, values, count, static_cast<Eigen::Index>(count), 1, 1);
}

void GetPoseAngles(const FaceFeaturesInternal* list, std::size_t index, float* angles) {
  const FaceInternal* face = FaceAt(list, index);
  if (face == nullptr || angles == nullptr) return;
  angles[0] = wrapAngle(face->pitch);
  angles[1] = wrapAngle(face->yaw);
  angles[2] = wrapAngle(face->roll);
}

void SetPoseAngles(FaceFeaturesInternal* list, std::size_t index, float pitch, float yaw,
                   float roll) {
  if (FaceInternal* face = FaceAt(list, index)) {
    face->pitch = pitch;
    face->yaw = yaw;
    face->roll = roll;
  }
}

float* GetFace3DVertices(FaceFeaturesInternal* list, std::size_t index, std::size_t& count) {
  count = 0;
  FaceInternal* face = FaceAt(list, index);
  if (face == nullptr || !face->face3D || face->face3D->vertices.cols() == 0) return nullptr;
  count = static_cast<std::size_t>(face->face3D->vertices.cols());
  return face->face3D->vertices.data();
}

void SetFace3DVertices(FaceFeaturesInternal* list, std::size_t index, const float* xyz,
                       std::size_t count) {
  FaceInternal* face = FaceAt(list, index);
  if (face == nullptr || !face->face3D) return;
  CheckElementCount(count, 3);
  StoreElements(face->face3D->vertices, xyz, count, 3, static_cast<Eigen::Index>(count), 3);
}

void GetFace3DMatrix(const FaceFeaturesInternal* list, std::size_t index, float* matrix) {
  const FaceInternal* face = FaceAt(list, index);
  if (face == nullptr || !face->face3D || matrix == nullptr) return;
  std::memcpy(matrix, face->face3D->matrix.data(), 16 * sizeof(float));
}

void SetFace3DMatrix(FaceFeaturesInternal* list, std::size_t index, const float* matrix) {
  FaceInternal* face = FaceAt(list, index);
  if (face == nullptr || !face->face3D || matrix == nullptr) return;
  std::memcpy(face->face3D->matrix.data(), matrix, 16 * sizeof(float));
}

void GetFace3DPoseEuler(const FaceFeaturesInternal* list, std::size_t index, float* euler) {
  const FaceInternal* face = FaceAt(list, index);
  if (face == nullptr || !face->face3D || euler == nullptr) return;
  euler[0] = face->face3D->pitch;
  euler[1] = face->face3D->yaw;
  euler[2] = face->face3D->roll;
}

void SetFace3DPoseEuler(FaceFeaturesInternal* list, std::size_t index, const float* euler) {
  FaceInternal* face = FaceAt(list, index);
  if (face == nullptr || !face->face3D || euler == nullptr) return;
  face->face3D->pitch = euler[0];
  face->face3D->yaw = euler[1];
  face->face3D->roll = euler[2];
}

unsigned char* GetMouthMask(FaceFeaturesInternal* list, std::size_t index, int& width,
                            int& height, float* transform) {
  width = 0;
  height = 0;
  FaceInternal* face = FaceAt(list, index);
  if (face == nullptr || transform == nullptr) return nullptr;
  std::memcpy(transform, face->mouthMaskTransform.data(), 6 * sizeof(float));
  if (face->mouthMask.empty()) return nullptr;
  width = face->mouthMask.width;
  height = face->mouthMask.height;
  return face->mouthMask.plane0;
}

void SetMouthMask(FaceFeaturesInternal* list, std::size_t index, const unsigned char* pixels,
                  int width, int height, const float* transform) {
  FaceInternal* face = FaceAt(list, index);
  if (face == nullptr) return;
  if (pixels == nullptr && transform == nullptr) {
    face->mouthMask = Image();
    return;
  }
  if (pixels == nullptr || transform == nullptr) return;
  if (width <= 0 || height <= 0) {
    LV_LOGE(kTag, "[%s][%d] mouth mask of %d x %d refused", __func__, __LINE__, width, height);
    return;
  }
  // The view only reads the caller's pixels; the clone owns its copy.
  const Image view =
      Image::Wrap(width, height, GRAY, 1, const_cast<unsigned char*>(pixels), width);
  if (view.empty()) {
    LV_LOGE(kTag, "[%s][%d] mouth mask of %d x %d refused", __func__, __LINE__, width, height);
    return;
  }
  face->mouthMask = view.clone();
  std::memcpy(face->mouthMaskTransform.data(), transform, 6 * sizeof(float));
}

int GetAttributes(const FaceFeaturesInternal* list, std::size_t index, const uint32_t* keys,
                  float* values, std::size_t count) {
  const FaceInternal* face = FaceAt(list, index);
  if (face == nullptr || keys == nullptr || values == nullptr || count == 0) return -1;
  for (std::size_t k = 0; k < count; ++k) {
    auto it = face->attributes.find(keys[k]);
    if (it == face->attributes.end()) return -1;
    values[k] = it->second;
  }
  return 0;
}

void SetAttributes(FaceFeaturesInternal* list, std::size_t index, const uint32_t* keys,
                   const float* values, std::size_t count) {
  FaceInternal* face = FaceAt(list, index);
  if (face == nullptr || keys == nullptr || count == 0) return;
  for (std::size_t k = 0; k < count; ++k) {
    if (values != nullptr) {
      face->attributes[keys[k]] = values[k];
    } else {
      face->attributes.erase(keys[k]);
    }
  }
}

FaceParsingHandle CreateFaceParsing() { return std::make_shared<FaceParsingRecord>(); }

FaceParsingHandle CopyFaceParsing(const FaceParsingRecord& record) {
  return std::make_shared<FaceParsingRecord>(record);
}

void ReleaseFaceParsing(FaceParsingHandle& handle) { handle.reset(); }

std::vector<Image> GetFaceParsingImages(const FaceParsingHandle& handle) {
  return handle ? handle->images : std::vector<Image>();
}

void SetFaceParsingImages(const FaceParsingHandle& handle, std::vector<Image> images) {
  if (handle) handle->images = std::move(images);
}

void GetFaceParsingMatrix(const FaceParsingHandle& handle, float* matrix) {
  if (handle && matrix != nullptr) {
    std::memcpy(matrix, handle->matrix.data(), 6 * sizeof(float));
  }
}

void SetFaceParsingMatrix(const FaceParsingHandle& handle, const float* matrix) {
  if (handle && matrix != nullptr) {
    std::memcpy(handle->matrix.data(), matrix, 6 * sizeof(float));
  }
}

void SetFaceParsingSize(const FaceParsingHandle& handle, int32_t width, int32_t height) {
  if (handle) {
    handle->width = width;
    handle->height = height;
  }
}

FaceParsingHandle GetFaceParsing(const FaceFeaturesInternal* list, std::size_t index) {
  const FaceInternal* face = FaceAt(list, index);
  if (face == nullptr || !face->faceParsing) return CreateFaceParsing();
  return CopyFaceParsing(*face->faceParsing);
}

int SetFaceParsing(FaceFeaturesInternal* list, std::size_t index,
                   const FaceParsingHandle& handle) {
  FaceInternal* face = FaceAt(list, index);
  if (face == nullptr || !handle) return -1;
  face->faceParsing = CopyFaceParsing(*handle);
  return 0;
}

int32_t GetListState(const FaceFeaturesInternal* list) {
  return list == nullptr ? -1 : list->listState;
}

int32_t GetAccuracyType(const FaceFeaturesInternal* list, std::size_t index) {
  const FaceInternal* face = FaceAt(list, index);
  return face == nullptr ? 0 : face->accuracyType;
}

}  // namespace LVAI

#include "face/Face3DAlignmentor.h"

#include <eigen3/Eigen/LU>

#include <algorithm>
#include <cmath>

#include "core/LvaiError.h"
#include "face/geometry/BoxTransforms.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/geometry/SimilarityTransform.h"
#include "face/image/ImageOps.h"
#include "face/image/PackedInput.h"
#include "face/thread/ThreadPool.h"

namespace LVAI {

namespace {

// The mean face sits a little low in the crop, inside margins of 0.3.
constexpr float kReferenceShift = 0.05f;
constexpr float kReferenceMargin = 0.3f;
constexpr int kPoseValues = 7;  // quaternion w, x, y, z, then tx, ty, tz

constexpr float kPixelScale = 1.0f / 255.0f;
constexpr half kHalfPixelScale = 0x1C04;  // 1/255 in half precision

// Pose smoothing: the weight on the old value fades with the smoothed speed.
constexpr float kSmoothWeight = 0.31518334f;
constexpr float kSmoothSpeedScale = 0.15000002f;
constexpr float kVelocityKeep = 0.1f;
constexpr float kVelocityTake = 0.9f;
constexpr float kIdentityKeep = 0.75f;
constexpr float kIdentityTake = 0.25f;

constexpr float kModelScale = 0.01f;
constexpr float kHalfDegree = 0.008726646f;  // pi / 360

bool Finite(const Affine6f& a) {
  return std::all_of(a.begin(), a.end(), [](float v) { return std::isfinite(v); });
}

int OutputCount(const Net& net, uint32_t id) {
  const MNN::Tensor* t = net.getOutput(tensorName(id), 0, 0);
  return t != nullptr ? t->elementSize() : -1;
}

// The pose's quaternion divided by its length (when above 0), and its translation.
struct Pose {
  float w, x, y, z, tx, ty, tz;
};

Pose NormalisedPose(const float* pose) {
  Pose p{pose[0], pose[1], pose[2], pose[3], pose[4], pose[5], pose[6]};
  const float n2 = p.w * p.w + p.x * p.x + p.y * p.y + p.z * p.z;
  if (n2 > 0.0f) {
    const float length = std::sqrt(n2);
    p.w /= length;
    p.x /= length;
    p.y /= length;
    p.z /= length;
  }
  return p;
}

// Pixel centres of the frame onto clip space: x' = w/2 x + w/2, y' = h/2 y + h/2.
Eigen::Matrix4f Viewport(int32_t width, int32_t height) {
  Eigen::Matrix4f v = Eigen::Matrix4f::Zero();
  v(0, 0) = static_cast<float>(width / 2.0);
  v(1, 1) = static_cast<float>(height / 2.0);
  v(0, 3) = static_cast<float>(width / 2.0);
  v(1, 3) = static_cast<float>(height / 2.0);
  v(2, 2) = 1.0f;
  v(3, 3) = 1.0f;
  return v;
}

// The shorter side over each side, y turned to grow downwards.
Eigen::Matrix4f Aspect(int32_t width, int32_t height) {
  const float shorter = static_cast<float>(std::min(width, height));
  Eigen::Matrix4f k = Eigen::Matrix4f::Identity();
  k(0, 0) = shorter / static_cast<float>(width);
  k(1, 1) = -shorter / static_cast<float>(height);
  return k;
}

// The factors left of A in the face matrix's chain, W_c K P V M, each in turn.
struct CropChain {
  Eigen::Matrix4f viewport, aspect, projection, view, model;
};

CropChain MakeCropChain(const float* pose, int32_t side, const Face3DCamera& camera) {
  const Pose q = NormalisedPose(pose);
  CropChain c;
  Eigen::Matrix4f& m = c.model;
  m.setZero();
  m(0, 0) = (1.0f - 2.0f * (q.y * q.y + q.z * q.z)) * kModelScale;
  m(1, 0) = (2.0f * (q.x * q.y - q.w * q.z)) * kModelScale;
  m(2, 0) = (2.0f * (q.x * q.z + q.w * q.y)) * kModelScale;
  m(0, 1) = (2.0f * (q.x * q.y + q.w * q.z)) * kModelScale;
  m(1, 1) = (1.0f - 2.0f * (q.x * q.x + q.z * q.z)) * kModelScale;
  m(2, 1) = (2.0f * (q.y * q.z - q.w * q.x)) * kModelScale;
  m(0, 2) = (2.0f * (q.x * q.z - q.w * q.y)) * kModelScale;
  m(1, 2) = (2.0f * (q.y * q.z + q.w * q.x)) * kModelScale;
  m(2, 2) = (1.0f - 2.0f * (q.x * q.x + q.y * q.y)) * kModelScale;
  m(0, 3) = q.tx;
  m(1, 3) = q.ty;
  m(2, 3) = q.tz;
  m(3, 3) = 1.0f;

  c.view.setIdentity();
  c.view(2, 3) = -camera.viewDistance;

  const double f = camera.farPlane;
  const double n = camera.nearPlane;
  const float halfTan = std::tan(camera.fieldOfView * kHalfDegree);
  c.projection.setZero();
  c.projection(0, 0) = static_cast<float>(2.0 * n / (n * 2.0 * static_cast<double>(halfTan)));
  c.projection(1, 1) = c.projection(0, 0);
  c.projection(2, 2) = static_cast<float>(-f / (f - n));
  c.projection(3, 2) = -1.0f;
  c.projection(2, 3) = static_cast<float>(-f * n / (f - n));

  c.aspect = Aspect(side, side);
  c.viewport = Viewport(side, side);
  return c;
}

}  // namespace

Face3DAlignmentor::Face3DAlignmentor() = default;

Face3DAlignmentor::~Face3DAlignmentor() {
  m_referenceLandmarks.resize(0, 0);
  m_pFaceModel.reset();
  while (!m_vecSessions.empty()) m_vecSessions.pop_back();
  m_pNet.reset();
}

NetConfig Face3DAlignmentor::sessionConfig(const OptionsInternal& options) const {
  // The 3D network never defers resizing.
  const NetSettings settings = options.netSettings(kFace3DModelId, false);
  NetConfig config;
  config.numThread = settings.numThread;
  config.precisionMode = settings.precisionMode;
  return config;
}

bool Face3DAlignmentor::modelFitsNet() const {
  if (!m_pFaceModel || !m_pNet) return false;
  const Face3DModel& model = *m_pFaceModel;
  const Eigen::Index rows = model.mean().size();
  return rows % 3 == 0 && model.identityBasis().rows() == rows &&
         model.expressionBasis().rows() == rows &&
         m_pNet->getInput(tensorName(kFace3DInput), 0, 0) != nullptr &&
         OutputCount(*m_pNet, kFace3DIdentity) == model.identityBasis().cols() &&
         OutputCount(*m_pNet, kFace3DExpression) == model.expressionBasis().cols() &&
         OutputCount(*m_pNet, kFace3DPose) >= kPoseValues;
}

int Face3DAlignmentor::init(const OptionsInternal& options, const ModelRegistry& models) {
  if (!m_pNet) {
    m_nModelId = kFace3DModelId;
    const auto network = models.find(kFace3DModelId);
    const auto shape = models.find(kFace3DShapeModelId);
    if (network == models.end() || shape == models.end()) {
      logError("%s:%d can't not find model %d", "init", __LINE__, kFace3DModelId);
    } else {
      NetConfig first = sessionConfig(options);
      first.precisionMode = 0;
      first.numThread = 1;
      m_pNet = Net::Create(network->second, 0, first);
      m_pFaceModel = std::make_unique<Face3DModel>();
      m_pFaceModel->load(shape->second);
    }
    if (!m_pNet) {
      logError("%s:%d null error", "init", __LINE__);
      return -1;
    }
  }

  const NetConfig config = sessionConfig(options);
  bool usable = true;
  if (m_pNet->sessionCount(-1) == 0) {
    m_pNet->createSessions(1, config);
    if (m_pNet->sessionCount(-1) == 0) {
      logError("%s:%d error", "init", __LINE__);
      usable = false;
    } else {
      const std::vector<int> shape = m_pNet->getInputShape(kFace3DInput);
      // One square three-channel picture: the direct writes fill exactly S x S pixels.
      if (!shape.empty() && (shape.size() != 4 || shape[0] != 1 || shape[1] != 3 ||
                             shape[2] <= 0 || shape[3] != shape[2])) {
        logError("%s:%d error", "init", __LINE__);
      } else if (!shape.empty()) {
        m_nInputSize = shape[2];
        PointMatrix mean = MeanFace142();
        mean.col(1).array() += kReferenceShift;
        m_referenceLandmarks = PointsToCrop(mean, m_nInputSize, m_nInputSize, kReferenceMargin,
                                            kReferenceMargin, kReferenceMargin, kReferenceMargin);
      }
    }
  }

  // A face model that does not fit the network's outputs would be read past its end.
  if (usable && m_referenceLandmarks.size() != 0 && !modelFitsNet()) {
    logError("%s:%d error", "init", __LINE__);
    usable = false;
  }
  if (!usable) {
    while (!m_vecSessions.empty()) m_vecSessions.pop_back();
    m_nSessionCount = 0;
    return 0;
  }

  if (m_referenceLandmarks.size() != 0) {
    const int32_t count = options.alignmentSessions;
    m_pNet->createSessions(count, config);
    while (!m_vecSessions.empty()) m_vecSessions.pop_back();
    for (int32_t i = 0; i < count; ++i) {
      auto session = std::make_unique<AlignmentSession>();
      session->modelId = kFace3DModelId;
      session->cropMargins = options.cropMargins;
      session->referenceLandmarks = &m_referenceLandmarks;
      session->inputSize = m_nInputSize;
      session->faceModel = m_pFaceModel.get();
      MNN::Tensor* input = m_pNet->getInput(tensorName(kFace3DInput), i, 0);
      session->inputBindings.emplace_back(input, &session->input);
      session->backendTypes.push_back(m_pNet->getBackendType(input, i, 0));
      session->halfPrecisionInput = session->backendTypes.back() == 1;
      session->outputBindings.emplace_back(m_pNet->getOutput(tensorName(kFace3DIdentity), i, 0),
                                           &session->identityOutput);
      session->outputBindings.emplace_back(
          m_pNet->getOutput(tensorName(kFace3DExpression), i, 0), &session->expressionOutput);
      session->outputBindings.emplace_back(m_pNet->getOutput(tensorName(kFace3DPose), i, 0),
                                           &session->poseOutput);
      m_vecSessions.push_back(std::move(session));
    }
  }

  m_nSessionCount = std::min(m_vecSessions.size(), m_pNet->sessionCount(-1));
  return 0;
}

void Face3DAlignmentor::detect(const Image& image, FaceFeaturesInternal& features,
                               const OptionsInternal& options) {
  if (m_nSessionCount == 0) return;
  FaceVector& faces = features.faces;
  const std::size_t n = faces.size();
  const std::size_t a = static_cast<std::size_t>(
      std::clamp<int64_t>(options.alignmentSessions, 1, static_cast<int64_t>(m_nSessionCount)));
  if (a == 1) {
    for (FaceInternal& face : faces) detectFace(image, face, options);
    return;
  }
  if (options.threadPool != nullptr && n > 1) {
    // One task per session, taking its faces in order.
    const auto runSession = [&](int32_t c) {
      for (std::size_t i = static_cast<std::size_t>(c); i < n; i += a)
        alignFace(*m_vecSessions[static_cast<std::size_t>(c)], c, image, faces[i], options);
    };
    ThreadPool::RunParallel(options.threadPool, runSession,
                            static_cast<int32_t>(std::min(n, a)), static_cast<int32_t>(a));
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t c = i % a;
    alignFace(*m_vecSessions[c], static_cast<int32_t>(c), image, faces[i], options);
  }
}

void Face3DAlignmentor::detectFace(const Image& image, FaceInternal& face,
                                   const OptionsInternal& options) {
  if (m_nSessionCount == 0) return;
  alignFace(*m_vecSessions[0], 0, image, face, options);
}

void Face3DAlignmentor::detectFaceOnWorker(const Image& image, FaceInternal& face,
                                           const OptionsInternal& options, int32_t worker) {
  if (m_nSessionCount == 0) return;
  if (m_nSessionCount == 1 && worker > 0) worker = 0;
  if (worker < 0 || static_cast<std::size_t>(worker) >= m_nSessionCount) return;
  alignFace(*m_vecSessions[static_cast<std::size_t>(worker)], worker, image, face, options);
}

bool Face3DAlignmentor::prepareInput(AlignmentSession& session, const Image& image,
                                     const FaceInternal& face, const OptionsInternal& options,
                                     bool& directInput, Affine6f& cropToFrame) {
  const int side = session.inputSize;
  const Image& kept = face.keptCrop();
  const bool reuse = options.reuseWarpAffine && !kept.empty();
  Affine6f warp{};
  if (reuse) {
    const Affine6f& r = face.keptCropInverse();
    if (kept.width == side && kept.height == side) {
      session.workingImage = kept;
      cropToFrame = r;
    } else {
      resize(kept, session.workingImage, side, side);
      // Resized-crop pixel centres onto the kept crop's, then into the frame.
      const float sx = static_cast<float>(kept.width) / static_cast<float>(side);
      const float sy = static_cast<float>(kept.height) / static_cast<float>(side);
      const float ox = 0.5f * sx - 0.5f;
      const float oy = 0.5f * sy - 0.5f;
      cropToFrame = {r[0] * sx, r[1] * sy, r[0] * ox + r[1] * oy + r[2],
                     r[3] * sx, r[4] * sy, r[3] * ox + r[4] * oy + r[5]};
      logError("reuse warp affine is unmatch.");
    }
    if (session.workingImage.width != side || session.workingImage.height != side) return false;
  } else {
    const Box4f& box = face.faceBox();
    if (!std::all_of(box.begin(), box.end(), [](float v) { return std::isfinite(v); }) ||
        box[2] <= 0.0f || box[3] <= 0.0f)
      return false;
    const float roll = std::isnan(face.rollRadian()) ? 0.0f : face.rollRadian();
    const std::array<float, 4>& m = session.cropMargins;
    warp = BoxToCropAffine(side, side, box[0], box[1], box[2], box[3], roll, m[0], m[1], m[2],
                           m[3]);
    cropToFrame = InvertAffine(warp);
    if (!Finite(warp)) return false;
    // The warps sample at pixel centres.
    warp[2] += 0.5f * (warp[0] + warp[1]) - 0.5f;
    warp[5] += 0.5f * (warp[3] + warp[4]) - 0.5f;
  }
  if (!Finite(cropToFrame)) return false;

  if (image.format == NV12 || image.format == NV21) {
    if (!reuse) warpAffineFixed(image, session.workingImage, side, side, warp.data(), true);
    const Image& crop = session.workingImage;
    if (crop.empty() || crop.width != side || crop.height != side || crop.format != image.format)
      return false;
    MNN::Tensor* input = session.inputBindings.empty() ? nullptr : session.inputBindings[0].first;
    if (input == nullptr) return false;
    if (session.halfPrecisionInput) {
      const half factors[4] = {kHalfPixelScale, kHalfPixelScale, kHalfPixelScale,
                               kHalfPixelScale};
      cvtToFp16Nc8hw8(crop, input->host<half>(), factors);
    } else {
      const float factors[3] = {kPixelScale, kPixelScale, kPixelScale};
      cvtToFpNc4hw4(crop, input->host<float>(), factors);
    }
    directInput = true;
    return true;
  }

  if (reuse)
    cvtToFp(session.workingImage, session.input, BGR);
  else
    warpToFPFixed(image, session.input, BGR, side, side, warp.data(), true);
  const std::vector<int>& shape = session.input.shape;
  if (session.input.data == nullptr || session.input.count != 3 * side * side || shape.size() < 3)
    return false;
  const float scale[3] = {kPixelScale, kPixelScale, kPixelScale};
  const std::size_t d = shape.size();
  normalizePlanes(session.input.data, shape[d - 3], shape[d - 2], shape[d - 1], nullptr, scale);
  directInput = false;
  return true;
}

void Face3DAlignmentor::alignFace(AlignmentSession& session, int32_t index, const Image& image,
                                  FaceInternal& face, const OptionsInternal& options) {
  if (!face.face3D || image.empty() || session.inputSize <= 0 || session.faceModel == nullptr)
    return;
  bool direct = false;
  Affine6f cropToFrame{};
  if (!prepareInput(session, image, face, options, direct, cropToFrame)) return;

  // Outputs left from an earlier face never count as this one's.
  session.identityOutput.count = 0;
  session.expressionOutput.count = 0;
  session.poseOutput.count = 0;
  if (direct)
    m_pNet->forward_inputs_without_copy(session.inputBindings, session.outputBindings, index, 0);
  else
    m_pNet->forward(session.inputBindings, session.outputBindings, index, 0);

  const Face3DModel& model = *session.faceModel;
  const Tensor& identity = session.identityOutput;
  const Tensor& expression = session.expressionOutput;
  const Tensor& pose = session.poseOutput;
  if (pose.data == nullptr || pose.count < kPoseValues ||
      identity.count != model.identityBasis().cols() ||
      expression.count != model.expressionBasis().cols() ||
      (identity.count > 0 && identity.data == nullptr) ||
      (expression.count > 0 && expression.data == nullptr))
    return;

  Face3DRecord& record = *face.face3D;
  const std::vector<float> identityValues(identity.data, identity.data + identity.count);
  const std::vector<float> expressionValues(expression.data, expression.data + expression.count);
  std::vector<float> x(pose.data, pose.data + pose.count);

  SmoothPose(x, record.smoothedPose, record.poseVelocity);

  std::vector<float>& kept = record.identityCoefficients;
  if (kept.size() == identityValues.size()) {
    for (std::size_t k = 0; k < kept.size(); ++k)
      kept[k] = kIdentityKeep * kept[k] + kIdentityTake * identityValues[k];
  } else {
    kept = identityValues;
  }
  record.expressionCoefficients = expressionValues;

  const std::array<float, 3> angles = EulerAngles(record.smoothedPose.data(), cropToFrame);
  record.pitch = angles[0];
  record.yaw = angles[1];
  record.roll = angles[2];
  record.matrix = FaceMatrix(record.smoothedPose.data(), cropToFrame, session.inputSize,
                             image.width, image.height);

  const auto coefficients = [](const std::vector<float>& v) {
    return Eigen::Map<const FloatVector>(v.data(), static_cast<Eigen::Index>(v.size()));
  };
  FloatVector flat = model.mean();
  if (!identityValues.empty())
    flat.noalias() += model.identityBasis() * coefficients(identityValues);
  if (!expressionValues.empty())
    flat.noalias() += model.expressionBasis() * coefficients(expressionValues);
  const Eigen::Index vertexCount = flat.size() / 3;
  record.vertices = Eigen::Map<const VertexMatrix>(flat.data(), 3, vertexCount);
}

void Face3DAlignmentor::SmoothPose(std::vector<float>& x, std::vector<float>& smoothed,
                                   std::vector<float>& velocity) {
  if (x.empty()) {
    smoothed.clear();
    return;
  }
  if (smoothed.size() != x.size()) {
    smoothed = x;
    return;
  }
  const std::size_t n = x.size();
  if (velocity.size() == n) {
    for (std::size_t j = 0; j < n; ++j)
      velocity[j] = kVelocityKeep * velocity[j] + kVelocityTake * (x[j] - smoothed[j]);
  } else {
    velocity.resize(n);
    for (std::size_t j = 0; j < n; ++j) velocity[j] = x[j] - smoothed[j];
  }
  for (std::size_t j = 0; j < n; ++j) {
    const float speed = std::sqrt(std::fabs(kSmoothSpeedScale * velocity[j]));
    const float w = kSmoothWeight * std::exp(-speed);
    x[j] = w * smoothed[j] + (1.0f - w) * x[j];
  }
  smoothed = x;
}

std::array<float, 3> Face3DAlignmentor::EulerAngles(const float* pose,
                                                    const Affine6f& cropToFrame) {
  const Pose q = NormalisedPose(pose);
  const float xNum = 2.0f * (q.w * q.x + q.y * q.z);
  const float xDen = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
  const float aboutX = static_cast<float>(std::atan2(static_cast<double>(xNum),
                                                     static_cast<double>(xDen)));
  // Rounding may carry |s| a little past 1; the root of a small negative is 0, not NaN.
  const float s = 2.0f * (q.w * q.y - q.x * q.z);
  const float plus = 1.0f + s;
  const float minus = 1.0f - s;
  const float rootPlus = std::sqrt(plus < 0.0f ? 0.0f : plus);
  const float rootMinus = std::sqrt(minus < 0.0f ? 0.0f : minus);
  const float aboutY = static_cast<float>(
      2.0 * std::atan2(static_cast<double>(rootPlus), static_cast<double>(rootMinus)) -
      M_PI / 2.0);
  const float zNum = 2.0f * (q.w * q.z + q.x * q.y);
  const float zDen = 1.0f - 2.0f * (q.y * q.y + q.z * q.z);
  const float poseRoll = static_cast<float>(std::atan2(static_cast<double>(zNum),
                                                       static_cast<double>(zDen)));
  const float cropRoll = std::atan2(cropToFrame[3], cropToFrame[4]);
  return {aboutX, aboutY, poseRoll + cropRoll};
}

Eigen::Matrix4f Face3DAlignmentor::CropProjection(const float* pose, int32_t cropSide,
                                                  const Face3DCamera& camera) {
  const CropChain c = MakeCropChain(pose, cropSide, camera);
  Eigen::Matrix4f product = c.viewport * c.aspect;
  product = product * c.projection;
  product = product * c.view;
  product = product * c.model;
  return product;
}

Eigen::Matrix4f Face3DAlignmentor::FaceMatrix(const float* pose, const Affine6f& cropToFrame,
                                              int32_t cropSide, int32_t frameWidth,
                                              int32_t frameHeight, const Face3DCamera& camera) {
  const CropChain c = MakeCropChain(pose, cropSide, camera);
  Eigen::Matrix4f crop = Eigen::Matrix4f::Identity();
  crop(0, 0) = cropToFrame[0];
  crop(0, 1) = cropToFrame[1];
  crop(0, 3) = cropToFrame[2];
  crop(1, 0) = cropToFrame[3];
  crop(1, 1) = cropToFrame[4];
  crop(1, 3) = cropToFrame[5];
  const Eigen::Matrix4f frameInverse = Viewport(frameWidth, frameHeight).inverse();
  Eigen::Matrix4f product = frameInverse * crop;
  product = product * c.viewport;
  product = product * c.aspect;
  product = product * c.projection;
  product = product * c.view;
  product = product * c.model;
  return product;
}

}  // namespace LVAI

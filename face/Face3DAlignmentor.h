#pragma once
// The 3D face alignmentor: for every face it cuts a square crop around the face (or takes
// the crop an earlier stage of the frame kept), runs the 3D face network on it and turns
// the network's pose, identity and expression outputs into the face's 3D record: the
// smoothed pose with its Euler angles, one 4 x 4 matrix from model space to the clip space
// of the whole frame, and the vertices of the linear face model. Each session record owns
// its crop and tensors and serves one face at a time on its own network session.

#include <eigen3/Eigen/Core>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "face/Face3DModel.h"
#include "face/detectors/Detector.h"
#include "face/net/Net.h"

namespace LVAI {

// The registry ids of the 3D face network and of its linear face model.
inline constexpr int32_t kFace3DModelId = 74;
inline constexpr int32_t kFace3DShapeModelId = 75;
// Tensor ids of the 3D face network.
inline constexpr uint32_t kFace3DInput = 3597708705u;       // 1 x 3 x S x S, BGR / 255
inline constexpr uint32_t kFace3DIdentity = 2297057791u;    // K_id coefficients
inline constexpr uint32_t kFace3DExpression = 781131034u;   // K_exp coefficients
inline constexpr uint32_t kFace3DPose = 4210155766u;        // quaternion w, x, y, z; tx, ty, tz

// The fixed perspective camera of the face matrix.
struct Face3DCamera {
  float fieldOfView = 60.0f;  // vertical, degrees
  float farPlane = 100.0f;
  float nearPlane = 1.0f;
  float viewDistance = 1.0f;
};

struct AlignmentSession {
  Tensor input;                      // the general path's planar input, copied in by the runner
  Net::TensorList inputBindings;
  std::vector<int32_t> backendTypes;
  bool halfPrecisionInput = false;   // the session input holds NC8HW8 half floats
  Image workingImage;                // the crop in the frame's pixel format
  Tensor identityOutput;
  Tensor expressionOutput;
  Tensor poseOutput;
  Net::TensorList outputBindings;    // identity, expression, pose
  int32_t modelId = 0;
  std::array<float, 4> cropMargins{};  // left, top, right, bottom
  const PointMatrix* referenceLandmarks = nullptr;
  int32_t inputSize = -1;
  const Face3DModel* faceModel = nullptr;
};

class Face3DAlignmentor : public Detector {
 public:
  Face3DAlignmentor();
  ~Face3DAlignmentor() override;

  // Makes the network of model 74 and reads model 75 (once), then the session records:
  // 0, or -1 when either model is missing. A network without a usable input, or whose
  // outputs the face model does not fit, leaves no session (count 0). A face model that
  // cannot be read throws (Face3DModel).
  int init(const OptionsInternal& options, const ModelRegistry& models) override;
  std::size_t concurrency() const override { return m_nSessionCount; }
  std::size_t sessionCount() const { return m_nSessionCount; }
  // Face i on session i mod alignmentSessions (taken between 1 and the session count); each
  // session takes its faces in order, so none serves two faces at once. Faces without a 3D
  // record, or whose outputs come back shorter than the face model, are left as they were.
  void detect(const Image& image, FaceFeaturesInternal& features,
              const OptionsInternal& options) override;
  // Session 0.
  void detectFace(const Image& image, FaceInternal& face, const OptionsInternal& options) override;
  // Nothing without sessions; session 0 for any index when there is one session.
  void detectFaceOnWorker(const Image& image, FaceInternal& face, const OptionsInternal& options,
                          int32_t worker) override;
  void detectFaceInSession(const Image& image, FaceInternal& face, const OptionsInternal& options,
                           int32_t session) {
    detectFaceOnWorker(image, face, options, session);
  }
  std::string name() const override { return std::string(); }

  uint32_t modelId() const { return m_nModelId; }
  int32_t inputSize() const { return m_nInputSize; }
  const PointMatrix& referenceLandmarks() const { return m_referenceLandmarks; }
  const Face3DModel* faceModel() const { return m_pFaceModel.get(); }
  const Net* net() const { return m_pNet.get(); }
  std::size_t sessionRecordCount() const { return m_vecSessions.size(); }

  // The steps of one face, on their own.
  // Adaptive smoothing of the pose output `x` against the record's smoothed pose and velocity;
  // `x` becomes the smoothed pose.
  static void SmoothPose(std::vector<float>& x, std::vector<float>& smoothed,
                         std::vector<float>& velocity);
  // Angles about x, y and z (radians) of the pose's quaternion; the one about z adds the
  // rotation of the crop-to-frame map.
  static std::array<float, 3> EulerAngles(const float* pose, const Affine6f& cropToFrame);
  // Model space to the crop's clip space, viewport included: W_c K P V M.
  static Eigen::Matrix4f CropProjection(const float* pose, int32_t cropSide,
                                        const Face3DCamera& camera = Face3DCamera());
  // Model space to the frame's clip space: W_f^-1 A W_c K P V M, A the crop-to-frame map.
  static Eigen::Matrix4f FaceMatrix(const float* pose, const Affine6f& cropToFrame,
                                    int32_t cropSide, int32_t frameWidth, int32_t frameHeight,
                                    const Face3DCamera& camera = Face3DCamera());

 protected:
  // One face on session `index`.
  void alignFace(AlignmentSession& session, int32_t index, const Image& image,
                 FaceInternal& face, const OptionsInternal& options);
  // The crop of the face in the session's input and the crop-to-frame map; false when the
  // face has no usable crop.
  bool prepareInput(AlignmentSession& session, const Image& image, const FaceInternal& face,
                    const OptionsInternal& options, bool& directInput, Affine6f& cropToFrame);
  NetConfig sessionConfig(const OptionsInternal& options) const;
  // Whether the face model fits the network's outputs.
  bool modelFitsNet() const;

  uint32_t m_nModelId = 0;
  std::unique_ptr<Net> m_pNet;
  std::vector<std::unique_ptr<AlignmentSession>> m_vecSessions;
  std::size_t m_nSessionCount = 0;
  std::unique_ptr<Face3DModel> m_pFaceModel;
  PointMatrix m_referenceLandmarks;
  int32_t m_nInputSize = -1;
};

}  // namespace LVAI

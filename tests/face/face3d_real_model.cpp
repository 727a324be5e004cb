// The 3D face alignmentor on the cache's 3D network (model 74, the mesh-fit composite) and
// face model (75): the angle about y against cv::solvePnP of dlib's points on a generic head,
// the model's vertices through the face matrix against the face mesh of the same crop (with
// an overlay picture kept for review), and the smoothed angle about z along the rolled face
// sequence S1. Needs LV_MODEL_MANIFEST (the cache) and dlib's reference points.
#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "face/Face3DAlignmentor.h"
#include "face/detectors/alignment/alignment_reference.h"
#include "face/detectors/alignment/sample_photos.h"
#include "face/geometry/BoxTransforms.h"
#include "face/image/ImageOps.h"
#include "face/options/OptionsInternal.h"
#include "make_sequence.h"

namespace {

using namespace lvtest::alignment;
using lvtest::photo::ToImage;

constexpr double kDegrees = 180.0 / M_PI;

cv::Mat ToMat(const LVAI::Image& image) {
  cv::Mat bgr(image.height, image.width, CV_8UC3);
  for (int y = 0; y < image.height; ++y)
    std::memcpy(bgr.ptr(y), image.plane0 + static_cast<int64_t>(y) * image.stride0, size_t(image.width) * 3);
  return bgr;
}

struct Rig {
  LVAI::ModelRegistry registry;
  LVAI::OptionsInternal options;
  LVAI::Face3DAlignmentor alignmentor;
};

// Models 74 and 75 of the cache in a registry and an initialised alignmentor.
std::unique_ptr<Rig> MakeRig(bool reuse) {
  const std::string cache = CacheDir();
  if (cache.empty()) return nullptr;
  auto setup = std::make_unique<Rig>();
  for (int id : {74, 75}) {
    const std::string path = cache + "/resources/model/" + std::to_string(id);
    if (setup->registry.appendFilePath(id, path.c_str(), path.size()) != 0) return nullptr;
  }
  setup->options.reuseWarpAffine = reuse;
  if (setup->alignmentor.init(setup->options, setup->registry) != 0 || setup->alignmentor.sessionCount() != 1)
    return nullptr;
  return setup;
}

LVAI::FaceInternal FaceOfBox(const cv::Rect2d& box) {
  LVAI::FaceInternal face;
  face.faceBox() = {float(box.x), float(box.y), float(box.width), float(box.height)};
  face.rollRadian() = 0.0f;
  face.face3D = std::make_shared<LVAI::Face3DRecord>();
  return face;
}

// The angle about y, in the alignment's convention, of cv::solvePnP of dlib's nose tip, chin,
// outer eye corners and mouth corners on a generic head (x to the image's right, y up, z
// toward the camera), with the focal length of the photo's width: the face turns by R in a
// camera of y up, and the alignment reports -asin(R(0, 2)) about y.
double GenericHeadYaw(const std::vector<cv::Point2d>& dlib, const cv::Size& size) {
  const std::vector<cv::Point3d> head = {{0, 0, 0},          {0, -330, -65},     {-225, 170, -135},
                                         {225, 170, -135},   {-150, -150, -125}, {150, -150, -125}};
  const std::vector<cv::Point2d> image = {dlib[30], dlib[8], dlib[36], dlib[45], dlib[48], dlib[54]};
  const double f = size.width;
  const cv::Matx33d camera(f, 0, size.width / 2.0, 0, f, size.height / 2.0, 0, 0, 1);
  // The head's y up and z toward the camera are OpenCV's -y and -z.
  std::vector<cv::Point3d> flipped;
  for (const cv::Point3d& p : head) flipped.emplace_back(p.x, -p.y, -p.z);
  cv::Vec3d rvec, tvec;
  if (!cv::solvePnP(flipped, image, camera, cv::noArray(), rvec, tvec, false, cv::SOLVEPNP_ITERATIVE)) return NAN;
  cv::Matx33d r;
  cv::Rodrigues(rvec, r);
  const cv::Matx33d flip(1, 0, 0, 0, -1, 0, 0, 0, -1);
  const cv::Matx33d turn = flip * r * flip;  // head frame to the y-up camera
  return -std::asin(std::max(-1.0, std::min(1.0, turn(0, 2)))) * kDegrees;
}

// The face mesh's 468 points on an 8-bit BGR crop, in crop pixels.
std::vector<cv::Point2d> MeshOfCrop(cv::dnn::Net& mesh, const cv::Mat& bgr) {
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  cv::Mat blob = cv::dnn::blobFromImage(rgb, 1.0 / 255.0, cv::Size(), cv::Scalar(), false, false, CV_32F);
  mesh.setInput(blob, "t0");
  const cv::Mat out = mesh.forward("t213");
  std::vector<cv::Point2d> points;
  const float* v = out.ptr<float>();
  for (size_t k = 0; k + 2 < out.total(); k += 3) points.emplace_back(v[k], v[k + 1]);
  return points;
}

// The record's vertices through its face matrix into frame pixels.
std::vector<cv::Point2d> ProjectedVertices(const LVAI::Face3DRecord& record, const cv::Size& frame) {
  std::vector<cv::Point2d> out;
  for (Eigen::Index k = 0; k < record.vertices.cols(); ++k) {
    const Eigen::Vector4d clip = record.matrix.cast<double>() *
                                 Eigen::Vector4d(record.vertices(0, k), record.vertices(1, k), record.vertices(2, k), 1.0);
    out.emplace_back((clip.x() / clip.w() + 1.0) * frame.width / 2.0,
                     (clip.y() / clip.w() + 1.0) * frame.height / 2.0);
  }
  return out;
}

struct Photo {
  const char* file;
  const char* stem;
  // How far the angle about y may be from the generic head's. Messi's face, 36 pixels high
  // and turned far, is put by the face mesh itself at about 23 degrees (its own 3D points
  // against the frontal mesh), where dlib's points on the generic head give about 47.
  double yawTolerance;
};
constexpr Photo kPhotos[] = {{"grace_hopper_512x512.jpg", "grace_hopper_512x512", 10.0},
                             {"astronaut.png", "astronaut", 10.0},
                             {"messi5.jpg", "messi5", 30.0}};

TEST(Face3DRealModel, AngleAboutYFollowsSolvePnPOfDlibsPointsOnAGenericHead) {
  std::unique_ptr<Rig> setup = MakeRig(false);
  ASSERT_NE(setup, nullptr) << "models 74 and 75 of the cache (LV_MODEL_MANIFEST) do not initialise";
  ASSERT_GT(std::size(kPhotos), 0u);
  for (const Photo& photo : kPhotos) {
    SCOPED_TRACE(photo.file);
    Reference ref;
    cv::Mat bgr;
    ASSERT_TRUE(lvtest::photo::Load(photo.file, bgr, ref));
    LVAI::FaceFeaturesInternal features;
    features.faces.push_back(FaceOfBox(ref.box));
    setup->alignmentor.detect(ToImage(bgr), features, setup->options);
    const LVAI::Face3DRecord& record = *features.faces[0].face3D;
    ASSERT_EQ(record.smoothedPose.size(), 7u);
    const double yaw = record.yaw * kDegrees;
    const double reference = GenericHeadYaw(ref.points, bgr.size());
    std::printf("%s: angle about y %.2f degrees, solvePnP on dlib's points %.2f (about x %.2f, z %.2f)\n",
                photo.file, yaw, reference, record.pitch * kDegrees, record.roll * kDegrees);
    EXPECT_NEAR(yaw, reference, photo.yawTolerance);
    if (std::string(photo.stem) == "messi5") {
      // Turned toward the image's right: negative about y, like the generic head.
      EXPECT_LT(reference, -25.0);
      EXPECT_LE(yaw, -15.0);
    }
  }
}

TEST(Face3DRealModel, VerticesThroughTheFaceMatrixLandOnTheMeshOfTheSameCrop) {
  std::unique_ptr<Rig> setup = MakeRig(true);
  ASSERT_NE(setup, nullptr) << "models 74 and 75 of the cache (LV_MODEL_MANIFEST) do not initialise";
  cv::dnn::Net mesh = cv::dnn::readNetFromONNX(CacheDir() + "/onnx/face_landmark.onnx");
  const int side = setup->alignmentor.inputSize();
  ASSERT_EQ(side, 192);
  mkdir(LV_FACE3D_OVERLAY_DIR, 0755);
  ASSERT_GT(std::size(kPhotos), 0u);
  for (const Photo& photo : kPhotos) {
    SCOPED_TRACE(photo.file);
    Reference ref;
    cv::Mat bgr;
    ASSERT_TRUE(lvtest::photo::Load(photo.file, bgr, ref));
    const LVAI::Image frame = ToImage(bgr);
    // The crop the alignment would cut from the box, kept on the face as an earlier stage's.
    const std::array<float, 4>& m = setup->options.cropMargins;
    LVAI::Affine6f warp = LVAI::BoxToCropAffine(side, side, float(ref.box.x), float(ref.box.y), float(ref.box.width),
                                                float(ref.box.height), 0.0f, m[0], m[1], m[2], m[3]);
    const LVAI::Affine6f a = LVAI::InvertAffine(warp);
    warp[2] += 0.5f * (warp[0] + warp[1]) - 0.5f;
    warp[5] += 0.5f * (warp[3] + warp[4]) - 0.5f;
    LVAI::FaceInternal face = FaceOfBox(ref.box);
    LVAI::warpAffineFixed(frame, face.keptCrop(), side, side, warp.data(), true);
    face.keptCropInverse() = a;
    LVAI::FaceFeaturesInternal features;
    features.faces.push_back(face);
    setup->alignmentor.detect(frame, features, setup->options);
    const LVAI::Face3DRecord& record = *features.faces[0].face3D;
    ASSERT_EQ(record.vertices.cols(), 468);

    const std::vector<cv::Point2d> vertices = ProjectedVertices(record, bgr.size());
    std::vector<cv::Point2d> points;
    for (const cv::Point2d& c : MeshOfCrop(mesh, ToMat(face.keptCrop())))
      points.emplace_back(a[0] * c.x + a[1] * c.y + a[2], a[3] * c.x + a[4] * c.y + a[5]);
    ASSERT_EQ(points.size(), vertices.size());
    const double iod = cv::norm(ref.points[36] - ref.points[45]);
    double mean = 0.0, worst = 0.0;
    for (size_t k = 0; k < points.size(); ++k) {
      const double d = cv::norm(points[k] - vertices[k]) / iod;
      mean += d / double(points.size());
      worst = std::max(worst, d);
    }
    std::printf("%s: vertices on the mesh of the crop: mean %.4f, largest %.4f of the eye distance (%.1f px)\n",
                photo.file, mean, worst, iod);
    EXPECT_LE(mean, 0.05);

    cv::Mat overlay = bgr.clone();
    for (const cv::Point2d& p : points) cv::circle(overlay, p, 1, cv::Scalar(0, 0, 255), cv::FILLED, cv::LINE_AA);
    for (const cv::Point2d& p : vertices) cv::circle(overlay, p, 1, cv::Scalar(0, 255, 0), cv::FILLED, cv::LINE_AA);
    const std::string out = std::string(LV_FACE3D_OVERLAY_DIR) + "/" + photo.stem + "_face3d.png";
    EXPECT_TRUE(cv::imwrite(out, overlay)) << out;
  }
}

// S1 face by face from the true box of every frame, rolled as the face is: the smoothed angle
// about z (the crop's rotation and the network's own) stays within 5 degrees of the known roll
// and moves at most 3.2 degrees from one frame to the next, where the roll itself moves up to
// 2.6 degrees: the mesh's own jitter on the resampled crops is about half a degree.
TEST(Face3DRealModel, SmoothedAngleAboutZFollowsTheRollOfSequenceS1) {
  std::unique_ptr<Rig> setup = MakeRig(false);
  ASSERT_NE(setup, nullptr) << "models 74 and 75 of the cache (LV_MODEL_MANIFEST) do not initialise";
  const Lucernova::TestData::FaceSequence sequence(Lucernova::TestData::SequenceKind::S1, LV_SAMPLE_DIR,
                                                   LV_TESTDATA_REF_DIR);
  Reference ref;
  ASSERT_TRUE(LoadReference("grace_hopper_512x512", ref));
  const cv::Point2d centre(ref.box.x + ref.box.width / 2, ref.box.y + ref.box.height / 2);
  auto record = std::make_shared<LVAI::Face3DRecord>();
  double worstOff = 0.0, worstStep = 0.0, worstExcess = 0.0, previous = NAN, previousTruth = NAN;
  int frames = 0;
  for (int i = 0; i < sequence.FrameCount(); ++i) {
    const Lucernova::TestData::SequenceFrame truth = sequence.Truth(i);
    ASSERT_EQ(truth.faces.size(), 1u);
    const Lucernova::TestData::SequenceFace& f = truth.faces[0];
    const cv::Matx23d& t = f.toFrame;
    const cv::Point2d c(t(0, 0) * centre.x + t(0, 1) * centre.y + t(0, 2),
                        t(1, 0) * centre.x + t(1, 1) * centre.y + t(1, 2));
    const double w = ref.box.width * f.scale, h = ref.box.height * f.scale;
    LVAI::FaceInternal face = FaceOfBox(cv::Rect2d(c.x - w / 2, c.y - h / 2, w, h));
    face.rollRadian() = static_cast<float>(f.rollDegrees / kDegrees);
    face.face3D = record;
    LVAI::FaceFeaturesInternal features;
    features.faces.push_back(face);
    setup->alignmentor.detect(ToImage(sequence.Frame(i)), features, setup->options);
    const double roll = record->roll * kDegrees;
    ASSERT_TRUE(std::isfinite(roll)) << "frame " << i;
    const double off = std::fabs(roll - f.rollDegrees);
    if (off > worstOff) worstOff = off;
    if (std::isfinite(previous)) {
      const double step = std::fabs(roll - previous);
      worstStep = std::max(worstStep, step);
      worstExcess = std::max(worstExcess, step - std::fabs(f.rollDegrees - previousTruth));
      EXPECT_LE(step, 3.2) << "frame " << i;
    }
    EXPECT_LE(off, 5.0) << "frame " << i << ": " << roll << " degrees, the roll is " << f.rollDegrees;
    previous = roll;
    previousTruth = f.rollDegrees;
    ++frames;
  }
  std::printf("S1: %d frames, the angle about z at most %.2f degrees from the roll, steps at most %.2f "
              "(at most %.2f more than the roll's)\n",
              frames, worstOff, worstStep, worstExcess);
  EXPECT_EQ(frames, sequence.FrameCount());
}

}  // namespace

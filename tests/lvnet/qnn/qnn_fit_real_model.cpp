// The accelerator landmark detector on network 38 packed as a QNN 10203 container (outputs
// "fa", "fd" and "feature"), through the type-6 engine on the QNN stand-in at core API 2.13
// (the second session form) and 2.15 (the third), against the same detector on the TFL3
// network through the TFLite engine of the test runtime: with float outputs the points are the
// TFL3 path's within 1e-4 px, with 8-bit outputs within half an output step of the crop side.
// Each version runs in a fresh process, as the QNN runtime is process-wide. Needs
// LV_MODEL_MANIFEST (the cache) and dlib's reference boxes.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "face/detectors/alignment/alignment_reference.h"
#include "face/detectors/alignment/sample_photos.h"
#include "face/detectors/landmark/AccelLandmarkDetector.h"
#include "face/options/OptionsInternal.h"
#include "lv_platform/StandInRuntime.h"
#include "lvnet/backends/qnn/QnnBackend.h"
#include "lvnet/core/Engine.h"
#include "lvnet/neuropilot/TFLiteTestSupport.h"

namespace {

using namespace lvtest::alignment;
using lvtest::photo::ModelPath;
using lvtest::photo::ToImage;

const char* const kPhotos[] = {"grace_hopper_512x512.jpg", "astronaut.png"};
constexpr int kLandmarkSide = 192;
constexpr float kLandmarkStep = 2.0f / 255.0f;  // the 8-bit container's step of "fa"

std::string QnnModel(const char* name) { return CacheDir() + "/vendor/qnn/" + name; }

bool Register(LVAI::ModelRegistry& registry, int id, const std::string& path) {
  return registry.appendFilePath(id, path.c_str(), path.size()) == 0;
}

// The QNN stand-in reporting 2.<minor>, found as "./libQnnHtp.so" and "./libQnnSystem.so".
bool UseQnnStandIn(int32_t minor) {
  if (chdir(LV_TESTLIB_DIR "/qnn/htp") != 0) return false;
  void* library = dlopen(LV_TESTLIB_DIR "/qnn/htp/libQnnHtp.so", RTLD_NOW | RTLD_GLOBAL);
  if (library == nullptr) return false;
  const auto entry = reinterpret_cast<LvStandInControlEntry>(dlsym(library, LV_STANDIN_CONTROL_ENTRY));
  if (entry == nullptr || entry() == nullptr) return false;
  const std::string build = "v2." + std::to_string(minor) + ".0.lvstandin";
  entry()->setVersion(2, minor, 0, build.c_str());
  return true;
}

struct Case {
  const char* what;
  const char* file;
  double bound;  // px of the crop
  bool floatOutputs;
};

void ExpectTheTfl3PathsPoints(int32_t minor) {
  ASSERT_FALSE(CacheDir().empty()) << "LV_MODEL_MANIFEST is not set";
  // The TFLite engine of the test runtime first, from the test runtime's folder.
  ASSERT_EQ(chdir(LV_TESTLIB_DIR), 0);
  LVAI::OptionsInternal options;
  options.lowPrecision = false;
  options.acceleratorWorkerCount = 1;
  LVAI::ModelRegistry floats;
  ASSERT_TRUE(Register(floats, 38, ModelPath(38)));
  LVAI::AccelLandmarkDetector want;
  ASSERT_EQ(want.init(options, floats), 0);
  ASSERT_NE(want.engine(0), nullptr) << "no TFLite engine on the test runtime";
  ASSERT_TRUE(UseQnnStandIn(minor));

  const Case cases[] = {
      {"float outputs", "landmark130_38_float_10203.bin", 1e-4, true},
      {"8-bit outputs", "landmark130_38_u8out_10203.bin", 0.5 * kLandmarkStep * kLandmarkSide + 1e-4,
       false},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = QnnModel(c.file);
    ASSERT_EQ(LVNet::ProbeModelFile(path.c_str()), 6) << path;
    LVAI::ModelRegistry registry;
    ASSERT_TRUE(Register(registry, 38, path));
    LVAI::AccelLandmarkDetector got;
    ASSERT_EQ(got.init(options, registry), 0);
    const auto* engine = dynamic_cast<const LVNet::QnnBackend*>(got.engine(0));
    ASSERT_NE(engine, nullptr) << "no QNN engine on the stand-in";
    ASSERT_EQ(engine->status(), 0);
    EXPECT_EQ(engine->session2() != nullptr, minor < 14);
    EXPECT_EQ(engine->session3() != nullptr, minor >= 14);
    ASSERT_EQ(got.inputSize(), kLandmarkSide);
    const LVAI::AccelLandmarkWorker* worker = got.worker(0);
    ASSERT_NE(worker, nullptr);

    for (const char* photo : kPhotos) {
      SCOPED_TRACE(photo);
      Reference ref;
      cv::Mat bgr;
      ASSERT_TRUE(lvtest::photo::Load(photo, bgr, ref));
      const LVAI::Image frame = ToImage(bgr);
      LVAI::FaceInternal start = lvtest::photo::FaceOfBox(ref.box);
      for (const char* pass : {"from the box", "from the points"}) {
        SCOPED_TRACE(pass);
        LVAI::FaceInternal face = start;
        LVAI::FaceInternal floatFace = start;
        got.prepareFace(frame, face, options, 0);
        got.detectFaceOnWorker(frame, face, options, 0);
        EXPECT_EQ(got.runWorker(0), 0);
        got.finishFace(frame, face, options, 0);
        want.prepareFace(frame, floatFace, options, 0);
        want.detectFaceOnWorker(frame, floatFace, options, 0);
        want.finishFace(frame, floatFace, options, 0);

        ASSERT_EQ(face.landmarkOutput().count, 260);
        ASSERT_EQ(floatFace.landmarkOutput().count, 260);
        double worst = 0.0;
        for (int k = 0; k < 260; ++k) {
          worst = std::max(worst, std::fabs(double(face.landmarkOutput().data[k]) -
                                            double(floatFace.landmarkOutput().data[k])));
        }
        std::printf("2.%d, %s, %s, %s: points within %.6f px of the %d crop (bound %.6f)\n", minor,
                    c.what, photo, pass, worst * kLandmarkSide, kLandmarkSide, c.bound);
        EXPECT_LE(worst * kLandmarkSide, c.bound);
        ASSERT_EQ(face.landmarks.rows(), 130);
        // The third form hands a float output's own buffer as its image: the score is read
        // as floats there, as 8-bit codes on the other roads.
        EXPECT_NEAR(face.confidence, floatFace.confidence, c.floatOutputs ? 1e-4f : 0.05f);
        EXPECT_GT(face.confidence, 0.5f) << "a face";
        if (c.floatOutputs) {
          // The feature map is read as floats too, channel-last on every road.
          ASSERT_EQ(face.featureMap().shape, floatFace.featureMap().shape);
          ASSERT_GT(face.featureMap().count, 0);
          ASSERT_EQ(face.featureMap().count, floatFace.featureMap().count);
          double far = 0.0;
          for (int k = 0; k < face.featureMap().count; ++k)
            far = std::max(far, std::fabs(double(face.featureMap().data[k]) -
                                          double(floatFace.featureMap().data[k])));
          EXPECT_LE(far, 1e-3) << "feature map";
        }
        start = floatFace;
      }
    }
  }
}

TEST(QnnFitRealModel, LandmarksOnTheSecondFormAreTheTfl3Paths) {
  LV_RUN_IN_FRESH_PROCESS(true);
  ExpectTheTfl3PathsPoints(13);
}

TEST(QnnFitRealModel, LandmarksOnTheThirdFormAreTheTfl3Paths) {
  LV_RUN_IN_FRESH_PROCESS(true);
  ExpectTheTfl3PathsPoints(15);
}

}  // namespace

// The renderers' face detector without models and the factory through which renderers make their detectors.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "face/impl/FaceDetectorImpl.h"

namespace Lucernova {
namespace {

// Checks what a detector does without models, then the parts that work all the same: the schedule
// record handed out by reference, the face box margins, and the factory behind
// CreateFaceDetectorImpl. That factory is global state, so the last test, which installs one, also
// clears it before it ends.
TEST(FaceDetectorImplTest, TheStandInFailsToInitializeAndFindsNoFaces) {
  // Without models: a detector not yet initialised finds no faces, and initialize fails.
  FaceDetectorImpl detector;

  FaceFeatures faces;
  faces.setFaceCount(2);
  Rect_<float> box(10, 20, 30, 40);
  faces.setFaceBox(0, box);
  std::vector<unsigned char> pixels(16 * 16 * 4, 100);
  Image image = Image::create_rgba(16, 16, pixels.data(), 1);
  EXPECT_EQ(detector.detect(image, faces), -1);
  EXPECT_EQ(faces.getFaceCount(), 0u) << "the record is overwritten";
  Image empty;
  // Set again because the first detect left the count at 0; otherwise the check below would pass
  // without the call touching the record.
  faces.setFaceCount(1);
  EXPECT_EQ(detector.detect(empty, faces), -1);
  EXPECT_EQ(faces.getFaceCount(), 0u);
  EXPECT_FALSE(detector.initialize());
}

TEST(FaceDetectorImplTest, TheScheduleIsOneLiveRecordChangedInPlace) {
  FaceDetectorImpl detector;
  FaceScheduleConfig& config = detector.getScheduleConfig();
  EXPECT_EQ(&config, &detector.getScheduleConfig());
  config.setEnableInnerFD(true).setFaceboxAdjustType(FACEBOX_ADJUST_TYPE_2);
  // Both locals start with values other than those set, so a getter that writes nothing fails.
  bool inner = false;
  FACEBOX_ADJUST_TYPE type = FACEBOX_ADJUST_TYPE_NONE;
  detector.getScheduleConfig().getEnableInnerFD(inner).getFaceboxAdjustType(type);
  EXPECT_TRUE(inner);
  EXPECT_EQ(type, FACEBOX_ADJUST_TYPE_2);
}

TEST(FaceDetectorImplTest, WideningSetsTheMarginsOfTheAdjustTypeAndAddsTheExtraToTheTop) {
  struct Case {
    int type;
    float extra;
    float margin;
  };
  const Case cases[] = {{3, 0.0f, 1.0f / 18.0f}, {3, 0.25f, 1.0f / 18.0f}, {2, 0.0f, 0.214f},
                        {0, 0.1f, 0.214f},       {1, 0.0f, 0.214f},        {7, -0.1f, 0.214f}};
  ASSERT_GT(std::size(cases), 0u);
  FaceDetectorImpl detector;
  EXPECT_EQ(detector.GetFaceBoxMargins(), (std::array<float, 4>{0, 0, 0, 0}));
  for (const Case& c : cases) {
    // One detector takes all rows, so a call must replace the margins and not add to them: after
    // {3, 0.25} the second margin is 0.0556 + 0.25 = 0.3056 and the other three stay 0.0556.
    detector.widenFaceBox(c.type, c.extra);
    const std::array<float, 4>& m = detector.GetFaceBoxMargins();
    EXPECT_FLOAT_EQ(m[0], c.margin) << c.type;
    EXPECT_FLOAT_EQ(m[1], c.margin + c.extra) << c.type;
    EXPECT_FLOAT_EQ(m[2], c.margin) << c.type;
    EXPECT_FLOAT_EQ(m[3], c.margin) << c.type;
  }
}

class FakeDetector : public FaceDetectorImpl {
 public:
  bool initialize() override { return true; }
};

TEST(FaceDetectorImplTest, RenderersGetTheInstalledFactorysDetectorElseTheStandIn) {
  std::unique_ptr<FaceDetectorImpl> standIn = CreateFaceDetectorImpl();
  ASSERT_TRUE(standIn);
  EXPECT_FALSE(standIn->initialize());

  int made = 0;
  SetFaceDetectorFactory([&made]() -> std::unique_ptr<FaceDetectorImpl> {
    ++made;
    return std::make_unique<FakeDetector>();
  });
  std::unique_ptr<FaceDetectorImpl> fake = CreateFaceDetectorImpl();
  // Removed before the next assertion that can end the test, since the factory holds a reference
  // to the local made.
  SetFaceDetectorFactory(nullptr);
  ASSERT_TRUE(fake);
  EXPECT_TRUE(fake->initialize());
  EXPECT_EQ(made, 1);
  EXPECT_FALSE(CreateFaceDetectorImpl()->initialize()) << "an empty factory restores the stand-in";
}

}  // namespace
}  // namespace Lucernova

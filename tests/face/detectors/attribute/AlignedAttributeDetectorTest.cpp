/*
 * Checks the detector that fits a face to a 130-point template, cuts a 224 x 224 crop and writes
 * its network's first output to the face's attribute 83. The first tests need no real run: they
 * compare the template, its 142-point form, the config and the result of init with fixed values.
 * The run tests build small networks that hand back one input pixel or a channel mean, so
 * attribute 83 shows what the crop held there. Their frame has constant red, green equal to y and
 * blue equal to x, and their faces are the template moved by kPlace, so the expected value can be
 * computed. A detector has to be initialised from a registry holding model 116 before it can write
 * anything.
 */
#include "face/detectors/attribute/AlignedAttributeDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <type_traits>

#include "face/geometry/LandmarkConversion.h"
#include "face/net/OnnxModels.h"
#include "face/net/Net.h"
#include "support/LogCapture.h"
#include "face/detectors/attribute/AlignedCropTestSupport.h"

namespace {

// Both names are one type, so a test written with either covers the same class.
static_assert(std::is_same<LVAI::FaceLandmark130Detector, LVAI::AlignedAttributeDetector>::value,
              "");
// The base class carries the model number, which is why the registries below file their networks
// under 116.
static_assert(std::is_base_of<LVAI::NetDetector<116>, LVAI::AlignedAttributeDetector>::value, "");

TEST(AlignedAttributeDetector, AFreshDetectorHoldsTheTemplateAndNoNetwork) {
  LVAI::FaceLandmark130Detector detector;
  EXPECT_EQ(detector.name(), std::string());
  const LVAI::PointMatrix& t = detector.landmarkTemplate();
  ASSERT_EQ(t.rows(), 130);
  ASSERT_EQ(t.cols(), 2);
  EXPECT_EQ(t(0, 0), 181.08096f);
  EXPECT_EQ(t(0, 1), 310.93634f);
  EXPECT_EQ(t(33, 0), 199.2262f);  // the first brow point after the 33 contour points
  EXPECT_EQ(t(33, 1), 279.01312f);
  EXPECT_EQ(t(85, 0), 419.7006f);
  EXPECT_EQ(t(85, 1), 343.66742f);
  EXPECT_EQ(t(129, 0), 476.34152f);
  EXPECT_EQ(t(129, 1), 348.79413f);
  EXPECT_TRUE(t.allFinite());
  // The points have to lie strictly inside the 768 canvas, because kCanvas scales that square as a
  // whole into the crop.
  EXPECT_GT(t.minCoeff(), 0.0f);
  EXPECT_LT(t.maxCoeff(), 768.0f);

  // Without init there is no network and the config still has its initial values; a changed
  // default shows up here first.
  EXPECT_EQ(detector.net(), nullptr);
  const LVAI::NetConfig& config = detector.netConfig();
  EXPECT_TRUE(config.paths.empty());
  EXPECT_EQ(config.memoryMode, 0);
  EXPECT_EQ(config.powerMode, 0);
  EXPECT_EQ(config.precisionMode, 0);
  EXPECT_EQ(config.resizeMode, 6);
  EXPECT_EQ(config.forwardType, 0);
  EXPECT_EQ(config.numThread, 1);
  EXPECT_EQ(config.reserved, 1);
}

// Copied rows come from the template row the conversion names; synthesised rows lie at even
// steps between their two anchors, so the mapped template is a whole 142-point shape.
TEST(AlignedAttributeDetector, TheMappedTemplateIsTheTemplateOnTheFullScheme) {
  // No init here: the mapped template is ready as soon as the detector is constructed.
  const LVAI::AlignedAttributeDetector detector;
  const LVAI::PointMatrix& t = detector.landmarkTemplate();
  const LVAI::PointMatrix& m = detector.mappedTemplate();
  const LVAI::LandmarkConversion& conv = LVAI::GetLandmarkConversions().m_convFace;
  ASSERT_EQ(m.rows(), 142);
  ASSERT_EQ(m.cols(), 2);
  ASSERT_EQ(conv.m_vecSourceIndex.size(), 142u);
  int copied = 0;
  for (int k = 0; k < 142; ++k) {
    // A negative source marks a row that no template point supplies; the segments below have to
    // fill it.
    const int32_t source = conv.m_vecSourceIndex[static_cast<size_t>(k)];
    if (source < 0) continue;
    EXPECT_EQ(m.row(k), t.row(source)) << k;
    ++copied;
  }
  int synthesised = 0;
  ASSERT_FALSE(conv.m_vecSegments.empty());
  for (const LVAI::InterpolationSegment& seg : conv.m_vecSegments) {
    // A segment of p points is cut into p + 1 equal steps, so no point falls on an anchor: three
    // points lie at 1/4, 2/4 and 3/4 of the way.
    const double n = static_cast<double>(seg.m_vecPoints.size()) + 1.0;
    for (size_t k = 0; k < seg.m_vecPoints.size(); ++k) {
      const int row = seg.m_vecPoints[k];
      // A row is either copied or interpolated. A segment that named a copied row would overwrite
      // a real template point.
      EXPECT_LT(conv.m_vecSourceIndex[static_cast<size_t>(row)], 0) << row;
      for (int c = 0; c < 2; ++c) {
        // The anchors are read from the mapped template, since m_nFrom and m_nTo are rows of the
        // 142-point layout, not of the 130-point one.
        const double a = m(seg.m_nFrom, c);
        const double b = m(seg.m_nTo, c);
        EXPECT_NEAR(m(row, c), a + (b - a) * (static_cast<double>(k) + 1.0) / n, 1e-3)
            << row << " column " << c;
      }
      ++synthesised;
    }
  }
  // A row served by neither way would hold no defined point and would leave the sum short of 142.
  EXPECT_EQ(copied + synthesised, 142);
  EXPECT_TRUE(m.allFinite());
}

TEST(AlignedAttributeDetector, InitIsTheModel116Initialiser) {
  LVAI::ModelRegistry registry;
  const LVAI::OptionsInternal options = LVAI::OptionsInternal::defaults(false);
  {
    // This detector has its own scope, so the successful init further down starts from a fresh one
    // and not from one that has already failed.
    LVAI::AlignedAttributeDetector detector;
    EXPECT_EQ(detector.init(options, registry), -1);
    EXPECT_EQ(detector.net(), nullptr);
  }
  const std::string model = lvtest::TwoOutputModel();
  ASSERT_EQ(registry.appendFromBuffer(116, model.data(), model.size(), true), 0);
  LVAI::AlignedAttributeDetector detector;
  ASSERT_EQ(detector.init(options, registry), 0);
  ASSERT_NE(detector.net(), nullptr);
  EXPECT_EQ(detector.net()->sessionCount(-1), 1u);
  EXPECT_EQ(detector.landmarkTemplate().rows(), 130);
}

// The reference set as the attribute network's description gives it, row by row.
constexpr float kReferenceSet[130][2] = {
    {181.08096f, 310.93634f}, {179.14252f, 340.28043f}, {178.45486f, 369.6413f},
    {180.02023f, 398.97372f}, {184.00165f, 428.075f}, {189.93771f, 456.60223f},
    {196.71912f, 484.64368f}, {204.53519f, 512.58344f}, {214.61905f, 540.12744f},
    {227.29016f, 566.22217f}, {242.08304f, 591.14087f}, {258.605f, 615.0617f},
    {276.66916f, 637.7672f}, {296.00635f, 659.46814f}, {317.51733f, 678.4757f},
    {343.54388f, 691.64355f}, {373.09457f, 696.53796f}, {402.90802f, 692.9098f},
    {429.77777f, 681.3796f}, {452.77655f, 664.16455f}, {473.98834f, 644.1795f},
    {494.15262f, 622.93225f}, {512.5978f, 600.201f}, {529.15594f, 576.14215f},
    {543.3234f, 550.6535f}, {554.5305f, 523.44604f}, {563.5835f, 495.66235f},
    {571.8426f, 467.65887f}, {579.67f, 439.31042f}, {585.8792f, 410.2913f},
    {590.02344f, 380.9231f}, {591.8669f, 351.20993f}, {592.49146f, 321.48123f},
    {199.2262f, 279.01312f}, {230.49762f, 254.38492f}, {268.4116f, 254.09216f},
    {305.49286f, 263.29605f}, {339.6567f, 277.31857f}, {333.2074f, 297.8863f},
    {300.4862f, 287.5147f}, {265.90735f, 278.92044f}, {231.27054f, 276.10272f},
    {437.604f, 276.78558f}, {471.56122f, 263.33517f}, {508.37964f, 255.97858f},
    {545.2935f, 258.988f}, {573.6536f, 285.0619f}, {543.058f, 278.72067f},
    {509.3242f, 279.4462f}, {475.2103f, 287.16245f}, {442.95776f, 297.07727f},
    {238.32504f, 330.77408f}, {259.82068f, 320.9335f}, {285.784f, 320.22226f},
    {310.60202f, 329.1528f}, {328.28616f, 347.5294f}, {304.1298f, 348.6573f},
    {279.33292f, 349.1905f}, {256.3993f, 342.83334f}, {282.61823f, 331.4659f},
    {282.387f, 333.62238f}, {447.25806f, 348.91708f}, {465.5105f, 332.1329f},
    {490.16138f, 324.61462f}, {515.652f, 326.2854f}, {536.7045f, 336.41226f},
    {518.2493f, 347.14648f}, {495.37137f, 352.3249f}, {471.0794f, 350.9279f},
    {490.99988f, 335.05295f}, {493.39587f, 337.37515f}, {387.71558f, 331.29913f},
    {386.05356f, 377.1333f}, {384.49985f, 422.5765f}, {382.96176f, 467.28784f},
    {354.08972f, 341.5228f}, {342.59894f, 441.69968f}, {325.58783f, 472.46088f},
    {339.36026f, 492.45224f}, {353.5811f, 487.71057f}, {380.87973f, 502.88815f},
    {409.97498f, 490.31372f}, {423.54007f, 496.05954f}, {438.29468f, 477.31952f},
    {423.69934f, 445.05765f}, {419.7006f, 343.66742f}, {304.5623f, 559.67f},
    {329.59113f, 545.4871f}, {360.46762f, 536.42737f}, {380.7746f, 541.77954f},
    {401.13464f, 537.83136f}, {428.23508f, 549.1103f}, {448.4186f, 565.0979f},
    {432.57498f, 591.3533f}, {409.58722f, 611.853f}, {375.87326f, 619.07086f},
    {341.81696f, 610.1316f}, {319.01944f, 587.9499f}, {316.88586f, 561.4834f},
    {336.91934f, 560.70087f}, {379.6253f, 564.2773f}, {418.65503f, 564.0527f},
    {436.42606f, 566.1346f}, {418.50934f, 572.24585f}, {377.97858f, 579.5837f},
    {335.19427f, 569.489f}, {359.43146f, 561.69324f}, {399.586f, 563.3136f},
    {356.02417f, 575.80597f}, {398.84647f, 577.08264f}, {316.07663f, 551.9552f},
    {344.28592f, 539.94775f}, {415.68542f, 542.4018f}, {439.3862f, 556.6512f},
    {262.35345f, 330.78552f}, {302.98413f, 332.17706f}, {470.7973f, 334.64804f},
    {511.21f, 335.3694f}, {268.5329f, 316.78244f}, {283.0391f, 311.27914f},
    {297.35767f, 317.61646f}, {296.60837f, 346.10797f}, {281.9329f, 351.4999f},
    {267.81982f, 345.1058f}, {477.1377f, 320.2861f}, {491.6386f, 314.65552f},
    {505.80255f, 320.99966f}, {504.92108f, 349.29532f}, {490.51263f, 354.76828f},
    {476.34152f, 348.79413f},
};

// The comparison is exact because both sides are plain floats with no arithmetic between them. A
// deliberate change to a template point must therefore be made in the table above too, and in the
// spot checks of the first test if it touches one of their rows.
TEST(AlignedAttributeDetector, TheFittingTemplateIsTheReferenceSetRowForRow) {
  const LVAI::AlignedAttributeDetector detector;
  const LVAI::PointMatrix& t = detector.landmarkTemplate();
  ASSERT_EQ(t.rows(), 130);
  for (int r = 0; r < 130; ++r) {
    EXPECT_EQ(t(r, 0), kReferenceSet[r][0]) << r;
    EXPECT_EQ(t(r, 1), kReferenceSet[r][1]) << r;
  }
}

// About 2/255, the step of one 8-bit level after normalisation. The tolerance of 1.5 * kScale used
// below is thus about 0.0118, a level and a half, which leaves room for interpolation and
// rounding.
constexpr double kScale = 0.007843138;
constexpr float kCanvas = 0.29166666f;  // the 768 template canvas into the 224 crop
// The test networks are built with the names the detector looks up, so a changed id reaches both
// sides together.
const std::string kInput = LVAI::tensorName(LVAI::AlignedAttributeDetector::kInputId);
const std::string kOutput = LVAI::tensorName(LVAI::AlignedAttributeDetector::kOutputId);

// Template canvas to frame: the whole 224 crop lies inside the 256 frame.
const lvtest::Placement kPlace{0.25f, 0.1f, 40.0f, 20.0f};

// GoogleTest makes a new fixture for each test, so no network or attribute carries over.
// m_detector starts without a network; a test that runs it calls Init first, while tests that need
// a different network per case build their own detectors.
class AlignedAttributeRun : public ::testing::Test {
 protected:
  // A detector whose network reports `pick` of its 224 x 224 input as output[0].
  void Init(const lvtest::Pick& pick, int side = 224, const std::string& output = kOutput) {
    const std::string model = lvtest::PickModel(kInput, 3, side, side, output, {pick});
    // The registry is needed only for this call; later runs take just the frame, the faces and the
    // options.
    ASSERT_EQ(m_detector.init(m_options, lvtest::RegistryWith(116, model)), 0);
  }
  // Works before Init as well, since the template does not depend on the network.
  LVAI::FaceInternal Face130() const {
    LVAI::FaceInternal face;
    face.landmarks = kPlace.apply(m_detector.landmarkTemplate());
    return face;
  }
  // The normalised value of channel c (RGB order) at crop pixel (u, v), sampled from the
  // gradient frame.
  static double Expected(int c, int u, int v, int red = 200) {
    // Goes the way of the crop backwards: crop pixel to template canvas, then canvas to frame.
    // Pixel (30, 200) is canvas point (102.9, 685.7), which kPlace carries into the frame; green
    // there equals the frame's y and blue its x. Swapped channels would show at once, as channel 0
    // would then give a position instead of the constant red.
    double x = 0.0, y = 0.0;
    kPlace.apply(u / kCanvas, v / kCanvas, x, y);
    const double value = c == 0 ? red : (c == 1 ? y : x);
    return lvtest::Normalised(value, kScale);
  }

  LVAI::OptionsInternal m_options = LVAI::OptionsInternal::defaults(false);
  LVAI::AlignedAttributeDetector m_detector;
};

// Red is constant, so its value is exact and tells the normalisation (a mean carries the
// network's float summation error); green and blue tell where the sample was taken and in
// which channel it lands.
TEST_F(AlignedAttributeRun, TheCropIsTheFaceOnTheTemplateInRgbNormalised) {
  struct Case {
    lvtest::Pick pick;
    double tolerance;
  };
  // The green and blue picks lie far apart and towards different edges, so a wrong scale, roll or
  // shift cannot match them all.
  const std::vector<Case> cases = {
      {{0, 100, 120}, 1e-5}, {{0, -1, -1}, 5e-4},  {{1, 30, 200}, 1.5 * kScale},
      {{2, 180, 40}, 1.5 * kScale}, {{1, 200, 10}, 1.5 * kScale}, {{2, 5, 210}, 1.5 * kScale}};
  ASSERT_FALSE(cases.empty());
  const LVAI::Image frame = lvtest::GradientBgr();
  for (const Case& c : cases) {
    // The picked pixel is built into the network, so each case needs its own model and detector.
    LVAI::AlignedAttributeDetector detector;
    const std::string model = lvtest::PickModel(kInput, 3, 224, 224, kOutput, {c.pick});
    ASSERT_EQ(detector.init(m_options, lvtest::RegistryWith(116, model)), 0);
    LVAI::FaceFeaturesInternal features;
    features.faces.resize(1);
    features.faces[0].landmarks = kPlace.apply(detector.landmarkTemplate());
    detector.detect(frame, features, m_options);
    const LVAI::AttributeMap& attributes = features.faces[0].attributes;
    ASSERT_EQ(attributes.count(83), 1u) << c.pick.channel << " " << c.pick.x;
    // A negative x asks for the mean of the channel. Red is the same everywhere, so the mean
    // equals the value of a single pixel and no position is needed.
    const double expected = c.pick.x < 0 ? lvtest::Normalised(200, kScale)
                                          : Expected(c.pick.channel, c.pick.x, c.pick.y);
    EXPECT_NEAR(attributes.at(83), expected, c.tolerance) << c.pick.channel << " " << c.pick.x;
    // The run may add attribute 83 and nothing else.
    EXPECT_EQ(attributes.size(), 1u);
  }
}

// A 142- or 194-point face is fitted through the 130 points it shares with the template, so
// it is cut exactly as the 130-point face it converts from.
TEST_F(AlignedAttributeRun, AFullFaceIsFittedThroughTheCommonPoints) {
  // Blue equals the frame's x, so even a small shift of the crop changes the result; the constant
  // red would hide it.
  Init({2, 150, 60});
  const LVAI::Image frame = lvtest::GradientBgr();
  LVAI::FaceInternal face130 = Face130();
  m_detector.detectFace(frame, face130, m_options);
  ASSERT_EQ(face130.attributes.count(83), 1u);

  LVAI::FaceInternal face142;
  face142.landmarks = kPlace.apply(m_detector.mappedTemplate());
  LVAI::FaceInternal face194;
  // Rows 142 to 193 all sit at (3, 3), away from the face. If they entered the fit they would pull
  // the crop aside and the comparison below would fail.
  face194.landmarks = LVAI::PointMatrix::Constant(194, 2, 3.0f);
  face194.landmarks.topRows(142) = face142.landmarks;
  lvtest::LogCapture log;
  for (LVAI::FaceInternal* face : {&face142, &face194}) {
    m_detector.detectFace(frame, *face, m_options);
    ASSERT_EQ(face->attributes.count(83), 1u) << face->landmarks.rows();
    // 1e-4 is about 1/78 of a grey level, so the crops have to agree far more closely than the
    // check against the computed value demands.
    EXPECT_NEAR(face->attributes.at(83), face130.attributes.at(83), 1e-4) << face->landmarks.rows();
  }
  EXPECT_FALSE(log.Contains("Invalid Shape"));
  EXPECT_NEAR(face130.attributes.at(83), Expected(2, 150, 60), 1.5 * kScale);
}

TEST_F(AlignedAttributeRun, ASecondRunOverwritesTheAttribute) {
  Init({0, -1, -1});
  LVAI::FaceFeaturesInternal features;
  features.faces = {Face130(), Face130()};
  // The first face starts with a stale 83 and an unrelated attribute, the second with none, so one
  // run covers both overwriting and inserting.
  features.faces[0].attributes[83] = -7.0f;
  features.faces[0].attributes[3] = 0.25f;
  m_detector.detect(lvtest::GradientBgr(256, 200), features, m_options);
  for (const LVAI::FaceInternal& face : features.faces)
    EXPECT_NEAR(face.attributes.at(83), lvtest::Normalised(200, kScale), 1e-3);
  // Red falls from 200 to 40 on the same faces, so a value left over from the first run cannot
  // pass.
  m_detector.detect(lvtest::GradientBgr(256, 40), features, m_options);
  for (const LVAI::FaceInternal& face : features.faces)
    EXPECT_NEAR(face.attributes.at(83), lvtest::Normalised(40, kScale), 1e-3);
  EXPECT_EQ(features.faces[0].attributes.at(3), 0.25f);
}

// Faces the fit or the run cannot serve keep what they had; nothing crashes.
TEST_F(AlignedAttributeRun, FacesThatCannotBeServedKeepTheirAttribute) {
  struct Case {
    const char* what;
    int rows;
    int cols;
    bool nan;
    bool emptyImage;
    int side;             // the network's input side
    const char* output;   // the network's output name
    const char* message;  // a fragment of the log line
  };
  // The cases keep only the c_str() pointers, so this string has to outlive them; kOutput lives as
  // long as the program.
  const std::string missing = "12345";
  // The log fragment ties each case to its own cause, so a face turned away for another reason
  // does not pass. "Invalid Shape (17, 130)" names the points given and the points wanted.
  const std::vector<Case> cases = {
      {"no landmarks", 0, 2, false, false, 224, kOutput.c_str(), "detect failed!"},
      {"three columns", 130, 3, false, false, 224, kOutput.c_str(), "detect failed!"},
      {"an empty image", 130, 2, false, true, 224, kOutput.c_str(), "detect failed!"},
      {"17 points", 17, 2, false, false, 224, kOutput.c_str(), "Invalid Shape (17, 130)"},
      {"118 points", 118, 2, false, false, 224, kOutput.c_str(), "Invalid Shape (118, 130)"},
      {"points that are not numbers", 130, 2, true, false, 224, kOutput.c_str(), "error"},
      {"a network of another size", 130, 2, false, false, 112, kOutput.c_str(), "size mismatch"},
      {"a network without the output", 130, 2, false, false, 224, missing.c_str(),
       "not found"},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    LVAI::AlignedAttributeDetector detector;
    const std::string model = lvtest::PickModel(kInput, 3, c.side, c.side, c.output, {{0, -1, -1}});
    // Init succeeds even for the network of the wrong size and the one with another output name;
    // both are noticed only when a face is run.
    ASSERT_EQ(detector.init(m_options, lvtest::RegistryWith(116, model)), 0) << c.what;
    LVAI::FaceInternal face;
    face.landmarks = LVAI::PointMatrix::Constant(c.rows, c.cols, 50.0f);
    const LVAI::PointMatrix placed = kPlace.apply(detector.landmarkTemplate());
    // Faces with 130 rows get proper points, so the empty image, the wrong network or the third
    // column is the only thing wrong with them. The other row counts keep the constant 50, as
    // their shape alone is at issue.
    if (c.rows == 130 && c.cols == 2) face.landmarks = placed;
    if (c.rows == 130 && c.cols != 2) face.landmarks.leftCols(2) = placed;
    // One bad coordinate among 260 has to be enough to stop the face.
    if (c.nan) face.landmarks(4, 1) = std::nanf("");
    face.attributes[83] = -7.0f;
    // Capture starts after init, so only messages from the run count.
    lvtest::LogCapture log;
    detector.detectFace(c.emptyImage ? LVAI::Image() : lvtest::GradientBgr(), face, m_options);
    // -7 is a marker: a served face would hold the normalised red mean instead.
    EXPECT_EQ(face.attributes.at(83), -7.0f) << c.what;
    EXPECT_EQ(face.attributes.size(), 1u) << c.what;
    EXPECT_TRUE(log.Contains(c.message)) << c.what;
  }
  // Without init there is no network: nothing happens.
  LVAI::AlignedAttributeDetector idle;
  LVAI::FaceInternal face = Face130();
  idle.detectFace(lvtest::GradientBgr(), face, m_options);
  EXPECT_TRUE(face.attributes.empty());
  // An empty face list on a detector without a network has to return quietly too.
  LVAI::FaceFeaturesInternal none;
  idle.detect(lvtest::GradientBgr(), none, m_options);
}

}  // namespace

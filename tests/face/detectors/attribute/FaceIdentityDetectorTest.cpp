/*
 * Runs the identity detector on echo networks, which hand their input back, so that the stored
 * embedding is the aligned crop itself and can be compared with the frame pixel by pixel.
 * Landmarks are made by moving template points onto a gradient frame through a known placement,
 * and the detector has to recover that placement from the landmarks alone. The usual path is init
 * with a registry that holds the network, then detect or detectFace, then a look at the face's
 * identity record. Failures are told apart by the return value, the captured log and a record that
 * has to stay unchanged.
 */
#include "face/detectors/attribute/FaceIdentityDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/LandmarkSelection.h"
#include "face/detectors/attribute/AlignedAttributeDetector.h"
#include "face/detectors/attribute/AlignedCropTestSupport.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/net/Net.h"
#include "support/LogCapture.h"

namespace {

using LVAI::FaceIdentityDetector;

// Equal to 1/128, so one grey level of the frame is one kScale in the network's input, and a
// tolerance of 1.5 * kScale means 1.5 grey levels.
constexpr double kScale = 0.0078125;
// A model built with both names fits the detector; tests put a literal such as "77" or "55" in
// place of one of them to get a network that lacks it.
const std::string kInput = LVAI::tensorName(FaceIdentityDetector::kInputId);
const std::string kOutput = LVAI::tensorName(FaceIdentityDetector::kOutputId);

// 112 x 112 crop to frame: the whole crop lies inside the 256 frame.
const lvtest::Placement kPlace{1.2f, -0.15f, 70.0f, 60.0f};

// The five key points on the frame.
LVAI::PointMatrix FramePoints() { return kPlace.apply(LVAI::identityAlignTemplate()); }

// Rows that must not count: far from every key point.
LVAI::PointMatrix Clutter(int rows) {
  LVAI::PointMatrix points(rows, 2);
  for (int r = 0; r < rows; ++r) {
    // Both coordinates stay between 5 and 244, so a clutter row is a plausible point on the frame:
    // read by mistake, it bends the fit instead of being refused. Row 7, for example, is (24,
    // 136).
    points(r, 0) = static_cast<float>((r * 37) % 240 + 5);
    points(r, 1) = static_cast<float>((r * 53) % 240 + 5);
  }
  return points;
}

// A 17-point set whose eye corners straddle the eye centres, with its nose tip and mouth
// corners in rows 14-16.
LVAI::PointMatrix Face17() {
  const LVAI::PointMatrix f = FramePoints();
  LVAI::PointMatrix points = Clutter(17);
  // Offset of one corner from its eye centre; the other corner gets the opposite offset, so the
  // centre is the midpoint of rows 9 and 10, or of rows 11 and 12. Code that took a single corner
  // for the centre would be off by about 6 pixels.
  const float d[2][2] = {{6.0f, -2.0f}, {-4.5f, 3.5f}};
  for (int eye = 0; eye < 2; ++eye) {
    for (int c = 0; c < 2; ++c) {
      points(9 + 2 * eye, c) = f(eye, c) + d[eye][c];
      points(10 + 2 * eye, c) = f(eye, c) - d[eye][c];
    }
  }
  // Key points 2, 3 and 4 go to rows 14, 15 and 16. Row 13 keeps its clutter value and must have
  // no influence.
  for (int k = 2; k < 5; ++k) points.row(12 + k) = f.row(k);
  return points;
}

// A 130-point set with the eye centres, nose tip and mouth corners in the rows of that layout.
LVAI::PointMatrix Face130() {
  const LVAI::PointMatrix f = FramePoints();
  LVAI::PointMatrix points = Clutter(130);
  const int rows[5] = {60, 70, 74, 86, 92};
  // The other 125 rows remain clutter, so reading a wrong row shows up as a misplaced crop.
  for (int k = 0; k < 5; ++k) points.row(rows[k]) = f.row(k);
  return points;
}

class FaceIdentityTest : public ::testing::Test {
 protected:
  void Init(const std::string& model) {
    // The model is registered under 113, the number the detector asks for. A failed ASSERT leaves
    // only this helper, not the test that called it.
    ASSERT_EQ(m_detector.init(m_options, lvtest::RegistryWith(113, model)), 0);
  }
  static LVAI::FaceInternal FaceWith(const LVAI::PointMatrix& landmarks) {
    LVAI::FaceInternal face;
    face.landmarks = landmarks;
    // A new record for each face, so a set flag or a filled crop can only come from the run under
    // test.
    face.identity = std::make_shared<LVAI::IdentityRecord>();
    return face;
  }

  LVAI::OptionsInternal m_options = LVAI::OptionsInternal::defaults(false);
  FaceIdentityDetector m_detector;
};

TEST_F(FaceIdentityTest, InitWithoutTheModelFailsAndMakesTheNetworkOnceItIsThere) {
  {
    lvtest::LogCapture log;
    // The same object is initialised again further down, so a failed init has to leave it usable.
    EXPECT_EQ(m_detector.init(m_options, LVAI::ModelRegistry()), -1);
    const std::vector<lvtest::LogEntry> entries = log.Entries();
    ASSERT_EQ(entries.size(), 2u);
    // rfind from position 0 can match only at the very start, which makes this a prefix check.
    EXPECT_EQ(entries[0].text.rfind("FUNCTION:", 0), 0u) << entries[0].text;
    EXPECT_NE(entries[0].text.find("can't not find model 113"), std::string::npos);
    EXPECT_EQ(entries[1].text.rfind("FUNCTION:", 0), 0u) << entries[1].text;
    EXPECT_NE(entries[1].text.find("null error"), std::string::npos);
    for (const lvtest::LogEntry& e : entries) EXPECT_EQ(e.tag, "KelAI");
    EXPECT_EQ(m_detector.net(), nullptr);
  }
  EXPECT_EQ(m_detector.name(), "FaceIdentityDetector");

  m_options.workerCount = 3;
  // Height 112 and width 96 differ, so swapped dimensions would be noticed in the session checks.
  Init(lvtest::EchoModel(kInput, 3, 112, 96, kOutput));
  const LVAI::Net* net = m_detector.net();
  ASSERT_NE(net, nullptr);
  EXPECT_EQ(net->sessionCount(-1), 3u);
  ASSERT_EQ(m_detector.sessionCount(), 3u);
  EXPECT_EQ(m_detector.cropSize(), 224);  // twice the larger input side
  EXPECT_EQ(m_detector.alignTemplate(), LVAI::identityAlignTemplate());
  for (std::size_t i = 0; i < 3; ++i) {
    const LVAI::IdentitySession& s = m_detector.session(i);
    EXPECT_EQ(s.width, 96);
    EXPECT_EQ(s.height, 112);
    EXPECT_EQ(s.channels, 3);
    EXPECT_EQ(s.cropSize, 224);
    EXPECT_NE(s.input, nullptr);
    EXPECT_NE(s.output, nullptr);
    // Addresses are compared, not values: the sessions refer to the detector's own templates,
    // which therefore have to stay in place as long as the sessions are used.
    EXPECT_EQ(s.alignTemplate, &m_detector.alignTemplate());
    EXPECT_EQ(s.cropTemplate, &m_detector.cropTemplate());
  }
  // The reference shape within 3/14 margins of the crop square.
  const LVAI::PointMatrix& t = m_detector.cropTemplate();
  ASSERT_EQ(t.rows(), 142);
  // Equal distances from the lowest value to 0 and from the highest to 224 mean that the shape is
  // centred.
  EXPECT_NEAR(t.col(0).minCoeff(), 224.0f - t.col(0).maxCoeff(), 1e-3);
  EXPECT_NEAR(t.col(1).minCoeff(), 224.0f - t.col(1).maxCoeff(), 1e-3);
  // The longer side plus a margin of 3/14 of it at each end fills the square: 224 / (1 + 6/14) =
  // 156.8, which leaves 33.6 pixels at each end.
  EXPECT_NEAR(std::max(t.col(0).maxCoeff() - t.col(0).minCoeff(),
                       t.col(1).maxCoeff() - t.col(1).minCoeff()),
              224.0f / (1.0f + 2.0f * 0.2142857f), 1e-2);

  // A later init keeps the network and only adjusts the records.
  m_options.workerCount = 1;
  // This model is wider than the first, yet the network pointer must not change; the three session
  // records shrink to one because workerCount does.
  Init(lvtest::EchoModel(kInput, 3, 112, 112, kOutput));
  EXPECT_EQ(m_detector.net(), net);
  EXPECT_EQ(m_detector.sessionCount(), 1u);
  EXPECT_EQ(m_detector.cropSize(), 224);
}

TEST_F(FaceIdentityTest, ANetworkWithoutTheInputIsRefused) {
  struct Case {
    const char* what;
    std::string model;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"another input", lvtest::EchoModel("77", 3, 112, 112, kOutput),
       "input 3070435246 not found"},
      {"bytes that are no model", "not a model", "getInputShape error"}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    FaceIdentityDetector detector;
    lvtest::LogCapture log;
    EXPECT_EQ(detector.init(m_options, lvtest::RegistryWith(113, c.model)), -1) << c.what;
    EXPECT_TRUE(log.Contains(c.message)) << c.what;
    LVAI::FaceInternal face = FaceWith(Face17());
    // Drops what the failed init logged, so the check for an empty log covers detectFace alone,
    // which has to return silently when there is no session.
    log.Clear();
    detector.detectFace(lvtest::GradientBgr(), face, m_options);
    EXPECT_EQ(face.identity->embeddingValid, 0) << c.what;
    EXPECT_TRUE(log.Entries().empty()) << c.what;
    EXPECT_EQ(detector.sessionCount(), 0u) << c.what;
  }
}

// A network without the output delivers nothing: the record stays as it was.
TEST_F(FaceIdentityTest, ARunThatDeliversNothingLeavesTheRecord) {
  // The input name fits, so init succeeds; the missing output is noticed only when the network has
  // run.
  Init(lvtest::EchoModel(kInput, 3, 112, 112, "55"));
  LVAI::FaceInternal face = FaceWith(Face17());
  // Three values of 9 mark the old embedding. A real result would have 37632 values, so a partial
  // or full overwrite is visible.
  face.identity->embedding = LVAI::FloatVector::Constant(3, 9.0f);
  lvtest::LogCapture log;
  m_detector.detectFace(lvtest::GradientBgr(), face, m_options);
  EXPECT_TRUE(log.Contains("output tensor is null"));
  EXPECT_EQ(face.identity->embedding, LVAI::FloatVector::Constant(3, 9.0f));
  EXPECT_EQ(face.identity->embeddingValid, 0);
}

// The network echoes its input, so the embedding is the crop as the network sees it: blue,
// green, red planes of the face on the template, (x - 127.5) / 128. Red is constant on the
// frame, so its value is exact.
TEST_F(FaceIdentityTest, TheKeyPointsAlignTheFaceOnTheTemplateInBgrNormalised) {
  Init(lvtest::EchoModel(kInput, 3, 112, 112, kOutput));
  const std::vector<std::pair<const char*, LVAI::PointMatrix>> cases = {
      {"17 points: eye-corner midpoints, rows 14-16", Face17()},
      {"130 points", Face130()}};
  ASSERT_FALSE(cases.empty());
  const LVAI::Image frame = lvtest::GradientBgr();
  for (const auto& c : cases) {
    LVAI::FaceInternal face = FaceWith(c.second);
    lvtest::LogCapture log;
    m_detector.detectFace(frame, face, m_options);
    EXPECT_TRUE(log.Entries().empty()) << c.first;
    const LVAI::IdentityRecord& record = *face.identity;
    // One float per channel and pixel, plane after plane: green starts at index 12544 and red at
    // 25088.
    ASSERT_EQ(record.embedding.size(), 3 * 112 * 112) << c.first;
    EXPECT_EQ(record.embeddingValid, 1) << c.first;
    EXPECT_TRUE(record.faceCrop.empty()) << c.first;  // the crop option is off
    const float* planes = record.embedding.data();
    for (int v = 0; v < 112; v += 13) {
      for (int u = 0; u < 112; u += 11) {
        double x = 0.0, y = 0.0;
        // Finds the frame position that this crop pixel was sampled from; there the gradient holds
        // x in blue and y in green. Crop pixel (0, 0) comes from (70, 60), so blue is expected at
        // (70 - 127.5) / 128 = -0.449 and green at -0.527.
        kPlace.apply(u, v, x, y);
        const int at = v * 112 + u;
        EXPECT_NEAR(planes[at], lvtest::Normalised(x, kScale), 1.5 * kScale) << c.first << u << v;
        EXPECT_NEAR(planes[112 * 112 + at], lvtest::Normalised(y, kScale), 1.5 * kScale)
            << c.first << " " << u << " " << v;
        EXPECT_NEAR(planes[2 * 112 * 112 + at], lvtest::Normalised(200, kScale), 1e-6)
            << c.first << " " << u << " " << v;
      }
    }
  }
}

TEST_F(FaceIdentityTest, UnsupportedLandmarksLeaveTheRecordAsItWas) {
  Init(lvtest::EchoModel(kInput, 3, 112, 112, kOutput));
  LVAI::PointMatrix nan17 = Face17();
  // Row 14 is the nose tip, a row the alignment reads, so the bad value reaches the fit.
  nan17(14, 0) = std::nanf("");
  struct Case {
    const char* what;
    LVAI::PointMatrix landmarks;
    const char* message;
  };
  // All but the last case are refused for their shape; the last has a supported shape and fails on
  // its value. The case with 17 rows and one column shows that the row count alone is not enough.
  const std::vector<Case> cases = {
      {"142 points", Clutter(142), "error pipline"}, {"194 points", Clutter(194), "error pipline"},
      {"no points", LVAI::PointMatrix(0, 2), "error pipline"},
      {"5 points", Clutter(5), "error pipline"},     {"118 points", Clutter(118), "error pipline"},
      {"one column", LVAI::PointMatrix::Zero(17, 1), "error pipline"},
      {"a point that is not a number", nan17, "error"}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    LVAI::FaceInternal face = FaceWith(c.landmarks);
    face.identity->embedding = LVAI::FloatVector::Constant(3, 9.0f);
    lvtest::LogCapture log;
    m_detector.detectFace(lvtest::GradientBgr(), face, m_options);
    EXPECT_TRUE(log.Contains(c.message)) << c.what;
    EXPECT_EQ(face.identity->embedding, LVAI::FloatVector::Constant(3, 9.0f)) << c.what;
    EXPECT_EQ(face.identity->embeddingValid, 0) << c.what;
    EXPECT_TRUE(face.identity->faceCrop.empty()) << c.what;
  }
  // An empty frame, an empty face list, and a network that takes one channel.
  LVAI::FaceInternal face = FaceWith(Face17());
  m_detector.detectFace(LVAI::Image(), face, m_options);
  EXPECT_EQ(face.identity->embeddingValid, 0);
  LVAI::FaceFeaturesInternal none;
  m_detector.detect(lvtest::GradientBgr(), none, m_options);
  EXPECT_TRUE(none.faces.empty());
  FaceIdentityDetector gray;
  const std::string oneChannel = lvtest::EchoModel(kInput, 1, 112, 112, kOutput);
  // Init accepts the network because the input exists by name; the channel count clashes only when
  // the three-channel crop is fed in.
  ASSERT_EQ(gray.init(m_options, lvtest::RegistryWith(113, oneChannel)), 0);
  lvtest::LogCapture log;
  gray.detectFace(lvtest::GradientBgr(), face, m_options);
  EXPECT_TRUE(log.Contains("size mismatch"));
  EXPECT_EQ(face.identity->embeddingValid, 0);
}

TEST_F(FaceIdentityTest, AFaceWithoutARecordStillRunsTheNetwork) {
  Init(lvtest::EchoModel(kInput, 3, 112, 112, kOutput));
  LVAI::FaceFeaturesInternal features;
  features.faces = {FaceWith(Face17()), FaceWith(Face130())};
  // Only the first face loses its record, so the later detect call has to get past it and still
  // fill the second.
  features.faces[0].identity.reset();
  // Starting from 0 proves that the tensor read below was filled by this run, since there is no
  // record to look at.
  EXPECT_EQ(m_detector.session(0).outputTensor.count, 0);
  m_detector.detectFace(lvtest::GradientBgr(), features.faces[0], m_options);
  EXPECT_EQ(features.faces[0].identity, nullptr);
  const LVAI::Tensor& out = m_detector.session(0).outputTensor;
  ASSERT_EQ(out.count, 3 * 112 * 112);
  // First value of the red plane: (200 - 127.5) / 128 = 0.5664.
  EXPECT_NEAR(out.data[2 * 112 * 112], lvtest::Normalised(200, kScale), 1e-6);

  m_detector.detect(lvtest::GradientBgr(), features, m_options);
  EXPECT_EQ(features.faces[0].identity, nullptr);
  EXPECT_EQ(features.faces[1].identity->embeddingValid, 1);
  EXPECT_EQ(features.faces[1].identity->embedding.size(), 3 * 112 * 112);
}

// With the crop option the record also gets the whole face on the reference shape in the
// crop-size square, in the frame's format; the landmarks pair with the template rows of their
// own layout.
TEST_F(FaceIdentityTest, TheIdentityCropPutsTheFaceOnTheReferenceShape) {
  Init(lvtest::EchoModel(kInput, 3, 112, 112, kOutput));
  // Set after init, which is enough because detectFace gets the options with each call.
  m_options.identityCropEnabled = true;
  // The corners of the 224 square land at x from about 58 to 189 and y from 40 to 171, so the crop
  // takes no pixel from outside the frame.
  const lvtest::Placement place{0.5f, 0.2f, 80.0f, 40.0f};  // crop square to frame
  const LVAI::PointMatrix& t = m_detector.cropTemplate();
  // The landmarks are the template's own rows moved by the placement, so a fit that pairs the rows
  // correctly gets that placement back, while a wrong pairing distorts the crop.
  const std::vector<std::pair<const char*, LVAI::PointMatrix>> cases = {
      {"17 points", place.apply(LVAI::selectLandmarks(t, LVAI::kLandmarkIndex17))},
      {"130 points", place.apply(LVAI::rowsOf130PointLayout(t))}};
  ASSERT_FALSE(cases.empty());
  const LVAI::Image frame = lvtest::GradientBgr();
  for (const auto& c : cases) {
    ASSERT_TRUE(c.second.allFinite()) << c.first;
    LVAI::FaceInternal face = FaceWith(c.second);
    lvtest::LogCapture log;
    m_detector.detectFace(frame, face, m_options);
    EXPECT_FALSE(log.Contains("Invalid Shape")) << c.first;
    // The embedding is still produced next to the crop. Its content is not compared, as these
    // landmarks follow the reference shape and not the five-point template.
    EXPECT_EQ(face.identity->embeddingValid, 1) << c.first;
    const LVAI::Image& crop = face.identity->faceCrop;
    ASSERT_FALSE(crop.empty()) << c.first;
    EXPECT_EQ(crop.width, 224);
    EXPECT_EQ(crop.height, 224);
    EXPECT_EQ(crop.format, LVAI::BGR);
    EXPECT_EQ(crop.orientation, 1);
    for (int v = 0; v < 224; v += 23) {
      for (int u = 0; u < 224; u += 19) {
        double x = 0.0, y = 0.0;
        place.apply(u, v, x, y);
        const unsigned char* p = crop.plane0 + v * crop.stride0 + 3 * u;
        EXPECT_NEAR(p[0], x, 1.5) << c.first << " " << u << " " << v;
        EXPECT_NEAR(p[1], y, 1.5) << c.first << " " << u << " " << v;
        // Blending equal values gives the same value, so red needs no tolerance.
        EXPECT_EQ(p[2], 200) << c.first << " " << u << " " << v;
      }
    }
  }
}

}  // namespace

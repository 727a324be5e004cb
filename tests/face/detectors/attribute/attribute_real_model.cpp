// The age, age-division, gender and identity networks of the model cache (FaceRes behind each
// detector's input) on the sample photos: the faces' 142 points come from the alignmentor run
// from dlib's box, the crops are the classifiers' own canvases, colour orders and ranges.
// Needs LV_MODEL_MANIFEST (the cache) and dlib's reference points.
#include <gtest/gtest.h>
#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/LvaiTensor.h"
#include "face/detectors/alignment/FaceAlignmentor.h"
#include "face/detectors/attribute/AgeDetector.h"
#include "face/detectors/attribute/AgeDivideDetector.h"
#include "face/detectors/attribute/FaceIdentityDetector.h"
#include "face/detectors/attribute/GenderDetector.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/geometry/SimilarityTransform.h"
#include "face/net/ModelRegistry.h"
#include "face/net/Net.h"
#include "face/options/OptionsInternal.h"
#include "tests/face/detectors/alignment/alignment_reference.h"
#include "tests/face/detectors/alignment/sample_photos.h"
#include "tools/testdata/make_sequence.h"

namespace {

using namespace lvtest::alignment;

constexpr double kPi = 3.14159265358979323846;
// RunFeed uses these numbers as blob ids, not positions: the input ids go to getInputShape and
// setInput, the output id to setOutput. Networks 98 and 101 take kInputB, the other five kInputA.
constexpr uint32_t kInputA = 3070435246u;
constexpr uint32_t kInputB = 3071265413u;
constexpr uint32_t kIdentityOutput = 122235413u;

using lvtest::photo::MakeScene;
using lvtest::photo::Scene;
using lvtest::photo::ToImage;

// What one network takes: a side x side canvas in BGR or RGB, every sample (x - mean) * scale.
struct Feed {
  // The number is the file name under resources/model/ and also labels the test messages.
  int file;
  uint32_t input;
  uint32_t output;
  int side;
  // True reads crop channel 2 - c for plane c, which turns the BGR crop into RGB planes. False
  // keeps OpenCV's order.
  bool rgb;
  float mean;
  // Applied after the mean is taken off, so the mean is in 0..255 units.
  float scale;
};

// With mean 0 and scale 1/255 a sample of 255 becomes 1 and a sample of 0 stays 0.
constexpr Feed kAge97{97, kInputA, 781174338u, 146, false, 0.0f, 1.0f / 255.0f};
constexpr Feed kAge98{98, kInputB, 2294125226u, 256, false, 0.0f, 1.0f / 255.0f};
// Centred range: 0 becomes -127.5 / 128 = -0.996 and 255 becomes +0.996, so neither end quite
// reaches 1 in size.
constexpr Feed kAgeDivide99{99, kInputA, 489308406u, 146, false, 127.5f, 1.0f / 128.0f};
// The one network of the table that takes RGB. Its neighbours 101 and 102 answer the same question
// from BGR in 0..1, so the feeds cannot be swapped between files.
constexpr Feed kGender100{100, kInputA, 781095897u, 146, true, 127.5f, 1.0f / 128.0f};
constexpr Feed kGender101{101, kInputB, 2294125226u, 146, false, 0.0f, 1.0f / 255.0f};
constexpr Feed kGender102{102, kInputA, 3605219564u, 146, false, 0.0f, 1.0f / 255.0f};
// 0.0078125 is exactly 1 / 128, so this is the same range as networks 99 and 100 on a smaller
// canvas.
constexpr Feed kIdentity113{113, kInputA, kIdentityOutput, 112, false, 127.5f, 0.0078125f};

// The network of a cache file on a crop of the frame through the frame-to-canvas transform.
// The crop itself goes to `cropOut` when given.
std::vector<float> RunFeed(const Feed& feed, const cv::Mat& bgr, const LVAI::SimilarityMatrix& t,
                           cv::Mat* cropOut = nullptr) {
  const std::string path = CacheDir() + "/resources/model/" + std::to_string(feed.file);
  LVAI::NetConfig config;
  LVAI::Net net(path.c_str(), 1, config);
  // An empty vector is the failure result here and for a wrong shape. Callers notice it by
  // asserting the output size before they index it.
  if (!net.hasInterpreter()) return {};
  const std::vector<int> shape = net.getInputShape(feed.input);
  // The tensor below is sized from feed.side, so the network has to agree on batch 1, three planes
  // and that side before anything is written.
  if (shape != std::vector<int>{1, 3, feed.side, feed.side}) return {};
  // Rows 0 and 1 of the similarity form the 2 x 3 affine matrix. Without WARP_INVERSE_MAP,
  // warpAffine expects the source-to-canvas direction and inverts the matrix itself, so t must map
  // frame points to canvas points.
  const cv::Matx23d m(t(0, 0), t(0, 1), t(0, 2), t(1, 0), t(1, 1), t(1, 2));
  cv::Mat crop;
  // Canvas pixels that fall outside the frame become black, the default border value, and reach
  // the network as (0 - mean) * scale.
  cv::warpAffine(bgr, crop, m, cv::Size(feed.side, feed.side), cv::INTER_LINEAR,
                 cv::BORDER_CONSTANT);
  // This shares the pixel buffer instead of cloning it, which works because crop is only read from
  // here on.
  if (cropOut != nullptr) *cropOut = crop;
  const int n = feed.side;
  LVAI::Tensor input({1, 3, n, n});
  // Interleaved pixels become planar samples at (c * n + y) * n + x. With n = 146, plane 1 starts
  // at index 21316.
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x)
        input.data[(c * n + y) * n + x] =
            (float(crop.at<cv::Vec3b>(y, x)[feed.rgb ? 2 - c : c]) - feed.mean) * feed.scale;
  LVAI::Tensor output;
  // Both tensors are handed over by address, so they have to stay alive until forward has run and
  // the output has been read.
  net.setInput(feed.input, &input).setOutput(feed.output, &output);
  net.forward(0, 0);
  // The values are copied out because the output tensor is local to this function.
  return std::vector<float>(output.data, output.data + output.count);
}

// The reference face shape fitted into the canvas (the age classifier's margins), and the
// similarity from the face's points onto it.
LVAI::SimilarityMatrix CanvasTransform(const LVAI::PointMatrix& landmarks, int side) {
  // The shape is fitted anew for the given side, so a transform made for 146 does not suit the 256
  // canvas of network 98.
  const LVAI::PointMatrix fitted =
      LVAI::fitShapeToCanvas(LVAI::referenceFaceShape(), side, side, 0.4f, 0.55f, 0.4f, 0.25f);
  // The argument order sets the direction: frame points first, canvas points second, as RunFeed's
  // warp requires.
  return LVAI::estimateSimilarityTransform(landmarks, fitted);
}

// GoogleTest builds a new fixture object for each test, so options, alignmentor and classifier
// registries start fresh, while the static registry with model 34 is filled once for the suite.
// Tests normally call Align first and then use the points with RunFeed or with a detector made by
// Classifier.
class AttributeRealModel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string cache = CacheDir();
    // A missing cache is left for SetUp to report, where a fatal failure keeps the test body from
    // running.
    if (cache.empty()) return;
    const std::string path = cache + "/resources/model/34";
    s_registry.appendFilePath(34, path.c_str(), path.size());
  }

  void SetUp() override {
    ASSERT_FALSE(CacheDir().empty()) << "LV_MODEL_MANIFEST is not set";
    // The classifiers get the same precision setting as the alignmentor, whose options are built
    // separately in AlignFrom.
    m_options.lowPrecision = false;
  }

  // The 142 points of the alignmentor from dlib's box, then from its own points.
  bool Align(const Scene& s, LVAI::PointMatrix& landmarks) {
    return AlignFrom(ToImage(s.bgr), s.ref.box, s.roll, landmarks);
  }

  bool AlignFrom(const LVAI::Image& image, const cv::Rect2d& box, float roll,
                 LVAI::PointMatrix& landmarks) {
    // The alignmentor is built on the first call and kept for the rest of the test, so the
    // sequence test does not load model 34 again for each frame.
    if (!m_alignmentor) {
      m_alignmentor = std::make_unique<LVAI::FaceAlignmentor>(34);
      LVAI::OptionsInternal plain;
      plain.lowPrecision = false;
      if (m_alignmentor->init(plain, s_registry) != 0 || m_alignmentor->concurrency() == 0)
        return false;
    }
    // These options are separate from m_options, so the tracking and voting switches a test sets
    // there do not reach the alignment.
    LVAI::OptionsInternal plain;
    plain.lowPrecision = false;
    // A fresh face per call means that no points carry over between images. Within the call, the
    // second detectFace gets the face as the first one left it.
    LVAI::FaceInternal face;
    face.faceBox() = {float(box.x), float(box.y), float(box.width), float(box.height)};
    face.rollRadian() = roll;
    face.processFlags() = 1;
    m_alignmentor->detectFace(image, face, plain);
    m_alignmentor->detectFace(image, face, plain);
    landmarks = face.landmarks;
    // Later code relies on this shape: Embedding reads rows up to 83 and To130 reads two columns
    // per row. A face that got no points fails here.
    return landmarks.rows() == 142 && landmarks.cols() == 2;
  }

  // A classifier initialised on one cache file under the model id it opens.
  template <class D>
  std::unique_ptr<D> Classifier(int32_t modelId, int file) {
    const std::string path = CacheDir() + "/resources/model/" + std::to_string(file);
    // One registry per classifier, because the three gender files are all registered under model
    // id 101 and would compete for it in a shared one.
    m_registries.emplace_back(std::make_unique<LVAI::ModelRegistry>());
    // The id and the file number can differ: GenderDetector asks for model 101 but is given file
    // 100 here.
    if (m_registries.back()->appendFilePath(modelId, path.c_str(), path.size()) != 0) return nullptr;
    auto detector = std::make_unique<D>();
    // A null result covers both a file that could not be registered and a failed init. Callers
    // assert on it before using the detector.
    if (detector->init(m_options, *m_registries.back()) != 0) return nullptr;
    return detector;
  }

  std::unique_ptr<LVAI::FaceAlignmentor> m_alignmentor;
  // Held by pointer so that growing the vector does not move a registry whose reference init has
  // already received. The registries also outlive the detectors, which are locals of the test
  // bodies.
  std::vector<std::unique_ptr<LVAI::ModelRegistry>> m_registries;

  // Holds just the alignment model 34. Classifier never adds to it.
  static LVAI::ModelRegistry s_registry;
  LVAI::OptionsInternal m_options;
};

LVAI::ModelRegistry AttributeRealModel::s_registry;

struct PhotoCase {
  const char* photo;
  // Both bounds are inclusive and in years. They are wide because they check plausibility;
  // closeness to FaceRes is checked in a later test.
  double ageLow, ageHigh;
  int male;  // 1 male, 0 female, -1 a known miss of the stand-in network, recorded only
};

// For the third photo the lower bound does the work: an age averaged over bins 0 to 99, as FaceRes
// gives it, cannot come near 200.
const PhotoCase kPhotos[] = {
    {"astronaut.png", 20.0, 45.0, 0},
    {"messi5.jpg", 15.0, 40.0, 1},
    {"grace_hopper_512x512.jpg", 55.0, 200.0, -1},
};

TEST_F(AttributeRealModel, AgeDivisionAndGenderNetworksReadThePhotos) {
  ASSERT_GT(std::size(kPhotos), 0u);
  for (const PhotoCase& c : kPhotos) {
    SCOPED_TRACE(c.photo);
    Scene s;
    // The arguments after the name are scale, roll in degrees and mirroring, so this is the photo
    // unchanged.
    ASSERT_TRUE(MakeScene(c.photo, 1.0, 0.0, false, s));
    LVAI::PointMatrix landmarks;
    ASSERT_TRUE(Align(s, landmarks));
    for (const Feed* feed : {&kAge97, &kAge98}) {
      // The transform is recomputed from feed->side for each network, 146 for 97 and 256 for 98.
      const std::vector<float> out = RunFeed(*feed, s.bgr, CanvasTransform(landmarks, feed->side));
      // Stops on RunFeed's empty failure result before out[0] is read.
      ASSERT_EQ(out.size(), 1u) << "network " << feed->file;
      std::printf("%s: network %d age %.1f\n", c.photo, feed->file, out[0]);
      EXPECT_GE(out[0], c.ageLow) << "network " << feed->file;
      EXPECT_LE(out[0], c.ageHigh) << "network " << feed->file;
    }
    const std::vector<float> divide =
        RunFeed(kAgeDivide99, s.bgr, CanvasTransform(landmarks, kAgeDivide99.side));
    ASSERT_EQ(divide.size(), 2u);
    std::printf("%s: network 99 P(< 18) %.3f, P(>= 18) %.3f\n", c.photo, divide[0], divide[1]);
    // The two values have to be probabilities already. Raw scores would in general not add up to
    // 1.
    EXPECT_NEAR(divide[0] + divide[1], 1.0f, 1e-4f);
    EXPECT_GT(divide[1], divide[0]) << "all three are adults";
    for (const Feed* feed : {&kGender100, &kGender101, &kGender102}) {
      const std::vector<float> out = RunFeed(*feed, s.bgr, CanvasTransform(landmarks, feed->side));
      ASSERT_EQ(out.size(), 2u) << "network " << feed->file;
      std::printf("%s: network %d (female, male) (%.3f, %.3f)\n", c.photo, feed->file, out[0],
                  out[1]);
      EXPECT_NEAR(out[0] + out[1], 1.0f, 1e-5f);
      // A case marked -1 still has to give two probabilities that sum to 1; just the verdict is
      // left unchecked.
      if (c.male >= 0) {
        // Index 0 is female and index 1 male. A tie counts as not male, since the comparison is
        // strict.
        EXPECT_EQ(out[1] > out[0], c.male == 1) << "network " << feed->file;
      }
    }
  }
}

// The five identity key points of a 142-point face (eye centres, nose tip, mouth corners)
// aligned onto the 112 x 112 template, BGR (x - 127.5) / 128, through network 113.
std::vector<float> Embedding(const cv::Mat& bgr, const LVAI::PointMatrix& landmarks) {
  // Pixel positions (x, y) on the 112 x 112 canvas, in the order eye, eye, nose tip, mouth corner,
  // mouth corner. The first eye is the one further left in the image.
  static const float kTemplate[5][2] = {{38.2946f, 51.6963f}, {73.5318f, 51.5014f},
                                        {56.0252f, 71.7366f}, {41.5493f, 92.3655f},
                                        {70.7299f, 92.2041f}};
  LVAI::PointMatrix key(5, 2), dst(5, 2);
  // Rows of the 142-point layout, paired by position with kTemplate. Changing the order of one
  // list without the other would fit an eye onto the nose or a mouth corner.
  const int rows[5] = {26, 44, 57, 73, 83};
  for (int k = 0; k < 5; ++k) {
    key(k, 0) = landmarks(rows[k], 0);
    key(k, 1) = landmarks(rows[k], 1);
    dst(k, 0) = kTemplate[k][0];
    dst(k, 1) = kTemplate[k][1];
  }
  // A similarity has four degrees of freedom and five point pairs give ten equations, so the
  // points land near the template and not exactly on it.
  return RunFeed(kIdentity113, bgr, LVAI::estimateSimilarityTransform(key, dst));
}

// Compares direction only, so the length of an embedding does not matter: (3, 4) and (4, 3) give
// 24 / 25 = 0.96. The loop covers the shared length, which is why callers assert 1024 values
// first. An empty or all-zero vector gives 0 and avoids a division by zero.
double Cosine(const std::vector<float>& a, const std::vector<float>& b) {
  double ab = 0, aa = 0, bb = 0;
  for (size_t k = 0; k < a.size() && k < b.size(); ++k) {
    ab += double(a[k]) * b[k];
    aa += double(a[k]) * a[k];
    bb += double(b[k]) * b[k];
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// Each network is FaceRes on what its detector feeds it: the same crop turned to RGB 0..255
// and resized to 224 by the test gives FaceRes outputs that the network's output matches, so
// the colour order, the range and the decoding of every file hold (a swapped colour order
// moves them, by 0.008 to 2 on the photos here).
TEST_F(AttributeRealModel, EachNetworkIsFaceResOnItsDetectorsCanvas) {
  cv::dnn::Net faceres = cv::dnn::readNetFromONNX(CacheDir() + "/onnx/faceres.onnx");
  ASSERT_FALSE(faceres.empty());
  // The order of the names fixes the order of outs in read: 0 is the age distribution, 1 the
  // gender value, 2 the features.
  const std::vector<cv::String> names = {"age_pred/Softmax", "gender_pred/Sigmoid",
                                         "global_pooling/Mean"};
  // FaceRes's age, P(male), P(age < 18) and features of a BGR crop; swapped reads it as RGB.
  struct Reading {
    float age = 0, male = 0, minor = 0;
    std::vector<float> features;
  };
  auto read = [&](const cv::Mat& crop, bool swapped) {
    // Bilinear from output pixel (x, y) to input (x, y) * n / 224, clamped at the last row and
    // column, as the networks' own upsampling samples.
    const int n = crop.rows;
    // The step is n / 224 with no half-pixel shift: 0.5 for a 112 crop, about 0.652 for 146 and
    // 1.143 for 256. A resize that aligns pixel centres would sample other positions and shift the
    // outputs being compared.
    const float step = float(n) / 224.0f;
    const int dims[4] = {1, 3, 224, 224};
    cv::Mat blob(4, dims, CV_32F);
    float* planes = blob.ptr<float>();
    for (int y = 0; y < 224; ++y) {
      const float fy = float(y) * step;
      // The clamp matters at the far edge. For n = 112 and y = 223, fy is 111.5, so y0 is 111 and
      // y1 would be 112; held at 111, the last row is blended with itself.
      const int y0 = std::min(int(fy), n - 1), y1 = std::min(y0 + 1, n - 1);
      const float wy = fy - float(y0);
      for (int x = 0; x < 224; ++x) {
        const float fx = float(x) * step;
        const int x0 = std::min(int(fx), n - 1), x1 = std::min(x0 + 1, n - 1);
        const float wx = fx - float(x0);
        for (int c = 0; c < 3; ++c) {
          const int from = swapped ? c : 2 - c;  // RGB planes from the BGR crop
          auto at = [&](int yy, int xx) { return float(crop.at<cv::Vec3b>(yy, xx)[from]); };
          const float top = at(y0, x0) + wx * (at(y0, x1) - at(y0, x0));
          const float bottom = at(y1, x0) + wx * (at(y1, x1) - at(y1, x0));
          // The blob keeps samples in 0..255, with neither mean nor scale applied, whatever range
          // the compared network takes.
          planes[(c * 224 + y) * 224 + x] = top + wy * (bottom - top);
        }
      }
    }
    faceres.setInput(blob);
    std::vector<cv::Mat> outs;
    faceres.forward(outs, names);
    Reading r;
    const float* bins = outs[0].ptr<float>();
    // The age is the expected value over one-year bins: half the weight on 30 and half on 40 gives
    // 35. The minor probability is the sum of bins 0 to 17, so 18 already counts as adult.
    for (int k = 0; k < 100; ++k) {
      r.age += float(k) * bins[k];
      if (k < 18) r.minor += bins[k];
    }
    r.male = outs[1].ptr<float>()[0];
    // Copied because the reading outlives outs, and the swapped reading runs the same network
    // again.
    r.features.assign(outs[2].ptr<float>(), outs[2].ptr<float>() + 1024);
    return r;
  };
  struct Row {
    Feed feed;
    // Selects the expected output size, which value is compared and how tightly, in the switch
    // below.
    int kind;  // 0 age, 1 age division, 2 gender, 3 features
  };
  const Row rows[] = {{kAge97, 0},     {kAge98, 0},     {kAgeDivide99, 1}, {kGender100, 2},
                      {kGender101, 2}, {kGender102, 2}, {kIdentity113, 3}};
  ASSERT_GT(std::size(rows), 0u);
  for (const char* photo : {"astronaut.png", "messi5.jpg"}) {
    Scene s;
    ASSERT_TRUE(MakeScene(photo, 1.0, 0.0, false, s));
    LVAI::PointMatrix landmarks;
    ASSERT_TRUE(Align(s, landmarks));
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(photo) + " network " + std::to_string(row.feed.file));
      cv::Mat crop;
      // Network 113 also gets the canvas crop here and not Embedding's five-point one. The
      // comparison only needs both networks to see the same pixels.
      const std::vector<float> out =
          RunFeed(row.feed, s.bgr, CanvasTransform(landmarks, row.feed.side), &crop);
      // Both readings start from the crop RunFeed really used, so alignment and warping errors
      // cancel out and the colour order, range and decoding are what is tested.
      const Reading want = read(crop, false), swapped = read(crop, true);
      // got and ref are compared within tolerance. other, the swapped reading, is printed to show
      // how far a wrong colour order would move the value.
      double got = 0, ref = 0, other = 0, tolerance = 0;
      switch (row.kind) {
        case 0:
          ASSERT_EQ(out.size(), 1u);
          got = out[0], ref = want.age, other = swapped.age, tolerance = 0.01;
          break;
        case 1:
          ASSERT_EQ(out.size(), 2u);
          EXPECT_NEAR(out[0] + out[1], 1.0, 1e-4);
          // Index 0 is the probability of being under 18, so it is held against the sum of the
          // first 18 bins.
          got = out[0], ref = want.minor, other = swapped.minor, tolerance = 2e-4;
          break;
        case 2:
          ASSERT_EQ(out.size(), 2u);
          EXPECT_NEAR(out[0], 1.0 - out[1], 1e-6);
          // FaceRes gives a single male probability, so it is compared with index 1. The check
          // above ties index 0 to its complement.
          got = out[1], ref = want.male, other = swapped.male, tolerance = 2e-4;
          break;
        default:
          ASSERT_EQ(out.size(), 1024u);
          // Features are compared by angle, so a constant factor between the two vectors would
          // pass. The target is therefore a cosine of 1.
          got = Cosine(out, want.features), ref = 1.0, other = Cosine(swapped.features, want.features);
          tolerance = 1e-5;
      }
      std::printf("%s network %d: %.6f, FaceRes on the crop %.6f, with red and blue swapped %.6f\n",
                  photo, row.feed.file, got, ref, other);
      EXPECT_NEAR(got, ref, tolerance);
    }
  }
}

// The 130-point layout's rows of a 142-point face: the rows the 130 -> 142 conversion copies.
LVAI::PointMatrix To130(const LVAI::PointMatrix& landmarks) {
  // Indexed by 142-point row, each entry names the 130-point row it was copied from. A value of 7
  // at position 5 sends landmark row 5 to output row 7.
  const std::vector<int32_t>& source = LVAI::GetLandmarkConversions().m_convFace.m_vecSourceIndex;
  // Rows that no entry names stay at (0, 0). Entries outside 0..129 are skipped below, so they
  // cannot write past the matrix.
  LVAI::PointMatrix out = LVAI::PointMatrix::Zero(130, 2);
  for (size_t row = 0; row < source.size() && row < size_t(landmarks.rows()); ++row)
    if (source[row] >= 0 && source[row] < 130) out.row(source[row]) = landmarks.row(Eigen::Index(row));
  return out;
}

// Network 113 on the five key points of the 142 points, and the identity detector on the
// face's 130-point rows: each photo's flip, 0.8 x copy and 10 degree roll score a higher
// cosine against the photo than any two of the three people score against each other.
TEST_F(AttributeRealModel, IdentityOfAPersonOutscoresTwoDifferentPeople) {
  std::unique_ptr<LVAI::FaceIdentityDetector> detector =
      Classifier<LVAI::FaceIdentityDetector>(113, 113);
  ASSERT_NE(detector, nullptr);
  // Both ways share one signature, so the loop below applies the same comparison to the bare
  // network and to the detector.
  const std::function<std::vector<float>(const cv::Mat&, const LVAI::PointMatrix&)> ways[] = {
      [](const cv::Mat& bgr, const LVAI::PointMatrix& landmarks) {
        return Embedding(bgr, landmarks);
      },
      [&](const cv::Mat& bgr, const LVAI::PointMatrix& landmarks) {
        LVAI::FaceInternal face;
        face.landmarks = To130(landmarks);
        // The record is created before the call because the result is read through this pointer
        // straight afterwards.
        face.identity = std::make_shared<LVAI::IdentityRecord>();
        detector->detectFace(ToImage(bgr), face, m_options);
        // An embedding not marked valid becomes an empty vector, which fails the size assertion in
        // the loop.
        if (face.identity->embeddingValid != 1) return std::vector<float>();
        return std::vector<float>(face.identity->embedding.data(),
                                  face.identity->embedding.data() + face.identity->embedding.size());
      }};
  const char* wayNames[] = {"network 113", "FaceIdentityDetector"};
  struct Variant {
    const char* name;
    double scale, roll;
    bool mirror;
  };
  const Variant variants[] = {{"flip", 1.0, 0.0, true}, {"0.8x", 0.8, 0.0, false},
                              {"roll 10", 1.0, 10.0, false}};
  for (int way = 0; way < 2; ++way) {
    SCOPED_TRACE(wayNames[way]);
    std::map<std::string, std::vector<float>> plain;
    std::map<std::string, double> worstSame;
    for (const PhotoCase& c : kPhotos) {
      SCOPED_TRACE(c.photo);
      Scene s;
      ASSERT_TRUE(MakeScene(c.photo, 1.0, 0.0, false, s));
      LVAI::PointMatrix landmarks;
      ASSERT_TRUE(Align(s, landmarks));
      plain[c.photo] = ways[way](s.bgr, landmarks);
      ASSERT_EQ(plain[c.photo].size(), 1024u);
      // 1 is the highest possible cosine, so the first variant replaces it and later ones can only
      // lower it.
      worstSame[c.photo] = 1.0;
      for (const Variant& v : variants) {
        Scene vs;
        ASSERT_TRUE(MakeScene(c.photo, v.scale, v.roll, v.mirror, vs));
        LVAI::PointMatrix vl;
        // The points are found again on the changed picture and not carried over from the
        // original, so the score includes the alignmentor's own scatter.
        ASSERT_TRUE(Align(vs, vl));
        const std::vector<float> e = ways[way](vs.bgr, vl);
        ASSERT_EQ(e.size(), 1024u);
        const double cos = Cosine(plain[c.photo], e);
        std::printf("%s: %s vs its %s: cosine %.4f\n", wayNames[way], c.photo, v.name, cos);
        worstSame[c.photo] = std::min(worstSame[c.photo], cos);
      }
    }
    // -1 is the lowest possible cosine, so the first pair of people sets the value.
    double bestOther = -1.0;
    // Comparing names with a < b visits each pair once and skips a photo against itself: three
    // photos give three pairs.
    for (const auto& [a, ea] : plain)
      for (const auto& [b, eb] : plain)
        if (a < b) {
          const double cos = Cosine(ea, eb);
          std::printf("%s: %s vs %s: cosine %.4f\n", wayNames[way], a.c_str(), b.c_str(), cos);
          bestOther = std::max(bestOther, cos);
        }
    // There is no fixed threshold: the worst match of each person with their own variants must
    // beat the best match between two people.
    for (const auto& [photo, cos] : worstSame) EXPECT_GT(cos, bestOther) << photo;
  }
}

// The classifiers themselves, each on its own crop of the face, store what the networks read.
TEST_F(AttributeRealModel, ClassifiersStoreAgeAgeDivisionAndGender) {
  struct Gender {
    const char* name;
    int file;
    std::function<std::unique_ptr<LVAI::Detector>()> make;
  };
  // The entries hold factories, so a classifier is built, with its own registry for id 101, only
  // when make is called below.
  const std::vector<Gender> genders = {
      {"GenderDetector", 100, [&] { return Classifier<LVAI::GenderDetector>(101, 100); }},
      {"GenderDetectorV2", 101, [&] { return Classifier<LVAI::GenderDetectorV2>(101, 101); }},
      {"GenderDetectorLite", 102, [&] { return Classifier<LVAI::GenderDetectorLite>(101, 102); }},
  };
  std::unique_ptr<LVAI::Detector> age97 = Classifier<LVAI::AgeDetector>(97, 97);
  std::unique_ptr<LVAI::Detector> age98 = Classifier<LVAI::AgeDetectorXLarge>(98, 98);
  std::unique_ptr<LVAI::Detector> divide = Classifier<LVAI::AgeDivideDetector>(99, 99);
  ASSERT_TRUE(age97 && age98 && divide);
  std::vector<std::unique_ptr<LVAI::Detector>> gender;
  for (const Gender& g : genders) {
    gender.push_back(g.make());
    ASSERT_NE(gender.back(), nullptr) << g.name;
  }
  for (const PhotoCase& c : kPhotos) {
    SCOPED_TRACE(c.photo);
    Scene s;
    ASSERT_TRUE(MakeScene(c.photo, 1.0, 0.0, false, s));
    LVAI::PointMatrix landmarks;
    ASSERT_TRUE(Align(s, landmarks));
    const LVAI::Image image = ToImage(s.bgr);
    // Each detector gets a new face. With a shared one, the count checks could be satisfied by a
    // key that an earlier detector had stored.
    auto freshFace = [&] {
      LVAI::FaceInternal face;
      face.faceBox() = {float(s.ref.box.x), float(s.ref.box.y), float(s.ref.box.width),
                        float(s.ref.box.height)};
      face.landmarks = landmarks;
      return face;
    };
    for (LVAI::Detector* d : {age97.get(), age98.get()}) {
      LVAI::FaceInternal face = freshFace();
      d->detectFace(image, face, m_options);
      ASSERT_EQ(face.attributes.count(0), 1u) << d->name();
      const float age = face.attributes.at(0);
      std::printf("%s: %s age %.0f\n", c.photo, d->name().c_str(), age);
      EXPECT_GE(age, c.ageLow) << d->name();
      EXPECT_LE(age, c.ageHigh) << d->name();
      // The detector stores whole years, unlike the raw network output, which may have a fraction.
      EXPECT_EQ(age, std::trunc(age)) << d->name();
    }
    {
      LVAI::FaceInternal face = freshFace();
      divide->detectFace(image, face, m_options);
      ASSERT_EQ(face.attributes.count(1), 1u);
      ASSERT_EQ(face.attributes.count(2), 1u);
      std::printf("%s: age division (%.3f, %.3f)\n", c.photo, face.attributes.at(1),
                  face.attributes.at(2));
      // Key 1 holds the under-18 probability and key 2 the adult one, in the order of network 99's
      // outputs.
      EXPECT_GT(face.attributes.at(2), face.attributes.at(1)) << "an adult";
    }
    for (size_t k = 0; k < gender.size(); ++k) {
      LVAI::FaceInternal face = freshFace();
      gender[k]->detectFace(image, face, m_options);
      ASSERT_EQ(face.attributes.count(3), 1u) << genders[k].name;
      ASSERT_EQ(face.attributes.count(4), 1u) << genders[k].name;
      // The keys run opposite to the network's outputs: male is output 1 but key 3, female is
      // output 0 but key 4.
      const float male = face.attributes.at(3), female = face.attributes.at(4);
      std::printf("%s: %s key 4 (female) %.3f, key 3 (male) %.3f\n", c.photo, genders[k].name,
                  female, male);
      EXPECT_NEAR(male + female, 1.0f, 1e-5f) << genders[k].name;
      if (c.male >= 0) {
        EXPECT_EQ(male > female, c.male == 1) << genders[k].name;
      }
    }
  }
}

// Sequence S1 tracked with voting on (threshold 2, interval 5): the face is classified at
// track counts 0, 5, 10, ...; gender settles on its second classification, the age once
// three agree, by the fifth classification at the latest, and neither moves afterwards.
TEST_F(AttributeRealModel, VotesSettleOnSequenceS1AndStaySettled) {
  m_options.trackingMode = true;
  m_options.attributeVoting = true;
  m_options.attributeVoteThreshold = 2;
  m_options.attributeInterval = 5;
  std::unique_ptr<LVAI::Detector> age = Classifier<LVAI::AgeDetector>(97, 97);
  std::unique_ptr<LVAI::Detector> gender = Classifier<LVAI::GenderDetector>(101, 100);
  ASSERT_TRUE(age && gender);
  const Lucernova::TestData::FaceSequence sequence(Lucernova::TestData::SequenceKind::S1,
                                                   LV_SAMPLE_DIR, LV_TESTDATA_REF_DIR);
  Reference ref;
  ASSERT_TRUE(LoadReference("grace_hopper_512x512", ref));
  // The reference box belongs to the still photo. Its centre and size are carried into each frame
  // below.
  const cv::Point2d centre(ref.box.x + ref.box.width / 2, ref.box.y + ref.box.height / 2);
  LVAI::FaceInternal face;
  int ageSettled = -1, genderSettled = -1;
  // NaN fails any comparison, so an age that never settles also fails the final check on
  // settledAge.
  float settledAge = NAN, settled4 = NAN, settled3 = NAN;
  constexpr int kFrames = 25;  // track counts 0 .. 24: five classifications
  for (int i = 0; i < kFrames; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const Lucernova::TestData::SequenceFace f = sequence.Truth(i).faces.at(0);
    const cv::Matx23d& t = f.toFrame;
    // Applies the 2 x 3 photo-to-frame matrix to the box centre.
    const cv::Point2d c(t(0, 0) * centre.x + t(0, 1) * centre.y + t(0, 2),
                        t(1, 0) * centre.x + t(1, 1) * centre.y + t(1, 2));
    // The box stays upright and is scaled about its centre, while the roll is passed on its own. A
    // width of 100 at scale 0.8 with the centre at x = 200 gives x from 160 to 240.
    const double w = ref.box.width * f.scale, h = ref.box.height * f.scale;
    const cv::Rect2d box(c.x - w / 2, c.y - h / 2, w, h);
    const LVAI::Image image = ToImage(sequence.Frame(i));
    // Only the landmarks are replaced per frame. The face object lives through the whole loop
    // because it carries the votes and the settled flags.
    ASSERT_TRUE(AlignFrom(image, box, float(f.rollDegrees * kPi / 180.0), face.landmarks));
    face.faceBox() = {float(box.x), float(box.y), float(box.width), float(box.height)};
    // Set before the detectors run, since the classification interval is counted on it.
    face.trackFrameCount = i;
    age->detectFace(image, face, m_options);
    gender->detectFace(image, face, m_options);
    // The settled branch comes first, so the settling frame records the value and later frames
    // compare with it exactly. The done flags are keyed by model id (97, 101), the values by
    // attribute key.
    if (ageSettled >= 0) {
      EXPECT_TRUE(face.attributeDone[97]);
      EXPECT_EQ(face.attributes.at(0), settledAge);
    } else if (face.attributeDone[97]) {
      ageSettled = i;
      settledAge = face.attributes.at(0);
    }
    if (genderSettled >= 0) {
      EXPECT_TRUE(face.attributeDone[101]);
      EXPECT_EQ(face.attributes.at(4), settled4);
      EXPECT_EQ(face.attributes.at(3), settled3);
    } else if (face.attributeDone[101]) {
      genderSettled = i;
      settled4 = face.attributes.at(4);
      settled3 = face.attributes.at(3);
    }
  }
  std::printf("S1: the age settles at track count %d on %.0f (%d classifications), the gender at "
              "%d on (%.3f, %.3f) (%d classifications)\n",
              ageSettled, settledAge, face.attributeVotes[97], genderSettled, settled4, settled3,
              face.attributeVotes[101]);
  // Classifications fall on counts 0, 5, 10, 15 and 20, so the second one is at 5, the third at 10
  // and the fifth at 20. An age that never settled would still be -1 and fail the lower bound.
  EXPECT_EQ(genderSettled, 5);
  EXPECT_GE(ageSettled, 10) << "three ages must agree";
  EXPECT_LE(ageSettled, 20);
  EXPECT_GE(settledAge, 55.0f);
  // Still 2 after 25 frames, so no vote was added once the gender had settled.
  EXPECT_EQ(face.attributeVotes[101], 2);
}

}  // namespace

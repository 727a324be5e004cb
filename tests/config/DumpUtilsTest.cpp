#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "FaceDumpFixtures.h"
#include "Lucernova/FaceFeatures.h"
#include "Lucernova/FaceScheduleConfig.h"
#include "Lucernova/IVector.h"
#include "Lucernova/Image.h"
#include "config/DumpUtils.h"
#include "core/RecordTestHooks.h"
#include "support/LogCapture.h"

namespace {

using Lucernova::FaceFeatures;
using Lucernova::Image;
using lvtest::ReadFileBytes;

// Fills every byte of the image's planes (whole rows of stride bytes, padding included)
// with a running pattern, so a dump can be compared with memory.
void FillPattern(Image& image, const std::vector<int>& rows) {
  unsigned char* planes[3] = {image.plane0, image.plane1, image.plane2};
  const int strides[3] = {image.stride0, image.stride1, image.stride2};
  int value = 1;
  for (size_t k = 0; k < rows.size(); ++k) {
    for (int i = 0; i < rows[k] * strides[k]; ++i)
      planes[k][i] = static_cast<unsigned char>(value++);
  }
}

std::string PlaneBytes(const Image& image, int plane, int64_t bytes) {
  const unsigned char* planes[3] = {image.plane0, image.plane1, image.plane2};
  return std::string(reinterpret_cast<const char*>(planes[plane]), static_cast<size_t>(bytes));
}

struct RawCase {
  Image::ImageFormat format;
  int width;
  int height;
  int strides[3];
  const char* extension;
  // Bytes written from each plane.
  std::vector<int64_t> bytes;
};

TEST(DumpUtilsTest, RawPlanesAreWrittenWithTheirStridesAndWholeChromaRows) {
  // An odd height keeps its last chroma row whole: (height + 1) / 2 rows of stride bytes.
  const RawCase cases[] = {
      {Image::kImageFormat_NV21, 4, 3, {4, 4, 0}, ".nv21", {12, 8}},
      {Image::kImageFormat_NV21, 6, 5, {8, 10, 0}, ".nv21", {40, 30}},
      {Image::kImageFormat_NV12, 4, 4, {6, 8, 0}, ".nv12", {24, 16}},
      {Image::kImageFormat_I420, 8, 5, {8, 4, 4}, ".i420", {40, 12, 12}},
      {Image::kImageFormat_I420, 3, 1, {4, 2, 6}, ".i420", {4, 2, 6}},
      {Image::kImageFormat_YV12, 4, 3, {4, 2, 2}, ".yv12", {12, 4, 4}},
      {Image::kImageFormat_I422, 4, 3, {4, 2, 2}, ".i422", {12, 6, 6}},
      {Image::kImageFormat_GRAY, 3, 2, {5, 0, 0}, ".gray", {10}},
      {Image::kImageFormat_RGBA, 2, 2, {12, 0, 0}, ".rgba", {24}},
      {Image::kImageFormat_BGRA, 2, 2, {8, 0, 0}, ".bgra", {16}},
      {Image::kImageFormat_BGR, 2, 3, {8, 0, 0}, ".bgr", {24}},
      {Image::kImageFormat_RGB, 2, 3, {6, 0, 0}, ".rgb", {18}},
      {Image::kImageFormat_YUY2, 2, 2, {4, 0, 0}, ".yuy2", {8}},
  };
  lvtest::TempDir dir;
  for (const RawCase& c : cases) {
    SCOPED_TRACE(c.extension);
    Image image(c.width, c.height, c.format, 1, c.strides[0], c.strides[1], c.strides[2]);
    ASSERT_NE(image.plane0, nullptr);
    // Chroma planes of 4:2:0 images hold (height + 1) / 2 rows; fill what they hold.
    const bool halfRows = c.bytes.size() > 1 && c.format != Image::kImageFormat_I422;
    std::vector<int> rows = {c.height};
    for (size_t k = 1; k < c.bytes.size(); ++k)
      rows.push_back(halfRows ? (c.height + 1) / 2 : c.height);
    FillPattern(image, rows);

    const std::string base = dir / "frame";
    LVCore::dumpBinary(&image, base.c_str());
    std::string expected;
    for (size_t k = 0; k < c.bytes.size(); ++k)
      expected += PlaneBytes(image, static_cast<int>(k), c.bytes[k]);
    EXPECT_EQ(ReadFileBytes(base + c.extension), expected);
    std::filesystem::remove(base + c.extension);
  }
}

TEST(DumpUtilsTest, RawDumpOfAGrayImageWithoutPixelsIsAnEmptyFile) {
  lvtest::TempDir dir;
  std::vector<unsigned char> pixels(4);
  Image image = Image::create_gray(2, 2, pixels.data());
  image.plane0 = nullptr;
  const std::string base = dir / "frame";
  LVCore::dumpBinary(&image, base.c_str());
  ASSERT_TRUE(std::filesystem::exists(base + ".gray"));
  EXPECT_EQ(std::filesystem::file_size(base + ".gray"), 0u);
}

TEST(DumpUtilsTest, RawDumpOfOtherFormatsWritesNothingAndLogsTheFormat) {
  lvtest::TempDir dir;
  const Image::ImageFormat formats[] = {Image::kImageFormat_P010, Image::kImageFormat_RGB10A2,
                                        Image::kImageFormat_BGR10A2};
  for (Image::ImageFormat format : formats) {
    Image image(4, 2, format, 1);
    lvtest::LogCapture log;
    LVCore::dumpBinary(&image, (dir / "frame").c_str());
    const std::vector<lvtest::LogEntry> entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].priority, 6);
    EXPECT_EQ(entries[0].tag, "LucernovaSDK");
    const std::string& text = entries[0].text;
    EXPECT_EQ(text.rfind("[dumpBinary][", 0), 0u) << text;
    EXPECT_NE(text.find("] unsupported: format = " + std::to_string(format)), std::string::npos)
        << text;
  }
  EXPECT_TRUE(lvtest::FileNames(dir.Path()).empty());

  // Null arguments do nothing.
  Image gray(2, 2, Image::kImageFormat_GRAY, 1);
  LVCore::dumpBinary(nullptr, (dir / "frame").c_str());
  LVCore::dumpBinary(&gray, nullptr);
  EXPECT_TRUE(lvtest::FileNames(dir.Path()).empty());
}

TEST(DumpUtilsTest, ImageFileIsBgrWithThreeChannels) {
  lvtest::TempDir dir;
  // A BGR image with padded rows is written as it is.
  Image bgr(3, 2, Image::kImageFormat_BGR, 1, 12, 0, 0);
  for (int i = 0; i < 2 * 12; ++i) bgr.plane0[i] = static_cast<unsigned char>(10 * i);
  LVCore::dumpImage(&bgr, (dir / "bgr.png").c_str());
  const cv::Mat read = cv::imread(dir / "bgr.png", cv::IMREAD_UNCHANGED);
  ASSERT_EQ(read.type(), CV_8UC3);
  ASSERT_EQ(read.rows, 2);
  ASSERT_EQ(read.cols, 3);
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(0, std::memcmp(read.ptr(y), bgr.plane0 + y * 12, 9)) << y;
  }

  // An RGBA image is converted first: red stays red in the BGR file.
  Image rgba(2, 2, Image::kImageFormat_RGBA, 1);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) {
      unsigned char* p = rgba.plane0 + y * rgba.stride0 + 4 * x;
      p[0] = 200;
      p[1] = 20;
      p[2] = 10;
      p[3] = 255;
    }
  }
  LVCore::dumpImage(&rgba, (dir / "rgba.png").c_str());
  const cv::Mat converted = cv::imread(dir / "rgba.png", cv::IMREAD_UNCHANGED);
  ASSERT_EQ(converted.type(), CV_8UC3);
  EXPECT_EQ(converted.at<cv::Vec3b>(1, 1), cv::Vec3b(10, 20, 200));

  // An extension without an encoder and an empty image leave no file and do not throw.
  LVCore::dumpImage(&bgr, (dir / "bgr.unknown").c_str());
  Image empty;
  LVCore::dumpImage(&empty, (dir / "empty.png").c_str());
  EXPECT_FALSE(std::filesystem::exists(dir / "bgr.unknown"));
  EXPECT_FALSE(std::filesystem::exists(dir / "empty.png"));
}

FaceFeatures TwoFaces() {
  FaceFeatures faces;
  faces.setFaceCount(2);
  Lucernova::Rect_<float> first(10.5f, 20.25f, 30.0f, 40.0f);
  Lucernova::Rect_<float> second(1.0f, 2.0f, 3.0f, 4.0f);
  faces.setFaceBox(0, first);
  faces.setFaceBox(1, second);
  faces.setRollRadian(0, 0.5f);
  faces.setRollRadian(1, -0.25f);
  faces.setDetectionShape(64, 48, 6);
  return faces;
}

TEST(DumpUtilsTest, BinaryFaceBoxesAreTheCountAndFiveFloatsPerFace) {
  lvtest::TempDir dir;
  FaceFeatures faces = TwoFaces();
  LVCore::dumpFaceBox(&faces, (dir / "boxes").c_str());
  const std::string bytes = ReadFileBytes(dir / "boxes");
  ASSERT_EQ(bytes.size(), 48u);
  uint64_t count = 0;
  std::memcpy(&count, bytes.data(), 8);
  EXPECT_EQ(count, 2u);
  float values[10] = {};
  std::memcpy(values, bytes.data() + 8, 40);
  const float expected[10] = {10.5f, 20.25f, 30.0f, 40.0f, 0.5f, 1.0f, 2.0f, 3.0f, 4.0f, -0.25f};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(values[k], expected[k]) << k;

  FaceFeatures none;
  LVCore::dumpFaceBox(&none, (dir / "none").c_str());
  EXPECT_EQ(ReadFileBytes(dir / "none"), std::string(8, '\0'));
}

TEST(DumpUtilsTest, TextFaceBoxesCarryTheShapeOrientationAndTheMaskPlacement) {
  lvtest::TempDir dir;
  FaceFeatures none;
  LVCore::dumpFaceBoxText(&none, (dir / "none.txt").c_str());
  EXPECT_EQ(ReadFileBytes(dir / "none.txt"), "0\n");

  FaceFeatures faces = TwoFaces();
  lvtest::SetSolidMouthMask(faces, 1, 4, 3, 255, 7.0f, 9.0f);
  LVCore::dumpFaceBoxText(&faces, (dir / "faces.txt").c_str());
  EXPECT_EQ(ReadFileBytes(dir / "faces.txt"),
            "2\n"
            "10.500000, 20.250000, 30.000000, 40.000000, 0.500000, orientation: 6\n"
            "1.000000, 2.000000, 3.000000, 4.000000, -0.250000, orientation: 6\n"
            "matrix 1.000000, 0.000000, 7.000000, 0.000000, 1.000000, 9.000000\n");
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(DumpUtilsTest, ConfigTextFollowsTheFacesWithTwentySixConfigurationLines) {
  lvtest::TempDir dir;
  FaceFeatures none;
  Lucernova::FaceScheduleConfig config;
  config.setResourcePath("/res").setMaxFaceCount(3).setFaceRollType(Lucernova::FACE_ROLL_TYPE_2,
                                                                    true);
  Lucernova::IVector<int> strategy;
  strategy.push_back(4);
  config.setMouthMaskStrategy(strategy).setEnableAge(true).setFaceConfidenceKillThreshold(0.25f);
  LVCore::dumpFaceBoxConfigText(&none, 3, config, (dir / "cfg.txt").c_str());
  const std::vector<std::string> lines = Lines(ReadFileBytes(dir / "cfg.txt"));
  const std::vector<std::string> expected = {
      "0",
      "",
      "FaceScheduleConfig:",
      " resourcePath_ : /res",
      " enableInnerFD_ : 0",
      " maxFaceCount_ : 3",
      " minFaceRatio_ : 0.050000",
      " facedetection_interval_frames_ : 7",
      " facedetection_interval_frames_speedup_ratio_ : 1.500000",
      " faceRollType : 2",
      " faceRollAsync : 1",
      " faceboxAdjustType_ : 0",
      " enableMouthMask_ : 0",
      " enableMouthRobost_ : 0",
      " enableEyeRobost_ : 0",
      " enableForehead_ : 0",
      " enableFaceParsing_ : 0",
      " faceLandmarkType_ : 0",
      " numThread_ : 0",
      " modeThread_ : 0",
      " enableStandaloneThread_ : 0",
      " enableFaceLandmarkTypeStrategy_ : 0",
      " enableMouthMaskStrategy_ : 1",
      " enableEyeRobostStrategy_ : 0",
      " faceConfidenceKillThreshold_ : 0.250000",
      " enableGender_ : 0",
      " enableAgeDivide_ : 0",
      " enableAge_ : 1",
      " enableFace3D_ : 0",
  };
  EXPECT_EQ(lines, expected);

  // The given orientation goes on every face line.
  FaceFeatures faces = TwoFaces();
  LVCore::dumpFaceBoxConfigText(&faces, 8, config, (dir / "faces.txt").c_str());
  const std::vector<std::string> faceLines = Lines(ReadFileBytes(dir / "faces.txt"));
  ASSERT_EQ(faceLines.size(), 3u + 2u + 26u);
  EXPECT_EQ(faceLines[1], "10.500000, 20.250000, 30.000000, 40.000000, 0.500000, orientation: 8");
  EXPECT_EQ(faceLines[3], "");
}

TEST(DumpUtilsTest, ConfigWithoutARecordPrintsZeros) {
  lvtest::TempDir dir;
  LVCore::FailNextRecordAllocations(1);
  Lucernova::FaceScheduleConfig config;
  LVCore::FailNextRecordAllocations(0);
  FaceFeatures none;
  LVCore::dumpFaceBoxConfigText(&none, 1, config, (dir / "cfg.txt").c_str());
  const std::vector<std::string> lines = Lines(ReadFileBytes(dir / "cfg.txt"));
  ASSERT_EQ(lines.size(), 3u + 26u);
  EXPECT_EQ(lines[3], " resourcePath_ : ");
  for (size_t k = 4; k < lines.size(); ++k) {
    const std::string value = lines[k].substr(lines[k].find(" : ") + 3);
    EXPECT_TRUE(value == "0" || value == "0.000000") << lines[k];
  }
}

cv::Mat ReadGray(const std::string& path) { return cv::imread(path, cv::IMREAD_UNCHANGED); }

TEST(DumpUtilsTest, MouthMasksOfAllFacesShareTheOneFileByMaximum) {
  lvtest::TempDir dir;
  FaceFeatures faces;
  faces.setFaceCount(3);
  faces.setDetectionShape(40, 30, 1);
  lvtest::SetSolidMouthMask(faces, 0, 10, 6, 100, 2.0f, 3.0f);
  // Face 1 has no mask; face 2 overlaps face 0 on columns 8..11.
  lvtest::SetSolidMouthMask(faces, 2, 10, 6, 200, 8.0f, 3.0f);
  LVCore::dumpMouthMask(&faces, (dir / "mouth.png").c_str());
  const cv::Mat mask = ReadGray(dir / "mouth.png");
  ASSERT_EQ(mask.type(), CV_8UC1);
  ASSERT_EQ(mask.size(), cv::Size(40, 30));
  EXPECT_EQ(mask.at<uint8_t>(5, 4), 100);   // face 0 alone
  EXPECT_EQ(mask.at<uint8_t>(5, 10), 200);  // both: the larger value
  EXPECT_EQ(mask.at<uint8_t>(5, 15), 200);  // face 2 alone
  EXPECT_EQ(mask.at<uint8_t>(20, 20), 0);

  FaceFeatures bare;
  bare.setFaceCount(2);
  bare.setDetectionShape(40, 30, 1);
  LVCore::dumpMouthMask(&bare, (dir / "bare.png").c_str());
  EXPECT_FALSE(std::filesystem::exists(dir / "bare.png"));
}

TEST(DumpUtilsTest, LipMasksOfAllFacesShareTheOneFile) {
  lvtest::TempDir dir;
  FaceFeatures faces;
  faces.setFaceCount(2);
  lvtest::SetMouthLandmarks(faces, 0, 60, 60, 50, 20);
  lvtest::SetMouthLandmarks(faces, 1, 180, 180, 50, 20);
  faces.setDetectionShape(240, 240, 1);
  LVCore::dumpLipsMask(&faces, (dir / "lips.png").c_str());
  const cv::Mat mask = ReadGray(dir / "lips.png");
  ASSERT_EQ(mask.type(), CV_8UC1);
  ASSERT_EQ(mask.size(), cv::Size(240, 240));
  // Each mouth's upper lip, a few pixels above its centre, is covered; between them nothing.
  EXPECT_GT(mask.at<uint8_t>(55, 60), 128);
  EXPECT_GT(mask.at<uint8_t>(175, 180), 128);
  EXPECT_EQ(mask.at<uint8_t>(120, 120), 0);

  FaceFeatures none;
  none.setDetectionShape(240, 240, 1);
  LVCore::dumpLipsMask(&none, (dir / "none.png").c_str());
  EXPECT_FALSE(std::filesystem::exists(dir / "none.png"));
}

}  // namespace

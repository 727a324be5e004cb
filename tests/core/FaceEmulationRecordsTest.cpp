/*
 * Checks the ready-made face records that builtinEmulationRecord returns for two frame sizes. Each
 * record goes through a temporary file into FaceFeatures::deserialize, and the loaded face is
 * compared with the record's trailer, the frame size and a reference shape compiled into the test.
 * Four other sizes must give no record. The last test runs the generator script and compares its
 * output with the committed include file, so a change to the script or its inputs that alters the
 * output needs a new committed file.
 */
#include "core/FaceEmulationRecords.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "Lucernova/FaceFeatures.h"
#include "core/FaceFeaturesImpl.h"

namespace {

using Lucernova::FaceFeatures;
using LVCore::FaceFeaturesImpl;

// The shape the records are made from, read here on its own.
constexpr float kShape[142 * 2] = {
#include "face/geometry/ReferenceFaceShape.inc"
};

std::string ReadAll(const std::string& path) {
  // A file that cannot be opened reads as an empty string, so callers have to check for that
  // themselves.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int32_t I32At(const unsigned char* p) {
  int32_t v = 0;
  // Copied byte by byte because the trailer's integers start at odd offsets such as 5, where a
  // direct int32_t read could be misaligned.
  std::memcpy(&v, p, 4);
  return v;
}

TEST(FaceEmulationRecordsTest, EachRecordReadsBackAsOneFaceCentredInItsFrame) {
  struct Case {
    int width;
    int height;
  };
  const Case cases[] = {{3280, 2464}, {1440, 1080}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const LVCore::EmulationRecord record = LVCore::builtinEmulationRecord(c.width, c.height);
    ASSERT_NE(record.data, nullptr);
    // Keeps the subtraction below inside the record and makes sure something stands before the
    // trailer.
    ASSERT_GT(record.size, 17u);
    // The last 17 bytes: threshold 0.5, gate 0, orientation 1, width, height.
    const unsigned char* trailer = record.data + record.size - 17;
    // The fields are packed without padding: 4 bytes, 1 byte and three times 4 bytes make 17,
    // hence the offsets 0, 4, 5, 9 and 13.
    float threshold = 0.0f;
    std::memcpy(&threshold, trailer, 4);
    EXPECT_EQ(threshold, 0.5f);
    EXPECT_EQ(trailer[4], 0);
    EXPECT_EQ(I32At(trailer + 5), 1);
    EXPECT_EQ(I32At(trailer + 9), c.width);
    EXPECT_EQ(I32At(trailer + 13), c.height);

    // The process id keeps parallel runs from writing to the same file.
    const std::string path = ::testing::TempDir() + "lv_emulation_" +
                             std::to_string(c.width) + "_" + std::to_string(getpid()) + ".face";
    {
      // The inner scope closes the stream, so all bytes are in the file before it is read back.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(record.data),
                static_cast<std::streamsize>(record.size));
    }
    FaceFeatures features;
    // Starts with a wrong count, so the 1 expected below can only come from the record.
    features.setFaceCount(3);
    ASSERT_EQ(features.deserialize(path.c_str()), 0);
    std::remove(path.c_str());
    ASSERT_EQ(features.getFaceCount(), 1u);
    int w = 0, h = 0, o = 0;
    features.getDetectionShape(w, h, o);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(o, 1);
    const FaceFeaturesImpl& impl = *FaceFeaturesImpl::Of(features);
    EXPECT_EQ(impl.m_fConfidenceThreshold, 0.5f);
    EXPECT_FALSE(impl.m_bConfidenceGate);
    ASSERT_EQ(impl.m_pUpright->faces.size(), 1u);

    const LVAI::FaceInternal& face = impl.m_pInternal->faces[0];
    EXPECT_GE(face.confidence, 0.5f);
    ASSERT_EQ(face.landmarks.rows(), 142);
    EXPECT_EQ(face.visibility.size(), 142);
    EXPECT_EQ(impl.m_pUpright->faces[0].landmarks, face.landmarks);
    // A scaled and moved copy of the shape: one scale for x and y.
    const float scale = (face.landmarks(1, 0) - face.landmarks(0, 0)) / (kShape[2] - kShape[0]);
    // The face is sized by the shorter side: 0.35 * 2464 is about 862, and 0.35 * 1080 is 378.
    EXPECT_NEAR(scale, 0.35f * static_cast<float>(std::min(c.width, c.height)), 0.01f * scale);
    for (int k = 0; k < 142; ++k) {
      // Distances from point 0 cancel the shift, leaving only the scale to compare. The shape
      // stores x and y in turn, so point k sits at 2 * k and 2 * k + 1.
      EXPECT_NEAR(face.landmarks(k, 0) - face.landmarks(0, 0),
                  scale * (kShape[2 * k] - kShape[0]), 0.05f) << k;
      EXPECT_NEAR(face.landmarks(k, 1) - face.landmarks(0, 1),
                  scale * (kShape[2 * k + 1] - kShape[1]), 0.05f) << k;
    }
    const Lucernova::Rect_<float> box = features.getFaceBox(0);
    // For 3280 x 2464 the box centre must lie within one pixel of (1640, 1232).
    EXPECT_NEAR(box.x + box.width / 2.0f, c.width / 2.0f, 1.0f);
    EXPECT_NEAR(box.y + box.height / 2.0f, c.height / 2.0f, 1.0f);
    EXPECT_GT(box.x, 0.0f);
    EXPECT_LT(box.x + box.width, static_cast<float>(c.width));
    const Lucernova::IVector<Lucernova::IPoint_<float>>* exported = features.getFaceLandmark2D(0);
    ASSERT_NE(exported, nullptr);
    EXPECT_EQ(exported->size(), 142u);
  }
}

// Sizes must match exactly: 2464 x 3280 is a known size with its sides swapped and still has no
// record.
TEST(FaceEmulationRecordsTest, OtherFrameSizesHaveNoRecord) {
  for (const auto& size : {std::make_pair(1280, 720), std::make_pair(2464, 3280),
                           std::make_pair(0, 0), std::make_pair(-1440, 1080)}) {
    const LVCore::EmulationRecord record = LVCore::builtinEmulationRecord(size.first, size.second);
    EXPECT_EQ(record.data, nullptr);
    EXPECT_EQ(record.size, 0u);
  }
}

TEST(FaceEmulationRecordsTest, CommittedRecordsAreWhatTheScriptWrites) {
  const std::string out = ::testing::TempDir() + "lv_face_emulation_records_" +
                          std::to_string(getpid()) + ".inc";
  // A file left by an earlier run must not pass for the script's output.
  std::remove(out.c_str());
  const std::string command = std::string("'") + LV_CORE_PYTHON + "' '" LV_SOURCE_DIR
                              "/tools/gen_face_emulation_records.py' '" + out + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string written = ReadAll(out);
  const std::string committed =
      ReadAll(std::string(LV_SOURCE_DIR) + "/core/FaceEmulationRecords.inc");
  // Two unreadable files would both read as empty and compare equal.
  ASSERT_FALSE(committed.empty());
  // Compared as a bool so that a mismatch does not print both files in full.
  EXPECT_TRUE(written == committed) << "run tools/gen_face_emulation_records.py again";
  std::remove(out.c_str());
}

}  // namespace

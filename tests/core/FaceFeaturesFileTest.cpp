/*
 * Checks how a FaceFeatures record is written to a binary file and read back. FileBuilder, AddFace
 * and OneFaceFile spell out the expected bytes by hand, so a mistake made the same way in writer
 * and reader still shows up as a byte difference. Fill sets up a two-face record that the
 * round-trip and damaged-file tests share. The damaged-file test feeds crafted, random and
 * truncated files to deserialize and compares Snapshot bytes from before and after, so that a
 * rejected read is shown to change nothing. Each test works in its own TempDir.
 */
#include <android/log.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Lucernova/FaceFeatures.h"
#include "core/FaceFeaturesImpl.h"
#include "support/LogCapture.h"

namespace fs = std::filesystem;
using Lucernova::FaceFeatures;
using Lucernova::Image;
using Lucernova::Rect_;
using LVCore::FaceFeaturesImpl;

namespace {

using Bytes = std::vector<unsigned char>;

// Owns one scratch directory, deleted with its contents by the destructor. The tests declare it
// first, so it outlives the records declared after it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "lv-facefile-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the writable buffer of a
    // non-const string, and pattern holds the real name only after the call.
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    m_path = pattern;
  }
  ~TempDir() { fs::remove_all(m_path); }
  std::string File(const std::string& name) const { return (m_path / name).string(); }

 private:
  fs::path m_path;
};

Bytes ReadBytes(const std::string& path) {
  // The iterators read the stream buffer directly, so bytes that look like whitespace are kept. A
  // file that cannot be opened gives an empty vector.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  // Tests write case after case to one path, so old content must go, or a short case would keep
  // the tail of a longer one. The stream is flushed and closed on return, before the caller reads
  // the file.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The file layout written independently of the library: little-endian fields, no padding.
class FileBuilder {
 public:
  FileBuilder& U8(uint8_t v) {
    m_bytes.push_back(v);
    return *this;
  }
  FileBuilder& U32(uint32_t v) {
    // Lowest byte first, whatever the byte order of the host: 0x01020304 gives 04 03 02 01.
    for (int b = 0; b < 4; ++b) m_bytes.push_back(static_cast<unsigned char>(v >> (8 * b)));
    return *this;
  }
  FileBuilder& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
  FileBuilder& F32(float f) {
    uint32_t bits = 0;
    // Copies the bit pattern instead of converting the value, so a NaN keeps its exact bits.
    std::memcpy(&bits, &f, 4);
    return U32(bits);
  }
  FileBuilder& U64(uint64_t v) {
    for (int b = 0; b < 8; ++b) m_bytes.push_back(static_cast<unsigned char>(v >> (8 * b)));
    return *this;
  }
  FileBuilder& Raw(std::size_t n, unsigned char value = 0) {
    m_bytes.insert(m_bytes.end(), n, value);
    return *this;
  }
  // An empty list block: count 0, then the list values 0 and -1.
  FileBuilder& EmptyList() { return U64(0).I32(0).I32(-1); }
  FileBuilder& Trailer(float threshold, uint8_t gate, int32_t orientation, int32_t width,
                       int32_t height) {
    return F32(threshold).U8(gate).I32(orientation).I32(width).I32(height);
  }
  const Bytes& bytes() const { return m_bytes; }

 private:
  Bytes m_bytes;
};

// Knobs of one crafted face block; the defaults give the block of a new face.
struct FaceFields {
  // Counts and payload sizes are set separately, so a block can claim more than it holds: 2 rows
  // and 2 columns with landmarkBytes 0 promise 16 bytes that are not there.
  uint64_t landmarkRows = 0;
  uint64_t landmarkCols = 0;
  std::size_t landmarkBytes = 0;  // float bytes actually written
  uint8_t parsingFlag = 0;
  uint64_t parsingImageCount = 0;
  uint64_t visibilityCount = 0;
  // A new face already owns a 3D record but no parsing record, hence 1 here and 0 for parsingFlag.
  uint8_t face3DFlag = 1;
  uint64_t vertexCount = 0;
  uint64_t attributeCount = 0;
  int32_t maskStride = 0;
  int32_t maskWidth = 0;
  int32_t maskHeight = 0;
  int32_t maskFormat = 0;
  std::size_t maskBytes = 0;
};

// Writes one face block in file order. Only the landmarks and the mouth mask can get payload
// bytes; a non-zero visibility, vertex, attribute or parsing image count announces data that is
// not written. With the defaults the block is 414 bytes long.
void AddFace(FileBuilder& b, const FaceFields& s) {
  b.I32(-1).I32(0).F32(std::numeric_limits<float>::quiet_NaN()).F32(-1.0f);
  b.F32(0).F32(0).F32(0).F32(0);
  b.U64(s.landmarkRows).U64(s.landmarkCols).Raw(s.landmarkBytes);
  for (int k = 0; k < 10; ++k) b.U64(0).U64(0);
  b.U8(s.parsingFlag);
  if (s.parsingFlag == 1) b.I32(0).I32(0).Raw(24).U64(s.parsingImageCount);
  b.U64(1).U64(s.visibilityCount);
  b.U8(s.face3DFlag);
  // 3 rows by vertexCount columns without vertex data, then a 4 by 4 matrix of zero floats (64
  // bytes) and three zero angles (12 bytes).
  if (s.face3DFlag == 1) b.U64(3).U64(s.vertexCount).U64(4).U64(4).Raw(64).Raw(12);
  b.F32(std::numeric_limits<float>::quiet_NaN())
      .F32(std::numeric_limits<float>::quiet_NaN())
      .F32(std::numeric_limits<float>::quiet_NaN());
  b.U64(s.attributeCount);
  b.I32(0);
  b.I32(s.maskStride).I32(0).I32(0).I32(s.maskWidth).I32(s.maskHeight).I32(s.maskFormat).I32(1);
  b.Raw(s.maskBytes);
  b.Raw(24);
  b.I32(15);
}

// Puts one block into a complete file. faceCount changes only the stored count; one block is
// written whatever it says. The defaults give 8 + 414 + 8 + 16 + 17 = 463 bytes.
Bytes OneFaceFile(const FaceFields& fields, uint64_t faceCount = 1) {
  FileBuilder b;
  b.U64(faceCount);
  AddFace(b, fields);
  b.I32(0).I32(-1);
  b.EmptyList();
  b.Trailer(1.0f, 0, 1, 0, 0);
  return b.bytes();
}

// A record with two faces holding every stored kind of data, and an upright list.
void Fill(FaceFeatures& f) {
  // The face count comes first because the parsing records and the reference to faces[0] need
  // existing faces. Resizing the list later could leave that reference dangling.
  f.setFaceCount(2);
  f.setDetectionShape(3280, 2464, 1);  // gives both faces a parsing record
  FaceFeaturesImpl& impl = *FaceFeaturesImpl::Of(f);
  impl.m_fConfidenceThreshold = 0.5f;
  impl.m_bConfidenceGate = true;
  LVAI::FaceFeaturesInternal& list = *impl.m_pInternal;
  list.listFlags = 3;
  list.listState = 2;
  LVAI::FaceInternal& face = list.faces[0];
  face.id = 7;
  face.trackFrameCount = 4;
  face.confidence = 0.9f;
  face.previousConfidence = 0.8f;
  face.box = {10.0f, 20.0f, 30.0f, 40.0f};
  face.landmarks.resize(194, 2);
  for (int k = 0; k < 194; ++k) {
    face.landmarks(k, 0) = 0.5f * k;
    face.landmarks(k, 1) = 2.0f * k;
  }
  face.pointSets[0] = LVAI::PointMatrix::Constant(5, 2, 1.25f);
  face.pointSets[9] = LVAI::PointMatrix::Constant(3, 2, -4.0f);
  face.visibility = LVAI::FloatVector::LinSpaced(142, 0.0f, 1.0f);
  face.pitch = 0.1f;
  face.yaw = -0.2f;
  face.roll = 4.0f;  // stored as is, not normalised
  face.attributes = {{0, 33.0f}, {3, 0.25f}, {4, 0.75f}};
  face.attributeState = 6;
  face.stageFlags = 9;
  face.accuracyType = 33;
  const float v[6] = {1, 2, 3, 4, 5, 6};
  float pose[16];
  for (int k = 0; k < 16; ++k) pose[k] = 0.5f * k;
  f.setFace3D(0, v, 2, pose);
  const float euler[3] = {0.3f, 0.2f, 0.1f};
  f.setFace3DPoseEuler(0, euler);
  unsigned char pixels[12];
  // The last pixel, k = 11, is 221 and still fits a byte; the round-trip test looks for it at
  // plane0[11].
  for (int k = 0; k < 12; ++k) pixels[k] = static_cast<unsigned char>(20 * k + 1);
  Image mask = Image::create_gray(4, 3, pixels);
  float m[6] = {1.5f, 0, 100, 0, 1.5f, 200};
  f.setMouthMask(0, &mask, m);
  LVAI::Image parsingMask;
  // A failed ASSERT returns from Fill only; the calling test goes on with a partly filled record.
  ASSERT_TRUE(parsingMask.create(3, 2, LVCore::PIX_GRAY8, 1));
  std::memset(parsingMask.plane0, 77, 6);
  face.faceParsing->images = {parsingMask, parsingMask.clone()};
  face.faceParsing->matrix = {2, 0, 1, 0, 2, 1};
  list.faces[1].id = 8;
  impl.m_pUpright->faces.resize(1);
  impl.m_pUpright->faces[0].id = 9;
}

TEST(FaceFeaturesFileTest, EmptyRecordWritesFortyNineBytes) {
  TempDir dir;
  FaceFeatures f;
  const std::string path = dir.File("empty.face");
  ASSERT_EQ(f.serialize(path.c_str()), 0);
  FileBuilder expected;
  // Two empty lists of 16 bytes and a 17-byte trailer make the 49 bytes.
  expected.EmptyList().EmptyList().Trailer(1.0f, 0, 1, 0, 0);
  EXPECT_EQ(ReadBytes(path), expected.bytes());
  EXPECT_EQ(expected.bytes().size(), 49u);
}

TEST(FaceFeaturesFileTest, FaceBlockFollowsTheFieldOrderByteForByte) {
  TempDir dir;
  FaceFeatures f;
  f.setFaceCount(1);
  const std::string path = dir.File("one.face");
  ASSERT_EQ(f.serialize(path.c_str()), 0);
  // Comparing bytes also covers the NaN fields, which would not compare equal as floats.
  EXPECT_EQ(ReadBytes(path), OneFaceFile(FaceFields()));

  FaceFeatures back;
  // Starts with more faces than the file holds, so the read has to shrink the list.
  back.setFaceCount(3);
  ASSERT_EQ(back.deserialize(path.c_str()), 0);
  EXPECT_EQ(back.getFaceCount(), 1u);
}

TEST(FaceFeaturesFileTest, FilledRecordRoundTrips) {
  TempDir dir;
  FaceFeatures f;
  Fill(f);
  const std::string path = dir.File("full.face");
  ASSERT_EQ(f.serialize(path.c_str()), 0);
  const Bytes written = ReadBytes(path);
  // Also keeps end() - 8 below within the vector.
  ASSERT_GT(written.size(), 49u);
  // The trailer ends with the width and height.
  FileBuilder tail;
  tail.I32(3280).I32(2464);
  EXPECT_TRUE(std::equal(tail.bytes().begin(), tail.bytes().end(), written.end() - 8));

  FaceFeatures g;
  ASSERT_EQ(g.deserialize(path.c_str()), 0);
  ASSERT_EQ(g.getFaceCount(), 2u);
  EXPECT_EQ(g.getFaceID(0), 7);
  EXPECT_EQ(g.getFaceID(1), 8);
  EXPECT_EQ(g.getFaceConfidence(0), 0.9f);
  EXPECT_EQ(g.getFaceBox(0).height, 40.0f);
  // Fill stored 4.0 and the getter wraps it by one full turn to about -2.2832. The yaw of -0.2
  // needs no wrap, hence the exact comparison.
  EXPECT_NEAR(g.getRollRadian(0), 4.0f - 2.0f * 3.14159265f, 1e-5f);
  EXPECT_EQ(g.getYawRadian(0), -0.2f);
  float male = 0, female = 0;
  EXPECT_EQ(g.getGender(0, male, female), 0);
  EXPECT_EQ(female, 0.75f);
  EXPECT_EQ(g.getAge(0), 33.0f);
  std::size_t count = 0;
  float pose[16] = {};
  const float* vertices = g.getFace3D(0, count, pose);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(vertices[4], 5.0f);
  EXPECT_EQ(pose[15], 7.5f);
  float euler[3] = {};
  g.getFace3DPoseEuler(0, euler);
  EXPECT_EQ(euler[0], 0.3f);
  float m[6] = {};
  Image* mask = g.getMouthMask(0, m);
  ASSERT_NE(mask, nullptr);
  ASSERT_EQ(mask->width, 4);
  EXPECT_EQ(mask->plane0[11], 221);
  EXPECT_EQ(m[5], 200.0f);
  // The 194 stored landmarks are split on reading: 142 here and the other 52 as forehead points.
  ASSERT_EQ(g.getFaceLandmark2D(0)->size(), 142u);
  std::size_t n = 0;
  ASSERT_NE(g.getForeheadLandmark2D(0, n), nullptr);
  EXPECT_EQ(n, 52u);
  ASSERT_NE(g.getFaceParsing(0, m), nullptr);
  EXPECT_EQ(g.getFaceParsing(0, m)->size(), 2u);
  EXPECT_EQ((*g.getFaceParsing(0, m))[1].plane0[5], 77);
  EXPECT_EQ(g.getFaceLandmarkAccuracyType(0), Lucernova::ALG_ACC_TYPE_NONE);  // not stored
  int w = 0, h = 0, o = 0;
  g.getDetectionShape(w, h, o);
  EXPECT_EQ(w, 3280);
  EXPECT_EQ(h, 2464);
  EXPECT_EQ(o, 1);
  const FaceFeaturesImpl& impl = *FaceFeaturesImpl::Of(g);
  EXPECT_EQ(impl.m_fConfidenceThreshold, 0.5f);
  EXPECT_TRUE(impl.m_bConfidenceGate);
  EXPECT_EQ(impl.m_pInternal->listFlags, 3);
  EXPECT_EQ(impl.m_pUpright->faces.at(0).id, 9);
  EXPECT_EQ(impl.m_pInternal->faces[0].stageFlags, 9);
  EXPECT_EQ(impl.m_pInternal->faces[0].pointSets[9](2, 1), -4.0f);

  // Written again, the record gives the same bytes.
  const std::string again = dir.File("again.face");
  // This also covers stored fields that no check above reads, such as pitch and
  // previousConfidence.
  ASSERT_EQ(g.serialize(again.c_str()), 0);
  EXPECT_EQ(ReadBytes(again), written);
}

TEST(FaceFeaturesFileTest, ReadingKeepsUnstoredDataAndDropsSurplusFaces) {
  TempDir dir;
  FaceFeatures one;
  one.setFaceCount(1);
  one.setGender(0, 0.1f, 0.9f);
  const std::string path = dir.File("one.face");
  ASSERT_EQ(one.serialize(path.c_str()), 0);

  FaceFeatures f;
  f.setFaceCount(4);
  f.setDetectionShape(64, 64, 1);
  // The file holds gender values but no age, so this age survives: the reader merges attributes by
  // key and does not replace the whole map.
  f.setAge(0, 50.0f);
  ASSERT_EQ(f.deserialize(path.c_str()), 0);
  EXPECT_EQ(f.getFaceCount(), 1u);
  EXPECT_EQ(f.getAge(0), 50.0f);  // other keys stay
  float male = 0, female = 0;
  EXPECT_EQ(f.getGender(0, male, female), 0);
  EXPECT_EQ(male, 0.1f);
  // The file holds no parsing record for the face, so the face keeps its own.
  ASSERT_TRUE(FaceFeaturesImpl::Of(f)->m_pInternal->faces[0].faceParsing);
  EXPECT_EQ(FaceFeaturesImpl::Of(f)->m_pInternal->faces[0].faceParsing->width, 64);
  EXPECT_TRUE(FaceFeaturesImpl::Of(f)->m_bLandmarkDirty);
  EXPECT_EQ(FaceFeaturesImpl::Of(f)->m_lipMask.m_bitsLipStateDirty.size(), 1u);
}

TEST(FaceFeaturesFileTest, UnusableStoredShapeBecomesTheDefault) {
  TempDir dir;
  // A shape is kept if the orientation is usable and the sizes are both positive or both zero.
  // Otherwise all three values fall back together to 0, 0 and 1, even if only one of them is bad.
  struct Case {
    const char* name;
    int32_t orientation, width, height;
    int ew, eh, eo;
  } cases[] = {
      {"valid", 6, 640, 480, 640, 480, 6},     {"both zero", 8, 0, 0, 0, 0, 8},
      {"orientation 0", 0, 640, 480, 0, 0, 1}, {"orientation 9", 9, 640, 480, 0, 0, 1},
      {"one size zero", 1, 640, 0, 0, 0, 1},   {"negative", 1, -640, -480, 0, 0, 1},
  };
  for (const Case& c : cases) {
    FileBuilder b;
    b.EmptyList().EmptyList().Trailer(0.25f, 1, c.orientation, c.width, c.height);
    const std::string path = dir.File("shape.face");
    WriteBytes(path, b.bytes());
    FaceFeatures f;
    // An unusable shape does not make the file a damaged one: the read succeeds and the threshold
    // next to it is still taken over.
    ASSERT_EQ(f.deserialize(path.c_str()), 0) << c.name;
    int w = 0, h = 0, o = 0;
    f.getDetectionShape(w, h, o);
    EXPECT_EQ(w, c.ew) << c.name;
    EXPECT_EQ(h, c.eh) << c.name;
    EXPECT_EQ(o, c.eo) << c.name;
    EXPECT_EQ(FaceFeaturesImpl::Of(f)->m_fConfidenceThreshold, 0.25f) << c.name;
  }
}

// Everything a later read could change, as bytes.
Bytes Snapshot(FaceFeatures& f, const TempDir& dir) {
  // A file name of its own keeps the snapshot from overwriting the damaged file under test.
  const std::string path = dir.File("snapshot.face");
  EXPECT_EQ(f.serialize(path.c_str()), 0);
  return ReadBytes(path);
}

TEST(FaceFeaturesFileTest, DamagedFilesAreRejectedAndLeaveTheRecordAsItWas) {
  TempDir dir;
  const uint64_t huge = uint64_t{1} << 40;
  const uint64_t maxDim = std::numeric_limits<int32_t>::max();
  struct Case {
    const char* name;
    Bytes bytes;
  };
  std::vector<Case> cases;
  // Starts from the defaults, which match what the library writes for a new face, so a case
  // differs from a valid file only in the fields it names.
  auto changed = [](auto change) {
    FaceFields s;
    change(s);
    return s;
  };
  cases.push_back({"empty file", {}});
  cases.push_back({"face count above the bytes", OneFaceFile(FaceFields(), 1000)});
  // As a signed 64-bit number this count is negative, so a signed comparison with the remaining
  // bytes would let it through.
  cases.push_back({"face count 2^63", OneFaceFile(FaceFields(), uint64_t{1} << 63)});
  cases.push_back({"landmark rows above the bytes", OneFaceFile(changed([&](FaceFields& s) {
                     s.landmarkRows = huge;
                     s.landmarkCols = 2;
                   }))});
  // About 2^62 floats, or 2^64 - 2^34 + 4 bytes: just within an unsigned 64-bit size, but beyond a
  // signed one.
  cases.push_back({"landmark shape overflowing", OneFaceFile(changed([&](FaceFields& s) {
                     s.landmarkRows = maxDim;
                     s.landmarkCols = maxDim;
                   }))});
  // 2^32 x 2^30 floats of 4 bytes are 2^64 bytes, which wraps to 0 and would look like a shape
  // that needs no data.
  cases.push_back({"landmark shape 2^64 / 4", OneFaceFile(changed([&](FaceFields& s) {
                     s.landmarkRows = uint64_t{1} << 32;
                     s.landmarkCols = uint64_t{1} << 30;
                   }))});
  cases.push_back({"parsing image count above the bytes", OneFaceFile(changed([&](FaceFields& s) {
                     s.parsingFlag = 1;
                     s.parsingImageCount = huge;
                   }))});
  // AddFace writes no parsing record for 2, so the flag itself is the only error. A reader that
  // took any value but 1 as "absent" would accept this file.
  cases.push_back(
      {"parsing flag 2", OneFaceFile(changed([&](FaceFields& s) { s.parsingFlag = 2; }))});
  cases.push_back({"visibility count above the bytes",
                   OneFaceFile(changed([&](FaceFields& s) { s.visibilityCount = huge; }))});
  cases.push_back({"vertex count above the bytes",
                   OneFaceFile(changed([&](FaceFields& s) { s.vertexCount = huge; }))});
  cases.push_back({"attribute count above the bytes", OneFaceFile(changed([&](FaceFields& s) {
                     s.attributeCount = uint64_t{1} << 60;
                   }))});
  cases.push_back({"mouth-mask stride above the bytes", OneFaceFile(changed([&](FaceFields& s) {
                     s.maskStride = 1 << 30;
                     s.maskWidth = 4;
                     s.maskHeight = 3;
                     s.maskFormat = 1;
                   }))});
  // The 6 bytes present match stride 2 x 3 rows, so a size check alone passes; the error is that a
  // row of 4 pixels does not fit the stride.
  cases.push_back({"mouth-mask stride below its width", OneFaceFile(changed([&](FaceFields& s) {
                     s.maskStride = 2;
                     s.maskWidth = 4;
                     s.maskHeight = 3;
                     s.maskFormat = 1;
                     s.maskBytes = 6;
                   }))});
  // 4 x -3 gives -12 bytes, which a signed "needed <= left" check would accept.
  cases.push_back({"mouth-mask negative height", OneFaceFile(changed([&](FaceFields& s) {
                     s.maskStride = 4;
                     s.maskWidth = 4;
                     s.maskHeight = -3;
                     s.maskFormat = 1;
                   }))});
  {
    FileBuilder b;
    b.EmptyList().EmptyList();
    cases.push_back({"no record fields", b.bytes()});
    // The first case holds its own copy of the 32 bytes, so the builder can grow on. This case has
    // 45 bytes and lacks the four of the height.
    b.F32(1.0f).U8(0).I32(1).I32(0);
    cases.push_back({"record fields cut short", b.bytes()});
  }
  for (unsigned seed : {1u, 2u, 3u}) {
    for (std::size_t size :
         {std::size_t{1}, std::size_t{49}, std::size_t{700}, std::size_t{4096}}) {
      // Fixed seeds give the same files on each run. Size 49 is the length of a valid empty
      // record, so there the length alone cannot reveal the damage.
      std::mt19937 rng(seed * 7919u + static_cast<unsigned>(size));
      Bytes random(size);
      for (unsigned char& c : random) c = static_cast<unsigned char>(rng());
      cases.push_back({"random bytes", random});
    }
  }

  FaceFeatures f;
  Fill(f);
  const Bytes before = Snapshot(f, dir);
  // Every proper prefix of a valid file is short.
  for (std::size_t cut = 0; cut < before.size(); cut += 1 + before.size() / 400) {
    cases.push_back({"truncated file", Bytes(before.begin(), before.begin() + cut)});
  }
  cases.push_back({"truncated by one byte", Bytes(before.begin(), before.end() - 1)});

  const std::string path = dir.File("bad.face");
  for (const Case& c : cases) {
    WriteBytes(path, c.bytes);
    // A new capture for each case, so an entry left by an earlier read cannot satisfy the check.
    lvtest::LogCapture log;
    EXPECT_EQ(f.deserialize(path.c_str()), -1) << c.name << " (" << c.bytes.size() << " bytes)";
    EXPECT_FALSE(log.Entries().empty()) << c.name;
    // Stops at the first change, since the later cases compare the same record with the same
    // bytes.
    ASSERT_EQ(Snapshot(f, dir), before) << c.name << " (" << c.bytes.size() << " bytes)";
  }
  int w = 0, h = 0, o = 0;
  f.getDetectionShape(w, h, o);
  EXPECT_EQ(w, 3280);
  EXPECT_EQ(f.getFaceID(0), 7);
}

TEST(FaceFeaturesFileTest, PathErrorsAndFailedWrites) {
  TempDir dir;
  FaceFeatures f;
  f.setFaceCount(1);
  EXPECT_EQ(f.serialize(nullptr), -1);
  EXPECT_EQ(f.deserialize(nullptr), -1);
  const std::string missing = dir.File("no/such/dir/x.face");
  // -2 means that the path could not be opened; a null path gives -1.
  EXPECT_EQ(f.serialize(missing.c_str()), -2);
  EXPECT_EQ(f.deserialize(missing.c_str()), -2);
  EXPECT_EQ(f.getFaceCount(), 1u);

  if (fs::exists("/dev/full")) {
    lvtest::LogCapture log;
    // This device opens normally but fails writes for lack of space, hence -1 and not -2. With
    // buffered output, a record this small may fail only at the flush or close, so that result has
    // to be checked too.
    EXPECT_EQ(f.serialize("/dev/full"), -1);
    EXPECT_TRUE(log.Contains("failed"));
  }
}

}  // namespace

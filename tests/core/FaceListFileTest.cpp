/*
 * Exercises the binary form of a face list: what the writer emits, what the reader accepts, and
 * what a failed read leaves behind. Lists go through Serialize into a temporary file and come back
 * as bytes, while BuildFile writes a file by hand, independently of the writer, from fields a test
 * can damage. The rejection tests compare the serialized list before and after the read, so a
 * partial change to a stored field shows as a byte difference. Random content comes from
 * FilledList, so a test must keep the list it wants to compare against.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/FaceListFile.h"
#include "support/LogCapture.h"

namespace {

using LVAI::FaceFeaturesInternal;
using LVAI::FaceInternal;
using Bytes = std::vector<unsigned char>;

// unique_ptr calls its deleter only for a non-null pointer, so fclose is not reached when opening
// the file failed.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The stream is handed over at offset 0, which the position checks after failed reads and writes
// rely on. tmpfile removes the file when the stream closes, so the caller has nothing to delete.
File TempFile(const Bytes& content = {}) {
  File file(std::tmpfile());
  EXPECT_TRUE(file);
  if (!content.empty()) {
    EXPECT_EQ(std::fwrite(content.data(), 1, content.size(), file.get()), content.size());
  }
  std::rewind(file.get());
  return file;
}

// A stream that was just written must be flushed or repositioned before it is read; both happen
// here. Reading starts from offset 0 wherever the writer stopped, and the position is left at the
// end.
Bytes ReadAll(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  Bytes out;
  unsigned char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
    out.insert(out.end(), buffer, buffer + n);
  return out;
}

// Doubles as the comparison for whole lists: two lists with the same stored fields give the same
// bytes, while fields that are not stored have no influence.
Bytes Serialize(const FaceFeaturesInternal& list) {
  File file = TempFile();
  EXPECT_EQ(LVAI::WriteFaceList(&list, file.get()), 0);
  return ReadAll(file.get());
}

// Appends raw little-endian values, as the file holds them.
struct Builder {
  Bytes bytes;
  template <typename T>
  Builder& put(T value) {
    // The bytes are taken in the host's order, so they match the little-endian file only on a
    // little-endian host.
    const auto* p = reinterpret_cast<const unsigned char*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof(T));
    return *this;
  }
  Builder& u64(uint64_t v) { return put(v); }
  Builder& i32(int32_t v) { return put(v); }
  Builder& f32(float v) { return put(v); }
  Builder& u8(uint8_t v) { return put(v); }
  // A matrix block whose stated shape may differ from the elements that follow.
  Builder& matrix(uint64_t rows, uint64_t cols, std::size_t written, float first = 0.0f) {
    // The elements count up by one from first: four written from 7 give 7, 8, 9, 10. Each position
    // therefore has its own value, and a reader that mixes up rows and columns is noticed.
    u64(rows).u64(cols);
    for (std::size_t i = 0; i < written; ++i) f32(first + static_cast<float>(i));
    return *this;
  }
  Builder& image(int32_t s0, int32_t s1, int32_t s2, int32_t w, int32_t h, int32_t format,
                 int32_t orientation, std::size_t written) {
    i32(s0).i32(s1).i32(s2).i32(w).i32(h).i32(format).i32(orientation);
    // Pixels start at 1 rather than 0, so byte 5 holds 6 and a plane that was never filled does
    // not pass for one that was read.
    for (std::size_t i = 0; i < written; ++i) u8(static_cast<uint8_t>(i + 1));
    return *this;
  }
};

// The fields of one hand-written face block; each test case changes one of them.
struct FaceFields {
  uint64_t faceCount = 1;
  uint64_t landmarkRows = 3, landmarkCols = 2;
  uint8_t parsingFlag = 1;
  uint64_t parsingImages = 1;
  int32_t parsingStride0 = 3, parsingStride1 = 0, parsingW = 3, parsingH = 2;
  uint64_t visibilityRows = 1, visibilityCols = 3;
  uint8_t face3DFlag = 1;
  uint64_t vertexRows = 3, vertexCols = 2;
  uint64_t matrixRows = 4, matrixCols = 4;
  uint64_t attributeCount = 2;
  int32_t maskStride0 = 4, maskW = 4, maskH = 2, maskFormat = 1, maskOrientation = 1;
  std::size_t cap = 64;  // at most this many elements are actually written per block
};

// Writes the blocks in file order: face count, one face, then the list's flags and state. Only one
// face block is written whatever faceCount says, so a larger count makes the reader run into the
// trailing bytes. The stated shapes and counts go out undamped, while the elements behind them are
// limited by cap.
Bytes BuildFile(const FaceFields& s) {
  Builder b;
  // Without the limit a damaged count such as 2^40 would have to be built in memory. The products
  // passed in may wrap: 2^33 rows by 2^33 columns is 2^66, which is 0 in 64 bits, so no elements
  // follow. A reader that multiplied without checking would take that shape for an empty matrix.
  const auto count = [&](uint64_t n) {
    return static_cast<std::size_t>(std::min<uint64_t>(n, s.cap));
  };
  b.u64(s.faceCount);
  b.i32(11).i32(3).f32(0.875f).f32(0.5f).f32(1).f32(2).f32(30).f32(40);
  b.matrix(s.landmarkRows, s.landmarkCols, count(s.landmarkRows * s.landmarkCols), 100.0f);
  b.matrix(2, 2, 4, 7.0f);                         // point set 0
  for (int k = 1; k < 10; ++k) b.matrix(0, 0, 0);  // point sets 1..9
  b.u8(s.parsingFlag);
  // Only flag 1 is followed by a body. With flag 0 or 7 the visibility block comes directly after
  // the flag byte.
  if (s.parsingFlag == 1) {
    b.i32(64).i32(48);
    for (int k = 0; k < 6; ++k) b.f32(static_cast<float>(k));
    b.u64(s.parsingImages);
    // At most two image blocks are written, which keeps an image count of 2^64 - 1 from looping
    // without end.
    for (uint64_t k = 0; k < std::min<uint64_t>(s.parsingImages, 2); ++k) {
      b.image(s.parsingStride0, s.parsingStride1, 0, s.parsingW, s.parsingH, 1, 1,
              count(static_cast<uint64_t>(s.parsingStride0) * s.parsingH));
    }
  }
  b.matrix(s.visibilityRows, s.visibilityCols, count(s.visibilityRows * s.visibilityCols), 0.25f);
  b.u8(s.face3DFlag);
  if (s.face3DFlag == 1) {
    b.matrix(s.vertexRows, s.vertexCols, count(s.vertexRows * s.vertexCols), 1.0f);
    // Counting from 20, the sixteenth value of the default 4 x 4 matrix is 35.
    b.matrix(s.matrixRows, s.matrixCols, count(s.matrixRows * s.matrixCols), 20.0f);
    b.f32(0.1f).f32(0.2f).f32(0.3f);
  }
  b.f32(0.4f).f32(0.5f).f32(0.6f);
  b.u64(s.attributeCount);
  // With the default count of 2 this gives the pairs 3 -> 0.5 and 4 -> 1.5.
  for (uint64_t k = 0; k < std::min<uint64_t>(s.attributeCount, 4); ++k) {
    b.i32(static_cast<int32_t>(3 + k)).f32(0.5f + static_cast<float>(k));
  }
  b.i32(1);
  // The product is formed from values clamped at zero, because a negative stride or height cast to
  // unsigned would become a huge count. A stride of 0 yields a header without pixels.
  b.image(s.maskStride0, 0, 0, s.maskW, s.maskH, s.maskFormat, s.maskOrientation,
          count(static_cast<uint64_t>(std::max(s.maskStride0, 0)) * std::max(s.maskH, 0)));
  for (int k = 0; k < 6; ++k) b.f32(static_cast<float>(k) + 0.5f);
  b.i32(13);
  b.i32(21).i32(-1);  // list flags, list state
  return b.bytes;
}

// Builds one face with its stored parts filled and a second that is new apart from its id, so
// optional and empty parts are covered as well. Eigen's Random draws new values on each call: two
// calls give lists of the same shape but different content, and their bytes are not
// interchangeable.
FaceFeaturesInternal FilledList() {
  FaceFeaturesInternal list;
  list.faces.resize(2);
  list.listFlags = 9;
  list.listState = 2;
  FaceInternal& face = list.faces[0];
  face.id = 5;
  face.trackFrameCount = 8;
  face.confidence = 0.9f;
  face.previousConfidence = 0.8f;
  face.box = {1, 2, 3, 4};
  face.landmarks = LVAI::PointMatrix::Random(194, 2);
  // Set k gets k + 1 rows, so two sets stored in the wrong order differ in shape as well as in
  // values.
  for (int k = 0; k < LVAI::kPointSetCount; ++k)
    face.pointSets[k] = LVAI::PointMatrix::Random(k + 1, 2);
  face.faceParsing = std::make_shared<LVAI::FaceParsingRecord>();
  face.faceParsing->width = 100;
  face.faceParsing->height = 80;
  face.faceParsing->matrix = {1, 2, 3, 4, 5, 6};
  for (int k = 0; k < 2; ++k) {
    LVAI::Image image;
    EXPECT_TRUE(image.create(5, 3, LVCore::PIX_GRAY8, 1, 8));
    // The 24 bytes are 3 rows of 8, so the padding behind the 5-pixel width is filled too.
    // ExpectSameStoredFields compares whole strides and therefore includes it. The values stay
    // below 256: the largest is 50 + 23 = 73.
    for (int i = 0; i < 24; ++i) image.plane0[i] = static_cast<unsigned char>(k * 50 + i);
    face.faceParsing->images.push_back(image);
  }
  face.visibility = LVAI::FloatVector::Random(194);
  // face3D is used without being created here because a new record already owns one, unlike
  // faceParsing, which has to be made above.
  face.face3D->vertices = LVAI::VertexMatrix::Random(3, 5);
  face.face3D->matrix = Eigen::Matrix4f::Random();
  face.face3D->pitch = 0.1f;
  face.face3D->yaw = 0.2f;
  face.face3D->roll = 0.3f;
  face.pitch = 1.1f;
  face.yaw = 1.2f;
  face.roll = 1.3f;
  face.attributes = {{0, 31.0f}, {3, 0.25f}, {4, 0.75f}};
  face.attributeState = 1;
  EXPECT_TRUE(face.mouthMask.create(6, 4, LVCore::PIX_GRAY8, 3));
  for (int i = 0; i < 24; ++i) face.mouthMask.plane0[i] = static_cast<unsigned char>(200 + i);
  face.mouthMaskTransform = {0.5f, 0, 10, 0, 0.5f, 20};
  face.stageFlags = 14;
  // Not stored: survives nowhere in the file.
  face.keyPointBox = {7, 7, 7, 7};
  face.accuracyType = 34;
  list.faces[1].id = 6;
  return list;
}

// Compares two faces field by field, which names the differing field where a byte comparison could
// not. Both faces must own a 3D record, since it is dereferenced unchecked. Confidence and pitch
// accept NaN on both sides, because NaN never equals itself. A failed ASSERT leaves only this
// helper, not the test that called it.
void ExpectSameStoredFields(const FaceInternal& a, const FaceInternal& b) {
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.trackFrameCount, b.trackFrameCount);
  EXPECT_TRUE(a.confidence == b.confidence ||
              (std::isnan(a.confidence) && std::isnan(b.confidence)));
  EXPECT_EQ(a.previousConfidence, b.previousConfidence);
  EXPECT_EQ(a.box, b.box);
  EXPECT_EQ(a.landmarks, b.landmarks);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(a.pointSets[k], b.pointSets[k]) << "set " << k;
  EXPECT_EQ(a.visibility, b.visibility);
  // Negating both pointers compares whether a record is present, not whether it is the same
  // object. The ASSERT stops before a missing record in b is dereferenced.
  ASSERT_EQ(!a.faceParsing, !b.faceParsing);
  if (a.faceParsing) {
    EXPECT_EQ(a.faceParsing->width, b.faceParsing->width);
    EXPECT_EQ(a.faceParsing->height, b.faceParsing->height);
    EXPECT_EQ(a.faceParsing->matrix, b.faceParsing->matrix);
    // The counts must agree before the loop, which indexes b's images by the size of a's.
    ASSERT_EQ(a.faceParsing->images.size(), b.faceParsing->images.size());
    for (std::size_t k = 0; k < a.faceParsing->images.size(); ++k) {
      const LVAI::Image& x = a.faceParsing->images[k];
      const LVAI::Image& y = b.faceParsing->images[k];
      EXPECT_EQ(x.width, y.width);
      EXPECT_EQ(x.stride0, y.stride0);
      EXPECT_EQ(0, std::memcmp(x.plane0, y.plane0, static_cast<std::size_t>(x.stride0 * x.height)));
    }
  }
  EXPECT_EQ(a.face3D->vertices, b.face3D->vertices);
  EXPECT_EQ(a.face3D->matrix, b.face3D->matrix);
  EXPECT_EQ(a.face3D->roll, b.face3D->roll);
  EXPECT_TRUE(a.pitch == b.pitch || (std::isnan(a.pitch) && std::isnan(b.pitch)));
  EXPECT_EQ(a.attributes, b.attributes);
  EXPECT_EQ(a.attributeState, b.attributeState);
  EXPECT_EQ(a.mouthMask.width, b.mouthMask.width);
  EXPECT_EQ(a.mouthMask.height, b.mouthMask.height);
  EXPECT_EQ(a.mouthMask.orientation, b.mouthMask.orientation);
  // An empty mask has no pixels to compare; its width, height and orientation were compared above.
  if (!a.mouthMask.empty()) {
    EXPECT_EQ(0, std::memcmp(a.mouthMask.plane0, b.mouthMask.plane0,
                             static_cast<std::size_t>(a.mouthMask.stride0 * a.mouthMask.height)));
  }
  EXPECT_EQ(a.mouthMaskTransform, b.mouthMaskTransform);
  EXPECT_EQ(a.stageFlags, b.stageFlags);
}

// Eight bytes of face count plus the two 32-bit list fields make the sixteen. The state was never
// set, so -1 is its value in a new list. A null list is refused by the writer and the reader
// alike.
TEST(FaceListFileTest, EmptyListIsSixteenBytes) {
  FaceFeaturesInternal list;
  list.listFlags = 3;
  const Bytes bytes = Serialize(list);
  EXPECT_EQ(bytes, Builder().u64(0).i32(3).i32(-1).bytes);
  EXPECT_EQ(LVAI::WriteFaceList(nullptr, TempFile().get()), -1);
  EXPECT_EQ(LVAI::ReadFaceList(nullptr, TempFile(bytes).get()), -1);
}

// The 306 bytes add up as 32 up to the end of the box, 16 for the landmark shape, 160 for ten
// point-set shapes, 1 flag, 16 for the visibility shape, 1 flag, 12 for three angles, 8 for the
// attribute count, 4 for the attribute state, 28 for the mask header, 24 for its transform and 4
// for the stage flags. With the list fields the file has 430 bytes.
TEST(FaceListFileTest, DefaultFaceStillWritesIts3DBlock) {
  FaceFeaturesInternal list;
  list.faces.resize(1);
  const Bytes bytes = Serialize(list);
  // Smallest face block (306 bytes) plus the 3D block: two shapes, 16 floats, 3 angles.
  EXPECT_EQ(bytes.size(), 8u + 306u + (16u + 16u + 64u + 12u) + 8u);
  // Just the first 16 bytes are compared: one face, id -1 and a track count of 0.
  Builder b;
  b.u64(1).i32(-1).i32(0);
  EXPECT_TRUE(std::equal(b.bytes.begin(), b.bytes.end(), bytes.begin()));
}

TEST(FaceListFileTest, FilledListRoundTrips) {
  const FaceFeaturesInternal list = FilledList();
  const Bytes bytes = Serialize(list);
  FaceFeaturesInternal read;
  File file = TempFile(bytes);
  ASSERT_EQ(LVAI::ReadFaceList(&read, file.get()), 0);
  // The reader must stop exactly behind the last field, neither short of it nor past it.
  EXPECT_EQ(std::ftell(file.get()), static_cast<long>(bytes.size()));
  ASSERT_EQ(read.faces.size(), 2u);
  EXPECT_EQ(read.listFlags, 9);
  EXPECT_EQ(read.listState, 2);
  ExpectSameStoredFields(list.faces[0], read.faces[0]);
  ExpectSameStoredFields(list.faces[1], read.faces[1]);
  EXPECT_EQ(read.faces[0].mouthMask.orientation, 3);
  // Fields that are not stored keep the values of a new record, although the source list had set
  // both of these.
  EXPECT_EQ(read.faces[0].keyPointBox, (LVAI::Box4f{0, 0, 0, 0}));
  EXPECT_EQ(read.faces[0].accuracyType, -1);
  // Writing the list again catches stored fields that ExpectSameStoredFields does not look at,
  // such as yaw.
  EXPECT_EQ(Serialize(read), bytes);
}

// Reading a file the writer had no part in pins the layout itself. A round trip alone would still
// pass if writer and reader shared the same mistake.
TEST(FaceListFileTest, HandWrittenLayoutReadsFieldByField) {
  FaceFeaturesInternal list;
  ASSERT_EQ(LVAI::ReadFaceList(&list, TempFile(BuildFile(FaceFields())).get()), 0);
  ASSERT_EQ(list.faces.size(), 1u);
  const FaceInternal& face = list.faces[0];
  EXPECT_EQ(face.id, 11);
  EXPECT_EQ(face.trackFrameCount, 3);
  EXPECT_EQ(face.confidence, 0.875f);
  EXPECT_EQ(face.box, (LVAI::Box4f{1, 2, 30, 40}));
  ASSERT_EQ(face.landmarks.rows(), 3);
  // The six values are 100 to 105 in two columns, so row 1 starts with the third value, 102.
  EXPECT_EQ(face.landmarks(1, 0), 102.0f);  // row by row
  EXPECT_EQ(face.pointSets[0](1, 1), 10.0f);
  ASSERT_TRUE(face.faceParsing);
  EXPECT_EQ(face.faceParsing->width, 64);
  EXPECT_EQ(face.faceParsing->matrix[5], 5.0f);
  ASSERT_EQ(face.faceParsing->images.size(), 1u);
  EXPECT_EQ(face.faceParsing->images[0].plane0[5], 6);
  ASSERT_EQ(face.visibility.size(), 3);
  EXPECT_EQ(face.visibility[2], 2.25f);
  ASSERT_EQ(face.face3D->vertices.cols(), 2);
  // The six values are 1 to 6 in three rows, so column 1 starts with the fourth value, 4. Read row
  // by row it would be 2.
  EXPECT_EQ(face.face3D->vertices(0, 1), 4.0f);  // column by column
  EXPECT_EQ(face.face3D->matrix.data()[15], 35.0f);
  EXPECT_EQ(face.face3D->roll, 0.3f);
  EXPECT_EQ(face.roll, 0.6f);
  EXPECT_EQ(face.attributes.at(4), 1.5f);
  EXPECT_EQ(face.attributeState, 1);
  EXPECT_EQ(face.mouthMask.width, 4);
  EXPECT_EQ(face.mouthMask.plane0[7], 8);
  EXPECT_EQ(face.mouthMaskTransform[5], 5.5f);
  EXPECT_EQ(face.stageFlags, 13);
  EXPECT_EQ(list.listFlags, 21);
  EXPECT_EQ(list.listState, -1);
}

// The list has four faces and the file one, so the surplus goes while face 0 is updated in place.
// Shared records keep their address, fields that are not stored keep their value, and attributes
// are merged by key.
TEST(FaceListFileTest, ReadingFillsExistingRecordsInPlace) {
  FaceFeaturesInternal list = FilledList();
  list.faces.resize(4);
  auto identity = list.faces[0].identity;
  auto face3D = list.faces[0].face3D;
  // This record is recognisable by its address, and the file carries no face-parsing block to
  // replace it.
  auto parsing = std::make_shared<LVAI::FaceParsingRecord>();
  parsing->width = 77;
  list.faces[0].faceParsing = parsing;
  list.faces[0].attributes = {{1, 9.0f}, {3, 9.0f}};
  list.faces[0].stateTensors[0] = LVAI::Tensor({2, 2});
  FaceFields fields;
  fields.parsingFlag = 0;
  ASSERT_EQ(LVAI::ReadFaceList(&list, TempFile(BuildFile(fields)).get()), 0);
  ASSERT_EQ(list.faces.size(), 1u);
  const FaceInternal& face = list.faces[0];
  EXPECT_EQ(face.identity, identity);
  EXPECT_EQ(face.face3D, face3D);  // read into the record the face already owned
  EXPECT_EQ(face3D->roll, 0.3f);
  EXPECT_EQ(face.faceParsing, parsing);  // absent in the file: kept
  EXPECT_EQ(face.stateTensors[0].count, 4);
  EXPECT_EQ(face.keyPointBox, (LVAI::Box4f{7, 7, 7, 7}));
  // Key 1 is not in the file and stays, key 3 is overwritten from 9 to 0.5, and key 4 is added.
  EXPECT_EQ(face.attributes, (LVAI::AttributeMap{{1, 9.0f}, {3, 0.5f}, {4, 1.5f}}));
  EXPECT_EQ(face.id, 11);
}

// Each case damages one field of an otherwise valid file.
TEST(FaceListFileTest, DamagedFilesAreRejectedAndLeaveTheListAsItWas) {
  // The damage is applied to a fresh FaceFields each time, so a case holds one fault and cannot
  // pass because of an earlier one. With a face count of two the reader finds only the 8 trailing
  // list bytes where the second face should start.
  const struct {
    const char* name;
    std::function<void(FaceFields&)> damage;
  } cases[] = {
      {"face count beyond the bytes", [](FaceFields& s) { s.faceCount = uint64_t(1) << 40; }},
      {"face count of two", [](FaceFields& s) { s.faceCount = 2; }},
      {"landmark rows beyond the bytes", [](FaceFields& s) { s.landmarkRows = 1000000; }},
      {"shape overflowing 64 bits",
       [](FaceFields& s) { s.landmarkRows = s.landmarkCols = uint64_t(1) << 33; }},
      {"landmarks with three columns",
       [](FaceFields& s) {
         // 2 x 3 needs the same six values as the valid 3 x 2, so the rest of the file still lines
         // up and only a check of the shape can reject it.
         s.landmarkRows = 2;
         s.landmarkCols = 3;
       }},
      {"landmarks with no columns",
       [](FaceFields& s) {
         s.landmarkRows = 5;
         s.landmarkCols = 0;
       }},
      {"face-parsing flag 7", [](FaceFields& s) { s.parsingFlag = 7; }},
      {"image count beyond the bytes", [](FaceFields& s) { s.parsingImages = uint64_t(-1); }},
      {"image stride beyond the bytes", [](FaceFields& s) { s.parsingStride0 = 0x7fffffff; }},
      {"image stride below its width", [](FaceFields& s) { s.parsingStride0 = 2; }},
      {"multi-plane image", [](FaceFields& s) { s.parsingStride1 = 3; }},
      {"negative image size", [](FaceFields& s) { s.parsingW = -3; }},
      {"image with zero height", [](FaceFields& s) { s.parsingH = 0; }},
      {"visibility of two rows",
       [](FaceFields& s) {
         s.visibilityRows = 2;
         s.visibilityCols = 2;
       }},
      {"visibility beyond the bytes", [](FaceFields& s) { s.visibilityCols = uint64_t(1) << 62; }},
      {"3D flag 2", [](FaceFields& s) { s.face3DFlag = 2; }},
      {"vertices of four rows", [](FaceFields& s) { s.vertexRows = 4; }},
      {"3D matrix of 4 x 5", [](FaceFields& s) { s.matrixCols = 5; }},
      {"3D matrix of 2 x 8",
       [](FaceFields& s) {
         // 2 x 8 holds the same sixteen values as 4 x 4, so the element count alone does not
         // reveal the damage.
         s.matrixRows = 2;
         s.matrixCols = 8;
       }},
      {"attribute count beyond the bytes",
       [](FaceFields& s) { s.attributeCount = uint64_t(1) << 61; }},
      {"mask orientation 9", [](FaceFields& s) { s.maskOrientation = 9; }},
      {"mask format 0", [](FaceFields& s) { s.maskFormat = 0; }},
      {"mask format with chroma planes", [](FaceFields& s) { s.maskFormat = LVCore::PIX_NV21; }},
      {"mask stride 0", [](FaceFields& s) { s.maskStride0 = 0; }},
      {"mask height beyond the bytes", [](FaceFields& s) { s.maskH = 1 << 28; }},
  };
  const FaceFeaturesInternal original = FilledList();
  const Bytes originalBytes = Serialize(original);
  ASSERT_EQ(LVAI::ReadFaceList(nullptr, TempFile(BuildFile(FaceFields())).get()), -1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaceFields fields;
    c.damage(fields);
    // Each case reads into its own clone and is compared with bytes taken before the loop.
    FaceFeaturesInternal list = LVAI::cloneFaceList(original);
    lvtest::LogCapture log;
    // The stream is kept in a variable because its position is checked after the read: a rejected
    // file must be back at offset 0.
    File file = TempFile(BuildFile(fields));
    EXPECT_EQ(LVAI::ReadFaceList(&list, file.get()), -1);
    EXPECT_EQ(std::ftell(file.get()), 0L);
    EXPECT_TRUE(log.Contains("face list not read")) << (log.Texts().empty() ? "" : log.Texts()[0]);
    EXPECT_EQ(Serialize(list), originalBytes);
  }
}

// Cuts at each length below 64, which covers the face count, the plain fields and the first matrix
// shape, and then at every seventh byte. The last cut falls at most 7 bytes before the end, so it
// always lands inside the 8 bytes of list flags and state.
TEST(FaceListFileTest, EveryTruncationIsRejected) {
  const Bytes full = Serialize(FilledList());
  const FaceFeaturesInternal original = FilledList();
  const Bytes originalBytes = Serialize(original);
  lvtest::LogCapture log;
  for (std::size_t length = 0; length < full.size(); length += (length < 64 ? 1 : 7)) {
    SCOPED_TRACE(length);
    FaceFeaturesInternal list = LVAI::cloneFaceList(original);
    EXPECT_EQ(LVAI::ReadFaceList(&list, TempFile(Bytes(full.begin(), full.begin() + length)).get()),
              -1);
    EXPECT_EQ(Serialize(list), originalBytes);
  }
}

TEST(FaceListFileTest, RandomBytesAreRejected) {
  // A fixed seed gives the same junk on every run, so a failing round can be repeated by its
  // number.
  std::mt19937 rng(1234);
  lvtest::LogCapture log;
  for (int round = 0; round < 300; ++round) {
    Bytes junk(rng() % 600);
    for (unsigned char& b : junk) b = static_cast<unsigned char>(rng());
    // A small face count keeps the reader going into the face block.
    if (round % 2 == 0 && junk.size() >= 8) {
      std::memset(junk.data(), 0, 8);
      // The count becomes 1, 2 or 3. Left random, the eight bytes would almost always state more
      // faces than the file could hold, and the read would end there.
      junk[0] = static_cast<unsigned char>(1 + round % 3);
    }
    FaceFeaturesInternal list = FilledList();
    const Bytes before = Serialize(list);
    EXPECT_EQ(LVAI::ReadFaceList(&list, TempFile(junk).get()), -1) << "round " << round;
    EXPECT_EQ(Serialize(list), before);
  }
}

// Covers two ways to fail: a stream that cannot be written, and a list that cannot be represented.
// In the second the bad mask sits in the last face, and the position must still be 0 although the
// first face is valid.
TEST(FaceListFileTest, WriteErrorsAreReported) {
  const FaceFeaturesInternal list = FilledList();
  lvtest::LogCapture log;
  // mkstemp replaces the X characters in place, so the path has to be a writable array.
  char path[] = "/tmp/facelist_ro_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  File readOnly(std::fopen(path, "rb"));
  ASSERT_TRUE(readOnly);
  EXPECT_EQ(LVAI::WriteFaceList(&list, readOnly.get()), -1);
  EXPECT_TRUE(log.Contains("writing the face list failed"));
  readOnly.reset();
  close(fd);
  std::remove(path);

  FaceFeaturesInternal twoPlanes = FilledList();
  // PIX_NV21 has a second plane, while the file holds images of one plane only.
  ASSERT_TRUE(twoPlanes.faces[1].mouthMask.create(4, 4, LVCore::PIX_NV21, 1));
  File file = TempFile();
  EXPECT_EQ(LVAI::WriteFaceList(&twoPlanes, file.get()), -1);
  EXPECT_EQ(std::ftell(file.get()), 0L);
}

}  // namespace

#include "core/FaceListFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "core/FaceFeaturesInternal.h"

namespace {

using LVAI::FaceFeaturesInternal;
using LVAI::FaceInternal;
using LVAI::Image;
using LVAI::PointMatrix;

// A single-channel image whose rows are padded past the width, every byte set (padding
// included) so that the stored bytes are all defined.
Image PaddedMask(int width, int height, int stride, uint8_t seed) {
  Image image;
  EXPECT_TRUE(image.create(width, height, LVAI::GRAY, 1, stride));
  EXPECT_EQ(image.stride0, stride);
  for (int i = 0; i < height * stride; ++i) image.plane0[i] = static_cast<uint8_t>(seed + i * 7);
  return image;
}

PointMatrix Points(int rows, float base) {
  PointMatrix points(rows, 2);
  for (int r = 0; r < rows; ++r) {
    points(r, 0) = base + 1.5f * r;
    points(r, 1) = base - 0.25f * r;
  }
  return points;
}

// A face as the tracking pipeline leaves it: 142 landmarks with their visibility, eye,
// mouth and forehead point sets, the parsing maps of its crop, a mouth mask with its
// transform, a fitted 3D face and settled attributes.
FaceInternal TrackedFace(int32_t id, float base) {
  FaceInternal face;
  face.id = id;
  face.trackFrameCount = 40 + id;
  face.confidence = 0.93f;
  face.previousConfidence = 0.91f;
  face.box = {base, base + 10.f, 120.f, 131.5f};
  face.keyPointBox = {base, base, 90.f, 90.f};
  face.landmarks = Points(142, base);
  face.pointSets[0] = Points(17, base + 1.f);
  face.pointSets[1] = Points(17, base + 2.f);
  face.pointSets[3] = Points(34, base + 3.f);
  face.pointSets[LVAI::kForeheadPointSet] = Points(52, base + 4.f);
  face.visibility = LVAI::FloatVector::LinSpaced(142, 0.f, 1.f);
  face.visibility[3] = std::numeric_limits<float>::quiet_NaN();  // stored bit for bit
  face.pitch = 0.1f;
  face.yaw = -0.2f;
  face.roll = 0.3f;
  face.face3D->vertices = LVAI::VertexMatrix::Random(3, 468);
  face.face3D->matrix = Eigen::Matrix4f::Random();
  face.face3D->pitch = 0.11f;
  face.face3D->yaw = -0.21f;
  face.face3D->roll = 0.31f;
  auto parsing = std::make_shared<LVAI::FaceParsingRecord>();
  parsing->width = 256;
  parsing->height = 256;
  parsing->matrix = {0.5f, 0.f, base, 0.f, 0.5f, base + 3.f};
  for (int k = 0; k < 7; ++k) parsing->images.push_back(PaddedMask(37, 29, 48, uint8_t(k + id)));
  face.faceParsing = parsing;
  face.mouthMask = PaddedMask(61, 33, 64, uint8_t(100 + id));
  face.mouthMaskTransform = {1.f, 0.f, base + 40.f, 0.f, 1.f, base + 70.f};
  face.attributes = {{0, 31.f}, {3, 0.8f}, {4, 0.2f}, {80, 0.7f}, {81, 0.6f}, {82, 0.5f}};
  face.attributeState = 2;
  face.stageFlags = 1;
  face.accuracyType = 34;  // not stored
  return face;
}

// The bytes of one face block, counted field by field from the file layout.
uint64_t FaceBlockBytes(const FaceInternal& face) {
  auto matrix = [](int64_t elements) { return 16 + 4 * static_cast<uint64_t>(elements); };
  auto image = [](const Image& i) {
    return 28 + static_cast<uint64_t>(i.height) * static_cast<uint64_t>(i.stride0);
  };
  uint64_t bytes = 32 + matrix(face.landmarks.size());
  for (int k = 0; k < 10; ++k) bytes += matrix(face.pointSets[k].size());
  bytes += 1;
  if (face.faceParsing) {
    bytes += 40;
    for (const Image& i : face.faceParsing->images) bytes += image(i);
  }
  bytes += matrix(face.visibility.size()) + 1;
  if (face.face3D) bytes += matrix(face.face3D->vertices.size()) + matrix(16) + 12;
  bytes += 12 + 8 + 8 * face.attributes.size() + 4 + image(face.mouthMask) + 28;
  return bytes;
}

std::vector<uint8_t> Written(const FaceFeaturesInternal& list) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  if (file == nullptr) return {};
  EXPECT_EQ(LVAI::WriteFaceList(&list, file), 0);
  std::fflush(file);
  const long size = std::ftell(file);
  std::vector<uint8_t> bytes(size > 0 ? static_cast<std::size_t>(size) : 0);
  std::rewind(file);
  EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);
  return bytes;
}

int ReadInto(FaceFeaturesInternal& list, const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  if (file == nullptr) return -2;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::rewind(file);
  const int result = LVAI::ReadFaceList(&list, file);
  std::fclose(file);
  return result;
}

TEST(FaceListFileRoundTripTest, TrackerListReadIntoALongerListWritesTheSameBytes) {
  FaceFeaturesInternal tracked;
  tracked.faces.push_back(TrackedFace(3, 20.f));
  FaceInternal second = TrackedFace(8, 300.f);
  second.faceParsing.reset();  // a face the parser has not reached yet
  second.mouthMask = Image();
  second.attributes = {{3, 0.4f}, {4, 0.6f}};
  tracked.faces.push_back(second);
  tracked.listFlags = 9;  // the next id the merge hands out
  tracked.listState = 1;
  tracked.frameWidth = 1280.f;
  tracked.frameHeight = 720.f;

  const std::vector<uint8_t> first = Written(tracked);
  ASSERT_EQ(first.size(),
            8 + FaceBlockBytes(tracked.faces[0]) + FaceBlockBytes(tracked.faces[1]) + 8);
  uint64_t stored = 0;
  std::memcpy(&stored, first.data(), sizeof(stored));
  EXPECT_EQ(stored, 2u);

  // A longer list from an earlier frame: other shapes in every stored field, a parsing
  // record the file replaces, attribute keys the file overwrites, and unstored fields.
  FaceFeaturesInternal target;
  for (int i = 0; i < 4; ++i) {
    FaceInternal old;
    old.id = 50 + i;
    old.landmarks = Points(130, 5.f);
    old.visibility = LVAI::FloatVector::Zero(130);
    old.face3D->vertices = LVAI::VertexMatrix::Zero(3, 12);
    old.mouthMask = PaddedMask(8, 8, 16, 1);
    old.attributes = {{3, 0.1f}, {4, 0.9f}};
    old.identity = std::make_shared<LVAI::IdentityRecord>();
    old.identity->identityId = 70 + i;
    old.pointSets[10] = Points(5, 1.f);
    target.faces.push_back(old);
  }
  target.faces[0].faceParsing = std::make_shared<LVAI::FaceParsingRecord>();
  target.faces[0].faceParsing->images.push_back(PaddedMask(4, 4, 16, 2));
  target.frameWidth = 640.f;

  ASSERT_EQ(ReadInto(target, first), 0);
  ASSERT_EQ(target.faces.size(), 2u);
  EXPECT_EQ(target.listFlags, 9);
  EXPECT_EQ(target.listState, 1);
  EXPECT_EQ(target.frameWidth, 640.f);  // frame size is not stored
  // Unstored fields of the records filled in place stay.
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(target.faces[i].identity, nullptr);
    EXPECT_EQ(target.faces[i].identity->identityId, 70 + i);
    EXPECT_EQ(target.faces[i].pointSets[10].rows(), 5);
  }
  ASSERT_NE(target.faces[0].faceParsing, nullptr);
  EXPECT_EQ(target.faces[0].faceParsing->images.size(), 7u);
  EXPECT_EQ(target.faces[0].faceParsing->images[6].width, 37);
  EXPECT_TRUE(target.faces[1].mouthMask.empty());
  EXPECT_TRUE(std::isnan(target.faces[0].visibility[3]));

  EXPECT_EQ(Written(target), first);

  // Read once more into the list just read, it stays the same.
  ASSERT_EQ(ReadInto(target, first), 0);
  EXPECT_EQ(Written(target), first);
}

}  // namespace

// The stand-in runtimes' stored-zip reader: members of a small archive written by Python's
// zipfile (stored members, an archive comment), and every cut or corruption refused with a
// reason, never read past the bytes.

#include "StoredZip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using lv_standin::ReadStoredZip;
using lv_standin::ZipMember;
using Bytes = std::vector<uint8_t>;

// zipfile.ZipFile(..., ZIP_STORED) with "graph.onnx" = "hello stand-in", "dims/input.txt" =
// bytes 0..9, "empty" = nothing, and the comment "fixture".
const Bytes kArchive = {
    0x50, 0x4b, 0x03, 0x04, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x21, 0x50, 0x73, 0x27, 0xde, 0xed, 0x0e, 0x00, 0x00, 0x00, 0x0e, 0x00,
    0x00, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x67, 0x72, 0x61, 0x70, 0x68, 0x2e,
    0x6f, 0x6e, 0x6e, 0x78, 0x68, 0x65, 0x6c, 0x6c, 0x6f, 0x20, 0x73, 0x74,
    0x61, 0x6e, 0x64, 0x2d, 0x69, 0x6e, 0x50, 0x4b, 0x03, 0x04, 0x14, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0x50, 0x46, 0xd7, 0x6c, 0x45,
    0x0a, 0x00, 0x00, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x0e, 0x00, 0x00, 0x00,
    0x64, 0x69, 0x6d, 0x73, 0x2f, 0x69, 0x6e, 0x70, 0x75, 0x74, 0x2e, 0x74,
    0x78, 0x74, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
    0x50, 0x4b, 0x03, 0x04, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x21, 0x50, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x65, 0x6d, 0x70, 0x74, 0x79, 0x50,
    0x4b, 0x01, 0x02, 0x14, 0x03, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x21, 0x50, 0x73, 0x27, 0xde, 0xed, 0x0e, 0x00, 0x00, 0x00, 0x0e,
    0x00, 0x00, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0x67, 0x72, 0x61,
    0x70, 0x68, 0x2e, 0x6f, 0x6e, 0x6e, 0x78, 0x50, 0x4b, 0x01, 0x02, 0x14,
    0x03, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0x50, 0x46,
    0xd7, 0x6c, 0x45, 0x0a, 0x00, 0x00, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x0e,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80,
    0x01, 0x36, 0x00, 0x00, 0x00, 0x64, 0x69, 0x6d, 0x73, 0x2f, 0x69, 0x6e,
    0x70, 0x75, 0x74, 0x2e, 0x74, 0x78, 0x74, 0x50, 0x4b, 0x01, 0x02, 0x14,
    0x03, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0x50, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80,
    0x01, 0x6c, 0x00, 0x00, 0x00, 0x65, 0x6d, 0x70, 0x74, 0x79, 0x50, 0x4b,
    0x05, 0x06, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x03, 0x00, 0xa7, 0x00,
    0x00, 0x00, 0x8f, 0x00, 0x00, 0x00, 0x07, 0x00, 0x66, 0x69, 0x78, 0x74,
    0x75, 0x72, 0x65,
};
// A local header takes 30 bytes plus the name, then the data: 30 + 10 + 14 = 54, 30 + 14 + 10 = 54
// and 30 + 5 + 0 = 35, which puts the directory at 143.
constexpr size_t kDirectory = 143;  // central entries at 143, 199 and 259
// A central entry takes 46 bytes plus the name, so the steps are 56 and 60. The index is the
// member's place in the directory.
constexpr size_t kEntries[3] = {143, 199, 259};
// The last entry takes 46 + 5 = 51 bytes, so the end record starts at 310; its 22 bytes and the 7
// of the comment end the archive at 339.
constexpr size_t kEnd = 310;

// Zip fields are little-endian, and writing byte by byte keeps that order on any host. Nothing
// checks the range, so at + 4 must not exceed the size.
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

TEST(LVNetStandInZipTest, ReadsTheMembersInDirectoryOrderInsideTheArchive) {
  // The offsets above hold for exactly this archive; a changed length stops the test before they
  // mislead.
  ASSERT_EQ(kArchive.size(), 339u);
  std::vector<ZipMember> members;
  std::string error;
  ASSERT_TRUE(ReadStoredZip(kArchive.data(), kArchive.size(), members, error)) << error;
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].name, "graph.onnx");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(members[0].data), members[0].size),
            "hello stand-in");
  EXPECT_EQ(members[1].name, "dims/input.txt");
  ASSERT_EQ(members[1].size, 10u);
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(members[1].data[i], i);
  EXPECT_EQ(members[2].name, "empty");
  EXPECT_EQ(members[2].size, 0u);
  // Members point into the archive instead of holding copies, so the archive must outlive them.
  // Their data lies before the directory, and the empty member's pointer has to lie in that range
  // too.
  for (const ZipMember& m : members) {
    EXPECT_GE(m.data, kArchive.data());
    EXPECT_LE(m.data + m.size, kArchive.data() + kDirectory);
  }
  EXPECT_EQ(lv_standin::FindZipMember(members, "dims/input.txt"), &members[1]);
  // A lookup needs the whole name; the leading folder alone does not match.
  EXPECT_EQ(lv_standin::FindZipMember(members, "dims"), nullptr);
  const char check[] = "123456789";
  // 0xCBF43926 is the well-known check value of CRC-32 for the digits 1 to 9.
  EXPECT_EQ(lv_standin::Crc32(reinterpret_cast<const uint8_t*>(check), 9), 0xCBF43926u);
}

TEST(LVNetStandInZipTest, EveryCutOfTheArchiveIsRefused) {
  std::vector<ZipMember> members;
  std::string error;
  EXPECT_FALSE(ReadStoredZip(nullptr, 0, members, error));
  // The longest cuts lose only part of the comment and still fail: at 338 bytes the end record
  // announces 7 comment bytes but 6 remain.
  for (size_t size = 0; size < kArchive.size(); ++size) {
    // A copy of exactly the cut length, so the sanitizers see any read past it.
    const Bytes cut(kArchive.begin(), kArchive.begin() + static_cast<std::ptrdiff_t>(size));
    error.clear();
    EXPECT_FALSE(ReadStoredZip(cut.data(), cut.size(), members, error)) << "cut at " << size;
    EXPECT_FALSE(error.empty()) << "cut at " << size;
    // A refusal must leave no members behind, as they would point into rejected bytes.
    EXPECT_TRUE(members.empty()) << "cut at " << size;
  }
}

TEST(LVNetStandInZipTest, CorruptedFieldsAreRefusedWithTheirReason) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, since the lambdas below capture nothing and get their
    // offsets from constants.
    void (*corrupt)(Bytes&);
    const char* reason;  // words the error text holds
  };
  // Offsets are relative to the record's start. In a central entry, 8 is the flags, 10 the method,
  // 20 and 24 the stored and plain sizes, 28 the name length and 42 the local header offset; in
  // the end record, 4 is the disk number, 8 and 10 the entry counts, 16 the directory offset and
  // 20 the comment length. Bytes 30 and 40 are the first member's name and data. Sizes change in
  // pairs, since a stored member has both equal.
  const std::vector<Case> cases = {
      {"a data byte changed", [](Bytes& b) { b[40] ^= 1; }, "CRC-32"},
      {"a member's sizes past the end",
       [](Bytes& b) { Put32(b, kEntries[0] + 20, 1000); Put32(b, kEntries[0] + 24, 1000); },
       "runs past"},
      {"a member's sizes near 4 GiB",
       [](Bytes& b) {
         // Sums with this size wrap in 32 bits: the data starts at 54 + 30 + 14 = 98, and 98 +
         // 0xFFFFFFF0 would come out as 82, seemingly inside the archive. The check has to hold
         // without wrapping.
         Put32(b, kEntries[1] + 20, 0xFFFFFFF0u);
         Put32(b, kEntries[1] + 24, 0xFFFFFFF0u);
       },
       "runs past"},
      {"a local header offset into the directory",
       [](Bytes& b) { Put32(b, kEntries[1] + 42, 300); }, "no local header"},
      {"a deflated member", [](Bytes& b) { Put16(b, kEntries[0] + 10, 8); }, "not stored"},
      {"an encrypted member", [](Bytes& b) { Put16(b, kEntries[0] + 8, 1); }, "encrypted"},
      {"the local header names another member", [](Bytes& b) { b[30] = 'G'; }, "another"},
      {"a member name longer than the directory",
       [](Bytes& b) { Put16(b, kEntries[2] + 28, 400); }, "past the directory"},
      {"one member more than the directory holds",
       [](Bytes& b) { Put16(b, kEnd + 8, 4); Put16(b, kEnd + 10, 4); }, "directory entry 3"},
      {"the directory offset past the end",
       [](Bytes& b) { Put32(b, kEnd + 16, 0xFFFFFF00u); }, "central directory"},
      {"the comment length not reaching the end", [](Bytes& b) { Put16(b, kEnd + 20, 3); },
       "no end record"},
      {"bytes after the archive", [](Bytes& b) { b.push_back(0); }, "no end record"},
      {"a multi-part archive", [](Bytes& b) { Put16(b, kEnd + 4, 1); }, "multi-part"},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    // Each case damages a fresh copy, so faults do not add up and the reason belongs to this case
    // alone.
    Bytes archive = kArchive;
    c.corrupt(archive);
    std::vector<ZipMember> members;
    std::string error;
    EXPECT_FALSE(ReadStoredZip(archive.data(), archive.size(), members, error)) << c.what;
    // Checking the words shows that the intended check refused the archive, not another that
    // happened to fail first.
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    EXPECT_TRUE(members.empty()) << c.what;
  }
}

}  // namespace

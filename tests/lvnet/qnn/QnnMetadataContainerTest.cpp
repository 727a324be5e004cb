// Model containers with a metadata document: the document's integers with and without their
// fields, the entry table with a repeated key, the payload's unscrambling word by word and in
// its tail, refused headers, documents and payload bounds, every cut of a small container
// (in an exactly sized block, so that the sanitizers see any read past it), the file road, and
// the packer's container read back to the context binary it wrapped.

#include "lvnet/backends/qnn/QnnMetadataContainer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "lvnet/backends/common/ContainerKeys.h"
#include "lvnet/backends/common/Scramble.h"
#include "lvnet/backends/qnn/QnnMetadataDocument_generated.h"

namespace {

using LVNet::QnnContainerMetadata;

constexpr int32_t kUnreadable = -160008;
constexpr int32_t kEmptyPayload = -1019;

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
}

template <typename T>
void Put(std::vector<uint8_t>& bytes, T value) {
  const auto* raw = reinterpret_cast<const uint8_t*>(&value);
  bytes.insert(bytes.end(), raw, raw + sizeof(value));
}

struct Ints {
  bool present;
  int32_t version, deviceCode, reserved;
};

// A metadata document; the integers are written (even when they equal the defaults) only
// when present.
std::vector<uint8_t> Document(const Ints& ints,
                              const std::vector<std::pair<std::string, std::string>>& entries) {
  flatbuffers::FlatBufferBuilder b;
  b.ForceDefaults(ints.present);
  std::vector<flatbuffers::Offset<LVNet::QnnMetadata::MetadataEntry>> made;
  for (size_t i = 0; i < entries.size(); ++i) {
    made.push_back(LVNet::QnnMetadata::CreateMetadataEntry(
        b, static_cast<int32_t>(i), b.CreateString(entries[i].first),
        b.CreateString(entries[i].second)));
  }
  const auto vector = b.CreateVector(made);
  LVNet::QnnMetadata::MetadataDocumentBuilder root(b);
  if (ints.present) {
    root.add_version(ints.version);
    root.add_device_code(ints.deviceCode);
    root.add_reserved(ints.reserved);
  }
  root.add_entries(vector);
  b.Finish(root.Finish());
  return std::vector<uint8_t>(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());
}

// The 32-byte header, the document padded to a multiple of 8, then the payload as given (the
// caller scrambles it or not). statedSize replaces the payload's size in the header.
std::vector<uint8_t> Container(const std::vector<uint8_t>& document,
                               const std::vector<uint8_t>& payload, int64_t statedSize = -1,
                               int64_t statedOffset = -1) {
  std::vector<uint8_t> bytes = {0xFF, 0xFA, 0xFF, 0xFB, 0xFF, 0xFC, 0xFF, 0xFD};
  Put<uint32_t>(bytes, 100400);
  Put<uint32_t>(bytes, 10204);
  const uint64_t offset = (document.size() + 7) & ~static_cast<uint64_t>(7);
  Put<uint64_t>(bytes, statedOffset >= 0 ? static_cast<uint64_t>(statedOffset) : offset);
  Put<uint32_t>(bytes, statedSize >= 0 ? static_cast<uint32_t>(statedSize)
                                       : static_cast<uint32_t>(payload.size()));
  Put<uint32_t>(bytes, 0);
  bytes.insert(bytes.end(), document.begin(), document.end());
  bytes.resize(32 + offset, 0);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

// Parses a copy of the first `size` bytes in a block of exactly that size.
struct Parsed {
  int32_t result = 0;
  QnnContainerMetadata metadata;
  std::vector<uint8_t> payload;
  bool payloadInside = false;
};

Parsed Parse(const std::vector<uint8_t>& bytes, size_t size) {
  Parsed out;
  void* block = std::malloc(size != 0 ? size : 1);
  if (size != 0) std::memcpy(block, bytes.data(), size);
  uint8_t* payload = nullptr;
  uint32_t payloadSize = 0;
  out.result = LVNet::parseContainerWithMetadata(block, size, &out.metadata, &payload, &payloadSize);
  if (payload != nullptr) {
    const auto* base = static_cast<uint8_t*>(block);
    out.payloadInside = payload >= base && payload + payloadSize <= base + size;
    out.payload.assign(payload, payload + payloadSize);
  }
  std::free(block);
  return out;
}

Parsed Parse(const std::vector<uint8_t>& bytes) { return Parse(bytes, bytes.size()); }

std::vector<uint8_t> Scrambled(std::vector<uint8_t> plain) {
  LVNet::scrambleWords(plain.data(), plain.size(), LVNet::kQnnContainerKey);
  return plain;
}

const std::vector<uint8_t> kPayload = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

TEST(LVNetQnnMetadataContainerTest, TheDocumentsIntegersTakeTheirDefaultsWhenAbsent) {
  struct Case {
    const char* what;
    Ints ints;
    Ints expected;
  };
  const std::vector<Case> cases = {
      {"no fields 0 to 2", {false, 0, 0, 0}, {true, 1, 3, 0}},
      {"all three given", {true, 7, 2, 9}, {true, 7, 2, 9}},
      {"the defaults written out", {true, 1, 3, 0}, {true, 1, 3, 0}},
      {"negative values", {true, -4, -1, -2}, {true, -4, -1, -2}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Parsed parsed = Parse(Container(Document(c.ints, {{"k", "v"}}), Scrambled(kPayload)));
    ASSERT_EQ(parsed.result, 0);
    EXPECT_EQ(parsed.metadata.version, c.expected.version);
    EXPECT_EQ(parsed.metadata.deviceCode, c.expected.deviceCode);
    EXPECT_EQ(parsed.metadata.reserved, c.expected.reserved);
    EXPECT_EQ(parsed.payload, kPayload);
    EXPECT_TRUE(parsed.payloadInside);
  }
}

TEST(LVNetQnnMetadataContainerTest, ARepeatedKeyKeepsTheLaterEntry) {
  const Parsed parsed = Parse(Container(
      Document({false, 0, 0, 0}, {{"model", "first"}, {"input", "rgb"}, {"model", "second"}}),
      Scrambled(kPayload)));
  ASSERT_EQ(parsed.result, 0);
  ASSERT_EQ(parsed.metadata.entries.size(), 2u);
  ASSERT_EQ(parsed.metadata.entries.count("model"), 1u);
  EXPECT_EQ(parsed.metadata.entries.at("model"), std::make_pair(std::string("model"), std::string("second")));
  EXPECT_EQ(parsed.metadata.entries.at("input"), std::make_pair(std::string("input"), std::string("rgb")));
  // An empty table is a table too.
  const Parsed empty = Parse(Container(Document({false, 0, 0, 0}, {}), Scrambled(kPayload)));
  EXPECT_EQ(empty.result, 0);
  EXPECT_TRUE(empty.metadata.entries.empty());
}

TEST(LVNetQnnMetadataContainerTest, ASevenBytePayloadXorsOneWordThenK0K3K1) {
  const uint32_t key = LVNet::kQnnContainerKey;
  const uint8_t k[4] = {static_cast<uint8_t>(key), static_cast<uint8_t>(key >> 8),
                        static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 24)};
  const std::vector<uint8_t> stored = {0x00, 0x11, 0x22, 0x33, 0xA5, 0x5A, 0xFF};
  const Parsed parsed = Parse(Container(Document({false, 0, 0, 0}, {{"k", "v"}}), stored));
  ASSERT_EQ(parsed.result, 0);
  const std::vector<uint8_t> expected = {
      static_cast<uint8_t>(0x00 ^ k[0]), static_cast<uint8_t>(0x11 ^ k[1]),
      static_cast<uint8_t>(0x22 ^ k[2]), static_cast<uint8_t>(0x33 ^ k[3]),
      static_cast<uint8_t>(0xA5 ^ k[0]), static_cast<uint8_t>(0x5A ^ k[3]),
      static_cast<uint8_t>(0xFF ^ k[1])};
  EXPECT_EQ(parsed.payload, expected);
}

TEST(LVNetQnnMetadataContainerTest, HeadersDocumentsAndPayloadBoundsOutsideTheFileAreRefused) {
  const std::vector<uint8_t> document = Document({true, 1, 3, 0}, {{"k", "v"}});
  const std::vector<uint8_t> payload = Scrambled(kPayload);
  const size_t padded = (document.size() + 7) & ~static_cast<size_t>(7);
  std::vector<uint8_t> garbage(document.size(), 0x5C);
  const std::vector<uint8_t> whole = Container(document, payload);
  const std::vector<uint8_t> headerOnly(whole.begin(), whole.begin() + 32);
  std::vector<uint8_t> zeroRoot = document;
  std::memset(zeroRoot.data(), 0, 4);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t expected;
  };
  const std::vector<Case> cases = {
      {"empty", {}, kUnreadable},
      {"header only", headerOnly, kUnreadable},
      {"payload offset past the end", Container(document, payload, -1, 1 << 20), kUnreadable},
      {"payload offset of 2^63 - 1", Container(document, payload, -1, INT64_MAX), kUnreadable},
      {"payload offset 0: no document", Container(document, payload, -1, 0), kUnreadable},
      {"document cut by the payload offset", Container(document, payload, -1, 8), kUnreadable},
      {"document that is no document", Container(garbage, payload), kUnreadable},
      {"root offset 0", Container(zeroRoot, payload), kUnreadable},
      {"payload size past the end", Container(document, payload, payload.size() + 1), kUnreadable},
      {"payload size 0xFFFFFFFF", Container(document, payload, 0xFFFFFFFFll), kUnreadable},
      {"payload size 0", Container(document, payload, 0), kEmptyPayload},
      {"payload size 0 with nothing after the document", Container(document, {}), kEmptyPayload},
      {"a well-formed container", whole, 0},
  };
  ASSERT_FALSE(cases.empty());
  ASSERT_GT(padded, 8u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Parsed parsed = Parse(c.bytes);
    EXPECT_EQ(parsed.result, c.expected);
    if (c.expected == kEmptyPayload) {
      // The metadata has been read all the same.
      EXPECT_EQ(parsed.metadata.entries.count("k"), 1u);
      EXPECT_TRUE(parsed.payload.empty());
    }
    if (c.expected != 0) {
      EXPECT_TRUE(parsed.payload.empty());
    }
  }
  uint8_t* out = reinterpret_cast<uint8_t*>(1);
  uint32_t outSize = 7;
  EXPECT_EQ(LVNet::parseContainerWithMetadata(nullptr, 64, nullptr, &out, &outSize), kUnreadable);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(outSize, 0u);
}

TEST(LVNetQnnMetadataContainerTest, EveryCutOfASmallContainerIsRefused) {
  const std::vector<uint8_t> document = Document({true, 2, 1, 0}, {{"model", "conv"}});
  const std::vector<std::vector<uint8_t>> containers = {
      Container(document, Scrambled(kPayload)), Container(document, {}, 0)};
  for (const std::vector<uint8_t>& bytes : containers) {
    const bool emptyPayload = bytes.size() == 32 + ((document.size() + 7) & ~size_t{7});
    ASSERT_EQ(Parse(bytes).result, emptyPayload ? kEmptyPayload : 0);
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      SCOPED_TRACE(cut);
      // The stated document or payload then ends past the file.
      EXPECT_EQ(Parse(bytes, cut).result, kUnreadable);
    }
  }
}

TEST(LVNetQnnMetadataContainerTest, TheFileRoadHandsTheWholeFileToTheCaller) {
  char folder[] = "/tmp/lv_qnn_metadata_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/model.bin";
  const std::vector<uint8_t> bytes =
      Container(Document({false, 0, 0, 0}, {{"k", "v"}}), Scrambled(kPayload));
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void* data = nullptr;
  size_t size = 0;
  QnnContainerMetadata metadata;
  uint8_t* payload = nullptr;
  uint32_t payloadSize = 0;
  ASSERT_EQ(LVNet::readContainerWithMetadata(path.c_str(), &data, &size, &metadata, &payload,
                                             &payloadSize),
            0);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(size, bytes.size());
  EXPECT_EQ(payload, static_cast<uint8_t*>(data) + (bytes.size() - kPayload.size()));
  EXPECT_EQ(std::vector<uint8_t>(payload, payload + payloadSize), kPayload);
  EXPECT_EQ(metadata.deviceCode, 3);
  std::free(data);

  // Cut files through the same road: each is refused, and the block is still the caller's.
  for (size_t cut = 0; cut < bytes.size(); cut += 3) {
    SCOPED_TRACE(cut);
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(cut)), 0);
    data = nullptr;
    EXPECT_EQ(LVNet::readContainerWithMetadata(path.c_str(), &data, &size, &metadata, &payload,
                                               &payloadSize),
              kUnreadable);
    EXPECT_NE(data, nullptr);
    std::free(data);
  }
  unlink(path.c_str());
  data = reinterpret_cast<void*>(1);
  EXPECT_EQ(LVNet::readContainerWithMetadata(path.c_str(), &data, &size, &metadata, &payload,
                                             &payloadSize),
            kUnreadable);
  EXPECT_EQ(data, nullptr);
  rmdir(folder);
}

TEST(LVNetQnnMetadataContainerTest, ThePackersContainerGivesBackItsBinaryAndEntries) {
  const std::string fixtures = std::string(LV_VENDOR_FIXTURE_DIR) + "/qnn/";
  const std::vector<uint8_t> binary = ReadBytes(fixtures + "conv_u8.bin");
  const std::string path = fixtures + "session2_u8_10204.bin";
  ASSERT_FALSE(binary.empty());
  void* data = nullptr;
  size_t size = 0;
  QnnContainerMetadata metadata;
  uint8_t* payload = nullptr;
  uint32_t payloadSize = 0;
  ASSERT_EQ(LVNet::readContainerWithMetadata(path.c_str(), &data, &size, &metadata, &payload,
                                             &payloadSize),
            0);
  EXPECT_EQ(std::vector<uint8_t>(payload, payload + payloadSize), binary);
  EXPECT_EQ(metadata.version, 1);
  EXPECT_EQ(metadata.deviceCode, 3);
  EXPECT_EQ(metadata.reserved, 0);
  ASSERT_EQ(metadata.entries.size(), 2u);
  EXPECT_EQ(metadata.entries.at("model").second, "conv");
  EXPECT_EQ(metadata.entries.at("input").second, "rgb");
  std::free(data);
}

}  // namespace

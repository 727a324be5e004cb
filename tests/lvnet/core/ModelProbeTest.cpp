#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lvnet/core/Engine.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Zeros(size_t size = 64) { return Bytes(size, 0); }

void PutU32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutU16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

Bytes With(std::initializer_list<uint8_t> head, size_t size = 64) {
  Bytes b = Zeros(size);
  std::copy(head.begin(), head.end(), b.begin());
  return b;
}

Bytes Container(uint32_t version) {
  Bytes b = With({0xFF, 0xFA, 0xFF, 0xFB, 0xFF, 0xFC, 0xFF, 0xFD});
  PutU32(b, 12, version);
  return b;
}

// A root offset r whose vtable offset s leads back to `fields` uint16 values before r.
Bytes FlatBuffer(const std::vector<uint16_t>& fields, size_t size = 64) {
  Bytes b = Zeros(size);
  const uint32_t root = 8 + 4 + 2 * static_cast<uint32_t>(fields.size());
  PutU32(b, 0, root);
  PutU16(b, 8, 0);  // vtable size
  PutU16(b, 10, 0);  // table size
  for (size_t i = 0; i < fields.size(); ++i) PutU16(b, 12 + 2 * i, fields[i]);
  PutU32(b, root, root - 8);  // s: the vtable starts at r - s
  return b;
}

struct ProbeCase {
  const char* name;
  Bytes data;
  int kind;
};

TEST(ModelProbe, RulesInOrder) {
  Bytes tfl = FlatBuffer({4, 5, 6, 7, 11, 15, 19});
  std::memcpy(&tfl[4], "TFL3", 4);
  Bytes rule5 = Zeros();
  PutU32(rule5, 4, 12);
  PutU32(rule5, 8, 8);
  PutU32(rule5, 12, 0x36398D1A);
  Bytes rule5Other = rule5;
  PutU32(rule5Other, 12, 0x33F42D1A);
  Bytes rule5Wrong = rule5;
  PutU32(rule5Wrong, 12, 0x36398D1B);
  Bytes magic = Zeros();
  PutU32(magic, 0, 0x314AFD1A);
  const std::vector<ProbeCase> cases = {
      {"container 10001", Container(10001), 1},
      {"container 10002", Container(10002), 1000},
      {"container 10003", Container(10003), 1},
      {"container 10100", Container(10100), 5},
      {"container 10101", Container(10101), 5},
      {"container 10200", Container(10200), 6},
      {"container 10204", Container(10204), 6},
      {"container 10205", Container(10205), 1000},
      {"container 10301", Container(10301), 2},
      {"container 10400", Container(10400), 9},
      {"tflite flat buffer", tfl, 4},
      {"magic word", magic, 5},
      {"header words", rule5, 5},
      {"header words, other id", rule5Other, 5},
      {"header words, wrong id", rule5Wrong, 1000},
      {"zip with zero flags", With({0x50, 0x4B, 0x03, 0x04, 0, 0, 0, 0}), 5},
      {"zip archive", With({0x50, 0x4B, 0x03, 0x04, 0x14, 0, 0, 0}), 2},
      {"elf file", With({0x7F, 0x45, 0x4C, 0x46, 0x02, 0x01, 0x01, 0x00}), 6},
      {"word 0x0004140C00000010", With({0x10, 0, 0, 0, 0x0C, 0x14, 0x04, 0}), 6},
      {"word 0x0014000C00000010", With({0x10, 0, 0, 0, 0x0C, 0, 0x14, 0}), 6},
      {"word 0xBFCADCDABCCADCDA", With({0xDA, 0xDC, 0xCA, 0xBC, 0xDA, 0xDC, 0xCA, 0xBF}), 6},
      {"protobuf head", With({0x08, 0x03, 0x12}), 9},
      {"VPMN", With({'V', 'P', 'M', 'N'}), 12},
      {"flat buffer", FlatBuffer({4, 5, 6, 7, 11, 15, 19}), 0},
      {"flat buffer, too few steps of 4", FlatBuffer({4, 5, 6, 7, 11, 15}), 1000},
      {"flat buffer, too few steps of 1", FlatBuffer({4, 5, 6, 10, 14, 18}), 1000},
      {"fixed head", With({0x20, 0, 0, 0, 0x1C, 0, 0x18, 0}), 0},
      {"zeros", Zeros(), 1000},
      {"32 bytes of zeros", Zeros(32), 1000},
  };
  ASSERT_FALSE(cases.empty());
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LVNet::ProbeModelData(c.data.data(), c.data.size()), c.kind);
  }
}

TEST(ModelProbe, ShortOrMissingDataIsUnknown) {
  const Bytes zip = With({0x50, 0x4B, 0x03, 0x04, 0x14, 0, 0, 0});
  EXPECT_EQ(LVNet::ProbeModelData(zip.data(), 32), 2);
  EXPECT_EQ(LVNet::ProbeModelData(zip.data(), 31), 1000);
  EXPECT_EQ(LVNet::ProbeModelData(zip.data(), 0), 1000);
  EXPECT_EQ(LVNet::ProbeModelData(nullptr, 64), 1000);
}

// Offsets that lead outside the data are not followed; the data exactly covers what is read,
// so the address sanitizer sees any read past it.
TEST(ModelProbe, FlatBufferOffsetsOutsideTheDataAreUnknown) {
  struct Case {
    const char* name;
    uint32_t root;
    int32_t soffset;  // written at root when it fits
  };
  const std::vector<Case> cases = {
      {"root at the end", 40, 0},
      {"root within four bytes of the end", 38, 0},
      {"root one word before the end", 36, 4},
      {"vtable before the data", 36, 100},
      {"vtable offset most negative", 36, INT32_MIN},
      {"vtable offset most positive", 36, INT32_MAX},
      {"vtable after the root", 36, -8},
      {"root far outside", 0xFFFFFFF0u, 0},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b(40, 0x01);
    PutU32(b, 0, c.root);
    if (c.root + 4 <= b.size()) PutU32(b, c.root, static_cast<uint32_t>(c.soffset));
    EXPECT_EQ(LVNet::ProbeModelData(b.data(), b.size()), 1000);
  }
}

class ModelProbeFile : public testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/lv-probe-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    m_dir = dir;
  }
  void TearDown() override {
    for (const std::string& f : m_files) std::remove(f.c_str());
    rmdir(m_dir.c_str());
  }
  std::string Write(const char* name, const Bytes& bytes) {
    const std::string path = m_dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f != nullptr) {
      if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    m_files.push_back(path);
    return path;
  }
  std::string m_dir;
  std::vector<std::string> m_files;
};

TEST_F(ModelProbeFile, ReadsTheFirstBytesOfAFile) {
  Bytes tfl = Zeros(4096);
  std::memcpy(&tfl[4], "TFL3", 4);
  EXPECT_EQ(LVNet::ProbeModelFile(Write("model.tflite", tfl).c_str()), 4);
  EXPECT_EQ(LVNet::ProbeModelFile(Write("c.bin", Container(10003)).c_str()), 1);
  Bytes shortFile = tfl;
  shortFile.resize(31);
  EXPECT_EQ(LVNet::ProbeModelFile(Write("short.tflite", shortFile).c_str()), 1000);
  EXPECT_EQ(LVNet::ProbeModelFile(Write("empty", Bytes()).c_str()), 1000);
  EXPECT_EQ(LVNet::ProbeModelFile((m_dir + "/missing").c_str()), 1000);
  EXPECT_EQ(LVNet::ProbeModelFile(nullptr), 1000);
  // A root offset past the 64 bytes read is not followed into the rest of the file.
  Bytes far = Zeros(4096);
  PutU32(far, 0, 1000);
  EXPECT_EQ(LVNet::ProbeModelFile(Write("far", far).c_str()), 1000);
}

}  // namespace

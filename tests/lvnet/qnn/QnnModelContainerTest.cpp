// Model container readers of the third QNN session form: a container file read whole and
// unscrambled in place, a container in memory unscrambled into a new buffer, a file read
// whole; containers written here with the scrambling rule spelled out byte by byte, and the
// packer's own 10203 container of a fixture binary.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "lvnet/backends/common/ContainerKeys.h"
#include "lvnet/backends/qnn/QnnModelContainer.h"

namespace {

using Bytes = std::vector<uint8_t>;

const uint8_t kSignature[8] = {0xFF, 0xFA, 0xFF, 0xFB, 0xFF, 0xFC, 0xFF, 0xFD};

// The scrambling rule written out: whole little-endian words XOR the key, then a tail of
// 1 byte with k3; 2 bytes with k0, k3; 3 bytes with k0, k3, k1.
Bytes Scrambled(const Bytes& plain, uint32_t key) {
  const uint8_t k[4] = {static_cast<uint8_t>(key), static_cast<uint8_t>(key >> 8),
                        static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 24)};
  Bytes out = plain;
  const size_t whole = plain.size() / 4 * 4;
  for (size_t i = 0; i < whole; ++i) out[i] ^= k[i % 4];
  static const int kTail[4][3] = {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}, {0, 3, 1}};
  const size_t tail = plain.size() - whole;
  for (size_t i = 0; i < tail; ++i) out[whole + i] ^= k[kTail[tail][i]];
  return out;
}

// A 10203 container: signature, 100400, the format code, the payload size (uint64) at 16,
// 8 zero bytes, the backend code at 32, the scrambled payload.
Bytes Container(const Bytes& plain, int32_t backendCode, uint64_t statedSize) {
  Bytes out(36, 0);
  std::memcpy(out.data(), kSignature, 8);
  const uint32_t magic = 100400, format = 10203;
  std::memcpy(out.data() + 8, &magic, 4);
  std::memcpy(out.data() + 12, &format, 4);
  std::memcpy(out.data() + 16, &statedSize, 8);
  std::memcpy(out.data() + 32, &backendCode, 4);
  const Bytes payload = Scrambled(plain, LVNet::kQnnContainerKey);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes Container(const Bytes& plain, int32_t backendCode) {
  return Container(plain, backendCode, plain.size());
}

Bytes ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), {});
}

class LVNetQnnModelContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lv_qnn_container_XXXXXX";
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    m_path = pattern;
  }
  void TearDown() override { unlink(m_path.c_str()); }
  void Write(const Bytes& bytes) {
    std::ofstream file(m_path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  std::string m_path;
};

// Out-values that show whether a reader handed anything out.
struct FileOut {
  void* buffer = reinterpret_cast<void*>(0x1);
  uint8_t* payload = reinterpret_cast<uint8_t*>(0x2);
  uint32_t size = 0xAAAA;
  int32_t code = -77;
  bool untouched() const {
    return buffer == reinterpret_cast<void*>(0x1) && payload == reinterpret_cast<uint8_t*>(0x2) &&
           size == 0xAAAA && code == -77;
  }
};

struct MemoryOut {
  void* payload = reinterpret_cast<void*>(0x3);
  uint32_t size = 0xBBBB;
  int32_t code = -88;
  bool untouched() const {
    return payload == reinterpret_cast<void*>(0x3) && size == 0xBBBB && code == -88;
  }
};

// The container in a heap block of exactly its size, so that a read past it is caught.
int32_t FromMemory(const Bytes& container, size_t size, MemoryOut& out) {
  std::unique_ptr<uint8_t[]> exact(new uint8_t[size == 0 ? 1 : size]);
  if (size != 0) std::memcpy(exact.get(), container.data(), size);
  return LVNet::unscrambleModelContainer(exact.get(), size, &out.payload, &out.size, &out.code);
}

TEST_F(LVNetQnnModelContainerTest, PayloadsOfEveryTailLengthReadTheSameFromFileAndMemory) {
  // 7 bytes: one word and a 3-byte tail; the others cover the remaining tails.
  const std::vector<size_t> lengths = {7, 1, 2, 4, 5, 6, 8, 37};
  ASSERT_FALSE(lengths.empty());
  for (size_t length : lengths) {
    SCOPED_TRACE(length);
    Bytes plain(length);
    for (size_t i = 0; i < length; ++i) plain[i] = static_cast<uint8_t>(0x31 + 17 * i);
    const Bytes container = Container(plain, 3);
    Write(container);

    FileOut file;
    ASSERT_EQ(LVNet::readModelContainerFile(m_path.c_str(), &file.buffer, &file.payload,
                                            &file.size, &file.code),
              0);
    EXPECT_EQ(file.payload, static_cast<uint8_t*>(file.buffer) + 36);
    EXPECT_EQ(file.size, length);
    EXPECT_EQ(file.code, 3);
    EXPECT_EQ(Bytes(file.payload, file.payload + file.size), plain);
    // The header stays as it was read.
    EXPECT_EQ(std::memcmp(file.buffer, container.data(), 36), 0);

    MemoryOut memory;
    const Bytes before = container;
    ASSERT_EQ(FromMemory(container, container.size(), memory), 0);
    EXPECT_EQ(memory.size, length);
    EXPECT_EQ(memory.code, 3);
    const auto* bytes = static_cast<const uint8_t*>(memory.payload);
    EXPECT_EQ(Bytes(bytes, bytes + memory.size), Bytes(file.payload, file.payload + file.size));
    EXPECT_EQ(container, before) << "the container in memory is not changed";
    std::free(memory.payload);
    std::free(file.buffer);
  }
}

TEST_F(LVNetQnnModelContainerTest, AnEmptyPayloadFailsWithTheFileHandedOutAndNoMemoryBuffer) {
  const Bytes container = Container({}, 2);
  Write(container);
  FileOut file;
  EXPECT_EQ(LVNet::readModelContainerFile(m_path.c_str(), &file.buffer, &file.payload, &file.size,
                                          &file.code),
            1);
  ASSERT_NE(file.buffer, reinterpret_cast<void*>(0x1));
  ASSERT_NE(file.buffer, nullptr);
  EXPECT_EQ(file.payload, static_cast<uint8_t*>(file.buffer) + 36);
  EXPECT_EQ(file.size, 0u);
  EXPECT_EQ(file.code, 2);
  EXPECT_EQ(std::memcmp(file.buffer, container.data(), 36), 0);
  std::free(file.buffer);

  MemoryOut memory;
  EXPECT_EQ(FromMemory(container, container.size(), memory), 1);
  EXPECT_EQ(memory.payload, nullptr) << "no freed address is handed out";
  EXPECT_EQ(memory.size, 0u);
  EXPECT_EQ(memory.code, 2);
}

TEST_F(LVNetQnnModelContainerTest, EveryCutOfAContainerAndEveryOverstatedSizeHandsOutNothing) {
  Bytes plain(13);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(200 - i);
  const Bytes container = Container(plain, 3);
  // A 10-byte file, and every other length short of the whole container.
  for (size_t cut = 0; cut < container.size(); ++cut) {
    SCOPED_TRACE(cut);
    Write(Bytes(container.begin(), container.begin() + static_cast<std::ptrdiff_t>(cut)));
    FileOut file;
    EXPECT_EQ(LVNet::readModelContainerFile(m_path.c_str(), &file.buffer, &file.payload,
                                            &file.size, &file.code),
              1);
    EXPECT_TRUE(file.untouched());
    MemoryOut memory;
    EXPECT_EQ(FromMemory(container, cut, memory), 1);
    EXPECT_TRUE(memory.untouched());
  }
  // Sizes stated past the bytes present, up to one beyond 32 bits.
  const std::vector<uint64_t> stated = {14, 1000, 0xFFFFFFFFull, 0x100000000ull + 13,
                                        ~0ull};
  ASSERT_FALSE(stated.empty());
  for (uint64_t size : stated) {
    SCOPED_TRACE(size);
    const Bytes overstated = Container(plain, 3, size);
    Write(overstated);
    FileOut file;
    EXPECT_EQ(LVNet::readModelContainerFile(m_path.c_str(), &file.buffer, &file.payload,
                                            &file.size, &file.code),
              1);
    EXPECT_TRUE(file.untouched());
    MemoryOut memory;
    EXPECT_EQ(FromMemory(overstated, overstated.size(), memory), 1);
    EXPECT_TRUE(memory.untouched());
  }
  // Bytes after the stated payload are not part of it.
  Bytes longer = container;
  longer.push_back(0x55);
  Write(longer);
  FileOut file;
  ASSERT_EQ(LVNet::readModelContainerFile(m_path.c_str(), &file.buffer, &file.payload,
                                          &file.size, &file.code),
            0);
  EXPECT_EQ(Bytes(file.payload, file.payload + file.size), plain);
  std::free(file.buffer);
}

TEST_F(LVNetQnnModelContainerTest, MissingFilesAndNullArgumentsFail) {
  const std::string missing = m_path + ".missing";
  FileOut file;
  EXPECT_EQ(LVNet::readModelContainerFile(missing.c_str(), &file.buffer, &file.payload, &file.size,
                                          &file.code),
            1);
  EXPECT_TRUE(file.untouched());
  EXPECT_EQ(LVNet::readModelContainerFile(nullptr, &file.buffer, &file.payload, &file.size,
                                          &file.code),
            1);
  EXPECT_TRUE(file.untouched());
  MemoryOut memory;
  EXPECT_EQ(LVNet::unscrambleModelContainer(nullptr, 100, &memory.payload, &memory.size,
                                            &memory.code),
            1);
  EXPECT_TRUE(memory.untouched());
  void* buffer = reinterpret_cast<void*>(0x9);
  uint8_t* data = nullptr;
  size_t size = 0;
  EXPECT_EQ(LVNet::readWholeFile(missing.c_str(), &buffer, &data, &size), 1);
  EXPECT_EQ(buffer, reinterpret_cast<void*>(0x9));
}

TEST_F(LVNetQnnModelContainerTest, AWholeFileIsReadAsItIs) {
  const std::vector<size_t> lengths = {0, 1, 10, 4099};
  ASSERT_FALSE(lengths.empty());
  for (size_t length : lengths) {
    SCOPED_TRACE(length);
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 1);
    Write(bytes);
    void* buffer = nullptr;
    uint8_t* data = nullptr;
    size_t size = 99;
    ASSERT_EQ(LVNet::readWholeFile(m_path.c_str(), &buffer, &data, &size), 0);
    EXPECT_EQ(static_cast<void*>(data), buffer);
    EXPECT_EQ(size, length);
    EXPECT_EQ(Bytes(data, data + size), bytes);
    std::free(buffer);
  }
}

TEST_F(LVNetQnnModelContainerTest, ThePackersContainerUnscramblesToItsContextBinary) {
  const std::string dir = std::string(LV_VENDOR_FIXTURE_DIR) + "/qnn/";
  const Bytes binary = ReadFile(dir + "conv_u8.bin");
  const Bytes container = ReadFile(dir + "conv_u8_10203.bin");
  ASSERT_GT(binary.size(), 36u);
  ASSERT_EQ(container.size(), binary.size() + 36);
  FileOut file;
  const std::string path = dir + "conv_u8_10203.bin";
  ASSERT_EQ(LVNet::readModelContainerFile(path.c_str(), &file.buffer, &file.payload, &file.size,
                                          &file.code),
            0);
  EXPECT_EQ(file.code, 3);
  EXPECT_EQ(Bytes(file.payload, file.payload + file.size), binary);
  std::free(file.buffer);
  MemoryOut memory;
  ASSERT_EQ(FromMemory(container, container.size(), memory), 0);
  const auto* bytes = static_cast<const uint8_t*>(memory.payload);
  EXPECT_EQ(Bytes(bytes, bytes + memory.size), binary);
  std::free(memory.payload);
}

}  // namespace

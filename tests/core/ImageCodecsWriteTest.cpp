// How the encoders' file forms put their bytes on storage: whole or not at all.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Lucernova/ImageCodecs.h"
#include "support/FileSizeLimit.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using Lucernova::Image;
using Lucernova::ImageCodecs;

class ImageCodecsWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "lv_codecs_write_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { fs::remove_all(m_dir); }
  std::string Path(const std::string& name) const { return m_dir + "/" + name; }

  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_dir)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string m_dir;
};

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// RGBA pixels that no encoder squeezes much: every file of them is well above 4 KB.
Bytes Noise(int width, int height) {
  Bytes pixels(static_cast<std::size_t>(width) * height * 4);
  unsigned state = 12345;
  for (unsigned char& p : pixels) {
    state = state * 1103515245u + 12345u;
    p = static_cast<unsigned char>(state >> 16);
  }
  return pixels;
}

// Both file forms of the encoder, for one type.
struct WriteCase {
  const char* name;
  ImageCodecs::Type type;
  bool imageForm;
};

const WriteCase kWriteCases[] = {
    {"png image", ImageCodecs::kType_PNG, true},   {"jpeg image", ImageCodecs::kType_JPEG, true},
    {"bmp image", ImageCodecs::kType_BMP, true},   {"png raw", ImageCodecs::kType_PNG, false},
    {"jpeg raw", ImageCodecs::kType_JPEG, false}, {"bmp raw", ImageCodecs::kType_BMP, false},
};

int Encode(const WriteCase& c, const std::string& path, Bytes& pixels, int width, int height) {
  if (!c.imageForm) {
    return ImageCodecs::EncodeToFile(path.c_str(), pixels.data(), width, height, 4, c.type);
  }
  const Image image = Image::create_rgba(width, height, pixels.data());
  return ImageCodecs::EncodeToFile(path.c_str(), image, c.type, 95);
}

constexpr rlim_t kLimit = 4096;

// On a full device (writes stop at 4 KB) the call fails, an existing photo keeps every
// byte, a new one is not made, and no temporary file stays behind.
TEST_F(ImageCodecsWriteTest, AWriteThatFailsPartWayLeavesTheTargetAsItWas) {
  ASSERT_GT(std::size(kWriteCases), 0u);
  Bytes small = Noise(8, 8);
  Bytes large = Noise(96, 96);
  for (const WriteCase& c : kWriteCases) {
    SCOPED_TRACE(c.name);
    const std::string existing = Path("old.img");
    ASSERT_EQ(Encode(c, existing, small, 8, 8), 1);
    const Bytes before = ReadAll(existing);
    ASSERT_LT(before.size(), kLimit);

    EXPECT_EQ(lvtest::RunUnderFileSizeLimit(kLimit, [&]() {
                return Encode(c, existing, large, 96, 96);
              }),
              0);
    EXPECT_TRUE(ReadAll(existing) == before) << "the old photo changed";

    const std::string fresh = Path("new.img");
    EXPECT_EQ(lvtest::RunUnderFileSizeLimit(kLimit, [&]() {
                return Encode(c, fresh, large, 96, 96);
              }),
              0);
    EXPECT_EQ(Entries(), std::vector<std::string>{"old.img"});

    // With room the same write replaces the photo whole.
    EXPECT_EQ(lvtest::RunUnderFileSizeLimit(kLimit * 16, [&]() {
                return Encode(c, existing, large, 96, 96);
              }),
              1);
    const Image decoded = ImageCodecs::DecodeFromFile(existing.c_str());
    EXPECT_EQ(decoded.width, 96);
    EXPECT_EQ(decoded.height, 96);
    EXPECT_EQ(Entries(), std::vector<std::string>{"old.img"});
    fs::remove(existing);
  }
}

// A new file gets the bits any new file gets (0666 less the umask); a replaced one keeps
// its own; a link is written through to the file it names.
TEST_F(ImageCodecsWriteTest, WrittenFilesKeepTheirPermissionsAndLinks) {
  Bytes pixels = Noise(8, 8);
  const mode_t oldMask = umask(027);
  const std::string fresh = Path("fresh.png");
  const int made = Encode(kWriteCases[0], fresh, pixels, 8, 8);
  umask(oldMask);
  ASSERT_EQ(made, 1);
  struct stat info;
  ASSERT_EQ(stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  ASSERT_EQ(chmod(fresh.c_str(), 0604), 0);
  const std::string link = Path("link.png");
  ASSERT_EQ(symlink("fresh.png", link.c_str()), 0);
  Bytes other = Noise(12, 10);
  ASSERT_EQ(Encode(kWriteCases[0], link, other, 12, 10), 1);
  EXPECT_TRUE(fs::is_symlink(link));
  ASSERT_EQ(stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  EXPECT_EQ(ImageCodecs::DecodeFromFile(fresh.c_str()).width, 12);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"fresh.png", "link.png"}));
}

// What is not a regular file is never replaced: the call fails and the thing stays.
TEST_F(ImageCodecsWriteTest, TargetsThatAreNotFilesAreRefused) {
  Bytes pixels = Noise(8, 8);
  const std::string folder = Path("folder.png");
  ASSERT_TRUE(fs::create_directory(folder));
  const std::string fifo = Path("pipe.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // With a reader the pipe could be opened for writing at once; it is still not written.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  for (const WriteCase& c : kWriteCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encode(c, folder, pixels, 8, 8), 0);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(Encode(c, fifo, pixels, 8, 8), 0);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(Encode(c, Path("missing/x.png"), pixels, 8, 8), 0);
    EXPECT_EQ(Encode(c, m_dir + "/", pixels, 8, 8), 0);
  }
  char byte = 0;
  EXPECT_LE(read(reader, &byte, 1), 0);
  close(reader);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"folder.png", "pipe.png"}));
}

}  // namespace

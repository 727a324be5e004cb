#include "Lucernova/IFramesUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>

namespace {

using Lucernova::IFramesUtils;
using Lucernova::Image;

// Exposes the state a derived dumper works with.
class Dumper : public IFramesUtils {
 public:
  int instance() const { return m_nInstanceNumber; }
  const std::string& stamp() const { return m_strConstructionStamp; }
  int frames() const { return m_nFrameCounter; }
  const std::string& basePath() const { return m_strBasePath; }
  void addWorker(std::function<void()> fn) {
    m_workers.push_back(std::make_shared<std::thread>(std::move(fn)));
  }
};

class IFramesUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lv_frames_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::string m_dir;
};

TEST_F(IFramesUtilsTest, InstancesAreNumberedInConstructionOrder) {
  Dumper first;
  Dumper second;
  auto third = std::make_unique<Dumper>();
  EXPECT_GE(first.instance(), 1);
  EXPECT_EQ(second.instance(), first.instance() + 1);
  EXPECT_EQ(third->instance(), first.instance() + 2);
  EXPECT_EQ(first.frames(), 0);
  EXPECT_TRUE(first.basePath().empty());
  const long stamp = std::stol(first.stamp());
  EXPECT_GE(stamp, 0);
  EXPECT_LT(stamp, 1000000);
}

TEST_F(IFramesUtilsTest, SavePrepareBuildsTheRunDirectoryAndBasePath) {
  Dumper dumper;
  const Image image(640, 480, Image::kImageFormat_GRAY, 1);
  ASSERT_EQ(image.stride0, 640);
  const std::string dir = m_dir + "/d/";
  ASSERT_EQ(dumper.SavePrepare(&image, dir.c_str()), 0);

  const std::string run = dir + "image_final_session_" + std::to_string(dumper.instance()) + "_" +
                          dumper.stamp();
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  EXPECT_TRUE(std::filesystem::is_directory(run));
  const std::regex shape(std::regex_replace(run, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                         R"(/1_\d{8}_\d{6}_clock\d{1,6}_w640_640x480)");
  EXPECT_TRUE(std::regex_match(dumper.basePath(), shape)) << dumper.basePath();

  // The next frame counts on in the same run directory; the stride is named too.
  const Image padded(100, 20, Image::kImageFormat_GRAY, 1, 128, 0, 0);
  ASSERT_EQ(dumper.SavePrepare(&padded, dir.c_str()), 0);
  EXPECT_EQ(dumper.frames(), 2);
  EXPECT_EQ(dumper.basePath().rfind(run + "/2_", 0), 0u) << dumper.basePath();
  EXPECT_NE(dumper.basePath().find("_w100_128x20"), std::string::npos) << dumper.basePath();
}

TEST_F(IFramesUtilsTest, DirectoryIsAPlainPrefix) {
  Dumper dumper;
  const Image image(4, 4, Image::kImageFormat_GRAY, 1);
  const std::string prefix = m_dir + "/dump_";
  ASSERT_EQ(dumper.SavePrepare(&image, prefix.c_str()), 0);
  const std::string run = prefix + "image_final_session_" + std::to_string(dumper.instance()) +
                          "_" + dumper.stamp();
  EXPECT_TRUE(std::filesystem::is_directory(run));
  EXPECT_EQ(dumper.basePath().rfind(run + "/1_", 0), 0u);
}

TEST_F(IFramesUtilsTest, NullImageIsRefused) {
  Dumper dumper;
  EXPECT_EQ(dumper.SavePrepare(nullptr, (m_dir + "/x/").c_str()), -1);
  EXPECT_EQ(dumper.frames(), 0);
  EXPECT_FALSE(std::filesystem::exists(m_dir + "/x"));
}

TEST_F(IFramesUtilsTest, DirectoryFailureSurfacesAsAFileSystemError) {
  const std::string file = m_dir + "/plain";
  std::ofstream(file) << "x";
  Dumper dumper;
  const Image image(4, 4, Image::kImageFormat_GRAY, 1);
  EXPECT_THROW(dumper.SavePrepare(&image, (file + "/sub/").c_str()),
               std::filesystem::filesystem_error);
}

TEST_F(IFramesUtilsTest, DestructorJoinsTheWorkers) {
  std::atomic<int> done{0};
  {
    Dumper dumper;
    for (int i = 0; i < 3; ++i) {
      dumper.addWorker([&done]() {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ++done;
      });
    }
  }
  EXPECT_EQ(done.load(), 3);
}

}  // namespace

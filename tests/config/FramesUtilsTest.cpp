/*
 * Drives the two frame dumpers, FaceFramesUtils and PrismoraFramesUtils, and checks the names,
 * files and log lines they leave. A test calls PrepareFrame to number and name a frame and
 * PrepareRun to make the run directory and the base path, and the save calls add their suffixes to
 * that path. Image and face saves run on worker threads, so tests that look for their files first
 * end the dumper's scope, whose destruction waits for the workers. Text files are written before
 * the call returns. The Probe subclass gives the tests the counters, paths and worker lists behind
 * this.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <regex>
#include <string>
#include <vector>

#include "FaceDumpFixtures.h"
#include "Lucernova/FaceFeatures.h"
#include "Lucernova/FaceScheduleConfig.h"
#include "Lucernova/FrameInfo.h"
#include "Lucernova/Image.h"
#include "Lucernova/ImageUtils.h"
#include "config/FramesUtils.h"
#include "support/LogCapture.h"

namespace {

namespace fs = std::filesystem;
using Lucernova::FaceFeatures;
using Lucernova::Image;

// Opens the dumper's bookkeeping to the tests.
template <typename Dumper>
class Probe : public Dumper {
 public:
  // Dumper is a dependent base class, so its members are found only through this->.
  int Instance() const { return this->m_nInstanceNumber; }
  int Counter() const { return this->m_nFrameCounter; }
  const std::string& Base() const { return this->m_strBasePath; }
  const std::string& Run() const { return this->m_strRunDirectory; }
  const std::string& Stamp() const { return this->m_strConstructionStamp; }
  // Counts the workers still held, including those that have finished but have not yet been
  // dropped by a later save.
  size_t Workers() const { return this->m_workers.size(); }
  // Also true when no worker is held. A worker can be done here and still be counted by Workers().
  bool AllDone() const {
    for (const auto& done : this->m_workerDone)
      if (!done->load()) return false;
    return true;
  }
};

// Paints a BGR image first and converts it, so the painting code needs to know one layout although
// callers ask for NV21, RGBA or BGR.
Image GreyImage(Image::ImageFormat format, int width, int height) {
  Image bgr(width, height, Image::kImageFormat_BGR, 1);
  // Rows start stride0 bytes apart, which may be more than the width * 3 bytes of pixels, so each
  // row is filled separately.
  for (int y = 0; y < height; ++y) std::memset(bgr.plane0 + y * bgr.stride0, 90, width * 3);
  Image image;
  Lucernova::ImageUtils::convert(bgr, image, format);
  return image;
}

// The numbers of the box return in the tests: 8, 8, 20, 20 in the expected face-box text, and
// column 8 where the drawn edge is sampled. Change them together.
FaceFeatures BoxFace(int width, int height) {
  FaceFeatures faces;
  faces.setFaceCount(1);
  Lucernova::Rect_<float> box(8, 8, 20, 20);
  faces.setFaceBox(0, box);
  faces.setRollRadian(0, 0.0f);
  faces.setDetectionShape(width, height, 1);
  return faces;
}

bool Exists(const std::string& path) { return fs::exists(path); }

TEST(FramesUtilsTest, FrameNameCountsFramesAndDescribesTheGeometry) {
  Probe<LVCore::FaceFramesUtils> dumper;
  EXPECT_EQ(dumper.Counter(), 0);
  EXPECT_EQ(dumper.GetFrameName(), "");
  dumper.PrepareFrame(640, 480, 656);
  EXPECT_EQ(dumper.Counter(), 1);
  // The name gives the width first and then stride x height: 640, 480 and a stride of 656 become
  // w640_656x480. The clock part has one to six digits and no leading zero.
  const std::regex pattern("1_[0-9]{8}_[0-9]{6}_clock(0|[1-9][0-9]{0,5})_w640_656x480");
  EXPECT_TRUE(std::regex_match(dumper.GetFrameName(), pattern)) << dumper.GetFrameName();
  dumper.PrepareFrame(2, 3, 4);
  // Searching backwards from position 0 can match only at the start, so this is a starts-with
  // check.
  EXPECT_EQ(dumper.GetFrameName().rfind("2_", 0), 0u);
  EXPECT_NE(dumper.GetFrameName().find("_w2_4x3"), std::string::npos);
}

TEST(FramesUtilsTest, EveryDumperTakesTheNextInstanceNumber) {
  auto first = std::make_unique<Probe<LVCore::FaceFramesUtils>>();
  auto second = std::make_unique<Probe<LVCore::PrismoraFramesUtils>>();
  // Both dumper types draw from one counter. Its value depends on how many dumpers the process has
  // made before, so the difference is checked and not the number itself.
  EXPECT_EQ(second->Instance(), first->Instance() + 1);
  EXPECT_TRUE(std::regex_match(first->Stamp(), std::regex("0|[1-9][0-9]{0,5}")));

  lvtest::TempDir dir;
  const std::string root = dir.Path() + "/dumps/";
  first->PrepareRun(root.c_str());
  second->PrepareRun(root.c_str());
  // The two share a root and may share a construction stamp as well, so the instance number is
  // what keeps their directories apart.
  EXPECT_NE(first->Run(), second->Run());
}

TEST(FramesUtilsTest, RunDirectoryIsJoinedToThePrefixAndReused) {
  lvtest::TempDir dir;
  Probe<LVCore::FaceFramesUtils> dumper;
  // Both parts are settled at construction, so the session name stays the same for every
  // PrepareRun of this dumper.
  const std::string session =
      "image_final_session_" + std::to_string(dumper.Instance()) + "_" + dumper.Stamp();

  // Before any frame the base path is the run directory and "/".
  const std::string root = dir.Path() + "/a/b/";
  dumper.PrepareRun(root.c_str());
  EXPECT_EQ(dumper.Run(), root + session);
  EXPECT_EQ(dumper.Base(), root + session + "/");
  EXPECT_TRUE(fs::is_directory(root + session));

  dumper.PrepareFrame(8, 6, 8);
  // The directory exists by now, and preparing it again must not fail. A frame has been named
  // since, so the base path now ends in the frame name.
  dumper.PrepareRun(root.c_str());
  EXPECT_EQ(dumper.Run(), root + session);
  EXPECT_EQ(dumper.Base(), root + session + "/" + dumper.GetFrameName());

  // Without a trailing "/" the prefix runs straight into the session name.
  const std::string prefix = dir.Path() + "/c/run";
  dumper.PrepareRun(prefix.c_str());
  EXPECT_EQ(dumper.Run(), prefix + session);
  EXPECT_TRUE(fs::is_directory(prefix + session));
  // The prefix is made a directory too, although the run directory lies beside it: c/run and
  // c/runimage_final_session_... both exist.
  EXPECT_TRUE(fs::is_directory(prefix));
}

TEST(FramesUtilsTest, ARunDirectoryThatCannotBeMadeThrowsAndKeepsTheBasePath) {
  lvtest::TempDir dir;
  const std::string file = dir / "plain";
  { std::ofstream(file) << "x"; }
  Probe<LVCore::FaceFramesUtils> dumper;
  dumper.PrepareFrame(8, 6, 8);
  dumper.PrepareRun((dir.Path() + "/").c_str());
  const std::string base = dumper.Base();
  // With the added "/" the run directory would lie below a plain file, which cannot be created.
  EXPECT_THROW(dumper.PrepareRun((file + "/").c_str()), fs::filesystem_error);
  // Here the run directory would be a new name beside the file; it is the prefix, also wanted as a
  // directory, that is already a plain file.
  EXPECT_THROW(dumper.PrepareRun(file.c_str()), fs::filesystem_error);
  // A failed call leaves the earlier base path in place, so later saves still go to the last run
  // directory that could be made.
  EXPECT_EQ(dumper.Base(), base);
}

// The log lines of the SDK tag at info level, in order.
std::vector<std::string> InfoLines(const lvtest::LogCapture& log) {
  std::vector<std::string> lines;
  for (const lvtest::LogEntry& e : log.Entries()) {
    // 4 is the Android priority for info. The tag check keeps lines logged under other tags out of
    // the exact comparisons.
    if (e.priority == 4 && e.tag == "LucernovaSDK") lines.push_back(e.text);
  }
  return lines;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(FramesUtilsTest, FaceDumperSavesInputOutputFacesAndOutput) {
  lvtest::TempDir dir;
  lvtest::LogCapture log;
  // NV21 shares one chroma pair among 2x2 pixels, so width and height are both even.
  const Image image = GreyImage(Image::kImageFormat_NV21, 48, 40);
  FaceFeatures faces = BoxFace(48, 40);
  std::string base;
  {
    Probe<LVCore::FaceFramesUtils> dumper;
    dumper.PrepareFrame(image.width, image.height, image.stride0);
    dumper.PrepareRun((dir.Path() + "/").c_str());
    // Base() returns a reference into the dumper, which is gone when the files are checked, so the
    // text is copied out.
    base = dumper.Base();
    Lucernova::FaceScheduleConfig config;
    EXPECT_EQ(dumper.SaveInput(image, faces, config), 0);
    EXPECT_EQ(dumper.SaveOutputFace(faces), 0);
    EXPECT_EQ(dumper.SaveOutput(image, faces), 0);
    // One worker a save; a worker that finished before a later save was reaped by it.
    EXPECT_GE(dumper.Workers(), 1u);
    EXPECT_LE(dumper.Workers(), 3u);
  }  // waits for the workers

  for (const char* suffix : {".input.png", ".nv21", ".facebox", ".facebox.txt", "_input.face",
                             "_output.face", ".org.png", ".invert.png"}) {
    EXPECT_TRUE(Exists(base + suffix)) << suffix;
  }
  // No face has a lip or mouth mask.
  EXPECT_FALSE(Exists(base + ".point.png"));
  EXPECT_FALSE(Exists(base + ".segment.png"));
  // The face-box text carries the configuration; the input image has the box drawn.
  EXPECT_NE(lvtest::ReadFileBytes(base + ".facebox.txt").find("FaceScheduleConfig:\n"),
            std::string::npos);
  const cv::Mat input = cv::imread(base + ".input.png", cv::IMREAD_UNCHANGED);
  ASSERT_EQ(input.type(), CV_8UC3);
  // at() takes the row first: row 18, column 8 lies on the left edge of the box. OpenCV stores
  // BGR, so index 2 is red and index 0 is blue; on the plain grey 90 they would be about equal.
  const cv::Vec3b edge = input.at<cv::Vec3b>(18, 8);
  EXPECT_GT(edge[2], edge[0] + 100);  // red box edge
  const cv::Mat org = cv::imread(base + ".org.png", cv::IMREAD_UNCHANGED);
  const cv::Mat invert = cv::imread(base + ".invert.png", cv::IMREAD_UNCHANGED);
  // NORM_INF is the largest difference of any pixel channel, so a value above 0 means the two
  // pictures are not the same.
  EXPECT_GT(cv::norm(org, invert, cv::NORM_INF), 0);
  FaceFeatures reread;
  EXPECT_EQ(reread.deserialize((base + "_input.face").c_str()), 0);
  EXPECT_EQ(reread.getFaceCount(), 1u);

  const std::vector<std::string> lines = InfoLines(log);
  // The plain "SAVED" line has the same text for all three saves, so it is counted. The done lines
  // name their save and are looked up without regard to order, since the workers may finish in any
  // order.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "SAVED : " + base + "\n"), 3);
  EXPECT_TRUE(HasLine(lines, "SAVED-[SaveInput]-done : " + base + "\n"));
  EXPECT_TRUE(HasLine(lines, "SAVED-[SaveOutputFace]-done : " + base + "\n"));
  EXPECT_TRUE(HasLine(lines, "SAVED-[SaveOutput]-done : " + base + "\n"));
}

TEST(FramesUtilsTest, MouthMasksOfAllFacesReachTheSegmentFile) {
  lvtest::TempDir dir;
  FaceFeatures faces;
  faces.setFaceCount(2);
  faces.setDetectionShape(64, 48, 1);
  lvtest::SetSolidMouthMask(faces, 0, 8, 6, 255, 4, 4);
  lvtest::SetSolidMouthMask(faces, 1, 8, 6, 255, 40, 30);
  std::string base;
  {
    Probe<LVCore::FaceFramesUtils> dumper;
    dumper.PrepareFrame(64, 48, 64);
    dumper.PrepareRun((dir.Path() + "/").c_str());
    base = dumper.Base();
    dumper.SaveOutputFace(faces);
  }
  const cv::Mat mask = cv::imread(base + ".segment.png", cv::IMREAD_UNCHANGED);
  ASSERT_EQ(mask.type(), CV_8UC1);
  // An 8x6 mask placed at (4, 4) covers columns 4 to 11 and rows 4 to 9, and the one at (40, 30)
  // covers columns 40 to 47 and rows 30 to 35. The first two samples lie inside one mask each; row
  // 20, column 20 lies outside both.
  EXPECT_EQ(mask.at<uint8_t>(6, 6), 255);
  EXPECT_EQ(mask.at<uint8_t>(32, 42), 255);
  EXPECT_EQ(mask.at<uint8_t>(20, 20), 0);
}

TEST(FramesUtilsTest, RendererDumperSavesItsFilesAndText) {
  lvtest::TempDir dir;
  lvtest::LogCapture log;
  const Image image = GreyImage(Image::kImageFormat_RGBA, 32, 24);
  FaceFeatures faces = BoxFace(32, 24);
  std::string base;
  {
    Probe<LVCore::PrismoraFramesUtils> dumper;
    dumper.PrepareFrame(32, 24, 32);
    dumper.PrepareRun((dir.Path() + "/").c_str());
    base = dumper.Base();
    EXPECT_EQ(dumper.SaveInput(image, faces), 0);
    EXPECT_EQ(dumper.SaveFaceRetouchOutput(image), 0);
    EXPECT_EQ(dumper.SaveOutput(image, faces), 0);
    dumper.SaveTextLines(".input_info.txt", {"a", "b c"});
    dumper.SaveTextLines(".empty.txt", {});
  }
  for (const char* suffix : {".in.png", ".rgba", ".facebox", ".facebox.txt", "_input.face",
                             ".in-face.png", ".faceretouch_out.png", ".out.png"}) {
    EXPECT_TRUE(Exists(base + suffix)) << suffix;
  }
  // The renderer's face-box text has no configuration section.
  EXPECT_EQ(lvtest::ReadFileBytes(base + ".facebox.txt"),
            "1\n8.000000, 8.000000, 20.000000, 20.000000, 0.000000, orientation: 1\n");
  // Each entry gets a blank in front and a newline behind it. An empty list adds neither, yet its
  // file is still created.
  EXPECT_EQ(lvtest::ReadFileBytes(base + ".input_info.txt"), " a\n b c\n");
  EXPECT_TRUE(Exists(base + ".empty.txt"));
  EXPECT_EQ(lvtest::ReadFileBytes(base + ".empty.txt"), "");

  const std::vector<std::string> lines = InfoLines(log);
  EXPECT_TRUE(HasLine(lines, "SAVED-[PrismoraFramesUtils::SaveInput]-done : " + base + "\n"));
  EXPECT_TRUE(
      HasLine(lines, "SAVED-[PrismoraFramesUtils::SaveFaceRetouchOutput]-done : " + base + "\n"));
  EXPECT_TRUE(HasLine(lines, "SAVED-[PrismoraFramesUtils::SaveOutput]-done : " + base + "\n"));
  // Each text file: the done line first, then "SAVED", with the full file name.
  for (const char* suffix : {".input_info.txt", ".empty.txt"}) {
    const std::string name = base + suffix;
    // Text files log the same SaveOutput wording as the image save, so only the full file name
    // tells the lines apart.
    const auto done = std::find(lines.begin(), lines.end(),
                                "SAVED-[PrismoraFramesUtils::SaveOutput]-done : " + name + "\n");
    // Both checks must stop the test: done + 1 may be formed only if a line was found, and
    // dereferenced only if another line follows.
    ASSERT_NE(done, lines.end()) << suffix;
    ASSERT_NE(done + 1, lines.end()) << suffix;
    EXPECT_EQ(*(done + 1), "SAVED : " + name + "\n");
  }
}

TEST(FramesUtilsTest, TextLinesToAFileThatCannotBeOpenedStillLog) {
  lvtest::TempDir dir;
  lvtest::LogCapture log;
  LVCore::PrismoraFramesUtils dumper;
  dumper.PrepareRun((dir.Path() + "/").c_str());
  // The suffix is added to the base path and so points into a directory that does not exist. The
  // open fails without an exception, and the two usual lines are still logged.
  dumper.SaveTextLines("/missing/dir/x.txt", {"a"});
  const std::vector<std::string> lines = InfoLines(log);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("SAVED-[PrismoraFramesUtils::SaveOutput]-done : ", 0), 0u);
  EXPECT_EQ(lines[1].rfind("SAVED : ", 0), 0u);
}

TEST(FramesUtilsTest, ParamsTextListsParametersEngineEntriesFrameInfoAndSettings) {
  lvtest::TempDir dir;
  Probe<LVCore::PrismoraFramesUtils> dumper;
  dumper.PrepareFrame(4, 4, 4);
  dumper.PrepareRun((dir.Path() + "/").c_str());
  Lucernova::FrameInfo info;
  info.setCameraType(Lucernova::kCameraType_1);
  info.setISO(800);
  info.setLuxIndex(250);
  info.setFlashTag(1);
  info.setSoftLightTag(0);
  info.setExposure(0.0125f);
  info.setAdrc(2.5f);
  info.setColorTemperature(5000);
  // Both maps are ordered by key, so the entries come out as 1, 3, 200 and 2, 9 whatever their
  // order here. Parameter 3 has no name and prints its number alone.
  const std::map<int32_t, float> params = {{200, 0.25f}, {3, 1.0f}, {1, 0.5f}};
  const std::map<int32_t, std::string> engine = {{9, "second"}, {2, "first"}};
  EXPECT_EQ(LVCore::SaveParamsText(dumper, params, engine, info, {"x=1", "y"}), 0);
  // Can be read while the dumper is alive, as no worker is involved. The leading blank and the
  // empty last line match what SaveTextLines puts around a single entry.
  EXPECT_EQ(lvtest::ReadFileBytes(dumper.Base() + ".Params.txt"),
            " EffectParams:\n"
            "[1]FaceRetouch: 0.5\n"
            "[3]: 1\n"
            "[200]FaceLift: 0.25\n"
            "EffectEngineInner:\n"
            "first\n"
            "second\n"
            "FrameInfo:\n"
            " CameraType: 1\n"
            " ISO: 800\n"
            " LuxIndex: 250\n"
            " FlashTag: 1\n"
            " SoftLightTag: 0\n"
            " Exposure: 0.0125\n"
            " Adrc: 2.5\n"
            " ColorTemperature: 5000\n"
            "Others:\n"
            " x=1\n"
            " y\n"
            "\n");
}

// Threads of this process.
size_t ThreadCount() {
  size_t count = 0;
  // Linux keeps one directory entry here for each thread of the calling process.
  for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++count;
  }
  return count;
}

TEST(FramesUtilsTest, AThousandSavesKeepTheThreadCountBoundedAndWriteEveryFile) {
  lvtest::TempDir dir;
  const Image image = GreyImage(Image::kImageFormat_BGR, 4, 4);
  // Taken before the dumper exists, so threads that were already running do not count against the
  // bound.
  const size_t before = ThreadCount();
  size_t peak = before;
  size_t workers = 0;
  std::string run;
  {
    lvtest::LogCapture quiet(LVCore::kLogError);
    Probe<LVCore::PrismoraFramesUtils> dumper;
    for (int i = 0; i < 1000; ++i) {
      // A new frame number each round gives each save its own file name; otherwise saves would
      // overwrite one another and the final count of 1000 files would not be reached.
      dumper.PrepareFrame(4, 4, 12);
      dumper.PrepareRun((dir.Path() + "/").c_str());
      dumper.SaveFaceRetouchOutput(image);
      peak = std::max(peak, ThreadCount());
      workers = std::max(workers, dumper.Workers());
    }
    // The files are counted after the scope has ended, when the dumper is gone, so its directory
    // has to be remembered here.
    run = dumper.Run();
  }
  // Workers() includes finished threads that are still held, so the bound covers these as well as
  // the running ones.
  EXPECT_LE(workers, LVCore::FramesUtilsBase::kMaxRunningWorkers);
  // The process count also holds threads that other libraries start on first use (image
  // encoders, thread pools); a dumper that kept one thread per save would pass 1000.
  constexpr size_t kOtherThreads = 8;
  EXPECT_LE(peak, before + LVCore::FramesUtilsBase::kMaxRunningWorkers + kOtherThreads);
  EXPECT_EQ(lvtest::FileNames(run).size(), 1000u);
}

TEST(FramesUtilsTest, FinishedWorkersAreDropped) {
  lvtest::TempDir dir;
  const Image image = GreyImage(Image::kImageFormat_BGR, 4, 4);
  lvtest::LogCapture quiet(LVCore::kLogError);
  Probe<LVCore::PrismoraFramesUtils> dumper;
  dumper.PrepareRun((dir.Path() + "/").c_str());
  dumper.SaveOutput(image, FaceFeatures());
  dumper.SaveOutput(image, FaceFeatures());
  // The first may already have finished and been reaped by the second save.
  ASSERT_GE(dumper.Workers(), 1u);
  ASSERT_LE(dumper.Workers(), 2u);
  // Polls up to 10000 times with pauses of 1 ms, so the wait gives up after about ten seconds if a
  // worker never reports done.
  for (int k = 0; k < 10000 && !dumper.AllDone(); ++k) usleep(1000);
  ASSERT_TRUE(dumper.AllDone());
  dumper.SaveFaceRetouchOutput(image);
  // The save first drops the finished workers and then adds its own, so one is left whether one or
  // two were held before.
  EXPECT_EQ(dumper.Workers(), 1u);
}

}  // namespace

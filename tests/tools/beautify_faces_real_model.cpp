// `lucernova beautify` on real faces, run as a child process: the library's own face detector
// (its models compiled in, or the cache's through --models) finds the astronaut's face, and the per-face cells of
// configuration_capture_face.json change the photo inside the face only; a photo without a
// face comes out as the NV21 road of `lucernova convert` gives it. The README's pictures made
// again by scripts/readme_pictures.sh are the committed ones. Where the face is comes from
// dlib's reference points of the photo.

#include <Lucernova/Lucernova.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Lucernova::Image;
using Lucernova::ImageCodecs;

struct RunResult {
  int exitCode = -1;
  std::string out;
};

std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// x0 <= x < x1, y0 <= y < y1, in photo pixels.
struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

class BeautifyFacesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "beautify-faces-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    ASSERT_NE(mkdtemp(buffer.data()), nullptr);
    m_dir = buffer.data();
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }

  std::string Path(const std::string& name) const { return m_dir + "/" + name; }

  // Runs `program` with `args` (no shell); standard output is kept, standard error (the
  // library's log lines) goes to a file beside it.
  RunResult Run(const std::string& program, const std::vector<std::string>& args) const {
    const std::string outPath = Path("stdout.txt");
    const std::string errPath = Path("stderr.txt");
    std::vector<std::string> copies(args);
    std::string name = program;
    std::vector<char*> argv = {name.data()};
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    RunResult result;
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = ReadText(outPath);
    return result;
  }

  RunResult Tool(const std::vector<std::string>& args) const { return Run(LV_TOOL_PATH, args); }

  // The cache's model folder, beside the manifest the test is given.
  static std::string ModelsDir() {
    const char* manifest = std::getenv("LV_MODEL_MANIFEST");
    if (manifest == nullptr) return std::string();
    return std::filesystem::path(manifest).parent_path().string() + "/resources/model";
  }

  // The photo through the capture with the per-face cells alone, and through the same NV21
  // road without a capture; both decoded.
  void BeautifyAndConvert(const std::string& photo, const std::string& faces, Image& beautified,
                          Image& converted) {
    const std::string in = std::string(LV_SAMPLE_DIR) + "/" + photo;
    ASSERT_TRUE(std::filesystem::is_regular_file(in)) << in << ": scripts/sample.sh provides it";
    ASSERT_FALSE(ModelsDir().empty()) << "LV_MODEL_MANIFEST is not set";
    const RunResult run =
        Tool({"beautify", in, Path("beautified.png"), "--models", ModelsDir(), "--effects",
              std::string(LV_RESOURCES_DIR) + "/render/Effect/configuration_capture_face.json"});
    ASSERT_EQ(run.exitCode, 0) << run.out << ReadText(Path("stderr.txt"));
    EXPECT_EQ(run.out, "faces " + faces + "\ncapture result 0\n");
    const RunResult road = Tool({"convert", in, Path("nv21.png"), "--format", "NV21"});
    ASSERT_EQ(road.exitCode, 0) << ReadText(Path("stderr.txt"));
    beautified = ImageCodecs::DecodeFromFile(Path("beautified.png").c_str());
    converted = ImageCodecs::DecodeFromFile(Path("nv21.png").c_str());
    ASSERT_EQ(beautified.format, Image::kImageFormat_RGBA);
    ASSERT_EQ(converted.format, Image::kImageFormat_RGBA);
    ASSERT_EQ(beautified.width, converted.width);
    ASSERT_EQ(beautified.height, converted.height);
  }

  std::string m_dir;
};

// The largest colour-channel difference at (x, y), in levels.
int Change(const Image& a, const Image& b, int x, int y) {
  const unsigned char* p = a.plane0 + static_cast<size_t>(a.stride0) * y + 4 * x;
  const unsigned char* q = b.plane0 + static_cast<size_t>(b.stride0) * y + 4 * x;
  int most = 0;
  for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(p[c] - q[c]));
  return most;
}

double MeanChange(const Image& a, const Image& b, const Box& box) {
  double total = 0.0;
  for (int y = box.y0; y < box.y1; ++y)
    for (int x = box.x0; x < box.x1; ++x) total += Change(a, b, x, y);
  return total / std::max(1, (box.x1 - box.x0) * (box.y1 - box.y0));
}

// The share of the pixels outside `box` (all of them without a box) that changed by at most
// `levels`.
double ShareWithin(const Image& a, const Image& b, const Box* box, int levels) {
  long kept = 0, count = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      if (box != nullptr && box->Contains(x, y)) continue;
      ++count;
      kept += Change(a, b, x, y) <= levels;
    }
  return count > 0 ? static_cast<double>(kept) / count : 0.0;
}

// dlib's reference of a sample photo: the face box and the 68 points.
struct Reference {
  Box face;
  std::vector<std::pair<double, double>> points;
};

Reference ReadReference(const std::string& stem) {
  Reference ref;
  std::ifstream in(std::string(LV_TESTDATA_REF_DIR) + "/" + stem + ".json");
  const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  if (!doc.is_object() || !doc.contains("box") || !doc.contains("points")) return ref;
  const nlohmann::json& box = doc["box"];
  ref.face = {static_cast<int>(box["left"].get<double>()), static_cast<int>(box["top"].get<double>()),
              static_cast<int>(box["right"].get<double>()),
              static_cast<int>(box["bottom"].get<double>())};
  for (const nlohmann::json& p : doc["points"]) {
    ref.points.emplace_back(p[0].get<double>(), p[1].get<double>());
  }
  return ref;
}

// The bounding box of reference points first .. last (dlib's 68-point numbering).
Box PointsBox(const Reference& ref, int first, int last) {
  Box box{1 << 30, 1 << 30, -1, -1};
  for (int i = first; i <= last; ++i) {
    box.x0 = std::min(box.x0, static_cast<int>(std::floor(ref.points[i].first)));
    box.y0 = std::min(box.y0, static_cast<int>(std::floor(ref.points[i].second)));
    box.x1 = std::max(box.x1, static_cast<int>(std::floor(ref.points[i].first)) + 1);
    box.y1 = std::max(box.y1, static_cast<int>(std::floor(ref.points[i].second)) + 1);
  }
  return box;
}

TEST_F(BeautifyFacesTest, TheAstronautsFaceIsFoundAndOnlyItChanges) {
  const Reference ref = ReadReference("astronaut");
  ASSERT_EQ(ref.points.size(), 68u) << "dlib's reference points of the astronaut";
  Image beautified, converted;
  ASSERT_NO_FATAL_FAILURE(BeautifyAndConvert("astronaut.png", "1", beautified, converted));

  EXPECT_GE(MeanChange(beautified, converted, ref.face), 1.0) << "inside the face box";
  struct Part {
    const char* name;
    int first, last;
  };
  const std::vector<Part> parts = {{"image-left eye", 36, 41}, {"image-right eye", 42, 47},
                                   {"mouth", 48, 59}};
  ASSERT_FALSE(parts.empty());
  for (const Part& part : parts) {
    SCOPED_TRACE(part.name);
    EXPECT_GE(MeanChange(beautified, converted, PointsBox(ref, part.first, part.last)), 3.0);
  }
  // Outside the face box widened by a quarter, the photo is the NV21 road's.
  const int w = ref.face.x1 - ref.face.x0, h = ref.face.y1 - ref.face.y0;
  const Box widened{ref.face.x0 - w / 8, ref.face.y0 - h / 8, ref.face.x1 + w / 8,
                    ref.face.y1 + h / 8};
  EXPECT_GE(ShareWithin(beautified, converted, &widened, 2), 0.99);
}

// With --models the renderer reads the model files from the cache's folder, the skin
// segmentation's too, which the resources lack: no model file is missing.
TEST_F(BeautifyFacesTest, TheModelsOfAFolderAreRead) {
  const std::string models = ModelsDir();
  ASSERT_FALSE(models.empty()) << "LV_MODEL_MANIFEST is not set";
  const std::string in = std::string(LV_SAMPLE_DIR) + "/astronaut.png";
  const RunResult plain = Tool({"beautify", in, Path("plain.png")});
  ASSERT_EQ(plain.exitCode, 0);
  const std::string plainLog = ReadText(Path("stderr.txt"));
  EXPECT_NE(plainLog.find("Can't open file:"), std::string::npos)
      << "the resources hold no model files: the folder's must make a difference";
  const RunResult run = Tool({"beautify", in, Path("out.png"), "--models", models});
  ASSERT_EQ(run.exitCode, 0) << ReadText(Path("stderr.txt"));
  EXPECT_EQ(run.out, "faces 1\ncapture result 0\n");
  EXPECT_EQ(ReadText(Path("stderr.txt")).find("Can't open file:"), std::string::npos)
      << ReadText(Path("stderr.txt"));
}

TEST_F(BeautifyFacesTest, APhotoWithoutAFaceComesOutAsTheNv21Road) {
  Image beautified, converted;
  ASSERT_NO_FATAL_FAILURE(BeautifyAndConvert("coffee.png", "0", beautified, converted));
  const Box all{0, 0, beautified.width, beautified.height};
  EXPECT_LE(MeanChange(beautified, converted, all), 2.0);
  EXPECT_GE(ShareWithin(beautified, converted, nullptr, 2), 0.99);
}

// The pictures of the README's "Before and after", made again with this build's tool, are
// within 2 levels (mean) of the committed ones.
TEST_F(BeautifyFacesTest, TheReadmePicturesAreWhatTheirScriptMakes) {
  const std::string root = std::string(LV_RESOURCES_DIR) + "/..";
  ASSERT_FALSE(ModelsDir().empty()) << "LV_MODEL_MANIFEST is not set";
  const RunResult run = Run("/bin/bash", {root + "/scripts/readme_pictures.sh", LV_TOOL_PATH,
                                          Path("pictures"), LV_SAMPLE_DIR, ModelsDir()});
  ASSERT_EQ(run.exitCode, 0) << run.out << ReadText(Path("stderr.txt"));
  EXPECT_NE(run.out.find("faces 1\n"), std::string::npos) << run.out;
  const std::vector<std::string> pictures = {"grace_hopper_before_after.jpg",
                                             "astronaut_before_after.jpg",
                                             "astronaut_face_before_after.jpg"};
  ASSERT_FALSE(pictures.empty());
  for (const std::string& name : pictures) {
    SCOPED_TRACE(name);
    const std::string committed = root + "/docs/images/" + name;
    EXPECT_LE(std::filesystem::file_size(committed), 60u * 1024u);
    const Image made = ImageCodecs::DecodeFromFile(Path("pictures/" + name).c_str());
    const Image kept = ImageCodecs::DecodeFromFile(committed.c_str());
    ASSERT_FALSE(made.empty());
    ASSERT_FALSE(kept.empty());
    ASSERT_EQ(made.width, kept.width);
    ASSERT_EQ(made.height, kept.height);
    Image a, b;
    ASSERT_EQ(Lucernova::ImageUtils::convertToRGBA(made, a), 0);
    ASSERT_EQ(Lucernova::ImageUtils::convertToRGBA(kept, b), 0);
    EXPECT_LE(MeanChange(a, b, Box{0, 0, a.width, a.height}), 2.0);
  }
}

}  // namespace
